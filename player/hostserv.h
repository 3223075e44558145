// Host services: the one record of entry points through which every library
// prints, asserts, allocates, reads the timer and touches files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cwchar>

typedef void *tHostFile;    // opaque file handle; null means failure
typedef void *tHostMemory;  // movable memory handle

struct tHostServices {
    float ticksPerSecond;
    int (*statusPrint)(const char *fmt, ...);
    int (*messagePrint)(const char *fmt, ...);
    int (*warningPrint)(const char *fmt, ...);
    int (*errorPrint)(const char *fmt, ...);
    int (*debugPrint)(const char *fmt, ...);
    void (*assertFail)(const char *expression, const char *sourceFile, int line);
    int (*atExit)(void (*handler)(void));
    void *(*malloc)(size_t size);
    void (*free)(void *block);
    void *(*realloc)(void *block, size_t size);
    int32_t (*getTimerTick)(void);
    tHostFile (*fileOpen)(const char *path, const char *mode);
    int (*fileClose)(tHostFile file);
    int (*fileRead)(tHostFile file, void *buffer, int length);
    char *(*fileGets)(tHostFile file, char *buffer, int size);
    int (*fileWrite)(tHostFile file, const void *buffer, int length);
    int (*fileEOF)(tHostFile file);
    int32_t (*fileTell)(tHostFile file);
    int (*fileSeek)(tHostFile file, int32_t offset, int origin);
    int32_t (*fileSize)(const char *path);
    int (*filePrintf)(tHostFile file, const char *fmt, ...);
    wchar_t *(*fileGetws)(tHostFile file, wchar_t *buffer, int count);
    tHostMemory (*allocHandle)(size_t size);
    void (*freeHandle)(tHostMemory handle);
    tHostMemory (*reallocHandle)(tHostMemory handle, size_t size);
    void *(*lockHandle)(tHostMemory handle);
    void (*unlockHandle)(tHostMemory handle);
};

extern const tHostServices defaultHostServices;

// Copies the defaults into the host's record.
void HostServicesInitialize(tHostServices *hs);

int defaultStatusPrint(const char *fmt, ...);
int defaultMessagePrint(const char *fmt, ...);
int defaultWarningPrint(const char *fmt, ...);
int defaultErrorPrint(const char *fmt, ...);
int defaultDebugPrint(const char *fmt, ...);
[[noreturn]] void defaultAssert(const char *expression, const char *sourceFile, int line);
int defaultAtExit(void (*handler)(void));
void *defaultMalloc(size_t size);
void defaultFree(void *block);
void *defaultRealloc(void *block, size_t size);
int32_t defaultGetTimerTick(void);
tHostFile defaultFileOpen(const char *path, const char *mode);
int defaultFileClose(tHostFile file);
int defaultFileRead(tHostFile file, void *buffer, int length);
char *defaultFileGets(tHostFile file, char *buffer, int size);
int defaultFileWrite(tHostFile file, const void *buffer, int length);
int defaultFileEOF(tHostFile file);
int32_t defaultFileTell(tHostFile file);
int defaultFileSeek(tHostFile file, int32_t offset, int origin);
int32_t defaultFileSize(const char *path);
int defaultFilePrintf(tHostFile file, const char *fmt, ...);
wchar_t *defaultFileGetws(tHostFile file, wchar_t *buffer, int count);
tHostMemory defaultAllocHandle(size_t size);
void defaultFreeHandle(tHostMemory handle);
tHostMemory defaultReallocHandle(tHostMemory handle, size_t size);
void *defaultLockHandle(tHostMemory handle);
void defaultUnlockHandle(tHostMemory handle);
