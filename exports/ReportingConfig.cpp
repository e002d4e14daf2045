/*
 * Pins the byte layout of the record that applications pass in, and copies its two parallel arrays
 * into one list of narrow text pairs. A field that is moved, inserted or resized stops the build
 * here instead of making callers built earlier pass misread data.
 */
#include "exports/ReportingConfig.h"

#include <cstddef>

#include "text/TextArgument.h"

namespace quorvant::exports {

// The record is an interface between separately built modules: its layout never changes.
static_assert(sizeof(ReportingConfig) == 56, "ReportingConfig is 56 bytes");
static_assert(alignof(ReportingConfig) == 8, "ReportingConfig is aligned to 8 bytes");
static_assert(offsetof(ReportingConfig, reserved) == 0, "reserved at 0");
static_assert(offsetof(ReportingConfig, productKeyPath) == 8, "productKeyPath at 8");
static_assert(offsetof(ReportingConfig, appName) == 16, "appName at 16");
static_assert(offsetof(ReportingConfig, appVersion) == 24, "appVersion at 24");
static_assert(offsetof(ReportingConfig, pairCount) == 32, "pairCount at 32");
static_assert(offsetof(ReportingConfig, dimensionValues) == 40, "dimensionValues at 40");
static_assert(offsetof(ReportingConfig, metricValues) == 48, "metricValues at 48");

// Both arrays must hold at least pairCount entries, as nothing here checks their length. A zero or
// negative count gives an empty list without touching either array.
reporting::CustomPairList BuildCustomPairList(const ReportingConfig &config) {
    reporting::CustomPairList pairs;
    for (int i = 0; i < config.pairCount; ++i) {
        pairs.push_back({text::NarrowArgument(config.dimensionValues[i]),
                         text::NarrowArgument(config.metricValues[i])});
    }
    return pairs;
}

}  // namespace quorvant::exports
