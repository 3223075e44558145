// GIF pictures: files made here by a plain literal-code writer (every layout
// the loader meets: code sizes, interlace, extensions, local tables), round
// trips through stdGif_Write, damaged files refused with their message and
// nothing left allocated, and cross-checks with netpbm and ImageMagick in
// both directions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "port/port.h"
#include "std/General/std.h"
#include "std/General/stdGif.h"
#include "std/General/stdMemory.h"
#include "std/System/stdDisplay.h"
#include "tests/image_fixtures.h"

namespace {

using namespace imagetest;

// ---- a plain GIF writer for fixtures: literal codes only -----------------------------

struct BitWriter {
    Bytes data;
    // Bits not yet written, lowest first. Between calls of put fewer than 8 are left, so even a
    // 12-bit code makes 19 at most and fits the 32 bits.
    uint32_t acc = 0;
    int n = 0;
    // Puts the code above the bits already waiting and sends out whole bytes from the bottom, the
    // bit order GIF uses. After put(256, 9) the byte 0x00 is out and one bit, a 1, waits; put(5,
    // 9) then makes acc 11 and sends 0x0B, with two zero bits left. The code is not masked, so it
    // must be below 1 << bits or it would spoil the bits of the next one.
    void put(int code, int bits) {
        acc |= uint32_t(code) << n;
        n += bits;
        while (n >= 8) {
            data.push_back(uint8_t(acc));
            acc >>= 8;
            n -= 8;
        }
    }
    // Must come after the last put: up to 7 bits may still wait in acc, and they go out as a last
    // byte with zeros on top.
    void finish() {
        if (n > 0) data.push_back(uint8_t(acc));
        acc = 0;
        n = 0;
    }
};

// What makeGif is to write. The flags are independent of each other, except that lowerCase decides
// the signature even when extension is set.
struct GifLayout {
    int width, height;
    int minBits;          // LZW minimum code size; pixel values stay below 1 << minBits
    bool interlaced;
    bool extension;       // a graphic control extension (GIF89a) before the image
    bool localTable;      // a local table replacing the global one
    bool lowerCase;       // "gif89a"
};

// The LZW codes of `stored` (pixels in file order) as literals, tracking the
// code width as a decoder does; a clear code now and then.
Bytes literalCodes(const Bytes &stored, int minBits, std::vector<int> *codesOut = nullptr) {
    BitWriter w;
    // The first code after the pixel values is the clear code, the next one ends the stream, and
    // table entries begin at clear + 2. For minBits 8 these are 256, 257 and 258, written with 9
    // bits at first.
    const int clear = 1 << minBits;
    int bits = minBits + 1, next = clear + 2;
    bool first = true;
    w.put(clear, bits);
    for (size_t i = 0; i < stored.size(); i++) {
        if (i > 0 && i % 1000 == 0) {  // exercise clear codes mid-stream
            // The clear code still goes out at the old width, because a decoder changes its width
            // only after reading it. It also keeps the table small: with minBits 8, next gets no
            // further than 258 + 999 = 1257, so codes stay within 11 bits.
            w.put(clear, bits);
            bits = minBits + 1;
            next = clear + 2;
            first = true;
        }
        w.put(stored[i], bits);
        if (codesOut) codesOut->push_back(stored[i]);
        // A decoder adds one entry for each code except the first after a clear, which has no
        // earlier string to extend. No entry is ever used here, but the count must be kept, or the
        // widths would drift apart. With minBits 2, next starts at 6 and the third pixel brings it
        // to 8, so the fourth pixel is written with 4 bits instead of 3.
        if (!first && next < 4096) {
            next++;
            if (next >= (1 << bits) && bits < 12) bits++;
        }
        first = false;
    }
    w.put(clear + 1, bits);
    w.finish();
    return w.data;
}

// GIF stores its 16-bit fields low byte first: 300 becomes 0x2C, 0x01.
void putLE16(Bytes &b, int v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// Cuts the code stream into the blocks GIF wants, each led by its length in one byte, hence 255 at
// most. 600 bytes become blocks of 255, 255 and 90, and a zero length ends the chain. Empty data
// gives the zero alone.
Bytes subBlocks(const Bytes &data) {
    Bytes out;
    for (size_t i = 0; i < data.size(); i += 255) {
        const size_t n = std::min<size_t>(255, data.size() - i);
        out.push_back(uint8_t(n));
        out.insert(out.end(), data.begin() + long(i), data.begin() + long(i + n));
    }
    out.push_back(0);
    return out;
}

// The seed shifts every byte, so a test can tell which table was loaded: seed 1 starts 1, 12, 23
// and seed 77 starts 77, 88, 99.
Bytes table(int entries, int seed) {
    Bytes t;
    for (int i = 0; i < entries * 3; i++) t.push_back(uint8_t(i * 11 + seed));
    return t;
}

// A GIF file of the picture (rows top first) laid out as asked.
Bytes makeGif(const GifLayout &l, const Bytes &pixels, const Bytes *codesOverride = nullptr) {
    const std::string sig = l.lowerCase ? "gif89a" : (l.extension ? "GIF89a" : "GIF87a");
    Bytes f(sig.begin(), sig.end());
    putLE16(f, l.width);
    putLE16(f, l.height);
    // The format stores the table size as this exponent: minBits 8 gives 7 and 2 << 7 = 256
    // entries. Each possible pixel value thus has a colour.
    const int sizeBits = std::max(l.minBits, 1) - 1;  // table of 2 << sizeBits entries
    f.push_back(uint8_t(0x80 | sizeBits));
    f.push_back(0);
    f.push_back(0);
    const Bytes global = table(2 << sizeBits, 1);
    f.insert(f.end(), global.begin(), global.end());
    if (l.extension) {
        // The control block names colour 3 as transparent, yet the tests expect pixels of value 3
        // back unchanged. With the comment after it, 18 bytes are added here, and the damaged-file
        // test counts on that number for its offsets.
        const uint8_t gce[] = {'!', 0xF9, 4, 1, 10, 0, 3, 0};
        f.insert(f.end(), gce, gce + sizeof gce);
        // The comment is split into blocks of 3 and 2 bytes, so a reader has to follow the chain
        // to its zero and cannot skip just one block.
        const uint8_t comment[] = {'!', 0xFE, 3, 'a', 'b', 'c', 2, 'd', 'e', 0};
        f.insert(f.end(), comment, comment + sizeof comment);
    }
    f.push_back(',');
    putLE16(f, 0);
    putLE16(f, 0);
    putLE16(f, l.width);
    putLE16(f, l.height);
    // Bit 0x40 marks interlaced rows; 0x80 announces a local table, with its size exponent in the
    // low bits as in the header.
    f.push_back(uint8_t((l.interlaced ? 0x40 : 0) | (l.localTable ? 0x80 | sizeBits : 0)));
    if (l.localTable) {
        const Bytes local = table(2 << sizeBits, 77);
        f.insert(f.end(), local.begin(), local.end());
    }
    f.push_back(uint8_t(l.minBits));
    // Rows in file order.
    Bytes stored;
    if (l.interlaced) {
        // The four interlace passes. For 11 rows the file order is 0, 8, then 4, then 2, 6, 10,
        // then 1, 3, 5, 7, 9. A picture of one row has rows in the first pass only.
        const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int p = 0; p < 4; p++)
            for (int y = start[p]; y < l.height; y += step[p])
                stored.insert(stored.end(), pixels.begin() + long(y) * l.width, pixels.begin() + long(y + 1) * l.width);
    } else {
        stored = pixels;
    }
    // With an override the pixels no longer matter to the file, while the header and descriptor
    // stay valid. That is how a damaged code stream is put into an otherwise good file.
    const Bytes codes = codesOverride ? *codesOverride : literalCodes(stored, l.minBits);
    const Bytes blocks = subBlocks(codes);
    f.insert(f.end(), blocks.begin(), blocks.end());
    f.push_back(';');
    return f;
}

// Gathers the rows without padding: pitch leads from row to row, but only width bytes of each are
// taken, so the result compares directly with the fixture's pixels.
Bytes framePixels(tVBuffer *frame) {
    Bytes out;
    for (int y = 0; y < frame->rasterInfo.height; y++) {
        const uint8_t *row = frame->pPixels + size_t(y) * frame->rasterInfo.pitch;
        out.insert(out.end(), row, row + frame->rasterInfo.width);
    }
    return out;
}

// The same arguments give the same picture each time, with all pixels below values. Of every 21
// pixels the first 7 are noise, and the other 14 follow i / 5, which makes runs of up to five
// equal pixels. With values 1 the whole picture is zero.
Bytes pattern(int width, int height, int values, int seed) {
    Bytes p(size_t(width) * height);
    uint32_t s = uint32_t(seed) * 2654435761u + 1;
    for (size_t i = 0; i < p.size(); i++) {
        // This steps for run pixels too, so the noise depends on the position alone. The noise is
        // taken from bit 16 upwards, since the low bits of such a generator repeat after a short
        // period.
        s = s * 1103515245u + 12345u;
        // Runs and noise, so that the writer's strings grow and repeat.
        p[i] = uint8_t(((i / 7) % 3 == 0 ? (s >> 16) : (i / 5)) % unsigned(values));
    }
    return p;
}

// A palettized bitmap of the picture, with a palette of distinct colours.
tBitmap *makeBitmap(int width, int height, const Bytes &pixels) {
    // Red equals the index, so no two of the 256 colours are the same and a wrong index shows up
    // as a wrong colour.
    Picture p{width, height, 8, pixels, Bytes(768)};
    for (int i = 0; i < 256; i++) {
        p.palette[3 * i] = uint8_t(i);
        p.palette[3 * i + 1] = uint8_t(255 - i);
        p.palette[3 * i + 2] = uint8_t(i * 37);
    }
    return toBitmap(p);
}

struct Gif : StdTest {
    Gif() : StdTest("/tmp/test_std_gif_XXXXXX", Asserts::kIgnore, false) {}
};

// ---- reading -------------------------------------------------------------------------

TEST_F(Gif, LoadsEveryLayout) {
    const GifLayout cases[] = {
        {1, 1, 8, false, false, false, false},   {3, 2, 2, false, false, false, false},
        {17, 9, 4, false, true, false, false},   {16, 16, 8, true, false, false, false},
        {5, 11, 3, true, true, true, false},     {64, 40, 8, false, false, true, true},
        {7, 1, 1, true, false, false, false},    {200, 150, 8, true, true, false, false},
    };
    for (const GifLayout &l : cases) {
        SCOPED_TRACE(testing::Message() << l.width << "x" << l.height << " minBits " << l.minBits << " interlaced "
                                        << l.interlaced << " ext " << l.extension << " local " << l.localTable);
        // Values stay below 1 << minBits, so every pixel is a literal code and none collides with
        // the clear or end code.
        const Bytes pixels = pattern(l.width, l.height, 1 << l.minBits, l.width);
        writeFile(path("a.gif"), makeGif(l, pixels));
        tBitmap *bm = stdGif_Load(path("a.gif").c_str(), 0, 0);
        ASSERT_NE(bm, nullptr) << (prints.empty() ? "" : prints.back());
        EXPECT_STREQ(bm->name, "a.gif");
        EXPECT_EQ(bm->numFrames, 1u);
        EXPECT_EQ(bm->storage, 0);
        EXPECT_EQ(bm->flags, STDBITMAP_FLAG_PALETTE);
        EXPECT_EQ(bm->colorInfo.colorMode, STDCOLOR_PAL);
        EXPECT_EQ(bm->colorInfo.bpp, 8);
        ASSERT_EQ(bm->apFrames[0]->rasterInfo.width, l.width);
        ASSERT_EQ(bm->apFrames[0]->rasterInfo.height, l.height);
        EXPECT_EQ(framePixels(bm->apFrames[0]), pixels);
        // The table that applies fills the first entries, the rest is zero.
        const int entries = 2 << (std::max(l.minBits, 1) - 1);
        // For minBits 4 this is 16 entries, so 48 bytes must match and bytes 48 to 767 must be
        // zero.
        const Bytes want = table(entries, l.localTable ? 77 : 1);
        ASSERT_NE(bm->pPalette, nullptr);
        EXPECT_EQ(Bytes(bm->pPalette, bm->pPalette + want.size()), want);
        for (int i = int(want.size()); i < 768; i++) ASSERT_EQ(bm->pPalette[i], 0) << i;
        stdBitmap_Free(bm);
    }
}

// ---- round trips -----------------------------------------------------------------------

TEST_F(Gif, WrittenPicturesReadBackWithTheirPixelsAndPalette) {
    struct Case {
        int width, height, values, seed;
    } cases[] = {{1, 1, 256, 1}, {3, 5, 2, 2}, {31, 7, 16, 3}, {256, 256, 256, 4}, {640, 48, 200, 5}, {100, 100, 1, 6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " values " << c.values);
        const Bytes pixels = pattern(c.width, c.height, c.values, c.seed);
        tBitmap *bm = makeBitmap(c.width, c.height, pixels);
        ASSERT_EQ(stdGif_Write(path("w.gif").c_str(), bm), 1);
        const Bytes file = readFile(path("w.gif"));
        // The least a file can hold before its code data: 13 bytes of header, a full table of 256
        // colours and a 10-byte image descriptor.
        ASSERT_GT(file.size(), 13u + 768u + 10u);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF89a");
        // 0x80 says a global table follows, the low bits 7 give it 2 << 7 = 256 entries, and 0x70
        // is the colour resolution field at its highest.
        EXPECT_EQ(file[10], 0xF7);
        EXPECT_EQ(file.back(), ';');
        tBitmap *back = stdGif_Load(path("w.gif").c_str(), 0, 0);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(framePixels(back->apFrames[0]), pixels);
        EXPECT_EQ(memcmp(back->pPalette, bm->pPalette, 768), 0);
        stdBitmap_Free(back);
        // A compressed frame is written with the same pixels.
        stdBitmap_Compress(bm);
        ASSERT_EQ(stdGif_Write(path("c.gif").c_str(), bm), 1);
        // The whole file must be equal, not just the pixels, so compressing the frame in memory
        // may not influence the output at all.
        EXPECT_EQ(readFile(path("c.gif")), file);
        stdBitmap_Free(bm);
    }
}

TEST_F(Gif, WriterRefusesWhatGifCannotHold) {
    tColorInfo c{};
    c.colorMode = STDCOLOR_RGB;
    c.bpp = 16;
    c.redBPP = 5;
    c.greenBPP = 6;
    c.blueBPP = 5;
    tBitmap *bm = stdBitmap_New(1, nullptr, 0, 0, &c);
    tRasterInfo info{};
    info.width = 4;
    info.height = 4;
    info.colorInfo = c;
    stdBitmap_AddFrame(bm, 0, stdDisplay_VBufferNew(&info, 0, 0, nullptr));
    EXPECT_EQ(stdGif_Write(path("x.gif").c_str(), bm), 0);
    EXPECT_TRUE(printed("Only 8-bit palettized"));
    stdBitmap_Free(bm);
    // A bitmap without a palette is written with a grey ramp.
    const Bytes pixels = pattern(4, 4, 256, 9);
    bm = makeBitmap(4, 4, pixels);
    // The palette flag is cleared along with the pointer, so that the bitmap does not claim a
    // palette it no longer has.
    stdMemory_Free(bm->pPalette);
    bm->pPalette = nullptr;
    bm->flags = 0;
    ASSERT_EQ(stdGif_Write(path("g.gif").c_str(), bm), 1);
    tBitmap *back = stdGif_Load(path("g.gif").c_str(), 0, 0);
    ASSERT_NE(back, nullptr);
    // In a grey ramp entry 200 has 200 in each channel; bytes 600 and 602 are its red and blue.
    EXPECT_EQ(back->pPalette[3 * 200], 200);
    EXPECT_EQ(back->pPalette[3 * 200 + 2], 200);
    stdBitmap_Free(back);
    // Forget earlier messages, so that the check below can only be met by this write.
    prints.clear();
    EXPECT_EQ(stdGif_Write((dir + "/no/such/dir.gif").c_str(), bm), 0);
    EXPECT_TRUE(printed("Error: Invalid filename '" + dir + "/no/such/dir.gif'."));
    stdBitmap_Free(bm);
}

// ---- damaged files ---------------------------------------------------------------------

TEST_F(Gif, DamagedFilesAreRefusedWithTheirMessage) {
    const GifLayout l{12, 10, 8, false, true, false, false};
    const Bytes pixels = pattern(12, 10, 256, 3);
    const Bytes good = makeGif(l, pixels);
    // This comes to 810, the place of the first block's length byte. The offsets below count from
    // here: the code size is at 809 and the image descriptor begins at 799, with the width at 804
    // and the height at 806. Any change to the extensions in makeGif moves them all.
    const size_t codesAt = 13 + 768 + 8 + 10 + 10 + 1;  // header, table, extensions, descriptor, code size
    struct Case {
        const char *what;
        Bytes file;
    };
    std::vector<Case> cases;
    // Returns a copy of the good file with one byte replaced, so each case has a single damage and
    // good stays intact for the next.
    auto with = [&](size_t at, uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    cases.push_back({"bad signature", with(0, 'J')});
    cases.push_back({"zero width", [&] { Bytes b = with(codesAt - 1 - 10 + 5, 0); b[codesAt - 1 - 10 + 6] = 0; return b; }()});
    // Width and height both become 65535, over four thousand million pixels, in a file of less
    // than a thousand bytes. The load has to fail with the usual message.
    cases.push_back({"huge picture from a small file", [&] {
                         Bytes b = with(codesAt - 1 - 10 + 5, 0xFF);
                         b[codesAt - 1 - 10 + 6] = 0xFF;
                         b[codesAt - 1 - 10 + 7] = 0xFF;
                         b[codesAt - 1 - 10 + 8] = 0xFF;
                         return b;
                     }()});
    cases.push_back({"code size 9", with(codesAt - 1, 9)});
    cases.push_back({"no image separator", with(13 + 768 + 18, ';')});
    // The control block's length goes from 4 to 250. Its data starts at 784 and would end at 1034,
    // while the file has only 951 bytes.
    cases.push_back({"extension running past the end", with(13 + 768 + 2, 250)});
    {
        // A code far beyond the table right after the first pixel.
        BitWriter w;
        w.put(256, 9);
        w.put(5, 9);
        // After the clear code and one pixel, the next free entry is 258, so 400 cannot stand for
        // any string yet.
        w.put(400, 9);
        w.finish();
        cases.push_back({"code outside the table", makeGif(l, pixels, &w.data)});
        BitWriter v;
        v.put(256, 9);
        // Right after a clear only the 256 pixel values exist as strings, so 300 has nothing to
        // refer to.
        v.put(300, 9);
        v.finish();
        cases.push_back({"first code not a pixel", makeGif(l, pixels, &v.data)});
        BitWriter e;
        e.put(256, 9);
        e.put(5, 9);
        // Code 257 ends the stream after one of the 120 pixels.
        e.put(257, 9);
        e.finish();
        cases.push_back({"end code before the last pixel", makeGif(l, pixels, &e.data)});
    }
    // The cuts fall in an empty file, the signature, the header, the colour table (400 and half
    // the size, 475), just before the code data, and in the last codes. Taking off 6 bytes removes
    // the trailer, the closing zero and four code bytes, so real pixels are lost.
    for (size_t cut : {size_t(0), size_t(5), size_t(12), size_t(400), codesAt, good.size() / 2, good.size() - 6})
        cases.push_back({"truncated", Bytes(good.begin(), good.begin() + long(cut))});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        prints.clear();
        writeFile(path("bad.gif"), c.file);
        EXPECT_EQ(stdGif_Load(path("bad.gif").c_str(), 0, 0), nullptr);
        EXPECT_TRUE(printed("Error: Invalid format for '" + path("bad.gif") + "'")) << (prints.empty() ? "" : prints.back());
        // A refused load must have given back every block it took, or the count stays above the
        // one from before.
        EXPECT_EQ(stdMemory_curState.numBlocks, blocksBefore);
    }
    // Every pixel is there when only the last block's end and
    // the trailer are missing: that loads, as other readers load it.
    writeFile(path("short.gif"), Bytes(good.begin(), good.end() - 2));
    tBitmap *bm = stdGif_Load(path("short.gif").c_str(), 0, 0);
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(framePixels(bm->apFrames[0]), pixels);
    stdBitmap_Free(bm);
    prints.clear();
    EXPECT_EQ(stdGif_Load(path("missing.gif").c_str(), 0, 0), nullptr);
    EXPECT_TRUE(printed("Error: Invalid filename '" + path("missing.gif") + "'."));
}

// ---- cross-checks with netpbm and ImageMagick ----------------------------------------------

struct Tool {
    const char *name;     // the program that must be present
    const char *toGif;    // PPM in.ppm -> GIF out.gif
    const char *fromGif;  // GIF in.gif -> PPM out.ppm
};
const Tool kTools[] = {
    {"ppmtogif", "ppmtogif '%s' > '%s' 2>/dev/null", "giftopnm '%s' > '%s' 2>/dev/null"},
    {"ppmtogif", "ppmtogif -interlace '%s' > '%s' 2>/dev/null", nullptr},
    {"convert", "convert '%s' '%s'", "convert '%s' ppm:'%s'"},
};

// The pattern must hold exactly two %s, the input file first and the output file second. The
// parameter hides the function pattern inside this body.
std::string command(const char *pattern, const std::string &a, const std::string &b) {
    char buf[2048];
    snprintf(buf, sizeof buf, pattern, a.c_str(), b.c_str());
    return buf;
}

TEST_F(Gif, OtherProgramsReadWhatIsWrittenHere) {
    for (const Tool &t : kTools) {
        if (!t.fromGif) continue;
        SCOPED_TRACE(t.name);
        if (!haveTool(t.name)) GTEST_SKIP() << t.name << " is not installed";
        const int width = 97, height = 61;
        const Bytes pixels = pattern(width, height, 256, 11);
        tBitmap *bm = makeBitmap(width, height, pixels);
        ASSERT_EQ(stdGif_Write(path("ours.gif").c_str(), bm), 1);
        ASSERT_EQ(system(command(t.fromGif, path("ours.gif"), path("theirs.ppm")).c_str()), 0);
        int w = 0, h = 0;
        Bytes rgb;
        ASSERT_TRUE(readPpm(path("theirs.ppm"), w, h, rgb));
        ASSERT_EQ(w, width);
        ASSERT_EQ(h, height);
        // A PPM holds colours and no indices, so each pixel is looked up in the palette that was
        // written.
        for (size_t i = 0; i < pixels.size(); i++)
            for (int k = 0; k < 3; k++) ASSERT_EQ(rgb[3 * i + k], bm->pPalette[3 * pixels[i] + k]) << "pixel " << i;
        stdBitmap_Free(bm);
    }
}

TEST_F(Gif, PicturesOtherProgramsWriteReadHere) {
    for (const Tool &t : kTools) {
        SCOPED_TRACE(t.toGif);
        if (!haveTool(t.name)) GTEST_SKIP() << t.name << " is not installed";
        const int width = 83, height = 45;
        // Up to 200 colours, in runs and noise.
        const Bytes index = pattern(width, height, 200, 13);
        Bytes rgb(index.size() * 3);
        // Green alone differs for each index, so different indices never share a colour. With at
        // most 200 colours the picture fits a GIF table and no program needs to reduce it.
        for (size_t i = 0; i < index.size(); i++) {
            rgb[3 * i] = uint8_t(index[i] * 5);
            rgb[3 * i + 1] = uint8_t(255 - index[i]);
            rgb[3 * i + 2] = uint8_t((index[i] * 91) & 0xFF);
        }
        writePpm(path("in.ppm"), width, height, rgb);
        ASSERT_EQ(system(command(t.toGif, path("in.ppm"), path("theirs.gif")).c_str()), 0);
        tBitmap *bm = stdGif_Load(path("theirs.gif").c_str(), 0, 0);
        ASSERT_NE(bm, nullptr) << (prints.empty() ? "" : prints.back());
        ASSERT_EQ(bm->apFrames[0]->rasterInfo.width, width);
        ASSERT_EQ(bm->apFrames[0]->rasterInfo.height, height);
        const Bytes got = framePixels(bm->apFrames[0]);
        // The other program may order its colour table as it likes, so indices are not comparable;
        // the colour each one leads to must match the source.
        for (size_t i = 0; i < got.size(); i++)
            for (int k = 0; k < 3; k++) ASSERT_EQ(bm->pPalette[3 * got[i] + k], rgb[3 * i + k]) << "pixel " << i;
        stdBitmap_Free(bm);
    }
}

}  // namespace
