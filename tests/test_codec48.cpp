// The enhanced-tile decoder: vector tables, every block code, the key-frame
// methods, buffer switching by the frame flags, drop and shrink rules, the
// blended display, the clipped hand-over, and damaged input.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kwint/a_block.h"
#include "kwint/a_entile.h"
#include "base/byteorder.h"
#include "kwint/d_entile.h"
#include "tools/common/movie_writer.h"
#include "kwint/vokhost.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Codec data: the 16-byte header, an optional packed blending table, the data.
Bytes codecData(uint8_t compression, uint8_t vectorTable, int16_t sequence, uint32_t dataSize,
                uint8_t eltFlags, const Bytes &data, const Bytes &packedTable = {}) {
    Bytes c(16, 0);
    c[0] = compression;
    c[1] = vectorTable;
    wrLE16(&c[2], uint16_t(sequence));
    wrLE32(&c[4], dataSize);
    c[12] = eltFlags;
    c.insert(c.end(), packedTable.begin(), packedTable.end());
    c.insert(c.end(), data.begin(), data.end());
    return c;
}

Bytes object(uint16_t w, uint16_t h, const Bytes &codec) { return kwMakeObject(48, 0, 0, w, h, codec); }

// A packed blending table from a symmetric rule.
template <class F> Bytes packedTable(F f) {
    Bytes t;
    for (int a = 0; a < 256; a++)
        for (int b = a; b < 256; b++) t.push_back(uint8_t(f(a, b)));
    return t;
}
uint8_t average(int a, int b) { return uint8_t((a + b) / 2); }

// Block delta data of n blocks: every block code 0 unless given.
Bytes zeroBlocks(int n) { return Bytes(size_t(n), 0); }

class Codec48 : public testing::Test {
  protected:
    void SetUp() override {
        HostServicesInitialize(&hs);
        pVokKwintHS = &hs;
        vokhost_reset_state();
    }
    void TearDown() override {
        elt_terminate();
        pVokKwintHS = nullptr;
    }
    void init(int w, int h) {
        ASSERT_EQ(vokfob_decoder_enhanced_tile(1, w, h, 0, 0, 0, 0, 0, 0, 0), 0);
        // Start every test from the same blending table.
        Bytes obj = object(8, 8, codecData(7, 0, 0, 0, ELT_HAS_TABLE, {}, packedTable(average)));
        ASSERT_EQ(run(obj), 0);
        vokhost_reset_state();
    }
    int run(const Bytes &obj, uint16_t flags = 0, tFrameBitmap *bm = nullptr, tDisplayRect *rect = nullptr,
            int x = 0, int y = 0) {
        return vokfob_decoder_enhanced_tile(3, intptr_t(bm), intptr_t(rect), x, y, intptr_t(obj.data()),
                                            intptr_t(obj.size()), flags, 1, 0);
    }
    uint8_t *cur() { return elt_work_buffer[elt_current_buffer]; }
    uint8_t *other() { return elt_work_buffer[elt_current_buffer ^ 1]; }
    // A reference pattern in the buffer that becomes the reference once a
    // delta frame switches buffers.
    void patternInCurrent(int bytes) {
        for (int i = 0; i < bytes; i++) cur()[i] = uint8_t(i * 7 + 3);
    }
    tHostServices hs;
};

TEST_F(Codec48, VectorTables) {
    init(64, 64);
    for (int i = 0; i < 255; i++) {
        EXPECT_EQ(elt_dpix_table[0][i][0], vokfob_blk_dpix_table[i][0]) << i;
        EXPECT_EQ(elt_dpix_table[0][i][1], vokfob_blk_dpix_table[i][1]) << i;
    }
    EXPECT_EQ(elt_dpix_table[1][0x2F][0], -21);
    EXPECT_EQ(elt_dpix_table[1][0x2F][1], 2);
    EXPECT_EQ(elt_dpix_table[1][0xFE][0], -17);
    EXPECT_EQ(elt_dpix_table[1][0xFE][1], -21);

    struct Case { int16_t table; int index; int32_t offset; } cases[] = {
        {1, 0x2F, 2 * 64 - 21}, {1, 0x10, 64}, {1, 255, 0}, {0, 1, -43 * 64 - 1},
        {0, 255, 0}, {0, 253, 0}, {7, 1, -43 * 64 - 1},  // unknown table numbers use table 0
    };
    for (const Case &c : cases) {
        elt_configure(64, c.table);
        EXPECT_EQ(elt_delta_table[c.index], c.offset) << c.table << " " << c.index;
    }
    // Same pitch and table: not recomputed.
    elt_configure(64, 1);
    elt_delta_table[3] = 12345;
    elt_configure(64, 1);
    EXPECT_EQ(elt_delta_table[3], 12345);
    elt_configure(72, 1);
    EXPECT_EQ(elt_delta_table[3], 3);
}

