// Deleting and copying whole key trees in a private HKEY_CURRENT_USER.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registry/RegistryKey.h"
#include "tests/registry_periphery/RegistryTestKeys.h"
#include "tests/support/PrivateHkcu.h"

using quorvant::registry::RegistryKey;

using periphery::CreateKey;
using periphery::KeyHandle;
using periphery::OpenKey;
using periphery::Snapshot;
using periphery::Tree;
using periphery::WriteExact;

namespace {

// Copies the raw UTF-16 bytes, two per character, and adds no terminator. A caller who wants one
// counts it in the string: `std::wstring(L"kept", 5)` gives 10 bytes, while `L"xy"` gives 4 bytes
// and stays unterminated.
std::string Wide(const std::wstring &text) {
    return std::string(reinterpret_cast<const char *>(text.c_str()), text.size() * 2);
}

// Src: values of several types, K1 with a value and a subkey K11, and the empty K2. Call it in
// ASSERT_NO_FATAL_FAILURE.
void BuildSource(const std::wstring &path) {
    ASSERT_TRUE(testreg::WriteString(path, L"text", L"source"));
    ASSERT_TRUE(testreg::WriteDword(path, L"number", 42));
    // The null name addresses the key's default value. The explicit length 3 is needed because the
    // data has a zero in the middle, where a plain C string would end.
    ASSERT_NO_FATAL_FAILURE(WriteExact(path, nullptr, REG_BINARY, std::string("\x01\x00\x02", 3)));
    ASSERT_TRUE(testreg::WriteString(path + L"\\K1", L"k1", L"one"));
    ASSERT_TRUE(testreg::WriteDword(path + L"\\K1\\K11", L"k11", 11));
    // K2 has no values or subkeys, so a copy must create it for its own sake. It also comes after
    // K1, which the nested failure test uses to see where a copy stopped.
    ASSERT_TRUE(testreg::CreateKey(path + L"\\K2"));
}

class DeleteTree : public PrivateHkcuTest {};

TEST_F(DeleteTree, RemovesADeepTreeAndNothingBesideIt) {
    ASSERT_TRUE(testreg::WriteDword(L"Parent", L"own", 1));
    ASSERT_TRUE(testreg::WriteString(L"Parent\\Sibling", L"keep", L"me"));
    ASSERT_TRUE(testreg::WriteString(L"Parent\\Sibling\\Child", L"keep", L"too"));
    ASSERT_TRUE(testreg::WriteDword(L"Parent\\Tree", L"v", 1));
    // Builds 3 keys, 6 below them and 12 below those, so 21 keys under Tree. Several siblings on a
    // level matter: a deletion loop that advanced its index while keys disappear would skip some
    // of them.
    for (const wchar_t *level1 : {L"A", L"B", L"C"}) {
        const std::wstring one = std::wstring(L"Parent\\Tree\\") + level1;
        ASSERT_TRUE(testreg::WriteDword(one, L"v", 2));
        for (const wchar_t *level2 : {L"X", L"Y"}) {
            const std::wstring two = one + L"\\" + level2;
            ASSERT_TRUE(testreg::WriteString(two, L"v", L"two"));
            ASSERT_TRUE(testreg::WriteString(two + L"\\Deep1", L"v", L"three"));
            ASSERT_TRUE(testreg::CreateKey(two + L"\\Deep2"));
        }
    }
    // Taken before the deletion, so that the comparison at the end covers the sibling's values and
    // its child, not just its existence.
    const Tree sibling = Snapshot(L"Parent\\Sibling");
    KeyHandle parent = OpenKey(L"Parent");
    ASSERT_TRUE(parent);

    EXPECT_EQ(RegistryKey::DeleteTree(parent.get(), L"Tree"), ERROR_SUCCESS);

    EXPECT_FALSE(testreg::KeyExists(L"Parent\\Tree"));
    // Comparing the whole list shows both that Tree is gone and that nothing else appeared or
    // vanished under Parent.
    EXPECT_EQ(testreg::SubKeys(L"Parent"), std::vector<std::wstring>{L"Sibling"});
    EXPECT_EQ(testreg::ReadDword(L"Parent", L"own"), 1u);
    EXPECT_EQ(Snapshot(L"Parent\\Sibling"), sibling);
}

TEST_F(DeleteTree, RemovesAKeyWithoutSubkeys) {
    // Parent is not created separately; the write has to create the whole path. Its survival is
    // then checked after its one subkey is deleted.
    ASSERT_TRUE(testreg::WriteDword(L"Parent\\Leaf", L"v", 1));
    KeyHandle parent = OpenKey(L"Parent");
    EXPECT_EQ(RegistryKey::DeleteTree(parent.get(), L"Leaf"), ERROR_SUCCESS);
    EXPECT_FALSE(testreg::KeyExists(L"Parent\\Leaf"));
    EXPECT_TRUE(testreg::KeyExists(L"Parent"));
}

TEST_F(DeleteTree, MissingKeyIsFileNotFound) {
    ASSERT_TRUE(testreg::WriteDword(L"Parent\\Other", L"v", 1));
    // The snapshot holds Other as well, so a failed lookup that had already removed something
    // would show up in the comparison below.
    const Tree before = Snapshot(L"Parent");
    KeyHandle parent = OpenKey(L"Parent");
    EXPECT_EQ(RegistryKey::DeleteTree(parent.get(), L"Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Snapshot(L"Parent"), before);
}

TEST_F(DeleteTree, EmptyNameDeletesTheKeyButLeavesTheCallersHandleOpen) {
    ASSERT_TRUE(testreg::WriteDword(L"Victim\\Child", L"v", 1));
    KeyHandle victim = OpenKey(L"Victim");
    ASSERT_TRUE(victim);
    // With an empty name there is no subkey to resolve, so the key behind the handle is itself the
    // target, together with its children.
    EXPECT_EQ(RegistryKey::DeleteTree(victim.get(), L""), ERROR_SUCCESS);
    EXPECT_FALSE(testreg::KeyExists(L"Victim"));
    // `release()` gives up ownership, so the handle is closed exactly once, here. Success proves
    // that DeleteTree did not close the caller's handle, although the key it refers to is already
    // deleted.
    EXPECT_EQ(RegCloseKey(victim.release()), ERROR_SUCCESS);
}

class CopyTree : public PrivateHkcuTest {};

TEST_F(CopyTree, IntoANewDestination) {
    ASSERT_NO_FATAL_FAILURE(BuildSource(L"Src"));
    ASSERT_TRUE(testreg::CreateKey(L"Dst"));
    const Tree source = Snapshot(L"Src");
    // Read access is enough for the source key that the caller passes in; opening it with KEY_READ
    // would make the copy fail if it tried to write there.
    KeyHandle src = OpenKey(L"Src", KEY_READ);
    KeyHandle dst = OpenKey(L"Dst");

    EXPECT_EQ(RegistryKey::CopyTree(src.get(), dst.get(), L"Copy"), ERROR_SUCCESS);

    EXPECT_EQ(Snapshot(L"Dst\\Copy"), source);
    // The source is compared with its earlier snapshot too, since a copy that moved or altered
    // data could still produce the right destination.
    EXPECT_EQ(Snapshot(L"Src"), source);
}

TEST_F(CopyTree, EmptySourceGivesAnEmptyDestination) {
    ASSERT_TRUE(testreg::CreateKey(L"Src"));
    ASSERT_TRUE(testreg::CreateKey(L"Dst"));
    KeyHandle src = OpenKey(L"Src", KEY_READ);
    KeyHandle dst = OpenKey(L"Dst");
    // Neither Deep nor Copy exists yet, so the copy has to create both levels even though there is
    // no value or subkey to put in them.
    EXPECT_EQ(RegistryKey::CopyTree(src.get(), dst.get(), L"Deep\\Copy"), ERROR_SUCCESS);
    EXPECT_TRUE(testreg::KeyExists(L"Dst\\Deep\\Copy"));
    EXPECT_EQ(Snapshot(L"Dst\\Deep\\Copy"), Tree{});
}

TEST_F(CopyTree, IntoAnExistingDestinationOverwritesSameNamesOnly) {
    ASSERT_NO_FATAL_FAILURE(BuildSource(L"Src"));
    ASSERT_TRUE(testreg::WriteDword(L"Dst\\Copy", L"text", 7));      // becomes the source's REG_SZ
    ASSERT_TRUE(testreg::WriteString(L"Dst\\Copy", L"number", L"x"));  // becomes the source's REG_DWORD
    ASSERT_TRUE(testreg::WriteString(L"Dst\\Copy", L"other", L"kept"));
    ASSERT_TRUE(testreg::WriteDword(L"Dst\\Copy\\Keep", L"keep", 5));
    // K1 exists on both sides. The copy must merge into it, adding k1 and K11 beside the value
    // that is already there, rather than replace the key.
    ASSERT_TRUE(testreg::WriteDword(L"Dst\\Copy\\K1", L"own", 6));
    KeyHandle src = OpenKey(L"Src", KEY_READ);
    KeyHandle dst = OpenKey(L"Dst");

    EXPECT_EQ(RegistryKey::CopyTree(src.get(), dst.get(), L"Copy"), ERROR_SUCCESS);

    // The expectation starts as the full source and then gains what existed in the destination
    // alone. The entries text and number therefore carry the source's types and data, not the ones
    // written above.
    Tree expected = Snapshot(L"Src");
    // The length 5 includes the terminating zero that is stored with the string, which makes 10
    // bytes of data.
    expected.values[L"other"] = {REG_SZ, Wide(std::wstring(L"kept", 5))};
    // A REG_DWORD is stored in little-endian order, so 5 becomes the bytes 05 00 00 00.
    expected.keys[L"Keep"].values[L"keep"] = {REG_DWORD, std::string("\x05\0\0\0", 4)};
    expected.keys[L"K1"].values[L"own"] = {REG_DWORD, std::string("\x06\0\0\0", 4)};
    EXPECT_EQ(Snapshot(L"Dst\\Copy"), expected);
}

TEST_F(CopyTree, IntoItselfSkipsSubkeysThatLeadTheDestinationName) {
    ASSERT_TRUE(testreg::WriteString(L"Src", L"v", L"top"));
    // Both back and B are leading parts of the destination name Backup when case is ignored, so
    // the copy leaves them out. Backups is longer than the name and Other differs from it, so
    // those two are copied with their contents.
    ASSERT_TRUE(testreg::WriteDword(L"Src\\back", L"v", 1));
    ASSERT_TRUE(testreg::WriteDword(L"Src\\B", L"v", 2));
    ASSERT_TRUE(testreg::WriteDword(L"Src\\Backups", L"v", 3));
    ASSERT_TRUE(testreg::WriteDword(L"Src\\Backups\\Inner", L"v", 4));
    ASSERT_TRUE(testreg::WriteDword(L"Src\\Other", L"v", 5));
    const Tree before = Snapshot(L"Src");
    KeyHandle src = OpenKey(L"Src");

    EXPECT_EQ(RegistryKey::CopyTree(src.get(), src.get(), L"Backup"), ERROR_SUCCESS);

    // Built from the snapshot taken before the copy, because Src now contains Backup itself. That
    // key must not turn up inside its own copy, which would otherwise keep feeding on itself.
    Tree expected;
    expected.values = before.values;
    expected.keys[L"Backups"] = before.keys.at(L"Backups");
    expected.keys[L"Other"] = before.keys.at(L"Other");
    EXPECT_EQ(Snapshot(L"Src\\Backup"), expected);
    Tree source = Snapshot(L"Src");
    // Backup is the one permitted change to the source. With it removed, the skipped keys back and
    // B must still be there unchanged.
    source.keys.erase(L"Backup");
    EXPECT_EQ(source, before);
}

TEST_F(CopyTree, IntoItselfWithAPathSkipsItsFirstKey) {
    ASSERT_TRUE(testreg::WriteString(L"Src", L"v", L"top"));
    ASSERT_TRUE(testreg::WriteDword(L"Src\\Copies", L"c", 1));
    // Old lies below Copies, the first key of the destination path. The whole branch is skipped,
    // so Old is missing from the copy even though it is not on the path itself.
    ASSERT_TRUE(testreg::WriteDword(L"Src\\Copies\\Old", L"v", 2));
    ASSERT_TRUE(testreg::WriteDword(L"Src\\Other", L"v", 3));
    const Tree before = Snapshot(L"Src");
    KeyHandle src = OpenKey(L"Src");

    EXPECT_EQ(RegistryKey::CopyTree(src.get(), src.get(), L"Copies\\Backup"), ERROR_SUCCESS);

    Tree expected;
    expected.values = before.values;
    expected.keys[L"Other"] = before.keys.at(L"Other");
    EXPECT_EQ(Snapshot(L"Src\\Copies\\Backup"), expected);
    Tree copies = Snapshot(L"Src\\Copies");
    // Without the new Backup key, Copies must hold just its value c and the subkey Old, as before.
    copies.keys.erase(L"Backup");
    EXPECT_EQ(copies, before.keys.at(L"Copies"));
}

TEST_F(CopyTree, ValueNameOver260CharactersStopsTheCopy) {
    // The two names sit on either side of the limit: 260 characters must still be copied, and 261
    // must end the copy with an error.
    const std::wstring fits(260, L'y');
    const std::wstring tooLong(261, L'z');
    ASSERT_TRUE(testreg::WriteDword(L"Src", L"a1", 1));
    ASSERT_TRUE(testreg::WriteDword(L"Src", L"a2", 2));
    ASSERT_TRUE(testreg::WriteDword(L"Src", fits.c_str(), 3));
    ASSERT_TRUE(testreg::WriteDword(L"Src", tooLong.c_str(), 4));
    ASSERT_TRUE(testreg::WriteDword(L"Src\\Sub", L"v", 5));
    ASSERT_TRUE(testreg::CreateKey(L"Dst"));
    KeyHandle src = OpenKey(L"Src", KEY_READ);
    KeyHandle dst = OpenKey(L"Dst");

    EXPECT_EQ(RegistryKey::CopyTree(src.get(), dst.get(), L"Copy"), ERROR_MORE_DATA);

    Tree copy = Snapshot(L"Dst\\Copy");
    // The long z name is written last and also sorts last, so the three other values are copied
    // before the failure. They are not rolled back.
    EXPECT_EQ(copy.values.size(), 3u);
    EXPECT_EQ(copy.values.count(L"a1"), 1u);
    EXPECT_EQ(copy.values.count(L"a2"), 1u);
    EXPECT_EQ(copy.values.count(fits), 1u);
    // Values are copied before subkeys, so an error among the values means that Sub is not even
    // created.
    EXPECT_TRUE(copy.keys.empty());
}

TEST_F(CopyTree, EveryValueKeepsItsTypeAndExactBytes) {
    struct Case {
        const wchar_t *name;
        DWORD type;
        std::string bytes;
    };
    // The list mixes well-formed data with data that does not fit its type: strings without a
    // terminator, a string of 3 bytes, empty values and a type number outside the standard ones. A
    // copy that read strings through a call that adds missing terminators, or that checked sizes
    // by type, would change or reject some of them.
    const std::vector<Case> cases = {
        {L"none", REG_NONE, std::string("\x01\x02", 2)},
        {L"sz", REG_SZ, Wide(std::wstring(L"text", 5))},
        {L"szUnterminated", REG_SZ, Wide(L"xy")},
        {L"szOdd", REG_SZ, std::string("x\0y", 3)},
        {L"expand", REG_EXPAND_SZ, Wide(std::wstring(L"%TEMP%\\a", 9))},
        {L"expandUnterminated", REG_EXPAND_SZ, Wide(L"%TEMP%")},
        {L"binary", REG_BINARY, std::string("\0\xFF\0\x10\0", 5)},
        {L"dword", REG_DWORD, std::string("\x78\x56\x34\x12", 4)},
        {L"dwordBigEndian", REG_DWORD_BIG_ENDIAN, std::string("\x12\x34\x56\x78", 4)},
        {L"link", REG_LINK, Wide(L"\\Registry\\Machine\\Software")},
        {L"multi", REG_MULTI_SZ, Wide(std::wstring(L"a\0bc\0\0", 6))},
        {L"multiUnterminated", REG_MULTI_SZ, Wide(std::wstring(L"a\0bc", 4))},
        {L"resourceList", REG_RESOURCE_LIST, std::string("\x01\0\0\0\x02", 5)},
        {L"descriptor", REG_FULL_RESOURCE_DESCRIPTOR, std::string("\x03\0", 2)},
        {L"requirements", REG_RESOURCE_REQUIREMENTS_LIST, std::string("\x04", 1)},
        {L"qword", REG_QWORD, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
        {L"ownType", 0x12345678, std::string("own", 3)},
        {L"emptyBinary", REG_BINARY, std::string()},
        {L"emptySz", REG_SZ, std::string()},
        {L"emptyNone", REG_NONE, std::string()},
        {L"emptyDword", REG_DWORD, std::string()},
    };
    for (const Case &c : cases) ASSERT_NO_FATAL_FAILURE(WriteExact(L"Src", c.name, c.type, c.bytes));
    // Repeats one delicate case a level down, so that values copied during the descent into
    // subkeys are held to the same exactness as those at the top.
    ASSERT_NO_FATAL_FAILURE(
        WriteExact(L"Src\\Sub", L"multiUnterminated", REG_MULTI_SZ, Wide(std::wstring(L"a\0bc", 4))));
    ASSERT_TRUE(testreg::CreateKey(L"Dst"));
    KeyHandle src = OpenKey(L"Src", KEY_READ);
    KeyHandle dst = OpenKey(L"Dst");

    EXPECT_EQ(RegistryKey::CopyTree(src.get(), dst.get(), L"Copy"), ERROR_SUCCESS);

    const Tree copy = Snapshot(L"Dst\\Copy");
    // The loop below looks up expected names and would not notice an extra value; the equal count
    // rules that out.
    EXPECT_EQ(copy.values.size(), cases.size());
    for (const Case &c : cases) {
        // Names the failing case in the output. Narrowing character by character is enough because
        // the names are plain ASCII.
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
        auto found = copy.values.find(c.name);
        ASSERT_NE(found, copy.values.end());
        EXPECT_EQ(found->second.type, c.type);
        EXPECT_EQ(found->second.bytes, c.bytes);
    }
    // Covers Sub as well, which the loop over the top-level values does not reach.
    EXPECT_EQ(copy, Snapshot(L"Src"));
}

// A copy that fails reports the failing call's own error, never 0, even when the thread's last
// error is 0.
class CopyTreeFailure : public PrivateHkcuTest {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test works on a
        // half-built source.
        ASSERT_NO_FATAL_FAILURE(BuildSource(L"Src"));
        ASSERT_TRUE(testreg::CreateKey(L"Dst"));
    }
    // Clears the thread's last error directly before the call and after OpenKey, which might set
    // it. Registry functions return their error instead of setting the last error, so a copy that
    // answered with GetLastError() would report 0 here and fail the test. EXPECT is used because
    // ASSERT needs a function that returns void.
    LONG Copy(HKEY destParent, const wchar_t *subKey = L"Copy") {
        KeyHandle src = OpenKey(L"Src", KEY_READ);
        EXPECT_TRUE(src);
        SetLastError(ERROR_SUCCESS);
        return RegistryKey::CopyTree(src.get(), destParent, subKey);
    }
};

TEST_F(CopyTreeFailure, DestinationUnderAVolatileParent) {
    // Windows refuses to create a non-volatile key below a volatile one, so the failure comes from
    // creating the destination, before any value is written.
    KeyHandle volatileParent = CreateKey(L"Volatile", REG_OPTION_VOLATILE);
    EXPECT_EQ(Copy(volatileParent.get()), ERROR_CHILD_MUST_BE_VOLATILE);
    EXPECT_FALSE(testreg::KeyExists(L"Volatile\\Copy"));
}

TEST_F(CopyTreeFailure, ExistingDestinationThatMayOnlyBeRead) {
    ASSERT_TRUE(testreg::CreateKey(L"Dst\\Copy"));
    // Dst stays writable and Copy already exists, so the refusal comes from opening the
    // destination for writing rather than from creating it.
    ReadOnlyKey readOnly(L"Dst\\Copy");
    KeyHandle dst = OpenKey(L"Dst");
    EXPECT_EQ(Copy(dst.get()), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(testreg::ValueNames(L"Dst\\Copy").empty());
}

TEST_F(CopyTreeFailure, NestedDestinationThatMayOnlyBeReadEndsTheWholeCopy) {
    ASSERT_TRUE(testreg::CreateKey(L"Dst\\Copy\\K1"));
    // Copy itself is writable, so the failure appears in the recursion. It must travel up and end
    // the outer loop over subkeys instead of being passed over.
    ReadOnlyKey readOnly(L"Dst\\Copy\\K1");
    KeyHandle dst = OpenKey(L"Dst");
    EXPECT_EQ(Copy(dst.get()), ERROR_ACCESS_DENIED);
    // The values came first and stay; K2, after K1, was not reached.
    EXPECT_EQ(Snapshot(L"Dst\\Copy").values, Snapshot(L"Src").values);
    EXPECT_FALSE(testreg::KeyExists(L"Dst\\Copy\\K2"));
}

TEST_F(CopyTreeFailure, SourceSubkeyThatMayOnlyBeRead) {
    // The caller's handle to Src has read access alone, yet a source subkey that may only be read
    // stops the copy: subkeys are opened with more than read access. The open comes before the
    // matching destination key is created, so K1 is absent below.
    ReadOnlyKey readOnly(L"Src\\K1");
    KeyHandle dst = OpenKey(L"Dst");
    EXPECT_EQ(Copy(dst.get()), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Snapshot(L"Dst\\Copy").values, Snapshot(L"Src").values);
    EXPECT_FALSE(testreg::KeyExists(L"Dst\\Copy\\K1"));
}

}  // namespace
