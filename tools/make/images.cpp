#include "tools/make/images.h"

#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>

extern "C" {
#include <libimagequant.h>
}

std::vector<uint8_t> kwPictureRgba(const tPicture &p) {
    if (!p.indexed) return p.pixels;
    std::vector<uint8_t> rgba(p.pixels.size() * 4);
    for (size_t i = 0; i < p.pixels.size(); i++) {
        const uint8_t *c = &p.palette[3 * p.pixels[i]];
        rgba[4 * i] = c[0];
        rgba[4 * i + 1] = c[1];
        rgba[4 * i + 2] = c[2];
        rgba[4 * i + 3] = 255;
    }
    return rgba;
}

struct tQuantizer {
    liq_attr *attr = nullptr;
    liq_histogram *hist = nullptr;
    liq_result *result = nullptr;
    bool dither = false;
    uint8_t palette[768] = {};
    int colours = 0;
    // Ordered dithering: for each colour met, its nearest palette entry, the
    // entry on the far side of it, and how many of 64 places take the far one.
    std::unordered_map<uint32_t, uint32_t> mixes;
    // Without dithering: the entry of each colour met (RGBA, R lowest). The
    // library maps a pixel by its colour alone, so a colour is mapped once.
    std::unordered_map<uint32_t, uint8_t> entries;
    std::vector<uint8_t> pending;  // colours not met before, RGBA
    std::vector<uint8_t> pendingEntries;
};

namespace {

// Thresholds of an 8 x 8 ordered dither, 0..63.
const uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

int nearestEntry(const tQuantizer *q, int r, int g, int b, int except) {
    int best = 0, bestD = INT32_MAX;
    for (int i = 0; i < q->colours; i++) {
        if (i == except) continue;
        const int dr = q->palette[3 * i] - r, dg = q->palette[3 * i + 1] - g, db = q->palette[3 * i + 2] - b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestD) bestD = d, best = i;
    }
    return best;
}

// The mix for a colour: near | far << 8 | share << 16. The far entry is the
// one nearest the colour pushed away from the near one by its own error; the
// share is where the colour lies on the line between them.
uint32_t mixFor(const tQuantizer *q, int r, int g, int b) {
    const int near = nearestEntry(q, r, g, b, -1);
    const uint8_t *c1 = &q->palette[3 * near];
    const int er = r - c1[0], eg = g - c1[1], eb = b - c1[2];
    if (!er && !eg && !eb) return uint32_t(near);
    auto clamp = [](int v) { return std::min(255, std::max(0, v)); };
    const int far = nearestEntry(q, clamp(r + er), clamp(g + eg), clamp(b + eb), near);
    const uint8_t *c2 = &q->palette[3 * far];
    const int dr = c2[0] - c1[0], dg = c2[1] - c1[1], db = c2[2] - c1[2];
    const int len = dr * dr + dg * dg + db * db;
    const int along = er * dr + eg * dg + eb * db;
    if (len == 0 || along <= 0) return uint32_t(near);
    const int share = std::min(32, (along * 64 + len / 2) / len);
    return uint32_t(near) | uint32_t(far) << 8 | uint32_t(share) << 16;
}

// Ordered dithering onto the palette. A colour at a place always becomes the
// same entry, so what stays still in the pictures stays still in the movie
// and codes as copies; error diffusion would spread every change over the
// rest of the picture.
void ditherOrdered(tQuantizer *q, const uint8_t *rgba, int width, int height, uint8_t *indices) {
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const uint8_t *p = rgba + (size_t(y) * width + x) * 4;
            const uint32_t key = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            auto it = q->mixes.find(key);
            if (it == q->mixes.end()) it = q->mixes.emplace(key, mixFor(q, p[0], p[1], p[2])).first;
            const uint32_t mix = it->second;
            const bool far = kBayer[y & 7][x & 7] < (mix >> 16);
            indices[size_t(y) * width + x] = uint8_t(far ? mix >> 8 : mix);
        }
}

}  // namespace

tQuantizer *kwQuantizerCreate(int maxColours, int quality, bool dither) {
    tQuantizer *q = new tQuantizer;
    q->attr = liq_attr_create();
    liq_set_max_colors(q->attr, maxColours);
    liq_set_quality(q->attr, 0, quality);
    q->hist = liq_histogram_create(q->attr);
    q->dither = dither;
    return q;
}

