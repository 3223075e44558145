// VIMA speed on one minute of 22,050 Hz stereo music made here (chords with
// a bass line and a little percussion), compressed and decompressed, beside
// a memcpy of the same bytes in the same run. Before the timings it prints
// the round trip's signal-to-noise ratio on that music, on a held chord and,
// when espeak-ng and sox are installed, on speech.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "audiolib/audiofile.h"
#include "audiolib/vima.h"
#include "base/byteorder.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kRate = 22050;
constexpr uint32_t kSeconds = 60;
constexpr uint32_t kFrames = kRate * kSeconds;

// Equal temperament: 12 semitones double the frequency. For example, -9 gives 440 * 2^(-0.75),
// about 261.6 Hz, the C below A4.
double noteHz(int semitonesFromA4) { return 440.0 * pow(2.0, semitonesFromA4 / 12.0); }

// Little-endian stereo PCM: a four-chord progression, two seconds a chord,
// with plucked envelopes, a bass note, and a noise hat on every beat.
Bytes music() {
    // Each row holds semitone offsets from A4, root first. The bass line depends on that order,
    // since it takes element 0.
    static const int kChords[4][3] = {{-9, -5, -2}, {-4, 0, 3}, {-7, -3, 0}, {-2, 2, 5}};
    Bytes pcm(size_t(kFrames) * 4);
    // The fixed seed makes the noise, and so the whole signal, the same in every run.
    uint32_t noise = 1;
    for (uint32_t f = 0; f < kFrames; f++) {
        const double t = double(f) / kRate;
        // The progression wraps every eight seconds: at t = 9, int(4.5) % 4 is 0, the first chord
        // again.
        const int chord = int(t / 2) % 4;
        const double beat = fmod(t, 0.5);
        double left = 0, right = 0;
        for (int v = 0; v < 3; v++) {
            const double hz = noteHz(kChords[chord][v]);
            const double tone = sin(2 * kPi * hz * t) + 0.3 * sin(4 * kPi * hz * t);
            // The decay restarts with each chord change and has fallen to exp(-6), about 0.002, by
            // the end of the two seconds.
            const double env = exp(-3 * fmod(t, 2.0));
            // The root is weaker on the right and the top note on the left, so the two channels
            // carry different signals.
            left += (v == 2 ? 0.6 : 1.0) * env * tone;
            right += (v == 0 ? 0.6 : 1.0) * env * tone;
        }
        // The root two octaves down: -9 - 24 = -33 semitones, about 65.4 Hz. It is struck again
        // every half second.
        const double bass = 1.2 * sin(2 * kPi * noteHz(kChords[chord][0] - 24) * t) * exp(-4 * beat);
        noise = noise * 1664525u + 1013904223u;
        // The 32-bit noise, read as signed, scales to -1 up to just under 1. The steep decay
        // leaves about 5% of it after 50 ms.
        const double hat = (double(int32_t(noise)) / 2147483648.0) * exp(-60 * beat) * 0.5;
        // The sum cannot leave the int16_t range: chord at most 2.6 * 1.3 = 3.38, bass 1.2 and hat
        // 0.5 make 5.08, or 25,400 after scaling. Raising a level means checking this bound again.
        wrLE16(&pcm[4 * size_t(f)], uint16_t(int16_t(lrint(5000 * (left + bass + hat)))));
        wrLE16(&pcm[4 * size_t(f) + 2], uint16_t(int16_t(lrint(5000 * (right + bass - hat)))));
    }
    return pcm;
}

// Mono PCM of one held chord (C major, three partials a note), ten seconds.
Bytes heldChord() {
    Bytes pcm(size_t(kRate) * 10 * 2);
    for (size_t f = 0; f < pcm.size() / 2; f++) {
        const double t = double(f) / kRate;
        double v = 0;
        for (int n : {-9, -5, -2})
            for (int h = 1; h <= 3; h++) v += sin(2 * kPi * noteHz(n) * h * t) / h;
        // Three partials weighted 1/h peak at about 1.44 a note, so three notes reach at most
        // about 26,000, inside the int16_t range.
        wrLE16(&pcm[2 * f], uint16_t(int16_t(lrint(6000 * v))));
    }
    return pcm;
}

// Built on the first call and kept, so the report and the benchmarks all work on the same bytes.
// main runs report() first, which keeps the synthesis out of the timings.
const Bytes &source() {
    static const Bytes pcm = music();
    return pcm;
}

Bytes compressed(const Bytes &pcm, int channels) {
    // The buffer starts at the library's bound for this input and is cut below to the size the
    // compressor returns.
    Bytes block(size_t(AudioLib_GetCompressBound(pcm.size(), channels)));
    AudioLib_ResetCompressor();
    // The compressor runs before the resize takes effect, so it writes into the full-size buffer;
    // shrinking then keeps the bytes at the front.
    block.resize(AudioLib_CompressBlock(block.data(), pcm.data(), uint32_t(pcm.size()), channels));
    return block;
}

