// The picture and palettes tests/display_palette_show.cpp puts on an 8-bit
// mode of the SDL back end, and the colours test_std_color expects on the
// screen after it: 16 vertical bars of 40 pixels, entries 0 to 15, shown at
// gamma level 2 (exponent 2.0) after entries 8 to 15 were replaced by a
// palette range.
#pragma once
#include <cstdint>
#include <cstring>

#include "std/General/stdColor.h"

namespace palettepicture {

constexpr int kWidth = 640, kHeight = 480, kBars = 16, kBarWidth = 40;
inline const double kGammaLevels[] = {1.0, 2.0};
constexpr int kGammaLevel = 2;
constexpr int kRangeFirst = 8, kRangeCount = 8;

// The master palette: distinct colours in entries 0..15, grey elsewhere.
inline void masterPalette(uint8_t rgb[768]) {
    for (int i = 0; i < 256; i++) rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = 90;
    for (int i = 0; i < kBars; i++) {
        rgb[i * 3] = uint8_t(i * 16 + 15);
        rgb[i * 3 + 1] = uint8_t(255 - i * 16);
        rgb[i * 3 + 2] = uint8_t((i * 77) & 255);
    }
}

// The entries the range puts at kRangeFirst.
inline void rangeEntries(uint8_t rgb[kRangeCount * 3]) {
    for (int i = 0; i < kRangeCount; i++) {
        rgb[i * 3] = uint8_t(250 - i * 20);
        rgb[i * 3 + 1] = uint8_t(60 + i * 20);
        rgb[i * 3 + 2] = uint8_t(200);
    }
}

// The palette on the screen at the end.
inline void expectedPalette(uint8_t rgb[768]) {
    uint8_t master[768];
    masterPalette(master);
    rangeEntries(master + kRangeFirst * 3);
    stdColor_GammaCorrect(rgb, master, 256, kGammaLevels[kGammaLevel - 1]);
}

}  // namespace palettepicture
