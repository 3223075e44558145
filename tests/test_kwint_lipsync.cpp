// `kwint audio lipsync` run as a command: the entries it prints and the block
// it writes agree with the audio library's own; stereo, MCMP and other files
// are turned into mono first with a note; the picture; bad command lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "audiolib/audiofile.h"
#include "audiolib/lipsync.h"
#include "audiolib/mcmp.h"
#include "audiolib/vima.h"
#include "base/byteorder.h"
#include "tests/kwint_run.h"
#include "tools/common/png.h"

namespace {

using Bytes = std::vector<uint8_t>;
using kwtest::tempPath;

// Builds test sounds in memory, writes them to temporary files, runs the command on them and
// checks its exit status, its two output streams and the files it leaves. The expected block comes
// from calling the audio library in this process on the same bytes, so a test passes when command
// and library agree, not when some stored answer is matched. Printed text and binary block are
// both turned into lists of Row, which makes them comparable. Where the command converts its input
// first, the test does the same conversion itself and hands the result to the library.
kwtest::KwRun lipsync(const std::string &args) { return kwtest::runKwint("audio lipsync " + args); }

using kwtest::has;
using kwtest::readAll;
using kwtest::writeAll;

// Speech-like sound: a wandering tone under a slow loudness swell, with
// bursts of a high tone; channel c is a little different from channel 0.
int16_t voice(uint32_t frame, uint32_t rate, uint32_t c) {
    // The peak is 11000 plus 4000, so 15000 at most, which fits a 16-bit sample without clipping.
    // The channel number only shifts the phase of the loudness swell, and the comparison at the
    // end acts as 0 or 1 to switch the high tone on and off.
    const double t = double(frame) / rate;
    const double v = 11000 * (0.55 + 0.45 * sin(7.0 * t + c)) * sin(2 * M_PI * (160 + 70 * sin(2.3 * t)) * t) +
                     4000 * sin(2 * M_PI * 2100 * t) * (sin(11.0 * t) > 0.3);
    return int16_t(v);
}

Bytes waveFile(uint32_t rate, uint32_t channels, uint32_t frames) {
    // Room for the largest header comes first, then the vector is cut to the length the library
    // returns, so the samples pushed below start right after the header.
    Bytes b(AUDIOLIB_MAX_HEADER_SIZE);
    b.resize(AudioLib_CreateWaveFileHeader(b.data(), AUDIOLIB_KIND_WAVE, rate, 16, channels, frames * channels * 2));
    for (uint32_t f = 0; f < frames; f++)
        for (uint32_t c = 0; c < channels; c++) {
            // Samples are stored low byte first with the channels interleaved. Going through
            // uint16_t keeps the bit pattern of negative values: -2 becomes 0xFFFE and is written
            // as FE FF.
            const uint16_t v = uint16_t(voice(f, rate, c));
            b.push_back(uint8_t(v));
            b.push_back(uint8_t(v >> 8));
        }
    return b;
}

Bytes libraryBlock(const Bytes &image, uint32_t windowsPerSecond, int crossingLevels, int loudnessLevels) {
    // The buffer starts at the library's upper bound and is then cut to the length really written,
    // so that comparing it with a file also compares the sizes.
    Bytes out(size_t(AudioLib_GetLipSynchBlockBound(image.data(), uint32_t(image.size()), windowsPerSecond)));
    out.resize(AudioLib_GenerateLipSynchBlock(out.data(), uint32_t(out.size()), image.data(), uint32_t(image.size()),
                                              windowsPerSecond, crossingLevels, loudnessLevels));
    return out;
}

struct Row {
    uint32_t ms, crossing, loudness;
    // Lets EXPECT_EQ compare whole vectors of rows.
    bool operator==(const Row &o) const = default;
};

// The printed entries (lines not starting with '#').
std::vector<Row> rowsOf(const std::string &out) {
    std::vector<Row> rows;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        Row r{};
        // A line that does not parse becomes a row with time 0xFFFFFFFF instead of being dropped.
        // No block can hold that time, since its largest is 65535 * 16 = 1048560 ms, so stray
        // output makes the comparison fail.
        if (sscanf(line.c_str(), "%u %u %u", &r.ms, &r.crossing, &r.loudness) == 3) rows.push_back(r);
        else rows.push_back({0xFFFFFFFF, 0, 0});
    }
    return rows;
}

