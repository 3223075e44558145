// The input layer: keyboard, mouse and joysticks read once per frame into
// keys and axes, on the port's input service.
#include "std/System/stdControl.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "port/clock.h"
#include "port/input.h"
#include "std/System/stdPlatform.h"

// Turns keyboard, mouse and joystick input into one table of keys and one of axes, refreshed by
// each active stdControl_ReadControls call. Start-up finds the devices and registers their axes,
// opening activates the reading, and an axis reads 0 until stdControl_EnableAxis has chosen it.
// lastReadTime and curReadTime bound the frame within which key events are timed. The query
// functions look up what that frame stored, and most of them clear the idle flag when they find
// something in use.
tControlAxis stdControl_aAxes[STDCONTROL_MAX_AXES];

int stdControl_bStartup;
int stdControl_bOpen;
// While this is 0, stdControl_ReadControls leaves the stored state as it is and the key and axis
// queries return 0.
int stdControl_bControlsActive;
int stdControl_bDisableKeyboard;
// Set at the start of every active read and cleared by the queries, so it tells whether something
// asked for was in use, not whether a device moved.
int stdControl_bControlsIdle;
int stdControl_abJoyAvail[STDCONTROL_MAX_JOYSTICKS];
int stdControl_abJoyHasHat[STDCONTROL_MAX_JOYSTICKS];
int stdControl_aNumJoyButtons[STDCONTROL_MAX_JOYSTICKS];

// A code need not belong to one name: 0x80070005 stands here three times.
const tStdReturnString diReturns[34] = {
    {0x00000000, "DI_OK"},
    {0x00000001, "DI_NOTATTACHED"},
    {0x00000001, "DI_BUFFEROVERFLOW"},
    {0x00000001, "DI_PROPNOEFFECT"},
    {0x00000002, "DI_POLLEDDEVICE"},
    {int(0x8007047E), "DIERR_OLDDIRECTINPUTVERSION"},
    {int(0x80070481), "DIERR_BETADIRECTINPUTVERSION"},
    {int(0x80070077), "DIERR_BADDRIVERVER"},
    {int(0x80040154), "DIERR_DEVICENOTREG"},
    {int(0x80070002), "DIERR_NOTFOUND"},
    {int(0x80070002), "DIERR_OBJECTNOTFOUND"},
    {int(0x80070057), "DIERR_INVALIDPARAM"},
    {int(0x80004002), "DIERR_NOINTERFACE"},
    {int(0x80004005), "DIERR_GENERIC"},
    {int(0x8007000E), "DIERR_OUTOFMEMORY"},
    {int(0x80004001), "DIERR_UNSUPPORTED"},
    {int(0x80070015), "DIERR_NOTINITIALIZED"},
    {int(0x800704DF), "DIERR_ALREADYINITIALIZED"},
    {int(0x80040110), "DIERR_NOAGGREGATION"},
    {int(0x80070005), "DIERR_OTHERAPPHASPRIO"},
    {int(0x8007001E), "DIERR_INPUTLOST"},
    {int(0x800700AA), "DIERR_ACQUIRED"},
    {int(0x8007000C), "DIERR_NOTACQUIRED"},
    {int(0x80070005), "DIERR_READONLY"},
    {int(0x80070005), "DIERR_HANDLEEXISTS"},
    {int(0x80040200), "DIERR_INSUFFICIENTPRIVS"},
    {int(0x80040201), "DIERR_DEVICEFULL"},
    {int(0x80040202), "DIERR_MOREDATA"},
    {int(0x80040203), "DIERR_NOTDOWNLOADED"},
    {int(0x80040204), "DIERR_HASEFFECTS"},
    {int(0x80040205), "DIERR_NOTEXCLUSIVEACQUIRED"},
    {int(0x80040206), "DIERR_INCOMPLETEEFFECT"},
    {int(0x80040207), "DIERR_NOTBUFFERED"},
    {int(0x80040208), "DIERR_EFFECTPLAYING"},
};

