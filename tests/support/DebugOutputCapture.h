// Records the debugger output of this process, one entry per OutputDebugString call. Each capture
// keeps its own list, from its construction on; captures that live at once each see every write.
#pragma once

#include <memory>
#include <string>
#include <vector>

class DebugOutputCapture {
public:
    DebugOutputCapture();
    ~DebugOutputCapture();
    DebugOutputCapture(const DebugOutputCapture &) = delete;
    DebugOutputCapture &operator=(const DebugOutputCapture &) = delete;

    // The writes seen so far, narrow (wide writes are converted with the ANSI code page).
    std::vector<std::string> Writes() const;
    std::string Joined() const;
    void Clear();

    struct Log;

private:
    std::unique_ptr<Log> log_;
    void *handler_ = nullptr;
};
