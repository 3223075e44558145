// `kwint audio` run as a command: info, decode, encode and restore on files
// made by sox and by the audio library, whole and damaged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audiolib/audiofile.h"
#include "base/byteorder.h"
#include "tests/kwint_run.h"

namespace {

using Bytes = std::vector<uint8_t>;
using kwtest::tempPath;

// Drives the command from outside: a test puts input files at scratch paths, starts the program
// through audio(), then judges it by exit status, message text and the bytes of the files it
// leaves. Input comes either from sox, in tests that are skipped where sox is missing, or from
// libraryFile(), which computes its signal and so needs no other program. The commands are chained
// through files: what encode writes is read by restore, decode or info, so encode's status is
// asserted before its output is used. Status 0 stands for success, 1 for a file that cannot be
// handled and 2 for a wrong command line.
kwtest::KwRun audio(const std::string &args) { return kwtest::runKwint("audio " + args); }

using kwtest::has;
using kwtest::readAll;
using kwtest::writeAll;

// The shell gives a nonzero status when it cannot find sox, so a missing program and a failing one
// both count as absent.
bool haveSox() { return system("sox --version >/dev/null 2>&1") == 0; }

// sox's own report of a file: `soxi -r`, `-c`, `-s` and so on.
std::string soxi(const std::string &flag, const std::string &path) {
    std::string out;
    // The path is quoted for the shell and soxi's own complaints are dropped.
    FILE *p = popen(("soxi " + flag + " '" + path + "' 2>/dev/null").c_str(), "r");
    // A failure here, like a failing soxi, gives an empty string, which then fails the caller's
    // comparison.
    if (!p) return out;
    // A line longer than the buffer arrives in pieces, which the loop joins again.
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// A file of `kind` written by the library, with a two-tone signal.
Bytes libraryFile(int kind, uint32_t rate, uint32_t bits, uint32_t channels, uint32_t frames) {
    // The header is built in a buffer of the largest size and cut to the length the library
    // returns, so that the samples pushed below follow it directly.
    Bytes b(AUDIOLIB_MAX_HEADER_SIZE);
    // Data length in bytes, as the header states it: 5000 frames of 2 channels at 16 bits give
    // 20000.
    const uint32_t length = frames * channels * bits / 8;
    b.resize(AudioLib_CreateWaveFileHeader(b.data(), kind, rate, bits, channels, length));
    for (uint32_t f = 0; f < frames; f++)
        for (uint32_t c = 0; c < channels; c++) {
            // The two amplitudes add up to at most 11000, which fits 16 bits; divided by 256 that
            // is at most 42, which fits 8 bits on either side of zero. Adding c shifts the phase,
            // so the channels differ and a mix-up of channels changes the data.
            int v = int(9000 * sin(0.03 * f + c) + 2000 * sin(0.2 * f));
            if (bits == 8) {
                // 8-bit AIFF samples are signed, while 8-bit WAV samples are unsigned with silence
                // at 128.
                b.push_back(uint8_t(kind == AUDIOLIB_KIND_AIFF ? v / 256 : 128 + v / 256));
            } else if (kind == AUDIOLIB_KIND_AIFF) {
                // AIFF stores the high byte first; the other kinds take the branch below, low byte
                // first.
                b.push_back(uint8_t(uint16_t(v) >> 8));
                b.push_back(uint8_t(v));
            } else {
                b.push_back(uint8_t(v));
                b.push_back(uint8_t(uint16_t(v) >> 8));
            }
        }
    return b;
}

// The tests get their file names from path(), which the base fixture provides.
class KwintAudio : public kwtest::TempFilesTest {};

// A WAV file made by sox goes through encode and restore with the same header
// and length; its MCMP file decodes to a WAV that sox reads.
TEST_F(KwintAudio, EncodeRestoreDecodeWave) {
    if (!haveSox()) GTEST_SKIP() << "sox is not installed";
    std::string wav = path("in.wav"), mcmp = path("in.mcmp"), back = path("back.wav"), dec = path("dec.wav");
    // Two seconds at 22050 Hz with two 16-bit channels make 176400 bytes of samples, a different
    // tone in each channel.
    ASSERT_EQ(system(("sox -n -r 22050 -c 2 -b 16 '" + wav + "' synth 2 sine 440 sine 554 vol 0.5").c_str()), 0);

    auto r = audio("encode " + wav + " " + mcmp);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // coded as it is: no note
    Bytes original = readAll(wav), image = readAll(mcmp);
    // Asserted, not just expected, because the header comparison below takes the first 44 bytes
    // without a further check.
    ASSERT_GE(original.size(), 44u);
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 4), (Bytes{'M', 'C', 'M', 'P'}));
    EXPECT_LT(image.size(), original.size() / 2);

