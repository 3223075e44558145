// kwint audio lipsync: the SYNC block of a sound, its entries printed, the
// block written with -o, and a picture of the waveform with the two mouth
// tracks under it with --png.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "audiolib/audiofile.h"
#include "audiolib/lipsync.h"
#include "audiolib/mcmp.h"
#include "audiolib/vima.h"
#include "base/byteorder.h"
#include "tools/common/files.h"
#include "tools/common/options.h"
#include "tools/common/png.h"
#include "tools/common/stdfiles.h"
#include "tools/kwint_cli.h"
#include "tools/make/sound_in.h"

// Called by `kwint audio`'s subcommand table.
int kwAudioLipsync(int argc, char **argv);

namespace {

using Bytes = std::vector<uint8_t>;

// The library calls below take image sizes as 32-bit numbers. Reading with this limit keeps the
// uint32_t casts of image.size() from cutting a length short.
constexpr uint64_t kMaxImage = 0xFFFFFFFFu;
constexpr uint32_t kDefaultWindows = 30;  // below 62.5, so every entry has a 16 ms unit of its own
constexpr uint32_t kMaxWindows = 1000;
constexpr int kDefaultLevels = 128;       // all seven bits of both values
// The rate kwReadSound converts other files to.
constexpr uint32_t kConvertedRate = 22050;

void usage(FILE *out) {
    fprintf(out,
            "usage: kwint audio lipsync [--bundle FILE] IN [--rate N] [--levels C,L] [-o FILE]\n"
            "                           [--png FILE]\n"
            "\n"
            "Lip-sync data of a sound: the SYNC block the audio library makes of it,\n"
            "printed as one line per entry: the time in milliseconds, the crossing value\n"
            "(how often the sound crosses zero) and the loudness value (against the\n"
            "last second or so), both 0..127. An entry holds until the next one; the last\n"
            "closes the mouth where the analysis stopped.\n"
            "\n"
            "A 16-bit mono WAVE, AIFF, QSND or headerless file is analysed as it is, an\n"
            "MCMP file after decoding. Other 16-bit files are mixed down to mono; anything\n"
            "else libsndfile reads is converted to 16-bit mono at 22050 Hz first (with\n"
            "libsndfile and libsoxr). Each conversion is noted on stderr. IN may be a\n"
            "member of a bundle loaded with --bundle (of the library's own kinds).\n"
            "\n"
            "  --rate N        analysis windows per second, 1 to 1000 (default 30); above\n"
            "                  62 two entries may share a 16 ms time\n"
            "  --levels C,L    levels kept of the crossing and the loudness value, 1 to\n"
            "                  128 each (default 128,128; 2 gives 0 or 64, 8 the top three bits)\n"
            "  -o FILE         write the SYNC block to FILE\n"
            "  --png FILE      draw the waveform with the crossing (orange) and loudness\n"
            "                  (green) tracks under it, 1000 pixels wide, a line each second\n"
            "%s"
            "\n"
            "Exit status: 0 done, 1 a file that cannot be read, analysed or written, 2 a\n"
            "usage error.\n",
            kwBundleUsage);
}

// Returns the exit status as well as printing, so a caller can report and leave with one return
// statement.
int fail(const std::string &path, const std::string &message) {
    fprintf(stderr, "kwint audio lipsync: %s: %s\n", path.c_str(), message.c_str());
    return KWINT_EXIT_FAILED;
}

// Replaces whatever was at the path, since mode "wb" empties an existing file on opening. On
// failure the reason is in `error`.
bool writeFile(const std::string &path, const uint8_t *data, size_t size, std::string *error) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        *error = kwReason(errno);
        return false;
    }
    bool ok = fwrite(data, 1, size, f) == size;
    // fclose stands first so that the file is closed even after a short fwrite. Its result counts
    // too, because buffered bytes may reach the disk only then, and a full disk can show up here.
    ok = fclose(f) == 0 && ok;
    if (!ok) *error = "write error";
    return ok;
}

