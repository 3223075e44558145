// Headless surfaces: one primary display driver and the desktop from a fixed
// table, nothing shown; the capture hook sees every present.
#include "port/driver.h"

namespace {
bool has3D = false;

int devices(portSurfaceDevice *out) {
    out[0] = {.hasGuid = false, .guid = {}, .description = "Headless display", .name = "display"};
    return 1;
}

uint32_t caps(int) { return has3D ? uint32_t(DDCAPS_3D) : 0u; }

void desktop(int *width, int *height) {
    *width = 1280;
    *height = 1024;
}

bool open(portDDraw *) { return true; }
void close(portDDraw *) {}
void present(portDDraw *, const uint8_t *, int, const uint8_t *) {}

// One software renderer, as every machine has.
int renderers(port3DDevice *out, int max) {
    if (max < 1) return 0;
    out[0] = {.name = "software", .accelerated = false, .software = true, .renderTarget = true, .vsync = false,
              .maxTextureWidth = 16384, .maxTextureHeight = 16384};
    return 1;
}
}  // namespace

void portDD_TestSet3D(bool on) { has3D = on; }

const portSurfaceDriver portheadless_surface = {
    .devices = devices,
    .caps = caps,
    .videoMemory = 64u << 20,
    .desktop = desktop,
    .open = open,
    .close = close,
    .present = present,
    .renderers = renderers,
};
