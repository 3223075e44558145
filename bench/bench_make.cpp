// Movie making speed: the picture encoders of both codecs over one fixed
// synthetic sequence of 640 x 480 pictures, as `kwint make` feeds them (key
// frames at the default interval, droppable frames marked), lossless and at
// quality 50, on one thread (argument 1) and on one thread per core
// (argument 0, what `kwint make` uses). The frames-per-second counter is the
// figure to read.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "tools/make/video_enc.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int W = 640, H = 480, kFrames = 48;

uint32_t hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// Two worlds of flat areas, stripes, gradients and texture, as drawn
// pictures have them.
uint8_t world(int scene, int x, int y) {
    const int cell = ((x >> 5) + 7 * (y >> 5) + scene) % 5;
    switch (cell) {
    case 0: return uint8_t(16 + scene * 40 + ((x >> 4) & 3) * 6);
    case 1: return uint8_t(((x + 2 * y) >> 2) + scene * 64);
    case 2: return uint8_t(hash(uint32_t(x * 7919 + y * 104729 + scene)) % 24 + 100);
    case 3: return uint8_t((x / 3 + y) % 9 == 0 ? 250 : 60 + scene);
    default: return uint8_t(200 - ((x ^ y) & 15));
    }
}

// Three scenes of 16 pictures: a scroll by a vector both codecs' tables
// hold, with boxes moving over it; a cut to a second world scrolling by a
// vector in neither table; a still picture with small changes and a patch of
// noise.
Bytes picture(int f) {
    Bytes p(size_t(W) * H);
    const int scene = f / 16, t = f % 16;
    int ox = 200, oy = 120;
    if (scene == 0) ox += 3 * t, oy += t;
    if (scene == 1) ox += 4 * t, oy -= 2 * t;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) p[size_t(y) * W + x] = world(scene == 1, x + ox, y + oy);
    const int boxes = scene == 2 ? 2 : 6;
    for (int b = 0; b < boxes; b++) {
        const int bx = (37 + b * 97 + t * (b + 1) * (scene == 2 ? 1 : 3)) % (W - 48);
        const int by = (23 + b * 71 + t * (3 - b)) % (H - 48);
        for (int y = by; y < by + 40; y++) memset(&p[size_t(y) * W + bx], 20 + b * 30, 40);
    }
    if (scene == 2)
        for (int y = 300; y < 364; y++)
            for (int x = 400; x < 464; x++) p[size_t(y) * W + x] = uint8_t(hash(uint32_t(y * W + x + t * 7)));
    return p;
}

const std::vector<Bytes> &sequence() {
    static const std::vector<Bytes> frames = [] {
        std::vector<Bytes> v;
        for (int f = 0; f < kFrames; f++) v.push_back(picture(f));
        return v;
    }();
    return frames;
}

// A palette of soft ramps, so that the lossy distances mean something.
const uint8_t *palette() {
    static uint8_t pal[768];
    for (int i = 0; i < 256; i++) {
        pal[3 * i] = uint8_t(i);
        pal[3 * i + 1] = uint8_t((i * 3) & 255);
        pal[3 * i + 2] = uint8_t(255 - i);
    }
    return pal;
}

// Codes the whole sequence with a fresh encoder each time, as one `kwint
// make` run does.
void encodeSequence(benchmark::State &state, int codec, int quality) {
    const std::vector<Bytes> &frames = sequence();
    tVideoEncoderOptions options;
    options.maxError = kwQualityToError(quality);
    options.threads = int(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        tVideoEncoder *enc = kwVideoEncoderCreate(codec, W, H, options);
        if (!enc) {
            state.SkipWithError("no encoder");
            return;
        }
        kwVideoEncoderSetPalette(enc, palette());
        bytes = 0;
        for (int f = 0; f < kFrames; f++) {
            std::vector<uint8_t> out = kwVideoEncoderEncode(enc, frames[size_t(f)].data(), f == 0 || f == 16);
            bytes += out.size();
            benchmark::DoNotOptimize(out.data());
        }
        kwVideoEncoderDestroy(enc);
    }
    state.counters["fps"] = benchmark::Counter(double(kFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes/frame"] = double(bytes) / kFrames;
}

void BM_Make47Lossless(benchmark::State &state) { encodeSequence(state, 47, 100); }
void BM_Make48Lossless(benchmark::State &state) { encodeSequence(state, 48, 100); }
void BM_Make47Quality50(benchmark::State &state) { encodeSequence(state, 47, 50); }
void BM_Make48Quality50(benchmark::State &state) { encodeSequence(state, 48, 50); }

// The timers count wall time: the encoders may use more than one thread.
BENCHMARK(BM_Make47Lossless)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Make48Lossless)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Make47Quality50)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Make48Quality50)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
