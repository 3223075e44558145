// The colour utilities (gamma tables, nearest colour, RGB/HSV, the 16-bit
// look-up tables, palette files), the display's master and gamma palettes
// with ranges clipped to the palette, a palette shown on the headless
// surfaces service and on the window device's DIB section, the DIB sections
// themselves and the window utilities.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "port/debug.h"
#include "port/page.h"
#include "port/port.h"
#include "port/surface.h"
#include "port/window.h"
#include "std/General/std.h"
#include "std/General/stdColor.h"
#include "std/System/stdDisplay.h"
#include "std/System/stdWin95.h"
#include "tests/palette_picture.h"
#include "tests/xvfb_screen.h"

namespace {

// Messages that reached the host's errorPrint, in order and already formatted. SetUp empties it
// before every test, and again after its own resets, so a check that it is empty speaks only for
// the test body.
std::vector<std::string> prints;
// Expressions handed to the host's assertFail. The hook returns, so the code that asserted runs on
// and a test can check what it did afterwards.
std::vector<std::string> assertions;

// Formats at once, since the arguments are gone after the call. Text beyond 2047 characters is cut
// by vsnprintf, which still writes the terminator.
int recordError(const char *fmt, ...) {
    char text[2048];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    prints.push_back(text);
    return 1;
}
// Stands in for the status, message and warning channels. What goes there is dropped, so the tests
// that want no output look at errors alone.
int ignorePrint(const char *, ...) { return 1; }
void recordAssert(const char *expression, const char *, int) { assertions.push_back(expression); }

// Compares only the end of each message, so a source name and line number in front of the text do
// not matter. The text must run to the very end, line feed included. The size test comes first
// because the subtraction would wrap for a message shorter than the text.
bool printed(const std::string &text) {
    for (const std::string &p : prints)
        if (p.size() >= text.size() && p.compare(p.size() - text.size(), text.size(), text) == 0) return true;
    return false;
}

// Files held in memory, reached through the host's file entries.
std::map<std::string, std::vector<uint8_t>> files;
// An open handle on one entry of `files`. It points at the map's own vector, so that entry must
// not be erased or refilled while the handle is open. pos stays between 0 and the size, because
// memRead advances it only by what it copied.
struct OpenFile {
    const std::vector<uint8_t> *data;
    size_t pos;
};
// The mode is ignored: these files are only read. A name that is not in the map gives null, as a
// failed open does. Each handle is allocated here and must come back through memClose, which frees
// it.
tHostFile memOpen(const char *path, const char *) {
    auto it = files.find(path);
    return it == files.end() ? nullptr : new OpenFile{&it->second, 0};
}
int memClose(tHostFile f) {
    delete static_cast<OpenFile *>(f);
    return 0;
}
// Cuts the request to what is left and returns the bytes copied. For a file of 700 bytes asked for
// 768, the first call gives 700 and the next 0. The test on n keeps memcpy away from the data
// pointer of an empty vector, which may be null.
int memRead(tHostFile f, void *buffer, int length) {
    OpenFile *o = static_cast<OpenFile *>(f);
    const size_t n = std::min(size_t(length), o->data->size() - o->pos);
    if (n) memcpy(buffer, o->data->data() + o->pos, n);
    o->pos += n;
    return int(n);
}

// A palette whose entries all differ: entry i = (i, 255 - i, i * 7).
std::vector<uint8_t> rampPalette() {
    std::vector<uint8_t> p(768);
    for (int i = 0; i < 256; i++) {
        p[i * 3] = uint8_t(i);
        p[i * 3 + 1] = uint8_t(255 - i);
        // Blue wraps at 256: entry 36 holds 252 and entry 37 holds 3, as 259 - 256. Red alone
        // already makes the entries differ.
        p[i * 3 + 2] = uint8_t(i * 7);
    }
    return p;
}

// Builds a 16-bit format record from the bits per channel and the place of each channel's lowest
// bit. The drop shift is what an 8-bit component loses: for 5-6-5 the drops are 3, 2 and 3 and the
// places 11, 5 and 0. Without alpha the alpha drop is 0 rather than 8.
tColorInfo format16(int r, int g, int b, int a, int rPos, int gPos, int bPos, int aPos) {
    tColorInfo c{};
    c.colorMode = STDCOLOR_RGB;
    c.bpp = 16;
    c.redBPP = r, c.greenBPP = g, c.blueBPP = b, c.alphaBPP = a;
    c.redPosShift = rPos, c.greenPosShift = gPos, c.bluePosShift = bPos, c.alphaPosShift = aPos;
    c.redDropShift = 8 - r, c.greenDropShift = 8 - g, c.blueDropShift = 8 - b, c.alphaDropShift = a ? 8 - a : 0;
    return c;
}

// Puts the display's global state back to a known start around each test and routes the host
// services to the recorders above. std_pHS points into the fixture itself, so TearDown must clear
// it before the object goes away. Derived fixtures call this SetUp first and this TearDown last.
struct ColorTest : testing::Test {
    tHostServices hs{};
    void SetUp() override {
        port_Init(true);
        prints.clear();
        assertions.clear();
        files.clear();
        hs.statusPrint = ignorePrint;
        hs.messagePrint = ignorePrint;
        hs.warningPrint = ignorePrint;
        hs.errorPrint = recordError;
        hs.assertFail = recordAssert;
        hs.fileOpen = memOpen;
        hs.fileClose = memClose;
        hs.fileRead = memRead;
        std_pHS = &hs;
        // Each test starts with no mode, no gamma table and a black master palette.
        stdDisplay_bModeSet = 0;
        stdDisplay_pCurVideoMode = nullptr;
        static const double one[] = {1.0};
        // Without a table SetGammaLevel refuses and the level stays where it was. So a table of
        // one level is put in just to bring the level back to 0, and is taken out again
        // afterwards. Dropping the table first would carry the last test's level into this one.
        stdDisplay_ConfigureGammaLevels(1, one);
        stdDisplay_SetGammaLevel(0);
        stdDisplay_ConfigureGammaLevels(0, nullptr);
        static const uint8_t black[768] = {};
        stdDisplay_SetMasterPalette(black);
        // Drops whatever the resets above may have reported, so that it does not count against the
        // test.
        prints.clear();
    }
    void TearDown() override {
        stdDisplay_ConfigureGammaLevels(0, nullptr);
        stdDisplay_bModeSet = 0;
        // The mode belongs to the test or to a derived fixture, so the global pointer must not
        // outlive it.
        stdDisplay_pCurVideoMode = nullptr;
        std_pHS = nullptr;
    }
};

// ---- gamma ---------------------------------------------------------------------------

TEST_F(ColorTest, GammaTablesAtSeveralExponents) {
    const uint8_t components[] = {0, 1, 64, 128, 200, 254, 255};
    struct Case {
        double exponent;
        uint8_t want[7];
    };
    // Results are truncated, not rounded: 200 at exponent 2 is 255 * (200/255)^2 = 156.86 and
    // gives 156, and 1 at exponent 0.5 is 15.97 and gives 15. The ends 0 and 255 stay put for
    // every positive exponent.
    const Case cases[] = {
        {2.0, {0, 0, 16, 64, 156, 253, 255}},   {0.5, {0, 15, 127, 180, 225, 254, 255}},
        {2.2, {0, 0, 12, 55, 149, 252, 255}},   {0.45, {0, 21, 136, 186, 228, 254, 255}},
        {1.0, {0, 1, 64, 128, 200, 254, 255}},
        // pow(x, 0) is 1 everywhere; a negative exponent overflows and is clamped.
        {0.0, {255, 255, 255, 255, 255, 255, 255}}, {-1.0, {255, 255, 255, 255, 255, 255, 255}},
    };
    for (const Case &c : cases) {
        // Each component in each of the three places of an entry.
        uint8_t src[21], dst[21];
        // Spreads seven components over 21 bytes, three equal bytes to an entry, so that red,
        // green and blue must all go through the same curve.
        for (int i = 0; i < 21; i++) src[i] = components[i / 3];
        memset(dst, 0xAA, sizeof dst);
        stdColor_GammaCorrect(dst, src, 7, c.exponent);
        for (int i = 0; i < 21; i++)
            EXPECT_EQ(dst[i], c.want[i / 3]) << "exponent " << c.exponent << " component " << int(src[i]);
    }
    // In place, and nothing written past the count.
    uint8_t buf[9] = {128, 128, 128, 128, 128, 128, 128, 128, 128};
    // Two of the three entries are corrected in place, so bytes 0 to 5 go from 128 to 64 and byte
    // 6 keeps its 128.
    stdColor_GammaCorrect(buf, buf, 2, 2.0);
    EXPECT_EQ(buf[5], 64);
    EXPECT_EQ(buf[6], 128);
    // Counts of zero and below must do nothing. A further correction would show, since it would
    // take the first byte from 64 to 16.
    stdColor_GammaCorrect(buf, buf, 0, 2.0);
    stdColor_GammaCorrect(buf, buf, -3, 2.0);
    EXPECT_EQ(buf[0], 64);
}

// ---- nearest colour ----------------------------------------------------------------------

TEST_F(ColorTest, FindClosestTiesAndWeights) {
    std::vector<uint8_t> pal(768, 0);
    auto set = [&](int i, int r, int g, int b) {
        pal[i * 3] = uint8_t(r), pal[i * 3 + 1] = uint8_t(g), pal[i * 3 + 2] = uint8_t(b);
    };
    // White is far from every colour asked for below. Left at zero, the unset entries would be
    // exact matches for black, and entry 0 would win there instead of entry 3.
    for (int i = 0; i < 256; i++) set(i, 255, 255, 255);
    set(3, 10, 20, 30);
    set(7, 10, 20, 30);
    set(9, 100, 0, 0);
    set(10, 0, 0, 100);
    set(11, 0, 100, 0);
    set(12, 50, 50, 50);
    set(13, 60, 50, 50);
    set(14, 40, 50, 50);
    struct Case {
        int count;
        float r, g, b;
        int want;
    };
    // The distances follow from squared differences weighted 0.299, 0.587 and 0.114. From (50, 0,
    // 0) to entry 9 that is 2500 * 0.299 = 747.5. To entry 3 it is 1600 * 0.299 + 400 * 0.587 +
    // 900 * 0.114 = 815.8. An equal distance never replaces an earlier entry, which is why 3 wins
    // over 7 and 12 over 13.
    const Case cases[] = {
        {256, 10, 20, 30, 3},   // two exact matches: the first
        {0, 10, 20, 30, 0},     // no entries
        {5, 10, 20, 30, 3},     // the match within the count
        {3, 10, 20, 30, 0},     // beyond the count: the nearest of 0..2 (all white, first)
        {256, 50, 0, 0, 9},     // 747.5 away from 9, 815.8 from 3
        {256, 0, 0, 0, 3},
        {256, 50, 50, 50, 12},  // exact
        {256, 50.5f, 50, 50, 12},
        {256, 55, 50, 50, 12},  // 12 and 13 equally near: the first
    };
    for (const Case &c : cases)
        EXPECT_EQ(stdColor_FindClosest(pal.data(), c.count, c.r, c.g, c.b), c.want)
            << c.count << " " << c.r << "," << c.g << "," << c.b;
    // The weights: 100 away in blue is nearer than 100 in red, which is
    // nearer than 100 in green.
    const uint8_t rgb3[] = {0, 100, 0, 100, 0, 0, 0, 0, 100};
    // The entries run from the farthest to the nearest: weighted, green is 5870 away, red 2990 and
    // blue 1140. So the right answer cannot come from simply keeping the first entry. With a count
    // of 2 blue is out of reach and red wins.
    EXPECT_EQ(stdColor_FindClosest(rgb3, 3, 0, 0, 0), 2);
    EXPECT_EQ(stdColor_FindClosest(rgb3, 2, 0, 0, 0), 1);
}

// ---- RGB and HSV -----------------------------------------------------------------------------

TEST_F(ColorTest, RGBtoHSVExamples) {
    struct Case {
        float r, g, b, h, s, v;
    };
    // Components run from 0 to 255, the hue is in degrees, and saturation and value run from 0 to
    // 1. Where red is the largest and blue exceeds green, the sextant formula goes negative and a
    // full turn is added: (255, 0, 128) gives 60 * -128/255 = -30.118, which becomes 329.882.
    // Greys have no hue and report 0, and black has saturation 0 as well.
    const Case cases[] = {
        {255, 0, 0, 0, 1, 1},         {0, 0, 255, 240, 1, 1},       {0, 255, 0, 120, 1, 1},
        {255, 255, 0, 60, 1, 1},      {255, 0, 255, 300, 1, 1},     {0, 255, 255, 180, 1, 1},
        {128, 128, 128, 0, 0, 128 / 255.0f}, {0, 0, 0, 0, 0, 0},    {255, 0, 128, 329.88235f, 1, 1},
        {100, 50, 0, 30, 1, 100 / 255.0f},
    };
    for (const Case &c : cases) {
        // Starts from values no conversion gives, so an output left unwritten fails even where 0
        // is expected.
        float h = -1, s = -1, v = -1;
        stdColor_RGBtoHSV(c.r, c.g, c.b, &h, &s, &v);
        EXPECT_NEAR(h, c.h, 1e-3) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(s, c.s, 1e-6) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(v, c.v, 1e-6) << c.r << "," << c.g << "," << c.b;
    }
}

TEST_F(ColorTest, HSVtoRGBExamplesAndRoundTrips) {
    struct Case {
        float h, s, v, r, g, b;
    };
    // Hue 360 is accepted and equals hue 0. For (90, 0.5, 1) the hue lies halfway through the
    // second sextant: green is full, blue is 1 - 0.5 = 0.5 and red is 1 - 0.5 * 0.5 = 0.75, which
    // scaled by 255 gives 191.25, 255 and 127.5. With saturation 0 the hue plays no part, and 0.4
    // gives grey 102.
    const Case cases[] = {
        {360, 1, 1, 255, 0, 0}, {0, 1, 1, 255, 0, 0},     {120, 1, 1, 0, 255, 0}, {240, 1, 0.5f, 0, 0, 127.5f},
        {60, 1, 1, 255, 255, 0}, {300, 1, 1, 255, 0, 255}, {30, 0, 0.4f, 102, 102, 102},
        {90, 0.5f, 1, 191.25f, 255, 127.5f},
    };
    for (const Case &c : cases) {
        float r = -1, g = -1, b = -1;
        stdColor_HSVtoRGB(c.h, c.s, c.v, &r, &g, &b);
        EXPECT_NEAR(r, c.r, 1e-3) << c.h;
        EXPECT_NEAR(g, c.g, 1e-3) << c.h;
        EXPECT_NEAR(b, c.b, 1e-3) << c.h;
    }
    // A hue below 0 or above 360 picks no sextant: nothing is written.
    for (float h : {-10.0f, 400.0f, 1e30f, NAN}) {
        // Three different start values, so that neither a write nor a swap of outputs can pass
        // unseen. NAN is among the hues because every ordered comparison with it is false.
        float r = -1, g = -2, b = -3;
        stdColor_HSVtoRGB(h, 1, 1, &r, &g, &b);
        EXPECT_EQ(r, -1);
        EXPECT_EQ(g, -2);
        EXPECT_EQ(b, -3);
    }
    // RGB -> HSV -> RGB gives the colour back.
    const float colours[][3] = {{255, 0, 0}, {0, 0, 255}, {128, 128, 128}, {12, 200, 99}, {250, 251, 1}, {1, 2, 3}};
    // The colours include a grey, two with nearly equal largest parts near a sextant border (250,
    // 251, 1), and a very dark one, where the division by a small value would magnify an error.
    for (const auto &c : colours) {
        float h, s, v, r, g, b;
        stdColor_RGBtoHSV(c[0], c[1], c[2], &h, &s, &v);
        stdColor_HSVtoRGB(h, s, v, &r, &g, &b);
        EXPECT_NEAR(r, c[0], 1e-3);
        EXPECT_NEAR(g, c[1], 1e-3);
        EXPECT_NEAR(b, c[2], 1e-3);
    }
}

// ---- 16-bit look-up tables -----------------------------------------------------------------------

TEST_F(ColorTest, RGB16TablesFor555And565) {
    const tColorInfo f555 = format16(5, 5, 5, 0, 10, 5, 0, 0), f565 = format16(5, 6, 5, 0, 11, 5, 0, 0);
    struct Case {
        uint8_t r, g, b;
        uint16_t want555, want565;
    };
    // Traced for (200, 100, 50): red 200 >> 3 = 25 and blue 50 >> 3 = 6 in both formats, green 100
    // >> 3 = 12 in 5-5-5 but 100 >> 2 = 25 in 5-6-5. Packed, that is 0x6400 | 0x0180 | 6 = 0x6586
    // and 0xC800 | 0x0320 | 6 = 0xCB26. (7, 3, 7) lies just below the first step of each channel
    // and gives 0 in both, and (8, 4, 8) just reaches it, except for green in 5-5-5.
    const Case cases[] = {
        {0, 0, 0, 0x0000, 0x0000},       {255, 255, 255, 0x7FFF, 0xFFFF}, {255, 0, 0, 0x7C00, 0xF800},
        {0, 255, 0, 0x03E0, 0x07E0},     {0, 0, 255, 0x001F, 0x001F},     {8, 4, 8, 0x0401, 0x0821},
        {7, 3, 7, 0x0000, 0x0000},       {128, 128, 128, 0x4210, 0x8410}, {200, 100, 50, 0x6586, 0xCB26},
    };
    // Palette entry i holds the colour of case i, so the index into the tables is also the case
    // number. The rest stays black, because the tables are built from a whole palette of 256
    // entries.
    std::vector<uint8_t> pal(768, 0);
    for (size_t i = 0; i < std::size(cases); i++) {
        pal[i * 3] = cases[i].r, pal[i * 3 + 1] = cases[i].g, pal[i * 3 + 2] = cases[i].b;
    }
    uint16_t t555[256], t565[256];
    EXPECT_EQ(stdColor_BuildRGB16LUT(pal.data(), t555, &f555), 1);
    EXPECT_EQ(stdColor_BuildRGB16LUT(pal.data(), t565, &f565), 1);
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(t555[i], cases[i].want555) << i;
        EXPECT_EQ(t565[i], cases[i].want565) << i;
        // The single look-up must agree with the table for the same index and format.
        EXPECT_EQ(stdColor_Indexed8ToRGB16(uint8_t(i), pal.data(), &f555), cases[i].want555) << i;
        EXPECT_EQ(stdColor_Indexed8ToRGB16(uint8_t(i), pal.data(), &f565), cases[i].want565) << i;
    }
    // A damaged format record gives wrong colours, never an undefined shift.
    tColorInfo broken = f565;
    broken.redPosShift = 40;
    broken.greenDropShift = -3;
    // Entry 1 is white. Red with its place out of range and green with a negative drop both add no
    // bits, so only blue is left: 255 >> 3 = 0x1F at place 0.
    EXPECT_EQ(stdColor_Indexed8ToRGB16(1, pal.data(), &broken), 0x001F & cases[1].want565);
}

