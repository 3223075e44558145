// kwint survey: what the display layer finds on this machine — every display
// device with its flags and memory, its video modes and, for a full-screen
// device, its 3D devices — as plain text, or in framed windows of the std
// library's console (one for the devices, one for the modes of each device
// in turn, scrolling as they are listed).
#include <termios.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "port/clock.h"
#include "port/console.h"
#include "port/port.h"
#include "port/window.h"
#include "std/General/std.h"
#include "std/General/stdDisplayEnv.h"
#include "std/System/std3D.h"
#include "std/System/stdConsole.h"
#include "std/System/stdDisplay.h"
#include "std/System/stdWin95.h"
#include "tools/common/libraries.h"
#include "tools/common/options.h"
#include "tools/common/stdfiles.h"
#include "tools/kwint_cli.h"

namespace {

void usage(FILE *out) {
    fprintf(out,
            "usage: kwint survey [--console [--seconds N]] [--headless]\n"
            "Lists the display devices the std display layer finds: each device with its\n"
            "flags and video memory, its video modes and, for a full-screen device, the 3D\n"
            "devices that can draw on it.\n"
            "  --console    show it in framed windows of the text console on this terminal:\n"
            "               the devices in one window, the modes of each device in another;\n"
            "               a key shows the next device (Q quits)\n"
            "  --seconds N  with --console, show each device N seconds instead of waiting\n"
            "               for a key (0 to 60)\n"
            "  --headless   survey the headless back end's fixed devices (no display needed)\n"
            "Without a display the headless back end is surveyed.\n"
            "Exit status: 0 listed, 1 the survey failed, 2 a usage error.\n");
}

// Console colours: bits 0-3 foreground, 4-7 background (1 blue, 2 green, 4 red, 8 bright).
constexpr uint16_t kText = 0x07, kFrame = 0x0B, kTitle = 0x0E, kBar = 0x1F;
// The pause between two listed lines of a console window, so that they can be seen to scroll.
constexpr uint32_t kLineMs = 25;

// ---- what is said about a device, a mode and a 3D device ------------------------

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

std::string flagsOf(const tVideoDevice &v) {
    std::string s = v.deviceType == STDDISPLAY_DEVICE_DIB ? "window" : "full-screen driver";
    s += v.bHAL ? ", HW" : ", SW";
    s += v.b3D ? ", 3D" : ", Non-3D";
    if (v.bPrimary) s += ", primary";
    s += v.bFullScreen ? ", full screen" : ", windowed";
    return s;
}

std::string modeOf(const tVideoMode &m) {
    const tRasterInfo &r = m.rasterInfo;
    std::string s = format("%5d x %-5d %2d bpp ", int(r.width), int(r.height), int(r.colorInfo.bpp));
    if (r.colorInfo.colorMode == STDCOLOR_PAL)
        s += "PAL      ";
    else
        s += format("RGB %d:%d:%d", int(r.colorInfo.redBPP), int(r.colorInfo.greenBPP), int(r.colorInfo.blueBPP));
    s += format("  pitch %d", int(r.pitch));
    if (m.bModeX) s += "  ModeX";
    if (m.aspectRatio != 1.0f) s += format("  aspect %.2f", double(m.aspectRatio));
    return s;
}

std::string device3DOf(const t3DDevice &d) {
    std::string s = format("%s [%s]", d.deviceName, d.deviceDesc);
    if (d.bRenderTarget) s += ", draws into textures";
    if (d.bVSync) s += ", vsync";
    if (d.maxTextureWidth > 0 && d.maxTextureHeight > 0)
        s += format(", textures up to %d x %d", int(d.maxTextureWidth), int(d.maxTextureHeight));
    return s;
}

// ---- plain text --------------------------------------------------------------------

void printText(const tDisplayEnvironment &env) {
    printf("Display devices: %d\n", int(env.numDevices));
    for (int i = 0; i < env.numDevices; i++) {
        const tDeviceDetails &d = env.aDevices[i];
        const tDisplayDevice &dev = d.displayDevice;
        printf("\nDevice %d: %s [%s]\n", i, dev.driverName, dev.driverDesc);
        printf("  flags: %s\n", flagsOf(dev.videoDevice).c_str());
        printf("  video memory: %u bytes, %u free\n", unsigned(dev.totalVideoMemory), unsigned(dev.freeVideoMemory));
        printf("  video modes: %d\n", int(d.numVideoModes));
        for (int m = 0; m < d.numVideoModes && d.aVideoModes; m++)
            printf("    #%-3d %s\n", m, modeOf(d.aVideoModes[m]).c_str());
        printf("  3D devices: %d\n", int(d.num3DDevices));
        for (int k = 0; k < d.num3DDevices && d.a3DDevices; k++)
            printf("    #%-3d %s\n", k, device3DOf(d.a3DDevices[k]).c_str());
    }
}

// ---- console windows -----------------------------------------------------------

// Waits for the next device: `seconds` when given (>= 0), else for a key on
// the terminal (without echo, so that the console stays as drawn). False
// when Q or Escape was typed.
bool waitForNext(int seconds) {
    if (seconds >= 0) {
        portClock_Sleep(uint32_t(seconds) * 1000u);
        return true;
    }
    if (!isatty(0)) return true;
    termios saved;
    if (tcgetattr(0, &saved) != 0) return true;
    termios raw = saved;
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(0, TCSANOW, &raw);
    stdConsole_FlushInput();
    char c = 0;
    const ssize_t n = read(0, &c, 1);
    tcsetattr(0, TCSANOW, &saved);
    return !(n == 1 && (c == 'q' || c == 'Q' || c == 27));
}

// False, with nothing shown, when there is no terminal to show the console on.
bool printConsole(const tDisplayEnvironment &env, int seconds) {
    stdConsole_Open("kwint survey", kText, 0);
    int columns = 0, rows = 0;
    if (port_IsHeadless() || !portConsole_DisplaySize(&columns, &rows)) {
        stdConsole_Close();
        return false;
    }
    stdConsole_SetCursorVisible(0);

    // The devices, one line each, in a double frame across the top.
    const int shown = env.numDevices < 1 ? 1 : (env.numDevices > 6 ? 6 : env.numDevices);
    const int devicesHeight = shown + 2;
    tConsoleWindow *devices =
        stdConsole_WindowNew(0, 0, PORT_CONSOLE_COLUMNS, devicesHeight, "Display devices", STDCONSOLE_DOUBLE,
                             STDCONSOLE_DOUBLE, STDCONSOLE_DOUBLE, STDCONSOLE_DOUBLE, kText, kFrame, kTitle,
                             STDCONSOLE_CENTER);
    // The modes of one device below it, leaving the last row for the prompt.
    const int modesTop = devicesHeight, modesHeight = PORT_CONSOLE_ROWS - 1 - devicesHeight;
    if (devices) {
        stdConsole_DisplayWindow(devices);
        if (env.numDevices == 0) stdConsole_WindowPrintStr(devices, "no display devices", 0);
        for (int i = 0; i < env.numDevices; i++) {
            const tDeviceDetails &d = env.aDevices[i];
            const tVideoDevice &f = d.displayDevice.videoDevice;
            std::string name = d.displayDevice.driverName;
            if (name.size() > 21) name.resize(21);
            // One line, shorter than the 78 columns inside the frame (a full one
            // would wrap before the next line feed).
            const std::string line =
                format("%s%d %-21s %-6s %s %-6s %-7s %-11s %4d modes %2d 3D", i ? "\n" : "", i % 10, name.c_str(),
                       f.deviceType == STDDISPLAY_DEVICE_DIB ? "window" : "driver", f.bHAL ? "HW" : "SW",
                       f.b3D ? "3D" : "Non-3D", f.bPrimary ? "primary" : "", f.bFullScreen ? "full screen" : "windowed",
                       int(d.numVideoModes), int(d.num3DDevices));
            stdConsole_WindowPrintStr(devices, line.c_str(), 0);
        }
    }
    for (int i = 0; i < env.numDevices; i++) {
        const tDeviceDetails &d = env.aDevices[i];
        const std::string title = format("Device %d: %s", i, d.displayDevice.driverName);
        tConsoleWindow *modes =
            stdConsole_WindowNew(0, modesTop, PORT_CONSOLE_COLUMNS, modesHeight, title.c_str(), STDCONSOLE_SINGLE,
                                 STDCONSOLE_SINGLE, STDCONSOLE_SINGLE, STDCONSOLE_SINGLE, kText, kFrame, kTitle,
                                 STDCONSOLE_LEFT);
        if (!modes) break;
        stdConsole_DisplayWindow(modes);
        std::vector<std::string> lines;
        lines.push_back(format("%s, video memory %u bytes (%u free)", d.displayDevice.driverDesc,
                               unsigned(d.displayDevice.totalVideoMemory), unsigned(d.displayDevice.freeVideoMemory)));
        lines.push_back(format("%d video modes:", int(d.numVideoModes)));
        for (int m = 0; m < d.numVideoModes && d.aVideoModes; m++)
            lines.push_back(format("  #%-3d %s", m, modeOf(d.aVideoModes[m]).c_str()));
        lines.push_back(format("%d 3D devices%s", int(d.num3DDevices), d.num3DDevices ? ":" : ""));
        for (int k = 0; k < d.num3DDevices && d.a3DDevices; k++)
            lines.push_back(format("  #%-3d %s", k, device3DOf(d.a3DDevices[k]).c_str()));
        for (size_t l = 0; l < lines.size(); l++) {
            stdConsole_WindowPrintStr(modes, ((l ? "\n" : "") + lines[l]).c_str(), 0);
            portClock_Sleep(kLineMs);
        }
        const bool last = i + 1 == env.numDevices;
        std::string prompt;
        if (seconds >= 0)
            prompt = last ? format("Done in %d s", seconds) : format("Next device in %d s", seconds);
        else
            prompt = last ? "Press a key to finish" : "Press a key for the next device, Q to quit";
        stdConsole_TitleLine(PORT_CONSOLE_ROWS - 1, prompt.c_str(), kBar, kBar);
        const bool more = waitForNext(seconds);
        stdConsole_WindowFree(modes);
        if (!more) break;
    }
    if (devices) stdConsole_WindowFree(devices);
    stdConsole_ClearLine(PORT_CONSOLE_ROWS - 1);
    stdConsole_SetCursorVisible(1);
    stdConsole_SetCursorPos(0, PORT_CONSOLE_ROWS - 1);
    stdConsole_Close();
    return true;
}

// ---- the window the display layer needs ---------------------------------------------

// A small hidden main window on the back end chosen: SDL when a display (or
// SDL's dummy video driver) can be had, else the headless back end.
portWindow *openWindow(bool headless) {
    port_Init(headless);
    auto create = [] {
        tKwQuietStderr quiet(false);
        portWindow *w = portWindow_Create("kwint survey", 320, 200, false);
        if (w) portWindow_Show(w, false);
        return w;
    };
    if (portWindow *w = create()) return w;
    if (port_IsHeadless()) return nullptr;
    // No display: SDL's dummy video driver still lists its devices and modes.
    port_Shutdown();
    const char *driver = getenv("SDL_VIDEODRIVER");
    if (!driver || strcmp(driver, "dummy") != 0) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (portWindow *w = create()) return w;
        port_Shutdown();
    }
    port_Init(true);
    return create();
}

