// Records the debugger output of this process, one entry per OutputDebugString call.
#pragma once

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

private:
    void *handler_ = nullptr;
};
