// PNG files loaded from random bytes: a load must refuse damage with a
// message and leave nothing allocated, and what loads must write again and
// reload to the same size (and palette pixels and palette).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_image.h"
#include "std/General/stdPng.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const fuzzimage::Format format = {"fuzz_png", ".png", stdPng_Load, stdPng_Write};
    return fuzzimage::roundTrip(
        format, data, size,
        [](tBitmap *) { return true; },
        [](const tBitmap *bm, const tBitmap *again) {
            // Palette pictures come back exactly; 5-6-5 pictures go through
            // the dither again, so only their size is compared.
            fuzzimage::sameFrame(bm, again, 1, bm->apFrames[0]->rasterInfo.colorInfo.bpp == 8);
            fuzzimage::samePalette(bm, again);
        });
}
