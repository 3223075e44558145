// SDL window: a resizable SDL window; its events become port messages.
#include "port/debug.h"
#include "port/driver.h"
#include "port/input.h"
#include "port/sdl/sdl.h"

namespace {
SDL_Window *sdlWindow(const portWindow *window) {
    return static_cast<SDL_Window *>(window->driverData);
}

bool create(portWindow *window) {
    if (!portsdl_InitVideo()) return false;
    Uint32 flags = SDL_WINDOW_RESIZABLE | (window->fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_Window *w = SDL_CreateWindow(window->title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     window->width, window->height, flags);
    if (!w) {
        portDebug_Print("port: cannot create a window (%s)\n", SDL_GetError());
        return false;
    }
    window->driverData = w;
    return true;
}

void destroy(portWindow *window) { SDL_DestroyWindow(sdlWindow(window)); }
void setTitle(portWindow *window) { SDL_SetWindowTitle(sdlWindow(window), window->title); }

bool setFullscreen(portWindow *window, bool fullscreen) {
    Uint32 flags = fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0;
    return SDL_SetWindowFullscreen(sdlWindow(window), flags) == 0;
}

void raise(portWindow *window) {
    SDL_Window *w = sdlWindow(window);
    if (SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(w);
    SDL_RaiseWindow(w);
}

void show(portWindow *window, bool shown) {
    if (shown) SDL_ShowWindow(sdlWindow(window));
    else SDL_HideWindow(sdlWindow(window));
}

void pump() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            portsdl_InputEvent(e);
            int key = portsdl_KeyFromScancode(e.key.keysym.scancode);
            if (key >= 0)
                portWindow_PostMessage(e.type == SDL_KEYDOWN ? PORT_MSG_KEYDOWN : PORT_MSG_KEYUP,
                                       key, 0);
            break;
        }
        case SDL_MOUSEMOTION:
        case SDL_MOUSEWHEEL:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: portsdl_InputEvent(e); break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
                portWindow_PostMessage(PORT_MSG_ACTIVATE, 0, 1);
            else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                portWindow_PostMessage(PORT_MSG_ACTIVATE, 0, 0);
            else if (e.window.event == SDL_WINDOWEVENT_CLOSE)
                portWindow_PostMessage(PORT_MSG_CLOSE, 0, 0);
            break;
        case SDL_QUIT: portWindow_PostMessage(PORT_MSG_CLOSE, 0, 0); break;
        default: break;
        }
    }
}
}  // namespace

SDL_Window *portsdl_MainWindow() {
    portWindow *w = portWindow_Main();
    return w && w->drivers->window == &portsdl_window ? sdlWindow(w) : nullptr;
}

const portWindowDriver portsdl_window = {
    .create = create,
    .destroy = destroy,
    .setTitle = setTitle,
    .setFullscreen = setFullscreen,
    .pump = pump,
    .raise = raise,
    .show = show,
};
