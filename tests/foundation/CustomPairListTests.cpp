// The custom pairs read from a ReportingConfig.
#include <gtest/gtest.h>

#include "QuorvantDLL.h"
#include "exports/ReportingConfig.h"

using quorvant::exports::BuildCustomPairList;
using quorvant::reporting::CustomPair;
using quorvant::reporting::CustomPairList;

namespace {

// EXPECT_EQ can't be used on pairs through this operator alone with braces, so the tests below
// compare inside EXPECT_TRUE. Both texts are compared by content, with case.
bool operator==(const CustomPair &a, const CustomPair &b) {
    return a.dimension == b.dimension && a.metric == b.metric;
}

TEST(CustomPairList, CountZeroOrNegativeReadsNoArray) {
    for (int count : {0, -1, -1000}) {
        ReportingConfig config = {};
        config.pairCount = count;  // the arrays stay null: reading them would crash
        EXPECT_TRUE(BuildCustomPairList(config).empty()) << count;
    }
}

TEST(CustomPairList, KeepsOrderAndNullEntriesAreEmpty) {
    // The third entry is no address but the number 201 in pointer form. It stands for entry 201 of
    // the string table, whose text is "A1", so the number must never be read through as a pointer.
    const char *dimensions[] = {"a", nullptr, reinterpret_cast<const char *>(201)};
    const char *metrics[] = {"1", "2", ""};
    ReportingConfig config = {};
    config.pairCount = 3;
    config.dimensionValues = dimensions;
    config.metricValues = metrics;
    CustomPairList pairs = BuildCustomPairList(config);
    ASSERT_EQ(pairs.size(), 3u);
    // The extra parentheses keep the comma inside the braces from splitting the macro's argument
    // in two.
    EXPECT_TRUE((pairs[0] == CustomPair{"a", "1"}));
    EXPECT_TRUE((pairs[1] == CustomPair{"", "2"}));
    EXPECT_TRUE((pairs[2] == CustomPair{"A1", ""}));
}

TEST(CustomPairList, ReadsOnlyPairCountEntries) {
    const char *dimensions[] = {"a", "b"};
    const char *metrics[] = {"1", "2"};
    ReportingConfig config = {};
    config.pairCount = 1;
    config.dimensionValues = dimensions;
    config.metricValues = metrics;
    // Both arrays hold two entries, so a size of 1 shows that pairCount sets the limit.
    ASSERT_EQ(BuildCustomPairList(config).size(), 1u);
}

}  // namespace
