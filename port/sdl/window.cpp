// SDL window: a resizable SDL window; its events become port messages.
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

#include "port/debug.h"
#include "port/driver.h"
#include "port/input.h"
#include "port/sdl/sdl.h"

namespace {
// Creates and drives an SDL window for the port layer and chooses the renderer its pictures are
// drawn with. The SDL_Window is kept in the portWindow's driverData, and the other window calls
// cast it back from there. pump drains SDL's queue, passing key and mouse events to the input
// service and posting key, focus and close messages. Page and surface code share one renderer per
// window through portsdl_WindowRenderer.
SDL_Window *sdlWindow(const portWindow *window) {
    return static_cast<SDL_Window *>(window->driverData);
}

bool create(portWindow *window) {
    if (!portsdl_InitVideo()) return false;
    // Desktop full screen covers the desktop at its present size, without switching the display
    // mode.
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
    // A minimised window has to be restored before it can come to the front.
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
            // The input service gets the key event whether or not it translates; a message is
            // posted only for keys the port numbering has, since others give -1.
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

namespace {

// True when the renderer draws through OpenGL rasterised in software.
bool softwareOpenGL(SDL_Renderer *renderer) {
    SDL_RendererInfo info;
    // The prefix also takes in opengles and opengles2. Another driver, or a failed query, counts
    // as not software OpenGL, so the caller keeps the renderer.
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name || strncmp(info.name, "opengl", 6) != 0)
        return false;
    // The renderer's context is current once it is made.
    using GetString = const unsigned char *(SDLCALL *)(unsigned);
    // Looked up at run time, so this code needs no link to an OpenGL library.
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char *name = getString ? getString(0x1F01 /* GL_RENDERER */) : nullptr;
    if (!name) return false;
    std::string lower(reinterpret_cast<const char *>(name));
    // Lower case makes the search ignore case, so "Software Rasterizer" is found too. The cast
    // keeps tolower's argument in its valid range for bytes above 127.
    for (char &c : lower) c = char(tolower(static_cast<unsigned char>(c)));
    for (const char *rasteriser : {"llvmpipe", "softpipe", "software rasterizer", "swrast"})
        if (lower.find(rasteriser) != std::string::npos) return true;
    return false;
}

// A graphics card the OpenGL drivers could use (kernel DRM devices, or the
// proprietary NVIDIA driver's).
bool graphicsCard() { return access("/dev/dri", F_OK) == 0 || access("/dev/nvidiactl", F_OK) == 0; }

}  // namespace

SDL_Renderer *portsdl_WindowRenderer(SDL_Window *window) {
    if (!window) return nullptr;
    // SDL allows one renderer per window, so a second caller must get the one already made.
    if (SDL_Renderer *existing = SDL_GetRenderer(window)) return existing;
    // A driver named by hint or environment variable skips both the card test and the software
    // OpenGL check.
    const bool chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
    // Without a graphics card OpenGL can only be rasterised in software:
    // not even tried then (loading it costs tens of megabytes).
    SDL_Renderer *renderer = nullptr;
    if (chosen || graphicsCard()) {
        renderer = SDL_CreateRenderer(window, -1, 0);
        if (renderer && !chosen && softwareOpenGL(renderer)) {
            SDL_DestroyRenderer(renderer);
            renderer = nullptr;
        }
    }
    if (!renderer) {
        // The software renderer's window surface straight to the display,
        // not through OpenGL again.
        if (!chosen) SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
        // Also reached when a chosen driver could not be created. The hint above has to come
        // first, because SDL consults it when it sets up the window surface.
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!renderer) portDebug_Print("port: no renderer for the window (%s)\n", SDL_GetError());
    return renderer;
}

SDL_Window *portsdl_MainWindow() {
    portWindow *w = portWindow_Main();
    // The drivers are compared before the cast, since another back end's driverData need not be an
    // SDL_Window.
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
