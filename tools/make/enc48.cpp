#include "tools/make/enc48.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <type_traits>

#include "kwint/a_block.h"
#include "base/byteorder.h"
#include "tools/make/enc47.h"
#include "tools/make/parallel.h"

namespace {

constexpr int kHeaderBytes = 16;
constexpr int kMaxSide = 2040;
// Tile codes beside the 1-byte motion copies 0..246.
enum {
    kCodeRaw = 247,
    kCodeSub2Offset = 248,
    kCodeSub2Table = 249,
    kCodeGrid = 250,
    kCodeQuarterOffset = 251,
    kCodeQuarterTable = 252,
    kCodeInterp4 = 253,
    kCodeOffset = 254,
    kCodeInterp1 = 255,
};
constexpr int kTileCopies = 247;  // codes 0..246 copy the tile by a table vector
constexpr int kZeroIndex = 255;   // byte index of the zero offset in piece codes
// Search radii of the explicit 16-bit offsets for tiles, quarters and 2 x 2 pieces.
constexpr int kRadius8 = 16;
constexpr int kRadius4 = 8;
constexpr int kRadius2 = 6;
// How much more a byte buys in the first frame of a new scene in a picture
// too small for a key frame's blending table than in a key frame: the tiles
// of that frame stand for the key frame the scene does without.
constexpr uint64_t kSmallCutDivisor = 16;
// A frame method that decodes nothing: the player shows its current buffer again.
constexpr int kMethodRepeat = 4;
// Header flag bits of the frame.
constexpr uint8_t kFlagOddDisposable = 0x01;
constexpr uint8_t kFlagHasTable = 0x08;

struct tVector {
    int dx, dy;
};

}  // namespace

struct tEnc48 {
    int width = 0, height = 0, bw = 0, bh = 0;
    tEnc48Options options;
    tEnc48Stats stats;
    std::vector<uint8_t> store;  // the decoder's two work buffers, mirrored
    uint8_t *buffer[2] = {nullptr, nullptr};
    int current = 0;             // index of the buffer holding the current frame
    const uint8_t *target = nullptr;
    int16_t sequence = 0;
    int sinceKey = 0;
    bool started = false;
    int table = 0;               // vector table of the last delta frame
    uint64_t weight = 0;         // lossy: what a byte is worth in squared error (kwRateWeight)
    bool afterDisposable = false; // the last frame was a disposable odd tile frame
    tVector vectors[2][256];     // both tables; entry 255 is the zero offset
    uint8_t palette[768] = {};
    std::vector<uint32_t> dist;  // squared RGB distance between palette entries
    std::vector<uint8_t> packed; // blending table for the next key frame (packed)
    bool packedStale = true;
    std::vector<uint8_t> smooth; // blending table the player holds (256 x 256)
    std::vector<uint8_t> out;
    // What each tile passes on to the tile below it as a hint: its 1-byte
    // code (-1 none) and the explicit offset it carried on. Row 0 stands
    // above the picture (no hints); tile row r is row r + 1.
    std::vector<int> tileCode;
    std::vector<tVector> tileOffset;
};

