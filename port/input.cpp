// The input service: key state kept from the messages read, the mouse from
// the main window's back end.
#include "port/input.h"

#include <cstring>
#include <mutex>

#include "port/driver.h"
#include "port/window.h"

namespace {
// Held keys as portinput_Note records them. This is separate from keyState, which follows posted
// events; portInput_Flush clears only this one.
bool keyDown[PORT_NUM_KEYS];

// A ring of timed events that remembers when it had to drop one.
struct EventBuffer {
    portInputEvent events[kPortInputBufferSize];
    int head = 0;
    int count = 0;
    bool overflow = false;

    // When the ring is full the new event is dropped and the older ones stay.
    void put(int code, bool down, uint32_t time) {
        if (count == kPortInputBufferSize) {
            overflow = true;
            return;
        }
        // The modulo wraps the write slot: head 30 with 5 events held gives 35 % 32, slot 3.
        events[(head + count) % kPortInputBufferSize] = {code, down, time};
        count++;
    }
    int take(portInputEvent *out, int max, bool *lost) {
        int n = 0;
        if (overflow) {
            // The events kept no longer tell the whole story: the reader
            // goes to the state instead.
            head = count = 0;
        }
        // A null `out` or a `max` of 0 takes nothing and leaves the events for a later call.
        while (count > 0 && n < max && out) {
            out[n++] = events[head];
            head = (head + 1) % kPortInputBufferSize;
            count--;
        }
        if (lost) *lost = overflow;
        // A loss is reported once, and the mark goes even when `lost` is null.
        overflow = false;
        return n;
    }
    void clear() {
        head = count = 0;
        overflow = false;
    }
};

// Guards the event buffers, keyState, mouseButtons and the gathered movement, which the Post calls
// write.
std::mutex deviceLock;
EventBuffer keyEvents, mouseEvents;
uint8_t keyState[PORT_NUM_KEYS];  // as the buffered key events leave it
uint32_t mouseButtons;            // as the buffered button events leave it
int mouseDX, mouseDY, mouseWheel;
int cursorCount = 0;

const portInputDriver &driver() { return *port_Drivers().input; }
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

int portInput_ReadKeyEvents(portInputEvent *out, int max, bool *overflow) {
    // Pumps before taking deviceLock: the mutex is not recursive, so a back end posting events
    // from within the pump would deadlock if it were held here.
    portwindow_Pump();
    std::lock_guard<std::mutex> hold(deviceLock);
    return keyEvents.take(out, max, overflow);
}

int portInput_ReadMouseEvents(portInputEvent *out, int max, bool *overflow) {
    portwindow_Pump();
    std::lock_guard<std::mutex> hold(deviceLock);
    return mouseEvents.take(out, max, overflow);
}

// Does not pump, so the state goes no further than the events posted so far.
void portInput_KeyState(uint8_t state[PORT_NUM_KEYS]) {
    std::lock_guard<std::mutex> hold(deviceLock);
    memcpy(state, keyState, sizeof keyState);
}

uint32_t portInput_MouseMotion(int *dx, int *dy, int *wheel) {
    portwindow_Pump();
    std::lock_guard<std::mutex> hold(deviceLock);
    if (dx) *dx = mouseDX;
    if (dy) *dy = mouseDY;
    if (wheel) *wheel = mouseWheel;
    // Cleared under the same lock as the read, so movement posted in between is not lost. The
    // buttons are a state and stay.
    mouseDX = mouseDY = mouseWheel = 0;
    return mouseButtons;
}

void portInput_Discard() {
    portwindow_Pump();
    std::lock_guard<std::mutex> hold(deviceLock);
    // Only the events go; keyState and mouseButtons stay, so a key still held continues to read as
    // down.
    keyEvents.clear();
    mouseEvents.clear();
    mouseDX = mouseDY = mouseWheel = 0;
}

void portInput_PostKey(int key, bool down, uint32_t timeMs) {
    if (key < 0 || key >= PORT_NUM_KEYS) return;
    std::lock_guard<std::mutex> hold(deviceLock);
    // Set whether or not the buffer has room, so the state stays right for a reader told of an
    // overflow.
    keyState[key] = down ? 0x80 : 0;
    keyEvents.put(key, down, timeMs);
}

void portInput_PostMouseButton(int button, bool down, uint32_t timeMs) {
    if (button < 0 || button > 3) return;
    std::lock_guard<std::mutex> hold(deviceLock);
    if (down) mouseButtons |= 1u << button;
    else mouseButtons &= ~(1u << button);
    mouseEvents.put(button, down, timeMs);
}

void portInput_PostMouseMove(int dx, int dy, int wheel) {
    std::lock_guard<std::mutex> hold(deviceLock);
    mouseDX += dx;
    mouseDY += dy;
    mouseWheel += wheel;
}

int portInput_ShowCursor(bool show) {
    // Hides nest: after two hides the counter is -2, one show gives -1 and the pointer stays
    // hidden, a second gives 0 and shows it.
    cursorCount += show ? 1 : -1;
    driver().showCursor(cursorCount >= 0);
    return cursorCount;
}

int portInput_NumJoysticks() {
    int n = driver().joyCount();
    return n < 0 ? 0 : n > kPortMaxJoysticks ? kPortMaxJoysticks : n;
}

bool portInput_JoyCaps(int joystick, portJoyCaps *caps) {
    if (!caps || joystick < 0 || joystick >= portInput_NumJoysticks()) return false;
    *caps = portJoyCaps{};
    return driver().joyCaps(joystick, caps);
}

bool portInput_JoyRead(int joystick, portJoyState *state) {
    if (!state || joystick < 0 || joystick >= portInput_NumJoysticks()) return false;
    *state = portJoyState{};
    // A zeroed hat would mean straight up, so centred is the default for a driver that leaves the
    // field alone.
    state->hat = kPortJoyHatCentred;
    return driver().joyRead(joystick, state);
}
