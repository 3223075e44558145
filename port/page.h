// The window page: an 8-bit picture shown in the main window through a
// 256-entry palette, scaled to fit the window with its aspect kept (whole
// screen or windowed). The headless page shows nothing but can hand every
// presented picture to a capture hook.
#pragma once
#include <cstdint>

struct portWindow;
struct portPage;

// A page of width x height pixels for `window`; null without a window or
// for a size that is not positive.
portPage *portPage_Create(portWindow *window, int width, int height);
void portPage_Release(portPage *page);

// The palette the page starts with: 256 entries of red, green, blue.
void portPage_SystemPalette(uint8_t rgb[768]);
// Selects and realises a whole palette (256 x red, green, blue).
void portPage_SetPalette(portPage *page, const uint8_t rgb[768]);
void portPage_GetPalette(const portPage *page, uint8_t rgb[768]);

// Shows `height` rows of `width` 8-bit pixels, `pitch` bytes apart, mapped
// through the page's palette, at the top left of the page. Returns the
// number of rows shown, 0 when nothing could be shown.
int portPage_Present(portPage *page, const uint8_t *pixels, int width, int height, int pitch);

// Called with every presented picture (both back ends), on the calling thread.
typedef void (*portPageCapture)(const uint8_t *pixels, int width, int height, int pitch,
                                const uint8_t rgb[768], uint32_t timeMs, void *context);
void portPage_SetCaptureHook(portPageCapture hook, void *context);
// Pictures presented since start-up.
uint32_t portPage_PresentCount();