// Decodes one block code at block (1, 1) of a 32 x 32 frame, the other blocks
// copying the co-located reference; returns the 8 x 8 result and the reference.
struct BlockResult {
    uint8_t px[8][8];
    uint8_t ref[32 * 32];
};
class Codec48Blocks : public Codec48 {
  protected:
    BlockResult decodeBlock(const Bytes &block, uint8_t vectorTable = 0) {
        init(32, 32);
        patternInCurrent(32 * 32);
        BlockResult r;
        memcpy(r.ref, cur(), sizeof r.ref);
        Bytes data;
        for (int b = 0; b < 16; b++) {
            if (b == 5) data.insert(data.end(), block.begin(), block.end());
            else data.push_back(0);
        }
        EXPECT_EQ(run(object(32, 32, codecData(3, vectorTable, 0, 0, 0, data))), 0);
        EXPECT_EQ(other(), elt_work_buffer[0]);
        for (int row = 0; row < 8; row++)
            for (int col = 0; col < 8; col++) r.px[row][col] = cur()[(8 + row) * 32 + 8 + col];
        // Every other block copied its co-located reference.
        for (int i = 0; i < 32 * 32; i++) {
            int row = i / 32, col = i % 32;
            if (row >= 8 && row < 16 && col >= 8 && col < 16) continue;
            EXPECT_EQ(cur()[i], r.ref[i]) << i;
        }
        return r;
    }
    static uint8_t at(const BlockResult &r, int row, int col) { return r.ref[row * 32 + col]; }
};

TEST_F(Codec48Blocks, RawBlock247) {
    Bytes b{247};
    for (int i = 0; i < 64; i++) b.push_back(uint8_t(i));
    BlockResult r = decodeBlock(b);
    for (int i = 0; i < 64; i++) EXPECT_EQ(r.px[i / 8][i % 8], i);
}

TEST_F(Codec48Blocks, Grid250) {
    Bytes b{250};
    for (int i = 1; i <= 16; i++) b.push_back(uint8_t(i));
    BlockResult r = decodeBlock(b);
    EXPECT_EQ(r.px[3][5], 7);
    for (int row = 0; row < 8; row++)
        for (int col = 0; col < 8; col++) EXPECT_EQ(r.px[row][col], (row / 2) * 4 + col / 2 + 1);
}

TEST_F(Codec48Blocks, TableCopies) {
    // Codes 0..246 copy the whole block from table[code] of the frame's table.
    struct Case { uint8_t code, table; int dx, dy; } cases[] = {
        {0x2F, 1, -21, 2}, {0x01, 1, 1, 0}, {0x10, 1, 0, 1}, {126, 0, 1, 0}, {0, 0, 0, 0}, {117, 0, 0, -1},
    };
    for (const Case &c : cases) {
        BlockResult r = decodeBlock({c.code}, c.table);
        for (int row = 0; row < 8; row++)
            for (int col = 0; col < 8; col++)
                EXPECT_EQ(r.px[row][col], r.ref[(8 + row + c.dy) * 32 + 8 + col + c.dx])
                    << int(c.code) << " " << row << "," << col;
    }
}

TEST_F(Codec48Blocks, Code249AllIndex255CopiesColocated) {
    Bytes b{249};
    b.insert(b.end(), 16, 255);
    BlockResult r = decodeBlock(b, 1);
    for (int row = 0; row < 8; row++)
        for (int col = 0; col < 8; col++) EXPECT_EQ(r.px[row][col], at(r, 8 + row, 8 + col));
}

TEST_F(Codec48Blocks, SubBlockVectors) {
    // 249 and 248: sub-block i takes its own vector (table 1 index i: dx V[i]).
    Bytes b249{249}, b248{248};
    static const int V[16] = {0, 1, 2, 3, 5, 8, 13, 21, -1, -2, -3, -5, -8, -13, -17, -21};
    for (int i = 0; i < 16; i++) {
        b249.push_back(uint8_t(i < 8 ? i : 0x10 * (i % 4)));  // dx V[i] or dy V[i mod 4]
        uint8_t o[2];
        wrLE16(o, uint16_t(int16_t(-32 * (i % 3) + (i % 2))));
        b248.insert(b248.end(), o, o + 2);
    }
    BlockResult r = decodeBlock(b249, 1);
    for (int i = 0; i < 16; i++) {
        int dx = i < 8 ? V[i] : 0, dy = i < 8 ? 0 : V[i % 4];
        int sr = 8 + (i / 4) * 2, sc = 8 + (i % 4) * 2;
        for (int p = 0; p < 4; p++)
            EXPECT_EQ(r.px[sr - 8 + p / 2][sc - 8 + p % 2], r.ref[(sr + p / 2 + dy) * 32 + sc + p % 2 + dx])
                << "249 sub " << i;
    }
    r = decodeBlock(b248);
    for (int i = 0; i < 16; i++) {
        int off = -32 * (i % 3) + (i % 2);
        int sr = 8 + (i / 4) * 2, sc = 8 + (i % 4) * 2;
        for (int p = 0; p < 4; p++)
            EXPECT_EQ(r.px[sr - 8 + p / 2][sc - 8 + p % 2], r.ref[(sr + p / 2) * 32 + sc + p % 2 + off])
                << "248 sub " << i;
    }
}

