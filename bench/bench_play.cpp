// kwint play measured: CPU time (user + system) per second of movie for a
// headless play of a 640 x 480, 15 frames per second movie with sound on the
// real clock, and how far each frame is shown from its sound (largest and
// mean difference, from the player's sync report).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/play_movie.h"

namespace {

constexpr int kFrames = 150;  // ten seconds
constexpr int kFps = 15;

double childCpuSeconds() {
    rusage u;
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_HeadlessPlay640x480(benchmark::State &state) {
    const char *bin = getenv("KWINT_BINARY_DIR");
    std::string kwint = std::string(bin ? bin : ".") + "/kwint";
    std::string movie = "/tmp/bench_play_" + std::to_string(getpid()) + ".kwi";
    if (!kwWriteFile(movie.c_str(), playmovie::make(640, 480, kFrames, kFps))) {
        state.SkipWithError("cannot write the movie");
        return;
    }
    double largest = 0, mean = 0, cpu = 0;
    for (auto _ : state) {
        double before = childCpuSeconds();
        FILE *f = popen((kwint + " play --headless --sync-report " + movie).c_str(), "r");
        if (!f) {
            state.SkipWithError("cannot run kwint");
            break;
        }
        char line[256];
        int n = 0;
        while (fgets(line, sizeof line, f))
            sscanf(line, "sync: %d frames measured, largest %lf ms, mean %lf ms", &n, &largest, &mean);
        if (pclose(f) != 0) state.SkipWithError("kwint play failed");
        cpu = childCpuSeconds() - before;
    }
    remove(movie.c_str());
    state.counters["cpu_per_movie_s"] = cpu / (double(kFrames) / kFps);
    state.counters["sync_largest_ms"] = largest;
    state.counters["sync_mean_ms"] = mean;
}
BENCHMARK(BM_HeadlessPlay640x480)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
