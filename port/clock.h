// The clock service: monotonic milliseconds and sleeping. Every module that
// reads the time or sleeps goes through here, so a test or a batch tool can
// install a virtual clock and make a whole playback deterministic.
#pragma once
#include <cstdint>

// Milliseconds since an arbitrary origin; never decreases.
uint32_t portClock_Ms();
// Sleeps on the real clock; on the virtual clock advances it by `ms`.
void portClock_Sleep(uint32_t ms);

// Switches to a virtual clock that reads `startMs` until advanced.
void portClock_UseVirtual(uint32_t startMs = 0);
// Back to the real monotonic clock.
void portClock_UseReal();
bool portClock_IsVirtual();
// Moves the virtual clock forward (no effect on the real clock).
void portClock_Advance(uint32_t ms);
