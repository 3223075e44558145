// kwint audio: sound files as the audio library sees them. `info` describes
// them, `decode` turns any kind it knows into a standard WAV, `encode` makes
// an MCMP file, `restore` gives an MCMP file's original back.
#include <sndfile.h>
#include <soxr.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "audiolib/audiofile.h"
#include "audiolib/mcmp.h"
#include "audiolib/vima.h"
#include "base/byteorder.h"
#include "tools/common/options.h"
#include "tools/common/stdfiles.h"
#include "tools/kwint_cli.h"

// `kwint audio lipsync` (tools/audio_lipsync.cpp).
int kwAudioLipsync(int argc, char **argv);

namespace {

using Bytes = std::vector<uint8_t>;

// Files the library handles are whole images with 32-bit lengths.
constexpr uint64_t kMaxImage = 0xFFFFFFFFu;
// Sound longer than this gets progress lines on a terminal.
constexpr double kLongSeconds = 60;
// Limits both the --rate option and the rate of files opened through libsndfile.
constexpr uint32_t kMinRate = 1000, kMaxRate = 768000;

// Shared by the subcommands here as the text their option parser prints; the caller picks the
// stream.
void usage(FILE *out) {
    fprintf(out,
            "usage: kwint audio info [--bundle FILE] FILE...\n"
            "       kwint audio decode IN OUT.wav\n"
            "       kwint audio encode [--rate HZ] IN OUT\n"
            "       kwint audio restore IN.mcmp OUT\n"
            "       kwint audio lipsync IN [--rate N] [--levels C,L] [-o FILE] [--png FILE]\n"
            "\n"
            "Sound files as the audio library knows them: RIFF WAVE, AIFF, QSND,\n"
            "headerless 16-bit PCM (layout guessed) and MCMP files holding a WAVE or\n"
            "QSND file with its samples in VIMA blocks.\n"
            "\n"
            "  info      kind, rate, bits, channels, byte order, data length and\n"
            "            duration; for MCMP files the block table. --bundle FILE\n"
            "            loads a bundle first (repeatable): FILE may then name a member\n"
            "  decode    any of these kinds, MCMP included, to a standard WAV file (other\n"
            "            files libsndfile reads are converted to 16-bit PCM, with a note)\n"
            "  encode    a sound file to an MCMP file. A 16-bit mono or stereo WAVE or\n"
            "            QSND file is coded as it is; anything else libsndfile reads\n"
            "            (AIFF, FLAC, Ogg, 8-bit WAV, ...) is first converted to 16-bit\n"
            "            PCM WAV at its own rate, or at --rate HZ (resampled with libsoxr)\n"
            "  restore   the file an MCMP file was made from: its header byte for byte,\n"
            "            its samples as VIMA decodes them\n"
            "  lipsync   the lip-sync (SYNC) data of a sound: its entries, the block\n"
            "            with -o, a picture with --png (kwint audio lipsync --help)\n"
            "\n"
            "Exit status: 0 done, 1 a file that cannot be read or written, 2 a usage error.\n");
}

// Silent when stderr goes to a file or pipe, so logs do not fill with progress lines.
bool progressWanted(double seconds) { return seconds >= kLongSeconds && isatty(fileno(stderr)); }

void progress(const char *cmd, const char *what, double seconds) {
    fprintf(stderr, "kwint audio %s: %s %.1f s of sound...\n", cmd, what, seconds);
}

// Returns the exit status, so the run functions can report and leave in one statement; infoOne
// uses it for the message alone.
int fail(const char *cmd, const std::string &path, const std::string &message) {
    fprintf(stderr, "kwint audio %s: %s: %s\n", cmd, path.c_str(), message.c_str());
    return KWINT_EXIT_FAILED;
}

// Reads in pieces until the end without asking for a size beforehand, so input that has no known
// length works too.
bool readFile(const std::string &path, Bytes *out, std::string *error) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        *error = strerror(errno);
        return false;
    }
    out->clear();
    uint8_t buf[1 << 16];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        // Checked before the piece is added, so `out` never grows past what a 32-bit length can
        // state.
        if (out->size() + n > kMaxImage) {
            fclose(f);
            *error = "larger than 4 GiB, more than the library's files hold";
            return false;
        }
        out->insert(out->end(), buf, buf + n);
    }
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart, and
    // has to be asked while the file is still open.
    bool bad = ferror(f);
    fclose(f);
    if (bad) *error = "read error";
    return !bad;
}

