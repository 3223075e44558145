// Browser surfaces: the page draws through the window page alone, so no
// display driver is listed and no display object can be made.
#include "port/driver.h"

namespace {
int devices(portSurfaceDevice *) { return 0; }
uint32_t caps(int) { return 0; }
void desktop(int *width, int *height) {
    *width = 640;
    *height = 480;
}
bool open(portDDraw *) { return false; }
void close(portDDraw *) {}
void present(portDDraw *, const uint8_t *, int, const uint8_t *) {}
int renderers(port3DDevice *, int) { return 0; }
}  // namespace

const portSurfaceDriver portweb_surface = {
    .devices = devices,
    .caps = caps,
    .videoMemory = 0,
    .desktop = desktop,
    .open = open,
    .close = close,
    .present = present,
    .renderers = renderers,
};
