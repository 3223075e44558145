// Sound-file headers: every kind written then parsed, hand-made RIFF, AIFF and
// QSND files with the chunk layouts that matter, damaged and cut-short
// images, the headerless-layout guess and the conversion-size estimate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audiolib/audiofile.h"
#include "audiolib/vima.h"
#include "base/byteorder.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr double kPi = 3.14159265358979323846;

// The starting values -1 for kind and littleEndian are not results of the parser, so an output
// left unwritten can be told from a written 0. data points into the parsed image, which must
// outlive this struct.
struct Parsed {
    const uint8_t *data = nullptr;
    int kind = -1;
    uint32_t rate = 0, bits = 0, channels = 0, dataLength = 0;
    int littleEndian = -1;
};

Parsed parse(const Bytes &image) {
    Parsed p;
    p.data = AudioLib_ParseWaveFileHeader(image.data(), uint32_t(image.size()), &p.kind, &p.rate, &p.bits,
                                          &p.channels, &p.littleEndian, &p.dataLength);
    return p;
}

// The buffer has room for the largest header and is cut to the length the writer returns, which is
// 0 for a kind it does not write. Bytes the writer skips stay 0xEE and show up in the byte
// comparisons.
Bytes header(int kind, uint32_t rate, uint32_t bits, uint32_t channels, uint32_t dataLength) {
    Bytes h(AUDIOLIB_MAX_HEADER_SIZE, 0xEE);
    h.resize(AudioLib_CreateWaveFileHeader(h.data(), kind, rate, bits, channels, dataLength));
    return h;
}

// Copies four characters, so shorter tags have to be padded with spaces, as in "fmt " and "odd ".
void put(Bytes &b, const char *tag) {
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(tag[i]));
}
void putLE32(Bytes &b, uint32_t v) {
    b.resize(b.size() + 4);
    wrLE32(&b[b.size() - 4], v);
}
void putBE32(Bytes &b, uint32_t v) {
    b.resize(b.size() + 4);
    wrBE32(&b[b.size() - 4], v);
}

// A RIFF WAVE file from chunks after "fmt "; the RIFF length covers them.
Bytes riff(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits,
           const std::vector<std::pair<std::string, Bytes>> &chunks) {
    Bytes b;
    put(b, "RIFF");
    // A placeholder; the real length is set at the end, when the size is known.
    putLE32(b, 0);
    put(b, "WAVE");
    put(b, "fmt ");
    putLE32(b, 16);
    Bytes fmt(16);
    wrLE16(&fmt[0], format);
    wrLE16(&fmt[2], channels);
    wrLE32(&fmt[4], rate);
    // Bytes per second, and two lines down bytes per frame. For 44100 Hz, 16-bit stereo these are
    // 176400 and 4.
    wrLE32(&fmt[8], rate * channels * bits / 8);
    wrLE16(&fmt[12], uint16_t(channels * bits / 8));
    wrLE16(&fmt[14], bits);
    b.insert(b.end(), fmt.begin(), fmt.end());
    for (const auto &[tag, body] : chunks) {
        put(b, tag.c_str());
        // The body's own length, with no pad byte after an odd body, so chunks follow each other
        // directly.
        putLE32(b, uint32_t(body.size()));
        b.insert(b.end(), body.begin(), body.end());
    }
    // The RIFF length leaves out the tag and the length field itself, hence 8 less than the file
    // size.
    wrLE32(&b[4], uint32_t(b.size() - 8));
    return b;
}

// Smooth 16-bit samples: a slow sine, per channel a different phase.
std::vector<int16_t> smooth(size_t frames, int channels) {
    // One wave takes 180 frames, so neighbouring samples lie close together when read in the right
    // layout and jump about in a wrong one. The peak of 12000 stays inside 16 bits.
    std::vector<int16_t> s;
    for (size_t f = 0; f < frames; f++)
        for (int c = 0; c < channels; c++) s.push_back(int16_t(12000 * sin(2 * kPi * double(f) / 180 + c)));
    return s;
}

Bytes raw16(const std::vector<int16_t> &s, bool littleEndian) {
    Bytes b(s.size() * 2);
    for (size_t i = 0; i < s.size(); i++)
        littleEndian ? wrLE16(&b[2 * i], uint16_t(s[i])) : wrBE16(&b[2 * i], uint16_t(s[i]));
    return b;
}

