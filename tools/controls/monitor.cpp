// kwint controls: the input layer's keys and axes, live in console windows.
#include "tools/controls/monitor.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "port/clock.h"
#include "port/input.h"
#include "port/port.h"
#include "port/window.h"
#include "std/System/stdConsole.h"
#include "std/System/stdControl.h"
#include "std/System/stdDisplay.h"
#include "std/System/stdWin95.h"
#include "tools/common/libraries.h"
#include "tools/common/options.h"
#include "tools/common/stdfiles.h"
#include "tools/kwint_cli.h"

namespace {

// Takes the stream because it serves both as the option parser's callback and as the direct call
// on stderr when file names are given. The text's single %u is filled from kKwControlsFrameMs, so
// the help follows a change of the frame length.
void usage(FILE *out) {
    fprintf(out,
            "usage: kwint controls [--seconds N]\n"
            "\n"
            "Shows what the std library's input layer reads, once a frame (every %u ms), in\n"
            "console windows on the terminal: the keys that are down or were pressed during\n"
            "the frame, with their key numbers, press counts and the fraction of the frame\n"
            "they were down; the mouse's X, Y and wheel movement; every axis of each joystick\n"
            "(raw position from its centre, and the value after its dead zone and scale),\n"
            "its buttons and hat. Joystick buttons and hat directions, and the mouse\n"
            "buttons, are keys too (256 and up).\n"
            "\n"
            "A small window saying \"press keys here\" takes the keyboard and the mouse: give\n"
            "it the focus. Escape held for a second quits, as does closing the window.\n"
            "\n"
            "  --seconds N    end after N seconds (1 to 86400)\n"
            "\n"
            "Exit status: 0 done, 1 no window could be opened, 2 a usage error.\n",
            kKwControlsFrameMs);
}

// ---- key names ---------------------------------------------------------------

struct KeyName {
    int key;
    const char *name;
};
// Searched in order by keyName; a key number without an entry is still shown, in hex. Names should
// stay within 15 characters, the width of the name column in the key list, or the columns after
// them shift.
const KeyName kKeyNames[] = {
    {PORT_KEY_ESCAPE, "Escape"}, {0x02, "1"}, {0x03, "2"}, {0x04, "3"}, {0x05, "4"}, {0x06, "5"},
    {0x07, "6"}, {0x08, "7"}, {0x09, "8"}, {0x0A, "9"}, {PORT_KEY_0, "0"}, {PORT_KEY_MINUS, "-"},
    {PORT_KEY_EQUALS, "="}, {PORT_KEY_BACKSPACE, "Backspace"}, {PORT_KEY_TAB, "Tab"}, {PORT_KEY_Q, "Q"},
    {PORT_KEY_W, "W"}, {PORT_KEY_E, "E"}, {PORT_KEY_R, "R"}, {PORT_KEY_T, "T"}, {PORT_KEY_Y, "Y"},
    {PORT_KEY_U, "U"}, {PORT_KEY_I, "I"}, {PORT_KEY_O, "O"}, {PORT_KEY_P, "P"}, {PORT_KEY_LBRACKET, "["},
    {PORT_KEY_RBRACKET, "]"}, {PORT_KEY_RETURN, "Enter"}, {PORT_KEY_LCONTROL, "Left Ctrl"}, {PORT_KEY_A, "A"},
    {PORT_KEY_S, "S"}, {PORT_KEY_D, "D"}, {PORT_KEY_F, "F"}, {PORT_KEY_G, "G"}, {PORT_KEY_H, "H"},
    {PORT_KEY_J, "J"}, {PORT_KEY_K, "K"}, {PORT_KEY_L, "L"}, {PORT_KEY_SEMICOLON, ";"},
    {PORT_KEY_APOSTROPHE, "'"}, {PORT_KEY_GRAVE, "`"}, {PORT_KEY_LSHIFT, "Left Shift"},
    {PORT_KEY_BACKSLASH, "\\"}, {PORT_KEY_Z, "Z"}, {PORT_KEY_X, "X"}, {PORT_KEY_C, "C"}, {PORT_KEY_V, "V"},
    {PORT_KEY_B, "B"}, {PORT_KEY_N, "N"}, {PORT_KEY_M, "M"}, {PORT_KEY_COMMA, ","}, {PORT_KEY_PERIOD, "."},
    {PORT_KEY_SLASH, "/"}, {PORT_KEY_RSHIFT, "Right Shift"}, {PORT_KEY_MULTIPLY, "Keypad *"},
    {PORT_KEY_LALT, "Left Alt"}, {PORT_KEY_SPACE, "Space"}, {PORT_KEY_CAPITAL, "Caps Lock"},
    {PORT_KEY_F1, "F1"}, {0x3C, "F2"}, {0x3D, "F3"}, {0x3E, "F4"}, {0x3F, "F5"}, {0x40, "F6"},
    {0x41, "F7"}, {0x42, "F8"}, {0x43, "F9"}, {PORT_KEY_F10, "F10"}, {PORT_KEY_NUMLOCK, "Num Lock"},
    {PORT_KEY_SCROLL, "Scroll Lock"}, {PORT_KEY_NUMPAD7, "Keypad 7"}, {PORT_KEY_NUMPAD8, "Keypad 8"},
    {PORT_KEY_NUMPAD9, "Keypad 9"}, {PORT_KEY_SUBTRACT, "Keypad -"}, {PORT_KEY_NUMPAD4, "Keypad 4"},
    {PORT_KEY_NUMPAD5, "Keypad 5"}, {PORT_KEY_NUMPAD6, "Keypad 6"}, {PORT_KEY_ADD, "Keypad +"},
    {PORT_KEY_NUMPAD1, "Keypad 1"}, {PORT_KEY_NUMPAD2, "Keypad 2"}, {PORT_KEY_NUMPAD3, "Keypad 3"},
    {PORT_KEY_NUMPAD0, "Keypad 0"}, {PORT_KEY_DECIMAL, "Keypad ."}, {PORT_KEY_OEM_102, "ISO \\"},
    {PORT_KEY_F11, "F11"}, {PORT_KEY_F12, "F12"}, {PORT_KEY_F13, "F13"}, {PORT_KEY_F14, "F14"},
    {PORT_KEY_F15, "F15"}, {PORT_KEY_NUMPADENTER, "Keypad Enter"}, {PORT_KEY_RCONTROL, "Right Ctrl"},
    {PORT_KEY_DIVIDE, "Keypad /"}, {PORT_KEY_SYSRQ, "Print Screen"}, {PORT_KEY_RALT, "Right Alt"},
    {PORT_KEY_PAUSE, "Pause"}, {PORT_KEY_HOME, "Home"}, {PORT_KEY_UP, "Up"}, {PORT_KEY_PRIOR, "Page Up"},
    {PORT_KEY_LEFT, "Left"}, {PORT_KEY_RIGHT, "Right"}, {PORT_KEY_END, "End"}, {PORT_KEY_DOWN, "Down"},
    {PORT_KEY_NEXT, "Page Down"}, {PORT_KEY_INSERT, "Insert"}, {PORT_KEY_DELETE, "Delete"},
    {PORT_KEY_LWIN, "Left Windows"}, {PORT_KEY_RWIN, "Right Windows"}, {PORT_KEY_APPS, "Menu"},
};

// The ranges are tested from the highest down: mouse buttons, then joystick keys, then the
// keyboard table. A mouse key is also above STDCONTROL_KEY_JOY, so swapping the first two tests
// would name it as a joystick key.
std::string keyName(int key) {
    char text[32];
    if (key >= STDCONTROL_KEY_MOUSE) {
        snprintf(text, sizeof text, "Mouse button %d", key - STDCONTROL_KEY_MOUSE);
        return text;
    }
    if (key >= STDCONTROL_KEY_JOY) {
        // Each joystick owns 12 consecutive keys: 8 buttons, then 4 hat directions.
        // STDCONTROL_KEY_JOY + 21 gives j = 1 and b = 9, which reads "Joy 2 hat up". Joysticks and
        // their buttons are shown counted from 1, mouse buttons from 0.
        const int j = (key - STDCONTROL_KEY_JOY) / 12, b = (key - STDCONTROL_KEY_JOY) % 12;
        static const char *const kHat[4] = {"left", "up", "right", "down"};
        if (b < 8) snprintf(text, sizeof text, "Joy %d button %d", j + 1, b + 1);
        else snprintf(text, sizeof text, "Joy %d hat %s", j + 1, kHat[b - 8]);
        return text;
    }
    for (const KeyName &k : kKeyNames)
        if (k.key == key) return k.name;
    snprintf(text, sizeof text, "key 0x%02X", key);
    return text;
}

// ---- the console windows ------------------------------------------------------

constexpr uint16_t kTextColor = 0x07, kBorderColor = 0x03, kTitleColor = 0x0E;

// A console window with the text it shows, redrawn only when that changes
// (every redraw is terminal output).
struct Pane {
    // Null until open succeeds and again after close; show and close do nothing on a null window,
    // so a pane that could not be made needs no special handling by its callers.
    tConsoleWindow *window = nullptr;
    // The text last printed, after cutting, so a change beyond the visible part causes no redraw.
    std::string shown;

