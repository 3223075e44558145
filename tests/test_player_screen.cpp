// Halmovie.exe on a virtual X screen: started from a folder that does not
// hold it, with no arguments, it shows the demo movie it carries; two
// screenshots a couple of seconds apart match the movie's frames (as
// `kwint export` gives them, through the 5-6-5 page) for their moments; a
// second start exits with 255 and brings the first to the front; Escape
// ends it with status 0 within a second; nothing is left behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/xvfb_screen.h"
#include "tools/common/png.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kFps = 15;

// The session under the virtual screen. Times are nanoseconds of the
// system clock; each screenshot is bracketed by the times before and after.
const char kScript[] = R"SH(
set -u
out=$DIR/results
now() { date +%s%N; }
echo "start $(now)" >>$out
env -u SDL_VIDEODRIVER $BIN/Halmovie.exe >$DIR/first.log 2>&1 & pid=$!
i=0; while [ $i -lt 100 ] && ! xdotool search --name "Vok Movie Player" >/dev/null 2>&1; do sleep 0.1; i=$((i+1)); done
wid=$(xdotool search --name "Vok Movie Player" | head -1)
echo "window ${wid:-none}" >>$out
sleep 2.5
echo "a1 $(now)" >>$out; import -window root png24:$DIR/shot1.png; echo "a2 $(now)" >>$out
sleep 2
echo "b1 $(now)" >>$out; import -window root png24:$DIR/shot2.png; echo "b2 $(now)" >>$out
# Another window over the player; a second start brings the player back up.
display -size 200x200 -geometry +0+0 -title cover xc:magenta & cover=$!
i=0; while [ $i -lt 50 ] && ! xdotool search --name cover >/dev/null 2>&1; do sleep 0.1; i=$((i+1)); done
sleep 0.5
import -window root png24:$DIR/before.png
env -u SDL_VIDEODRIVER $BIN/Halmovie.exe >$DIR/second.log 2>&1; echo "second $?" >>$out
sleep 0.5
import -window root png24:$DIR/after.png
kill $cover; wait $cover 2>/dev/null
timeout 2 xdotool windowfocus $wid 2>/dev/null
echo "e1 $(now)" >>$out; xdotool key Escape; wait $pid; echo "rc $?" >>$out; echo "e2 $(now)" >>$out
kill -0 $pid 2>/dev/null; echo "alive $((1-$?))" >>$out
echo "left $(ls -A $XDG_RUNTIME_DIR | wc -l)" >>$out
echo "others $(ps -eo args | grep -c "^$BIN/Halmovie.exe")" >>$out
true
)SH";

std::map<std::string, std::string> readResults(const std::string &path) {
    std::map<std::string, std::string> r;
    std::ifstream in(path);
    std::string key, value;
    while (in >> key >> value) r[key] = value;
    return r;
}

double seconds(const std::map<std::string, std::string> &r, const char *key) {
    auto it = r.find(key);
    return it == r.end() ? 0.0 : std::stod(it->second) / 1e9;
}

// A 5-6-5 pixel widened back to eight bits per component.
void through565(const uint8_t *rgb, int out[3]) {
    const int r = rgb[0] >> 3, g = rgb[1] >> 2, b = rgb[2] >> 3;
    out[0] = (r << 3) | (r >> 2);
    out[1] = (g << 2) | (g >> 4);
    out[2] = (b << 3) | (b >> 2);
}

// Pixels of the screenshot (RGBA) that differ from the frame by more than a
// rounding step; every `step`th pixel.
long mismatches(const tPicture &shot, const tPicture &frame, int step) {
    long n = 0;
    for (size_t i = 0; i < size_t(kWidth) * kHeight; i += size_t(step)) {
        int want[3];
        through565(&frame.palette[3 * frame.pixels[i]], want);
        const uint8_t *got = &shot.pixels[4 * i];
        for (int c = 0; c < 3; c++)
            if (std::abs(got[c] - want[c]) > 4) {
                n++;
                break;
            }
    }
    return n;
}

// The frame the screenshot shows: its index and the share of its pixels
// that differ (-1 when none could be read).
int bestFrame(const tPicture &shot, const std::vector<tPicture> &frames, double *wrongShare) {
    int best = -1;
    long bestN = 0;
    for (size_t k = 0; k < frames.size(); k++) {
        long n = mismatches(shot, frames[k], 7);
        if (best < 0 || n < bestN) best = int(k), bestN = n;
    }
    if (best >= 0) *wrongShare = double(mismatches(shot, frames[size_t(best)], 1)) / (kWidth * kHeight);
    return best;
}

