// The window kernel: the main window, its message loop, message functions,
// dialogs, the display pause on loss of focus, and one instance per user.
#include "player/wKernel.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "player/hostserv.h"
#include "port/input.h"
#include "port/instance.h"
#include "port/window.h"
#include "std/General/std.h"
#include "std/System/stdWin95.h"

namespace {

constexpr int kMaxMsgFuncs = 16;
constexpr unsigned kMaxDialogs = 16;
// The size asked for the full-screen window; the screen decides.
constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;

struct MsgFuncEntry {
    wkMsgFunc func;
    int bActive;
};

portWindow *hMainWindow = nullptr;
void *hMainInst = nullptr;
int nMainWinMode = SW_SHOWNORMAL;
MsgFuncEntry aMsgFuncs[kMaxMsgFuncs];
int numMsgFuncs = 0;
wkDialog *aDialogHandles[kMaxDialogs];
unsigned numDialogHandles = 0;
int displayType = 0;
int xBorder = 0;
int yBorder = 0;
int bAppInitialized = 0;
int bDisplayPaused = 0;
wkDisplayFunc pDisplayPause = nullptr;
wkDisplayFunc pDisplayResume = nullptr;
wkMsgFunc msgCallback = nullptr;

tHostServices *host() { return kwHostOrDefault(std_pHS); }

void assertThat(bool ok, const char *expression, int line) {
    if (!ok) host()->assertFail(expression, "wKernel", line);
}

// The virtual-key code of a port key (0 when it has none).
uintptr_t virtualKey(int key) {
    static const struct {
        int key;
        uintptr_t vk;
    } table[] = {
        {PORT_KEY_ESCAPE, VK_ESCAPE},   {PORT_KEY_BACKSPACE, VK_BACK},   {PORT_KEY_TAB, VK_TAB},
        {PORT_KEY_RETURN, VK_RETURN},   {PORT_KEY_NUMPADENTER, VK_RETURN}, {PORT_KEY_SPACE, VK_SPACE},
        {PORT_KEY_LSHIFT, VK_SHIFT},    {PORT_KEY_RSHIFT, VK_SHIFT},     {PORT_KEY_LCONTROL, VK_CONTROL},
        {PORT_KEY_RCONTROL, VK_CONTROL}, {PORT_KEY_LALT, VK_MENU},       {PORT_KEY_RALT, VK_MENU},
        {PORT_KEY_PAUSE, VK_PAUSE},     {PORT_KEY_LEFT, VK_LEFT},        {PORT_KEY_UP, VK_UP},
        {PORT_KEY_RIGHT, VK_RIGHT},     {PORT_KEY_DOWN, VK_DOWN},        {PORT_KEY_PRIOR, 0x21},
        {PORT_KEY_NEXT, 0x22},          {PORT_KEY_END, 0x23},            {PORT_KEY_HOME, 0x24},
        {PORT_KEY_INSERT, 0x2D},        {PORT_KEY_DELETE, 0x2E},         {PORT_KEY_F11, 0x7A},
        {PORT_KEY_F12, 0x7B},           {PORT_KEY_CAPITAL, 0x14},        {PORT_KEY_NUMLOCK, 0x90},
        {PORT_KEY_SCROLL, 0x91},        {PORT_KEY_MULTIPLY, 0x6A},       {PORT_KEY_ADD, 0x6B},
        {PORT_KEY_SUBTRACT, 0x6D},      {PORT_KEY_DECIMAL, 0x6E},        {PORT_KEY_DIVIDE, 0x6F},
        {PORT_KEY_NUMPAD0, 0x60},       {PORT_KEY_NUMPAD1, 0x61},        {PORT_KEY_NUMPAD2, 0x62},
        {PORT_KEY_NUMPAD3, 0x63},       {PORT_KEY_NUMPAD4, 0x64},        {PORT_KEY_NUMPAD5, 0x65},
        {PORT_KEY_NUMPAD6, 0x66},       {PORT_KEY_NUMPAD7, 0x67},        {PORT_KEY_NUMPAD8, 0x68},
        {PORT_KEY_NUMPAD9, 0x69},       {PORT_KEY_SEMICOLON, 0xBA},      {PORT_KEY_EQUALS, 0xBB},
        {PORT_KEY_COMMA, 0xBC},         {PORT_KEY_MINUS, 0xBD},          {PORT_KEY_PERIOD, 0xBE},
        {PORT_KEY_SLASH, 0xBF},         {PORT_KEY_GRAVE, 0xC0},          {PORT_KEY_LBRACKET, 0xDB},
        {PORT_KEY_BACKSLASH, 0xDC},     {PORT_KEY_RBRACKET, 0xDD},       {PORT_KEY_APOSTROPHE, 0xDE},
        {PORT_KEY_LWIN, 0x5B},          {PORT_KEY_RWIN, 0x5C},           {PORT_KEY_APPS, 0x5D},
    };
    if (key >= PORT_KEY_1 && key <= PORT_KEY_0) return key == PORT_KEY_0 ? '0' : uintptr_t('1' + key - PORT_KEY_1);
    if (key >= PORT_KEY_F1 && key <= PORT_KEY_F10) return VK_F1 + uintptr_t(key - PORT_KEY_F1);
    static const char *const rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    static const int rowStart[] = {PORT_KEY_Q, PORT_KEY_A, PORT_KEY_Z};
    for (int r = 0; r < 3; r++) {
        int i = key - rowStart[r];
        if (i >= 0 && i < int(strlen(rows[r]))) return uintptr_t(rows[r][i]);
    }
    for (const auto &entry : table)
        if (entry.key == key) return entry.vk;
    return 0;
}

// lParam of a key message: repeat count 1, the scan code, the extended-key
// flag, and for a release the previous-state and transition bits.
intptr_t keyData(int key, bool down) {
    intptr_t data = 1 | (intptr_t(key & 0x7F) << 16);
    if (key & 0x80) data |= intptr_t(1) << 24;
    if (!down) data |= (intptr_t(1) << 30) | (intptr_t(1) << 31);
    return data;
}

// Offers a message to the dialogs, then to the main window.
void dispatch(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    for (unsigned i = 0; i < numDialogHandles; i++) {
        wkDialog *dialog = aDialogHandles[i];
        if (dialog && dialog->takeMessage && dialog->takeMessage(dialog, msg, wParam, lParam)) return;
    }
    wkWindowProc(hMainWindow, msg, wParam, lParam);
}

// Turns a port message into the window messages it stands for.
void translate(const portMessage &m) {
    switch (m.kind) {
    case PORT_MSG_KEYDOWN:
    case PORT_MSG_KEYUP: {
        bool down = m.kind == PORT_MSG_KEYDOWN;
        dispatch(down ? WM_KEYDOWN : WM_KEYUP, virtualKey(m.key), keyData(m.key, down));
        break;
    }
    case PORT_MSG_ACTIVATE:
        // The program gains the focus before its window does, and its window
        // loses it before the program does. The port does not say which
        // window takes the focus; the loss counts as going to another window
        // of this program, so a full-screen display pauses until it returns.
        if (m.active) {
            dispatch(WM_ACTIVATEAPP, 1, 0);
            dispatch(WM_ACTIVATE, WA_ACTIVE, 0);
        } else {
            dispatch(WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<intptr_t>(hMainWindow));
            dispatch(WM_ACTIVATEAPP, 0, 0);
        }
        break;
    case PORT_MSG_CLOSE: dispatch(WM_CLOSE, 0, 0); break;
    default: break;
    }
}

// Whether the window taking the focus (WM_ACTIVATE's lParam) belongs to
// this process: every window the port can name is one of ours.
bool sameProcess(intptr_t lParam) { return lParam != 0; }

// What the window system does with a message nobody handled.
intptr_t defaultProc(uint32_t msg) {
    if (msg == WM_CLOSE) wkDestroyWindow();
    return 0;
}

int createMainWindow(const char *title) {
    // The class registration and the second look for a running instance are
    // covered by the instance claim made before.
    hMainWindow = portWindow_Create(title, kScreenWidth, kScreenHeight, true);
    if (!hMainWindow) return 0;
    wkWindowProc(hMainWindow, WM_CREATE, 0, 0);
    return 1;
}

}  // namespace

