// kwint play end to end: headless plays that finish by themselves, the A/V
// sync report, files that are missing or not movies, and under Xvfb a
// screenshot of a known frame.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/kwint_run.h"
#include "tests/play_movie.h"

namespace {

std::string binDir() {
    const char *d = getenv("KWINT_BINARY_DIR");
    return d ? d : ".";
}

std::string tempPath(const char *name) {
    const char *t = getenv("TMPDIR");
    return std::string(t ? t : "/tmp") + "/kwint_play_" + std::to_string(getpid()) + "_" + name;
}

// Runs a shell command; returns its exit status and its output (both streams).
int runCommand(const std::string &command, std::string *output) {
    FILE *f = popen((command + " 2>&1").c_str(), "r");
    if (!f) return -1;
    char buf[4096];
    size_t n;
    output->clear();
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) output->append(buf, n);
    int status = pclose(f);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string kwint() { return binDir() + "/kwint"; }

struct PlayTest : ::testing::Test {
    std::vector<std::string> files;
    std::string movie(const char *name, int w, int h, int frames, int fps, bool sound = true,
                      int keyEvery = 1, bool splitBlocks = false) {
        std::string path = tempPath(name);
        EXPECT_TRUE(kwWriteFile(path.c_str(), playmovie::make(w, h, frames, fps, sound, keyEvery, splitBlocks)));
        files.push_back(path);
        return path;
    }
    void TearDown() override {
        for (const std::string &f : files) remove(f.c_str());
    }
};

// A file that cannot be opened or is not a movie exits 2, as in the other
// commands: one line on stderr with the reason, nothing on stdout.
TEST_F(PlayTest, MissingFilesAndNonMoviesFailClearly) {
    std::string out;
    std::string junk = tempPath("junk.kwi");
    files.push_back(junk);
    {
        std::ofstream f(junk, std::ios::binary);
        f << "this is not a movie at all, only some text";
    }
    const std::string dir = tempPath("dir");
    mkdir(dir.c_str(), 0755);
    struct Case {
        std::string movie, err;
    } cases[] = {
        {"/nonexistent/movie.kwi", "kwint play: cannot open /nonexistent/movie.kwi: No such file or directory\n"},
        {dir, "kwint play: cannot open " + dir + ": is a directory\n"},
        {junk, "kwint play: " + junk + " is not a Kwint movie: no \"ANIM\" chunk at offset 0"},
    };
    for (const Case &c : cases) {
        kwtest::KwRun r = kwtest::runKwint("play --headless " + c.movie);
        EXPECT_EQ(r.status, 2) << c.movie;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    rmdir(dir.c_str());

    EXPECT_EQ(runCommand(kwint() + " play --headless --volume 300 " + junk, &out), 2);
    EXPECT_EQ(runCommand(kwint() + " play", &out), 2);
    EXPECT_EQ(runCommand(kwint() + " play --help", &out), 0);
    EXPECT_NE(out.find("--fullscreen"), std::string::npos);
}

// A value may also follow its option after an equals sign.
TEST_F(PlayTest, OptionValuesFollowAnEqualsSignToo) {
    std::string m = movie("equals.kwi", 64, 48, 30, 15, true, 10);
    struct Case {
        std::string args;
        int status;
        std::string says;  // part of what it prints
    } cases[] = {
        {"--volume=30 --scale=2 --offset=0", 0, ""},
        {"--seek-at=5:1", 0, " by 1 s to frame 20\n"},
        {"--pause-at=2 --quit-after=500", 0, "paused at frame 2\n"},
        {"--volume=300", 2, "bad or missing value for --volume\n"},
        {"--scale=", 2, "bad or missing value for --scale\n"},
        {"--seek-at=5", 2, "bad or missing value for --seek-at\n"},
        {"--mute=1", 2, "unknown option '--mute=1'\n"},
    };
    for (const Case &c : cases) {
        std::string out;
        EXPECT_EQ(runCommand(kwint() + " play --headless --virtual-clock " + c.args + " " + m, &out), c.status)
            << c.args << "\n" << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.args << "\n" << out;
    }
}

// On the virtual clock the whole play is deterministic: every frame after the
// sound starts is shown within one frame period of its sound.
TEST_F(PlayTest, HeadlessPlayOnTheVirtualClockKeepsFramesWithTheirSound) {
    std::string m = movie("virtual.kwi", 64, 48, 45, 15);
    std::string out;
    ASSERT_EQ(runCommand(kwint() + " play --headless --virtual-clock --sync-report " + m, &out), 0)
        << out;
    int n = 0;
    double largest = -1, mean = -1;
    ASSERT_EQ(sscanf(out.c_str() + out.find("sync:"),
                     "sync: %d frames measured, largest %lf ms, mean %lf ms", &n, &largest, &mean),
              3)
        << out;
    EXPECT_GE(n, 40);
    EXPECT_LE(largest, 1000.0 / 15);
    EXPECT_LE(mean, largest);
}

// On the real clock (the headless sound buffer plays at its rate), a short
// movie with sound ends by itself; so does one without sound, and a muted one.
TEST_F(PlayTest, HeadlessPlaysFinishByThemselves) {
    std::string withSound = movie("sound.kwi", 64, 48, 20, 15);
    std::string silent = movie("silent.kwi", 64, 48, 10, 15, false);
    struct Case {
        std::string args;
    } cases[] = {{withSound}, {"--mute " + withSound}, {"--volume 30 " + withSound}, {silent}};
    for (const Case &c : cases) {
        std::string out;
        EXPECT_EQ(runCommand(kwint() + " play --headless " + c.args, &out), 0) << c.args << "\n" << out;
    }
}

// The hash `kwint play --frame-report` prints for a picture: FNV-1a over the
// rows of the play_movie picture of frame n.
unsigned long long pictureHash(int n, int w, int h) {
    unsigned long long hash = 1469598103934665603ull;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            hash ^= playmovie::pixel(n, x, w);
            hash *= 1099511628211ull;
        }
    return hash;
}

// What a play with seeks printed.
struct tPlayLog {
    struct Seek {
        int from, seconds, to;
    };
    std::vector<Seek> seeks;
    std::vector<int> continued;                              // frame after each seek
    std::vector<std::pair<int, int>> prerolls;               // start frame, frames pre-rolled
    std::vector<std::pair<int, unsigned long long>> shown;  // frame, picture hash
    int syncFrames = -1;
    double syncLargest = -1;
};

tPlayLog parsePlayLog(const std::string &out) {
    tPlayLog log;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        tPlayLog::Seek s;
        int frame;
        unsigned long long hash;
        double mean;
        if (sscanf(line.c_str(), "seek: from frame %d by %d s to frame %d", &s.from, &s.seconds, &s.to) == 3)
            log.seeks.push_back(s);
        else if (int from, count; sscanf(line.c_str(), "seek: pre-roll from frame %d (%d frames)", &from, &count) == 2)
            log.prerolls.push_back({from, count});
        else if (sscanf(line.c_str(), "seek: continued from frame %d", &frame) == 1)
            log.continued.push_back(frame);
        else if (sscanf(line.c_str(), "shown: %d %llx", &frame, &hash) == 2)
            log.shown.push_back({frame, hash});
        else if (sscanf(line.c_str(), "sync: %d frames measured, largest %lf ms, mean %lf", &log.syncFrames,
                        &log.syncLargest, &mean) == 3)
            continue;
    }
    return log;
}

