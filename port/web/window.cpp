// Browser window: the page's <canvas>. The page's keyboard and focus events
// become port messages as they arrive; full screen is the canvas's.
#include <cstring>

#include "port/clock.h"
#include "port/driver.h"
#include "port/input.h"
#include "port/web/web.h"

namespace {
EM_JS(int, portweb_canvas_ready, (), {
    var w = Module["portWeb"];
    return w && w.canvas() ? 1 : 0;
});
EM_JS(void, portweb_set_title, (const char *title), { document.title = UTF8ToString(title); });
EM_JS(int, portweb_set_fullscreen, (int on), { return Module["portWeb"].setFullscreen(on) ? 1 : 0; });
EM_JS(int, portweb_is_fullscreen, (), { return Module["portWeb"].isFullscreen() ? 1 : 0; });

// Keys that would scroll the page are kept from it; everything else (the
// browser's own shortcuts among them) also reaches the browser.
bool keepFromPage(int key) {
    return key == PORT_KEY_SPACE || key == PORT_KEY_UP || key == PORT_KEY_DOWN || key == PORT_KEY_LEFT ||
           key == PORT_KEY_RIGHT;
}

EM_BOOL onKey(int type, const EmscriptenKeyboardEvent *e, void *) {
    if (e->ctrlKey || e->altKey || e->metaKey) return EM_FALSE;
    int key = portweb_KeyFromCode(e->code);
    if (key < 0) return EM_FALSE;
    portWindow_PostMessage(type == EMSCRIPTEN_EVENT_KEYDOWN ? PORT_MSG_KEYDOWN : PORT_MSG_KEYUP, key, 0);
    if (!e->repeat) portInput_PostKey(key, type == EMSCRIPTEN_EVENT_KEYDOWN, portClock_Ms());
    return keepFromPage(key) ? EM_TRUE : EM_FALSE;
}

EM_BOOL onFocus(int type, const EmscriptenFocusEvent *, void *) {
    portWindow_PostMessage(PORT_MSG_ACTIVATE, 0, type == EMSCRIPTEN_EVENT_FOCUS ? 1 : 0);
    return EM_FALSE;
}

void listen(bool on) {
    const char *target = EMSCRIPTEN_EVENT_TARGET_WINDOW;
    emscripten_set_keydown_callback(target, nullptr, EM_FALSE, on ? onKey : nullptr);
    emscripten_set_keyup_callback(target, nullptr, EM_FALSE, on ? onKey : nullptr);
    emscripten_set_focus_callback(target, nullptr, EM_FALSE, on ? onFocus : nullptr);
    emscripten_set_blur_callback(target, nullptr, EM_FALSE, on ? onFocus : nullptr);
}

bool create(portWindow *window) {
    if (!portweb_canvas_ready()) return false;
    listen(true);
    portweb_InputAttach();
    portweb_set_title(window->title);
    if (window->fullscreen) portweb_set_fullscreen(1);
    return true;
}

void destroy(portWindow *) {
    listen(false);
    portweb_InputDetach();
}

void setTitle(portWindow *window) { portweb_set_title(window->title); }

bool setFullscreen(portWindow *, bool fullscreen) { return portweb_set_fullscreen(fullscreen) != 0; }

// Events arrive by themselves; the pump keeps what the browser changed on
// its own (the user may leave full screen with Escape) and feeds the sound.
void pump() {
    if (portWindow *w = portWindow_Main()) w->fullscreen = portweb_is_fullscreen() != 0;
    portweb_ServiceSound();
}
}  // namespace

const portWindowDriver portweb_window = {
    .create = create,
    .destroy = destroy,
    .setTitle = setTitle,
    .setFullscreen = setFullscreen,
    .pump = pump,
    .raise = nullptr,  // the page is where the user put it
    .show = nullptr,
};
