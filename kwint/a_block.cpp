// Shared parts of the block decoders: vector table, run-length, blending
// table, low-key and the object clip.
#include "kwint/a_block.h"

#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#define VOKASM_SSE2 1
#else
#define VOKASM_SSE2 0
#endif

// Which inner loops run: SSE2 where built, unless a test asked for the
// portable ones.
static bool useSse2 = VOKASM_SSE2;

bool vokasm_use_sse2(bool on) {
    const bool before = useSse2;
    useSse2 = on && VOKASM_SSE2;
    return before;
}

const int16_t vokfob_blk_dpix_table[255][2] = {
    {0, 0}, {-1, -43}, {6, -43}, {-9, -42}, {13, -41}, {-16, -40}, {19, -39}, {-23, -36},
    {26, -34}, {-2, -33}, {4, -33}, {-29, -32}, {-9, -32}, {11, -31}, {-16, -29}, {32, -29},
    {18, -28}, {-34, -26}, {-22, -25}, {-1, -25}, {3, -25}, {-7, -24}, {8, -24}, {24, -23},
    {36, -23}, {-12, -22}, {13, -21}, {-38, -20}, {0, -20}, {-27, -19}, {-4, -19}, {4, -19},
    {-17, -18}, {-8, -17}, {8, -17}, {18, -17}, {28, -17}, {39, -17}, {-12, -15}, {12, -15},
    {-21, -14}, {-1, -14}, {1, -14}, {-41, -13}, {-5, -13}, {5, -13}, {21, -13}, {-31, -12},
    {-15, -11}, {-8, -11}, {8, -11}, {15, -11}, {-2, -10}, {1, -10}, {31, -10}, {-23, -9},
    {-11, -9}, {-5, -9}, {4, -9}, {11, -9}, {42, -9}, {6, -8}, {24, -8}, {-18, -7},
    {-7, -7}, {-3, -7}, {-1, -7}, {2, -7}, {18, -7}, {-43, -6}, {-13, -6}, {-4, -6},
    {4, -6}, {8, -6}, {-33, -5}, {-9, -5}, {-2, -5}, {0, -5}, {2, -5}, {5, -5},
    {13, -5}, {-25, -4}, {-6, -4}, {-3, -4}, {3, -4}, {9, -4}, {-19, -3}, {-7, -3},
    {-4, -3}, {-2, -3}, {-1, -3}, {0, -3}, {1, -3}, {2, -3}, {4, -3}, {6, -3},
    {33, -3}, {-14, -2}, {-10, -2}, {-5, -2}, {-3, -2}, {-2, -2}, {-1, -2}, {0, -2},
    {1, -2}, {2, -2}, {3, -2}, {5, -2}, {7, -2}, {14, -2}, {19, -2}, {25, -2},
    {43, -2}, {-7, -1}, {-3, -1}, {-2, -1}, {-1, -1}, {0, -1}, {1, -1}, {2, -1},
    {3, -1}, {10, -1}, {-5, 0}, {-3, 0}, {-2, 0}, {-1, 0}, {1, 0}, {2, 0},
    {3, 0}, {5, 0}, {7, 0}, {-10, 1}, {-7, 1}, {-3, 1}, {-2, 1}, {-1, 1},
    {0, 1}, {1, 1}, {2, 1}, {3, 1}, {-43, 2}, {-25, 2}, {-19, 2}, {-14, 2},
    {-5, 2}, {-3, 2}, {-2, 2}, {-1, 2}, {0, 2}, {1, 2}, {2, 2}, {3, 2},
    {5, 2}, {7, 2}, {10, 2}, {14, 2}, {-33, 3}, {-6, 3}, {-4, 3}, {-2, 3},
    {-1, 3}, {0, 3}, {1, 3}, {2, 3}, {4, 3}, {19, 3}, {-9, 4}, {-3, 4},
    {3, 4}, {7, 4}, {25, 4}, {-13, 5}, {-5, 5}, {-2, 5}, {0, 5}, {2, 5},
    {5, 5}, {9, 5}, {33, 5}, {-8, 6}, {-4, 6}, {4, 6}, {13, 6}, {43, 6},
    {-18, 7}, {-2, 7}, {0, 7}, {2, 7}, {7, 7}, {18, 7}, {-24, 8}, {-6, 8},
    {-42, 9}, {-11, 9}, {-4, 9}, {5, 9}, {11, 9}, {23, 9}, {-31, 10}, {-1, 10},
    {2, 10}, {-15, 11}, {-8, 11}, {8, 11}, {15, 11}, {31, 12}, {-21, 13}, {-5, 13},
    {5, 13}, {41, 13}, {-1, 14}, {1, 14}, {21, 14}, {-12, 15}, {12, 15}, {-39, 17},
    {-28, 17}, {-18, 17}, {-8, 17}, {8, 17}, {17, 18}, {-4, 19}, {0, 19}, {4, 19},
    {27, 19}, {38, 20}, {-13, 21}, {12, 22}, {-36, 23}, {-24, 23}, {-8, 24}, {7, 24},
    {-3, 25}, {1, 25}, {22, 25}, {34, 26}, {-18, 28}, {-32, 29}, {16, 29}, {-11, 31},
    {9, 32}, {29, 32}, {-4, 33}, {2, 33}, {-26, 34}, {23, 36}, {-19, 39}, {16, 40},
    {-13, 41}, {9, 42}, {-6, 43}, {1, 43},
    {0, 0}, {0, 0}, {0, 0},
};

