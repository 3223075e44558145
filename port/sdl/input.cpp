// SDL input: key numbering from SDL scancodes, the mouse, the pointer and
// the joysticks.
#include <cstring>

#include "port/clock.h"
#include "port/driver.h"
#include "port/input.h"
#include "port/sdl/sdl.h"

namespace {
// Every key of a PC keyboard (and the usual extra keys) by its SDL scancode.
const struct {
    // Scancodes name a key by its place on the keyboard, not by the character it types, so a
    // change of keyboard layout does not change which port key an entry gives.
    SDL_Scancode scancode;
    // Not unique: two scancodes may share one port key, as the two mute scancodes do, so the table
    // can only be read from scancode to key.
    int key;
} kKeyTable[] = {
    {SDL_SCANCODE_ESCAPE, PORT_KEY_ESCAPE},
    {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03}, {SDL_SCANCODE_3, 0x04}, {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08}, {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A}, {SDL_SCANCODE_0, PORT_KEY_0},
    {SDL_SCANCODE_MINUS, PORT_KEY_MINUS}, {SDL_SCANCODE_EQUALS, PORT_KEY_EQUALS},
    {SDL_SCANCODE_BACKSPACE, PORT_KEY_BACKSPACE}, {SDL_SCANCODE_TAB, PORT_KEY_TAB},
    {SDL_SCANCODE_Q, PORT_KEY_Q}, {SDL_SCANCODE_W, PORT_KEY_W}, {SDL_SCANCODE_E, PORT_KEY_E},
    {SDL_SCANCODE_R, PORT_KEY_R}, {SDL_SCANCODE_T, PORT_KEY_T}, {SDL_SCANCODE_Y, PORT_KEY_Y},
    {SDL_SCANCODE_U, PORT_KEY_U}, {SDL_SCANCODE_I, PORT_KEY_I}, {SDL_SCANCODE_O, PORT_KEY_O},
    {SDL_SCANCODE_P, PORT_KEY_P}, {SDL_SCANCODE_LEFTBRACKET, PORT_KEY_LBRACKET},
    {SDL_SCANCODE_RIGHTBRACKET, PORT_KEY_RBRACKET}, {SDL_SCANCODE_RETURN, PORT_KEY_RETURN},
    {SDL_SCANCODE_LCTRL, PORT_KEY_LCONTROL},
    {SDL_SCANCODE_A, PORT_KEY_A}, {SDL_SCANCODE_S, PORT_KEY_S}, {SDL_SCANCODE_D, PORT_KEY_D},
    {SDL_SCANCODE_F, PORT_KEY_F}, {SDL_SCANCODE_G, PORT_KEY_G}, {SDL_SCANCODE_H, PORT_KEY_H},
    {SDL_SCANCODE_J, PORT_KEY_J}, {SDL_SCANCODE_K, PORT_KEY_K}, {SDL_SCANCODE_L, PORT_KEY_L},
    {SDL_SCANCODE_SEMICOLON, PORT_KEY_SEMICOLON}, {SDL_SCANCODE_APOSTROPHE, PORT_KEY_APOSTROPHE},
    {SDL_SCANCODE_GRAVE, PORT_KEY_GRAVE}, {SDL_SCANCODE_LSHIFT, PORT_KEY_LSHIFT},
    {SDL_SCANCODE_BACKSLASH, PORT_KEY_BACKSLASH},
    // The ISO keyboard's key left of Return sits where the backslash key does.
    {SDL_SCANCODE_NONUSHASH, PORT_KEY_BACKSLASH},
    {SDL_SCANCODE_Z, PORT_KEY_Z}, {SDL_SCANCODE_X, PORT_KEY_X}, {SDL_SCANCODE_C, PORT_KEY_C},
    {SDL_SCANCODE_V, PORT_KEY_V}, {SDL_SCANCODE_B, PORT_KEY_B}, {SDL_SCANCODE_N, PORT_KEY_N},
    {SDL_SCANCODE_M, PORT_KEY_M}, {SDL_SCANCODE_COMMA, PORT_KEY_COMMA},
    {SDL_SCANCODE_PERIOD, PORT_KEY_PERIOD}, {SDL_SCANCODE_SLASH, PORT_KEY_SLASH},
    {SDL_SCANCODE_RSHIFT, PORT_KEY_RSHIFT}, {SDL_SCANCODE_KP_MULTIPLY, PORT_KEY_MULTIPLY},
    {SDL_SCANCODE_LALT, PORT_KEY_LALT}, {SDL_SCANCODE_SPACE, PORT_KEY_SPACE},
    {SDL_SCANCODE_CAPSLOCK, PORT_KEY_CAPITAL},
    {SDL_SCANCODE_F1, PORT_KEY_F1}, {SDL_SCANCODE_F2, 0x3C}, {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E}, {SDL_SCANCODE_F5, 0x3F}, {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41}, {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, PORT_KEY_F10}, {SDL_SCANCODE_F11, PORT_KEY_F11}, {SDL_SCANCODE_F12, PORT_KEY_F12},
    {SDL_SCANCODE_F13, PORT_KEY_F13}, {SDL_SCANCODE_F14, PORT_KEY_F14}, {SDL_SCANCODE_F15, PORT_KEY_F15},
    {SDL_SCANCODE_NUMLOCKCLEAR, PORT_KEY_NUMLOCK}, {SDL_SCANCODE_SCROLLLOCK, PORT_KEY_SCROLL},
    {SDL_SCANCODE_KP_7, PORT_KEY_NUMPAD7}, {SDL_SCANCODE_KP_8, PORT_KEY_NUMPAD8},
    {SDL_SCANCODE_KP_9, PORT_KEY_NUMPAD9}, {SDL_SCANCODE_KP_MINUS, PORT_KEY_SUBTRACT},
    {SDL_SCANCODE_KP_4, PORT_KEY_NUMPAD4}, {SDL_SCANCODE_KP_5, PORT_KEY_NUMPAD5},
    {SDL_SCANCODE_KP_6, PORT_KEY_NUMPAD6}, {SDL_SCANCODE_KP_PLUS, PORT_KEY_ADD},
    {SDL_SCANCODE_KP_1, PORT_KEY_NUMPAD1}, {SDL_SCANCODE_KP_2, PORT_KEY_NUMPAD2},
    {SDL_SCANCODE_KP_3, PORT_KEY_NUMPAD3}, {SDL_SCANCODE_KP_0, PORT_KEY_NUMPAD0},
    {SDL_SCANCODE_KP_PERIOD, PORT_KEY_DECIMAL}, {SDL_SCANCODE_NONUSBACKSLASH, PORT_KEY_OEM_102},
    {SDL_SCANCODE_INTERNATIONAL2, PORT_KEY_KANA}, {SDL_SCANCODE_INTERNATIONAL1, PORT_KEY_ABNT_C1},
    {SDL_SCANCODE_INTERNATIONAL4, PORT_KEY_CONVERT}, {SDL_SCANCODE_INTERNATIONAL5, PORT_KEY_NOCONVERT},
    {SDL_SCANCODE_INTERNATIONAL3, PORT_KEY_YEN}, {SDL_SCANCODE_KP_EQUALS, PORT_KEY_NUMPADEQUALS},
    {SDL_SCANCODE_AUDIOPREV, PORT_KEY_PREVTRACK}, {SDL_SCANCODE_AUDIONEXT, PORT_KEY_NEXTTRACK},
    {SDL_SCANCODE_KP_ENTER, PORT_KEY_NUMPADENTER}, {SDL_SCANCODE_RCTRL, PORT_KEY_RCONTROL},
    {SDL_SCANCODE_AUDIOMUTE, PORT_KEY_MUTE}, {SDL_SCANCODE_MUTE, PORT_KEY_MUTE},
    {SDL_SCANCODE_CALCULATOR, PORT_KEY_CALCULATOR}, {SDL_SCANCODE_AUDIOPLAY, PORT_KEY_PLAYPAUSE},
    {SDL_SCANCODE_AUDIOSTOP, PORT_KEY_MEDIASTOP}, {SDL_SCANCODE_VOLUMEDOWN, PORT_KEY_VOLUMEDOWN},
    {SDL_SCANCODE_VOLUMEUP, PORT_KEY_VOLUMEUP}, {SDL_SCANCODE_AC_HOME, PORT_KEY_WEBHOME},
    {SDL_SCANCODE_KP_COMMA, PORT_KEY_NUMPADCOMMA}, {SDL_SCANCODE_KP_DIVIDE, PORT_KEY_DIVIDE},
    {SDL_SCANCODE_PRINTSCREEN, PORT_KEY_SYSRQ}, {SDL_SCANCODE_RALT, PORT_KEY_RALT},
    {SDL_SCANCODE_PAUSE, PORT_KEY_PAUSE}, {SDL_SCANCODE_HOME, PORT_KEY_HOME},
    {SDL_SCANCODE_UP, PORT_KEY_UP}, {SDL_SCANCODE_PAGEUP, PORT_KEY_PRIOR},
    {SDL_SCANCODE_LEFT, PORT_KEY_LEFT}, {SDL_SCANCODE_RIGHT, PORT_KEY_RIGHT},
    {SDL_SCANCODE_END, PORT_KEY_END}, {SDL_SCANCODE_DOWN, PORT_KEY_DOWN},
    {SDL_SCANCODE_PAGEDOWN, PORT_KEY_NEXT}, {SDL_SCANCODE_INSERT, PORT_KEY_INSERT},
    {SDL_SCANCODE_DELETE, PORT_KEY_DELETE}, {SDL_SCANCODE_LGUI, PORT_KEY_LWIN},
    {SDL_SCANCODE_RGUI, PORT_KEY_RWIN}, {SDL_SCANCODE_APPLICATION, PORT_KEY_APPS},
    {SDL_SCANCODE_POWER, PORT_KEY_POWER}, {SDL_SCANCODE_SLEEP, PORT_KEY_SLEEP},
    {SDL_SCANCODE_AC_SEARCH, PORT_KEY_WEBSEARCH}, {SDL_SCANCODE_AC_BOOKMARKS, PORT_KEY_WEBFAVORITES},
    {SDL_SCANCODE_AC_REFRESH, PORT_KEY_WEBREFRESH}, {SDL_SCANCODE_AC_STOP, PORT_KEY_WEBSTOP},
    {SDL_SCANCODE_AC_FORWARD, PORT_KEY_WEBFORWARD}, {SDL_SCANCODE_AC_BACK, PORT_KEY_WEBBACK},
    {SDL_SCANCODE_COMPUTER, PORT_KEY_MYCOMPUTER}, {SDL_SCANCODE_MAIL, PORT_KEY_MAIL},
    {SDL_SCANCODE_MEDIASELECT, PORT_KEY_MEDIASELECT},
};

// SDL timestamps (SDL_GetTicks) on the port clock.
uint32_t portTime(Uint32 sdlTicks) {
    // Unsigned subtraction keeps the age right when SDL's 32-bit millisecond counter wraps round
    // between the event and now.
    Uint32 age = SDL_GetTicks() - sdlTicks;
    // The two clocks may have different zero points, so only the event's age is carried over:
    // stamped 5000 and handled at SDL tick 5012, it is 12 ms old, and with the port clock at 8000
    // it becomes 7988. An age of a second or more counts as "now"; so does a stamp slightly ahead
    // of SDL's clock, since its age wraps to a huge number.
    return portClock_Ms() - (age < 1000 ? age : 0);
}
}  // namespace