// Where a seek of `seconds` from frame `from` must land in a movie of
// `frames` frames at `fps` whose start frames are every `keyEvery`-th.
int expectedTarget(int from, int seconds, int frames, int fps, int keyEvery) {
    int t = from + seconds * fps;
    t = t < 0 ? 0 : t >= frames ? frames - 1 : t;
    return t - t % keyEvery;
}

// Seeks on the virtual clock: each lands on the nearest start frame at or
// before the time asked for (clamped to the movie), play goes on from there
// with every following picture in order and right, and the movie ends by
// itself with exit 0. The sound stored ahead of the target's picture is
// pre-rolled, so every frame shown after a seek is within one frame period of
// its sound, as in a play from the start, and every frame but the first of
// each run has its sound played; also when the frames' sound payloads cut
// the sound blocks anywhere, so that a restart begins inside a block.
TEST_F(PlayTest, SeeksLandOnTheNearestEarlierStartFrameAndPlayOnInOrder) {
    const int W = 64, H = 48, kFrames = 400, kFps = 15, kKey = 20;
    for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "blocks split across frames" : "whole blocks per frame");
    std::string m = movie(split ? "seeksplit.kwi" : "seek.kwi", W, H, kFrames, kFps, true, kKey, split);
    struct Case {
        const char *what;
        std::vector<std::pair<int, int>> seeks;  // at frame, by seconds
    } cases[] = {
        {"forward", {{35, 10}}},
        {"backward", {{305, -10}}},
        {"back to the start", {{50, -10}}},
        {"past the end", {{330, 10}}},
        {"forward then back", {{12, 10}, {200, -7}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string args;
        for (auto [at, by] : c.seeks) args += " --seek-at " + std::to_string(at) + ":" + std::to_string(by);
        std::string out;
        ASSERT_EQ(runCommand(kwint() + " play --headless --virtual-clock --sync-report --frame-report" + args +
                                 " " + m,
                             &out),
                  0)
            << out;
        tPlayLog log = parsePlayLog(out);
        ASSERT_EQ(log.seeks.size(), c.seeks.size()) << out;
        ASSERT_EQ(log.continued.size(), c.seeks.size()) << out;
        for (size_t i = 0; i < c.seeks.size(); i++) {
            EXPECT_GE(log.seeks[i].from, c.seeks[i].first);
            EXPECT_EQ(log.seeks[i].seconds, c.seeks[i].second);
            EXPECT_EQ(log.seeks[i].to,
                      expectedTarget(log.seeks[i].from, c.seeks[i].second, kFrames, kFps, kKey));
            EXPECT_EQ(log.continued[i], log.seeks[i].to);
        }
        // Every picture is the frame it claims to be; between seeks the frames
        // follow one another, and after the last seek every frame to the end is shown.
        ASSERT_FALSE(log.shown.empty());
        size_t nextSeek = 0;
        for (size_t i = 0; i < log.shown.size(); i++) {
            auto [frame, hash] = log.shown[i];
            EXPECT_EQ(hash, pictureHash(frame, W, H)) << "frame " << frame;
            if (i == 0) {
                EXPECT_EQ(frame, 0);
            } else if (nextSeek < c.seeks.size() && frame == log.seeks[nextSeek].to &&
                       log.shown[i - 1].first == log.seeks[nextSeek].from) {
                nextSeek++;
            } else {
                EXPECT_EQ(frame, log.shown[i - 1].first + 1) << "after frame " << log.shown[i - 1].first;
            }
        }
        EXPECT_EQ(nextSeek, c.seeks.size());
        EXPECT_EQ(log.shown.back().first, kFrames - 1);
        // The movie's sound leads by 1.5 s (23 frames of 15 per second): a
        // target past that pre-rolls from the frame that holds its sound.
        size_t expectedPrerolls = 0;
        for (const tPlayLog::Seek &s : log.seeks) expectedPrerolls += s.to >= 23 ? 1 : 0;
        EXPECT_EQ(log.prerolls.size(), expectedPrerolls) << out;
        for (auto [from, count] : log.prerolls) {
            EXPECT_GE(count, 21);
            EXPECT_LE(count, 25);
            EXPECT_EQ((from + count) % kKey, 0) << "pre-roll ends before a start frame";
        }
        EXPECT_EQ(log.syncFrames, int(log.shown.size() - c.seeks.size() - 1)) << out;
        EXPECT_LE(log.syncLargest, 1000.0 / kFps) << out;
    }
    }
}

