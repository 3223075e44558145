// BMP files: 24-bit and 8-bit pictures written and read back, the exact
// bytes of a padded 24-bit file, top-down and bottom-up files made here,
// colour tables shorter than 256 entries, pixel rows at the header's data
// offset, damaged headers and short files refused with their message and
// nothing left allocated, and cross-checks with netpbm's ppmtobmp and
// bmptoppm in both directions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/byteorder.h"
#include "port/port.h"
#include "std/General/std.h"
#include "std/General/stdBitmap.h"
#include "std/General/stdBmp.h"
#include "std/General/stdMemory.h"
#include "std/System/stdDisplay.h"
#include "tests/image_fixtures.h"

namespace {

using namespace imagetest;

// A BMP file as another program would lay it out: `colors` table entries
// (8 bits), `gap` bytes between the table and the pixel rows, a negative
// height for a top-down file.
std::vector<uint8_t> bmpFile(const Picture &p, bool topDown, int colors = 256, int gap = 0) {
    const int bytes = p.bpp / 8;
    // Rows in a BMP file start on four-byte boundaries, so the byte count is rounded up: three
    // 24-bit pixels take 9 bytes and become 12, five 8-bit pixels become 8.
    const int row = (p.width * bytes + 3) & ~3;
    // A table entry takes four bytes. A 24-bit picture gets no table, whatever `colors` says.
    const int table = p.bpp == 8 ? colors * 4 : 0;
    // 54 is the 14-byte file header plus the 40-byte info header. An 8-bit file with 2 colours and
    // a gap of 10 has its rows at 54 + 8 + 10 = 72.
    const int offset = 54 + table + gap;
    // Starting from zeros settles the bytes not set below: the row padding, the gap, and the
    // compression field at offset 30, where 0 means uncompressed.
    std::vector<uint8_t> f(size_t(offset) + size_t(row) * p.height, 0);
    f[0] = 'B';
    f[1] = 'M';
    wrLE32(&f[2], uint32_t(f.size()));
    wrLE32(&f[10], uint32_t(offset));
    wrLE32(&f[14], 40);
    wrLE32(&f[18], uint32_t(p.width));
    // The height is stored in two's complement, so a top-down picture of 3 rows carries
    // 0xFFFFFFFD.
    wrLE32(&f[22], uint32_t(topDown ? -p.height : p.height));
    wrLE16(&f[26], 1);
    wrLE16(&f[28], uint16_t(p.bpp));
    wrLE32(&f[34], uint32_t(row * p.height));
    wrLE32(&f[46], p.bpp == 8 ? uint32_t(colors) : 0);
    // The picture's palette holds red, green, blue triples, while the file wants blue first. For
    // 24-bit pictures the loop runs zero times, so their palette is not touched.
    for (int i = 0; i < table / 4; i++) {
        f[54 + i * 4 + 0] = p.palette[i * 3 + 2];
        f[54 + i * 4 + 1] = p.palette[i * 3 + 1];
        f[54 + i * 4 + 2] = p.palette[i * 3 + 0];
        f[54 + i * 4 + 3] = 0xEE;  // reserved byte, ignored
    }
    for (int y = 0; y < p.height; y++) {
        // Bottom-up files mirror the row order: with a height of 4, picture row 0 lands in file
        // row 3. The destination steps by the padded row, the source by the unpadded one.
        uint8_t *dest = &f[size_t(offset) + size_t(topDown ? y : p.height - 1 - y) * row];
        const uint8_t *src = &p.pixels[size_t(y) * p.width * bytes];
        for (int x = 0; x < p.width; x++) {
            if (bytes == 1) {
                dest[x] = src[x];
            } else {  // file pixels are blue, green, red too
                dest[x * 3 + 0] = src[x * 3 + 0];
                dest[x * 3 + 1] = src[x * 3 + 1];
                dest[x * 3 + 2] = src[x * 3 + 2];
            }
        }
    }
    return f;
}

struct Bmp : StdTest {
    Bmp() : StdTest("/tmp/test_std_bmp_XXXXXX", Asserts::kRecordNoneAllowed, true) {}
};

// ---- writing and reading back ----------------------------------------------------

TEST_F(Bmp, RoundTripsKeepPixelsAndPalette) {
    // The widths give rows with and without padding: 24-bit rows of 3, 9, 12 and 15 bytes need 1,
    // 3, 0 and 1 bytes more, and 8-bit rows of 1, 3, 4 and 7 bytes need 3, 1, 0 and 1.
    struct Case {
        int width, height, bpp;
    } cases[] = {{1, 1, 24}, {3, 2, 24}, {4, 3, 24}, {5, 7, 24}, {1, 1, 8}, {3, 5, 8}, {4, 2, 8}, {7, 3, 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bpp);
        const Picture p = makePicture(c.width, c.height, c.bpp, c.width + c.height);
        tBitmap *bm = toBitmap(p);
        const std::string file = path("round.bmp");
        ASSERT_EQ(stdBmp_Write(file.c_str(), bm), 1);
        EXPECT_EQ(framePixels(bm), p.pixels);  // the bitmap itself is not changed

        // The headers of a standard file.
        const std::vector<uint8_t> f = readFile(file);
        const int row = (c.width * c.bpp / 8 + 3) & ~3;
        const int table = c.bpp == 8 ? 1024 : 0;
        // For 3x2 at 24 bits this is 54 + 2 * 12 = 78 bytes; for 3x5 at 8 bits it is 54 + 1024 + 5
        // * 4 = 1098. It is an assertion because the header reads below index into the buffer.
        ASSERT_EQ(f.size(), size_t(54 + table + row * c.height));
        EXPECT_EQ(rdLE32(&f[2]), f.size());
        EXPECT_EQ(rdLE32(&f[10]), uint32_t(54 + table));
        EXPECT_EQ(rdLE32(&f[14]), 40u);
        EXPECT_EQ(rdLE32s(&f[18]), c.width);
        // The height is read as a signed value and must be positive, which marks the rows as
        // bottom-up.
        EXPECT_EQ(rdLE32s(&f[22]), c.height);
        EXPECT_EQ(rdLE16(&f[26]), 1);
        EXPECT_EQ(rdLE16(&f[28]), c.bpp);
        EXPECT_EQ(rdLE32(&f[30]), 0u);
        EXPECT_EQ(rdLE32(&f[34]), uint32_t(row * c.height));
        // Offsets 38 and 42 hold the horizontal and vertical resolution in pixels per metre.
        EXPECT_EQ(rdLE32(&f[38]), 2834u);
        EXPECT_EQ(rdLE32(&f[42]), 2834u);

        tBitmap *back = stdBmp_Load(file.c_str(), 0, 0);
        ASSERT_NE(back, nullptr);
        // The bitmap is named after the last part of the path, without the directories.
        EXPECT_STREQ(back->name, "round.bmp");
        EXPECT_EQ(back->numFrames, 1u);
        EXPECT_EQ(back->storage, 0);
        EXPECT_EQ(back->reserved, 0);
        EXPECT_EQ(back->apFrames[0]->rasterInfo.width, c.width);
        EXPECT_EQ(back->apFrames[0]->rasterInfo.height, c.height);
        EXPECT_EQ(framePixels(back), p.pixels);
        if (c.bpp == 8) {
            EXPECT_EQ(back->flags, STDBITMAP_FLAG_PALETTE);
            EXPECT_EQ(back->colorInfo.colorMode, STDCOLOR_PAL);
            // The pointer has to be checked first, since the next line reads 768 bytes (256
            // triples) through it.
            ASSERT_NE(back->pPalette, nullptr);
            EXPECT_EQ(std::vector<uint8_t>(back->pPalette, back->pPalette + 768), p.palette);
        } else {
            EXPECT_EQ(back->flags, 0);
            EXPECT_EQ(back->pPalette, nullptr);
            const tColorInfo want = rgb24();
            // Comparing the raw bytes makes each field of the colour record count, not only the
            // depth.
            EXPECT_EQ(memcmp(&back->colorInfo, &want, sizeof want), 0);
        }
        stdBitmap_Free(back);
        stdBitmap_Free(bm);
    }
}

TEST_F(Bmp, ThreePixelRowsArePaddedToTwelveBytesBottomUp) {
    // The depth is not set here, so the test relies on a new Picture being 24-bit. The top row
    // holds 1 to 9 and the bottom row 11 to 19, which shows at a glance which row a byte came
    // from.
    Picture p;
    p.width = 3;
    p.height = 2;
    p.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    tBitmap *bm = toBitmap(p);
    const std::string file = path("three.bmp");
    ASSERT_EQ(stdBmp_Write(file.c_str(), bm), 1);
    const std::vector<uint8_t> f = readFile(file);
    // The frame's blue, green, red bytes go out in the same order.
    const std::vector<uint8_t> rows = {11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0,  // bottom row first
                                       1,  2,  3,  4,  5,  6,  7,  8,  9,  0, 0, 0};
    ASSERT_EQ(f.size(), 54u + rows.size());
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 54, f.end()), rows);
    stdBitmap_Free(bm);
}

