// Clipping of a palette range to the 256 entries of a palette, shared by the
// display's palette calls and the window device's DIB-section and palette
// calls. Internal to std/System.
#pragma once
#include <algorithm>
#include <cstdint>

// Clips a range to entries 0..255: `skip` entries of the caller's array fall
// before entry 0. False when nothing of it is inside.
inline bool stdPaletteRange_Clip(int *first, int *count, int *skip) {
    *skip = 0;
    int64_t f = *first, c = *count;
    if (f < 0) {
        *skip = int(std::min<int64_t>(-f, INT32_MAX));
        c += f;
        f = 0;
    }
    if (f + c > 256) c = 256 - f;
    if (c <= 0 || f > 255) return false;
    *first = int(f);
    *count = int(c);
    return true;
}