bool writeFile(const std::string &path, const uint8_t *data, size_t size, std::string *error) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        *error = strerror(errno);
        return false;
    }
    bool ok = fwrite(data, 1, size, f) == size;
    // The file is closed whatever fwrite returned. A failing fclose counts as a write error, since
    // the last buffered bytes may be written only then.
    ok = fclose(f) == 0 && ok;
    if (!ok) *error = "write error";
    return ok;
}

const char *kindName(int kind) {
    switch (kind) {
    case AUDIOLIB_KIND_RAW_LE: return "headerless 16-bit PCM, little-endian (layout guessed)";
    case AUDIOLIB_KIND_RAW_BE: return "headerless 16-bit PCM, big-endian (layout guessed)";
    case AUDIOLIB_KIND_QSND: return "QSND";
    case AUDIOLIB_KIND_QSND_MCMP: return "QSND in MCMP";
    case AUDIOLIB_KIND_WAVE: return "RIFF WAVE";
    case AUDIOLIB_KIND_WAVE_MCMP: return "RIFF WAVE in MCMP";
    case AUDIOLIB_KIND_AIFF: return "AIFF";
    default: return "not recognised";
    }
}

// For these kinds the bytes after the header are coded, so decoding has to come before any use of
// them as samples.
bool isMcmpKind(int kind) { return kind == AUDIOLIB_KIND_QSND_MCMP || kind == AUDIOLIB_KIND_WAVE_MCMP; }

// What the parser says of a file image.
struct Sound {
    // `dataLength` is what the header states and `available` what the image holds; either may be
    // the larger. `data` points into the image, so this is valid only while that buffer lives.
    int kind = 0;
    uint32_t rate = 0, bits = 0, channels = 0, dataLength = 0;
    int littleEndian = 0;
    const uint8_t *data = nullptr;
    uint64_t available = 0;  // sample bytes the image really holds after the header

    double seconds() const {
        // The product is taken in 64 bits because rate and channels come straight from the file.
        // At 44100 Hz, 16-bit stereo it is 176400, so 352800 bytes last 2 seconds.
        uint64_t perSecond = uint64_t(rate) * channels * (bits / 8);
        // A rate or channel count of zero, or fewer than 8 bits, makes perSecond zero and the
        // duration 0 instead of a division by zero.
        return perSecond ? double(dataLength) / double(perSecond) : 0;
    }
};

// Must be called again after the image is swapped or replaced. On false the cause is in
// AudioLib_last_reason(), to be fetched before other library calls.
bool parseSound(const Bytes &image, Sound *s) {
    s->data = AudioLib_ParseWaveFileHeader(image.data(), uint32_t(image.size()), &s->kind, &s->rate, &s->bits,
                                           &s->channels, &s->littleEndian, &s->dataLength);
    if (!s->data) return false;
    s->available = uint64_t(image.data() + image.size() - s->data);
    return true;
}

std::string notKnown(const char *reason) {
    return std::string("not a sound file this library knows (") + reason + ")";
}

// Walks an MCMP image's table; false with a message when it does not hold together.
struct McmpSummary {
    struct PerCodec {
        uint32_t blocks = 0;
        uint64_t stored = 0, original = 0;
    };
    // Keyed by codec name, so info lists the codecs in order of name, not in the order they occur.
    std::map<std::string, PerCodec> codecs;
    std::vector<std::tuple<std::string, uint32_t, uint32_t>> blocks;  // codec, stored, original
    uint64_t stored = 0, original = 0;
    uint16_t count = 0;
};

