// The window kernel: the program's one main window and its message loop.
// An application supplies three functions, found by name:
//   Main_Startup(command line) -> nonzero to run, 0 to end at once
//   Main_Service()             -> called whenever no message waits
//   Main_Shutdown()            -> called when the main window is destroyed
// and may hook window messages (up to 16 message functions), list modeless
// dialogs that get the loop's messages first, and register a display pause
// and resume that the kernel calls when the full-screen window loses the
// focus and gets it back. Only one instance runs per user: a second start
// raises the first and ends with status -1.
//
// The port's messages reach the hooks as the window messages below: a key
// as WM_KEYDOWN / WM_KEYUP with the virtual-key code in wParam and the scan
// code in bits 16-23 of lParam (bit 24 for extended keys), focus as
// WM_ACTIVATEAPP and WM_ACTIVATE, the user's close request as WM_CLOSE.
// Everything runs on the thread that called wkWinMain.
#pragma once
#include <cstdint>

struct portWindow;

// Window messages and their arguments, with the values of the window system
// the program was written for (message functions compare against these).
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_ACTIVATEAPP = 0x001C;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
// Low word of WM_ACTIVATE's wParam.
constexpr uintptr_t WA_INACTIVE = 0;
constexpr uintptr_t WA_ACTIVE = 1;
constexpr uintptr_t WA_CLICKACTIVE = 2;
// Show states given to wkWinMain.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
// Virtual-key codes of WM_KEYDOWN / WM_KEYUP (letters and digits are their
// upper-case ASCII codes).
constexpr uintptr_t VK_BACK = 0x08;
constexpr uintptr_t VK_TAB = 0x09;
constexpr uintptr_t VK_RETURN = 0x0D;
constexpr uintptr_t VK_SHIFT = 0x10;
constexpr uintptr_t VK_CONTROL = 0x11;
constexpr uintptr_t VK_MENU = 0x12;
constexpr uintptr_t VK_PAUSE = 0x13;
constexpr uintptr_t VK_ESCAPE = 0x1B;
constexpr uintptr_t VK_SPACE = 0x20;
constexpr uintptr_t VK_LEFT = 0x25;
constexpr uintptr_t VK_UP = 0x26;
constexpr uintptr_t VK_RIGHT = 0x27;
constexpr uintptr_t VK_DOWN = 0x28;
constexpr uintptr_t VK_F1 = 0x70;

// The main window's class name, part of the identity of the one instance.
constexpr char kWkClassName[] = "wKernel";

// A message function: nonzero when it handled the message, and then the
// window procedure returns what it stored through `result`.
typedef int (*wkMsgFunc)(portWindow *hWnd, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                         intptr_t *result);
// The application's display pause and resume.
typedef void (*wkDisplayFunc)(void);

// A modeless dialog: offered every message the loop takes before the main
// window sees it; `takeMessage` returns nonzero when the dialog took it.
struct wkDialog {
    int (*takeMessage)(wkDialog *dialog, uint32_t msg, uintptr_t wParam, intptr_t lParam);
    void *user;  // the dialog's own data
};

// The application is the active one; its window is active; both; the loop
// has ended.
extern int wKernel_bAppActive;
extern int wKernel_bWindowActive;
extern int wKernel_bActive;
extern int wKernel_bDone;

// The program's whole life: refuses a second instance, makes the main
// window, calls Main_Startup and runs the loop. The quit message's exit
// code, or 0 when Main_Startup refused.
int wkWinMain(void *hInstance, void *hPrevInstance, const char *lpCmdLine, int nShowCmd, const char *title);
// One pass of the loop: Main_Service when no message waits (0), else every
// waiting message; the quit message ends the loop and gives its exit code.
int wkUpdate(void);
// 0 windowed (the window leaves full screen), anything else full screen
// (the window stays as it is). 1.
int wkModifyWindow(int displayType, int width, int height);
void wkShowWindow(void);
void wkHideWindow(void);
// Stored; never called.
void wkSetMsgCallback(wkMsgFunc callback);
// Assertion "numMsgFuncs<16" when 16 are registered. 1.
int wkAddMsgFunc(wkMsgFunc func);
// Assertions "numMsgFuncs>0" and "i<16" (not registered). 1.
int wkRemoveMsgFunc(wkMsgFunc func);
// 1, or 0 when 16 dialogs are listed.
int wkAddDialogHandle(wkDialog *dialog);
// 1, or 0 when the dialog is not listed.
int wkRemoveDialogHandle(wkDialog *dialog);
void wkSetDisplayCallbacks(wkDisplayFunc pause, wkDisplayFunc resume);
void wkGetDisplayCallbacks(wkDisplayFunc *pause, wkDisplayFunc *resume);

// The main window's procedure: what the loop does with each message after
// the dialogs. WM_ACTIVATE's lParam is the window taking the focus (null:
// none of this program's).
intptr_t wkWindowProc(portWindow *hWnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);
// Destroys the main window: WM_DESTROY (Main_Shutdown and the quit
// message), then the window goes. What WM_CLOSE does when no message
// function handles it.
void wkDestroyWindow(void);
// Ends the loop with `exitCode` at its next pass.
void wkPostQuitMessage(int exitCode);

// The kernel's state, for the application and for tests.
portWindow *wkGetMainWindow(void);
int wkGetDisplayType(void);
int wkIsDisplayPaused(void);
int wkIsAppInitialized(void);

// The application's part, defined by the program.
extern int Main_Startup(const char *lpCmdLine);
extern void Main_Service(void);
extern void Main_Shutdown(void);
