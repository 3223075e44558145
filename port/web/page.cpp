// Browser window page: the 8-bit picture is converted through the palette
// into RGBA and drawn on the canvas with putImageData. The canvas keeps the
// page's size; the page's style scales it to fit with its aspect kept.
#include <cstdlib>

#include "port/debug.h"
#include "port/driver.h"
#include "port/web/web.h"

namespace {
struct WebPage {
    uint32_t *rgba;  // width x height, bytes red, green, blue, alpha
};

EM_JS(int, portweb_page_open, (int width, int height), {
    return Module["portWeb"].openPage(width, height) ? 1 : 0;
});
EM_JS(void, portweb_page_show, (const uint32_t *rgba, int width, int height), {
    Module["portWeb"].showPage(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
});

bool create(portPage *page) {
    if (!portweb_page_open(page->width, page->height)) {
        portDebug_Print("port: the page has no canvas to draw on\n");
        return false;
    }
    WebPage *p = static_cast<WebPage *>(calloc(1, sizeof(WebPage)));
    if (!p) return false;
    p->rgba = static_cast<uint32_t *>(calloc(size_t(page->width) * size_t(page->height), 4));
    if (!p->rgba) {
        free(p);
        return false;
    }
    for (size_t i = 0, n = size_t(page->width) * size_t(page->height); i < n; i++) p->rgba[i] = 0xFF000000u;
    portweb_page_show(p->rgba, page->width, page->height);
    page->driverData = p;
    return true;
}

void release(portPage *page) {
    WebPage *p = static_cast<WebPage *>(page->driverData);
    free(p->rgba);
    free(p);
}

int present(portPage *page, const uint8_t *pixels, int width, int height, int pitch) {
    WebPage *p = static_cast<WebPage *>(page->driverData);
    const uint8_t *rgb = page->palette;
    // Wasm is little-endian: red is the lowest byte.
    uint32_t colour[256];
    for (int i = 0; i < 256; i++)
        colour[i] = 0xFF000000u | uint32_t(rgb[3 * i + 2]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i];
    for (int y = 0; y < page->height; y++) {
        uint32_t *out = p->rgba + size_t(y) * size_t(page->width);
        int x = 0;
        if (y < height) {
            const uint8_t *in = pixels + size_t(y) * size_t(pitch);
            for (; x < width; x++) out[x] = colour[in[x]];
        }
        for (; x < page->width; x++) out[x] = 0xFF000000u;
    }
    portweb_page_show(p->rgba, page->width, page->height);
    return height;
}
}  // namespace

const portPageDriver portweb_page = {.create = create, .release = release, .present = present};
