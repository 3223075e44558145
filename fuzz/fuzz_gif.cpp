// GIF files loaded from random bytes: a load must refuse damage with a
// message and leave nothing allocated, and what loads must write again and
// load back to the same pixels and palette.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_file.h"
#include "std/General/std.h"
#include "std/General/stdGif.h"
#include "std/General/stdMemory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    fuzzfile::startQuiet();
    static const std::string in = fuzzfile::tempPath("fuzz_gif", ".gif");
    static const std::string out = fuzzfile::tempPath("fuzz_gif", "_out.gif");
    if (!fuzzfile::writeFile(in, data, size)) abort();

    const uint32_t blocks = stdMemory_curState.numBlocks;
    tBitmap *bm = stdGif_Load(in.c_str(), 0, 0);
    if (!bm) {
        if (stdMemory_curState.numBlocks != blocks) abort();  // a failed load leaves nothing
        return 0;
    }
    if (bm->numFrames != 1 || !bm->apFrames || !bm->apFrames[0] || !bm->pPalette) abort();
    const tVBuffer *a = bm->apFrames[0];
    if (!stdGif_Write(out.c_str(), bm)) abort();
    tBitmap *again = stdGif_Load(out.c_str(), 0, 0);
    if (!again) abort();
    const tVBuffer *b = again->apFrames[0];
    if (a->rasterInfo.width != b->rasterInfo.width || a->rasterInfo.height != b->rasterInfo.height) abort();
    for (int32_t y = 0; y < a->rasterInfo.height; y++)
        if (memcmp(a->pPixels + size_t(y) * a->rasterInfo.pitch, b->pPixels + size_t(y) * b->rasterInfo.pitch,
                   size_t(a->rasterInfo.width)) != 0)
            abort();
    if (memcmp(bm->pPalette, again->pPalette, 768) != 0) abort();
    stdBitmap_Free(again);
    stdBitmap_Free(bm);
    if (stdMemory_curState.numBlocks != blocks) abort();
    return 0;
}
