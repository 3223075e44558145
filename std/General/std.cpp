// The front of the std platform library: start-up, the installed services,
// located messages, debug allocations and small utilities.
#include "std/General/std.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "port/clock.h"
#include "std/General/lb83file.h"
#include "std/General/stdFile.h"
#include "std/General/stdMemory.h"
#include "std/System/stdPlatform.h"

tHostServices *std_pHS = nullptr;

uint16_t stdMath_oldFPUControl;
uint16_t stdMath_ceilFPUControl;
uint16_t stdMath_floorFPUControl;
uint16_t stdMath_lowFPUControl;

namespace {

// 1 between stdStartup and stdShutdown.
int bStdStartup;

// The record std code reports through: std_pHS, or the platform's own
// services before start-up.
tHostServices *services() { return stdplatform_Services(); }

void failAssert(const char *expression, int line) {
    tHostServices *hs = services();
    if (hs->assertFail) hs->assertFail(expression, __FILE__, line);
}

// The file-name part of a source path: after the last backslash or, on this
// system, the last slash.
const char *bareFileName(const char *path) {
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '\\' || *p == '/') name = p + 1;
    return name;
}

// The x87 control word in force now. Off the x87 unit there is none; the
// unit's power-on value stands in (all exceptions masked, 64-bit precision,
// rounding to nearest).
uint16_t readFPUControl() {
#if defined(__i386__) || defined(__x86_64__)
    uint16_t word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
#else
    return 0x037F;
#endif
}

}  // namespace

// ---- start-up and services -------------------------------------------------

void stdInitServices(tHostServices *hs) {
    // The platform's entries, the block allocator, and null for debugPrint
    // and atExit; the file entries are the file services (stdFile.h).
    stdPlatform_InitServices(hs);
    hs->fileOpen = stdFileOpen;
    hs->fileClose = stdFileClose;
    hs->fileRead = stdFileRead;
    hs->fileGets = stdFileGets;
    hs->fileWrite = stdFileWrite;
    hs->fileEOF = stdFeof;
    hs->fileTell = stdFtell;
    hs->fileSeek = stdFseek;
    hs->fileSize = stdFileSize;
    hs->filePrintf = stdFilePrintf;
    hs->fileGetws = stdFileGetws;
}

int stdStartup(tHostServices *hs) {
    std_pHS = hs;
    if (bStdStartup) failAssert("bStdStartup == 0", __LINE__);
    if (!stdPlatform_Startup()) return 0;
    stdMemory_Startup();
    stdMemory_Open();

    // The words the math layer would load around its conversions: the
    // exception masks of the saved word with a new precision and rounding.
    stdMath_oldFPUControl = readFPUControl();
    const uint16_t masks = stdMath_oldFPUControl & 0x00FF;
    stdMath_ceilFPUControl = masks | 0x0B00;
    stdMath_floorFPUControl = masks | 0x0700;
    stdMath_lowFPUControl = masks | 0x0C00;

    stdFile_Initialize();
    Lb83File_Initialize();

    bStdStartup = 1;
    stdPrintf(services()->statusPrint, __FILE__, __LINE__, "System initialized.\n");
    return 1;
}

void stdShutdown(void) {
    if (!bStdStartup) failAssert("bStdStartup == 1", __LINE__);
    // The floating-point mode was never changed, so there is nothing to load
    // back: stdMath_oldFPUControl is still what the unit holds.
    stdMemory_Close();
    stdMemory_Shutdown();
    stdPrintf(services()->statusPrint, __FILE__, __LINE__, "System shutdown.\n");
    bStdStartup = 0;
}

// ---- messages ----------------------------------------------------------------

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

void stdAssert(const char *expression, const char *sourceFile, int line) {
    printf("[ASSERT] %s(%d): %s\n", sourceFile ? sourceFile : "", line, expression ? expression : "");
    fflush(stdout);
}

// ---- debug allocations -------------------------------------------------------

namespace {

// The caller's bytes follow a 16-byte prefix so that they stay aligned for
// any object; the size is the prefix's last 32-bit word.
constexpr size_t kDebugPrefix = 16;
constexpr int32_t kDebugLimit = 4096L * 1024L;

uint8_t *debugBase(void *block) { return static_cast<uint8_t *>(block) - kDebugPrefix; }

int32_t debugSize(void *block) {
    int32_t size;
    memcpy(&size, static_cast<uint8_t *>(block) - 4, 4);
    return size;
}

void setDebugSize(uint8_t *base, int32_t size) { memcpy(base + kDebugPrefix - 4, &size, 4); }

bool debugSizeValid(int32_t size) { return size >= 0 && size < kDebugLimit; }

}  // namespace

void *stdDebugMalloc(size_t size) {
    if (size >= size_t(kDebugLimit)) {
        failAssert("size >= 0 && size < 4096L * 1024L", __LINE__);
        return nullptr;
    }
    auto *base = static_cast<uint8_t *>(malloc(kDebugPrefix + size));
    if (!base) {
        failAssert("pData", __LINE__);
        return nullptr;
    }
    memset(base, 0xDD, kDebugPrefix + size);
    setDebugSize(base, int32_t(size));
    return base + kDebugPrefix;
}