// Gathers what it can even from a damaged table, so that info can still show it. `problem` must be
// empty on entry, since its being empty at the end is what counts as success.
bool summariseMcmp(const Bytes &image, McmpSummary *sum, std::string *problem) {
    tMcmpImage m;
    if (audiolib_mcmp_open(image.data(), uint32_t(image.size()), &m)) {
        *problem = AudioLib_last_reason();
        return false;
    }
    sum->count = m.numBlocks;
    // 64 bits wide, so that adding up to 65535 block lengths of 32 bits cannot wrap and hide a
    // block running past the end.
    uint64_t offset = m.dataOffset;
    for (uint16_t i = 0; i < m.numBlocks; i++) {
        tMcmpBlock b = audiolib_mcmp_entry(&m, i);
        uint32_t nameLength = 0;
        const char *name = audiolib_mcmp_codec_name(&m, b.codec, &nameLength);
        // A codec number without a name still gets a key of its own, such as "#3 (unnamed)", and
        // its blocks are counted under it.
        std::string codec = name ? std::string(name, nameLength) : "#" + std::to_string(b.codec) + " (unnamed)";
        // The first use of a name creates its record with all counts at zero.
        auto &c = sum->codecs[codec];
        c.blocks++;
        c.stored += b.storedLength;
        c.original += b.uncompressedLength;
        sum->stored += b.storedLength;
        sum->original += b.uncompressedLength;
        sum->blocks.emplace_back(codec, b.storedLength, b.uncompressedLength);
        offset += b.storedLength;
        // Only the first problem is kept, while the walk goes on so that the totals cover the
        // whole table.
        if (!name && problem->empty()) *problem = "block " + std::to_string(i) + " has a codec number without a name";
        // `offset` is already the end of this block here, and may equal the file size. In a file
        // of 1000 bytes with data from 100, blocks of 500 and 450 end at 600 and 1050, so block 1
        // is reported.
        if (offset > image.size() && problem->empty())
            *problem = "block " + std::to_string(i) + " runs past the end of the file";
    }
    return problem->empty();
}

std::string ratio(uint64_t original, uint64_t stored) {
    char buf[32];
    // Nothing stored leaves no ratio to give. Otherwise 1000 bytes stored as 250 print as 4.00:1.
    if (!stored) return "-";
    snprintf(buf, sizeof buf, "%.2f:1", double(original) / double(stored));
    return buf;
}

// Prints one file; false after a message on stderr.
bool infoOne(const std::string &path) {
    Bytes image;
    std::string error;
    // As stored: a member of a loaded bundle, an MCMP file's own bytes.
    if (!kwStdReadFile(path.c_str(), false, &image, &error, kMaxImage)) {
        fail("info", path, error);
        return false;
    }
    Sound s;
    if (!parseSound(image, &s)) {
        fail("info", path, notKnown(AudioLib_last_reason()));
        return false;
    }
    printf("%s\n", path.c_str());
    printf("  kind:        %s (%d)\n", kindName(s.kind), s.kind);
    printf("  file:        %zu bytes\n", image.size());
    printf("  rate:        %" PRIu32 " Hz\n", s.rate);
    printf("  bits:        %" PRIu32 "\n", s.bits);
    printf("  channels:    %" PRIu32 "\n", s.channels);
    printf("  byte order:  %s\n", s.littleEndian ? "little-endian" : "big-endian");
    bool ok = true;
    // The stated length is compared with the bytes present only for plain files. MCMP samples are
    // stored coded, so the two are not comparable; the block walk below checks those files
    // instead.
    if (isMcmpKind(s.kind)) {
        printf("  data:        %" PRIu32 " bytes of samples, coded\n", s.dataLength);
    } else if (s.dataLength > s.available) {
        printf("  data:        %" PRIu32 " bytes stated, the file holds %" PRIu64 "\n", s.dataLength, s.available);
    } else {
        printf("  data:        %" PRIu32 " bytes\n", s.dataLength);
    }
    printf("  duration:    %.3f s\n", s.seconds());
    if (isMcmpKind(s.kind)) {
        McmpSummary sum;
        std::string problem;
        // The summary is printed before the result is acted on, so a damaged file still shows the
        // blocks found up to then.
        ok = summariseMcmp(image, &sum, &problem);
        printf("  blocks:      %u\n", unsigned(sum.count));
        for (const auto &[codec, c] : sum.codecs)
            printf("  codec %-6s %" PRIu32 " block%s, %" PRIu64 " bytes stored, %" PRIu64 " original, %s\n",
                   codec.c_str(), c.blocks, c.blocks == 1 ? "" : "s", c.stored, c.original,
                   ratio(c.original, c.stored).c_str());
        // Keeps the listing short for long sounds: of 20 blocks, 16 are listed and the rest given
        // as "4 more".
        constexpr size_t kListed = 16;
        for (size_t i = 0; i < sum.blocks.size() && i < kListed; i++)
            printf("  block %-5zu %-6s %" PRIu32 " -> %" PRIu32 " bytes\n", i, std::get<0>(sum.blocks[i]).c_str(),
                   std::get<1>(sum.blocks[i]), std::get<2>(sum.blocks[i]));
        if (sum.blocks.size() > kListed) printf("  ... %zu more blocks\n", sum.blocks.size() - kListed);
        printf("  total:       %" PRIu64 " bytes stored, %" PRIu64 " original, ratio %s\n", sum.stored,
               sum.original, ratio(sum.original, sum.stored).c_str());
        if (!ok) {
            printf("  damaged:     %s\n", problem.c_str());
            // Standard output is buffered and stderr usually is not. Flushing keeps this file's
            // description ahead of its error message when both go to the same place.
            fflush(stdout);
            fail("info", path, "damaged MCMP file: " + problem);
        }
    }
    return ok;
}

