// A real Windows Installer package handle without an installer run: a minimal database in a
// temporary file, opened as a package. The file is deleted with the object.
#pragma once

#include <windows.h>
#include <msi.h>

#include <string>

class TestPackage {
public:
    TestPackage();
    ~TestPackage();
    TestPackage(const TestPackage &) = delete;
    TestPackage &operator=(const TestPackage &) = delete;

    MSIHANDLE Handle() const { return package_; }
    UINT SetProperty(const wchar_t *name, const std::wstring &value);

private:
    std::wstring path_;
    MSIHANDLE package_ = 0;
};

// The Windows form (Z:\...) of a Unix path of the build machine, as Wine maps it.
std::wstring WindowsPathOf(const std::string &unixPath);
