// The clock service in the browser build: the page's monotonic time
// (performance.now) and the virtual clock as everywhere.
//
// Nothing on the page may block: the movie is read on the calling thread and
// the page's loop runs once an animation frame, so nothing sleeps on the real
// clock in normal use. Where something does (a wait for a message), the sleep
// waits on the clock without yielding, as the browser's main thread must.
#include "port/clock.h"

#include <atomic>

#include "port/web/web.h"

namespace {
std::atomic<bool> virtualMode{false};
std::atomic<uint32_t> virtualNow{0};

uint32_t realMs() {
    static const double origin = emscripten_get_now();
    return uint32_t(uint64_t(emscripten_get_now() - origin));
}
}  // namespace

uint32_t portClock_Ms() { return virtualMode.load() ? virtualNow.load() : realMs(); }

void portClock_Sleep(uint32_t ms) {
    if (virtualMode.load()) {
        virtualNow.fetch_add(ms);
        return;
    }
    const uint32_t start = realMs();
    while (realMs() - start < ms) {
    }
}

void portClock_UseVirtual(uint32_t startMs) {
    virtualNow.store(startMs);
    virtualMode.store(true);
}

void portClock_UseReal() { virtualMode.store(false); }
bool portClock_IsVirtual() { return virtualMode.load(); }
void portClock_Advance(uint32_t ms) { virtualNow.fetch_add(ms); }
