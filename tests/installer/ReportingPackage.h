// Read access to the test package that build-package.sh builds during the test run.
#pragma once

#include <windows.h>
#include <msi.h>

#include <map>
#include <string>
#include <tuple>
#include <utility>

// The package's path in Windows form.
std::wstring ReportingPackagePath();

class PackageDatabase {
public:
    PackageDatabase() = default;
    ~PackageDatabase();
    PackageDatabase(const PackageDatabase &) = delete;
    PackageDatabase &operator=(const PackageDatabase &) = delete;

    bool Open();
    // The data that the type-51 action gives the deferred installation action.
    std::wstring CustomActionData() const;
    // Action -> (type, source, target).
    std::map<std::wstring, std::tuple<int, std::wstring, std::wstring>> CustomActions() const;
    // InstallExecuteSequence: action -> (sequence, condition).
    std::map<std::wstring, std::pair<int, std::wstring>> Sequence() const;
    bool HasBinary(const std::wstring &name) const;

private:
    MSIHANDLE database_ = 0;
};
