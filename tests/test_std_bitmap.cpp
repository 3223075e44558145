// Bitmaps and BM files: round trips of every frame storage and depth, the
// exact bytes of small files, the run-length coder's edge cases, partly
// compressed bitmaps, images written one after another, colour conversion,
// and damaged files refused with their message and nothing left allocated.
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
#include "std/System/stdDisplay.h"
#include "tests/image_fixtures.h"
#include "tests/vbuffer_fixtures.h"

namespace {

using namespace vbfixtures;
using namespace imagetest;

// The pixel bytes of a frame, row by row without padding (decompressed when
// the frame is compressed).
std::vector<uint8_t> framePixels(tVBuffer *frame) {
    std::vector<uint8_t> out;
    tVBuffer *view = frame;
    if (frame->type == STDDISPLAY_VBUFFER_COMPRESSED) {
        tRasterInfo info = frame->rasterInfo;
        view = stdDisplay_VBufferNew(&info, 0, 0, nullptr);
        stdDisplay_VBufferDeCompressTo(frame, view);
    }
    const int rowBytes = view->rasterInfo.width * (view->rasterInfo.colorInfo.bpp / 8);
    for (int y = 0; y < view->rasterInfo.height; y++) {
        const uint8_t *row = view->pPixels + size_t(y) * view->rasterInfo.pitch;
        out.insert(out.end(), row, row + rowBytes);
    }
    if (view != frame) stdDisplay_VBufferFree(view);
    return out;
}

// A new raw frame whose rows are filled by `fill(x, y, byteIndex)`.
template <class Fill>
tVBuffer *makeFrame(int width, int height, const tColorInfo &c, Fill fill) {
    const tRasterInfo info = raster(width, height, c);
    tVBuffer *v = stdDisplay_VBufferNew(&info, 0, 0, nullptr);
    const int bytes = c.bpp / 8;
    for (int y = 0; y < height; y++)
        for (int i = 0; i < width * bytes; i++) v->pPixels[size_t(y) * v->rasterInfo.pitch + i] = fill(i / bytes, y, i);
    return v;
}

uint8_t *newPalette() {
    auto *p = static_cast<uint8_t *>(stdMemory_Malloc(768, __FILE__, __LINE__));
    for (int i = 0; i < 768; i++) p[i] = uint8_t(i * 7 + 3);
    return p;
}

struct Bitmaps : StdTest {
    Bitmaps() : StdTest("/tmp/test_std_bitmap_XXXXXX", Asserts::kRecord, true) {}
};

// ---- round trips ---------------------------------------------------------------------

TEST_F(Bitmaps, RoundTripEveryStorageAndDepth) {
    struct Case {
        int32_t storage;
        int bpp;
        bool compress;  // through stdBitmap_Compress before writing
    } cases[] = {
        {0, 8, false},  {0, 16, false}, {0, 24, false}, {0, 32, false}, {1, 8, false},
        {1, 16, false}, {1, 24, false}, {3, 8, true},   {3, 16, true},  {3, 24, true},
        {3, 32, true},  {3, 8, false},  {3, 16, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "storage " << c.storage << " bpp " << c.bpp);
        const tColorInfo fmt = formatOfDepth(c.bpp);
        const int32_t flags = STDBITMAP_FLAG_COLORKEY | (c.bpp == 8 ? STDBITMAP_FLAG_PALETTE : 0);
        tBitmap *bm = stdBitmap_New(3, c.bpp == 8 ? newPalette() : nullptr, c.storage, flags, &fmt);
        ASSERT_NE(bm, nullptr);
        bm->xOffset = -5;
        bm->yOffset = 77;
        bm->colorKey = 0xC3;
        // Runs, values of 0xC0 and above, and noise; odd widths.
        auto runs = [](int x, int y, int) { return uint8_t((x / 9 + y) * 0x31); };
        auto noise = [](int x, int y, int i) { return uint8_t((x * 131 + y * 71 + i * 29) ^ (x * y)); };
        auto flat = [](int, int, int) { return uint8_t(0xC7); };
        ASSERT_TRUE(stdBitmap_AddFrame(bm, 0, makeFrame(37, 11, fmt, runs)));
        ASSERT_TRUE(stdBitmap_AddFrame(bm, 1, makeFrame(5, 3, fmt, noise)));
        ASSERT_TRUE(stdBitmap_AddFrame(bm, 2, makeFrame(130, 4, fmt, flat)));
        if (c.compress) stdBitmap_Compress(bm);
        std::vector<std::vector<uint8_t>> expected;
        for (int i = 0; i < 3; i++) expected.push_back(framePixels(bm->apFrames[i]));

        const std::string file = path("round.bm");
        ASSERT_EQ(stdBitmap_Write(file.c_str(), bm), 1);
        tBitmap *back = stdBitmap_Load(file.c_str(), 0, 0);
        ASSERT_NE(back, nullptr);
        EXPECT_STREQ(back->name, "round.bm");
        EXPECT_EQ(back->storage, c.storage);
        EXPECT_EQ(back->flags, flags);
        EXPECT_EQ(back->numFrames, 3u);
        EXPECT_EQ(back->xOffset, -5);
        EXPECT_EQ(back->yOffset, 77);
        EXPECT_EQ(back->colorKey, 0xC3u);
        EXPECT_EQ(back->reserved, 0);
        EXPECT_EQ(memcmp(&back->colorInfo, &fmt, sizeof fmt), 0);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(back->apFrames[i]->type, bm->apFrames[i]->type) << "frame " << i;
            EXPECT_EQ(back->apFrames[i]->colorKey, 0xC3u);
            EXPECT_EQ(framePixels(back->apFrames[i]), expected[i]) << "frame " << i;
        }
        if (c.bpp == 8) {
            ASSERT_NE(back->pPalette, nullptr);
            EXPECT_EQ(memcmp(back->pPalette, bm->pPalette, 768), 0);
        }
        // What was loaded writes the same file again.
        const std::string again = path("again.bm");
        ASSERT_EQ(stdBitmap_Write(again.c_str(), back), 1);
        EXPECT_EQ(readFile(again), readFile(file));
        stdBitmap_Free(back);
        stdBitmap_Free(bm);
    }
    EXPECT_TRUE(assertions.empty());
}