void kwQuantizerAdd(tQuantizer *q, const uint8_t *rgba, int width, int height) {
    liq_image *img = liq_image_create_rgba(q->attr, rgba, width, height, 0);
    if (!img) return;
    liq_histogram_add_image(q->hist, q->attr, img);
    liq_image_destroy(img);
}

bool kwQuantizerFinish(tQuantizer *q, uint8_t palette[768], std::string *error) {
    if (liq_histogram_quantize(q->hist, q->attr, &q->result) != LIQ_OK) {
        *error = "colour reduction failed";
        return false;
    }
    // The library maps without dithering; dithering is ordered, our own.
    liq_set_dithering_level(q->result, 0.0f);
    const liq_palette *pal = liq_get_palette(q->result);
    memset(palette, 0, 768);
    for (unsigned i = 0; i < pal->count && i < 256; i++) {
        palette[3 * i] = pal->entries[i].r;
        palette[3 * i + 1] = pal->entries[i].g;
        palette[3 * i + 2] = pal->entries[i].b;
    }
    memcpy(q->palette, palette, 768);
    q->colours = int(std::min(pal->count, 256u));
    return true;
}

bool kwQuantizerRemap(tQuantizer *q, const uint8_t *rgba, int width, int height, uint8_t *indices) {
    if (!q->result) return false;
    if (q->dither) {
        ditherOrdered(q, rgba, width, height, indices);
        return true;
    }
    // Pictures hold few colours against their pixels: the library maps each
    // colour not met before, in one row, and the pixels take their colour's entry.
    const size_t n = size_t(width) * height;
    auto key = [](const uint8_t *p) {
        uint32_t k;
        memcpy(&k, p, 4);
        return k;
    };
    // Bounded for true-colour pictures with colours by the million; what is
    // forgotten is mapped again, to the same entry.
    if (q->entries.size() > (size_t(1) << 22)) q->entries.clear();
    q->pending.clear();
    for (size_t i = 0; i < n; i++) {
        const uint32_t k = key(rgba + 4 * i);
        if (i && k == key(rgba + 4 * (i - 1))) continue;
        if (q->entries.emplace(k, 0).second) q->pending.insert(q->pending.end(), rgba + 4 * i, rgba + 4 * i + 4);
    }
    if (!q->pending.empty()) {
        const size_t count = q->pending.size() / 4;
        // Rows of up to 4096, the last one filled up with its last colour.
        const size_t w = std::min<size_t>(count, 4096), h = (count + w - 1) / w;
        uint8_t last[4];
        memcpy(last, &q->pending[4 * (count - 1)], 4);
        for (size_t c = count; c < w * h; c++) q->pending.insert(q->pending.end(), last, last + 4);
        q->pendingEntries.resize(w * h);
        liq_image *img = liq_image_create_rgba(q->attr, q->pending.data(), int(w), int(h), 0);
        const bool ok =
            img && liq_write_remapped_image(q->result, img, q->pendingEntries.data(), w * h) == LIQ_OK;
        if (img) liq_image_destroy(img);
        if (!ok) {
            for (size_t c = 0; c < count; c++) q->entries.erase(key(&q->pending[4 * c]));
            return false;
        }
        for (size_t c = 0; c < count; c++) q->entries[key(&q->pending[4 * c])] = q->pendingEntries[c];
    }
    uint32_t lastKey = 0;
    uint8_t lastEntry = 0;
    bool haveLast = false;
    for (size_t i = 0; i < n; i++) {
        const uint32_t k = key(rgba + 4 * i);
        if (!haveLast || k != lastKey) {
            lastEntry = q->entries.find(k)->second;
            lastKey = k;
            haveLast = true;
        }
        indices[i] = lastEntry;
    }
    return true;
}

void kwQuantizerDestroy(tQuantizer *q) {
    if (!q) return;
    if (q->result) liq_result_destroy(q->result);
    if (q->hist) liq_histogram_destroy(q->hist);
    if (q->attr) liq_attr_destroy(q->attr);
    delete q;
}

void kwQuantizerSingleThreadHere() {
    // libimagequant spreads its loops with OpenMP, whose thread count is the
    // calling thread's own setting; its helpers wait by spinning, which takes
    // the cores from our threads. The runtime is the library's dependency,
    // looked up where it is loaded (absent: the library runs single-threaded).
    using SetThreads = void (*)(int);
    static const SetThreads set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
    if (set) set(1);
}