TEST_F(Codec48Blocks, Quarters251And252And254) {
    // Quarter q copies from (dx, dy); 251 gives 16-bit offsets, 252 table indices.
    Bytes b251{251}, b252{252, 0x01, 0x10, 0x8F, 255};
    int16_t offs[4] = {-1, 32, -33, 64 + 3};
    for (int16_t o : offs) {
        uint8_t t[2];
        wrLE16(t, uint16_t(o));
        b251.insert(b251.end(), t, t + 2);
    }
    // Table 1: 0x01 = (1, 0), 0x10 = (0, 1), 0x8F = (V[15], V[8]) = (-21, -1), 255 = none.
    const int32_t table1[4] = {1, 32, -21 - 32, 0};
    struct { const Bytes *b; uint8_t table; const int32_t *o; } cases[2] = {{&b251, 0, nullptr}, {&b252, 1, table1}};
    int32_t o251[4] = {-1, 32, -33, 67};
    for (auto &c : cases) {
        BlockResult r = decodeBlock(*c.b, c.table);
        const int32_t *o = c.o ? c.o : o251;
        for (int q = 0; q < 4; q++)
            for (int row = 0; row < 4; row++)
                for (int col = 0; col < 4; col++) {
                    int pr = (q / 2) * 4 + row, pc = (q % 2) * 4 + col;
                    EXPECT_EQ(r.px[pr][pc], r.ref[(8 + pr) * 32 + 8 + pc + o[q]]) << int((*c.b)[0]) << " q" << q;
                }
    }
    Bytes b254{254, 0, 0};
    wrLE16(&b254[1], uint16_t(int16_t(-32 * 8 + 5)));
    BlockResult r = decodeBlock(b254);
    for (int row = 0; row < 8; row++)
        for (int col = 0; col < 8; col++) EXPECT_EQ(r.px[row][col], at(r, row, 8 + col + 5));
}

// The interpolated grids against a straight model of the rule, with the
// neighbours of block (1, 1) taken from the reference-copied blocks.
TEST_F(Codec48Blocks, InterpolatedGrids) {
    auto S = [](int a, int b) { return average(a, b); };
    for (int code : {253, 255}) {
        Bytes b = code == 253 ? Bytes{253, 200, 10, 90, 160} : Bytes{255, 222};
        BlockResult r = decodeBlock(b);
        int T3 = at(r, 7, 8 + 3), T7 = at(r, 7, 8 + 7);
        int L[4];
        for (int k = 0; k < 4; k++) L[k] = at(r, 8 + 2 * k, 7);
        int g[4][4] = {};
        if (code == 253) {
            g[1][1] = 200, g[1][3] = 10, g[3][1] = 90, g[3][3] = 160;
            g[0][1] = S(T3, 200);
            g[0][3] = S(T7, 10);
            g[2][3] = S(160, 10);
            g[2][1] = S(90, 200);
            for (int k = 0; k < 4; k++) g[k][0] = S(L[k], g[k][1]), g[k][2] = S(g[k][3], g[k][1]);
        } else {
            g[3][3] = 222;
            g[1][3] = S(T7, 222);
            g[0][3] = S(T7, g[1][3]);
            g[2][3] = S(222, g[1][3]);
            for (int k = 0; k < 4; k++) {
                g[k][1] = S(L[k], g[k][3]);
                g[k][0] = S(L[k], g[k][1]);
                g[k][2] = S(g[k][3], g[k][1]);
            }
        }
        for (int row = 0; row < 8; row++)
            for (int col = 0; col < 8; col++) EXPECT_EQ(r.px[row][col], g[row / 2][col / 2]) << code;
    }
}

TEST_F(Codec48, InterpolatedEdgesUseColourZero) {
    // Top-left block of a 16 x 16 frame: T3, T7 and L0 are outside (colour 0);
    // L2..L6 are the last pixels of the rows before (block (0, 1), copied).
    init(16, 16);
    patternInCurrent(256);
    Bytes ref(cur(), cur() + 256);
    ASSERT_EQ(run(object(16, 16, codecData(3, 0, 0, 0, 0, {255, 100, 0, 0, 0}))), 0);
    int g13 = average(0, 100), g03 = average(0, g13);
    EXPECT_EQ(cur()[0 * 16 + 6], g03);
    EXPECT_EQ(cur()[2 * 16 + 6], g13);
    EXPECT_EQ(cur()[0], average(0, average(0, g03)));  // L0 = 0
    // Row 2 uses L2 = pixel (1, 15): block (0, 1) is decoded after block (0, 0),
    // so it still holds what the buffer had before this frame (zero).
    EXPECT_EQ(cur()[2 * 16 + 0], average(0, average(0, g13)));
    for (int i = 0; i < 256; i++) {
        if (i % 16 >= 8 || i >= 128) {
            EXPECT_EQ(cur()[i], ref[i]) << i;
        }
    }
}

