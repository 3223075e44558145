// kwint controls run in this process on the headless back end and a virtual
// clock, with input posted between frames: keys with their press counts and
// down-fractions, the last press, the mouse axes and buttons, a joystick's
// axes (dead zone and scale), buttons and hat, all read off the console
// grid; --seconds ending the run, Escape held for a second quitting it (and
// shorter holds not), and the command line. Then, under Xvfb, keys sent with
// xdotool to an SDL window reaching stdControl_ReadKey with their numbers
// (controls_keys_show), and the real command quitting on a held Escape.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "port/clock.h"
#include "port/console.h"
#include "port/input.h"
#include "port/port.h"
#include "std/System/stdControl.h"
#include "tests/xvfb_screen.h"
#include "tools/controls/monitor.h"
#include "tools/kwint_cli.h"

namespace {

constexpr uint32_t kStart = 1000;
constexpr uint32_t kFrame = kKwControlsFrameMs;

std::string rowText(int column, int row, int count) {
    std::vector<char> out(size_t(count) + 1);
    portConsole_RowText(column, row, count, out.data());
    std::string s = out.data();
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The interior lines of the console window whose frame starts at (left, top).
std::vector<std::string> paneLines(int left, int top, int width, int height) {
    std::vector<std::string> lines;
    for (int r = top + 1; r < top + height - 1; r++) lines.push_back(rowText(left + 1, r, width - 2));
    return lines;
}
std::vector<std::string> keyLines() { return paneLines(kKwControlsKeysLeft, kKwControlsKeysTop, 40, 24); }
std::vector<std::string> mouseLines() { return paneLines(kKwControlsAxesLeft, kKwControlsMouseTop, 40, 6); }
std::vector<std::string> joyLines(int j) { return paneLines(kKwControlsAxesLeft, kKwControlsJoyTop[j], 40, 9); }

std::vector<std::string> words(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

// A key's line in the key list: number, name, presses, down-fraction and
// whether it is up again.
struct KeyLine {
    bool found = false;
    std::string name;
    int count = -1;
    double fraction = -1;
    bool up = false;
};
KeyLine keyLine(int key) {
    KeyLine k;
    for (const std::string &line : keyLines()) {
        std::vector<std::string> w = words(line);
        if (w.size() < 4 || w[0] != std::to_string(key)) continue;
        k.found = true;
        if (w.back() == "up") {
            k.up = true;
            w.pop_back();
        }
        k.fraction = atof(w.back().c_str());
        k.count = atoi(w[w.size() - 2].c_str());
        for (size_t i = 1; i + 2 < w.size(); i++) k.name += (i > 1 ? " " : "") + w[i];
    }
    return k;
}

// An axis line ("X raw 25 value +0.100") of a pane.
struct AxisLine {
    bool found = false;
    int raw = 0;
    double value = 0;
};
AxisLine axisLine(const std::vector<std::string> &lines, const std::string &name) {
    AxisLine a;
    for (const std::string &line : lines) {
        const std::vector<std::string> w = words(line);
        if (w.size() == 5 && w[0] == name && w[1] == "raw" && w[3] == "value") {
            a.found = true;
            a.raw = atoi(w[2].c_str());
            a.value = atof(w[4].c_str());
        }
    }
    return a;
}

bool hasLine(const std::vector<std::string> &lines, const std::string &text) {
    for (const std::string &l : lines)
        if (l == text) return true;
    return false;
}

// One timed input: a key (or, with `mouse`, a mouse button) going down or up
// `at` ms after the run's start.
struct Input {
    uint32_t at;
    int key;
    bool down;
    bool mouse = false;
};

// A run of the command on the headless back end, its clock starting at
// kStart. Each frame `atFrame` sees
// the frame's number and the console as that frame's read left it; the
// scheduled inputs are posted, with their time stamps, before the frame in
// which they happen.
struct ControlsRun {
    std::vector<Input> inputs;
    std::function<void(int frame)> atFrame;
    size_t nextInput = 0;
    int frames = 0;
    uint32_t endMs = 0;

    int operator()(std::vector<std::string> args) {
        args.insert(args.begin(), "controls");
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        tKwControlsHooks hooks;
        hooks.context = this;
        hooks.frameShown = [](int frame, void *context) { static_cast<ControlsRun *>(context)->frame(frame); };
        portClock_UseVirtual(kStart);
        postDue(kStart);  // whatever happens before the first frame
        const int status = kwControlsRun(int(args.size()), argv.data(), &hooks);
        endMs = portClock_Ms();
        return status;
    }
    void postDue(uint32_t until) {
        for (; nextInput < inputs.size() && kStart + inputs[nextInput].at <= until; nextInput++) {
            const Input &in = inputs[nextInput];
            if (in.mouse) portInput_PostMouseButton(in.key, in.down, kStart + in.at);
            else portInput_PostKey(in.key, in.down, kStart + in.at);
        }
    }
    void frame(int n) {
        frames = n + 1;
        if (atFrame) atFrame(n);
        postDue(portClock_Ms() + kFrame);
    }
};

class KwintControls : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KWINT_HEADLESS", "1", 1);
        port_Init(true);
        portClock_UseVirtual(kStart);
        clearInput();
    }
    void TearDown() override {
        clearInput();
        portClock_UseReal();
        unsetenv("KWINT_HEADLESS");
    }
    static void clearInput() {
        for (int k = 0; k < PORT_NUM_KEYS; k++) portInput_PostKey(k, false, 0);
        for (int b = 0; b < 4; b++) portInput_PostMouseButton(b, false, 0);
        portInput_Discard();
        portInput_MouseMotion(nullptr, nullptr, nullptr);
        portInput_SetHeadlessJoystick(0, nullptr, nullptr);
        portInput_SetHeadlessJoystick(1, nullptr, nullptr);
    }
};

// Frames are read at kStart + n * kFrame; the inputs of each case fall
// into frame 3 (after 60 ms, up to 90 ms) unless said otherwise, and the
// key list is looked at after `frame`.
struct KeyCase {
    const char *name;
    int key;
    const char *keyName;
    std::vector<Input> inputs;
    int frame;
    int count;
    double fraction;
    bool up;
};

TEST_F(KwintControls, KeysShowWithPressCountsAndDownFractions) {
    const KeyCase cases[] = {
        {"pressed 12 ms before the read", PORT_KEY_A, "A", {{78, PORT_KEY_A, true}}, 3, 1, 0.40, false},
        {"tapped twice in one frame", PORT_KEY_SPACE, "Space",
         {{63, PORT_KEY_SPACE, true}, {69, PORT_KEY_SPACE, false}, {75, PORT_KEY_SPACE, true},
          {81, PORT_KEY_SPACE, false}},
         3, 2, 0.40, true},
        {"held through the next frame", PORT_KEY_UP, "Up", {{78, PORT_KEY_UP, true}}, 4, 0, 1.0, false},
        {"released 15 ms into the next frame", PORT_KEY_F1, "F1",
         {{78, PORT_KEY_F1, true}, {105, PORT_KEY_F1, false}}, 4, 0, 0.50, true},
        {"a shift key", PORT_KEY_LSHIFT, "Left Shift", {{61, PORT_KEY_LSHIFT, true}}, 3, 1, 0.97, false},
        {"a mouse button", STDCONTROL_KEY_MOUSE + 1, "Mouse button 1", {{84, 1, true, true}}, 3, 1, 0.20, false},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        clearInput();
        ControlsRun run;
        run.inputs = c.inputs;
        KeyLine seen, later;
        std::vector<std::string> keys;
        run.atFrame = [&](int n) {
            if (n == c.frame) {
                seen = keyLine(c.key);
                keys = keyLines();
            }
            if (n == 20) later = keyLine(c.key);
        };
        EXPECT_EQ(run({"--seconds", "1"}), KWINT_EXIT_OK);
        ASSERT_TRUE(seen.found) << ::testing::PrintToString(keys);
        EXPECT_EQ(seen.name, c.keyName);
        EXPECT_EQ(seen.count, c.count);
        EXPECT_NEAR(seen.fraction, c.fraction, 0.005);
        EXPECT_EQ(seen.up, c.up);
        EXPECT_TRUE(hasLine(keys, std::string("last press: ") + std::to_string(c.key) + " " + c.keyName))
            << ::testing::PrintToString(keys);
        // Still down much later, as a whole frame without a press; or gone.
        EXPECT_EQ(later.found, !c.up);
        if (later.found) {
            EXPECT_EQ(later.count, 0);
            EXPECT_NEAR(later.fraction, 1.0, 1e-9);
        }
        clearInput();
    }
}

TEST_F(KwintControls, MouseAxesAndButtons) {
    ControlsRun run;
    std::vector<std::string> moved, still;
    run.atFrame = [&](int n) {
        if (n == 2) {
            portInput_PostMouseMove(25, -40, 120);
            portInput_PostMouseButton(0, true, portClock_Ms() + 10);
        }
        if (n == 3) moved = mouseLines();
        if (n == 5) still = mouseLines();
    };
    EXPECT_EQ(run({"--seconds", "1"}), KWINT_EXIT_OK);
    struct Want {
        const char *axis;
        int raw;
        double value;
    };
    // Ranges of +-250, +-200 and +-20 around 0; no dead zone, no clamping.
    for (const Want &w : {Want{"X", 25, 0.1}, Want{"Y", -40, -0.2}, Want{"wheel", 120, 6.0}}) {
        const AxisLine a = axisLine(moved, w.axis);
        ASSERT_TRUE(a.found) << w.axis << ::testing::PrintToString(moved);
        EXPECT_EQ(a.raw, w.raw) << w.axis;
        EXPECT_NEAR(a.value, w.value, 0.0005) << w.axis;
        const AxisLine s = axisLine(still, w.axis);
        EXPECT_TRUE(s.found && s.raw == 0 && s.value == 0.0) << w.axis << ::testing::PrintToString(still);
    }
    EXPECT_TRUE(hasLine(moved, "buttons 0 - - -")) << ::testing::PrintToString(moved);
}

TEST_F(KwintControls, JoystickAxesButtonsAndHat) {
    portJoyCaps caps{};
    caps.numButtons = 4;
    caps.hasHat = true;
    for (int a = 0; a < kPortJoyAxes; a++) {
        caps.hasAxis[a] = a < 3;
        caps.axisMin[a] = 0;
        caps.axisMax[a] = 65535;
    }
    portJoyState centred{};
    for (int a = 0; a < kPortJoyAxes; a++) centred.axis[a] = 32768;
    centred.hat = kPortJoyHatCentred;
    portInput_SetHeadlessJoystick(0, &caps, &centred);

    ControlsRun run;
    std::vector<std::string> before, pushed, other;
    std::vector<std::string> keys;
    run.atFrame = [&](int n) {
        if (n == 1) {
            before = joyLines(0);
            portJoyState s = centred;
            s.axis[0] = 65535;  // the end of the range: 1.0
            s.axis[1] = 34000;  // inside the dead zone of 3276: raw only
            s.axis[2] = 0;      // the other end
            s.buttons = 0x4;    // button 3
            s.hat = 4500;       // up and right together
            portInput_SetHeadlessJoystick(0, &caps, &s);
        }
        if (n == 2) {
            pushed = joyLines(0);
            other = joyLines(1);
            keys = keyLines();
        }
    };
    EXPECT_EQ(run({"--seconds", "1"}), KWINT_EXIT_OK);

    for (const char *axis : {"X", "Y", "Z"}) {
        const AxisLine a = axisLine(before, axis);
        EXPECT_TRUE(a.found && a.raw == 0 && a.value == 0.0) << axis << ::testing::PrintToString(before);
    }
    EXPECT_FALSE(axisLine(before, "R").found);  // the joystick has no R axis
    EXPECT_TRUE(hasLine(before, "buttons  hat centred")) << ::testing::PrintToString(before);

    struct Want {
        const char *axis;
        int raw;
        double value;
    } wants[] = {{"X", 32767, 1.0}, {"Y", 1232, 0.0}, {"Z", -32768, -1.0}};
    for (const Want &w : wants) {
        const AxisLine a = axisLine(pushed, w.axis);
        ASSERT_TRUE(a.found) << w.axis << ::testing::PrintToString(pushed);
        EXPECT_EQ(a.raw, w.raw) << w.axis;
        EXPECT_NEAR(a.value, w.value, 0.0005) << w.axis;
    }
    EXPECT_TRUE(hasLine(pushed, "buttons 3  hat up right")) << ::testing::PrintToString(pushed);
    EXPECT_TRUE(hasLine(other, "not connected")) << ::testing::PrintToString(other);
    // Buttons and hat directions are keys too.
    const int base = STDCONTROL_KEY_JOY;
    EXPECT_EQ(keyLine(base + 2).name, "Joy 1 button 3");
    EXPECT_EQ(keyLine(base + 9).name, "Joy 1 hat up");
    EXPECT_EQ(keyLine(base + 10).name, "Joy 1 hat right");
    EXPECT_FALSE(keyLine(base + 8).found);
}

TEST_F(KwintControls, SecondsEndTheRun) {
    for (int seconds : {1, 3}) {
        ControlsRun run;
        EXPECT_EQ(run({"--seconds", std::to_string(seconds)}), KWINT_EXIT_OK);
        // The first frame read at or after the time ends it.
        EXPECT_GE(run.endMs, kStart + 1000u * seconds);
        EXPECT_LT(run.endMs, kStart + 1000u * seconds + kFrame);
    }
}

// Escape going down and up at these times (ms from the start); the run
// ends a second after the press that stays down, or at --seconds 3.
struct EscapeCase {
    const char *name;
    std::vector<Input> inputs;
    int64_t quitsAfterPressAt;  // -1: runs to the end
};

TEST_F(KwintControls, EscapeHeldForASecondQuits) {
    const int esc = PORT_KEY_ESCAPE;
    const EscapeCase cases[] = {
        {"held", {{95, esc, true}}, 95},
        {"held from the first frame", {{0, esc, true}}, 0},
        {"let go after 900 ms", {{95, esc, true}, {995, esc, false}}, -1},
        {"let go and pressed again", {{95, esc, true}, {700, esc, false}, {800, esc, true}}, 800},
    };
    for (const EscapeCase &c : cases) {
        SCOPED_TRACE(c.name);
        clearInput();
        ControlsRun run;
        run.inputs = c.inputs;
        EXPECT_EQ(run({"--seconds", "3"}), KWINT_EXIT_OK);
        const uint32_t end = c.quitsAfterPressAt < 0 ? kStart + 3000 : uint32_t(kStart + c.quitsAfterPressAt + 1000);
        EXPECT_GE(run.endMs, end);
        EXPECT_LT(run.endMs, end + kFrame);
    }
}

TEST_F(KwintControls, CommandLine) {
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--help"}, KWINT_EXIT_OK},           {{"--seconds", "0"}, KWINT_EXIT_USAGE},
        {{"--seconds", "x"}, KWINT_EXIT_USAGE}, {{"--seconds"}, KWINT_EXIT_USAGE},
        {{"--fast"}, KWINT_EXIT_USAGE},         {{"movie.kwi"}, KWINT_EXIT_USAGE},
    };
    for (const Case &c : cases) {
        ControlsRun run;
        EXPECT_EQ(run(c.args), c.status) << ::testing::PrintToString(c.args);
        EXPECT_EQ(run.frames, 0);
    }
}

