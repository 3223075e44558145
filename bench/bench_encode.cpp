// Picture encoding speed at 640 x 480 for both codecs, lossless and lossy
// (the error bound of quality 50): a still picture, a picture scrolling by a
// vector of the tables, one scrolling by a vector in neither table, boxes
// moving over a still background, and noise. The frames-per-second counter is
// the figure to read.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "tools/make/enc47.h"
#include "tools/make/demo.h"
#include "tools/make/enc48.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int W = 640, H = 480;

uint32_t hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// A world of flat areas, stripes, 2 x 2 gradients and textured patches.
uint8_t world(int x, int y) {
    switch (((x >> 6) + 3 * (y >> 6)) % 4) {
    case 0: return uint8_t(40 + ((x >> 3) & 3) * 10);
    case 1: return uint8_t(((x >> 1) + (y >> 1)) * 3);
    case 2: return uint8_t(hash(uint32_t(x * 7919 + y * 104729)) & 0xff);
    default: return uint8_t((x / 3 + y) % 7 == 0 ? 200 : 90);
    }
}

enum Scene { kStill, kScrollTable, kScrollOther, kObjects, kNoise };

Bytes picture(Scene scene, int frame) {
    Bytes p(size_t(W) * H);
    int ox = 300, oy = 300;
    if (scene == kScrollTable) ox += 3 * frame, oy += frame;  // (-3, -1) of table 0
    if (scene == kScrollOther) ox += 4 * frame;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            p[size_t(y) * W + x] = scene == kNoise ? uint8_t(hash(uint32_t(y * W + x) * 31u + uint32_t(frame)))
                                                   : world(x + ox, y + oy);
    if (scene == kObjects)
        for (int b = 0; b < 6; b++) {
            const int bx = (37 + b * 97 + frame * (b + 1)) % (W - 40), by = (23 + b * 71 + frame * (3 - b)) % (H - 40);
            for (int y = by; y < by + 40; y++) memset(&p[size_t(y) * W + bx], 20 + b * 30, 40);
        }
    return p;
}

// A sequence of pictures to code in turn; key frames only at the start.
std::vector<Bytes> sequence(Scene scene) {
    std::vector<Bytes> frames;
    for (int f = 0; f < 16; f++) frames.push_back(picture(scene, f));
    return frames;
}

template <class Create, class Encode, class Destroy>
void run(benchmark::State &state, Scene scene, Create create, Encode encode, Destroy destroy) {
    const std::vector<Bytes> frames = sequence(scene);
    auto enc = create();
    size_t n = 0, bytes = 0;
    encode(enc, frames[0].data(), true);
    for (auto _ : state) {
        n++;
        const Bytes &pic = frames[n % frames.size()];
        std::vector<uint8_t> out = encode(enc, pic.data(), false);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["fps"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
    state.counters["bytes/frame"] = n ? double(bytes) / double(n) : 0.0;
    destroy(enc);
}

void BM_Encode47(benchmark::State &state) {
    const int maxError = int(state.range(1));
    run(
        state, Scene(state.range(0)),
        [maxError] {
            tEnc47Options o;
            o.keyInterval = 0;
            o.maxError = maxError;
            return enc47_create(W, H, o);
        },
        enc47_encode, enc47_destroy);
}

void BM_Encode48(benchmark::State &state) {
    const int maxError = int(state.range(1));
    run(
        state, Scene(state.range(0)),
        [maxError] {
            tEnc48Options o;
            o.keyInterval = 0;
            o.maxError = maxError;
            return enc48_create(W, H, o);
        },
        enc48_encode, enc48_destroy);
}

// Arguments: the scene (0 still, 1 table-vector scroll, 2 scroll in neither
// table, 3 moving boxes, 4 noise) and the error bound (0 lossless; 4801 is
// quality 50).
BENCHMARK(BM_Encode47)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 4801}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode48)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 4801}})->Unit(benchmark::kMillisecond);

// The whole built-in demo movie: 450 frames of both codecs with its music.
// Counters: frames coded per second, the movie's size, and raw frames / size.
void BM_MakeDemo(benchmark::State &state) {
    tDemoSummary summary;
    for (auto _ : state) {
        std::vector<uint8_t> movie;
        std::string error;
        if (!kwMakeDemo(&movie, &summary, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    state.counters["fps"] =
        benchmark::Counter(double(summary.frames) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes"] = double(summary.bytes);
    state.counters["raw_ratio"] = double(W) * H * summary.frames / double(summary.bytes);
}
BENCHMARK(BM_MakeDemo)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
