// PCX files: 8-bit pictures written and read back (runs of every length,
// values of 0xC0 and above, widths past one run), the exact bytes of a small
// file, a file whose bytes per line is wider than its picture, runs that go
// on into the next row, damaged headers, runs past the frame and short files
// refused with their message and nothing left allocated, and cross-checks
// with netpbm's ppmtopcx and pcxtoppm in both directions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/byteorder.h"
#include "port/port.h"
#include "std/General/std.h"
#include "std/General/stdBitmap.h"
#include "std/General/stdMemory.h"
#include "std/General/stdPcx.h"
#include "std/System/stdDisplay.h"
#include "tests/image_fixtures.h"

namespace {

using namespace imagetest;

struct Pcx : StdTest {
    Pcx() : StdTest("/tmp/test_std_pcx_XXXXXX", Asserts::kRecordNoneAllowed, true) {}
};

// A PCX file as another program would lay it out: the picture's rows in
// `bytesPerLine`-byte lines (the extra bytes `pad`), coded by `code`, then
// the marker and the palette.
std::vector<uint8_t> pcxHeader(int width, int height, int bytesPerLine) {
    std::vector<uint8_t> f(128, 0);
    f[0] = 10;
    f[1] = 5;
    f[2] = 1;
    f[3] = 8;
    wrLE16(&f[8], uint16_t(width - 1));
    wrLE16(&f[10], uint16_t(height - 1));
    f[65] = 1;
    wrLE16(&f[66], uint16_t(bytesPerLine));
    return f;
}
void appendPalette(std::vector<uint8_t> *f, const std::vector<uint8_t> &palette) {
    f->push_back(12);
    f->insert(f->end(), palette.begin(), palette.end());
}
// Plain codes: every byte as a counted pair of one.
std::vector<uint8_t> pcxFile(const Picture &p, int bytesPerLine, uint8_t pad) {
    std::vector<uint8_t> f = pcxHeader(p.width, p.height, bytesPerLine);
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < bytesPerLine; x++) {
            f.push_back(0xC1);
            f.push_back(x < p.width ? p.pixels[size_t(y) * p.width + x] : pad);
        }
    appendPalette(&f, p.palette);
    return f;
}

// ---- writing and reading back ----------------------------------------------------

