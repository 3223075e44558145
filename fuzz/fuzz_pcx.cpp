// PCX files loaded from random bytes: a load must refuse damage with a
// message and leave nothing allocated, and what loads must write again and
// reload to the same pixels and palette.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_image.h"
#include "std/General/stdPcx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const fuzzimage::Format format = {"fuzz_pcx", ".pcx", stdPcx_Load, stdPcx_Write};
    return fuzzimage::roundTrip(
        format, data, size,
        [](tBitmap *) { return true; },
        [](const tBitmap *bm, const tBitmap *again) {
            fuzzimage::sameFrame(bm, again, 1);
            fuzzimage::samePalette(bm, again);
        });
}
