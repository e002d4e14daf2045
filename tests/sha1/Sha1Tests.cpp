// SHA-1 digests against the FIPS 180-4 examples and values computed with an independent tool.
#include <gtest/gtest.h>

#include <string>

#include "sha1/Sha1.h"

using quorvant::sha1::Sha1Hex;

namespace {

// Bytes 0x30, 0x31, ... wrapping after 43 values: "0123456789:;<=>?@ABC...".
std::string Pattern(size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text.push_back(static_cast<char>(0x30 + i % 43));
    return text;
}

std::string AllByteValues() {
    std::string bytes;
    for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
    return bytes;
}

struct DigestCase {
    const char *name;
    std::string message;
    const char *digest;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const DigestCase &c, std::ostream *out) { *out << c.name; }

class Sha1Digest : public testing::TestWithParam<DigestCase> {};

TEST_P(Sha1Digest, MatchesReference) {
    EXPECT_EQ(Sha1Hex(GetParam().message), GetParam().digest);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, Sha1Digest,
    testing::Values(
        DigestCase{"Empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        DigestCase{"Abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        DigestCase{"Message448Bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                   "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        DigestCase{"MillionA", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        // Around the padding boundaries of one 64-byte block.
        DigestCase{"Bytes55", Pattern(55), "1d0ae37053e04d998af43505d75e19b905970250"},
        DigestCase{"Bytes56", Pattern(56), "cc59ef60620c6d06e1a2c469201bdd6aaad7ac55"},
        DigestCase{"Bytes63", Pattern(63), "96b52d73c8e27111cba4c648af3ddae41591b42e"},
        DigestCase{"Bytes64", Pattern(64), "1d629ea24194362e9d4c280b2213f99fde013d15"},
        // Every byte value, zero and high bytes included, is hashed as it is.
        DigestCase{"AllByteValues", AllByteValues(), "4916d6bdb7f78e6803698cab32d1586ea457dfc8"}),
    [](const testing::TestParamInfo<DigestCase> &info) { return std::string(info.param.name); });

}  // namespace
