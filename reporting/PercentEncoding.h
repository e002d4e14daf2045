// Measurement Protocol value encoding.
#pragma once

#include <string>
#include <string_view>

namespace quorvant::reporting {

// UTF-8 (from the ANSI code page), then every byte but A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex).
std::string PercentEncode(std::string_view narrow);

}  // namespace quorvant::reporting