    r = audio("restore " + mcmp + " " + back);
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes restored = readAll(back);
    // The sample loop indexes both files by the original's size, so a shorter restored file has to
    // stop the test here.
    ASSERT_EQ(restored.size(), original.size());
    // The header has to match exactly; the samples are coded with loss and are judged by their
    // error instead.
    EXPECT_EQ(Bytes(restored.begin(), restored.begin() + 44), Bytes(original.begin(), original.begin() + 44));
    // Starting at 1 keeps the limit above zero, so that even a silent signal with no error would
    // pass the strict comparison.
    double err = 0, sig = 1;
    for (size_t i = 44; i + 1 < original.size(); i += 2) {
        // The cast brings the sign back: 0xFFFF is read as -1, not 65535.
        double a = int16_t(rdLE16(&original[i])), b = int16_t(rdLE16(&restored[i]));
        err += (a - b) * (a - b);
        sig += a * a;
    }
    // The squared error must stay under a hundredth of the signal's energy, a signal-to-noise
    // ratio of more than 20 dB.
    EXPECT_LT(err, sig / 100);

    r = audio("decode " + mcmp + " " + dec);
    ASSERT_EQ(r.status, 0) << r.err;
    // For a plain WAV source, decode has to give the very bytes that restore gives.
    EXPECT_EQ(readAll(dec), restored);
    EXPECT_EQ(soxi("-r", dec), "22050");
    EXPECT_EQ(soxi("-c", dec), "2");
    // soxi counts samples per channel: 2 s at 22050 Hz is 44100, not 88200.
    EXPECT_EQ(soxi("-s", dec), "44100");
    // Makes sox read the samples through to the end, not just the header.
    EXPECT_EQ(system(("sox -q '" + dec + "' -n stat 2>/dev/null").c_str()), 0);
}

TEST_F(KwintAudio, InfoOfSoundAndMcmpFiles) {
    std::string wav = path("info.wav"), mcmp = path("info.mcmp");
    // 11025 mono frames at 11025 Hz give round figures to look for: 1.000 s and 22050 bytes.
    writeAll(wav, libraryFile(AUDIOLIB_KIND_WAVE, 11025, 16, 1, 11025));
    ASSERT_EQ(audio("encode " + wav + " " + mcmp).status, 0);
    auto r = audio("info " + wav + " " + mcmp);
    ASSERT_EQ(r.status, 0) << r.err;
    // Both files are described in one output, so a line may come from either. The two blocks are
    // the 44-byte WAV header, stored uncoded, and one VIMA block with the samples.
    for (const char *line : {"kind:        RIFF WAVE (5)", "rate:        11025 Hz", "bits:        16",
                             "channels:    1", "byte order:  little-endian", "data:        22050 bytes",
                             "duration:    1.000 s", "kind:        RIFF WAVE in MCMP (6)", "blocks:      2",
                             "codec NONE   1 block, 44 bytes stored, 44 original", "codec VIMA   1 block",
                             "block 1     VIMA", "ratio"})
        EXPECT_TRUE(has(r.out, line)) << line << "\n" << r.out;
}

