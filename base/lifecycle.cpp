// The libraries' shared life cycle.
#include "base/lifecycle.h"

int kwSysInitialize(const char *name, int *initialized, tHostServices **stored, tHostServices *hs,
                    tHostServices *report, tSysInterface *si, const tSysInterface &entries) {
    *stored = hs;
    if (*initialized) {
        report->errorPrint("%s_Initialize: Attempt to reinitialize %s system\n", name, name);
        return 1;
    }
    *initialized = 1;
    if (si) *si = entries;
    return 0;
}

int kwSysStartup(const char *name, int initialized, int *started, tHostServices *report) {
    if (!initialized) return 1;
    if (*started) {
        // Every library says "Text system" here, whatever its name: that is
        // the system's own message, kept as it is.
        report->errorPrint("%s_SysStartup: Attempt to restart Text system\n", name);
        return 1;
    }
    *started = 1;
    return 0;
}
