// Headless input: no pointer; keys, mouse buttons and movement come from
// what tests post (portInput_Post*), joysticks from what they set.
#include "port/driver.h"

namespace {
uint32_t mouse(int *x, int *y) {
    if (x) *x = 0;
    if (y) *y = 0;
    return 0;
}
void showCursor(bool) {}
struct Joystick {
    bool present;
    portJoyCaps caps;
    portJoyState state;
};
// Zero-initialised, so no joystick is present until portInput_SetHeadlessJoystick gives one its
// capabilities.
Joystick joysticks[kPortMaxJoysticks];

// Stops at the first gap: with only joystick 1 set, the count is 0 and joystick 1 cannot be
// reached.
int joyCount() {
    int n = 0;
    while (n < kPortMaxJoysticks && joysticks[n].present) n++;
    return n;
}
// Checks neither argument; portInput_JoyCaps has already refused a null pointer and an index
// outside the count.
bool joyCaps(int j, portJoyCaps *caps) {
    *caps = joysticks[j].caps;
    return true;
}
bool joyRead(int j, portJoyState *state) {
    *state = joysticks[j].state;
    return true;
}
}  // namespace

void portInput_SetHeadlessJoystick(int joystick, const portJoyCaps *caps, const portJoyState *state) {
    if (joystick < 0 || joystick >= kPortMaxJoysticks) return;
    Joystick &js = joysticks[joystick];
    js.present = caps != nullptr;
    if (caps) js.caps = *caps;
    // A null state keeps the position set before.
    if (state) js.state = *state;
}

const portInputDriver portheadless_input = {
    .mouse = mouse,
    .showCursor = showCursor,
    .joyCount = joyCount,
    .joyCaps = joyCaps,
    .joyRead = joyRead,
};
