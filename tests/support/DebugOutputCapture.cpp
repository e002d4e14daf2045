#include "tests/support/DebugOutputCapture.h"

#include <windows.h>

#include <mutex>

namespace {

constexpr DWORD kPrintException = 0x40010006;      // DBG_PRINTEXCEPTION_C
constexpr DWORD kPrintExceptionWide = 0x4001000A;  // DBG_PRINTEXCEPTION_WIDE_C

std::mutex writesMutex;
std::vector<std::string> writes;

std::string Narrow(const wchar_t *text, size_t length) {
    if (length == 0) return {};
    int bytes = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), narrow.data(), bytes, nullptr, nullptr);
    return narrow;
}

LONG CALLBACK OnException(EXCEPTION_POINTERS *info) {
    const EXCEPTION_RECORD *record = info->ExceptionRecord;
    if (record->NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
    const size_t length = static_cast<size_t>(record->ExceptionInformation[0]);
    std::string text;
    if (record->ExceptionCode == kPrintException) {
        const char *data = reinterpret_cast<const char *>(record->ExceptionInformation[1]);
        text.assign(data, length > 0 ? length - 1 : 0);
    } else if (record->ExceptionCode == kPrintExceptionWide) {
        const wchar_t *data = reinterpret_cast<const wchar_t *>(record->ExceptionInformation[1]);
        text = Narrow(data, length > 0 ? length - 1 : 0);
    } else {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    std::lock_guard<std::mutex> lock(writesMutex);
    writes.push_back(std::move(text));
    return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

DebugOutputCapture::DebugOutputCapture() {
    Clear();
    handler_ = AddVectoredExceptionHandler(1, OnException);
}

DebugOutputCapture::~DebugOutputCapture() {
    if (handler_ != nullptr) RemoveVectoredExceptionHandler(handler_);
}

std::vector<std::string> DebugOutputCapture::Writes() const {
    std::lock_guard<std::mutex> lock(writesMutex);
    return writes;
}

std::string DebugOutputCapture::Joined() const {
    std::string all;
    for (const std::string &write : Writes()) all += write;
    return all;
}

void DebugOutputCapture::Clear() {
    std::lock_guard<std::mutex> lock(writesMutex);
    writes.clear();
}
