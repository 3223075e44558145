// The libraries' start and stop sequence shared by the hosts of the movie
// libraries.
#include "tools/common/libraries.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kwint/kwintds.h"
#include "kwint/kwintgdi.h"
#include "kwint/kwintplay.h"
#include "kwint/vokkwint.h"
#include "player/hostserv.h"

namespace {

// Runs the libraries from one table: each row pairs a selection bit with four entry points, and
// the start and stop functions walk the rows forwards or backwards, skipping those whose bit is
// not in the mask. The budget functions share one model of how the core splits its memory, so a
// budget computed by one can be judged by another. Messages from the libraries and the tools end
// in one line printer, which reads the command name and verbosity that kwToolMessages stores for
// the whole process.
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
    // Runs after the defaults are filled in, so its replacements stay, and before any library is
    // handed the record.
    if (adjust) adjust(hs);
    kwLibrariesInitialize(hs, which);
    kwLibrariesStartup(which);
}

// Two passes, so that no selected library is terminated while another still has to shut down. For
// KW_LIB_CORE: KwintPlay shuts down, then VokKwint, then KwintPlay terminates, then VokKwint.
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

namespace {
// As the core divides a budget (VokKwint_AllocateMovie) and the streamer
// judges a block: the ring is what is left after one picture and the overflow
// area, in whole 2048-byte sectors, and a block must leave the 4095 bytes
// the reader keeps free.
constexpr int64_t kSector = 2048;
constexpr int64_t kRingReserve = 4095;
}  // namespace

// With 524288 bytes left after the picture and overflow area, the ring is 256 sectors and hands
// out at most 520193 bytes. A budget too small for that area gives 0, not a negative limit.
int64_t kwMovieFrameLimit(int width, int height, int64_t budget) {
    const int64_t extra = int64_t(width) * height + VOKKWINT_OVERFLOW_EXTRA;
    const int64_t ring = (budget - extra) / kSector * kSector;
    const int64_t limit = ring - kRingReserve < extra ? ring - kRingReserve : extra;
    return limit > 0 ? limit : 0;
}

// A frame of 10000 bytes needs 14095 with the reserve, rounded up to 7 sectors or 14336; 6 sectors
// would leave only 8193. A larger ring cannot lift the limit set by the picture and overflow area,
// which is why capture_check may also try a taller canvas.
int32_t kwMovieBudgetFor(int width, int height, uint32_t largestFrame) {
    const int64_t base = kwMovieBudget(width, height);
    const int64_t extra = int64_t(width) * height + VOKKWINT_OVERFLOW_EXTRA;
    // A ring of whole sectors that holds the frame and the reserve.
    const int64_t ring = (int64_t(largestFrame) + kRingReserve + kSector - 1) / kSector * kSector;
    const int64_t need = extra + ring;
    const int64_t budget = need > base ? need : base;
    return int32_t(budget > INT32_MAX ? INT32_MAX : budget);
}

// ---- messages -----------------------------------------------------------------

namespace {

const char *toolName = "kwint";
bool toolVerbose = false;

int vprintLine(const char *fmt, va_list args) {
    char text[1024];
    int n = vsnprintf(text, sizeof text, fmt, args);
    // Measured in the buffer because n is the untruncated length and can exceed it.
    size_t len = strnlen(text, sizeof text);
    while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r')) text[--len] = 0;
    if (len == 0) return n;
    fprintf(stderr, "kwint %s: %s\n", toolName, text);
    return n;
}

int toolError(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = vprintLine(fmt, args);
    va_end(args);
    return n;
}

int toolChatter(const char *fmt, ...) {
    if (!toolVerbose) return 0;
    va_list args;
    va_start(args, fmt);
    int n = vprintLine(fmt, args);
    va_end(args);
    return n;
}

}  // namespace

void kwToolMessages(const char *command, bool verbose) {
    // Only the pointer is kept, so the string must outlive every later message.
    toolName = command;
    toolVerbose = verbose;
}

void kwToolHostServices(tHostServices *hs) {
    hs->errorPrint = toolError;
    hs->warningPrint = toolError;
    hs->messagePrint = toolError;
    hs->statusPrint = toolChatter;
    hs->debugPrint = toolChatter;
}

int kwToolPrint(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = vprintLine(fmt, args);
    va_end(args);
    return n;
}

tKwQuietStderr::tKwQuietStderr(bool keep) {
    if (keep) return;
    // Text buffered earlier still reaches the real stderr.
    fflush(stderr);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    // The copy takes a descriptor of 3 or above, clear of the standard streams. If this or the
    // open fails, stderr stays as it was and the destructor does nothing.
    saved = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (saved >= 0) dup2(null, 2);
    close(null);
}

tKwQuietStderr::~tKwQuietStderr() {
    if (saved < 0) return;
    // Flushed before the restore, so text buffered meanwhile is discarded too.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
}
