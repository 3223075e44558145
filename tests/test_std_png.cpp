// PNG files: palette, greyscale (1 to 16 bits), true-colour and alpha
// pictures made here with libpng loaded with the colours they hold (grey as
// a ramp palette, true colour as 5-6-5, alpha dropped with a note), bitmaps
// written and read back with their palette and offsets, loads from memory
// and into an existing frame, damaged files refused with their message and
// nothing left allocated, and cross-checks with netpbm's pnmtopng and
// pngtopnm in both directions.
#include <gtest/gtest.h>

#include <png.h>
#include <unistd.h>
#include <zlib.h>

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
#include "std/General/stdPng.h"
#include "std/System/stdDisplay.h"
#include "tests/image_fixtures.h"

namespace {

using namespace imagetest;

// Adds nothing to its base but the constructor arguments. The tests lean on what that base
// provides, such as the scratch directory, the collected messages and the host services.
struct Png : StdTest {
    Png() : StdTest("/tmp/test_std_png_XXXXXX", Asserts::kRecordNoneAllowed, true) {}
};

// A PNG made with libpng: rows of samples as libpng takes them (packed
// for depths below 8, big-endian for 16).
std::vector<uint8_t> pngFile(int width, int height, int colorType, int bitDepth,
                             const std::vector<std::vector<uint8_t>> &rows, const std::vector<png_color> &plte = {},
                             bool interlaced = false) {
    std::vector<uint8_t> out;
    // With null error handlers libpng uses its own, which end a failed call by jumping to
    // png_jmpbuf(png).
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // This has to come before the calls below, because a libpng error in one of them lands here
    // with a non-zero value. Both structs are then released and the caller gets an empty vector,
    // which as a file fails to load.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            // The io pointer is the address of `out`, so each piece libpng emits is appended in
            // file order.
            auto *o = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), bitDepth, colorType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The palette has to be set before png_write_info, which writes the chunks that precede the
    // image data. The other picture kinds pass none.
    if (!plte.empty()) png_set_PLTE(png, info, plte.data(), int(plte.size()));
    png_write_info(png, info);
    std::vector<png_bytep> pointers;
    // libpng takes non-const row pointers. They point straight into `rows`, which must hold
    // `height` rows of full length, since png_write_image reads that many. Interlaced pictures are
    // given the same full rows; libpng picks the pixels for each pass itself.
    for (const auto &r : rows) pointers.push_back(const_cast<png_bytep>(r.data()));
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A drop shift is the number of low bits an 8-bit sample loses, and a position shift is where the
// rest goes: red 255 >> 3 = 31, and 31 << 11 = 0xF800. Blue sits at bit 0, so its position shift
// stays at the zero from the initialiser. The remaining fields must be zero too, because a test
// compares the whole struct with memcmp.
tColorInfo rgb565() {
    tColorInfo c{};
    c.colorMode = STDCOLOR_RGB;
    c.bpp = 16;
    c.redBPP = 5;
    c.greenBPP = 6;
    c.blueBPP = 5;
    c.redPosShift = 11;
    c.greenPosShift = 5;
    c.redDropShift = 3;
    c.greenDropShift = 2;
    c.blueDropShift = 3;
    return c;
}
// Rows are stepped by the pitch, which counts bytes and need not equal width * 2. Nothing checks
// the range, so x and y must lie inside the frame.
uint16_t px565(const tBitmap *bm, int x, int y) {
    const tVBuffer *v = bm->apFrames[0];
    return rdLE16(v->pPixels + size_t(y) * v->rasterInfo.pitch + size_t(x) * 2);
}
// A 16-bit bitmap of the given 5-6-5 values.
tBitmap *bitmap565(int width, int height, const std::vector<uint16_t> &values) {
    const tColorInfo fmt = rgb565();
    tBitmap *bm = stdBitmap_New(1, nullptr, 0, 0, &fmt);
    tRasterInfo info{};
    info.width = width;
    info.height = height;
    info.colorInfo = fmt;
    tVBuffer *v = stdDisplay_VBufferNew(&info, 0, 0, nullptr);
    // `values` holds the rows one after another without padding, so it needs width * height
    // entries, while the frame is addressed by its pitch.
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) wrLE16(v->pPixels + size_t(y) * v->rasterInfo.pitch + x * 2, values[size_t(y) * width + x]);
    stdBitmap_AddFrame(bm, 0, v);
    return bm;
}
// Scales a field of `bits` bits to 0..255, rounding to nearest by adding half the divisor first.
// For 5 bits, 16 gives (4080 + 15) / 31 = 132, 31 gives 255 and 0 stays 0.
uint8_t widen(int value, int bits) { return uint8_t((value * 255 + ((1 << bits) - 1) / 2) / ((1 << bits) - 1)); }
std::vector<uint8_t> rgbOf565(const std::vector<uint16_t> &values) {
    std::vector<uint8_t> out;
    for (uint16_t v : values) {
        out.push_back(widen(v >> 11, 5));
        out.push_back(widen((v >> 5) & 63, 6));
        out.push_back(widen(v & 31, 5));
    }
    return out;
}

