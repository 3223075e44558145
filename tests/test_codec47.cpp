// The block decoder: glyphs, vectors, every method, sequence and rotation
// rules, the hand-over to the blit and behaviour on damaged data. Objects are
// built in code, a few bytes each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "kwint/a_block.h"
#include "kwint/container.h"
#include "base/byteorder.h"
#include "kwint/d_block.h"
#include "tools/common/movie_writer.h"
#include "kwint/vokhost.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Codec {
    int16_t sequence = 0;
    uint8_t method = 2;
    uint8_t rotation = 1;
    uint8_t colors[4] = {0xC0, 0xC1, 0xC2, 0xC3};
    uint8_t keyFill = 0x11;
    uint8_t deltaFill = 0x22;
    int32_t decodedSize = 0;
    const Bytes *table = nullptr;  // packed blending table, when one follows
};

Bytes codecData(const Codec &c, const Bytes &data) {
    tKwBlockHeader h = {};
    h.sequence = int16_t(c.sequence);
    h.method = c.method;
    h.rotation = c.rotation;
    h.flags = c.table ? 1 : 0;
    memcpy(h.colors, c.colors, 4);
    h.keyFill = c.keyFill;
    h.deltaFill = c.deltaFill;
    h.decodedSize = c.decodedSize;
    Bytes d(KW_BLOCK_HEADER_SIZE, 0);
    kwWriteBlockHeader(d.data(), h);
    if (c.table) d.insert(d.end(), c.table->begin(), c.table->end());
    d.insert(d.end(), data.begin(), data.end());
    return d;
}

// Packed blending table with S(a, b) = (a + b) mod 256.
Bytes sumTable() {
    Bytes t;
    for (int a = 0; a < 256; a++)
        for (int b = a; b < 256; b++) t.push_back(uint8_t(a + b));
    return t;
}

class Codec47 : public testing::Test {
  protected:
    static constexpr int W = 16, H = 16;
    void SetUp() override {
        vokhost_reset_state();
        ASSERT_EQ(vokfob_decoder_blocky(1, W, H, 0, 0, 0, 0, 0, 0, 0), 0);
        screen.assign(W * H, 0);
        bitmap = {screen.data(), W, H, W * H};
    }
    void TearDown() override { vokfob_decoder_blocky(2, 0, 0, 0, 0, 0, 0, 0, 0, 0); }

    int decode(const Codec &c, const Bytes &data, uint16_t flags = 0, int w = W, int h = H,
               tDisplayRect *rect = nullptr, int x = 0, int y = 0) {
        object = kwMakeObject(47, 0, 0, uint16_t(w), uint16_t(h), codecData(c, data));
        return vokfob_decoder_blocky(3, intptr_t(&bitmap), intptr_t(rect), x, y, intptr_t(object.data()),
                                     intptr_t(object.size()), flags, 1, 0);
    }
    // Pixel (col, row) of the picture last handed to the blit.
    uint8_t px(int col, int row) const { return vokkwint_globals.blitBitmap.pixels[row * vokkwint_globals.blitSourcePitch + col]; }
    static uint8_t *buffer(int which) {
        uint8_t *b[3];
        vokfob_blk_buffers(&b[0], &b[1], &b[2]);
        return b[which];
    }
    enum { KEY, DELTA, RENDER };

    // A raw sequence-0 frame whose pixel (c, r) is r * 16 + c, rotation 1:
    // afterwards it is the delta buffer.
    void rawStart(uint8_t rotation = 1) {
        Bytes raw(W * H);
        for (int i = 0; i < W * H; i++) raw[i] = uint8_t(i);
        Codec c;
        c.method = 0;
        c.rotation = rotation;
        ASSERT_EQ(decode(c, raw), 0);
    }

    Bytes screen;
    tFrameBitmap bitmap{};
    Bytes object;
};

TEST(Codec47Tables, VectorTableAndOffsets) {
    EXPECT_EQ(vokfob_blk_dpix_table[1][0], -1);
    EXPECT_EQ(vokfob_blk_dpix_table[1][1], -43);
    EXPECT_EQ(vokfob_blk_dpix_table[116][0], -1);
    EXPECT_EQ(vokfob_blk_dpix_table[116][1], -1);
    EXPECT_EQ(vokfob_blk_dpix_table[251][0], 1);
    EXPECT_EQ(vokfob_blk_dpix_table[251][1], 43);
    for (int i = 252; i < 255; i++) {
        EXPECT_EQ(vokfob_blk_dpix_table[i][0], 0);
        EXPECT_EQ(vokfob_blk_dpix_table[i][1], 0);
    }
    vokfob_block_maketiles(4);
    vokfob_block_maketiles(8);
    vokfob_blk_configure(640);
    EXPECT_EQ(vokfob_blk_offsets()[1], -43 * 640 - 1);
    EXPECT_EQ(vokfob_blk_offsets()[253], 0);
    // The glyph offsets follow the pitch: position 63 is row 7, column 7.
    const tBlkGlyph<8> &g = vokfob_blk_tiles8()[16 * 3 + 11];
    EXPECT_EQ(g.pos0[0], 63);
    EXPECT_EQ(g.off0[0], 7 * 640 + 7);
    vokfob_blk_configure(320);
    EXPECT_EQ(vokfob_blk_offsets()[1], -43 * 320 - 1);
    EXPECT_EQ(g.off0[0], 7 * 320 + 7);
}