namespace {

// Joystick read flags: the axes, the hat and the buttons.
constexpr uint32_t JOY_RETURNX = 0x1, JOY_RETURNY = 0x2, JOY_RETURNZ = 0x4, JOY_RETURNR = 0x8,
                   JOY_RETURNU = 0x10, JOY_RETURNV = 0x20, JOY_RETURNBUTTONS = 0x80,
                   JOY_RETURNPOVCTS = 0x200, JOY_RETURNCENTERED = 0x400;
// In the order of a joystick's six axes, so that axisId % 6 picks the flag.
constexpr uint32_t kAxisReadFlag[6] = {JOY_RETURNX, JOY_RETURNY, JOY_RETURNZ,
                                       JOY_RETURNR, JOY_RETURNU, JOY_RETURNV};
// Numerically this lies above 31500, so the hat tests must rule it out before they compare ranges.
constexpr int kHatCentred = 0xFFFF;
constexpr int kDIErrNotAcquired = int(0x8007000C);
// The lookup gets the entries up to DIERR_HANDLEEXISTS; the not-acquired code reported below is
// among them.
constexpr int kNumReturnNames = 25;
constexpr int kBufferSize = 32;

// Kept from frame to frame, because a key held down sends no event to renew it; the down-times and
// counts are cleared at each read.
bool abKeyDown[STDCONTROL_MAX_KEYS];
int aKeyFrameDownTime[STDCONTROL_MAX_KEYS];  // milliseconds down during the last frame
int aKeyCount[STDCONTROL_MAX_KEYS];          // presses during the last frame
// Whether the key had an event this frame (the down-time then counts from it).
bool abKeyTimeSet[STDCONTROL_MAX_KEYS];
int aAxisPos[STDCONTROL_MAX_AXES];

int bReadMouse;
int bReadJoysticks;
int abReadJoy[STDCONTROL_MAX_JOYSTICKS];
uint32_t aReadJoyFlags[STDCONTROL_MAX_JOYSTICKS];

// Unsigned milliseconds: the difference of two readings stays right when the clock wraps round to
// 0.
uint32_t curReadTime, lastReadTime, deltaReadTime;
float deltaReadTimeInverse, deltaReadTimeInverseSec;
// The previous frame's movement as it was read, before smoothing.
int lastMouseX, lastMouseY;
float mouseXSens = 1.0f, mouseYSens = 1.0f;

// The devices: the keyboard and the mouse of the port's input service.
bool bHaveInput, bHaveKeyboard, bHaveMouse;
bool bKeyboardAcquired, bMouseAcquired;

tHostServices *services() { return stdplatform_Services(); }

const char *resultName(int code) { return stdGetReturnString(code, diReturns, kNumReturnNames); }

#define CONTROL_STATUS(...) stdPrintf(services()->statusPrint, __FILE__, __LINE__, __VA_ARGS__)
#define CONTROL_ERROR(...) stdPrintf(services()->errorPrint, __FILE__, __LINE__, __VA_ARGS__)

// Reports a failed condition and hands it back; the caller still has to leave by itself.
bool check(bool ok, const char *expression, int line) {
    if (!ok && services()->assertFail) services()->assertFail(expression, __FILE__, line);
    return ok;
}
#define CONTROL_ASSERT(expr, text) check((expr), text, __LINE__)

void AddAxis(int axisId, int32_t min, int32_t max, float deadZoneFraction) {
    if (!CONTROL_ASSERT(max > min, "max > min")) return;
    if (!CONTROL_ASSERT(int64_t(max) - min > 0, "max-min > 0")) return;
    if (!CONTROL_ASSERT(axisId >= 0 && axisId < STDCONTROL_MAX_AXES, "axisId < (2*6)+3")) return;
    tControlAxis &a = stdControl_aAxes[axisId];
    // Added to the flags already there, so an enabled axis stays enabled when its range is set
    // again.
    a.flags |= STDCONTROL_AXIS_EXISTS;
    a.min = min;
    a.max = max;
    // Rounds up: for 0 to 65535 the centre is 32768 and the half range 32767. With a fraction of
    // 0.1 the dead zone is then 3276. The subtraction is done in 64 bits because max - min may not
    // fit into 32.
    a.center = int32_t(int64_t(min) + (int64_t(max) - min + 1) / 2);
    // A range of one unit leaves max == center: such an axis reads 0 instead
    // of dividing by zero.
    const int64_t half = int64_t(max) - a.center;
    a.scale = half > 0 ? 1.0f / float(half) : 0.0f;
    a.deadZone = deadZoneFraction == 0.0f ? 0 : int32_t(float(half) * deadZoneFraction);
}

// A key going down or up at `eventTime`.
void UpdateKey(int key, bool down, uint32_t eventTime) {
    // Times outside the frame (events older than the last read, or stamped
    // after this one) count from the frame's ends, so that a frame's
    // down-time stays within 0 and the frame.
    if (int32_t(eventTime - lastReadTime) < 0) eventTime = lastReadTime;
    // The signed difference orders the two times correctly even when the clock wrapped between
    // them.
    if (int32_t(curReadTime - eventTime) < 0) eventTime = curReadTime;
    if (down) {
        abKeyDown[key] = true;
        // Added, not set: a second press in the frame keeps the first one's time.
        aKeyFrameDownTime[key] += int(curReadTime - eventTime);
        aKeyCount[key]++;
    } else {
        abKeyDown[key] = false;
        // Without an earlier event the key was down since the frame began, so it starts with the
        // whole frame, and the part after the release is taken off. In a frame from 100 to 120 a
        // held key released at 115 gets 20 - 5 = 15. One pressed at 105 and released at 110 gets
        // 15 - 10 = 5.
        if (!abKeyTimeSet[key]) aKeyFrameDownTime[key] = int(deltaReadTime);
        aKeyFrameDownTime[key] += int(eventTime) - int(curReadTime);
        if (aKeyFrameDownTime[key] < 0) aKeyFrameDownTime[key] = 0;
    }
    abKeyTimeSet[key] = true;
}

// A polled key: only a change is an event.
void SetKey(int key, bool down, uint32_t eventTime) {
    // Without this test a button held down would count as a new press at every poll.
    if (abKeyDown[key] != down) UpdateKey(key, down, eventTime);
}

void DetectKeyboard() { bHaveKeyboard = bHaveInput; }

void DetectJoysticks() {
    const int n = portInput_NumJoysticks() < STDCONTROL_MAX_JOYSTICKS ? portInput_NumJoysticks()
                                                                       : STDCONTROL_MAX_JOYSTICKS;
    for (int j = 0; j < n; j++) {
        portJoyCaps caps;
        portJoyState state;
        // A joystick that does not answer now stays unavailable until the next start-up.
        if (!portInput_JoyRead(j, &state) || !portInput_JoyCaps(j, &caps)) continue;
        stdControl_abJoyAvail[j] = 1;
        stdControl_aNumJoyButtons[j] = caps.numButtons < STDCONTROL_JOY_BUTTONS ? caps.numButtons
                                                                                 : STDCONTROL_JOY_BUTTONS;
        // The first two axes are registered whatever the capabilities say. Ids run six to a
        // joystick, so the second axis of joystick 1 is 6 + 1 = 7.
        for (int a = 0; a < 6; a++)
            if (a < 2 || caps.hasAxis[a]) AddAxis(6 * j + a, caps.axisMin[a], caps.axisMax[a], 0.1f);
        stdControl_abJoyHasHat[j] = caps.hasHat ? 1 : 0;
    }
}

void DetectMouse() {
    bHaveMouse = bHaveInput;
    if (!bHaveMouse) return;
    // The range is movement per read, not a position: 125 units in one frame read as 0.5.
    AddAxis(STDCONTROL_AXIS_MOUSE_X, -250, 250, 0.0f);
    AddAxis(STDCONTROL_AXIS_MOUSE_Y, -200, 200, 0.0f);
    AddAxis(STDCONTROL_AXIS_MOUSE_Z, -20, 20, 0.0f);
    for (int a = STDCONTROL_AXIS_MOUSE_X; a <= STDCONTROL_AXIS_MOUSE_Z; a++)
        stdControl_aAxes[a].flags |= STDCONTROL_AXIS_NODEADZONE;
}

void AcquireMouse(bool acquire) {
    if (acquire) {
        // Acquiring starts with empty buffers, as the device's would.
        portInput_MouseMotion(nullptr, nullptr, nullptr);
        portInput_ReadMouseEvents(nullptr, 0, nullptr);
        bMouseAcquired = true;
        stdControl_ShowMouseCursor(0);
    } else {
        bMouseAcquired = false;
        stdControl_ShowMouseCursor(1);
    }
}

void ReadKeyboard() {
    if (!bHaveKeyboard || stdControl_bDisableKeyboard) return;
    if (!bKeyboardAcquired) {
        CONTROL_ERROR("GetDeviceState from keybarod returned %s.\n", resultName(kDIErrNotAcquired));
        return;
    }
    portInputEvent events[kBufferSize];
    bool overflow = false;
    const int n = portInput_ReadKeyEvents(events, kBufferSize, &overflow);
    if (overflow) {
        // Events were lost: the state says where every key is now.
        uint8_t state[PORT_NUM_KEYS];
        portInput_KeyState(state);
        // Changes found this way are stamped with the end of the frame, so a new press has a
        // down-time of 0; stdControl_ReadKeyAsAxis counts that as a full frame.
        for (int k = 0; k < PORT_NUM_KEYS; k++) SetKey(k, state[k] != 0, curReadTime);
        return;
    }
    // The mask keeps the index within 0 to 255.
    for (int i = 0; i < n; i++) UpdateKey(events[i].code & 0xFF, events[i].down, events[i].time);
}

void ReadJoysticks() {
    for (int j = 0; j < STDCONTROL_MAX_JOYSTICKS; j++) {
        if (!abReadJoy[j] || !stdControl_abJoyAvail[j]) continue;
        portJoyState state;
        if (!portInput_JoyRead(j, &state)) break;
        const uint32_t flags = aReadJoyFlags[j];
        for (int a = 0; a < 6; a++)
            if (a < 2 || (flags & kAxisReadFlag[a])) aAxisPos[6 * j + a] = state.axis[a];
        // Each joystick has 12 keys: 8 buttons, then 4 for the hat.
        const int base = STDCONTROL_KEY_JOY + 12 * j;
        if (flags & JOY_RETURNBUTTONS)
            for (int b = 0; b < 8; b++) SetKey(base + b, (state.buttons >> b) & 1, curReadTime);
        if (stdControl_abJoyHasHat[j] && (flags & JOY_RETURNPOVCTS)) {
            const int h = state.hat == kPortJoyHatCentred ? kHatCentred : int(state.hat);
            const bool valid = h != kHatCentred;
            // The four ranges share their end values, so a diagonal presses two keys: 4500 sets
            // both base + 9 and base + 10. The range of base + 9 runs through 0 and therefore
            // needs two tests.
            SetKey(base + 8, valid && h >= 22500 && h <= 31500, curReadTime);
            SetKey(base + 9, valid && (h >= 31500 || (h >= 0 && h <= 4500)), curReadTime);
            SetKey(base + 10, valid && h >= 4500 && h <= 13500, curReadTime);
            SetKey(base + 11, valid && h >= 13500 && h <= 22500, curReadTime);
        }
    }
}

void ReadMouse() {
    if (!bReadMouse || !bHaveMouse) return;
    if (!bMouseAcquired) {
        CONTROL_ERROR("GetDeviceState(mouse) returned %s.\n", resultName(kDIErrNotAcquired));
        return;
    }
    int dx = 0, dy = 0, wheel = 0;
    const uint32_t buttons = portInput_MouseMotion(&dx, &dy, &wheel);
    aAxisPos[STDCONTROL_AXIS_MOUSE_X] = dx;
    aAxisPos[STDCONTROL_AXIS_MOUSE_Y] = dy;
    aAxisPos[STDCONTROL_AXIS_MOUSE_Z] = wheel;
    if (deltaReadTime < 25) {
        // Short frames see uneven movement: smooth over two.
        aAxisPos[STDCONTROL_AXIS_MOUSE_X] = (dx + lastMouseX) >> 1;
        aAxisPos[STDCONTROL_AXIS_MOUSE_Y] = (dy + lastMouseY) >> 1;
    }
    // The values as read are kept, not the averages, so a movement affects no more than two
    // frames.
    lastMouseX = dx;
    lastMouseY = dy;
    portInputEvent events[kBufferSize];
    bool overflow = false;
    const int n = portInput_ReadMouseEvents(events, kBufferSize, &overflow);
    if (overflow) {
        // Some events were lost, so the button state returned with the movement decides instead.
        for (int b = 0; b < 4; b++) SetKey(STDCONTROL_KEY_MOUSE + b, (buttons >> b) & 1, curReadTime);
        return;
    }
    for (int i = 0; i < n; i++)
        if (events[i].code >= 0 && events[i].code < 4)
            UpdateKey(STDCONTROL_KEY_MOUSE + events[i].code, events[i].down, events[i].time);
}

}  // namespace

