// Whole small movies from memory through the player API: the input is the
// movie from the first chunk inside "ANIM" onward; its first byte picks the
// movie flags (doubling, never skip) so that every copy path is reached.
//
// Each input is a whole start, play and stop, as a host does it. What that
// costs beyond the movie itself is taken out: the libraries are set up once
// per process, the clock is the virtual one (nothing sleeps), the frame and
// the memory budget are small, and the host's allocator keeps the blocks a
// movie frees for the next one of the same size instead of mapping fresh
// pages every time. A kept block is poisoned, so a use after its free is
// still caught.
#include <sanitizer/asan_interface.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kwint/kwintplay.h"
#include "kwint/vokkwint.h"
#include "player/hostserv.h"
#include "port/clock.h"

namespace {

constexpr int W = 64, H = 48;
// The overflow area the core adds to every budget, and a read-ahead ring
// larger than any input libFuzzer makes by default.
constexpr int32_t kBudget = W * H + VOKKWINT_OVERFLOW_EXTRA + 64 * 1024;
constexpr int kMaxSteps = 4000;
constexpr uint32_t kStepMs = 7;

uint8_t screen[W * 2 * H * 2];
tHostServices hs;

// ---- The host's allocator: freed blocks are kept for reuse ----

struct Block {
    void *memory;
    size_t size;
    bool free;
};
constexpr int kMaxBlocks = 32;
Block blocks[kMaxBlocks];
int numBlocks = 0;

void *PooledMalloc(size_t size) {
    for (int i = 0; i < numBlocks; i++) {
        if (blocks[i].free && blocks[i].size == size) {
            blocks[i].free = false;
            ASAN_UNPOISON_MEMORY_REGION(blocks[i].memory, size);
            return blocks[i].memory;
        }
    }
    void *memory = malloc(size ? size : 1);
    if (memory && numBlocks < kMaxBlocks) blocks[numBlocks++] = {memory, size, false};
    return memory;
}

void PooledFree(void *memory) {
    if (!memory) return;
    for (int i = 0; i < numBlocks; i++) {
        if (blocks[i].memory != memory) continue;
        if (blocks[i].free) abort();  // freed twice
        blocks[i].free = true;
        ASAN_POISON_MEMORY_REGION(memory, blocks[i].size);
        return;
    }
    free(memory);
}

// ---- Devices ----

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
    if (frame->pixels && frame->pitch > 0 && frame->height > 0) {
        frame->pixels[0] ^= 1;
        frame->pixels[frame->pitch * frame->height - 1] ^= 1;
    }
}

void SetUpOnce() {
    HostServicesInitialize(&hs);
    hs.errorPrint = Quiet;
    hs.statusPrint = Quiet;
    hs.malloc = PooledMalloc;
    hs.free = PooledFree;
    VokKwint_SysInitialize(&hs, nullptr);
    VokKwint_SysStartup();
    KwintPlay_SysInitialize(&hs, nullptr);
    KwintPlay_SysStartup();
    tVideoCallbacks video = {VStart, VStop, VLock, VUnlock, VBlank, VPalette};
    KwintPlay_SysSetVideoCallbacks(&video);
    tSoundCallbacks none = {};
    KwintPlay_SysSetSoundCallbacks(&none);
    KwintPlay_SysConfigureSubtitles(Subtitle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = false;
    if (!started) {
        SetUpOnce();
        started = true;
    }
    if (size < 1) return 0;
    uint32_t flags = (data[0] & 0x0F) | KWINTPLAY_FLAG_SUBTITLES;
    data++;
    size--;
    portClock_UseVirtual(1000);
    if (KwintPlay_StartMovie(nullptr, flags, kBudget, W, H, 0) != 0) abort();
    int32_t cap = 0;
    uint8_t *buf = VokKwint_GetMovieBuffer(&cap);
    size_t n = size < size_t(cap) ? size : size_t(cap);
    memcpy(buf, data, n);
    int done = 0;
    for (int i = 0; i < kMaxSteps && !done; i++) {
        KwintPlay_UpdateMovie(&done);
        portClock_Advance(kStepMs);
    }
    KwintPlay_StopMovie();
    portClock_UseReal();
    return 0;
}