// What the parser says of an image, with the samples it really holds.
struct Sound {
    int kind = 0, littleEndian = 0;
    uint32_t rate = 0, bits = 0, channels = 0, dataLength = 0;
    const uint8_t *data = nullptr;
    uint32_t length = 0;  // sample bytes present: the stated length or what the image holds, the smaller

    // `i` counts samples, not frames, so interleaved channels must be worked into it by the
    // caller. It must stay below samples(), as nothing is checked here. `data` points into the
    // parsed image, which has to outlive this Sound and keep its buffer.
    int16_t sample(uint64_t i) const {
        const uint8_t *p = data + 2 * i;
        return int16_t(littleEndian ? rdLE16(p) : rdBE16(p));
    }
    // Counts 16-bit samples over all channels together; an odd byte at the end is dropped, so 7
    // bytes give 3 samples.
    uint64_t samples() const { return length / 2; }
};

// Fills `s` with pointers into `image`, so it has to be called again whenever the image is swapped
// or replaced. On false, callers fetch the cause from AudioLib_last_reason().
bool parseSound(const Bytes &image, Sound *s) {
    s->data = AudioLib_ParseWaveFileHeader(image.data(), uint32_t(image.size()), &s->kind, &s->rate, &s->bits,
                                           &s->channels, &s->littleEndian, &s->dataLength);
    if (!s->data) return false;
    const uint64_t available = uint64_t(image.data() + image.size() - s->data);
    // Takes the smaller of the two, so sample() stays inside the image when a file is cut short: a
    // header stating 1000 bytes with 600 present gives 600.
    s->length = uint32_t(s->dataLength < available ? s->dataLength : available);
    return true;
}

bool isMcmp(int kind) { return kind == AUDIOLIB_KIND_WAVE_MCMP || kind == AUDIOLIB_KIND_QSND_MCMP; }
bool isHeaderless(int kind) { return kind == AUDIOLIB_KIND_RAW_LE || kind == AUDIOLIB_KIND_RAW_BE; }

// A WAVE image of 16-bit mono samples.
Bytes monoWave(const std::vector<int16_t> &samples, uint32_t rate) {
    // The header's size is known only once it is made, so the buffer starts at the largest size,
    // shrinks to what the call returned and then grows by the sample bytes.
    Bytes image(AUDIOLIB_MAX_HEADER_SIZE);
    const uint32_t length = uint32_t(samples.size() * 2);
    image.resize(AudioLib_CreateWaveFileHeader(image.data(), AUDIOLIB_KIND_WAVE, rate, 16, 1, length));
    const size_t at = image.size();
    image.resize(at + length);
    // Written byte by byte as little-endian, the order WAVE uses, whatever the order of the host.
    for (size_t i = 0; i < samples.size(); i++) wrLE16(&image[at + 2 * i], uint16_t(samples[i]));
    return image;
}

// 16-bit samples of any channel count, averaged to one channel.
std::vector<int16_t> mixDown(const Sound &s) {
    // Needs at least one channel, which monoImage checks or the parser supplies. An incomplete
    // last frame is dropped: 7 samples in 2 channels make 3 frames.
    const uint64_t frames = s.samples() / s.channels;
    std::vector<int16_t> mono(frames);
    for (uint64_t f = 0; f < frames; f++) {
        int64_t sum = 0;
        for (uint32_t c = 0; c < s.channels; c++) sum += s.sample(f * s.channels + c);
        // An average of 16-bit values fits 16 bits again, while their sum may not, hence the wide
        // `sum`. The division rounds towards zero: -3 and 0 give -1.
        mono[f] = int16_t(sum / int64_t(s.channels));
    }
    return mono;
}