TEST(KwintControlsNoDisplay, RefusedWithoutADisplay) {
    // A machine with a direct-rendering device may show the window on it.
    if (access("/dev/dri", F_OK) == 0) GTEST_SKIP() << "a direct-rendering device is present";
    const char *bin = getenv("KWINT_BINARY_DIR");
    ASSERT_NE(bin, nullptr);
    std::string out;
    const int rc = xvfbscreen::run("env -u SDL_VIDEODRIVER -u DISPLAY -u WAYLAND_DISPLAY KWINT_HEADLESS=0 setsid " +
                                       std::string(bin) + "/kwint controls --seconds 1 </dev/null 2>&1; echo status $?",
                                   &out);
    ASSERT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("kwint controls: no display"), std::string::npos) << out;
    EXPECT_NE(out.find("status 1"), std::string::npos) << out;
}

// ---- the SDL back end under Xvfb ------------------------------------------------------

bool haveXvfbTools() {
    std::string out;
    return xvfbscreen::run("command -v xvfb-run && command -v xdotool", &out) == 0;
}

// A scratch directory, removed with the object.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        char dir[] = "/tmp/kwint_controls_XXXXXX";
        if (mkdtemp(dir)) path = dir;
    }
    ~ScratchDir() {
        std::string out;
        if (!path.empty()) xvfbscreen::run("rm -rf " + path, &out);
    }
};

