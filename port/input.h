// Keyboard and mouse state. Keys are numbered as the input layer expects:
// the DirectInput key codes of a PC keyboard (0 to 255).
#pragma once
#include <cstdint>

enum {
    PORT_KEY_ESCAPE = 0x01,
    PORT_KEY_1 = 0x02,
    PORT_KEY_0 = 0x0B,
    PORT_KEY_MINUS = 0x0C,
    PORT_KEY_EQUALS = 0x0D,
    PORT_KEY_BACKSPACE = 0x0E,
    PORT_KEY_TAB = 0x0F,
    PORT_KEY_Q = 0x10,
    PORT_KEY_W = 0x11,
    PORT_KEY_E = 0x12,
    PORT_KEY_R = 0x13,
    PORT_KEY_T = 0x14,
    PORT_KEY_Y = 0x15,
    PORT_KEY_U = 0x16,
    PORT_KEY_I = 0x17,
    PORT_KEY_O = 0x18,
    PORT_KEY_P = 0x19,
    PORT_KEY_RETURN = 0x1C,
    PORT_KEY_LCONTROL = 0x1D,
    PORT_KEY_A = 0x1E,
    PORT_KEY_S = 0x1F,
    PORT_KEY_D = 0x20,
    PORT_KEY_F = 0x21,
    PORT_KEY_G = 0x22,
    PORT_KEY_H = 0x23,
    PORT_KEY_J = 0x24,
    PORT_KEY_K = 0x25,
    PORT_KEY_L = 0x26,
    PORT_KEY_LSHIFT = 0x2A,
    PORT_KEY_Z = 0x2C,
    PORT_KEY_X = 0x2D,
    PORT_KEY_C = 0x2E,
    PORT_KEY_V = 0x2F,
    PORT_KEY_B = 0x30,
    PORT_KEY_N = 0x31,
    PORT_KEY_M = 0x32,
    PORT_KEY_RSHIFT = 0x36,
    PORT_KEY_LALT = 0x38,
    PORT_KEY_SPACE = 0x39,
    PORT_KEY_F1 = 0x3B,
    PORT_KEY_F10 = 0x44,
    PORT_KEY_F11 = 0x57,
    PORT_KEY_F12 = 0x58,
    PORT_KEY_RCONTROL = 0x9D,
    PORT_KEY_RALT = 0xB8,
    PORT_KEY_HOME = 0xC7,
    PORT_KEY_UP = 0xC8,
    PORT_KEY_PRIOR = 0xC9,
    PORT_KEY_LEFT = 0xCB,
    PORT_KEY_RIGHT = 0xCD,
    PORT_KEY_END = 0xCF,
    PORT_KEY_DOWN = 0xD0,
    PORT_KEY_NEXT = 0xD1,
    PORT_KEY_INSERT = 0xD2,
    PORT_KEY_DELETE = 0xD3,
    // The rest of a PC keyboard.
    PORT_KEY_LBRACKET = 0x1A,
    PORT_KEY_RBRACKET = 0x1B,
    PORT_KEY_SEMICOLON = 0x27,
    PORT_KEY_APOSTROPHE = 0x28,
    PORT_KEY_GRAVE = 0x29,
    PORT_KEY_BACKSLASH = 0x2B,
    PORT_KEY_COMMA = 0x33,
    PORT_KEY_PERIOD = 0x34,
    PORT_KEY_SLASH = 0x35,
    PORT_KEY_MULTIPLY = 0x37,  // keypad *
    PORT_KEY_CAPITAL = 0x3A,
    PORT_KEY_NUMLOCK = 0x45,
    PORT_KEY_SCROLL = 0x46,
    PORT_KEY_NUMPAD7 = 0x47,
    PORT_KEY_NUMPAD8 = 0x48,
    PORT_KEY_NUMPAD9 = 0x49,
    PORT_KEY_SUBTRACT = 0x4A,  // keypad -
    PORT_KEY_NUMPAD4 = 0x4B,
    PORT_KEY_NUMPAD5 = 0x4C,
    PORT_KEY_NUMPAD6 = 0x4D,
    PORT_KEY_ADD = 0x4E,  // keypad +
    PORT_KEY_NUMPAD1 = 0x4F,
    PORT_KEY_NUMPAD2 = 0x50,
    PORT_KEY_NUMPAD3 = 0x51,
    PORT_KEY_NUMPAD0 = 0x52,
    PORT_KEY_DECIMAL = 0x53,  // keypad .
    PORT_KEY_OEM_102 = 0x56,  // the extra key left of Z on ISO keyboards
    PORT_KEY_F13 = 0x64,
    PORT_KEY_F14 = 0x65,
    PORT_KEY_F15 = 0x66,
    PORT_KEY_KANA = 0x70,
    PORT_KEY_ABNT_C1 = 0x73,
    PORT_KEY_CONVERT = 0x79,
    PORT_KEY_NOCONVERT = 0x7B,
    PORT_KEY_YEN = 0x7D,
    PORT_KEY_NUMPADEQUALS = 0x8D,
    PORT_KEY_PREVTRACK = 0x90,
    PORT_KEY_NEXTTRACK = 0x99,
    PORT_KEY_NUMPADENTER = 0x9C,
    PORT_KEY_MUTE = 0xA0,
    PORT_KEY_CALCULATOR = 0xA1,
    PORT_KEY_PLAYPAUSE = 0xA2,
    PORT_KEY_MEDIASTOP = 0xA4,
    PORT_KEY_VOLUMEDOWN = 0xAE,
    PORT_KEY_VOLUMEUP = 0xB0,
    PORT_KEY_WEBHOME = 0xB2,
    PORT_KEY_NUMPADCOMMA = 0xB3,
    PORT_KEY_DIVIDE = 0xB5,  // keypad /
    PORT_KEY_SYSRQ = 0xB7,   // Print Screen
    PORT_KEY_PAUSE = 0xC5,
    PORT_KEY_LWIN = 0xDB,
    PORT_KEY_RWIN = 0xDC,
    PORT_KEY_APPS = 0xDD,
    PORT_KEY_POWER = 0xDE,
    PORT_KEY_SLEEP = 0xDF,
    PORT_KEY_WEBSEARCH = 0xE5,
    PORT_KEY_WEBFAVORITES = 0xE6,
    PORT_KEY_WEBREFRESH = 0xE7,
    PORT_KEY_WEBSTOP = 0xE8,
    PORT_KEY_WEBFORWARD = 0xE9,
    PORT_KEY_WEBBACK = 0xEA,
    PORT_KEY_MYCOMPUTER = 0xEB,
    PORT_KEY_MAIL = 0xEC,
    PORT_KEY_MEDIASELECT = 0xED,
    PORT_NUM_KEYS = 256
};