// ---- exact bytes -------------------------------------------------------------------------

std::vector<uint8_t> le(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words) {
        uint8_t b[4];
        wrLE32(b, w);
        out.insert(out.end(), b, b + 4);
    }
    return out;
}

TEST_F(Bitmaps, WritesExactBytes) {
    // A 3 x 2 palettized frame, run-length coded, with a colour key and palette.
    const tColorInfo fmt = formatOfDepth(8);
    tBitmap *bm = stdBitmap_New(1, newPalette(), STDBITMAP_STORAGE_RLE, 3, &fmt);
    ASSERT_NE(bm, nullptr);
    bm->xOffset = 2;
    bm->yOffset = -1;
    bm->colorKey = 9;
    const uint8_t rows[2][3] = {{0x41, 0x41, 0xC5}, {0x07, 0x08, 0x08}};
    ASSERT_TRUE(stdBitmap_AddFrame(bm, 0, makeFrame(3, 2, fmt, [&](int x, int y, int) { return rows[y][x]; })));
    const std::string file = path("exact.bm");
    ASSERT_EQ(stdBitmap_Write(file.c_str(), bm), 1);

    std::vector<uint8_t> want = {'B', 'M', ' ', ' '};
    for (uint8_t b : le({70, 1, 3, 1, 2, 0xFFFFFFFF, 9, 0, 8})) want.push_back(b);  // ... colorMode 0, bpp 8
    want.resize(128, 0);                                                          // other colour fields, padding
    for (uint8_t b : le({3, 2})) want.push_back(b);
    for (uint8_t b : {0xC2, 0x41, 0xC1, 0xC5, 0x07, 0xC2, 0x08}) want.push_back(b);
    want.insert(want.end(), bm->pPalette, bm->pPalette + 768);
    EXPECT_EQ(readFile(file), want);

    // The same frame raw, and stored under storage 3 (too small to shrink).
    bm->flags = 0;
    bm->storage = STDBITMAP_STORAGE_RAW;
    ASSERT_EQ(stdBitmap_Write(file.c_str(), bm), 1);
    std::vector<uint8_t> raw(want.begin(), want.begin() + 128);
    wrLE32(&raw[8], 0);
    wrLE32(&raw[12], 0);
    for (uint8_t b : le({3, 2})) raw.push_back(b);
    for (uint8_t b : {0x41, 0x41, 0xC5, 0x07, 0x08, 0x08}) raw.push_back(b);
    EXPECT_EQ(readFile(file), raw);

    bm->storage = STDBITMAP_STORAGE_COMPRESSED;
    stdBitmap_Compress(bm);
    EXPECT_EQ(bm->apFrames[0]->type, STDDISPLAY_VBUFFER_RAW);
    ASSERT_EQ(stdBitmap_Write(file.c_str(), bm), 1);
    std::vector<uint8_t> stored(raw.begin(), raw.begin() + 136);
    wrLE32(&stored[8], 3);
    for (uint8_t b : le({6})) stored.push_back(b);
    for (uint8_t b : {0x41, 0x41, 0xC5, 0x07, 0x08, 0x08}) stored.push_back(b);
    EXPECT_EQ(readFile(file), stored);
    stdBitmap_Free(bm);
}