// The image the generator is to analyse: `image` itself when the library
// takes it as it is, else a 16-bit mono WAVE image made of it. `note` tells
// what was done to it ("" when nothing).
bool monoImage(const std::string &path, Bytes *image, std::string *note, std::string *error) {
    // The order of attempts matters. MCMP is unpacked first, then 16-bit files with a real header
    // are taken, then libsndfile gets its try, and the guess at a headerless layout comes last.
    Sound s;
    bool known = parseSound(*image, &s);
    // Kept now, before later library calls can leave a different reason; it goes into the
    // libsndfile note or the final error message.
    std::string why = known ? "" : AudioLib_last_reason();
    if (known && isMcmp(s.kind)) {
        const uint32_t size = AudioLib_GetUncompressedFileBufferSize(image->data(), uint32_t(image->size()));
        Bytes restored(size);
        // A size of zero already means failure, so the decoder is not called then. A result other
        // than zero from the decoder is a failure as well.
        if (!size || AudioLib_UncompressFileBuffer(restored.data(), size, image->data(), uint32_t(image->size()))) {
            *error = std::string("damaged MCMP file (") + AudioLib_last_reason() + ")";
            return false;
        }
        // After the swap `s.data` still points at the coded bytes, now owned by `restored` and
        // freed at the end of this block. The new parse makes `s` describe the decoded file
        // instead.
        image->swap(restored);
        known = parseSound(*image, &s);
        if (!known) {
            *error = std::string("MCMP file around a sound this library does not know (") + AudioLib_last_reason() + ")";
            return false;
        }
    }
    // Files with a header the library reads, of 16-bit samples.
    if (known && !isHeaderless(s.kind) && s.bits == 16 && s.channels >= 1) {
        // Mono is left untouched and the note stays empty, also when it came out of an MCMP file.
        if (s.channels == 1) return true;
        char buf[160];
        // The mixing below reads through `s` from the old image. That works because the new image
        // is complete before it is assigned over the old one.
        snprintf(buf, sizeof buf, "16-bit, %" PRIu32 " channels at %" PRIu32 " Hz, mixed down to mono", s.channels,
                 s.rate);
        *note = buf;
        *image = monoWave(mixDown(s), s.rate);
        return true;
    }
    // Anything libsndfile reads, converted as movie making converts sound.
    std::vector<int16_t> stereo;
    std::string sndfileError;
    // Tried before the headerless guess is accepted, so that a format libsndfile recognises is not
    // analysed as raw samples. It reads from the path, not from `image`.
    if (kwReadSound(path, &stereo, &sndfileError)) {
        // The samples come as interleaved left and right pairs, so the frame count is half the
        // size.
        std::vector<int16_t> mono(stereo.size() / 2);
        // The sum is taken in 32 bits: 32767 + 32767 is 65534, which would not fit 16 bits, and
        // half of it is 32767 again.
        for (size_t i = 0; i < mono.size(); i++) mono[i] = int16_t((int32_t(stereo[2 * i]) + stereo[2 * i + 1]) / 2);
        char buf[200];
        if (known)
            snprintf(buf, sizeof buf, "%" PRIu32 "-bit, %" PRIu32 " channel%s at %" PRIu32 " Hz", s.bits, s.channels,
                     s.channels == 1 ? "" : "s", s.rate);
        else
            snprintf(buf, sizeof buf, "not a file of the library's kinds (%s)", why.c_str());
        *note = std::string(buf) + "; read with libsndfile and converted to 16-bit mono at " +
                std::to_string(kConvertedRate) + " Hz";
        *image = monoWave(mono, kConvertedRate);
        return true;
    }
    // Headerless 16-bit PCM, as the library guesses its layout.
    if (known && isHeaderless(s.kind)) {
        // The mono image needs no header added, since the library's own parser arrives at the same
        // layout when it is handed the image again.
        if (s.channels == 1) {
            *note = std::string("headerless, taken as 16-bit ") + (s.littleEndian ? "little" : "big") +
                    "-endian mono at " + std::to_string(s.rate) + " Hz";
            return true;
        }
        *note = std::string("headerless, taken as 16-bit ") + (s.littleEndian ? "little" : "big") + "-endian, " +
                std::to_string(s.channels) + " channels at " + std::to_string(s.rate) + " Hz, mixed down to mono";
        *image = monoWave(mixDown(s), s.rate);
        return true;
    }
    *error = known ? std::to_string(s.bits) + "-bit samples in " + std::to_string(s.channels) +
                         " channels, which neither the library nor libsndfile reads as 16-bit sound"
                   : "not a sound file (" + why + "; " + sndfileError + ")";
    // Reached when each attempt has failed. A file the parser knew is described by its bits and
    // channels, another by the reasons of both readers.
    return false;
}