// A loaded 24-bit pixel, read as a little-endian value, has its components
// where the bitmap's colour record says.
TEST_F(Bmp, LoadedPixelsFollowTheColourRecord) {
    Picture p;
    p.width = 2;
    p.height = 1;
    // The first pixel has three different components, so a swap of two of them cannot go
    // unnoticed.
    p.pixels = {0x10, 0x20, 0x30, 0xFF, 0x00, 0x00};  // file order: blue, green, red
    writeFile(path("rec.bmp"), bmpFile(p, false));
    tBitmap *bm = stdBmp_Load(path("rec.bmp").c_str(), 0, 0);
    ASSERT_NE(bm, nullptr);
    // The record checked is the one in the frame's raster info, not the bitmap's own copy.
    const tColorInfo &c = bm->apFrames[0]->rasterInfo.colorInfo;
    const uint8_t *px = bm->apFrames[0]->pPixels;
    const uint8_t want[2][3] = {{0x30, 0x20, 0x10}, {0x00, 0x00, 0xFF}};  // red, green, blue
    for (int x = 0; x < 2; x++) {
        // The first pixel gives 0x302010, so red 0x30 comes out with a shift of 16, green 0x20
        // with 8 and blue 0x10 with 0. The casts to uint8_t below drop the components above the
        // wanted one.
        const uint32_t v = px[3 * x] | uint32_t(px[3 * x + 1]) << 8 | uint32_t(px[3 * x + 2]) << 16;
        EXPECT_EQ(uint8_t(v >> c.redPosShift), want[x][0]) << x;
        EXPECT_EQ(uint8_t(v >> c.greenPosShift), want[x][1]) << x;
        EXPECT_EQ(uint8_t(v >> c.bluePosShift), want[x][2]) << x;
    }
    stdBitmap_Free(bm);
}

