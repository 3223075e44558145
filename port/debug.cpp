// The debug service: output to stderr or a log file, and message boxes
// through the back end, falling back to a line on stderr.
#include "port/debug.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "port/driver.h"

namespace {
// Formats debug text to stderr or an appended log file, and hands message boxes to the back end
// while keeping their count and a copy of the last text. One mutex guards the log file pointer and
// the updates of those records.
std::mutex debugLock;
FILE *logFile = nullptr;
int numMessageBoxes = 0;
char lastMessageBox[512];
}  // namespace

void portDebug_Print(const char *fmt, ...) {
    std::lock_guard<std::mutex> hold(debugLock);
    va_list args;
    va_start(args, fmt);
    vfprintf(logFile ? logFile : stderr, fmt, args);
    va_end(args);
    if (logFile) fflush(logFile);
}

bool portDebug_SetLogFile(const char *path) {
    std::lock_guard<std::mutex> hold(debugLock);
    if (logFile) fclose(logFile);
    logFile = nullptr;
    if (!path) return true;
    logFile = fopen(path, "a");
    return logFile != nullptr;
}

void portDebug_MessageBox(const char *caption, const char *text) {
    {
        // Held only for the records: the driver may wait for OK, and portDebug_Print in other
        // threads would be stuck until then.
        std::lock_guard<std::mutex> hold(debugLock);
        numMessageBoxes++;
        snprintf(lastMessageBox, sizeof lastMessageBox, "%s", text);
    }
    if (port_Drivers().debug->messageBox(caption, text)) return;
    std::lock_guard<std::mutex> hold(debugLock);
    fprintf(stderr, "%s: %s\n", caption, text);
}

int portDebug_MessageBoxCount() {
    std::lock_guard<std::mutex> hold(debugLock);
    return numMessageBoxes;
}

const char *portDebug_LastMessageBox() { return lastMessageBox; }