// On the real clock the file is read ahead on the core's streamer thread
// while the movie plays; a seek stops it and restarts the stream, read on the
// main thread from there on.
TEST_F(PlayTest, SeeksWithTheStreamerThreadPlayOnInOrder) {
    const int W = 64, H = 48, kFrames = 200, kFps = 15, kKey = 10;
    std::string m = movie("seekthread.kwi", W, H, kFrames, kFps, true, kKey);
    std::string out;
    ASSERT_EQ(runCommand(kwint() + " play --headless --frame-report --seek-at 5:10 " + m, &out), 0) << out;
    tPlayLog log = parsePlayLog(out);
    ASSERT_EQ(log.seeks.size(), 1u) << out;
    ASSERT_EQ(log.continued.size(), 1u) << out;
    EXPECT_EQ(log.seeks[0].to, expectedTarget(log.seeks[0].from, 10, kFrames, kFps, kKey));
    EXPECT_EQ(log.continued[0], log.seeks[0].to);
    ASSERT_EQ(log.prerolls.size(), 1u) << out;  // the target's sound is pre-rolled here too
    EXPECT_EQ(log.prerolls[0].first + log.prerolls[0].second, log.seeks[0].to);
    int last = -1;
    for (auto [frame, hash] : log.shown) {
        EXPECT_EQ(hash, pictureHash(frame, W, H)) << "frame " << frame;
        if (frame != log.seeks[0].to) {
            EXPECT_GT(frame, last);
        }
        last = frame;
    }
    EXPECT_EQ(last, kFrames - 1);
}

