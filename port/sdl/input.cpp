// SDL input: key numbering from SDL scancodes, and the mouse.
#include "port/driver.h"
#include "port/input.h"
#include "port/sdl/sdl.h"

int portsdl_KeyFromScancode(SDL_Scancode s) {
    if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9) return PORT_KEY_1 + (s - SDL_SCANCODE_1);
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
    default: return -1;
    }
}

namespace {
uint32_t mouse(int *x, int *y) {
    int mx = 0, my = 0;
    Uint32 b = SDL_GetMouseState(&mx, &my);
    if (x) *x = mx;
    if (y) *y = my;
    return (b & SDL_BUTTON_LMASK ? 1u : 0u) | (b & SDL_BUTTON_RMASK ? 2u : 0u) |
           (b & SDL_BUTTON_MMASK ? 4u : 0u);
}
}  // namespace

const portInputDriver portsdl_input = {.mouse = mouse};
