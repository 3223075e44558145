// Default host services: what a host gets without the platform library.
#include "player/hostserv.h"

#include <sys/types.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "port/clock.h"

namespace {

// Shared by the five print defaults; long texts are cut to fit.
char printBuffer[1024];

// Formats in two passes: the caller's text goes into printBuffer first, then outFormat wraps it
// with its prefix. The result counts the text alone, without "WARNING: " or the like.
int printThrough(const char *outFormat, const char *fmt, va_list args) {
    int n = vsnprintf(printBuffer, sizeof printBuffer, fmt, args);
    printf(outFormat, printBuffer);
    fflush(stdout);
    if (n < 0) return n;
    // vsnprintf returns the length the uncut text would have had, so a 3000-character message is
    // reported as the 1023 characters that fit beside the terminator.
    return n < int(sizeof printBuffer) ? n : int(sizeof printBuffer) - 1;
}

}  // namespace

// A variadic call cannot be forwarded as it is, so each default collects its own va_list for
// printThrough. outFormat must hold exactly one %s; no newline is added.
#define KW_PRINT_DEFAULT(name, outFormat)          \
    int name(const char *fmt, ...) {               \
        va_list args;                              \
        va_start(args, fmt);                       \
        int n = printThrough(outFormat, fmt, args); \
        va_end(args);                              \
        return n;                                  \
    }

KW_PRINT_DEFAULT(defaultStatusPrint, "%s")
KW_PRINT_DEFAULT(defaultMessagePrint, "%s")
KW_PRINT_DEFAULT(defaultWarningPrint, "WARNING: %s")
KW_PRINT_DEFAULT(defaultErrorPrint, "ERROR: %s")
KW_PRINT_DEFAULT(defaultDebugPrint, "DEBUG: %s")

void defaultAssert(const char *expression, const char *sourceFile, int line) {
    printf("ASSERT! (%s:%d) %s", sourceFile, line, expression);
    fflush(stdout);
    // exit, unlike abort, still runs the handlers registered through defaultAtExit.
    exit(1);
}

int defaultAtExit(void (*handler)(void)) { return atexit(handler); }
void *defaultMalloc(size_t size) { return malloc(size); }
void defaultFree(void *block) { free(block); }
void *defaultRealloc(void *block, size_t size) { return realloc(block, size); }

int32_t defaultGetTimerTick(void) {
    // Elapsed milliseconds, also while the program sleeps: the port clock.
    return int32_t(portClock_Ms());
}

tHostFile defaultFileOpen(const char *path, const char *mode) { return fopen(path, mode); }
int defaultFileClose(tHostFile file) { return fclose(static_cast<FILE *>(file)); }
int defaultFileRead(tHostFile file, void *buffer, int length) {
    // Tested before the cast: a length of -1 would become a huge size_t.
    if (length <= 0) return 0;
    return int(fread(buffer, 1, size_t(length), static_cast<FILE *>(file)));
}
char *defaultFileGets(tHostFile file, char *buffer, int size) {
    return fgets(buffer, size, static_cast<FILE *>(file));
}
int defaultFileWrite(tHostFile file, const void *buffer, int length) {
    if (length <= 0) return 0;
    return int(fwrite(buffer, 1, size_t(length), static_cast<FILE *>(file)));
}
// Turns nonzero only after a read has run into the end; a freshly opened empty file still gives 0.
int defaultFileEOF(tHostFile file) { return feof(static_cast<FILE *>(file)); }
int32_t defaultFileTell(tHostFile file) { return int32_t(ftell(static_cast<FILE *>(file))); }
int defaultFileSeek(tHostFile file, int32_t offset, int origin) {
    static const int origins[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    // origin indexes the table, so it is checked first: 0 is the start, 1 the current position, 2
    // the end.
    if (origin < 0 || origin > 2) return -1;
    return fseek(static_cast<FILE *>(file), offset, origins[origin]);
}

// Measures through a handle of its own with 64-bit offsets, so a size of 2147483648 is recognised
// and refused rather than wrapped to a negative number.
int32_t defaultFileSize(const char *path) {
    FILE *f = fopen(path, "r");
    if (!f) return 0;
    fseeko(f, 0, SEEK_END);
    int64_t size = int64_t(ftello(f));
    fclose(f);
    if (size < 0) return 0;
    // The slot's result is 32-bit: a larger file has no size it could give.
    if (size > INT32_MAX) {
        defaultErrorPrint("defaultFileSize: %s holds %lld bytes, more than a 32-bit file size can give\n", path,
                          (long long)size);
        return -1;
    }
    return int32_t(size);
}

int defaultFilePrintf(tHostFile file, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = vfprintf(static_cast<FILE *>(file), fmt, args);
    va_end(args);
    return n;
}

wchar_t *defaultFileGetws(tHostFile, wchar_t *, int) { return nullptr; }
// A handle is the malloc pointer itself, so locking returns it unchanged and unlocking has nothing
// to undo. Reallocation may move the block, after which a pointer from an earlier lock is stale.
tHostMemory defaultAllocHandle(size_t size) { return malloc(size); }
void defaultFreeHandle(tHostMemory handle) { free(handle); }
tHostMemory defaultReallocHandle(tHostMemory handle, size_t size) { return realloc(handle, size); }
void *defaultLockHandle(tHostMemory handle) { return handle; }
void defaultUnlockHandle(tHostMemory) {}

// Filled by position, so the order must follow the fields of tHostServices. Neighbours with the
// same signature, such as the print slots, could be swapped without a compile error. The leading
// 1000 matches the millisecond ticks of defaultGetTimerTick.
const tHostServices defaultHostServices = {
    1000.0f,
    defaultStatusPrint,
    defaultMessagePrint,
    defaultWarningPrint,
    defaultErrorPrint,
    defaultDebugPrint,
    defaultAssert,
    defaultAtExit,
    defaultMalloc,
    defaultFree,
    defaultRealloc,
    defaultGetTimerTick,
    defaultFileOpen,
    defaultFileClose,
    defaultFileRead,
    defaultFileGets,
    defaultFileWrite,
    defaultFileEOF,
    defaultFileTell,
    defaultFileSeek,
    defaultFileSize,
    defaultFilePrintf,
    defaultFileGetws,
    defaultAllocHandle,
    defaultFreeHandle,
    defaultReallocHandle,
    defaultLockHandle,
    defaultUnlockHandle,
};

// The cast only fits the return type: the defaults are a const object shared by every fallback, so
// callers must not write through the result.
tHostServices *kwHostOrDefault(tHostServices *stored) {
    return stored ? stored : const_cast<tHostServices *>(&defaultHostServices);
}

// Copies the whole record, so a host can replace single slots afterwards without changing the
// shared defaults.
void HostServicesInitialize(tHostServices *hs) { *hs = defaultHostServices; }