// Starts `program` on a virtual screen, waits up to 30 seconds for it to
// create `flag`, gives the focus to its window (found by `title`), runs
// `xdotoolArgs` and then `after`. The program's output goes to `log`.
std::string keysScript(const std::string &program, const std::string &flag, const std::string &title,
                       const std::string &xdotoolArgs, const std::string &after, const std::string &log) {
    return "env -u SDL_VIDEODRIVER ASAN_OPTIONS=detect_leaks=0 KWINT_HEADLESS=0 " + program + " >" + log +
           " 2>&1 & pid=$!; i=0; while [ $i -lt 300 ] && [ ! -e " + flag +
           " ]; do sleep 0.1; i=$((i+1)); done; w=$(timeout 30 xdotool search --sync --name \"" + title +
           "\" | head -n 1); xdotool windowfocus --sync $w; sleep 0.3; xdotool " + xdotoolArgs + "; " + after;
}

struct SentKey {
    const char *keysym;  // as xdotool names it
    int key;             // the input layer's number
};

TEST(KwintControlsScreen, XdotoolKeysReachReadKeyUnderXvfb) {
    if (!haveXvfbTools()) GTEST_SKIP() << "xvfb-run or xdotool is missing";
    const char *bin = getenv("KWINT_BINARY_DIR");
    ASSERT_NE(bin, nullptr);
    const SentKey sent[] = {
        {"a", PORT_KEY_A},           {"z", PORT_KEY_Z},          {"5", 0x06},
        {"0", PORT_KEY_0},           {"Up", PORT_KEY_UP},        {"Left", PORT_KEY_LEFT},
        {"Down", PORT_KEY_DOWN},     {"F1", PORT_KEY_F1},        {"F12", PORT_KEY_F12},
        {"Escape", PORT_KEY_ESCAPE}, {"Return", PORT_KEY_RETURN}, {"space", PORT_KEY_SPACE},
        {"Shift_L", PORT_KEY_LSHIFT}, {"Tab", PORT_KEY_TAB},     {"BackSpace", PORT_KEY_BACKSPACE},
    };
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string flag = dir.path + "/ready", keysFile = dir.path + "/keys", log = dir.path + "/log";
    std::string xdotoolArgs = "key --delay 80";
    std::vector<int> want;
    for (const SentKey &k : sent) {
        xdotoolArgs += std::string(" ") + k.keysym;
        want.push_back(k.key);
    }
    const std::string script =
        keysScript(std::string(bin) + "/controls_keys_show " + flag + " " + keysFile, flag, "controls keys",
                   xdotoolArgs, "sleep 0.5; kill $pid; wait $pid; true", log);
    std::string out, childLog;
    const int rc = xvfbscreen::run("xvfb-run -a -s '-screen 0 640x480x24' sh -c '" + script + "'", &out);
    xvfbscreen::run("cat " + log, &childLog);
    ASSERT_EQ(rc, 0) << out << childLog;
    std::vector<int> seen;
    if (FILE *f = fopen(keysFile.c_str(), "r")) {
        for (int k; fscanf(f, "%d", &k) == 1;) seen.push_back(k);
        fclose(f);
    }
    // Presses read in one frame come in key order: the numbers count, not
    // their order.
    std::sort(seen.begin(), seen.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(seen, want) << out << childLog;
}

TEST(KwintControlsScreen, EscapeHeldQuitsTheCommandUnderXvfb) {
    if (!haveXvfbTools()) GTEST_SKIP() << "xvfb-run or xdotool is missing";
    const char *bin = getenv("KWINT_BINARY_DIR");
    ASSERT_NE(bin, nullptr);
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string log = dir.path + "/log", status = dir.path + "/status";
    // The command has no ready flag of its own: its window is waited for.
    const std::string flag = dir.path + "/started";
    // Started in a session of its own: without a terminal to take, its
    // console windows stay off the terminal the tests run in.
    const std::string program = "setsid sh -c \"touch " + flag + "; exec " + std::string(bin) +
                                "/kwint controls --seconds 20\" </dev/null";
    // Escape held for 1.5 seconds; the command must be gone by then.
    const std::string script = keysScript(program, flag, "kwint controls", "keydown Escape",
                                          "sleep 1.5; xdotool keyup Escape; i=0; while kill -0 $pid 2>/dev/null "
                                          "&& [ $i -lt 20 ]; do sleep 0.1; i=$((i+1)); done; "
                                          "if kill -0 $pid 2>/dev/null; then echo still running; kill $pid; fi; "
                                          "wait $pid; echo $? >" + status,
                                          log);
    std::string out, childLog, code;
    const int rc = xvfbscreen::run("xvfb-run -a -s '-screen 0 640x480x24' sh -c '" + script + "'", &out);
    xvfbscreen::run("cat " + log, &childLog);
    xvfbscreen::run("cat " + status, &code);
    ASSERT_EQ(rc, 0) << out << childLog;
    EXPECT_EQ(out.find("still running"), std::string::npos) << out << childLog;
    EXPECT_EQ(code, "0\n") << out << childLog;
}

}  // namespace