// Reads a binary PPM (P6) as written by ImageMagick.
bool readPpm(const std::string &path, int *w, int *h, std::vector<uint8_t> *rgb) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    int maxval = 0;
    bool ok = fscanf(f, "P6 %d %d %d", w, h, &maxval) == 3 && maxval == 255 && fgetc(f) != EOF &&
              *w > 0 && *h > 0 && *w <= 8192 && *h <= 8192;
    if (ok) {
        rgb->resize(size_t(*w) * size_t(*h) * 3);
        ok = fread(rgb->data(), 1, rgb->size(), f) == rgb->size();
    }
    fclose(f);
    return ok;
}

TEST_F(PlayTest, ScreenshotUnderXvfbShowsTheKnownFrame) {
    std::string out;
    if (runCommand("command -v xvfb-run && command -v import && command -v convert", &out) != 0)
        GTEST_SKIP() << "xvfb-run or ImageMagick is missing";
    // 160 x 120 pictures, shown at scale 2, held on frame 3.
    std::string m = movie("shot.kwi", 160, 120, 30, 15, false);
    std::string png = tempPath("shot.png"), ppm = tempPath("shot.ppm");
    files.push_back(png);
    files.push_back(ppm);
    // The display libraries keep memory to the end; only that run skips the leak check.
    std::string log = tempPath("shot.log");
    files.push_back(log);
    std::string script = "env -u SDL_VIDEODRIVER -u SDL_AUDIODRIVER SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 " +
                         kwint() + " play --scale 2 --mute --pause-at 3 --quit-after 60000 " + m + " 2>" +
                         log + " & pid=$!; i=0; while [ $i -lt 300 ] && ! grep -q paused " + log +
                         "; do sleep 0.1; i=$((i+1)); done; sleep 0.5; import -window root " + png +
                         "; kill $pid; wait $pid; true";
    int r = runCommand("xvfb-run -a -s '-screen 0 640x480x24' sh -c '" + script + "'", &out);
    ASSERT_EQ(r, 0) << out;
    ASSERT_EQ(runCommand("convert " + png + " " + ppm, &out), 0) << out;
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(readPpm(ppm, &w, &h, &rgb));
    // Count the pixels of each of frame 3's four bands (colour index 13..16,
    // palette entry i = (i, 255 - i, 7i)); a band is 80 x 240 on the screen.
    uint8_t pal[768];
    playmovie::palette(pal);
    for (int band = 0; band < 4; band++) {
        int index = playmovie::pixel(3, band * 40, 160);
        long count = 0;
        for (size_t i = 0; i < rgb.size(); i += 3)
            count += rgb[i] == pal[3 * index] && rgb[i + 1] == pal[3 * index + 1] &&
                     rgb[i + 2] == pal[3 * index + 2];
        EXPECT_NEAR(double(count), 80.0 * 240.0, 80.0 * 240.0 * 0.05) << "band " << band;
    }
    // Frame 4's new band colour is nowhere.
    int later = playmovie::pixel(4, 3 * 40, 160);
    long count = 0;
    for (size_t i = 0; i < rgb.size(); i += 3)
        count += rgb[i] == pal[3 * later] && rgb[i + 1] == pal[3 * later + 1] &&
                 rgb[i + 2] == pal[3 * later + 2];
    EXPECT_EQ(count, 0);
}

