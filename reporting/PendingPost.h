// One stored report of the pending-post queue.
#pragma once

#include <windows.h>

#include <string>

namespace quorvant::reporting {

// Where a pending post goes when it is sent again, stored as its "destination".
enum PendingPostDestination : DWORD {
    DestinationAnalytics = 0,
    DestinationConversion = 1,
};

struct PendingPost {
    DWORD destination;  // DestinationAnalytics or DestinationConversion; anything else is dropped
    std::string category;
    std::string action;
};

}  // namespace quorvant::reporting