int stdControl_Startup(void) {
    if (!CONTROL_ASSERT(!stdControl_bStartup, "!stdControl_bStartup")) return 0;
    memset(abKeyDown, 0, sizeof abKeyDown);
    memset(aKeyFrameDownTime, 0, sizeof aKeyFrameDownTime);
    memset(aKeyCount, 0, sizeof aKeyCount);
    memset(abKeyTimeSet, 0, sizeof abKeyTimeSet);
    memset(aAxisPos, 0, sizeof aAxisPos);
    // The tables have to be cleared before the detection below, which fills them.
    memset(stdControl_aAxes, 0, sizeof stdControl_aAxes);
    memset(stdControl_abJoyAvail, 0, sizeof stdControl_abJoyAvail);
    memset(stdControl_abJoyHasHat, 0, sizeof stdControl_abJoyHasHat);
    memset(stdControl_aNumJoyButtons, 0, sizeof stdControl_aNumJoyButtons);
    stdControl_bDisableKeyboard = 0;
    stdControl_bControlsActive = 0;
    lastMouseX = lastMouseY = 0;
    mouseXSens = mouseYSens = 1.0f;
    // The port's input service is always there; its back end decides what
    // devices it has.
    bHaveInput = true;
    DetectKeyboard();
    DetectJoysticks();
    DetectMouse();
    // Clears what is enabled but keeps the axes just found, so nothing is read from joysticks or
    // mouse until the caller enables an axis.
    stdControl_Reset();
    stdControl_bStartup = 1;
    return 1;
}

