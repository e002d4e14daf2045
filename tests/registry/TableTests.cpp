// Table: growth, lookup, emptying and ownership of items, in its wide and narrow forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "registry/Table.h"

namespace {

// When set, the next array allocation of the process fails.
bool failNextArrayAllocation = false;

// Items freed by the recording deleters, in call order.
std::vector<const void *> deleted;

// While set, the blocks given to operator delete[] are kept, in call order.
bool recordArrayDeletes = false;
// Only addresses are kept here. The blocks are already freed, so entries may be compared but never
// read through.
std::vector<const void *> arrayDeletes;

// Both replaced forms of operator delete[] come here, so a block is recorded whether or not the
// call passes its size. The block goes back through ::operator delete because operator new[] below
// takes it from ::operator new.
void ArrayDelete(void *block) {
    if (recordArrayDeletes) arrayDeletes.push_back(block);  // grows through operator new, not new[]
    ::operator delete(block);
}

// The recording deleters free nothing: the items belong to the fixture's storage_, which releases
// them itself.
void RecordWide(wchar_t *item) { deleted.push_back(item); }
void RecordNarrow(char *item) { deleted.push_back(item); }

}  // namespace

void *operator new[](std::size_t size) {
    // The flag is cleared before the throw, so arming it once fails exactly one array allocation
    // and a retry in the same test can succeed.
    if (failNextArrayAllocation) {
        failNextArrayAllocation = false;
        throw std::bad_alloc();
    }
    return ::operator new(size);
}

void operator delete[](void *block) noexcept { ArrayDelete(block); }
void operator delete[](void *block, std::size_t) noexcept { ArrayDelete(block); }

namespace quorvant::registry {
// The accessors are templates over the table type, so one struct serves both forms. They return
// copies, which lets a test keep the array pointer from before a call and compare it afterwards.
struct TableTestAccess {
    template <typename Table>
    static int LastIndex(const Table &table) { return table.lastIndex; }
    template <typename Table>
    static int GrowBy(const Table &table) { return table.growBy; }
    template <typename Table>
    static BOOL OwnsItems(const Table &table) { return table.ownsItems; }
    template <typename Table>
    static auto Items(const Table &table) { return table.items; }
    template <typename Table>
    static auto GetDeleter(const Table &table) { return table.deleter; }
};
}  // namespace quorvant::registry

using quorvant::registry::DeleteTableItem;
using quorvant::registry::Table;
using quorvant::registry::TableTestAccess;

namespace {

using Access = TableTestAccess;

static_assert(std::has_virtual_destructor<Table<wchar_t, wchar_t *>>::value, "virtual destructor");
// A member-wise copy would hold the same item pointers, and two owning tables would then each free
// them.
static_assert(!std::is_copy_constructible<Table<wchar_t, wchar_t *>>::value, "not copied");

// One instantiation under test, with items that live as long as the test.
template <typename Char>
struct Form;
// Pairs a table type with the recorder that takes its item type. The primary template has no body,
// so a test for another character type does not compile until it gets its own pair.
template <>
struct Form<wchar_t> {
    using TableType = Table<wchar_t, wchar_t *>;
    static constexpr void (*kDeleter)(wchar_t *) = RecordWide;
};
template <>
struct Form<char> {
    using TableType = Table<char, char *>;
    static constexpr void (*kDeleter)(char *) = RecordNarrow;
};

template <typename Char>
class TableForm : public testing::Test {
protected:
    using TableType = typename Form<Char>::TableType;
    // The list is shared by all tests in the process, so entries of an earlier test have to go
    // first.
    void SetUp() override { deleted.clear(); }
    // Disarms the failure in case a test ended before the allocation it was meant for. Left set,
    // it would hit an unrelated array allocation later.
    void TearDown() override { failNextArrayAllocation = false; }

