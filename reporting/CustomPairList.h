// Custom dimension and metric values of an analytics event, in pair order.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct CustomPair {
    std::string dimension;
    std::string metric;
};

using CustomPairList = std::vector<CustomPair>;
