// Whole small movies from memory through the player API: the input is the
// movie from the first chunk inside "ANIM" onward; its first byte picks the
// movie flags (doubling, never skip) so that every copy path is reached.
#include <cstdint>
#include <cstring>

#include "kwint/kwintplay.h"
#include "kwint/vokkwint.h"
#include "player/hostserv.h"
#include "port/clock.h"

namespace {

constexpr int W = 64, H = 48;
uint8_t screen[W * 2 * H * 2];
tHostServices hs;

int Quiet(const char *, ...) { return 0; }
int VStart(int, int, int) { return 0; }
int VStop() { return 0; }
int VLock(tMovieBitmap *b, tMovieRect *a) {
    *b = {screen, W * 2, H * 2, 1};
    *a = {0, 0, W * 2, H * 2};
    return 0;
}
int VUnlock(tMovieBitmap *, tMovieRect *) { return 0; }
int VBlank() { memset(screen, 0, sizeof screen); return 0; }
int VPalette(const uint32_t *, int, int) { return 0; }
void Subtitle(int, tMovieBitmap *frame, int) {
    // The hook may touch the whole frame bitmap it is given.
    if (frame->pixels && frame->pitch > 0 && frame->height > 0) frame->pixels[frame->pitch * frame->height - 1] ^= 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = false;
    if (!started) {
        HostServicesInitialize(&hs);
        hs.errorPrint = Quiet;
        hs.statusPrint = Quiet;
        VokKwint_SysInitialize(&hs, nullptr);
        VokKwint_SysStartup();
        KwintPlay_SysInitialize(&hs, nullptr);
        KwintPlay_SysStartup();
        tVideoCallbacks video = {VStart, VStop, VLock, VUnlock, VBlank, VPalette};
        KwintPlay_SysSetVideoCallbacks(&video);
        tSoundCallbacks none = {};
        KwintPlay_SysSetSoundCallbacks(&none);
        KwintPlay_SysConfigureSubtitles(Subtitle);
        started = true;
    }
    if (size < 1) return 0;
    uint32_t flags = (data[0] & 0x0F) | KWINTPLAY_FLAG_SUBTITLES;
    data++;
    size--;
    portClock_UseVirtual(1000);
    if (KwintPlay_StartMovie(nullptr, flags, 400000, W, H, 0) != 0) return 0;
    int32_t cap = 0;
    uint8_t *buf = VokKwint_GetMovieBuffer(&cap);
    size_t n = size < size_t(cap) ? size : size_t(cap);
    memcpy(buf, data, n);
    int done = 0;
    for (int i = 0; i < 4000 && !done; i++) {
        KwintPlay_UpdateMovie(&done);
        portClock_Advance(7);
    }
    KwintPlay_StopMovie();
    portClock_UseReal();
    return 0;
}
