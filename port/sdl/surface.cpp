// SDL surfaces: the mode's pixels are converted once per present into a
// streaming texture of the mode's size, which the renderer scales to the
// window (full screen while the mode is set) with the aspect kept: bars
// where it does not fit. The desktop itself never changes mode.
#include <cstdlib>

#include "port/debug.h"
#include "port/driver.h"
#include "port/sdl/sdl.h"

namespace {
struct SdlDisplay {
    SDL_Renderer *renderer;
    SDL_Texture *texture;
    portSurfaceConverter converter;
};

int devices(portSurfaceDevice *out) {
    if (!portsdl_InitVideo()) return 0;
    out[0] = {.hasGuid = false, .guid = {}, .description = "SDL display", .name = "display"};
    return 1;
}

uint32_t caps(int) { return 0; }

void desktop(int *width, int *height) {
    SDL_DisplayMode mode;
    if (portsdl_InitVideo() && SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) {
        *width = mode.w;
        *height = mode.h;
    } else {
        *width = 640;
        *height = 480;
    }
}

bool open(portDDraw *dd) {
    SDL_Window *window = dd->window ? static_cast<SDL_Window *>(dd->window->driverData) : nullptr;
    if (!window) return false;
    SdlDisplay *d = static_cast<SdlDisplay *>(calloc(1, sizeof(SdlDisplay)));
    if (!d) return false;
    d->renderer = portsdl_WindowRenderer(window);
    if (d->renderer)
        d->texture = SDL_CreateTexture(d->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                       dd->width, dd->height);
    if (!d->texture) {
        portDebug_Print("port: cannot show a %dx%d display mode (%s)\n", dd->width, dd->height, SDL_GetError());
        free(d);
        return false;
    }
    SDL_RenderSetLogicalSize(d->renderer, dd->width, dd->height);
    SDL_SetRenderDrawColor(d->renderer, 0, 0, 0, 255);
    SDL_RenderClear(d->renderer);
    SDL_RenderPresent(d->renderer);
    dd->driverData = d;
    return true;
}

void close(portDDraw *dd) {
    SdlDisplay *d = static_cast<SdlDisplay *>(dd->driverData);
    if (!d) return;
    SDL_DestroyTexture(d->texture);
    SDL_RenderSetLogicalSize(d->renderer, 0, 0);
    free(d);
}

void present(portDDraw *dd, const uint8_t *pixels, int pitch, const uint8_t *rgb) {
    SdlDisplay *d = static_cast<SdlDisplay *>(dd->driverData);
    if (!d) return;
    void *texels = nullptr;
    int texPitch = 0;
    if (SDL_LockTexture(d->texture, nullptr, &texels, &texPitch) != 0) return;
    portsurface_ToARGB(&d->converter, &dd->format, rgb, pixels, pitch, dd->width, dd->height,
                       static_cast<uint8_t *>(texels), texPitch);
    SDL_UnlockTexture(d->texture);
    SDL_RenderClear(d->renderer);
    SDL_RenderCopy(d->renderer, d->texture, nullptr, nullptr);
    SDL_RenderPresent(d->renderer);
}

// SDL's render drivers built into this library, as SDL describes them
// before any renderer is made (the texture limits may still be unknown).
int renderers(port3DDevice *out, int max) {
    const int n = SDL_GetNumRenderDrivers();
    int count = 0;
    for (int i = 0; i < n && count < max; i++) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) != 0 || !info.name) continue;
        out[count++] = {.name = info.name,
                        .accelerated = (info.flags & SDL_RENDERER_ACCELERATED) != 0,
                        .software = (info.flags & SDL_RENDERER_SOFTWARE) != 0,
                        .renderTarget = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0,
                        .vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0,
                        .maxTextureWidth = info.max_texture_width,
                        .maxTextureHeight = info.max_texture_height};
    }
    return count;
}
}  // namespace

const portSurfaceDriver portsdl_surface = {
    .devices = devices,
    .caps = caps,
    .videoMemory = 64u << 20,
    .desktop = desktop,
    .open = open,
    .close = close,
    .present = present,
    .renderers = renderers,
};
