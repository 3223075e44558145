// Palette effects: stdPalEffects_UpdatePalette with 32 active requests, per
// call. "Steady" is a frame in which no request changed (one gathering pass,
// no palette set); "Changing" moves one request's fade every call, so every
// call gathers, applies filter, tint, add and fade to the whole palette and
// sets it. Aim: well under 10 us per call either way.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "std/General/std.h"
#include "std/General/stdPalEffects.h"
#include "std/System/stdPlatform.h"

namespace {

int quiet(const char *, ...) { return 1; }

int setCount;
int countPalette(const uint8_t *pPalette) {
    benchmark::DoNotOptimize(pPalette[0]);
    setCount++;
    return 1;
}

uint8_t basePal[768];

// 32 requests, each with a small share of every kind.
void openWith32Requests() {
    static tHostServices hs = [] {
        tHostServices s{};
        stdPlatform_InitServices(&s);
        s.warningPrint = quiet;
        return s;
    }();
    std_pHS = &hs;
    for (int i = 0; i < 768; i++) basePal[i] = uint8_t(i * 7);
    stdPalEffects_Open(countPalette);
    for (int i = 0; i < 32; i++) {
        const int h = stdPalEffects_NewRequest(i);
        stdPalEffects_SetFilter(h, i == 0, 0, 0);
        stdPalEffects_SetTint(h, 0.01f * float(i % 3), 0.0f, 0.005f);
        stdPalEffects_SetAdd(h, 1, -1, i % 2);
        stdPalEffects_SetFade(h, 1.0f - 0.01f * float(i));
    }
    stdPalEffects_UpdatePalette(basePal);
    setCount = 0;
}

void BM_UpdatePaletteSteady(benchmark::State &state) {
    openWith32Requests();
    for (auto _ : state) stdPalEffects_UpdatePalette(basePal);
    state.counters["sets"] = setCount;
    stdPalEffects_Close();
}
BENCHMARK(BM_UpdatePaletteSteady);

void BM_UpdatePaletteChanging(benchmark::State &state) {
    openWith32Requests();
    tPalEffect *effect = stdPalEffects_GetEffectPointer(31);
    int frame = 0;
    for (auto _ : state) {
        effect->fade = (frame++ & 1) ? 0.5f : 0.25f;
        stdPalEffects_UpdatePalette(basePal);
    }
    state.counters["sets_per_call"] = benchmark::Counter(double(setCount) / double(state.iterations()));
    stdPalEffects_Close();
}
BENCHMARK(BM_UpdatePaletteChanging);

}  // namespace

BENCHMARK_MAIN();
