// The built QuorvantDLL.dll, loaded with LoadLibrary, its exports typed by the public header.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include "QuorvantDLL.h"

class ReportingDll {
public:
    ReportingDll() : module_(LoadLibraryW(L"QuorvantDLL.dll")) {
        EXPECT_NE(module_, nullptr) << "cannot load QuorvantDLL.dll: " << GetLastError();
    }
    ~ReportingDll() {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    ReportingDll(const ReportingDll &) = delete;
    ReportingDll &operator=(const ReportingDll &) = delete;

    // The export of that name, typed like its declaration in the header.
    template <typename Function>
    Function *Export(const char *name) const {
        FARPROC address = module_ != nullptr ? GetProcAddress(module_, name) : nullptr;
        EXPECT_NE(address, nullptr) << "QuorvantDLL.dll does not export " << name;
        return reinterpret_cast<Function *>(reinterpret_cast<void *>(address));
    }

private:
    HMODULE module_;
};

#define QUORVANT_EXPORT(dll, name) (dll).Export<decltype(name)>(#name)
