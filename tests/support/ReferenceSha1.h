// SHA-1 for expected values, computed through the older CryptoAPI: independent of the library's
// own hashing, which goes through CNG.
#pragma once

#include <string>

// The digest of text as 40 lower-case hexadecimal digits.
std::string ReferenceSha1(const std::string &text);
