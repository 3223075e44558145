// Inner decoders of the enhanced-tile codec. The block delta checks once per
// block that its bytes are present, once per block row whether every source
// the vector table can name lies in the reference frame, and per copy only
// where one may not or where the offset comes with the block; rows move as
// 8-, 4- or 2-byte words.
#include "kwint/a_entile.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "kwint/a_block.h"
#include "base/byteorder.h"

namespace {

// Bytes that follow each block code.
constexpr std::array<uint8_t, 256> makeCodeLengths() {
    std::array<uint8_t, 256> t{};
    t[247] = 64;  // raw 8 x 8
    t[248] = 32;  // sixteen 2 x 2 with 16-bit offsets
    t[249] = 16;  // sixteen 2 x 2 with table indices
    t[250] = 16;  // 4 x 4 grid of values
    t[251] = 8;   // four 4 x 4 with 16-bit offsets
    t[252] = 4;   // four 4 x 4 with table indices
    t[253] = 4;   // interpolated grid from four values
    t[254] = 2;   // 8 x 8 with a 16-bit offset
    t[255] = 1;   // interpolated grid from one value
    return t;
}
constexpr std::array<uint8_t, 256> kCodeLength = makeCodeLengths();

// Row offsets of one 8-row block: 0, pitch, 2 pitch, .. 7 pitch, worked out
// once per frame so that an 8 x 8 copy is eight independent word moves.
struct Rows8 {
    ptrdiff_t r[8];
};

inline void move8(uint8_t *d, const uint8_t *s) {
    uint64_t w;
    memcpy(&w, s, 8);
    memcpy(d, &w, 8);
}

inline void copy8x8(uint8_t *d, const uint8_t *s, const Rows8 &m) {
    move8(d + m.r[0], s + m.r[0]);
    move8(d + m.r[1], s + m.r[1]);
    move8(d + m.r[2], s + m.r[2]);
    move8(d + m.r[3], s + m.r[3]);
    move8(d + m.r[4], s + m.r[4]);
    move8(d + m.r[5], s + m.r[5]);
    move8(d + m.r[6], s + m.r[6]);
    move8(d + m.r[7], s + m.r[7]);
}

inline void copy4x4(uint8_t *d, const uint8_t *s, int32_t pitch) {
    for (int r = 0; r < 4; r++) {
        uint32_t w;
        memcpy(&w, s, 4);
        memcpy(d, &w, 4);
        d += pitch;
        s += pitch;
    }
}

inline void copy2x2(uint8_t *d, const uint8_t *s, int32_t pitch) {
    uint16_t w0, w1;
    memcpy(&w0, s, 2);
    memcpy(&w1, s + pitch, 2);
    memcpy(d, &w0, 2);
    memcpy(d + pitch, &w1, 2);
}

// Source position pos + off when the whole n x n source (last byte at
// limit + extent - 1) lies inside the reference frame, else the co-located pos.
inline int32_t sourceAt(int32_t pos, int32_t off, int32_t limit) {
    int32_t s = pos + off;
    return uint32_t(s) <= uint32_t(limit) ? s : pos;
}

// Four grid values, one per byte of v, each doubled into an 8-byte row.
inline uint64_t doubleBytes(uint32_t v) {
    uint64_t y = v;
    y = (y | (y << 16)) & 0x0000FFFF0000FFFFull;
    y = (y | (y << 8)) & 0x00FF00FF00FF00FFull;
    return y | (y << 8);
}

// Each grid value fills 2 x 2 pixels: two equal 8-byte rows per grid row.
inline void fillGrid(uint8_t *d, int32_t pitch, const uint8_t *g) {
    const ptrdiff_t p1 = pitch;
#pragma GCC unroll 4
    for (int r = 0; r < 4; r++) {
        uint32_t v;
        memcpy(&v, g + 4 * r, 4);
        const uint64_t w = doubleBytes(v);
        memcpy(d, &w, 8);
        memcpy(d + p1, &w, 8);
        d += 2 * p1;
    }
}

}  // namespace

