// The MCMP container: wrapping WAVE and QSND files, the image's layout, the
// size and restoration of images made here and by hand, refusals, and
// damaged images.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audiolib/audiofile.h"
#include "audiolib/mcmp.h"
#include "audiolib/vima.h"
#include "base/byteorder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A sound file of `kind` with `frames` frames of a two-tone signal.
Bytes soundFile(int kind, uint32_t rate, int channels, size_t frames, uint32_t bits = 16) {
    // The buffer starts at the largest header size and is cut to the length the header writer
    // returns, so the samples appended below land directly behind the header.
    Bytes image(AUDIOLIB_MAX_HEADER_SIZE);
    const uint32_t dataLength = uint32_t(frames * size_t(channels) * (bits / 8));
    image.resize(AudioLib_CreateWaveFileHeader(image.data(), kind, rate, bits, uint32_t(channels), dataLength));
    for (size_t f = 0; f < frames; f++)
        for (int c = 0; c < channels; c++) {
            double t = double(f) / rate;
            // Adding c to the first tone's phase makes the channels differ, so a mix-up between
            // them would show. The peaks add up to at most 8000 + 3000 = 11000, well inside 16
            // bits.
            int16_t v = int16_t(lrint(8000 * sin(6.2831853 * 440 * t + c) + 3000 * sin(6.2831853 * 1250 * t)));
            if (bits == 16) {
                image.push_back(uint8_t(v));
                image.push_back(uint8_t(uint16_t(v) >> 8));
            } else {
                // 8-bit samples are unsigned around 128. With v within 11000 either way, v / 256
                // stays within 42, giving bytes 86 to 170.
                image.push_back(uint8_t(128 + v / 256));
            }
        }
    return image;
}

// Compresses into a buffer of the stated bound and trims it to the length returned. A zero bound
// or a zero length both come out as an empty vector, so callers test for refusal with empty(). The
// coder's channel state moves on with each successful call.
Bytes compressFile(const Bytes &file) {
    uint64_t bound = AudioLib_GetCompressedFileBufferBound(file.data(), uint32_t(file.size()));
    if (!bound) return {};
    Bytes out(static_cast<size_t>(bound));
    out.resize(AudioLib_CompressFileBuffer(out.data(), uint32_t(out.size()), file.data(), uint32_t(file.size())));
    return out;
}

// Sizes the output from the image's own table, then restores into it. The 0xA5 fill makes bytes
// the library fails to write stand out in a comparison.
Bytes restore(const Bytes &image, int *result = nullptr) {
    Bytes out(AudioLib_GetUncompressedFileBufferSize(image.data(), uint32_t(image.size())), 0xA5);
    int r = AudioLib_UncompressFileBuffer(out.data(), uint32_t(out.size()), image.data(), uint32_t(image.size()));
    if (result) *result = r;
    return out;
}

// An MCMP image from (codec, uncompressed length, stored bytes) and a name area.
Bytes mcmp(const std::vector<std::tuple<uint8_t, uint32_t, Bytes>> &blocks, const Bytes &names) {
    Bytes b = {'M', 'C', 'M', 'P', 0, 0};
    // The count goes into the two zero bytes left behind the tag.
    wrBE16(&b[4], uint16_t(blocks.size()));
    for (const auto &[codec, length, stored] : blocks) {
        // A table entry is nine bytes: the codec number, then the uncompressed and the stored
        // length, both big-endian. No offset is kept, so a block's place follows from the stored
        // lengths before it.
        uint8_t e[9];
        e[0] = codec;
        wrBE32(e + 1, length);
        wrBE32(e + 5, uint32_t(stored.size()));
        b.insert(b.end(), e, e + 9);
    }
    // The name area is preceded by its own 16-bit big-endian length, and the stored bytes follow
    // it in table order.
    b.push_back(uint8_t(names.size() >> 8));
    b.push_back(uint8_t(names.size()));
    b.insert(b.end(), names.begin(), names.end());
    for (const auto &block : blocks) b.insert(b.end(), std::get<2>(block).begin(), std::get<2>(block).end());
    return b;
}

