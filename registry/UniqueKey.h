// Owner of one raw registry handle, closed with RegCloseKey.
#pragma once

#include <windows.h>

#include "handle/UniqueHandle.h"

namespace quorvant::registry {

inline void CloseRegistryKey(HKEY key) { RegCloseKey(key); }
using UniqueKey = UniqueHandle<HKEY, CloseRegistryKey>;

}  // namespace quorvant::registry