TEST_F(Bitmaps, RunLengthCodesAsDescribed) {
    struct Case {
        std::vector<uint8_t> row;
        std::vector<uint8_t> coded;
    } cases[] = {
        {std::vector<uint8_t>(70, 0x22), {0xFF, 0x22, 0xC7, 0x22}},
        {{0xC5}, {0xC1, 0xC5}},
        {{0x41}, {0x41}},
        {{0xBF, 0xC0, 0xFF}, {0xBF, 0xC1, 0xC0, 0xC1, 0xFF}},
        {std::vector<uint8_t>(63, 0), {0xFF, 0x00}},
        {std::vector<uint8_t>(64, 0), {0xFF, 0x00, 0x00}},
    };
    const tColorInfo fmt = formatOfDepth(8);
    for (const Case &c : cases) {
        const int width = int(c.row.size());
        tBitmap *bm = stdBitmap_New(1, nullptr, STDBITMAP_STORAGE_RLE, 0, &fmt);
        // Two equal rows: runs stop at the row end.
        ASSERT_TRUE(stdBitmap_AddFrame(bm, 0, makeFrame(width, 2, fmt, [&](int x, int, int) { return c.row[x]; })));
        const std::string file = path("rle.bm");
        ASSERT_EQ(stdBitmap_Write(file.c_str(), bm), 1);
        const std::vector<uint8_t> bytes = readFile(file);
        std::vector<uint8_t> want = c.coded;
        want.insert(want.end(), c.coded.begin(), c.coded.end());
        ASSERT_EQ(bytes.size(), 136 + want.size());
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 136, bytes.end()), want) << width;
        tBitmap *back = stdBitmap_Load(file.c_str(), 0, 0);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(framePixels(back->apFrames[0]), framePixels(bm->apFrames[0]));
        stdBitmap_Free(back);
        stdBitmap_Free(bm);
    }
}