// Exact-length moves in whole words: overlapping 8- or 4-byte moves cover the
// tail, so nothing outside [0, n) is read or written.
static inline void copyExact(uint8_t *d, const uint8_t *s, int32_t n) {
    if (n >= 8) {
        uint64_t w;
        for (int32_t k = 0; k + 8 <= n; k += 8) {
            memcpy(&w, s + k, 8);
            memcpy(d + k, &w, 8);
        }
        memcpy(&w, s + n - 8, 8);
        memcpy(d + n - 8, &w, 8);
    } else if (n >= 4) {
        uint32_t a, b;
        memcpy(&a, s, 4);
        memcpy(&b, s + n - 4, 4);
        memcpy(d, &a, 4);
        memcpy(d + n - 4, &b, 4);
    } else if (n > 0) {
        d[0] = s[0];
        d[n / 2] = s[n / 2];
        d[n - 1] = s[n - 1];
    }
}

static inline void fillExact(uint8_t *d, uint8_t v, int32_t n) {
    if (n >= 8) {
        uint64_t w = 0x0101010101010101ull * v;
        for (int32_t k = 0; k + 8 <= n; k += 8) memcpy(d + k, &w, 8);
        memcpy(d + n - 8, &w, 8);
    } else if (n >= 4) {
        uint32_t w = 0x01010101u * v;
        memcpy(d, &w, 4);
        memcpy(d + n - 4, &w, 4);
    } else if (n > 0) {
        d[0] = v;
        d[n / 2] = v;
        d[n - 1] = v;
    }
}

// Fast path of the run-length decoder, far from both ends: every run or
// literal is one straight move of 64 bytes, and of 64 more when it is longer
// (few are), with no loop whose length the processor would have to guess;
// moving all 128 bytes every time costs more stores than the runs need. The
// bytes written past a run lie inside the output and are written again by
// the runs that follow: at least 271 source bytes remain after it, and every
// 2 source bytes write at least 1 output byte. Pointers rather than indices
// keep the step from one control byte to the next (the loop's critical path)
// to a load, a shift and an add. The compiler makes the 64-byte moves whole
// vector registers where the processor has them.
static inline void move64(uint8_t *d, const uint8_t *s) {
    uint64_t w[8];
    memcpy(w, s, 64);
    memcpy(d, w, 64);
}