TEST(Codec47Tables, GlyphListsCoverEachBlockOnceInDecreasingOrder) {
    vokfob_block_maketiles(4);
    vokfob_block_maketiles(8);
    auto check = [](auto *tiles, int n) {
        for (int g = 0; g < 256; g++) {
            const auto &t = tiles[g];
            ASSERT_EQ(t.count0 + t.count1, n * n) << g;
            std::vector<int> seen(n * n, 0);
            for (int i = 0; i < t.count0; i++) {
                seen[t.pos0[i]]++;
                if (i) {
                    ASSERT_GT(t.pos0[i - 1], t.pos0[i]);
                }
            }
            for (int i = 0; i < t.count1; i++) {
                seen[t.pos1[i]]++;
                if (i) {
                    ASSERT_GT(t.pos1[i - 1], t.pos1[i]);
                }
            }
            for (int s : seen) ASSERT_EQ(s, 1) << g;
        }
    };
    check(vokfob_blk_tiles4(), 4);
    check(vokfob_blk_tiles8(), 8);
}

TEST(Codec47Tables, GlyphExamples) {
    vokfob_block_maketiles(4);
    vokfob_block_maketiles(8);
    // 4 x 4 glyph 0: P0 to P0, both top: only pixel (0, 0).
    const tBlkGlyph<4> &g0 = vokfob_blk_tiles4()[0];
    EXPECT_EQ(g0.count0, 1);
    EXPECT_EQ(g0.count1, 15);
    EXPECT_EQ(g0.pos0[0], 0);
    // 8 x 8 glyph 16 * 3 + 11: diagonal from (0, 7) to (7, 0), filled right.
    const tBlkGlyph<8> &g = vokfob_blk_tiles8()[16 * 3 + 11];
    EXPECT_EQ(g.count0, 36);
    for (int i = 0; i < g.count0; i++) {
        int row = g.pos0[i] / 8, col = g.pos0[i] % 8;
        EXPECT_GE(col, 7 - row) << int(g.pos0[i]);
    }
}

TEST_F(Codec47, SequenceZeroAllCodeZeroShowsTheDeltaFill) {
    Codec c;
    c.deltaFill = 0x5A;
    ASSERT_EQ(decode(c, Bytes(4, 0)), 0);
    ASSERT_NE(vokkwint_globals.blitBitmap.pixels, nullptr);
    for (int r = 0; r < H; r++)
        for (int col = 0; col < W; col++) ASSERT_EQ(px(col, r), 0x5A);
    // The key buffer holds the key fill.
    for (int i = 0; i < W * H; i++) ASSERT_EQ(buffer(KEY)[i], 0x11);
}

TEST_F(Codec47, BlockCodesOfEachSize) {
    rawStart();  // delta now holds pixel r * 16 + c
    Codec c;
    c.sequence = 1;
    Bytes d = {
        // block (0, 0): four 4 x 4 quarters
        255,
        250,             // top left: colour 2
        254, 0x77,       // top right: fill
        252,             // bottom left: the key buffer (key fill)
        253, 0, 0xA0, 0xB0,  // bottom right: 4 x 4 glyph 0
        // block (8, 0): 8 x 8 glyph 16 * 3 + 11
        253, 16 * 3 + 11, 0xAA, 0xBB,
        // block (0, 8): copy from delta with vector 116 = (-1, -1)
        116,
        // block (8, 8): colour 3
        251,
    };
    ASSERT_EQ(decode(c, d), 0);
    for (int r = 0; r < 4; r++)
        for (int col = 0; col < 4; col++) {
            EXPECT_EQ(px(col, r), 0xC2);
            EXPECT_EQ(px(col + 4, r), 0x77);
            EXPECT_EQ(px(col, r + 4), 0x11);
            EXPECT_EQ(px(col + 4, r + 4), (r == 0 && col == 0) ? 0xA0 : 0xB0);
        }
    for (int r = 0; r < 8; r++)
        for (int col = 0; col < 8; col++) {
            EXPECT_EQ(px(8 + col, r), col >= 7 - r ? 0xAA : 0xBB) << r << "," << col;
            EXPECT_EQ(px(col, 8 + r), uint8_t((8 + r - 1) * 16 + col - 1)) << r << "," << col;
            EXPECT_EQ(px(8 + col, 8 + r), 0xC3);
        }
}