// QSND files go through as they are; AIFF files (the library's own) are
// converted first, with a note; both restore to 16-bit files of their rate.
TEST_F(KwintAudio, EncodeOtherKinds) {
    const struct {
        const char *name;
        int kind;
        uint32_t bits;
        bool note;
    } cases[] = {{"q.qsnd", AUDIOLIB_KIND_QSND, 16, false},
                 {"a.aiff", AUDIOLIB_KIND_AIFF, 16, true},
                 {"e.wav", AUDIOLIB_KIND_WAVE, 8, true}};
    for (const auto &c : cases) {
        // The restored file has the same name in every case, so each restore replaces the one
        // before.
        std::string in = path(c.name), mcmp = path(std::string(c.name) + ".mcmp"), back = path("back");
        Bytes file = libraryFile(c.kind, 32000, c.bits, 2, 5000);
        writeAll(in, file);
        auto r = audio("encode " + in + " " + mcmp);
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        // Compared with the flag, so a note that appears without a conversion fails as well as one
        // that is missing.
        EXPECT_EQ(has(r.err, "converted to 16-bit PCM WAV"), c.note) << c.name << ": " << r.err;
        r = audio("restore " + mcmp + " " + back);
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        Bytes restored = readAll(back);
        int kind = 0;
        uint32_t rate = 0, bits = 0, channels = 0, length = 0;
        ASSERT_NE(AudioLib_ParseWaveFileHeader(restored.data(), uint32_t(restored.size()), &kind, &rate, &bits,
                                               &channels, nullptr, &length),
                  nullptr);
        EXPECT_EQ(rate, 32000u);
        EXPECT_EQ(bits, 16u);
        EXPECT_EQ(channels, 2u);
        // 5000 frames of 2 channels and 2 bytes are 20000 bytes, also for e.wav, whose own 8-bit
        // data is 10000.
        EXPECT_EQ(length, 5000u * 4);
        // A converted file has a new header and perhaps a new size, so the comparison with the
        // input is made just for the one that goes through as it is.
        if (!c.note) {
            EXPECT_EQ(restored.size(), file.size());
            EXPECT_EQ(Bytes(restored.begin(), restored.begin() + 80), Bytes(file.begin(), file.begin() + 80));
        }
    }
}

TEST_F(KwintAudio, EncodeWithAnotherRate) {
    if (!haveSox()) GTEST_SKIP() << "sox is not installed";
    std::string flac = path("in.flac"), mcmp = path("flac.mcmp"), dec = path("flac.wav");
    ASSERT_EQ(system(("sox -n -r 44100 -c 1 '" + flac + "' synth 1 pluck C3").c_str()), 0);
    auto r = audio("encode --rate 11025 " + flac + " " + mcmp);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "11025 Hz")) << r.err;
    r = audio("decode " + mcmp + " " + dec);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(soxi("-r", dec), "11025");
    // The tolerance of 0.01 s is about 110 samples at 11025 Hz, room for what resampling adds or
    // drops at the ends. An empty answer from soxi becomes 0 and fails.
    EXPECT_NEAR(atof(soxi("-D", dec).c_str()), 1.0, 0.01);
}

// Decoding big-endian and 8-bit signed AIFF samples gives WAV's order and sign.
TEST_F(KwintAudio, DecodeAiff) {
    for (uint32_t bits : {8u, 16u}) {
        std::string in = path("d.aiff"), out = path("d.wav");
        Bytes file = libraryFile(AUDIOLIB_KIND_AIFF, 22050, bits, 1, 100);
        writeAll(in, file);
        auto r = audio("decode " + in + " " + out);
        ASSERT_EQ(r.status, 0) << r.err;
        Bytes wav = readAll(out);
        // Sizes of 144 and 244 bytes: a 44-byte WAV header and 100 mono samples of one or two
        // bytes.
        ASSERT_EQ(wav.size(), 44 + 100 * bits / 8);
        if (bits == 16) {
            EXPECT_EQ(wav[44], file[55]);
            EXPECT_EQ(wav[45], file[54]);
        } else {
            // The AIFF samples start at offset 54. Adding 128 moves signed zero to WAV's middle
            // value, and the cast wraps the sum to a byte: 0xFF, which is -1, becomes 383 and then
            // 127.
            EXPECT_EQ(wav[44], uint8_t(file[54] + 128));
        }
    }
}