TEST_F(Codec48, RawRunLengthLowKey) {
    init(16, 8);
    // Raw: dataSize bytes; what the data lacks stays as it was.
    Bytes raw(100);
    for (int i = 0; i < 100; i++) raw[i] = uint8_t(i + 1);
    ASSERT_EQ(run(object(16, 8, codecData(0, 0, 0, 40, 0, raw))), 0);
    EXPECT_EQ(elt_current_buffer, 0);
    for (int i = 0; i < 128; i++) EXPECT_EQ(cur()[i], i < 40 ? i + 1 : 0) << i;
    // Run-length to exactly dataSize: the run that passes it is cut.
    Bytes rle{0x05, 0x07, 0x04, 9, 8, 7, 0xFF, 0x33};
    ASSERT_EQ(run(object(16, 8, codecData(2, 0, 1, 20, 0, rle))), 0);
    Bytes want{7, 7, 7, 9, 8, 7};
    want.insert(want.end(), 14, 0x33);
    for (int i = 0; i < 128; i++) EXPECT_EQ(cur()[i], i < 20 ? want[i] : (i < 40 ? i + 1 : 0)) << i;
    // Low-key on the rounded size: a 12 x 6 object decodes as 16 x 8.
    Bytes lk(32);
    for (int i = 0; i < 32; i++) lk[i] = uint8_t(10 * i);
    ASSERT_EQ(run(object(12, 6, codecData(5, 0, 2, 0, 0, lk))), 0);
    for (int r = 0; r < 4; r++) {
        const uint8_t *row = cur() + (2 * r + 1) * 16;
        EXPECT_EQ(row[0], lk[r * 8]);
        EXPECT_EQ(row[1], lk[r * 8]);
        for (int k = 1; k < 8; k++) {
            EXPECT_EQ(row[2 * k], average(lk[r * 8 + k - 1], lk[r * 8 + k]));
            EXPECT_EQ(row[2 * k + 1], lk[r * 8 + k]);
        }
    }
    EXPECT_EQ(0, memcmp(cur(), cur() + 16, 16));
    for (int c = 0; c < 16; c++) EXPECT_EQ(cur()[2 * 16 + c], average(cur()[16 + c], cur()[48 + c]));
    // Methods 1, 4 and above 5 decode nothing but still show the buffer.
    Bytes before(cur(), cur() + 128);
    for (uint8_t m : {1, 4, 6, 255}) {
        vokhost_reset_state();
        ASSERT_EQ(run(object(16, 8, codecData(m, 0, 3, 128, 0, raw))), 0);
        EXPECT_EQ(0, memcmp(cur(), before.data(), 128));
        EXPECT_EQ(vokkwint_globals.blitBitmap.pixels, cur());
    }
}

// 640 x 480 with disposable odd frames: every block filled with one value.
Bytes fillFrame(uint8_t v) {
    Bytes d;
    for (int b = 0; b < 80 * 60; b++) {
        d.push_back(250);
        d.insert(d.end(), 16, v);
    }
    return d;
}

TEST_F(Codec48, DisposableOddFrames) {
    for (uint16_t renderFlags : {0, 0x10}) {
        init(640, 480);
        const int n = 640 * 480;
        ASSERT_EQ(run(object(640, 480, codecData(3, 0, 0, 0, 0x01, fillFrame(0xA0))), renderFlags), 0);
        EXPECT_EQ(elt_current_buffer, 0);
        EXPECT_EQ(elt_work_buffer[0][n - 1], 0xA0);
        int r1 = run(object(640, 480, codecData(3, 0, 1, 0, 0x01, fillFrame(0xB1))), renderFlags);
        EXPECT_EQ(elt_current_buffer, 1);
        if (renderFlags) {
            EXPECT_EQ(r1, 1);
            EXPECT_EQ(elt_work_buffer[1][0], 0);  // dropped: not decoded
        } else {
            EXPECT_EQ(r1, 0);
            EXPECT_EQ(elt_work_buffer[1][0], 0xB1);
        }
        // Frame 2 overwrites buffer 1, predicted from buffer 0 (code 0 copies).
        ASSERT_EQ(run(object(640, 480, codecData(3, 0, 2, 0, 0x01, zeroBlocks(4800))), renderFlags), 0);
        EXPECT_EQ(elt_current_buffer, 1);
        EXPECT_EQ(elt_work_buffer[1][0], 0xA0);
        EXPECT_EQ(elt_work_buffer[1][n - 1], 0xA0);
        EXPECT_EQ(vokkwint_globals.blitBitmap.pixels, elt_work_buffer[1]);
        // Frame 3 (odd) goes to buffer 0 and may not be dropped with bit 5.
        EXPECT_EQ(run(object(640, 480, codecData(3, 0, 3, 0, 0x21, fillFrame(0xC3))), renderFlags), 0);
        EXPECT_EQ(elt_current_buffer, 0);
        EXPECT_EQ(elt_work_buffer[0][0], 0xC3);
        elt_terminate();
    }
}

