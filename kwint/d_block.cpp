// Block decoder (codec 47). Three frame buffers live in one allocation and
// exchange roles after each frame as its header says: render (being decoded),
// delta (the previous frame, source of motion vectors) and key (an older
// frame). Damaged data never leads outside the object or the buffers: bytes
// missing past the end of the object read as 0, and a motion vector whose
// source leaves the previous frame is clamped into it.
#include "kwint/d_block.h"

#include <cstring>

#include "kwint/a_block.h"
#include "kwint/container.h"
#include "kwint/decode.h"
#include "base/byteorder.h"
#include "base/error.h"
#include "kwint/vokhost.h"

namespace {

constexpr int32_t kObjectHeader = int32_t(KW_FOBJ_HEADER_SIZE);
constexpr int32_t kCodecHeader = int32_t(KW_BLOCK_HEADER_SIZE);
// The largest pitch whose vector offsets still fit 16 bits.
constexpr int32_t kMaxDeltaPitch = 760;
// Most bytes one 8 x 8 block can take: 255, four times (255, four times (255
// and four literal pixels)).
constexpr int32_t kMaxBlockBytes = 1 + 4 * (1 + 4 * (1 + 4));

}  // namespace

static uint8_t *vokfob_total_buffer = nullptr;
static int32_t totalWidth = 0;    // W given at initialise
static int32_t totalHeight = 0;   // H given at initialise
static int32_t bufferBytes = 0;   // W x H8, the size of each of the three buffers
static uint8_t *vokfob_blk_render_buffer = nullptr;
static uint8_t *vokfob_blk_delta_buffer = nullptr;
static uint8_t *vokfob_blk_key_buffer = nullptr;
static int16_t last_frame = -1;
static uint8_t *last_buffer = nullptr;
static uint8_t vokfob_blk_smooth_table[65536];
static int16_t vokfob_blk_delta_table[255];
static tBlkGlyph<4> vokfob_blk_custom4_tiles[256];
static tBlkGlyph<8> vokfob_blk_custom8_tiles[256];
static int32_t old_mod = -1;

// Row masks of the glyphs: byte c of row r is 0xFF when pixel (r, c) takes the
// first colour. Drawing a glyph row is then one select of two words.
static uint64_t glyph8Mask[256][8];
static uint32_t glyph4Mask[256][4];

// Zero-padded tail of the block data (see vokasm_blk_delta_decompress).
static uint8_t dataTail[4 * kMaxBlockBytes];

// ---- word moves ----

