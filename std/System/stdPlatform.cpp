// Platform services of the std library on the port layer.
#include "std/System/stdPlatform.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "port/clock.h"
#include "port/debug.h"
#include "std/General/std.h"
#include "std/General/stdMemory.h"

char std_genBuffer[1024];
std::mutex std_genBufferLock;

namespace {

// Set by the first assertion; a second one during it ends the process at once.
std::atomic<int> enteredOnce{0};

const char *bareFileName(const char *path) {
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '\\' || *p == '/') name = p + 1;
    return name;
}

// Stops in the debugger when one is attached; without one there is nothing
// to break into and the process simply ends.
void breakIntoDebugger() {
    FILE *status = fopen("/proc/self/status", "r");
    if (!status) return;
    char line[256];
    int tracer = 0;
    while (fgets(line, sizeof line, status))
        if (!strncmp(line, "TracerPid:", 10)) tracer = atoi(line + 10);
    fclose(status);
    if (tracer) raise(SIGTRAP);
}

[[noreturn]] void endProcess() {
    breakIntoDebugger();
    // The heap may be what failed: end without running destructors or exit
    // handlers, once what was printed is out.
    fflush(nullptr);
    _exit(1);
}

}  // namespace

int stdPlatform_Startup(void) { return 1; }

int stdPlatform_Printf(const char *format, ...) {
    std::lock_guard<std::mutex> hold(std_genBufferLock);
    va_list args;
    va_start(args, format);
    vsnprintf(std_genBuffer, sizeof std_genBuffer, format, args);
    va_end(args);
    portDebug_Print("%s", std_genBuffer);
    return 1;
}

void stdPlatform_Assert(const char *expression, const char *sourceFile, int line) {
    if (enteredOnce.exchange(1)) endProcess();
    char text[512];
    snprintf(text, sizeof text, "%s(%d):  %s\n", bareFileName(sourceFile ? sourceFile : ""), line,
             expression ? expression : "");
    tHostServices *hs = stdplatform_Services();
    if (hs->errorPrint) hs->errorPrint("ASSERT: %s", text);
    portDebug_MessageBox("Assert Handler", text);
    endProcess();
}

int32_t stdPlatform_GetTimeMsec(void) { return int32_t(portClock_Ms()); }

tHostMemory stdPlatform_AllocHandle(size_t size) { return malloc(size); }
void stdPlatform_FreeHandle(tHostMemory handle) { free(handle); }
tHostMemory stdPlatform_ReallocHandle(tHostMemory handle, size_t size) { return realloc(handle, size); }
void *stdPlatform_LockHandle(tHostMemory handle) { return handle; }
void stdPlatform_UnlockHandle(tHostMemory) {}

void stdPlatform_InitServices(tHostServices *services) {
    services->ticksPerSecond = 1000.0f;
    services->statusPrint = stdPlatform_Printf;
    services->messagePrint = stdPlatform_Printf;
    services->warningPrint = stdPlatform_Printf;
    services->errorPrint = stdPlatform_Printf;
    services->debugPrint = nullptr;
    services->assertFail = stdPlatform_Assert;
    services->atExit = nullptr;
    services->malloc = stdMemory_BlockAlloc;
    services->free = stdMemory_BlockFree;
    services->realloc = stdMemory_BlockRealloc;
    services->getTimerTick = stdPlatform_GetTimeMsec;
    services->allocHandle = stdPlatform_AllocHandle;
    services->freeHandle = stdPlatform_FreeHandle;
    services->reallocHandle = stdPlatform_ReallocHandle;
    services->lockHandle = stdPlatform_LockHandle;
    services->unlockHandle = stdPlatform_UnlockHandle;
}

tHostServices *stdplatform_Services(void) {
    if (std_pHS) return std_pHS;
    static tHostServices *const fallback = [] {
        static tHostServices own{};
        stdPlatform_InitServices(&own);
        return &own;
    }();
    return fallback;
}

void stdplatform_FormatDateTime(const struct tm *when, char *buffer, int size) {
    if (size <= 0) return;
    // A twelve-hour clock: midnight is 12:00am, noon 12:00pm.
    int hour = when->tm_hour % 12;
    if (hour == 0) hour = 12;
    const char *suffix = when->tm_hour >= 12 ? "pm" : "am";
    char text[64];
    snprintf(text, sizeof text, "%d/%d/%02d %d:%02d%s", when->tm_mon + 1, when->tm_mday,
             when->tm_year + 1900, hour, when->tm_min, suffix);
    size_t n = strlen(text);
    if (n > size_t(size) - 1) n = size_t(size) - 1;
    memcpy(buffer, text, n);
    buffer[n] = '\0';
}

void stdPlatform_GetDateTime(char *buffer, int size) {
    if (!buffer) {
        stdplatform_Services()->assertFail("pResult != ((void *)0)", __FILE__, __LINE__);
        return;
    }
    time_t now = time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local)) memset(&local, 0, sizeof local);
    stdplatform_FormatDateTime(&local, buffer, size);
}

void stdplatform_Memcpy(void *destination, const void *source, int length, int moves[4]) {
    if (length <= 0) return;
    uint8_t *d = static_cast<uint8_t *>(destination);
    const uint8_t *s = static_cast<const uint8_t *>(source);
    size_t left = size_t(length);
    // Each unit is one move; memcpy of a constant size compiles to one.
    auto move = [&](size_t unit, int kind) {
        memcpy(d, s, unit);
        d += unit;
        s += unit;
        left -= unit;
        if (moves) moves[kind]++;
    };
    // Bring the destination to an 8-byte boundary.
    if ((uintptr_t(d) & 1) && left >= 1) move(1, 0);
    if ((uintptr_t(d) & 2) && left >= 2) move(2, 1);
    if ((uintptr_t(d) & 4) && left >= 4) move(4, 2);
    // The body in 8-byte units, up to the destination's last 8-byte boundary.
    if ((uintptr_t(d) & 7) == 0) {
        size_t units = left / 8;
        for (size_t i = 0; i < units; i++) {
            memcpy(d + i * 8, s + i * 8, 8);
        }
        d += units * 8;
        s += units * 8;
        left -= units * 8;
        if (moves) moves[3] += int(units);
    }
    // The rest, forward.
    if (left >= 4) move(4, 2);
    if (left >= 2) move(2, 1);
    if (left >= 1) move(1, 0);
}

void stdMemcpy(void *destination, const void *source, int length) {
    stdplatform_Memcpy(destination, source, length, nullptr);
}
