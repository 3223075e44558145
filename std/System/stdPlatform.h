// The thin platform layer under the std library, on the port layer: debug
// output, the fatal assertion handler, the millisecond timer, memory handles,
// the local date and time, and the display layer's copy routine.
// stdPlatform_InitServices puts these, with the block allocator of
// stdMemory, into a host services record.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>

#include "base/hostserv.h"

// The platform layer needs no preparation; returns 1.
int stdPlatform_Startup(void);

// Formats into std_genBuffer (cut to 1024 bytes) and sends the text to the
// debug channel (stderr, or the port's log file). Returns 1. Installed as
// statusPrint, messagePrint, warningPrint and errorPrint.
int stdPlatform_Printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The fatal assertion handler, installed as assertFail: reports
// "ASSERT: <file>(<line>):  <expression>" through errorPrint, shows it in a
// message box titled "Assert Handler" (never waits when headless), and ends
// the process with status 1. An assertion during one ends it at once.
[[noreturn]] void stdPlatform_Assert(const char *expression, const char *sourceFile, int line);

// Elapsed milliseconds (the port clock); installed as getTimerTick.
int32_t stdPlatform_GetTimeMsec(void);

// Memory handles over the C library's allocator; a handle is the block's
// address, so locking gives the handle back and unlocking does nothing.
tHostMemory stdPlatform_AllocHandle(size_t size);
void stdPlatform_FreeHandle(tHostMemory handle);
tHostMemory stdPlatform_ReallocHandle(tHostMemory handle, size_t size);
void *stdPlatform_LockHandle(tHostMemory handle);
void stdPlatform_UnlockHandle(tHostMemory handle);

// Fills the record with the library's implementations: ticks per second,
// print, assertion, allocation, timer and handle entries; debugPrint and
// atExit become null. The file entries belong to the file services and are
// left as they are.
void stdPlatform_InitServices(tHostServices *services);

// Writes the local date and time as "month/day/year hour:minute" with "am"
// or "pm" (7/3/1998 2:05pm), cut to `size` bytes with its terminator. A null
// buffer is reported through assertFail.
void stdPlatform_GetDateTime(char *buffer, int size);

// Copies `length` bytes between buffers that do not overlap, in aligned
// units of the destination; nothing for a length of 0 or less.
void stdMemcpy(void *destination, const void *source, int length);

// The text buffer of stdPlatform_Printf, shared with the console's print;
// hold std_genBufferLock while using it.
extern char std_genBuffer[1024];
extern std::mutex std_genBufferLock;

// ---- inside the library -------------------------------------------------

// The record std code reports through: std_pHS, or, before start-up, a
// record of the platform's own services.
tHostServices *stdplatform_Services(void);

// stdPlatform_GetDateTime's text for a given local time.
void stdplatform_FormatDateTime(const struct tm *when, char *buffer, int size);

// stdMemcpy; when `moves` is given, counts its 1-, 2-, 4- and 8-byte moves
// in moves[0..3].
void stdplatform_Memcpy(void *destination, const void *source, int length, int moves[4]);
