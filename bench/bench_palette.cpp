// The gamma correction of a whole palette (256 entries) per call: with the
// same exponent as the call before (a gamma level applied every frame), with
// a new exponent every call (the table of 256 powers rebuilt), and through
// stdDisplay_GammaCorrect at a configured level. Aim: well under 10 us per
// call, so that a palette change every frame costs nothing beside the frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "std/General/stdColor.h"
#include "std/System/stdDisplay.h"

namespace {

std::vector<uint8_t> ramp() {
    std::vector<uint8_t> p(768);
    for (int i = 0; i < 768; i++) p[i] = uint8_t(i * 7);
    return p;
}

void BM_GammaCorrectPalette(benchmark::State &state) {
    const std::vector<uint8_t> src = ramp();
    uint8_t dst[768];
    for (auto _ : state) {
        stdColor_GammaCorrect(dst, src.data(), 256, 2.2);
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_GammaCorrectPalette);

void BM_GammaCorrectPaletteNewExponent(benchmark::State &state) {
    const std::vector<uint8_t> src = ramp();
    uint8_t dst[768];
    int i = 0;
    for (auto _ : state) {
        stdColor_GammaCorrect(dst, src.data(), 256, (i++ & 1) ? 2.2 : 0.45);
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_GammaCorrectPaletteNewExponent);

void BM_DisplayGammaCorrectLevel(benchmark::State &state) {
    static const double levels[] = {1.0, 1.5, 2.2};
    stdDisplay_ConfigureGammaLevels(3, levels);
    const std::vector<uint8_t> src = ramp();
    uint8_t dst[768];
    for (auto _ : state) {
        stdDisplay_GammaCorrect(dst, src.data(), 256, 3);
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
    stdDisplay_ConfigureGammaLevels(0, nullptr);
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_DisplayGammaCorrectLevel);

}  // namespace

BENCHMARK_MAIN();
