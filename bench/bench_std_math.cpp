// The table-driven sine and cosine and the polynomial arc tangents beside the
// C library's sinf, cosf and atan2f, on the same 4096 angles or points per
// iteration (items per second: one item is one angle or one point).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "std/General/stdMath.h"

namespace {

constexpr int kCount = 4096;
constexpr float kDegreesToRadians = 0.017453292f;

const std::vector<float> &angles() {
    static const std::vector<float> v = [] {
        std::mt19937 rng(12);
        std::uniform_real_distribution<float> d(-720.0f, 720.0f);
        std::vector<float> a(kCount);
        for (float &x : a) x = d(rng);
        return a;
    }();
    return v;
}

const std::vector<float> &coordinates() {
    static const std::vector<float> v = [] {
        std::mt19937 rng(34);
        std::uniform_real_distribution<float> d(-100.0f, 100.0f);
        std::vector<float> a(2 * kCount);
        for (float &x : a) x = d(rng);
        return a;
    }();
    return v;
}

void BM_stdMath_SinCos(benchmark::State &state) {
    const std::vector<float> &a = angles();
    for (auto _ : state) {
        float sum = 0;
        for (float x : a) {
            float s, c;
            stdMath_SinCos(x, &s, &c);
            sum += s + c;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_stdMath_SinCos);

// The library pair for the same work: degrees to radians, then sinf and cosf.
void BM_sinf_cosf(benchmark::State &state) {
    const std::vector<float> &a = angles();
    for (auto _ : state) {
        float sum = 0;
        for (float x : a) {
            const float r = x * kDegreesToRadians;
            sum += sinf(r) + cosf(r);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_sinf_cosf);

template <float (*F)(float, float)>
void BM_ArcTan(benchmark::State &state) {
    const std::vector<float> &p = coordinates();
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i < kCount; i++) sum += F(p[2 * i], p[2 * i + 1]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_ArcTan<stdMath_ArcTan1>)->Name("BM_stdMath_ArcTan1");
BENCHMARK(BM_ArcTan<stdMath_ArcTan2>)->Name("BM_stdMath_ArcTan2");
BENCHMARK(BM_ArcTan<stdMath_ArcTan3>)->Name("BM_stdMath_ArcTan3");
BENCHMARK(BM_ArcTan<stdMath_ArcTan4>)->Name("BM_stdMath_ArcTan4");

// The library's arc tangent in the same degrees and direction (-atan2).
float libraryArcTan(float x, float y) { return -atan2f(y, x) * 57.295784f; }
BENCHMARK(BM_ArcTan<libraryArcTan>)->Name("BM_atan2f");

}  // namespace

BENCHMARK_MAIN();