TEST_F(Codec47, NestedCodes255GiveSixteenLiteralTwoByTwoBlocks) {
    Codec c;
    Bytes d = {255};
    uint8_t v = 0;
    for (int q = 0; q < 4; q++) {
        d.push_back(255);
        for (int s = 0; s < 4; s++) {
            d.push_back(255);
            for (int k = 0; k < 4; k++) d.push_back(v++);
        }
    }
    d.insert(d.end(), {254, 0x01, 254, 0x02, 254, 0x03});
    ASSERT_EQ(d.size(), 85u + 6u);
    ASSERT_EQ(decode(c, d), 0);
    // Quarter q, sub-block s, pixel k (TL, TR, BL, BR) holds 16 q + 4 s + k.
    for (int q = 0; q < 4; q++)
        for (int s = 0; s < 4; s++)
            for (int k = 0; k < 4; k++) {
                int col = (q & 1) * 4 + (s & 1) * 2 + (k & 1);
                int row = (q >> 1) * 4 + (s >> 1) * 2 + (k >> 1);
                EXPECT_EQ(px(col, row), 16 * q + 4 * s + k);
            }
    // The following blocks read their codes right after.
    EXPECT_EQ(px(8, 0), 0x01);
    EXPECT_EQ(px(0, 8), 0x02);
    EXPECT_EQ(px(15, 15), 0x03);
}

TEST_F(Codec47, TwoByTwoCode253CopiesColocatedPixelsAndReadsNothingMore) {
    rawStart();
    Codec c;
    c.sequence = 1;
    // Block (0, 0) -> quarter TL -> 2 x 2 codes 253, 254 0x99, 253, 248.
    Bytes d = {255, 255, 253, 254, 0x99, 253, 248, 254, 0x10, 254, 0x20, 254, 0x30,
               254, 0x40, 254, 0x50, 254, 0x60};
    ASSERT_EQ(decode(c, d), 0);
    EXPECT_EQ(px(0, 0), 0);
    EXPECT_EQ(px(1, 1), 17);
    EXPECT_EQ(px(2, 0), 0x99);
    EXPECT_EQ(px(0, 2), 32);
    EXPECT_EQ(px(1, 3), 49);
    EXPECT_EQ(px(2, 2), 0xC0);
    EXPECT_EQ(px(4, 0), 0x10);  // quarter TR
    EXPECT_EQ(px(0, 4), 0x20);  // quarter BL
    EXPECT_EQ(px(4, 4), 0x30);  // quarter BR
    EXPECT_EQ(px(8, 0), 0x40);
    EXPECT_EQ(px(0, 8), 0x50);
    EXPECT_EQ(px(8, 8), 0x60);
}

TEST_F(Codec47, OutOfSequenceDeltaShowsTheLastPictureWithoutRotating) {
    rawStart();
    Codec c;
    c.sequence = 1;
    ASSERT_EQ(decode(c, {254, 1, 254, 1, 254, 1, 254, 1}), 0);
    uint8_t *shown = vokkwint_globals.blitBitmap.pixels;
    uint8_t *key = buffer(KEY), *delta = buffer(DELTA), *render = buffer(RENDER);
    Bytes before(render, render + W * H);
    c.sequence = 3;  // frame 2 is missing
    ASSERT_EQ(decode(c, {254, 9, 254, 9, 254, 9, 254, 9}), 0);
    EXPECT_EQ(vokkwint_globals.blitBitmap.pixels, shown);
    EXPECT_EQ(px(0, 0), 1);
    EXPECT_EQ(buffer(KEY), key);
    EXPECT_EQ(buffer(DELTA), delta);
    EXPECT_EQ(buffer(RENDER), render);
    EXPECT_EQ(Bytes(render, render + W * H), before);
    c.sequence = 4;  // in sequence with the missing-frame number
    ASSERT_EQ(decode(c, {254, 4, 254, 4, 254, 4, 254, 4}), 0);
    EXPECT_EQ(vokkwint_globals.blitBitmap.pixels, render);
    EXPECT_EQ(px(0, 0), 4);
}