namespace {

void rebuildDistances(tEnc48 *e) { e->dist = kwPaletteDistances(e->palette); }

void buildVectorTables(tEnc48 *e) {
    static const int V[16] = {0, 1, 2, 3, 5, 8, 13, 21, -1, -2, -3, -5, -8, -13, -17, -21};
    for (int i = 0; i < 255; i++) {
        e->vectors[0][i] = {vokfob_blk_dpix_table[i][0], vokfob_blk_dpix_table[i][1]};
        e->vectors[1][i] = {V[i & 15], V[i >> 4]};
    }
    e->vectors[0][255] = e->vectors[1][255] = {0, 0};
}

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

// Error of showing the n x n pixels at src (rows srcPitch apart) where the
// target's pixels at tgt (rows pitch apart) are wanted: 0 for an exact match,
// UINT32_MAX as soon as it exceeds limit. Lossless coding compares whole rows,
// so most misses end at the first row.
uint32_t pieceError(const tEnc48 *e, const uint8_t *src, int srcPitch, const uint8_t *tgt, int n,
                    uint32_t limit) {
    const int pitch = e->width;
    if (e->options.maxError == 0) {
        for (int r = 0; r < n; r++)
            if (!sameRow(src + r * srcPitch, tgt + r * pitch, n)) return UINT32_MAX;
        return 0;
    }
    const uint32_t *d = e->dist.data();
    // Rows of a known length: the sums unrolled whole.
    auto rows = [&](auto width) -> uint32_t {
        constexpr int N = decltype(width)::value;
        uint32_t sum = 0;
        for (int r = 0; r < N; r++) {
            const uint8_t *s = src + r * srcPitch;
            const uint8_t *t = tgt + r * pitch;
#pragma GCC unroll 8
            for (int c = 0; c < N; c++) sum += d[s[c] * 256 + t[c]];
            if (sum > limit) return UINT32_MAX;
        }
        return sum;
    };
    if (n == 8) return rows(std::integral_constant<int, 8>());
    if (n == 4) return rows(std::integral_constant<int, 4>());
    return rows(std::integral_constant<int, 2>());
}

// Per-frame context of the tile coder.
struct tFrame {
    tEnc48 *e;
    const uint8_t *ref;  // the other work buffer: what copies read
    uint8_t *dst;        // the current work buffer, written tile by tile
    const tVector *vec;  // the frame's vector table
    int table;
    // Lossy: the picture on show before the frame; whether it has served
    // each tile so far nearly as well as the tile's code (kwKeepLimit); the
    // error it leaves in them, and the cost of their codes.
    const uint8_t *shown = nullptr;
    bool shownServes = true;
    uint64_t shownError = 0, codedCost = 0;
    // The tile row being coded: its codes, the counts of its tile codes, and
    // the hints of the row above and its own (tEnc48::tileCode, tileOffset).
    std::vector<uint8_t> *out = nullptr;
    long *codes = nullptr;
    const int *aboveCode = nullptr;
    const tVector *aboveOffset = nullptr;
    int *rowCode = nullptr;
    tVector *rowOffset = nullptr;
};

// Whether an n x n piece at (x, y) moved by v lies inside the reference frame
// (the decoder would otherwise take the co-located piece).
inline bool inside(const tEnc48 *e, int x, int y, int dx, int dy, int n) {
    int sx = x + dx, sy = y + dy;
    return sx >= 0 && sy >= 0 && sx + n <= e->width && sy + n <= e->height;
}

inline bool fitsOffset(const tEnc48 *e, int dx, int dy) {
    long off = long(dy) * e->width + dx;
    return off >= INT16_MIN && off <= INT16_MAX;
}

// Best table entry (0..count-1, or the zero index when allowed) for the n x n
// piece at (x, y); -1 when none is within limit.
int searchTable(const tFrame &f, int x, int y, int n, uint32_t limit, int count, bool zeroIndex,
                const int *hints, int numHints, uint32_t *errOut) {
    const tEnc48 *e = f.e;
    const size_t at = size_t(y) * e->width + x;
    const uint8_t *tgt = e->target + at;
    int best = -1;
    uint32_t bestErr = UINT32_MAX;
    auto consider = [&](int idx) {
        const tVector v = f.vec[idx];
        if (!inside(e, x, y, v.dx, v.dy, n)) return;
        const uint8_t *src = f.ref + (long(y + v.dy) * e->width + x + v.dx);
        uint32_t err = pieceError(e, src, e->width, tgt, n, bestErr == UINT32_MAX ? limit : bestErr);
        if (err < bestErr) {
            bestErr = err;
            best = idx;
        }
    };
    if (zeroIndex) consider(kZeroIndex);
    for (int h = 0; h < numHints && bestErr != 0; h++)
        if (hints[h] >= 0 && hints[h] < count) consider(hints[h]);
    for (int idx = 0; idx < count && bestErr != 0; idx++) consider(idx);
    *errOut = bestErr;
    return best;
}

// Best explicit offset within radius for the n x n piece at (x, y), trying
// the hints first; false when none is within limit.
bool searchOffset(const tFrame &f, int x, int y, int n, int radius, uint32_t limit, const tVector *hints,
                  int numHints, tVector *outV, uint32_t *errOut) {
    const tEnc48 *e = f.e;
    const size_t at = size_t(y) * e->width + x;
    const uint8_t *tgt = e->target + at;
    bool found = false;
    uint32_t bestErr = UINT32_MAX;
    auto consider = [&](int dx, int dy) {
        if (!inside(e, x, y, dx, dy, n) || !fitsOffset(e, dx, dy)) return;
        const uint8_t *src = f.ref + (long(y + dy) * e->width + x + dx);
        uint32_t err = pieceError(e, src, e->width, tgt, n, found ? bestErr : limit);
        if (err != UINT32_MAX && (!found || err < bestErr)) {
            found = true;
            bestErr = err;
            *outV = {dx, dy};
        }
    };
    for (int h = 0; h < numHints && !(found && bestErr == 0); h++) consider(hints[h].dx, hints[h].dy);
    for (int dy = -radius; dy <= radius && !(found && bestErr == 0); dy++)
        for (int dx = -radius; dx <= radius && !(found && bestErr == 0); dx++) consider(dx, dy);
    *errOut = bestErr;
    return found;
}

// The decoder's interpolated grids (codes 253 and 255) for the tile at pos of
// the current buffer, from its decoded neighbours; expanded to 8 x 8 pixels.
void interpolate(const tFrame &f, size_t pos, int by, int code, const uint8_t *v, uint8_t pix[64]) {
    const int pitch = f.e->width;
    const uint8_t *S = f.e->smooth.data();
    const uint8_t *d = f.dst + pos;
    auto s = [S](uint8_t a, uint8_t b) -> uint8_t { return S[a * 256 + b]; };
    const uint8_t t3 = by > 0 ? d[3 - pitch] : 0;
    const uint8_t t7 = by > 0 ? d[7 - pitch] : 0;
    uint8_t L[4];
    for (int r = 0; r < 4; r++) L[r] = pos + size_t(2 * r * pitch) > 0 ? d[2 * r * pitch - 1] : 0;
    uint8_t g[4][4];
    if (code == kCodeInterp4) {
        g[1][1] = v[0];
        g[1][3] = v[1];
        g[3][1] = v[2];
        g[3][3] = v[3];
        g[0][1] = s(t3, g[1][1]);
        g[0][3] = s(t7, g[1][3]);
        g[2][3] = s(g[3][3], g[1][3]);
        g[2][1] = s(g[3][1], g[1][1]);
        for (int r = 0; r < 4; r++) {
            g[r][0] = s(L[r], g[r][1]);
            g[r][2] = s(g[r][3], g[r][1]);
        }
    } else {
        g[3][3] = v[0];
        g[1][3] = s(t7, g[3][3]);
        g[0][3] = s(t7, g[1][3]);
        g[2][3] = s(g[3][3], g[1][3]);
        for (int r = 0; r < 4; r++) {
            g[r][1] = s(L[r], g[r][3]);
            g[r][0] = s(L[r], g[r][1]);
            g[r][2] = s(g[r][3], g[r][1]);
        }
    }
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) pix[r * 8 + c] = g[r / 2][c / 2];
}

void copyPiece(uint8_t *dst, int dstPitch, const uint8_t *src, int srcPitch, int n) {
    for (int r = 0; r < n; r++) memcpy(dst + r * dstPitch, src + r * srcPitch, size_t(n));
}

// What one tile becomes: its code bytes and the pixels the decoder makes.
struct tChoice {
    uint8_t bytes[65];
    int len = 0;
    uint8_t pix[64];
    uint32_t err = UINT32_MAX;
};

