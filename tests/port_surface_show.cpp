// Shows the surfaces service's test picture with the SDL back end: a
// 640 x 480 x 16 mode on the main window, drawn with the std library's video
// buffer fills and copies and flipped, presented again and again until
// closed or killed (at most 30 seconds).
// Writes "shown" into the file named by its first argument once the picture
// is up. The window starts at the size given (the screen's, so that it fills
// the screen also where no window manager makes it full screen).
// tests/test_port_surface.cpp runs it under Xvfb and checks the screen.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "port/clock.h"
#include "port/port.h"
#include "port/surface.h"
#include "port/window.h"
#include "std/General/std.h"
#include "tests/surface_picture.h"
#include "tests/xvfb_screen.h"

namespace {

// Set by any error the std library reports: its copies answer only there.
bool stdFailed = false;

int printError(const char *fmt, ...) {
    stdFailed = true;
    va_list args;
    va_start(args, fmt);
    vfprintf(stderr, fmt, args);
    va_end(args);
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    const int width = argc == 4 ? atoi(argv[2]) : 0, height = argc == 4 ? atoi(argv[3]) : 0;
    if (width <= 0 || height <= 0) {
        fprintf(stderr, "usage: port_surface_show FLAG-FILE WIDTH HEIGHT\n");
        return 2;
    }
    port_Init(false);
    tHostServices hs{};
    stdInitServices(&hs);
    hs.errorPrint = printError;
    if (!stdStartup(&hs)) {
        fprintf(stderr, "port_surface_show: cannot start the std library\n");
        return 1;
    }
    portWindow *w = portWindow_Create("surface test", width, height, false);
    portDDraw *dd = nullptr;
    portSurface *front = nullptr, *back = nullptr;
    portSurfaceCaps want{DDSCAPS_BACKBUFFER};
    portSurfaceDesc d;
    memset(&d, 0, sizeof d);
    d.size = kPortSurfaceDescSize;
    d.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    d.caps.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    d.backBufferCount = 1;
    if (!w || portDD_Create(nullptr, &dd) != DD_OK ||
        portDD_SetCooperativeLevel(dd, w, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE) != DD_OK ||
        portDD_SetDisplayMode(dd, 640, 480, 16) != DD_OK || portDD_CreateSurface(dd, &d, &front) != DD_OK ||
        portSurface_GetAttachedSurface(front, &want, &back) != DD_OK ||
        !surfacepicture::drawTestPicture(dd, front, back) || stdFailed) {
        fprintf(stderr, "port_surface_show: cannot show the test picture\n");
        return 1;
    }
    // The front page again and again.
    xvfbscreen::showUntilClosed(argv[1], [&] {
        portSurfaceDesc l;
        memset(&l, 0, sizeof l);
        l.size = kPortSurfaceDescSize;
        if (portSurface_Lock(front, nullptr, &l, DDLOCK_WAIT) == DD_OK) portSurface_Unlock(front, nullptr);
    });
    portSurface_Release(back);
    portSurface_Release(front);
    portDD_Release(dd);
    portWindow_Destroy(w);
    stdShutdown();
    port_Shutdown();
    return 0;
}
