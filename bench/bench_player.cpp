// A 640 x 480 codec-47 movie decoded end to end through the player API (file,
// streamer, animator, frame processor, codec, blit, capture), on the virtual
// clock as framemd5 plays it, beside a memcpy of each frame and beside what
// reading the file alone, and reading it with the copies every raw frame
// needs, cost.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "kwint/kwintplay.h"
#include "kwint/vokkwint.h"
#include "player/hostserv.h"
#include "port/clock.h"
#include "tests/core_movies.h"
#include "tools/make/demo.h"

using namespace coremovie;

namespace {

constexpr int W = 640, H = 480, kFrames = 60;
std::vector<uint8_t> screen(size_t(W) * H);
tHostServices hs;
int presented = 0;
std::string path;

int VStart(int, int, int) { return 0; }
int VStop() { return 0; }
int VLock(tMovieBitmap *b, tMovieRect *a) { *b = {screen.data(), W, H, 1}; *a = {0, 0, W, H}; return 0; }
int VUnlock(tMovieBitmap *, tMovieRect *) { presented++; return 0; }
int VPalette(const uint32_t *, int, int) { return 0; }

void setUp() {
    if (!path.empty()) return;
    HostServicesInitialize(&hs);
    VokKwint_SysInitialize(&hs, nullptr);
    KwintPlay_SysInitialize(&hs, nullptr);
    tVideoCallbacks video = {VStart, VStop, VLock, VUnlock, nullptr, VPalette};
    KwintPlay_SysSetVideoCallbacks(&video);
    tSoundCallbacks none = {};
    KwintPlay_SysSetSoundCallbacks(&none);
    VokKwint_SysSetStreamerThread(0);
    std::vector<Bytes> frames;
    Bytes pal = palette(0, 0);
    for (int i = 0; i < kFrames; i++) {
        Bytes f;
        Bytes px = pattern(W, H, i);
        chunk(f, "FOBJ", rawObject47(W, H, px.data(), int16_t(i)));
        frames.push_back(f);
    }
    path = "/tmp/bench_player_" + std::to_string(getpid()) + ".kw";
    kwWriteFile(path.c_str(), kwMakeMovie(header(kFrames, pal.data(), 15), frames));
}

// Plays a movie to its end as framemd5 does; returns the frames presented.
int playOnce(const std::string &movie) {
    portClock_UseVirtual(1000);
    presented = 0;
    KwintPlay_StartMovie(movie.c_str(), 8, 1000000, W, H, 0);
    int done = 0;
    while (!done) {
        int before = presented;
        KwintPlay_UpdateMovie(&done);
        if (presented == before) portClock_Advance(1);
    }
    KwintPlay_StopMovie();
    portClock_UseReal();
    return presented;
}

void BM_PlayMovie640x480(benchmark::State &state) {
    setUp();
    for (auto _ : state) {
        playOnce(path);
    }
    state.counters["fps"] = benchmark::Counter(double(kFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlayMovie640x480)->Unit(benchmark::kMillisecond);

// The built-in demo: real codec-47 delta, key-buffer and run-length frames,
// a codec-48 part, palette effects and sound, 450 frames.
std::string demoPath;

void BM_PlayDemoMovie(benchmark::State &state) {
    setUp();
    if (demoPath.empty()) {
        std::vector<uint8_t> movie;
        std::string error;
        if (!kwMakeDemo(&movie, nullptr, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        demoPath = "/tmp/bench_player_demo_" + std::to_string(getpid()) + ".kw";
        kwWriteFile(demoPath.c_str(), movie);
    }
    int frames = 0;
    for (auto _ : state) {
        frames = playOnce(demoPath);
    }
    state.counters["fps"] = benchmark::Counter(double(frames) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlayDemoMovie)->Unit(benchmark::kMillisecond);

// What reading the file costs: the movie's bytes read with the host's file
// calls into a ring of the player's size, one frame's worth at a time, with
// nothing decoded (BM_ReadFileEachFrame); and the same with the two copies
// every raw frame needs after that read, ring -> codec buffer -> host buffer
// (BM_ReadAndCopyEachFrame): the floor of the design, three copies a frame.
// The page cache holds the file.
void readFrames(std::vector<uint8_t> &ring, std::vector<uint8_t> *codec) {
    tHostFile f = hs.fileOpen(path.c_str(), "rb");
    if (!f) return;
    size_t at = 0;
    for (;;) {
        // One frame's bytes, in up to two reads where the ring wraps.
        const uint8_t *frame = ring.data() + at;
        int32_t left = W * H, got = 0;
        while (left > 0) {
            size_t room = ring.size() - at;
            int32_t want = int32_t(room < size_t(left) ? room : size_t(left));
            got = hs.fileRead(f, ring.data() + at, want);
            if (got <= 0) break;
            left -= got;
            at = (at + size_t(got)) % ring.size();
        }
        if (got <= 0) break;
        if (codec) {
            // A frame read across the end of the ring is copied from its start.
            memcpy(codec->data(), at > size_t(frame - ring.data()) ? frame : ring.data(), codec->size());
            memcpy(screen.data(), codec->data(), codec->size());
        }
        benchmark::ClobberMemory();
    }
    hs.fileClose(f);
}

void BM_ReadFileEachFrame(benchmark::State &state) {
    setUp();
    std::vector<uint8_t> ring(487424);
    for (auto _ : state) readFrames(ring, nullptr);
    state.counters["fps"] = benchmark::Counter(double(kFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadFileEachFrame)->Unit(benchmark::kMillisecond);

void BM_ReadAndCopyEachFrame(benchmark::State &state) {
    setUp();
    std::vector<uint8_t> ring(487424), codec(size_t(W) * H);
    for (auto _ : state) readFrames(ring, &codec);
    state.counters["fps"] = benchmark::Counter(double(kFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadAndCopyEachFrame)->Unit(benchmark::kMillisecond);

// The floor: one memcpy of every frame.
void BM_MemcpyEachFrame(benchmark::State &state) {
    std::vector<uint8_t> src(size_t(W) * H, 7);
    for (auto _ : state) {
        for (int i = 0; i < kFrames; i++) {
            memcpy(screen.data(), src.data(), src.size());
            benchmark::ClobberMemory();
        }
    }
    state.counters["fps"] = benchmark::Counter(double(kFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemcpyEachFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