TEST_F(ColorTest, AlphaTablesKeyIndexZero) {
    const tColorInfo f4444 = format16(4, 4, 4, 4, 8, 4, 0, 12), f1555 = format16(5, 5, 5, 1, 10, 5, 0, 15);
    const std::vector<uint8_t> pal = rampPalette();
    uint16_t key[256], alpha[256], plain[256];
    // Three tables from one palette: the keyed one with full alpha, one with the alpha given, and
    // a plain one whose alpha bits stay 0, which serves as the reference for the colour bits.
    EXPECT_EQ(stdColor_BuildRGBAKEY16LUT(pal.data(), key, &f4444), 1);
    EXPECT_EQ(stdColor_BuildRGBA16LUT(pal.data(), alpha, &f4444, 0x80), 1);
    stdColor_BuildRGB16LUT(pal.data(), plain, &f4444);
    EXPECT_EQ(key[0] >> 12, 0);
    EXPECT_EQ(alpha[0] >> 12, 0);
    for (int i = 1; i < 256; i++) {
        EXPECT_EQ(key[i] >> 12, 15) << i;
        // The alpha is cut to the format's bits like a colour: 0x80 >> 4 = 8 in four bits.
        EXPECT_EQ(alpha[i] >> 12, 8) << i;
    }
    for (int i = 0; i < 256; i++) {
        // Entry 0 is included: the key clears only its alpha, and its colour bits are still those
        // of the plain table.
        EXPECT_EQ(key[i] & 0x0FFF, plain[i]) << i;
        EXPECT_EQ(alpha[i] & 0x0FFF, plain[i]) << i;
    }
    // 1-5-5-5: the top bit is the key.
    uint16_t k1555[256];
    stdColor_BuildRGBAKEY16LUT(pal.data(), k1555, &f1555);
    EXPECT_EQ(k1555[0] & 0x8000, 0);
    EXPECT_EQ(k1555[255] & 0x8000, 0x8000);
    // Entry 255 of the ramp is (255, 0, 249), as 1785 & 255 = 249. That packs to 0x8000 | 0x7C00 |
    // 0 | 0x1F = 0xFC1F. The shifts bind tighter than the ors, so the expression needs no more
    // brackets.
    EXPECT_EQ(k1555[255], 0x8000 | (255 >> 3) << 10 | 0 << 5 | ((255 * 7) & 255) >> 3);
}

