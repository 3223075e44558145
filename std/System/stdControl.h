// The input layer: the keyboard, the mouse and up to two joysticks, read
// once per frame into 284 keys and 15 axes.
//
// Keys 0 to 255 are keyboard keys by their PC key code (port/input.h);
// 256 + 12*j + 0..7 are joystick j's buttons 1 to 8 and + 8..11 its hat
// pushed left, up, right, down; 280 to 283 are mouse buttons 0 to 3.
// Axes 6*j + 0..5 are joystick j's X, Y, Z, R, U, V; 12, 13 and 14 are the
// mouse's X, Y and wheel movement during the frame.
//
// Events come from the port's input service, with their time stamps on the
// port clock, which is also the layer's millisecond clock.
#pragma once
#include <cstdint>

#include "std/General/std.h"

struct portWindow;

#define STDCONTROL_MAX_JOYSTICKS 2
#define STDCONTROL_JOY_BUTTONS 12
#define STDCONTROL_MAX_KEYS (256 + (2 * 12) + 4)
#define STDCONTROL_MAX_AXES ((2 * 6) + 3)

constexpr int STDCONTROL_KEY_JOY = 256;     // + 12*j: joystick j's keys
constexpr int STDCONTROL_KEY_MOUSE = 280;   // + 0..3: mouse buttons
constexpr int STDCONTROL_AXIS_MOUSE_X = 12;
constexpr int STDCONTROL_AXIS_MOUSE_Y = 13;
constexpr int STDCONTROL_AXIS_MOUSE_Z = 14;

// tControlAxis flags.
constexpr uint32_t STDCONTROL_AXIS_EXISTS = 0x1;
constexpr uint32_t STDCONTROL_AXIS_ENABLED = 0x2;
constexpr uint32_t STDCONTROL_AXIS_NODEADZONE = 0x8;

struct tControlAxis {
    uint32_t flags;
    int32_t min;
    int32_t max;
    int32_t center;
    int32_t deadZone;  // raw units
    float scale;       // 1 / (max - center)
};

extern tControlAxis stdControl_aAxes[STDCONTROL_MAX_AXES];

extern int stdControl_bStartup;
extern int stdControl_bOpen;
extern int stdControl_bControlsActive;   // devices acquired, reads allowed
extern int stdControl_bDisableKeyboard;  // keys read as up
extern int stdControl_bControlsIdle;     // set at each read, cleared when a read finds input
extern int stdControl_abJoyAvail[STDCONTROL_MAX_JOYSTICKS];
extern int stdControl_abJoyHasHat[STDCONTROL_MAX_JOYSTICKS];
extern int stdControl_aNumJoyButtons[STDCONTROL_MAX_JOYSTICKS];

// The DirectInput results and their names (34 pairs); messages look the
// first 25 up.
extern const tStdReturnString diReturns[34];

int stdControl_Startup(void);
void stdControl_Shutdown(void);
int stdControl_Open(void);
int stdControl_Close(void);
// 1 acquires the devices and allows reads ("Controls enabled.\n"), 0 lets
// them go ("Controls disabled.\n"); only while open.
void stdControl_SetActivation(int bActive);
// Mouse and joysticks not read, every axis disabled.
void stdControl_Reset(void);
// Enables an axis and marks its device to be read: 1, or 0 for an axis
// that is out of range or does not exist.
int stdControl_EnableAxis(int axisId);
// One frame of input.
void stdControl_ReadControls(void);
void stdControl_FinishRead(void);
// An axis around 0 (1.0 at the end of its range; not clamped).
float stdControl_ReadAxis(int axisId);
// Raw position minus centre.
int stdControl_ReadAxisRaw(int axisId);
// 1 when |stdControl_ReadAxis| exceeds 0.5.
int stdControl_ReadAxisAsKey(int axisId);
// 1 when the key is down; the frame's presses are added to *pCount.
int stdControl_ReadKey(int keyNum, int *pCount);
// The fraction of the last frame the key was down.
float stdControl_ReadKeyAsAxis(int keyId);
// Forgets buffered input: every keyboard key up, mouse buttons as they are.
void stdControl_Flush(void);
void stdControl_SetMouseSensitivity(float xSensitivity, float ySensitivity);
// Switches mouse reading on or off: the new state (0 without a mouse).
int stdControl_ToggleMouse(void);
// Shows or hides the pointer: the display counter.
int stdControl_ShowMouseCursor(int bShow);

// Window messages the layer swallows.
constexpr uint32_t STDCONTROL_WM_SYSCOMMAND = 0x0112;
constexpr uint32_t STDCONTROL_SC_KEYMENU = 0xF100;
constexpr uint32_t STDCONTROL_SC_SCREENSAVE = 0xF140;
// 1 for WM_SYSCOMMAND with SC_KEYMENU or SC_SCREENSAVE (the menu key and
// the screen saver stay away while playing), else 0.
int stdControl_MessageHandler(portWindow *hWnd, uint32_t msg, uintptr_t wParam);