// The vectors of the (8 / n)^2 pieces of the tile at (x, y), in rows from
// the top left: a table entry for each (tableIdx, errors summed in tableErr;
// allTable cleared when a piece has none) and an explicit offset for each
// (offsets, offsetErr, allOffset). A piece whose table vector fits an offset
// takes it as its offset too; otherwise the offset search starts from `hint`,
// which follows the last offset found when `chainHint` is set. Stops as soon
// as neither kind can cover the tile.
void searchPieces(const tFrame &f, int x, int y, int n, uint32_t limit, int radius, int hintCode, tVector hint,
                  bool chainHint, int *tableIdx, tVector *offsets, uint32_t *tableErr, uint32_t *offsetErr,
                  bool *allTable, bool *allOffset) {
    const int perRow = 8 / n, count = perRow * perRow;
    for (int i = 0; i < count && (*allTable || *allOffset); i++) {
        const int px = x + (i % perRow) * n, py = y + (i / perRow) * n;
        uint32_t err;
        tableIdx[i] = searchTable(f, px, py, n, limit, 255, true, &hintCode, 1, &err);
        if (tableIdx[i] >= 0) {
            *tableErr += err;
            const tVector v = f.vec[tableIdx[i]];
            if (fitsOffset(f.e, v.dx, v.dy)) {
                offsets[i] = v;
                *offsetErr += err;
                continue;
            }
        } else {
            *allTable = false;
        }
        if (!*allOffset) continue;
        tVector v;
        if (searchOffset(f, px, py, n, radius, limit, &hint, 1, &v, &err)) {
            offsets[i] = v;
            if (chainHint) hint = v;
            *offsetErr += err;
        } else {
            *allOffset = false;
        }
    }
}

// A tile made of (8 / n)^2 pieces of n x n pixels, each copied from the
// reference by its own vector: by table entries (one byte each, tableIdx) or
// by explicit offsets (two bytes each, offsets), in rows from the top left.
tChoice pieceChoice(const tFrame &f, int x, int y, int n, uint8_t code, const int *tableIdx, const tVector *offsets,
                    uint32_t err) {
    const int pitch = f.e->width;
    const int perRow = 8 / n, count = perRow * perRow;
    tChoice c;
    c.bytes[0] = code;
    c.len = 1 + count * (tableIdx ? 1 : 2);
    c.err = err;
    for (int i = 0; i < count; i++) {
        tVector v;
        if (tableIdx) {
            c.bytes[1 + i] = uint8_t(tableIdx[i]);
            v = f.vec[tableIdx[i]];
        } else {
            v = offsets[i];
            wrLE16(c.bytes + 1 + 2 * i, uint16_t(int16_t(v.dy * pitch + v.dx)));
        }
        const int px = x + (i % perRow) * n, py = y + (i / perRow) * n;
        copyPiece(c.pix + (i / perRow) * n * 8 + (i % perRow) * n, 8, f.ref + (long(py + v.dy) * pitch + px + v.dx),
                  pitch, n);
    }
    return c;
}

// The colour of a 2 x 2 cell (top left at cell, rows width apart) that
// serves its four pixels best: one of its own.
uint8_t bestOfCell(const tEnc48 *e, const uint8_t *cell) {
    const int pitch = e->width;
    const uint8_t cand[4] = {cell[0], cell[1], cell[pitch], cell[pitch + 1]};
    const uint32_t *d = e->dist.data();
    uint8_t v = cand[0];
    uint32_t best = UINT32_MAX;
    for (uint8_t k : cand) {
        const uint32_t s = d[k * 256 + cand[0]] + d[k * 256 + cand[1]] + d[k * 256 + cand[2]] + d[k * 256 + cand[3]];
        if (s < best) best = s, v = k;
    }
    return v;
}

// Appends the chosen code of the tile (bx, by) at pos to the output, writes
// what a player decodes into the current buffer, and passes the tile's
// vector on as a hint to its neighbours.
void commitTile(tFrame &f, int bx, size_t pos, const tChoice &best, tVector chosenOffset, int &leftCode,
                tVector &leftOffset) {
    tEnc48 *e = f.e;
    if (f.shown && f.shownServes) {
        const uint64_t cost = best.err + e->weight * uint64_t(best.len);
        const uint64_t limit = kwKeepLimit(best.err, cost, e->weight);
        const uint32_t err = pieceError(e, f.shown + pos, e->width, e->target + pos, 8,
                                        uint32_t(std::min<uint64_t>(limit, UINT32_MAX - 1)));
        f.shownServes = err != UINT32_MAX;
        f.shownError += err;
        f.codedCost += cost;
    }
    f.out->insert(f.out->end(), best.bytes, best.bytes + best.len);
    copyPiece(f.dst + pos, e->width, best.pix, 8, 8);
    f.codes[best.bytes[0]]++;
    leftCode = best.len == 1 ? best.bytes[0] : -1;
    if (best.bytes[0] == kCodeOffset && chosenOffset.dx != INT_MIN) leftOffset = chosenOffset;
    f.rowCode[bx] = leftCode;
    f.rowOffset[bx] = leftOffset;
}