// ---- palette files --------------------------------------------------------------------------------

TEST_F(ColorTest, LoadPaletteReadsExactly768Bytes) {
    const std::vector<uint8_t> ramp = rampPalette();
    files["ramp.pal"] = ramp;
    std::vector<uint8_t> longer = ramp;
    longer.insert(longer.end(), 100, 0xEE);
    files["long.pal"] = longer;
    files["short.pal"] = std::vector<uint8_t>(ramp.begin(), ramp.begin() + 700);
    files["empty.pal"] = {};

    // Sixteen bytes more than a palette, all filled with a marker. Byte 768 keeping the marker
    // shows that the load stops at the palette's end even when the file goes on.
    std::vector<uint8_t> pal(768 + 16, 0x55);
    EXPECT_EQ(stdColor_LoadPalette("ramp.pal", pal.data()), 1);
    EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), pal.begin()));
    EXPECT_EQ(pal[768], 0x55);
    // Wipes the first result. Otherwise a second load that wrote nothing would pass on the colours
    // left by the first.
    std::fill(pal.begin(), pal.end(), 0x55);
    EXPECT_EQ(stdColor_LoadPalette("long.pal", pal.data()), 1);
    EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), pal.begin()));
    EXPECT_EQ(pal[768], 0x55);
    EXPECT_TRUE(prints.empty());

    // Short files are refused and leave the palette as it was.
    std::fill(pal.begin(), pal.end(), 0x55);
    EXPECT_EQ(stdColor_LoadPalette("short.pal", pal.data()), 0);
    EXPECT_TRUE(printed("Error: Palette file 'short.pal' holds 700 of 768 bytes.\n"));
    EXPECT_EQ(stdColor_LoadPalette("empty.pal", pal.data()), 0);
    EXPECT_TRUE(printed("Error: Palette file 'empty.pal' holds 0 of 768 bytes.\n"));
    EXPECT_EQ(stdColor_LoadPalette("missing.pal", pal.data()), 0);
    EXPECT_TRUE(printed("Error: Opening filename 'missing.pal'.\n"));
    // This covers the 700 bytes of the short file too: a load must know that it has all 768 bytes
    // before it touches the caller's palette.
    for (uint8_t b : pal) EXPECT_EQ(b, 0x55);
}

// ---- master palette and gamma levels -------------------------------------------------------------------