TEST_F(Codec47, DropOnlyWithFlag0x10AndRotationZero) {
    struct Case {
        uint8_t method;
        uint8_t rotation;
        uint16_t flags;
        int result;
    } cases[] = {
        {3, 0, 0x0010, 1}, {2, 0, 0x0010, 1}, {4, 0, 0x0010, 1}, {3, 1, 0x0010, 0},
        {3, 0, 0x0000, 0}, {0, 0, 0x0010, 0}, {5, 0, 0x0010, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(int(k.method));
        vokhost_reset_state();
        rawStart();
        uint8_t *key = buffer(KEY), *delta = buffer(DELTA), *render = buffer(RENDER);
        Bytes all(key, key + 3 * W * H);
        vokkwint_globals.blitBitmap.pixels = nullptr;
        Codec c;
        c.sequence = 1;
        c.method = k.method;
        c.rotation = k.rotation;
        c.decodedSize = W * H;
        Bytes data = k.method == 0 ? Bytes(W * H, 3) : Bytes{0xFF, 3, 0xFF, 3};
        if (k.method == 2) data = {254, 3, 254, 3, 254, 3, 254, 3};
        EXPECT_EQ(decode(c, data, k.flags), k.result);
        if (k.result == 1) {
            EXPECT_EQ(vokkwint_globals.blitBitmap.pixels, nullptr);
            EXPECT_EQ(Bytes(key, key + 3 * W * H), all);
            EXPECT_EQ(buffer(KEY), key);
            EXPECT_EQ(buffer(DELTA), delta);
            EXPECT_EQ(buffer(RENDER), render);
            // The dropped number counts: the next frame is in sequence.
            c.sequence = 2;
            c.method = 2;
            EXPECT_EQ(decode(c, {254, 5, 254, 5, 254, 5, 254, 5}), 0);
            EXPECT_EQ(px(0, 0), 5);
        } else {
            EXPECT_NE(vokkwint_globals.blitBitmap.pixels, nullptr);
        }
    }
}

TEST_F(Codec47, RotationRules) {
    uint8_t *k0 = buffer(KEY), *d0 = buffer(DELTA), *r0 = buffer(RENDER);
    rawStart(2);  // three-way: key = old delta, delta = old render, render = old key
    EXPECT_EQ(buffer(KEY), d0);
    EXPECT_EQ(buffer(DELTA), r0);
    EXPECT_EQ(buffer(RENDER), k0);
    Codec c;
    c.sequence = 1;
    c.method = 3;  // copy of the previous frame
    c.rotation = 1;
    ASSERT_EQ(decode(c, {}), 0);
    EXPECT_EQ(vokkwint_globals.blitBitmap.pixels, k0);
    EXPECT_EQ(px(5, 1), 21);
    EXPECT_EQ(buffer(RENDER), r0);
    EXPECT_EQ(buffer(DELTA), k0);
    EXPECT_EQ(buffer(KEY), d0);
    c.sequence = 2;
    c.rotation = 0;
    c.method = 4;  // copy of the key buffer: the old delta, still the delta fill
    ASSERT_EQ(decode(c, {}), 0);
    EXPECT_EQ(px(3, 3), 0x22);
    EXPECT_EQ(buffer(RENDER), r0);
    // An unknown method decodes nothing; the last picture is shown again.
    c.sequence = 3;
    c.method = 6;
    c.rotation = 1;
    ASSERT_EQ(decode(c, {}), 0);
    EXPECT_EQ(vokkwint_globals.blitBitmap.pixels, r0);
    EXPECT_EQ(buffer(RENDER), k0);
}

TEST(Codec47Rle, Examples) {
    struct Case {
        Bytes src;
        int32_t dstSize;
        Bytes expect;
    } cases[] = {
        {{0x05, 0x07}, 3, {7, 7, 7}},
        {{0x04, 1, 2, 3}, 3, {1, 2, 3}},
        {{0x05, 0x07, 0x04, 1, 2, 3}, 6, {7, 7, 7, 1, 2, 3}},
        {{0x05, 0x07, 0x04, 1, 2, 3}, 4, {7, 7, 7, 1}},  // cut at the output end
        {{0x04, 1, 2}, 3, {1, 2}},                       // data ends in a literal
        {{0x07}, 3, {}},                                 // run without its byte
        {{0xFF, 9}, 200, Bytes(128, 9)},                 // longest run
        {{0xFE}, 200, {}},                               // literal without data
    };
    for (const Case &k : cases) {
        Bytes dst(size_t(k.dstSize) + 16, 0xEE);
        int32_t n = vokasm_rle_decompress(dst.data(), k.dstSize, k.src.data(), int32_t(k.src.size()));
        ASSERT_EQ(n, int32_t(k.expect.size()));
        EXPECT_EQ(Bytes(dst.begin(), dst.begin() + n), k.expect);
        for (size_t i = size_t(n); i < dst.size(); i++) ASSERT_EQ(dst[i], 0xEE);
    }
}

TEST(Codec47Rle, WordMovesMatchBytewiseDecoding) {
    uint32_t seed = 12345;
    auto rnd = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int round = 0; round < 2000; round++) {
        Bytes src(rnd() % 1500);
        for (auto &b : src) b = uint8_t(rnd());
        int32_t size = int32_t(rnd() % 4000);
        Bytes expect;
        for (size_t i = 0; i < src.size() && int32_t(expect.size()) < size;) {
            uint8_t b = src[i++];
            int count = (b >> 1) + 1;
            for (int k = 0; k < count && int32_t(expect.size()) < size; k++) {
                if (b & 1) {
                    if (i >= src.size()) break;
                    expect.push_back(src[i]);
                } else {
                    if (i + k >= src.size()) break;
                    expect.push_back(src[i + k]);
                }
            }
            i += (b & 1) ? 1 : size_t(count);
        }
        Bytes dst(size_t(size) + 8, 0xEE);
        int32_t n = vokasm_rle_decompress(dst.data(), size, src.data(), int32_t(src.size()));
        ASSERT_EQ(Bytes(dst.begin(), dst.begin() + n), expect);
        for (size_t i = size_t(n); i < dst.size(); i++) ASSERT_EQ(dst[i], 0xEE);
    }
}