// The vectors of the (8 / n)^2 pieces of the tile at (x, y) with the least
// error each: table entries (tableIdx, errors summed in *tableErr) and
// explicit offsets (offsets, *offsetErr). A sum that exceeds its limit
// becomes UINT64_MAX and its search stops.
void searchPiecesLossy(const tFrame &f, int x, int y, int n, int radius, int hintCode, tVector hint,
                       uint64_t tableLimit, uint64_t offsetLimit, int *tableIdx, tVector *offsets, uint64_t *tableErr,
                       uint64_t *offsetErr) {
    const int perRow = 8 / n, count = perRow * perRow;
    *tableErr = tableLimit == UINT64_MAX ? UINT64_MAX : 0;
    *offsetErr = offsetLimit == UINT64_MAX ? UINT64_MAX : 0;
    for (int i = 0; i < count && (*tableErr != UINT64_MAX || *offsetErr != UINT64_MAX); i++) {
        const int px = x + (i % perRow) * n, py = y + (i / perRow) * n;
        tVector hints[2] = {hint, hint};
        int numHints = 1;
        if (*tableErr != UINT64_MAX) {
            uint32_t err;
            tableIdx[i] = searchTable(f, px, py, n, uint32_t(tableLimit - *tableErr), 255, true, &hintCode, 1, &err);
            if (tableIdx[i] < 0) {
                *tableErr = UINT64_MAX;
            } else {
                *tableErr += err;
                const tVector v = f.vec[tableIdx[i]];
                if (fitsOffset(f.e, v.dx, v.dy)) hints[numHints++] = v;
            }
        }
        if (*offsetErr != UINT64_MAX) {
            tVector v;
            uint32_t err;
            if (searchOffset(f, px, py, n, radius, uint32_t(offsetLimit - *offsetErr), hints, numHints, &v, &err)) {
                offsets[i] = v;
                *offsetErr += err;
                hint = v;
            } else {
                *offsetErr = UINT64_MAX;
            }
        }
    }
}

// The lossy tile coder: of the codes whose error stays within the bound,
// the one with the least error + weight x bytes. Raw data (no error, 65
// bytes) is the starting point; a costlier code is tried only while it may
// still win, and each search gives up at the error that would lose.
void codeTileLossy(tFrame &f, int bx, int by, int &leftCode, tVector &leftOffset) {
    tEnc48 *e = f.e;
    const int pitch = e->width;
    const int x = bx * 8, y = by * 8;
    const size_t pos = size_t(y) * pitch + x;
    const uint8_t *tgt = e->target + pos;
    const uint64_t cap = uint64_t(e->options.maxError) * 64;
    const uint64_t weight = e->weight;
    tChoice best;
    best.bytes[0] = kCodeRaw;
    best.len = 65;
    best.err = 0;
    copyPiece(best.bytes + 1, 8, tgt, pitch, 8);
    memcpy(best.pix, best.bytes + 1, 64);
    uint64_t bestCost = weight * 65;
    int chosenCode = -1;
    tVector chosenOffset = {INT_MIN, 0};
    // The error below which a code of `bytes` bytes would win; 0 when none can.
    auto room = [&](int bytes) -> uint64_t {
        const uint64_t rate = weight * uint64_t(bytes);
        return rate >= bestCost ? 0 : std::min(cap + 1, bestCost - rate);
    };
    auto accept = [&](const tChoice &c) {
        if (c.err == UINT32_MAX || c.err > cap) return false;
        const uint64_t cost = c.err + weight * uint64_t(c.len);
        if (cost >= bestCost) return false;
        bestCost = cost;
        best = c;
        return true;
    };

    // 1 byte: the tile copied by a vector of the frame's table.
    if (uint64_t r = room(1)) {
        const int hints[3] = {0, leftCode, f.aboveCode[bx]};
        uint32_t err;
        int idx = searchTable(f, x, y, 8, uint32_t(r - 1), kTileCopies, false, hints, 3, &err);
        if (idx >= 0) {
            tChoice c;
            c.bytes[0] = uint8_t(idx);
            c.len = 1;
            c.err = err;
            const tVector v = f.vec[idx];
            copyPiece(c.pix, 8, f.ref + (long(y + v.dy) * pitch + x + v.dx), pitch, 8);
            if (accept(c)) chosenCode = idx;
        }
    }
    // Interpolation reads the left neighbour's last column: never at the
    // left edge (see codeTile).
    const bool canInterpolate = bx > 0;
    // 2 bytes: interpolated from one value, the best of the bottom right cell's.
    if (canInterpolate && room(2)) {
        const uint8_t values[4] = {tgt[6 * pitch + 6], tgt[7 * pitch + 7], tgt[6 * pitch + 7], tgt[7 * pitch + 6]};
        for (int k = 0; k < 4; k++) {
            if (k && std::find(values, values + k, values[k]) != values + k) continue;
            const uint64_t r = room(2);
            if (!r) break;
            tChoice c;
            c.bytes[0] = kCodeInterp1;
            c.bytes[1] = values[k];
            c.len = 2;
            interpolate(f, pos, by, kCodeInterp1, c.bytes + 1, c.pix);
            c.err = pieceError(e, c.pix, 8, tgt, 8, uint32_t(r - 1));
            accept(c);
        }
    }
    // 3 bytes: the tile copied by an explicit offset.
    if (uint64_t r = room(3)) {
        const tVector hints[2] = {leftOffset, f.aboveOffset[bx]};
        tVector v;
        uint32_t err;
        if (searchOffset(f, x, y, 8, kRadius8, uint32_t(r - 1), hints, 2, &v, &err)) {
            tChoice c;
            c.bytes[0] = kCodeOffset;
            wrLE16(c.bytes + 1, uint16_t(int16_t(v.dy * pitch + v.dx)));
            c.len = 3;
            c.err = err;
            copyPiece(c.pix, 8, f.ref + (long(y + v.dy) * pitch + x + v.dx), pitch, 8);
            if (accept(c)) chosenOffset = v;
        }
    }
    // 5 bytes: interpolated from four values (each its cell's best colour).
    if (canInterpolate && room(5)) {
        tChoice c;
        c.bytes[0] = kCodeInterp4;
        static const int cells[4][2] = {{2, 2}, {2, 6}, {6, 2}, {6, 6}};
        for (int i = 0; i < 4; i++) c.bytes[1 + i] = bestOfCell(e, tgt + cells[i][0] * pitch + cells[i][1]);
        c.len = 5;
        interpolate(f, pos, by, kCodeInterp4, c.bytes + 1, c.pix);
        c.err = pieceError(e, c.pix, 8, tgt, 8, uint32_t(room(5) - 1));
        accept(c);
    }
    // 5 bytes: four quarters by table entries; 9 bytes: by explicit offsets.
    if (room(5)) {
        int tableIdx[4];
        tVector offsets[4];
        uint64_t tableErr, offsetErr;
        const uint64_t r5 = room(5), r9 = room(9);
        searchPiecesLossy(f, x, y, 4, kRadius4, chosenCode, leftOffset, r5 - 1, r9 ? r9 - 1 : UINT64_MAX, tableIdx,
                          offsets, &tableErr, &offsetErr);
        if (tableErr < r5) accept(pieceChoice(f, x, y, 4, kCodeQuarterTable, tableIdx, nullptr, uint32_t(tableErr)));
        if (r9 && offsetErr < r9 && offsetErr + weight * 9 < bestCost)
            accept(pieceChoice(f, x, y, 4, kCodeQuarterOffset, nullptr, offsets, uint32_t(offsetErr)));
    }
    // 17 bytes: a grid of 2 x 2 values (each its cell's best colour), or
    // sixteen 2 x 2 pieces by table entries; 33 bytes: by explicit offsets.
    if (uint64_t r = room(17)) {
        tChoice c;
        c.bytes[0] = kCodeGrid;
        c.len = 17;
        for (int i = 0; i < 16; i++) {
            const uint8_t v = bestOfCell(e, tgt + (i >> 2) * 2 * pitch + (i & 3) * 2);
            c.bytes[1 + i] = v;
            for (int row = 0; row < 2; row++)
                for (int k = 0; k < 2; k++) c.pix[((i >> 2) * 2 + row) * 8 + (i & 3) * 2 + k] = v;
        }
        c.err = pieceError(e, c.pix, 8, tgt, 8, uint32_t(r - 1));
        accept(c);
    }
    if (room(17)) {
        int tableIdx[16];
        tVector offsets[16];
        uint64_t tableErr, offsetErr;
        const uint64_t r17 = room(17), r33 = room(33);
        searchPiecesLossy(f, x, y, 2, kRadius2, chosenCode, leftOffset, r17 - 1, r33 ? r33 - 1 : UINT64_MAX,
                          tableIdx, offsets, &tableErr, &offsetErr);
        if (tableErr < r17) accept(pieceChoice(f, x, y, 2, kCodeSub2Table, tableIdx, nullptr, uint32_t(tableErr)));
        if (r33 && offsetErr < r33 && offsetErr + weight * 33 < bestCost)
            accept(pieceChoice(f, x, y, 2, kCodeSub2Offset, nullptr, offsets, uint32_t(offsetErr)));
    }
    commitTile(f, bx, pos, best, chosenOffset, leftCode, leftOffset);
}