// A codec number is an index into these names: 0 is NONE and 1 is VIMA. With both terminators the
// area takes 10 bytes.
const Bytes kNames = {'N', 'O', 'N', 'E', 0, 'V', 'I', 'M', 'A', 0};

// The coder keeps its channel state in a global, so it is zeroed before each test. Without that,
// the VIMA headers checked below would depend on which tests ran earlier.
class Mcmp : public ::testing::Test {
  protected:
    void SetUp() override { AudioLib_ResetCompressor(); }
};

TEST_F(Mcmp, MonoWaveLayout) {
    Bytes file = soundFile(AUDIOLIB_KIND_WAVE, 22050, 1, 3000);
    const uint32_t d = 6000;
    Bytes image = compressFile(file);
    // The VIMA block starts at 80: 6 bytes of tag and count, two 9-byte entries, 2 bytes of name
    // length, 10 of names and the 44-byte WAVE header.
    ASSERT_GT(image.size(), 80u);
    EXPECT_EQ(rdBE32(&image[0]), kwTag("MCMP"));
    EXPECT_EQ(rdBE16(&image[4]), 2);
    // Block 0 is the WAVE header, stored plain, so its two lengths agree.
    EXPECT_EQ(image[6], 0);
    EXPECT_EQ(rdBE32(&image[7]), 44u);
    EXPECT_EQ(rdBE32(&image[11]), 44u);
    EXPECT_EQ(image[15], 1);
    EXPECT_EQ(rdBE32(&image[16]), d);
    // The second stored length covers all that follows offset 80, leaving no padding at the end.
    EXPECT_EQ(rdBE32(&image[20]), image.size() - 80);
    EXPECT_EQ(rdBE16(&image[24]), 10);
    EXPECT_EQ(Bytes(image.begin() + 26, image.begin() + 36), kNames);
    EXPECT_EQ(Bytes(image.begin() + 36, image.begin() + 80), Bytes(file.begin(), file.begin() + 44));
    // Block 1 begins with a one-channel VIMA header of the zero state.
    EXPECT_EQ(Bytes(image.begin() + 80, image.begin() + 83), (Bytes{0, 0, 0}));
    EXPECT_EQ(AudioLib_GetUncompressedFileBufferSize(image.data(), uint32_t(image.size())), 44 + d);

    int kind = 0;
    uint32_t rate = 0, bits = 0, channels = 0, dataLength = 0;
    // The parser sees through the container: it reports the wrapped file's format and the
    // uncompressed data length, while the pointer it returns is to the compressed bytes inside the
    // image.
    const uint8_t *data = AudioLib_ParseWaveFileHeader(image.data(), uint32_t(image.size()), &kind, &rate, &bits,
                                                       &channels, nullptr, &dataLength);
    EXPECT_EQ(data, image.data() + 80);
    EXPECT_EQ(kind, AUDIOLIB_KIND_WAVE_MCMP);
    EXPECT_EQ(rate, 22050u);
    EXPECT_EQ(bits, 16u);
    EXPECT_EQ(channels, 1u);
    EXPECT_EQ(dataLength, d);
}

