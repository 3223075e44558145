// Throughput of the file streamer (a producer thread reading ahead, the
// consumer taking blocks with dispense) beside a plain read of the same file.
// Both sides fold every byte they get, so the data is really touched.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kwint/cdstream.h"
#include "port/clock.h"
#include "port/thread.h"

namespace {

const int32_t kRing = 487424;    // the player's ring
const int32_t kMaxBlock = 512000;
const int32_t kBlock = 16384;    // a typical frame chunk

// A file left by an earlier run is reused when its length matches; its contents are not compared,
// so a change to the byte pattern needs the old files deleted.
std::string benchFile(size_t size) {
    std::string path = "/tmp/bench_cdstream_" + std::to_string(size) + ".bin";
    FILE *f = fopen(path.c_str(), "rb");
    if (f) {
        fseek(f, 0, SEEK_END);
        long have = ftell(f);
        fclose(f);
        if (have == long(size)) return path;
    }
    std::vector<uint8_t> bytes(size);
    // The shifted term makes successive 512-byte stretches differ: byte 0 is 0, while byte 512 is
    // 67072 + 1, which truncates to 1.
    for (size_t i = 0; i < size; i++) bytes[i] = uint8_t(i * 131 + (i >> 9));
    f = fopen(path.c_str(), "wb");
    if (f) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    return path;
}

// XORs whole 8-byte words, then the leftover bytes singly into the low byte. memcpy does the word
// load because p need not be aligned.
uint64_t fold(const uint8_t *p, size_t n) {
    uint64_t h = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        memcpy(&w, p + i, 8);
        h ^= w;
    }
    for (; i < n; i++) h ^= p[i];
    return h;
}

void BM_PlainRead(benchmark::State &state) {
    size_t size = size_t(state.range(0)) << 20;
    std::string path = benchFile(size);
    std::vector<uint8_t> buffer(kBlock);
    for (auto _ : state) {
        FILE *f = fopen(path.c_str(), "rb");
        if (!f) {
            state.SkipWithError("cannot open the bench file");
            return;
        }
        uint64_t h = 0;
        size_t n;
        while ((n = fread(buffer.data(), 1, buffer.size(), f)) > 0) h ^= fold(buffer.data(), n);
        fclose(f);
        benchmark::DoNotOptimize(h);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

std::atomic<int> stopProducer{0};
// The flag is tested only between acquire calls, so a stop takes effect once the current call
// returns.
void producer(void *) {
    while (!stopProducer.load(std::memory_order_acquire)) vokfle_streamer_acquire(0x6000);
}

// range(1) = 1: the virtual clock, so an idle producer only yields and the
// ring's own cost shows; 0: the real clock with its 100 ms idle sleeps, as
// the player runs it.
void BM_Streamer(benchmark::State &state) {
    size_t size = size_t(state.range(0)) << 20;
    bool virtualClock = state.range(1) != 0;
    std::string path = benchFile(size);
    if (virtualClock) portClock_UseVirtual(0);
    if (vokfle_streamer_initialize(kRing, kMaxBlock) != 0) {
        state.SkipWithError("no memory for the ring");
        return;
    }
    for (auto _ : state) {
        vokfle_streamer_reset();
        vokfle_streamer_start(path.c_str(), 0);
        // This first read-ahead runs on the consumer's thread, before the producer exists, so
        // reset, start and this call cannot overlap the producer's.
        vokfle_streamer_acquire(0x20000);
        // The previous pass left the flag at 1; a producer started before this store could quit at
        // once.
        stopProducer.store(0, std::memory_order_release);
        portThread *thread = portThread_Start(producer, nullptr);
        uint64_t h = 0;
        size_t got = 0;
        for (;;) {
            // The last request shrinks to what remains. 32 MiB is exactly 2048 blocks, after which
            // want is 0 and the loop ends through the exhausted test or the zero check below.
            int32_t want = int32_t(size - got < size_t(kBlock) ? size - got : size_t(kBlock));
            uint8_t *p = vokfle_streamer_dispense(want);
            if (p == VOKFLE_NEW_STREAM) continue;
            // Not ready can mean the producer is behind or the file has ended; only the exhausted
            // test tells them apart.
            if (p == VOKFLE_NOT_READY) {
                if (vokfle_streamer_exhausted()) break;
                portThread_Yield();
                continue;
            }
            if (p == VOKFLE_TOO_LARGE) break;
            h ^= fold(p, size_t(want));
            got += size_t(want);
            if (want == 0) break;
        }
        // Must precede the join, since the producer loops until it sees the flag. Joining then
        // keeps the next pass's reset clear of a running producer.
        stopProducer.store(1, std::memory_order_release);
        portThread_Join(thread);
        benchmark::DoNotOptimize(h);
        // Compares the byte count only; leaving early on a too-large block also ends up here.
        if (got != size) state.SkipWithError("the streamer lost data");
    }
    vokfle_streamer_reset();
    vokfle_streamer_terminate();
    portClock_UseReal();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// Wall time is used because reading in another thread and sleeping do not show in this thread's
// CPU time.
BENCHMARK(BM_PlainRead)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Streamer)->Args({32, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Streamer)->Args({4, 0})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
