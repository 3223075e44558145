#include "tools/make/images.h"

#include <cstring>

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
};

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
    liq_set_dithering_level(q->result, q->dither ? 1.0f : 0.0f);
    const liq_palette *pal = liq_get_palette(q->result);
    memset(palette, 0, 768);
    for (unsigned i = 0; i < pal->count && i < 256; i++) {
        palette[3 * i] = pal->entries[i].r;
        palette[3 * i + 1] = pal->entries[i].g;
        palette[3 * i + 2] = pal->entries[i].b;
    }
    return true;
}

bool kwQuantizerRemap(tQuantizer *q, const uint8_t *rgba, int width, int height, uint8_t *indices) {
    if (!q->result) return false;
    liq_image *img = liq_image_create_rgba(q->attr, rgba, width, height, 0);
    if (!img) return false;
    bool ok = liq_write_remapped_image(q->result, img, indices, size_t(width) * height) == LIQ_OK;
    liq_image_destroy(img);
    return ok;
}

void kwQuantizerDestroy(tQuantizer *q) {
    if (!q) return;
    if (q->result) liq_result_destroy(q->result);
    if (q->hist) liq_histogram_destroy(q->hist);
    if (q->attr) liq_attr_destroy(q->attr);
    delete q;
}
