// The default host services: what a host gets without the platform library,
// and the record a library falls back to when it was given none.
#pragma once
#include "base/hostserv.h"

extern const tHostServices defaultHostServices;

// The host services record a library stored, or the defaults when it was
// given none.
tHostServices *kwHostOrDefault(tHostServices *stored);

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
// Milliseconds of elapsed time (the port clock), 1000 ticks a second.
int32_t defaultGetTimerTick(void);
tHostFile defaultFileOpen(const char *path, const char *mode);
int defaultFileClose(tHostFile file);
int defaultFileRead(tHostFile file, void *buffer, int length);
char *defaultFileGets(tHostFile file, char *buffer, int size);
int defaultFileWrite(tHostFile file, const void *buffer, int length);
int defaultFileEOF(tHostFile file);
int32_t defaultFileTell(tHostFile file);
int defaultFileSeek(tHostFile file, int32_t offset, int origin);
// The file's size; 0 when it cannot be opened; -1, after an error message,
// when it is larger than a 32-bit size can give.
int32_t defaultFileSize(const char *path);
int defaultFilePrintf(tHostFile file, const char *fmt, ...);
wchar_t *defaultFileGetws(tHostFile file, wchar_t *buffer, int count);
tHostMemory defaultAllocHandle(size_t size);
void defaultFreeHandle(tHostMemory handle);
tHostMemory defaultReallocHandle(tHostMemory handle, size_t size);
void *defaultLockHandle(tHostMemory handle);
void defaultUnlockHandle(tHostMemory handle);
