// SDL back end of the window, window page and input services.
#include <SDL.h>

#include <cstdlib>

#include "port/debug.h"
#include "port/input.h"
#include "port/portint.h"
#include "port/window.h"

// Translates between SDL and the port layer: SDL events become port messages, and 8-bit paletted
// frames become pictures in an SDL window. The pump drains SDL's event queue into
// portWindow_PostMessage, mapping scancodes to port keys on the way. A page pairs the window's
// renderer with a streaming texture of fixed size; each present expands the pixels through the
// palette into that texture and lets the renderer scale it. The renderer belongs to the window and
// outlives the page, so a page must be released before its window is destroyed, which takes
// renderer and textures with it.
struct portsdlPage {
    SDL_Renderer *renderer;
    SDL_Texture *texture;
    int width;
    int height;
};

namespace {
// SDL scancodes to the input layer's key numbers.
int keyFromScancode(SDL_Scancode s) {
    // Relies on both numberings running without gaps from 1 to 9: SDL_SCANCODE_3 gives PORT_KEY_1
    // + 2. SDL places 0 after 9, so that key has its own case below.
    if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9) return PORT_KEY_1 + (s - SDL_SCANCODE_1);
    // The run stops at F10; F11 and F12 are mapped singly in the switch.
    if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F10) return PORT_KEY_F1 + (s - SDL_SCANCODE_F1);
    switch (s) {
    case SDL_SCANCODE_ESCAPE: return PORT_KEY_ESCAPE;
    case SDL_SCANCODE_0: return PORT_KEY_0;
    case SDL_SCANCODE_MINUS: return PORT_KEY_MINUS;
    case SDL_SCANCODE_EQUALS: return PORT_KEY_EQUALS;
    case SDL_SCANCODE_BACKSPACE: return PORT_KEY_BACKSPACE;
    case SDL_SCANCODE_TAB: return PORT_KEY_TAB;
    case SDL_SCANCODE_Q: return PORT_KEY_Q;
    case SDL_SCANCODE_W: return PORT_KEY_W;
    case SDL_SCANCODE_E: return PORT_KEY_E;
    case SDL_SCANCODE_R: return PORT_KEY_R;
    case SDL_SCANCODE_T: return PORT_KEY_T;
    case SDL_SCANCODE_Y: return PORT_KEY_Y;
    case SDL_SCANCODE_U: return PORT_KEY_U;
    case SDL_SCANCODE_I: return PORT_KEY_I;
    case SDL_SCANCODE_O: return PORT_KEY_O;
    case SDL_SCANCODE_P: return PORT_KEY_P;
    case SDL_SCANCODE_RETURN: return PORT_KEY_RETURN;
    case SDL_SCANCODE_LCTRL: return PORT_KEY_LCONTROL;
    case SDL_SCANCODE_A: return PORT_KEY_A;
    case SDL_SCANCODE_S: return PORT_KEY_S;
    case SDL_SCANCODE_D: return PORT_KEY_D;
    case SDL_SCANCODE_F: return PORT_KEY_F;
    case SDL_SCANCODE_G: return PORT_KEY_G;
    case SDL_SCANCODE_H: return PORT_KEY_H;
    case SDL_SCANCODE_J: return PORT_KEY_J;
    case SDL_SCANCODE_K: return PORT_KEY_K;
    case SDL_SCANCODE_L: return PORT_KEY_L;
    case SDL_SCANCODE_LSHIFT: return PORT_KEY_LSHIFT;
    case SDL_SCANCODE_Z: return PORT_KEY_Z;
    case SDL_SCANCODE_X: return PORT_KEY_X;
    case SDL_SCANCODE_C: return PORT_KEY_C;
    case SDL_SCANCODE_V: return PORT_KEY_V;
    case SDL_SCANCODE_B: return PORT_KEY_B;
    case SDL_SCANCODE_N: return PORT_KEY_N;
    case SDL_SCANCODE_M: return PORT_KEY_M;
    case SDL_SCANCODE_RSHIFT: return PORT_KEY_RSHIFT;
    case SDL_SCANCODE_LALT: return PORT_KEY_LALT;
    case SDL_SCANCODE_SPACE: return PORT_KEY_SPACE;
    case SDL_SCANCODE_F11: return PORT_KEY_F11;
    case SDL_SCANCODE_F12: return PORT_KEY_F12;
    case SDL_SCANCODE_RCTRL: return PORT_KEY_RCONTROL;
    case SDL_SCANCODE_RALT: return PORT_KEY_RALT;
    case SDL_SCANCODE_HOME: return PORT_KEY_HOME;
    case SDL_SCANCODE_UP: return PORT_KEY_UP;
    case SDL_SCANCODE_PAGEUP: return PORT_KEY_PRIOR;
    case SDL_SCANCODE_LEFT: return PORT_KEY_LEFT;
    case SDL_SCANCODE_RIGHT: return PORT_KEY_RIGHT;
    case SDL_SCANCODE_END: return PORT_KEY_END;
    case SDL_SCANCODE_DOWN: return PORT_KEY_DOWN;
    case SDL_SCANCODE_PAGEDOWN: return PORT_KEY_NEXT;
    case SDL_SCANCODE_INSERT: return PORT_KEY_INSERT;
    case SDL_SCANCODE_DELETE: return PORT_KEY_DELETE;
    // Negative marks a key without a port number; the pump posts nothing for it.
    default: return -1;
    }
}
}  // namespace