// Whether a key is held down now (from the messages read so far).
bool portInput_KeyDown(int key);
// Mouse position in window pixels and buttons (bit 0 left, 1 right, 2 middle).
uint32_t portInput_Mouse(int *x, int *y);
// Forgets held keys (after a loss of focus).
void portInput_Flush();

// ---- the input layer's devices ------------------------------------------------
//
// Besides the key state of the window's messages, the service keeps what a
// frame-by-frame reader needs: buffers of timed keyboard and mouse-button
// events, the keyboard state those events leave, the mouse movement and wheel
// gathered since the last look, and the joysticks. A back end puts events in
// through the portInput_Post* calls; on the headless back end tests do.

// One buffered event: a key (0 to 255) or mouse button (0 to 3) going down
// or up at `time` (port clock milliseconds).
struct portInputEvent {
    int code;
    bool down;
    uint32_t time;
};

// Events a buffer holds; one more makes it overflow.
constexpr int kPortInputBufferSize = 32;

// Moves up to `max` buffered keyboard events (oldest first) to `out`:
// their number. *overflow is set when events were lost because the buffer
// was full; the buffer is then emptied and the caller should read the state.
int portInput_ReadKeyEvents(portInputEvent *out, int max, bool *overflow);
// The same for the mouse buttons.
int portInput_ReadMouseEvents(portInputEvent *out, int max, bool *overflow);
// The keyboard as the buffered events leave it: 256 bytes, nonzero for down.
void portInput_KeyState(uint8_t state[PORT_NUM_KEYS]);
// The mouse movement (pixels) and wheel (120 a notch, away from the user
// positive) since the last call, which clears them; the buttons as the
// buffered events leave them (bit n: button n).
uint32_t portInput_MouseMotion(int *dx, int *dy, int *wheel);
// Empties both buffers and forgets the gathered movement.
void portInput_Discard();

// The back ends' feed (and the tests' on the headless back end).
void portInput_PostKey(int key, bool down, uint32_t timeMs);
void portInput_PostMouseButton(int button, bool down, uint32_t timeMs);
void portInput_PostMouseMove(int dx, int dy, int wheel);

// Shows or hides the pointer over the main window with a display counter as
// the desktop keeps it: each show adds one, each hide takes one away, the
// pointer shows while the counter is 0 or more. Returns the new counter.
int portInput_ShowCursor(bool show);

// Joysticks: up to kPortMaxJoysticks of the back end's.
constexpr int kPortMaxJoysticks = 2;
constexpr int kPortJoyAxes = 6;  // X, Y, Z, R, U, V
constexpr uint32_t kPortJoyHatCentred = 0xFFFF;

struct portJoyCaps {
    int numButtons;                        // all the joystick has
    bool hasAxis[kPortJoyAxes];            // X and Y always
    int32_t axisMin[kPortJoyAxes];         // raw range of each axis
    int32_t axisMax[kPortJoyAxes];
    bool hasHat;
};

struct portJoyState {
    int32_t axis[kPortJoyAxes];  // raw positions
    uint32_t buttons;            // bit n: button n + 1
    uint32_t hat;                // hundredths of degrees clockwise from up, or centred
};

// How many joysticks there are (at most kPortMaxJoysticks).
int portInput_NumJoysticks();
// A joystick's capabilities / position now; false when it cannot be read.
bool portInput_JoyCaps(int joystick, portJoyCaps *caps);
bool portInput_JoyRead(int joystick, portJoyState *state);

// The headless back end's joysticks, set by tests: joystick j (0 or 1) gets
// these capabilities and position (both copied); null caps takes it away.
// Joysticks count from 0 up to the first one missing.
void portInput_SetHeadlessJoystick(int joystick, const portJoyCaps *caps, const portJoyState *state);
