#include "reporting/RegistryText.h"

#include <memory>

#include "text/Text.h"

std::string ReadText(const RegistryKey &key, const wchar_t *name) {
    DWORD size = 0;
    std::unique_ptr<BYTE[]> data(key.ReadAlloc(name, &size));
    if (!data) return {};
    return quorvant::ToNarrow(quorvant::WideFromData(data.get(), size));
}

LONG WriteText(RegistryKey &key, const wchar_t *name, const std::string &text) {
    return key.WriteString(name, quorvant::ToWide(text).c_str());
}