// Codes the tile (bx, by): appends its bytes to the output and writes what a
// player decodes into the current buffer. Lossless: candidates go from the
// cheapest code up; the first that reproduces the tile exactly wins.
void codeTile(tFrame &f, int bx, int by, int &leftCode, tVector &leftOffset) {
    if (f.e->options.maxError) {
        codeTileLossy(f, bx, by, leftCode, leftOffset);
        return;
    }
    tEnc48 *e = f.e;
    const int pitch = e->width;
    const int x = bx * 8, y = by * 8;
    const size_t pos = size_t(y) * pitch + x;
    const uint8_t *tgt = e->target + pos;
    constexpr uint32_t lim8 = 0, lim4 = 0, lim2 = 0;  // exact copies only
    tChoice best;
    int chosenCode = -1;
    tVector chosenOffset = {INT_MIN, 0};
    auto accept = [&](const tChoice &c) {
        if (c.err < best.err) best = c;
    };

    // 1 byte: the tile copied by a vector of the frame's table.
    {
        const int hints[3] = {0, leftCode, f.aboveCode[bx]};
        uint32_t err;
        int idx = searchTable(f, x, y, 8, lim8, kTileCopies, false, hints, 3, &err);
        if (idx >= 0) {
            tChoice c;
            c.bytes[0] = uint8_t(idx);
            c.len = 1;
            c.err = err;
            const tVector v = f.vec[idx];
            copyPiece(c.pix, 8, f.ref + (long(y + v.dy) * pitch + x + v.dx), pitch, 8);
            accept(c);
            chosenCode = idx;
        }
    }
    // Interpolation reads the left neighbour's last column; at the left edge
    // that lies in pixels of this tile row not yet decoded, which differ when
    // a player dropped the frame before, so those tiles never interpolate.
    const bool canInterpolate = bx > 0;
    // 2 bytes: interpolated from one value.
    if (best.len == 0 && canInterpolate) {
        tChoice c;
        c.bytes[0] = kCodeInterp1;
        c.bytes[1] = tgt[6 * pitch + 6];
        c.len = 2;
        interpolate(f, pos, by, kCodeInterp1, c.bytes + 1, c.pix);
        c.err = pieceError(e, c.pix, 8, tgt, 8, lim8);
        accept(c);
    }
    // 3 bytes: the tile copied by an explicit offset.
    if (best.len == 0) {
        const tVector hints[2] = {leftOffset, f.aboveOffset[bx]};
        tVector v;
        uint32_t err;
        if (searchOffset(f, x, y, 8, kRadius8, lim8, hints, 2, &v, &err)) {
            tChoice c;
            c.bytes[0] = kCodeOffset;
            wrLE16(c.bytes + 1, uint16_t(int16_t(v.dy * pitch + v.dx)));
            c.len = 3;
            c.err = err;
            copyPiece(c.pix, 8, f.ref + (long(y + v.dy) * pitch + x + v.dx), pitch, 8);
            accept(c);
            chosenOffset = v;
        }
    }
    // 5 bytes: interpolated from four values, or four quarters by table
    // entries; 9 bytes: four quarters by explicit offsets.
    if (best.len == 0) {
        if (canInterpolate) {
            tChoice c;
            c.bytes[0] = kCodeInterp4;
            c.bytes[1] = tgt[2 * pitch + 2];
            c.bytes[2] = tgt[2 * pitch + 6];
            c.bytes[3] = tgt[6 * pitch + 2];
            c.bytes[4] = tgt[6 * pitch + 6];
            c.len = 5;
            interpolate(f, pos, by, kCodeInterp4, c.bytes + 1, c.pix);
            c.err = pieceError(e, c.pix, 8, tgt, 8, lim8);
            accept(c);
        }
        int tableIdx[4];
        tVector offsets[4];
        uint32_t tableErr = 0, offsetErr = 0;
        bool allTable = best.err != 0, allOffset = best.err != 0;
        searchPieces(f, x, y, 4, lim4, kRadius4, chosenCode, leftOffset, false, tableIdx, offsets, &tableErr,
                     &offsetErr, &allTable, &allOffset);
        if (allTable) accept(pieceChoice(f, x, y, 4, kCodeQuarterTable, tableIdx, nullptr, tableErr));
        if (best.len == 0 && allOffset)
            accept(pieceChoice(f, x, y, 4, kCodeQuarterOffset, nullptr, offsets, offsetErr));
    }
    // 17 bytes: a grid of 2 x 2 values, or sixteen 2 x 2 pieces by table
    // entries; 33 bytes: sixteen 2 x 2 pieces by explicit offsets.
    if (best.len == 0) {
        {
            tChoice c;
            c.bytes[0] = kCodeGrid;
            c.len = 17;
            for (int i = 0; i < 16; i++) {
                const uint8_t v = tgt[(i >> 2) * 2 * pitch + (i & 3) * 2];
                c.bytes[1 + i] = v;
                for (int r = 0; r < 2; r++)
                    for (int k = 0; k < 2; k++) c.pix[((i >> 2) * 2 + r) * 8 + (i & 3) * 2 + k] = v;
            }
            c.err = pieceError(e, c.pix, 8, tgt, 8, lim8);
            accept(c);
        }
        int tableIdx[16];
        tVector offsets[16];
        uint32_t tableErr = 0, offsetErr = 0;
        bool allTable = true, allOffset = true;
        searchPieces(f, x, y, 2, lim2, kRadius2, chosenCode, leftOffset, true, tableIdx, offsets, &tableErr,
                     &offsetErr, &allTable, &allOffset);
        if (allTable) accept(pieceChoice(f, x, y, 2, kCodeSub2Table, tableIdx, nullptr, tableErr));
        if (best.len == 0 && allOffset) accept(pieceChoice(f, x, y, 2, kCodeSub2Offset, nullptr, offsets, offsetErr));
    }
    // 65 bytes: the raw tile.
    if (best.len == 0) {
        best.bytes[0] = kCodeRaw;
        best.len = 65;
        best.err = 0;
        copyPiece(best.bytes + 1, 8, tgt, pitch, 8);
        memcpy(best.pix, best.bytes + 1, 64);
    }

    commitTile(f, bx, pos, best, chosenOffset, leftCode, leftOffset);
}

