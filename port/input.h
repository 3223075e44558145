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
    PORT_NUM_KEYS = 256
};

// Whether a key is held down now (from the messages read so far).
bool portInput_KeyDown(int key);
// Mouse position in window pixels and buttons (bit 0 left, 1 right, 2 middle).
uint32_t portInput_Mouse(int *x, int *y);
// Forgets held keys (after a loss of focus).
void portInput_Flush();
