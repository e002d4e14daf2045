/*
 * Reads tables of the built test package straight from its database, without installing it.
 * PackageDatabase holds the open database handle, and Open must succeed before the queries return
 * anything. Each query goes through ForEachRow, which hands records one by one to a callback that
 * copies the columns into a map or a flag. A query that can't run looks the same as an empty
 * table.
 */
#include "tests/installer/ReportingPackage.h"

#include <msiquery.h>

#include <functional>

#include "tests/installer/TestPackage.h"

namespace {

// The first call has no room for text and just reports the length without the terminator. For
// "RemoveFiles" that is 11, so the buffer gets 12 characters, and the second call sets size back
// to 11 for the final resize.
std::wstring RecordString(MSIHANDLE record, UINT field) {
    DWORD size = 0;
    wchar_t empty[1] = {};
    MsiRecordGetStringW(record, field, empty, &size);
    std::wstring text(size + 1, L'\0');
    size += 1;
    MsiRecordGetStringW(record, field, text.data(), &size);
    text.resize(size);
    return text;
}

// The record is closed as soon as the callback returns, so a callback must copy what it needs and
// not keep the handle.
void ForEachRow(MSIHANDLE database, const wchar_t *query, const std::function<void(MSIHANDLE)> &row) {
    MSIHANDLE view = 0;
    if (MsiDatabaseOpenViewW(database, query, &view) != ERROR_SUCCESS) return;
    if (MsiViewExecute(view, 0) == ERROR_SUCCESS) {
        MSIHANDLE record = 0;
        while (MsiViewFetch(view, &record) == ERROR_SUCCESS) {
            row(record);
            MsiCloseHandle(record);
        }
    }
    MsiCloseHandle(view);
}

}  // namespace

std::wstring ReportingPackagePath() { return WindowsPathOf(QUORVANT_TEST_PACKAGE); }

PackageDatabase::~PackageDatabase() {
    if (database_ != 0) MsiCloseHandle(database_);
}

bool PackageDatabase::Open() {
    return MsiOpenDatabaseW(ReportingPackagePath().c_str(), MSIDBOPEN_READONLY, &database_) ==
           ERROR_SUCCESS;
}

std::wstring PackageDatabase::CustomActionData() const {
    const auto actions = CustomActions();
    auto found = actions.find(L"SetInstallReportingData");
    // Element 2 is the target column, which for a type-51 action holds the text to assign. A
    // package without the action gives an empty string.
    return found == actions.end() ? std::wstring() : std::get<2>(found->second);
}

std::map<std::wstring, std::tuple<int, std::wstring, std::wstring>> PackageDatabase::CustomActions()
    const {
    std::map<std::wstring, std::tuple<int, std::wstring, std::wstring>> actions;
    // Record fields count from 1 in the order of the SELECT list, so reordering the columns means
    // changing the numbers in the callback.
    ForEachRow(database_, L"SELECT `Action`, `Type`, `Source`, `Target` FROM `CustomAction`",
               [&actions](MSIHANDLE record) {
                   actions[RecordString(record, 1)] = {MsiRecordGetInteger(record, 2),
                                                       RecordString(record, 3),
                                                       RecordString(record, 4)};
               });
    return actions;
}

std::map<std::wstring, std::pair<int, std::wstring>> PackageDatabase::Sequence() const {
    std::map<std::wstring, std::pair<int, std::wstring>> sequence;
    ForEachRow(database_, L"SELECT `Action`, `Sequence`, `Condition` FROM `InstallExecuteSequence`",
               [&sequence](MSIHANDLE record) {
                   sequence[RecordString(record, 1)] = {MsiRecordGetInteger(record, 2),
                                                        RecordString(record, 3)};
               });
    return sequence;
}

bool PackageDatabase::HasBinary(const std::wstring &name) const {
    bool found = false;
    ForEachRow(database_, L"SELECT `Name` FROM `Binary`", [&](MSIHANDLE record) {
        if (RecordString(record, 1) == name) found = true;
    });
    return found;
}