// Describes each file in turn and fails at the end if one of them failed.
int runInfo(int argc, char **argv) {
    std::vector<const char *> files;
    tKwCommandLine line;
    line.command = "audio info";
    line.usage = usage;
    line.positional = &files;
    std::vector<const char *> bundles;
    line.options.push_back(kwBundleOption(&bundles));
    int status;
    if (!kwParseOptions(line, argc, argv, &status)) return status;
    // Before the files are looked at, since their names may be those of bundle members.
    if ((status = kwLoadBundles("audio info", bundles)) != 0) return status;
    if (files.empty()) {
        usage(stderr);
        return KWINT_EXIT_USAGE;
    }
    bool ok = true;
    // infoOne stands left of && so that it runs for each file; the other way round, the first
    // failure would skip the rest.
    for (const char *f : files) ok = infoOne(f) && ok;
    return ok ? KWINT_EXIT_OK : KWINT_EXIT_FAILED;
}

// A 16-bit little-endian WAV image of interleaved samples.
Bytes waveImage(const std::vector<int16_t> &samples, uint32_t rate, uint32_t channels) {
    // Room for the longest header; the call below returns the length it really used, and the image
    // is cut to that before the samples are added.
    Bytes image(AUDIOLIB_MAX_HEADER_SIZE);
    const uint32_t dataLength = uint32_t(samples.size() * 2);
    image.resize(AudioLib_CreateWaveFileHeader(image.data(), AUDIOLIB_KIND_WAVE, rate, 16, channels, dataLength));
    size_t at = image.size();
    image.resize(at + dataLength);
    // Stores each sample as little-endian bytes whatever the host's order, as WAVE requires.
    for (size_t i = 0; i < samples.size(); i++) wrLE16(&image[at + 2 * i], uint16_t(samples[i]));
    return image;
}

// The file an MCMP image was made from; false with a message.
bool restoreImage(const Bytes &image, Bytes *out, std::string *error) {
    const uint32_t size = AudioLib_GetUncompressedFileBufferSize(image.data(), uint32_t(image.size()));
    tMcmpImage m;
    // Opening the image tells a file that is no whole MCMP file from one whose contents are
    // damaged, and supplies the block count for the next test.
    if (audiolib_mcmp_open(image.data(), uint32_t(image.size()), &m)) {
        *error = std::string("not a whole MCMP file (") + AudioLib_last_reason() + ")";
        return false;
    }
    // A size of zero is an error only if there are blocks to decode; a file without blocks may go
    // on.
    if (!size && m.numBlocks) {
        *error = std::string("damaged MCMP file (") + AudioLib_last_reason() + ")";
        return false;
    }
    out->assign(size, 0);
    // Any result other than zero is a failure, and the contents of `out` are then of no use to the
    // caller.
    if (AudioLib_UncompressFileBuffer(out->data(), size, image.data(), uint32_t(image.size()))) {
        *error = std::string("damaged MCMP file (") + AudioLib_last_reason() + ")";
        return false;
    }
    return true;
}