// Linear search of the key table; gives -1 for a scancode without an entry, which callers must
// test before using the result as a key.
int portsdl_KeyFromScancode(SDL_Scancode s) {
    for (const auto &k : kKeyTable)
        if (k.scancode == s) return k.key;
    return -1;
}

// Translates one SDL event into a post to the port's input service. Keys and buttons carry the
// time the event happened, while motion and wheel are posted without one. Events of other types
// are ignored.
void portsdl_InputEvent(const SDL_Event &e) {
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        if (e.key.repeat) break;  // the key is already down
        int key = portsdl_KeyFromScancode(e.key.keysym.scancode);
        // Keys missing from the table (-1) are dropped here and never reach the input service.
        if (key >= 0) portInput_PostKey(key, e.type == SDL_KEYDOWN, portTime(e.key.timestamp));
        break;
    }
    // Motion is posted as the relative step, not the position; the last argument is the wheel,
    // which has not moved.
    case SDL_MOUSEMOTION: portInput_PostMouseMove(e.motion.xrel, e.motion.yrel, 0); break;
    case SDL_MOUSEWHEEL: {
        // With a flipped ("natural") scroll direction SDL reports the opposite sign, so it is
        // turned back and the same sign means the same direction on every system.
        int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        // One notch counts as 120 units: two notches give 240, or -240 the other way. Only the
        // vertical wheel is passed on.
        portInput_PostMouseMove(0, 0, notches * 120);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        // Buttons 0 left, 1 right, 2 middle, 3 the first side button.
        int button = -1;
        switch (e.button.button) {
        case SDL_BUTTON_LEFT: button = 0; break;
        case SDL_BUTTON_RIGHT: button = 1; break;
        case SDL_BUTTON_MIDDLE: button = 2; break;
        case SDL_BUTTON_X1: button = 3; break;
        // Further buttons keep -1 and are not posted.
        default: break;
        }
        if (button >= 0)
            portInput_PostMouseButton(button, e.type == SDL_MOUSEBUTTONDOWN, portTime(e.button.timestamp));
        break;
    }
    default: break;
    }
}

