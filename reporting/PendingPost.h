// One stored report of the pending-post queue.
#pragma once

#include <windows.h>

#include <string>

struct PendingPost {
    DWORD destination;  // DestinationAnalytics or DestinationConversion; anything else is dropped
    std::string category;
    std::string action;
};