// Declared ahead because runDecode falls back on it. A rate of 0 keeps the file's own.
bool convertWithSndfile(const std::string &path, uint32_t rate, Bytes *wave, std::string *note,
                        std::string *error);

// A kind the parser knows is rewritten sample by sample without loss of width; an unknown one goes
// through libsndfile to 16 bits. MCMP files are unpacked first and then treated like the file they
// held.
int runDecode(int argc, char **argv) {
    std::string in, outPath;
    int status;
    if (!kwParseInOut("audio decode", usage, argc, argv, {}, &in, &outPath, &status)) return status;
    Bytes image;
    std::string error;
    if (!readFile(in, &image, &error)) return fail("decode", in, error);
    Sound s;
    if (!parseSound(image, &s)) {
        // Not a kind of the library's own: libsndfile may still read it.
        const std::string why = notKnown(AudioLib_last_reason());
        Bytes wave;
        std::string note;
        // If libsndfile fails too, the message gives the library's reason from above and not the
        // one in `error`.
        if (!convertWithSndfile(in, 0, &wave, &note, &error)) return fail("decode", in, why);
        fprintf(stderr, "kwint audio decode: %s: %s; %s\n", in.c_str(), why.c_str(), note.c_str());
        if (!writeFile(outPath, wave.data(), wave.size(), &error)) return fail("decode", outPath, error);
        return KWINT_EXIT_OK;
    }
    Bytes restored;
    if (isMcmpKind(s.kind)) {
        if (progressWanted(s.seconds())) progress("decode", "decoding", s.seconds());
        if (!restoreImage(image, &restored, &error)) return fail("decode", in, error);
        // The swap makes `image` the decoded file, but `s.data` still points into the coded one.
        // The parse that follows brings kind, layout and pointer up to date.
        image.swap(restored);
        if (!parseSound(image, &s)) return fail("decode", in, notKnown(AudioLib_last_reason()));
    }
    const uint32_t sampleBytes = s.bits / 8;
    // Whole bytes only, so 8, 16, 24 and 32 bits pass. This also keeps frameBytes below from being
    // zero.
    if (s.bits == 0 || s.bits % 8 || s.bits > 32) return fail("decode", in, std::to_string(s.bits) + "-bit samples cannot be decoded");
    // A WAVE header has 16 bits for the channel count, hence the upper limit.
    if (s.channels == 0 || s.channels > 0xFFFF) return fail("decode", in, "no usable channel count");
    uint64_t length = s.dataLength;
    // Without this cut, the copy below would read past the end of the image when the header states
    // more than is there.
    if (length > s.available) {
        fprintf(stderr, "kwint audio decode: %s: the header states %" PRIu64 " bytes of samples, the file holds %" PRIu64
                        "; decoding those\n",
                in.c_str(), length, s.available);
        length = s.available;
    }
    const uint64_t frameBytes = uint64_t(sampleBytes) * s.channels;
    // Drops an incomplete last frame: 1001 bytes of 16-bit stereo, 4 bytes a frame, become 1000.
    // The byte swap below also relies on whole samples.
    length -= length % frameBytes;
    if (length + AUDIOLIB_WAVE_HEADER_SIZE > kMaxImage) return fail("decode", in, "too long for a WAV file");

    Bytes out(AUDIOLIB_MAX_HEADER_SIZE);
    out.resize(AudioLib_CreateWaveFileHeader(out.data(), AUDIOLIB_KIND_WAVE, s.rate, s.bits, s.channels,
                                             uint32_t(length)));
    // The header's length is noted before the samples are added, so the conversions below touch
    // the samples alone.
    const size_t at = out.size();
    out.insert(out.end(), s.data, s.data + length);
    uint8_t *p = out.data() + at;
    // Single bytes have no order to swap, but their zero point can differ. Adding 128 turns a
    // signed 0 into 128 and -128 into 0.
    if (sampleBytes == 1) {
        // WAVE holds 8-bit samples unsigned; AIFF signed.
        if (s.kind == AUDIOLIB_KIND_AIFF)
            for (uint64_t i = 0; i < length; i++) p[i] = uint8_t(p[i] + 128);
    } else if (!s.littleEndian) {
        // Reverses the bytes of each sample in the copy, working inwards from both ends. The
        // 24-bit sample 12 34 56 becomes 56 34 12, with the middle byte left alone.
        for (uint64_t i = 0; i < length; i += sampleBytes)
            for (uint32_t a = 0, b = sampleBytes - 1; a < b; a++, b--) std::swap(p[i + a], p[i + b]);
    }
    if (!writeFile(outPath, out.data(), out.size(), &error)) return fail("decode", outPath, error);
    return KWINT_EXIT_OK;
}