    bool open(int left, int top, int width, int height, const char *title) {
        window = stdConsole_WindowNew(left, top, width, height, title, STDCONSOLE_DOUBLE, STDCONSOLE_SINGLE,
                                      STDCONSOLE_SINGLE, STDCONSOLE_SINGLE, kTextColor, kBorderColor,
                                      kTitleColor, STDCONSOLE_LEFT);
        if (!window) return false;
        stdConsole_DisplayWindow(window);
        return true;
    }
    // Lines longer than the interior are cut rather than wrapped, and lines
    // beyond its height are left out, so the layout never scrolls.
    void show(const std::vector<std::string> &lines) {
        if (!window) return;
        // The border takes one cell on each side: the 40 x 24 key pane has 38 columns and 22 rows
        // for text. A window must be at least 2 cells each way, as a negative difference would
        // turn into a huge size_t.
        const size_t width = size_t(window->width - 2), height = size_t(window->height - 2);
        std::string text;
        for (size_t i = 0; i < lines.size() && i < height; i++) {
            // The newline goes between lines and not after the last one, so a full pane does not
            // end with a line break that would move past its bottom row.
            if (i) text += '\n';
            text += lines[i].substr(0, width);
        }
        if (text == shown) return;
        shown = text;
        stdConsole_ClearWindow(window);
        stdConsole_WindowPrintStr(window, text.c_str(), 0);
    }
    void close() {
        if (window) stdConsole_WindowFree(window);
        window = nullptr;
    }
};

// Declared apart from the definition because GCC does not accept the attribute on a definition in
// this position; with it the compiler checks the arguments against the format string.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
    // vsnprintf cuts longer text and still terminates it. A pane shows 38 columns, so the limit
    // lies well beyond what can be seen.
    char text[160];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// An axis line: its name, the raw position from its centre and the value.
std::string axisLine(const char *name, int axis) {
    // The fixed widths add up to 33 columns, within the 38 a pane shows, and keep the numbers in
    // place from frame to frame. A longer axis name or wider field could push the value off the
    // edge.
    return format("%-6s raw %7d  value %+7.3f", name, stdControl_ReadAxisRaw(axis),
                  double(stdControl_ReadAxis(axis)));
}

// The console side of the command: open once, show once after each reading of the controls, then
// close. Only the last key pressed and the Escape time carry over between frames. show also works
// when open failed, since panes without a window ignore their text, so Escape still quits.
struct Monitor {
    Pane keys, mouse, joy[STDCONTROL_MAX_JOYSTICKS];
    // -1 means no key yet; 0 cannot serve for that, as the scan in show starts at key 0.
    int lastPress = -1;
    uint32_t escapeHeldMs = 0;

