// The front of the std platform library (so far the record pointer and the
// located messages; start-up and the other services join it here).
#include "std/General/std.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

tHostServices *std_pHS = nullptr;

namespace {

// The file-name part of a source path: after the last backslash or, on this
// system, the last slash.
const char *bareFileName(const char *path) {
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '\\' || *p == '/') name = p + 1;
    return name;
}

}  // namespace

int stdPrintf(int (*printEntry)(const char *, ...), const char *sourceFile, int line,
              const char *format, ...) {
    if (!printEntry) return 0;
    // Composed per call, so that messages from two threads never mix.
    char printBuffer[1024];
    int used = snprintf(printBuffer, sizeof printBuffer, "%s(%d): ",
                        bareFileName(sourceFile ? sourceFile : ""), line);
    if (used < 0) used = 0;
    if (used > int(sizeof printBuffer) - 1) used = int(sizeof printBuffer) - 1;
    va_list args;
    va_start(args, format);
    vsnprintf(printBuffer + used, sizeof printBuffer - size_t(used), format, args);
    va_end(args);
    printEntry("%s", printBuffer);
    return 0;
}
