// The life cycle every library shares: initialise once with the host's
// services, start once, and say so when a host asks twice. `name` is the
// library's name as its messages give it; the flags and the stored host
// pointer stay the library's own statics. Messages go to `report`: the host's
// record, or the defaults when the host gave none (the caller knows which).
#pragma once
#include "base/hostserv.h"

// Stores hs first in every case, refuses a second initialise with a message,
// and fills `si` from `entries` when given. 0 on success, 1 on failure.
int kwSysInitialize(const char *name, int *initialized, tHostServices **stored, tHostServices *hs,
                    tHostServices *report, tSysInterface *si, const tSysInterface &entries);
// Refuses when not initialised or already started. 0 on success, 1 on failure.
int kwSysStartup(const char *name, int initialized, int *started, tHostServices *report);
