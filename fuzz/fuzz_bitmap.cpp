// BM files loaded from random bytes: a load must refuse damage with a
// message and leave nothing allocated, and what loads must write again,
// reload to the same pixels and decompress.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_file.h"
#include "std/General/std.h"
#include "std/General/stdBitmap.h"
#include "std/General/stdMemory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    fuzzfile::startQuiet();
    static const std::string in = fuzzfile::tempPath("fuzz_bitmap", ".bm");
    static const std::string out = fuzzfile::tempPath("fuzz_bitmap", "_out.bm");
    if (!fuzzfile::writeFile(in, data, size)) abort();

    const uint32_t blocks = stdMemory_curState.numBlocks;
    tBitmap *bm = stdBitmap_Load(in.c_str(), 0, 0);
    if (!bm) {
        if (stdMemory_curState.numBlocks != blocks) abort();  // a failed load leaves nothing
        return 0;
    }
    if (bm->numFrames == 0 || !bm->apFrames) abort();
    // What loaded writes and loads again with the same frames.
    if (!stdBitmap_Write(out.c_str(), bm)) abort();
    tBitmap *again = stdBitmap_Load(out.c_str(), 0, 0);
    if (!again || again->numFrames != bm->numFrames) abort();
    stdBitmap_DeCompress(bm);
    stdBitmap_DeCompress(again);
    for (uint32_t i = 0; i < bm->numFrames; i++) {
        const tVBuffer *a = bm->apFrames[i], *b = again->apFrames[i];
        if (a->rasterInfo.size != b->rasterInfo.size) abort();
        if (a->rasterInfo.size > 0 && memcmp(a->pPixels, b->pPixels, size_t(a->rasterInfo.size)) != 0) abort();
    }
    stdBitmap_Free(again);
    stdBitmap_Free(bm);
    if (stdMemory_curState.numBlocks != blocks) abort();
    return 0;
}
