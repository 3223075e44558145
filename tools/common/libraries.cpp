// The libraries' start and stop sequence shared by the hosts of the movie
// libraries.
#include "tools/common/libraries.h"

#include "kwint/kwintds.h"
#include "kwint/kwintgdi.h"
#include "kwint/kwintplay.h"
#include "kwint/vokkwint.h"
#include "player/hostserv.h"

namespace {

struct tLibrary {
    unsigned bit;
    int (*SysInitialize)(tHostServices *hs, tSysInterface *si);
    int (*SysStartup)();
    void (*SysShutdown)();
    void (*SysTerminate)();
};

// In start order.
const tLibrary kLibraries[] = {
    {KW_LIB_VOKKWINT, VokKwint_SysInitialize, VokKwint_SysStartup, VokKwint_SysShutdown, VokKwint_SysTerminate},
    {KW_LIB_KWINTPLAY, KwintPlay_SysInitialize, KwintPlay_SysStartup, KwintPlay_SysShutdown,
     KwintPlay_SysTerminate},
    {KW_LIB_KWINTDS, KwintDS_SysInitialize, KwintDS_SysStartup, KwintDS_SysShutdown, KwintDS_SysTerminate},
    {KW_LIB_KWINTGDI, KwintGDI_SysInitialize, KwintGDI_SysStartup, KwintGDI_SysShutdown, KwintGDI_SysTerminate},
};
constexpr int kNumLibraries = int(sizeof kLibraries / sizeof kLibraries[0]);

}  // namespace

void kwLibrariesInitialize(tHostServices *hs, unsigned which) {
    for (const tLibrary &l : kLibraries)
        if (which & l.bit) l.SysInitialize(hs, nullptr);  // the player passes no interface record
}

void kwLibrariesStartup(unsigned which) {
    for (const tLibrary &l : kLibraries)
        if (which & l.bit) l.SysStartup();
}

void kwLibrariesStart(tHostServices *hs, unsigned which, void (*adjust)(tHostServices *hs)) {
    HostServicesInitialize(hs);
    if (adjust) adjust(hs);
    kwLibrariesInitialize(hs, which);
    kwLibrariesStartup(which);
}

void kwLibrariesStop(unsigned which) {
    for (int i = kNumLibraries - 1; i >= 0; i--)
        if (which & kLibraries[i].bit) kLibraries[i].SysShutdown();
    for (int i = kNumLibraries - 1; i >= 0; i--)
        if (which & kLibraries[i].bit) kLibraries[i].SysTerminate();
}

int32_t kwMovieBudget(int width, int height) {
    const int64_t player = 1000000;
    const int64_t ring = 512 * 1024;
    const int64_t need = int64_t(width) * height + VOKKWINT_OVERFLOW_EXTRA + ring;
    return int32_t(need > player ? need : player);
}