int wKernel_bAppActive = 0;
int wKernel_bWindowActive = 0;
int wKernel_bActive = 0;
int wKernel_bDone = 0;

int wkWinMain(void *hInstance, void *hPrevInstance, const char *lpCmdLine, int nShowCmd, const char *title) {
    (void)hPrevInstance;
    if (!title) title = "";
    // Another instance of this program for this user: bring it forward and end.
    std::string identity = std::string(kWkClassName) + "-" + title;
    int claim = portInstance_Claim(identity.c_str(), nullptr);
    if (claim == PORT_INSTANCE_RUNNING) exit(-1);
    if (claim == PORT_INSTANCE_UNGUARDED)
        host()->warningPrint("wKernel: a second instance cannot be refused (%s)\n", portInstance_Error());

    numMsgFuncs = 0;
    for (auto &entry : aMsgFuncs) entry = MsgFuncEntry{};
    numDialogHandles = 0;
    for (auto &dialog : aDialogHandles) dialog = nullptr;
    wKernel_bDone = 0;
    bAppInitialized = 0;
    bDisplayPaused = 0;
    hMainInst = hInstance;
    nMainWinMode = nShowCmd;

    int res = createMainWindow(title);
    assertThat(res == 1, "res==1", 138);

    stdWin95_SetWindowHandle(hMainWindow);
    stdWin95_SetWindowInstance(hMainInst);
    const stdWin95_Metrics &metrics = stdWin95_GetMetrics();
    xBorder = 2 * metrics.frameWidth;
    yBorder = 2 * metrics.frameWidth + metrics.menuHeight;

    if (!Main_Startup(lpCmdLine)) return 0;
    bAppInitialized = 1;
    int result = 0;
    while (!wKernel_bDone) result = wkUpdate();
    return result;
}

