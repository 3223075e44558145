// The front of the std platform library: start-up and shutdown, the host
// services entries the library installs, the located messages every std
// module reports with, debug allocations and small utilities.
//
// Order of use: the host fills its record (HostServicesInitialize), calls
// stdInitServices on it, hands it to the other libraries, and then calls
// stdStartup with it. stdShutdown undoes stdStartup; the library may be
// started again afterwards.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cwchar>

#include "base/hostserv.h"

// ---- start-up and services -------------------------------------------------

// The record given at start-up; every std module prints and asserts through
// it. Null until then: std code falls back to the platform's own services
// (stdplatform_Services), so that a message before start-up is still shown.
extern tHostServices *std_pHS;

// Fills the record with the library's implementations: the platform's print,
// assertion, timer and handle entries, the block allocator, and the file
// services of stdFile.h for the file entries; debugPrint and atExit become null.
void stdInitServices(tHostServices *hs);

// Starts the library: remembers the record in std_pHS, starts the platform
// layer and the memory manager (with its tracking open), saves the
// floating-point control words and clears the MCMP records and the bundle
// tables, then prints "System initialized.". Returns 1, or 0 when the platform layer refuses.
// Starting twice is reported as the assertion "bStdStartup == 0".
int stdStartup(tHostServices *hs);
// Stops the library: closes the memory tracking (which prints its report)
// and stops the memory manager, then prints "System shutdown.". Stopping
// while stopped is reported as the assertion "bStdStartup == 1".
void stdShutdown(void);

// The x87 control words: the one found at start-up, and three made from it
// that keep its low byte (the exception masks) with 64-bit precision rounding
// up (ceil), 64-bit precision rounding down (floor) and 24-bit precision
// truncating (low). They are kept as values only: the floating-point mode is
// never changed, and the math layer rounds with standard C++ instead.
extern uint16_t stdMath_oldFPUControl;
extern uint16_t stdMath_ceilFPUControl;
extern uint16_t stdMath_floorFPUControl;
extern uint16_t stdMath_lowFPUControl;

// ---- messages ----------------------------------------------------------------

// Puts the source file's name (without directories) and "(line): " in front
// of a message and hands the text to `printEntry`, to be printed verbatim.
// Nothing happens when printEntry is null. The text is cut to 1024 bytes.
// Returns 0.
int stdPrintf(int (*printEntry)(const char *, ...), const char *sourceFile, int line,
              const char *format, ...) __attribute__((format(printf, 4, 5)));

// Writes "[ASSERT] file(line): expression" to standard output and returns:
// an assertion handler that lets the program go on.
void stdAssert(const char *expression, const char *sourceFile, int line);

// ---- debug allocations -------------------------------------------------------

// Blocks over the C library's allocator that carry their size in the 32-bit
// word directly before the caller's bytes. New bytes are filled with 0xDD;
// a freed block is filled with 0xBB, its size word included. The caller's
// bytes are aligned for any object (the prefix is 16 bytes, the size word at
// its end).
//
// Sizes of 4 MiB or more are not handed out: stdDebugMalloc and
// stdDebugRealloc report "size >= 0 && size < 4096L * 1024L" and return null,
// since stdDebugFree takes such a size for a damaged block. When the
// allocator fails they report "pData" and return null.
void *stdDebugMalloc(size_t size);
// A size word that is negative or 4 MiB or more is reported as
// "size >= 0 && size < 4096L * 1024L"; the block is still freed (only its
// prefix is filled then). A null block is left alone.
void stdDebugFree(void *block);
// Keeps the old contents and fills the bytes beyond the old size with 0xDD.
// A null block is stdDebugMalloc. A damaged size word is reported as in
// stdDebugFree and gives null with the block left alone; so does a failed
// allocation ("pData").
void *stdDebugRealloc(void *block, size_t size);

// ---- utilities -----------------------------------------------------------------

// Waits, busy, until the record's timer has moved on by `seconds` (rounded
// to the nearest tick). Returns at once when the record has no timer. On the
// port's virtual clock the platform timer never moves by itself: the wait
// then advances the virtual clock by the delay instead.
void stdDelay(float seconds);

// Reads lines through the record's fileGets until one that means something:
// a line whose first character after spaces and tabs ends it ('\n', '\r', or
// the end of the text) or is '#' is skipped. The line found loses its final
// line end ("\n" or "\r\n") and is turned to upper case whole, leading
// blanks included. Returns 1 with the line in buffer, 0 at end of file (or
// when buffer cannot hold a character).
int stdReadLine(tHostFile handle, char *buffer, int size);

// One pair of the tables stdGetReturnString reads.
struct tStdReturnString {
    int code;
    const char *text;
};
// The text of the first of `count` pairs whose code is `code`, else
// "Unknown Error".
const char *stdGetReturnString(int code, const tStdReturnString *table, int count);

// The part of a path after its last backslash (or, on this system, slash),
// or the path itself when it has none.
const char *stdFileFromPath(const char *path);
char *stdFileFromPath(char *path);

// How often `value` can be halved (arithmetic shift right) before it is 1 or
// less: floor(log2(value)) for positive values, 0 for 1 or less.
int stdCalcBitPos(int32_t value);

// Reads up to `length` bytes of the file at `path` into buffer through the
// record's fileOpen, fileRead and fileClose. Returns 1; 0 after
// "Error: Opening filename '<path>'." (errorPrint) when it cannot be opened.
int stdReadRaw(const char *path, void *buffer, int length);

// One byte through the record's fileRead: 0..255, or -1 at end of file.
int stdFGetc(tHostFile handle);
// Writes the low byte of `byte` through the record's fileWrite: that byte
// (0..255), or -1 when it was not written.
int stdFPutc(int byte, tHostFile handle);
