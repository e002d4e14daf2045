// Text arguments of the exports: a null pointer is the empty text, a value from 1 to 65535 is the
// id of an entry in this module's string table, anything else points to zero-terminated text.
#pragma once

#include <windows.h>

#include <string>

namespace quorvant::text {

// The string-table entry of this module (the one that holds this code); empty when there is none.
std::wstring LoadModuleString(UINT id);

std::string NarrowArgument(const char *argument);
std::wstring WideArgument(const wchar_t *argument);

}  // namespace quorvant::text