// Restored: the header byte for byte, the samples as VIMA decodes them.
TEST_F(Mcmp, RoundTrips) {
    const struct {
        int kind, channels, compressedKind;
        size_t frames;
        uint32_t rate;
    } cases[] = {{AUDIOLIB_KIND_WAVE, 1, AUDIOLIB_KIND_WAVE_MCMP, 3000, 22050},
                 {AUDIOLIB_KIND_WAVE, 2, AUDIOLIB_KIND_WAVE_MCMP, 2000, 44100},
                 {AUDIOLIB_KIND_QSND, 1, AUDIOLIB_KIND_QSND_MCMP, 1500, 11025},
                 {AUDIOLIB_KIND_QSND, 2, AUDIOLIB_KIND_QSND_MCMP, 1000, 22050},
                 {AUDIOLIB_KIND_WAVE, 2, AUDIOLIB_KIND_WAVE_MCMP, 0, 22050}};
    for (const auto &c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + ", " + std::to_string(c.channels) + " channels");
        AudioLib_ResetCompressor();
        Bytes file = soundFile(c.kind, c.rate, c.channels, c.frames);
        // Header lengths of the two kinds. The VIMA block follows at 36 + h, since the table and
        // names take 36 bytes in both.
        const size_t h = c.kind == AUDIOLIB_KIND_WAVE ? 44 : 80;
        Bytes image = compressFile(file);
        ASSERT_FALSE(image.empty());
        // A two-channel block stores its first step index complemented. Indices reach 88 at most,
        // so that byte is at least 255 - 88 = 167, while a one-channel block starts with 88 or
        // less. The case of zero frames still has its block header to look at.
        EXPECT_EQ(image[36 + h] >= 0x80, c.channels == 2);
        int kind = 0;
        AudioLib_ParseWaveFileHeader(image.data(), uint32_t(image.size()), &kind, nullptr, nullptr, nullptr, nullptr,
                                     nullptr);
        EXPECT_EQ(kind, c.compressedKind);

        int r = -1;
        Bytes back = restore(image, &r);
        EXPECT_EQ(r, 0);
        ASSERT_EQ(back.size(), file.size());
        EXPECT_EQ(Bytes(back.begin(), back.begin() + long(h)), Bytes(file.begin(), file.begin() + long(h)));
        Bytes samples(file.size() - h);
        // VIMA is lossy, so the expected samples come from decoding the block directly rather than
        // from the source file.
        AudioLib_UncompressBlock(samples.data(), image.data() + 36 + h, uint32_t(image.size() - 36 - h),
                                 uint32_t(samples.size()));
        EXPECT_EQ(Bytes(back.begin() + long(h), back.end()), samples);
        // Close to the original, too.
        double err = 0, sig = 1;
        for (size_t i = h; i + 1 < file.size(); i += 2) {
            double a = int16_t(rdLE16(&file[i])), b = int16_t(rdLE16(&back[i]));
            err += (a - b) * (a - b);
            sig += a * a;
        }
        // The squared error must stay under one percent of the signal's energy. The energy sum
        // starts at 1, so the case without frames compares 0 with 0.01 and passes.
        EXPECT_LT(err, sig / 100);
    }
}

// The coder is not reset between files: the second image's VIMA header
// carries the state the first one left.
TEST_F(Mcmp, ChannelStateCarriesOver) {
    Bytes file = soundFile(AUDIOLIB_KIND_WAVE, 22050, 1, 500);
    Bytes first = compressFile(file);
    // Copied at this point because the next call to compressFile moves the global state on.
    tVimaState left = compressorState;
    Bytes second = compressFile(file);
    EXPECT_EQ(second[80], left.stepIndex[0]);
    EXPECT_EQ(int16_t(rdBE16(&second[81])), left.predictor[0]);
    EXPECT_EQ(restore(second).size(), file.size());
}

