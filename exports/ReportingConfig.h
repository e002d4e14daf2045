// Reading what an application passes in its ReportingConfig.
#pragma once

#include "QuorvantDLL.h"
#include "reporting/CustomPairList.h"

namespace quorvant::exports {

// One pair per index below pairCount, in array order; a null entry is the empty text.
reporting::CustomPairList BuildCustomPairList(const ReportingConfig &config);

}  // namespace quorvant::exports