// Signal-to-noise ratio of a VIMA round trip, in decibels.
double roundTripSnr(const Bytes &pcm, int channels) {
    Bytes block = compressed(pcm, channels);
    Bytes out(pcm.size());
    AudioLib_UncompressBlock(out.data(), block.data(), uint32_t(block.size()), uint32_t(out.size()));
    double signal = 0, noise = 0;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        // The source is read as little-endian, the decoded sample in the machine's own byte order.
        int16_t a = rdLE16s(&pcm[i]);
        int16_t b;
        memcpy(&b, &out[i], 2);
        signal += double(a) * a;
        noise += (double(a) - b) * (double(a) - b);
    }
    // Without any difference the ratio would divide by zero, so an exact round trip reports
    // infinity. Noise with a thousandth of the signal's energy gives 30 dB.
    return noise > 0 ? 10 * log10(signal / noise) : INFINITY;
}

// Speech from espeak-ng, made 16-bit mono at 22,050 Hz by sox; empty when
// either is missing.
Bytes speech() {
    if (system("command -v espeak-ng >/dev/null 2>&1 && command -v sox >/dev/null 2>&1") != 0) return {};
    // A writable array, because mkstemp replaces the X characters in place.
    char path[] = "/tmp/bench_vima_speech_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return {};
    // Only the reserved name is needed; sox opens the path itself.
    close(fd);
    const std::string cmd = std::string("espeak-ng --stdout 'The quick brown fox jumps over the lazy dog. "
                                        "She sells sea shells by the sea shore, and the shells she sells are "
                                        "surely sea shells.' 2>/dev/null | sox -q -t wav - -t wav -r 22050 "
                                        "-c 1 -b 16 -e signed-integer ") + path;
    Bytes file;
    // A shell pipeline returns the status of its last command, so this tests sox. On failure
    // nothing is read and the vector stays empty.
    if (system(cmd.c_str()) == 0)
        if (FILE *f = fopen(path, "rb")) {
            uint8_t buf[65536];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0) file.insert(file.end(), buf, buf + n);
            fclose(f);
        }
    // Removed whether or not the conversion worked.
    remove(path);
    uint32_t bits = 0, channels = 0, length = 0;
    const uint8_t *data = AudioLib_ParseWaveFileHeader(file.data(), uint32_t(file.size()), nullptr, nullptr, &bits,
                                                       &channels, nullptr, &length);
    // The caller measures these bytes as one channel of 16-bit samples, so other layouts are
    // refused.
    if (!data || bits != 16 || channels != 1) return {};
    // The header may claim more data than the file holds; the copy below must stop at the file's
    // end.
    length = std::min<uint32_t>(length, uint32_t(file.data() + file.size() - data));
    return Bytes(data, data + length);
}

void report() {
    printf("VIMA round trip, signal-to-noise ratio:\n");
    printf("  music (the benchmark's minute, stereo): %.1f dB\n", roundTripSnr(source(), 2));
    printf("  held chord (C major, mono):             %.1f dB\n", roundTripSnr(heldChord(), 1));
    Bytes words = speech();
    if (words.empty())
        printf("  speech: not measured (espeak-ng or sox is not installed)\n");
    else
        printf("  speech (espeak-ng, %.1f s, mono):        %.1f dB\n", double(words.size()) / 2 / kRate,
               roundTripSnr(words, 1));
    Bytes block = compressed(source(), 2);
    // Bits a sample are compressed bits over 16-bit samples: a block a quarter of the source's
    // size would show 4.00.
    printf("  music compressed to %zu of %zu bytes (%.2f bits a sample)\n\n", block.size(), source().size(),
           8.0 * double(block.size()) / double(source().size() / 2));
    fflush(stdout);
}

// Called after the timing loop, when the iteration count is final. kIsRate divides each total by
// the measured time.
void setCounters(benchmark::State &state) {
    const double iterations = double(state.iterations());
    state.counters["samples_per_second"] =
        benchmark::Counter(iterations * kFrames * 2, benchmark::Counter::kIsRate);
    // Each iteration handles 60 seconds of music, so one taking 20 ms shows 3000.
    state.counters["x_real_time"] = benchmark::Counter(iterations * kSeconds, benchmark::Counter::kIsRate);
    // Counts PCM bytes in all three benchmarks, even where compressed data is the input, so their
    // throughputs compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source().size()));
}

void BM_Memcpy(benchmark::State &state) {
    const Bytes &pcm = source();
    Bytes out(pcm.size());
    for (auto _ : state) {
        memcpy(out.data(), pcm.data(), pcm.size());
        // Together with ClobberMemory this makes the copy count as used, so the optimizer cannot
        // drop it.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setCounters(state);
}

void BM_Compress(benchmark::State &state) {
    const Bytes &pcm = source();
    Bytes block(size_t(AudioLib_GetCompressBound(pcm.size(), 2)));
    for (auto _ : state) {
        // Reset inside the loop, as in compressed(), so that every pass repeats the same work; its
        // cost is part of the timing.
        AudioLib_ResetCompressor();
        benchmark::DoNotOptimize(AudioLib_CompressBlock(block.data(), pcm.data(), uint32_t(pcm.size()), 2));
        benchmark::ClobberMemory();
    }
    setCounters(state);
}

void BM_Uncompress(benchmark::State &state) {
    const Bytes &pcm = source();
    // Compressed once before the loop, so only decompression is timed.
    const Bytes block = compressed(pcm, 2);
    Bytes out(pcm.size());
    for (auto _ : state) {
        AudioLib_UncompressBlock(out.data(), block.data(), uint32_t(block.size()), uint32_t(out.size()));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setCounters(state);
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Uncompress)->Unit(benchmark::kMillisecond);

}  // namespace

// Initialize takes out the library's own flags first; anything left over ends the program before
// the slow report is made.
int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    report();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
