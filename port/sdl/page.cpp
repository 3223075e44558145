// SDL window page: an ARGB streaming texture the 8-bit picture is converted
// into, scaled to the window with its aspect kept.
#include <cstdlib>

#include "port/debug.h"
#include "port/driver.h"
#include "port/sdl/sdl.h"

namespace {
// Shows a paletted picture in an SDL window. Creating a page hangs an SdlPage on driverData, which
// present and release read back, so both need a create that succeeded. Each present turns the
// page's current palette into ARGB values, fills the locked texture through them and draws it.
struct SdlPage {
    SDL_Renderer *renderer;
    SDL_Texture *texture;
    int width;
    int height;
};

bool create(portPage *page) {
    SDL_Window *window = static_cast<SDL_Window *>(page->window->driverData);
    // Zeroed, so texture stays null when there is no renderer and one test below covers both
    // failures.
    SdlPage *p = static_cast<SdlPage *>(calloc(1, sizeof(SdlPage)));
    if (!p) return false;
    p->renderer = portsdl_WindowRenderer(window);
    if (p->renderer)
        p->texture = SDL_CreateTexture(p->renderer, SDL_PIXELFORMAT_ARGB8888,
                                       SDL_TEXTUREACCESS_STREAMING, page->width, page->height);
    if (!p->texture) {
        portDebug_Print("port: cannot create the window page (%s)\n", SDL_GetError());
        free(p);
        return false;
    }
    // Scale to the window with the aspect kept (bars where it does not fit).
    SDL_RenderSetLogicalSize(p->renderer, page->width, page->height);
    SDL_SetRenderDrawColor(p->renderer, 0, 0, 0, 255);
    SDL_RenderClear(p->renderer);
    SDL_RenderPresent(p->renderer);
    p->width = page->width;
    p->height = page->height;
    page->driverData = p;
    return true;
}

// The renderer is left alone: it belongs to the window, and portsdl_WindowRenderer hands it out
// again.
void release(portPage *page) {
    SdlPage *p = static_cast<SdlPage *>(page->driverData);
    SDL_DestroyTexture(p->texture);
    free(p);
}

int present(portPage *page, const uint8_t *pixels, int width, int height, int pitch) {
    SdlPage *p = static_cast<SdlPage *>(page->driverData);
    const uint8_t *rgb = page->palette;
    uint32_t colour[256];
    // Three bytes per entry, red first: 255, 128, 0 becomes 0xFFFF8000. Rebuilt on each present,
    // so a palette change shows at the next one.
    for (int i = 0; i < 256; i++)
        colour[i] = 0xFF000000u | uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 |
                    rgb[3 * i + 2];
    void *texels = nullptr;
    int texPitch = 0;
    if (SDL_LockTexture(p->texture, nullptr, &texels, &texPitch) != 0) return 0;
    for (int y = 0; y < p->height; y++) {
        uint32_t *out = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(texels) + y * texPitch);
        int x = 0;
        if (y < height) {
            const uint8_t *in = pixels + size_t(y) * pitch;
            for (; x < width; x++) out[x] = colour[in[x]];
        }
        // Locked texels need not hold the previous picture, so what the new one does not cover is
        // written black.
        for (; x < p->width; x++) out[x] = 0xFF000000u;
    }
    SDL_UnlockTexture(p->texture);
    SDL_RenderClear(p->renderer);
    SDL_RenderCopy(p->renderer, p->texture, nullptr, nullptr);
    SDL_RenderPresent(p->renderer);
    return height;
}
}  // namespace

const portPageDriver portsdl_page = {.create = create, .release = release, .present = present};