// Tiles of a sample that a 1-byte copy of the table reproduces: which
// vector table serves the frame better.
int tableMatches(const tEnc48 *e, const uint8_t *ref, int table) {
    tFrame f{const_cast<tEnc48 *>(e), ref, nullptr, e->vectors[table], table};
    const uint32_t lim8 = uint32_t(e->options.maxError) * 64;
    int matches = 0;
    for (int by = 0; by < e->bh; by += 3)
        for (int bx = (by / 3) % 3; bx < e->bw; bx += 3) {
            uint32_t err;
            if (searchTable(f, bx * 8, by * 8, 8, lim8, kTileCopies, false, nullptr, 0, &err) >= 0) matches++;
        }
    return matches;
}

// The tiles of a delta frame into dst, predicted from ref. With shown (the
// picture on show, lossy), *shownServes tells whether showing it again
// would serve better (kwKeepLimit).
//
// A tile takes hints from the tile above and the one to its left and
// interpolates from their pixels, so a tile row can only follow the row
// above it tile by tile: the rows go to the threads in turn, each tile
// waiting for the one above it (a wavefront), and each row's codes are kept
// apart and joined in order. What is coded is the same whatever the number
// of threads.
std::vector<uint8_t> tileData(tEnc48 *e, const uint8_t *ref, uint8_t *dst, const uint8_t *shown,
                              bool *shownServes) {
    // The two tables are weighed at once, one on each of two threads.
    int matches[2];
    kwParallelFor(kwEncoderThreads(e->options.threads, 2), 2,
                  [&](int t) { matches[t] = tableMatches(e, ref, t == 0 ? e->table : e->table ^ 1); });
    if (matches[1] > matches[0]) e->table ^= 1;
    const int bw = e->bw, bh = e->bh;
    struct tRow {
        tFrame f;
        std::vector<uint8_t> out;
        long codes[256] = {};
    };
    std::vector<tRow> rows(static_cast<size_t>(bh));
    // Tiles coded in each row, each count on its own cache line: the rows
    // beside each other are written by different threads.
    struct alignas(64) tCount {
        std::atomic<int> n{0};
    };
    std::vector<tCount> done(static_cast<size_t>(bh));
    for (int by = 0; by < bh; by++) {
        tRow &row = rows[size_t(by)];
        row.f = tFrame{e, ref, dst, e->vectors[e->table], e->table};
        row.f.shown = shown;
        row.out.reserve(size_t(bw) * 2);
        row.f.out = &row.out;
        row.f.codes = row.codes;
        row.f.aboveCode = &e->tileCode[size_t(by) * bw];
        row.f.aboveOffset = &e->tileOffset[size_t(by) * bw];
        row.f.rowCode = &e->tileCode[size_t(by + 1) * bw];
        row.f.rowOffset = &e->tileOffset[size_t(by + 1) * bw];
    }
    const int threads = kwEncoderThreads(e->options.threads, bh);
    kwParallelEach(threads, [&](int t) {
        for (int by = t; by < bh; by += threads) {
            tRow &row = rows[size_t(by)];
            int leftCode = -1;
            tVector leftOffset = {0, 0};
            // A row starts once the row above is a share of the threads
            // along: the threads then keep that far apart, and one seldom
            // waits for another within a row, as it would a tile behind.
            if (by > 0 && threads > 1) kwWaitPast(done[size_t(by - 1)].n, std::max(1, bw / threads) - 1);
            for (int bx = 0; bx < bw; bx++) {
                if (by > 0 && threads > 1) kwWaitPast(done[size_t(by - 1)].n, bx);
                codeTile(row.f, bx, by, leftCode, leftOffset);
                if (threads > 1) {
                    done[size_t(by)].n.store(bx + 1, std::memory_order_release);
                    done[size_t(by)].n.notify_all();
                }
            }
        }
    });
    e->out.clear();
    e->out.reserve(size_t(bw) * bh * 2);
    bool serves = shown != nullptr;
    uint64_t shownError = 0, codedCost = 0;
    for (const tRow &row : rows) {
        e->out.insert(e->out.end(), row.out.begin(), row.out.end());
        for (int c = 0; c < 256; c++) e->stats.codes[c] += row.codes[c];
        // A row's errors stop counting once one of its tiles is not served;
        // their sum matters only when every tile is.
        serves = serves && row.f.shownServes;
        shownError += row.f.shownError;
        codedCost += row.f.codedCost;
    }
    if (shownServes) *shownServes = serves && shownError <= codedCost;
    return e->out;
}

