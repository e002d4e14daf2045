/*
 * Converts text between the client's narrow strings and the registry's wide values on each read
 * and write.
 */
#include "reporting/RegistryText.h"

#include <memory>

#include "text/Text.h"

namespace quorvant::reporting {

using registry::RegistryKey;

std::string ReadText(const RegistryKey &key, const wchar_t *name) {
    DWORD size = 0;
    std::unique_ptr<BYTE[]> data(key.ReadAlloc(name, &size));
    // The returned buffer is owned here and freed on every path.
    if (!data) return {};
    return text::ToNarrow(text::WideFromData(data.get(), size));
}

LONG WriteText(RegistryKey &key, const wchar_t *name, const std::string &text) {
    return key.WriteString(name, text::ToWide(text).c_str());
}

}  // namespace quorvant::reporting