// ---- loading what libpng writes -----------------------------------------------------

TEST_F(Png, LoadsEveryKindOfPicture) {
    struct Case {
        const char *what;
        int colorType, bitDepth;
        bool interlaced;
        std::vector<std::vector<uint8_t>> rows;  // 3 pixels wide, 2 high
        // Whether this is empty decides which set of checks runs, so a case fills either `indices`
        // or `colors`. Samples below 8 bits are packed from the high end: 0x1B is 00 01 10 11,
        // giving 0, 1, 2 with the last pair unused in a picture 3 pixels wide. Of 16-bit grey,
        // 0x8011 is expected as 128.
        std::vector<uint8_t> indices;            // expected frame bytes (8-bit) or empty
        std::vector<uint16_t> colors;            // expected 5-6-5 pixels otherwise
        // Grey ramps are recognised by their step: 255 for 1 bit, 17 for 4 bits (255 / 15) and 1
        // for 8 and 16 bits.
        std::vector<uint8_t> firstEntries;       // expected start of the palette
        // Null means that no message is looked for, not that none may be printed.
        const char *note;
    } cases[] = {
        {"palette 8-bit", PNG_COLOR_TYPE_PALETTE, 8, false, {{0, 1, 2}, {2, 1, 0}}, {0, 1, 2, 2, 1, 0}, {},
         {10, 20, 30, 40, 50, 60, 70, 80, 90}, nullptr},
        {"palette 2-bit", PNG_COLOR_TYPE_PALETTE, 2, false, {{0x1B}, {0xE4}}, {0, 1, 2, 3, 2, 1}, {},
         {10, 20, 30, 40, 50, 60, 70, 80, 90}, nullptr},
        {"palette interlaced", PNG_COLOR_TYPE_PALETTE, 8, true, {{3, 1, 2}, {2, 0, 1}}, {3, 1, 2, 2, 0, 1}, {},
         {10, 20, 30}, nullptr},
        {"grey 1-bit", PNG_COLOR_TYPE_GRAY, 1, false, {{0xA0}, {0x40}}, {1, 0, 1, 0, 1, 0}, {}, {0, 0, 0, 255, 255, 255},
         nullptr},
        {"grey 4-bit", PNG_COLOR_TYPE_GRAY, 4, false, {{0x0F, 0x80}, {0x12, 0x30}}, {0, 15, 8, 1, 2, 3}, {},
         {0, 0, 0, 17, 17, 17, 34, 34, 34}, nullptr},
        {"grey 8-bit", PNG_COLOR_TYPE_GRAY, 8, false, {{0, 128, 255}, {7, 8, 9}}, {0, 128, 255, 7, 8, 9}, {},
         {0, 0, 0, 1, 1, 1}, nullptr},
        {"grey 16-bit", PNG_COLOR_TYPE_GRAY, 16, false, {{0, 0, 0x80, 0x11, 0xFF, 0xFF}, {1, 0, 2, 0, 3, 0}},
         {0, 128, 255, 1, 2, 3}, {}, {0, 0, 0, 1, 1, 1}, nullptr},
        {"grey with alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {{5, 0, 6, 9, 7, 255}, {8, 1, 9, 1, 10, 1}},
         {5, 6, 7, 8, 9, 10}, {}, {0, 0, 0}, "stdPng_Load: Dropping the alpha channel.\n"},
        {"rgb 8-bit", PNG_COLOR_TYPE_RGB, 8, false,
         {{255, 0, 0, 0, 255, 0, 0, 0, 255}, {255, 255, 255, 0, 0, 0, 255, 255, 0}}, {},
         {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0xFFE0}, {},
         "stdPng_Load: Limiting 8-bit per channel image down to 5:6:5.\n"},
        {"rgb 16-bit", PNG_COLOR_TYPE_RGB, 16, false,
         {{255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255},
          {0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 255, 255, 255, 255}},
         {}, {0xF800, 0x07E0, 0x001F, 0x0000, 0xFFFF, 0x07FF}, {}, nullptr},
        {"rgb with alpha", PNG_COLOR_TYPE_RGB_ALPHA, 8, false,
         {{255, 0, 0, 1, 0, 255, 0, 2, 0, 0, 255, 3}, {0, 0, 0, 0, 255, 255, 255, 0, 0, 255, 0, 255}}, {},
         {0xF800, 0x07E0, 0x001F, 0x0000, 0xFFFF, 0x07E0}, {}, "stdPng_Load: Dropping the alpha channel.\n"},
    };
    std::vector<png_color> plte;
    // Four entries, from (10, 20, 30) to (100, 110, 120), cover every index a 2-bit sample can
    // hold.
    for (int i = 0; i < 4; i++) plte.push_back(png_color{uint8_t(10 + 30 * i), uint8_t(20 + 30 * i), uint8_t(30 + 30 * i)});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so that a note printed by an earlier one cannot satisfy this
        // one's check.
        prints.clear();
        const std::string file = path("kind.png");
        writeFile(file, pngFile(3, 2, c.colorType, c.bitDepth, c.rows,
                                c.colorType == PNG_COLOR_TYPE_PALETTE ? plte : std::vector<png_color>{}, c.interlaced));
        tBitmap *bm = stdPng_Load(file.c_str(), 0, 0);
        ASSERT_NE(bm, nullptr);
        // The bitmap is named after the file alone, without its directory.
        EXPECT_STREQ(bm->name, "kind.png");
        EXPECT_EQ(bm->numFrames, 1u);
        if (!c.indices.empty()) {
            EXPECT_EQ(bm->colorInfo.colorMode, STDCOLOR_PAL);
            EXPECT_EQ(bm->flags, STDBITMAP_FLAG_PALETTE);
            EXPECT_EQ(framePixels(bm), c.indices);
            ASSERT_NE(bm->pPalette, nullptr);
            // Only as many bytes as the case lists are compared, not the whole palette.
            EXPECT_EQ(std::vector<uint8_t>(bm->pPalette, bm->pPalette + c.firstEntries.size()), c.firstEntries);
        } else {
            const tColorInfo want = rgb565();
            // A byte comparison of the whole struct, so a difference in any field fails, including
            // those rgb565() leaves at zero.
            EXPECT_EQ(memcmp(&bm->colorInfo, &want, sizeof want), 0);
            EXPECT_EQ(bm->pPalette, nullptr);
            // Pixels are numbered row by row in the 3 x 2 picture: i = 4 is x = 1, y = 1.
            for (int i = 0; i < 6; i++) EXPECT_EQ(px565(bm, i % 3, i / 3), c.colors[size_t(i)]) << i;
        }
        if (c.note) {
            EXPECT_TRUE(printed(c.note));
        }
        stdBitmap_Free(bm);
    }
}