TEST_F(ColorTest, GammaLevelsOnTheMasterPalette) {
    std::vector<uint8_t> pal(768);
    // Every entry is (0, 128, 255): the two fixed points of any positive exponent around one value
    // that moves, to 64 at exponent 2.
    for (int i = 0; i < 768; i++) pal[i] = (i % 3 == 0) ? 0 : (i % 3 == 1) ? 128 : 255;
    // Without a table: the gamma palette is a copy and the level stays.
    stdDisplay_SetMasterPalette(pal.data());
    EXPECT_EQ(memcmp(stdDisplay_GetGammaPalette(), pal.data(), 768), 0);
    EXPECT_EQ(stdDisplay_SetGammaLevel(1), 0);
    EXPECT_EQ(stdDisplay_GetGammaLevel(), 0);
    uint8_t out[768];
    // The result 0 says that no correction took place, but the colours are still copied, so the
    // caller can use the output either way.
    EXPECT_EQ(stdDisplay_GammaCorrect(out, pal.data(), 256, 1), 0);
    EXPECT_EQ(memcmp(out, pal.data(), 768), 0);

    static const double levels[] = {1.0, 2.0};
    stdDisplay_ConfigureGammaLevels(2, levels);
    // Levels count from 1 into the table, and level 0 means no correction. Level 2 therefore uses
    // levels[1] = 2.0, and with two exponents the valid levels are 0 to 2.
    EXPECT_EQ(stdDisplay_SetGammaLevel(2), 1);  // no mode: shown nowhere, but the level is set
    EXPECT_EQ(stdDisplay_GetGammaLevel(), 2);
    const uint8_t *g = stdDisplay_GetGammaPalette();
    for (int i = 0; i < 256; i++) {
        EXPECT_EQ(g[i * 3], 0);
        EXPECT_EQ(g[i * 3 + 1], 64);
        EXPECT_EQ(g[i * 3 + 2], 255);
    }
    // The master palette keeps the uncorrected colours. A later change of level starts from them,
    // so corrections do not pile up.
    EXPECT_EQ(memcmp(stdDisplay_GetMasterPalette(), pal.data(), 768), 0);
    // A new master palette is corrected at the current level.
    std::vector<uint8_t> ramp = rampPalette();
    stdDisplay_SetMasterPalette(ramp.data());
    uint8_t want[768];
    stdColor_GammaCorrect(want, ramp.data(), 256, 2.0);
    EXPECT_EQ(memcmp(stdDisplay_GetGammaPalette(), want, 768), 0);
    // Level 0 copies; level 1 (exponent 1) too.
    EXPECT_EQ(stdDisplay_SetGammaLevel(0), 1);
    EXPECT_EQ(memcmp(stdDisplay_GetGammaPalette(), ramp.data(), 768), 0);
    // Level 1 gives the same bytes as a copy but returns 1, since the table was used.
    EXPECT_EQ(stdDisplay_GammaCorrect(out, ramp.data(), 256, 1), 1);
    EXPECT_EQ(memcmp(out, ramp.data(), 768), 0);
    EXPECT_TRUE(prints.empty());

    // Levels outside the table are refused: nothing changes, nothing is read
    // beyond the caller's two exponents.
    for (int bad : {3, 100, -1}) {
        // 3 is the first level past the table and -1 the last one before it. A refusal must leave
        // both the level and the gamma palette as they were, and report the range it allows.
        prints.clear();
        EXPECT_EQ(stdDisplay_SetGammaLevel(bad), 0);
        EXPECT_TRUE(printed("Error: Gamma level " + std::to_string(bad) + " outside 0 to 2.\n"));
        EXPECT_EQ(stdDisplay_GetGammaLevel(), 0);
        EXPECT_EQ(memcmp(stdDisplay_GetGammaPalette(), ramp.data(), 768), 0);
        EXPECT_EQ(stdDisplay_GammaCorrect(out, ramp.data(), 256, bad), 0);
    }
}

TEST_F(ColorTest, GammaCorrectTouchesOnlyTheCountAskedFor) {
    // Without a table the copy is of `count` entries, not of a whole palette.
    std::vector<uint8_t> src(768 + 64, 7), dst(768 + 64, 0xCC);
    // Six entries are the 18 bytes 750 to 767. The buffers end at byte 832, so a copy of a whole
    // palette from here would run past both of them.
    EXPECT_EQ(stdDisplay_GammaCorrect(dst.data() + 750, src.data() + 750, 6, 0), 0);
    for (size_t i = 0; i < dst.size(); i++) EXPECT_EQ(dst[i], (i >= 750 && i < 768) ? 7 : 0xCC) << i;
}

TEST_F(ColorTest, PaletteRangesClippedToThePalette) {
    const std::vector<uint8_t> ramp = rampPalette();
    stdDisplay_SetMasterPalette(ramp.data());
    static const double levels[] = {1.0, 2.0};
    stdDisplay_ConfigureGammaLevels(2, levels);
    stdDisplay_SetGammaLevel(2);
    std::vector<uint8_t> entries(64 * 3);
    // Falls from 200 to 9 without repeating, so a range taken from the wrong place in the source
    // shows up as wrong colours. Only 64 entries exist: the case with count INT32_MAX is served by
    // the 56 that fit behind entry 200.
    for (size_t i = 0; i < entries.size(); i++) entries[i] = uint8_t(200 - i);

    struct Case {
        // The range as the caller gives it, which may start below 0, end past 255, or have a sum
        // of first and count that does not fit an int.
        int first, count;
        // For the range (-2, 4) palette entries 0 and 1 change and take source entries 2 and 3.
        // Clipping at the front has to move the source along as well, or the colours would land
        // two entries too early.
        int changedFirst, changedCount, skip;  // entries that change, and entries of `entries` skipped
        int result;
    };
    const Case cases[] = {
        {250, 6, 250, 6, 0, 0},   // up to the last entry
        {250, 10, 250, 6, 0, 0},  // past the end: clipped
        {-2, 4, 0, 2, 2, 0},      // before the start: the first two skipped
        {0, 1, 0, 1, 0, 0},
        {256, 4, 0, 0, 0, 0},     // wholly outside
        {-10, 5, 0, 0, 0, 0},
        {10, 0, 0, 0, 0, 0},
        {10, -5, 0, 0, 0, 0},
        {INT32_MAX, 2, 0, 0, 0, 0},
        {INT32_MIN, 2, 0, 0, 0, 0},
        {200, INT32_MAX, 200, 56, 0, 0},
    };
    for (const Case &c : cases) {
        // Every case starts from the ramp again, so a change left by the case before cannot hide
        // or fake one here.
        stdDisplay_SetMasterPalette(ramp.data());
        prints.clear();
        // The expected master palette is the ramp with the clipped range laid over it, and the
        // expected gamma palette is that whole result corrected at level 2.
        std::vector<uint8_t> wantSaved = ramp;
        for (int i = 0; i < c.changedCount; i++)
            memcpy(&wantSaved[(c.changedFirst + i) * 3], &entries[(c.skip + i) * 3], 3);
        uint8_t wantGamma[768];
        stdColor_GammaCorrect(wantGamma, wantSaved.data(), 256, 2.0);
        // No mode is set: nothing is shown (0), but the palettes take the range.
        EXPECT_EQ(stdDisplay_SetPaletteRange(entries.data(), c.first, c.count), c.result) << c.first;
        EXPECT_EQ(memcmp(stdDisplay_GetMasterPalette(), wantSaved.data(), 768), 0) << c.first << "+" << c.count;
        EXPECT_EQ(memcmp(stdDisplay_GetGammaPalette(), wantGamma, 768), 0) << c.first << "+" << c.count;
        // The message must appear exactly when nothing changes, which includes a count of zero or
        // less. A range that is only partly outside is clipped without a word.
        EXPECT_EQ(printed("Error: Palette range " + std::to_string(c.first) + ", " + std::to_string(c.count) +
                          " outside the palette.\n"),
                  c.changedCount == 0)
            << c.first;
    }
}

TEST_F(ColorTest, DirectColourModeShowsNoPalette) {
    // The mode is local to the test, and the fixture's TearDown drops the global pointer to it.
    tVideoMode mode{};
    mode.rasterInfo.width = 640;
    mode.rasterInfo.height = 480;
    mode.rasterInfo.colorInfo = format16(5, 6, 5, 0, 11, 5, 0, 0);
    stdDisplay_pCurVideoMode = &mode;
    stdDisplay_bModeSet = 1;
    const std::vector<uint8_t> ramp = rampPalette();
    EXPECT_EQ(stdDisplay_SetPalette(ramp.data()), 0);
    EXPECT_EQ(stdDisplay_SetPaletteRange(ramp.data(), 0, 10), 0);
    EXPECT_EQ(stdDisplay_ZeroPalette(), 0);
    // With no palette to set, the DirectDraw functions return 1 and print nothing, while the
    // display calls above return 0 because no palette was shown.
    EXPECT_EQ(DirectDraw_SetPalette(ramp.data()), 1);
    EXPECT_EQ(DirectDraw_SetPaletteRange(ramp.data(), 0, 10), 1);
    // The range call leaves the master palette alone in a direct-colour mode.
    EXPECT_EQ(stdDisplay_GetMasterPalette()[3], 0);
    EXPECT_TRUE(prints.empty());
}

// ---- a palette on the headless surfaces service -----------------------------------------------------

struct Captured {
    // Number of pictures shown since the record was last reset. Tests compare it before and after
    // a call to see whether that call showed anything.
    int presents = 0;
    uint8_t rgb[768] = {};
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
};
// Shared by both capture hooks. Assigning a fresh Captured() resets the count, the colours and the
// picture together.
Captured captured;

