// Starting and stopping the movie libraries, in the order of the player
// application: the host services record filled with its defaults, the
// SysInitialize of every library with that record (VokKwint, KwintPlay,
// KwintDS, KwintGDI), then their SysStartup in the same order. Stopping shuts
// them down in the reverse order, then terminates them in the reverse order.
#pragma once
#include <cstdint>

#include "base/hostserv.h"

enum : unsigned {
    KW_LIB_VOKKWINT = 1,
    KW_LIB_KWINTPLAY = 2,
    KW_LIB_KWINTDS = 4,
    KW_LIB_KWINTGDI = 8,
    KW_LIB_CORE = KW_LIB_VOKKWINT | KW_LIB_KWINTPLAY,  // the movie core and the player API
    KW_LIB_ALL = KW_LIB_CORE | KW_LIB_KWINTDS | KW_LIB_KWINTGDI,
};

// The two halves of a start, for a host that starts more between them.
// The libraries keep the record's address: it must outlive them.
void kwLibrariesInitialize(tHostServices *hs, unsigned which);
void kwLibrariesStartup(unsigned which);

// A whole start: HostServicesInitialize(hs), then `adjust` (when given) to
// replace entries of the record, then both halves above.
void kwLibrariesStart(tHostServices *hs, unsigned which, void (*adjust)(tHostServices *hs) = nullptr);

void kwLibrariesStop(unsigned which);

// The memory budget a tool gives the movie core for pictures of width x
// height: the player's 1,000,000 bytes, or one frame, the overflow area and a
// read-ahead ring of 512 KiB when that is more.
int32_t kwMovieBudget(int width, int height);
// The same, made large enough for the streamer to hand out a frame chunk of
// `largestFrame` payload bytes (when the canvas allows it at all, see below).
int32_t kwMovieBudgetFor(int width, int height, uint32_t largestFrame);
// The largest frame chunk payload the movie core takes when given `budget`
// bytes for pictures of width x height: no more than one picture and the
// overflow area, nor than its read-ahead ring can hand out at once.
int64_t kwMovieFrameLimit(int width, int height, int64_t budget);

// The messages of the libraries, for a tool: errors and warnings go to
// stderr, each as one line "kwint <command>: <message>"; status and debug
// output only with `verbose`. kwToolMessages sets the command's name and
// verbosity; kwToolHostServices is an `adjust` for kwLibrariesStart.
void kwToolMessages(const char *command, bool verbose);
void kwToolHostServices(tHostServices *hs);
// One message as one line on stderr with the command's prefix; a trailing
// newline of the message is not doubled.
int kwToolPrint(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// While one lives, what anything in the process writes to stderr (the C
// streams and file descriptor 2: the sound and display libraries write there
// directly) goes nowhere, unless `keep`. For the probing of devices, whose
// failures are reported by the tool in its own line.
class tKwQuietStderr {
public:
    explicit tKwQuietStderr(bool keep);
    ~tKwQuietStderr();
    tKwQuietStderr(const tKwQuietStderr &) = delete;
    tKwQuietStderr &operator=(const tKwQuietStderr &) = delete;

private:
    int saved = -1;
};
