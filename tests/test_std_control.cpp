// The input layer on the headless back end: timed key events within and
// across frames (press counts and the fraction of the frame down), the
// disabled keyboard and inactive controls, the fall-back to the key state
// when the buffer overflows, mouse movement, wheel and buttons per frame,
// axis ranges, dead zones and scales, joystick buttons and hat directions;
// then SDL's virtual joystick read through the SDL back end.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "port/clock.h"
#include "port/input.h"
#include "port/port.h"
#include "std/General/std.h"
#include "std/System/stdControl.h"
#include "std/System/stdPlatform.h"

namespace {

// Filled by the two recorders below and emptied in SetUp, so each fixture test sees just its own
// output.
std::vector<std::string> statusLines;
std::vector<std::string> assertions;

// Stands in for the status printer: keeps the formatted line instead of showing it. vsnprintf cuts
// text longer than 1023 characters.
int recordStatus(const char *fmt, ...) {
    char text[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    statusLines.push_back(text);
    return 1;
}
// Records the failed expression and returns, so the code under test carries on past its assertion
// and the test can check what it then gives back.
void recordAssert(const char *expression, const char *, int) { assertions.push_back(expression); }

// Where the virtual clock starts, in milliseconds; event times are worked out from portClock_Ms(),
// not from zero.
constexpr uint32_t kStart = 1000;

// Forgets whatever earlier tests left in the input service.
void clearPort() {
    // The releases go in before the discard, so that the events they post do not reach the next
    // test.
    for (int k = 0; k < PORT_NUM_KEYS; k++) portInput_PostKey(k, false, 0);
    for (int b = 0; b < 4; b++) portInput_PostMouseButton(b, false, 0);
    portInput_Discard();
    portInput_SetHeadlessJoystick(0, nullptr, nullptr);
    portInput_SetHeadlessJoystick(1, nullptr, nullptr);
}

// Gives every test the headless back end, a clock that moves only when told to, and services that
// record status lines and assertions. The control layer is not opened here: a test calls start()
// itself, after plugging in any joystick it needs, and then moves time on with frame().
class Control : public ::testing::Test {
protected:
    // std_pHS points at this member, so it must stay in place until TearDown has closed the layer
    // and cleared the pointer.
    tHostServices hs{};

    void SetUp() override {
        port_Init(true);
        // With virtual time a frame lasts exactly what the test says, which is what lets the down
        // fractions be compared with fixed numbers.
        portClock_UseVirtual(kStart);
        stdPlatform_InitServices(&hs);
        // Replaced after stdPlatform_InitServices, which fills in the structure and would
        // otherwise overwrite the recorders.
        hs.statusPrint = recordStatus;
        hs.assertFail = recordAssert;
        std_pHS = &hs;
        statusLines.clear();
        assertions.clear();
        clearPort();
    }
    void TearDown() override {
        // Closes only what the test left open, since some tests close the layer themselves. Close
        // comes before Shutdown, and both run while the services are still installed.
        if (stdControl_bOpen) stdControl_Close();
        if (stdControl_bStartup) stdControl_Shutdown();
        // A global that outlives the fixture; left set, it would make keys read as up in later
        // tests.
        stdControl_bDisableKeyboard = 0;
        clearPort();
        std_pHS = nullptr;
        portClock_UseReal();
        // Checked last, so an assertion raised while closing also fails the test. A test that
        // provokes assertions on purpose has to clear the list itself.
        EXPECT_TRUE(assertions.empty());
    }
    void start() {
        ASSERT_EQ(stdControl_Startup(), 1);
        ASSERT_EQ(stdControl_Open(), 1);
    }
    // Ends a frame `ms` after the last one.
    static void frame(uint32_t ms) {
        // The clock moves first, so the read happens at the end of the frame. Events are posted
        // ahead of the clock with times inside the coming frame, and this step carries the clock
        // past them.
        portClock_Advance(ms);
        stdControl_ReadControls();
    }
};

// Key events relative to frames of 100 ms: `before` in the frame before the
// one looked at, `during` in it (times from that frame's start).
struct KeyEvent {
    uint32_t at;
    bool down;
};
struct KeyCase {
    const char *name;
    std::vector<KeyEvent> before;
    std::vector<KeyEvent> during;
    // Presses within the frame looked at; a press in the frame before does not count.
    int count;
    // The state of the key at the read, whatever happened earlier in the frame.
    bool down;
    // Time down divided by the frame's 100 ms.
    float fraction;
};

TEST_F(Control, KeyCountsAndDownFractions) {
    // In the first case the key is down from 20 to 30 and from 50 to 70, so 10 + 20 = 30 ms, or
    // 0.30. In the fifth it is down from the start to 30 and from 50 to the end, so 30 + 50 = 80
    // ms, or 0.80. A press exactly at the read has no time down yet reads 1.0, like a key held
    // throughout.
    const KeyCase cases[] = {
        {"pressed and released twice", {}, {{20, true}, {30, false}, {50, true}, {70, false}}, 2, false, 0.30f},
        {"pressed 10 ms before the read", {}, {{90, true}}, 1, true, 0.10f},
        {"held through the frame", {{40, true}}, {}, 0, true, 1.0f},
        {"held, released at 25", {{40, true}}, {{25, false}}, 0, false, 0.25f},
        {"held, let go and pressed again", {{40, true}}, {{30, false}, {50, true}}, 1, true, 0.80f},
        {"pressed at the read", {}, {{100, true}}, 1, true, 1.0f},
        {"pressed and released at once", {}, {{60, true}, {60, false}}, 1, false, 0.0f},
        {"untouched", {}, {}, 0, false, 0.0f},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        start();
        // Puts a read behind the case, so the next frame starts at a known time.
        frame(100);
        uint32_t base = portClock_Ms();
        for (const KeyEvent &e : c.before) portInput_PostKey(PORT_KEY_A, e.down, base + e.at);
        // Reads the earlier events in a frame of their own: their presses are used up here, and
        // only the held state carries over.
        frame(100);
        base = portClock_Ms();
        for (const KeyEvent &e : c.during) portInput_PostKey(PORT_KEY_A, e.down, base + e.at);
        frame(100);
        int count = 0;
        EXPECT_EQ(stdControl_ReadKey(PORT_KEY_A, &count), c.down ? 1 : 0);
        EXPECT_EQ(count, c.count);
        EXPECT_NEAR(stdControl_ReadKeyAsAxis(PORT_KEY_A), c.fraction, 1e-6);
        EXPECT_EQ(stdControl_ReadKey(PORT_KEY_B, nullptr), 0);
        stdControl_Close();
        stdControl_Shutdown();
        // Some cases end with A still down, which would leak into the next one.
        clearPort();
    }
}

TEST_F(Control, CountPlaceAddsUpAndKeyStaysDownAcrossFrames) {
    start();
    frame(50);
    portInput_PostKey(PORT_KEY_SPACE, true, portClock_Ms() + 10);
    frame(50);
    // Starts at 5 to tell adding from storing: one press makes it 6.
    int count = 5;
    EXPECT_EQ(stdControl_ReadKey(PORT_KEY_SPACE, &count), 1);
    EXPECT_EQ(count, 6);  // added to what was there
    EXPECT_EQ(stdControl_bControlsIdle, 0);
    for (int i = 0; i < 3; i++) {
        // No event is posted in these frames, so the key stays down from the remembered state
        // alone, with no new press.
        frame(40);
        count = 0;
        EXPECT_EQ(stdControl_ReadKey(PORT_KEY_SPACE, &count), 1);
        EXPECT_EQ(count, 0);
        EXPECT_FLOAT_EQ(stdControl_ReadKeyAsAxis(PORT_KEY_SPACE), 1.0f);
    }
    // A frame with no input stays idle.
    portInput_PostKey(PORT_KEY_SPACE, false, portClock_Ms() + 1);
    frame(40);
    // The frame before read the release; this one has nothing to read, and that is what sets the
    // idle flag.
    frame(40);
    EXPECT_EQ(stdControl_ReadKey(PORT_KEY_SPACE, nullptr), 0);
    EXPECT_EQ(stdControl_bControlsIdle, 1);
}

TEST_F(Control, DisabledKeyboardAndInactiveControlsReadUp) {
    start();
    frame(20);
    stdControl_bDisableKeyboard = 1;
    portInput_PostKey(PORT_KEY_Q, true, portClock_Ms() + 5);
    frame(20);
    int count = 7;
    EXPECT_EQ(stdControl_ReadKey(PORT_KEY_Q, &count), 0);
    // A refused read stores 0 over the 7, unlike a normal read, which adds to the count.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(stdControl_ReadKeyAsAxis(PORT_KEY_Q), 0.0f);
    stdControl_bDisableKeyboard = 0;
    frame(20);
    // The press was posted while the keyboard was disabled, yet the key reads down once it is
    // enabled again, with no new event.
    EXPECT_EQ(stdControl_ReadKey(PORT_KEY_Q, nullptr), 1);

    // Activation takes effect on the next ReadKey without a frame between, and turning it back on
    // brings the held key back.
    stdControl_SetActivation(0);
    count = 3;
    EXPECT_EQ(stdControl_ReadKey(PORT_KEY_Q, &count), 0);
    EXPECT_EQ(count, 0);
    stdControl_SetActivation(1);
    EXPECT_EQ(stdControl_ReadKey(PORT_KEY_Q, nullptr), 1);
    // Guards the size() - 2 below, which is unsigned and would wrap on a shorter list.
    ASSERT_GE(statusLines.size(), 3u);
    EXPECT_NE(statusLines[statusLines.size() - 2].find("Controls disabled.\n"), std::string::npos);
    EXPECT_NE(statusLines.back().find("Controls enabled.\n"), std::string::npos);
}

TEST_F(Control, BufferOverflowFallsBackToTheKeyState) {
    start();
    frame(100);
    const uint32_t t = portClock_Ms();
    // 32 events fit: 16 presses of A.
    for (int i = 0; i < 16; i++) {
        // The last pair falls at t + 30 and t + 31, so all 32 events lie inside the 100 ms frame.
        portInput_PostKey(PORT_KEY_A, true, t + 2 * i);
        portInput_PostKey(PORT_KEY_A, false, t + 2 * i + 1);
    }
    frame(100);
    int count = 0;
    EXPECT_EQ(stdControl_ReadKey(PORT_KEY_A, &count), 0);
    EXPECT_EQ(count, 16);
    // The 33rd: the state, applied at the read time.
    const uint32_t u = portClock_Ms();
    for (int i = 0; i < 16; i++) {
        portInput_PostKey(PORT_KEY_A, true, u + 2 * i);
        portInput_PostKey(PORT_KEY_A, false, u + 2 * i + 1);
    }
    // This event goes one past the 32 that fit, so the whole frame is read from the key state
    // instead.
    portInput_PostKey(PORT_KEY_B, true, u + 40);
    frame(100);
    count = 0;
    // A was up at the last read and is up now. The state shows no change, so its 16 presses are
    // lost.
    EXPECT_EQ(stdControl_ReadKey(PORT_KEY_A, &count), 0);
    EXPECT_EQ(count, 0);
    count = 0;
    // B was up and is now down, which counts as one press.
    EXPECT_EQ(stdControl_ReadKey(PORT_KEY_B, &count), 1);
    EXPECT_EQ(count, 1);
    EXPECT_FLOAT_EQ(stdControl_ReadKeyAsAxis(PORT_KEY_B), 1.0f);  // no time known: the frame
}

TEST_F(Control, MouseMovementWheelAndButtonsPerFrame) {
    start();
    // Not enabled: not read.
    portInput_PostMouseMove(40, 0, 0);
    frame(20);
    EXPECT_EQ(stdControl_ReadAxisRaw(STDCONTROL_AXIS_MOUSE_X), 0);
    for (int a = STDCONTROL_AXIS_MOUSE_X; a <= STDCONTROL_AXIS_MOUSE_Z; a++) EXPECT_EQ(stdControl_EnableAxis(a), 1);
    stdControl_SetActivation(1);  // acquires the mouse, starting afresh
    // A long frame without movement leaves zero as the last movement, which the first short step
    // below is averaged with.
    frame(100);

    struct Step {
        uint32_t ms;
        int dx, dy, wheel;
        int rawX, rawY, rawWheel;
    };
    // The first step gives (10 + 0) / 2 = 5. The second gives (30 + 10) / 2 = 20, so the average
    // takes the movement as posted, not the smoothed 5. The wheel is not averaged: 120 comes
    // through whole even in a short frame.
    const Step steps[] = {
        {20, 10, -8, 0, 5, -4, 0},     // short frames average with the last one
        {20, 30, -8, 120, 20, -8, 120},
        {40, 25, 100, -240, 25, 100, -240},  // 25 ms or more: as moved
        {40, 0, 0, 0, 0, 0, 0},
    };
    for (const Step &s : steps) {
        portInput_PostMouseMove(s.dx, s.dy, s.wheel);
        frame(s.ms);
        EXPECT_EQ(stdControl_ReadAxisRaw(STDCONTROL_AXIS_MOUSE_X), s.rawX);
        EXPECT_EQ(stdControl_ReadAxisRaw(STDCONTROL_AXIS_MOUSE_Y), s.rawY);
        EXPECT_EQ(stdControl_ReadAxisRaw(STDCONTROL_AXIS_MOUSE_Z), s.rawWheel);
        // The divisors are the axis ranges at normal sensitivity. Values are not clamped: a wheel
        // of 120 over 20 reads 6.0.
        EXPECT_FLOAT_EQ(stdControl_ReadAxis(STDCONTROL_AXIS_MOUSE_X), s.rawX / 250.0f);
        EXPECT_FLOAT_EQ(stdControl_ReadAxis(STDCONTROL_AXIS_MOUSE_Y), s.rawY / 200.0f);
        EXPECT_FLOAT_EQ(stdControl_ReadAxis(STDCONTROL_AXIS_MOUSE_Z), s.rawWheel / 20.0f);
    }

    const uint32_t t = portClock_Ms();
    portInput_PostMouseButton(1, true, t + 10);
    portInput_PostMouseButton(1, false, t + 30);
    portInput_PostMouseButton(0, true, t + 60);
    frame(100);
    int count = 0;
    // Mouse buttons are read as keys and timed like them: button 1 is down from 10 to 30, so 20 of
    // 100 ms, and button 0 from 60 to the read, so 40 of 100.
    EXPECT_EQ(stdControl_ReadKey(STDCONTROL_KEY_MOUSE + 1, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_NEAR(stdControl_ReadKeyAsAxis(STDCONTROL_KEY_MOUSE + 1), 0.2f, 1e-6);
    EXPECT_EQ(stdControl_ReadKey(STDCONTROL_KEY_MOUSE + 0, nullptr), 1);
    EXPECT_NEAR(stdControl_ReadKeyAsAxis(STDCONTROL_KEY_MOUSE + 0), 0.4f, 1e-6);

    // Twice the sensitivity: twice the range.
    stdControl_SetMouseSensitivity(2.0f, 0.5f);
    // 250 x 2 = 500 for X, and 200 x 0.5 = 100 for Y.
    EXPECT_EQ(stdControl_aAxes[STDCONTROL_AXIS_MOUSE_X].max, 500);
    EXPECT_EQ(stdControl_aAxes[STDCONTROL_AXIS_MOUSE_Y].max, 100);
    // Setting the range must not switch the axis off.
    EXPECT_NE(stdControl_aAxes[STDCONTROL_AXIS_MOUSE_X].flags & STDCONTROL_AXIS_ENABLED, 0u);
    // None leaves the axis as it was.
    stdControl_SetMouseSensitivity(0.0f, 0.5f);
    EXPECT_EQ(stdControl_aAxes[STDCONTROL_AXIS_MOUSE_X].max, 500);
    EXPECT_TRUE(assertions.empty());

    // Returns the new state, 0 for off; the movement of 50 posted next is then not read.
    EXPECT_EQ(stdControl_ToggleMouse(), 0);
    portInput_PostMouseMove(50, 0, 0);
    frame(40);
    EXPECT_EQ(stdControl_ReadAxisRaw(STDCONTROL_AXIS_MOUSE_X), 0);
    EXPECT_EQ(stdControl_ToggleMouse(), 1);
}

portJoyCaps fullRangeJoystick() {
    portJoyCaps caps{};
    // More than the layer takes: it reports 12, and only the first 8 become keys.
    caps.numButtons = 14;
    for (int a = 0; a < kPortJoyAxes; a++) {
        caps.hasAxis[a] = a != 4;  // no U axis
        caps.axisMin[a] = 0;
        caps.axisMax[a] = 65535;
    }
    caps.hasHat = true;
    return caps;
}

TEST_F(Control, JoystickAxesScaleWithDeadZones) {
    const portJoyCaps caps = fullRangeJoystick();
    portJoyState state{};
    // A zeroed state would not do, since hat position 0 means up.
    state.hat = kPortJoyHatCentred;
    portInput_SetHeadlessJoystick(0, &caps, &state);
    start();
    EXPECT_EQ(stdControl_abJoyAvail[0], 1);
    EXPECT_EQ(stdControl_abJoyAvail[1], 0);
    EXPECT_EQ(stdControl_aNumJoyButtons[0], 12);
    EXPECT_EQ(stdControl_abJoyHasHat[0], 1);
    const tControlAxis &x = stdControl_aAxes[0];
    // The middle of 0 to 65535 is 32767.5, taken as 32768. That leaves 32767 steps above it, which
    // is where the scale comes from.
    EXPECT_EQ(x.center, 32768);
    EXPECT_EQ(x.deadZone, 3276);
    EXPECT_FLOAT_EQ(x.scale, 1.0f / 32767.0f);
    EXPECT_EQ(stdControl_EnableAxis(4), 0);   // no U axis
    EXPECT_EQ(stdControl_EnableAxis(6), 0);   // no second joystick
    // One past the last axis, and below -1: both are refused with 0 and no assertion, or TearDown
    // would fail.
    EXPECT_EQ(stdControl_EnableAxis(15), 0);
    EXPECT_EQ(stdControl_EnableAxis(-1), 0);
    EXPECT_EQ(stdControl_EnableAxis(0), 1);
    EXPECT_EQ(stdControl_EnableAxis(3), 1);
    frame(20);

    struct AxisCase {
        int32_t position;
        float value;
        int raw;
    };
    // A distance from the centre below 3276 reads as zero: 36043 - 32768 = 3275 is inside, 36044
    // is outside. The dead zone is not subtracted, so the value jumps from 0 to about 0.1 at the
    // edge. The raw reading ignores the dead zone, as 1232 shows.
    const AxisCase cases[] = {
        {32768, 0.0f, 0},
        {34000, 0.0f, 1232},           // inside the dead zone
        {36043, 0.0f, 3275},           // its edge
        {36044, 3276.0f / 32767.0f, 3276},
        {65535, 1.0f, 32767},
        {0, -32768.0f / 32767.0f, -32768},  // not clamped
        {29492, -3276.0f / 32767.0f, -3276},  // the edge below: outside
    };
    for (const AxisCase &c : cases) {
        SCOPED_TRACE(c.position);
        state.axis[0] = c.position;
        state.axis[3] = c.position;
        state.axis[1] = c.position;  // Y, not enabled
        portInput_SetHeadlessJoystick(0, &caps, &state);
        frame(20);
        const float expect = c.value;
        EXPECT_FLOAT_EQ(stdControl_ReadAxis(0), expect);
        EXPECT_FLOAT_EQ(stdControl_ReadAxis(3), expect);
        EXPECT_EQ(stdControl_ReadAxisRaw(0), c.raw);
        EXPECT_EQ(stdControl_ReadAxis(1), 0.0f);
        // An axis acts as a key past half its travel in either direction, so only 65535 and 0 give
        // 1 here.
        EXPECT_EQ(stdControl_ReadAxisAsKey(0), std::fabs(expect) > 0.5f ? 1 : 0);
    }
    // The last case left the axis at about -0.1, so reading zero without another frame shows that
    // the reset cleared it.
    stdControl_Reset();
    EXPECT_EQ(stdControl_ReadAxis(0), 0.0f);
}

TEST_F(Control, JoystickButtonsAndHatAreKeys) {
    const portJoyCaps caps = fullRangeJoystick();
    portJoyState state{};
    state.hat = kPortJoyHatCentred;
    for (int a = 0; a < kPortJoyAxes; a++) state.axis[a] = 32768;
    portInput_SetHeadlessJoystick(0, &caps, &state);
    portInput_SetHeadlessJoystick(1, &caps, &state);
    start();
    ASSERT_EQ(stdControl_abJoyAvail[1], 1);
    ASSERT_EQ(stdControl_EnableAxis(6), 1);  // reads joystick 1
    frame(20);

    struct HatCase {
        uint32_t hat;
        bool left, up, right, down;
    };
    // Hat angles run clockwise from up in hundredths of a degree. Diagonals press two keys, and
    // 35999, just short of a full turn, counts as up alone.
    const HatCase hats[] = {
        {kPortJoyHatCentred, false, false, false, false},
        {0, false, true, false, false},
        {4500, false, true, true, false},
        {9000, false, false, true, false},
        {13500, false, false, true, true},
        {18000, false, false, false, true},
        {22500, true, false, false, true},
        {27000, true, false, false, false},
        {31500, true, true, false, false},
        {35999, false, true, false, false},
    };
    // Each joystick has twelve keys, so the second one's start 12 further on: 0 to 7 are buttons,
    // then hat left, up, right and down.
    const int base = STDCONTROL_KEY_JOY + 12;
    for (const HatCase &h : hats) {
        SCOPED_TRACE(h.hat);
        state.hat = h.hat;
        portInput_SetHeadlessJoystick(1, &caps, &state);
        frame(20);
        EXPECT_EQ(stdControl_ReadKey(base + 8, nullptr), h.left ? 1 : 0);
        EXPECT_EQ(stdControl_ReadKey(base + 9, nullptr), h.up ? 1 : 0);
        EXPECT_EQ(stdControl_ReadKey(base + 10, nullptr), h.right ? 1 : 0);
        EXPECT_EQ(stdControl_ReadKey(base + 11, nullptr), h.down ? 1 : 0);
    }

    // Buttons 1 to 8; a held button counts one press.
    state.hat = kPortJoyHatCentred;
    state.buttons = 0x1 | 0x4 | 0x80 | 0x100;  // 1, 3, 8 and 9 (not a key)
    portInput_SetHeadlessJoystick(1, &caps, &state);
    frame(20);
    for (int b = 0; b < 8; b++) {
        int count = 0;
        const bool down = (state.buttons >> b) & 1;
        EXPECT_EQ(stdControl_ReadKey(base + b, &count), down ? 1 : 0) << b;
        EXPECT_EQ(count, down ? 1 : 0) << b;
        EXPECT_EQ(stdControl_ReadKey(STDCONTROL_KEY_JOY + b, nullptr), 0) << b;  // joystick 0 not read
    }
    // The same buttons are still held, so this frame adds no press.
    frame(20);
    int count = 0;
    EXPECT_EQ(stdControl_ReadKey(base + 0, &count), 1);
    EXPECT_EQ(count, 0);
    EXPECT_FLOAT_EQ(stdControl_ReadKeyAsAxis(base + 0), 1.0f);
    // Key 8 is hat left. The ninth button, bit 0x100, would land here if buttons were not cut off
    // at 8.
    EXPECT_EQ(stdControl_ReadKey(base + 8, nullptr), 0);
}

TEST_F(Control, ResultNamesAndMessagesAndAssertions) {
    struct Name {
        int code;
        const char *text;
    };
    // Codes with the top bit set need the cast because they do not fit a positive int.
    const Name names[] = {
        {0, "DI_OK"},
        {1, "DI_NOTATTACHED"},  // the first pair with the code
        {2, "DI_POLLEDDEVICE"},
        {int(0x80070005), "DIERR_OTHERAPPHASPRIO"},
        {int(0x8007000C), "DIERR_NOTACQUIRED"},
        {int(0x80040208), "DIERR_EFFECTPLAYING"},
    };
    for (const Name &n : names) EXPECT_STREQ(stdGetReturnString(n.code, diReturns, 34), n.text);
    EXPECT_STREQ(diReturns[5].text, "DIERR_OLDDIRECTINPUTVERSION");

    EXPECT_EQ(stdControl_MessageHandler(nullptr, STDCONTROL_WM_SYSCOMMAND, STDCONTROL_SC_KEYMENU), 1);
    // The added 2 still matches: Windows uses the low four bits of a system command itself, so
    // they are left out of the comparison.
    EXPECT_EQ(stdControl_MessageHandler(nullptr, STDCONTROL_WM_SYSCOMMAND, STDCONTROL_SC_SCREENSAVE + 2), 1);
    EXPECT_EQ(stdControl_MessageHandler(nullptr, STDCONTROL_WM_SYSCOMMAND, 0xF020), 0);
    EXPECT_EQ(stdControl_MessageHandler(nullptr, 0x0100, STDCONTROL_SC_KEYMENU), 0);

    EXPECT_EQ(stdControl_Close(), 0);  // not open
    start();
    // The index one past the end raises an assertion; the recorder returns, so the call also has
    // to come back with 0.
    EXPECT_EQ(stdControl_ReadKey(STDCONTROL_MAX_KEYS, nullptr), 0);
    EXPECT_EQ(stdControl_ReadAxis(STDCONTROL_MAX_AXES), 0.0f);
    EXPECT_EQ(stdControl_Startup(), 0);
    // Exactly three, so closing a layer that was not open raised none.
    ASSERT_EQ(assertions.size(), 3u);
    // The limits in the text add up to 256 + 24 + 4 = 284 keys and 12 + 3 = 15 axes.
    EXPECT_EQ(assertions[0], "keyNum < 256+(2*12)+4");
    EXPECT_EQ(assertions[1], "axisId < (2*6)+3");
    EXPECT_EQ(assertions[2], "!stdControl_bStartup");
    // These were expected; left in the list they would fail TearDown.
    assertions.clear();

    // The pointer's display counter: hidden while the mouse is acquired.
    const int shown = stdControl_ShowMouseCursor(1);
    // One call up and one down, so the counter ends where it began.
    EXPECT_EQ(stdControl_ShowMouseCursor(0), shown - 1);
}

// Runs without the fixture, which is tied to the headless back end and virtual time, and so
// installs and removes the services itself.
TEST(ControlSDL, VirtualJoystickReachesKeysAndAxes) {
#if SDL_VERSION_ATLEAST(2, 26, 0)
    tHostServices hs{};
    stdPlatform_InitServices(&hs);
    hs.statusPrint = recordStatus;
    std_pHS = &hs;
    port_Init(false);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    // The checks below expect the virtual joystick in slot 0, which an attached one could take.
    if (SDL_NumJoysticks() != 0) GTEST_SKIP() << "a real joystick is attached";
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 4, 10, 1);
    ASSERT_GE(index, 0) << SDL_GetError();
    // The handle through which the test moves the axes, buttons and hat.
    SDL_Joystick *js = SDL_JoystickOpen(index);
    ASSERT_NE(js, nullptr);

    ASSERT_EQ(stdControl_Startup(), 1);
    ASSERT_EQ(stdControl_Open(), 1);
    EXPECT_EQ(stdControl_abJoyAvail[0], 1);
    EXPECT_EQ(stdControl_aNumJoyButtons[0], 10);
    EXPECT_EQ(stdControl_abJoyHasHat[0], 1);
    // SDL axes run from -32768 to 32767, so the centre is 0 here, not 32768, with the same dead
    // zone.
    EXPECT_EQ(stdControl_aAxes[0].center, 0);
    EXPECT_EQ(stdControl_aAxes[0].deadZone, 3276);
    for (int a = 0; a < 4; a++) EXPECT_EQ(stdControl_EnableAxis(a), 1) << a;
    EXPECT_EQ(stdControl_EnableAxis(4), 0);

    SDL_JoystickSetVirtualAxis(js, 0, 32767);
    SDL_JoystickSetVirtualAxis(js, 1, -32768);
    SDL_JoystickSetVirtualAxis(js, 2, 1000);  // inside the dead zone
    SDL_JoystickSetVirtualAxis(js, 3, 16384);
    SDL_JoystickSetVirtualButton(js, 0, 1);
    SDL_JoystickSetVirtualButton(js, 6, 1);
    SDL_JoystickSetVirtualHat(js, 0, SDL_HAT_RIGHTDOWN);
    // No virtual clock is set here; the wait lets real time pass before the read.
    SDL_Delay(2);
    stdControl_ReadControls();
    EXPECT_FLOAT_EQ(stdControl_ReadAxis(0), 1.0f);
    EXPECT_FLOAT_EQ(stdControl_ReadAxis(1), -32768.0f / 32767.0f);
    EXPECT_EQ(stdControl_ReadAxis(2), 0.0f);
    EXPECT_FLOAT_EQ(stdControl_ReadAxis(3), 16384.0f / 32767.0f);
    // Buttons 0 and 6 give keys 0 and 6; the hat at right and down gives keys 10 and 11.
    const int keys[12] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1};  // buttons 1..8, hat L U R D
    for (int k = 0; k < 12; k++) EXPECT_EQ(stdControl_ReadKey(STDCONTROL_KEY_JOY + k, nullptr), keys[k]) << k;

    // The layer lets go of the joystick first, then the test's own handle is closed, and only then
    // is the device detached.
    stdControl_Close();
    stdControl_Shutdown();
    SDL_JoystickClose(js);
    SDL_JoystickDetachVirtual(index);
    port_Init(true);
    // hs is local to this test, so the pointer must not outlive it.
    std_pHS = nullptr;
#else
    GTEST_SKIP() << "SDL before 2.26 has no virtual joysticks";
#endif
}

}  // namespace