int wkUpdate(void) {
    portMessage m;
    if (!portWindow_PeekMessage(&m, false)) {
        Main_Service();
        return 0;
    }
    while (portWindow_PeekMessage(&m, true)) {
        if (m.kind == PORT_MSG_QUIT) {
            wKernel_bDone = 1;
            return m.key;
        }
        translate(m);
    }
    return 0;
}

int wkModifyWindow(int type, int width, int height) {
    displayType = type;
    if (type == 0 && hMainWindow) {
        // Windowed: a framed window around a client area of the display's
        // size; the port sizes the client area to the display page, so only
        // full screen is left here.
        (void)width;
        (void)height;
        portWindow_SetFullscreen(hMainWindow, false);
    }
    return 1;
}

void wkShowWindow(void) { portWindow_Show(hMainWindow, nMainWinMode != SW_HIDE); }
void wkHideWindow(void) { portWindow_Show(hMainWindow, false); }

void wkSetMsgCallback(wkMsgFunc callback) { msgCallback = callback; }

int wkAddMsgFunc(wkMsgFunc func) {
    assertThat(numMsgFuncs < kMaxMsgFuncs, "numMsgFuncs<16", 345);
    int i = 0;
    while (i < kMaxMsgFuncs && aMsgFuncs[i].bActive) i++;
    assertThat(i < kMaxMsgFuncs, "i<16", 353);
    if (i < kMaxMsgFuncs) {
        aMsgFuncs[i].func = func;
        aMsgFuncs[i].bActive = 1;
        numMsgFuncs++;
    }
    return 1;
}

