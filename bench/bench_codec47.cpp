// Block decoder speed at 640 x 480: delta frames of motion copies, fills and
// glyphs, raw, run-length and low-key key frames, each beside a plain memcpy of
// one frame in the same run; the low-key frame also with the portable inner
// loops in place of the SSE2 ones.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "kwint/a_block.h"
#include "base/byteorder.h"
#include "kwint/d_block.h"
#include "kwint/vokhost.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int W = 640, H = 480;

uint32_t seed = 1;
uint32_t rnd() { return (seed = seed * 1103515245u + 12345u) >> 16; }

Bytes object(int16_t sequence, uint8_t method, uint8_t rotation, bool table, const Bytes &data) {
    Bytes o(14 + 26, 0);
    wrLE16(&o[0], 47);
    wrLE16(&o[6], W);
    wrLE16(&o[8], H);
    wrLE16(&o[14], uint16_t(sequence));
    o[16] = method;
    o[17] = rotation;
    o[18] = table ? 1 : 0;
    for (int i = 0; i < 4; i++) o[22 + i] = uint8_t(0x40 + i);
    wrLE32(&o[28], W * H);
    if (table)
        for (int a = 0; a < 256; a++)
            for (int b = a; b < 256; b++) o.push_back(uint8_t((a + b) / 2));
    o.insert(o.end(), data.begin(), data.end());
    return o;
}

// A delta frame in the mix of a moving picture: mostly motion copies, then
// fills, glyphs and some blocks split into quarters. Neighbouring blocks move
// alike, so each choice holds for a short stretch of blocks.
Bytes deltaData() {
    Bytes d;
    Bytes block;
    int left = 0;
    for (int i = 0; i < (W / 8) * (H / 8); i++) {
        if (left == 0) {
            left = 1 + int(rnd() % 12);
            block.clear();
            uint32_t k = rnd() % 100;
            if (k < 55) {
                block.push_back(uint8_t(rnd() % 248));
            } else if (k < 70) {
                block = {254, uint8_t(rnd())};
            } else if (k < 75) {
                block.push_back(uint8_t(248 + rnd() % 4));
            } else if (k < 85) {
                block = {253, uint8_t(rnd()), uint8_t(rnd()), uint8_t(rnd())};
            } else if (k < 88) {
                block.push_back(252);
            } else {
                block.push_back(255);
                for (int q = 0; q < 4; q++) {
                    uint32_t s = rnd() % 4;
                    if (s == 0) block.push_back(uint8_t(rnd() % 248));
                    else if (s == 1) block.insert(block.end(), {254, uint8_t(rnd())});
                    else if (s == 2) block.insert(block.end(), {253, uint8_t(rnd()), uint8_t(rnd()), uint8_t(rnd())});
                    else {
                        block.push_back(255);
                        for (int t = 0; t < 4; t++) block.push_back(uint8_t(rnd() % 248));
                    }
                }
            }
        }
        d.insert(d.end(), block.begin(), block.end());
        left--;
    }
    return d;
}

// A picture of flat areas and detail, run-length coded greedily.
Bytes rleData() {
    Bytes pic(W * H);
    for (int i = 0; i < W * H;) {
        int run = 1 + int(rnd() % 48);
        bool flat = rnd() % 3 != 0;
        uint8_t v = uint8_t(rnd());
        for (int k = 0; k < run && i < W * H; k++, i++) pic[i] = flat ? v : uint8_t(rnd());
    }
    Bytes d;
    for (int i = 0; i < W * H;) {
        int run = 1;
        while (i + run < W * H && run < 128 && pic[i + run] == pic[i]) run++;
        if (run >= 3) {
            d.push_back(uint8_t(((run - 1) << 1) | 1));
            d.push_back(pic[i]);
            i += run;
            continue;
        }
        int lit = 0;
        while (i + lit < W * H && lit < 128) {
            if (i + lit + 2 < W * H && pic[i + lit] == pic[i + lit + 1] && pic[i + lit] == pic[i + lit + 2]) break;
            lit++;
        }
        d.push_back(uint8_t((lit - 1) << 1));
        d.insert(d.end(), pic.begin() + i, pic.begin() + i + lit);
        i += lit;
    }
    return d;
}