// Any file libsndfile reads, as 16-bit interleaved samples at `rate` (0: its
// own), at most two channels.
bool convertWithSndfile(const std::string &path, uint32_t rate, Bytes *wave, std::string *note,
                        std::string *error) {
    // Zeroed because libsndfile wants the format field to be 0 when it opens a file for reading.
    SF_INFO info{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
        *error = std::string("cannot read it as sound (") + sf_strerror(nullptr) + ")";
        return false;
    }
    // Tested before the buffers are allocated, as their size comes from these fields. The length
    // is reckoned as 16-bit samples in all channels of the file, not just the two kept.
    if (info.channels < 1 || info.samplerate < int(kMinRate) || info.samplerate > int(kMaxRate) || info.frames < 0 ||
        uint64_t(info.frames) * unsigned(info.channels) * 2 > kMaxImage) {
        sf_close(f);
        *error = "unsupported sound format (rate, channels or length)";
        return false;
    }
    SF_FORMAT_INFO format{};
    // The mask leaves the container type without the sample encoding, which is what the name
    // lookup below is asked for.
    format.format = info.format & SF_FORMAT_TYPEMASK;
    sf_command(nullptr, SFC_GET_FORMAT_INFO, &format, sizeof format);
    const uint32_t channels = info.channels > 2 ? 2 : uint32_t(info.channels);
    // Has room for every channel, since libsndfile delivers whole frames; the surplus channels are
    // dropped afterwards.
    std::vector<int16_t> all(size_t(info.frames) * unsigned(info.channels));
    sf_count_t got = sf_readf_short(f, all.data(), info.frames);
    sf_close(f);
    // `got` counts frames and can be lower than the header promised, so everything from here on
    // uses it and not info.frames.
    if (got < 0) got = 0;
    std::vector<int16_t> pcm(size_t(got) * channels);
    // Picks the first channels out of each frame. For 6 channels, frame 10 takes samples 60 and 61
    // and skips 62 to 65.
    for (sf_count_t i = 0; i < got; i++)
        for (uint32_t c = 0; c < channels; c++) pcm[size_t(i) * channels + c] = all[size_t(i) * unsigned(info.channels) + c];
    all.clear();
    // clear() alone keeps the memory; this asks for it to be given back before the resampler needs
    // its own buffers.
    all.shrink_to_fit();

    uint32_t outRate = rate ? rate : uint32_t(info.samplerate);
    // At an equal rate the samples pass through unchanged, without going through the resampler.
    if (outRate != uint32_t(info.samplerate)) {
        // The expected output length rounded up, with 16 frames to spare. 44100 frames going from
        // 44100 to 22050 Hz get room for 22066.
        const size_t frames = size_t(std::ceil(double(got) * outRate / info.samplerate)) + 16;
        std::vector<int16_t> resampled(frames * channels);
        size_t done = 0;
        // Both sides are interleaved 16-bit samples, as in `pcm`. The lengths given to soxr count
        // frames per channel, whereas the vectors count single samples.
        soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
        soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t err = soxr_oneshot(double(info.samplerate), double(outRate), channels, pcm.data(), size_t(got),
                                        nullptr, resampled.data(), frames, &done, &io, &q, nullptr);
        // soxr returns a null pointer on success and a message text otherwise.
        if (err) {
            *error = std::string("resampling failed (") + err + ")";
            return false;
        }
        // Cuts the spare room off, so that the sound does not end in unused zero samples.
        resampled.resize(done * channels);
        pcm.swap(resampled);
    }
    *wave = waveImage(pcm, outRate, channels);
    char buf[256];
    snprintf(buf, sizeof buf, "%s, %d channel%s at %d Hz, converted to 16-bit PCM WAV, %" PRIu32 " channel%s at %" PRIu32 " Hz%s",
             format.name ? format.name : "sound", info.channels, info.channels == 1 ? "" : "s", info.samplerate,
             channels, channels == 1 ? "" : "s", outRate, info.channels > 2 ? " (the first two channels kept)" : "");
    *note = buf;
    return true;
}