TEST_F(Bitmaps, PartlyCompressedBitmapKeepsRawFrameRaw) {
    const tColorInfo fmt = formatOfDepth(16);
    tBitmap *bm = stdBitmap_New(2, nullptr, STDBITMAP_STORAGE_RAW, 0, &fmt);
    uint32_t seed = 12345;
    auto random = [&](int, int, int) {
        seed = seed * 1103515245 + 12345;
        return uint8_t(seed >> 16);
    };
    ASSERT_TRUE(stdBitmap_AddFrame(bm, 0, makeFrame(40, 40, fmt, [](int, int, int) { return uint8_t(7); })));
    ASSERT_TRUE(stdBitmap_AddFrame(bm, 1, makeFrame(6, 5, fmt, random)));
    stdBitmap_Compress(bm);
    EXPECT_EQ(bm->storage, STDBITMAP_STORAGE_COMPRESSED);
    ASSERT_EQ(bm->apFrames[0]->type, STDDISPLAY_VBUFFER_COMPRESSED);
    ASSERT_EQ(bm->apFrames[1]->type, STDDISPLAY_VBUFFER_RAW);
    const std::vector<uint8_t> noise = framePixels(bm->apFrames[1]);

    const std::string file = path("part.bm");
    ASSERT_EQ(stdBitmap_Write(file.c_str(), bm), 1);
    const std::vector<uint8_t> bytes = readFile(file);
    const size_t second = 128 + 8 + 4 + size_t(bm->apFrames[0]->rasterInfo.size);
    ASSERT_EQ(bytes.size(), second + 8 + 4 + 60);
    EXPECT_EQ(rdLE32(&bytes[136]), uint32_t(bm->apFrames[0]->rasterInfo.size));
    EXPECT_EQ(rdLE32(&bytes[second + 8]), 60u);  // the raw size
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + second + 12, bytes.end()), noise);

    tBitmap *back = stdBitmap_Load(file.c_str(), 0, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->apFrames[0]->type, STDDISPLAY_VBUFFER_COMPRESSED);
    EXPECT_EQ(back->apFrames[1]->type, STDDISPLAY_VBUFFER_RAW);
    stdBitmap_DeCompress(back);
    EXPECT_EQ(back->storage, STDBITMAP_STORAGE_RAW);
    EXPECT_EQ(back->apFrames[0]->type, STDDISPLAY_VBUFFER_RAW);
    EXPECT_EQ(framePixels(back->apFrames[0]), std::vector<uint8_t>(40 * 40 * 2, 7));
    EXPECT_EQ(framePixels(back->apFrames[1]), noise);
    stdBitmap_Free(back);
    stdBitmap_Free(bm);
}

TEST_F(Bitmaps, ImagesWrittenOneAfterAnotherLoadInTurn) {
    const std::string file = path("two.bm");
    tHostFile f = hs.fileOpen(file.c_str(), "wb+");
    ASSERT_NE(f, nullptr);
    const tColorInfo fmt = formatOfDepth(8);
    tBitmap *a = stdBitmap_New(1, nullptr, STDBITMAP_STORAGE_RLE, 0, &fmt);
    tBitmap *b = stdBitmap_New(1, newPalette(), STDBITMAP_STORAGE_RAW, STDBITMAP_FLAG_PALETTE, &fmt);
    stdBitmap_AddFrame(a, 0, makeFrame(200, 3, fmt, [](int x, int, int) { return uint8_t(x < 150 ? 0xEE : x); }));
    stdBitmap_AddFrame(b, 0, makeFrame(2, 2, fmt, [](int x, int y, int) { return uint8_t(x + 2 * y); }));
    ASSERT_EQ(stdBitmap_AppendToFile(f, a), 1);
    ASSERT_EQ(stdBitmap_AppendToFile(f, b), 1);
    hs.fileClose(f);

    f = hs.fileOpen(file.c_str(), "rb");
    tBitmap *first = stdBitmap_LoadFromFile(f, 0, 0);
    tBitmap *second = stdBitmap_LoadFromFile(f, 0, 0);
    hs.fileClose(f);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(framePixels(first->apFrames[0]), framePixels(a->apFrames[0]));
    EXPECT_EQ(framePixels(second->apFrames[0]), std::vector<uint8_t>({0, 1, 2, 3}));
    EXPECT_EQ(memcmp(second->pPalette, b->pPalette, 768), 0);
    for (tBitmap *bm : {a, b, first, second}) stdBitmap_Free(bm);
}

