// Shows a picture and a line of text through the display devices on the SDL
// back end: start-up, the closest device to the request (the window device,
// or the full-screen driver), its 640 x 480 mode (8 bits on the window
// device, 16-bit 5-6-5 with paging on the driver), four colour bars in the
// upper half and stdDisplay_TextOut's line below them. Presents again and
// again until closed or killed; writes "shown" into the flag file once the
// picture is up. test_std_display runs it under Xvfb and reads the screen.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "port/port.h"
#include "port/window.h"
#include "std/System/stdDisplay.h"
#include "std/System/stdWin95.h"
#include "tests/display_picture.h"
#include "tests/xvfb_screen.h"

using namespace displaypicture;

namespace {

// The bars in the drawing page's format.
bool drawBars() {
    tVBuffer *page = stdDisplay_bPaged ? &stdDisplay_backBuffer : &stdDisplay_frontBuffer;
    if (!stdDisplay_VBufferLock(page)) return false;
    const tRasterInfo &r = page->rasterInfo;
    for (int y = 0; y < kBarsHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            const Color &c = kBars[x / kBarWidth];
            uint8_t *p = page->pPixels + size_t(y) * r.pitch + size_t(x) * (r.colorInfo.bpp / 8);
            if (r.colorInfo.bpp == 8) {
                *p = uint8_t(kFirstBarEntry + x / kBarWidth);
            } else {
                const uint16_t v = uint16_t((c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3));
                p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
            }
        }
    stdDisplay_VBufferUnlock(page);
    return stdDisplay_TextOut(kText, kTextX, kTextY) == 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3 || (strcmp(argv[2], "window") && strcmp(argv[2], "fullscreen"))) {
        fprintf(stderr, "usage: display_devices_show FLAG-FILE window|fullscreen\n");
        return 2;
    }
    const bool fullscreen = !strcmp(argv[2], "fullscreen");
    port_Init(false);
    portWindow *w = portWindow_Create("display devices", kWidth, kHeight, false);
    stdWin95_SetWindowHandle(w);
    if (!w || !stdDisplay_Startup()) return 1;
    const tVideoDevice want{fullscreen ? STDDISPLAY_DEVICE_DDRAW : STDDISPLAY_DEVICE_DIB, 0, 0, 1, fullscreen};
    if (!stdDisplay_Open(stdDisplay_FindClosestDevice(&want))) return 1;
    tVideoMode mode{};
    mode.rasterInfo.width = kWidth;
    mode.rasterInfo.height = kHeight;
    mode.rasterInfo.colorInfo.colorMode = fullscreen ? STDCOLOR_RGB : STDCOLOR_PAL;
    mode.rasterInfo.colorInfo.bpp = fullscreen ? 16 : 8;
    mode.rasterInfo.colorInfo.redBPP = mode.rasterInfo.colorInfo.blueBPP = fullscreen ? 5 : 0;
    mode.rasterInfo.colorInfo.greenBPP = fullscreen ? 6 : 0;
    uint8_t palette[768];
    makePalette(palette);
    const int index = stdDisplay_FindClosestMode(&mode, stdDisplay_aVideoModes, stdDisplay_numVideoModes);
    if (!stdDisplay_SetMode(index, palette, fullscreen)) return 1;
    // Both pages get the picture, so that every flip shows it.
    for (int page = 0; page < 2; page++)
        if (!drawBars() || !stdDisplay_Update()) return 1;
    xvfbscreen::showUntilClosed(argv[1], [] { stdDisplay_Update(); });
    stdDisplay_ClearMode();
    stdDisplay_Close();
    stdDisplay_Shutdown();
    portWindow_Destroy(w);
    port_Shutdown();
    return 0;
}