    bool open() {
        stdConsole_Open("kwint controls", kTextColor, 0);
        stdConsole_SetCursorVisible(0);
        stdConsole_TitleLine(0, "kwint controls - Escape held for a second quits", 0x1F, 0x11);
        // The console has to be open before any pane is made. The first failure stops the rest,
        // and panes already made stay until close. Below the title in row 0, the keys fill rows 1
        // to 24, and beside them the mouse takes 1 to 6 and the joysticks 7 to 15 and 16 to 24.
        bool ok = keys.open(kKwControlsKeysLeft, kKwControlsKeysTop, 40, 24, "Keys") &&
                  mouse.open(kKwControlsAxesLeft, kKwControlsMouseTop, 40, 6, "Mouse");
        // kKwControlsJoyTop holds two rows and the titles name two joysticks, so a larger
        // STDCONTROL_MAX_JOYSTICKS needs both extended, or the index runs past the array.
        for (int j = 0; j < STDCONTROL_MAX_JOYSTICKS && ok; j++)
            ok = joy[j].open(kKwControlsAxesLeft, kKwControlsJoyTop[j], 40, 9, j ? "Joystick 2" : "Joystick 1");
        return ok;
    }
    // Windows are freed while the console is still open, and the cursor hidden by open is made
    // visible again before the console closes.
    void close() {
        keys.close();
        mouse.close();
        for (Pane &p : joy) p.close();
        stdConsole_SetCursorVisible(1);
        stdConsole_Close();
    }

