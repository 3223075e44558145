// PCX files loaded from random bytes: a load must refuse damage with a
// message and leave nothing allocated, and what loads must write again and
// reload to the same pixels and palette.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_file.h"
#include "std/General/std.h"
#include "std/General/stdBitmap.h"
#include "std/General/stdPcx.h"
#include "std/General/stdMemory.h"

using fuzzfile::writeFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    fuzzfile::startQuiet();
    static const std::string in = fuzzfile::tempPath("fuzz_pcx", ".pcx");
    static const std::string out = fuzzfile::tempPath("fuzz_pcx", "_out.pcx");
    if (!writeFile(in, data, size)) abort();

    const uint32_t blocks = stdMemory_curState.numBlocks;
    tBitmap *bm = stdPcx_Load(in.c_str(), 0, 0);
    if (!bm) {
        if (stdMemory_curState.numBlocks != blocks) abort();  // a failed load leaves nothing
        return 0;
    }
    if (bm->numFrames != 1 || !bm->apFrames || !bm->apFrames[0]) abort();
    // What loaded writes and loads again with the same pixels.
    if (!stdPcx_Write(out.c_str(), bm)) abort();
    tBitmap *again = stdPcx_Load(out.c_str(), 0, 0);
    if (!again) abort();
    // Rows compare by the visible width: a file's wider lines are not written.
    const tVBuffer *a = bm->apFrames[0], *b = again->apFrames[0];
    const int width = a->rasterInfo.width, height = a->rasterInfo.height;
    if (b->rasterInfo.width != width || b->rasterInfo.height != height) abort();
    for (int y = 0; y < height; y++)
        if (memcmp(a->pPixels + size_t(y) * size_t(a->rasterInfo.pitch),
                   b->pPixels + size_t(y) * size_t(b->rasterInfo.pitch), size_t(width)) != 0)
            abort();
    if ((bm->pPalette == nullptr) != (again->pPalette == nullptr)) abort();
    if (bm->pPalette && memcmp(bm->pPalette, again->pPalette, 768) != 0) abort();
    stdBitmap_Free(again);
    stdBitmap_Free(bm);
    if (stdMemory_curState.numBlocks != blocks) abort();
    return 0;
}
