// `kwint view` end to end. On the headless back end every presented picture
// is written with --dump: a palettised picture fades in and out through its
// palette, a true-colour one larger than the mode shows its middle, every
// frame of a multi-frame BM shows in a slide show, and pictures that cannot
// be loaded are skipped with a message. Under Xvfb the window is read back
// from screenshots while keys go to it with xdotool: a picture, the next
// gamma level, the next picture, the next again and its second frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <vector>

#include "tests/kwint_run.h"
#include "tests/xvfb_screen.h"

namespace {

using kwtest::has;
using kwtest::runKwint;
using Bytes = std::vector<uint8_t>;

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

// A test picture: four quadrants of one colour each (top left, top right,
// bottom left, bottom right).
struct Quads {
    int width, height;
    Rgb colors[4];
    Rgb at(int x, int y) const { return colors[(y >= height / 2) * 2 + (x >= width / 2)]; }
};

void le16(Bytes &b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void le32(Bytes &b, uint32_t v) {
    le16(b, v & 0xFFFF);
    le16(b, v >> 16);
}

// A palettised BM file of the frames, raw storage. Entry 0 is black; frame
// k's quadrants use entries 4k + 1 to 4k + 4.
Bytes bmFile(const std::vector<Quads> &frames) {
    Bytes b = {'B', 'M', ' ', ' '};
    le32(b, 70);  // version
    le32(b, 0);   // raw storage
    le32(b, 2);   // a palette follows
    le32(b, uint32_t(frames.size()));
    for (int i = 0; i < 3; i++) le32(b, 0);  // offsets, colour key
    const uint32_t colorInfo[14] = {0, 8};   // palettised, 8 bits
    for (uint32_t v : colorInfo) le32(b, v);
    b.resize(128, 0);
    for (size_t k = 0; k < frames.size(); k++) {
        const Quads &q = frames[k];
        le32(b, uint32_t(q.width));
        le32(b, uint32_t(q.height));
        for (int y = 0; y < q.height; y++)
            for (int x = 0; x < q.width; x++)
                b.push_back(uint8_t(4 * k + 1 + (y >= q.height / 2) * 2 + (x >= q.width / 2)));
    }
    Bytes palette(768, 0);
    for (size_t k = 0; k < frames.size(); k++)
        for (int i = 0; i < 4; i++) {
            const Rgb &c = frames[k].colors[i];
            uint8_t *entry = &palette[(4 * k + 1 + i) * 3];
            entry[0] = c.r, entry[1] = c.g, entry[2] = c.b;
        }
    b.insert(b.end(), palette.begin(), palette.end());
    return b;
}

// A 24-bit bottom-up BMP file of the picture.
Bytes bmpFile(const Quads &q) {
    const uint32_t row = uint32_t(q.width * 3 + 3) & ~3u;
    Bytes b = {'B', 'M'};
    le32(b, 54 + row * uint32_t(q.height));
    le32(b, 0);
    le32(b, 54);
    le32(b, 40);
    le32(b, uint32_t(q.width));
    le32(b, uint32_t(q.height));
    le16(b, 1);
    le16(b, 24);
    for (int i = 0; i < 6; i++) le32(b, 0);
    for (int y = q.height - 1; y >= 0; y--) {
        for (int x = 0; x < q.width; x++) {
            const Rgb c = q.at(x, y);
            b.insert(b.end(), {c.b, c.g, c.r});
        }
        b.resize(b.size() + (row - uint32_t(q.width) * 3), 0);
    }
    return b;
}

// What a 640 x 480 mode shows of the picture: centred on black, its middle
// when it is larger.
constexpr int kW = 640, kH = 480;
Bytes screenOf(const Quads &q) {
    Bytes s(size_t(kW) * kH * 3, 0);
    const int ox = (q.width - kW) / 2, oy = (q.height - kH) / 2;  // picture position of the screen's top left
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            const int px = x + ox, py = y + oy;
            if (px < 0 || py < 0 || px >= q.width || py >= q.height) continue;
            const Rgb c = q.at(px, py);
            uint8_t *p = &s[(size_t(y) * kW + x) * 3];
            p[0] = c.r, p[1] = c.g, p[2] = c.b;
        }
    return s;
}

// Pixels differing by more than `tolerance` in some component.
long differences(const Bytes &a, const Bytes &b, int tolerance = 0) {
    if (a.size() != b.size()) return -1;
    long n = 0;
    for (size_t i = 0; i < a.size(); i += 3)
        for (size_t k = 0; k < 3; k++)
            if (std::abs(int(a[i + k]) - int(b[i + k])) > tolerance) {
                n++;
                break;
            }
    return n;
}

double brightness(const Bytes &p) {
    double sum = 0;
    for (uint8_t v : p) sum += v;
    return sum;
}

// Palettised colours with mid-tones (for fades and gamma) and true colours
// that every display format shows exactly.
const Quads kPalettised{320, 240, {{200, 0, 0}, {0, 160, 0}, {0, 0, 128}, {96, 96, 96}}};
const Quads kTrueColour{800, 600, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}};

