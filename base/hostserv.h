// Host services: the one record of entry points through which every library
// prints, asserts, allocates, reads the timer and touches files. The host
// fills it (player/hostserv.h has the defaults) and hands it to each library.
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

// The eight lifecycle entry points a library can hand back to its host.
struct tSysInterface {
    int (*SysInitialize)(tHostServices *hs, tSysInterface *si);
    void (*SysTerminate)(void);
    int (*SysStartup)(void);
    void (*SysShutdown)(void);
    void *reserved0;
    void *reserved1;
    int (*SysPause)(void);
    int (*SysResume)(void);
};