TEST_F(Codec48, MixedDisplay) {
    init(64, 32);
    tFrameBitmap *bm = nullptr;
    ASSERT_EQ(vokvid_bitmap_alloc(&bm, 64, 32, 0), 0);
    auto xorTable = [](int a, int b) { return (a ^ b) | 1; };
    Bytes packed = packedTable(xorTable);
    // Frame 0: code 250 blocks of 0x40; frame 1: 0x0C. Each switches buffers.
    auto frame = [](uint8_t v) {
        Bytes d;
        for (int b = 0; b < 32; b++) {
            d.push_back(250);
            d.insert(d.end(), 16, v);
        }
        return d;
    };
    ASSERT_EQ(run(object(64, 32, codecData(3, 0, 0, 0, 0x19, frame(0x40), packed)), 0x10, bm), 0);
    EXPECT_EQ(elt_current_buffer, 1);
    EXPECT_EQ(bm->pixels[0], xorTable(0x40, 0));
    ASSERT_EQ(run(object(64, 32, codecData(3, 0, 1, 0, 0x11, frame(0x0C))), 0x10, bm), 0);
    EXPECT_EQ(elt_current_buffer, 0);
    for (int i = 0; i < 64 * 32; i++) ASSERT_EQ(bm->pixels[i], xorTable(0x0C, 0x40)) << i;
    // The blended picture in the bitmap is what is handed to the core.
    EXPECT_EQ(vokkwint_globals.blitBitmap.pixels, bm->pixels);
    EXPECT_EQ(vokkwint_globals.blitSourcePitch, 64);
    EXPECT_EQ(vokkwint_globals.blitClip.width, 64);
    EXPECT_EQ(vokkwint_globals.blitClip.height, 32);
    vokvid_bitmap_free(&bm);
}

TEST_F(Codec48, MixBlitOrderAndPlacement) {
    uint8_t table[65536];
    for (int a = 0; a < 256; a++)
        for (int b = 0; b < 256; b++) table[a * 256 + b] = uint8_t(a * 3 + b);
    uint8_t prev[8 * 4], curr[8 * 4], dest[10 * 6];
    for (int i = 0; i < 32; i++) prev[i] = uint8_t(i), curr[i] = uint8_t(100 + i);
    memset(dest, 0xEE, sizeof dest);
    elt_mix_blit(dest, prev, curr, 2, 1, 3, 1, 4, 2, 10, 8, table);
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 10; x++) {
            bool in = x >= 2 && x < 6 && y >= 1 && y < 3;
            int s = (y - 1 + 1) * 8 + (x - 2 + 3);
            EXPECT_EQ(dest[y * 10 + x], in ? uint8_t(curr[s] * 3 + prev[s]) : 0xEE) << x << "," << y;
        }
}

TEST_F(Codec48, NoDrawFlag) {
    init(16, 16);
    ASSERT_EQ(run(object(16, 16, codecData(0, 0, 0, 256, 0x02, Bytes(256, 0x5A)))), 0);
    EXPECT_EQ(cur()[255], 0x5A);
    EXPECT_EQ(vokkwint_globals.blitBitmap.pixels, nullptr);
}

TEST_F(Codec48, ShrinkAtSequenceZeroClearsBothBuffers) {
    init(640, 480);
    const int n = 640 * 480;
    ASSERT_EQ(run(object(640, 480, codecData(0, 0, 0, n, 0, Bytes(n, 0x55)))), 0);
    ASSERT_EQ(run(object(640, 480, codecData(0, 0, 1, n, 0, Bytes(n, 0x66)))), 0);
    memset(other(), 0x77, n);
    // Same size again at sequence 0: nothing cleared.
    ASSERT_EQ(run(object(640, 480, codecData(4, 0, 0, 0, 0, {}))), 0);
    EXPECT_EQ(cur()[n - 1], 0x66);
    EXPECT_EQ(other()[n - 1], 0x77);
    // Smaller: both buffers cleared before decoding.
    tDisplayRect rect{0, 0, 640, 480};
    ASSERT_EQ(run(object(320, 240, codecData(3, 0, 0, 0, 0, zeroBlocks(40 * 30))), 0, nullptr, &rect), 0);
    for (int i = 0; i < n; i += 997) {
        ASSERT_EQ(elt_work_buffer[0][i], 0) << i;
        ASSERT_EQ(elt_work_buffer[1][i], 0) << i;
    }
    EXPECT_EQ(vokkwint_globals.blitClip.width, 320);
    EXPECT_EQ(vokkwint_globals.blitSourcePitch, 320);
}

TEST_F(Codec48, OutOfSequenceDeltaDecodesNothing) {
    init(16, 16);
    ASSERT_EQ(run(object(16, 16, codecData(3, 0, 0, 0, 0, {250, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}))), 0);
    const int16_t buf = elt_current_buffer;
    Bytes fill{247};
    fill.insert(fill.end(), 64, 9);
    ASSERT_EQ(run(object(16, 16, codecData(3, 0, 2, 0, 0, fill))), 0);  // 2 after 0: missing 1
    EXPECT_EQ(elt_current_buffer, buf);
    EXPECT_EQ(cur()[0], 1);
    EXPECT_EQ(vokkwint_globals.blitBitmap.pixels, cur());
    ASSERT_EQ(run(object(16, 16, codecData(3, 0, 3, 0, 0, fill))), 0);  // in sequence with 2
    EXPECT_NE(elt_current_buffer, buf);
    EXPECT_EQ(cur()[0], 9);
}