// ---- writing and reading back ----------------------------------------------------

TEST_F(Png, RoundTripsKeepPixelsPaletteAndOffsets) {
    struct Case {
        int width, height;
    } cases[] = {{1, 1}, {3, 5}, {64, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const Picture p = makePicture(c.width, c.height, 8, c.width);
        tBitmap *bm = toBitmap(p);
        // One offset is negative, so the sign has to survive the file as well as the size.
        bm->xOffset = -7;
        bm->yOffset = 12;
        const std::string file = path("round.png");
        ASSERT_EQ(stdPng_Write(file.c_str(), bm), 1);
        // The source bitmap is gone before the file is read, so the checks below compare with `p`,
        // the picture it was made from.
        stdBitmap_Free(bm);
        tBitmap *back = stdPng_Load(file.c_str(), 0, 0);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(framePixels(back), p.pixels);
        // 768 bytes are all 256 entries of three bytes each, so entries that no pixel uses must
        // come back too.
        EXPECT_EQ(std::vector<uint8_t>(back->pPalette, back->pPalette + 768), p.palette);
        EXPECT_EQ(back->xOffset, -7);
        EXPECT_EQ(back->yOffset, 12);
        stdBitmap_Free(back);
    }
    // 5-6-5 colours of full or no intensity come back exactly through the dither.
    const std::vector<uint16_t> values = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0xF81F};
    tBitmap *bm = bitmap565(3, 2, values);
    const std::string file = path("rgb.png");
    ASSERT_EQ(stdPng_Write(file.c_str(), bm), 1);
    stdBitmap_Free(bm);
    tBitmap *back = stdPng_Load(file.c_str(), 0, 0);
    ASSERT_NE(back, nullptr);
    for (int i = 0; i < 6; i++) EXPECT_EQ(px565(back, i % 3, i / 3), values[size_t(i)]) << i;
    stdBitmap_Free(back);
}

