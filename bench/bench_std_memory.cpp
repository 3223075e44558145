// The block allocator against the C library's malloc and free, on the same
// pre-drawn sequences: the pattern of playing a movie (a standing crowd of
// small blocks, replaced one by one, with now and then a sound block and a
// frame-sized picture), and a random mix of sizes up to 4,096 bytes. Each
// iteration frees one block and allocates its replacement; every block is
// written once, as a caller would.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "std/General/std.h"
#include "std/General/stdMemory.h"

namespace {

struct Step {
    uint32_t slot;
    uint32_t size;
};

struct Pattern {
    uint32_t numSlots;
    std::vector<uint32_t> initial;  // the standing blocks' sizes
    std::vector<Step> steps;
};

// Mostly small blocks (the codecs' and the container's records, sound
// chunks), with a frame picture every 200 steps and a sound block every 20.
Pattern moviePattern() {
    std::minstd_rand rng(1);
    auto draw = [&](uint32_t n) { return uint32_t(rng() % n); };
    auto small = [&] {
        const uint32_t r = draw(100);
        if (r < 70) return 16 + draw(113);
        if (r < 95) return 129 + draw(896);
        return 1025 + draw(3072);
    };
    Pattern p{1500, {}, {}};
    for (uint32_t i = 0; i < p.numSlots; i++) p.initial.push_back(small());
    for (uint32_t i = 0; i < 1 << 16; i++) {
        uint32_t size = small();
        if (i % 200 == 0) size = 640 * 480;
        else if (i % 20 == 0) size = 8820;
        p.steps.push_back({draw(p.numSlots), size});
    }
    return p;
}

Pattern mixPattern() {
    std::minstd_rand rng(2);
    auto draw = [&](uint32_t n) { return uint32_t(rng() % n); };
    Pattern p{1000, {}, {}};
    for (uint32_t i = 0; i < p.numSlots; i++) p.initial.push_back(1 + draw(4096));
    for (uint32_t i = 0; i < 1 << 16; i++) p.steps.push_back({draw(p.numSlots), 1 + draw(4096)});
    return p;
}

struct CLibrary {
    static void *alloc(size_t n) { return malloc(n); }
    static void release(void *p) { free(p); }
};
struct Blocks {
    static void *alloc(size_t n) { return stdMemory_BlockAlloc(n); }
    static void release(void *p) { stdMemory_BlockFree(p); }
};

template <class A>
void run(benchmark::State &state, const Pattern &pattern) {
    std::vector<void *> slots(pattern.numSlots);
    for (uint32_t i = 0; i < pattern.numSlots; i++) {
        slots[i] = A::alloc(pattern.initial[i]);
        static_cast<uint8_t *>(slots[i])[0] = 1;
    }
    size_t at = 0;
    for (auto _ : state) {
        const Step &s = pattern.steps[at];
        at = (at + 1) & (pattern.steps.size() - 1);
        A::release(slots[s.slot]);
        void *p = A::alloc(s.size);
        static_cast<uint8_t *>(p)[0] = 1;
        slots[s.slot] = p;
        benchmark::DoNotOptimize(p);
    }
    for (void *p : slots) A::release(p);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

const Pattern &movie() {
    static const Pattern p = moviePattern();
    return p;
}
const Pattern &mix() {
    static const Pattern p = mixPattern();
    return p;
}

void BM_MovieMalloc(benchmark::State &state) { run<CLibrary>(state, movie()); }
void BM_MovieBlocks(benchmark::State &state) { run<Blocks>(state, movie()); }
void BM_MixMalloc(benchmark::State &state) { run<CLibrary>(state, mix()); }
void BM_MixBlocks(benchmark::State &state) { run<Blocks>(state, mix()); }

BENCHMARK(BM_MovieMalloc);
BENCHMARK(BM_MovieBlocks);
BENCHMARK(BM_MixMalloc);
BENCHMARK(BM_MixBlocks);

}  // namespace

BENCHMARK_MAIN();