// Whether every 8 x 8 tile of shown stays within the error bound.
bool withinBound(const tEnc48 *e, const uint8_t *shown) {
    if (e->options.maxError == 0) return !memcmp(shown, e->target, size_t(e->width) * e->height);
    const uint32_t lim8 = uint32_t(e->options.maxError) * 64;
    for (int y = 0; y < e->height; y += 8)
        for (int x = 0; x < e->width; x += 8) {
            const size_t at = size_t(y) * e->width + x;
            if (pieceError(e, shown + at, e->width, e->target + at, 8, lim8) == UINT32_MAX) return false;
        }
    return true;
}

// Squared RGB error of showing `shown` for the whole target.
uint64_t totalError(const tEnc48 *e, const uint8_t *shown) {
    uint64_t sum = 0;
    const uint32_t *d = e->dist.data();
    for (size_t i = 0, n = size_t(e->width) * e->height; i < n; i++) sum += d[shown[i] * 256 + e->target[i]];
    return sum;
}

void writeHeader(std::vector<uint8_t> &codec, int method, int table, int16_t sequence, uint32_t dataSize,
                 uint8_t flags) {
    codec.assign(kHeaderBytes, 0);
    codec[0] = uint8_t(method);
    codec[1] = uint8_t(table);
    wrLE16(&codec[2], uint16_t(sequence));
    wrLE32(&codec[4], dataSize);
    codec[12] = flags;
}

std::vector<uint8_t> encodeKey(tEnc48 *e, const uint8_t *picture) {
    const int w = e->width, h = e->height;
    const size_t frameBytes = size_t(w) * h;
    e->sequence = 0;
    e->sinceKey = 0;
    e->started = true;
    e->afterDisposable = false;
    // Every key frame carries the blending table, so that a player may start
    // at any key frame; the interpolated tiles of the sequence use it.
    if (e->packedStale) {
        e->packed = kwMakeBlendTable(e->palette);
        e->packedStale = false;
    }
    vokasm_smooth_table_load(e->smooth.data(), e->packed.data());

    std::vector<uint8_t> rle = kwRleEncode(picture, frameBytes);
    std::vector<uint8_t> low(size_t(w / 2) * (h / 2));
    for (int r = 0; r < h / 2; r++)
        for (int k = 0; k < w / 2; k++) low[size_t(r) * (w / 2) + k] = picture[size_t(2 * r + 1) * w + 2 * k + 1];
    std::vector<uint8_t> lowShown(frameBytes, 0);
    vokasm_lowkey_decompress(lowShown.data(), w, w, h, low.data(), int32_t(low.size()), e->smooth.data());
    const bool lowOk = withinBound(e, lowShown.data());

    int method = 0;
    size_t best = frameBytes;
    if (rle.size() < best) method = 2, best = rle.size();
    // What a run-length frame shows: the picture, or lossy runs.
    const uint8_t *rleShown = picture;
    std::vector<uint8_t> lossyShown;
    if (e->options.maxError) {
        // Lossy: the least error + weight x bytes among the exact methods,
        // lossy runs and low-key.
        const uint64_t wt = kwKeyRateWeight(e->weight);
        uint64_t bestCost = wt * best;
        std::vector<uint8_t> lossy =
            kwRleEncodeLossy(picture, frameBytes, e->dist.data(), e->options.maxError, wt, &lossyShown);
        const uint64_t lossyCost = totalError(e, lossyShown.data()) + wt * lossy.size();
        if (lossyCost < bestCost) {
            method = 2, bestCost = lossyCost;
            rle.swap(lossy);
            rleShown = lossyShown.data();
        }
        if (lowOk && totalError(e, lowShown.data()) + wt * low.size() < bestCost) method = 5;
    } else if (lowOk && low.size() < best) {
        method = 5;
    }

    const uint8_t flags = uint8_t(kFlagHasTable | (e->options.droppable ? kFlagOddDisposable : 0));
    std::vector<uint8_t> codec;
    uint8_t *dst = e->buffer[e->current];
    switch (method) {
    case 2:
        writeHeader(codec, 2, e->table, 0, uint32_t(frameBytes), flags);
        codec.insert(codec.end(), e->packed.begin(), e->packed.end());
        codec.insert(codec.end(), rle.begin(), rle.end());
        memcpy(dst, rleShown, frameBytes);
        break;
    case 5:
        writeHeader(codec, 5, e->table, 0, 0, flags);
        codec.insert(codec.end(), e->packed.begin(), e->packed.end());
        codec.insert(codec.end(), low.begin(), low.end());
        memcpy(dst, lowShown.data(), frameBytes);
        break;
    default:
        writeHeader(codec, 0, e->table, 0, uint32_t(frameBytes), flags);
        codec.insert(codec.end(), e->packed.begin(), e->packed.end());
        codec.insert(codec.end(), picture, picture + frameBytes);
        memcpy(dst, picture, frameBytes);
        break;
    }
    e->stats.methods[method]++;
    return codec;
}