TEST_F(Codec48, ClippedHandOver) {
    init(64, 64);
    tFrameBitmap *bm = nullptr;
    ASSERT_EQ(vokvid_bitmap_alloc(&bm, 100, 80, 0), 0);
    tDisplayRect rect{10, 5, 50, 40};
    struct Case { int x, y; int16_t hx, hy, sx, sy, w, h; } cases[] = {
        {20, 10, 20, 10, 0, 0, 40, 35},   // right and bottom cut
        {-6, 0, 10, 5, 16, 5, 48, 40},    // left and top cut
        {70, 0, 70, 5, 0, 5, 0, 0},       // wholly outside: nothing visible
    };
    for (const Case &c : cases) {
        vokhost_reset_state();
        ASSERT_EQ(run(object(64, 64, codecData(4, 0, 0, 0, 0, {})), 0, bm, &rect, c.x, c.y), 0);
        EXPECT_EQ(vokkwint_globals.blitBitmap.pixels, cur());
        EXPECT_EQ(vokkwint_globals.blitX, c.hx);
        EXPECT_EQ(vokkwint_globals.blitY, c.hy);
        EXPECT_EQ(vokkwint_globals.blitClip.x, c.sx);
        EXPECT_EQ(vokkwint_globals.blitClip.y, c.sy);
        EXPECT_EQ(vokkwint_globals.blitClip.width, c.w);
        EXPECT_EQ(vokkwint_globals.blitClip.height, c.h);
        EXPECT_EQ(vokkwint_globals.blitSourcePitch, 64);
    }
    // No rectangle: the bitmap bounds.
    ASSERT_EQ(run(object(64, 64, codecData(4, 0, 0, 0, 0, {})), 0, bm, nullptr, 50, 30), 0);
    EXPECT_EQ(vokkwint_globals.blitClip.width, 50);
    EXPECT_EQ(vokkwint_globals.blitClip.height, 50);
    // A rectangle larger than the bitmap never lets the blend write outside it.
    tDisplayRect big{-20, -20, 500, 500};
    ASSERT_EQ(run(object(64, 64, codecData(4, 0, 0, 0, 0x10, {})), 0, bm, &big, 60, 50), 0);
    EXPECT_EQ(vokkwint_globals.blitClip.width, 40);
    EXPECT_EQ(vokkwint_globals.blitClip.height, 30);
    vokvid_bitmap_free(&bm);
}

