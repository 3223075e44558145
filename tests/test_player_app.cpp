// The player application on the headless port back end: the command line,
// the two 16-bit palette conversions, where frames land on the page, and
// whole runs of the program (self-play at 1 MiB, a named 320 x 200 movie
// doubled and centred, a missing file, Escape). A whole run starts the
// libraries once per process, so each runs in a child process of its own.
#include "player/test.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "player/wKernel.h"
#include "port/input.h"
#include "port/port.h"
#include "port/surface.h"
#include "port/window.h"
#include "tests/core_movies.h"
#include "tools/common/movie_writer.h"

namespace {

using coremovie::Bytes;

// A scratch folder, removed at the end.
struct TempDir {
    std::string path;
    TempDir() {
        char pattern[] = "/tmp/kw_player_XXXXXX";
        if (mkdtemp(pattern)) path = pattern;
    }
    ~TempDir() {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
};

void setCommandLine(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    SetProcessCommandLine(int(argv.size()), argv.data());
}

tColorInfo format(int greenBPP) {
    tColorInfo c{};
    c.colorMode = STDCOLOR_RGB;
    c.bpp = 16;
    c.redBPP = 5, c.greenBPP = greenBPP, c.blueBPP = 5;
    c.redPosShift = greenBPP == 6 ? 11 : 10, c.greenPosShift = 5, c.bluePosShift = 0;
    c.redDropShift = 3, c.greenDropShift = 8 - greenBPP, c.blueDropShift = 3;
    return c;
}

// ---- the command line -----------------------------------------------------------

TEST(PlayerCommandLine, OptionsNameTheMovieAndTheFormat) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string here = std::filesystem::current_path();
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    // A page format that no option writes: the fields an option leaves
    // alone (alpha) keep their values.
    tColorInfo marked = format(6), f565 = format(6), f555 = format(5);
    marked.greenDropShift = 9;
    marked.alphaBPP = f565.alphaBPP = f555.alphaBPP = 7;
    struct Case {
        std::vector<std::string> args;
        const char *file;  // null: the executable itself
        int selfPlay;
        const tColorInfo *after;
    } cases[] = {
        {{"player"}, nullptr, 1, &marked},
        {{"player", "-i", "movie.kwi"}, "movie.kwi", 0, &marked},
        // The blank before the next option is not part of the name.
        {{"player", "-i", "movie.kwi", "-f", "565"}, "movie.kwi", 0, &f565},
        {{"player", "-f", "565", "-i", "two words.kwi"}, "two words.kwi", 0, &f565},
        {{"player", "-f", "555"}, nullptr, 1, &f555},
        {{"player", "-f", "555", "-f", "565"}, nullptr, 1, &f565},
        // Without its separator the value starts one character late: "65".
        {{"player", "-f565"}, nullptr, 1, &marked},
        {{"player", "-f", "888", "-x", "y"}, nullptr, 1, &marked},
        // A "-" ends the value; one inside the program's path starts nothing.
        {{"player", "-i", "a-b.kwi"}, "a", 0, &marked},
        {{"/opt/x-i/Halmovie.exe"}, nullptr, 1, &marked},
        {{"player", "-i"}, "", 0, &marked},
    };
    for (const Case &c : cases) {
        std::string line;
        for (const std::string &a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        setCommandLine(c.args);
        stdDisplay_frontBuffer.rasterInfo.colorInfo = marked;
        SelfPlay = -1;
        GetFileName();
        EXPECT_STREQ(filename, c.file ? c.file : "/proc/self/exe");
        EXPECT_EQ(SelfPlay, c.selfPlay);
        EXPECT_EQ(memcmp(&stdDisplay_frontBuffer.rasterInfo.colorInfo, c.after, sizeof(tColorInfo)), 0);
    }
    // The movie in the current folder is taken when it is there.
    std::ofstream(dir.path + "/Halmovie.exe") << "x";
    setCommandLine({"player"});
    GetFileName();
    EXPECT_STREQ(filename, "Halmovie.exe");
    EXPECT_EQ(SelfPlay, 1);
    // Longer than the platform's 255 characters: cut, never overrun.
    setCommandLine({"player", "-i", std::string(400, 'n')});
    GetFileName();
    EXPECT_EQ(strlen(filename), 255u - strlen("player -i "));
    ASSERT_EQ(chdir(here.c_str()), 0);
    stdDisplay_frontBuffer.rasterInfo.colorInfo = tColorInfo{};
}

// ---- the palette table ------------------------------------------------------------

TEST(PlayerPalette, EntriesFollowThePagesSixteenBitLayout) {
    struct Case {
        uint8_t r, g, b;
        uint16_t in565, in555;
    } cases[] = {
        {0, 0, 0, 0x0000, 0x0000},       {255, 255, 255, 0xFFFF, 0x7FFF}, {255, 0, 0, 0xF800, 0x7C00},
        {0, 255, 0, 0x07E0, 0x03E0},     {0, 0, 255, 0x001F, 0x001F},     {0x84, 0x86, 0x0F, 0x8421, 0x4201},
        {0x07, 0x03, 0x07, 0x0000, 0x0000},
    };
    uint32_t palette[256] = {};
    for (size_t i = 0; i < std::size(cases); i++)
        palette[10 + i] = cases[i].r | (uint32_t(cases[i].g) << 8) | (uint32_t(cases[i].b) << 16);
    for (int green : {6, 5}) {
        SCOPED_TRACE(green == 6 ? "565" : "555");
        stdDisplay_frontBuffer.rasterInfo.colorInfo = format(green);
        for (uint16_t &e : Kwint16Pal) e = 0xABCD;
        SetVideoPalette(palette, 10, int(std::size(cases)));
        for (size_t i = 0; i < std::size(cases); i++)
            EXPECT_EQ(Kwint16Pal[10 + i], green == 6 ? cases[i].in565 : cases[i].in555) << i;
        // Only the range given changes; a range reaching outside is cut.
        EXPECT_EQ(Kwint16Pal[9], 0xABCD);
        EXPECT_EQ(Kwint16Pal[10 + std::size(cases)], 0xABCD);
        SetVideoPalette(palette, 250, 100);
        SetVideoPalette(palette, -5, 6);
        EXPECT_EQ(Kwint16Pal[0], 0);
        EXPECT_EQ(Kwint16Pal[1], 0xABCD);
    }
    stdDisplay_frontBuffer.rasterInfo.colorInfo = tColorInfo{};
}

// ---- placement --------------------------------------------------------------------

TEST(PlayerPlacement, FramesAreShownWholeAndCentred) {
    struct Case {
        int w, h;
        tPlayerPlacement at;
    } cases[] = {
        {640, 480, {640, 480, 0, 0}},
        {320, 200, {640, 400, 40, 0}},  // doubled by the core, shown whole
        {320, 240, {640, 480, 0, 0}},
        {400, 200, {400, 400, 40, 240}},  // only the rows doubled
        {322, 100, {322, 200, 140, 316}},  // a margin of an even pixel count
        {800, 600, {640, 480, 0, 0}},      // never beyond the page
        {0, 0, {0, 0, 240, 640}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        tPlayerPlacement at = PlaceFrame(c.w, c.h, 640, 480);
        EXPECT_EQ(at.width, c.at.width);
        EXPECT_EQ(at.height, c.at.height);
        EXPECT_EQ(at.top, c.at.top);
        EXPECT_EQ(at.leftBytes, c.at.leftBytes);
    }
}

// ---- whole runs ---------------------------------------------------------------------

// What a run of the program showed last, 16-bit pixels of the page.
std::vector<uint16_t> lastPage;
int pageWidth = 0, pageHeight = 0;
bool escapeOnPicture = false;

void capturePage(const uint8_t *pixels, int width, int height, int pitch, const portPixelFormat *format,
                 const uint8_t *, uint32_t, void *) {
    if (format->rgbBitCount != 16) return;
    pageWidth = width, pageHeight = height;
    lastPage.resize(size_t(width) * size_t(height));
    bool picture = false;
    for (int y = 0; y < height; y++) {
        memcpy(&lastPage[size_t(y) * size_t(width)], pixels + size_t(y) * size_t(pitch), size_t(width) * 2);
        for (int x = 0; x < width && !picture; x++) picture = lastPage[size_t(y) * size_t(width) + size_t(x)] != 0;
    }
    if (picture && escapeOnPicture) {
        escapeOnPicture = false;
        portWindow_PostMessage(PORT_MSG_KEYDOWN, PORT_KEY_ESCAPE, 0);
    }
}

struct ProgramRun {
    int status = -1;      // the child's exit status
    bool returned = false;  // WinMain returned (rather than the process ending inside)
    int moviePlaying = 0;
    int done = 0;
    std::vector<uint16_t> page;
    int width = 0, height = 0;
    std::string log;  // what the program printed
};

// Runs the program with `args` in `dir` in a child process on the headless
// back end.
ProgramRun runProgram(const std::string &dir, const std::vector<std::string> &args, bool escape = false) {
    ProgramRun run;
    const std::string result = dir + "/result", logPath = dir + "/log";
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0 || !freopen(logPath.c_str(), "w", stdout) || dup2(fileno(stdout), 2) < 0) _exit(90);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        port_Init(true);
        portSurface_SetCaptureHook(capturePage, nullptr);
        escapeOnPicture = escape;
        setCommandLine(args);
        std::string rest;
        for (size_t i = 1; i < args.size(); i++) rest += (i > 1 ? " " : "") + args[i];
        int r = WinMain(nullptr, nullptr, rest.c_str(), SW_SHOWNORMAL);
        FILE *f = fopen(result.c_str(), "wb");
        if (!f) _exit(91);
        fprintf(f, "%d %d %d %d %d\n", r, MoviePlaying, wKernel_bDone, pageWidth, pageHeight);
        fwrite(lastPage.data(), 2, lastPage.size(), f);
        fclose(f);
        fflush(stdout);
        _exit(0);
    }
    int wstatus = 0;
    if (pid < 0 || waitpid(pid, &wstatus, 0) != pid) return run;
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    std::ifstream log(logPath);
    std::stringstream text;
    text << log.rdbuf();
    run.log = text.str();
    FILE *f = fopen(result.c_str(), "rb");
    if (!f) return run;
    int r = 0;
    run.returned = fscanf(f, "%d %d %d %d %d", &r, &run.moviePlaying, &run.done, &run.width, &run.height) == 5 &&
                   fgetc(f) == '\n' && r == 0;
    run.page.resize(size_t(run.width) * size_t(run.height));
    if (fread(run.page.data(), 2, run.page.size(), f) != run.page.size()) run.returned = false;
    fclose(f);
    remove(result.c_str());
    return run;
}

// A movie of two raw frames of w x h at 15 frames a second.
Bytes movie(int w, int h, const Bytes &pal) {
    std::vector<Bytes> frames;
    for (int n = 0; n < 2; n++) {
        Bytes f;
        coremovie::chunk(f, "FOBJ", coremovie::rawObject47(w, h, coremovie::pattern(w, h, n).data(), int16_t(n)));
        frames.push_back(f);
    }
    return kwMakeMovie(coremovie::header(2, pal.data(), 15), frames);
}

// The page the last frame (frame 1) of movie(w, h) should leave: the
// picture doubled where it fits twice, centred, in 5-6-5, black around.
std::vector<uint16_t> expectedPage(int w, int h, const Bytes &pal) {
    const Bytes frame = coremovie::pattern(w, h, 1);
    const int sx = 640 / 2 >= w ? 2 : 1, sy = 480 / 2 >= h ? 2 : 1;
    const int W = w * sx, H = h * sy, top = (480 - H) / 2, left = (640 - W) / 2;
    std::vector<uint16_t> page(640 * 480, 0);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const uint8_t *c = &pal[3 * frame[size_t(y / sy) * size_t(w) + size_t(x / sx)]];
            page[size_t(top + y) * 640 + size_t(left + x)] = uint16_t(((c[0] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[2] >> 3));
        }
    return page;
}

long differences(const std::vector<uint16_t> &a, const std::vector<uint16_t> &b) {
    if (a.size() != b.size()) return -1;
    long n = 0;
    for (size_t i = 0; i < a.size(); i++) n += a[i] != b[i];
    return n;
}

TEST(PlayerRun, WithoutArgumentsItPlaysTheMovieCarriedAtOneMebibyte) {
    TempDir dir;
    const Bytes pal = coremovie::palette(3, 7);
    ASSERT_TRUE(kwWriteFile((dir.path + "/Halmovie.exe").c_str(), movie(640, 480, pal), 0x100000));
    ProgramRun run = runProgram(dir.path, {"/usr/local/bin/Halmovie.exe"});
    EXPECT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.returned) << run.log;
    EXPECT_EQ(run.moviePlaying, 1);
    EXPECT_EQ(run.done, 1);
    ASSERT_EQ(run.width, 640);
    ASSERT_EQ(run.height, 480);
    EXPECT_EQ(differences(run.page, expectedPage(640, 480, pal)), 0);
    // The program left its one-instance files behind it.
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/result"));
}

