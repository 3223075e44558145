#include "tools/make/glyphs.h"

#include <algorithm>
#include <mutex>

#include "kwint/d_block.h"

namespace {

// Bit i set: pixel i (row * n + column) belongs to list 0 of the glyph.
uint64_t masks8[256];
uint16_t masks4[256];

void buildMasks() {
    static std::once_flag once;
    std::call_once(once, [] {
        vokfob_block_maketiles(4);
        vokfob_block_maketiles(8);
        const tBlkGlyph<4> *t4 = vokfob_blk_tiles4();
        const tBlkGlyph<8> *t8 = vokfob_blk_tiles8();
        for (int g = 0; g < 256; g++) {
            masks4[g] = 0;
            for (int i = 0; i < t4[g].count0; i++) masks4[g] = uint16_t(masks4[g] | (1u << t4[g].pos0[i]));
            masks8[g] = 0;
            for (int i = 0; i < t8[g].count0; i++) masks8[g] |= uint64_t(1) << t8[g].pos0[i];
        }
    });
}

inline bool inList0(int n, int g, int i) {
    return n == 8 ? (masks8[g] >> i) & 1 : (masks4[g] >> i) & 1;
}

// Set bits of a word, in a few shifts and adds: the build targets processors
// without a population-count instruction, where the compiler's builtin is a
// call into the support library for every one of the 256 glyphs tried.
inline int bitCount(uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return int((v * 0x0101010101010101ull) >> 56);
}

}  // namespace

void kwFindGlyph(int n, const uint8_t *block, int pitch, const uint32_t *dist, uint32_t limit, int *glyph,
                 uint8_t *colourA, uint8_t *colourB, uint32_t *error) {
    buildMasks();
    *glyph = -1;
    *error = UINT32_MAX;
    uint8_t px[64] = {};
    for (int r = 0; r < n; r++)
        for (int c = 0; c < n; c++) px[r * n + c] = block[r * pitch + c];

    if (!dist) {
        // Exact: the block must hold at most two colours, split along a glyph.
        uint8_t a = px[0], b = px[0];
        for (int i = 1; i < n * n; i++)
            if (px[i] != a) {
                if (b != a && px[i] != b) return;
                b = px[i];
            }
        uint64_t isA = 0;
        for (int i = 0; i < n * n; i++)
            if (px[i] == a) isA |= uint64_t(1) << i;
        uint64_t all = n == 8 ? ~uint64_t(0) : 0xFFFF;
        for (int g = 0; g < 256; g++) {
            uint64_t m = n == 8 ? masks8[g] : masks4[g];
            if (m == isA) {
                *glyph = g, *colourA = a, *colourB = b, *error = 0;
                return;
            }
            if ((m ^ all) == isA) {
                *glyph = g, *colourA = b, *colourB = a, *error = 0;
                return;
            }
        }
        return;
    }

    // Within an error: the block split into two colour groups (each around
    // its commonest colour), then the few glyphs nearest that split, each
    // with the commonest colour of each of its lists.
    const int count = n * n;
    const uint64_t all = n == 8 ? ~uint64_t(0) : 0xFFFF;
    auto commonest = [&](uint64_t members, uint8_t fallback) {
        uint8_t tally[256] = {};
        uint8_t best = fallback;
        int bestCount = 0;
        for (int i = 0; i < count; i++)
            if ((members >> i) & 1)
                if (++tally[px[i]] > bestCount) bestCount = tally[px[i]], best = px[i];
        return best;
    };
    uint8_t a = commonest(all, px[0]), b = a;
    for (int i = 0; i < count; i++)
        if (dist[a * 256 + px[i]] > dist[a * 256 + b]) b = px[i];
    uint64_t groupA = all;
    for (int round = 0; round < 2 && a != b; round++) {
        groupA = 0;
        for (int i = 0; i < count; i++)
            if (dist[a * 256 + px[i]] <= dist[b * 256 + px[i]]) groupA |= uint64_t(1) << i;
        a = commonest(groupA, a);
        b = commonest(all & ~groupA, b);
    }
    // The glyphs whose lists differ least from the two groups.
    constexpr int kTries = 4;
    int tried[kTries];
    int misses[kTries];
    int numTried = 0;
    for (int g = 0; g < 256; g++) {
        const uint64_t m = n == 8 ? masks8[g] : masks4[g];
        const int d = std::min(bitCount(m ^ groupA), bitCount((m ^ all) ^ groupA));
        int at = numTried < kTries ? numTried++ : kTries;
        while (at > 0 && misses[at - 1] > d) {
            if (at < kTries) tried[at] = tried[at - 1], misses[at] = misses[at - 1];
            at--;
        }
        if (at < kTries) tried[at] = g, misses[at] = d;
    }
    for (int t = 0; t < numTried; t++) {
        const int g = tried[t];
        const uint64_t m = n == 8 ? masks8[g] : masks4[g];
        const uint8_t c0 = commonest(m, px[0]), c1 = commonest(all & ~m, px[0]);
        uint32_t err = 0;
        for (int i = 0; i < count && err <= limit; i++) err += dist[((m >> i) & 1 ? c0 : c1) * 256 + px[i]];
        if (err <= limit && err < *error) {
            *glyph = g, *colourA = c0, *colourB = c1, *error = err;
            if (err == 0) return;
        }
    }
}

void kwDrawGlyph(int n, int glyph, uint8_t colourA, uint8_t colourB, uint8_t *dst, int pitch) {
    buildMasks();
    for (int r = 0; r < n; r++)
        for (int c = 0; c < n; c++) dst[r * pitch + c] = inList0(n, glyph, r * n + c) ? colourA : colourB;
}