std::vector<Row> rowsOf(const Bytes &block) {
    std::vector<Row> rows;
    // The entry count is big-endian at offset 4, while the entries that follow from offset 8 are
    // little-endian. A block shorter than 8 bytes gives no rows.
    for (uint32_t i = 0; block.size() >= 8 && i < rdBE32(block.data() + 4); i++) {
        const uint32_t e = rdLE32(&block[8 + 4 * i]);
        // The upper 16 bits hold the time in steps of 16 ms, and the two low bytes hold 7-bit
        // values. For example, 0x00054020 gives 80 ms, crossing 64 and loudness 32.
        rows.push_back({(e >> 16) * 16, (e >> 8) & 0x7F, e & 0x7F});
    }
    return rows;
}

class KwintLipsync : public kwtest::TempFilesTest {};

// A 16-bit mono file is analysed as it is: the printed rows and the -o block
// are the library's block for the same rate and levels, with no note.
TEST_F(KwintLipsync, MonoFileAsItIs) {
    const std::string wav = path("mono.wav"), sync = path("mono.sync");
    // 22050 frames at 11025 Hz make the 2.000 s looked for in the printed heading below.
    const Bytes image = waveFile(11025, 1, 11025 * 2);
    writeAll(wav, image);
    // The numbers are what the option string should resolve to. The empty string pins the defaults
    // of 30 windows and 128,128 levels, and the last case shows that setting the levels leaves the
    // rate at 30.
    const struct {
        std::string options;
        uint32_t windows;
        int crossing, loudness;
    } cases[] = {{"", 30, 128, 128}, {"--rate 50 --levels 8,4", 50, 8, 4}, {"--levels 2,2", 30, 2, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options);
        auto r = lipsync(wav + " " + c.options + " -o " + sync);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const Bytes expected = libraryBlock(image, c.windows, c.crossing, c.loudness);
        // 8 bytes of header and one 4-byte entry make 12, so this asks for at least two entries
        // and keeps the comparisons below from passing on a nearly empty block.
        ASSERT_GT(expected.size(), 12u);
        EXPECT_EQ(readAll(sync), expected);
        EXPECT_EQ(rowsOf(r.out), rowsOf(expected));
        EXPECT_TRUE(has(r.out, "# " + wav + ": 11025 Hz, 2.000 s; " + std::to_string(c.windows) +
                                   " windows per second, levels " + std::to_string(c.crossing) + "," +
                                   std::to_string(c.loudness)))
            << r.out;
    }
    auto r = lipsync(wav + " --levels 2,2");
    for (const Row &row : rowsOf(r.out)) {
        // Two levels split the 128 steps of a 7-bit value into halves, so 0 and 64 are the values
        // that can appear.
        EXPECT_TRUE(row.crossing == 0 || row.crossing == 64);
        EXPECT_TRUE(row.loudness == 0 || row.loudness == 64);
    }
}

// Stereo is mixed down to mono at its own rate, with a note; an MCMP file is
// decoded first and gives the block of what it decodes to.
TEST_F(KwintLipsync, StereoAndMcmpFiles) {
    const std::string stereoPath = path("stereo.wav"), mcmpPath = path("mono.mcmp"), sync = path("s.sync");
    const Bytes stereo = waveFile(22050, 2, 22050);
    writeAll(stereoPath, stereo);
    Bytes mono(AUDIOLIB_MAX_HEADER_SIZE);
    mono.resize(AudioLib_CreateWaveFileHeader(mono.data(), AUDIOLIB_KIND_WAVE, 22050, 16, 1, 22050 * 2));
    for (uint32_t f = 0; f < 22050; f++) {
        // The sum is taken as int and the division rounds toward zero, so 5 and -8 give -1 and not
        // -2. The command's own mix has to round alike for the blocks to match.
        const int16_t m = int16_t((int(voice(f, 22050, 0)) + voice(f, 22050, 1)) / 2);
        mono.push_back(uint8_t(m));
        mono.push_back(uint8_t(uint16_t(m) >> 8));
    }
    auto r = lipsync(stereoPath + " -o " + sync);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "mixed down to mono")) << r.err;
    EXPECT_EQ(readAll(sync), libraryBlock(mono, 30, 128, 128));

    const Bytes source = waveFile(11025, 1, 11025);
    Bytes mcmp(size_t(AudioLib_GetCompressedFileBufferBound(source.data(), uint32_t(source.size()))));
    AudioLib_ResetCompressor();
    mcmp.resize(AudioLib_CompressFileBuffer(mcmp.data(), uint32_t(mcmp.size()), source.data(), uint32_t(source.size())));
    ASSERT_GT(mcmp.size(), 0u);
    writeAll(mcmpPath, mcmp);
    // The expected block is made from the decoded bytes, not from the source, because the decoded
    // sound is what the command analyses.
    Bytes restored(AudioLib_GetUncompressedFileBufferSize(mcmp.data(), uint32_t(mcmp.size())));
    ASSERT_EQ(AudioLib_UncompressFileBuffer(restored.data(), uint32_t(restored.size()), mcmp.data(), uint32_t(mcmp.size())), 0);
    r = lipsync(mcmpPath + " -o " + sync);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readAll(sync), libraryBlock(restored, 30, 128, 128));
}