// Headerless 16-bit samples as a WAV image, at the parser's rate or `rate`.
bool convertHeaderless(const Sound &s, uint32_t rate, Bytes *wave, std::string *note, std::string *error) {
    const uint32_t channels = s.channels;
    // Counts from the bytes present and keeps whole frames: 1001 bytes of stereo give 250 frames.
    // The channel count must not be zero.
    const size_t frames = size_t(s.available / (2 * channels));
    std::vector<int16_t> pcm(frames * channels);
    // Brings either byte order into the host's own, which the resampler and waveImage work with.
    for (size_t i = 0; i < pcm.size(); i++)
        pcm[i] = int16_t(s.littleEndian ? rdLE16(s.data + 2 * i) : rdBE16(s.data + 2 * i));
    uint32_t outRate = rate ? rate : s.rate;
    // The parser's guess at the rate serves as the input rate, so --rate resamples from it and
    // does not correct it.
    if (outRate != s.rate) {
        // Room for the result and 16 frames more: 1000 frames from 22050 to 44100 Hz get 2016.
        const size_t outFrames = size_t(std::ceil(double(frames) * outRate / s.rate)) + 16;
        std::vector<int16_t> resampled(outFrames * channels);
        size_t done = 0;
        soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
        soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t err = soxr_oneshot(double(s.rate), double(outRate), channels, pcm.data(), frames, nullptr,
                                        resampled.data(), outFrames, &done, &io, &q, nullptr);
        if (err) {
            *error = std::string("resampling failed (") + err + ")";
            return false;
        }
        resampled.resize(done * channels);
        pcm.swap(resampled);
    }
    *wave = waveImage(pcm, outRate, channels);
    char buf[200];
    snprintf(buf, sizeof buf, "headerless, taken as 16-bit %s-endian, %" PRIu32 " channel%s at %" PRIu32
             " Hz; wrapped as 16-bit PCM WAV at %" PRIu32 " Hz",
             s.littleEndian ? "little" : "big", channels, channels == 1 ? "" : "s", s.rate, outRate);
    *note = buf;
    return true;
}

// Checks the range before storing, so a refused value leaves the target untouched.
bool takeRate(const tKwOption *o, const char *value) {
    uint64_t v;
    if (!kwParseUnsigned(value, kMinRate, kMaxRate, 10, &v)) return false;
    *static_cast<uint32_t *>(o->target) = uint32_t(v);
    return true;
}