TEST_F(Bmp, WritesAPaletteOfGreysForAnEightBitBitmapWithoutOne) {
    Picture p = makePicture(2, 2, 8, 1);
    tBitmap *bm = toBitmap(p);
    // The palette is released before its pointer is cleared, because the bitmap could no longer
    // reach the block afterwards. Clearing the flags as well leaves no sign of a palette on the
    // bitmap.
    stdMemory_Free(bm->pPalette);
    bm->pPalette = nullptr;
    bm->flags = 0;
    const std::string file = path("grey.bmp");
    ASSERT_EQ(stdBmp_Write(file.c_str(), bm), 1);
    const std::vector<uint8_t> f = readFile(file);
    for (int i = 0; i < 256; i++) {
        // Entry i is the grey of level i with a zero reserved byte; entry 200, for example, is C8
        // C8 C8 00 at offset 54 + 800.
        const uint8_t entry[4] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
        EXPECT_EQ(memcmp(&f[54 + i * 4], entry, 4), 0) << i;
    }
    stdBitmap_Free(bm);
}

TEST_F(Bmp, RefusesDepthsItCannotWriteAndUnopenableFiles) {
    tColorInfo fmt = rgb24();
    // Only the depth differs from a valid 24-bit record, so the depth is what the writer has to
    // object to.
    fmt.bpp = 16;
    tBitmap *bm = stdBitmap_New(1, nullptr, 0, 0, &fmt);
    tRasterInfo info{};
    info.width = info.height = 2;
    info.colorInfo = fmt;
    stdBitmap_AddFrame(bm, 0, stdDisplay_VBufferNew(&info, 0, 0, nullptr));
    EXPECT_EQ(stdBmp_Write(path("x.bmp").c_str(), bm), 0);
    // The message speaks of 24 bits only, yet 8-bit bitmaps are written too, as the round-trip
    // test shows.
    EXPECT_TRUE(printed("Only 24bpp supported"));
    stdBitmap_Free(bm);

    tBitmap *ok = toBitmap(makePicture(2, 2, 24, 0));
    // This bitmap can be written, so the missing directory is the one reason for failure.
    const std::string bad = dir + "/no/such/dir/x.bmp";
    EXPECT_EQ(stdBmp_Write(bad.c_str(), ok), 0);
    EXPECT_TRUE(printed("Unable to open file '" + bad + "' for writing.\n"));
    stdBitmap_Free(ok);
}

