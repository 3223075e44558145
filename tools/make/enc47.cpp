#include "tools/make/enc47.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "kwint/a_block.h"
#include "kwint/container.h"
#include "base/byteorder.h"
#include "tools/make/glyphs.h"
#include "tools/make/parallel.h"

namespace {

constexpr int kNumVectors = 248;  // block codes 0..247 are motion copies
// Lossy, a frame copies the previous (or the key) picture whole when that
// serves it better than coding its blocks, as long as no block is left worse
// off than its code by more than this many bytes' worth, nor with more than
// twice its code's error and kKeepFloor (kwKeepLimit).
constexpr uint64_t kKeepSlack = 4;
constexpr uint64_t kKeepFloor = 64 * 12;  // an RMS error of 2 in each colour
// How much more a byte of a lossy key frame buys than one of a delta frame
// (kwKeyRateWeight): a key frame is what the frames after it are built from,
// and the first picture of a scene would otherwise stand out.
constexpr uint64_t kKeyRateDivisor = 8;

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
    std::vector<uint8_t> packed;  // blending table of the palette (packed), made when first needed
    uint8_t colors[4] = {};
    std::vector<uint8_t> out;
    uint64_t weight = 0;          // lossy: what a byte is worth in squared error (kwRateWeight)
    // Lossy, after blockData: whether the delta and the key buffer serve each
    // block nearly as well as its code (keepScore), the whole frame's error
    // if kept, and the cost of the blocks as coded.
    bool deltaServes = false, keyServes = false;
    uint64_t deltaError = 0, keyError = 0, codedCost = 0;
};