struct Fixture {
    Fixture() {
        vokfob_decoder_blocky(1, W, H, 0, 0, 0, 0, 0, 0, 0);
        screen.assign(W * H, 0);
        bm = {screen.data(), W, H, W * H};
        Bytes raw(W * H);
        for (auto &b : raw) b = uint8_t(rnd());
        decode(object(0, 0, 1, true, raw));
    }
    ~Fixture() { vokfob_decoder_blocky(2, 0, 0, 0, 0, 0, 0, 0, 0, 0); }
    int decode(const Bytes &o) {
        return vokfob_decoder_blocky(3, intptr_t(&bm), 0, 0, 0, intptr_t(o.data()), intptr_t(o.size()), 0, 1, 0);
    }
    // Keeps the frames in sequence: each decode takes the next number.
    int decodeNext(Bytes &o) {
        wrLE16(&o[14], uint16_t(++sequence));
        if (sequence == 30000) sequence = 0;
        return decode(o);
    }
    Bytes screen;
    tFrameBitmap bm{};
    int16_t sequence = 0;
};

// The baseline copies one frame between three frame-sized buffers in turn, as
// the decoder reads and writes its three rotating buffers: copying the same
// two buffers over and over would keep them hotter in cache than any decoder
// working set of three frames can be, and flatter the baseline.
void BM_Memcpy307200(benchmark::State &state) {
    Bytes buf[3] = {Bytes(W * H, 1), Bytes(W * H, 2), Bytes(W * H, 3)};
    int from = 0;
    for (auto _ : state) {
        const int to = from == 2 ? 0 : from + 1;
        memcpy(buf[to].data(), buf[from].data(), size_t(W * H));
        benchmark::DoNotOptimize(buf[to].data());
        benchmark::ClobberMemory();
        from = to;
    }
}
// The plain copy of the same 307,200 bytes every time, for reference.
void BM_Memcpy307200SameBuffers(benchmark::State &state) {
    Bytes a(W * H, 1), b(W * H);
    for (auto _ : state) {
        memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}

void runFrames(benchmark::State &state, Bytes o) {
    Fixture f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.decodeNext(o));
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = double(o.size());
}

void BM_DeltaFrame(benchmark::State &state) { runFrames(state, object(1, 2, 1, false, deltaData())); }
void BM_RawKeyFrame(benchmark::State &state) { runFrames(state, object(1, 0, 1, false, Bytes(W * H, 7))); }
void BM_RleKeyFrame(benchmark::State &state) { runFrames(state, object(1, 5, 1, false, rleData())); }
void BM_RleKeyFrameWithTable(benchmark::State &state) { runFrames(state, object(1, 5, 1, true, rleData())); }
void BM_LowKeyFrame(benchmark::State &state) {
    Bytes d(W * H / 4);
    for (auto &b : d) b = uint8_t(rnd());
    runFrames(state, object(1, 1, 1, false, d));
}
// The same frame with the portable inner loops instead of the SSE2 ones.
void BM_LowKeyFramePortable(benchmark::State &state) {
    vokasm_use_sse2(false);
    BM_LowKeyFrame(state);
    vokasm_use_sse2(true);
}
// Uniform frames: one kind of block everywhere, to see what each costs.
Bytes uniform(std::initializer_list<uint8_t> block, bool randomVector) {
    Bytes d;
    for (int i = 0; i < (W / 8) * (H / 8); i++) {
        if (randomVector) d.push_back(uint8_t(rnd() % 248));
        else d.insert(d.end(), block);
    }
    return d;
}
void BM_DeltaAllVectors(benchmark::State &state) { runFrames(state, object(1, 2, 1, false, uniform({}, true))); }
void BM_DeltaAllFills(benchmark::State &state) { runFrames(state, object(1, 2, 1, false, uniform({254, 9}, false))); }
void BM_DeltaAllGlyphs(benchmark::State &state) {
    runFrames(state, object(1, 2, 1, false, uniform({253, 77, 1, 2}, false)));
}
void BM_SequenceStartDeltaFrame(benchmark::State &state) {
    Fixture f;
    Bytes o = object(0, 2, 1, false, deltaData());
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.decode(o));
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_Memcpy307200);
BENCHMARK(BM_Memcpy307200SameBuffers);
BENCHMARK(BM_DeltaFrame);
BENCHMARK(BM_DeltaAllVectors);
BENCHMARK(BM_DeltaAllFills);
BENCHMARK(BM_DeltaAllGlyphs);
BENCHMARK(BM_RawKeyFrame);
BENCHMARK(BM_RleKeyFrame);
BENCHMARK(BM_RleKeyFrameWithTable);
BENCHMARK(BM_LowKeyFrame);
BENCHMARK(BM_LowKeyFramePortable);
BENCHMARK(BM_SequenceStartDeltaFrame);
BENCHMARK_MAIN();