// 8-bit samples of a tone that dies away. The 8-bit stereo reading covers
// only the first quarter of the bytes, and the mono reading the first half, so
// a mono tone reads as mono when it is quieter later on.
Bytes raw8(size_t frames, int channels) {
    // Values stay within 100 of the middle, 128, so they fit a byte. After 1000 frames the tone
    // has fallen to about 37 percent.
    Bytes b;
    for (size_t f = 0; f < frames; f++)
        for (int c = 0; c < channels; c++)
            b.push_back(uint8_t(128 + lrint(100 * exp(-double(f) / 1000) * sin(2 * kPi * double(f) / 180 + c))));
    return b;
}

TEST(AudioFormats, Version) { EXPECT_EQ(AudioLib_GetVersion(), 1); }

// Every kind the writer makes parses back to what it was given.
TEST(AudioFormats, EveryHeaderKindWrittenThenParsed) {
    const struct {
        int kind;
        uint32_t length;
        int littleEndian;
    } kinds[] = {{AUDIOLIB_KIND_QSND, 80, 1}, {AUDIOLIB_KIND_WAVE, 44, 1}, {AUDIOLIB_KIND_AIFF, 54, 0}};
    for (const auto &k : kinds)
        for (uint32_t rate : {8000u, 11025u, 22050u, 32000u, 44100u, 48000u, 96000u})
            for (uint32_t bits : {8u, 16u, 24u})
                for (uint32_t channels : {1u, 2u}) {
                    // 180 bytes is a whole number of frames for each size used here, 1, 2, 3, 4
                    // and 6 bytes. AIFF stores a frame count, so a part frame would be lost and
                    // the length would not come back the same.
                    const uint32_t dataLength = 6 * 2 * 3 * 5;
                    Bytes image = header(k.kind, rate, bits, channels, dataLength);
                    ASSERT_EQ(image.size(), k.length);
                    image.resize(image.size() + dataLength, 0x11);
                    Parsed p = parse(image);
                    SCOPED_TRACE("kind " + std::to_string(k.kind) + " rate " + std::to_string(rate) + " bits " +
                                 std::to_string(bits) + " channels " + std::to_string(channels));
                    EXPECT_EQ(p.data, image.data() + k.length);
                    EXPECT_EQ(p.kind, k.kind);
                    EXPECT_EQ(p.rate, rate);
                    EXPECT_EQ(p.bits, bits);
                    EXPECT_EQ(p.channels, channels);
                    EXPECT_EQ(p.littleEndian, k.littleEndian);
                    EXPECT_EQ(p.dataLength, dataLength);
                }
}

TEST(AudioFormats, WaveHeaderBytes) {
    // The RIFF length 0x128 is 296, or 44 + 260 - 8. The bytes per second, 0x15888, are 22050 * 4
    // = 88200, and 0x104 is the data length of 260.
    const uint8_t expected[44] = {'R', 'I', 'F', 'F', 0x28, 0x01, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                  16,  0,   0,   0,   1,    0,    2, 0, 0x22, 0x56, 0, 0, 0x88, 0x58, 1, 0,
                                  4,   0,   16,  0,   'd',  'a',  't', 'a', 0x04, 0x01, 0, 0};
    Bytes h = header(AUDIOLIB_KIND_WAVE, 22050, 16, 2, 260);
    ASSERT_EQ(h.size(), 44u);
    EXPECT_EQ(memcmp(h.data(), expected, 44), 0);
}

TEST(AudioFormats, QsndHeaderBytes) {
    Bytes h = header(AUDIOLIB_KIND_QSND, 22050, 16, 1, 1000);
    ASSERT_EQ(h.size(), 80u);
    // The fields are big-endian. The map length 56 covers FRMT, REGN and STOP with their 8-byte
    // chunk heads: 28 + 16 + 12. It starts at 16 and so ends at 72, where DATA begins. REGN gives
    // the start of the samples, 80, and their length, and STOP the end, 80 + 1000.
    const struct {
        int at;
        uint32_t value;
    } fields[] = {{0, kwTag("QSND")}, {4, 1080}, {8, kwTag("MAP ")}, {12, 56},  {16, kwTag("FRMT")},
                  {20, 20},           {24, 80},  {28, 0},           {32, 16},  {36, 22050},
                  {40, 1},            {44, kwTag("REGN")},          {48, 8},   {52, 80},
                  {56, 1000},         {60, kwTag("STOP")},          {64, 4},   {68, 1080},
                  {72, kwTag("DATA")}, {76, 1000}};
    for (auto f : fields) EXPECT_EQ(rdBE32(&h[size_t(f.at)]), f.value) << "offset " << f.at;
}