namespace {

void rebuildDistances(tEnc47 *e) {
    e->dist = kwPaletteDistances(e->palette);
    e->packed.clear();
}

// Whether the n bytes (8, 4 or 2) at a and b are the same: one word each.
inline bool sameRow(const uint8_t *a, const uint8_t *b, int n) {
    if (n == 8) {
        uint64_t x, y;
        memcpy(&x, a, 8);
        memcpy(&y, b, 8);
        return x == y;
    }
    if (n == 4) {
        uint32_t x, y;
        memcpy(&x, a, 4);
        memcpy(&y, b, 4);
        return x == y;
    }
    uint16_t x, y;
    memcpy(&x, a, 2);
    memcpy(&y, b, 2);
    return x == y;
}

// Error of showing block `src` where `tgt` is wanted: 0 for an exact match,
// UINT32_MAX as soon as it exceeds `limit`. Exact matching compares whole
// rows, so most misses end at the first row.
uint32_t blockError(const tEnc47 *e, const uint8_t *src, const uint8_t *tgt, int n, uint32_t limit) {
    int pitch = e->width;
    if (limit == 0) {
        for (int r = 0; r < n; r++)
            if (!sameRow(src + r * pitch, tgt + r * pitch, n)) return UINT32_MAX;
        return 0;
    }
    const uint32_t *d = e->dist.data();
    // Rows of a known length: the sums unrolled whole.
    auto rows = [&](auto width) -> uint32_t {
        constexpr int N = decltype(width)::value;
        uint32_t sum = 0;
        for (int r = 0; r < N; r++) {
#pragma GCC unroll 8
            for (int c = 0; c < N; c++) sum += d[src[r * pitch + c] * 256 + tgt[r * pitch + c]];
            if (sum > limit) return UINT32_MAX;
        }
        return sum;
    };
    if (n == 8) return rows(std::integral_constant<int, 8>());
    if (n == 4) return rows(std::integral_constant<int, 4>());
    return rows(std::integral_constant<int, 2>());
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

// Lossless: the first of the key picture's block and the motion copies from
// the previous picture, in the order of their codes, that reproduces the
// n x n block at (x, y) exactly; -1 when none does. A candidate whose first
// row differs, as nearly all do, costs one compare of two words.
template <int N> int exactCopy(const tEnc47 *e, int x, int y) {
    using Word = std::conditional_t<N == 8, uint64_t, std::conditional_t<N == 4, uint32_t, uint16_t>>;
    const int pitch = e->width;
    const size_t at = size_t(y) * pitch + x;
    const uint8_t *tgt = e->target.data() + at;
    auto same = [&](const uint8_t *src) {
        for (int r = 0; r < N; r++)
            if (!sameRow(src + r * pitch, tgt + r * pitch, N)) return false;
        return true;
    };
    if (same(e->key + at)) return kCodeKey;
    Word first;
    memcpy(&first, tgt, N);
    for (int code = 0; code < kNumVectors; code++) {
        const int sx = x + vokfob_blk_dpix_table[code][0], sy = y + vokfob_blk_dpix_table[code][1];
        if (sx < 0 || sy < 0 || sx + N > e->width || sy + N > e->height8) continue;
        const uint8_t *src = e->delta + size_t(sy) * pitch + sx;
        Word w;
        memcpy(&w, src, N);
        if (w == first && same(src)) return code;
    }
    return -1;
}

// What coding one row of 8 x 8 blocks gives. Rows are coded apart, on
// several threads, and joined in order: the codes, the counts of the 8 x 8
// codes, and (lossy) how the delta and the key picture serve the row beside
// its codes (keepScore) and what its codes cost.
struct tRowCode {
    std::vector<uint8_t> out;
    long codes8[256] = {};
    bool deltaServes = true, keyServes = true;
    uint64_t deltaError = 0, keyError = 0, codedCost = 0;
};

// One block of n x n pixels (8, 4 or 2) at (x, y): appends its codes to the
// row's output and writes what the decoder will show into the render mirror.
void codeBlock(const tEnc47 *e, tRowCode &row, int n, int x, int y) {
    const int pitch = e->width;
    const size_t at = size_t(y) * pitch + x;
    const uint8_t *tgt = e->target.data() + at;
    uint8_t *dst = e->render + at;
    const uint32_t limit = uint32_t(e->options.maxError) * uint32_t(n * n);
    std::vector<uint8_t> &out = row.out;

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
    if (limit == 0) {
        const int code = n == 8 ? exactCopy<8>(e, x, y) : n == 4 ? exactCopy<4>(e, x, y) : exactCopy<2>(e, x, y);
        if (code >= 0) consider(code, 0);
    } else {
        consider(kCodeKey, blockError(e, e->key + at, tgt, n, limit));
        for (int code = 0; code < kNumVectors && bestErr != 0; code++) {
            int sx = x + vokfob_blk_dpix_table[code][0];
            int sy = y + vokfob_blk_dpix_table[code][1];
            if (sx < 0 || sy < 0 || sx + n > e->width || sy + n > e->height8) continue;
            consider(code, blockError(e, e->delta + size_t(sy) * pitch + sx, tgt, n, limit));
        }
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
        if (n == 8) row.codes8[bestCode]++;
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
        if (n == 8) row.codes8[kCodeFill]++;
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
        if (n == 8) row.codes8[kCodeGlyph]++;
        return;
    }

    out.push_back(kCodeSplit);
    if (n == 8) row.codes8[kCodeSplit]++;
    int h = n / 2;
    codeBlock(e, row, h, x, y);
    codeBlock(e, row, h, x + h, y);
    codeBlock(e, row, h, x, y + h);
    codeBlock(e, row, h, x + h, y + h);
}

// A lossy choice for an n x n block: its code bytes and the pixels the
// decoder makes of them (rows 8 apart).
struct tBlockChoice {
    uint8_t bytes[85];  // at most: split, four splits, sixteen literal 2 x 2 blocks
    int len = 0;
    uint64_t err = 0;
    uint8_t pix[64];
};

void fillChoice(tBlockChoice *c, uint8_t v, int n) {
    for (int r = 0; r < n; r++) memset(c->pix + r * 8, v, size_t(n));
}

// Squared error of filling the block with colour v; UINT32_MAX beyond limit.
uint32_t fillError(const tEnc47 *e, const uint8_t *tgt, int n, uint8_t v, uint32_t limit) {
    const uint32_t *d = &e->dist[size_t(v) * 256];
    uint32_t sum = 0;
    for (int r = 0; r < n; r++) {
        for (int c = 0; c < n; c++) sum += d[tgt[r * e->width + c]];
        if (sum > limit) return UINT32_MAX;
    }
    return sum;
}

// The lossy block coder: of the codes that keep every block within the
// error bound, the one with the least error + weight x bytes, and only one
// that costs less than `budget`; false when there is none. Nothing is
// written: the choice is made before it is committed, so that a split can be
// weighed against its parent's other codes.
bool chooseBlock(const tEnc47 *e, int n, int x, int y, uint64_t budget, tBlockChoice *out) {
    const int pitch = e->width;
    const size_t at = size_t(y) * pitch + x;
    const uint8_t *tgt = e->target.data() + at;
    const uint64_t cap = uint64_t(e->options.maxError) * uint64_t(n * n);
    const uint64_t weight = e->weight;
    uint64_t bestCost = budget;
    bool found = false;
    // The error below which a code of `bytes` bytes would win; 0 when none can.
    auto room = [&](int bytes) -> uint64_t {
        const uint64_t rate = weight * uint64_t(bytes);
        return rate >= bestCost ? 0 : std::min(cap + 1, bestCost - rate);
    };
    auto take = [&](uint64_t err, int bytes) {
        if (err > cap || err + weight * uint64_t(bytes) >= bestCost) return false;
        bestCost = err + weight * uint64_t(bytes);
        out->err = err;
        out->len = bytes;
        found = true;
        return true;
    };

    // One byte: a copy from the key buffer or a moved copy from the previous
    // frame, or a fill with one of the frame's four colours; the least error.
    if (uint64_t r = room(1)) {
        uint32_t limit = uint32_t(r - 1);
        int code = -1;
        const uint8_t *src = nullptr;
        auto consider = [&](int c, const uint8_t *s, uint32_t err) {
            if (err == UINT32_MAX) return;
            code = c, src = s;
            limit = err;
        };
        // The previous frame's own block first: when nothing serves better,
        // a still picture stays the previous one and codes as a copy of it.
        consider(0, e->delta + at, blockError(e, e->delta + at, tgt, n, limit));
        auto searching = [&] { return code < 0 || limit > 0; };
        if (searching()) {
            const uint32_t err = blockError(e, e->key + at, tgt, n, limit);
            if (err < limit || (code < 0 && err != UINT32_MAX)) consider(kCodeKey, e->key + at, err);
        }
        for (int c = 1; c < kNumVectors && searching(); c++) {
            const int sx = x + vokfob_blk_dpix_table[c][0], sy = y + vokfob_blk_dpix_table[c][1];
            if (sx < 0 || sy < 0 || sx + n > e->width || sy + n > e->height8) continue;
            const uint8_t *s = e->delta + size_t(sy) * pitch + sx;
            const uint32_t err = blockError(e, s, tgt, n, limit);
            if (err < limit || (code < 0 && err != UINT32_MAX)) consider(c, s, err);
        }
        for (int i = 0; i < 4 && searching(); i++) {
            const uint32_t err = fillError(e, tgt, n, e->colors[i], limit);
            if (err < limit || (code < 0 && err != UINT32_MAX)) consider(248 + i, nullptr, err);
        }
        if (code >= 0 && take(limit, 1)) {
            out->bytes[0] = uint8_t(code);
            if (src) {
                for (int row = 0; row < n; row++) memcpy(out->pix + row * 8, src + row * pitch, size_t(n));
            } else {
                fillChoice(out, e->colors[code - 248], n);
            }
        }
    }
    // Two bytes: a fill with the block's commonest colour, or for a 2 x 2
    // block the one of its colours that serves it best.
    if (uint64_t r = room(2)) {
        uint8_t v = commonColour(tgt, n, pitch);
        uint32_t err = fillError(e, tgt, n, v, uint32_t(r - 1));
        if (n == 2) {
            const uint8_t own[4] = {tgt[0], tgt[1], tgt[pitch], tgt[pitch + 1]};
            for (uint8_t k : own) {
                const uint32_t ek = fillError(e, tgt, n, k, uint32_t(r - 1));
                if (ek < err) err = ek, v = k;
            }
        }
        if (err != UINT32_MAX && take(err, 2)) {
            out->bytes[0] = kCodeFill;
            out->bytes[1] = v;
            fillChoice(out, v, n);
        }
    }
    if (n == 2) {
        // Five bytes: the four pixels as they are.
        if (take(0, 5)) {
            out->bytes[0] = kCodeSplit;
            out->bytes[1] = tgt[0];
            out->bytes[2] = tgt[1];
            out->bytes[3] = tgt[pitch];
            out->bytes[4] = tgt[pitch + 1];
            out->pix[0] = tgt[0], out->pix[1] = tgt[1], out->pix[8] = tgt[pitch], out->pix[9] = tgt[pitch + 1];
        }
        return found;
    }
    // Four bytes: a two-colour glyph.
    if (uint64_t r = room(4)) {
        int glyph = -1;
        uint8_t a = 0, b = 0;
        uint32_t err = UINT32_MAX;
        kwFindGlyph(n, tgt, pitch, e->dist.data(), uint32_t(r - 1), &glyph, &a, &b, &err);
        if (glyph >= 0 && take(err, 4)) {
            out->bytes[0] = kCodeGlyph;
            out->bytes[1] = uint8_t(glyph);
            out->bytes[2] = a;
            out->bytes[3] = b;
            kwDrawGlyph(n, glyph, a, b, out->pix, 8);
        }
    }
    // The four quarters, each with its own code.
    if (room(5)) {
        const int h = n / 2;
        tBlockChoice split;
        split.bytes[0] = kCodeSplit;
        split.len = 1;
        uint64_t cost = weight;
        bool complete = true;
        for (int q = 0; q < 4 && complete; q++) {
            const int qx = (q & 1) * h, qy = (q >> 1) * h;
            tBlockChoice part;
            if (!chooseBlock(e, h, x + qx, y + qy, bestCost - cost, &part)) {
                complete = false;
                break;
            }
            cost += part.err + weight * uint64_t(part.len);
            split.err += part.err;
            memcpy(split.bytes + split.len, part.bytes, size_t(part.len));
            split.len += part.len;
            for (int row = 0; row < h; row++) memcpy(split.pix + (qy + row) * 8 + qx, part.pix + row * 8, size_t(h));
        }
        if (complete && split.err <= cap && cost < bestCost) {
            *out = split;
            bestCost = cost;
            found = true;
        }
    }
    return found;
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

// Adds the error of keeping the 8 x 8 block at `kept` where the block coded
// with codeError at `cost` (error + weight x bytes) would stand; *serves is
// cleared when that error exceeds kwKeepLimit.
void keepScore(const tEnc47 *e, const uint8_t *kept, const uint8_t *tgt, uint64_t codeError, uint64_t cost,
               bool *serves, uint64_t *error) {
    if (!*serves) return;
    const uint64_t limit = kwKeepLimit(codeError, cost, e->weight);
    const uint32_t err = blockError(e, kept, tgt, 8, uint32_t(std::min<uint64_t>(limit, UINT32_MAX - 1)));
    if (err == UINT32_MAX) *serves = false;
    else *error += err;
}

// The blocks of one row, from the top at y.
void codeRow(const tEnc47 *e, int y, tRowCode &row) {
    row.out.reserve(size_t(e->width) / 4);
    for (int x = 0; x < e->width; x += 8) {
        if (!e->options.maxError) {
            codeBlock(e, row, 8, x, y);
            continue;
        }
        tBlockChoice c;
        chooseBlock(e, 8, x, y, UINT64_MAX, &c);
        // How the previous and the key picture serve this block beside
        // its code (error + weight x bytes).
        const size_t at = size_t(y) * e->width + x;
        const uint64_t cost = c.err + e->weight * uint64_t(c.len);
        row.codedCost += cost;
        keepScore(e, e->delta + at, e->target.data() + at, c.err, cost, &row.deltaServes, &row.deltaError);
        keepScore(e, e->key + at, e->target.data() + at, c.err, cost, &row.keyServes, &row.keyError);
        row.out.insert(row.out.end(), c.bytes, c.bytes + c.len);
        uint8_t *dst = e->render + at;
        for (int r = 0; r < 8; r++) memcpy(dst + r * e->width, c.pix + r * 8, 8);
        row.codes8[c.bytes[0]]++;
    }
}

// The block data of the picture. Every block is coded from the previous and
// the key picture alone, never from the blocks around it, so the rows go to
// as many threads as are asked for and come out the same.
std::vector<uint8_t> blockData(tEnc47 *e) {
    e->deltaServes = e->keyServes = e->options.maxError != 0;
    e->deltaError = e->keyError = e->codedCost = 0;
    chooseColours(e);
    const int rows = e->height8 / 8;
    std::vector<tRowCode> coded(static_cast<size_t>(rows));
    kwParallelFor(kwEncoderThreads(e->options.threads, rows), rows,
                  [&](int r) { codeRow(e, r * 8, coded[size_t(r)]); });
    e->out.clear();
    e->out.reserve(size_t(e->width) * e->height8 / 16);
    for (const tRowCode &row : coded) {
        e->out.insert(e->out.end(), row.out.begin(), row.out.end());
        for (int c = 0; c < 256; c++) e->stats.codes8[c] += row.codes8[c];
        // A row's errors stop counting once one of its blocks is not served;
        // their sum matters only when every block is.
        e->deltaServes = e->deltaServes && row.deltaServes;
        e->keyServes = e->keyServes && row.keyServes;
        e->deltaError += row.deltaError;
        e->keyError += row.keyError;
        e->codedCost += row.codedCost;
    }
    return e->out;
}

// Squared RGB error of showing `shown` for the picture (the object's rows).
uint64_t totalError(const tEnc47 *e, const uint8_t *shown) {
    uint64_t sum = 0;
    for (size_t i = 0, n = size_t(e->width) * e->height; i < n; i++) sum += e->dist[shown[i] * 256 + e->target[i]];
    return sum;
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
    if (e->options.maxError < 0) e->options.maxError = 0;
    if (e->options.maxError) e->weight = kwRateWeight(e->options.maxError);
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

    // A key frame at least every keyInterval frames; in the lossy mode also
    // where a new scene starts, which a delta frame would otherwise build
    // from the old one.
    bool key = !e->started || forceKey ||
               (e->options.keyInterval > 0 && e->sinceKey + 1 >= e->options.keyInterval) || e->sequence >= 32000 ||
               (e->options.maxError && kwIsSceneCut(e->delta, e->target.data(), w, e->height8, e->dist.data()));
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
        // Lossy key frames weigh bytes less: the frames after them build on them.
        const uint64_t deltaWeight = e->weight, keyWeight = e->options.maxError ? kwKeyRateWeight(e->weight) : 0;
        e->weight = keyWeight;
        std::vector<uint8_t> blocks = blockData(e);
        e->weight = deltaWeight;
        const uint8_t *rleShown = picture;
        std::vector<uint8_t> lossyShown;
        std::vector<uint8_t> blockRender(e->render, e->render + e->target.size());
        std::vector<uint8_t> rle = kwRleEncode(picture, frameBytes);
        if (e->packed.empty()) e->packed = kwMakeBlendTable(e->palette);
        const std::vector<uint8_t> &packed = e->packed;
        std::vector<uint8_t> low, lowShown;
        bool lowOk = lowKeyData(e, packed, low, lowShown);
        size_t lowSize = lowOk ? low.size() + packed.size() : SIZE_MAX;

        // The smallest, unless a method was asked for; lossy, the least
        // error + weight x bytes.
        int method = 2;
        if (!e->options.maxError) {
            size_t best = blocks.size();
            if (rle.size() < best) method = 5, best = rle.size();
            if (frameBytes < best) method = 0, best = frameBytes;
            if (lowSize < best) method = 1, best = lowSize;
        } else {
            const uint64_t wt = keyWeight;
            uint64_t best = totalError(e, blockRender.data()) + wt * blocks.size();
            if (wt * rle.size() < best) method = 5, best = wt * rle.size();
            std::vector<uint8_t> lossy =
                kwRleEncodeLossy(picture, frameBytes, e->dist.data(), e->options.maxError, wt, &lossyShown);
            const uint64_t lossyCost = totalError(e, lossyShown.data()) + wt * lossy.size();
            if (lossyCost < best) {
                method = 5, best = lossyCost;
                rle.swap(lossy);
                rleShown = lossyShown.data();
            }
            if (wt * frameBytes < best) method = 0, best = wt * frameBytes;
            if (lowOk && totalError(e, lowShown.data()) + wt * lowSize < best) method = 1;
        }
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
            memcpy(e->render, rleShown, frameBytes);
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
            // The rows below the picture, which a copy of a whole buffer leaves alone.
            std::vector<uint8_t> below(e->render + frameBytes, e->render + e->target.size());
            std::vector<uint8_t> blocks = blockData(e);
            // Lossy, when the previous or the key picture serves the frame
            // better than its blocks and each block nearly as well, the
            // header alone says to copy it.
            uint64_t best = e->codedCost;
            if (e->deltaServes && e->deltaError <= best) method = 3, best = e->deltaError;
            if (e->keyServes && e->keyError < best) method = 4;
            if (method == 3) memcpy(e->render, e->delta, frameBytes);
            if (method == 4) memcpy(e->render, e->key, frameBytes);
            writeHeader(codec, e, method, rotation, false, 0, 0, 0);
            if (method == 2) codec.insert(codec.end(), blocks.begin(), blocks.end());
            else std::copy(below.begin(), below.end(), e->render + frameBytes);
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

std::vector<uint8_t> kwRleEncodeLossy(const uint8_t *data, size_t size, const uint32_t *dist, int maxError,
                                      uint64_t weight, std::vector<uint8_t> *shown) {
    // Shortest path over the positions: cost[j] is the least error + weight x
    // bytes that codes data[0..j). A literal of L bytes costs 1 + L, a run 2
    // and the error of its pixels; both at most 128 long.
    const int64_t w = int64_t(weight);
    std::vector<int64_t> cost(size + 1, INT64_MAX);
    std::vector<uint32_t> from(size + 1, 0);
    std::vector<uint8_t> isRun(size + 1, 0);
    cost[0] = 0;
    // The literal start i in [j - 128, j) with the least cost[i] - w * i,
    // kept as a queue of increasing values.
    std::vector<uint32_t> queue(size + 1);
    size_t head = 0, tail = 0;
    for (size_t j = 0; j <= size; j++) {
        if (j > 0) {
            while (head < tail && queue[head] + 128 < j) head++;
            if (head < tail) {
                const size_t i = queue[head];
                const int64_t c = cost[i] - w * int64_t(i) + w * int64_t(j + 1);
                if (c < cost[j]) cost[j] = c, from[j] = uint32_t(i), isRun[j] = 0;
            }
        }
        if (j == size) break;
        // Runs of the colour of data[j].
        const uint32_t *d = dist + size_t(data[j]) * 256;
        int64_t err = 0;
        for (size_t k = j; k < size && k < j + 128; k++) {
            if (d[data[k]] > uint32_t(maxError)) break;
            err += d[data[k]];
            const int64_t c = cost[j] + 2 * w + err;
            if (c < cost[k + 1]) cost[k + 1] = c, from[k + 1] = uint32_t(j), isRun[k + 1] = 1;
        }
        const int64_t key = cost[j] - w * int64_t(j);
        while (head < tail && cost[queue[tail - 1]] - w * int64_t(queue[tail - 1]) >= key) tail--;
        queue[tail++] = uint32_t(j);
    }
    // Back from the end: the pieces in reverse, then written in order.
    std::vector<uint32_t> ends;
    for (size_t j = size; j > 0; j = from[j]) ends.push_back(uint32_t(j));
    std::vector<uint8_t> out;
    out.reserve(size / 2 + 16);
    shown->assign(data, data + size);
    for (size_t k = ends.size(); k-- > 0;) {
        const size_t j = ends[k], i = from[j], n = j - i;
        if (isRun[j]) {
            out.push_back(uint8_t(((n - 1) << 1) | 1));
            out.push_back(data[i]);
            memset(shown->data() + i, data[i], n);
        } else {
            out.push_back(uint8_t((n - 1) << 1));
            out.insert(out.end(), data + i, data + j);
        }
    }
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

uint64_t kwRateWeight(int maxError) {
    // A byte is worth the bound's error per pixel: a block keeps an error
    // near the bound only when every code that would lessen it costs many
    // bytes more.
    return std::max<uint64_t>(1, uint64_t(std::max(maxError, 0)));
}

uint64_t kwKeepLimit(uint64_t codeError, uint64_t cost, uint64_t weight) {
    return std::min(cost + weight * kKeepSlack, 2 * codeError + kKeepFloor);
}

uint64_t kwKeyRateWeight(uint64_t weight) { return std::max<uint64_t>(1, weight / kKeyRateDivisor); }

bool kwIsSceneCut(const uint8_t *shown, const uint8_t *picture, int width, int height, const uint32_t *dist) {
    // A block "looks like" a place within kCutRadius pixels when the squared
    // RGB error there is small beside the block's own contrast (its error
    // against a flat block of its middle colour), as motion, a zoom or a
    // change of light leave it; at most kCutError per pixel, and at least
    // kCutFloor, so that flat blocks may keep a little noise.
    constexpr int kCutRadius = 16;
    constexpr uint32_t kCutError = 3 * 24 * 24;  // an RMS error of 24 in each colour
    constexpr uint32_t kCutFloor = 3 * 6 * 6;    // and of 6
    constexpr uint32_t kContrastShare = 4;       // a quarter of the block's contrast
    const int bw = width / 8, bh = height / 8;
    // Every third block of every third row, shifted row by row; every block
    // of a small picture.
    const int step = bw * bh >= 90 ? 3 : 1;
    int sampled = 0, unlike = 0;
    int lastDx = 0, lastDy = 0;
    uint32_t limit = 0;
    auto error = [&](int x, int y, int sx, int sy) {
        uint32_t sum = 0;
        for (int r = 0; r < 8; r++) {
            const uint8_t *s = shown + size_t(sy + r) * width + sx;
            const uint8_t *t = picture + size_t(y + r) * width + x;
            for (int c = 0; c < 8; c++) sum += dist[s[c] * 256 + t[c]];
            if (sum > limit) return UINT32_MAX;
        }
        return sum;
    };
    for (int by = 0; by < bh; by += step)
        for (int bx = (by / step) % step; bx < bw; bx += step) {
            const int x = bx * 8, y = by * 8;
            const uint8_t *block = picture + size_t(y) * width + x;
            const uint32_t *middle = dist + size_t(block[4 * width + 4]) * 256;
            uint32_t contrast = 0;
            for (int r = 0; r < 8; r++)
                for (int c = 0; c < 8; c++) contrast += middle[block[r * width + c]];
            limit = std::clamp(contrast / kContrastShare, kCutFloor * 64, kCutError * 64);
            auto like = [&](int dx, int dy) {
                const int sx = x + dx, sy = y + dy;
                if (sx < 0 || sy < 0 || sx + 8 > width || sy + 8 > height) return false;
                if (error(x, y, sx, sy) == UINT32_MAX) return false;
                lastDx = dx, lastDy = dy;
                return true;
            };
            bool found = like(0, 0) || like(lastDx, lastDy);
            for (int dy = -kCutRadius; dy <= kCutRadius && !found; dy++)
                for (int dx = -kCutRadius; dx <= kCutRadius && !found; dx++) found = like(dx, dy);
            sampled++;
            unlike += !found;
        }
    return 2 * unlike > sampled;
}
