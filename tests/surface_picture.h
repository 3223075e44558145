// The test picture of the surfaces service's screen test, drawn through the
// service by tests/port_surface_show.cpp under Xvfb and checked on the
// captured screen by tests/test_port_surface.cpp.
#pragma once
#include <cstdint>
#include <cstring>

#include "port/surface.h"

namespace surfacepicture {

// The test picture of a 640 x 480 x 16 (5-6-5) mode: eight colour bars over
// the top 320 rows, a grey ramp of 16 steps below, and a 64 x 64 tile with
// a keyed-out cross copied onto the ramp at (288, 368).
inline const uint16_t kBars[8] = {0xFFFF, 0xFFE0, 0x07FF, 0x07E0, 0xF81F, 0xF800, 0x001F, 0x0000};

inline uint16_t grey(int step) { return uint16_t((step * 2) << 11 | (step * 4) << 5 | (step * 2)); }

inline bool inTile(int x, int y) { return x >= 288 && x < 352 && y >= 368 && y < 432; }
inline bool crossAt(int tx, int ty) { return (tx >= 28 && tx < 36) || (ty >= 28 && ty < 36); }

inline uint16_t expectedPixel(int x, int y) {
    if (inTile(x, y)) {
        const int tx = x - 288, ty = y - 368;
        if (!crossAt(tx, ty)) return ((tx / 8 + ty / 8) % 2) ? 0xF800 : 0x001F;
    }
    if (y < 320) return kBars[x / 80];
    return grey(x / 40);
}

// Draws the picture through the service: fills for the bars and the ramp on
// an off-screen surface, one copy of it to the back page, a keyed copy of the
// tile, then a flip.
inline bool drawTestPicture(portDDraw *dd, portSurface *front, portSurface *back) {
    portSurfaceDesc d;
    memset(&d, 0, sizeof d);
    d.size = kPortSurfaceDescSize;
    d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    d.caps.caps = DDSCAPS_OFFSCREENPLAIN;
    d.width = 640;
    d.height = 480;
    portSurface *picture = nullptr, *tile = nullptr;
    if (portDD_CreateSurface(dd, &d, &picture) != DD_OK) return false;
    d.width = d.height = 64;
    if (portDD_CreateSurface(dd, &d, &tile) != DD_OK) return false;
    bool ok = true;
    portBltFx fx{kPortBltFxSize, 0};
    for (int i = 0; i < 8; i++) {
        portSurfaceRect r{i * 80, 0, i * 80 + 80, 320};
        fx.fillColor = kBars[i];
        ok &= portSurface_Blt(picture, &r, nullptr, nullptr, DDBLT_COLORFILL, &fx) == DD_OK;
    }
    for (int i = 0; i < 16; i++) {
        portSurfaceRect r{i * 40, 320, i * 40 + 40, 480};
        fx.fillColor = grey(i);
        ok &= portSurface_Blt(picture, &r, nullptr, nullptr, DDBLT_COLORFILL, &fx) == DD_OK;
    }
    const uint16_t key = 0x1234;
    for (int ty = 0; ty < 64; ty += 8)
        for (int tx = 0; tx < 64; tx += 8) {
            portSurfaceRect r{tx, ty, tx + 8, ty + 8};
            fx.fillColor = ((tx / 8 + ty / 8) % 2) ? 0xF800 : 0x001F;
            ok &= portSurface_Blt(tile, &r, nullptr, nullptr, DDBLT_COLORFILL, &fx) == DD_OK;
        }
    portSurfaceRect across{0, 28, 64, 36}, down{28, 0, 36, 64};
    fx.fillColor = key;
    ok &= portSurface_Blt(tile, &across, nullptr, nullptr, DDBLT_COLORFILL, &fx) == DD_OK;
    ok &= portSurface_Blt(tile, &down, nullptr, nullptr, DDBLT_COLORFILL, &fx) == DD_OK;
    portColorKey k{key, key};
    ok &= portSurface_SetColorKey(tile, DDCKEY_SRCBLT, &k) == DD_OK;
    ok &= portSurface_BltFast(back, 0, 0, picture, nullptr, DDBLTFAST_WAIT) == DD_OK;
    ok &= portSurface_BltFast(back, 288, 368, tile, nullptr, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT) == DD_OK;
    ok &= portSurface_Flip(front, nullptr, DDFLIP_WAIT) == DD_OK;
    portSurface_Release(tile);
    portSurface_Release(picture);
    return ok;
}

}  // namespace surfacepicture