static inline void fill64(uint8_t *d, uint64_t w) {
#pragma GCC unroll 8
    for (int k = 0; k < 64; k += 8) memcpy(d + k, &w, 8);
}

static void rleFast(uint8_t *&d, const uint8_t *&s, const uint8_t *dFast, const uint8_t *sFast) {
    while (d <= dFast && s <= sFast) {
        const uint8_t b = *s;
        const int32_t count = (b >> 1) + 1;
        if (b & 1) {
            const uint64_t w = 0x0101010101010101ull * s[1];
            fill64(d, w);
            if (__builtin_expect(count > 64, 0)) fill64(d + 64, w);
            s += 2;
        } else {
            move64(d, s + 1);
            if (__builtin_expect(count > 64, 0)) move64(d + 64, s + 65);
            s += count + 1;
        }
        d += count;
    }
}

int32_t vokasm_rle_decompress(uint8_t *dst, int32_t dstSize, const uint8_t *src, int32_t srcSize) {
    if (!dst || !src || dstSize <= 0 || srcSize <= 0) return 0;
    int32_t out = 0;
    int32_t in = 0;
    if (dstSize >= 256 && srcSize >= 400) {
        const uint8_t *s = src;
        uint8_t *d = dst;
        const uint8_t *sFast = src + (srcSize - 400);
        const uint8_t *dFast = dst + (dstSize - 256);
        rleFast(d, s, dFast, sFast);
        in = int32_t(s - src);
        out = int32_t(d - dst);
    }
    // Exact moves near the ends.
    while (out < dstSize && in < srcSize) {
        uint8_t b = src[in++];
        int32_t count = (b >> 1) + 1;
        if (count > dstSize - out) count = dstSize - out;
        if (b & 1) {
            if (in >= srcSize) break;
            fillExact(dst + out, src[in++], count);
        } else {
            if (count > srcSize - in) count = srcSize - in;
            copyExact(dst + out, src + in, count);
            in += count;
        }
        out += count;
    }
    return out;
}

#if VOKASM_SSE2
// Transposes the 16 x 16 bytes at s (rows sPitch apart) into d: four rounds
// of interleaving register i with register i + 8 rotate the eight bits of
// (row, column) by four, which swaps row and column.
static void transpose16(uint8_t *d, int32_t dPitch, const uint8_t *s, int32_t sPitch) {
    // Unrolled whole, so that the sixteen rows stay in registers.
    __m128i r[16], t[16];
#pragma GCC unroll 16
    for (int i = 0; i < 16; i++) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i * sPitch));
#pragma GCC unroll 4
    for (int round = 0; round < 4; round++) {
#pragma GCC unroll 8
        for (int i = 0; i < 8; i++) {
            t[2 * i] = _mm_unpacklo_epi8(r[i], r[i + 8]);
            t[2 * i + 1] = _mm_unpackhi_epi8(r[i], r[i + 8]);
        }
#pragma GCC unroll 16
        for (int i = 0; i < 16; i++) r[i] = t[i];
    }
#pragma GCC unroll 16
    for (int i = 0; i < 16; i++) _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i * dPitch), r[i]);
}
#endif

void vokasm_smooth_table_load(uint8_t table[65536], const uint8_t *packed) {
    // Upper triangle row by row, then the lower triangle mirrored from it.
    for (int a = 0; a < 256; a++) {
        memcpy(table + a * 256 + a, packed, size_t(256 - a));
        packed += 256 - a;
    }
    for (int b0 = 0; b0 < 256; b0 += 16) {
        for (int a0 = 0; a0 <= b0; a0 += 16) {
#if VOKASM_SSE2
            // A whole tile below the diagonal is the transpose of its mirror.
            if (useSse2 && a0 < b0) {
                transpose16(table + b0 * 256 + a0, 256, table + a0 * 256 + b0, 256);
                continue;
            }
#endif
            // One 16 x 16 tile at a time keeps the column reads in cache.
            for (int b = b0; b < b0 + 16; b++) {
                uint8_t *row = table + b * 256;
                const int aEnd = a0 + 16 < b ? a0 + 16 : b;
                for (int a = a0; a < aEnd; a++) row[a] = table[a * 256 + b];
            }
        }
    }
}