TEST(PlayerScreen, HalmovieShowsTheDemoRaisesOnASecondStartAndQuitsOnEscape) {
    using xvfbscreen::run;
    std::string out;
    if (run("command -v xvfb-run && command -v import && command -v xdotool && command -v display",
            &out) != 0)
        GTEST_SKIP() << "xvfb-run, ImageMagick or xdotool is missing";
    const char *bin = getenv("KWINT_BINARY_DIR");
    ASSERT_NE(bin, nullptr);
    const std::string exe = std::string(bin) + "/Halmovie.exe";
    ASSERT_TRUE(std::filesystem::exists(exe)) << exe;

    char pattern[] = "/tmp/kw_player_screen_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    struct Remove {
        std::string path;
        ~Remove() { std::filesystem::remove_all(path); }
    } removeAtEnd{dir};
    std::filesystem::create_directory(dir + "/frames");
    std::filesystem::create_directory(dir + "/run");
    std::filesystem::permissions(dir + "/run", std::filesystem::perms::owner_all);

    // The frames of the movie the executable carries.
    ASSERT_EQ(run(std::string(bin) + "/kwint export " + exe + " --offset 1048576 --png " + dir + "/frames", &out), 0)
        << out;
    std::vector<tPicture> frames;
    for (int k = 0;; k++) {
        char name[64];
        snprintf(name, sizeof name, "/frames/frame%06d.png", k);
        tPicture p;
        std::string error;
        if (!kwReadPng(dir + name, &p, &error)) break;
        ASSERT_TRUE(p.indexed && p.width == kWidth && p.height == kHeight) << name;
        frames.push_back(std::move(p));
    }
    ASSERT_GT(frames.size(), size_t(10 * kFps));

    {
        std::ofstream(dir + "/session.sh") << kScript;
    }
    // Started from the scratch folder, which holds no Halmovie.exe.
    const std::string env = "cd " + dir + " && DIR=" + dir + " BIN=" + bin + " XDG_RUNTIME_DIR=" + dir +
                            "/run ASAN_OPTIONS=detect_leaks=0 ";
    const int rc = run(env + "xvfb-run -a -s '-screen 0 640x480x24' sh " + dir + "/session.sh", &out);
    auto r = readResults(dir + "/results");
    std::string logs;
    run("cat " + dir + "/first.log " + dir + "/second.log", &logs);
    ASSERT_EQ(rc, 0) << out << logs;
    ASSERT_NE(r["window"], "none") << logs;

    // The screenshots show the movie's frames for their moments: both are
    // frames of the movie, the first no later than the time since the start
    // allows, and the frames between them match the time between the shots
    // within one frame.
    tPicture shot1, shot2;
    std::string error;
    ASSERT_TRUE(kwReadPng(dir + "/shot1.png", &shot1, &error)) << error;
    ASSERT_TRUE(kwReadPng(dir + "/shot2.png", &shot2, &error)) << error;
    ASSERT_TRUE(!shot1.indexed && shot1.width == kWidth && shot1.height == kHeight);
    ASSERT_TRUE(!shot2.indexed && shot2.width == kWidth && shot2.height == kHeight);
    double wrong1 = 1, wrong2 = 1;
    const int k1 = bestFrame(shot1, frames, &wrong1), k2 = bestFrame(shot2, frames, &wrong2);
    EXPECT_LT(wrong1, 0.01) << "frame " << k1;
    EXPECT_LT(wrong2, 0.01) << "frame " << k2;
    const double start = seconds(r, "start"), a1 = seconds(r, "a1"), a2 = seconds(r, "a2");
    const double b1 = seconds(r, "b1"), b2 = seconds(r, "b2");
    printf("shots at %.2f-%.2f s and %.2f-%.2f s after the start: frames %d and %d (%.4f, %.4f of the pixels off)\n",
           a1 - start, a2 - start, b1 - start, b2 - start, k1, k2, wrong1, wrong2);
    EXPECT_GT(k1, 0);
    EXPECT_LE(k1, int((a2 - start) * kFps) + 1);
    EXPECT_GE(k2 - k1, int((b1 - a2) * kFps) - 1) << k1 << " " << k2;
    EXPECT_LE(k2 - k1, int((b2 - a1) * kFps) + 1) << k1 << " " << k2;

    // The second start: status 255, and the first came up over the cover
    // (a magenta window at the top left).
    EXPECT_EQ(r["second"], "255") << logs;
    tPicture before, after;
    ASSERT_TRUE(kwReadPng(dir + "/before.png", &before, &error)) << error;
    ASSERT_TRUE(kwReadPng(dir + "/after.png", &after, &error)) << error;
    ASSERT_TRUE(!before.indexed && before.width == kWidth && before.height == kHeight);
    ASSERT_TRUE(!after.indexed && after.width == kWidth && after.height == kHeight);
    auto magenta = [](const tPicture &p, int x, int y) {
        const uint8_t *c = &p.pixels[4 * (size_t(y) * kWidth + size_t(x))];
        return c[0] == 255 && c[1] == 0 && c[2] == 255;
    };
    EXPECT_TRUE(magenta(before, 100, 100));
    EXPECT_FALSE(magenta(after, 100, 100));
    double wrongAfter = 1;
    const int kAfter = bestFrame(after, frames, &wrongAfter);
    EXPECT_LT(wrongAfter, 0.01) << "frame " << kAfter;

    // Escape: status 0 within a second; no process, lock or socket left.
    EXPECT_EQ(r["rc"], "0") << logs;
    EXPECT_LT(seconds(r, "e2") - seconds(r, "e1"), 1.0);
    EXPECT_EQ(r["alive"], "0");
    EXPECT_EQ(r["left"], "0");
    EXPECT_EQ(r["others"], "0");
}

}  // namespace