TEST_F(Bitmaps, EmptyFramesClaimingManyRowsLoadAtOnce) {
    // Zero-width frames of 2^31 - 1 rows, and rows of almost 2 GiB with no
    // height, in every storage: nothing to walk and nothing big to allocate.
    for (const auto &[width, height] : {std::pair<uint32_t, uint32_t>{0, 0x7FFFFFFF}, {0x2AAAAAAA, 0}})
    for (int32_t storage : {0, 1, 3}) {
        std::vector<uint8_t> b = {'B', 'M', ' ', ' '};
        for (uint8_t x : le({70, uint32_t(storage), 0, 1, 0, 0, 0, 1, 24})) b.push_back(x);
        b.resize(128, 0);
        for (uint8_t x : le({width, height})) b.push_back(x);
        if (storage == 3) b.resize(b.size() + 4, 0);
        const std::string file = path("empty.bm");
        writeFile(file, b);
        tBitmap *bm = stdBitmap_Load(file.c_str(), 0, 0);
        ASSERT_NE(bm, nullptr) << storage;
        EXPECT_EQ(bm->apFrames[0]->rasterInfo.height, int32_t(height));
        EXPECT_EQ(bm->apFrames[0]->rasterInfo.size, 0);
        ASSERT_EQ(stdBitmap_Write(file.c_str(), bm), 1);
        EXPECT_EQ(readFile(file), b);
        EXPECT_EQ(stdBitmap_Convert24to16bpp(bm), 1);
        stdBitmap_Free(bm);
    }
}

// ---- records, memory, conversion ---------------------------------------------------------

TEST_F(Bitmaps, CreationAndFrames) {
    const tColorInfo fmt = formatOfDepth(16);
    tBitmap *bm = stdBitmap_New(1, nullptr, 0, 0, &fmt);
    ASSERT_NE(bm, nullptr);
    tVBuffer *frame = makeFrame(64, 64, fmt, [](int, int, int) { return uint8_t(0); });
    ASSERT_TRUE(stdBitmap_AddFrame(bm, 0, frame));
    EXPECT_EQ(stdBitmap_MemUsage(bm), 124u + 8192u);

    // Refusals: a slot outside the table, another format, no frames at all.
    const tColorInfo other = formatOfDepth(24);
    tVBuffer *wrong = makeFrame(2, 2, other, [](int, int, int) { return uint8_t(0); });
    EXPECT_FALSE(stdBitmap_AddFrame(bm, 1, frame));
    EXPECT_FALSE(stdBitmap_AddFrame(bm, -1, frame));
    EXPECT_FALSE(stdBitmap_AddFrame(bm, 0, wrong));
    EXPECT_EQ(assertions,
              std::vector<std::string>({"frameNum >= 0 && (UINT)frameNum < pBitmap->numFrames",
                                        "frameNum >= 0 && (UINT)frameNum < pBitmap->numFrames",
                                        "0==memcmp( &pBitmap->colorInfo, &pFrameToAdd->rasterInfo.colorInfo, "
                                        "sizeof(tColorInfo))"}));
    EXPECT_EQ(bm->apFrames[0], frame);
    stdDisplay_VBufferFree(wrong);
    assertions.clear();
    EXPECT_EQ(stdBitmap_New(0, nullptr, 0, 0, &fmt), nullptr);
    EXPECT_EQ(assertions, std::vector<std::string>({"numFrames > 0"}));
    EXPECT_TRUE(printed("Ran out of memory trying allocate bitmap.\n"));

    // A frame wrapped in a new bitmap, palette copied.
    uint8_t palette[768];
    for (int i = 0; i < 768; i++) palette[i] = uint8_t(255 - i);
    const tColorInfo pal = formatOfDepth(8);
    const tRasterInfo info = raster(3, 2, pal);
    tVBuffer *src = stdDisplay_VBufferNew(&info, 0, 0, palette);
    for (int i = 0; i < 6; i++) src->pPixels[i] = uint8_t(i + 10);
    tBitmap *wrapped = stdBitmap_VBufferToBitmap(src, 0, 0);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped->flags, STDBITMAP_FLAG_PALETTE);
    EXPECT_EQ(wrapped->numFrames, 1u);
    EXPECT_EQ(memcmp(wrapped->pPalette, palette, 768), 0);
    EXPECT_EQ(framePixels(wrapped->apFrames[0]), std::vector<uint8_t>({10, 11, 12, 13, 14, 15}));
    stdBitmap_Free(wrapped);
    stdDisplay_VBufferFree(src);
    stdBitmap_Free(bm);
}

