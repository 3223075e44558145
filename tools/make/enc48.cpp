#include "tools/make/enc48.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "kwint/a_block.h"
#include "base/byteorder.h"
#include "tools/make/enc47.h"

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
    tVector vectors[2][256];     // both tables; entry 255 is the zero offset
    uint8_t palette[768] = {};
    std::vector<uint32_t> dist;  // squared RGB distance between palette entries
    std::vector<uint8_t> packed; // blending table for the next key frame (packed)
    bool packedStale = true;
    std::vector<uint8_t> smooth; // blending table the player holds (256 x 256)
    std::vector<uint8_t> out;
    std::vector<int> aboveCode;  // 1-byte code of each tile of the row above; -1 none
    std::vector<tVector> aboveOffset;  // explicit offset of the tile above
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
    uint32_t sum = 0;
    const uint32_t *d = e->dist.data();
    for (int r = 0; r < n; r++) {
        const uint8_t *s = src + r * srcPitch;
        const uint8_t *t = tgt + r * pitch;
        for (int c = 0; c < n; c++) sum += d[s[c] * 256 + t[c]];
        if (sum > limit) return UINT32_MAX;
    }
    return sum;
}

// Per-frame context of the tile coder.
struct tFrame {
    tEnc48 *e;
    const uint8_t *ref;  // the other work buffer: what copies read
    uint8_t *dst;        // the current work buffer, written tile by tile
    const tVector *vec;  // the frame's vector table
    int table;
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

// Codes the tile (bx, by): appends its bytes to the output and writes what a
// player decodes into the current buffer. Candidates go from the cheapest
// code up; the first size that reproduces the tile within the error bound
// wins, the smallest error among equal sizes.
void codeTile(tFrame &f, int bx, int by, int &leftCode, tVector &leftOffset) {
    tEnc48 *e = f.e;
    const int pitch = e->width;
    const int x = bx * 8, y = by * 8;
    const size_t pos = size_t(y) * pitch + x;
    const uint8_t *tgt = e->target + pos;
    const uint32_t me = uint32_t(e->options.maxError);
    const uint32_t lim8 = me * 64, lim4 = me * 16, lim2 = me * 4;
    tChoice best;
    int chosenCode = -1;
    tVector chosenOffset = {INT_MIN, 0};
    auto accept = [&](const tChoice &c) {
        if (c.err < best.err) best = c;
    };

    // 1 byte: the tile copied by a vector of the frame's table.
    {
        const int hints[3] = {0, leftCode, e->aboveCode[size_t(bx)]};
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
        const tVector hints[2] = {leftOffset, e->aboveOffset[size_t(bx)]};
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
                const uint8_t *cell = tgt + (i >> 2) * 2 * pitch + (i & 3) * 2;
                uint8_t v = cell[0];
                if (me) {
                    // The cell's own colour that serves its four pixels best.
                    const uint8_t cand[4] = {cell[0], cell[1], cell[pitch], cell[pitch + 1]};
                    uint32_t bestCell = UINT32_MAX;
                    for (uint8_t k : cand) {
                        uint32_t s = e->dist[k * 256 + cand[0]] + e->dist[k * 256 + cand[1]] +
                                     e->dist[k * 256 + cand[2]] + e->dist[k * 256 + cand[3]];
                        if (s < bestCell) bestCell = s, v = k;
                    }
                }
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

    e->out.insert(e->out.end(), best.bytes, best.bytes + best.len);
    copyPiece(f.dst + pos, pitch, best.pix, 8, 8);
    e->stats.codes[best.bytes[0]]++;
    leftCode = best.len == 1 ? best.bytes[0] : -1;
    if (best.bytes[0] == kCodeOffset && chosenOffset.dx != INT_MIN) leftOffset = chosenOffset;
    e->aboveCode[size_t(bx)] = leftCode;
    e->aboveOffset[size_t(bx)] = leftOffset;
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

std::vector<uint8_t> tileData(tEnc48 *e, const uint8_t *ref, uint8_t *dst) {
    const int other = e->table ^ 1;
    const int mine = tableMatches(e, ref, e->table);
    if (tableMatches(e, ref, other) > mine) e->table = other;
    tFrame f{e, ref, dst, e->vectors[e->table], e->table};
    e->out.clear();
    e->out.reserve(size_t(e->bw) * e->bh * 2);
    std::fill(e->aboveCode.begin(), e->aboveCode.end(), -1);
    std::fill(e->aboveOffset.begin(), e->aboveOffset.end(), tVector{0, 0});
    for (int by = 0; by < e->bh; by++) {
        int leftCode = -1;
        tVector leftOffset = {0, 0};
        for (int bx = 0; bx < e->bw; bx++) codeTile(f, bx, by, leftCode, leftOffset);
    }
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
    if (lowOk && low.size() < best) method = 5;

    const uint8_t flags = uint8_t(kFlagHasTable | (e->options.droppable ? kFlagOddDisposable : 0));
    std::vector<uint8_t> codec;
    uint8_t *dst = e->buffer[e->current];
    switch (method) {
    case 2:
        writeHeader(codec, 2, e->table, 0, uint32_t(frameBytes), flags);
        codec.insert(codec.end(), e->packed.begin(), e->packed.end());
        codec.insert(codec.end(), rle.begin(), rle.end());
        memcpy(dst, picture, frameBytes);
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
    if (odd || !disposable) e->current ^= 1;
    uint8_t *dst = e->buffer[e->current];
    const uint8_t *ref = e->buffer[e->current ^ 1];
    std::vector<uint8_t> tiles = tileData(e, ref, dst);
    std::vector<uint8_t> codec;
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
    const size_t size = size_t(width) * height;
    e->store.assign(2 * size, 0);
    e->buffer[0] = e->store.data();
    e->buffer[1] = e->store.data() + size;
    e->smooth.assign(65536, 0);
    e->aboveCode.assign(size_t(e->bw), -1);
    e->aboveOffset.assign(size_t(e->bw), tVector{0, 0});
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
    const bool key = !e->started || forceKey ||
                     (e->options.keyInterval > 0 && e->sinceKey >= e->options.keyInterval) ||
                     e->sequence >= 32000;
    std::vector<uint8_t> codec = key ? encodeKey(e, picture) : encodeDelta(e);
    e->target = nullptr;
    e->stats.frames++;
    return codec;
}
