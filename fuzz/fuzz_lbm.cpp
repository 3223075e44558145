// IFF pictures loaded from random bytes: a load must refuse damage with a
// message and leave nothing allocated, and what loads must write again and
// load back to the same pixels and palette.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_image.h"
#include "std/General/stdLbm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const fuzzimage::Format format = {"fuzz_lbm", ".lbm", stdLbm_Load, stdLbm_Write};
    return fuzzimage::roundTrip(
        format, data, size,
        [](tBitmap *bm) {
            if (!bm->pPalette) abort();
            // An odd width of 65535 loads as 65536, more than a form can say.
            return bm->apFrames[0]->rasterInfo.width <= 0xFFFF;
        },
        [](const tBitmap *bm, const tBitmap *again) {
            fuzzimage::sameFrame(bm, again, 1);
            fuzzimage::samePalette(bm, again);
        });
}
