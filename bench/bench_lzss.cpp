// The LZSS coder in MB/s of uncompressed bytes, beside memcpy of the same
// bytes, on three kinds of data: a 640 x 480 8-bit frame buffer such as
// codec 47 decodes (sky gradient, flat walls, a textured ground, a little
// sensor noise), English-like text, and random bytes. Random bytes do not
// shrink, so LzssCompress gives up on them; their decompression runs on the
// complete stream of LzssCompressUnlimited.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "std/General/lzss.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 640, kHeight = 480;

Bytes Frame() {
    std::mt19937 rng(47);
    Bytes b(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            // Sky: a vertical gradient over 24 palette entries.
            int v = 32 + y * 24 / (kHeight / 2);
            // Two buildings, flat, with a row of windows.
            if (x > 60 && x < 220 && y > 140) v = 96;
            if (x > 300 && x < 420 && y > 90) v = 104;
            if (x > 320 && x < 400 && y > 120 && y < 300 && (x / 10) % 2 == 0 && (y / 16) % 2 == 0) v = 110;
            // A sun: a filled circle with a soft edge.
            const int dx = x - 520, dy = y - 80, d2 = dx * dx + dy * dy;
            if (d2 < 40 * 40) v = 140 + (d2 * 4) / (40 * 40);
            // Ground: a horizontal gradient with texture.
            if (y >= kHeight / 2 + 60) v = 160 + x * 16 / kWidth + int(rng() % 4);
            // Sensor noise on a few pixels everywhere.
            if (rng() % 64 == 0) v += 1;
            b[size_t(y) * kWidth + x] = uint8_t(v);
        }
    return b;
}

Bytes Text(size_t n) {
    static const char *words[] = {"the ",    "movie ",   "player ", "reads ", "frames ",   "and ",   "sound ",
                                  "from ",   "a ",       "file, ",  "then ",  "shows ",    "them ",  "on ",
                                  "screen ", "in ",      "step ",   "with ",  "its ",      "clock. ", "Every ",
                                  "palette ", "changes ", "when ",   "the ",   "codec ",    "says ",  "so.\n"};
    std::mt19937 rng(7);
    Bytes b;
    while (b.size() < n) {
        const char *w = words[rng() % (sizeof words / sizeof words[0])];
        b.insert(b.end(), w, w + strlen(w));
    }
    b.resize(n);
    return b;
}

Bytes Random(size_t n) {
    std::mt19937 rng(1);
    Bytes b(n);
    for (auto &x : b) x = uint8_t(rng());
    return b;
}

const Bytes &Input(int kind) {
    static const Bytes frame = Frame();
    static const Bytes text = Text(frame.size());
    static const Bytes random = Random(frame.size());
    return kind == 0 ? frame : kind == 1 ? text : random;
}

const char *Name(int kind) { return kind == 0 ? "frame640x480" : kind == 1 ? "text" : "random"; }

void BM_Compress(benchmark::State &state) {
    const Bytes &in = Input(int(state.range(0)));
    Bytes out(in.size());
    size_t n = 0;
    for (auto _ : state) {
        n = LzssCompress(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.SetLabel(std::string(Name(int(state.range(0)))) +
                   (n > in.size() ? " (gives up)" : " ratio " + std::to_string(double(n) / double(in.size()))));
}

void BM_Decompress(benchmark::State &state) {
    const Bytes &in = Input(int(state.range(0)));
    Bytes stream(LzssCompressBound(in.size()));
    stream.resize(LzssCompressUnlimited(stream.data(), in.data(), in.size()));
    Bytes out(in.size());
    size_t n = 0;
    for (auto _ : state) {
        n = LzssDecompress(out.data(), stream.data(), stream.size(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    if (n != in.size() || out != in) state.SkipWithError("round trip failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.SetLabel(Name(int(state.range(0))));
}

void BM_Memcpy(benchmark::State &state) {
    const Bytes &in = Input(int(state.range(0)));
    Bytes out(in.size());
    for (auto _ : state) {
        memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.SetLabel(Name(int(state.range(0))));
}

BENCHMARK(BM_Compress)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decompress)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
