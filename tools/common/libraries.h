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