    // Shows one frame as read; `frameMs` its length. Returns true while
    // Escape has not yet been held for a second.
    bool show(uint32_t frameMs) {
        std::vector<std::string> lines;
        lines.push_back(stdControl_bControlsActive ? format("frame %u ms", frameMs)
                                                   : std::string("not reading: focus the window"));
        std::vector<std::string> down;
        for (int k = 0; k < STDCONTROL_MAX_KEYS; k++) {
            int count = 0;
            const int isDown = stdControl_ReadKey(k, &count);
            const float fraction = stdControl_ReadKeyAsAxis(k);
            // A key is skipped only if all three readings are empty. One tapped and released
            // within the frame is no longer down but has a count or a fraction, so it is listed
            // with "up" after it.
            if (!isDown && !count && fraction == 0.0f) continue;
            // Keys are scanned in ascending order, so when several were pressed in the same frame
            // the highest number is the one remembered.
            if (count) lastPress = k;
            // With the "  up" suffix this line is exactly 38 columns, the full inside width of the
            // key pane; any wider field would cut the suffix.
            down.push_back(format("%3d %-15s %7d  %5.2f%s", k, keyName(k).c_str(), count, double(fraction),
                                  isDown ? "" : "  up"));
        }
        lines.push_back(lastPress < 0 ? std::string("last press: none")
                                      : format("last press: %d %s", lastPress, keyName(lastPress).c_str()));
        lines.push_back("");
        lines.push_back("key name            presses   down");
        const size_t rows = keys.window ? size_t(keys.window->height - 2) : 0;
        const size_t room = rows > lines.size() ? rows - lines.size() : 0;
        // One row is given up for the summary. With 22 rows and 4 heading lines, room is 18; 20
        // keys then show as 17 lines and "... and 3 more". Testing room first keeps room - 1 from
        // wrapping below zero.
        if (room > 0 && down.size() > room) {
            const size_t more = down.size() - (room - 1);
            down.resize(room - 1);
            down.push_back(format("... and %zu more", more));
        }
        lines.insert(lines.end(), down.begin(), down.end());
        keys.show(lines);

        std::string buttons = "buttons";
        for (int b = 0; b < 4; b++)
            buttons += stdControl_ReadKey(STDCONTROL_KEY_MOUSE + b, nullptr) ? format(" %d", b) : " -";
        // Three axes and the button line fill the four inside rows of this pane; a fifth line
        // would be left out by Pane::show.
        mouse.show({axisLine("X", STDCONTROL_AXIS_MOUSE_X), axisLine("Y", STDCONTROL_AXIS_MOUSE_Y),
                    axisLine("wheel", STDCONTROL_AXIS_MOUSE_Z), buttons});

        static const char *const kAxisNames[6] = {"X", "Y", "Z", "R", "U", "V"};
        for (int j = 0; j < STDCONTROL_MAX_JOYSTICKS; j++) {
            if (!stdControl_abJoyAvail[j]) {
                joy[j].show({"not connected"});
                continue;
            }
            std::vector<std::string> jl;
            // Joystick axes lie six to a joystick, so the second one's Z is index 6 * 1 + 2 = 8.
            // Axes that do not exist get no line. All six plus the button line make 7 rows, just
            // what a pane 9 high can hold.
            for (int a = 0; a < 6; a++)
                if (stdControl_aAxes[6 * j + a].flags & STDCONTROL_AXIS_EXISTS)
                    jl.push_back(axisLine(kAxisNames[a], 6 * j + a));
            const int base = STDCONTROL_KEY_JOY + 12 * j;
            std::string line = "buttons";
            // The bound of 8 matters even if the joystick has more buttons: base + 8 is where its
            // hat directions start, and they would be shown as buttons.
            for (int b = 0; b < stdControl_aNumJoyButtons[j] && b < 8; b++)
                if (stdControl_ReadKey(base + b, nullptr)) line += format(" %d", b + 1);
            if (stdControl_abJoyHasHat[j]) {
                line += "  hat";
                static const char *const kHat[4] = {"left", "up", "right", "down"};
                bool any = false;
                // The directions are separate keys, so a diagonal shows two names, such as "left
                // up"; with none down the hat is centred.
                for (int d = 0; d < 4; d++)
                    if (stdControl_ReadKey(base + 8 + d, nullptr)) {
                        line += std::string(" ") + kHat[d];
                        any = true;
                    }
                if (!any) line += " centred";
            }
            jl.push_back(line);
            joy[j].show(jl);
        }

        // Escape counts while it stays down, from the moment it went down.
        if (stdControl_ReadKey(PORT_KEY_ESCAPE, nullptr))
            escapeHeldMs += uint32_t(std::lround(double(stdControl_ReadKeyAsAxis(PORT_KEY_ESCAPE)) * frameMs));
        else
            escapeHeldMs = 0;
        // Each frame adds only the part of it Escape was down: half of a 30 ms frame adds 15. From
        // full 30 ms frames, 33 make 990 and the 34th reaches 1020, which ends the run. A frame
        // that reads Escape as up starts the count again from 0.
        return escapeHeldMs < kKwControlsEscapeMs;
    }
};

// ---- the window -----------------------------------------------------------------

constexpr int kWindowWidth = 320, kWindowHeight = 200;

// The window's picture through the display layer: its window device at
// 320 x 200 with 8 bits, black with the mode font's yellow text.
bool openDisplay(portWindow *window) {
    // The display layer is given the window before it starts. Each later step depends on the one
    // before, device, mode, then text, so the first failure returns false; the caller reports it
    // and carries on with an empty window.
    stdWin95_SetWindowHandle(window);
    if (!stdDisplay_Startup()) return false;
    const tVideoDevice want{STDDISPLAY_DEVICE_DIB, 0, 0, 1, 0};
    if (!stdDisplay_Open(stdDisplay_FindClosestDevice(&want))) return false;
    tVideoMode mode{};
    mode.rasterInfo.width = kWindowWidth;
    mode.rasterInfo.height = kWindowHeight;
    mode.rasterInfo.colorInfo.colorMode = STDCOLOR_PAL;
    mode.rasterInfo.colorInfo.bpp = 8;
    uint8_t palette[768] = {};
    // The palette is 256 red, green, blue triples, so entry 255 starts at byte 765. Red and green
    // are set and blue stays 0, which makes yellow.
    palette[255 * 3] = palette[255 * 3 + 1] = 255;  // the text's yellow
    const int index = stdDisplay_FindClosestMode(&mode, stdDisplay_aVideoModes, stdDisplay_numVideoModes);
    if (!stdDisplay_SetMode(index, palette, 0)) return false;
    return stdDisplay_TextOut("press keys here", 112, 80) && stdDisplay_TextOut("Escape held for a second quits", 72, 104);
}

// A window on a real display. SDL falls back to drivers that show nothing
// (an off-screen or dummy display) and read no keys when there is no display
// at all; so, unless the user chose a driver (SDL_VIDEODRIVER), only the
// drivers that show something are tried, in SDL's own order. The headless
// back end's window is a record that tests post input to. Null when none
// can be had.
portWindow *openWindow() {
    tKwQuietStderr quiet(false);
    const char *chosen = getenv("SDL_VIDEODRIVER");
    // An empty SDL_VIDEODRIVER counts as no choice, and the drivers below are then tried.
    if (port_IsHeadless() || (chosen && *chosen))
        return portWindow_Create("kwint controls", kWindowWidth, kWindowHeight, false);
    for (const char *driver : {"x11", "wayland", "KMSDRM"}) {
        // Set just for this one attempt and removed straight after, whether or not it worked, so
        // the choice does not stay in the process environment. The overwrite flag is needed
        // because the variable may exist with an empty value.
        setenv("SDL_VIDEODRIVER", driver, 1);
        portWindow *window = portWindow_Create("kwint controls", kWindowWidth, kWindowHeight, false);
        unsetenv("SDL_VIDEODRIVER");
        if (window) return window;
        port_Shutdown();  // SDL starts afresh with the next driver
    }
    return nullptr;
}

// Must run before the window is destroyed, since the display layer was handed that window. It also
// runs when openDisplay gave up partway.
void closeDisplay() {
    stdDisplay_CriticalExit();
    stdWin95_SetWindowHandle(nullptr);
}

}  // namespace