TEST_F(Codec47, RunLengthFrame) {
    Codec c;
    c.method = 5;
    c.decodedSize = W * H;
    ASSERT_EQ(decode(c, {0x05, 0x07, 0x04, 1, 2, 3, 0xFF, 0x42, 0xFF, 0x43}), 0);
    EXPECT_EQ(px(0, 0), 7);
    EXPECT_EQ(px(2, 0), 7);
    EXPECT_EQ(px(3, 0), 1);
    EXPECT_EQ(px(5, 0), 3);
    EXPECT_EQ(px(6, 0), 0x42);
    EXPECT_EQ(px(5, 8), 0x42);   // byte 133
    EXPECT_EQ(px(6, 8), 0x43);   // byte 134
    EXPECT_EQ(px(15, 15), 0x43); // byte 255
    // A size past the frame is cut at the frame; data that ends early leaves 0.
    c.decodedSize = 1 << 30;
    ASSERT_EQ(decode(c, {0x05, 0x07}), 0);
    EXPECT_EQ(px(2, 0), 7);
    EXPECT_EQ(px(3, 0), 0);
    EXPECT_EQ(px(15, 15), 0);
}

TEST_F(Codec47, LowKeyFourByFour) {
    Bytes table = sumTable();
    Codec c;
    c.method = 1;
    c.table = &table;
    const uint8_t p = 10, q = 20, r = 30, t = 50;
    ASSERT_EQ(decode(c, {p, q, r, t}, 0, 4, 4), 0);
    const uint8_t row1[4] = {p, p, uint8_t(p + q), q};
    const uint8_t row3[4] = {r, r, uint8_t(r + t), t};
    EXPECT_EQ(vokkwint_globals.blitSourcePitch, 4);
    for (int col = 0; col < 4; col++) {
        EXPECT_EQ(px(col, 1), row1[col]);
        EXPECT_EQ(px(col, 3), row3[col]);
        EXPECT_EQ(px(col, 0), row1[col]);
        EXPECT_EQ(px(col, 2), uint8_t(row1[col] + row3[col]));
    }
    // The table stays in force for later frames; it is symmetric.
    for (int a = 0; a < 256; a++)
        for (int b = 0; b < 256; b++) ASSERT_EQ(vokfob_blk_smooth()[a * 256 + b], uint8_t(a + b));
}

TEST_F(Codec47, ClipAgainstTheRectangle) {
    struct Case {
        bool useRect;
        tDisplayRect rect;
        int x, y;
        int16_t bx, by, sx, sy, w, h;
    } cases[] = {
        {false, {}, 0, 0, 0, 0, 0, 0, 16, 16},
        {true, {0, 0, 20, 12}, -8, 4, 0, 4, 8, 0, 8, 8},
        {true, {4, 2, 8, 8}, 0, 0, 4, 2, 4, 2, 8, 8},
        {true, {0, 0, 100, 100}, 10, 20, 10, 20, 0, 0, 16, 16},
        {false, {}, 10, 12, 10, 12, 0, 0, 6, 4},
        {true, {0, 0, 8, 8}, 20, 20, 20, 20, 0, 0, 0, 0},  // wholly outside
    };
    for (const Case &k : cases) {
        tDisplayRect rect = k.rect;
        Codec c;
        c.method = 3;
        ASSERT_EQ(decode(c, {}, 0, W, H, k.useRect ? &rect : nullptr, k.x, k.y), 0);
        EXPECT_EQ(vokkwint_globals.blitX, k.bx);
        EXPECT_EQ(vokkwint_globals.blitY, k.by);
        EXPECT_EQ(vokkwint_globals.blitClip.x, k.sx);
        EXPECT_EQ(vokkwint_globals.blitClip.y, k.sy);
        EXPECT_EQ(vokkwint_globals.blitClip.width, k.w);
        EXPECT_EQ(vokkwint_globals.blitClip.height, k.h);
        EXPECT_EQ(vokkwint_globals.blitSourcePitch, W);
    }
}