TEST_F(Bitmaps, ColourConversion) {
    const tColorInfo fmt24 = formatOfDepth(24);
    struct Case {
        bool is565;
        uint16_t red, white, mixed;
    } cases[] = {{false, 0x7C00, 0x7FFF, uint16_t((0x84 >> 3) << 10 | (0x42 >> 3) << 5 | (0x21 >> 3))},
                 {true, 0xF800, 0xFFFF, uint16_t((0x84 & 0xF8) << 8 | (0x42 & 0xFC) << 3 | (0x21 >> 3))}};
    for (const Case &c : cases) {
        tBitmap *bm = stdBitmap_New(1, nullptr, 0, STDBITMAP_FLAG_COLORKEY, &fmt24);
        bm->colorKey = 0x0000FF;  // pure blue
        // Pixels as bytes blue, green, red: red, white, a mixture; rows 3 wide.
        const uint8_t px[3][3] = {{0, 0, 255}, {255, 255, 255}, {0x21, 0x42, 0x84}};
        stdBitmap_AddFrame(bm, 0, makeFrame(3, 2, fmt24, [&](int x, int, int i) { return px[x][i % 3]; }));
        ASSERT_EQ(c.is565 ? stdBitmap_Convert24to16bpp565(bm) : stdBitmap_Convert24to16bpp(bm), 1);
        EXPECT_EQ(bm->colorInfo.bpp, 16);
        EXPECT_EQ(bm->colorInfo.greenBPP, c.is565 ? 6 : 5);
        EXPECT_EQ(memcmp(&bm->colorInfo, &bm->apFrames[0]->rasterInfo.colorInfo, sizeof(tColorInfo)), 0);
        const std::vector<uint8_t> out = framePixels(bm->apFrames[0]);
        ASSERT_EQ(out.size(), 12u);
        for (int y = 0; y < 2; y++) {
            EXPECT_EQ(rdLE16(&out[y * 6 + 0]), c.red);
            EXPECT_EQ(rdLE16(&out[y * 6 + 2]), c.white);
            EXPECT_EQ(rdLE16(&out[y * 6 + 4]), c.mixed);
        }
        EXPECT_EQ(bm->colorKey, 0x1Fu);
        // Not 24-bit any more: refused, nothing changes.
        EXPECT_EQ(stdBitmap_Convert24to16bpp(bm), 0);
        stdBitmap_Free(bm);
    }

    // To its own format: nothing changes; between palettes: nothing.
    const tColorInfo fmt16 = formatOfDepth(16);
    tBitmap *bm = stdBitmap_New(1, nullptr, 0, 0, &fmt16);
    tVBuffer *frame = makeFrame(4, 4, fmt16, [](int x, int y, int) { return uint8_t(x * 16 + y); });
    stdBitmap_AddFrame(bm, 0, frame);
    const std::vector<uint8_t> before = framePixels(frame);
    EXPECT_EQ(stdBitmap_ConvertColorFormat(&fmt16, bm), 1);
    EXPECT_EQ(bm->apFrames[0], frame);
    EXPECT_EQ(framePixels(frame), before);
    // 5-6-5 to 5-5-5 through the video buffers, with the key.
    bm->flags = STDBITMAP_FLAG_COLORKEY;
    bm->colorKey = 0xF800;
    const tColorInfo fmt555 = rgbFormat(16, 5, 5, 5, 10, 5, 0);
    EXPECT_EQ(stdBitmap_ConvertColorFormat(&fmt555, bm), 1);
    EXPECT_EQ(memcmp(&bm->colorInfo, &fmt555, sizeof fmt555), 0);
    EXPECT_EQ(memcmp(&bm->apFrames[0]->rasterInfo.colorInfo, &fmt555, sizeof fmt555), 0);
    EXPECT_EQ(bm->colorKey, 0x7C00u);
    // To palette indices: refused with a message, nothing changes.
    const tColorInfo pal = formatOfDepth(8);
    EXPECT_EQ(stdBitmap_ConvertColorFormat(&pal, bm), 0);
    EXPECT_TRUE(printed("Error: Unable to convert a bitmap"));
    EXPECT_EQ(memcmp(&bm->colorInfo, &fmt555, sizeof fmt555), 0);
    stdBitmap_Free(bm);
    EXPECT_TRUE(assertions.empty());
}

