// The test picture of the surfaces service's screen test, drawn with the
// video buffers of the std display layer on surfaces of the service by
// tests/port_surface_show.cpp under Xvfb and checked on the captured screen
// by tests/test_port_surface.cpp.
#pragma once
#include <cstdint>
#include <cstring>

#include "port/surface.h"
#include "std/System/stdDisplay.h"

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

// The picture's pixel format, read off the page it is shown on.
inline tColorInfo colorInfoOf(const portPixelFormat &f) {
    tColorInfo c{};
    c.colorMode = STDCOLOR_RGB;
    c.bpp = int32_t(f.rgbBitCount);
    auto component = [](uint32_t mask, int32_t *bits, int32_t *pos, int32_t *drop) {
        *pos = 0;
        *bits = 0;
        if (mask)
            while (!(mask & 1)) {
                mask >>= 1;
                ++*pos;
            }
        for (; mask & 1; mask >>= 1) ++*bits;
        *drop = 8 - *bits;
    };
    component(f.redMask, &c.redBPP, &c.redPosShift, &c.redDropShift);
    component(f.greenMask, &c.greenBPP, &c.greenPosShift, &c.greenDropShift);
    component(f.blueMask, &c.blueBPP, &c.bluePosShift, &c.blueDropShift);
    return c;
}

// A display page of the surfaces service as a video buffer of the
// DirectDraw kind, as the display device keeps its pages.
inline bool wrapPage(tVBuffer *page, portSurface *surface) {
    *page = tVBuffer{};
    page->type = STDDISPLAY_VBUFFER_DDRAW;
    page->surface.lpDDSurface = surface;
    page->surface.ddsd.size = kPortSurfaceDescSize;
    if (portSurface_GetSurfaceDesc(surface, &page->surface.ddsd) != DD_OK) return false;
    const portSurfaceDesc &d = page->surface.ddsd;
    tRasterInfo &r = page->rasterInfo;
    r.width = int32_t(d.width);
    r.height = int32_t(d.height);
    r.colorInfo = colorInfoOf(d.pixelFormat);
    if (r.colorInfo.bpp != 16) return false;
    r.pitch = d.pitch;
    r.pixelPitch = d.pitch / 2;
    r.size = r.width * r.height * 2;
    page->bVideoMemory = (d.caps.caps & DDSCAPS_VIDEOMEMORY) ? 1 : 0;
    return true;
}

// Draws the picture through the video buffers of the std display layer, on
// surfaces of the service: fills for the bars and the ramp on an off-screen
// buffer, one copy of it to the back page, a keyed copy of the tile, then a
// flip. While it draws, the display state the video buffers read names an
// open DirectDraw device on `dd` with the two pages; it is closed again
// afterwards. The std library must be started. Copies report their failures
// through the host record's error entry only.
inline bool drawTestPicture(portDDraw *dd, portSurface *front, portSurface *back) {
    tVBuffer frontPage, backPage;
    if (!wrapPage(&frontPage, front) || !wrapPage(&backPage, back)) return false;
    tDisplayDevice device{};
    device.videoDevice.deviceType = STDDISPLAY_DEVICE_DDRAW;
    device.videoDevice.bPrimary = 1;
    device.videoDevice.bFullScreen = 1;
    stdDisplay_pCurDevice = &device;
    lpDD = dd;
    pFrontInfo = &frontPage.surface;
    pBackInfo = &backPage.surface;
    stdDisplay_bOpen = 1;

    tRasterInfo r{};
    r.colorInfo = backPage.rasterInfo.colorInfo;
    r.width = 640;
    r.height = 480;
    tVBuffer *picture = stdDisplay_VBufferNew(&r, 1, 0, nullptr);
    r.width = r.height = 64;
    tVBuffer *tile = stdDisplay_VBufferNew(&r, 1, 0, nullptr);
    bool ok = picture && tile && picture->type == STDDISPLAY_VBUFFER_DDRAW && tile->type == STDDISPLAY_VBUFFER_DDRAW;
    if (ok) {
        for (int i = 0; i < 8; i++) {
            const tRect bar{i * 80, 0, 80, 320};
            ok &= stdDisplay_VBufferFill(picture, kBars[i], &bar) == 1;
        }
        for (int i = 0; i < 16; i++) {
            const tRect step{i * 40, 320, 40, 160};
            ok &= stdDisplay_VBufferFill(picture, grey(i), &step) == 1;
        }
        const uint16_t key = 0x1234;
        for (int ty = 0; ty < 64; ty += 8)
            for (int tx = 0; tx < 64; tx += 8) {
                const tRect square{tx, ty, 8, 8};
                ok &= stdDisplay_VBufferFill(tile, ((tx / 8 + ty / 8) % 2) ? 0xF800 : 0x001F, &square) == 1;
            }
        const tRect across{0, 28, 64, 8}, down{28, 0, 8, 64};
        ok &= stdDisplay_VBufferFill(tile, key, &across) == 1;
        ok &= stdDisplay_VBufferFill(tile, key, &down) == 1;
        ok &= stdDisplay_VBufferSetColorKey(tile, key) == 1;
        stdDisplay_VBufferCopy(&backPage, picture, 0, 0, nullptr, 0);
        stdDisplay_VBufferCopy(&backPage, tile, 288, 368, nullptr, STDDISPLAY_COPY_KEYED);
        ok &= portSurface_Flip(front, nullptr, DDFLIP_WAIT) == DD_OK;
    }
    if (tile) stdDisplay_VBufferFree(tile);
    if (picture) stdDisplay_VBufferFree(picture);

    // The pages stay the caller's.
    stdDisplay_bOpen = 0;
    stdDisplay_pCurDevice = nullptr;
    lpDD = nullptr;
    pFrontInfo = nullptr;
    pBackInfo = nullptr;
    return ok;
}

}  // namespace surfacepicture