TEST_F(Codec48, EntryPointResults) {
    EXPECT_EQ(vokfob_decoder_enhanced_tile(99, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    Bytes obj = object(16, 16, codecData(0, 0, 0, 0, 0, {}));
    EXPECT_EQ(run(obj), -1);  // not initialised
    for (auto wh : {std::pair{0, 10}, {10, 0}, {2041, 8}, {8, 2041}, {-5, 8}})
        EXPECT_EQ(vokfob_decoder_enhanced_tile(1, wh.first, wh.second, 0, 0, 0, 0, 0, 0, 0), 1);
    init(16, 16);
    EXPECT_EQ(run(object(17, 16, codecData(0, 0, 0, 0, 0, {}))), -1);
    EXPECT_EQ(run(object(16, 17, codecData(0, 0, 0, 0, 0, {}))), -1);
    Bytes shortObj = object(16, 16, Bytes(15, 0));
    EXPECT_EQ(run(shortObj), -1);
    EXPECT_EQ(run(object(16, 16, codecData(0, 0, 0, 0, 0, {}))), 0);
    EXPECT_EQ(vokfob_decoder_enhanced_tile(2, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(elt_buffer, nullptr);
    EXPECT_EQ(run(obj), -1);
}

TEST_F(Codec48, DamagedInput) {
    init(16, 16);
    // Explicit and table offsets whose source lies outside the reference:
    // the co-located pixels are copied instead.
    patternInCurrent(256);
    Bytes ref(cur(), cur() + 256);
    Bytes d{254, 0x00, 0x80,               // 8 x 8 at offset -32768
            251, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0,  // first quarter at +32767
            1,                             // table 0 entry 1: (-1, -43)
            248};
    for (int i = 0; i < 16; i++) d.push_back(0x00), d.push_back(0x01);  // +256
    ASSERT_EQ(run(object(16, 16, codecData(3, 0, 0, 0, 0, d))), 0);
    EXPECT_EQ(0, memcmp(cur(), ref.data(), 256));

    // Data that ends early: the blocks before stay decoded, the rest untouched.
    init(16, 16);
    patternInCurrent(256);
    memset(other(), 0xEE, 256);
    Bytes partial{247};
    partial.insert(partial.end(), 64, 4);
    partial.push_back(247);
    partial.insert(partial.end(), 10, 5);  // second raw block cut off
    ASSERT_EQ(run(object(16, 16, codecData(3, 0, 0, 0, 0, partial))), 0);
    EXPECT_EQ(cur()[0], 4);
    EXPECT_EQ(cur()[8], 0xEE);
    EXPECT_EQ(cur()[255], 0xEE);

    // dataSize far larger than a work buffer: only one buffer is written.
    init(16, 16);
    ASSERT_EQ(run(object(16, 16, codecData(0, 0, 0, 0xFFFFFFFFu, 0, Bytes(1000, 0x31)))), 0);
    EXPECT_EQ(elt_work_buffer[0][255], 0x31);
    EXPECT_EQ(elt_work_buffer[1][0], 0);
    ASSERT_EQ(run(object(16, 16, codecData(2, 0, 1, 0x7FFFFFFFu, 0, {0xFF, 0x42, 0xFF, 0x42, 0xFF, 0x42}))), 0);
    EXPECT_EQ(elt_work_buffer[0][255], 0x42);
    EXPECT_EQ(elt_work_buffer[1][0], 0);

    // A blending table cut short: the old table stays, nothing is decoded.
    uint8_t before = elt_backdoor()[3 * 256 + 5];
    ASSERT_EQ(run(object(16, 16, codecData(0, 0, 2, 256, ELT_HAS_TABLE, Bytes(1000, 0x99)))), 0);
    EXPECT_EQ(elt_backdoor()[3 * 256 + 5], before);
    EXPECT_EQ(elt_work_buffer[0][0], 0x42);

    // Low-key with too little data: missing source pixels count as 0.
    ASSERT_EQ(run(object(16, 16, codecData(5, 0, 3, 0, 0, {8}))), 0);
    EXPECT_EQ(cur()[16], 8);
    EXPECT_EQ(cur()[15 * 16 + 15], 0);
}

// ---- table copies against a plain model ----

// The block delta of codes 0..246, 249 and 252 as described, one block at a
// time, every source checked: the model of the decoder's table copies, which
// skip the check on block rows whose every source lies inside the reference.
Bytes modelTableCopies(const uint8_t *ref, const Bytes &data, int bw, int bh, const int32_t *table) {
    const int pitch = bw * 8, frame = pitch * bh * 8;
    Bytes cur(size_t(frame), 0);
    auto copy = [&](int pos, int off, int n) {
        int src = pos + off;
        if (src < 0 || src > frame - ((n - 1) * pitch + n)) src = pos;
        for (int r = 0; r < n; r++) memcpy(&cur[size_t(pos + r * pitch)], ref + src + r * pitch, size_t(n));
    };
    size_t in = 0;
    for (int by = 0; by < bh; by++)
        for (int bx = 0; bx < bw; bx++) {
            const int pos = by * 8 * pitch + bx * 8;
            const uint8_t code = data[in++];
            if (code < 247) {
                copy(pos, table[code], 8);
            } else if (code == 249) {
                for (int q = 0; q < 16; q++) copy(pos + (q / 4) * 2 * pitch + (q % 4) * 2, table[data[in++]], 2);
            } else {  // 252
                for (int q = 0; q < 4; q++) copy(pos + (q / 2) * 4 * pitch + (q % 2) * 4, table[data[in++]], 4);
            }
        }
    return cur;
}

TEST_F(Codec48, TableCopiesMatchAPlainModel) {
    // 200 rows: the rows near the top and the bottom have vectors that leave
    // the frame, the others none.
    const struct {
        uint32_t seed;
        int w, h;
        uint8_t vectorTable;
    } cases[] = {{51, 48, 200, 0}, {52, 48, 200, 1}, {53, 640, 480, 0}, {54, 8, 8, 0}, {55, 16, 96, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seed);
        init(c.w, c.h);
        const int bw = c.w / 8, bh = c.h / 8;
        uint32_t seed = c.seed;
        auto rnd = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
        for (int i = 0; i < c.w * c.h; i++) cur()[i] = uint8_t(rnd());
        const Bytes ref(cur(), cur() + c.w * c.h);
        Bytes data;
        for (int b = 0; b < bw * bh; b++) {
            const uint32_t k = rnd() % 10;
            const uint8_t code = k < 7 ? uint8_t(rnd() % 247) : k < 9 ? 249 : 252;
            data.push_back(code);
            for (int i = 0; i < (code == 249 ? 16 : code == 252 ? 4 : 0); i++) data.push_back(uint8_t(rnd()));
        }
        ASSERT_EQ(run(object(uint16_t(c.w), uint16_t(c.h), codecData(3, c.vectorTable, 0, 0, 0, data))), 0);
        ASSERT_EQ(other(), elt_work_buffer[0]);
        const Bytes want = modelTableCopies(ref.data(), data, bw, bh, elt_delta_table);
        ASSERT_EQ(0, memcmp(cur(), want.data(), want.size()));
        elt_terminate();
    }
}

// ---- the SSE2 loops against the portable ones ----

struct LoopChoice {
    explicit LoopChoice(bool sse2) { vokasm_use_sse2(sse2); }
    ~LoopChoice() { vokasm_use_sse2(true); }
};

TEST(Codec48Paths, MixBlitOnRandomPictures) {
    uint32_t seed = 61;
    auto rnd = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    Bytes table(65536);
    for (auto &b : table) b = uint8_t(rnd());
    const struct { int width, height, sourcePitch, destPitch; } cases[] = {
        {640, 480, 640, 640}, {1, 1, 8, 3}, {15, 3, 16, 17}, {17, 5, 24, 40}, {33, 2, 40, 33}, {320, 7, 320, 640},
    };
    for (const auto &c : cases) {
        Bytes prev(size_t(c.sourcePitch) * c.height), curr(prev.size());
        for (size_t i = 0; i < prev.size(); i++) prev[i] = uint8_t(rnd()), curr[i] = uint8_t(rnd());
        Bytes out[2];
        for (int sse2 = 0; sse2 < 2; sse2++) {
            LoopChoice choice(sse2 != 0);
            out[sse2].assign(size_t(c.destPitch) * c.height, 0xEE);
            vokasm_elt_mix_blit(out[sse2].data(), prev.data(), curr.data(), c.width, c.height, c.destPitch,
                                c.sourcePitch, table.data());
        }
        ASSERT_EQ(out[1], out[0]) << c.width;
        for (int y = 0; y < c.height; y++)
            for (int x = 0; x < c.destPitch; x++) {
                const size_t s = size_t(y) * c.sourcePitch + x;
                ASSERT_EQ(out[0][size_t(y) * c.destPitch + x], x < c.width ? table[curr[s] * 256 + prev[s]] : 0xEE)
                    << c.width << " " << x << "," << y;
            }
    }
}

// Random objects of every method and flag combination, each picture shown
// (the work buffer handed over, or the blended bitmap) kept.
std::vector<Bytes> playRandomStream(uint32_t seed, bool sse2) {
    constexpr int W = 96, H = 64;
    LoopChoice choice(sse2);
    tHostServices hs;
    HostServicesInitialize(&hs);
    pVokKwintHS = &hs;
    vokhost_reset_state();
    EXPECT_EQ(vokfob_decoder_enhanced_tile(1, W, H, 0, 0, 0, 0, 0, 0, 0), 0);
    tFrameBitmap *bm = nullptr;
    EXPECT_EQ(vokvid_bitmap_alloc(&bm, W, H, 0), 0);
    auto rnd = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    std::vector<Bytes> shown;
    int16_t sequence = 0;
    static const uint8_t methods[] = {0, 2, 3, 3, 3, 5};
    static const uint8_t flagSets[] = {0, 0x01, 0x10, 0x11, 0x21, 0x02};
    for (int f = 0; f < 40; f++) {
        const uint8_t method = f == 0 ? 0 : methods[rnd() % 6];
        uint8_t flags = flagSets[rnd() % 6];
        Bytes table;
        if (f == 0 || rnd() % 5 == 0) {
            flags |= ELT_HAS_TABLE;
            table.resize(VOKASM_SMOOTH_PACKED_SIZE);
            for (auto &b : table) b = uint8_t(rnd());
        }
        Bytes data;
        if (method == 2) {
            while (data.size() < 3000) {
                const int count = 1 + int(rnd() % 128);
                if (rnd() & 1) {
                    data.push_back(uint8_t(((count - 1) << 1) | 1));
                    data.push_back(uint8_t(rnd()));
                } else {
                    data.push_back(uint8_t((count - 1) << 1));
                    for (int k = 0; k < count; k++) data.push_back(uint8_t(rnd()));
                }
            }
        } else {
            data.resize(method == 3 ? 200 + rnd() % 2000 : method == 5 ? W * H / 4 : W * H);
            for (auto &b : data) b = uint8_t(rnd());
        }
        const Bytes obj = object(W, H, codecData(method, uint8_t(rnd() % 3), sequence, W * H - rnd() % 100, flags,
                                                  data, table));
        vokfob_decoder_enhanced_tile(3, intptr_t(bm), 0, 0, 0, intptr_t(obj.data()), intptr_t(obj.size()),
                                     rnd() % 2 ? 0x10 : 0, 1, 0);
        const tVokKwintGlobals &g = vokkwint_globals;
        Bytes picture;
        if (g.blitBitmap.pixels)
            for (int r = 0; r < g.blitClip.height; r++)
                picture.insert(picture.end(), g.blitBitmap.pixels + r * g.blitSourcePitch,
                               g.blitBitmap.pixels + r * g.blitSourcePitch + g.blitClip.width);
        shown.push_back(picture);
        const uint32_t step = rnd() % 16;
        sequence = step == 0 ? 0 : int16_t(sequence + (step == 1 ? 2 : 1));
    }
    vokvid_bitmap_free(&bm);
    elt_terminate();
    pVokKwintHS = nullptr;
    return shown;
}

TEST(Codec48Paths, DecoderOnRandomStreams) {
    for (uint32_t seed : {71u, 72u, 73u, 74u, 75u, 76u}) {
        const std::vector<Bytes> portable = playRandomStream(seed, false);
        const std::vector<Bytes> sse2 = playRandomStream(seed, true);
        ASSERT_EQ(portable.size(), 40u);
        ASSERT_EQ(sse2, portable) << seed;
    }
}

}  // namespace