std::vector<uint8_t> encodeDelta(tEnc48 *e) {
    e->sequence++;
    e->sinceKey++;
    const bool odd = (e->sequence & 1) != 0;
    const bool disposable = e->options.droppable;
    // The decoder's switching rule: every delta frame moves to the other
    // buffer, except even frames of a movie with disposable odd frames,
    // which overwrite the odd frame and so predict from the frame two back.
    const int shown = e->current;
    if (odd || !disposable) e->current ^= 1;
    uint8_t *dst = e->buffer[e->current];
    const uint8_t *ref = e->buffer[e->current ^ 1];
    // Lossy, the picture on show may serve better than the tiles: then the
    // frame is a repeat, a method that decodes nothing, switches no buffer
    // and shows the current buffer again, for the header's bytes alone.
    const size_t frameBytes = size_t(e->width) * e->height;
    // After a disposable odd frame the current buffer holds what a late
    // player may have dropped: nothing may show it again.
    const bool mayRepeat = !(disposable && !odd && e->afterDisposable);
    std::vector<uint8_t> before;
    tEnc48Stats stats;
    if (e->options.maxError) {
        before.assign(e->store.begin(), e->store.end());
        stats = e->stats;
    }
    bool repeat = false;
    std::vector<uint8_t> tiles = tileData(
        e, ref, dst, before.empty() || !mayRepeat ? nullptr : before.data() + size_t(shown) * frameBytes, &repeat);
    std::vector<uint8_t> codec;
    e->afterDisposable = !repeat && disposable && odd;
    if (repeat) {
        e->store.swap(before);
        e->buffer[0] = e->store.data();
        e->buffer[1] = e->store.data() + frameBytes;
        e->current = shown;
        e->stats = stats;
        writeHeader(codec, kMethodRepeat, e->table, e->sequence, 0, disposable ? kFlagOddDisposable : 0);
        e->stats.methods[kMethodRepeat]++;
        return codec;
    }
    writeHeader(codec, 3, e->table, e->sequence, 0, disposable ? kFlagOddDisposable : 0);
    codec.insert(codec.end(), tiles.begin(), tiles.end());
    e->stats.methods[3]++;
    if (disposable && odd) e->stats.dropped++;
    return codec;
}

}  // namespace

tEnc48 *enc48_create(int width, int height, const tEnc48Options &options) {
    if (width <= 0 || height <= 0 || width % 8 || height % 8 || width > kMaxSide || height > kMaxSide)
        return nullptr;
    tEnc48 *e = new tEnc48;
    e->width = width;
    e->height = height;
    e->bw = width / 8;
    e->bh = height / 8;
    e->options = options;
    if (e->options.maxError < 0) e->options.maxError = 0;
    if (e->options.maxError) e->weight = kwRateWeight(e->options.maxError);
    const size_t size = size_t(width) * height;
    e->store.assign(2 * size, 0);
    e->buffer[0] = e->store.data();
    e->buffer[1] = e->store.data() + size;
    e->smooth.assign(65536, 0);
    e->tileCode.assign(size_t(e->bw) * (e->bh + 1), -1);
    e->tileOffset.assign(size_t(e->bw) * (e->bh + 1), tVector{0, 0});
    for (int i = 0; i < 256; i++) e->palette[3 * i] = e->palette[3 * i + 1] = e->palette[3 * i + 2] = uint8_t(i);
    rebuildDistances(e);
    buildVectorTables(e);
    return e;
}

void enc48_destroy(tEnc48 *enc) { delete enc; }

void enc48_set_palette(tEnc48 *enc, const uint8_t palette[768]) {
    if (!memcmp(enc->palette, palette, 768)) return;
    memcpy(enc->palette, palette, 768);
    rebuildDistances(enc);
    enc->packedStale = true;  // the player takes the new blending table with the next key frame
}

const uint8_t *enc48_reconstruction(const tEnc48 *enc) { return enc->buffer[enc->current]; }
const tEnc48Stats &enc48_stats(const tEnc48 *enc) { return enc->stats; }

std::vector<uint8_t> enc48_encode(tEnc48 *e, const uint8_t *picture, bool forceKey) {
    e->target = picture;
    // A key frame at least every keyInterval frames.
    bool key = !e->started || forceKey ||
               (e->options.keyInterval > 0 && e->sinceKey + 1 >= e->options.keyInterval) || e->sequence >= 32000;
    // Lossy, a new scene starts with a key frame, unless the blending table
    // that every key frame carries is larger than the picture itself: then
    // the scene starts with tiles coded with the care of a key frame and
    // more, which costs less than the table alone.
    const size_t frameBytes = size_t(e->width) * e->height;
    const bool cut = !key && e->options.maxError &&
                     kwIsSceneCut(e->buffer[e->current], picture, e->width, e->height, e->dist.data());
    if (cut && frameBytes >= size_t(VOKASM_SMOOTH_PACKED_SIZE)) key = true;
    std::vector<uint8_t> codec;
    if (key) {
        codec = encodeKey(e, picture);
    } else {
        const uint64_t weight = e->weight;
        if (cut) e->weight = std::max<uint64_t>(1, kwKeyRateWeight(weight) / kSmallCutDivisor);
        codec = encodeDelta(e);
        e->weight = weight;
    }
    e->target = nullptr;
    e->stats.frames++;
    return codec;
}