static inline uint64_t load64(const uint8_t *p) {
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}
static inline void store64(uint8_t *p, uint64_t v) { memcpy(p, &v, 8); }
static inline uint32_t load32(const uint8_t *p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
static inline void store32(uint8_t *p, uint32_t v) { memcpy(p, &v, 4); }
static inline uint16_t load16(const uint8_t *p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}
static inline void store16(uint8_t *p, uint16_t v) { memcpy(p, &v, 2); }

template <int N> static inline void copyBlock(uint8_t *d, const uint8_t *s, int32_t pitch) {
#pragma GCC unroll 8
    for (int r = 0; r < N; r++, d += pitch, s += pitch) {
        if constexpr (N == 8) store64(d, load64(s));
        else if constexpr (N == 4) store32(d, load32(s));
        else store16(d, load16(s));
    }
}

template <int N> static inline void fillBlock(uint8_t *d, uint8_t v, int32_t pitch) {
    if constexpr (N == 8) {
        uint64_t w = 0x0101010101010101ull * v;
#pragma GCC unroll 8
        for (int r = 0; r < 8; r++, d += pitch) store64(d, w);
    } else if constexpr (N == 4) {
        uint32_t w = 0x01010101u * v;
#pragma GCC unroll 4
        for (int r = 0; r < 4; r++, d += pitch) store32(d, w);
    } else {
        uint16_t w = uint16_t(0x0101u * v);
        store16(d, w);
        store16(d + pitch, w);
    }
}

namespace {

// What the block decoders work with, held in one local record so that the
// compiler can keep it in registers across the byte stores.
struct BlockFrame {
    uint8_t *render;
    const uint8_t *delta;
    const uint8_t *key;
    const int16_t *offsets;  // the motion vector table for this pitch
    int32_t pitch;
    int32_t limit8, limit4, limit2;  // largest start of a source block of each size
    uint8_t colors[4];
};

}  // namespace

// Smallest and largest motion offset of codes 0..247 at the configured pitch:
// a block row whose every vector source lies inside the previous frame for
// both extremes needs no clamping (see vokasm_blk_delta_decompress).
static int32_t deltaMinOffset = 0;
static int32_t deltaMaxOffset = 0;

// Source block start for a motion copy at position pos: P + offset, clamped so
// that the whole n x n block lies inside the previous frame's area. Where the
// caller knows that no vector of the row can leave the frame, Clamp is false
// and the sum is used as it is (the clamp would change nothing there).
template <bool Clamp>
static inline int32_t vectorSource(const BlockFrame &f, int32_t pos, int code, int32_t limit) {
    int32_t s = pos + f.offsets[code];
    if constexpr (Clamp) {
        if (s < 0) s = 0;
        if (s > limit) s = limit;
    } else {
        (void)limit;
    }
    return s;
}

// ---- the three block sizes ----

template <bool Clamp>
static inline void vokasm_render_block2(const BlockFrame &f, int32_t pos, const uint8_t *&p) {
    uint8_t *d = f.render + pos;
    const int32_t pitch = f.pitch;
    const uint8_t code = *p++;
    if (__builtin_expect(code < 248, 1)) {
        copyBlock<2>(d, f.delta + vectorSource<Clamp>(f, pos, code, f.limit2), pitch);
        return;
    }
    switch (code) {
    case 248: case 249: case 250: case 251:
        fillBlock<2>(d, f.colors[code - 248], pitch);
        break;
    case 252:
        copyBlock<2>(d, f.key + pos, pitch);
        break;
    case 253:
        copyBlock<2>(d, f.delta + pos, pitch);
        break;
    case 254:
        fillBlock<2>(d, *p++, pitch);
        break;
    default:
        // Four literal pixels: two 16-bit rows.
        store16(d, load16(p));
        store16(d + pitch, load16(p + 2));
        p += 4;
        break;
    }
}

// Quarters are the rarer case: kept out of line so the 8 x 8 loop stays small.
template <bool Clamp>
__attribute__((noinline)) static const uint8_t *vokasm_render_block4(const BlockFrame &f, int32_t pos,
                                                                   const uint8_t *p) {
    uint8_t *d = f.render + pos;
    const int32_t pitch = f.pitch;
    const uint8_t code = *p++;
    if (__builtin_expect(code < 248, 1)) {
        copyBlock<4>(d, f.delta + vectorSource<Clamp>(f, pos, code, f.limit4), pitch);
        return p;
    }
    switch (code) {
    case 248: case 249: case 250: case 251:
        fillBlock<4>(d, f.colors[code - 248], pitch);
        break;
    case 252:
        copyBlock<4>(d, f.key + pos, pitch);
        break;
    case 253: {
        const uint32_t *mask = glyph4Mask[p[0]];
        uint32_t b = 0x01010101u * p[2];
        uint32_t ab = (0x01010101u * p[1]) ^ b;
        p += 3;
#pragma GCC unroll 4
        for (int r = 0; r < 4; r++, d += pitch) store32(d, b ^ (ab & mask[r]));
        break;
    }
    case 254:
        fillBlock<4>(d, *p++, pitch);
        break;
    default:
        vokasm_render_block2<Clamp>(f, pos, p);
        vokasm_render_block2<Clamp>(f, pos + 2, p);
        vokasm_render_block2<Clamp>(f, pos + 2 * pitch, p);
        vokasm_render_block2<Clamp>(f, pos + 2 * pitch + 2, p);
        break;
    }
    return p;
}

template <bool Clamp>
static inline void renderBlock8(const BlockFrame &f, int32_t pos, const uint8_t *&p) {
    uint8_t *d = f.render + pos;
    const int32_t pitch = f.pitch;
    const uint8_t code = *p++;
    if (__builtin_expect(code < 248, 1)) {
        copyBlock<8>(d, f.delta + vectorSource<Clamp>(f, pos, code, f.limit8), pitch);
    } else if (code < 252) {
        fillBlock<8>(d, f.colors[code - 248], pitch);
    } else if (code == 252) {
        copyBlock<8>(d, f.key + pos, pitch);
    } else if (code == 253) {
        const uint64_t *mask = glyph8Mask[p[0]];
        uint64_t b = 0x0101010101010101ull * p[2];
        uint64_t ab = (0x0101010101010101ull * p[1]) ^ b;
        p += 3;
#pragma GCC unroll 8
        for (int r = 0; r < 8; r++, d += pitch) store64(d, b ^ (ab & mask[r]));
    } else if (code == 254) {
        fillBlock<8>(d, *p++, pitch);
    } else {
        p = vokasm_render_block4<Clamp>(f, pos, p);
        p = vokasm_render_block4<Clamp>(f, pos + 4, p);
        p = vokasm_render_block4<Clamp>(f, pos + 4 * pitch, p);
        p = vokasm_render_block4<Clamp>(f, pos + 4 * pitch + 4, p);
    }
}

// One row of 8 x 8 blocks. Blocks are read straight from the data while a
// whole block's worth is left; the last bytes are moved into a zero-padded
// tail, so the block decoders never need to check a byte.
template <bool Clamp>
static const uint8_t *renderRow(const BlockFrame &f, int32_t rowPos, const uint8_t *p, const uint8_t *&end,
                                bool &inTail) {
    const int32_t rowEnd = rowPos + f.pitch;
    for (int32_t pos = rowPos; pos < rowEnd; pos += 8) {
        if (__builtin_expect(end - p < kMaxBlockBytes, 0)) {
            if (!inTail) {
                int32_t left = int32_t(end - p);
                if (left > 0) memcpy(dataTail, p, size_t(left));
                memset(dataTail + left, 0, sizeof dataTail - size_t(left));
                inTail = true;
            } else {
                memset(dataTail, 0, sizeof dataTail);
            }
            p = dataTail;
            end = dataTail + sizeof dataTail;
        }
        renderBlock8<Clamp>(f, pos, p);
    }
    return p;
}

void vokasm_blk_delta_decompress(const uint8_t *data, int32_t dataSize, int32_t w, int32_t h8,
                                 const uint8_t colors[4]) {
    if (w <= 0 || h8 <= 0 || (w & 7) || (h8 & 7)) return;
    const int32_t frameBytes = w * h8;
    BlockFrame f;
    f.render = vokfob_blk_render_buffer;
    f.delta = vokfob_blk_delta_buffer;
    f.key = vokfob_blk_key_buffer;
    f.offsets = vokfob_blk_delta_table;
    f.pitch = w;
    f.limit8 = frameBytes - (7 * w + 8);
    f.limit4 = frameBytes - (3 * w + 4);
    f.limit2 = frameBytes - (w + 2);
    memcpy(f.colors, colors, 4);
    if (dataSize < 0) dataSize = 0;

    const uint8_t *p = data;
    const uint8_t *end = data + dataSize;
    bool inTail = false;
    for (int32_t row = 0; row < h8; row += 8) {
        const int32_t rowPos = row * w;
        // No clamping where every 8 x 8 source of the row lies inside the
        // previous frame: then so do the sources of its quarters and their
        // quarters, which start no earlier and end no later.
        const bool inside = rowPos + deltaMinOffset >= 0 && rowPos + (w - 8) + deltaMaxOffset <= f.limit8;
        if (inside) p = renderRow<false>(f, rowPos, p, end, inTail);
        else p = renderRow<true>(f, rowPos, p, end, inTail);
    }
}

int32_t vokasm_blk_rlekey_decompress(uint8_t *render, const uint8_t *data, int32_t n, int32_t dataSize) {
    if (n <= 0) return 0;
    int32_t written = vokasm_rle_decompress(render, n, data, dataSize);
    // Data that ends early: the rest of the picture is colour 0.
    if (written < n) memset(render + written, 0, size_t(n - written));
    return written;
}

void vokasm_blk_lowkey_decompress(uint8_t *render, const uint8_t *data, int32_t w, int32_t h,
                                  const uint8_t *table, int32_t dataSize) {
    vokasm_lowkey_decompress(render, w, w, h, data, dataSize, table);
}

// ---- glyphs and offsets ----

void vokfob_block_maketiles(int16_t n) {
    static const uint8_t edge4[16][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {3, 3}, {2, 3},
                                         {1, 3}, {0, 3}, {0, 2}, {0, 1}, {1, 1}, {2, 1}, {2, 2}, {1, 2}};
    static const uint8_t edge8[16][2] = {{0, 0}, {2, 0}, {5, 0}, {7, 0}, {7, 1}, {7, 3}, {7, 4}, {7, 6},
                                         {7, 7}, {5, 7}, {2, 7}, {0, 7}, {0, 6}, {0, 4}, {0, 3}, {0, 1}};
    enum { kTop, kBottom, kLeft, kRight, kInner };
    enum { kUp, kDown, kToLeft, kToRight, kNone };
    static const uint8_t direction[5][5] = {
        {kUp, kToRight, kUp, kUp, kUp},
        {kToRight, kDown, kDown, kDown, kDown},
        {kUp, kDown, kToLeft, kUp, kToLeft},
        {kUp, kDown, kUp, kToRight, kToRight},
        {kUp, kDown, kToLeft, kToRight, kNone},
    };
    if (n != 4 && n != 8) return;
    const uint8_t(*edge)[2] = n == 4 ? edge4 : edge8;
    auto classOf = [n](int x, int y) {
        if (y == 0) return kTop;
        if (y == n - 1) return kBottom;
        if (x == 0) return kLeft;
        if (x == n - 1) return kRight;
        return kInner;
    };
    for (int g = 0; g < 256; g++) {
        const int xa = edge[g >> 4][0], ya = edge[g >> 4][1];
        const int xb = edge[g & 15][0], yb = edge[g & 15][1];
        const int dir = direction[classOf(xa, ya)][classOf(xb, yb)];
        bool set[8][8] = {};
        int dx = xa > xb ? xa - xb : xb - xa;
        int dy = ya > yb ? ya - yb : yb - ya;
        const int count = (dx > dy ? dx : dy) + 1;
        for (int t = 0; t < count; t++) {
            int x = xa, y = ya;
            if (count > 1) {
                x = (xa * t + xb * (count - 1 - t) + (count - 1) / 2) / (count - 1);
                y = (ya * t + yb * (count - 1 - t) + (count - 1) / 2) / (count - 1);
            }
            set[y][x] = true;
            switch (dir) {
            case kUp: for (int r = 0; r <= y; r++) set[r][x] = true; break;
            case kDown: for (int r = y; r < n; r++) set[r][x] = true; break;
            case kToLeft: for (int c = 0; c <= x; c++) set[y][c] = true; break;
            case kToRight: for (int c = x; c < n; c++) set[y][c] = true; break;
            default: break;
            }
        }
        uint8_t count0 = 0, count1 = 0;
        uint8_t *pos0 = n == 4 ? vokfob_blk_custom4_tiles[g].pos0 : vokfob_blk_custom8_tiles[g].pos0;
        uint8_t *pos1 = n == 4 ? vokfob_blk_custom4_tiles[g].pos1 : vokfob_blk_custom8_tiles[g].pos1;
        for (int pos = n * n - 1; pos >= 0; pos--) {
            if (set[pos / n][pos % n]) pos0[count0++] = uint8_t(pos);
            else pos1[count1++] = uint8_t(pos);
        }
        for (int r = 0; r < n; r++) {
            uint8_t rowBytes[8] = {};
            for (int c = 0; c < n; c++) rowBytes[c] = set[r][c] ? 0xFF : 0x00;
            if (n == 4) memcpy(&glyph4Mask[g][r], rowBytes, 4);
            else memcpy(&glyph8Mask[g][r], rowBytes, 8);
        }
        if (n == 4) {
            vokfob_blk_custom4_tiles[g].count0 = count0;
            vokfob_blk_custom4_tiles[g].count1 = count1;
        } else {
            vokfob_blk_custom8_tiles[g].count0 = count0;
            vokfob_blk_custom8_tiles[g].count1 = count1;
        }
    }
}

template <int N> static void glyphOffsets(tBlkGlyph<N> *tiles, int32_t pitch) {
    for (int g = 0; g < 256; g++) {
        tBlkGlyph<N> &t = tiles[g];
        for (int i = 0; i < t.count0; i++) t.off0[i] = int16_t((t.pos0[i] / N) * pitch + t.pos0[i] % N);
        for (int i = 0; i < t.count1; i++) t.off1[i] = int16_t((t.pos1[i] / N) * pitch + t.pos1[i] % N);
    }
}

void vokfob_blk_configure(int16_t pitch) {
    if (pitch == old_mod) return;
    old_mod = pitch;
    for (int i = 0; i < 255; i++)
        vokfob_blk_delta_table[i] =
            int16_t(vokfob_blk_dpix_table[i][1] * pitch + vokfob_blk_dpix_table[i][0]);
    deltaMinOffset = deltaMaxOffset = vokfob_blk_delta_table[0];
    for (int i = 1; i < 248; i++) {
        if (vokfob_blk_delta_table[i] < deltaMinOffset) deltaMinOffset = vokfob_blk_delta_table[i];
        if (vokfob_blk_delta_table[i] > deltaMaxOffset) deltaMaxOffset = vokfob_blk_delta_table[i];
    }
    glyphOffsets(vokfob_blk_custom4_tiles, pitch);
    glyphOffsets(vokfob_blk_custom8_tiles, pitch);
}

// ---- one picture object ----

// Why the last vokfob_block_decompress returned -1 ("" when it did not).
static const char *lastReason = "";
const char *vokfob_block_last_reason() { return lastReason; }

int16_t vokfob_block_decompress(tFrameBitmap *bitmap, tDisplayRect *rect, int x, int y,
                                const uint8_t *object, uint16_t flags, int32_t size) {
    lastReason = "";
    if (!vokfob_total_buffer) return kwFail(&lastReason, "codec not initialised", int16_t(-1));
    if (!object) return kwFail(&lastReason, "no object", int16_t(-1));
    if (size < kObjectHeader + kCodecHeader)
        return kwFail(&lastReason, "object shorter than its headers", int16_t(-1));
    const int32_t w = rdLE16s(object + 6);
    const int32_t h = rdLE16s(object + 8);
    if (w <= 0 || h <= 0) return kwFail(&lastReason, "picture of no size", int16_t(-1));
    if (w > totalWidth || h > totalHeight)
        return kwFail(&lastReason, "picture larger than the frame the codec was set up for", int16_t(-1));
    const int32_t h8 = (h + 7) & ~7;
    const uint8_t *hdr = object + kObjectHeader;
    tKwBlockHeader header;
    kwParseBlockHeader(hdr, uint32_t(size - kObjectHeader), &header);
    const int16_t sequence = header.sequence;
    const uint8_t compression = header.method;
    const uint8_t rotation = header.rotation;
    const uint8_t blkFlags = header.flags;
    const uint8_t *colors = header.colors;
    const uint8_t keyFill = header.keyFill;
    const uint8_t deltaFill = header.deltaFill;
    const int32_t decodedSize = header.decodedSize;
    const uint8_t *data = hdr + kCodecHeader;
    int32_t dataSize = size - kObjectHeader - kCodecHeader;
    if ((blkFlags & 1) && dataSize < VOKASM_SMOOTH_PACKED_SIZE)
        return kwFail(&lastReason, "blending table cut short", int16_t(-1));

    // The offset tables always follow the pitch being decoded; a stream of
    // one width per sequence sets them once, at its sequence 0.
    if (w <= kMaxDeltaPitch) vokfob_blk_configure(int16_t(w));
    if (sequence == 0) {
        memset(vokfob_blk_key_buffer, keyFill, size_t(w * h8));
        memset(vokfob_blk_delta_buffer, deltaFill, size_t(w * h8));
        last_frame = -1;
    }
    if (blkFlags & 1) {
        vokasm_smooth_table_load(vokfob_blk_smooth_table, data);
        data += VOKASM_SMOOTH_PACKED_SIZE;
        dataSize -= VOKASM_SMOOTH_PACKED_SIZE;
    }
    const bool inSequence = int32_t(sequence) == int32_t(last_frame) + 1;
    const bool drop = (flags & VOKANM_FLAG_DROP_OK) && rotation == 0;

    uint8_t *render = vokfob_blk_render_buffer;
    bool decoded = false;
    switch (compression) {
    case 0: {
        int32_t n = w * h;
        int32_t have = dataSize < n ? dataSize : n;
        memcpy(render, data, size_t(have));
        if (have < n) memset(render + have, 0, size_t(n - have));
        decoded = true;
        break;
    }
    case 1:
        vokasm_blk_lowkey_decompress(render, data, w, h, vokfob_blk_smooth_table, dataSize);
        decoded = true;
        break;
    case 2:
        if (drop) {
            last_frame = sequence;
            return 1;
        }
        if (inSequence && (w & 7) == 0 && w <= kMaxDeltaPitch) {
            vokasm_blk_delta_decompress(data, dataSize, w, h8, colors);
            decoded = true;
        }
        break;
    case 3:
    case 4:
        if (drop) {
            last_frame = sequence;
            return 1;
        }
        memcpy(render, compression == 3 ? vokfob_blk_delta_buffer : vokfob_blk_key_buffer, size_t(w * h));
        decoded = true;
        break;
    case 5: {
        int32_t n = decodedSize < 0 ? 0 : decodedSize;
        if (n > w * h8) n = w * h8;
        vokasm_blk_rlekey_decompress(render, data, n, dataSize);
        decoded = true;
        break;
    }
    default:
        break;
    }
    if (decoded) last_buffer = render;

    if (last_buffer) {
        tBlockClip clip;
        const int32_t bw = bitmap ? bitmap->width : 0;
        const int32_t bh = bitmap ? bitmap->height : 0;
        vokfob_clip_object(x, y, w, h, rect, bw, bh, &clip);
        vokgra_blit_rect_raw(bitmap ? bitmap->pixels : nullptr, last_buffer, clip.x, clip.y, clip.srcX,
                             clip.srcY, clip.width, clip.height, bw, w);
    }

    if (inSequence) {
        uint8_t *oldKey = vokfob_blk_key_buffer;
        uint8_t *oldDelta = vokfob_blk_delta_buffer;
        uint8_t *oldRender = vokfob_blk_render_buffer;
        if (rotation == 1) {
            vokfob_blk_render_buffer = oldDelta;
            vokfob_blk_delta_buffer = oldRender;
        } else if (rotation == 2) {
            vokfob_blk_key_buffer = oldDelta;
            vokfob_blk_delta_buffer = oldRender;
            vokfob_blk_render_buffer = oldKey;
        }
    }
    last_frame = sequence;
    return 0;
}

// ---- registry entry ----

static int blockInitialize(int32_t width, int32_t height) {
    vokmem_buffer_free(&vokfob_total_buffer);
    vokfob_blk_render_buffer = vokfob_blk_delta_buffer = vokfob_blk_key_buffer = nullptr;
    last_buffer = nullptr;
    last_frame = -1;
    totalWidth = totalHeight = bufferBytes = 0;
    // The glyph shapes depend on nothing but their size: made once per
    // process, not at every movie's start.
    static bool tilesMade = false;
    if (!tilesMade) {
        vokfob_block_maketiles(4);
        vokfob_block_maketiles(8);
        tilesMade = true;
    }
    old_mod = -1;  // the glyph offsets are computed afresh for the next pitch
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return 1;
    const int64_t one = int64_t(width) * ((int64_t(height) + 7) & ~int64_t(7));
    // Slack past the third buffer: 16 bytes, as the frame copy rounds each
    // row it reads up to a multiple of 8 pixels, and one row, as the frame
    // bitmap the core reports to a subtitle hook starts at the clip origin
    // and spans pitch x height bytes from there.
    const int64_t slack = 16 + int64_t(width);
    if (3 * one + slack > int64_t(UINT32_MAX)) return 1;
    int16_t status = vokmem_buffer_alloc(&vokfob_total_buffer, uint32_t(3 * one + slack));
    if (status != 0 || !vokfob_total_buffer) {
        vokfob_total_buffer = nullptr;
        return status ? status : 1;
    }
    totalWidth = width;
    totalHeight = height;
    bufferBytes = int32_t(one);
    vokfob_blk_key_buffer = vokfob_total_buffer;
    vokfob_blk_delta_buffer = vokfob_total_buffer + bufferBytes;
    vokfob_blk_render_buffer = vokfob_total_buffer + 2 * bufferBytes;
    return 0;
}

int vokfob_decoder_blocky(int op, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5,
                          intptr_t a6, intptr_t a7, intptr_t, intptr_t) {
    switch (op) {
    case VOKFOB_OP_INIT:
        return blockInitialize(int32_t(a1), int32_t(a2));
    case VOKFOB_OP_END:
        vokmem_buffer_free(&vokfob_total_buffer);
        vokfob_blk_render_buffer = vokfob_blk_delta_buffer = vokfob_blk_key_buffer = nullptr;
        last_buffer = nullptr;
        totalWidth = totalHeight = bufferBytes = 0;
        return 0;
    case VOKFOB_OP_RENDER:
        return vokfob_block_decompress(reinterpret_cast<tFrameBitmap *>(a1), reinterpret_cast<tDisplayRect *>(a2),
                                       int16_t(a3), int16_t(a4), reinterpret_cast<const uint8_t *>(a5),
                                       uint16_t(a7), int32_t(a6));
    default:
        return 0;
    }
}

const tBlkGlyph<4> *vokfob_blk_tiles4() { return vokfob_blk_custom4_tiles; }
const tBlkGlyph<8> *vokfob_blk_tiles8() { return vokfob_blk_custom8_tiles; }
const int16_t *vokfob_blk_offsets() { return vokfob_blk_delta_table; }
const uint8_t *vokfob_blk_smooth() { return vokfob_blk_smooth_table; }
void vokfob_blk_buffers(uint8_t **key, uint8_t **delta, uint8_t **render) {
    if (key) *key = vokfob_blk_key_buffer;
    if (delta) *delta = vokfob_blk_delta_buffer;
    if (render) *render = vokfob_blk_render_buffer;
}
