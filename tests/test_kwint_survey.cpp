// `kwint survey` end to end: the plain listing on the headless back end,
// whose devices, modes and 3D devices come from fixed tables; the command
// line; and the console windows as a terminal shows them, run inside tmux.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/kwint_run.h"
#include "tests/xvfb_screen.h"

namespace {

using kwtest::has;
using kwtest::runKwint;

TEST(KwintSurvey, ListsTheHeadlessDevicesModesAnd3DDevices) {
    const kwtest::KwRun r = runKwint("survey --headless");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "Display devices: 2\n")) << r.out;
    // Every line the fixed tables give, in order within its device.
    const char *lines[] = {
        "Device 0: Window Display Device [DIBsection windowed display]\n"
        "  flags: window, SW, Non-3D, primary, windowed\n"
        "  video memory: 2000000 bytes, 2000000 free\n"
        "  video modes: 10\n"
        "    #0     320 x 200    8 bpp PAL        pitch 320  aspect 0.75\n"
        "    #1     320 x 240    8 bpp PAL        pitch 320\n"
        "    #2     400 x 400    8 bpp PAL        pitch 400\n"
        "    #3     512 x 384    8 bpp PAL        pitch 512\n"
        "    #4     640 x 480    8 bpp PAL        pitch 640\n"
        "    #5    1024 x 768    8 bpp PAL        pitch 1024\n"
        "    #6    1280 x 1024   8 bpp PAL        pitch 1280\n"
        "    #7     320 x 240   16 bpp RGB 5:5:5  pitch 640\n"
        "    #8     640 x 480   16 bpp RGB 5:5:5  pitch 1280\n"
        "    #9     640 x 480   16 bpp RGB 5:6:5  pitch 1280\n"
        "  3D devices: 0\n",
        "Device 1: display [Headless display]\n"
        "  flags: full-screen driver, SW, Non-3D, primary, full screen\n"
        "  video memory: 67108864 bytes, 67108864 free\n"
        "  video modes: 19\n",
        "    #1     320 x 200    8 bpp PAL        pitch 320  ModeX  aspect 0.75\n",
        "    #12    640 x 480   16 bpp RGB 5:6:5  pitch 1280\n",
        "    #18   1280 x 1024  32 bpp RGB 8:8:8  pitch 5120\n"
        "  3D devices: 1\n"
        "    #0   software [Software renderer], draws into textures, textures up to 16384 x 16384\n",
    };
    size_t at = 0;
    for (const char *l : lines) {
        const size_t found = r.out.find(l, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order:\n" << l << "\nin:\n" << r.out;
        at = found + strlen(l);
    }
}

TEST(KwintSurvey, CommandLine) {
    struct Case {
        const char *args;
        int status;
        const char *err;  // part of stderr ("" for none wanted)
        const char *out;  // part of stdout
    } cases[] = {
        {"survey --help", 0, "", "usage: kwint survey"},
        {"survey --seconds 2 --headless", 2, "--seconds goes with --console", ""},
        {"survey --console --seconds 61", 2, "--seconds", ""},
        {"survey --bogus", 2, "unknown option '--bogus'", ""},
        {"survey extra", 2, "unexpected argument 'extra'", ""},
        // The headless back end shows no console: the listing comes as text.
        {"survey --console --headless", 0, "no terminal to show the console on", "Display devices: 2"},
    };
    for (const Case &c : cases) {
        const kwtest::KwRun r = runKwint(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_TRUE(has(r.err, c.err)) << c.args << "\n" << r.err;
        EXPECT_TRUE(has(r.out, c.out)) << c.args << "\n" << r.out;
    }
}

// The console windows on a real terminal: `kwint survey --console` in a
// detached tmux pane of 100 x 30 cells, captured once the survey has ended.
TEST(KwintSurvey, ConsoleWindowsInATerminal) {
    std::string out;
    if (xvfbscreen::run("command -v tmux", &out) != 0) GTEST_SKIP() << "tmux is missing";
    const char *bin = getenv("KWINT_BINARY_DIR");
    ASSERT_NE(bin, nullptr);
    const std::string server = "kwtest_survey_" + std::to_string(getpid());
    const std::string tmux = "tmux -L " + server + " -f /dev/null ";
    // The pane stays open after the survey so that it can be captured. SDL
    // keeps memory to the end: no leak check for the survey itself.
    const std::string inside = "ASAN_OPTIONS=detect_leaks=0 " + std::string(bin) +
                               "/kwint survey --console --seconds 1; echo survey-exit $?; sleep 60";
    ASSERT_EQ(xvfbscreen::run(tmux + "new-session -d -x 100 -y 30 \"" + inside + "\"", &out), 0) << out;
    std::string pane;
    for (int i = 0; i < 300 && !kwtest::has(pane, "survey-exit"); i++) {
        usleep(100 * 1000);
        xvfbscreen::run(tmux + "capture-pane -p", &pane);
    }
    xvfbscreen::run(tmux + "kill-server", &out);
    ASSERT_TRUE(has(pane, "survey-exit 0")) << pane;
    // The devices in a double frame with the title centred in its brackets,
    // the last device's modes in a single frame with the title on the left.
    const char *parts[] = {"╔", "╗", "╚", "╝", "║", "═══╡Display devices╞═══", "┌──┤Device 1: display├───", "│",
                           "└", "┘", "0 Window Display Device window SW Non-3D primary windowed", "3D devices"};
    for (const char *part : parts)
        EXPECT_TRUE(has(pane, part)) << part << "\n" << pane;
    // Nothing is drawn past the console's 80 columns.
    size_t start = 0;
    while (start < pane.size()) {
        size_t end = pane.find('\n', start);
        if (end == std::string::npos) end = pane.size();
        const std::string row = pane.substr(start, end - start);
        size_t cells = 0;
        for (unsigned char ch : row) cells += (ch & 0xC0) != 0x80;  // UTF-8 characters
        EXPECT_LE(cells, 80u) << row;
        start = end + 1;
    }
}

}  // namespace
