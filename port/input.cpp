// The input service: key state kept from the messages read, the mouse from
// the main window's back end.
#include "port/input.h"

#include <cstring>

#include "port/driver.h"
#include "port/window.h"

namespace {
bool keyDown[PORT_NUM_KEYS];
}  // namespace

void portinput_Note(int kind, int key) {
    if (key < 0 || key >= PORT_NUM_KEYS) return;
    if (kind == PORT_MSG_KEYDOWN) keyDown[key] = true;
    if (kind == PORT_MSG_KEYUP) keyDown[key] = false;
}

bool portInput_KeyDown(int key) {
    portwindow_Pump();
    return key >= 0 && key < PORT_NUM_KEYS && keyDown[key];
}

uint32_t portInput_Mouse(int *x, int *y) {
    if (portWindow *w = portWindow_Main()) return w->drivers->input->mouse(x, y);
    if (x) *x = 0;
    if (y) *y = 0;
    return 0;
}

void portInput_Flush() { memset(keyDown, 0, sizeof keyDown); }
