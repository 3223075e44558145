// Headless sound: no output. Each buffer plays at its nominal rate on the
// port clock (real or virtual), so its play cursor moves exactly as a sound
// card's would; the bytes it passes go to the capture hook with the time
// they were played.
#include <cstdlib>

#include "port/clock.h"
#include "port/driver.h"

namespace {
// When playing (re)started and how many frames have played since.
struct Timing {
    uint32_t startMs;
    uint64_t framesDone;
};

Timing *timing(portSoundBuffer *b) { return static_cast<Timing *>(b->driverData); }

void restart(portSoundBuffer *b) {
    timing(b)->startMs = portClock_Ms();
    timing(b)->framesDone = 0;
}

bool openOutput(portSoundDevice *) { return true; }
void closeOutput(portSoundDevice *) {}

// Plays the frames due by the port clock's now.
void advance(portSoundBuffer *b) {
    Timing *t = timing(b);
    uint32_t now = portClock_Ms();
    uint64_t frames = uint64_t(uint32_t(now - t->startMs)) * b->format.samplesPerSecond / 1000;
    if (frames <= t->framesDone) return;
    uint64_t n = frames - t->framesDone;
    uint32_t firstMs = t->startMs + uint32_t(t->framesDone * 1000 / b->format.samplesPerSecond);
    t->framesDone = frames;
    portsound_Consume(b, n, firstMs);
}
}  // namespace

const portSoundDriver portheadless_sound = {
    .open = openOutput,
    .close = closeOutput,
    .bufferStateBytes = sizeof(Timing),
    .advance = advance,
    .start = restart,
    .setPosition = restart,
    .heard = nullptr,  // the cursor is what is heard
};