TEST_F(Png, LoadsFromMemoryFromAHandleAndIntoAnExistingFrame) {
    const std::vector<uint8_t> f =
        pngFile(2, 2, PNG_COLOR_TYPE_GRAY, 8, {{1, 2}, {3, 4}});
    // A zeroed record has no frame yet, so the first call has to create one. The later calls find
    // it there and take the other path.
    tBitmap record{};
    ASSERT_EQ(stdPng_DecompressEntry(nullptr, f.data(), f.size(), &record, 0, 0), 1);
    EXPECT_EQ(framePixels(&record), std::vector<uint8_t>({1, 2, 3, 4}));
    // The same record again: the picture goes into its frame.
    tVBuffer *frame = record.apFrames[0];
    const std::vector<uint8_t> g = pngFile(2, 2, PNG_COLOR_TYPE_GRAY, 8, {{9, 8}, {7, 6}});
    ASSERT_EQ(stdPng_DecompressEntry(nullptr, g.data(), g.size(), &record, 0, 0), 1);
    // The same pointer shows that the frame was filled in place rather than replaced.
    EXPECT_EQ(record.apFrames[0], frame);
    EXPECT_EQ(framePixels(&record), std::vector<uint8_t>({9, 8, 7, 6}));
    // A picture of another size does not fit it.
    const std::vector<uint8_t> h = pngFile(3, 1, PNG_COLOR_TYPE_GRAY, 8, {{1, 2, 3}});
    // 3 x 1 against a 2 x 2 frame. The refusal must also leave the earlier pixels as they were,
    // which is checked below.
    EXPECT_EQ(stdPng_DecompressEntry(nullptr, h.data(), h.size(), &record, 0, 0), 0);
    EXPECT_TRUE(printed("Error: PNG picture does not fit the bitmap's frame.\n"));
    EXPECT_EQ(framePixels(&record), std::vector<uint8_t>({9, 8, 7, 6}));
    // The record itself is a local variable, so only what it holds is released, unlike the bitmaps
    // given to stdBitmap_Free.
    stdBitmap_FreeEntry(&record);

    const std::string file = path("handle.png");
    writeFile(file, f);
    tHostFile handle = hs.fileOpen(file.c_str(), "rb");
    ASSERT_NE(handle, nullptr);
    tBitmap *bm = stdPng_LoadFromFile(handle, 0, 0);
    // The caller opened the handle and closes it. This happens before the pixels are read, so the
    // bitmap may not depend on the open file.
    hs.fileClose(handle);
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(framePixels(bm), std::vector<uint8_t>({1, 2, 3, 4}));
    stdBitmap_Free(bm);

    prints.clear();
    // Neither a handle nor data is given, so the call has to stop at its argument check.
    EXPECT_EQ(stdPng_DecompressEntry(nullptr, nullptr, 0, &record, 0, 0), 0);
    EXPECT_TRUE(printed("stdPng_DecompressEntry: Must have a file handle or memory adress.\n"));
}