TEST(PlayerRun, ANamedSmallMovieIsShownDoubledWholeAndCentred) {
    TempDir dir;
    const Bytes pal = coremovie::palette(40, 1);
    ASSERT_TRUE(kwWriteFile((dir.path + "/small.kwi").c_str(), movie(320, 200, pal)));
    ProgramRun run = runProgram(dir.path, {"player", "-i", "small.kwi", "-f", "565"});
    EXPECT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.returned) << run.log;
    ASSERT_EQ(run.width, 640);
    ASSERT_EQ(run.height, 480);
    const std::vector<uint16_t> want = expectedPage(320, 200, pal);
    EXPECT_EQ(differences(run.page, want), 0);
    // 40 black rows above and below the 640 x 400 picture.
    EXPECT_EQ(run.page[39 * 640 + 320], 0);
    EXPECT_NE(run.page[40 * 640 + 639], 0);
    EXPECT_EQ(run.page[440 * 640], 0);
}

TEST(PlayerRun, AMissingFileEndsTheProgramAtTheFirstServiceCall) {
    TempDir dir;
    ProgramRun run = runProgram(dir.path, {"player", "-i", "missing.kwi", "-f", "555"});
    EXPECT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.returned) << run.log;
    EXPECT_EQ(run.moviePlaying, 1);
    EXPECT_EQ(run.done, 1);
    for (uint16_t p : run.page) ASSERT_EQ(p, 0);
}

TEST(PlayerRun, EscapeShutsDownAndEndsWithStatusZero) {
    TempDir dir;
    const Bytes pal = coremovie::palette(3, 7);
    std::vector<Bytes> frames;
    Bytes f;
    coremovie::chunk(f, "FOBJ", coremovie::rawObject47(640, 480, coremovie::pattern(640, 480, 0).data(), 0));
    for (int n = 0; n < 60; n++) frames.push_back(f);  // four seconds: Escape comes first
    ASSERT_TRUE(kwWriteFile((dir.path + "/long.kwi").c_str(), kwMakeMovie(coremovie::header(60, pal.data(), 15), frames)));
    ProgramRun run = runProgram(dir.path, {"player", "-i", "long.kwi"}, true);
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_FALSE(run.returned);  // ended inside the loop, at the key
    EXPECT_NE(run.log.find("stdDisplay closed."), std::string::npos) << run.log;
    // No lock or socket stays in the runtime folder.
    for (const auto &entry : std::filesystem::directory_iterator(dir.path)) {
        const std::string name = entry.path().filename();
        EXPECT_TRUE(name == "long.kwi" || name == "log") << name;
    }
}

}  // namespace