// ---- low-key ----

// Portable rows of the low-key decoder. An odd row: s0, s0, then the pair
// S(s(k-1), sk), sk for each further source pixel.
static void lowkeyRowPortable(uint8_t *row, const uint8_t *s, int32_t half, const uint8_t *table) {
    uint8_t prev = s[0];
    row[0] = prev;
    row[1] = prev;
    int32_t k = 1;
    // Four pixel pairs per step.
    for (; k + 4 <= half; k += 4) {
        const uint32_t c0 = s[k], c1 = s[k + 1], c2 = s[k + 2], c3 = s[k + 3];
        uint8_t *o = row + 2 * k;
        o[0] = table[(uint32_t(prev) << 8) | c0];
        o[1] = uint8_t(c0);
        o[2] = table[(c0 << 8) | c1];
        o[3] = uint8_t(c1);
        o[4] = table[(c1 << 8) | c2];
        o[5] = uint8_t(c2);
        o[6] = table[(c2 << 8) | c3];
        o[7] = uint8_t(c3);
        prev = uint8_t(c3);
    }
    for (; k < half; k++) {
        uint8_t cur = s[k];
        row[2 * k] = table[prev * 256 + cur];
        row[2 * k + 1] = cur;
        prev = cur;
    }
}

// An even row: S(pixel above, pixel below), column by column.
static void blendRowsPortable(uint8_t *row, const uint8_t *above, const uint8_t *below, int32_t width,
                              const uint8_t *table) {
    int32_t c = 0;
    // Eight pixels per step.
    for (; c + 8 <= width; c += 8) {
#pragma GCC unroll 8
        for (int i = 0; i < 8; i++) row[c + i] = table[(uint32_t(above[c + i]) << 8) | below[c + i]];
    }
    for (; c < width; c++) row[c] = table[above[c] * 256 + below[c]];
}

#if VOKASM_SSE2
// Eight table lookups whose 16-bit indices are packed four to a word in lo
// and hi; the results go to o, step bytes apart. Moving the indices out in
// two words costs less than extracting them one at a time, which would queue
// every lookup behind the one shuffle unit.
static inline void lookup8(uint8_t *o, int step, uint64_t lo, uint64_t hi, const uint8_t *table) {
    o[0] = table[uint16_t(lo)];
    o[step] = table[uint16_t(lo >> 16)];
    o[2 * step] = table[uint16_t(lo >> 32)];
    o[3 * step] = table[lo >> 48];
    o[4 * step] = table[uint16_t(hi)];
    o[5 * step] = table[uint16_t(hi >> 16)];
    o[6 * step] = table[uint16_t(hi >> 32)];
    o[7 * step] = table[hi >> 48];
}

// The eight indices a * 256 + b of the 16-bit lanes of v.
static inline void lookup8(uint8_t *o, int step, __m128i v, const uint8_t *table) {
    lookup8(o, step, uint64_t(_mm_cvtsi128_si64(v)), uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v))),
            table);
}

// The rows of the portable versions, sixteen pixels per step: interleaving
// the bytes of two rows makes sixteen table indices at once.
static void lowkeyRowSse2(uint8_t *row, const uint8_t *s, int32_t half, const uint8_t *table) {
    row[0] = s[0];
    row[1] = s[0];
    int32_t k = 1;
    const __m128i zero = _mm_setzero_si128();
    for (; k + 16 <= half; k += 16) {
        const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k));
        const __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k - 1));
        uint8_t *o = row + 2 * k;
        // The source pixels in the odd places; the blends fill the even ones.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_unpacklo_epi8(zero, cur));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 16), _mm_unpackhi_epi8(zero, cur));
        lookup8(o, 2, _mm_unpacklo_epi8(cur, prev), table);
        lookup8(o + 16, 2, _mm_unpackhi_epi8(cur, prev), table);
    }
    uint8_t prev = s[k - 1];
    for (; k < half; k++) {
        uint8_t cur = s[k];
        row[2 * k] = table[prev * 256 + cur];
        row[2 * k + 1] = cur;
        prev = cur;
    }
}

