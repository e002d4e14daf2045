#include "sha1/Sha1.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <vector>

namespace quorvant {
namespace {

bool Succeeded(NTSTATUS status) { return status >= 0; }

class AlgorithmProvider {
public:
    explicit AlgorithmProvider(const wchar_t *algorithm) {
        if (!Succeeded(BCryptOpenAlgorithmProvider(&handle_, algorithm, nullptr, 0))) handle_ = nullptr;
    }
    ~AlgorithmProvider() {
        if (handle_ != nullptr) BCryptCloseAlgorithmProvider(handle_, 0);
    }
    AlgorithmProvider(const AlgorithmProvider &) = delete;
    AlgorithmProvider &operator=(const AlgorithmProvider &) = delete;

    BCRYPT_ALG_HANDLE Get() const { return handle_; }

    // A DWORD property of the algorithm, 0 when it cannot be read.
    DWORD Property(const wchar_t *name) const {
        DWORD value = 0;
        ULONG length = 0;
        if (!Succeeded(BCryptGetProperty(handle_, name, reinterpret_cast<PUCHAR>(&value), sizeof(value),
                                         &length, 0)) ||
            length != sizeof(value))
            return 0;
        return value;
    }

private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// A hash object in a buffer of its own, as large as the provider asks.
class HashObject {
public:
    explicit HashObject(const AlgorithmProvider &provider)
        : buffer_(provider.Property(BCRYPT_OBJECT_LENGTH)) {
        if (buffer_.empty() ||
            !Succeeded(BCryptCreateHash(provider.Get(), &handle_, buffer_.data(),
                                        static_cast<ULONG>(buffer_.size()), nullptr, 0, 0)))
            handle_ = nullptr;
    }
    ~HashObject() {
        if (handle_ != nullptr) BCryptDestroyHash(handle_);
    }
    HashObject(const HashObject &) = delete;
    HashObject &operator=(const HashObject &) = delete;

    BCRYPT_HASH_HANDLE Get() const { return handle_; }

private:
    std::vector<UCHAR> buffer_;
    BCRYPT_HASH_HANDLE handle_ = nullptr;
};

}  // namespace

std::string Sha1Hex(std::string_view bytes) {
    AlgorithmProvider provider(BCRYPT_SHA1_ALGORITHM);
    if (provider.Get() == nullptr) return {};
    const DWORD digestLength = provider.Property(BCRYPT_HASH_LENGTH);
    if (digestLength == 0) return {};
    HashObject hash(provider);
    if (hash.Get() == nullptr) return {};

    // BCryptHashData takes at most a ULONG of bytes at a time.
    const unsigned char *data = reinterpret_cast<const unsigned char *>(bytes.data());
    size_t left = bytes.size();
    while (left > 0) {
        const ULONG piece = static_cast<ULONG>(std::min<size_t>(left, 0x40000000));
        if (!Succeeded(BCryptHashData(hash.Get(), const_cast<PUCHAR>(data), piece, 0))) return {};
        data += piece;
        left -= piece;
    }

    std::vector<UCHAR> digest(digestLength);
    if (!Succeeded(BCryptFinishHash(hash.Get(), digest.data(), digestLength, 0))) return {};

    constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(digest.size() * 2);
    for (UCHAR byte : digest) {
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0x0F]);
    }
    return hex;
}

}  // namespace quorvant
