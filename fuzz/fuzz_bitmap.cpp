// BM files loaded from random bytes: a load must refuse damage with a
// message and leave nothing allocated, and what loads must write again,
// reload to the same pixels and decompress.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "std/General/std.h"
#include "std/General/stdBitmap.h"
#include "std/General/stdMemory.h"

namespace {

int quiet(const char *, ...) { return 0; }

tHostServices hs;

void start() {
    static bool started = false;
    if (started) return;
    stdInitServices(&hs);
    hs.statusPrint = hs.messagePrint = hs.warningPrint = hs.errorPrint = quiet;
    stdStartup(&hs);
    started = true;
}

bool writeFile(const std::string &path, const uint8_t *data, size_t size) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = size == 0 || fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    start();
    static const std::string in = "/tmp/fuzz_bitmap_" + std::to_string(getpid()) + ".bm";
    static const std::string out = "/tmp/fuzz_bitmap_" + std::to_string(getpid()) + "_out.bm";
    static const bool cleanup = [] {
        atexit([] {
            remove(in.c_str());
            remove(out.c_str());
        });
        return true;
    }();
    (void)cleanup;
    if (!writeFile(in, data, size)) abort();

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