// Call stdControl_Close first: the open and active flags are not changed here.
void stdControl_Shutdown(void) {
    if (!CONTROL_ASSERT(stdControl_bStartup, "stdControl_bStartup")) return;
    stdControl_bStartup = 0;
    if (bMouseAcquired) AcquireMouse(false);
    bKeyboardAcquired = false;
    bHaveMouse = bHaveKeyboard = bHaveInput = false;
}

int stdControl_Open(void) {
    if (!CONTROL_ASSERT(stdControl_bStartup, "stdControl_bStartup")) return 0;
    // Set before the activation, which does nothing while the layer is not open; stdControl_Close
    // keeps the reverse order for the same reason.
    stdControl_bOpen = 1;
    stdControl_SetActivation(1);
    return 1;
}

int stdControl_Close(void) {
    if (!stdControl_bOpen) return 0;
    stdControl_SetActivation(0);
    stdControl_bOpen = 0;
    return 1;
}

void stdControl_SetActivation(int bActive) {
    if (!stdControl_bOpen) return;
    if (bActive) {
        CONTROL_STATUS("Controls enabled.\n");
        // The mouse is taken, and its cursor hidden, only when a mouse axis was enabled or the
        // mouse was toggled on.
        if (bReadMouse && bHaveMouse && !bMouseAcquired) AcquireMouse(true);
        if (bHaveKeyboard) bKeyboardAcquired = true;
        // The first frame counts from here, not from the clock's origin.
        lastReadTime = portClock_Ms();
        stdControl_bControlsActive = 1;
    } else {
        if (bMouseAcquired) AcquireMouse(false);
        bKeyboardAcquired = false;
        CONTROL_STATUS("Controls disabled.\n");
        stdControl_bControlsActive = 0;
    }
}

