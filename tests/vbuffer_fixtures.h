// Pixel formats and raster descriptions for the video buffer and bitmap
// tests and benchmarks: the formats the system builds, made in code.
#pragma once
#include "std/System/stdDisplay.h"

namespace vbfixtures {

// 8-bit palettized.
inline tColorInfo palFormat() {
    tColorInfo c{};
    c.colorMode = STDCOLOR_PAL;
    c.bpp = 8;
    return c;
}

// Direct colour: component widths in bits and the position of each
// component's lowest bit.
inline tColorInfo rgbFormat(int bpp, int r, int g, int b, int rPos, int gPos, int bPos) {
    tColorInfo c{};
    c.colorMode = STDCOLOR_RGB;
    c.bpp = bpp;
    c.redBPP = r;
    c.greenBPP = g;
    c.blueBPP = b;
    c.redPosShift = rPos;
    c.greenPosShift = gPos;
    c.bluePosShift = bPos;
    c.redDropShift = 8 - r;
    c.greenDropShift = 8 - g;
    c.blueDropShift = 8 - b;
    return c;
}
inline tColorInfo fmt555() { return rgbFormat(16, 5, 5, 5, 10, 5, 0); }
inline tColorInfo fmt565() { return rgbFormat(16, 5, 6, 5, 11, 5, 0); }
inline tColorInfo fmt24() { return rgbFormat(24, 8, 8, 8, 16, 8, 0); }
inline tColorInfo fmt32() { return rgbFormat(32, 8, 8, 8, 16, 8, 0); }

// The usual format of a depth: palettized at 8 bits, 5-6-5 at 16, 8-8-8
// otherwise.
inline tColorInfo formatOfDepth(int bpp) {
    switch (bpp) {
    case 8: return palFormat();
    case 16: return fmt565();
    case 24: return fmt24();
    default: return fmt32();
    }
}

inline tRasterInfo raster(int width, int height, const tColorInfo &c) {
    tRasterInfo r{};
    r.width = width;
    r.height = height;
    r.colorInfo = c;
    return r;
}

}  // namespace vbfixtures