void stdDebugFree(void *block) {
    if (!block) return;
    const int32_t size = debugSize(block);
    uint8_t *base = debugBase(block);
    if (!debugSizeValid(size)) {
        failAssert("size >= 0 && size < 4096L * 1024L", __LINE__);
        // The real extent is unknown: fill only the prefix.
        memset(base, 0xBB, kDebugPrefix);
    } else {
        memset(base, 0xBB, kDebugPrefix + size_t(size));
    }
    free(base);
}

void *stdDebugRealloc(void *block, size_t size) {
    if (!block) return stdDebugMalloc(size);
    const int32_t oldSize = debugSize(block);
    if (!debugSizeValid(oldSize) || size >= size_t(kDebugLimit)) {
        failAssert("size >= 0 && size < 4096L * 1024L", __LINE__);
        return nullptr;
    }
    auto *base = static_cast<uint8_t *>(realloc(debugBase(block), kDebugPrefix + size));
    if (!base) {
        failAssert("pData", __LINE__);
        return nullptr;
    }
    setDebugSize(base, int32_t(size));
    if (size > size_t(oldSize)) memset(base + kDebugPrefix + oldSize, 0xDD, size - size_t(oldSize));
    return base + kDebugPrefix;
}

// ---- utilities -----------------------------------------------------------------

void stdDelay(float seconds) {
    tHostServices *hs = services();
    if (!hs->getTimerTick) return;
    // Ticks to wait, rounded to the nearest; nothing for a negative, NaN or
    // tickless delay, and at most what a signed tick difference can hold.
    const double wanted = double(hs->ticksPerSecond) * double(seconds) + 0.5;
    int32_t ticks = 0;
    if (wanted >= 1.0) ticks = wanted >= double(INT32_MAX) ? INT32_MAX : int32_t(wanted);
    const int32_t target = int32_t(uint32_t(hs->getTimerTick()) + uint32_t(ticks));
    // The virtual clock only moves when told to: move it by the delay.
    if (hs->getTimerTick == stdPlatform_GetTimeMsec && portClock_IsVirtual() && ticks > 0)
        portClock_Advance(uint32_t(ticks));
    // Compared as a difference, so that a timer passing 2^31 still ends the wait.
    while (int32_t(uint32_t(hs->getTimerTick()) - uint32_t(target)) < 0) {
    }
}

int stdReadLine(tHostFile handle, char *buffer, int size) {
    tHostServices *hs = services();
    // A buffer without room for a character would read empty lines forever.
    if (!hs->fileGets || !buffer || size < 2) return 0;
    for (;;) {
        if (!hs->fileGets(handle, buffer, size)) return 0;
        const char *p = buffer;
        while (*p == ' ' || *p == '\t') p++;
        if (*p == '\0' || *p == '\n' || *p == '\r' || *p == '#') continue;
        size_t n = strlen(buffer);
        if (n > 0 && buffer[n - 1] == '\n') buffer[--n] = '\0';
        if (n > 0 && buffer[n - 1] == '\r') buffer[--n] = '\0';
        for (char *q = buffer; *q; q++) *q = char(toupper(static_cast<unsigned char>(*q)));
        return 1;
    }
}

const char *stdGetReturnString(int code, const tStdReturnString *table, int count) {
    if (table)
        for (int i = 0; i < count; i++)
            if (table[i].code == code) return table[i].text ? table[i].text : "Unknown Error";
    return "Unknown Error";
}

const char *stdFileFromPath(const char *path) { return bareFileName(path); }

char *stdFileFromPath(char *path) {
    return const_cast<char *>(bareFileName(static_cast<const char *>(path)));
}

int stdCalcBitPos(int32_t value) {
    int position = 0;
    while (value > 1) {
        value >>= 1;
        position++;
    }
    return position;
}

int stdReadRaw(const char *path, void *buffer, int length) {
    tHostServices *hs = services();
    tHostFile file = hs->fileOpen ? hs->fileOpen(path, "rb") : nullptr;
    if (!file) {
        stdPrintf(hs->errorPrint, __FILE__, __LINE__, "Error: Opening filename '%s'.\n", path);
        return 0;
    }
    if (length > 0 && hs->fileRead) hs->fileRead(file, buffer, length);
    if (hs->fileClose) hs->fileClose(file);
    return 1;
}

int stdFGetc(tHostFile handle) {
    tHostServices *hs = services();
    unsigned char byte;
    if (!hs->fileRead || hs->fileRead(handle, &byte, 1) != 1) return -1;
    return byte;
}

int stdFPutc(int byte, tHostFile handle) {
    tHostServices *hs = services();
    const unsigned char out = static_cast<unsigned char>(byte);
    if (!hs->fileWrite || hs->fileWrite(handle, &out, 1) != 1) return -1;
    return out;
}