TEST_F(Pcx, RoundTripsKeepPixelsAndPalette) {
    struct Case {
        const char *what;
        int width, height;
        int pattern;  // 0 noise, 1 long runs, 2 values of 0xC0 and above
    } cases[] = {
        {"one pixel", 1, 1, 0},       {"odd width", 3, 5, 0},     {"noise", 64, 9, 0},
        {"runs past 63", 200, 3, 1},  {"runs of 63 and 64", 127, 2, 1},
        {"high values", 9, 4, 2},     {"high runs", 130, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Picture p = makePicture(c.width, c.height, 8, c.width);
        for (int y = 0; y < c.height; y++)
            for (int x = 0; x < c.width; x++) {
                uint8_t &v = p.pixels[size_t(y) * c.width + x];
                if (c.pattern == 1) v = uint8_t(x / 63 + y);
                if (c.pattern == 2) v = uint8_t(0xC0 | ((x / 5 + y) & 0x3F));
            }
        tBitmap *bm = toBitmap(p);
        const std::string file = path("round.pcx");
        ASSERT_EQ(stdPcx_Write(file.c_str(), bm), 1);
        stdBitmap_Free(bm);
        const std::vector<uint8_t> f = readFile(file);
        ASSERT_GE(f.size(), 128u + 769u);
        EXPECT_EQ(f[f.size() - 769], 12);
        tBitmap *back = stdPcx_Load(file.c_str(), 0, 0);
        ASSERT_NE(back, nullptr);
        EXPECT_STREQ(back->name, "round.pcx");
        EXPECT_EQ(back->flags, STDBITMAP_FLAG_PALETTE);
        EXPECT_EQ(back->colorInfo.colorMode, STDCOLOR_PAL);
        EXPECT_EQ(back->colorInfo.bpp, 8);
        EXPECT_EQ(back->apFrames[0]->rasterInfo.width, c.width);
        EXPECT_EQ(back->apFrames[0]->rasterInfo.height, c.height);
        EXPECT_EQ(framePixels(back), p.pixels);
        EXPECT_EQ(std::vector<uint8_t>(back->pPalette, back->pPalette + 768), p.palette);
        stdBitmap_Free(back);
    }
}

TEST_F(Pcx, WritesTheHeaderAndRowsCodedWithinEachRow) {
    Picture p = makePicture(5, 2, 8, 0);
    p.pixels = {7, 7, 7, 0xC5, 1,  // a run, a high value alone, a plain byte
                1, 2, 2, 2, 2};    // the run of 1 does not go on from the row above
    tBitmap *bm = toBitmap(p);
    const std::string file = path("small.pcx");
    ASSERT_EQ(stdPcx_Write(file.c_str(), bm), 1);
    stdBitmap_Free(bm);
    const std::vector<uint8_t> f = readFile(file);
    std::vector<uint8_t> want = pcxHeader(5, 2, 5);
    wrLE16(&want[12], 5);
    wrLE16(&want[14], 2);
    const std::vector<uint8_t> rows = {0xC3, 7, 0xC1, 0xC5, 1, 1, 0xC4, 2};
    want.insert(want.end(), rows.begin(), rows.end());
    appendPalette(&want, p.palette);
    EXPECT_EQ(f, want);
}

TEST_F(Pcx, ReadsFilesLaidOutByOtherPrograms) {
    // Wider lines keep their pitch; runs going on into the next row.
    const Picture p = makePicture(3, 4, 8, 2);
    const std::string file = path("other.pcx");
    writeFile(file, pcxFile(p, 4, 0x5A));
    tBitmap *bm = stdPcx_Load(file.c_str(), 0, 0);
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(bm->apFrames[0]->rasterInfo.width, 3);
    EXPECT_EQ(bm->apFrames[0]->rasterInfo.pitch, 4);
    EXPECT_EQ(framePixels(bm), p.pixels);
    for (int y = 0; y < 4; y++) EXPECT_EQ(bm->apFrames[0]->pPixels[y * 4 + 3], 0x5A);
    stdBitmap_Free(bm);

    std::vector<uint8_t> f = pcxHeader(4, 3, 4);
    const std::vector<uint8_t> codes = {0xC6, 9, 0xC6, 8};  // two runs over row ends
    f.insert(f.end(), codes.begin(), codes.end());
    appendPalette(&f, p.palette);
    writeFile(file, f);
    bm = stdPcx_Load(file.c_str(), 0, 0);
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(framePixels(bm), std::vector<uint8_t>({9, 9, 9, 9, 9, 9, 8, 8, 8, 8, 8, 8}));
    stdBitmap_Free(bm);
}

TEST_F(Pcx, RefusesWhatItCannotWrite) {
    tColorInfo fmt{};
    fmt.colorMode = STDCOLOR_RGB;
    fmt.bpp = 16;
    fmt.redBPP = 5;
    fmt.greenBPP = 6;
    fmt.blueBPP = 5;
    tBitmap *bm = stdBitmap_New(1, nullptr, 0, 0, &fmt);
    tRasterInfo info{};
    info.width = info.height = 2;
    info.colorInfo = fmt;
    stdBitmap_AddFrame(bm, 0, stdDisplay_VBufferNew(&info, 0, 0, nullptr));
    const std::string file = path("x.pcx");
    EXPECT_EQ(stdPcx_Write(file.c_str(), bm), 0);
    EXPECT_TRUE(printed("Error: Invalid format for '" + file + "'\n"));
    stdBitmap_Free(bm);

    tBitmap *ok = toBitmap(makePicture(2, 2, 8, 0));
    const std::string bad = dir + "/no/such/dir/x.pcx";
    EXPECT_EQ(stdPcx_Write(bad.c_str(), ok), 0);
    EXPECT_TRUE(printed("Error: Invalid filename '" + bad + "'.\n"));
    stdBitmap_Free(ok);
}

// ---- damaged files -------------------------------------------------------------------

TEST_F(Pcx, RefusesDamagedFilesWithTheirMessage) {
    const Picture p = makePicture(3, 3, 8, 1);
    const std::vector<uint8_t> good = pcxFile(p, 4, 0);
    auto with = [](std::vector<uint8_t> f, size_t at, int value, int bytes = 2) {
        if (bytes == 1) f[at] = uint8_t(value);
        else wrLE16(&f[at], uint16_t(value));
        return f;
    };
    auto cut = [](std::vector<uint8_t> f, size_t size) {
        f.resize(size);
        return f;
    };
    std::vector<uint8_t> overrun = pcxHeader(2, 2, 2);
    overrun.insert(overrun.end(), {0xC3, 1, 0xC3, 2});  // the second run passes the frame's end
    appendPalette(&overrun, p.palette);
    std::vector<uint8_t> lastPair = pcxHeader(2, 1, 2);
    lastPair.push_back(0xC2);  // a count whose value is missing, no palette
    struct Case {
        const char *what;
        std::vector<uint8_t> file;
    } cases[] = {
        {"empty", {}},
        {"short header", cut(good, 100)},
        {"manufacturer", with(good, 0, 11, 1)},
        {"4 bits", with(good, 3, 4, 1)},
        {"3 planes", with(good, 65, 3, 1)},
        {"window ends before it starts", with(good, 4, 5)},
        {"lines narrower than the window", with(good, 66, 2)},
        {"huge window", with(with(good, 8, 0xFFFF), 66, 0xFFFF)},
        {"huge height", with(good, 10, 0xFFFF)},
        {"no palette", cut(good, good.size() - 769)},
        {"short palette", cut(good, good.size() - 1)},
        {"data ends in the frame", cut(good, 128 + 10)},
        {"run past the frame", overrun},
        {"count without value", lastPair},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        prints.clear();
        const uint32_t blocks = stdMemory_curState.numBlocks;
        const std::string file = path("bad.pcx");
        writeFile(file, c.file);
        EXPECT_EQ(stdPcx_Load(file.c_str(), 0, 0), nullptr);
        EXPECT_TRUE(printed("Error: Invalid format for '" + file + "'\n"));
        EXPECT_EQ(stdMemory_curState.numBlocks, blocks);
    }
    prints.clear();
    const std::string missing = path("missing.pcx");
    EXPECT_EQ(stdPcx_Load(missing.c_str(), 0, 0), nullptr);
    EXPECT_TRUE(printed("Error: Invalid filename '" + missing + "'.\n"));
}

// ---- cross-checks with netpbm ----------------------------------------------------------

struct CrossCase {
    int width, height, colors;
};
const CrossCase kCross[] = {{1, 1, 2}, {3, 5, 7}, {17, 6, 40}, {130, 3, 200}};

Picture crossPicture(const CrossCase &c, int seed) {
    Picture p = makePicture(c.width, c.height, 8, seed);
    for (uint8_t &i : p.pixels) i = uint8_t(i % c.colors);
    // Distinct colours, so a reader's palette order does not matter.
    for (int i = 0; i < 256; i++) {
        p.palette[i * 3 + 0] = uint8_t(i);
        p.palette[i * 3 + 1] = uint8_t(255 - i);
        p.palette[i * 3 + 2] = uint8_t(i * 7);
    }
    return p;
}

TEST_F(Pcx, NetpbmFilesReadWithTheSamePixels) {
    if (!haveTool("ppmtopcx")) GTEST_SKIP() << "ppmtopcx is not installed";
    for (const CrossCase &c : kCross) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.colors << " colours");
        const Picture p = crossPicture(c, 3);
        const std::string ppm = path("in.ppm"), pcx = path("in.pcx");
        writeFile(ppm, ppmOf(c.width, c.height, rgbOf(p, Order::kRgb)));
        const std::string cmd = "ppmtopcx -8bit " + ppm + " > " + pcx + " 2>/dev/null";
        ASSERT_EQ(system(cmd.c_str()), 0);
        tBitmap *bm = stdPcx_Load(pcx.c_str(), 0, 0);
        ASSERT_NE(bm, nullptr);
        EXPECT_EQ(bm->apFrames[0]->rasterInfo.width, c.width);
        EXPECT_EQ(rgbOf(bm, Order::kRgb), rgbOf(p, Order::kRgb));
        stdBitmap_Free(bm);
    }
}

TEST_F(Pcx, NetpbmReadsWrittenFilesWithTheSamePixels) {
    if (!haveTool("pcxtoppm")) GTEST_SKIP() << "pcxtoppm is not installed";
    for (const CrossCase &c : kCross) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.colors << " colours");
        const Picture p = crossPicture(c, 8);
        tBitmap *bm = toBitmap(p);
        const std::string pcx = path("out.pcx"), ppm = path("out.ppm");
        ASSERT_EQ(stdPcx_Write(pcx.c_str(), bm), 1);
        stdBitmap_Free(bm);
        const std::string cmd = "pcxtoppm " + pcx + " > " + ppm + " 2>/dev/null";
        ASSERT_EQ(system(cmd.c_str()), 0);
        int width = 0, height = 0;
        std::vector<uint8_t> rgb;
        ASSERT_TRUE(parsePpm(readFile(ppm), &width, &height, &rgb));
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(rgb, rgbOf(p, Order::kRgb));
    }
}

}  // namespace