// ---- damaged files ---------------------------------------------------------------------

// A valid file to damage: two 8-bit frames (4 x 3 and 2 x 2) of `storage`.
std::vector<uint8_t> goodFile(const std::string &path, int32_t storage, int32_t flags) {
    const tColorInfo fmt = formatOfDepth(8);
    tBitmap *bm = stdBitmap_New(2, (flags & 2) ? newPalette() : nullptr, storage, flags, &fmt);
    stdBitmap_AddFrame(bm, 0, makeFrame(4, 3, fmt, [](int x, int, int) { return uint8_t(x < 3 ? 0xD0 : 1); }));
    stdBitmap_AddFrame(bm, 1, makeFrame(2, 2, fmt, [](int, int, int) { return uint8_t(0); }));
    if (storage == 3) {
        stdBitmap_Compress(bm);
        bm->storage = 3;
    }
    stdBitmap_Write(path.c_str(), bm);
    stdBitmap_Free(bm);
    return readFile(path);
}

TEST_F(Bitmaps, DamagedFilesAreRefused) {
    using Bytes = std::vector<uint8_t>;
    struct Case {
        const char *what;
        int32_t storage;
        int32_t flags;
        void (*damage)(Bytes &);
        const char *message;
    } cases[] = {
        {"signature BM..", 0, 0, [](Bytes &b) { b[2] = 'x'; }, "Error: Bad signature in header of bitmap file.\n"},
        {"version 69", 0, 0, [](Bytes &b) { wrLE32(&b[4], 69); }, "Error: Bad version 69 for bitmap file\n"},
        {"version 71", 0, 0, [](Bytes &b) { wrLE32(&b[4], 71); }, "Error: Bad version 71 for bitmap file\n"},
        {"empty file", 0, 0, [](Bytes &b) { b.clear(); }, "Error: Bitmap file ends early"},
        {"short header", 0, 0, [](Bytes &b) { b.resize(100); }, "Error: Bitmap file ends early"},
        {"storage 2", 0, 0, [](Bytes &b) { wrLE32(&b[8], 2); }, "Error: Bad storage 2 for bitmap file\n"},
        {"depth 12", 0, 0, [](Bytes &b) { wrLE32(&b[36], 12); }, "Error: Bad pixel depth 12 for bitmap file\n"},
        {"no frames", 0, 0, [](Bytes &b) { wrLE32(&b[16], 0); }, "Error: Bad frame count 0 for bitmap file\n"},
        {"4G frames", 0, 0, [](Bytes &b) { wrLE32(&b[16], 0xFFFFFFFF); }, "Error: Bad frame count 4294967295"},
        {"huge frame", 0, 0, [](Bytes &b) { wrLE32(&b[128], 40000), wrLE32(&b[132], 40000); }, "does not fit"},
        {"huge rle frame", 1, 0, [](Bytes &b) { wrLE32(&b[128], 30000), wrLE32(&b[132], 30000); }, "does not fit"},
        {"2G frame", 0, 0, [](Bytes &b) { wrLE32(&b[128], 0x10000), wrLE32(&b[132], 0x10000); }, "does not fit"},
        {"negative width", 0, 0, [](Bytes &b) { wrLE32(&b[128], uint32_t(-4)); }, "does not fit"},
        {"truncated rows", 0, 0, [](Bytes &b) { b.resize(b.size() - 1); }, "Frame 1 of 2x2 does not fit"},
        {"truncated frame header", 0, 0, [](Bytes &b) { b.resize(128 + 8 + 12 + 4); }, "ends early in frame 1"},
        {"truncated palette", 0, 2, [](Bytes &b) { b.resize(b.size() - 1); }, "ends early in its palette"},
        {"rle run over row", 1, 0, [](Bytes &b) { b[136] = 0xC5; }, "Damaged data in frame 0"},
        {"rle run over frame", 1, 0, [](Bytes &b) { b[b.size() - 2] = 0xC5; }, "Damaged data in frame 1"},
        {"rle cut in a run", 1, 0, [](Bytes &b) { b.resize(b.size() - 1); }, "ends early in frame 1"},
        {"lzss length past raw", 3, 0, [](Bytes &b) { wrLE32(&b[136], 13); }, "Damaged data in frame 0"},
        {"lzss length past file", 3, 0, [](Bytes &b) { wrLE32(&b[136], 1 << 30); }, "does not fit"},
        {"lzss huge frame", 3, 0,
         [](Bytes &b) {
             b.resize(128);
             wrLE32(&b[16], 1);
             for (uint8_t x : le({20000, 20000, 8, 0x0601, 0x0203})) b.push_back(x);
         },
         "does not fit"},
        {"lzss damaged", 3, 0,
         [](Bytes &b) {
             // One 4 x 1 frame whose stream opens with a match before the start.
             b.resize(128);
             wrLE32(&b[16], 1);
             for (uint8_t x : le({4, 1, 3})) b.push_back(x);
             for (uint8_t x : {0x00, 0x00, 0x10}) b.push_back(x);
         },
         "Damaged data in frame 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        prints.clear();
        const std::string file = path("bad.bm");
        Bytes bytes = goodFile(file, c.storage, c.flags);
        {
            // The undamaged file loads.
            tBitmap *ok = stdBitmap_Load(file.c_str(), 0, 0);
            ASSERT_NE(ok, nullptr);
            stdBitmap_Free(ok);
        }
        c.damage(bytes);
        writeFile(file, bytes);
        const uint32_t blocks = stdMemory_curState.numBlocks;
        prints.clear();
        EXPECT_EQ(stdBitmap_Load(file.c_str(), 0, 0), nullptr);
        EXPECT_TRUE(printed(c.message)) << (prints.empty() ? "(nothing printed)" : prints.back());
        EXPECT_EQ(stdMemory_curState.numBlocks, blocks);
        // The same through an existing record.
        tBitmap record;
        memset(&record, 0x5A, sizeof record);
        EXPECT_EQ(stdBitmap_LoadEntry(file.c_str(), &record, 0, 0), 0);
        EXPECT_EQ(stdMemory_curState.numBlocks, blocks);
    }
    EXPECT_TRUE(assertions.empty());
}

TEST_F(Bitmaps, FileMessages) {
    const std::string missing = path("missing.bm");
    EXPECT_EQ(stdBitmap_Load(missing.c_str(), 0, 0), nullptr);
    EXPECT_TRUE(printed("Error: Invalid load filename '" + missing + "'.\n"));
    const tColorInfo fmt = formatOfDepth(8);
    tBitmap *bm = stdBitmap_New(1, nullptr, 0, 0, &fmt);
    stdBitmap_AddFrame(bm, 0, makeFrame(1, 1, fmt, [](int, int, int) { return uint8_t(1); }));
    const std::string nowhere = path("no/such/dir.bm");
    EXPECT_EQ(stdBitmap_Write(nowhere.c_str(), bm), 0);
    EXPECT_TRUE(printed("Error: Invalid write filename '" + nowhere + "'.\n"));
    // A writer whose every write falls short.
    tHostServices saved = hs;
    hs.fileWrite = [](tHostFile, const void *, int length) { return length - 1; };
    const std::string file = path("short.bm");
    EXPECT_EQ(stdBitmap_Write(file.c_str(), bm), 0);
    EXPECT_TRUE(printed("Error: Unable to write 128 bytes to file.\n"));
    EXPECT_TRUE(printed("Error writing to file '" + file + "'.\n"));
    hs = saved;
    stdBitmap_Free(bm);
}

}  // namespace