struct View : kwtest::TempFilesTest {
    std::string dir;
    void SetUp() override {
        char d[] = "/tmp/kwtest_view_XXXXXX";
        ASSERT_NE(mkdtemp(d), nullptr);
        dir = d;
    }
    void TearDown() override {
        std::string out;
        xvfbscreen::run("rm -rf " + dir, &out);
        TempFilesTest::TearDown();
    }
    std::string file(const std::string &name, const Bytes &bytes) {
        const std::string p = dir + "/" + name;
        kwtest::writeAll(p, bytes);
        return p;
    }
    // The pictures --dump wrote, in order.
    std::vector<Bytes> dumped(const std::string &sub) {
        std::vector<std::string> names;
        if (DIR *d = opendir((dir + "/" + sub).c_str())) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.') names.push_back(e->d_name);
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        std::vector<Bytes> frames;
        for (const std::string &n : names) {
            int w = 0, h = 0;
            Bytes px;
            EXPECT_TRUE(xvfbscreen::readPpm(dir + "/" + sub + "/" + n, &w, &h, &px)) << n;
            EXPECT_EQ(w, kW);
            EXPECT_EQ(h, kH);
            frames.push_back(px);
        }
        return frames;
    }
    std::string dumpDir(const std::string &sub) {
        std::string out;
        xvfbscreen::run("mkdir -p " + dir + "/" + sub, &out);
        return dir + "/" + sub;
    }
};

TEST_F(View, FadesPalettisedPicturesAndSkipsWhatCannotBeLoaded) {
    const std::string a = file("a.bm", bmFile({kPalettised}));
    const std::string b = file("b.bmp", bmpFile(kTrueColour));
    const std::string bad = file("bad.pcx", {'n', 'o', 't', ' ', 'p', 'c', 'x'});
    const std::string missing = dir + "/missing.gif";
    const kwtest::KwRun r = runKwint("view " + a + " " + missing + " " + bad + " " + b +
                                     " --headless --fade-ms 120 --dump " + dumpDir("frames"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, missing + ": cannot be loaded, skipped")) << r.err;
    EXPECT_TRUE(has(r.err, bad + ": cannot be loaded, skipped")) << r.err;
    const std::vector<Bytes> frames = dumped("frames");
    ASSERT_FALSE(frames.empty());

    // The palettised picture shows whole once faded in ...
    const Bytes full = screenOf(kPalettised);
    size_t shown = 0;
    while (shown < frames.size() && differences(frames[shown], full) != 0) shown++;
    ASSERT_LT(shown, frames.size()) << "the palettised picture never showed as it is";
    // ... after frames of the same picture darker: the fade's middle one is
    // about half as bright, never brighter anywhere.
    const double fullLight = brightness(full);
    size_t middle = 0;
    double best = 1e30;
    for (size_t i = 0; i < shown; i++) {
        const double off = std::fabs(brightness(frames[i]) - fullLight / 2);
        if (off < best) best = off, middle = i;
    }
    const double ratio = brightness(frames[middle]) / fullLight;
    EXPECT_GT(ratio, 0.3);
    EXPECT_LT(ratio, 0.7);
    long brighter = 0;
    for (size_t i = 0; i < full.size(); i++) brighter += frames[middle][i] > full[i];
    EXPECT_EQ(brighter, 0);
    // It fades out to black before the next picture.
    size_t next = shown + 1;
    while (next < frames.size() && brightness(frames[next]) > 0) {
        EXPECT_LE(brightness(frames[next]), fullLight);
        next++;
    }
    EXPECT_LT(next, frames.size()) << "no black frame after the fade out";

    // The true-colour picture, larger than the mode, shows its middle and is
    // the last thing presented.
    EXPECT_EQ(differences(frames.back(), screenOf(kTrueColour)), 0);
}

TEST_F(View, ShowsEveryFrameOfAMultiFrameBm) {
    const std::vector<Quads> pictures = {
        {64, 32, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}}},
        {64, 32, {{0, 255, 255}, {255, 0, 255}, {128, 128, 128}, {255, 255, 255}}},
        {64, 32, {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}}},
    };
    const std::string anim = file("anim.bm", bmFile(pictures));
    const kwtest::KwRun r =
        runKwint("view " + anim + " --headless --slideshow 0 --fade-ms 0 --dump " + dumpDir("frames"));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Bytes> frames = dumped("frames");
    size_t at = 0;
    for (size_t k = 0; k < pictures.size(); k++) {
        const Bytes want = screenOf(pictures[k]);
        while (at < frames.size() && differences(frames[at], want) != 0) at++;
        EXPECT_LT(at, frames.size()) << "frame " << k << " was not shown after the ones before it";
    }
}