TEST(AudioFormats, AiffHeaderBytes) {
    Bytes h = header(AUDIOLIB_KIND_AIFF, 44100, 16, 2, 4000);
    ASSERT_EQ(h.size(), 54u);
    EXPECT_EQ(rdBE32(&h[0]), kwTag("FORM"));
    // 54 + 4000 - 8. The frame count at 22 is 4000 bytes over 4 bytes per frame, and the SSND
    // length at 42 adds its two 4-byte fields to the 4000.
    EXPECT_EQ(rdBE32(&h[4]), 4046u);
    EXPECT_EQ(rdBE32(&h[8]), kwTag("AIFF"));
    EXPECT_EQ(rdBE32(&h[12]), kwTag("COMM"));
    EXPECT_EQ(rdBE32(&h[16]), 18u);
    EXPECT_EQ(rdBE16(&h[20]), 2);
    EXPECT_EQ(rdBE32(&h[22]), 1000u);
    EXPECT_EQ(rdBE16(&h[26]), 16);
    EXPECT_EQ(memcmp(&h[28], aAIFF44k, 10), 0);
    EXPECT_EQ(rdBE32(&h[38]), kwTag("SSND"));
    EXPECT_EQ(rdBE32(&h[42]), 4008u);
    EXPECT_EQ(rdBE32(&h[46]), 0u);
    EXPECT_EQ(rdBE32(&h[50]), 0u);
}

// The three stored rate constants are exactly what the general writer makes,
// so files at those rates are the same byte for byte.
TEST(AudioFormats, AiffRateConstants) {
    const struct {
        uint32_t rate;
        const uint8_t *constant;
    } cases[] = {{11025, aAIFF11k}, {22050, aAIFF22k}, {44100, aAIFF44k}};
    for (auto c : cases) {
        // Each constant is checked from three sides: the general writer makes it, the reader turns
        // it back into the rate, and the header holds it at byte 28.
        uint8_t ext[10];
        audiolib_write_extended(ext, c.rate);
        EXPECT_EQ(memcmp(ext, c.constant, 10), 0) << c.rate;
        EXPECT_EQ(audiolib_read_extended(c.constant), c.rate);
        Bytes h = header(AUDIOLIB_KIND_AIFF, c.rate, 16, 1, 0);
        EXPECT_EQ(memcmp(&h[28], c.constant, 10), 0) << c.rate;
    }
}

// 48 kHz is written as itself, not as the 22,050 Hz constant.
TEST(AudioFormats, AiffOtherRatesAreWrittenAsThemselves) {
    Bytes h = header(AUDIOLIB_KIND_AIFF, 48000, 16, 2, 0);
    // An 80-bit extended number: the exponent 0x400E less the bias 0x3FFF is 15, and the top
    // mantissa bits 0xBB80 are 48000, which already has its highest bit at 2 to the 15th.
    const uint8_t expected[10] = {0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(&h[28], expected, 10), 0);
    EXPECT_EQ(parse(h).rate, 48000u);
}

