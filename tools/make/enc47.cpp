#include "tools/make/enc47.h"

#include <algorithm>
#include <cstring>

#include "kwint/a_block.h"
#include "kwint/container.h"
#include "base/byteorder.h"
#include "tools/make/glyphs.h"

namespace {

constexpr int kNumVectors = 248;  // block codes 0..247 are motion copies

enum { kCodeKey = 252, kCodeGlyph = 253, kCodeFill = 254, kCodeSplit = 255 };

}  // namespace

struct tEnc47 {
    int width = 0, height = 0, height8 = 0;
    tEnc47Options options;
    tEnc47Stats stats;
    std::vector<uint8_t> store;  // the decoder's three buffers, mirrored
    uint8_t *key = nullptr, *delta = nullptr, *render = nullptr;
    std::vector<uint8_t> target;  // the picture being coded, padded to height8 rows
    int16_t sequence = 0;
    int sinceKey = 0;
    bool started = false;
    int forcedKeyMethod = -1;
    uint8_t palette[768] = {};
    std::vector<uint32_t> dist;   // squared RGB distance between palette entries
    uint8_t colors[4] = {};
    std::vector<uint8_t> out;
};

namespace {

void rebuildDistances(tEnc47 *e) { e->dist = kwPaletteDistances(e->palette); }

// Error of showing block `src` where `tgt` is wanted: 0 for an exact match,
// UINT32_MAX as soon as it exceeds `limit`.
uint32_t blockError(const tEnc47 *e, const uint8_t *src, const uint8_t *tgt, int n, uint32_t limit) {
    int pitch = e->width;
    if (limit == 0) {
        for (int r = 0; r < n; r++)
            if (memcmp(src + r * pitch, tgt + r * pitch, size_t(n))) return UINT32_MAX;
        return 0;
    }
    uint32_t sum = 0;
    for (int r = 0; r < n; r++) {
        for (int c = 0; c < n; c++) sum += e->dist[src[r * pitch + c] * 256 + tgt[r * pitch + c]];
        if (sum > limit) return UINT32_MAX;
    }
    return sum;
}

void copyBlock(uint8_t *dst, const uint8_t *src, int n, int pitch) {
    for (int r = 0; r < n; r++) memcpy(dst + r * pitch, src + r * pitch, size_t(n));
}

void fillBlock(uint8_t *dst, uint8_t v, int n, int pitch) {
    for (int r = 0; r < n; r++) memset(dst + r * pitch, v, size_t(n));
}

// The colour of a block that a fill serves best: the most frequent one.
uint8_t commonColour(const uint8_t *tgt, int n, int pitch) {
    uint8_t counts[256] = {};
    uint8_t best = tgt[0];
    for (int r = 0; r < n; r++)
        for (int c = 0; c < n; c++) {
            uint8_t v = tgt[r * pitch + c];
            if (++counts[v] > counts[best]) best = v;
        }
    return best;
}

// One block of n x n pixels (8, 4 or 2) at (x, y): appends its codes to the
// output and writes what the decoder will show into the render mirror.
void codeBlock(tEnc47 *e, int n, int x, int y) {
    const int pitch = e->width;
    const size_t at = size_t(y) * pitch + x;
    const uint8_t *tgt = e->target.data() + at;
    uint8_t *dst = e->render + at;
    const uint32_t limit = uint32_t(e->options.maxError) * uint32_t(n * n);
    std::vector<uint8_t> &out = e->out;

    // One byte: a copy from the key buffer, a motion copy from the previous
    // frame, or a fill with one of the frame's four colours. The cheapest
    // good-enough candidate wins; among them the one with least error.
    int bestCode = -1;
    uint32_t bestErr = UINT32_MAX;
    auto consider = [&](int code, uint32_t err) {
        if (err < bestErr) {
            bestErr = err;
            bestCode = code;
        }
    };
    consider(kCodeKey, blockError(e, e->key + at, tgt, n, limit));
    for (int code = 0; code < kNumVectors && bestErr != 0; code++) {
        int sx = x + vokfob_blk_dpix_table[code][0];
        int sy = y + vokfob_blk_dpix_table[code][1];
        if (sx < 0 || sy < 0 || sx + n > e->width || sy + n > e->height8) continue;
        consider(code, blockError(e, e->delta + size_t(sy) * pitch + sx, tgt, n, limit));
    }
    for (int i = 0; i < 4 && bestErr != 0; i++) {
        uint32_t err = 0;
        for (int r = 0; r < n && err != UINT32_MAX; r++) {
            for (int c = 0; c < n; c++) {
                uint8_t t = tgt[r * pitch + c];
                err += limit ? e->dist[e->colors[i] * 256 + t] : (t != e->colors[i] ? UINT32_MAX / 2 : 0);
                if (err > limit) {
                    err = UINT32_MAX;
                    break;
                }
            }
        }
        consider(248 + i, err);
    }
    if (bestCode >= 0) {
        out.push_back(uint8_t(bestCode));
        if (bestCode == kCodeKey) {
            copyBlock(dst, e->key + at, n, pitch);
        } else if (bestCode >= 248) {
            fillBlock(dst, e->colors[bestCode - 248], n, pitch);
        } else {
            int sx = x + vokfob_blk_dpix_table[bestCode][0];
            int sy = y + vokfob_blk_dpix_table[bestCode][1];
            copyBlock(dst, e->delta + size_t(sy) * pitch + sx, n, pitch);
        }
        if (n == 8) e->stats.codes8[bestCode]++;
        return;
    }

    // Two bytes: a fill with any colour.
    uint8_t common = commonColour(tgt, n, pitch);
    uint32_t fillErr = 0;
    for (int r = 0; r < n && fillErr <= limit; r++)
        for (int c = 0; c < n; c++)
            fillErr += limit ? e->dist[common * 256 + tgt[r * pitch + c]] : (tgt[r * pitch + c] != common);
    if (fillErr <= limit) {
        out.push_back(kCodeFill);
        out.push_back(common);
        fillBlock(dst, common, n, pitch);
        if (n == 8) e->stats.codes8[kCodeFill]++;
        return;
    }

    if (n == 2) {
        // Four literal pixels.
        out.push_back(kCodeSplit);
        out.push_back(tgt[0]);
        out.push_back(tgt[1]);
        out.push_back(tgt[pitch]);
        out.push_back(tgt[pitch + 1]);
        copyBlock(dst, tgt, 2, pitch);
        return;
    }

    // Four bytes: a two-colour glyph.
    int glyph = -1;
    uint8_t colourA = 0, colourB = 0;
    uint32_t glyphErr = UINT32_MAX;
    kwFindGlyph(n, tgt, pitch, e->options.maxError ? e->dist.data() : nullptr, limit, &glyph, &colourA,
                &colourB, &glyphErr);
    if (glyph >= 0) {
        out.push_back(kCodeGlyph);
        out.push_back(uint8_t(glyph));
        out.push_back(colourA);
        out.push_back(colourB);
        kwDrawGlyph(n, glyph, colourA, colourB, dst, pitch);
        if (n == 8) e->stats.codes8[kCodeGlyph]++;
        return;
    }

    out.push_back(kCodeSplit);
    if (n == 8) e->stats.codes8[kCodeSplit]++;
    int h = n / 2;
    codeBlock(e, h, x, y);
    codeBlock(e, h, x + h, y);
    codeBlock(e, h, x, y + h);
    codeBlock(e, h, x + h, y + h);
}

// The four colours of codes 248..251: the commonest colours of uniform 4 x 4 blocks.
void chooseColours(tEnc47 *e) {
    uint32_t counts[256] = {};
    const int pitch = e->width;
    for (int y = 0; y + 4 <= e->height8; y += 4)
        for (int x = 0; x < e->width; x += 4) {
            const uint8_t *p = e->target.data() + size_t(y) * pitch + x;
            bool uniform = true;
            for (int r = 0; r < 4 && uniform; r++)
                for (int c = 0; c < 4; c++)
                    if (p[r * pitch + c] != p[0]) {
                        uniform = false;
                        break;
                    }
            if (uniform) counts[p[0]]++;
        }
    for (int i = 0; i < 4; i++) {
        int best = 0;
        for (int v = 1; v < 256; v++)
            if (counts[v] > counts[best]) best = v;
        e->colors[i] = uint8_t(best);
        counts[best] = 0;
    }
}

std::vector<uint8_t> blockData(tEnc47 *e) {
    e->out.clear();
    e->out.reserve(size_t(e->width) * e->height8 / 16);
    chooseColours(e);
    for (int y = 0; y < e->height8; y += 8)
        for (int x = 0; x < e->width; x += 8) codeBlock(e, 8, x, y);
    return e->out;
}

// Whether the picture equals a buffer over the object's rows.
bool sameAs(const tEnc47 *e, const uint8_t *buffer) {
    return !memcmp(buffer, e->target.data(), size_t(e->width) * e->height);
}

void writeHeader(std::vector<uint8_t> &codec, const tEnc47 *e, int method, int rotation, bool table,
                 uint8_t keyFill, uint8_t deltaFill, uint32_t decodedSize) {
    tKwBlockHeader header = {};
    header.sequence = int16_t(e->sequence);
    header.method = uint8_t(method);
    header.rotation = uint8_t(rotation);
    header.flags = table ? 1 : 0;
    memcpy(header.colors, e->colors, 4);
    header.keyFill = keyFill;
    header.deltaFill = deltaFill;
    header.decodedSize = int32_t(decodedSize);
    codec.assign(KW_BLOCK_HEADER_SIZE, 0);
    kwWriteBlockHeader(codec.data(), header);
}

// Low-key data for the picture, and whether the result is within the allowed error.
bool lowKeyData(tEnc47 *e, const std::vector<uint8_t> &packedTable, std::vector<uint8_t> &data,
                std::vector<uint8_t> &shown) {
    int w = e->width, h = e->height;
    if (h % 2) return false;
    data.resize(size_t(w / 2) * (h / 2));
    for (int r = 0; r < h / 2; r++)
        for (int k = 0; k < w / 2; k++) data[size_t(r) * (w / 2) + k] = e->target[size_t(2 * r + 1) * w + 2 * k + 1];
    std::vector<uint8_t> table(65536);
    vokasm_smooth_table_load(table.data(), packedTable.data());
    shown.assign(size_t(w) * h, 0);
    vokasm_lowkey_decompress(shown.data(), w, w, h, data.data(), int32_t(data.size()), table.data());
    uint64_t err = 0;
    for (size_t i = 0; i < shown.size(); i++) {
        if (!e->options.maxError) {
            if (shown[i] != e->target[i]) return false;
        } else {
            err += e->dist[shown[i] * 256 + e->target[i]];
        }
    }
    return err <= uint64_t(e->options.maxError) * shown.size();
}

void rotate(tEnc47 *e, int rotation) {
    if (rotation == 1) {
        std::swap(e->render, e->delta);
    } else if (rotation == 2) {
        uint8_t *oldKey = e->key;
        e->key = e->delta;
        e->delta = e->render;
        e->render = oldKey;
    }
}

}  // namespace