int run(int argc, char **argv) {
    bool console = false, headless = false;
    int64_t seconds = -1;
    tKwCommandLine line;
    line.command = "survey";
    line.usage = usage;
    std::vector<const char *> extra;
    line.positional = &extra;
    line.options = {
        kwFlag("--console", &console),
        kwFlag("--headless", &headless),
        kwInt("--seconds", &seconds, 0, 60),
    };
    int status = 0;
    if (!kwParseOptions(line, argc, argv, &status)) return status;
    if (!extra.empty()) {
        fprintf(stderr, "kwint survey: unexpected argument '%s'\n", extra[0]);
        usage(stderr);
        return KWINT_EXIT_USAGE;
    }
    if (seconds >= 0 && !console) {
        fprintf(stderr, "kwint survey: --seconds goes with --console\n");
        return KWINT_EXIT_USAGE;
    }

    kwToolMessages("survey", false);
    kwStdStart();
    portWindow *window = openWindow(headless);
    if (!window) {
        fprintf(stderr, "kwint survey: no window for the display layer\n");
        port_Shutdown();
        return KWINT_EXIT_FAILED;
    }
    stdWin95_SetWindowHandle(window);
    tDisplayEnvironment *env = stdBuildDisplayEnvironment();
    int result = KWINT_EXIT_OK;
    if (!env) {
        fprintf(stderr, "kwint survey: the display devices could not be surveyed\n");
        result = KWINT_EXIT_FAILED;
    } else {
        // The console is shown by the SDL back end on a terminal only.
        if (!console || !printConsole(*env, int(seconds))) {
            if (console) fprintf(stderr, "kwint survey: no terminal to show the console on; listing as text\n");
            printText(*env);
        }
        stdFreeDisplayEnvironment(env);
    }
    stdWin95_SetWindowHandle(nullptr);
    portWindow_Destroy(window);
    port_Shutdown();
    return result;
}

const KwintCommand command("survey", "the display devices, their modes and 3D devices", run);

}  // namespace