TEST_F(Bmp, WritesACompressedFrameFromItsPixels) {
    const Picture p = makePicture(9, 4, 24, 3);
    tBitmap *bm = toBitmap(p);
    // The frame is compressed in memory before the write; the file must still hold plain rows,
    // which the comparison with the original picture proves after loading.
    stdBitmap_Compress(bm);
    const std::string file = path("packed.bmp");
    ASSERT_EQ(stdBmp_Write(file.c_str(), bm), 1);
    tBitmap *back = stdBmp_Load(file.c_str(), 0, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(framePixels(back), p.pixels);
    stdBitmap_Free(back);
    stdBitmap_Free(bm);
}

// ---- files made as other programs make them ---------------------------------------

TEST_F(Bmp, ReadsFilesLaidOutByOtherPrograms) {
    struct Case {
        const char *what;
        int width, height, bpp;
        bool topDown;
        // Both values go straight to bmpFile. The 24-bit cases give 0 colours because no table is
        // written for them.
        int colors, gap;
    } cases[] = {
        {"bottom-up 24-bit", 3, 4, 24, false, 0, 0},
        {"top-down 24-bit", 3, 4, 24, true, 0, 0},
        {"24-bit, rows after a gap", 5, 2, 24, false, 0, 6},
        {"bottom-up 8-bit, full table", 5, 3, 8, false, 256, 0},
        {"top-down 8-bit", 6, 3, 8, true, 256, 0},
        {"8-bit, 16-entry table", 3, 3, 8, false, 16, 0},
        {"8-bit, 2-entry table, rows after a gap", 9, 2, 8, false, 2, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Picture p = makePicture(c.width, c.height, c.bpp, 5);
        if (c.bpp == 8) {
            // Indexes are folded into the range of the short table, so no pixel refers to an entry
            // the file does not hold: with 16 colours, index 37 becomes 5.
            for (uint8_t &i : p.pixels) i = uint8_t(i % c.colors);
            std::fill(p.palette.begin() + c.colors * 3, p.palette.end(), 0);  // entries the file lacks are black
        }
        const std::string file = path("other.bmp");
        writeFile(file, bmpFile(p, c.topDown, c.colors, c.gap));
        tBitmap *bm = stdBmp_Load(file.c_str(), 0, 0);
        ASSERT_NE(bm, nullptr);
        // The expected pixels are the same for both row orders, so a top-down file must load with
        // its first row on top, just like a bottom-up one.
        EXPECT_EQ(framePixels(bm), p.pixels);
        if (c.bpp == 8) {
            EXPECT_EQ(std::vector<uint8_t>(bm->pPalette, bm->pPalette + 768), p.palette);
        }
        stdBitmap_Free(bm);
    }
}

// ---- damaged files -------------------------------------------------------------------

TEST_F(Bmp, RefusesDamagedFilesWithTheirMessage) {
    // Both files are valid as they stand: 54 + 3 * 12 = 90 bytes and 54 + 1024 + 3 * 4 = 1090
    // bytes. Each damaged case but the empty one is made from one of them by a single change.
    const std::vector<uint8_t> good24 = bmpFile(makePicture(3, 3, 24, 1), false);
    const std::vector<uint8_t> good8 = bmpFile(makePicture(3, 3, 8, 1), false);
    // The file is taken by value, so the good one stays intact for later cases. Two-byte fields
    // need `bytes` = 2: a four-byte write at offset 28 would also overwrite half of the
    // compression field at 30.
    auto with = [](std::vector<uint8_t> f, size_t at, uint32_t value, int bytes = 4) {
        if (bytes == 2) wrLE16(&f[at], uint16_t(value));
        else wrLE32(&f[at], value);
        return f;
    };
    // Shortening the data leaves the header as it was, so the header then promises more than the
    // file holds.
    auto cut = [](std::vector<uint8_t> f, size_t size) {
        f.resize(size);
        return f;
    };
    struct Case {
        const char *what;
        // Some cases sit on an edge. The huge sizes overflow 32 bits once multiplied into byte
        // counts. The lowest height has no positive counterpart in 32 bits. The table cut to 100
        // bytes has room for 25 of its 256 entries. The last row loses only one padding byte, and
        // the file is refused even so.
        std::vector<uint8_t> file;
        const char *message;
    } cases[] = {
        {"empty", {}, "Error: Cannot read File's header.\n"},
        {"short header", cut(good24, 53), "Error: Cannot read File's header.\n"},
        {"not BM", with(good24, 0, 'X', 2), "Error: File's header does not contain 'BM' so its not a BMP file.\n"},
        {"info header 12", with(good24, 14, 12),
         "Error: File's info header contains wrong header size.  The file may not be a BMP.\n"},
        {"16 bits", with(good24, 28, 16, 2), "16 bit-per-pixel BMP not yet supported.\n"},
        {"32 bits", with(good24, 28, 32, 2), "32bit-per-pixel BMP not yet supported.\n"},
        {"4 bits", with(good24, 28, 4, 2), "This BMP file uses a bit-depth which I do not support yet.\n"},
        {"0 bits", with(good24, 28, 0, 2), "This BMP file uses a bit-depth which I do not support yet.\n"},
        {"run-length 8-bit", with(good8, 30, 1), "Error: Compressed 8-bit BMP files are not supported.\n"},
        {"zero width", with(good24, 18, 0), "Error: Bad BMP picture size 0x3.\n"},
        {"negative width", with(good24, 18, uint32_t(-3)), "Error: Bad BMP picture size -3x3.\n"},
        {"zero height", with(good24, 22, 0), "Error: Bad BMP picture size 3x0.\n"},
        {"lowest height", with(good24, 22, 0x80000000u), "Error: Bad BMP picture size 3x2147483648.\n"},
        {"huge width", with(good24, 18, 0x7FFFFFFF),
         "Unable to read all the data from your BMP file.  It may be corrupted.\n"},
        {"huge height", with(good24, 22, 0x7FFFFFFF),
         "Unable to read all the data from your BMP file.  It may be corrupted.\n"},
        {"huge colour count", with(good8, 46, 0xFFFFFFFF), "Error: Bad BMP colour count 4294967295.\n"},
        {"table past the end", cut(good8, 54 + 100), "Error: Bad BMP colour count 256.\n"},
        {"data offset past the end", with(good24, 10, 100000),
         "Unable to read all the data from your BMP file.  It may be corrupted.\n"},
        {"data offset inside the headers", with(good24, 10, 20),
         "Unable to read all the data from your BMP file.  It may be corrupted.\n"},
        {"last row short", cut(good24, good24.size() - 1),
         "Unable to read all the data from your BMP file.  It may be corrupted.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Several cases share a message, so the output of the previous case must be cleared or it
        // could satisfy this one.
        prints.clear();
        // The block count is taken before the load; finding the same count after the refusal shows
        // that whatever was allocated on the way was released.
        const uint32_t blocks = stdMemory_curState.numBlocks;
        const std::string file = path("bad.bmp");
        writeFile(file, c.file);
        EXPECT_EQ(stdBmp_Load(file.c_str(), 0, 0), nullptr);
        EXPECT_TRUE(printed(c.message)) << (prints.empty() ? "(nothing)" : prints.back());
        EXPECT_EQ(stdMemory_curState.numBlocks, blocks);
    }
    EXPECT_EQ(stdBmp_Load(path("missing.bmp").c_str(), 0, 0), nullptr);
}

// ---- cross-checks with netpbm ----------------------------------------------------------

struct CrossCase {
    int width, height, bpp;
};
// Again the widths bring in padding: 24-bit rows of 3, 9 and 51 bytes need 1, 3 and 1 bytes more,
// 8-bit rows of 3 and 13 bytes need 1 and 3.
const CrossCase kCross[] = {{1, 1, 24}, {3, 5, 24}, {17, 6, 24}, {3, 4, 8}, {13, 5, 8}};

// A picture of few colours, so that netpbm writes it with a colour table.
Picture crossPicture(const CrossCase &c) {
    Picture p = makePicture(c.width, c.height, c.bpp, 9);
    if (c.bpp == 8) {
        for (uint8_t &i : p.pixels) i = uint8_t(i % 7);
        // Seven colours fill the first 21 palette bytes, from 3 up to 20 * 12 + 3 = 243, so the
        // values fit a byte and the colours are distinct. The rest is black.
        for (int i = 0; i < 768; i++) p.palette[i] = uint8_t(i < 21 ? i * 12 + 3 : 0);
    }
    return p;
}

TEST_F(Bmp, NetpbmFilesReadWithTheSamePixels) {
    if (!haveTool("ppmtobmp")) GTEST_SKIP() << "ppmtobmp is not installed";
    for (const CrossCase &c : kCross) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bpp);
        const Picture p = crossPicture(c);
        const std::string ppm = path("in.ppm"), bmp = path("in.bmp");
        writeFile(ppm, ppmOf(c.width, c.height, rgbOf(p, Order::kBgr)));
        // The depth is requested outright, since seven colours would also fit in 4 bits, a depth
        // the loader refuses.
        const std::string cmd = "ppmtobmp -windows " + std::string(c.bpp == 8 ? "-bpp=8 " : "-bpp=24 ") + ppm + " > " +
                                bmp + " 2>/dev/null";
        ASSERT_EQ(system(cmd.c_str()), 0);
        tBitmap *bm = stdBmp_Load(bmp.c_str(), 0, 0);
        ASSERT_NE(bm, nullptr);
        EXPECT_EQ(bm->colorInfo.bpp, c.bpp);
        // Colours are compared rather than indexes, because netpbm may arrange its colour table in
        // another order.
        EXPECT_EQ(rgbOf(bm, Order::kBgr), rgbOf(p, Order::kBgr));
        stdBitmap_Free(bm);
    }
}

TEST_F(Bmp, NetpbmReadsWrittenFilesWithTheSamePixels) {
    if (!haveTool("bmptoppm")) GTEST_SKIP() << "bmptoppm is not installed";
    for (const CrossCase &c : kCross) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bpp);
        // The full palette can be used here, unlike in crossPicture, because our own writer makes
        // the table.
        const Picture p = makePicture(c.width, c.height, c.bpp, 4);
        tBitmap *bm = toBitmap(p);
        const std::string bmp = path("out.bmp"), ppm = path("out.ppm");
        ASSERT_EQ(stdBmp_Write(bmp.c_str(), bm), 1);
        stdBitmap_Free(bm);
        const std::string cmd = "bmptoppm " + bmp + " > " + ppm + " 2>/dev/null";
        ASSERT_EQ(system(cmd.c_str()), 0);
        int width = 0, height = 0;
        std::vector<uint8_t> rgb;
        ASSERT_TRUE(parsePpm(readFile(ppm), &width, &height, &rgb));
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        // The PPM holds colours even for an 8-bit file, so the picture's indexes are turned into
        // colours through its palette before comparing.
        EXPECT_EQ(rgb, rgbOf(p, Order::kBgr));
    }
}

}  // namespace