// Codes the image directly if the coder accepts it at the wanted rate; otherwise it is made into a
// 16-bit WAV image first, and both ways meet at the bound below.
int runEncode(int argc, char **argv) {
    // Zero stands for no --rate given, which the conversions take as the sound's own rate.
    // takeRate never stores it, as its lowest value is 1000.
    uint32_t rate = 0;
    std::string in, outPath;
    int status;
    if (!kwParseInOut("audio encode", usage, argc, argv,
                      {kwMessages(kwCustom("--rate", true, &rate, takeRate), nullptr,
                                  "kwint {cmd}: {name} needs a rate in hertz, 1000 to 768000")},
                      &in, &outPath, &status))
        return status;
    Bytes image;
    std::string error, note;
    if (!readFile(in, &image, &error)) return fail("encode", in, error);

    Sound s;
    const bool known = parseSound(image, &s);
    // Stops before the conversions, where the coded bytes might otherwise be taken as input once
    // more.
    if (known && isMcmpKind(s.kind)) return fail("encode", in, "already an MCMP file");
    // Files the coder takes as they are, unless another rate is asked for.
    const bool direct = known && (!rate || rate == s.rate) &&
                        AudioLib_GetCompressedFileBufferBound(image.data(), uint32_t(image.size())) != 0;
    const char *refusal = known ? AudioLib_last_reason() : "";
    if (!direct) {
        Bytes wave;
        bool converted;
        // A headerless file gives libsndfile nothing to recognise, so the layout found by the
        // parser is used for it.
        if (known && (s.kind == AUDIOLIB_KIND_RAW_LE || s.kind == AUDIOLIB_KIND_RAW_BE))
            converted = convertHeaderless(s, rate, &wave, &note, &error);
        else
            converted = convertWithSndfile(in, rate, &wave, &note, &error);
        if (!converted) return fail("encode", in, error);
        if (known && (s.kind == AUDIOLIB_KIND_WAVE || s.kind == AUDIOLIB_KIND_QSND) && *refusal)
            note += std::string(" (not coded as it was: ") + refusal + ")";
        fprintf(stderr, "kwint audio encode: %s: %s\n", in.c_str(), note.c_str());
        image.swap(wave);
        // `s` would otherwise still point into the image swapped away, and its duration is needed
        // for the progress line.
        parseSound(image, &s);
    }
    // Asked again, as the image may be a converted one by now. Zero means that the coder refuses
    // it.
    const uint64_t bound = AudioLib_GetCompressedFileBufferBound(image.data(), uint32_t(image.size()));
    if (!bound) return fail("encode", in, std::string("cannot be coded (") + AudioLib_last_reason() + ")");
    // The bound is 64 bits wide, while the compressor takes its buffer size as 32; this test makes
    // the cast below exact.
    if (bound > kMaxImage) return fail("encode", in, "too long for an MCMP file");
    if (progressWanted(s.seconds())) progress("encode", "coding", s.seconds());
    Bytes out(static_cast<size_t>(bound));
    AudioLib_ResetCompressor();
    const uint32_t n = AudioLib_CompressFileBuffer(out.data(), uint32_t(out.size()), image.data(), uint32_t(image.size()));
    if (!n) return fail("encode", in, std::string("cannot be coded (") + AudioLib_last_reason() + ")");
    // Writes the `n` bytes the coder produced, not the whole buffer, which was sized for the worst
    // case.
    if (!writeFile(outPath, out.data(), n, &error)) return fail("encode", outPath, error);
    return KWINT_EXIT_OK;
}

int runRestore(int argc, char **argv) {
    std::string in, outPath;
    int status;
    if (!kwParseInOut("audio restore", usage, argc, argv, {}, &in, &outPath, &status)) return status;
    Bytes image, out;
    std::string error;
    if (!readFile(in, &image, &error)) return fail("restore", in, error);
    Sound s;
    // Parsing serves the progress line alone. A file it does not know is no error here, since
    // restoreImage makes its own checks and gives the message.
    if (parseSound(image, &s) && progressWanted(s.seconds())) progress("restore", "decoding", s.seconds());
    if (!restoreImage(image, &out, &error)) return fail("restore", in, error);
    // The decoded image is written just as it is, header included, unlike decode, which builds a
    // new WAV header.
    if (!writeFile(outPath, out.data(), out.size(), &error)) return fail("restore", outPath, error);
    return KWINT_EXIT_OK;
}

// Hands over to the subcommand named on the command line; each gets its own arguments and returns
// the exit status.
int run(int argc, char **argv) {
    static const tKwSubcommand subcommands[] = {
        {"info", runInfo}, {"decode", runDecode}, {"encode", runEncode}, {"restore", runRestore},
        {"lipsync", kwAudioLipsync}};
    return kwRunSubcommand("audio", subcommands, sizeof subcommands / sizeof subcommands[0], usage, argc, argv);
}

// Constructing this object at program start is what makes the command known; nothing else in this
// file refers to it.
KwintCommand reg("audio", "sound files: info, decode to WAV, encode and restore MCMP", run);

}  // namespace