// One decoded SYNC entry: a start time in milliseconds, always a multiple of 16, and two values of
// 0 to 127.
struct Entry {
    uint32_t ms;
    uint8_t crossing, loudness;
};

// The entry count is big-endian at byte 4, while the entries themselves are little-endian. The
// count is taken from the block as it stands, so the block must really hold that many entries.
std::vector<Entry> entriesOf(const Bytes &block) {
    std::vector<Entry> out;
    const uint32_t count = rdBE32(block.data() + 4);
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t e = rdLE32(block.data() + AUDIOLIB_SYNC_HEADER_SIZE + AUDIOLIB_SYNC_ENTRY_SIZE * i);
        // The upper 16 bits are the time in 16 ms units, the two lower bytes hold seven bits each.
        // For example 0x003F2A15 is 63 units or 1008 ms, crossing 42, loudness 21.
        out.push_back({(e >> 16) * 16, uint8_t((e >> 8) & 0x7F), uint8_t(e & 0x7F)});
    }
    return out;
}

// The picture: the waveform (min and max of each column), then the crossing
// and the loudness track as bars of the highest value each column shows.
enum : uint8_t { kBack, kFrame, kTick, kWave, kCentre, kCrossing, kLoudness };

// Stacks three bands of 200, 100 and 100 rows with 8 rows of margin around them, 432 rows in all.
// Later drawing covers earlier, so ticks, frames and the centre line come before the waveform and
// bars.
bool drawPng(const std::string &path, const Sound &s, const std::vector<Entry> &entries, std::string *error) {
    constexpr int W = 1000, kMargin = 8, kWaveH = 200, kTrackH = 100;
    constexpr int kWaveTop = kMargin, kCrossTop = kWaveTop + kWaveH + kMargin,
                  kLoudTop = kCrossTop + kTrackH + kMargin, H = kLoudTop + kTrackH + kMargin;
    // One byte per pixel, an index into the palette set up below.
    std::vector<uint8_t> px(size_t(W) * H, kBack);
    uint8_t palette[768] = {};
    auto colour = [&palette](int i, uint8_t r, uint8_t g, uint8_t b) {
        palette[3 * i] = r;
        palette[3 * i + 1] = g;
        palette[3 * i + 2] = b;
    };
    colour(kBack, 255, 255, 255);
    colour(kFrame, 160, 160, 160);
    colour(kTick, 225, 225, 225);
    colour(kWave, 30, 60, 150);
    colour(kCentre, 190, 190, 210);
    colour(kCrossing, 230, 130, 20);
    colour(kLoudness, 40, 160, 60);
    // Clips to the picture, so the helpers built on it need no bounds checks of their own.
    auto put = [&px](int x, int y, uint8_t c) {
        if (x >= 0 && x < W && y >= 0 && y < H) px[size_t(y) * W + x] = c;
    };
    // Both ends are included, and they may come in either order.
    auto vline = [&put](int x, int y0, int y1, uint8_t c) {
        if (y0 > y1) std::swap(y0, y1);
        for (int y = y0; y <= y1; y++) put(x, y, c);
    };
    // The lines lie one row outside the band on each side, where the waveform and the bars do not
    // reach.
    auto frame = [&](int top, int height) {
        for (int x = 0; x < W; x++) {
            put(x, top - 1, kFrame);
            put(x, top + height, kFrame);
        }
    };

    // The time axis covers the sound, or the analysis if that ran longer.
    const uint64_t samples = s.samples();
    uint64_t totalMs = s.rate ? samples * 1000 / s.rate : 0;
    if (!entries.empty() && entries.back().ms > totalMs) totalMs = entries.back().ms;
    // Keeps the divisions by totalMs below from dividing by zero for an empty sound or a rate of
    // zero.
    if (totalMs == 0) totalMs = 1;

    for (int second = 1; uint64_t(second) * 1000 < totalMs; second++) {
        // With 2500 ms over 1000 columns, seconds 1 and 2 land on columns 400 and 800.
        const int x = int(uint64_t(second) * 1000 * W / totalMs);
        for (int y = kWaveTop; y < H - kMargin; y++) put(x, y, kTick);
    }
    frame(kWaveTop, kWaveH);
    frame(kCrossTop, kTrackH);
    frame(kLoudTop, kTrackH);
    const int centre = kWaveTop + kWaveH / 2;
    for (int x = 0; x < W; x++) put(x, centre, kCentre);

    // Maps a sample to a row inside the band, louder positive values higher up: 32767 gives row 1
    // of the band, 0 row 99 and -32768 row 198.
    auto waveY = [](int v) { return kWaveTop + kWaveH / 2 - 1 - int(int64_t(v) * (kWaveH / 2 - 1) / 32768); };
    // Kept apart from totalMs, which may be longer; columns past the end of the sound stay without
    // a waveform.
    const uint64_t soundMs = s.rate ? samples * 1000 / s.rate : 0;
    for (int x = 0; x < W; x++) {
        const uint64_t t0 = uint64_t(x) * totalMs / W, t1 = uint64_t(x + 1) * totalMs / W;
        if (t0 >= soundMs) break;
        // Turns the column's time span into a range of samples. For 10 s at 22050 Hz, column 0
        // covers 0 to 10 ms, samples 0 to 219.
        uint64_t first = t0 * s.rate / 1000, last = t1 * s.rate / 1000;
        if (last > samples) last = samples;
        // In a short sound several columns can fall within one millisecond and get an empty range.
        // Each then shows one sample, so the waveform has no gaps.
        if (last <= first) last = first + 1;
        if (first >= samples) break;
        int lo = 32767, hi = -32768;
        for (uint64_t i = first; i < last; i++) {
            const int v = s.sample(i);
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        vline(x, waveY(hi), waveY(lo), kWave);
    }

    // Entry i holds from its time to the next entry's.
    size_t e = 0;
    // `e` only moves forward, which relies on the entries being in order of time. It stops at the
    // last entry that has started by the column's left edge.
    for (int x = 0; x < W && !entries.empty(); x++) {
        const uint64_t t0 = uint64_t(x) * totalMs / W, t1 = uint64_t(x + 1) * totalMs / W;
        while (e + 1 < entries.size() && entries[e + 1].ms <= t0) e++;
        int crossing = 0, loudness = 0;
        // Takes the entry in force at the left edge and those starting within the column. If a
        // column spans 500 to 600 ms, entries at 480, 512, 544 and 576 count, and the highest of
        // each value is drawn.
        for (size_t i = e; i < entries.size() && (i == e || entries[i].ms < t1); i++) {
            crossing = entries[i].crossing > crossing ? entries[i].crossing : crossing;
            loudness = entries[i].loudness > loudness ? entries[i].loudness : loudness;
        }
        // Scales 127 to the full 100 rows; 64 gives 50, and 1 rounds down to no bar at all.
        const int hc = crossing * kTrackH / 127, hl = loudness * kTrackH / 127;
        if (hc) vline(x, kCrossTop + kTrackH - hc, kCrossTop + kTrackH - 1, kCrossing);
        if (hl) vline(x, kLoudTop + kTrackH - hl, kLoudTop + kTrackH - 1, kLoudness);
    }
    return kwWritePngIndexed(path, px.data(), W, H, palette, error);
}

// The target that takeLevels fills through the --levels option; without the option both keep the
// default.
struct Levels {
    int crossing = kDefaultLevels, loudness = kDefaultLevels;
};

bool takeLevels(const tKwOption *o, const char *value) {
    const char *comma = strchr(value, ',');
    if (!comma) return false;
    const std::string c(value, comma), l(comma + 1);
    int64_t a, b;
    // Both numbers are parsed before either is stored, so a refused value leaves the levels as
    // they were.
    if (!kwParseInt(c.c_str(), 1, 128, 10, &a) || !kwParseInt(l.c_str(), 1, 128, 10, &b)) return false;
    auto *levels = static_cast<Levels *>(o->target);
    levels->crossing = int(a);
    levels->loudness = int(b);
    return true;
}

}  // namespace

