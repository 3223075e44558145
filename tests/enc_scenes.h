// Picture sequences for the encoder tests: a world of flat areas, stripes,
// gradients and noise seen still, scrolling, with moving boxes, as noise, and
// as tiles that codec 48's four-value interpolation reproduces.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "kwint/a_block.h"
#include "tools/make/enc47.h"

namespace encscenes {

using Bytes = std::vector<uint8_t>;

inline uint32_t hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// A world picture with flat areas, stripes, gradients in 2 x 2 cells and
// noisy patches, so that every kind of tile occurs in a view of it.
inline uint8_t world(int x, int y) {
    const int region = ((x >> 5) + 3 * (y >> 5)) % 4;
    switch (region) {
    case 0: return uint8_t(40 + ((x >> 3) & 3) * 10);
    case 1: return uint8_t(((x >> 1) + (y >> 1)) * 3);
    case 2: return uint8_t(hash(uint32_t(x * 7919 + y * 104729)) & 0xff);
    default: return uint8_t((x / 3 + y) % 7 == 0 ? 200 : 90);
    }
}

using Scene = std::function<Bytes(int w, int h, int frame)>;

inline Bytes still(int w, int h, int) {
    Bytes p(size_t(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) p[size_t(y) * w + x] = world(x + 100, y + 100);
    return p;
}

// The view moves by (dx, dy) a frame: the picture moves the other way.
inline Scene scroll(int dx, int dy) {
    return [dx, dy](int w, int h, int frame) {
        Bytes p(size_t(w) * h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) p[size_t(y) * w + x] = world(x + 300 + dx * frame, y + 300 + dy * frame);
        return p;
    };
}

// Solid and textured boxes moving at their own speeds over a still background.
inline Bytes objects(int w, int h, int frame) {
    Bytes p = still(w, h, 0);
    struct Box {
        int x, y, dx, dy, size;
        uint8_t colour;
    };
    const Box boxes[] = {{4, 6, 3, 1, 13, 17}, {40, 20, -2, 2, 10, 0}, {20, 40, 5, -1, 9, 250}};
    for (const Box &b : boxes) {
        const int bx = ((b.x + b.dx * frame) % w + w) % w, by = ((b.y + b.dy * frame) % h + h) % h;
        for (int y = by; y < by + b.size && y < h; y++)
            for (int x = bx; x < bx + b.size && x < w; x++)
                p[size_t(y) * w + x] = b.colour ? b.colour : uint8_t(hash(uint32_t(x - bx + 31 * (y - by))));
    }
    return p;
}

inline Bytes noise(int w, int h, int frame) {
    Bytes p(size_t(w) * h);
    for (size_t i = 0; i < p.size(); i++) p[i] = uint8_t(hash(uint32_t(i) * 2654435761u + uint32_t(frame)));
    return p;
}

// Tiles that the four-value interpolation reproduces: each tile after the
// first of its row is built from four values and its neighbours as the
// decoder builds code 253 tiles (with the grey palette's blending table).
inline Bytes interpolated(int w, int h, int frame) {
    static Bytes table;
    if (table.empty()) {
        Bytes grey(768);
        for (int i = 0; i < 768; i++) grey[size_t(i)] = uint8_t(i / 3);
        table.resize(65536);
        vokasm_smooth_table_load(table.data(), kwMakeBlendTable(grey.data()).data());
    }
    auto S = [](uint8_t a, uint8_t b) { return table[a * 256 + b]; };
    Bytes p(size_t(w) * h);
    uint32_t k = uint32_t(frame) * 7777u;
    for (int ty = 0; ty < h; ty += 8)
        for (int tx = 0; tx < w; tx += 8) {
            uint8_t g[4][4];
            if (tx == 0) {
                for (int i = 0; i < 16; i++) g[i / 4][i % 4] = uint8_t(hash(k++));
            } else {
                const uint8_t *d = &p[size_t(ty) * w + tx];
                const uint8_t t3 = ty > 0 ? d[3 - w] : 0, t7 = ty > 0 ? d[7 - w] : 0;
                g[1][1] = uint8_t(hash(k++));
                g[1][3] = uint8_t(hash(k++));
                g[3][1] = uint8_t(hash(k++));
                g[3][3] = uint8_t(hash(k++));
                g[0][1] = S(t3, g[1][1]);
                g[0][3] = S(t7, g[1][3]);
                g[2][3] = S(g[3][3], g[1][3]);
                g[2][1] = S(g[3][1], g[1][1]);
                for (int r = 0; r < 4; r++) {
                    g[r][0] = S(d[2 * r * w - 1], g[r][1]);
                    g[r][2] = S(g[r][3], g[r][1]);
                }
            }
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 8; x++) p[size_t(ty + y) * w + tx + x] = g[y / 2][x / 2];
        }
    return p;
}

}  // namespace encscenes
