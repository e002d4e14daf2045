/*
 * Converts narrow text to UTF-8 and escapes it byte by byte, so one character can give several
 * escapes.
 */
#include "reporting/PercentEncoding.h"

#include "text/Text.h"

namespace quorvant::reporting {

namespace {

bool IsUnreserved(unsigned char c) {
    // The ASCII ranges are compared directly, so the locale plays no part.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string PercentEncode(std::string_view narrow) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : text::NarrowToUtf8(narrow)) {
        if (IsUnreserved(c)) {
            encoded.push_back(static_cast<char>(c));
        } else {
            encoded.push_back('%');
            // High half first: byte 0xC3 gives "C3" after the percent sign.
            encoded.push_back(kHex[c >> 4]);
            encoded.push_back(kHex[c & 0x0F]);
        }
    }
    return encoded;
}

}  // namespace quorvant::reporting
