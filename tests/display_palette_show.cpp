// Shows a palette on an 8-bit mode of the SDL back end through the display
// palette calls: a 640 x 480 x 8 mode on the main window, 16 bars of palette
// entries 0 to 15, the master palette shown at gamma level 2 and then a
// palette range over entries 8 to 15 (tests/palette_picture.h). Presents
// again and again until closed or killed (at most 30 seconds); writes
// "shown" into the file named by its first argument once the palette is up.
// test_std_color runs it under Xvfb and checks the screen's colours.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "port/clock.h"
#include "port/port.h"
#include "port/surface.h"
#include "port/window.h"
#include "std/System/stdDisplay.h"
#include "std/System/stdWin95.h"
#include "tests/palette_picture.h"
#include "tests/xvfb_screen.h"

using namespace palettepicture;

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: display_palette_show FLAG-FILE\n");
        return 2;
    }
    port_Init(false);
    portWindow *w = portWindow_Create("palette test", kWidth, kHeight, false);
    stdWin95_SetWindowHandle(w);
    portSurface *front = nullptr;
    portPalette *palette = nullptr;
    portSurfaceDesc d;
    memset(&d, 0, sizeof d);
    d.size = kPortSurfaceDescSize;
    d.flags = DDSD_CAPS;
    d.caps.caps = DDSCAPS_PRIMARYSURFACE;
    portPaletteEntry black[256] = {};
    if (!w || portDD_Create(nullptr, &lpDD) != DD_OK ||
        portDD_SetCooperativeLevel(lpDD, w, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE) != DD_OK ||
        portDD_SetDisplayMode(lpDD, kWidth, kHeight, 8) != DD_OK || portDD_CreateSurface(lpDD, &d, &front) != DD_OK ||
        portDD_CreatePalette(lpDD, DDPCAPS_8BIT | DDPCAPS_INITIALIZE | DDPCAPS_ALLOW256, black, &palette) != DD_OK ||
        portSurface_SetPalette(front, palette) != DD_OK) {
        fprintf(stderr, "display_palette_show: cannot set the mode\n");
        return 1;
    }
    // The display state of an open DirectDraw device with this mode set.
    static tDisplayDevice device{};
    device.videoDevice.deviceType = STDDISPLAY_DEVICE_DDRAW;
    static tVideoMode mode{};
    mode.aspectRatio = 1.0f;
    mode.rasterInfo.width = kWidth;
    mode.rasterInfo.height = kHeight;
    mode.rasterInfo.colorInfo.colorMode = STDCOLOR_PAL;
    mode.rasterInfo.colorInfo.bpp = 8;
    static tSurfaceInfo frontInfo{};
    frontInfo.lpDDSurface = front;
    frontInfo.lpDDPalette = palette;
    pFrontInfo = &frontInfo;
    stdDisplay_pCurDevice = &device;
    stdDisplay_bOpen = 1;
    stdDisplay_pCurVideoMode = &mode;
    stdDisplay_bModeSet = 1;

    // The bars.
    uint8_t *pixels = DirectDraw_LockSurfacePointer(&frontInfo);
    if (!pixels) return 1;
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) pixels[y * frontInfo.ddsd.pitch + x] = uint8_t(x / kBarWidth);
    DirectDraw_UnlockSurfacePointer(&frontInfo);

    uint8_t master[768], range[kRangeCount * 3];
    masterPalette(master);
    rangeEntries(range);
    stdDisplay_ConfigureGammaLevels(2, kGammaLevels);
    stdDisplay_SetMasterPalette(master);
    if (!stdDisplay_SetPalette(master) || !stdDisplay_SetGammaLevel(kGammaLevel) ||
        !stdDisplay_SetPaletteRange(range, kRangeFirst, kRangeCount)) {
        fprintf(stderr, "display_palette_show: the palette calls failed\n");
        return 1;
    }
    xvfbscreen::showUntilClosed(argv[1], [&] {
        if (DirectDraw_LockSurfacePointer(&frontInfo)) DirectDraw_UnlockSurfacePointer(&frontInfo);
    });
    pFrontInfo = nullptr;
    portPalette_Release(palette);
    portSurface_Release(front);
    portDD_Release(lpDD);
    lpDD = nullptr;
    portWindow_Destroy(w);
    port_Shutdown();
    return 0;
}