int wkRemoveMsgFunc(wkMsgFunc func) {
    assertThat(numMsgFuncs > 0, "numMsgFuncs>0", 384);
    int i = 0;
    while (i < kMaxMsgFuncs && !(aMsgFuncs[i].bActive && aMsgFuncs[i].func == func)) i++;
    assertThat(i < kMaxMsgFuncs, "i<16", 392);
    // An assertion handler that returns must not leave the count below zero
    // or clear an entry that is not there.
    if (i < kMaxMsgFuncs) {
        aMsgFuncs[i] = MsgFuncEntry{};
        numMsgFuncs--;
    }
    return 1;
}

int wkAddDialogHandle(wkDialog *dialog) {
    if (numDialogHandles >= kMaxDialogs) return 0;
    aDialogHandles[numDialogHandles++] = dialog;
    return 1;
}

int wkRemoveDialogHandle(wkDialog *dialog) {
    unsigned i = 0;
    while (i < numDialogHandles && aDialogHandles[i] != dialog) i++;
    if (i == numDialogHandles) return 0;
    for (; i + 1 < numDialogHandles; i++) aDialogHandles[i] = aDialogHandles[i + 1];
    aDialogHandles[numDialogHandles - 1] = nullptr;
    numDialogHandles--;
    return 1;
}

void wkSetDisplayCallbacks(wkDisplayFunc pause, wkDisplayFunc resume) {
    pDisplayPause = pause;
    pDisplayResume = resume;
}

void wkGetDisplayCallbacks(wkDisplayFunc *pause, wkDisplayFunc *resume) {
    if (pause) *pause = pDisplayPause;
    if (resume) *resume = pDisplayResume;
}

intptr_t wkWindowProc(portWindow *hWnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    switch (msg) {
    case WM_CREATE:
        wKernel_bAppActive = 0;
        wKernel_bWindowActive = 0;
        break;
    case WM_DESTROY:
        bAppInitialized = 0;
        Main_Shutdown();
        wkPostQuitMessage(0);
        wKernel_bActive = wKernel_bAppActive && wKernel_bWindowActive;
        return 0;
    case WM_ACTIVATE: {
        uintptr_t state = wParam & 0xFFFF;
        if (state == WA_ACTIVE || state == WA_CLICKACTIVE) {
            wKernel_bWindowActive = 1;
            if (bDisplayPaused) {
                bDisplayPaused = 0;
                if (pDisplayResume) pDisplayResume();
            }
            // The main window has the keyboard focus with its activation here.
        } else {
            if (displayType == 1 && bAppInitialized && wKernel_bAppActive && !bDisplayPaused &&
                sameProcess(lParam)) {
                bDisplayPaused = 1;
                if (pDisplayPause) pDisplayPause();
            }
            wKernel_bWindowActive = 0;
        }
        break;
    }
    case WM_ACTIVATEAPP: wKernel_bAppActive = wParam != 0; break;
    default: break;
    }
    wKernel_bActive = wKernel_bAppActive && wKernel_bWindowActive;

    for (auto &entry : aMsgFuncs) {
        wkMsgFunc func = entry.func;
        if (!entry.bActive || !func) continue;
        intptr_t result = 0;
        if (func(hWnd, msg, wParam, lParam, &result)) return result;
    }
    return defaultProc(msg);
}

void wkDestroyWindow(void) {
    if (!hMainWindow) return;
    portWindow *window = hMainWindow;
    wkWindowProc(window, WM_DESTROY, 0, 0);
    hMainWindow = nullptr;
    if (stdWin95_GetWindowHandle() == window) stdWin95_SetWindowHandle(nullptr);
    portWindow_Destroy(window);
}

void wkPostQuitMessage(int exitCode) { portWindow_PostMessage(PORT_MSG_QUIT, exitCode, 0); }

portWindow *wkGetMainWindow(void) { return hMainWindow; }
int wkGetDisplayType(void) { return displayType; }
int wkIsDisplayPaused(void) { return bDisplayPaused; }
int wkIsAppInitialized(void) { return bAppInitialized; }