namespace {

// What one block delta frame works with.
struct DeltaFrame {
    uint8_t *cur;
    const uint8_t *ref;
    const uint8_t *data;
    int32_t dataSize;
    int32_t pitch;
    int32_t bw;
    int32_t limit8, limit4, limit2;  // largest start of a source block of each size
    const int32_t *deltaTable;
    const uint8_t *smooth;
    Rows8 rows;
};

// Source of a copy by table index: where the caller knows that every table
// source of the row lies inside the reference frame (Inside), the sum as it
// is; otherwise checked as sourceAt does.
template <bool Inside> inline int32_t tableSource(int32_t pos, int32_t off, int32_t limit) {
    if constexpr (Inside) {
        (void)limit;
        return pos + off;
    } else {
        return sourceAt(pos, off, limit);
    }
}

// One row of blocks from data offset in; returns the offset after it, or -1
// when the data ends inside the row, with *stop the offset of the first
// block whose bytes are not all there.
template <bool Inside> int32_t decodeRow(const DeltaFrame &f, int32_t by, int32_t in, int32_t *stop) {
    const uint8_t *data = f.data;
    const int32_t dataSize = f.dataSize;
    const int32_t pitch = f.pitch;
    const int32_t *deltaTable = f.deltaTable;
    const uint8_t *smooth = f.smooth;
    auto S = [smooth](uint8_t a, uint8_t b) -> uint8_t { return smooth[a * 256 + b]; };
    int32_t pos = by * 8 * pitch;
    for (int32_t bx = 0; bx < f.bw; bx++, pos += 8) {
        // Far from the end every block's bytes are there: the longest block
        // takes 65. Near the end each block is checked.
        uint8_t code;
        if (__builtin_expect(dataSize - in >= 65, 1)) {
            code = data[in];
        } else {
            if (in >= dataSize || dataSize - in < 1 + kCodeLength[data[in]]) {
                *stop = in;
                return -1;
            }
            code = data[in];
        }
        const uint8_t *a = data + in + 1;
        in += 1 + kCodeLength[code];
        uint8_t *d = f.cur + pos;
        const uint8_t *ref = f.ref;
        if (__builtin_expect(code < 247, 1)) {
            copy8x8(d, ref + tableSource<Inside>(pos, deltaTable[code], f.limit8), f.rows);
            continue;
        }
        switch (code) {
        case 247:
            for (int r = 0; r < 8; r++) memcpy(d + r * pitch, a + 8 * r, 8);
            break;
        case 248:
            // Sixteen 2 x 2 copies, four rows of four, at their own offsets.
            for (int32_t qr = 0, sub = 0; qr < 4; qr++, sub += 2 * pitch, a += 8) {
#pragma GCC unroll 4
                for (int qc = 0; qc < 4; qc++)
                    copy2x2(d + sub + 2 * qc, ref + sourceAt(pos + sub + 2 * qc, rdLE16s(a + 2 * qc), f.limit2),
                            pitch);
            }
            break;
        case 249:
            for (int32_t qr = 0, sub = 0; qr < 4; qr++, sub += 2 * pitch, a += 4) {
#pragma GCC unroll 4
                for (int qc = 0; qc < 4; qc++)
                    copy2x2(d + sub + 2 * qc,
                            ref + tableSource<Inside>(pos + sub + 2 * qc, deltaTable[a[qc]], f.limit2), pitch);
            }
            break;
        case 250:
            fillGrid(d, pitch, a);
            break;
        case 251:
            for (int q = 0; q < 4; q++) {
                const int32_t sub = (q >> 1) * 4 * pitch + (q & 1) * 4;
                copy4x4(d + sub, ref + sourceAt(pos + sub, rdLE16s(a + 2 * q), f.limit4), pitch);
            }
            break;
        case 252:
            for (int q = 0; q < 4; q++) {
                const int32_t sub = (q >> 1) * 4 * pitch + (q & 1) * 4;
                copy4x4(d + sub, ref + tableSource<Inside>(pos + sub, deltaTable[a[q]], f.limit4), pitch);
            }
            break;
        case 254:
            copy8x8(d, ref + sourceAt(pos, rdLE16s(a), f.limit8), f.rows);
            break;
        default: {  // 253, 255: interpolated from the decoded neighbours
            // Above the top block row there is nothing decoded: colour 0;
            // likewise left of the very first pixel of the frame.
            const uint8_t t3 = by > 0 ? d[3 - pitch] : 0;
            const uint8_t t7 = by > 0 ? d[7 - pitch] : 0;
            uint8_t L[4];
            for (int r = 0; r < 4; r++) L[r] = pos + 2 * r * pitch > 0 ? d[2 * r * pitch - 1] : 0;
            uint8_t g[4][4];
            if (code == 253) {
                g[1][1] = a[0];
                g[1][3] = a[1];
                g[3][1] = a[2];
                g[3][3] = a[3];
                g[0][1] = S(t3, g[1][1]);
                g[0][3] = S(t7, g[1][3]);
                g[2][3] = S(g[3][3], g[1][3]);
                g[2][1] = S(g[3][1], g[1][1]);
                for (int r = 0; r < 4; r++) {
                    g[r][0] = S(L[r], g[r][1]);
                    g[r][2] = S(g[r][3], g[r][1]);
                }
            } else {
                g[3][3] = a[0];
                g[1][3] = S(t7, g[3][3]);
                g[0][3] = S(t7, g[1][3]);
                g[2][3] = S(g[3][3], g[1][3]);
                for (int r = 0; r < 4; r++) {
                    g[r][1] = S(L[r], g[r][3]);
                    g[r][0] = S(L[r], g[r][1]);
                    g[r][2] = S(g[r][3], g[r][1]);
                }
            }
            fillGrid(d, pitch, &g[0][0]);
            break;
        }
        }
    }
    return in;
}

}  // namespace

