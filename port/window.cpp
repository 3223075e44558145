// The window, message queue, window page and input services: what both back
// ends share (the queue, key state, palettes, capture) and the headless back
// end. The SDL parts are in window_sdl.cpp.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "port/clock.h"
#include "port/input.h"
#include "port/page.h"
#include "port/port.h"
#include "port/portint.h"
#include "port/window.h"

struct portWindow {
    char title[256];
    int width;
    int height;
    bool fullscreen;
    SDL_Window *sdl;  // null when headless
};

struct portPage {
    portWindow *window;
    int width;
    int height;
    uint8_t palette[768];
    portsdlPage *sdl;  // null when headless
};

namespace {
constexpr int kQueueSize = 256;

std::mutex queueLock;
portMessage queue[kQueueSize];
int queueHead = 0;
int queueCount = 0;

portWindow *mainWindow = nullptr;

bool keyDown[PORT_NUM_KEYS];

portPageCapture captureHook = nullptr;
void *captureContext = nullptr;
uint32_t numPresented = 0;

void pump() {
    if (mainWindow && mainWindow->sdl) portsdl_PumpMessages();
}
}  // namespace

// ---- window ---------------------------------------------------------------

portWindow *portWindow_Create(const char *title, int width, int height, bool fullscreen) {
    if (mainWindow || width <= 0 || height <= 0) return nullptr;
    portWindow *w = static_cast<portWindow *>(calloc(1, sizeof(portWindow)));
    if (!w) return nullptr;
    snprintf(w->title, sizeof w->title, "%s", title ? title : "");
    w->width = width;
    w->height = height;
    w->fullscreen = fullscreen;
    if (!port_IsHeadless()) {
        w->sdl = portsdl_CreateWindow(w->title, width, height, fullscreen);
        if (!w->sdl) {
            free(w);
            return nullptr;
        }
    }
    mainWindow = w;
    portInput_Flush();
    return w;
}

void portWindow_Destroy(portWindow *window) {
    if (!window) return;
    if (window->sdl) portsdl_DestroyWindow(window->sdl);
    if (window == mainWindow) mainWindow = nullptr;
    free(window);
}

portWindow *portWindow_Main() { return mainWindow; }

SDL_Window *portsdl_MainWindow() { return mainWindow ? mainWindow->sdl : nullptr; }

void portWindow_SetTitle(portWindow *window, const char *title) {
    if (!window) return;
    snprintf(window->title, sizeof window->title, "%s", title ? title : "");
    if (window->sdl) portsdl_SetTitle(window->sdl, window->title);
}

const char *portWindow_Title(const portWindow *window) { return window ? window->title : ""; }

bool portWindow_SetFullscreen(portWindow *window, bool fullscreen) {
    if (!window) return false;
    if (window->sdl && !portsdl_SetFullscreen(window->sdl, fullscreen)) return false;
    window->fullscreen = fullscreen;
    return true;
}

bool portWindow_IsFullscreen(const portWindow *window) { return window && window->fullscreen; }

bool portWindow_PeekMessage(portMessage *message, bool remove) {
    pump();
    std::lock_guard<std::mutex> hold(queueLock);
    if (queueCount == 0) return false;
    if (message) *message = queue[queueHead];
    if (remove) {
        queueHead = (queueHead + 1) % kQueueSize;
        queueCount--;
    }
    return true;
}

bool portWindow_WaitMessage(portMessage *message, uint32_t timeoutMs) {
    uint32_t start = portClock_Ms();
    for (;;) {
        if (portWindow_PeekMessage(message, true)) return true;
        uint32_t waited = portClock_Ms() - start;
        if (waited >= timeoutMs) return false;
        uint32_t step = timeoutMs - waited;
        portClock_Sleep(step < 5 ? step : 5);
    }
}

void portWindow_PostMessage(int kind, int key, int active) {
    portinput_Note(kind, key);
    std::lock_guard<std::mutex> hold(queueLock);
    if (queueCount == kQueueSize) {
        // A full queue drops its oldest message; quit and close must not be lost.
        queueHead = (queueHead + 1) % kQueueSize;
        queueCount--;
    }
    portMessage &m = queue[(queueHead + queueCount) % kQueueSize];
    m.kind = kind;
    m.key = key;
    m.active = active;
    m.time = portClock_Ms();
    queueCount++;
}

void portWindow_PostQuit() { portWindow_PostMessage(PORT_MSG_QUIT, 0, 0); }

// ---- input ----------------------------------------------------------------

void portinput_Note(int kind, int key) {
    if (key < 0 || key >= PORT_NUM_KEYS) return;
    if (kind == PORT_MSG_KEYDOWN) keyDown[key] = true;
    if (kind == PORT_MSG_KEYUP) keyDown[key] = false;
}

bool portInput_KeyDown(int key) {
    pump();
    return key >= 0 && key < PORT_NUM_KEYS && keyDown[key];
}

uint32_t portInput_Mouse(int *x, int *y) {
    if (mainWindow && mainWindow->sdl) return portsdl_Mouse(x, y);
    if (x) *x = 0;
    if (y) *y = 0;
    return 0;
}

void portInput_Flush() { memset(keyDown, 0, sizeof keyDown); }

// ---- window page ----------------------------------------------------------

void portPage_SystemPalette(uint8_t rgb[768]) {
    // A grey ramp: index 0 black, 255 white.
    for (int i = 0; i < 256; i++) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = uint8_t(i);
}

portPage *portPage_Create(portWindow *window, int width, int height) {
    if (!window || width <= 0 || height <= 0) return nullptr;
    portPage *p = static_cast<portPage *>(calloc(1, sizeof(portPage)));
    if (!p) return nullptr;
    p->window = window;
    p->width = width;
    p->height = height;
    portPage_SystemPalette(p->palette);
    if (window->sdl) {
        p->sdl = portsdl_CreatePage(window->sdl, width, height);
        if (!p->sdl) {
            free(p);
            return nullptr;
        }
    }
    return p;
}

void portPage_Release(portPage *page) {
    if (!page) return;
    if (page->sdl) portsdl_ReleasePage(page->sdl);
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
    if (page->sdl) return portsdl_PresentPage(page->sdl, pixels, width, height, pitch, page->palette);
    return height;
}

void portPage_SetCaptureHook(portPageCapture hook, void *context) {
    captureHook = hook;
    captureContext = context;
}

uint32_t portPage_PresentCount() { return numPresented; }
