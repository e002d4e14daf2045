// Text values of the reporting state: REG_SZ wide text in the registry, narrow text in the client.
#pragma once

#include <string>

#include "registry/RegistryKey.h"

namespace quorvant::reporting {

// The value's data as wide text (whole units, up to the first zero or the end), converted to
// narrow text; missing, unreadable and empty values all give the empty text.
std::string ReadText(const registry::RegistryKey &key, const wchar_t *name);
LONG WriteText(registry::RegistryKey &key, const wchar_t *name, const std::string &text);

}  // namespace quorvant::reporting