int32_t vokasm_elt_raw_delta_decompress(uint8_t *cur, const uint8_t *data, int32_t dataSize,
                                        const uint8_t *ref, int32_t bw, int32_t bh, int32_t pitch,
                                        const int32_t deltaTable[256], const uint8_t *smooth) {
    if (!cur || !ref || !data || dataSize <= 0 || bw <= 0 || bh <= 0 || pitch < bw * 8) return 0;
    DeltaFrame f;
    f.cur = cur;
    f.ref = ref;
    f.data = data;
    f.dataSize = dataSize;
    f.pitch = pitch;
    f.bw = bw;
    const int32_t frameBytes = pitch * bh * 8;
    f.limit8 = frameBytes - (7 * pitch + 8);
    f.limit4 = frameBytes - (3 * pitch + 4);
    f.limit2 = frameBytes - (pitch + 2);
    f.deltaTable = deltaTable;
    f.smooth = smooth;
    for (int r = 0; r < 8; r++) f.rows.r[r] = ptrdiff_t(r) * pitch;
    // The extremes of the table's offsets: a block row whose every table
    // source lies inside the reference frame for both needs no check of
    // them, nor do its quarters and 2 x 2 pieces, which start no earlier
    // and end no later than the 8 x 8 source at the same offset.
    int32_t minOff = deltaTable[0], maxOff = deltaTable[0];
    for (int i = 1; i < 256; i++) {
        if (deltaTable[i] < minOff) minOff = deltaTable[i];
        if (deltaTable[i] > maxOff) maxOff = deltaTable[i];
    }
    int32_t in = 0;
    for (int32_t by = 0; by < bh; by++) {
        const int32_t rowPos = by * 8 * pitch;
        const bool inside = int64_t(rowPos) + minOff >= 0 && int64_t(rowPos) + (bw - 1) * 8 + maxOff <= f.limit8;
        int32_t stop = 0;
        in = inside ? decodeRow<true>(f, by, in, &stop) : decodeRow<false>(f, by, in, &stop);
        if (in < 0) return stop;
    }
    return in;
}

int32_t vokasm_elt_rle_key_decompress(uint8_t *dst, int32_t dstSize, const uint8_t *data,
                                      int32_t dataSize) {
    return vokasm_rle_decompress(dst, dstSize, data, dataSize);
}

int32_t vokasm_elt_low_key_decompress(uint8_t *dst, int32_t pitch, int32_t width, int32_t height,
                                      const uint8_t *data, int32_t dataSize, const uint8_t *smooth) {
    return vokasm_lowkey_decompress(dst, pitch, width, height, data, dataSize, smooth);
}

void vokasm_elt_mix_blit(uint8_t *dest, const uint8_t *previous, const uint8_t *current, int32_t width,
                         int32_t height, int32_t destPitch, int32_t sourcePitch, const uint8_t *table) {
    if (!dest || !previous || !current || !table || width <= 0 || height <= 0) return;
    for (int32_t y = 0; y < height; y++) {
        vokasm_blend_rows(dest, current, previous, width, table);
        dest += destPitch;
        previous += sourcePitch;
        current += sourcePitch;
    }
}