// Members of a bundle loaded with --bundle, plain and MCMP, read like files.
TEST_F(KwintLipsync, BundleMembers) {
    const std::string dir = path("members");
    ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    const std::string wav = dir + "/LINE1.WAV", mcmpPath = dir + "/LINE2.MCM", bundle = path("lines.lb8"),
                      sync = path("b.sync");
    const Bytes image = waveFile(11025, 1, 11025);
    writeAll(wav, image);
    Bytes mcmp(size_t(AudioLib_GetCompressedFileBufferBound(image.data(), uint32_t(image.size()))));
    AudioLib_ResetCompressor();
    mcmp.resize(AudioLib_CompressFileBuffer(mcmp.data(), uint32_t(mcmp.size()), image.data(), uint32_t(image.size())));
    writeAll(mcmpPath, mcmp);
    Bytes restored(AudioLib_GetUncompressedFileBufferSize(mcmp.data(), uint32_t(mcmp.size())));
    ASSERT_EQ(AudioLib_UncompressFileBuffer(restored.data(), uint32_t(restored.size()), mcmp.data(), uint32_t(mcmp.size())), 0);
    auto r = kwtest::runKwint("bundle make -o '" + bundle + "' '" + wav + "' '" + mcmpPath + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    // With the loose files gone, the runs below can get the sound from nowhere but the bundle. The
    // directory goes last because rmdir needs it empty.
    remove(wav.c_str());
    remove(mcmpPath.c_str());
    rmdir(dir.c_str());

    r = lipsync("--bundle '" + bundle + "' LINE1.WAV -o " + sync);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readAll(sync), libraryBlock(image, 30, 128, 128));
    r = lipsync("--bundle '" + bundle + "' LINE2.MCM -o " + sync);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readAll(sync), libraryBlock(restored, 30, 128, 128));
    // This name was not packed, so the lookup must fail with status 1 and say which member was
    // wanted.
    r = lipsync("--bundle '" + bundle + "' LINE3.WAV");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "LINE3.WAV")) << r.err;
}

// Files of other kinds go through libsndfile and libsoxr: 22,050 Hz mono.
TEST_F(KwintLipsync, OtherFilesConverted) {
    if (system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    const std::string flac = path("in.flac");
    // The input differs from the target in rate, channel count and sample width, so all three have
    // to be converted. The length stays at 1.5 s, which the heading check relies on.
    ASSERT_EQ(system(("sox -n -r 44100 -c 2 -b 24 '" + flac + "' synth 1.5 sine 300 sine 450 tremolo 3 90").c_str()),
              0);
    auto r = lipsync(flac);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "libsndfile")) << r.err;
    EXPECT_TRUE(has(r.err, "16-bit mono at 22050 Hz")) << r.err;
    EXPECT_TRUE(has(r.out, "22050 Hz, 1.500 s")) << r.out;
    const std::vector<Row> rows = rowsOf(r.out);
    ASSERT_GT(rows.size(), 3u);
    // The last entry must have both values at 0, so the track ends at rest.
    EXPECT_EQ(rows.back().crossing + rows.back().loudness, 0u);
    for (size_t i = 1; i < rows.size(); i++) EXPECT_GT(rows[i].ms, rows[i - 1].ms);
}

