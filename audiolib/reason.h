// The audio library's record of why its last failing call failed (see
// base/error.h); every module of the library writes the one slot.
#pragma once
#include "base/error.h"

extern const char *audiolib_lastReason;

// Clears the reason at the start of a call that may fail.
inline void audiolib_clear_reason() { audiolib_lastReason = ""; }

template <class T> inline T audiolib_fail(const char *reason, T result) {
    return kwFail(&audiolib_lastReason, reason, result);
}
