// RegistryKey: construction, the handle slots, handle replacement and destruction.
#include <gtest/gtest.h>

#include <cwchar>
#include <memory>

#include "tests/registry/RegistryTestSupport.h"

using regtest::Slots;

namespace {

class RegistryKeyConstruction : public PrivateHkcuTest {};

// With all four slots empty, the kind of failure depends on the call: queries and deletes report
// ERROR_INVALID_HANDLE, writes report ERROR_CANTWRITE, reads with a default return that default,
// and ReadAlloc returns null.
TEST_F(RegistryKeyConstruction, WithoutKeyHoldsNothingAndEveryCallFails) {
    RegistryKey key;
    EXPECT_EQ(Slots::Read(key), nullptr);
    EXPECT_EQ(Slots::FallbackRead(key), nullptr);
    EXPECT_EQ(Slots::Write(key), nullptr);
    EXPECT_EQ(Slots::FallbackWrite(key), nullptr);
    EXPECT_EQ(Slots::SubKey(key), nullptr);

    DWORD size = 0;
    EXPECT_EQ(key.QueryValue(L"v", nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(key.ReadDword(L"v", 77u), 77u);
    EXPECT_EQ(key.ReadQword(L"v", 88u), 88u);
    EXPECT_EQ(key.ReadAlloc(L"v"), nullptr);
    EXPECT_EQ(key.WriteDword(L"v", 1), ERROR_CANTWRITE);
    EXPECT_EQ(key.WriteStringA(L"v", "x"), ERROR_CANTWRITE);
    EXPECT_EQ(key.DeleteValue(L"v"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(key.DeleteSubKey(L"v"), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryKeyConstruction, OnHiveCreatesTheKeyWithOneSharedHandleClosedOnce) {
    // The tests compare differences from a count taken at the start, so handles that the process
    // already holds do not matter.
    const int before = regtest::OpenHandleCount();
    // A count of zero or less would make the comparisons below say nothing.
    ASSERT_GT(before, 0);
    HKEY shared = nullptr;
    {
        // An array instead of a literal, because the test overwrites it further down.
        wchar_t path[] = L"New\\Deeper";
        RegistryKey key(HKEY_CURRENT_USER, path);
        EXPECT_TRUE(testreg::KeyExists(L"New\\Deeper"));
        shared = Slots::Write(key);
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(Slots::Read(key), shared);
        EXPECT_EQ(Slots::FallbackRead(key), nullptr);
        EXPECT_EQ(Slots::FallbackWrite(key), nullptr);
        // Two slots are filled but only one handle was opened, since reading and writing share it.
        EXPECT_EQ(regtest::OpenHandleCount(), before + 1);

        // The path is a copy of its own.
        ASSERT_NE(Slots::SubKey(key), nullptr);
        EXPECT_NE(Slots::SubKey(key), path);
        // The caller's buffer now reads "Xew\\Deeper". A key that had kept the pointer would show
        // that text instead of its own.
        path[0] = L'X';
        EXPECT_STREQ(Slots::SubKey(key), L"New\\Deeper");

        EXPECT_EQ(key.WriteDword(L"n", 5), ERROR_SUCCESS);
        EXPECT_EQ(key.ReadDword(L"n", 0), 5u);
    }
    // The shared handle sits in two slots but has to be closed once. A second close could hit an
    // unrelated handle that had been given the same value in the meantime.
    EXPECT_EQ(regtest::OpenHandleCount(), before);
    EXPECT_FALSE(regtest::IsOpenKey(shared));
}

// The constructor that creates a missing key has to open an existing one without touching its
// values.
TEST_F(RegistryKeyConstruction, OnHiveOpensAnExistingKeyWithItsValues) {
    ASSERT_TRUE(testreg::WriteDword(L"Existing", L"n", 9));
    RegistryKey key(HKEY_CURRENT_USER, L"Existing");
    ASSERT_NE(Slots::Write(key), nullptr);
    EXPECT_EQ(Slots::Read(key), Slots::Write(key));
    EXPECT_EQ(key.ReadDword(L"n", 0), 9u);
}

class RegistryKeyReadOnly : public PrivateHkcuTest {
protected:
    ReadOnlyKey readOnly_{L"Locked", false};
};

TEST_F(RegistryKeyReadOnly, OnHiveGetsAReadHandleOnly) {
    ASSERT_TRUE(testreg::WriteDword(L"Locked", L"n", 41));
    // The value has to be written before the key is locked.
    readOnly_.MakeReadOnly();
    const int before = regtest::OpenHandleCount();
    {
        RegistryKey key(HKEY_CURRENT_USER, L"Locked");
        EXPECT_NE(Slots::Read(key), nullptr);
        // Creating for writing is refused, so the constructor settles for a handle that can only
        // read. No error is reported: the empty write slot is the sign, and it shows up later as
        // ERROR_CANTWRITE.
        EXPECT_EQ(Slots::Write(key), nullptr);
        EXPECT_EQ(regtest::OpenHandleCount(), before + 1);

        EXPECT_EQ(key.ReadDword(L"n", 0), 41u);
        EXPECT_EQ(key.WriteDword(L"n", 42), ERROR_CANTWRITE);
        EXPECT_EQ(key.WriteDword(L"other", 1), ERROR_CANTWRITE);
    }
    EXPECT_EQ(regtest::OpenHandleCount(), before);
    // Looks at the registry itself, since a refused write could have reported an error and still
    // changed something.
    EXPECT_EQ(testreg::ReadDword(L"Locked", L"n"), 41u);
    EXPECT_FALSE(testreg::ValueExists(L"Locked", L"other"));
}

TEST_F(RegistryKeyReadOnly, ChildOfReadOnlyParentIsOpenedUnderTheReadHandle) {
    // The child has to exist before the parent is locked, because a read-only parent does not let
    // it be created afterwards.
    ASSERT_TRUE(testreg::WriteDword(L"Locked\\Child", L"n", 3));
    readOnly_.MakeReadOnly();
    RegistryKey parent(HKEY_CURRENT_USER, L"Locked");
    ASSERT_EQ(Slots::Write(parent), nullptr);

    RegistryKey child(parent, L"Child");
    EXPECT_EQ(Slots::Write(child), nullptr);
    ASSERT_NE(Slots::Read(child), nullptr);
    // The child opens a handle of its own instead of borrowing the parent's, so each object can
    // close what it holds.
    EXPECT_NE(Slots::Read(child), Slots::Read(parent));
    EXPECT_EQ(child.ReadDword(L"n", 0), 3u);
    EXPECT_EQ(child.WriteDword(L"n", 4), ERROR_CANTWRITE);

    // A child that does not exist can be neither created nor opened.
    RegistryKey missing(parent, L"Missing");
    // The constructor fails quietly. Code that needs the key has to find out from the slots or
    // from the result of a later call.
    EXPECT_EQ(Slots::Read(missing), nullptr);
    EXPECT_EQ(Slots::Write(missing), nullptr);
    EXPECT_FALSE(testreg::KeyExists(L"Locked\\Missing"));
}

TEST_F(RegistryKeyConstruction, OnHiveThatCanNeitherCreateNorOpenHoldsNothing) {
    // Windows refuses a lasting key below a volatile one, so creation fails; the child does not
    // exist either, so opening it for reading fails as well.
    regtest::CreateVolatileKey(L"Volatile");
    const int before = regtest::OpenHandleCount();
    {
        RegistryKey key(HKEY_CURRENT_USER, L"Volatile\\Child");
        EXPECT_EQ(Slots::Read(key), nullptr);
        EXPECT_EQ(Slots::Write(key), nullptr);
        // The path is kept even though nothing was opened, so a path that is set does not mean
        // that the key is open.
        EXPECT_STREQ(Slots::SubKey(key), L"Volatile\\Child");
        EXPECT_EQ(regtest::OpenHandleCount(), before);

        EXPECT_EQ(key.ReadDword(L"n", 6u), 6u);
        EXPECT_EQ(key.ReadAlloc(L"n"), nullptr);
        EXPECT_EQ(key.WriteDword(L"n", 1), ERROR_CANTWRITE);
    }
    EXPECT_FALSE(testreg::KeyExists(L"Volatile\\Child"));
}

TEST_F(RegistryKeyConstruction, ChildOfSharedParentSharesItsOwnHandleAndOutlivesTheParent) {
    const int before = regtest::OpenHandleCount();
    {
        // Held by pointer so that the test can destroy the parent while the child is still in use.
        auto parent = std::make_unique<RegistryKey>(HKEY_CURRENT_USER, L"Parent");
        RegistryKey child(*parent, L"Child\\Grandchild");
        EXPECT_TRUE(testreg::KeyExists(L"Parent\\Child\\Grandchild"));
        ASSERT_NE(Slots::Write(child), nullptr);
        EXPECT_EQ(Slots::Read(child), Slots::Write(child));
        EXPECT_NE(Slots::Write(child), Slots::Write(*parent));
        EXPECT_EQ(Slots::FallbackRead(child), nullptr);
        EXPECT_EQ(Slots::FallbackWrite(child), nullptr);
        // One shared handle for the parent and one for the child. The intermediate key "Child" is
        // created on the way but leaves no handle open.
        EXPECT_EQ(regtest::OpenHandleCount(), before + 2);

        // From here on the child has to work with its own handle alone; one borrowed from the
        // parent would be closed by now.
        parent.reset();
        EXPECT_EQ(child.WriteDword(L"n", 12), ERROR_SUCCESS);
        EXPECT_EQ(child.ReadDword(L"n", 0), 12u);
        EXPECT_EQ(testreg::ReadDword(L"Parent\\Child\\Grandchild", L"n"), 12u);
    }
    EXPECT_EQ(regtest::OpenHandleCount(), before);
}

// Two distinct keys serve as the primary and the fallback hive of the four-hive constructor.
class RegistryKeyPairs : public PrivateHkcuTest {
protected:
    regtest::TestKey primary_{L"Primary"};
    regtest::TestKey fallback_{L"Fallback"};
    HKEY P() const { return primary_.get(); }
    HKEY F() const { return fallback_.get(); }
};

TEST_F(RegistryKeyPairs, FourHivesOnExistingKeysGiveFourHandlesOfTheirOwn) {
    ASSERT_TRUE(testreg::CreateKey(L"Primary\\K"));
    ASSERT_TRUE(testreg::CreateKey(L"Fallback\\K"));
    const int before = regtest::OpenHandleCount();
    {
        // The hives go in the order read, write, fallback read, fallback write.
        RegistryKey key(P(), P(), F(), F(), L"K");
        EXPECT_STREQ(Slots::SubKey(key), L"K");
        HKEY slots[] = {Slots::Read(key), Slots::Write(key), Slots::FallbackRead(key),
                        Slots::FallbackWrite(key)};
        for (int i = 0; i < 4; ++i) {
            EXPECT_NE(slots[i], nullptr) << i;
            // Each slot is compared with those before it, which covers all six pairs.
            for (int j = 0; j < i; ++j) EXPECT_NE(slots[i], slots[j]) << i << " " << j;
        }
        // Four handles, where the one-hive constructor makes do with one: here reading and writing
        // do not share, even on the same hive and path.
        EXPECT_EQ(regtest::OpenHandleCount(), before + 4);
    }
    // The count returns to its start and does not fall below it, so the key closed its own four
    // handles and left the hives passed to it open.
    EXPECT_EQ(regtest::OpenHandleCount(), before);
}

TEST_F(RegistryKeyPairs, FourHivesOnANewPathCreateButCannotReadIt) {
    ASSERT_TRUE(testreg::WriteDword(L"Fallback\\K", L"n", 7));
    RegistryKey key(P(), P(), F(), F(), L"K");
    // The primary read handle is opened before the write handle creates the key.
    EXPECT_EQ(Slots::Read(key), nullptr);
    EXPECT_NE(Slots::Write(key), nullptr);
    EXPECT_TRUE(testreg::KeyExists(L"Primary\\K"));
    EXPECT_NE(Slots::FallbackRead(key), nullptr);
    // The primary read slot is empty, so the 7 comes from the fallback.
    EXPECT_EQ(key.ReadDword(L"n", 0), 7u);

    RegistryKey bothNew(P(), P(), F(), F(), L"New");
    EXPECT_EQ(Slots::Read(bothNew), nullptr);
    EXPECT_EQ(Slots::FallbackRead(bothNew), nullptr);
    EXPECT_NE(Slots::Write(bothNew), nullptr);
    // Each pair follows the same order: the read handle is tried first and finds nothing, then the
    // write handle creates the key. Another object built on this path afterwards would find the
    // key and fill its read slots.
    EXPECT_NE(Slots::FallbackWrite(bothNew), nullptr);
    EXPECT_TRUE(testreg::KeyExists(L"Fallback\\New"));
}

TEST_F(RegistryKeyPairs, FourHivesWithEmptyHivesLeaveThoseSlotsEmpty) {
    ASSERT_TRUE(testreg::CreateKey(L"Primary\\K"));
    // A null hive leaves its slot empty without disturbing the others, so a key can read from one
    // pair and write to the other.
    RegistryKey key(P(), nullptr, nullptr, F(), L"K");
    EXPECT_NE(Slots::Read(key), nullptr);
    EXPECT_EQ(Slots::Write(key), nullptr);
    EXPECT_EQ(Slots::FallbackRead(key), nullptr);
    EXPECT_NE(Slots::FallbackWrite(key), nullptr);
}

TEST_F(RegistryKeyPairs, ChildOfFourHiveParentOpensAReadHandleOfItsOwnInEachPair) {
    ASSERT_TRUE(testreg::CreateKey(L"Primary\\K"));
    ASSERT_TRUE(testreg::CreateKey(L"Fallback\\K"));
    RegistryKey parent(P(), P(), F(), F(), L"K");
    // Taken after the parent is built, so the four handles counted below are the child's alone.
    const int before = regtest::OpenHandleCount();
    {
        RegistryKey child(parent, L"C");
        EXPECT_TRUE(testreg::KeyExists(L"Primary\\K\\C"));
        EXPECT_TRUE(testreg::KeyExists(L"Fallback\\K\\C"));
        HKEY slots[] = {Slots::Read(child), Slots::Write(child), Slots::FallbackRead(child),
                        Slots::FallbackWrite(child)};
        // "C" is new in both pairs, yet both read slots are filled. The child constructor
        // therefore creates the key before opening it for reading, the reverse of the four-hive
        // constructor; swapping that order would break this check.
        for (int i = 0; i < 4; ++i) {
            EXPECT_NE(slots[i], nullptr) << i;
            for (int j = 0; j < i; ++j) EXPECT_NE(slots[i], slots[j]) << i << " " << j;
        }
        EXPECT_EQ(regtest::OpenHandleCount(), before + 4);

        // The pairs lead to the children of the parent's own keys.
        EXPECT_EQ(child.WriteDword(L"n", 1), ERROR_SUCCESS);
        EXPECT_EQ(testreg::ReadDword(L"Primary\\K\\C", L"n"), 1u);
        ASSERT_TRUE(testreg::WriteDword(L"Fallback\\K\\C", L"f", 2));
        // The value "f" exists in the fallback child alone, so this read goes through the primary
        // first and finds it in the second place.
        EXPECT_EQ(child.ReadDword(L"f", 0), 2u);
    }
    EXPECT_EQ(regtest::OpenHandleCount(), before);
}

TEST_F(RegistryKeyPairs, ChildOfParentWithoutAnyReadHandleIsWriteOnly) {
    // The parent's primary path is new, so its read slot is empty while its write slot is not.
    RegistryKey parent(P(), P(), nullptr, nullptr, L"K");
    ASSERT_EQ(Slots::Read(parent), nullptr);
    RegistryKey child(parent, L"C");
    // The child is created through the parent's write handle. With no read handle in the parent,
    // nothing is opened for reading, though the key now exists.
    EXPECT_NE(Slots::Write(child), nullptr);
    EXPECT_EQ(Slots::Read(child), nullptr);
    EXPECT_EQ(child.WriteDword(L"n", 3), ERROR_SUCCESS);
    // The 3 just written is in the registry, but this object cannot read it and returns the
    // default 9.
    EXPECT_EQ(child.ReadDword(L"n", 9), 9u);
    EXPECT_EQ(testreg::ReadDword(L"Primary\\K\\C", L"n"), 3u);
}

// Takes over the two hives and adds nothing; the tests swap single slots of a key that is already
// open.
class RegistryKeyReplacement : public RegistryKeyPairs {};

TEST_F(RegistryKeyReplacement, OpenReadOnSharedHandleKeepsItForWriting) {
    ASSERT_TRUE(testreg::WriteDword(L"Other", L"n", 20));
    const int before = regtest::OpenHandleCount();
    {
        RegistryKey key(HKEY_CURRENT_USER, L"Own");
        HKEY shared = Slots::Write(key);
        // The old read handle is also the write handle, so replacing it must not close it. Closing
        // it would leave the write slot with a dead handle.
        EXPECT_EQ(key.OpenRead(HKEY_CURRENT_USER, L"Other"), ERROR_SUCCESS);
        EXPECT_NE(Slots::Read(key), shared);
        EXPECT_EQ(Slots::Write(key), shared);
        EXPECT_TRUE(regtest::IsOpenKey(shared));
        // The shared handle, now used for writing alone, and the new one for reading.
        EXPECT_EQ(regtest::OpenHandleCount(), before + 2);

        EXPECT_EQ(key.ReadDword(L"n", 0), 20u);
        EXPECT_EQ(key.WriteDword(L"w", 21), ERROR_SUCCESS);
        EXPECT_EQ(testreg::ReadDword(L"Own", L"w"), 21u);
        // Replacing a slot does not change the stored path: it still names the key given to the
        // constructor, not the one now being read.
        EXPECT_STREQ(Slots::SubKey(key), L"Own");
    }
    EXPECT_EQ(regtest::OpenHandleCount(), before);
}

TEST_F(RegistryKeyReplacement, CreateWriteOnSharedHandleKeepsItForReading) {
    ASSERT_TRUE(testreg::WriteDword(L"Own", L"n", 30));
    const int before = regtest::OpenHandleCount();
    {
        RegistryKey key(HKEY_CURRENT_USER, L"Own");
        HKEY shared = Slots::Read(key);
        // The reverse of the test above: the shared handle stays open because the read slot still
        // needs it.
        EXPECT_EQ(key.CreateWrite(HKEY_CURRENT_USER, L"Other"), ERROR_SUCCESS);
        EXPECT_EQ(Slots::Read(key), shared);
        EXPECT_NE(Slots::Write(key), shared);
        EXPECT_EQ(regtest::OpenHandleCount(), before + 2);
        EXPECT_EQ(key.ReadDword(L"n", 0), 30u);
        EXPECT_EQ(key.WriteDword(L"w", 31), ERROR_SUCCESS);
        EXPECT_EQ(testreg::ReadDword(L"Other", L"w"), 31u);
        // The write must reach the new key alone, with no copy in the key that is still being
        // read.
        EXPECT_FALSE(testreg::ValueExists(L"Own", L"w"));
    }
    EXPECT_EQ(regtest::OpenHandleCount(), before);
}

TEST_F(RegistryKeyReplacement, EachReplacementClosesTheSlotsOldHandle) {
    ASSERT_TRUE(testreg::CreateKey(L"Primary\\K"));
    ASSERT_TRUE(testreg::CreateKey(L"Fallback\\K"));
    ASSERT_TRUE(testreg::CreateKey(L"Fallback\\L"));
    const int before = regtest::OpenHandleCount();
    {
        RegistryKey key(P(), P(), F(), F(), L"K");
        EXPECT_EQ(regtest::OpenHandleCount(), before + 4);
        // A slot is not tied to the hive it was first opened on: here the primary slots move to
        // the fallback hive and the other way round.
        EXPECT_EQ(key.OpenRead(F(), L"L"), ERROR_SUCCESS);
        EXPECT_EQ(key.CreateWrite(F(), L"L"), ERROR_SUCCESS);
        EXPECT_EQ(key.OpenFallbackRead(P(), L"K"), ERROR_SUCCESS);
        EXPECT_EQ(key.CreateFallbackWrite(P(), L"M"), ERROR_SUCCESS);
        // Four handles were opened and four closed. Any old handle left open would show here as
        // before + 5 or more.
        EXPECT_EQ(regtest::OpenHandleCount(), before + 4);

        ASSERT_TRUE(testreg::WriteDword(L"Fallback\\L", L"r", 1));
        EXPECT_EQ(key.ReadDword(L"r", 0), 1u);
        EXPECT_EQ(key.WriteDword(L"w", 2), ERROR_SUCCESS);
        EXPECT_EQ(testreg::ReadDword(L"Fallback\\L", L"w"), 2u);
        EXPECT_TRUE(testreg::KeyExists(L"Primary\\M"));
    }
    EXPECT_EQ(regtest::OpenHandleCount(), before);
}

TEST_F(RegistryKeyReplacement, FallbackSlotsFilledLaterAreUsed) {
    RegistryKey key;
    ASSERT_TRUE(testreg::WriteDword(L"Fallback\\K", L"n", 50));
    EXPECT_EQ(key.OpenFallbackRead(F(), L"K"), ERROR_SUCCESS);
    EXPECT_EQ(key.ReadDword(L"n", 0), 50u);
    EXPECT_EQ(key.CreateFallbackWrite(P(), L"New"), ERROR_SUCCESS);
    // The primary write slot is empty, so the write goes through the fallback one. ERROR_CANTWRITE
    // is the answer when both are empty.
    EXPECT_EQ(key.WriteDword(L"w", 51), ERROR_SUCCESS);
    EXPECT_EQ(testreg::ReadDword(L"Primary\\New", L"w"), 51u);
}

TEST_F(RegistryKeyReplacement, FailedReplacementKeepsThePreviousHandleInUse) {
    regtest::CreateVolatileKey(L"Volatile");
    ASSERT_TRUE(testreg::WriteDword(L"Own", L"n", 60));
    RegistryKey key(HKEY_CURRENT_USER, L"Own");
    HKEY shared = Slots::Write(key);
    // Taken with the key already open, so a handle lost by a failed call would show as clearly as
    // one leaked.
    const int before = regtest::OpenHandleCount();

    EXPECT_EQ(key.OpenRead(HKEY_CURRENT_USER, L"Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key.CreateWrite(HKEY_CURRENT_USER, L"Volatile\\Child"), ERROR_CHILD_MUST_BE_VOLATILE);
    EXPECT_EQ(key.OpenFallbackRead(HKEY_CURRENT_USER, L"Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key.CreateFallbackWrite(HKEY_CURRENT_USER, L"Volatile\\Child"),
              ERROR_CHILD_MUST_BE_VOLATILE);
    EXPECT_EQ(regtest::OpenHandleCount(), before);
    // The new handle has to be obtained before the old one is given up. A replacement that closed
    // first would leave the slot empty or holding a closed handle after a failure.
    EXPECT_EQ(Slots::Read(key), shared);
    EXPECT_EQ(Slots::Write(key), shared);
    // A slot that was empty stays null after a failed call; a leftover value would be used as a
    // handle by later reads and closed at the end.
    EXPECT_EQ(Slots::FallbackRead(key), nullptr);
    EXPECT_EQ(Slots::FallbackWrite(key), nullptr);

    // Equal handle values do not prove that the handle is still open, so the key is also written
    // and read through it.
    EXPECT_EQ(key.WriteDword(L"w", 61), ERROR_SUCCESS);
    EXPECT_EQ(testreg::ReadDword(L"Own", L"w"), 61u);
    EXPECT_EQ(key.ReadDword(L"n", 0), 60u);
}

}  // namespace