// Options and bundles come first, then the input is brought to a form the generator takes,
// analysed, printed, and last written to the files asked for.
int kwAudioLipsync(int argc, char **argv) {
    uint32_t windowsPerSecond = kDefaultWindows;
    Levels levels;
    std::string outPath, pngPath;
    std::vector<const char *> files, bundles;
    tKwCommandLine line;
    line.command = "audio lipsync";
    line.usage = usage;
    line.options = {kwMessages(kwInt("--rate", &windowsPerSecond, 1, kMaxWindows, 10), nullptr,
                               "kwint {cmd}: {name} needs a number of windows per second, {lo} to {hi}"),
                    kwMessages(kwCustom("--levels", true, &levels, takeLevels), nullptr,
                               "kwint {cmd}: {name} needs two level counts C,L, each 1 to 128"),
                    kwText("-o", &outPath), kwText("--png", &pngPath), kwBundleOption(&bundles)};
    line.positional = &files;
    line.maxPositional = 1;
    line.tooMany = "kwint {cmd}: one sound file at a time";
    int status;
    if (!kwParseOptions(line, argc, argv, &status)) return status;
    // Has to come before the input is read, since IN may name a member of one of these bundles.
    if ((status = kwLoadBundles("audio lipsync", bundles)) != 0) return status;
    // maxPositional caps the number of files from above; this catches a command line without any.
    if (files.size() != 1) {
        usage(stderr);
        return KWINT_EXIT_USAGE;
    }
    const std::string in = files[0];

    Bytes image;
    std::string error, note;
    // As stored (an MCMP file is decoded below), from a loaded bundle or loose.
    if (!kwStdReadFile(in.c_str(), false, &image, &error, kMaxImage)) return fail(in, error);
    if (!monoImage(in, &image, &note, &error)) return fail(in, error);
    // Goes to stderr so that standard output holds nothing but the entries and their heading
    // lines.
    if (!note.empty()) fprintf(stderr, "kwint audio lipsync: %s: %s\n", in.c_str(), note.c_str());

    // The buffer has to be allocated before the block is made, so the library is first asked for
    // an upper bound. Zero means that the sound cannot be analysed.
    const uint64_t bound = AudioLib_GetLipSynchBlockBound(image.data(), uint32_t(image.size()), windowsPerSecond);
    if (!bound) return fail(in, std::string("no lip-sync data (") + AudioLib_last_reason() + ")");
    Bytes block(static_cast<size_t>(bound));
    const uint32_t n = AudioLib_GenerateLipSynchBlock(block.data(), uint32_t(block.size()), image.data(),
                                                      uint32_t(image.size()), windowsPerSecond, levels.crossing,
                                                      levels.loudness);
    if (!n) return fail(in, std::string("no lip-sync data (") + AudioLib_last_reason() + ")");
    // Cuts the buffer from the bound to the bytes really made, so that -o does not write the
    // unused rest.
    block.resize(n);

    // Parsed afresh because monoImage may have replaced the image. The rate and samples printed
    // and drawn are therefore those of the sound analysed, not of the file as given.
    Sound s;
    parseSound(image, &s);
    const std::vector<Entry> entries = entriesOf(block);
    printf("# %s: %" PRIu32 " Hz, %.3f s; %" PRIu32 " windows per second, levels %d,%d; %zu entries\n", in.c_str(),
           s.rate, s.rate ? double(s.samples()) / s.rate : 0.0, windowsPerSecond, levels.crossing, levels.loudness,
           entries.size());
    printf("# time_ms crossing loudness\n");
    for (const Entry &e : entries) printf("%" PRIu32 " %u %u\n", e.ms, unsigned(e.crossing), unsigned(e.loudness));

    // The entries are already printed by now, so a failed write costs the file but not the
    // listing. It also ends the command before the picture is drawn.
    if (!outPath.empty() && !writeFile(outPath, block.data(), block.size(), &error)) return fail(outPath, error);
    if (!pngPath.empty() && !drawPng(pngPath, s, entries, &error)) {
        fprintf(stderr, "kwint audio lipsync: %s\n", error.c_str());
        return KWINT_EXIT_FAILED;
    }
    return KWINT_EXIT_OK;
}
