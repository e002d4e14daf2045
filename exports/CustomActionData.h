// Splitting the installer property "CustomActionData" into its fields. Standard C++ only, so that
// it also builds natively (for fuzzing) away from Windows.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quorvant::exports {

// The fields of version-1 data: the format version, then six fields.
enum CustomActionField : std::size_t {
    FieldVersion = 0,
    FieldAppName = 1,
    FieldAppVersion = 2,
    FieldKeyPath = 3,
    FieldInstallCode = 4,
    FieldInstallDist = 5,
    FieldEdition = 6,
    CustomActionFieldCount = 7,
};

// Whether a version field reads as the number 1: leading ASCII white space, an optional sign, then
// decimal digits up to the first other character. A value beyond the 32-bit range never reads as 1.
bool ReadsAsVersionOne(const std::wstring &field);

// Seven fields when field 0 reads as the version 1, otherwise field 0 alone. Separators before the
// version are skipped; after it every "|" ends exactly one field, and missing fields are empty.
std::vector<std::wstring> SplitCustomActionData(const std::wstring &data);

}  // namespace quorvant::exports
