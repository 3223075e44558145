// Video buffers on a 640 x 480 picture, each beside memcpy of the same
// destination bytes in the same run (bytes per second are destination
// bytes): the plain and the keyed 8-bit copy, the promotion of 8-bit pixels
// to 16 bits through a palette, and the 24- to 16-bit conversion with its
// ordered dither. Aims: the plain copy within 1.5x of memcpy, the keyed copy
// and the promotion within 4x.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "std/General/std.h"
#include "std/System/stdDisplay.h"
#include "std/System/stdPlatform.h"
#include "tests/vbuffer_fixtures.h"

namespace {

using namespace vbfixtures;

constexpr int kWidth = 640, kHeight = 480;

int quiet(const char *, ...) { return 1; }

void useQuietServices() {
    static tHostServices hs = [] {
        tHostServices s{};
        stdPlatform_InitServices(&s);
        s.statusPrint = quiet;
        s.errorPrint = quiet;
        return s;
    }();
    std_pHS = &hs;
}

tVBuffer *newBuffer(const tColorInfo &c) {
    useQuietServices();
    const tRasterInfo r = raster(kWidth, kHeight, c);
    return stdDisplay_VBufferNew(&r, 0, 0, nullptr);
}

// A frame such as a movie shows: flat areas, gradients, and about a quarter
// of the pixels at the key colour 0 (a sprite's background).
void drawFrame(tVBuffer *b) {
    std::mt19937 rng(19);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            uint8_t v = uint8_t(32 + y * 24 / kHeight + (x / 40) * 8);
            if ((x / 16 + y / 16) % 4 == 0) v = 0;
            if (rng() % 64 == 0) v++;
            b->pPixels[size_t(y) * b->rasterInfo.pitch + x] = v;
        }
}

void BM_Memcpy(benchmark::State &state) {
    const size_t bytes = size_t(state.range(0));
    std::vector<uint8_t> src(bytes, 1), dst(bytes);
    for (auto _ : state) {
        memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
// 8-bit and 16-bit 640 x 480 destinations.
BENCHMARK(BM_Memcpy)->Arg(kWidth * kHeight)->Arg(kWidth * kHeight * 2);

void BM_VBufferCopy8(benchmark::State &state) {
    const int flags = int(state.range(0));
    tVBuffer *src = newBuffer(palFormat());
    tVBuffer *dst = newBuffer(palFormat());
    drawFrame(src);
    stdDisplay_VBufferSetColorKey(src, 0);
    memset(dst->pPixels, 5, size_t(dst->rasterInfo.size));
    for (auto _ : state) {
        stdDisplay_VBufferCopy(dst, src, 0, 0, nullptr, flags);
        benchmark::DoNotOptimize(dst->pPixels);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight);
    stdDisplay_VBufferFree(src);
    stdDisplay_VBufferFree(dst);
}
// 0: plain, 1: keyed.
BENCHMARK(BM_VBufferCopy8)->Arg(0)->Arg(STDDISPLAY_COPY_KEYED);

void BM_PromoteIndexed(benchmark::State &state) {
    tVBuffer *src = newBuffer(palFormat());
    tVBuffer *dst = newBuffer(fmt565());
    drawFrame(src);
    uint8_t palette[768];
    for (int i = 0; i < 768; i++) palette[i] = uint8_t(i * 37);
    for (auto _ : state) {
        stdDisplay_PromoteIndexed(dst, src, palette);
        benchmark::DoNotOptimize(dst->pPixels);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 2);
    stdDisplay_VBufferFree(src);
    stdDisplay_VBufferFree(dst);
}
BENCHMARK(BM_PromoteIndexed);

// The rows of a 24-bit picture converted as stdDisplay_VBufferConvertColorFormat
// converts them (without making and freeing a buffer per run).
void BM_Convert24To16(benchmark::State &state) {
    const tColorInfo src = fmt24(), dst = fmt565();
    std::vector<uint8_t> in(size_t(kWidth) * kHeight * 3), out(size_t(kWidth) * kHeight * 2);
    for (size_t i = 0; i < in.size(); i++) in[i] = uint8_t(i * 13 + (i >> 10));
    for (auto _ : state) {
        for (int r = 0; r < kHeight; r++)
            stdColor_ColorConvertOneRow(out.data() + size_t(r) * kWidth * 2, &dst, in.data() + size_t(r) * kWidth * 3,
                                        &src, kWidth);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 2);
}
BENCHMARK(BM_Convert24To16);

}  // namespace

BENCHMARK_MAIN();
