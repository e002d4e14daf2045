// Custom dimension and metric values of an analytics event, in pair order.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quorvant::reporting {

struct CustomPair {
    std::string dimension;
    std::string metric;
};

using CustomPairList = std::vector<CustomPair>;

}  // namespace quorvant::reporting