void stdControl_Reset(void) {
    bReadMouse = 0;
    bReadJoysticks = 0;
    for (int j = 0; j < STDCONTROL_MAX_JOYSTICKS; j++) {
        abReadJoy[j] = 0;
        // Buttons and hat are always asked for, and enabling an axis adds its own flag. They are
        // still read only once some axis of that joystick is enabled.
        aReadJoyFlags[j] = JOY_RETURNCENTERED | JOY_RETURNPOVCTS | JOY_RETURNBUTTONS;
    }
    for (auto &a : stdControl_aAxes) a.flags &= ~STDCONTROL_AXIS_ENABLED;
}

int stdControl_EnableAxis(int axisId) {
    if (axisId < 0 || axisId >= STDCONTROL_MAX_AXES) return 0;
    tControlAxis &a = stdControl_aAxes[axisId];
    if (!(a.flags & STDCONTROL_AXIS_EXISTS)) return 0;
    a.flags |= STDCONTROL_AXIS_ENABLED;
    if (axisId >= STDCONTROL_AXIS_MOUSE_X) {
        // This does not acquire the mouse. Enable the axis before stdControl_Open, or activate
        // again afterwards.
        bReadMouse = 1;
    } else {
        const int j = axisId / 6;
        bReadJoysticks = 1;
        abReadJoy[j] = 1;
        // Axis 8 belongs to joystick 8 / 6 = 1 and uses flag 8 % 6 = 2.
        aReadJoyFlags[j] |= kAxisReadFlag[axisId % 6];
    }
    return 1;
}