TEST_F(View, CommandLineAndNothingToShow) {
    const std::string missing = dir + "/missing.png";
    struct Case {
        std::string args;
        int status;
        const char *err;
    } cases[] = {
        {"view", 2, "usage: kwint view"},
        {"view --size 0x10 " + missing, 2, "--size"},
        {"view --fade-ms -1 " + missing, 2, "--fade-ms"},
        {"view --dump " + missing + " " + missing, 2, "not a directory"},
        {"view " + missing + " --headless", 1, "no picture could be shown"},
    };
    for (const Case &c : cases) {
        const kwtest::KwRun r = runKwint(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_TRUE(has(r.err, c.err)) << c.args << "\n" << r.err;
    }
    const kwtest::KwRun help = runKwint("view --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(has(help.out, "Escape or Q quit"));
}

// ---- the window under Xvfb -----------------------------------------------------------

// The component c at gamma level 1 (exponent 1 / 1.2).
uint8_t gamma1(uint8_t c) { return uint8_t(std::pow(c / 255.0, 1.0 / 1.2) * 255.0); }

TEST_F(View, PicturesInTurnInAWindowUnderXvfb) {
    std::string out;
    if (xvfbscreen::run("command -v xvfb-run && command -v import && command -v convert && command -v xdotool",
                        &out) != 0)
        GTEST_SKIP() << "xvfb-run, ImageMagick or xdotool is missing";
    const char *bin = getenv("KWINT_BINARY_DIR");
    ASSERT_NE(bin, nullptr);
    const std::string a = file("a.bm", bmFile({kPalettised}));
    const std::string b = file("b.bmp", bmpFile(kTrueColour));
    // A two-frame BM, shown at the gamma level chosen before it.
    const std::vector<Quads> anim = {{200, 100, {{0, 200, 200}, {200, 0, 200}, {50, 50, 50}, {150, 150, 0}}},
                                     {100, 200, {{200, 200, 0}, {0, 100, 200}, {100, 0, 0}, {0, 0, 60}}}};
    const std::string c = file("c.bm", bmFile(anim));
    auto atGamma1 = [](Quads q) {
        for (Rgb &k : q.colors) k = {gamma1(k.r), gamma1(k.g), gamma1(k.b)};
        return q;
    };
    const Quads gammaPicture = atGamma1(kPalettised), animFrame0 = atGamma1(anim[0]), animFrame1 = atGamma1(anim[1]);

    // Waits (polling screenshots) until a pixel of the top-left quadrant
    // shows the colour wanted, then keeps that screenshot; a key goes to
    // the window once it has the focus.
    char probe[128];
    auto until = [&](const std::string &name, Rgb c, int x, int y) {
        snprintf(probe, sizeof probe, "%d,%d,%d %d %d", c.r, c.g, c.b, x, y);
        return "shown " + dir + "/" + name + ".png " + probe + " || exit 1; ";
    };
    const std::string script =
        "px() { import -window root $1 && convert $1 -format "
        "\"%[fx:int(255*p{$2,$3}.r+0.5)],%[fx:int(255*p{$2,$3}.g+0.5)],%[fx:int(255*p{$2,$3}.b+0.5)]\" info:; }; "
        "shown() { i=0; while [ $i -lt 150 ]; do [ \"$(px $1 $3 $4)\" = \"$2\" ] && return 0; sleep 0.1; "
        "i=$((i+1)); done; echo \"never shown: $2 in $1\"; kill $pid; return 1; }; "
        "key() { xdotool search --name \"kwint view\" windowfocus --sync key $1; }; "
        "env -u SDL_VIDEODRIVER ASAN_OPTIONS=detect_leaks=0 " + std::string(bin) + "/kwint view " + a + " " + b +
        " " + c + " --fade-ms 100 >" + dir + "/view.log 2>&1 & pid=$!; " +
        until("first", kPalettised.colors[0], 200, 150) + "key Up; " +
        until("gamma", gammaPicture.colors[0], 200, 150) + "key Right; " +
        until("second", kTrueColour.colors[0], 10, 10) + "key Right; " +
        until("third", animFrame0.colors[0], 230, 200) + "key F; " +
        until("frame", animFrame1.colors[0], 280, 150) + "key Escape; wait $pid; echo view-exit $?";
    std::ofstream(dir + "/script.sh") << script;
    xvfbscreen::run("xvfb-run -a -s '-screen 0 640x480x24' sh " + dir + "/script.sh", &out);
    std::string log;
    xvfbscreen::run("cat " + dir + "/view.log", &log);
    ASSERT_TRUE(has(out, "view-exit 0")) << out << "\n" << log;

    struct Shot {
        const char *name;
        const Quads &picture;
    } shots[] = {{"first", kPalettised},
                 {"gamma", gammaPicture},
                 {"second", kTrueColour},
                 {"third", animFrame0},
                 {"frame", animFrame1}};
    for (const Shot &s : shots) {
        const std::string png = dir + "/" + s.name + ".png", ppm = dir + "/" + s.name + ".ppm";
        int w = 0, h = 0;
        Bytes screen;
        ASSERT_EQ(xvfbscreen::run("convert " + png + " " + ppm, &out), 0) << out;
        ASSERT_TRUE(xvfbscreen::readPpm(ppm, &w, &h, &screen)) << s.name;
        ASSERT_EQ(w, kW);
        ASSERT_EQ(h, kH);
        EXPECT_EQ(differences(screen, screenOf(s.picture), 4), 0) << s.name << "\n" << log;
    }
}

}  // namespace