// An exponent that holds no rate falls back on the three constants' rule,
// read from the exponent's low byte.
TEST(AudioFormats, AiffRateWithoutAUsableNumber) {
    // With the mantissa cleared the number is useless and the low exponent byte decides: 0x0E
    // gives 44100, 0x0C gives 11025, and the other two values tried give 22050.
    const struct {
        uint8_t exponentLow;
        uint32_t rate;
    } cases[] = {{0x0E, 44100}, {0x0C, 11025}, {0x0F, 22050}, {0x0D, 22050}};
    for (auto c : cases) {
        Bytes h = header(AUDIOLIB_KIND_AIFF, 22050, 16, 1, 0);
        memset(&h[28], 0, 10);  // no mantissa
        h[28] = 0x40;
        h[29] = c.exponentLow;
        EXPECT_EQ(parse(h).rate, c.rate) << int(c.exponentLow);
    }
    // The mantissa of 44100 with the sign bit set. The next number has the exponent 0x4040, or 2
    // to the 65th, far past 32 bits. Both must read as 0, which stands for no usable rate.
    uint8_t negative[10] = {0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(audiolib_read_extended(negative), 0u);
    uint8_t huge[10] = {0x40, 0x40, 0x80, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(audiolib_read_extended(huge), 0u);
}

// With fewer than 8 bits, or no channel, a frame has no whole byte. The writer must not divide by
// that size; it still writes the full 54 bytes and states 0 frames.
TEST(AudioFormats, AiffOfNoWholeFrameCountsNone) {
    for (uint32_t bits : {0u, 4u})
        for (uint32_t channels : {0u, 1u}) {
            Bytes h = header(AUDIOLIB_KIND_AIFF, 22050, bits, channels, 1000);
            ASSERT_EQ(h.size(), 54u);
            EXPECT_EQ(rdBE32(&h[22]), bits < 8 || channels == 0 ? 0u : 1000u);
        }
}

// A result of 0 also promises an untouched buffer, which the 0xEE filling proves.
TEST(AudioFormats, WriterWritesNothingForOtherKinds) {
    for (int kind : {-1, 0, 1, 2, 4, 6, 8, 100}) {
        Bytes out(80, 0xEE);
        EXPECT_EQ(AudioLib_CreateWaveFileHeader(out.data(), kind, 22050, 16, 1, 100), 0u) << kind;
        EXPECT_EQ(out, Bytes(80, 0xEE));
    }
}

TEST(AudioFormats, RiffChunkWalk) {
    const Bytes samples = {1, 2, 3, 4};
    const struct {
        const char *what;
        std::vector<std::pair<std::string, Bytes>> chunks;
        bool found;
        // The samples follow 12 bytes of RIFF head, 24 of "fmt " and 8 of the data chunk's head:
        // 44. The LIST chunk adds 8 + 10 to make 62, and the odd chunk 8 + 3 to make 55, with no
        // pad byte skipped.
        size_t dataAt;
    } cases[] = {
        {"data right after fmt", {{"data", samples}}, true, 44},
        {"LIST before data", {{"LIST", Bytes(10, 'x')}, {"data", samples}}, true, 62},
        {"odd chunk taken by its stated length", {{"odd ", Bytes(3, 'x')}, {"data", samples}}, true, 55},
        {"no data chunk", {{"LIST", Bytes(10, 'x')}}, false, 0},
        {"no chunk at all", {}, false, 0},
    };
    for (const auto &c : cases) {
        Bytes image = riff(1, 1, 22050, 16, c.chunks);
        Parsed p = parse(image);
        if (!c.found) {
            EXPECT_EQ(p.data, nullptr) << c.what;
            EXPECT_EQ(p.kind, 0) << c.what;
            // A refusal leaves a reason and a success clears it, so the text can be relied on only
            // for the latest call.
            EXPECT_STRNE(AudioLib_last_reason(), "") << c.what;
            continue;
        }
        EXPECT_EQ(p.data, image.data() + c.dataAt) << c.what;
        EXPECT_EQ(p.kind, AUDIOLIB_KIND_WAVE);
        EXPECT_EQ(p.dataLength, 4u);
        EXPECT_STREQ(AudioLib_last_reason(), "");
    }
}

TEST(AudioFormats, RiffRefused) {
    Bytes good = riff(1, 2, 44100, 16, {{"data", Bytes(8)}});
    // Shows that the unpatched file parses, so each refusal below is due to the one field that was
    // changed.
    ASSERT_NE(parse(good).data, nullptr);
    const struct {
        const char *what;
        // Offsets into the file: 12 is the first chunk's tag, 8 the form type, 20 the format tag
        // and 4 the RIFF length. A RIFF length of 20 ends the form at byte 28, before the data
        // chunk at 36, so the walk must stop there although the bytes are present.
        size_t at;
        Bytes bytes;
    } cases[] = {
        {"fmt not at offset 12", 12, {'L', 'I', 'S', 'T'}},
        {"not WAVE", 8, {'A', 'V', 'I', ' '}},
        {"format tag 3 (float)", 20, {3, 0}},
        {"RIFF length ends before data", 4, {20, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        Bytes image = good;
        std::copy(c.bytes.begin(), c.bytes.end(), image.begin() + long(c.at));
        EXPECT_EQ(parse(image).data, nullptr) << c.what;
    }
}

// The data length is reported as the header states it; the caller compares
// it with what the image holds.
TEST(AudioFormats, DataLengthIsReportedAsStated) {
    Bytes image = header(AUDIOLIB_KIND_WAVE, 22050, 16, 1, 1000000);
    image.resize(image.size() + 10);
    Parsed p = parse(image);
    EXPECT_EQ(p.data, image.data() + 44);
    EXPECT_EQ(p.dataLength, 1000000u);
}

TEST(AudioFormats, QsndDataFollowsTheMap) {
    Bytes image = header(AUDIOLIB_KIND_QSND, 11025, 16, 2, 40);
    image.resize(image.size() + 40);
    // A longer map moves the data chunk along with it.
    Bytes longer = image;
    // Four bytes are put in at 72, the end of the map, and its stated length rises from 56 to 60.
    // The samples move from 80 to 84, so the parser has to add up the lengths and not use a fixed
    // offset.
    wrBE32(&longer[12], 60);
    longer.insert(longer.begin() + 72, 4, 0);
    EXPECT_EQ(parse(image).data, image.data() + 80);
    EXPECT_EQ(parse(longer).data, longer.data() + 84);
    EXPECT_EQ(parse(longer).dataLength, 40u);
    Bytes noFrmt = image;
    noFrmt[16] = 'X';
    EXPECT_EQ(parse(noFrmt).data, nullptr);
    Bytes hugeMap = image;
    // Adding the map's start, 16, to this length gives exactly 2 to the 32nd, which wraps to 0 in
    // 32 bits. The bounds check must hold in spite of that.
    wrBE32(&hugeMap[12], 0xFFFFFFF0u);
    EXPECT_EQ(parse(hugeMap).data, nullptr);
}

TEST(AudioFormats, AiffChunkWalk) {
    Bytes image = header(AUDIOLIB_KIND_AIFF, 22050, 16, 1, 8);
    image.resize(image.size() + 8);
    // A MARK chunk between COMM and SSND.
    Bytes marked(image.begin(), image.begin() + 38);
    put(marked, "MARK");
    putBE32(marked, 2);
    marked.push_back(0);
    marked.push_back(0);
    marked.insert(marked.end(), image.begin() + 38, image.end());
    wrBE32(&marked[4], uint32_t(marked.size() - 8));
    EXPECT_EQ(parse(marked).data, marked.data() + 54 + 10);

    Bytes shortSsnd = image;
    // An SSND chunk begins with two 4-byte fields ahead of the samples, so a stated length under 8
    // cannot be right.
    wrBE32(&shortSsnd[42], 7);
    EXPECT_EQ(parse(shortSsnd).data, nullptr);
    Bytes noComm = image;
    memcpy(&noComm[12], "MARK", 4);
    EXPECT_EQ(parse(noComm).data, nullptr);
}

// Every prefix of every kind: a pointer inside the image or null, never a read past it.
TEST(AudioFormats, CutShortImages) {
    std::vector<Bytes> images;
    for (int kind : {AUDIOLIB_KIND_QSND, AUDIOLIB_KIND_WAVE, AUDIOLIB_KIND_AIFF}) {
        Bytes h = header(kind, 22050, 16, 2, 64);
        h.resize(h.size() + 64, 0x40);
        images.push_back(h);
    }
    images.push_back(riff(1, 1, 22050, 16, {{"LIST", Bytes(9, 'x')}, {"data", Bytes(16)}}));
    for (const Bytes &image : images)
        for (size_t n = 0; n <= image.size(); n++) {
            Bytes cut(image.begin(), image.begin() + long(n));
            // Asks for no spare room behind the bytes, so that a memory checker can notice a read
            // past the cut.
            cut.shrink_to_fit();
            Parsed p = parse(cut);
            if (p.data) {
                EXPECT_GE(p.data, cut.data());
                // The end itself is allowed: an image cut right after its header has its samples
                // start there, with none present.
                EXPECT_LE(p.data, cut.data() + cut.size());
            }
        }
}

TEST(AudioFormats, NullImage) {
    // Starts at a value other than 0, so the check proves that kind is written even without an
    // image.
    int kind = 5;
    EXPECT_EQ(AudioLib_ParseWaveFileHeader(nullptr, 100, &kind, nullptr, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(kind, 0);
}

TEST(AudioFormats, OutputsAreOptional) {
    Bytes image = header(AUDIOLIB_KIND_WAVE, 22050, 16, 1, 0);
    EXPECT_EQ(AudioLib_ParseWaveFileHeader(image.data(), 44, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              image.data() + 44);
}

// The six readings of headerless data, each made from a smooth signal.
TEST(AudioFormats, RawLayoutGuess) {
    // Apart from the last case each buffer is 8192 bytes, for example 2048 frames of two 16-bit
    // channels. Silence fits each reading equally well, and both it and the three-byte buffer get
    // 16-bit big-endian mono.
    const struct {
        const char *what;
        Bytes data;
        uint32_t bits, channels;
        int littleEndian;
    } cases[] = {
        {"16-bit big-endian mono", raw16(smooth(4096, 1), false), 16, 1, 0},
        {"8-bit mono", raw8(8192, 1), 8, 1, 1},
        {"8-bit stereo", raw8(4096, 2), 8, 2, 1},
        {"16-bit little-endian mono", raw16(smooth(4096, 1), true), 16, 1, 1},
        {"16-bit little-endian stereo", raw16(smooth(2048, 2), true), 16, 2, 1},
        {"16-bit big-endian stereo", raw16(smooth(2048, 2), false), 16, 2, 0},
        {"silence", Bytes(8192, 0), 16, 1, 0},
        {"too few bytes to tell", Bytes{1, 2, 3}, 16, 1, 0},
    };
    for (const auto &c : cases) {
        uint32_t bits = 0, channels = 0;
        int le = -1;
        AudioLib_DetectRawFormat(c.data.data(), uint32_t(std::min<size_t>(c.data.size(), 8192)), &bits, &channels,
                                 &le);
        EXPECT_EQ(bits, c.bits) << c.what;
        EXPECT_EQ(channels, c.channels) << c.what;
        EXPECT_EQ(le, c.littleEndian) << c.what;
    }
}

TEST(AudioFormats, HeaderlessImages) {
    Bytes le = raw16(smooth(8000, 2), true);
    Parsed p = parse(le);
    EXPECT_EQ(p.data, le.data());
    EXPECT_EQ(p.kind, AUDIOLIB_KIND_RAW_LE);
    // Raw data states no rate, so 44100 is assumed, and the whole image counts as samples.
    EXPECT_EQ(p.rate, 44100u);
    EXPECT_EQ(p.channels, 2u);
    EXPECT_EQ(p.dataLength, le.size());

    Bytes silence(8192, 0);
    EXPECT_EQ(parse(silence).kind, AUDIOLIB_KIND_RAW_BE);

    Bytes eight = raw8(9000, 1);
    // A guess of 8 bits is not accepted as raw sound: the parser returns null and kind 0, whereas
    // the 16-bit guesses above are taken.
    EXPECT_EQ(parse(eight).data, nullptr);
    EXPECT_EQ(parse(eight).kind, 0);

    // Shorter than the usual probe: only what is there is examined.
    Bytes shortOne = raw16(smooth(100, 1), true);
    shortOne.shrink_to_fit();
    EXPECT_EQ(parse(shortOne).kind, AUDIOLIB_KIND_RAW_LE);
    EXPECT_EQ(parse(shortOne).dataLength, 200u);
}

TEST(AudioFormats, McmpAroundOtherKindsIsRefused) {
    // This header parses by itself, as other tests here show, so the refusal comes from its place
    // inside MCMP.
    Bytes aiff = header(AUDIOLIB_KIND_AIFF, 22050, 16, 1, 0);
    Bytes image = {'M', 'C', 'M', 'P', 0, 0, 0, 0};
    image.insert(image.end(), aiff.begin(), aiff.end());
    EXPECT_EQ(parse(image).data, nullptr);
    // A table longer than the image.
    Bytes table = {'M', 'C', 'M', 'P', 0x10, 0, 0, 0};
    EXPECT_EQ(parse(table).data, nullptr);
    // A length of 9 is stated, but just two bytes follow it.
    Bytes names = {'M', 'C', 'M', 'P', 0, 0, 0, 9, 'N', 'O'};
    EXPECT_EQ(parse(names).data, nullptr);
}

TEST(AudioFormats, ConversionSizeEstimate) {
    Bytes wave = header(AUDIOLIB_KIND_WAVE, 22050, 16, 1, 100000);
    wave.resize(wave.size() + 100000);
    const struct {
        int kind;
        // A zero rate, bits or channels keeps what the source has: 22050 Hz, 16 bits, mono, 100000
        // bytes. Doubling the rate scales by 43/21, so 204761 bytes, halved for MCMP to 102380.
        // Halving it scales by 10/21. Two channels double the size; 8 bits halve it, and MCMP
        // halves it again to 25000. The header length of the target kind is added, and raw kinds
        // have none.
        uint32_t rate, bits, channels, expected;
    } cases[] = {
        {AUDIOLIB_KIND_WAVE_MCMP, 44100, 0, 0, 44 + 102380},  // 43/21, halved
        {AUDIOLIB_KIND_WAVE, 0, 0, 0, 44 + 100000},
        {AUDIOLIB_KIND_QSND, 0, 0, 2, 80 + 200000},
        {AUDIOLIB_KIND_QSND_MCMP, 0, 8, 0, 80 + 25000},
        {AUDIOLIB_KIND_AIFF, 11025, 0, 0, 54 + 10 * 100000 / 21},
        {AUDIOLIB_KIND_RAW_LE, 0, 0, 0, 100000},
        {AUDIOLIB_KIND_RAW_BE, 22050, 16, 1, 100000},
        {0, 0, 0, 0, 0},
        {8, 0, 0, 0, 0},
    };
    for (auto c : cases)
        EXPECT_EQ(AudioLib_EstimateConversionSize(c.kind, c.rate, c.bits, c.channels, wave.data(),
                                                  uint32_t(wave.size())),
                  c.expected)
            << "kind " << c.kind;
    // A headerless source: its length is the caller's.
    Bytes raw = raw16(smooth(5000, 1), true);
    EXPECT_EQ(AudioLib_EstimateConversionSize(AUDIOLIB_KIND_WAVE, 0, 0, 0, raw.data(), uint32_t(raw.size())),
              44 + raw.size());
    // A source that is not recognised.
    Bytes eight = raw8(9000, 1);
    EXPECT_EQ(AudioLib_EstimateConversionSize(AUDIOLIB_KIND_WAVE, 0, 0, 0, eight.data(), uint32_t(eight.size())), 0u);
}

// Header fields of zero take the defaults: mono, 11,025 Hz, 8 bits.
TEST(AudioFormats, ConversionSizeOfZeroFields) {
    Bytes q = header(AUDIOLIB_KIND_QSND, 0, 0, 0, 1000);
    q.resize(q.size() + 1000);
    EXPECT_EQ(AudioLib_EstimateConversionSize(AUDIOLIB_KIND_WAVE, 22050, 16, 2, q.data(), uint32_t(q.size())),
              44u + 21 * 1000 / 10 * 2 * 2);
}

// Long files are not cut down by 32-bit wrap-around; a result past 32 bits is 0.
TEST(AudioFormats, ConversionSizeOfLongFiles) {
    Bytes wave = header(AUDIOLIB_KIND_WAVE, 22050, 16, 1, 200000000);  // the header alone is enough
    EXPECT_EQ(AudioLib_EstimateConversionSize(AUDIOLIB_KIND_WAVE, 44100, 0, 0, wave.data(), uint32_t(wave.size())),
              44u + uint32_t(43ull * 200000000 / 21));
    // 2 billion bytes grow by 43/10 for the rate and by 4 for 16-bit stereo, to about 34 billion.
    // That does not fit the 32-bit result, so 0 is returned and not a wrapped, far too small size.
    Bytes big = header(AUDIOLIB_KIND_WAVE, 11025, 8, 1, 2000000000);
    EXPECT_EQ(AudioLib_EstimateConversionSize(AUDIOLIB_KIND_WAVE, 44100, 16, 2, big.data(), uint32_t(big.size())),
              0u);
}

}  // namespace
