// Owner of one raw registry handle, closed with RegCloseKey.
#pragma once

#include <windows.h>

#include "handle/UniqueHandle.h"

inline void CloseRegistryKey(HKEY key) { RegCloseKey(key); }
using UniqueKey = quorvant::UniqueHandle<HKEY, CloseRegistryKey>;