SDL_Window *portsdl_CreateWindow(const char *title, int width, int height, bool fullscreen) {
    if (!portsdl_InitVideo()) return nullptr;
    // The desktop variant of full screen keeps the current display mode, so width and height then
    // don't set the screen's resolution.
    Uint32 flags = SDL_WINDOW_RESIZABLE | (fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_Window *w = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                     height, flags);
    if (!w) portDebug_Print("port: cannot create a window (%s)\n", SDL_GetError());
    return w;
}

void portsdl_DestroyWindow(SDL_Window *window) { SDL_DestroyWindow(window); }
void portsdl_SetTitle(SDL_Window *window, const char *title) { SDL_SetWindowTitle(window, title); }

bool portsdl_SetFullscreen(SDL_Window *window, bool fullscreen) {
    // SDL returns 0 for success, hence the comparison. Passing 0 as the flags means windowed.
    return SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
}

void portsdl_PumpMessages() {
    SDL_Event e;
    // Empties SDL's queue without waiting, so one pump delivers everything that has arrived so
    // far.
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // Scancodes name physical positions, so the mapping does not shift with the user's
            // keyboard layout. Held keys repeat as further SDL_KEYDOWN events and are posted
            // again.
            int key = keyFromScancode(e.key.keysym.scancode);
            if (key >= 0)
                portWindow_PostMessage(e.type == SDL_KEYDOWN ? PORT_MSG_KEYDOWN : PORT_MSG_KEYUP,
                                       key, 0);
            break;
        }
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
                portWindow_PostMessage(PORT_MSG_ACTIVATE, 0, 1);
            else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                portWindow_PostMessage(PORT_MSG_ACTIVATE, 0, 0);
            else if (e.window.event == SDL_WINDOWEVENT_CLOSE)
                portWindow_PostMessage(PORT_MSG_CLOSE, 0, 0);
            break;
        // Posted as a close request, not PORT_MSG_QUIT, which is the application's own. SDL by
        // default also sends SDL_QUIT when the last window is closed, so one click can queue
        // PORT_MSG_CLOSE twice.
        case SDL_QUIT: portWindow_PostMessage(PORT_MSG_CLOSE, 0, 0); break;
        default: break;
        }
    }
}

