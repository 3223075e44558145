// The window page: the palette, clipping to the page and the capture hook
// are the same for every back end; showing the picture is the back end's.
#include "port/page.h"

#include <cstdlib>
#include <cstring>

#include "port/clock.h"
#include "port/driver.h"

namespace {
portPageCapture captureHook = nullptr;
void *captureContext = nullptr;
uint32_t numPresented = 0;
}  // namespace

void portPage_SystemPalette(uint8_t rgb[768]) {
    // A grey ramp: index 0 black, 255 white.
    for (int i = 0; i < 256; i++) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = uint8_t(i);
}

portPage *portPage_Create(portWindow *window, int width, int height) {
    if (!window || width <= 0 || height <= 0) return nullptr;
    portPage *p = static_cast<portPage *>(calloc(1, sizeof(portPage)));
    if (!p) return nullptr;
    p->drivers = window->drivers;
    p->window = window;
    p->width = width;
    p->height = height;
    portPage_SystemPalette(p->palette);
    if (!p->drivers->page->create(p)) {
        free(p);
        return nullptr;
    }
    return p;
}

void portPage_Release(portPage *page) {
    if (!page) return;
    page->drivers->page->release(page);
    free(page);
}

void portPage_SetPalette(portPage *page, const uint8_t rgb[768]) {
    if (page && rgb) memcpy(page->palette, rgb, 768);
}

void portPage_GetPalette(const portPage *page, uint8_t rgb[768]) {
    if (page) memcpy(rgb, page->palette, 768);
    else portPage_SystemPalette(rgb);
}

int portPage_Present(portPage *page, const uint8_t *pixels, int width, int height, int pitch) {
    if (!page || !pixels || width <= 0 || height <= 0 || pitch < width) return 0;
    // What lies outside the page is not shown.
    if (width > page->width) width = page->width;
    if (height > page->height) height = page->height;
    numPresented++;
    if (captureHook)
        captureHook(pixels, width, height, pitch, page->palette, portClock_Ms(), captureContext);
    return page->drivers->page->present(page, pixels, width, height, pitch);
}

void portPage_SetCaptureHook(portPageCapture hook, void *context) {
    captureHook = hook;
    captureContext = context;
}

uint32_t portPage_PresentCount() { return numPresented; }