TEST_F(Png, RefusesWhatItCannotWrite) {
    // The bitmap itself can be written, which leaves the missing directory in the path as the
    // reason for the failure.
    tBitmap *ok = toBitmap(makePicture(2, 2, 8, 0));
    const std::string bad = dir + "/no/such/dir/x.png";
    EXPECT_EQ(stdPng_Write(bad.c_str(), ok), 0);
    EXPECT_TRUE(printed("Error: Couldn't open filename for writing: '" + bad + "'.\n"));
    stdBitmap_Free(ok);
}

// ---- damaged files -------------------------------------------------------------------

TEST_F(Png, RefusesDamagedFilesWithTheirMessage) {
    const std::vector<uint8_t> good = pngFile(4, 4, PNG_COLOR_TYPE_GRAY, 8, {{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}});
    // Takes its copy by value, so `good` stays whole for the other cases.
    auto cut = [](std::vector<uint8_t> f, size_t size) {
        f.resize(size);
        return f;
    };
    // An IHDR asking for 30000 x 30000 in a file of under 100 bytes, with a
    // correct checksum.
    std::vector<uint8_t> huge = cut(good, 33);
    // Width is at 16, height at 20 and the colour type at 25. As 8-bit RGB the picture would need
    // 30000 * 30000 * 3 bytes, about 2.7 GB.
    wrBE32(&huge[16], 30000);
    wrBE32(&huge[20], 30000);
    huge[25] = 2;  // RGB
    // A chunk's checksum covers its type and data but not its length: 4 + 13 = 17 bytes from
    // offset 12. Were it wrong, the file would be refused for the checksum and the size check
    // would never be reached.
    const uint32_t crc = uint32_t(crc32(0, huge.data() + 12, 17));
    wrBE32(&huge[29], crc);
    // The small picture's own data chunks follow, so only the header's claim is out of proportion.
    huge.insert(huge.end(), good.begin() + 33, good.end());
    std::vector<uint8_t> badCrc = good;
    // Flips one bit of the stored checksum while the header fields stay correct.
    badCrc[29] ^= 1;
    struct Case {
        const char *what;
        std::vector<uint8_t> file;
        // The text tells the stages of refusal apart: too few bytes to read, a wrong signature, an
        // error from the PNG data itself, and a size the file cannot hold. Cutting 20 bytes from
        // the end removes the 12-byte IEND chunk and the last 8 bytes of the image data chunk.
        const char *message;
    } cases[] = {
        {"empty", {}, "Error reading from file!\n"},
        {"three bytes", cut(good, 3), "Error reading from file!\n"},
        {"not a PNG", {'G', 'I', 'F', '8', '9', 'a'}, "This is not a PNG file!\n"},
        {"signature only", cut(good, 8), "Trouble reading PNG file!\n"},
        {"header cut", cut(good, 20), "Trouble reading PNG file!\n"},
        {"no image data", cut(good, 33), "Trouble reading PNG file!\n"},
        {"image data cut", cut(good, good.size() - 20), "Trouble reading PNG file!\n"},
        {"header checksum", badCrc, "Trouble reading PNG file!\n"},
        {"huge picture", huge, "Error: PNG picture is larger than its file can hold.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        prints.clear();
        // Counted afresh for each case. An equal count after the refusal shows that whatever the
        // loader had allocated by then was released again.
        const uint32_t blocks = stdMemory_curState.numBlocks;
        const std::string file = path("bad.png");
        writeFile(file, c.file);
        EXPECT_EQ(stdPng_Load(file.c_str(), 0, 0), nullptr);
        EXPECT_TRUE(printed(c.message)) << (prints.empty() ? "(nothing)" : prints.back());
        EXPECT_EQ(stdMemory_curState.numBlocks, blocks);
        // The same bytes once more by way of memory. The record is never freed here, so a frame or
        // palette left in it would show in the block count.
        tBitmap record{};
        EXPECT_EQ(stdPng_DecompressEntry(nullptr, c.file.data(), c.file.size(), &record, 0, 0), 0);
        EXPECT_EQ(stdMemory_curState.numBlocks, blocks);
    }
}

// ---- cross-checks with netpbm ----------------------------------------------------------

TEST_F(Png, NetpbmFilesReadWithTheSamePixels) {
    if (!haveTool("pnmtopng")) GTEST_SKIP() << "pnmtopng is not installed";
    // A palette picture (few colours) and a grey one.
    const Picture p = makePicture(13, 5, 8, 4);
    Picture few = p;
    // At most nine colours remain, few enough for pnmtopng to write a palette picture, which the
    // colour mode check below relies on.
    for (uint8_t &i : few.pixels) i = uint8_t(i % 9);
    // Entry 0 is (1, 30, 59) and entry 1 is (88, 117, 146). As 29 is odd, no two entries are alike
    // modulo 256, and the parts of an entry always differ, so none of them is grey.
    for (int i = 0; i < 768; i++) few.palette[i] = uint8_t(i * 29 + 1);
    const std::string ppm = path("in.ppm"), png = path("in.png");
    writeFile(ppm, ppmOf(13, 5, rgbOf(few, Order::kRgb)));
    ASSERT_EQ(system(("pnmtopng " + ppm + " > " + png + " 2>/dev/null").c_str()), 0);
    tBitmap *bm = stdPng_Load(png.c_str(), 0, 0);
    ASSERT_NE(bm, nullptr);
    ASSERT_EQ(bm->colorInfo.colorMode, STDCOLOR_PAL);
    // Colours are compared rather than indices, since the converter may put the palette in an
    // order of its own.
    EXPECT_EQ(rgbOf(bm, Order::kRgb), rgbOf(few, Order::kRgb));
    stdBitmap_Free(bm);

    const std::string pgm = path("in.pgm");
    std::string head = "P5\n13 5\n255\n";
    std::vector<uint8_t> grey(head.begin(), head.end());
    // The picture's indices serve directly as grey samples here; its palette plays no part.
    grey.insert(grey.end(), p.pixels.begin(), p.pixels.end());
    writeFile(pgm, grey);
    ASSERT_EQ(system(("pnmtopng " + pgm + " > " + png + " 2>/dev/null").c_str()), 0);
    bm = stdPng_Load(png.c_str(), 0, 0);
    ASSERT_NE(bm, nullptr);
    std::vector<uint8_t> want;
    // A grey value v has to come back as (v, v, v) through the ramp palette.
    for (uint8_t v : p.pixels) want.insert(want.end(), 3, v);
    EXPECT_EQ(rgbOf(bm, Order::kRgb), want);
    stdBitmap_Free(bm);
}

TEST_F(Png, NetpbmReadsWrittenFilesWithTheSamePixels) {
    if (!haveTool("pngtopnm")) GTEST_SKIP() << "pngtopnm is not installed";
    const Picture p = makePicture(17, 6, 8, 6);
    tBitmap *bm = toBitmap(p);
    const std::string png = path("out.png"), ppm = path("out.ppm");
    ASSERT_EQ(stdPng_Write(png.c_str(), bm), 1);
    stdBitmap_Free(bm);
    ASSERT_EQ(system(("pngtopnm " + png + " > " + ppm + " 2>/dev/null").c_str()), 0);
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(parsePpm(readFile(ppm), &width, &height, &rgb));
    EXPECT_EQ(width, 17);
    EXPECT_EQ(height, 6);
    EXPECT_EQ(rgb, rgbOf(p, Order::kRgb));

    std::vector<uint16_t> values;
    // The products pass 65535 and wrap in the cast: the last, 101 * 2749 + 13 = 277662, becomes
    // 15518. This spreads the values over the intermediate levels of all three fields.
    for (int i = 0; i < 17 * 6; i++) values.push_back(uint16_t(i * 2749 + 13));
    bm = bitmap565(17, 6, values);
    ASSERT_EQ(stdPng_Write(png.c_str(), bm), 1);
    stdBitmap_Free(bm);
    ASSERT_EQ(system(("pngtopnm " + png + " > " + ppm + " 2>/dev/null").c_str()), 0);
    ASSERT_TRUE(parsePpm(readFile(ppm), &width, &height, &rgb));
    // The writer's 8-bit samples must match the rounding of widen() exactly, also at levels
    // between none and full, which the round trip above leaves out.
    EXPECT_EQ(rgb, rgbOf565(values));
}

}  // namespace