TEST_F(Mcmp, RefusedFiles) {
    Bytes tooMuch = soundFile(AUDIOLIB_KIND_WAVE, 22050, 1, 100);
    wrLE32(&tooMuch[40], 1000);  // claims more data than the file holds
    Bytes threeChannels = soundFile(AUDIOLIB_KIND_WAVE, 22050, 1, 300);
    // Offset 22 holds the channel count of the WAVE header; the rest of the file stays as it was
    // made for one channel.
    wrLE16(&threeChannels[22], 3);
    Bytes headerless(9000);
    for (size_t i = 0; i < headerless.size(); i += 2) wrLE16(&headerless[i], uint16_t(i));
    const struct {
        const char *what;
        Bytes file;
    } cases[] = {
        {"8-bit WAVE", soundFile(AUDIOLIB_KIND_WAVE, 22050, 1, 100, 8)},
        {"AIFF", soundFile(AUDIOLIB_KIND_AIFF, 22050, 1, 100)},
        {"headerless", headerless},
        {"three channels", threeChannels},
        {"header claims more data than the file", tooMuch},
        {"already MCMP", compressFile(soundFile(AUDIOLIB_KIND_WAVE, 22050, 1, 100))},
        {"nothing", {}},
    };
    for (const auto &c : cases) {
        // The fill shows whether a refused call wrote anything: all 65536 bytes must still be 0xEE
        // afterwards.
        Bytes out(1 << 16, 0xEE);
        EXPECT_EQ(AudioLib_CompressFileBuffer(out.data(), uint32_t(out.size()), c.file.data(), uint32_t(c.file.size())),
                  0u)
            << c.what;
        EXPECT_EQ(AudioLib_GetCompressedFileBufferBound(c.file.data(), uint32_t(c.file.size())), 0u) << c.what;
        EXPECT_STRNE(AudioLib_last_reason(), "") << c.what;
        EXPECT_EQ(out, Bytes(1 << 16, 0xEE)) << c.what;
    }
}

// The output must hold the worst case: every sample an escape.
TEST_F(Mcmp, OutputBound) {
    Bytes file = soundFile(AUDIOLIB_KIND_WAVE, 22050, 2, 1000);
    const uint64_t bound = AudioLib_GetCompressedFileBufferBound(file.data(), uint32_t(file.size()));
    // The worst sample costs 23 bits, a 7-bit code and a 16-bit literal. The 4000 data bytes are
    // 2000 samples, so 46000 bits or 5750 bytes; with the 36, 44 and 6 bytes of table, header and
    // VIMA header the bound is 5836.
    EXPECT_EQ(bound, 36u + 44u + 6u + (23u * 4000 / 2 + 7) / 8);
    Bytes out(size_t(bound - 1), 0xEE);
    // One byte below the bound is refused even though these tones would compress to far less: the
    // check is against the worst case, not the actual result.
    EXPECT_EQ(AudioLib_CompressFileBuffer(out.data(), uint32_t(out.size()), file.data(), uint32_t(file.size())), 0u);
    // White noise at full scale: 7-bit codes nearly throughout, inside the bound.
    Bytes noise = soundFile(AUDIOLIB_KIND_WAVE, 22050, 1, 4000);
    uint32_t seed = 99;
    // Starts at 44 to leave the WAVE header intact; the top byte of the generator is used for the
    // noise.
    for (size_t i = 44; i < noise.size(); i++) noise[i] = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    Bytes image = compressFile(noise);
    EXPECT_LE(image.size(), AudioLib_GetCompressedFileBufferBound(noise.data(), uint32_t(noise.size())));
    // The 4000 samples must cost more than 6 bits each on average, 3000 bytes, which shows that
    // the noise does push the coder to its widest codes.
    EXPECT_GT(image.size(), 36u + 44u + 4000u * 6 / 8);
}

// A stereo 16-bit frame is 4 bytes, so a data length of 402 is 100 frames and half of another.
// Only whole frames are coded: the file returns at its full length, but the two 0x7F bytes come
// back as zeros.
TEST_F(Mcmp, OddDataLengthRestoresWithZeros) {
    Bytes file = soundFile(AUDIOLIB_KIND_WAVE, 22050, 2, 100);
    file.push_back(0x7F);
    file.push_back(0x7F);
    // Offset 40 is the data length in the header. It has to grow along with the file for the two
    // extra bytes to count as sample data.
    wrLE32(&file[40], 402);
    Bytes image = compressFile(file);
    ASSERT_FALSE(image.empty());
    Bytes back = restore(image);
    ASSERT_EQ(back.size(), file.size());
    EXPECT_EQ(back[back.size() - 2], 0);
    EXPECT_EQ(back[back.size() - 1], 0);
}