namespace {
// The pointer position and held buttons as SDL last saw them while handling events; either pointer
// may be null. The first side button is reported by events only, not here.
uint32_t mouse(int *x, int *y) {
    int mx = 0, my = 0;
    Uint32 b = SDL_GetMouseState(&mx, &my);
    if (x) *x = mx;
    if (y) *y = my;
    // The bits are reordered: SDL's mask has middle as 2 and right as 4, while the result has
    // right as 2 and middle as 4.
    return (b & SDL_BUTTON_LMASK ? 1u : 0u) | (b & SDL_BUTTON_RMASK ? 2u : 0u) |
           (b & SDL_BUTTON_MMASK ? 4u : 0u);
}

void showCursor(bool show) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

// The joysticks opened so far, by device index.
SDL_Joystick *joysticks[kPortMaxJoysticks];

// Starts the joystick subsystem on first use. SDL counts each start, so the check keeps repeated
// calls from raising that count; after a failure the next call tries again.
bool initJoysticks() {
    if (SDL_WasInit(SDL_INIT_JOYSTICK)) return true;
    return SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
}

// Opens device `j` on demand and keeps it open for later calls; null when it cannot be had. `j`
// indexes the array directly, so it must lie in 0 to kPortMaxJoysticks - 1.
SDL_Joystick *joystick(int j) {
    if (!initJoysticks()) return nullptr;
    // An unplugged joystick leaves a stale handle; closing it and clearing the slot lets the code
    // below open whatever is now at that index.
    if (joysticks[j] && !SDL_JoystickGetAttached(joysticks[j])) {
        SDL_JoystickClose(joysticks[j]);
        joysticks[j] = nullptr;
    }
    if (!joysticks[j] && j < SDL_NumJoysticks()) joysticks[j] = SDL_JoystickOpen(j);
    return joysticks[j];
}

int joyCount() { return initJoysticks() ? SDL_NumJoysticks() : 0; }

bool joyCaps(int j, portJoyCaps *caps) {
    SDL_Joystick *js = joystick(j);
    if (!js) return false;
    int axes = SDL_JoystickNumAxes(js);
    // Returns before anything is written, so `caps` is untouched on failure.
    if (axes < 2) return false;  // a joystick has at least X and Y
    caps->numButtons = SDL_JoystickNumButtons(js);
    for (int a = 0; a < kPortJoyAxes; a++) {
        caps->hasAxis[a] = a < axes;
        // SDL scales every axis to a signed 16-bit value, so the range is the same for all
        // devices.
        caps->axisMin[a] = -32768;
        caps->axisMax[a] = 32767;
    }
    caps->hasHat = SDL_JoystickNumHats(js) > 0;
    return true;
}

// Fills in only what the device has: missing axes, and the hat when there is none, keep their
// values, and button bits are only added. The caller must therefore pass a state already at rest.
bool joyRead(int j, portJoyState *state) {
    SDL_Joystick *js = joystick(j);
    if (!js) return false;
    // Refreshes SDL's joystick state first, so the values read below are current even if no events
    // were pumped.
    SDL_JoystickUpdate();
    int axes = SDL_JoystickNumAxes(js);
    for (int a = 0; a < kPortJoyAxes && a < axes; a++) state->axis[a] = SDL_JoystickGetAxis(js, a);
    int buttons = SDL_JoystickNumButtons(js);
    // One bit per button, button 0 lowest; buttons 0 and 3 held give 9. The limit of 32 keeps the
    // shift within the word.
    for (int b = 0; b < buttons && b < 32; b++)
        if (SDL_JoystickGetButton(js, b)) state->buttons |= 1u << b;
    if (SDL_JoystickNumHats(js) > 0) {
        // Clockwise from up in hundredths of degrees.
        switch (SDL_JoystickGetHat(js, 0)) {
        case SDL_HAT_UP: state->hat = 0; break;
        case SDL_HAT_RIGHTUP: state->hat = 4500; break;
        case SDL_HAT_RIGHT: state->hat = 9000; break;
        case SDL_HAT_RIGHTDOWN: state->hat = 13500; break;
        case SDL_HAT_DOWN: state->hat = 18000; break;
        case SDL_HAT_LEFTDOWN: state->hat = 22500; break;
        case SDL_HAT_LEFT: state->hat = 27000; break;
        case SDL_HAT_LEFTUP: state->hat = 31500; break;
        // The centred position, and any combination that is not one of the eight directions.
        default: state->hat = kPortJoyHatCentred; break;
        }
    }
    return true;
}
}  // namespace

const portInputDriver portsdl_input = {
    .mouse = mouse,
    .showCursor = showCursor,
    .joyCount = joyCount,
    .joyCaps = joyCaps,
    .joyRead = joyRead,
};
