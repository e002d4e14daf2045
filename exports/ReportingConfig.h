// Reading what an application passes in its ReportingConfig.
#pragma once

#include "QuorvantDLL.h"
#include "reporting/CustomPairList.h"

// One pair per index below pairCount, in array order; a null entry is the empty text.
CustomPairList BuildCustomPairList(const ReportingConfig &config);
