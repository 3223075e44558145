// Browser input: key numbering from KeyboardEvent.code (the key's place on
// the keyboard, as the input layer's codes are), and the mouse over the canvas.
#include <cstring>

#include "port/clock.h"
#include "port/driver.h"
#include "port/input.h"
#include "port/web/web.h"

// Tries the letter, digit and function-key patterns first, then looks for an exact name in the
// table. The match is case-sensitive, and a code that nothing matches gives -1.
int portweb_KeyFromCode(const char *code) {
    // Letters and digits by their place.
    static const int letters[26] = {PORT_KEY_A, PORT_KEY_B, PORT_KEY_C, PORT_KEY_D, PORT_KEY_E, PORT_KEY_F, PORT_KEY_G,
                                    PORT_KEY_H, PORT_KEY_I, PORT_KEY_J, PORT_KEY_K, PORT_KEY_L, PORT_KEY_M, PORT_KEY_N,
                                    PORT_KEY_O, PORT_KEY_P, PORT_KEY_Q, PORT_KEY_R, PORT_KEY_S, PORT_KEY_T, PORT_KEY_U,
                                    PORT_KEY_V, PORT_KEY_W, PORT_KEY_X, PORT_KEY_Y, PORT_KEY_Z};
    // The letters go through a table because key codes follow the keyboard's layout, not the
    // alphabet: "KeyC" gives letters[2], PORT_KEY_C. The test for the terminator turns away longer
    // names that merely begin this way.
    if (!strncmp(code, "Key", 3) && code[3] >= 'A' && code[3] <= 'Z' && !code[4]) return letters[code[3] - 'A'];
    // Needs PORT_KEY_1 to PORT_KEY_9 to be consecutive: "Digit7" gives PORT_KEY_1 + 6. Zero is
    // mapped apart from that run.
    if (!strncmp(code, "Digit", 5) && code[5] >= '0' && code[5] <= '9' && !code[6])
        return code[5] == '0' ? PORT_KEY_0 : PORT_KEY_1 + (code[5] - '1');
    if (code[0] == 'F' && code[1] >= '1' && code[1] <= '9') {
        int n = code[1] - '0';
        // "F12" starts with n = 1 and becomes 1 * 10 + 2 = 12. "F13" parses too, but falls through
        // to -1 below.
        if (code[2] >= '0' && code[2] <= '9' && !code[3]) n = n * 10 + (code[2] - '0');
        else if (code[2]) return -1;
        // F1 to F10 are one consecutive run of codes; F11 and F12 are named separately, so the sum
        // must not be stretched to them.
        if (n >= 1 && n <= 10) return PORT_KEY_F1 + (n - 1);
        if (n == 11) return PORT_KEY_F11;
        if (n == 12) return PORT_KEY_F12;
        return -1;
    }
    static const struct {
        const char *code;
        int key;
    } named[] = {
        {"Escape", PORT_KEY_ESCAPE},      {"Minus", PORT_KEY_MINUS},        {"Equal", PORT_KEY_EQUALS},
        {"Backspace", PORT_KEY_BACKSPACE}, {"Tab", PORT_KEY_TAB},           {"Enter", PORT_KEY_RETURN},
        {"ControlLeft", PORT_KEY_LCONTROL}, {"ShiftLeft", PORT_KEY_LSHIFT}, {"ShiftRight", PORT_KEY_RSHIFT},
        {"AltLeft", PORT_KEY_LALT},       {"Space", PORT_KEY_SPACE},        {"ControlRight", PORT_KEY_RCONTROL},
        {"AltRight", PORT_KEY_RALT},      {"Home", PORT_KEY_HOME},          {"ArrowUp", PORT_KEY_UP},
        {"PageUp", PORT_KEY_PRIOR},       {"ArrowLeft", PORT_KEY_LEFT},     {"ArrowRight", PORT_KEY_RIGHT},
        {"End", PORT_KEY_END},            {"ArrowDown", PORT_KEY_DOWN},     {"PageDown", PORT_KEY_NEXT},
        {"Insert", PORT_KEY_INSERT},      {"Delete", PORT_KEY_DELETE},
    };
    for (const auto &n : named)
        if (!strcmp(code, n.code)) return n.key;
    return -1;
}

namespace {
// Last pointer position relative to the canvas, and the buttons held now as bits. onMouse writes
// them and mouse() reads them.
int mouseX = 0, mouseY = 0;
uint32_t mouseButtons = 0;

// Serves all three mouse events: it updates the polled state and also posts each change to the
// input layer.
EM_BOOL onMouse(int type, const EmscriptenMouseEvent *e, void *) {
    mouseX = int(e->targetX);
    mouseY = int(e->targetY);
    // Bits 0 left, 1 right, 2 middle; the browser numbers them 0, 2, 1.
    static const uint32_t bit[3] = {1u, 4u, 2u};
    // Buttons past the third are ignored, which also keeps both three-entry tables in bounds. Move
    // events carry a button number too, so the type is checked before any bit changes.
    if (e->button >= 0 && e->button < 3) {
        if (type == EMSCRIPTEN_EVENT_MOUSEDOWN) mouseButtons |= bit[e->button];
        if (type == EMSCRIPTEN_EVENT_MOUSEUP) mouseButtons &= ~bit[e->button];
        // The input layer's buttons: 0 left, 1 right, 2 middle.
        static const int layerButton[3] = {0, 2, 1};
        if (type == EMSCRIPTEN_EVENT_MOUSEDOWN || type == EMSCRIPTEN_EVENT_MOUSEUP)
            portInput_PostMouseButton(layerButton[e->button], type == EMSCRIPTEN_EVENT_MOUSEDOWN, portClock_Ms());
    }
    // The input layer gets relative movement, while mouseX and mouseY keep the absolute place.
    if (type == EMSCRIPTEN_EVENT_MOUSEMOVE) portInput_PostMouseMove(int(e->movementX), int(e->movementY), 0);
    // False leaves the browser's own handling of the event in force.
    return EM_FALSE;
}

// Registering a null callback removes the earlier one, so the same calls attach and detach.
void listen(bool on) {
    const char *target = "#canvas";
    emscripten_set_mousemove_callback(target, nullptr, EM_FALSE, on ? onMouse : nullptr);
    emscripten_set_mousedown_callback(target, nullptr, EM_FALSE, on ? onMouse : nullptr);
    emscripten_set_mouseup_callback(target, nullptr, EM_FALSE, on ? onMouse : nullptr);
}

uint32_t mouse(int *x, int *y) {
    if (x) *x = mouseX;
    if (y) *y = mouseY;
    return mouseButtons;
}

void showCursor(bool show) {
    EM_ASM({
        if (Module.canvas) Module.canvas.style.cursor = $0 ? "" : "none";
    }, show ? 1 : 0);
}

// The page's gamepads are not read: the browser build has no joysticks.
int joyCount() { return 0; }
bool joyCaps(int, portJoyCaps *) { return false; }
bool joyRead(int, portJoyState *) { return false; }
}  // namespace

void portweb_InputAttach() { listen(true); }

void portweb_InputDetach() {
    listen(false);
    // With the listeners gone no release would arrive, and a button held at this moment would stay
    // down.
    mouseButtons = 0;
}

const portInputDriver portweb_input = {
    .mouse = mouse,
    .showCursor = showCursor,
    .joyCount = joyCount,
    .joyCaps = joyCaps,
    .joyRead = joyRead,
};
