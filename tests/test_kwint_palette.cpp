// `kwint palette` run as a command: the entry table with HSV and 16-bit
// pixels, a gamma-corrected file equal to the library's correction, the
// nearest entry with the first of equal ones, and short or missing files
// and bad arguments refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "std/General/stdColor.h"
#include "tests/kwint_run.h"

namespace {

using Bytes = std::vector<uint8_t>;
using kwtest::has;
using kwtest::readAll;
using kwtest::writeAll;

kwtest::KwRun palette(const std::string &args) { return kwtest::runKwint("palette " + args); }

Bytes ramp() {
    // Multiplying by 7 wraps modulo 256, so the bytes repeat after 256 of them, but entry i starts
    // at 21 * i modulo 256. As 21 is odd, no two of the 256 entries are equal, and a misplaced
    // entry shows up.
    Bytes b(768);
    for (int i = 0; i < 768; i++) b[i] = uint8_t(i * 7);
    return b;
}

class KwintPalette : public kwtest::TempFilesTest {};

TEST_F(KwintPalette, InfoListsEveryEntry) {
    Bytes pal = ramp();
    pal[0] = 255, pal[1] = 0, pal[2] = 0;      // red
    pal[3] = 0, pal[4] = 0, pal[5] = 255;      // blue
    pal[6] = 128, pal[7] = 128, pal[8] = 128;  // grey
    writeAll(path("p.pal"), pal);
    const kwtest::KwRun r = palette("info " + path("p.pal"));
    ASSERT_EQ(r.status, 0) << r.err;
    // Each expected row holds index, red, green, blue, hue, saturation, value, then the 5:6:5 and
    // 5:5:5 pixels. For the grey, 128 / 255 gives 0.502; 5 bits keep 16 and 6 bits keep 32, so the
    // pixels are 8410 and 4210.
    EXPECT_TRUE(has(r.out, "\n    0 255     0    0    0.0 1.000 1.000 f800 7c00\n")) << r.out;
    EXPECT_TRUE(has(r.out, "\n    1   0     0  255  240.0 1.000 1.000 001f 001f\n")) << r.out;
    EXPECT_TRUE(has(r.out, "\n    2 128   128  128    0.0 0.000 0.502 8410 4210\n")) << r.out;
    EXPECT_TRUE(has(r.out, "\n  255 ")) << r.out;
}

TEST_F(KwintPalette, GammaWritesTheCorrectedPalette) {
    const Bytes pal = ramp();
    writeAll(path("p.pal"), pal);
    for (const char *exponent : {"2.0", "0.45", "1"}) {
        SCOPED_TRACE(exponent);
        // The command gets the exponent as the same text that atof reads below, so both
        // corrections start from one value.
        const kwtest::KwRun r = palette(std::string("gamma ") + exponent + " " + path("p.pal") + " " + path("g.pal"));
        ASSERT_EQ(r.status, 0) << r.err;
        uint8_t want[768];
        stdColor_GammaCorrect(want, pal.data(), 256, atof(exponent));
        // Comparing whole vectors also fixes the file size at exactly 768 bytes.
        EXPECT_EQ(readAll(path("g.pal")), Bytes(want, want + 768));
    }
}

TEST_F(KwintPalette, NearestTakesTheFirstOfEqualEntries) {
    Bytes pal(768, 255);
    // Entries 3 and 7 both match exactly amid white, so only the tie rule decides between them.
    for (int i : {3, 7}) pal[i * 3] = 10, pal[i * 3 + 1] = 20, pal[i * 3 + 2] = 30;
    writeAll(path("p.pal"), pal);
    const kwtest::KwRun r = palette("nearest " + path("p.pal") + " 10 20 30");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "3 10 20 30\n");
}

TEST_F(KwintPalette, RefusesShortFilesAndBadArguments) {
    writeAll(path("short.pal"), Bytes(700, 1));
    writeAll(path("p.pal"), ramp());
    kwtest::KwRun r = palette("info " + path("short.pal"));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "holds 700 of 768 bytes")) << r.err;
    r = palette("gamma 2 " + path("missing.pal") + " " + path("out.pal"));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "Opening filename")) << r.err;
    struct Case {
        std::string args;
    };
    // Usage errors give status 2, file errors status 1. The bad exponents and colours name a
    // readable palette, so the argument alone causes the refusal.
    const Case usage[] = {{""}, {"bogus"}, {"info"}, {"gamma x " + path("p.pal") + " " + path("o.pal")},
                          {"gamma 0 " + path("p.pal") + " " + path("o.pal")},
                          {"nearest " + path("p.pal") + " 1 2 300"}, {"nearest " + path("p.pal") + " 1 2"}};
    for (const Case &c : usage) EXPECT_EQ(palette(c.args).status, 2) << c.args;
    r = palette("--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.out, "usage: kwint palette info FILE")) << r.out;
}

}  // namespace
