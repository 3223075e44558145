// BMP files loaded from random bytes: a load must refuse damage with a
// message and leave nothing allocated, and what loads must write again and
// reload to the same pixels and palette.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_image.h"
#include "std/General/stdBmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const fuzzimage::Format format = {"fuzz_bmp", ".bmp", stdBmp_Load, stdBmp_Write};
    return fuzzimage::roundTrip(
        format, data, size,
        [](tBitmap *) { return true; },
        [](const tBitmap *bm, const tBitmap *again) {
            // The whole pixel block, row padding included.
            const tVBuffer *a = bm->apFrames[0], *b = again->apFrames[0];
            if (a->rasterInfo.width != b->rasterInfo.width || a->rasterInfo.height != b->rasterInfo.height ||
                a->rasterInfo.size != b->rasterInfo.size)
                abort();
            if (memcmp(a->pPixels, b->pPixels, size_t(a->rasterInfo.size)) != 0) abort();
            fuzzimage::samePalette(bm, again);
        });
}
