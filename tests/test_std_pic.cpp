// Softimage PIC pictures: files made here with every packet kind (plain,
// runs, mixed runs with short and 16-bit counts, channels split over
// packets, an alpha channel), round trips through stdPic_Write from 24-bit
// and palettized bitmaps, and damaged files refused with their message and
// nothing left allocated. No program on the system reads or writes this
// format, so the cross-check is the layout the writer must produce, checked
// byte for byte.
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
#include "std/General/stdMemory.h"
#include "std/General/stdPic.h"
#include "std/System/stdDisplay.h"
#include "tests/image_fixtures.h"

namespace {

using namespace imagetest;

void putBE16(Bytes &b, size_t at, int v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

Bytes header(int width, int height) {
    Bytes h(104, 0);
    const uint8_t magic[4] = {0x53, 0x80, 0xF6, 0x34};
    memcpy(h.data(), magic, 4);
    memcpy(&h[88], "PICT", 4);
    putBE16(h, 92, width);
    putBE16(h, 94, height);
    putBE16(h, 100, 3);
    return h;
}

struct PacketLayout {
    uint8_t type;  // 0 plain, 1 runs, 2 mixed
    uint8_t mask;  // red 0x80, green 0x40, blue 0x20, alpha 0x10
};

// The values of one pixel for a packet's channels (alpha is a made-up value).
Bytes values(const uint8_t *rgb, uint8_t mask) {
    Bytes v;
    if (mask & 0x80) v.push_back(rgb[0]);
    if (mask & 0x40) v.push_back(rgb[1]);
    if (mask & 0x20) v.push_back(rgb[2]);
    if (mask & 0x10) v.push_back(0x5A);
    return v;
}

// One packet's part of a row, coded independently of the loader.
Bytes codeRow(const uint8_t *row, int width, const PacketLayout &p, bool longRuns) {
    Bytes out;
    auto px = [&](int x) { return values(row + 3 * x, p.mask); };
    for (int x = 0; x < width;) {
        if (p.type == 0) {
            const Bytes v = px(x++);
            out.insert(out.end(), v.begin(), v.end());
            continue;
        }
        int run = 1;
        while (x + run < width && px(x + run) == px(x) && run < (p.type == 1 ? 255 : 65535)) run++;
        if (p.type == 1) {
            out.push_back(uint8_t(run));
        } else if (run >= 2 && (longRuns || run > 128)) {
            out.push_back(128);
            out.push_back(uint8_t(run >> 8));
            out.push_back(uint8_t(run));
        } else if (run >= 2) {
            out.push_back(uint8_t(run + 127));
        } else {
            // Literals up to the next repeat, at most 128.
            int lit = 1;
            while (x + lit < width && lit < 128 && !(x + lit + 1 < width && px(x + lit) == px(x + lit + 1))) lit++;
            out.push_back(uint8_t(lit - 1));
            for (int k = 0; k < lit; k++) {
                const Bytes v = px(x + k);
                out.insert(out.end(), v.begin(), v.end());
            }
            x += lit;
            continue;
        }
        const Bytes v = px(x);
        out.insert(out.end(), v.begin(), v.end());
        x += run;
    }
    return out;
}

Bytes makePic(int width, int height, const Bytes &rgb, const std::vector<PacketLayout> &packets, bool longRuns) {
    Bytes f = header(width, height);
    for (size_t i = 0; i < packets.size(); i++) {
        f.push_back(i + 1 < packets.size() ? 1 : 0);
        f.push_back(8);
        f.push_back(packets[i].type);
        f.push_back(packets[i].mask);
    }
    for (int y = 0; y < height; y++)
        for (const PacketLayout &p : packets) {
            const Bytes r = codeRow(&rgb[size_t(y) * width * 3], width, p, longRuns);
            f.insert(f.end(), r.begin(), r.end());
        }
    return f;
}

Bytes pattern(int width, int height, int seed) {
    Bytes p(size_t(width) * height * 3);
    uint32_t s = uint32_t(seed) * 2654435761u + 3;
    for (size_t i = 0; i < p.size() / 3; i++) {
        s = s * 1103515245u + 12345u;
        const bool noisy = (i / 6) % 2;
        for (int k = 0; k < 3; k++) p[3 * i + k] = uint8_t(noisy ? (s >> (8 + 4 * k)) : (i / 11) * (k + 1));
    }
    return p;
}

// A 24-bit frame's pixels as red, green, blue, each read as a little-endian
// value and taken apart where the frame's colour record puts the components.
Bytes framePixels(tVBuffer *frame) {
    Bytes out;
    const tColorInfo &c = frame->rasterInfo.colorInfo;
    for (int y = 0; y < frame->rasterInfo.height; y++) {
        const uint8_t *row = frame->pPixels + size_t(y) * frame->rasterInfo.pitch;
        for (int x = 0; x < frame->rasterInfo.width; x++) {
            const uint32_t v = row[3 * x] | uint32_t(row[3 * x + 1]) << 8 | uint32_t(row[3 * x + 2]) << 16;
            out.push_back(uint8_t(v >> c.redPosShift));
            out.push_back(uint8_t(v >> c.greenPosShift));
            out.push_back(uint8_t(v >> c.bluePosShift));
        }
    }
    return out;
}

struct Pic : StdTest {
    Pic() : StdTest("/tmp/test_std_pic_XXXXXX", Asserts::kIgnore, false) {}
};

TEST_F(Pic, LoadsEveryPacketKind) {
    struct Case {
        const char *what;
        int width, height;
        std::vector<PacketLayout> packets;
        bool longRuns;
    } cases[] = {
        {"plain rgb", 5, 3, {{0, 0xE0}}, false},
        {"mixed rgb", 40, 7, {{2, 0xE0}}, false},
        {"mixed rgb, 16-bit counts", 300, 2, {{2, 0xE0}}, true},
        {"runs rgb", 33, 4, {{1, 0xE0}}, false},
        {"mixed rgb, plain alpha", 9, 9, {{2, 0xE0}, {0, 0x10}}, false},
        {"rgba in one packet", 6, 5, {{2, 0xF0}}, false},
        {"one packet per channel", 17, 3, {{0, 0x20}, {1, 0x80}, {2, 0x40}}, false},
        {"1 x 1", 1, 1, {{2, 0xE0}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes rgb = pattern(c.width, c.height, c.width);
        writeFile(path("a.pic"), makePic(c.width, c.height, rgb, c.packets, c.longRuns));
        tBitmap *bm = stdPic_Load(path("a.pic").c_str(), 0, 0);
        ASSERT_NE(bm, nullptr) << (prints.empty() ? "" : prints.back());
        EXPECT_STREQ(bm->name, "a.pic");
        EXPECT_EQ(bm->flags, 0);
        EXPECT_EQ(bm->pPalette, nullptr);
        EXPECT_EQ(bm->colorInfo.colorMode, STDCOLOR_RGB);
        EXPECT_EQ(bm->colorInfo.bpp, 24);
        EXPECT_EQ(bm->colorInfo.redPosShift, 16);
        EXPECT_EQ(bm->colorInfo.bluePosShift, 0);
        ASSERT_EQ(bm->apFrames[0]->rasterInfo.width, c.width);
        ASSERT_EQ(bm->apFrames[0]->rasterInfo.height, c.height);
        EXPECT_EQ(framePixels(bm->apFrames[0]), rgb);
        stdBitmap_Free(bm);
    }
}

TEST_F(Pic, WrittenFilesHaveThePicLayoutAndReadBack) {
    const int width = 7, height = 4;
    const Bytes rgb = pattern(width, height, 5);
    tColorInfo c{};
    c.colorMode = STDCOLOR_RGB;
    c.bpp = 24;
    c.redBPP = c.greenBPP = c.blueBPP = 8;
    c.redPosShift = 16;
    c.greenPosShift = 8;
    tBitmap *bm = stdBitmap_New(1, nullptr, 0, 0, &c);
    tRasterInfo info{};
    info.width = width;
    info.height = height;
    info.colorInfo = c;
    tVBuffer *v = stdDisplay_VBufferNew(&info, 0, 0, nullptr);
    for (int y = 0; y < height; y++)  // blue, green, red in memory
        for (int x = 0; x < width; x++)
            for (int k = 0; k < 3; k++)
                v->pPixels[size_t(y) * v->rasterInfo.pitch + 3 * x + k] = rgb[(size_t(y) * width + x) * 3 + 2 - k];
    stdBitmap_AddFrame(bm, 0, v);
    ASSERT_EQ(stdPic_Write(path("w.pic").c_str(), bm), 1);
    const Bytes f = readFile(path("w.pic"));
    // Header, one plain red-green-blue packet, the rows top first.
    Bytes want = header(width, height);
    const uint8_t version[4] = {0x40, 0x6D, 0x70, 0xA4};  // 3.71
    const uint8_t ratio[4] = {0x3F, 0x80, 0x00, 0x00};    // 1.0
    memcpy(&want[4], version, 4);
    memcpy(&want[96], ratio, 4);
    const uint8_t packet[4] = {0, 8, 0, 0xE0};
    want.insert(want.end(), packet, packet + 4);
    want.insert(want.end(), rgb.begin(), rgb.end());
    EXPECT_EQ(f, want);
    tBitmap *back = stdPic_Load(path("w.pic").c_str(), 0, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(framePixels(back->apFrames[0]), rgb);
    stdBitmap_Free(back);
    // A compressed frame writes the same file.
    stdBitmap_Compress(bm);
    ASSERT_EQ(stdPic_Write(path("c.pic").c_str(), bm), 1);
    EXPECT_EQ(readFile(path("c.pic")), f);
    stdBitmap_Free(bm);
}

TEST_F(Pic, PalettizedBitmapsAreWrittenThroughTheirPalette) {
    auto *pal = static_cast<uint8_t *>(stdMemory_Malloc(768, __FILE__, __LINE__));
    for (int i = 0; i < 768; i++) pal[i] = uint8_t(i * 5 + 1);
    tColorInfo c{};
    c.colorMode = STDCOLOR_PAL;
    c.bpp = 8;
    tBitmap *bm = stdBitmap_New(1, pal, 0, STDBITMAP_FLAG_PALETTE, &c);
    tRasterInfo info{};
    info.width = 3;
    info.height = 2;
    info.colorInfo = c;
    tVBuffer *v = stdDisplay_VBufferNew(&info, 0, 0, nullptr);
    const uint8_t idx[6] = {0, 1, 255, 7, 7, 100};
    for (int y = 0; y < 2; y++) memcpy(v->pPixels + size_t(y) * v->rasterInfo.pitch, idx + 3 * y, 3);
    stdBitmap_AddFrame(bm, 0, v);
    ASSERT_EQ(stdPic_Write(path("p.pic").c_str(), bm), 1);
    tBitmap *back = stdPic_Load(path("p.pic").c_str(), 0, 0);
    ASSERT_NE(back, nullptr);
    Bytes want;
    for (uint8_t i : idx) want.insert(want.end(), pal + 3 * i, pal + 3 * i + 3);
    EXPECT_EQ(framePixels(back->apFrames[0]), want);
    stdBitmap_Free(back);
    prints.clear();
    EXPECT_EQ(stdPic_Write((dir + "/no/such.pic").c_str(), bm), 0);
    EXPECT_TRUE(printed("Unable to open file '" + dir + "/no/such.pic' for writing.\n"));
    stdBitmap_Free(bm);
}

TEST_F(Pic, DamagedFilesAreRefusedWithTheirMessage) {
    const int width = 12, height = 5;
    const Bytes rgb = pattern(width, height, 2);
    const Bytes good = makePic(width, height, rgb, {{2, 0xE0}, {0, 0x10}}, false);
    auto with = [&](size_t at, uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    const std::string damaged = "Error: Damaged PIC data in '" + path("bad.pic") + "'.\n";
    struct Case {
        const char *what;
        Bytes file;
        std::string message;
    } cases[] = {
        {"short header", Bytes(good.begin(), good.begin() + 103), "Error: Cannot read file's header.\n"},
        {"bad magic", with(1, 0x81), "Error: File's header does not contain PIC magic number.\n"},
        {"no PICT", with(88, 'X'), "Error: File's info header is missing PICT.  The file may not be a PIC.\n"},
        {"packets run past the end", [&] { Bytes b(good.begin(), good.begin() + 110); b[108] = 1; return b; }(),
         "Error: Cannot read channel info.\n"},
        {"16-bit channel", with(105, 16), "Error: Can't read PIC channel that's not 8bpp!\n"},
        {"unknown packet type", with(106, 3), damaged},
        {"zero width", [&] { Bytes b = with(92, 0); b[93] = 0; return b; }(), damaged},
        {"huge picture from a small file", [&] { Bytes b = with(92, 0xFF); b[94] = 0xFF; return b; }(), damaged},
        {"run past its row", with(112, 0xFF), damaged},
        {"zero count in a 16-bit run", [&] {
             Bytes b = good;
             const uint8_t run0[3] = {128, 0, 0};
             memcpy(&b[112], run0, 3);
             return b;
         }(), damaged},
        {"truncated data", Bytes(good.begin(), good.end() - 5), damaged},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        prints.clear();
        writeFile(path("bad.pic"), c.file);
        EXPECT_EQ(stdPic_Load(path("bad.pic").c_str(), 0, 0), nullptr);
        EXPECT_TRUE(printed(c.message)) << (prints.empty() ? "" : prints.back());
        EXPECT_EQ(stdMemory_curState.numBlocks, blocksBefore);
    }
    prints.clear();
    EXPECT_EQ(stdPic_Load(path("missing.pic").c_str(), 0, 0), nullptr);
    EXPECT_TRUE(printed("Error: Invalid filename '" + path("missing.pic") + "'."));
}

}  // namespace