    // A distinct item pointer for each index.
    Char *Item(int index) {
        while (static_cast<int>(storage_.size()) <= index) storage_.emplace_back(2, Char('a'));
        return storage_[index].data();
    }
    // Starts at Item(0) on each call, so ExpectItemsInOrder fits only a table that was empty
    // before the fill.
    void Fill(TableType &table, int items) {
        for (int i = 0; i < items; ++i) table.Add(Item(i));
    }
    void ExpectItemsInOrder(const TableType &table, int items) {
        // A wrong count leaves this helper before the loop, but the calling test goes on.
        ASSERT_EQ(table.GetCount(), items);
        for (int i = 0; i < items; ++i) EXPECT_EQ(table.GetAt(i), Item(i)) << i;
    }
    // The expected content of `deleted` when the first items are freed in index order.
    std::vector<const void *> ItemsUpTo(int items) {
        std::vector<const void *> result;
        for (int i = 0; i < items; ++i) result.push_back(Item(i));
        return result;
    }

private:
    // Each item is the buffer of its own inner vector. When the outer vector grows, the inner ones
    // are moved and their buffers stay where they are, so pointers already given to a table remain
    // valid and distinct.
    std::vector<std::vector<Char>> storage_;
};

using Forms = testing::Types<wchar_t, char>;
TYPED_TEST_SUITE(TableForm, Forms);

TYPED_TEST(TableForm, StartsEmptyWithTheGivenCapacity) {
    typename TestFixture::TableType table(32, Form<TypeParam>::kDeleter);
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_EQ(Access::LastIndex(table), 31);
    EXPECT_EQ(Access::GrowBy(table), 64);
    EXPECT_EQ(Access::OwnsItems(table), 0);
    EXPECT_EQ(Access::GetDeleter(table), Form<TypeParam>::kDeleter);
}

// The 33rd item finds 32 slots full and makes them 96, so the last index is 95. Items 33 to 95
// fill those, and the 97th item makes 160 slots, last index 159.
TYPED_TEST(TableForm, GrowsBySixtyFourSlotsOnlyWhenFull) {
    typename TestFixture::TableType table(32, Form<TypeParam>::kDeleter);
    this->Fill(table, 32);
    EXPECT_EQ(Access::LastIndex(table), 31);
    const auto firstArray = Access::Items(table);
    table.Add(this->Item(32));
    EXPECT_EQ(Access::LastIndex(table), 95);
    EXPECT_NE(Access::Items(table), firstArray);
    for (int i = 33; i < 96; ++i) table.Add(this->Item(i));
    EXPECT_EQ(Access::LastIndex(table), 95);
    table.Add(this->Item(96));
    EXPECT_EQ(Access::LastIndex(table), 159);
    this->ExpectItemsInOrder(table, 97);
}

// With no slots the last index is -1, and the first item brings 64 slots, so it becomes 63.
TYPED_TEST(TableForm, EmptyCapacityGrowsOnTheFirstItem) {
    typename TestFixture::TableType table(0, Form<TypeParam>::kDeleter);
    EXPECT_EQ(Access::LastIndex(table), -1);
    table.Add(this->Item(0));
    EXPECT_EQ(Access::LastIndex(table), 63);
    this->ExpectItemsInOrder(table, 1);
}

TYPED_TEST(TableForm, NegativeCapacityIsRefused) {
    using TableType = typename TestFixture::TableType;
    // This is the exception a new-expression throws for a negative length, before it calls the
    // replaced operator new[].
    EXPECT_THROW(TableType(-1, Form<TypeParam>::kDeleter), std::bad_array_new_length);
}

TYPED_TEST(TableForm, NullItemIsIgnored) {
    // One slot and one item make the table full, so growth caused by the null item would show as a
    // last index of 64.
    typename TestFixture::TableType table(1, Form<TypeParam>::kDeleter);
    table.Add(this->Item(0));
    table.Add(nullptr);
    EXPECT_EQ(Access::LastIndex(table), 0);  // a full table does not grow for it either
    this->ExpectItemsInOrder(table, 1);
}

TYPED_TEST(TableForm, GetAtOutsideTheItemsIsNull) {
    typename TestFixture::TableType table(32, Form<TypeParam>::kDeleter);
    EXPECT_EQ(table.GetAt(0), nullptr);
    this->Fill(table, 3);
    // Index 3 is an allocated slot without an item, 31 the last slot and 32 the first beyond the
    // array. The two extremes of int catch index arithmetic that overflows.
    for (int index : {-1, 3, 31, 32, -2147483647 - 1, 2147483647})
        EXPECT_EQ(table.GetAt(index), nullptr) << index;
    EXPECT_EQ(table.GetAt(2), this->Item(2));
}

TYPED_TEST(TableForm, FailedGrowthLeavesTheTableAsItWas) {
    typename TestFixture::TableType table(32, Form<TypeParam>::kDeleter);
    // Filling all 32 slots makes the next Add allocate, which is where the armed failure strikes.
    this->Fill(table, 32);
    const auto array = Access::Items(table);
    failNextArrayAllocation = true;
    EXPECT_THROW(table.Add(this->Item(32)), std::bad_alloc);
    EXPECT_EQ(Access::Items(table), array);
    EXPECT_EQ(Access::LastIndex(table), 31);
    this->ExpectItemsInOrder(table, 32);

    // The retried item lands at index 32, which shows that the failed Add did not count it.
    table.Add(this->Item(32));
    this->ExpectItemsInOrder(table, 33);
    EXPECT_EQ(Access::LastIndex(table), 95);
}

TYPED_TEST(TableForm, RemoveAllGoesBackToThirtyTwoSlotsKeepingOwnershipAndDeleter) {
    for (BOOL owns : {FALSE, TRUE}) {
        deleted.clear();
        typename TestFixture::TableType table(100, Form<TypeParam>::kDeleter);
        table.SetOwnsItems(owns);
        this->Fill(table, 5);
        table.RemoveAll();
        EXPECT_EQ(table.GetCount(), 0);
        EXPECT_EQ(table.GetAt(0), nullptr);
        EXPECT_EQ(Access::LastIndex(table), 31);
        EXPECT_EQ(Access::GrowBy(table), 64);
        EXPECT_EQ(Access::OwnsItems(table), owns);
        EXPECT_EQ(Access::GetDeleter(table), Form<TypeParam>::kDeleter);
        EXPECT_EQ(deleted, owns ? this->ItemsUpTo(5) : std::vector<const void *>()) << owns;

        // The emptied table grows from 32 slots again.
        deleted.clear();
        // The 33rd item tells the two sizes apart: from 32 slots the last index becomes 95, while
        // 100 kept slots would still give 99.
        this->Fill(table, 33);
        EXPECT_EQ(Access::LastIndex(table), 95);
        table.SetOwnsItems(FALSE);
    }
}

TYPED_TEST(TableForm, FailedRemoveAllLeavesTheTableAsItWas) {
    typename TestFixture::TableType table(32, Form<TypeParam>::kDeleter);
    table.SetOwnsItems(TRUE);
    this->Fill(table, 3);
    failNextArrayAllocation = true;
    EXPECT_THROW(table.RemoveAll(), std::bad_alloc);
    // Nothing may be freed before the new array is secured, or the table would be left pointing at
    // freed items.
    EXPECT_TRUE(deleted.empty());
    this->ExpectItemsInOrder(table, 3);
    table.SetOwnsItems(FALSE);
}

TYPED_TEST(TableForm, DestructionFreesTheItemsOnlyWhenOwningThenInIndexOrder) {
    struct Case {
        BOOL owns;
        int items;
        bool freed;
    };
    // The values 2 and -1 show that ownership is any nonzero BOOL, not just TRUE. Forty items need
    // one growth, so the order is also checked across a reallocation.
    for (const Case &c : {Case{FALSE, 40, false}, Case{TRUE, 40, true}, Case{2, 3, true},
                          Case{-1, 1, true}, Case{TRUE, 0, true}}) {
        deleted.clear();
        {
            typename TestFixture::TableType table(32, Form<TypeParam>::kDeleter);
            this->Fill(table, c.items);
            table.SetOwnsItems(c.owns);
        }
        // Compared after the inner block, because the destructor does the freeing.
        EXPECT_EQ(deleted, c.freed ? this->ItemsUpTo(c.items) : std::vector<const void *>())
            << c.owns << " " << c.items;
    }
}

TYPED_TEST(TableForm, OwnershipAtTheEndDecides) {
    deleted.clear();
    {
        typename TestFixture::TableType table(32, Form<TypeParam>::kDeleter);
        table.SetOwnsItems(TRUE);
        this->Fill(table, 2);
        // Both items were added while the table owned them, yet none is freed: the flag counts
        // when the table is destroyed, not when an item is added.
        table.SetOwnsItems(FALSE);
    }
    EXPECT_TRUE(deleted.empty());
}

TEST(Table, DeleteTableItemFreesAWideCopyAndIgnoresNull) {
    // Owned copies are freed once each, by RemoveAll and by the destructor.
    auto fill = [](Table<wchar_t, wchar_t *> &table) {
        std::vector<const void *> copies;
        for (int i = 0; i < 100; ++i) {
            wchar_t *copy = new wchar_t[4];
            wcscpy(copy, L"abc");
            table.Add(copy);
            copies.push_back(copy);
        }
        return copies;
    };
    auto expectFreedOnce = [](const std::vector<const void *> &copies, const char *by) {
        // Counts each copy instead of comparing whole lists, since other blocks freed with
        // delete[], such as a slot array, may be recorded too.
        for (const void *copy : copies)
            EXPECT_EQ(std::count(arrayDeletes.begin(), arrayDeletes.end(), copy), 1) << by;
    };
    auto table = std::make_unique<Table<wchar_t, wchar_t *>>(32, DeleteTableItem);
    table->SetOwnsItems(TRUE);
    std::vector<const void *> copies = fill(*table);
    arrayDeletes.clear();
    recordArrayDeletes = true;
    table->RemoveAll();
    recordArrayDeletes = false;
    EXPECT_EQ(table->GetCount(), 0);
    expectFreedOnce(copies, "RemoveAll");

    // Ownership survived RemoveAll, so this second batch is owned without setting it again.
    copies = fill(*table);
    // The second batch may reuse addresses freed in the first round, and old entries would then
    // make the count two.
    arrayDeletes.clear();
    recordArrayDeletes = true;
    table.reset();
    recordArrayDeletes = false;
    expectFreedOnce(copies, "the destructor");

    // Passes simply by returning.
    DeleteTableItem(nullptr);
}

}  // namespace