void stdControl_ReadControls(void) {
    if (!CONTROL_ASSERT(stdControl_bStartup && stdControl_bOpen, "stdControl_bStartup && stdControl_bOpen"))
        return;
    if (!stdControl_bControlsActive) return;
    stdControl_bControlsIdle = 1;
    memset(aKeyFrameDownTime, 0, sizeof aKeyFrameDownTime);
    memset(aKeyCount, 0, sizeof aKeyCount);
    memset(abKeyTimeSet, 0, sizeof abKeyTimeSet);
    // One reading serves the whole frame; the device readers below use it and deltaReadTime, so
    // both must be set before them.
    curReadTime = portClock_Ms();
    deltaReadTime = curReadTime - lastReadTime;
    // Two reads in the same millisecond make an empty frame: no inverse.
    deltaReadTimeInverse = deltaReadTime ? 1.0f / float(deltaReadTime) : 0.0f;
    deltaReadTimeInverseSec = deltaReadTime ? 1000.0f / float(deltaReadTime) : 0.0f;
    memset(aAxisPos, 0, sizeof aAxisPos);
    ReadKeyboard();
    if (bReadJoysticks) ReadJoysticks();
    ReadMouse();
    // The next frame starts where this one ends, so no time is counted twice or left out.
    lastReadTime = curReadTime;
}

void stdControl_FinishRead(void) {}

float stdControl_ReadAxis(int axisId) {
    if (!CONTROL_ASSERT(axisId >= 0 && axisId < STDCONTROL_MAX_AXES, "axisId < (2*6)+3")) return 0.0f;
    const tControlAxis &a = stdControl_aAxes[axisId];
    if (!stdControl_bControlsActive || !(a.flags & STDCONTROL_AXIS_ENABLED)) return 0.0f;
    const int pos = aAxisPos[axisId];
    if (pos == a.center) return 0.0f;
    const int64_t d = int64_t(pos) - a.center;
    // Values beyond the dead zone are not rescaled: with a tenth as dead zone the output jumps
    // from 0 to about 0.1.
    if (!(a.flags & STDCONTROL_AXIS_NODEADZONE) && a.deadZone != 0 && std::llabs(d) < a.deadZone) return 0.0f;
    float v = float(d) * a.scale;
    if (std::fabs(v) <= 0.00001f) return 0.0f;
    stdControl_bControlsIdle = 0;
    return v;
}

int stdControl_ReadAxisRaw(int axisId) {
    if (!CONTROL_ASSERT(axisId >= 0 && axisId < STDCONTROL_MAX_AXES, "axisId < (2*6)+3")) return 0;
    const tControlAxis &a = stdControl_aAxes[axisId];
    if (!stdControl_bControlsActive || !(a.flags & STDCONTROL_AXIS_ENABLED)) return 0;
    if (aAxisPos[axisId] == a.center) return 0;
    // The distance from the centre in device units, without dead zone or scale; the idle flag is
    // left alone.
    return aAxisPos[axisId] - a.center;
}

// True beyond half of the range in either direction; the dead zone and the idle flag work as in
// stdControl_ReadAxis.
int stdControl_ReadAxisAsKey(int axisId) { return std::fabs(stdControl_ReadAxis(axisId)) > 0.5f ? 1 : 0; }

int stdControl_ReadKey(int keyNum, int *pCount) {
    if (!CONTROL_ASSERT(keyNum >= 0 && keyNum < STDCONTROL_MAX_KEYS, "keyNum < 256+(2*12)+4")) {
        if (pCount) *pCount = 0;
        return 0;
    }
    // The keyboard switch silences joystick and mouse keys here as well.
    if (!stdControl_bControlsActive || stdControl_bDisableKeyboard) {
        if (pCount) *pCount = 0;
        return 0;
    }
    // Added, so a caller can sum the presses of several keys; it must set the count to 0
    // beforehand. A quick tap gives a count of 1 although the key is already up and the result is
    // 0.
    if (pCount) *pCount += aKeyCount[keyNum];
    if (abKeyDown[keyNum]) stdControl_bControlsIdle = 0;
    return abKeyDown[keyNum] ? 1 : 0;
}