// The picture: a PNG 1,000 pixels wide.
TEST_F(KwintLipsync, Picture) {
    const std::string wav = path("p.wav"), png = path("p.png");
    writeAll(wav, waveFile(11025, 1, 11025 * 3));
    auto r = lipsync(wav + " --png " + png);
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes b = readAll(png);
    // The 8-byte signature and the 25-byte IHDR chunk make 33 bytes. Width and height are
    // big-endian at offsets 16 and 20, so this must hold before they are read.
    ASSERT_GT(b.size(), 33u);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    EXPECT_EQ(rdBE32(&b[16]), 1000u);
    EXPECT_GT(rdBE32(&b[20]), 300u);
    tPicture pic;
    std::string error;
    ASSERT_TRUE(kwReadPng(png, &pic, &error)) << error;
    // The colour of each pixel, and those seen in each band of rows.
    auto rgb = [&pic](int x, int y) {
        const size_t i = size_t(y) * pic.width + x;
        // An indexed picture has one byte per pixel that picks a 3-byte palette entry. Otherwise a
        // pixel takes 4 bytes, of which the fourth is ignored here.
        if (pic.indexed) {
            const uint8_t *c = &pic.palette[3 * pic.pixels[i]];
            return uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
        }
        const uint8_t *c = &pic.pixels[4 * i];
        return uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
    };
    // Colours are gathered for the whole picture and for its upper and lower halves, so a picture
    // with one half left blank fails even if the other half is full of colours.
    std::set<uint32_t> all, top, bottom;
    for (int y = 0; y < pic.height; y++)
        for (int x = 0; x < pic.width; x++) {
            all.insert(rgb(x, y));
            (y < pic.height / 2 ? top : bottom).insert(rgb(x, y));
        }
    EXPECT_GE(all.size(), 6u);  // background, frames, ticks, waveform, two tracks
    EXPECT_GE(top.size(), 4u);
    EXPECT_GE(bottom.size(), 4u);
}

TEST_F(KwintLipsync, BadCommandLinesAndFiles) {
    const std::string wav = path("b.wav"), text = path("b.txt"), slow = path("slow.wav");
    writeAll(wav, waveFile(11025, 1, 2000));
    Bytes notSound(100, 'x');
    memcpy(notSound.data(), "RIFF", 4);  // says RIFF, is not
    writeAll(text, notSound);
    // At 400 Hz, a rate of 1000 windows per second leaves 0.4 of a sample for a window, which the
    // matching case below expects to be refused.
    writeAll(slow, waveFile(400, 1, 800));
    // Status 2 stands for a command line that is wrong in itself, status 1 for a file that cannot
    // be read, analysed or written. The values sit just past the limits: 1001 is a usage error
    // while 1000 gets as far as the file, and 129 levels are refused while 128 is the default.
    const struct {
        std::string args;
        int status;
        const char *message;
    } cases[] = {
        {"", 2, "usage"},
        {wav + " " + wav, 2, "one sound file"},
        {wav + " --rate 0", 2, "--rate needs a number of windows per second"},
        {wav + " --rate 1001", 2, "--rate"},
        {wav + " --levels 3", 2, "--levels needs two level counts"},
        {wav + " --levels 0,4", 2, "--levels"},
        {wav + " --levels 4,129", 2, "--levels"},
        {wav + " --bogus", 2, "unknown option"},
        {path("missing.wav"), 1, "missing.wav"},
        {text, 1, "not a sound file"},
        {slow + " --rate 1000", 1, "windows shorter than one sample"},
        {wav + " -o /nonexistent-dir/x.sync", 1, "/nonexistent-dir/x.sync"},
        {wav + " --png /nonexistent-dir/x.png", 1, "/nonexistent-dir/x.png"},
    };
    for (const auto &c : cases) {
        auto r = lipsync(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_TRUE(has(r.err, c.message)) << c.args << "\n" << r.err;
    }
    // Help that was asked for goes to standard output with status 0, unlike the usage message for
    // an empty command line, which comes on the error stream with status 2.
    auto r = lipsync("--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.out, "usage: kwint audio lipsync")) << r.out;
    r = kwtest::runKwint("audio --help");
    EXPECT_TRUE(has(r.out, "lipsync")) << r.out;
}

}  // namespace