// Images laid out differently from the coder's own are restored by walking
// the table: plain blocks copied, VIMA blocks decoded, other names plain.
TEST_F(Mcmp, HandMadeImages) {
    Bytes pcm(400);
    for (size_t i = 0; i < pcm.size(); i += 2) wrLE16(&pcm[i], uint16_t(int16_t(100 * sin(double(i) / 30))));
    Bytes vima(2000);
    vima.resize(AudioLib_CompressBlock(vima.data(), pcm.data(), uint32_t(pcm.size()), 1));
    Bytes decoded(pcm.size());
    // Decoded once on its own to serve as the expected content of both VIMA blocks below.
    AudioLib_UncompressBlock(decoded.data(), vima.data(), uint32_t(vima.size()), uint32_t(decoded.size()));

    // The names are in another order than the coder writes them, so here 0 means VIMA and 1 means
    // NONE. A reader that took the numbers as fixed would fail.
    Bytes names = {'V', 'I', 'M', 'A', 0, 'N', 'O', 'N', 'E', 0, 'A', 'B', 'C', 'D', 0};
    // The same VIMA block appears twice and must decode alike both times, because its header sets
    // the starting state. The stated lengths add up to 3 + 400 + 2 + 400 = 805.
    Bytes image = mcmp({{1, 3, {'a', 'b', 'c'}}, {0, 400, vima}, {2, 2, {'x', 'y'}}, {0, 400, vima}}, names);
    int r = -1;
    Bytes back = restore(image, &r);
    EXPECT_EQ(r, 0);
    Bytes expected = {'a', 'b', 'c'};
    expected.insert(expected.end(), decoded.begin(), decoded.end());
    expected.push_back('x');
    expected.push_back('y');
    expected.insert(expected.end(), decoded.begin(), decoded.end());
    EXPECT_EQ(back, expected);

    // No blocks at all.
    Bytes empty = mcmp({}, {});
    EXPECT_EQ(AudioLib_GetUncompressedFileBufferSize(empty.data(), uint32_t(empty.size())), 0u);
    // Nothing to restore is a success, and a null output is accepted when its size is 0.
    EXPECT_EQ(AudioLib_UncompressFileBuffer(nullptr, 0, empty.data(), uint32_t(empty.size())), 0);
    // The last name needs no terminator.
    Bytes unterminated = mcmp({{0, 2, {'o', 'k'}}}, {'N', 'O', 'N', 'E'});
    EXPECT_EQ(restore(unterminated, &r), (Bytes{'o', 'k'}));
    EXPECT_EQ(r, 0);
}

