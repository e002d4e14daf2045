// SHA-1 through the platform's CNG provider (bcrypt.dll).
#pragma once

#include <string>
#include <string_view>

namespace quorvant::sha1 {

// The SHA-1 digest of the bytes as they are, as 40 lower-case hexadecimal digits; empty when the
// provider fails.
std::string Sha1Hex(std::string_view bytes);

}  // namespace quorvant::sha1