TEST_F(Codec47, DamagedObjects) {
    Codec c;
    // Objects the codec cannot decode give -1, and the last-reason call says why.
    Bytes table = sumTable();
    Codec withTable = c;
    withTable.table = &table;
    const Bytes cutTable = kwMakeObject(47, 0, 0, W, H, codecData(withTable, {}));
    const struct {
        Bytes object;
        int32_t cut;  // bytes left off the end
        const char *reason;
    } damaged[] = {
        {kwMakeObject(47, 0, 0, W + 8, H, codecData(c, {})), 0, "picture larger than the frame the codec was set up for"},
        {kwMakeObject(47, 0, 0, W, H + 1, codecData(c, {})), 0, "picture larger than the frame the codec was set up for"},
        {kwMakeObject(47, 0, 0, 0, H, codecData(c, {})), 0, "picture of no size"},
        {kwMakeObject(47, 0, 0, W, H, Bytes(20, 0)), 0, "object shorter than its headers"},
        {cutTable, 1, "blending table cut short"},
    };
    for (const auto &d : damaged) {
        EXPECT_EQ(vokfob_block_decompress(&bitmap, nullptr, 0, 0, d.object.data(), 0,
                                          int32_t(d.object.size()) - d.cut),
                  -1);
        EXPECT_STREQ(vokfob_block_last_reason(), d.reason);
    }
    EXPECT_EQ(vokfob_block_decompress(&bitmap, nullptr, 0, 0, nullptr, 0, 100), -1);
    EXPECT_STREQ(vokfob_block_last_reason(), "no object");

    // A block stream that ends early: the missing bytes read as 0, so the
    // rest of the frame copies the co-located blocks of the previous frame.
    rawStart();
    c.sequence = 1;
    ASSERT_EQ(decode(c, {254, 0x66, 253, 0}), 0);
    EXPECT_STREQ(vokfob_block_last_reason(), "");
    for (int r = 0; r < 8; r++)
        for (int col = 0; col < 8; col++) {
            EXPECT_EQ(px(col, r), 0x66);
            EXPECT_EQ(px(8 + col, r), 0);  // glyph 0 with colours 0 and 0
            EXPECT_EQ(px(col, 8 + r), uint8_t((8 + r) * 16 + col));
        }

    // A vector whose source leaves the previous frame is clamped into it:
    // vector 1 is (-1, -43), from the top-left block that is the frame start;
    // vector 251 (1, 43) from the last block is the frame's last block.
    c.sequence = 2;
    ASSERT_EQ(decode(c, {1, 254, 0, 254, 0, 251}), 0);
    uint8_t *prev = buffer(DELTA);  // the frame before, after rotation 1
    for (int r = 0; r < 8; r++)
        for (int col = 0; col < 8; col++) {
            EXPECT_EQ(px(col, r), prev[r * W + col]);
            EXPECT_EQ(px(8 + col, 8 + r), prev[(8 + r) * W + 8 + col]);
        }

    // A delta frame whose width is not a multiple of 8 decodes nothing.
    uint8_t *shown = vokkwint_globals.blitBitmap.pixels;
    c.sequence = 0;
    ASSERT_EQ(decode(c, {254, 1}, 0, 12, 8), 0);
    EXPECT_EQ(vokkwint_globals.blitBitmap.pixels, shown);
}