tEnc47 *enc47_create(int width, int height, const tEnc47Options &options) {
    if (width <= 0 || width % 8 || width > 760 || height <= 0 || height > 32760) return nullptr;
    tEnc47 *e = new tEnc47;
    e->width = width;
    e->height = height;
    e->height8 = (height + 7) & ~7;
    e->options = options;
    size_t size = size_t(width) * e->height8;
    e->store.assign(3 * size, 0);
    e->key = e->store.data();
    e->delta = e->key + size;
    e->render = e->delta + size;
    e->target.assign(size, 0);
    for (int i = 0; i < 256; i++) e->palette[3 * i] = e->palette[3 * i + 1] = e->palette[3 * i + 2] = uint8_t(i);
    rebuildDistances(e);
    return e;
}

void enc47_destroy(tEnc47 *enc) { delete enc; }
void enc47_force_key_method(tEnc47 *enc, int method) { enc->forcedKeyMethod = method; }

void enc47_set_palette(tEnc47 *enc, const uint8_t palette[768]) {
    memcpy(enc->palette, palette, 768);
    rebuildDistances(enc);
}

const tEnc47Stats &enc47_stats(const tEnc47 *enc) { return enc->stats; }

std::vector<uint8_t> enc47_encode(tEnc47 *e, const uint8_t *picture, bool forceKey) {
    const int w = e->width, h = e->height;
    const size_t frameBytes = size_t(w) * h;
    memcpy(e->target.data(), picture, frameBytes);
    // Rows below the picture up to the block grid repeat its last row.
    for (int r = h; r < e->height8; r++) memcpy(&e->target[size_t(r) * w], picture + size_t(h - 1) * w, size_t(w));

    bool key = !e->started || forceKey || (e->options.keyInterval > 0 && e->sinceKey >= e->options.keyInterval) ||
               e->sequence >= 32000;
    std::vector<uint8_t> codec;
    if (key) {
        e->sequence = 0;
        e->sinceKey = 0;
        e->started = true;
        // At sequence 0 the decoder fills the key and delta buffers.
        uint32_t counts[256] = {};
        for (size_t i = 0; i < frameBytes; i++) counts[picture[i]]++;
        uint8_t fill = uint8_t(std::max_element(counts, counts + 256) - counts);
        memset(e->key, fill, e->target.size());
        memset(e->delta, fill, e->target.size());

        // Candidates: block data against the filled buffers, run-length, raw, low-key.
        std::vector<uint8_t> renderBefore(e->render, e->render + e->target.size());
        std::vector<uint8_t> blocks = blockData(e);
        std::vector<uint8_t> blockRender(e->render, e->render + e->target.size());
        std::vector<uint8_t> rle = kwRleEncode(picture, frameBytes);
        std::vector<uint8_t> packed = kwMakeBlendTable(e->palette);
        std::vector<uint8_t> low, lowShown;
        bool lowOk = lowKeyData(e, packed, low, lowShown);
        size_t lowSize = lowOk ? low.size() + packed.size() : SIZE_MAX;

        // The smallest, unless a method was asked for.
        int method = 2;
        size_t best = blocks.size();
        if (rle.size() < best) method = 5, best = rle.size();
        if (frameBytes < best) method = 0, best = frameBytes;
        if (lowSize < best) method = 1, best = lowSize;
        int forced = e->forcedKeyMethod;
        e->forcedKeyMethod = -1;
        if (forced == 0 || forced == 2 || forced == 5) method = forced;
        if (forced == 1 && h % 2 == 0) {
            if (!lowOk) lowKeyData(e, packed, low, lowShown);
            method = 1;
        }
        memcpy(e->render, renderBefore.data(), renderBefore.size());
        switch (method) {
        case 1:
            writeHeader(codec, e, 1, 1, true, fill, fill, 0);
            codec.insert(codec.end(), packed.begin(), packed.end());
            codec.insert(codec.end(), low.begin(), low.end());
            memcpy(e->render, lowShown.data(), frameBytes);
            break;
        case 2:
            writeHeader(codec, e, 2, 1, false, fill, fill, 0);
            codec.insert(codec.end(), blocks.begin(), blocks.end());
            memcpy(e->render, blockRender.data(), blockRender.size());
            break;
        case 5:
            writeHeader(codec, e, 5, 1, false, fill, fill, uint32_t(frameBytes));
            codec.insert(codec.end(), rle.begin(), rle.end());
            memcpy(e->render, picture, frameBytes);
            break;
        default:
            writeHeader(codec, e, 0, 1, false, fill, fill, 0);
            codec.insert(codec.end(), picture, picture + frameBytes);
            memcpy(e->render, picture, frameBytes);
            break;
        }
        e->stats.methods[method]++;
        rotate(e, 1);
    } else {
        e->sequence++;
        e->sinceKey++;
        // Odd frames after a key frame may be dropped: nothing refers to them.
        // The frame after a key frame keeps the key frame in the key buffer.
        int rotation = e->sinceKey == 1 ? 2 : 1;
        if (e->options.droppable && e->sinceKey % 2 == 1 && e->sinceKey > 1) rotation = 0;
        int method;
        if (sameAs(e, e->delta)) {
            method = 3;
            writeHeader(codec, e, 3, rotation, false, 0, 0, 0);
            memcpy(e->render, e->delta, frameBytes);
        } else if (sameAs(e, e->key)) {
            method = 4;
            writeHeader(codec, e, 4, rotation, false, 0, 0, 0);
            memcpy(e->render, e->key, frameBytes);
        } else {
            method = 2;
            std::vector<uint8_t> blocks = blockData(e);
            writeHeader(codec, e, 2, rotation, false, 0, 0, 0);
            codec.insert(codec.end(), blocks.begin(), blocks.end());
        }
        e->stats.methods[method]++;
        if (rotation == 0) e->stats.dropped++;
        rotate(e, rotation);
    }
    e->stats.frames++;
    return codec;
}

