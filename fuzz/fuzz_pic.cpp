// PIC files loaded from random bytes: a load must refuse damage with a
// message and leave nothing allocated, and what loads must write again and
// load back to the same pixels.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_image.h"
#include "std/General/stdPic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const fuzzimage::Format format = {"fuzz_pic", ".pic", stdPic_Load, stdPic_Write};
    return fuzzimage::roundTrip(
        format, data, size,
        [](tBitmap *bm) {
            if (bm->pPalette) abort();  // true colour only
            return true;
        },
        [](const tBitmap *bm, const tBitmap *again) { fuzzimage::sameFrame(bm, again, 3); });
}
