// A host print entry for tests that records every message it is given.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace kwtest {

// Every message printed through captureError, oldest first.
inline std::vector<std::string> &capturedErrors() {
    static std::vector<std::string> messages;
    return messages;
}

inline int captureError(const char *fmt, ...) {
    char buf[4096];
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    capturedErrors().push_back(buf);
    return n;
}

inline std::string lastError() { return capturedErrors().empty() ? std::string() : capturedErrors().back(); }
inline int errorCount() { return int(capturedErrors().size()); }

}  // namespace kwtest
