// Tree deletion that must not lose data or handles: a null name, and allocations that fail
// during the walk.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "registry/RegistryKey.h"
#include "tests/evidence/ProcessResources.h"
#include "tests/registry_periphery/RegistryTestKeys.h"
#include "tests/support/PrivateHkcu.h"

using quorvant::registry::RegistryKey;

using periphery::KeyHandle;
using periphery::OpenKey;
using periphery::Snapshot;
using periphery::Tree;

namespace {

// Array allocations counted down while armed: the one that reaches zero throws.
int arrayAllocationsBeforeFailure = -1;

}  // namespace

void *operator new[](std::size_t size) {
    if (arrayAllocationsBeforeFailure == 0) {
        arrayAllocationsBeforeFailure = -1;
        throw std::bad_alloc();
    }
    if (arrayAllocationsBeforeFailure > 0) --arrayAllocationsBeforeFailure;
    return ::operator new(size);
}

void operator delete[](void *block) noexcept { ::operator delete(block); }
void operator delete[](void *block, std::size_t) noexcept { ::operator delete(block); }

namespace {

class DeleteTreeFaults : public PrivateHkcuTest {
protected:
    void BuildTree() {
        for (const wchar_t *one : {L"A", L"B"})
            for (const wchar_t *two : {L"X", L"Y"})
                testreg::WriteDword(std::wstring(L"Parent\\Tree\\") + one + L"\\" + two, L"v", 1);
    }
};

TEST_F(DeleteTreeFaults, ANullNameIsRefusedAndDeletesNothing) {
    BuildTree();
    testreg::WriteDword(L"Parent\\Sibling", L"v", 2);
    const Tree before = Snapshot(L"Parent");
    KeyHandle parent = OpenKey(L"Parent");
    ASSERT_TRUE(parent);
    EXPECT_EQ(RegistryKey::DeleteTree(parent.get(), nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Snapshot(L"Parent"), before);
}

TEST_F(DeleteTreeFaults, AFailedAllocationAnywhereInTheWalkLeavesNoHandleOpen) {
    BuildTree();
    KeyHandle parent = OpenKey(L"Parent");
    ASSERT_TRUE(parent);
    // The first exception thrown in a process opens handles of the run time's that it keeps.
    try {
        throw std::bad_alloc();
    } catch (const std::bad_alloc &) {
    }
    bool completed = false;
    for (int failAt = 0; !completed && failAt < 200; ++failAt) {
        BuildTree();
        const OpenHandles before = CountOpenHandles();
        arrayAllocationsBeforeFailure = failAt;
        try {
            EXPECT_EQ(RegistryKey::DeleteTree(parent.get(), L"Tree"), ERROR_SUCCESS);
            completed = true;
        } catch (const std::bad_alloc &) {
        }
        arrayAllocationsBeforeFailure = -1;
        EXPECT_EQ(CountOpenHandles().others, before.others) << "failing allocation " << failAt;
    }
    EXPECT_TRUE(completed);
    EXPECT_FALSE(testreg::KeyExists(L"Parent\\Tree"));
}

}  // namespace
