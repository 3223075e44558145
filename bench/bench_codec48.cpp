// Speed of the enhanced-tile decoder on 640 x 480 frames: block delta, raw,
// run-length and low-key key frames and the blended display, beside a plain
// copy of one frame; the low-key frame and the blend also with the portable
// inner loops in place of the SSE2 ones.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "base/byteorder.h"
#include "kwint/a_block.h"
#include "kwint/d_entile.h"
#include "kwint/vokhost.h"

namespace {

constexpr int W = 640, H = 480, N = W * H;
using Bytes = std::vector<uint8_t>;

Bytes makeObject(uint8_t compression, uint32_t dataSize, const Bytes &data) {
    Bytes o(14 + 16 + data.size(), 0);
    wrLE16(&o[0], 48);
    wrLE16(&o[6], W);
    wrLE16(&o[8], H);
    o[14] = compression;
    wrLE32(&o[14 + 4], dataSize);
    std::copy(data.begin(), data.end(), o.begin() + 30);
    return o;
}

// A delta frame of motion-compensated 8 x 8 blocks only.
Bytes copyData() {
    std::mt19937 rng(47);
    Bytes d;
    for (int b = 0; b < (W / 8) * (H / 8); b++) d.push_back(uint8_t(rng() % 247));
    return d;
}

// A delta frame of mostly motion-compensated blocks with some of every other kind.
Bytes deltaData() {
    std::mt19937 rng(48);
    Bytes d;
    for (int b = 0; b < (W / 8) * (H / 8); b++) {
        unsigned r = rng() % 100;
        if (r < 80) {
            d.push_back(uint8_t(rng() % 247));
        } else if (r < 84) {
            d.push_back(247);
            for (int i = 0; i < 64; i++) d.push_back(uint8_t(rng()));
        } else if (r < 88) {
            d.push_back(249);
            for (int i = 0; i < 16; i++) d.push_back(uint8_t(rng() % 256));
        } else if (r < 92) {
            d.push_back(252);
            for (int i = 0; i < 4; i++) d.push_back(uint8_t(rng() % 256));
        } else if (r < 96) {
            d.push_back(250);
            for (int i = 0; i < 16; i++) d.push_back(uint8_t(rng()));
        } else {
            d.push_back(uint8_t(253 + (r & 1) * 2));
            for (int i = 0; i < 4; i++) d.push_back(uint8_t(rng()));
        }
    }
    return d;
}

// Run-length data: alternating literal stretches and repeats.
Bytes rleData() {
    std::mt19937 rng(5);
    Bytes d;
    int out = 0;
    while (out < N) {
        int lit = 16 + int(rng() % 48);
        d.push_back(uint8_t((lit - 1) << 1));
        for (int i = 0; i < lit; i++) d.push_back(uint8_t(rng()));
        int rep = 8 + int(rng() % 120);
        d.push_back(uint8_t(((rep - 1) << 1) | 1));
        d.push_back(uint8_t(rng()));
        out += lit + rep;
    }
    return d;
}

struct Setup {
    tHostServices hs;
    Setup() {
        HostServicesInitialize(&hs);
        pVokKwintHS = &hs;
        elt_initialize(W, H);
        for (int i = 0; i < 65536; i++) elt_backdoor()[i] = uint8_t(((i >> 8) + (i & 255)) / 2);
    }
};
Setup &setup() {
    static Setup s;
    return s;
}

void runObject(benchmark::State &state, const Bytes &obj) {
    setup();
    for (auto _ : state) {
        int r = vokfob_decoder_enhanced_tile(3, 0, 0, 0, 0, intptr_t(obj.data()), intptr_t(obj.size()), 0, 1, 0);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * N);
}

// The baseline copies one frame between three frame-sized buffers in turn, so
// that it sees the cache as a decoder with a frame set of that size does (the
// two work buffers and the object data); copying the same two buffers over and
// over would flatter it.
void BM_Memcpy(benchmark::State &state) {
    Bytes buf[3] = {Bytes(N, 1), Bytes(N, 2), Bytes(N, 3)};
    int from = 0;
    for (auto _ : state) {
        const int to = from == 2 ? 0 : from + 1;
        memcpy(buf[to].data(), buf[from].data(), N);
        benchmark::DoNotOptimize(buf[to].data());
        benchmark::ClobberMemory();
        from = to;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * N);
}
// The plain copy of the same 307,200 bytes every time, for reference.
void BM_MemcpySameBuffers(benchmark::State &state) {
    Bytes a(N, 1), b(N);
    for (auto _ : state) {
        memcpy(b.data(), a.data(), N);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * N);
}
void BM_Delta(benchmark::State &state) { runObject(state, makeObject(3, 0, deltaData())); }
void BM_DeltaCopies(benchmark::State &state) { runObject(state, makeObject(3, 0, copyData())); }
void BM_Raw(benchmark::State &state) { runObject(state, makeObject(0, N, Bytes(N, 7))); }
void BM_RunLength(benchmark::State &state) { runObject(state, makeObject(2, N, rleData())); }
void BM_LowKey(benchmark::State &state) {
    Bytes d(N / 4);
    for (size_t i = 0; i < d.size(); i++) d[i] = uint8_t(i * 13);
    runObject(state, makeObject(5, 0, d));
}
void BM_MixBlit(benchmark::State &state) {
    setup();
    Bytes dest(N);
    for (auto _ : state) {
        elt_mix_blit(dest.data(), elt_work_buffer[0], elt_work_buffer[1], 0, 0, 0, 0, W, H, W, W,
                     elt_backdoor());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * N);
}

// The blended display of two different pictures, so that the table lookups
// spread over the table as a moving picture's do.
void BM_MixBlitPictures(benchmark::State &state) {
    setup();
    std::mt19937 rng(49);
    for (int i = 0; i < N; i++) {
        elt_work_buffer[0][i] = uint8_t(rng());
        elt_work_buffer[1][i] = uint8_t(elt_work_buffer[0][i] + rng() % 8);
    }
    BM_MixBlit(state);
    memset(elt_work_buffer[0], 0, N);
    memset(elt_work_buffer[1], 0, N);
}
// The same work with the portable inner loops instead of the SSE2 ones.
void BM_LowKeyPortable(benchmark::State &state) {
    vokasm_use_sse2(false);
    BM_LowKey(state);
    vokasm_use_sse2(true);
}
void BM_MixBlitPortable(benchmark::State &state) {
    vokasm_use_sse2(false);
    BM_MixBlit(state);
    vokasm_use_sse2(true);
}

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_MemcpySameBuffers);
BENCHMARK(BM_Delta);
BENCHMARK(BM_DeltaCopies);
BENCHMARK(BM_Raw);
BENCHMARK(BM_RunLength);
BENCHMARK(BM_LowKey);
BENCHMARK(BM_MixBlit);
BENCHMARK(BM_MixBlitPictures);
BENCHMARK(BM_LowKeyPortable);
BENCHMARK(BM_MixBlitPortable);

}  // namespace

BENCHMARK_MAIN();