TEST_F(Mcmp, DamagedImages) {
    Bytes file = soundFile(AUDIOLIB_KIND_WAVE, 22050, 2, 800);
    Bytes good = compressFile(file);
    ASSERT_FALSE(good.empty());
    // Patches a fresh copy of the good image, so that a case carries just its own damage.
    auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + long(at));
        return b;
    };
    // The offsets follow the table: 4 is the block count, 11 the stored length of block 0, 15 the
    // codec number of block 1 and 20 its stored length. A count of 0x7FFF alone would need 294903
    // bytes of entries. The good image restores to 44 + 3200 bytes, so one less is too small.
    const struct {
        const char *what;
        Bytes image;
        uint32_t outputSize;  // 0: the size the image states
    } cases[] = {
        {"not MCMP", with(0, {'M', 'C', 'M', 'Q'}), 0},
        {"block count past the end", with(4, {0x7F, 0xFF}), 5000},
        {"stored length past the end", with(20, {0, 1, 0, 0}), 0},
        {"codec number without a name", with(15, {2}), 0},
        {"header block longer than the image", with(11, {0, 0, 0x40, 0}), 0},
        {"VIMA block cut short", Bytes(good.begin(), good.end() - 40), 0},
        {"output too small", good, uint32_t(44 + 3200 - 1)},
        {"cut inside the table", Bytes(good.begin(), good.begin() + 12), 5000},
    };
    for (const auto &c : cases) {
        Bytes image = c.image;
        // The table is made to agree with the shorter image. The stored lengths then pass, and the
        // failure has to come from the VIMA decoder running out of codes.
        if (c.what == std::string("VIMA block cut short")) wrBE32(&image[20], rdBE32(&image[20]) - 40);
        // Asks for the spare capacity to be dropped, so that a memory checker can notice a read
        // past the image's end.
        image.shrink_to_fit();
        uint32_t size = c.outputSize ? c.outputSize
                                     : AudioLib_GetUncompressedFileBufferSize(image.data(), uint32_t(image.size()));
        Bytes out(size);
        EXPECT_EQ(AudioLib_UncompressFileBuffer(out.data(), size, image.data(), uint32_t(image.size())), 1) << c.what;
        EXPECT_STRNE(AudioLib_last_reason(), "") << c.what;
    }
    // Twelve bytes end inside the first table entry, and a plain WAVE file has no table; both give
    // a size of 0.
    EXPECT_EQ(AudioLib_GetUncompressedFileBufferSize(good.data(), 12), 0u);
    EXPECT_EQ(AudioLib_GetUncompressedFileBufferSize(file.data(), uint32_t(file.size())), 0u);
}

// Every prefix of an image: size, restore and parse stay inside it.
TEST_F(Mcmp, CutShortImages) {
    Bytes image = compressFile(soundFile(AUDIOLIB_KIND_QSND, 22050, 2, 64));
    // Runs from the empty prefix to the whole image. Return values are not compared, as some
    // prefixes fail and the full one succeeds; what counts is that no call reads or writes out of
    // bounds.
    for (size_t n = 0; n <= image.size(); n++) {
        Bytes cut(image.begin(), image.begin() + long(n));
        cut.shrink_to_fit();
        uint32_t size = AudioLib_GetUncompressedFileBufferSize(cut.data(), uint32_t(n));
        Bytes out(size);
        AudioLib_UncompressFileBuffer(out.data(), size, cut.data(), uint32_t(n));
        // The caller may pass null for all the values it does not want.
        AudioLib_ParseWaveFileHeader(cut.data(), uint32_t(n), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
}

TEST_F(Mcmp, TableReader) {
    Bytes image = compressFile(soundFile(AUDIOLIB_KIND_WAVE, 22050, 1, 100));
    tMcmpImage m;
    ASSERT_EQ(audiolib_mcmp_open(image.data(), uint32_t(image.size()), &m), 0);
    EXPECT_EQ(m.numBlocks, 2);
    // 6 + 2 * 9 + 2 + 10 bytes of table and names.
    EXPECT_EQ(m.dataOffset, 36u);
    uint32_t len = 0;
    // The length excludes the terminator, so it must be used to build the string. A number beyond
    // the last name gives null.
    const char *name = audiolib_mcmp_codec_name(&m, 1, &len);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name, len), "VIMA");
    EXPECT_EQ(audiolib_mcmp_codec_name(&m, 2, &len), nullptr);
    tMcmpBlock b = audiolib_mcmp_entry(&m, 1);
    EXPECT_EQ(b.codec, 1);
    EXPECT_EQ(b.uncompressedLength, 200u);
    EXPECT_EQ(b.storedLength, image.size() - 80);
    // The two failures differ: 3 bytes cannot even hold the tag and give 1, while 20 bytes have
    // the tag but end before the table does, at 24, and give -1.
    EXPECT_EQ(audiolib_mcmp_open(image.data(), 3, &m), 1);
    EXPECT_EQ(audiolib_mcmp_open(image.data(), 20, &m), -1);
}

}  // namespace