float stdControl_ReadKeyAsAxis(int keyId) {
    if (!CONTROL_ASSERT(keyId >= 0 && keyId < STDCONTROL_MAX_KEYS, "(keyId < 256+(2*12)+4)")) return 0.0f;
    if (!stdControl_bControlsActive || stdControl_bDisableKeyboard) return 0.0f;
    // An empty frame: the key's state is all there is.
    if (deltaReadTime == 0) {
        if (abKeyDown[keyId]) stdControl_bControlsIdle = 0;
        return abKeyDown[keyId] ? 1.0f : 0.0f;
    }
    int t = aKeyFrameDownTime[keyId];
    // A key held through the frame had no event and so no time stored; it counts as down for the
    // whole frame.
    if (t == 0 && abKeyDown[keyId]) t = int(deltaReadTime);
    if (t > int(deltaReadTime)) t = int(deltaReadTime);
    // The share of the frame during which the key was down: 5 of 20 milliseconds give 0.25.
    const float v = float(t) * deltaReadTimeInverse;
    if (v != 0.0f) stdControl_bControlsIdle = 0;
    return v;
}

void stdControl_Flush(void) {
    if (!stdControl_bStartup) return;
    portInput_Discard();
    // A key still held counts as up until its next event. The mouse buttons below take their
    // present state instead, and joystick keys are not touched.
    for (int k = 0; k < PORT_NUM_KEYS; k++) abKeyDown[k] = false;
    if (bHaveMouse) {
        const uint32_t buttons = portInput_MouseMotion(nullptr, nullptr, nullptr);
        for (int b = 0; b < 4; b++) abKeyDown[STDCONTROL_KEY_MOUSE + b] = (buttons >> b) & 1;
    }
}

void stdControl_SetMouseSensitivity(float xSensitivity, float ySensitivity) {
    mouseXSens = xSensitivity;
    mouseYSens = ySensitivity;
    // A sensitivity that leaves no range keeps the axis as it was (AddAxis
    // refuses it).
    if (stdControl_aAxes[STDCONTROL_AXIS_MOUSE_X].flags & STDCONTROL_AXIS_EXISTS) {
        // The factor widens the range, so a larger one gives smaller readings: at 2.0 the range is
        // 500 either way, and a movement of 50 reads 0.1 instead of 0.2.
        const int32_t r = int32_t(mouseXSens * 250.0f);
        if (r > 0) AddAxis(STDCONTROL_AXIS_MOUSE_X, -r, r, 0.0f);
    }
    if (stdControl_aAxes[STDCONTROL_AXIS_MOUSE_Y].flags & STDCONTROL_AXIS_EXISTS) {
        const int32_t r = int32_t(mouseYSens * 200.0f);
        if (r > 0) AddAxis(STDCONTROL_AXIS_MOUSE_Y, -r, r, 0.0f);
    }
}

int stdControl_ToggleMouse(void) {
    if (!bHaveMouse) return 0;
    bReadMouse = !bReadMouse;
    // Turning the mouse on while the controls are inactive only records the wish;
    // stdControl_SetActivation acquires it later.
    if (!bReadMouse) {
        if (bMouseAcquired) AcquireMouse(false);
    } else if (stdControl_bControlsActive && !bMouseAcquired) {
        AcquireMouse(true);
    }
    return bReadMouse;
}

int stdControl_ShowMouseCursor(int bShow) { return portInput_ShowCursor(bShow != 0); }

int stdControl_MessageHandler(portWindow *, uint32_t msg, uintptr_t wParam) {
    if (msg != STDCONTROL_WM_SYSCOMMAND) return 0;
    // A command of 0xF142 is thus compared as 0xF140.
    const uintptr_t command = wParam & 0xFFF0;  // the low four bits are the system's own
    return command == STDCONTROL_SC_KEYMENU || command == STDCONTROL_SC_SCREENSAVE ? 1 : 0;
}