std::vector<uint8_t> kwRleEncode(const uint8_t *data, size_t size) {
    std::vector<uint8_t> out;
    out.reserve(size / 4 + 16);
    size_t i = 0;
    size_t literalStart = 0;
    auto flushLiterals = [&](size_t end) {
        while (literalStart < end) {
            size_t n = std::min<size_t>(128, end - literalStart);
            out.push_back(uint8_t((n - 1) << 1));
            out.insert(out.end(), data + literalStart, data + literalStart + n);
            literalStart += n;
        }
    };
    while (i < size) {
        size_t run = 1;
        while (i + run < size && run < 128 && data[i + run] == data[i]) run++;
        // A run of two costs as much as two literals inside a literal stretch.
        if (run >= 3 || (run == 2 && literalStart == i)) {
            flushLiterals(i);
            out.push_back(uint8_t(((run - 1) << 1) | 1));
            out.push_back(data[i]);
            i += run;
            literalStart = i;
        } else {
            i += run;
        }
    }
    flushLiterals(size);
    return out;
}

std::vector<uint32_t> kwPaletteDistances(const uint8_t palette[768]) {
    std::vector<uint32_t> dist(65536);
    for (int a = 0; a < 256; a++)
        for (int b = 0; b < 256; b++) {
            int dr = palette[3 * a] - palette[3 * b];
            int dg = palette[3 * a + 1] - palette[3 * b + 1];
            int db = palette[3 * a + 2] - palette[3 * b + 2];
            dist[size_t(a) * 256 + b] = uint32_t(dr * dr + dg * dg + db * db);
        }
    return dist;
}

std::vector<uint8_t> kwMakeBlendTable(const uint8_t palette[768]) {
    std::vector<uint8_t> packed;
    packed.reserve(VOKASM_SMOOTH_PACKED_SIZE);
    for (int a = 0; a < 256; a++)
        for (int b = a; b < 256; b++) {
            if (a == b) {
                packed.push_back(uint8_t(a));
                continue;
            }
            int r = (palette[3 * a] + palette[3 * b] + 1) / 2;
            int g = (palette[3 * a + 1] + palette[3 * b + 1] + 1) / 2;
            int bl = (palette[3 * a + 2] + palette[3 * b + 2] + 1) / 2;
            int best = 0, bestD = INT32_MAX;
            for (int c = 0; c < 256; c++) {
                int dr = palette[3 * c] - r, dg = palette[3 * c + 1] - g, db = palette[3 * c + 2] - bl;
                int d = dr * dr + dg * dg + db * db;
                if (d < bestD) {
                    bestD = d;
                    best = c;
                }
            }
            packed.push_back(uint8_t(best));
        }
    return packed;
}