TEST(Codec47Entry, OperationsAndUninitialisedUse) {
    vokfob_decoder_blocky(2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    Bytes object = kwMakeObject(47, 0, 0, 8, 8, Bytes(26, 0));
    uint8_t pixels[64];
    tFrameBitmap bm{pixels, 8, 8, 64};
    EXPECT_EQ(vokfob_decoder_blocky(3, intptr_t(&bm), 0, 0, 0, intptr_t(object.data()),
                                    intptr_t(object.size()), 0, 1, 0),
              -1);
    EXPECT_STREQ(vokfob_block_last_reason(), "codec not initialised");
    EXPECT_EQ(vokfob_decoder_blocky(9, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_NE(vokfob_decoder_blocky(1, 0, 480, 0, 0, 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(vokfob_decoder_blocky(1, 640, 478, 0, 0, 0, 0, 0, 0, 0), 0);
    uint8_t *k, *d, *r;
    vokfob_blk_buffers(&k, &d, &r);
    EXPECT_EQ(d - k, 640 * 480);
    EXPECT_EQ(r - d, 640 * 480);
    EXPECT_EQ(vokfob_decoder_blocky(2, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
}

// ---- random streams, and the SSE2 loops against the portable ones ----
//
// Where the inner loops come twice, every case runs once with each and must
// give the same bytes. A build without SSE2 compares the portable loops with
// themselves.

// Selects the loops for one scope and restores the default afterwards.
struct LoopChoice {
    explicit LoopChoice(bool sse2) { vokasm_use_sse2(sse2); }
    ~LoopChoice() { vokasm_use_sse2(true); }
};

struct Random {
    uint32_t seed;
    uint32_t next() { return (seed = seed * 1103515245u + 12345u) >> 16; }
    uint8_t byte() { return uint8_t(next()); }
};

// A run-length stream of runs and literals: longShare in 100 of them longer
// than 64 bytes (the moves of the fast path are 64 bytes at a time).
Bytes rleStream(Random &rnd, size_t bytes, int longShare) {
    Bytes d;
    while (d.size() < bytes) {
        int count = int(rnd.next() % 100) < longShare ? 65 + int(rnd.next() % 64) : 1 + int(rnd.next() % 64);
        if (rnd.next() & 1) {
            d.push_back(uint8_t(((count - 1) << 1) | 1));
            d.push_back(rnd.byte());
        } else {
            d.push_back(uint8_t((count - 1) << 1));
            for (int k = 0; k < count; k++) d.push_back(rnd.byte());
        }
    }
    d.resize(bytes);  // may end inside a literal or before a run's byte
    return d;
}

// Byte by byte, as described: the model the word moves are held to.
Bytes rleModel(const Bytes &src, int32_t size) {
    Bytes out;
    for (size_t i = 0; i < src.size() && int32_t(out.size()) < size;) {
        const uint8_t b = src[i++];
        const int count = (b >> 1) + 1;
        for (int k = 0; k < count && int32_t(out.size()) < size; k++) {
            if (b & 1) {
                if (i >= src.size()) break;
                out.push_back(src[i]);
            } else {
                if (i + size_t(k) >= src.size()) break;
                out.push_back(src[i + size_t(k)]);
            }
        }
        i += (b & 1) ? 1 : size_t(count);
    }
    return out;
}

// Long streams, where the fast path moves 64 or 128 bytes a run, with few or
// many runs longer than 64, cut at either end.
TEST(Codec47Rle, LongStreamsMatchTheModel) {
    const struct {
        uint32_t seed;
        size_t srcBytes;
        int32_t dstSize;
        int longShare;
    } cases[] = {
        {1, 400, 256, 10},       {2, 401, 300, 0},        {3, 5000, 20000, 5},  {4, 5000, 3000, 50},
        {5, 122000, 307200, 3},  {6, 60000, 307200, 90},  {7, 20000, 9000, 25}, {8, 1000, 100000, 0},
        {9, 399, 5000, 30},      {10, 70000, 65536, 15},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seed);
        Random rnd{c.seed};
        const Bytes src = rleStream(rnd, c.srcBytes, c.longShare);
        const Bytes want = rleModel(src, c.dstSize);
        Bytes out(size_t(c.dstSize) + 64, 0xEE);
        const int32_t n = vokasm_rle_decompress(out.data(), c.dstSize, src.data(), int32_t(src.size()));
        ASSERT_EQ(n, int32_t(want.size()));
        ASSERT_TRUE(std::equal(want.begin(), want.end(), out.begin()));
        for (size_t i = size_t(n); i < out.size(); i++) ASSERT_EQ(out[i], 0xEE);
    }
}

TEST(Codec47Paths, LowKeyOnRandomData) {
    const struct {
        uint32_t seed;
        int32_t width, height, pitch;
        int32_t srcBytes;  // -1: all the frame needs
    } cases[] = {
        {11, 640, 480, 640, -1},  {12, 2, 2, 2, -1},   {13, 34, 6, 40, -1},  {14, 33, 9, 40, -1},
        {15, 66, 10, 66, 200},    {16, 96, 8, 100, 0}, {17, 130, 20, 136, -1}, {18, 64, 64, 64, 64 * 16 + 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seed);
        Random rnd{c.seed};
        Bytes table(65536);
        for (auto &b : table) b = rnd.byte();
        const int32_t need = (c.width / 2) * (c.height / 2);
        Bytes src(size_t(c.srcBytes < 0 ? need : c.srcBytes));
        for (auto &b : src) b = rnd.byte();
        Bytes out[2];
        int32_t used[2];
        for (int sse2 = 0; sse2 < 2; sse2++) {
            LoopChoice choice(sse2 != 0);
            out[sse2].assign(size_t(c.pitch) * size_t(c.height + 1), 0xEE);
            used[sse2] = vokasm_lowkey_decompress(out[sse2].data(), c.pitch, c.width, c.height, src.data(),
                                                  int32_t(src.size()), table.data());
        }
        EXPECT_EQ(used[0], std::min(need, int32_t(src.size())));
        EXPECT_EQ(used[1], used[0]);
        ASSERT_EQ(out[1], out[0]);
        // Nothing past the even width and height is touched.
        for (int32_t r = 0; r <= c.height; r++)
            for (int32_t col = 0; col < c.pitch; col++) {
                if (r >= (c.height & ~1) || col >= (c.width & ~1)) {
                    ASSERT_EQ(out[0][size_t(r) * c.pitch + col], 0xEE) << r << "," << col;
                }
            }
    }
}

TEST(Codec47Paths, BlendingTableLoad) {
    for (uint32_t seed : {21u, 22u, 23u}) {
        Random rnd{seed};
        Bytes packed(VOKASM_SMOOTH_PACKED_SIZE);
        for (auto &b : packed) b = rnd.byte();
        Bytes want(65536);
        size_t i = 0;
        for (int a = 0; a < 256; a++)
            for (int b = a; b < 256; b++, i++) want[a * 256 + b] = want[b * 256 + a] = packed[i];
        for (bool sse2 : {false, true}) {
            LoopChoice choice(sse2);
            Bytes table(65536, 0xEE);
            vokasm_smooth_table_load(table.data(), packed.data());
            ASSERT_EQ(table, want) << seed << (sse2 ? " SSE2" : " portable");
        }
    }
}

TEST(Codec47Paths, BlendedRows) {
    Random rnd{31};
    Bytes table(65536);
    for (auto &b : table) b = rnd.byte();
    for (int32_t width : {1, 15, 16, 17, 33, 640, 641}) {
        Bytes a(static_cast<size_t>(width)), b(static_cast<size_t>(width));
        for (int32_t i = 0; i < width; i++) a[i] = rnd.byte(), b[i] = rnd.byte();
        for (bool sse2 : {false, true}) {
            LoopChoice choice(sse2);
            Bytes out(size_t(width) + 16, 0xEE);
            vokasm_blend_rows(out.data(), a.data(), b.data(), width, table.data());
            for (int32_t i = 0; i < width; i++) ASSERT_EQ(out[i], table[a[i] * 256 + b[i]]) << width << " " << i;
            for (size_t i = size_t(width); i < out.size(); i++) ASSERT_EQ(out[i], 0xEE);
            // In place over either source.
            Bytes inA = a;
            vokasm_blend_rows(inA.data(), inA.data(), b.data(), width, table.data());
            ASSERT_TRUE(std::equal(inA.begin(), inA.end(), out.begin())) << width;
        }
    }
}

// Random picture objects of every method, in and out of sequence, with
// random rotations and blending tables; each picture handed to the blit is
// kept.
std::vector<Bytes> playRandomStream(uint32_t seed, bool sse2) {
    constexpr int W = 80, H = 48;
    LoopChoice choice(sse2);
    vokhost_reset_state();
    EXPECT_EQ(vokfob_decoder_blocky(1, W, H, 0, 0, 0, 0, 0, 0, 0), 0);
    Bytes screen(W * H);
    tFrameBitmap bm = {screen.data(), W, H, W * H};
    Random rnd{seed};
    std::vector<Bytes> shown;
    int16_t sequence = 0;
    for (int f = 0; f < 40; f++) {
        Codec c;
        c.sequence = sequence;
        c.method = f == 0 ? 0 : uint8_t(rnd.next() % 6);
        c.rotation = uint8_t(rnd.next() % 3);
        for (auto &col : c.colors) col = rnd.byte();
        c.keyFill = rnd.byte();
        c.deltaFill = rnd.byte();
        c.decodedSize = W * H - int(rnd.next() % 64);
        Bytes table;
        if (f == 0 || rnd.next() % 4 == 0) {
            table.resize(VOKASM_SMOOTH_PACKED_SIZE);
            for (auto &b : table) b = rnd.byte();
            c.table = &table;
        }
        Bytes data;
        if (c.method == 5) data = rleStream(rnd, 400 + rnd.next() % 3000, 10);
        else {
            data.resize(c.method == 2 ? 64 + rnd.next() % 600 : W * H / (c.method == 1 ? 4 : 1) - rnd.next() % 8);
            for (auto &b : data) b = rnd.byte();
        }
        const Bytes object = kwMakeObject(47, 0, 0, W, H, codecData(c, data));
        vokfob_decoder_blocky(3, intptr_t(&bm), 0, 0, 0, intptr_t(object.data()), intptr_t(object.size()),
                              rnd.next() % 2 ? 0x10 : 0, 1, 0);
        const tVokKwintGlobals &g = vokkwint_globals;
        if (g.blitBitmap.pixels) {
            Bytes picture;
            for (int r = 0; r < g.blitClip.height; r++)
                picture.insert(picture.end(), g.blitBitmap.pixels + r * g.blitSourcePitch,
                               g.blitBitmap.pixels + r * g.blitSourcePitch + g.blitClip.width);
            shown.push_back(picture);
        }
        // Mostly the next frame; now and then a gap or a new sequence.
        const uint32_t step = rnd.next() % 16;
        sequence = step == 0 ? 0 : int16_t(sequence + (step == 1 ? 2 : 1));
    }
    vokfob_decoder_blocky(2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    return shown;
}

TEST(Codec47Paths, DecoderOnRandomStreams) {
    for (uint32_t seed : {41u, 42u, 43u, 44u, 45u, 46u}) {
        const std::vector<Bytes> portable = playRandomStream(seed, false);
        const std::vector<Bytes> sse2 = playRandomStream(seed, true);
        ASSERT_EQ(portable.size(), 40u) << seed;
        ASSERT_EQ(sse2, portable) << seed;
    }
}

}  // namespace
