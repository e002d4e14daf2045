/*
 * Computes a SHA-1 digest through a CryptoAPI provider and writes it out as hexadecimal text.
 */
#include "tests/support/ReferenceSha1.h"

#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

std::string ReferenceSha1(const std::string &text) {
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    BYTE digest[20] = {};
    DWORD size = sizeof(digest);
    // CRYPT_VERIFYCONTEXT needs no stored key container. EXPECT_TRUE records a failure but goes
    // on, hence the zero checks before the handles are released.
    EXPECT_TRUE(CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    EXPECT_TRUE(CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash));
    EXPECT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE *>(text.data()),
                              static_cast<DWORD>(text.size()), 0));
    EXPECT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0));
    if (hash != 0) CryptDestroyHash(hash);
    if (provider != 0) CryptReleaseContext(provider, 0);
    std::string hex;
    for (BYTE byte : digest) {
        // High half first: 0xA9 gives 'a' (10), then '9'.
        hex.push_back("0123456789abcdef"[byte >> 4]);
        hex.push_back("0123456789abcdef"[byte & 15]);
    }
    return hex;
}
