// Reading an MCMP file through the std file services: one minute of 22,050 Hz
// stereo sound, made here and wrapped by the audio library, read through
// stdFileRead in 4 KiB reads, from start to end and at random positions;
// beside the same reads of a plain file of the decoded content and beside
// decoding the whole file at once, all in the same run. Each iteration opens
// the file, reads as much as the file holds, and closes it again, so the MCMP
// timings include the block decodes. The aim for sequential reads: within
// 1.5 x of the whole decode.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audiolib/audiofile.h"
#include "audiolib/mcmp.h"
#include "audiolib/vima.h"
#include "base/byteorder.h"
#include "std/General/std.h"
#include "std/General/stdFile.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kRate = 22050;
constexpr uint32_t kFrames = kRate * 60;
constexpr int kRead = 4096;

int quiet(const char *, ...) { return 0; }

struct Files {
    std::string mcmp, plain;
    Bytes image;
    uint32_t decodedSize = 0;
};

// A WAVE file of a chord over a moving bass with a little noise.
Bytes soundFile() {
    Bytes wave(AUDIOLIB_MAX_HEADER_SIZE);
    wave.resize(AudioLib_CreateWaveFileHeader(wave.data(), AUDIOLIB_KIND_WAVE, kRate, 16, 2, kFrames * 4));
    uint32_t noise = 1;
    for (uint32_t f = 0; f < kFrames; f++) {
        const double t = double(f) / kRate;
        noise = noise * 1664525u + 1013904223u;
        const double n = double(int32_t(noise)) / 2147483648.0;
        const double chord = sin(2 * M_PI * 261.6 * t) + sin(2 * M_PI * 329.6 * t) + sin(2 * M_PI * 392.0 * t);
        const double bass = sin(2 * M_PI * (55.0 + 10 * int(t) % 4) * t);
        uint8_t s[4];
        wrLE16(s, uint16_t(int16_t(lrint(4000 * chord + 6000 * bass + 300 * n))));
        wrLE16(s + 2, uint16_t(int16_t(lrint(4000 * chord - 6000 * bass - 300 * n))));
        wave.insert(wave.end(), s, s + 4);
    }
    return wave;
}

const Files &files() {
    static Files f = [] {
        Files made;
        static tHostServices hs;
        stdInitServices(&hs);
        hs.statusPrint = quiet;
        stdStartup(&hs);
        const Bytes wave = soundFile();
        made.image.resize(size_t(AudioLib_GetCompressedFileBufferBound(wave.data(), uint32_t(wave.size()))));
        AudioLib_ResetCompressor();
        made.image.resize(AudioLib_CompressFileBuffer(made.image.data(), uint32_t(made.image.size()), wave.data(),
                                                      uint32_t(wave.size())));
        made.decodedSize = AudioLib_GetUncompressedFileBufferSize(made.image.data(), uint32_t(made.image.size()));
        Bytes decoded(made.decodedSize);
        AudioLib_UncompressFileBuffer(decoded.data(), made.decodedSize, made.image.data(), uint32_t(made.image.size()));
        const std::string base = "/tmp/bench_std_file_" + std::to_string(getpid());
        made.mcmp = base + ".mcp";
        made.plain = base + ".wav";
        FILE *out = fopen(made.mcmp.c_str(), "wb");
        fwrite(made.image.data(), 1, made.image.size(), out);
        fclose(out);
        out = fopen(made.plain.c_str(), "wb");
        fwrite(decoded.data(), 1, decoded.size(), out);
        fclose(out);
        return made;
    }();
    return f;
}

void removeFiles() {
    remove(files().mcmp.c_str());
    remove(files().plain.c_str());
}

void readSequential(benchmark::State &state, const std::string &path) {
    std::vector<uint8_t> buf(kRead);
    for (auto _ : state) {
        tHostFile f = stdFileOpen(path.c_str(), "rb");
        int64_t total = 0;
        int n;
        while ((n = stdFileRead(f, buf.data(), kRead)) > 0) total += n;
        stdFileClose(f);
        if (total != files().decodedSize) state.SkipWithError("short read");
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * files().decodedSize);
}

void readRandom(benchmark::State &state, const std::string &path) {
    std::vector<uint8_t> buf(kRead);
    const uint32_t reads = files().decodedSize / kRead;
    for (auto _ : state) {
        tHostFile f = stdFileOpen(path.c_str(), "rb");
        uint32_t seed = 12345;
        for (uint32_t i = 0; i < reads; i++) {
            seed = seed * 1664525u + 1013904223u;
            stdFseek(f, int32_t((seed >> 4) % (files().decodedSize - kRead)), 0);
            stdFileRead(f, buf.data(), kRead);
        }
        stdFileClose(f);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * reads * kRead);
}

void BM_DecodeWholeFile(benchmark::State &state) {
    const Files &f = files();
    Bytes out(f.decodedSize);
    for (auto _ : state) {
        AudioLib_UncompressFileBuffer(out.data(), f.decodedSize, f.image.data(), uint32_t(f.image.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.decodedSize);
}
void BM_McmpSequential4K(benchmark::State &state) { readSequential(state, files().mcmp); }
void BM_PlainSequential4K(benchmark::State &state) { readSequential(state, files().plain); }
void BM_McmpRandom4K(benchmark::State &state) { readRandom(state, files().mcmp); }
void BM_PlainRandom4K(benchmark::State &state) { readRandom(state, files().plain); }

BENCHMARK(BM_DecodeWholeFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_McmpSequential4K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSequential4K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_McmpRandom4K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRandom4K)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    files();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    removeFiles();
    return 0;
}
