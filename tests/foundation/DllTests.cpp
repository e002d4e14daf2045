// The built QuorvantDLL.dll as a loader sees it: its export table, resources and entry messages.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "tests/support/DebugOutputCapture.h"

namespace {

// Name to ordinal, read from the loaded module's export directory.
std::map<std::string, DWORD> ExportTable(HMODULE module) {
    // The export directory stores offsets from the start of the module. In a loaded image, adding
    // the module's base address turns each of them into a usable pointer.
    std::map<std::string, DWORD> table;
    const BYTE *base = reinterpret_cast<const BYTE *>(module);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    // The headers are read in their 64-bit layout, so the module must be a 64-bit image, as it is
    // when a 64-bit test process has loaded it.
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS64 *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (entry.Size == 0) return table;
    const auto *exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + entry.VirtualAddress);
    const auto *names = reinterpret_cast<const DWORD *>(base + exports->AddressOfNames);
    const auto *ordinals = reinterpret_cast<const WORD *>(base + exports->AddressOfNameOrdinals);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        // Names and name ordinals are parallel arrays. The stored ordinal is an index from zero
        // into the function table, so Base must be added: with Base 1, index 0 is ordinal 1.
        table[reinterpret_cast<const char *>(base + names[i])] = exports->Base + ordinals[i];
    }
    return table;
}

DWORD ExportCount(HMODULE module) {
    const BYTE *base = reinterpret_cast<const BYTE *>(module);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS64 *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (entry.Size == 0) return 0;
    // This counts the slots of the function table, not the names. A function exported by ordinal
    // alone is missing from ExportTable but raises this number.
    return reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + entry.VirtualAddress)->NumberOfFunctions;
}

// The map comparison covers ordinals as well as names, so renumbering an export fails the test
// even when its name stays.
const std::map<std::string, DWORD> kExpectedExports = {
    {"fnSendGoogleAnalytics", 1},
    {"fnSendIronSource", 2},
    {"fnSendFirstLaunch", 3},
    {"fnSendPendingPosts", 4},
    {"fnInstallReporting", 5},
    {"fnUninstallReporting", 6},
};

TEST(Dll, ExportsExactlyTheReportingFunctions) {
    HMODULE module = LoadLibraryW(L"QuorvantDLL.dll");
    ASSERT_NE(module, nullptr) << GetLastError();
    EXPECT_EQ(ExportTable(module), kExpectedExports);
    EXPECT_EQ(ExportCount(module), kExpectedExports.size()) << "no export without a name";
    // Each load is paired with a free. A reference left over would keep the DLL in the process,
    // and a later LoadLibraryW would then not run its entry point again.
    FreeLibrary(module);
}

TEST(Dll, LoadAndUnloadWriteTheirMessages) {
    // The capture must exist before the load, because the entry message is written while
    // LoadLibraryW is still running.
    DebugOutputCapture capture;
    HMODULE module = LoadLibraryW(L"QuorvantDLL.dll");
    ASSERT_NE(module, nullptr) << GetLastError();
    EXPECT_EQ(capture.Writes(), std::vector<std::string>{"Loading reporting DLL"});
    capture.Clear();
    ASSERT_TRUE(FreeLibrary(module));
    // Comparing the whole list, after Clear, shows that unloading writes this one message and
    // nothing else.
    EXPECT_EQ(capture.Writes(), std::vector<std::string>{"Unloading reporting DLL"});
}

TEST(Dll, ThreadAttachAndDetachWriteNothing) {
    HMODULE module = LoadLibraryW(L"QuorvantDLL.dll");
    ASSERT_NE(module, nullptr);
    // Made after the load and checked before the unload, so that neither of those messages is
    // caught here.
    DebugOutputCapture capture;
    HANDLE thread = CreateThread(nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // The thread's handle is signalled only once the thread has ended, after its detach notice to
    // the DLL, so both notices are over when the capture is checked.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_TRUE(capture.Writes().empty());
    FreeLibrary(module);
}

TEST(Dll, HoldsTheStringTableAndVersion) {
    // Loading as a data file gives access to the resources without running the entry point.
    HMODULE module = LoadLibraryExW(L"QuorvantDLL.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    wchar_t text[64] = {};
    // LoadStringW returns the number of characters without the terminator: "ce_cycle" has 8. For a
    // number with no entry, such as 109, it returns 0.
    EXPECT_EQ(LoadStringW(module, 302, text, 64), 8);
    EXPECT_STREQ(text, L"ce_cycle");
    EXPECT_EQ(LoadStringW(module, 109, text, 64), 0);
    FreeLibrary(module);

    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dll(path);
    // The version functions get a full path to the DLL beside the test program: "C:\out\tests.exe"
    // is cut after its last separator to "C:\out\", and the DLL's name is added.
    dll = dll.substr(0, dll.find_last_of(L"\\/") + 1) + L"QuorvantDLL.dll";
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(dll.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoW(dll.c_str(), 0, size, block.data()));
    const std::pair<const wchar_t *, const wchar_t *> kStrings[] = {
        {L"CompanyName", L"Tarvel Systems"},
        {L"FileDescription", L"Usage and installation reporting"},
        {L"FileVersion", QUORVANT_VERSION},
        {L"InternalName", L"QuorvantDLL"},
        {L"LegalCopyright", L"Copyright (C) 2026 Tarvel Systems"},
        {L"OriginalFilename", L"QuorvantDLL.dll"},
        {L"ProductName", L"QuorvantDLL"},
        {L"ProductVersion", QUORVANT_VERSION},
    };
    for (const auto &[key, expected] : kStrings) {
        // The middle part names the language and code page of the string block: 0409 is US English
        // and 04B0 is 1200, Unicode. It must match the block in the resource, or every lookup
        // fails.
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
        wchar_t *value = nullptr;
        UINT length = 0;
        // The returned pointer leads into block, so it is valid only while block lives and is not
        // freed separately.
        ASSERT_TRUE(VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void **>(&value),
                                   &length))
            << testing::PrintToString(std::wstring(key));
        EXPECT_STREQ(value, expected);
    }

    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    // The path "\" selects the fixed, binary part of the version resource, which is stored apart
    // from the strings checked above.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
    // Each DWORD packs two 16-bit parts. For 1.2.3, the MS half is 0x00010002 and the high word of
    // the LS half is 3. The fourth part is left out of this text.
    const std::wstring fileVersion = std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." +
                                     std::to_wstring(LOWORD(fixed->dwFileVersionMS)) + L"." +
                                     std::to_wstring(HIWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(fileVersion, QUORVANT_VERSION);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
}

}  // namespace