// With SDL's drivers, where the display or the sound device is missing:
// what is missing is said in one line (the libraries' own output stays off
// the terminal unless --verbose), and with neither there is nothing to play
// to: exit 1, pointing to export. A driver name SDL does not know stands for
// a missing device on any machine.
TEST_F(PlayTest, SaysWhatIsMissingAndWhenThereIsNothingToPlayTo) {
    std::string m = movie("devices.kwi", 64, 48, 10, 15);
    struct Case {
        const char *name;
        std::string env, args;
        int status;
        std::string says;  // the first line of the output
        bool alone;        // that line is all
    } cases[] = {
        {"neither", "SDL_VIDEODRIVER=nosuchdriver SDL_AUDIODRIVER=nosuchdriver", "", 1,
         "kwint play: nothing to play to: no display and no sound device; 'kwint export " + m, true},
        {"neither, verbose", "SDL_VIDEODRIVER=nosuchdriver SDL_AUDIODRIVER=nosuchdriver", "--verbose", 1, "port: ",
         false},
        {"no display, muted", "SDL_VIDEODRIVER=nosuchdriver SDL_AUDIODRIVER=dummy", "--mute", 1,
         "kwint play: nothing to play to: no display (and --mute)", true},
        {"no display", "SDL_VIDEODRIVER=nosuchdriver SDL_AUDIODRIVER=dummy", "", 0,
         "kwint play: no display: playing the sound alone", true},
        {"no sound device", "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=nosuchdriver", "", 0,
         "kwint play: no sound device: playing the pictures without sound", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        // The display libraries keep memory to the end; those runs skip the leak check.
        int status = runCommand("env -u DISPLAY -u WAYLAND_DISPLAY ASAN_OPTIONS=detect_leaks=0 " + c.env + " " +
                                    kwint() + " play " + c.args + " " + m,
                                &out);
        EXPECT_EQ(status, c.status) << out;
        EXPECT_EQ(out.rfind(c.says, 0), 0u) << out;
        if (c.alone) {
            EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        }
        if (c.status == 1 && c.alone) {
            EXPECT_NE(out.find("--png DIR --wav FILE' writes the pictures and the sound to files"), std::string::npos);
        }
        if (!c.alone) {
            EXPECT_NE(out.find("kwint play: nothing to play to"), std::string::npos) << out;
        }
    }
}

// The libraries' messages reach stderr as the command's own lines, never
// stdout; a movie whose outer tag is not "ANIM" plays after one warning.
TEST_F(PlayTest, MessagesGoToStderrWithTheCommandsPrefix) {
    std::vector<uint8_t> whole = playmovie::make(64, 48, 12, 15, false);
    std::vector<uint8_t> cut(whole.begin(), whole.end() - long(whole.size() / 3));
    std::vector<uint8_t> riff = whole;
    memcpy(riff.data(), "RIFF", 4);
    struct Case {
        const char *name;
        std::vector<uint8_t> data;
        int status;
        std::string err;  // part of stderr
    } cases[] = {
        {"damaged", cut, 1, "kwint play: VokKwint: the movie data ends before its last frame"},
        {"outer tag RIFF", riff, 0, ": the outer chunk at offset 0 is 'RIFF', not \"ANIM\"; the player does not read it"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = tempPath("messages.kwi");
        files.push_back(path);
        ASSERT_TRUE(kwWriteFile(path.c_str(), c.data));
        kwtest::KwRun r = kwtest::runKwint("play --headless --virtual-clock " + path);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // Every line carries the prefix.
        size_t start = 0;
        while (start < r.err.size()) {
            EXPECT_EQ(r.err.compare(start, 12, "kwint play: "), 0) << r.err.substr(start);
            start = r.err.find('\n', start);
            start = start == std::string::npos ? r.err.size() : start + 1;
        }
    }
}

}  // namespace