uint32_t portsdl_Mouse(int *x, int *y) {
    int mx = 0, my = 0;
    // Gives the state as of the last event pump, relative to the focused window, so it only
    // advances while messages are being pumped.
    Uint32 b = SDL_GetMouseState(&mx, &my);
    if (x) *x = mx;
    if (y) *y = my;
    // Bits are left 1, right 2, middle 4, which differs from SDL's left, middle, right order. Left
    // and middle held together give 5.
    return (b & SDL_BUTTON_LMASK ? 1u : 0u) | (b & SDL_BUTTON_RMASK ? 2u : 0u) |
           (b & SDL_BUTTON_MMASK ? 4u : 0u);
}

portsdlPage *portsdl_CreatePage(SDL_Window *window, int width, int height) {
    portsdlPage *p = static_cast<portsdlPage *>(calloc(1, sizeof(portsdlPage)));
    if (!p) return nullptr;
    // A window can have only one renderer, and it stays after a page is released, so a later page
    // must pick up the existing one. Otherwise SDL's default choice is tried, then software.
    p->renderer = SDL_GetRenderer(window);
    if (!p->renderer) p->renderer = SDL_CreateRenderer(window, -1, 0);
    if (!p->renderer) p->renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (p->renderer)
        p->texture = SDL_CreateTexture(p->renderer, SDL_PIXELFORMAT_ARGB8888,
                                       SDL_TEXTUREACCESS_STREAMING, width, height);
    // Catches both failures: without a renderer the texture is still null from calloc. Only the
    // record is freed, as a renderer made above stays with the window.
    if (!p->texture) {
        portDebug_Print("port: cannot create the window page (%s)\n", SDL_GetError());
        free(p);
        return nullptr;
    }
    // Scale to the window with the aspect kept (bars where it does not fit).
    SDL_RenderSetLogicalSize(p->renderer, width, height);
    // This colour stays set on the renderer, so the clear in portsdl_PresentPage also paints
    // black.
    SDL_SetRenderDrawColor(p->renderer, 0, 0, 0, 255);
    SDL_RenderClear(p->renderer);
    SDL_RenderPresent(p->renderer);
    p->width = width;
    p->height = height;
    return p;
}

void portsdl_ReleasePage(portsdlPage *page) {
    SDL_DestroyTexture(page->texture);
    free(page);
}

int portsdl_PresentPage(portsdlPage *page, const uint8_t *pixels, int width, int height, int pitch,
                        const uint8_t rgb[768]) {
    // Rebuilt on each present, so palette changes show with the next frame. Entries match the
    // texture's ARGB8888 format with full alpha: 255, 128, 0 becomes 0xFFFF8000.
    uint32_t colour[256];
    for (int i = 0; i < 256; i++)
        colour[i] = 0xFF000000u | uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 |
                    rgb[3 * i + 2];
    void *texels = nullptr;
    int texPitch = 0;
    // A locked streaming texture need not hold its previous contents, so the loops below write
    // each texel of the page, black where the frame doesn't reach.
    if (SDL_LockTexture(page->texture, nullptr, &texels, &texPitch) != 0) return 0;
    for (int y = 0; y < page->height; y++) {
        // texPitch counts bytes and may exceed width * 4, so the row is found on a byte pointer
        // before the cast.
        uint32_t *out = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(texels) + y * texPitch);
        int x = 0;
        if (y < height) {
            const uint8_t *in = pixels + size_t(y) * pitch;
            // This loop is bounded by the frame's width alone, so width must not exceed
            // page->width. A 320-wide frame on a 640-wide page leaves x at 320 for the black fill.
            for (; x < width; x++) out[x] = colour[in[x]];
        }
        for (; x < page->width; x++) out[x] = 0xFF000000u;
    }
    SDL_UnlockTexture(page->texture);
    // The back buffer is undefined after a present, so the bars around the scaled page need
    // clearing each time.
    SDL_RenderClear(page->renderer);
    SDL_RenderCopy(page->renderer, page->texture, nullptr, nullptr);
    SDL_RenderPresent(page->renderer);
    // The frame's height signals success; 0 means the texture could not be locked and nothing was
    // shown.
    return height;
}
