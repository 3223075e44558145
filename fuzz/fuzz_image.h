// The round trip the one-frame image formats' fuzz targets share: the input,
// written as a file, must either fail to load and leave no memory block, or
// load one frame that writes, loads back and matches; nothing may be left
// allocated at the end.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_file.h"
#include "std/General/stdBitmap.h"
#include "std/General/stdMemory.h"

namespace fuzzimage {

struct Format {
    const char *stem;  // "fuzz_bmp": names the scratch files
    const char *ext;   // ".bmp"
    tBitmap *(*load)(const char *path, int useSurface, int allowVideoMemory);
    int (*write)(const char *path, tBitmap *pBitmap);
};

// `check(bm)` looks at what loaded, aborting on what must not load; false
// passes over a picture the format cannot write back. `same(bm, again)`
// aborts on a difference between what loaded and what loaded back.
template <class Check, class Same>
int roundTrip(const Format &format, const uint8_t *data, size_t size, Check check, Same same) {
    if (size > (1u << 20)) return 0;
    fuzzfile::startQuiet();
    static const std::string in = fuzzfile::tempPath(format.stem, format.ext);
    static const std::string out = fuzzfile::tempPath(format.stem, std::string("_out") + format.ext);
    if (!fuzzfile::writeFile(in, data, size)) abort();

    const uint32_t blocks = stdMemory_curState.numBlocks;
    tBitmap *bm = format.load(in.c_str(), 0, 0);
    if (!bm) {
        if (stdMemory_curState.numBlocks != blocks) abort();  // a failed load leaves nothing
        return 0;
    }
    if (bm->numFrames != 1 || !bm->apFrames || !bm->apFrames[0]) abort();
    if (check(bm)) {
        if (!format.write(out.c_str(), bm)) abort();
        tBitmap *again = format.load(out.c_str(), 0, 0);
        if (!again || again->numFrames != 1 || !again->apFrames || !again->apFrames[0]) abort();
        same(bm, again);
        stdBitmap_Free(again);
    }
    stdBitmap_Free(bm);
    if (stdMemory_curState.numBlocks != blocks) abort();
    return 0;
}

// The two frames have the same size and, with `rows`, the same rows over the
// visible width of `bytesPerPixel`-byte pixels (a file's wider lines are not
// written back).
inline void sameFrame(const tBitmap *bm, const tBitmap *again, int bytesPerPixel, bool rows = true) {
    const tVBuffer *a = bm->apFrames[0], *b = again->apFrames[0];
    const int width = a->rasterInfo.width, height = a->rasterInfo.height;
    if (b->rasterInfo.width != width || b->rasterInfo.height != height) abort();
    for (int y = 0; rows && y < height; y++)
        if (memcmp(a->pPixels + size_t(y) * size_t(a->rasterInfo.pitch),
                   b->pPixels + size_t(y) * size_t(b->rasterInfo.pitch), size_t(width) * size_t(bytesPerPixel)) != 0)
            abort();
}

// Both have a palette, the same one, or neither has.
inline void samePalette(const tBitmap *bm, const tBitmap *again) {
    if ((bm->pPalette == nullptr) != (again->pPalette == nullptr)) abort();
    if (bm->pPalette && memcmp(bm->pPalette, again->pPalette, 768) != 0) abort();
}

}  // namespace fuzzimage
