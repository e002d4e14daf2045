/*
 * Collects debugger output by catching the exceptions that OutputDebugString raises. A capture
 * puts its log on a process-wide list and installs a vectored handler; the handler turns the
 * exception's data into text and appends it to the logs on the list. Reading and clearing take the
 * same mutex as the handler, since writes can come from any thread.
 */
#include "tests/support/DebugOutputCapture.h"

#include <windows.h>

#include <algorithm>
#include <mutex>

struct DebugOutputCapture::Log {
    std::vector<std::string> writes;
};

namespace {

constexpr DWORD kPrintException = 0x40010006;      // DBG_PRINTEXCEPTION_C
constexpr DWORD kPrintExceptionWide = 0x4001000A;  // DBG_PRINTEXCEPTION_WIDE_C

// A vectored handler is given no context of its own, so the logs of the live captures are listed
// here; the one mutex guards the list and every log on it.
struct LiveLogs {
    std::mutex mutex;
    std::vector<DebugOutputCapture::Log *> logs;
};

LiveLogs &Live() {
    static LiveLogs live;
    return live;
}

std::string Narrow(const wchar_t *text, size_t length) {
    // WideCharToMultiByte treats a length of 0 as an error, so empty text is answered here.
    if (length == 0) return {};
    int bytes = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), narrow.data(), bytes, nullptr, nullptr);
    return narrow;
}

LONG CALLBACK OnException(EXCEPTION_POINTERS *info) {
    const EXCEPTION_RECORD *record = info->ExceptionRecord;
    if (record->NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
    // The first parameter is the length with the terminator, the second the text. "abc" arrives as
    // 4 and is stored as 3 characters.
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
    // Each live capture installs this handler; the first one called hands the write to all.
    std::lock_guard<std::mutex> lock(Live().mutex);
    for (DebugOutputCapture::Log *log : Live().logs) log->writes.push_back(text);
    // Ends the search for handlers, so a second capture's handler does not record the write again.
    return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

DebugOutputCapture::DebugOutputCapture() : log_(std::make_unique<Log>()) {
    {
        std::lock_guard<std::mutex> lock(Live().mutex);
        Live().logs.push_back(log_.get());
    }
    handler_ = AddVectoredExceptionHandler(1, OnException);
}

DebugOutputCapture::~DebugOutputCapture() {
    // The handler goes before the log leaves the list. Another capture's handler may still append
    // until then, so the log must outlive its entry.
    if (handler_ != nullptr) RemoveVectoredExceptionHandler(handler_);
    std::lock_guard<std::mutex> lock(Live().mutex);
    std::vector<Log *> &logs = Live().logs;
    logs.erase(std::remove(logs.begin(), logs.end(), log_.get()), logs.end());
}

std::vector<std::string> DebugOutputCapture::Writes() const {
    std::lock_guard<std::mutex> lock(Live().mutex);
    return log_->writes;
}

std::string DebugOutputCapture::Joined() const {
    std::string all;
    // Works on the copy from Writes(), which takes the lock; locking here too would deadlock, as
    // the mutex is not recursive.
    for (const std::string &write : Writes()) all += write;
    return all;
}

void DebugOutputCapture::Clear() {
    std::lock_guard<std::mutex> lock(Live().mutex);
    log_->writes.clear();
}