// A header that states more samples than the file holds: decoded as far as
// the file goes, with a message.
TEST_F(KwintAudio, DecodeCutShortFile) {
    std::string in = path("short.wav"), out = path("short.out.wav");
    Bytes file = libraryFile(AUDIOLIB_KIND_WAVE, 22050, 16, 2, 1000);
    // The header states 4000 bytes but 2001 stay: 500 whole frames of 4 bytes and one byte over.
    file.resize(44 + 2001);
    writeAll(in, file);
    auto r = audio("decode " + in + " " + out);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "the file holds 2001")) << r.err;
    // The odd byte is dropped, so the output ends on a whole frame.
    EXPECT_EQ(readAll(out).size(), 44u + 2000u);
}

TEST_F(KwintAudio, FilesThatCannotBeRead) {
    std::string text = path("text.txt"), wav = path("ok.wav"), mcmp = path("ok.mcmp"), cut = path("cut.mcmp"),
                out = path("never");
    // Text reads smoothest as 8-bit samples, which headerless files may not be.
    const std::string line = "The quick brown fox jumps over the lazy dog. ";
    // Whole copies of the 45-byte sentence are added until 10000 is reached, giving 10035 bytes.
    Bytes words;
    while (words.size() < 10000) words.insert(words.end(), line.begin(), line.end());
    writeAll(text, words);
    writeAll(wav, libraryFile(AUDIOLIB_KIND_WAVE, 22050, 16, 1, 4000));
    ASSERT_EQ(audio("encode " + wav + " " + mcmp).status, 0);
    Bytes image = readAll(mcmp);
    // The first half keeps the opening bytes, so the file is still recognised as MCMP and is
    // reported as damaged, unlike the WAV given to restore.
    image.resize(image.size() / 2);
    writeAll(cut, image);
    const struct {
        std::string args, message;
    } cases[] = {
        {"info /nonexistent/file.wav", "/nonexistent/file.wav"},
        {"info " + text, "not a sound file"},
        {"decode " + text + " " + out, "not a sound file"},
        {"decode /nonexistent.wav " + out, "/nonexistent.wav"},
        {"encode " + text + " " + out, "cannot read it as sound"},
        {"encode " + mcmp + " " + out, "already an MCMP file"},
        {"restore " + wav + " " + out, "not a whole MCMP file"},
        {"restore " + cut + " " + out, "damaged MCMP file"},
        {"decode " + cut + " " + out, "damaged MCMP file"},
        {"info " + cut, "damaged MCMP file"},
        {"encode " + wav + " /nonexistent/dir/out.mcmp", "/nonexistent/dir/out.mcmp"},
    };
    for (const auto &c : cases) {
        auto r = audio(c.args);
        EXPECT_EQ(r.status, 1) << c.args << "\n" << r.err;
        EXPECT_TRUE(has(r.err, c.message)) << c.args << "\n" << r.err;
    }
    // The failing cases share this output name, so one check at the end covers them together.
    EXPECT_TRUE(readAll(out).empty());
}

TEST_F(KwintAudio, Usage) {
    const struct {
        std::string args;
        int status;
    } cases[] = {{"", 2},           {"--help", 0},          {"bogus", 2},         {"info", 2},
                 {"decode a", 2},   {"decode a b c", 2},    {"encode --rate", 2}, {"encode --rate 12 a b", 2},
                 {"restore a", 2},  {"encode --frob a b", 2}, {"encode --help", 0}};
    // The names a and b stand for no prepared files; status 2 instead of 1 shows that the command
    // line is what was refused.
    for (const auto &c : cases) EXPECT_EQ(audio(c.args).status, c.status) << "'" << c.args << "'";
    EXPECT_TRUE(has(kwtest::runKwint("--help").out, "audio"));
}

}  // namespace