static void blendRowsSse2(uint8_t *row, const uint8_t *above, const uint8_t *below, int32_t width,
                          const uint8_t *table) {
    int32_t c = 0;
    for (; c + 16 <= width; c += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(above + c));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(below + c));
        lookup8(row + c, 1, _mm_unpacklo_epi8(b, a), table);
        lookup8(row + c + 8, 1, _mm_unpackhi_epi8(b, a), table);
    }
    for (; c < width; c++) row[c] = table[above[c] * 256 + below[c]];
}
#endif

void vokasm_blend_rows(uint8_t *dest, const uint8_t *a, const uint8_t *b, int32_t width, const uint8_t *table) {
    if (width <= 0) return;
#if VOKASM_SSE2
    if (useSse2) return blendRowsSse2(dest, a, b, width, table);
#endif
    blendRowsPortable(dest, a, b, width, table);
}

int32_t vokasm_lowkey_decompress(uint8_t *dst, int32_t pitch, int32_t width, int32_t height,
                                 const uint8_t *src, int32_t srcSize, const uint8_t *table) {
    width &= ~1;
    height &= ~1;
    if (!dst || width <= 0 || height <= 0) return 0;
    if (!src || srcSize < 0) srcSize = 0;
    const int32_t half = width / 2;
    int32_t in = 0;
    for (int32_t r = 0; r < height / 2; r++) {
        uint8_t *row = dst + (2 * r + 1) * pitch;
        if (srcSize - in >= half) {
#if VOKASM_SSE2
            if (useSse2) lowkeyRowSse2(row, src + in, half, table);
            else
#endif
                lowkeyRowPortable(row, src + in, half, table);
            in += half;
        } else {
            // The data ended inside this row: missing pixels count as 0.
            auto at = [&](int32_t k) -> uint8_t { return in + k < srcSize ? src[in + k] : 0; };
            uint8_t prev = at(0);
            row[0] = prev;
            row[1] = prev;
            for (int32_t k = 1; k < half; k++) {
                uint8_t cur = at(k);
                row[2 * k] = table[prev * 256 + cur];
                row[2 * k + 1] = cur;
                prev = cur;
            }
            in = srcSize;
        }
    }
    memcpy(dst, dst + pitch, size_t(width));
    for (int32_t y = 2; y < height; y += 2)
        vokasm_blend_rows(dst + y * pitch, dst + (y - 1) * pitch, dst + (y + 1) * pitch, width, table);
    return in;
}

bool vokfob_clip_object(int32_t x, int32_t y, int32_t width, int32_t height, const tDisplayRect *rect,
                        int32_t bitmapWidth, int32_t bitmapHeight, tBlockClip *out) {
    int32_t rx = 0, ry = 0, rw = bitmapWidth, rh = bitmapHeight;
    if (rect) {
        rx = rect->x;
        ry = rect->y;
        rw = rect->width;
        rh = rect->height;
    }
    int32_t sx = 0, sy = 0;
    if (x < rx) {
        sx = rx - x;
        width -= sx;
        x = rx;
    }
    if (x + width > rx + rw) width = rx + rw - x;
    if (y < ry) {
        sy = ry - y;
        height -= sy;
        y = ry;
    }
    if (y + height > ry + rh) height = ry + rh - y;
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    out->x = int16_t(x);
    out->y = int16_t(y);
    out->srcX = int16_t(sx);
    out->srcY = int16_t(sy);
    out->width = int16_t(width);
    out->height = int16_t(height);
    return width > 0 && height > 0;
}
