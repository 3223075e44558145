// The clock service: monotonic milliseconds and sleeping. Every module that
// reads the time or sleeps goes through here, so a test or a batch tool can
// install a virtual clock and make a whole playback deterministic.
#pragma once
#include <cstdint>

// Milliseconds since an arbitrary origin; never decreases.
uint32_t portClock_Ms();
// Sleeps on the real clock; on the virtual clock advances it by `ms`.
void portClock_Sleep(uint32_t ms);
// The same sleep, except that on the real clock it ends early, within a few
// milliseconds, once `done()` is true: a thread that sleeps between looks at
// a flag then sees it at once. The virtual clock still advances by `ms`, so
// batch runs stay deterministic.
template <class Done> void portClock_SleepUnless(uint32_t ms, Done done);

// Switches to a virtual clock that reads `startMs` until advanced.
void portClock_UseVirtual(uint32_t startMs = 0);
// Back to the real monotonic clock.
void portClock_UseReal();
bool portClock_IsVirtual();
// Moves the virtual clock forward (no effect on the real clock).
void portClock_Advance(uint32_t ms);

template <class Done> void portClock_SleepUnless(uint32_t ms, Done done) {
    if (portClock_IsVirtual()) {
        portClock_Sleep(ms);
        return;
    }
    constexpr uint32_t kSliceMs = 2;
    const uint32_t start = portClock_Ms();
    for (uint32_t slept = 0; slept < ms && !done(); slept = portClock_Ms() - start)
        portClock_Sleep(ms - slept < kSliceMs ? ms - slept : kSliceMs);
}