// Brings up the port layer, window, display, controls and console in that order and takes them
// down in exact reverse. Once the options are accepted, only a missing window ends the command
// with a failure; a display or console that does not start is reported and the loop still runs.
int kwControlsRun(int argc, char **argv, const tKwControlsHooks *hooks) {
    int64_t seconds = 0;
    std::vector<const char *> words;
    tKwCommandLine line;
    line.command = "controls";
    line.usage = usage;
    // The option accepts 1 at the least, so 0 can only be the default and means no time limit.
    line.options = {kwInt("--seconds", &seconds, 1, 86400, 10)};
    line.positional = &words;
    int status;
    if (!kwParseOptions(line, argc, argv, &status)) return status;
    // Plain words are collected only so that they can be refused with the first one named.
    if (!words.empty()) {
        fprintf(stderr, "kwint controls: takes no files ('%s')\n", words[0]);
        usage(stderr);
        return KWINT_EXIT_USAGE;
    }
    kwToolMessages("controls", false);
    kwStdStart();

    port_Init(false);
    portWindow *window = openWindow();
    if (!window) {
        kwToolPrint("no display: the keyboard and the mouse are read through a window of its own");
        port_Shutdown();
        return KWINT_EXIT_FAILED;
    }
    if (!openDisplay(window)) kwToolPrint("the window shows nothing (the display layer would not start)");

    stdControl_Startup();
    for (int a = 0; a < STDCONTROL_MAX_AXES; a++) stdControl_EnableAxis(a);
    stdControl_Open();

    Monitor monitor;
    if (!monitor.open()) kwToolPrint("the console windows could not be made");

    // The first reading is measured from here, so its frame length is near 0 and not an arbitrary
    // clock value.
    const uint32_t start = portClock_Ms();
    uint32_t lastRead = start, nextFrame = start;
    bool quit = false;
    for (int frame = 0; !quit; frame++) {
        portMessage m;
        // The queue is emptied before the controls are read, so a change of focus already applies
        // to this frame's reading.
        while (portWindow_PeekMessage(&m, true)) {
            if (m.kind == PORT_MSG_CLOSE || m.kind == PORT_MSG_QUIT) quit = true;
            // Input belongs to the window with the focus.
            else if (m.kind == PORT_MSG_ACTIVATE) stdControl_SetActivation(m.active);
        }
        stdControl_ReadControls();
        const uint32_t now = portClock_Ms();
        if (!monitor.show(now - lastRead)) quit = true;
        lastRead = now;
        // The unsigned difference stays right if the millisecond counter wraps. The largest limit,
        // 86400 seconds, is 86,400,000 ms and fits in 32 bits.
        if (seconds && now - start >= uint32_t(seconds) * 1000u) quit = true;
        stdDisplay_Update();
        if (hooks && hooks->frameShown) hooks->frameShown(frame, hooks->context);
        // Leaving here, and not where quit is set, lets the last frame reach the console and the
        // hook, but skips its wait.
        if (quit) break;
        nextFrame += kKwControlsFrameMs;
        const uint32_t after = portClock_Ms();
        // Deadlines advance by a fixed 30 ms, so the work in a frame does not lengthen the period:
        // due at 1030 and finished at 1012, it sleeps 18. Finished at 1045, the difference is -15
        // once read as signed, so there is no sleep and the deadline moves to 1045, which avoids a
        // burst of catch-up frames.
        if (int32_t(nextFrame - after) > 0) portClock_Sleep(nextFrame - after);
        else nextFrame = after;  // behind: the next frame starts now
    }

    monitor.close();
    stdControl_Close();
    stdControl_Shutdown();
    closeDisplay();
    portWindow_Destroy(window);
    port_Shutdown();
    return KWINT_EXIT_OK;
}
