/*
 * Computes a SHA-1 digest with CNG and writes it as hexadecimal text. The steps depend on each
 * other: open the provider, ask it for its sizes, create the hash object, feed the bytes, then
 * finish. A failure at any step ends in an empty string, and the handle owners close what was
 * opened. The provider is declared before the hash object, so the hash is destroyed first.
 */
#include "sha1/Sha1.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <vector>

#include "handle/UniqueHandle.h"

namespace quorvant::sha1 {
namespace {

// Success and informational NTSTATUS codes are zero or positive; warnings and errors are negative.
bool Succeeded(NTSTATUS status) { return status >= 0; }

void CloseAlgorithm(BCRYPT_ALG_HANDLE handle) { BCryptCloseAlgorithmProvider(handle, 0); }
void DestroyHash(BCRYPT_HASH_HANDLE handle) { BCryptDestroyHash(handle); }
using UniqueAlgorithm = UniqueHandle<BCRYPT_ALG_HANDLE, CloseAlgorithm>;
using UniqueHash = UniqueHandle<BCRYPT_HASH_HANDLE, DestroyHash>;

UniqueAlgorithm OpenAlgorithm(const wchar_t *algorithm) {
    UniqueAlgorithm provider;
    // After a failed open there is nothing to close, so the owner gives up its value.
    if (!Succeeded(BCryptOpenAlgorithmProvider(provider.put(), algorithm, nullptr, 0))) provider.release();
    return provider;
}

// A DWORD property of the algorithm, 0 when it cannot be read.
DWORD Property(const UniqueAlgorithm &provider, const wchar_t *name) {
    DWORD value = 0;
    ULONG length = 0;
    // A property of another size than a DWORD also counts as unreadable.
    if (!Succeeded(BCryptGetProperty(provider.get(), name, reinterpret_cast<PUCHAR>(&value), sizeof(value),
                                     &length, 0)) ||
        length != sizeof(value))
        return 0;
    return value;
}

// A hash object in a buffer of its own, as large as the provider asks; the buffer outlives the
// handle, which is declared after it.
struct HashObject {
    // An unreadable object length gives an empty buffer, and the handle then stays empty, which
    // the caller tests for.
    explicit HashObject(const UniqueAlgorithm &provider) : buffer(Property(provider, BCRYPT_OBJECT_LENGTH)) {
        if (buffer.empty() ||
            !Succeeded(BCryptCreateHash(provider.get(), handle.put(), buffer.data(),
                                        static_cast<ULONG>(buffer.size()), nullptr, 0, 0)))
            handle.release();
    }

    std::vector<UCHAR> buffer;
    UniqueHash handle;
};

}  // namespace

std::string Sha1Hex(std::string_view bytes) {
    const UniqueAlgorithm provider = OpenAlgorithm(BCRYPT_SHA1_ALGORITHM);
    if (!provider) return {};
    const DWORD digestLength = Property(provider, BCRYPT_HASH_LENGTH);
    if (digestLength == 0) return {};
    HashObject hash(provider);
    if (!hash.handle) return {};

    // BCryptHashData takes at most a ULONG of bytes at a time.
    const unsigned char *data = reinterpret_cast<const unsigned char *>(bytes.data());
    size_t left = bytes.size();
    // Empty input skips the loop and still gives a digest, that of zero bytes.
    while (left > 0) {
        // At most 1 GiB a piece: 2.5 GiB goes in as 1, 1 and 0.5.
        const ULONG piece = static_cast<ULONG>(std::min<size_t>(left, 0x40000000));
        // The call takes a non-const pointer but only reads the input.
        if (!Succeeded(BCryptHashData(hash.handle.get(), const_cast<PUCHAR>(data), piece, 0))) return {};
        data += piece;
        left -= piece;
    }

    std::vector<UCHAR> digest(digestLength);
    if (!Succeeded(BCryptFinishHash(hash.handle.get(), digest.data(), digestLength, 0))) return {};

    constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(digest.size() * 2);
    for (UCHAR byte : digest) {
        // Both halves are written even when the first is zero: 0x0A gives "0a".
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0x0F]);
    }
    return hex;
}

}  // namespace quorvant::sha1
