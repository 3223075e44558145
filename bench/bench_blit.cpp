// Throughput of the three frame copy routines beside memcpy of the same
// number of destination bytes (640 x 480 destination rows in every case).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "kwint/vokblit.h"

namespace {

// Times each copy routine against memcpy, with fresh buffers per benchmark built outside the timed
// loop. Every case reports destination bytes, 640 * 480 = 307200 per iteration, so the throughput
// figures compare directly even where the source is smaller.
constexpr int kDestW = 640, kDestH = 480;

struct Buffers {
    std::vector<uint8_t> source, destination;
    // Both buffers have full destination size; the doubling cases read from the front of the
    // source.
    Buffers() : source(size_t(kDestW) * kDestH), destination(size_t(kDestW) * kDestH) {
        for (size_t i = 0; i < source.size(); i++) source[i] = uint8_t(i * 13 + 7);
    }
};

void BM_Memcpy(benchmark::State &state) {
    Buffers b;
    for (auto _ : state) {
        memcpy(b.destination.data(), b.source.data(), b.destination.size());
        benchmark::ClobberMemory();
    }
    // Widened first, since the product passes 31 bits after about 7000 iterations.
    state.SetBytesProcessed(int64_t(state.iterations()) * kDestW * kDestH);
}

void BM_BlitToScreen(benchmark::State &state) {
    Buffers b;
    for (auto _ : state) {
        BlitToScreen(b.source.data(), kDestW, b.destination.data(), kDestW, kDestW, kDestH);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kDestW * kDestH);
}

void BM_VerticalDoubleToScreen(benchmark::State &state) {
    Buffers b;  // 640 x 240 source
    for (auto _ : state) {
        VerticalDoubleToScreen(b.source.data(), kDestW, b.destination.data(), kDestW, kDestW, kDestH / 2);
        benchmark::ClobberMemory();
    }
    // Counts bytes written, twice the 153600 source bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * kDestW * kDestH);
}

void BM_PixelDoubleToScreen(benchmark::State &state) {
    Buffers b;  // 320 x 240 source
    for (auto _ : state) {
        PixelDoubleToScreen(b.source.data(), kDestW / 2, b.destination.data(), kDestW, kDestW / 2, kDestH / 2);
        benchmark::ClobberMemory();
    }
    // Each iteration turns 76800 source bytes into 307200 written ones.
    state.SetBytesProcessed(int64_t(state.iterations()) * kDestW * kDestH);
}

// The same with the portable loop instead of the SSE2 one.
void BM_PixelDoubleToScreenPortable(benchmark::State &state) {
    // Switched outside the timed loop and turned back on afterwards, so benchmarks that run later
    // use the SSE2 path.
    vokblit_use_sse2(false);
    BM_PixelDoubleToScreen(state);
    vokblit_use_sse2(true);
}

}  // namespace

// Registered first, so the baseline heads the results.
BENCHMARK(BM_Memcpy);
BENCHMARK(BM_BlitToScreen);
BENCHMARK(BM_VerticalDoubleToScreen);
BENCHMARK(BM_PixelDoubleToScreen);
BENCHMARK(BM_PixelDoubleToScreenPortable);
BENCHMARK_MAIN();