// Copies the picture while the pointers are valid, dropping the padding between rows so that pixel
// (x, y) is at y * width + x. One byte per pixel is assumed, which holds for the 8-bit pictures
// used here. If a picture comes without a palette, the colours of the one before stay in the
// record.
void captureSurface(const uint8_t *pixels, int width, int height, int pitch, const portPixelFormat *,
                    const uint8_t rgb[768], uint32_t, void *) {
    captured.presents++;
    if (rgb) memcpy(captured.rgb, rgb, 768);
    captured.width = width, captured.height = height;
    captured.pixels.resize(size_t(width) * height);
    for (int y = 0; y < height; y++) memcpy(&captured.pixels[size_t(y) * width], pixels + size_t(y) * pitch, width);
}
// Fits the window device's hook to the one above. This hook is given no pixel format, so null is
// passed for it.
void capturePage(const uint8_t *pixels, int width, int height, int pitch, const uint8_t rgb[768], uint32_t t,
                 void *c) {
    captureSurface(pixels, width, height, pitch, nullptr, rgb, t, c);
}

// Builds a small full-screen 320 by 240 display with an 8-bit palette on the headless surfaces
// service and hooks it up to the display's globals. The globals point at members of the fixture,
// so they are valid only between SetUp and TearDown.
struct DDrawPalette : ColorTest {
    portWindow *window = nullptr;
    tDisplayDevice device{};
    tVideoMode mode{};
    tSurfaceInfo front{};
    void SetUp() override {
        // Must run first: it clears the mode that is set at the end of this function and installs
        // the host services.
        ColorTest::SetUp();
        captured = Captured();
        window = portWindow_Create("palette", 320, 240, false);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(portDD_Create(nullptr, &lpDD), DD_OK);
        device.videoDevice.deviceType = STDDISPLAY_DEVICE_DDRAW;
        stdDisplay_pCurDevice = &device;
        stdDisplay_bOpen = 1;
        // The order matters: exclusive use of the screen comes before the change of mode, and the
        // mode before the primary surface, whose description names only its kind and leaves size
        // and format to the mode.
        ASSERT_EQ(portDD_SetCooperativeLevel(lpDD, window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
        ASSERT_EQ(portDD_SetDisplayMode(lpDD, 320, 240, 8), DD_OK);
        front.ddsd.size = kPortSurfaceDescSize;
        front.ddsd.flags = DDSD_CAPS;
        front.ddsd.caps.caps = DDSCAPS_PRIMARYSURFACE;
        ASSERT_EQ(portDD_CreateSurface(lpDD, &front.ddsd, &front.lpDDSurface), DD_OK);
        portPaletteEntry black[256] = {};
        // ALLOW256 opens all 256 entries to changes. The tests rely on that, since they set entry
        // 0 and the range up to 255.
        ASSERT_EQ(portDD_CreatePalette(lpDD, DDPCAPS_8BIT | DDPCAPS_INITIALIZE | DDPCAPS_ALLOW256, black,
                                       &front.lpDDPalette),
                  DD_OK);
        ASSERT_EQ(portSurface_SetPalette(front.lpDDSurface, front.lpDDPalette), DD_OK);
        pFrontInfo = &front;
        mode.rasterInfo.width = 320;
        mode.rasterInfo.height = 240;
        mode.rasterInfo.colorInfo.colorMode = STDCOLOR_PAL;
        mode.rasterInfo.colorInfo.bpp = 8;
        stdDisplay_pCurVideoMode = &mode;
        stdDisplay_bModeSet = 1;
        // Hooked in last, so that nothing shown during set-up is recorded.
        portSurface_SetCaptureHook(captureSurface, nullptr);
    }
    void TearDown() override {
        portSurface_SetCaptureHook(nullptr, nullptr);
        // The global is cleared before the palette and surface it leads to are released. The
        // releases go through `front`, so they also work after a test has set pFrontInfo to null
        // itself.
        pFrontInfo = nullptr;
        portPalette_Release(front.lpDDPalette);
        portSurface_Release(front.lpDDSurface);
        portDD_SetCooperativeLevel(lpDD, window, DDSCL_NORMAL);
        portDD_Release(lpDD);
        lpDD = nullptr;
        stdDisplay_pCurDevice = nullptr;
        stdDisplay_bOpen = 0;
        portWindow_Destroy(window);
        ColorTest::TearDown();
    }
};

TEST_F(DDrawPalette, PaletteChangesShowOnTheNextPresent) {
    const std::vector<uint8_t> ramp = rampPalette();
    int before = captured.presents;
    EXPECT_EQ(stdDisplay_SetPalette(ramp.data()), 1);
    // Asks only for more presents than before, not for a fixed number.
    EXPECT_GT(captured.presents, before);
    EXPECT_EQ(memcmp(captured.rgb, ramp.data(), 768), 0);

    // A range at gamma level 2 changes entries 250..255 only, corrected.
    static const double levels[] = {1.0, 2.0};
    stdDisplay_ConfigureGammaLevels(2, levels);
    stdDisplay_SetMasterPalette(ramp.data());
    uint8_t entries[18];
    for (int i = 0; i < 18; i++) entries[i] = 128;
    before = captured.presents;
    // The table is in place but the level is still 0, so 128 is shown as 128. At level 2 it would
    // be 64.
    EXPECT_EQ(stdDisplay_SetPaletteRange(entries, 250, 6), 1);  // level 0 still: shown as given
    EXPECT_GT(captured.presents, before);
    EXPECT_EQ(captured.rgb[250 * 3], 128);
    stdDisplay_SetPalette(ramp.data());
    EXPECT_EQ(stdDisplay_SetGammaLevel(2), 1);
    uint8_t want[768];
    // Works from the saved master palette, because a change of level corrects that one and not the
    // colours last passed to SetPalette.
    stdColor_GammaCorrect(want, stdDisplay_GetMasterPalette(), 256, 2.0);
    EXPECT_EQ(memcmp(captured.rgb, want, 768), 0);
    stdDisplay_SetPalette(ramp.data());
    for (int i = 0; i < 18; i++) entries[i] = 200;
    // The array holds exactly the six entries that fit, so the clipping must also limit what is
    // read from it. In the check below 200 appears as 156 at level 2. The other entries are the
    // plain ramp, because SetPalette shows its colours uncorrected and the range leaves them
    // alone.
    EXPECT_EQ(stdDisplay_SetPaletteRange(entries, 250, 10), 1);  // clipped to 6
    for (int i = 0; i < 256; i++)
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(captured.rgb[i * 3 + c], i >= 250 ? 156 : ramp[i * 3 + c]) << i;

    EXPECT_EQ(stdDisplay_ZeroPalette(), 1);
    for (uint8_t b : captured.rgb) EXPECT_EQ(b, 0);
    EXPECT_TRUE(prints.empty());
}

TEST_F(DDrawPalette, FailuresNameTheResult) {
    const std::vector<uint8_t> ramp = rampPalette();
    // Makes the next call that sets palette entries fail with the given result, so each failing
    // display call below needs its own arming.
    portDD_TestFailNext(PORT_DD_CALL_SETENTRIES, DDERR_NOTPALETTIZED);
    EXPECT_EQ(stdDisplay_SetPalette(ramp.data()), 0);
    EXPECT_TRUE(printed("Error DDERR_NOTPALETTIZED when setting the palette entries.\n"));
    portDD_TestFailNext(PORT_DD_CALL_SETENTRIES, DDERR_GENERIC);
    EXPECT_EQ(stdDisplay_SetPaletteRange(ramp.data(), 3, 4), 0);
    EXPECT_TRUE(printed("Error DDERR_GENERIC when setting a palette range.\n"));
    // The saved palette keeps the new colours all the same.
    EXPECT_EQ(memcmp(stdDisplay_GetMasterPalette() + 9, ramp.data(), 12), 0);
    // Without a front page palette.
    pFrontInfo = nullptr;
    EXPECT_EQ(DirectDraw_SetPalette(ramp.data()), 0);
    EXPECT_TRUE(printed("Error DDERR_NOPALETTEATTACHED when setting the palette entries.\n"));
}

// ---- a palette on the window device's DIB section -------------------------------------------------------

struct WindowPalette : ColorTest {
    portWindow *window = nullptr;
    tDisplayDevice device{};
    tVideoMode mode{};
    stdWin95_DIB *dib = nullptr;
    // The pixels of `dib`, handed out when it is created. They belong to the section and are gone
    // once it is deleted.
    uint8_t *bits = nullptr;
    void SetUp() override {
        ColorTest::SetUp();
        captured = Captured();
        window = portWindow_Create("palette", 64, 48, false);
        ASSERT_NE(window, nullptr);
        device.videoDevice.deviceType = STDDISPLAY_DEVICE_DIB;
        stdDisplay_pCurDevice = &device;
        stdDisplay_bOpen = 1;
        hDisplayDC = stdWin95_GetDC(window);
        ASSERT_NE(hDisplayDC, nullptr);
        const std::vector<uint8_t> ramp = rampPalette();
        dib = stdWin95_CreatePalDIB(hDisplayDC, 64, 48, &bits, ramp.data());
        ASSERT_NE(dib, nullptr);
        dibWindowDC = stdWin95_CreateCompatibleDC(hDisplayDC);
        stdWin95_SelectDIB(dibWindowDC, dib);
        // A pattern that changes in both directions, so that a shifted or skewed copy shows. It
        // wraps at 256: the last pixel is 63 * 4 + 47 = 299, stored as 43. Rows are stepped by the
        // section's pitch, not by its width.
        for (int y = 0; y < 48; y++)
            for (int x = 0; x < 64; x++) bits[y * dib->pitch + x] = uint8_t(x * 4 + y);
        mode.rasterInfo.width = 64;
        mode.rasterInfo.height = 48;
        mode.rasterInfo.colorInfo.colorMode = STDCOLOR_PAL;
        mode.rasterInfo.colorInfo.bpp = 8;
        stdDisplay_pCurVideoMode = &mode;
        stdDisplay_bModeSet = 1;
        portPage_SetCaptureHook(capturePage, nullptr);
    }
    void TearDown() override {
        portPage_SetCaptureHook(nullptr, nullptr);
        // The section is taken out of the context before either is deleted, and the window goes
        // last because the display context belongs to it.
        stdWin95_SelectDIB(dibWindowDC, nullptr);
        stdWin95_DeleteDC(dibWindowDC);
        stdWin95_DeleteDIB(dib);
        stdWin95_ReleaseDC(hDisplayDC);
        dibWindowDC = hDisplayDC = nullptr;
        stdDisplay_pCurDevice = nullptr;
        stdDisplay_bOpen = 0;
        portWindow_Destroy(window);
        ColorTest::TearDown();
    }
};

TEST_F(WindowPalette, PaletteAndRangeShowThroughTheDIBSection) {
    std::vector<uint8_t> pal(768);
    // Entry i is the grey 255 - i, which makes the later numbers easy to follow: entry 10 is 245,
    // and entry 127 is 128, which level 2 turns into 64.
    for (int i = 0; i < 768; i++) pal[i] = uint8_t(255 - i / 3);
    EXPECT_EQ(stdDisplay_SetPalette(pal.data()), 1);
    ASSERT_EQ(captured.presents, 1);
    EXPECT_EQ(memcmp(captured.rgb, pal.data(), 768), 0);
    ASSERT_EQ(captured.width, 64);
    ASSERT_EQ(captured.height, 48);
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 64; x++) ASSERT_EQ(captured.pixels[y * 64 + x], uint8_t(x * 4 + y));
    EXPECT_EQ(dib->colorTable[10].red, 245);
    EXPECT_EQ(dib->colorTable[10].reserved, 0);
    uint8_t system[768];
    // The colours must have reached the system palette too, not only the section's table.
    ASSERT_EQ(stdWin95_GetSystemPalette(dibWindowDC, system), 1);
    EXPECT_EQ(memcmp(system, pal.data(), 768), 0);

    static const double levels[] = {1.0, 2.0};
    stdDisplay_ConfigureGammaLevels(2, levels);
    stdDisplay_SetMasterPalette(pal.data());
    ASSERT_EQ(stdDisplay_SetGammaLevel(2), 1);
    // One more present for the three calls above: setting the table and the master palette shows
    // nothing, and the change of level shows the corrected palette once.
    ASSERT_EQ(captured.presents, 2);
    EXPECT_EQ(captured.rgb[127 * 3], 64);  // 128 at level 2
    const uint8_t grey[6 * 3] = {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128,
                                 128, 128, 128, 128, 128, 128};
    EXPECT_EQ(stdDisplay_SetPaletteRange(grey, 250, 6), 1);
    ASSERT_EQ(captured.presents, 3);
    for (int i = 0; i < 256; i++) {
        // The range is checked against a fixed 64, so a gamma palette that missed the change
        // cannot agree with itself. The other entries must match the gamma palette both on the
        // screen and in the section's colour table.
        const uint8_t want = i >= 250 ? 64 : stdDisplay_GetGammaPalette()[i * 3];
        EXPECT_EQ(captured.rgb[i * 3], want) << i;
        EXPECT_EQ(dib->colorTable[i].red, want) << i;
    }
    EXPECT_EQ(stdDisplay_ZeroPalette(), 1);
    for (uint8_t b : captured.rgb) EXPECT_EQ(b, 0);
    EXPECT_TRUE(prints.empty());
}

TEST_F(WindowPalette, NoEightBitDIBSectionMeansNoPalette) {
    uint8_t *bits16 = nullptr;
    stdWin95_DIB *dib16 = stdWin95_Create565RGB16DIB(hDisplayDC, 8, 8, &bits16);
    ASSERT_NE(dib16, nullptr);
    stdWin95_SelectDIB(dibWindowDC, dib16);
    const std::vector<uint8_t> ramp = rampPalette();
    // A 16-bit section has no colour table, so there is nothing to set. The failure goes up to
    // stdDisplay_SetPalette, which returns 0 as well.
    EXPECT_EQ(stdWin95_SetDIBPalette(dibWindowDC, ramp.data()), 0);
    EXPECT_EQ(stdDisplay_SetPalette(ramp.data()), 0);
    EXPECT_EQ(stdWin95_SetDIBPalette(nullptr, ramp.data()), 0);
    // The 8-bit section goes back into the context before the 16-bit one is deleted, so the
    // context does not hold a deleted section. TearDown expects this state too.
    stdWin95_SelectDIB(dibWindowDC, dib);
    stdWin95_DeleteDIB(dib16);
    // Ranges with nothing inside the palette.
    EXPECT_EQ(stdWin95_SetDIBPaletteRange(dibWindowDC, ramp.data(), 256, 1), 0);
    EXPECT_EQ(stdWin95_SetDIBPaletteRange(dibWindowDC, ramp.data(), -5, 5), 0);
    // The range -5 to 0 touches only palette entry 0, which takes source entry 5. Its red is byte
    // 15 of the ramp. One entry less, as in the line above, ends at -1 and changes nothing.
    EXPECT_EQ(stdWin95_SetDIBPaletteRange(dibWindowDC, ramp.data(), -5, 6), 1);
    EXPECT_EQ(dib->colorTable[0].red, ramp[15]);
}

TEST_F(WindowPalette, SixteenBitSectionsShowThroughThreeThreeTwoColours) {
    struct Case {
        bool is565;
        uint16_t pixel;
        uint8_t index;  // of the 3-3-2 palette
    };
    // The index takes the top three bits of red and of green and the top two of blue. The 5-5-5
    // pixel 0x4210 has 16 of 31 in each channel, which gives 4 << 5 | 4 << 2 | 2 = 0x92. The same
    // place in 5-6-5 has one more green bit, which is why the two formats have separate full-green
    // values.
    const Case cases[] = {
        {true, 0xF800, 0xE0}, {true, 0x07E0, 0x1C}, {true, 0x001F, 0x03}, {true, 0xFFFF, 0xFF}, {true, 0x0000, 0x00},
        {false, 0x7C00, 0xE0}, {false, 0x03E0, 0x1C}, {false, 0x001F, 0x03}, {false, 0x4210, 0x92},
    };
    for (const Case &c : cases) {
        uint8_t *bits16 = nullptr;
        stdWin95_DIB *dib16 = c.is565 ? stdWin95_Create565RGB16DIB(hDisplayDC, 64, 48, &bits16)
                                      : stdWin95_CreateRGB16DIB(hDisplayDC, 64, 48, &bits16);
        ASSERT_NE(dib16, nullptr);
        // Rows of 64 two-byte pixels are 128 bytes and need no padding, so the picture can be
        // filled as one run. Each pixel is stored low byte first.
        for (int i = 0; i < 64 * 48; i++) {
            bits16[i * 2] = uint8_t(c.pixel);
            bits16[i * 2 + 1] = uint8_t(c.pixel >> 8);
        }
        stdWin95_SelectDIB(dibWindowDC, dib16);
        captured = Captured();
        EXPECT_EQ(stdWin95_BitBlt(hDisplayDC, 0, 0, 64, 48, dibWindowDC, 0, 0), 1);
        ASSERT_EQ(captured.presents, 1);
        EXPECT_EQ(captured.pixels[0], c.index) << std::hex << c.pixel;
        // The last pixel is checked along with the first, to see that the copy covers the whole
        // picture.
        EXPECT_EQ(captured.pixels[64 * 48 - 1], c.index) << std::hex << c.pixel;
        stdWin95_SelectDIB(dibWindowDC, dib);
        stdWin95_DeleteDIB(dib16);
    }
    // The palette that came with the last copy: index 0xE0 is full red with no green, and index
    // 0x03 is full blue, each stretched to 255.
    EXPECT_EQ(captured.rgb[0xE0 * 3], 255);
    EXPECT_EQ(captured.rgb[0xE0 * 3 + 1], 0);
    EXPECT_EQ(captured.rgb[0x03 * 3 + 2], 255);
    // Copies that cannot be made: not to the window's corner, from outside
    // the section, between the wrong kinds of context.
    captured = Captured();
    EXPECT_EQ(stdWin95_BitBlt(hDisplayDC, 1, 0, 8, 8, dibWindowDC, 0, 0), 0);
    // Column 64 is the first one past the 64 columns of the section, so nothing is left to copy.
    EXPECT_EQ(stdWin95_BitBlt(hDisplayDC, 0, 0, 8, 8, dibWindowDC, 64, 0), 0);
    EXPECT_EQ(stdWin95_BitBlt(hDisplayDC, 0, 0, 8, 8, dibWindowDC, -1, 0), 0);
    EXPECT_EQ(stdWin95_BitBlt(dibWindowDC, 0, 0, 8, 8, hDisplayDC, 0, 0), 0);
    EXPECT_EQ(captured.presents, 0);
    // A copy reaching past the section is clipped to it.
    EXPECT_EQ(stdWin95_BitBlt(hDisplayDC, 0, 0, 100, 100, dibWindowDC, 0, 0), 1);
    EXPECT_EQ(captured.width, 64);
    EXPECT_EQ(captured.height, 48);
}

TEST_F(WindowPalette, IndexSectionShowsTheWindowPalette) {
    uint8_t *ibits = nullptr;
    stdWin95_DIB *idib = stdWin95_CreateIndexDIB(hDisplayDC, 64, 48, &ibits);
    ASSERT_NE(idib, nullptr);
    stdWin95_SelectDIB(dibWindowDC, idib);
    const std::vector<uint8_t> ramp = rampPalette();
    // No colour table to set, but the window's palette takes the colours.
    EXPECT_EQ(stdWin95_AnimatePalette(dibWindowDC, 0, 256, ramp.data()), 256);
    EXPECT_EQ(stdWin95_BitBlt(hDisplayDC, 0, 0, 64, 48, dibWindowDC, 0, 0), 1);
    EXPECT_EQ(memcmp(captured.rgb, ramp.data(), 768), 0);
    stdWin95_SelectDIB(dibWindowDC, dib);
    stdWin95_DeleteDIB(idib);
}

// ---- DIB sections -----------------------------------------------------------------------------------------

TEST_F(ColorTest, DIBSectionsOfEachKind) {
    const std::vector<uint8_t> ramp = rampPalette();
    struct Case {
        const char *name;
        int kind;  // 0 pal, 1 index, 2 rgb16, 3 565
        int width, height;
        int bpp, pitch;
        uint32_t r, g, b;
    };
    // The pitch is rounded up to a multiple of 4 bytes: 5 pixels of one byte take 8, and 3 pixels
    // of two bytes take 6, rounded to 8. The masks are 0 for the 8-bit kinds. No device context is
    // needed to create a section.
    const Case cases[] = {
        {"pal", 0, 5, 3, 8, 8, 0, 0, 0},          {"index", 1, 640, 480, 8, 640, 0, 0, 0},
        {"555", 2, 3, 2, 16, 8, 0x7C00, 0x03E0, 0x1F}, {"565", 3, 320, 200, 16, 640, 0xF800, 0x07E0, 0x1F},
    };
    for (const Case &c : cases) {
        uint8_t *bits = nullptr;
        stdWin95_DIB *dib = c.kind == 0   ? stdWin95_CreatePalDIB(nullptr, c.width, c.height, &bits, ramp.data())
                            : c.kind == 1 ? stdWin95_CreateIndexDIB(nullptr, c.width, c.height, &bits)
                            : c.kind == 2 ? stdWin95_CreateRGB16DIB(nullptr, c.width, c.height, &bits)
                                          : stdWin95_Create565RGB16DIB(nullptr, c.width, c.height, &bits);
        ASSERT_NE(dib, nullptr) << c.name;
        EXPECT_EQ(dib->bits, bits);
        EXPECT_EQ(dib->width, c.width);
        EXPECT_EQ(dib->height, -c.height) << "top-down";
        EXPECT_EQ(dib->bpp, c.bpp);
        EXPECT_EQ(dib->pitch, c.pitch) << c.name;
        EXPECT_EQ(dib->redMask, c.r);
        EXPECT_EQ(dib->greenMask, c.g);
        EXPECT_EQ(dib->blueMask, c.b);
        memset(bits, 0x5A, size_t(c.pitch) * c.height);  // the whole picture is writable
        if (c.kind == 0) {
            EXPECT_EQ(dib->colorUse, STDWIN95_DIB_RGB_COLORS);
            EXPECT_EQ(dib->colorTable[3].red, 3);
            // Entry 3 of the ramp is (3, 252, 21). The three parts differ, so a swap of red and
            // blue would show.
            EXPECT_EQ(dib->colorTable[3].green, 252);
            EXPECT_EQ(dib->colorTable[3].blue, 21);
        }
        if (c.kind == 1) {
            EXPECT_EQ(dib->colorUse, STDWIN95_DIB_PAL_COLORS);
            for (int i = 0; i < 256; i++) EXPECT_EQ(dib->palIndices[i], i);
        }
        stdWin95_DeleteDIB(dib);
    }
    EXPECT_TRUE(prints.empty());
    // Refused are an empty side, a negative one, a side above 16384, and 16384 by 16384, which at
    // two bytes per pixel would need 512 MiB.
    for (auto size : {std::pair{0, 10}, std::pair{10, -1}, std::pair{16385, 1}, std::pair{16384, 16384}}) {
        prints.clear();
        // Any non-null address will do, as it is never read through. It shows that a failed call
        // clears the caller's pointer.
        uint8_t *bits = reinterpret_cast<uint8_t *>(&prints);
        EXPECT_EQ(stdWin95_CreateRGB16DIB(nullptr, size.first, size.second, &bits), nullptr);
        EXPECT_EQ(bits, nullptr);
        EXPECT_TRUE(printed("Error during CreateDIBSection.\n"));
    }
}

// ---- window utilities -----------------------------------------------------------------------------------

TEST_F(ColorTest, WindowHandleInstanceAndGuid) {
    // A made-up handle that is only stored and compared. It and the address of the local instance
    // are cleared further down, so no later test finds them in the globals.
    portWindow *w = reinterpret_cast<portWindow *>(0x1234);
    stdWin95_SetWindowHandle(w);
    EXPECT_EQ(stdWin95_GetWindowHandle(), w);
    EXPECT_EQ(mainWindowHandle, w);
    int instance;
    stdWin95_SetWindowInstance(&instance);
    EXPECT_EQ(stdWin95_GetWindowInstance(), &instance);
    stdWin95_SetWindowHandle(nullptr);
    stdWin95_SetWindowInstance(nullptr);

    uint8_t guid[16];
    for (int i = 0; i < 16; i++) guid[i] = uint8_t(i * 17);
    stdWin95_SetApplicationGuid(guid);
    EXPECT_EQ(stdWin95_GetApplicationGuid(), stdWin95_applicationGuid);
    // The bytes were copied into the global array, so the caller's buffer need not live on.
    EXPECT_EQ(memcmp(stdWin95_GetApplicationGuid(), guid, 16), 0);
    // The recorded assertion returns here, so the function must also get past the null pointer by
    // itself and leave the GUID as it was.
    stdWin95_SetApplicationGuid(nullptr);
    ASSERT_EQ(assertions.size(), 1u);
    EXPECT_EQ(assertions[0], "pGuid");
    EXPECT_EQ(memcmp(stdWin95_GetApplicationGuid(), guid, 16), 0);
}

TEST_F(ColorTest, AdjustWindowSizeByStyle) {
    struct Case {
        uint32_t style;
        int menu;
        int dw, dh;
    };
    // The added sizes follow from the parts: a border is 1 on each side, a sizing frame 4 on each
    // side, the caption 18 high, the menu 19 and a scroll bar 16. With caption, frame and menu,
    // 640 by 480 grows by 8 and by 8 + 18 + 19 = 45, giving 648 by 525. The frame replaces the
    // thin border and is not added to it.
    const Case cases[] = {
        {0, 0, 0, 0},
        {WS_BORDER, 0, 2, 2 + 18},  // the border is one of the two caption bits
        {WS_BORDER | WS_THICKFRAME, 0, 8, 8 + 18},
        {WS_THICKFRAME, 0, 0, 0},                       // a frame counts only with a border
        {WS_CAPTION, 0, 2, 2 + 18},                     // caption less one border line
        {WS_DLGFRAME, 0, 0, 18},                        // either caption bit
        {WS_CAPTION | WS_THICKFRAME, 1, 8, 8 + 18 + 19},
        {WS_VSCROLL, 0, 16, 0},
        {WS_HSCROLL, 0, 0, 16},
        {WS_CAPTION | WS_VSCROLL | WS_HSCROLL, 1, 2 + 16, 2 + 18 + 19 + 16},
    };
    for (const Case &c : cases) {
        int w = 640, h = 480;
        stdWin95_AdjustWindowSize(&w, &h, c.style, c.menu);
        EXPECT_EQ(w, 640 + c.dw) << std::hex << c.style;
        EXPECT_EQ(h, 480 + c.dh) << std::hex << c.style;
    }
}

TEST_F(ColorTest, ListboxPrintSplitsLinesAndKeepsTheLimit) {
    struct Case {
        const char *text;
        int limit;
        std::vector<std::string> lines;  // after the print, from an empty list
        int result;
        int extent;
    };
    // A line feed at the very end starts no further line, while an empty text still adds one. The
    // result is the number of the last line of the text, counted from 0 before any are dropped:
    // five lines with a limit of 3 give 4, although the list then holds three. Even a limit of 0
    // keeps the newest line. The extent is 8 per character of the longest line.
    const Case cases[] = {
        {"one", 10, {"one"}, 0, 24},
        {"one\ntwo\n", 10, {"one", "two"}, 1, 24},
        {"a\n\nlonger line", 10, {"a", "", "longer line"}, 2, 88},
        {"", 10, {""}, 0, 0},
        {"1\n2\n3\n4\n5", 3, {"3", "4", "5"}, 4, 8},
        {"1\n2", 0, {"2"}, 1, 8},
    };
    for (const Case &c : cases) {
        stdWin95_ListBox box;
        std::string text = c.text;
        // The function writes into its text, so it gets a writable copy with a terminator instead
        // of the literal.
        std::vector<char> buffer(text.begin(), text.end());
        buffer.push_back('\0');
        EXPECT_EQ(stdWin95_ListboxPrintStr(&box, buffer.data(), c.limit), c.result) << c.text;
        EXPECT_EQ(std::vector<std::string>(box.lines.begin(), box.lines.end()), c.lines) << c.text;
        // The newest line is left selected, at its place after the old ones were dropped.
        EXPECT_EQ(box.selected, int(c.lines.size()) - 1);
        EXPECT_EQ(box.horizExtent, c.extent) << c.text;
        // Line feeds became NULs.
        for (size_t i = 0; i < text.size(); i++)
            EXPECT_EQ(buffer[i], text[i] == '\n' ? '\0' : text[i]);
    }
    // The extent only grows; the list scrolls over several prints.
    stdWin95_ListBox box;
    char a[] = "a long first line", b[] = "b";
    stdWin95_ListboxPrintStr(&box, a, 1);
    stdWin95_ListboxPrintStr(&box, b, 1);
    EXPECT_EQ(box.lines.size(), 1u);
    EXPECT_EQ(box.lines[0], "b");
    // The 17-character line has already left the list, but its 136 still stands.
    EXPECT_EQ(box.horizExtent, 17 * 8);
    EXPECT_EQ(stdWin95_ListboxPrintStr(nullptr, b, 1), -1);

    // An echoing list box shows its lines on the debug output.
    char log[] = "/tmp/kwint_listbox_XXXXXX";
    const int fd = mkstemp(log);
    ASSERT_GE(fd, 0);
    // mkstemp is used for the unique name; the log opens the file again by itself.
    close(fd);
    ASSERT_TRUE(portDebug_SetLogFile(log));
    stdWin95_ListBox echo;
    echo.echo = true;
    char text[] = "first\nsecond";
    stdWin95_ListboxPrintStr(&echo, text, 10);
    // Takes the log off the file before it is read and removed, so that later output does not go
    // there.
    portDebug_SetLogFile(nullptr);
    FILE *f = fopen(log, "r");
    ASSERT_NE(f, nullptr);
    char got[64] = {};
    const size_t n = fread(got, 1, sizeof got - 1, f);
    fclose(f);
    unlink(log);
    // Each line is echoed with a line feed of its own, so one follows the last line even though
    // the text has none.
    EXPECT_EQ(std::string(got, n), "first\nsecond\n");
}

// ---- an 8-bit mode of the SDL back end under Xvfb ---------------------------------------------------------

TEST(PaletteScreen, EightBitModeShowsThePaletteUnderXvfb) {
    using namespace palettepicture;
    using namespace xvfbscreen;
    std::string out;
    // The picture is taken and converted by outside tools. Where one of them is missing the test
    // is skipped, not failed.
    if (run("command -v xvfb-run && command -v import && command -v convert", &out) != 0)
        GTEST_SKIP() << "xvfb-run or ImageMagick is missing";
    char dir[] = "/tmp/kwint_palette_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string base = dir, flag = base + "/shown", png = base + "/screen.png", ppm = base + "/screen.ppm",
                      log = base + "/child.log";
    const char *bin = getenv("KWINT_BINARY_DIR");
    // Must hold before the path is built, because constructing a string from a null pointer is not
    // allowed.
    ASSERT_NE(bin, nullptr);
    const std::string script = showerScript(std::string(bin) + "/display_palette_show " + flag, flag, png, log);
    // The screen is the mode's size: the picture is shown at scale 1.
    const int rc = run("xvfb-run -a -s '-screen 0 640x480x24' sh -c '" + script + "'", &out);
    std::string childLog;
    // Read before the result is checked, so that the child's own messages appear in every failure
    // text from here on.
    run("cat " + log, &childLog);
    ASSERT_EQ(rc, 0) << out << childLog;
    ASSERT_EQ(run("convert " + png + " " + ppm, &out), 0) << out << childLog;
    int w = 0, h = 0;
    std::vector<uint8_t> screen;
    ASSERT_TRUE(readPpm(ppm, &w, &h, &screen));
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kHeight);
    uint8_t want[768];
    expectedPalette(want);
    // Every pixel away from the bars' edges has its bar's colour: the
    // palette at gamma level 2, with the range's entries in 8..15.
    long wrong = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Leaves out two pixels at each side of a bar, where neighbouring colours may meet.
            // What remains of a bar must match its palette entry exactly.
            if (x % kBarWidth < 2 || x % kBarWidth >= kBarWidth - 2) continue;
            const uint8_t *p = &screen[(size_t(y) * size_t(w) + size_t(x)) * 3];
            const uint8_t *c = &want[(x / kBarWidth) * 3];
            // The count is raised only for pixels that differ, because && stops earlier for the
            // others. The first five are described one by one and the rest only counted, so a
            // wholly wrong screen does not flood the log.
            if ((p[0] != c[0] || p[1] != c[1] || p[2] != c[2]) && wrong++ < 5)
                ADD_FAILURE() << "screen (" << x << "," << y << "): " << int(p[0]) << "," << int(p[1]) << ","
                              << int(p[2]) << " not " << int(c[0]) << "," << int(c[1]) << "," << int(c[2]);
        }
    EXPECT_EQ(wrong, 0) << childLog;
    // Reached only if no ASSERT has ended the test early; after such a failure the directory
    // stays, with the log and whatever pictures were made.
    run("rm -rf " + base, &out);
}

}  // namespace
