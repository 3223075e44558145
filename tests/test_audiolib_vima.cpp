// The VIMA codec: its tables, the bitstream of small hand-worked blocks, the
// channel state carried between calls, round trips, and blocks that end early.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audiolib/vima.h"
#include "base/byteorder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Samples = std::vector<int16_t>;
constexpr double kPi = 3.14159265358979323846;

// Little-endian PCM bytes of interleaved samples.
Bytes pcmBytes(const Samples &s) {
    Bytes b(s.size() * 2);
    for (size_t i = 0; i < s.size(); i++) wrLE16(&b[2 * i], uint16_t(s[i]));
    return b;
}

// Allocates the worst case and trims to the length returned. The block's header holds the coder's
// state on entry, and the call leaves the state of the last sample behind, so results depend on
// what was compressed or decoded before unless the state is reset.
Bytes compress(const Samples &s, int channels) {
    Bytes pcm = pcmBytes(s);
    Bytes out(size_t(AudioLib_GetCompressBound(pcm.size(), channels)));
    out.resize(AudioLib_CompressBlock(out.data(), pcm.data(), uint32_t(pcm.size()), channels));
    return out;
}

// The count is of samples over all channels, not of frames. The 0x5555 fill exposes samples the
// decoder leaves unwritten. Decoding replaces the global state with the block's own.
Samples uncompress(const Bytes &block, size_t samples, int *result = nullptr) {
    Samples s(samples, 0x5555);
    int r = AudioLib_UncompressBlock(s.data(), block.data(), uint32_t(block.size()), uint32_t(samples * 2));
    if (result) *result = r;
    return s;
}

// A chord of three tones with a slow swell, as interleaved frames.
Samples chord(size_t frames, int channels, double amplitude = 9000) {
    Samples s(frames * size_t(channels));
    for (size_t f = 0; f < frames; f++)
        for (int c = 0; c < channels; c++) {
            double t = double(f) / 22050;
            double v = sin(2 * kPi * 261.6 * t) + 0.8 * sin(2 * kPi * 329.6 * t + c) +
                       0.6 * sin(2 * kPi * 392.0 * t + 2 * c);
            // The swell factor moves between 0.2 and 1.0 and the tones sum to at most 2.4, so the
            // default amplitude peaks at no more than 21600.
            s[f * size_t(channels) + size_t(c)] = int16_t(lrint(amplitude * v * (0.6 + 0.4 * sin(t * 3))));
        }
    return s;
}

// The decoder as the format describes it, kept apart from the library's: a
// 16-bit window refilled a byte at a time and deltas summed term by term.
struct ReferenceDecoder {
    // Only a reference is held, so the block must outlive the decoder.
    const Bytes &b;
    size_t next = 0;
    uint32_t window = 0;
    // Bits already taken from the top of the window, 0 to 7 between codes. decode() does not set
    // it back, so an object serves for one call.
    int used = 0;

    explicit ReferenceDecoder(const Bytes &block) : b(block) {}
    // Past the end it yields zeros without moving on, matching how the library treats a short
    // block.
    uint8_t byte() { return next < b.size() ? b[next++] : 0; }

    Samples decode(size_t frames) {
        // The top bit of the first byte tells the channel count: indices stay below 0x80, and a
        // two-channel block complements the first one. 0xF5, for instance, means two channels and
        // index 10. The block must hold its complete header, 3 bytes a channel.
        int channels = b[0] >= 0x80 ? 2 : 1;
        int index[2] = {channels == 2 ? uint8_t(~b[0]) : b[0], channels == 2 ? b[3] : 0};
        int predictor[2] = {int16_t((b[1] << 8) | b[2]), channels == 2 ? int16_t((b[4] << 8) | b[5]) : 0};
        next = size_t(3 * channels);
        window = (uint32_t(byte()) << 8) | byte();
        Samples out(frames * size_t(channels));
        // The stream holds all codes of channel 0 and then all of channel 1. Window and bit
        // position carry over between them, since nothing is aligned in between; only the output
        // is interleaved.
        for (int ch = 0; ch < channels; ch++) {
            int i = index[ch] > 88 ? 88 : index[ch], p = predictor[ch];
            for (size_t f = 0; f < frames; f++) {
                int w = aStepBits[i];
                // At most 7 bits are used up and a code is at most 7 bits wide, so it lies within
                // the top 14 bits of the window. With 4 bits used and a width of 4, the shift is
                // 8.
                int code = int((window >> (16 - (used + w))) & ((1u << w) - 1));
                used += w;
                // After a code at most 14 bits are used, so a single new byte brings the count
                // back under 8.
                if (used > 7) {
                    window = ((window << 8) | byte()) & 0xFFFF;
                    used -= 8;
                }
                // A code is a sign bit above a magnitude. Width 4 gives sign 8 and magnitudes 0 to
                // 7, where 7, all ones, is the escape.
                int signBit = 1 << (w - 1), mag = code & (signBit - 1);
                if (mag == signBit - 1) {
                    // A 16-bit literal follows the escape and can straddle three bytes. From 70 00
                    // B0 with 4 bits used, the shift by 4 gives 0x000B, or 11. Two whole bytes are
                    // consumed, so the bit position stays and the window moves on by two bytes.
                    uint32_t three = (window << 8) | byte();
                    p = int16_t((three >> (8 - used)) & 0xFFFF);
                    window = ((three << 8) | byte()) & 0xFFFF;
                } else {
                    int delta = 0;
                    // The highest magnitude bit adds the full step, the next one half of it, and
                    // so on, with each term truncated by itself. Step 7 at width 4 with magnitude
                    // 6 gives 7 + 3 = 10.
                    for (int k = 0; k < w - 1; k++)
                        if (mag & (signBit >> (k + 1))) delta += aStepTable[i] >> k;
                    // A nonzero magnitude gets one more term, half of what the lowest bit adds. It
                    // vanishes for small steps (7 >> 3 is 0), but at step 32767 and width 7 it is
                    // 511.
                    if (mag) delta += aStepTable[i] >> (w - 1);
                    p = (code & signBit) ? p - delta : p + delta;
                    p = p > 32767 ? 32767 : p < -32768 ? -32768 : p;
                }
                out[f * size_t(channels) + size_t(ch)] = int16_t(p);
                // Looked up by magnitude alone, which is enough because the tables repeat for
                // codes with the sign bit. An escape uses the last entry of the half, the largest
                // step up.
                i += aIndexTableTable[w][mag];
                i = i < 0 ? 0 : i > 88 ? 88 : i;
            }
        }
        return out;
    }
};

// Encoder and decoder share one global state, so it is zeroed before each test; the expected bytes
// below start from index 0 and predictor 0.
class Vima : public ::testing::Test {
  protected:
    void SetUp() override { AudioLib_ResetCompressor(); }
};

TEST_F(Vima, StepTableIsTheImaTable) {
    EXPECT_EQ(aStepTable[0], 7);
    EXPECT_EQ(aStepTable[9], 17);
    EXPECT_EQ(aStepTable[44], 494);
    EXPECT_EQ(aStepTable[86], 27086);
    EXPECT_EQ(aStepTable[88], 32767);
    for (int i = 1; i < VIMA_NUM_STEPS; i++) EXPECT_GT(aStepTable[i], aStepTable[i - 1]);
}

TEST_F(Vima, CodeWidthFollowsTheStepIndex) {
    // Takes the indices on both sides of each change of width, 44/45, 58/59 and 73/74, along with
    // the two ends.
    const struct {
        int index, width;
    } cases[] = {{0, 4}, {44, 4}, {45, 5}, {58, 5}, {59, 6}, {73, 6}, {74, 7}, {88, 7}};
    for (auto c : cases) EXPECT_EQ(aStepBits[c.index], c.width) << "index " << c.index;
}

TEST_F(Vima, IndexTablesRepeatTheirFirstHalf) {
    // No code is narrower than 2 bits, as it needs a sign and a magnitude, so these two slots stay
    // null.
    EXPECT_EQ(aIndexTableTable[0], nullptr);
    EXPECT_EQ(aIndexTableTable[1], nullptr);
    const struct {
        int width;
        std::vector<int> firstHalf;
    } cases[] = {
        {2, {-1, 4}},
        {3, {-1, -1, 2, 6}},
        {4, {-1, -1, -1, -1, 1, 2, 4, 6}},
        {5, {-1, -1, -1, -1, -1, -1, -1, -1, 1, 1, 1, 2, 2, 4, 5, 6}},
    };
    for (const auto &c : cases)
        for (size_t m = 0; m < c.firstHalf.size(); m++) {
            EXPECT_EQ(aIndexTableTable[c.width][m], c.firstHalf[m]) << c.width << " bits, entry " << m;
            // The second half belongs to codes with the sign bit set: the step adapts to the size
            // of a change, not its direction.
            EXPECT_EQ(aIndexTableTable[c.width][m + c.firstHalf.size()], c.firstHalf[m]);
        }
    // Widths 6 and 7 by runs: how many entries of each adjustment.
    const struct {
        int width;
        std::vector<std::pair<int, int>> runs;
    } runs[] = {{6, {{-1, 16}, {1, 5}, {2, 4}, {4, 3}, {5, 2}, {6, 2}}},
                {7, {{-1, 32}, {1, 10}, {2, 8}, {4, 6}, {5, 4}, {6, 4}}}};
    for (const auto &r : runs) {
        int half = 1 << (r.width - 1), at = 0;
        for (auto [value, count] : r.runs)
            for (int k = 0; k < count; k++, at++) {
                EXPECT_EQ(aIndexTableTable[r.width][at], value) << r.width << " bits, entry " << at;
                EXPECT_EQ(aIndexTableTable[r.width][at + half], value);
            }
        // Checks the expectations themselves: the runs must fill the whole half, 32 entries for
        // width 6 and 64 for width 7.
        EXPECT_EQ(at, half);
    }
}

TEST_F(Vima, DeltaTableSumsTruncatedTerms) {
    Bytes block = {0, 0, 0};
    // Decoding no samples at all is enough to have the delta table filled, which the checks below
    // rely on.
    uncompress(block, 0);
    ASSERT_TRUE(bDeltaTableInitialized);
    EXPECT_EQ(aDeltaTable[0][0], 0);
    EXPECT_EQ(aDeltaTable[0][0x20], 7);
    // Truncating term by term matters: 7 + 3 + 1 is 11, whereas 7 * 63 / 32 truncated once would
    // be 13.
    EXPECT_EQ(aDeltaTable[0][0x3F], 7 + 3 + 1);
    EXPECT_EQ(aDeltaTable[88][0x3F], 32767 + 16383 + 8191 + 4095 + 2047 + 1023);
    // Index 50 has step 876. 0x15 is 010101, whose set bits stand for shifts 1, 3 and 5: 438 + 109
    // + 27 = 574.
    EXPECT_EQ(aDeltaTable[50][0x15], (876 >> 1) + (876 >> 3) + (876 >> 5));
}

// From a zero state: step 7, 4-bit codes. 10 is magnitude 6 (7 + 3);
// anything from 11 up needs the escape and its 16-bit literal.
TEST_F(Vima, FirstSamplesFromZeroState) {
    const struct {
        int16_t sample;
        Bytes stream;
    } cases[] = {
        {10, {0x60}},
        {-10, {0xE0}},
        {11, {0x70, 0x00, 0xB0}},                  // 0111, then 0x000B
        {-11, {0xFF, 0xFF, 0x50}},                 // 1111, then 0xFFF5
        {32767, {0x77, 0xFF, 0xF0}},
        {-32768, {0xF8, 0x00, 0x00}},
        {0, {0x00}},
    };
    for (const auto &c : cases) {
        // The expected streams and the zero header hold only from a zero state, and the previous
        // case has moved it.
        AudioLib_ResetCompressor();
        Bytes block = compress({c.sample}, 1);
        Bytes expected = {0, 0, 0};
        expected.insert(expected.end(), c.stream.begin(), c.stream.end());
        EXPECT_EQ(block, expected) << "sample " << c.sample;
        EXPECT_EQ(uncompress(block, 1)[0], c.sample);
    }
}

TEST_F(Vima, SilenceCostsFourBitsASample) {
    Bytes block = compress(Samples(1000, 0), 1);
    // The header takes 3 bytes and 1000 codes of 4 bits take 500. Magnitude 0 lowers the index by
    // 1, but it is held at 0, so the code width does not change.
    ASSERT_EQ(block.size(), 3u + 500u);
    for (uint8_t b : block) EXPECT_EQ(b, 0);
    EXPECT_EQ(compressorState.stepIndex[0], 0);
    EXPECT_EQ(compressorState.predictor[0], 0);
    EXPECT_EQ(uncompress(block, 1000), Samples(1000, 0));
}

TEST_F(Vima, ZeroFramesIsJustTheHeader) {
    EXPECT_EQ(compress({}, 1).size(), 3u);
    EXPECT_EQ(compress({}, 2).size(), 6u);
    uint8_t out[8];
    // The lower-level coder writes codes without a header, so no frames means no bytes, and the
    // null input is not a problem.
    EXPECT_EQ(VbrAdpcm_Compress(out, nullptr, 0, 2, 1, 1), 0u);
}

TEST_F(Vima, TwoChannelHeaderComplementsTheFirstIndex) {
    compressorState = {{10, 20}, {-2, 300}};
    Bytes block = compress({}, 2);
    // Index 10 is stored as its complement 0xF5 and index 20 as it is; the predictors are
    // big-endian, -2 as FF FE and 300 as 01 2C.
    EXPECT_EQ(block, (Bytes{uint8_t(~10), 0xFF, 0xFE, 20, 0x01, 0x2C}));
    // Cleared so that the values checked next can only have come from the block's header.
    compressorState = {};
    uncompress(block, 0);
    EXPECT_EQ(compressorState.stepIndex[0], 10);
    EXPECT_EQ(compressorState.stepIndex[1], 20);
    EXPECT_EQ(compressorState.predictor[0], -2);
    EXPECT_EQ(compressorState.predictor[1], 300);
    // A one-channel block leaves channel 1's state alone.
    compressorState = {{0, 7}, {0, 99}};
    uncompress({5, 0x00, 0x10}, 0);
    EXPECT_EQ(compressorState.stepIndex[0], 5);
    EXPECT_EQ(compressorState.predictor[0], 16);
    EXPECT_EQ(compressorState.stepIndex[1], 7);
    EXPECT_EQ(compressorState.predictor[1], 99);
}

TEST_F(Vima, HeaderIndexAbove88IsTakenAs88) {
    // 0x7F is the largest index a one-channel header can carry, and 0x80 complements to that same
    // 127. The second channel's index is stored plainly, so it can be any byte, such as 200.
    const struct {
        Bytes block;
        int channel;
    } cases[] = {{{0x7F, 0, 0}, 0}, {{0x80, 0, 0, 200, 0, 0}, 0}, {{0x80, 0, 0, 200, 0, 0}, 1}};
    for (const auto &c : cases) {
        uncompress(c.block, 0);
        EXPECT_EQ(compressorState.stepIndex[c.channel], 88);
    }
}

// Channel 1's codes begin at the bit where channel 0's ended.
TEST_F(Vima, StereoCodesAreNotByteAligned) {
    Bytes block = compress({10, 3}, 2);  // codes 0110 and 0010
    // Both 4-bit codes share the byte 0x62: 0110 adds 7 + 3 to channel 0, and 0010 adds 3 to
    // channel 1.
    EXPECT_EQ(block, (Bytes{0xFF, 0, 0, 0, 0, 0, 0x62}));
    EXPECT_EQ(uncompress(block, 2), (Samples{10, 3}));
    AudioLib_ResetCompressor();
    // Channel 1 starts in the middle of the second code byte, and the 24 bits together fill
    // exactly three bytes.
    block = compress({1, 2, 3, 1, 2, 3}, 2);  // three 4-bit codes a channel: 12 bits each
    ASSERT_EQ(block.size(), 6u + 3u);
    EXPECT_EQ(ReferenceDecoder(block).decode(3), uncompress(block, 6));
}

TEST_F(Vima, PredictorAndIndexSaturate) {
    // Magnitude 62 is the largest one below the escape. At step 32767 it moves the predictor by
    // 63994, far past either limit from 32000 or -32000, and its index adjustment is upward as
    // well, so both clamps are exercised.
    const struct {
        Bytes block;
        int16_t sample;
    } cases[] = {
        {{88, 0x7D, 0x00, 0x7C}, 32767},   // +62 at step 32767 from 32000
        {{88, 0x83, 0x00, 0xFC}, -32768},  // -62 from -32000
    };
    for (const auto &c : cases) {
        EXPECT_EQ(uncompress(c.block, 1)[0], c.sample);
        EXPECT_EQ(compressorState.stepIndex[0], 88);
        EXPECT_EQ(compressorState.predictor[0], c.sample);
    }
    // The encoder clamps the same way: a full-scale square wave.
    Samples square;
    // Twenty samples at the bottom, then twenty at the top, and so on: the largest jumps that 16
    // bits allow.
    for (int i = 0; i < 400; i++) square.push_back(i / 20 % 2 ? 32767 : -32768);
    AudioLib_ResetCompressor();
    Bytes block = compress(square, 1);
    // Saved before decoding, because the decoder writes to the same state. Both sides must end
    // with equal values, or the encoder's predictor has drifted from what a decoder sees.
    tVimaState after = compressorState;
    EXPECT_EQ(uncompress(block, square.size()), ReferenceDecoder(block).decode(square.size()));
    EXPECT_EQ(compressorState.stepIndex[0], after.stepIndex[0]);
    EXPECT_EQ(compressorState.predictor[0], after.predictor[0]);
}

TEST_F(Vima, EscapeWithSignBitDecodesAlike) {
    Bytes plus = {0, 0, 0, 0x71, 0x23, 0x40};   // 0111, then 0x1234
    Bytes minus = {0, 0, 0, 0xF1, 0x23, 0x40};  // 1111, then 0x1234
    EXPECT_EQ(uncompress(plus, 1)[0], 0x1234);
    // The second decode overwrites the state, so the first result is kept for comparison.
    tVimaState a = compressorState;
    EXPECT_EQ(uncompress(minus, 1)[0], 0x1234);
    EXPECT_EQ(compressorState.stepIndex[0], a.stepIndex[0]);
    EXPECT_EQ(a.stepIndex[0], 6);  // the largest step up of the 4-bit table
}

TEST_F(Vima, DecoderMatchesTheDescribedWindowReader) {
    uint32_t seed = 12345;
    for (int round = 0; round < 200; round++) {
        // Random bytes, 3 to 302 of them, so a one-channel header is complete at least; the first
        // round has 3 + 45. Many blocks are too short for their frames, which also compares how
        // the two decoders read past the end.
        Bytes block(3 + size_t(seed % 300));
        for (uint8_t &b : block) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
        size_t frames = seed % 500;
        int channels = block[0] >= 0x80 ? 2 : 1;
        // A two-channel header needs 6 bytes. The reference decoder reads them directly, so a
        // shorter block is filled up with zeros.
        if (channels == 2 && block.size() < 6) block.resize(6);
        EXPECT_EQ(uncompress(block, frames * size_t(channels)), ReferenceDecoder(block).decode(frames))
            << "round " << round;
    }
}

TEST_F(Vima, RoundTripsTrackTheSignal) {
    const struct {
        int channels;
        size_t frames;
        double amplitude;
    } cases[] = {{1, 1, 100}, {1, 5000, 9000}, {2, 4096, 9000}, {2, 333, 30000}, {1, 2000, 3}};
    // The cases range from a single frame to loud stereo, and down to an amplitude so small that
    // only a few sample values occur.
    for (const auto &c : cases) {
        AudioLib_ResetCompressor();
        Samples in = chord(c.frames, c.channels, c.amplitude);
        Bytes block = compress(in, c.channels);
        EXPECT_LE(block.size(), AudioLib_GetCompressBound(in.size() * 2, c.channels));
        // Kept because the state is overwritten next with unrelated values and then by the
        // decoder. Afterwards the decoder must have arrived at this state by way of the header.
        tVimaState encoded = compressorState;
        compressorState = {{50, 60}, {123, -456}};  // the header, not the state, decides
        Samples out = uncompress(block, in.size());
        EXPECT_EQ(out, ReferenceDecoder(block).decode(c.frames));
        for (int ch = 0; ch < c.channels; ch++) {
            EXPECT_EQ(compressorState.stepIndex[ch], encoded.stepIndex[ch]);
            EXPECT_EQ(compressorState.predictor[ch], encoded.predictor[ch]);
        }
        double err = 0, sig = 0;
        for (size_t i = 0; i < in.size(); i++) {
            err += (double(in[i]) - out[i]) * (double(in[i]) - out[i]);
            sig += double(in[i]) * in[i];
        }
        // The equality is needed: the case of one frame holds just the sample at t = 0, which is
        // 0, so error and signal are both 0.
        EXPECT_LE(err, 0.5 * sig) << c.channels << " channels, " << c.frames << " frames";
    }
}

// Consecutive blocks continue one signal: decoded, they give what one block
// of the whole would, and they decode in any order.
TEST_F(Vima, ConsecutiveBlocksContinueTheSignal) {
    Samples in = chord(3000, 2);
    Bytes whole = compress(in, 2);
    Samples expected = uncompress(whole, in.size());

    // Coding and decoding the whole signal has moved the state, and the split version has to begin
    // where the whole one did.
    AudioLib_ResetCompressor();
    // 2000 interleaved samples are 1000 frames, so the cut falls between frames and the channels
    // keep their places.
    Samples first(in.begin(), in.begin() + 2000), second(in.begin() + 2000, in.end());
    Bytes a = compress(first, 2);
    // The state at the seam, taken before the second block changes it. The header of that block
    // must repeat it.
    tVimaState between = compressorState;
    Bytes b = compress(second, 2);
    EXPECT_EQ(b[0], uint8_t(~between.stepIndex[0]));
    EXPECT_EQ(int16_t(rdBE16(&b[1])), between.predictor[0]);
    EXPECT_EQ(b[3], between.stepIndex[1]);
    EXPECT_EQ(int16_t(rdBE16(&b[4])), between.predictor[1]);

    // The second block is decoded first on purpose: its header has all it needs, so the state left
    // by other calls must not matter.
    Samples second_out = uncompress(b, second.size());
    Samples first_out = uncompress(a, first.size());
    first_out.insert(first_out.end(), second_out.begin(), second_out.end());
    EXPECT_EQ(first_out, expected);

    AudioLib_ResetCompressor();
    EXPECT_EQ(compress(first, 2), a);  // reset starts the same signal again
}

TEST_F(Vima, ByteOrderOfTheInput) {
    Samples in = chord(500, 1);
    Bytes le = pcmBytes(in), be(le.size());
    for (size_t i = 0; i < le.size(); i += 2) {
        be[i] = le[i + 1];
        be[i + 1] = le[i];
    }
    Bytes x(2000), y(2000);
    // The fifth argument gives the byte order of the input, 1 for little-endian. The last is 0, so
    // both calls start from a zero state and neither affects the other.
    uint32_t nx = VbrAdpcm_Compress(x.data(), le.data(), 500, 1, 1, 0);
    uint32_t ny = VbrAdpcm_Compress(y.data(), be.data(), 500, 1, 0, 0);
    ASSERT_EQ(nx, ny);
    EXPECT_EQ(memcmp(x.data(), y.data(), nx), 0);
}

TEST_F(Vima, KeepStateZeroResets) {
    compressorState = {{40, 40}, {1000, 1000}};
    Bytes a(64), b(64);
    // The state set above would lead to another code. 0x60 is what 10 gives from a zero state, and
    // it fills one byte because this call writes no header.
    uint32_t n = VbrAdpcm_Compress(a.data(), pcmBytes({10}).data(), 1, 1, 1, 0);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(a[0], 0x60);
    int16_t out[2] = {0, 0};
    // Set again so that the decoder too has a state it must ignore; starting from predictor 1000
    // it would not arrive at 10.
    compressorState = {{40, 40}, {1000, 1000}};
    VbrAdpcm_Uncompress(out, a.data(), 1, 1, 1, 0);
    EXPECT_EQ(out[0], 10);
    (void)b;
}

TEST_F(Vima, ChannelCountsOutsideTheFormatWriteNothing) {
    uint8_t out[16] = {};
    // Three samples make one whole frame of three channels, so the length is not what gets the
    // call refused.
    Bytes pcm = pcmBytes({1, 2, 3});
    EXPECT_EQ(AudioLib_CompressBlock(out, pcm.data(), uint32_t(pcm.size()), 3), 0u);
    EXPECT_STRNE(AudioLib_last_reason(), "");
    EXPECT_EQ(out[0], 0);
}

// Bytes past the end of a block read as zero; the call says it ran short.
TEST_F(Vima, BlocksShorterThanTheirCodes) {
    Samples in = chord(400, 1);
    Bytes block = compress(in, 1);
    Samples full = uncompress(block, in.size());
    // Cuts at 0, 1 and 2 fall inside the 3-byte header, 3 leaves the header alone, 4 keeps one
    // byte of codes, and the last lacks only the final byte.
    for (size_t cut : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(4), block.size() / 2, block.size() - 1}) {
        Bytes shortBlock(block.begin(), block.begin() + long(cut));
        Bytes padded = shortBlock;
        // The same bytes with zeros written out to beyond the original length: the cut block must
        // decode to exactly this.
        padded.resize(block.size() + 8, 0);
        int r = 0;
        Samples out = uncompress(shortBlock, in.size(), &r);
        EXPECT_EQ(r, 1) << "cut at " << cut;
        EXPECT_STRNE(AudioLib_last_reason(), "");
        EXPECT_EQ(out, uncompress(padded, in.size())) << "cut at " << cut;
    }
    // Starts at 1 so that the 0 has to come from the call. A successful call also leaves the
    // reason text empty.
    int r = 1;
    EXPECT_EQ(uncompress(block, in.size(), &r), full);
    EXPECT_EQ(r, 0);
    EXPECT_STREQ(AudioLib_last_reason(), "");
    // A null block of no bytes is a silent one-channel block.
    Samples out(4, 7);
    // The 8 output bytes are four samples. They are set to zero, but the result is 1 because even
    // the header is absent.
    EXPECT_EQ(AudioLib_UncompressBlock(out.data(), nullptr, 0, 8), 1);
    EXPECT_EQ(out, Samples(4, 0));
}

// Bytes after the last whole frame are set, not left as they were.
TEST_F(Vima, PartialFrameBytesAreZeroed) {
    Bytes block = compress({100, -100, 200, -200}, 2);
    Bytes out(11, 0xAA);
    // 11 bytes hold two stereo frames of 4 bytes and 3 bytes over; those 3 must lose their 0xAA
    // fill.
    AudioLib_UncompressBlock(out.data(), block.data(), uint32_t(block.size()), 11);
    for (size_t i = 8; i < 11; i++) EXPECT_EQ(out[i], 0) << i;
    // And the output need not be aligned.
    Bytes odd(9, 0xAA);
    AudioLib_UncompressBlock(odd.data() + 1, block.data(), uint32_t(block.size()), 8);
    EXPECT_EQ(memcmp(odd.data() + 1, out.data(), 8), 0);
}

TEST_F(Vima, ResetZeroesTheState) {
    compressorState = {{3, 4}, {5, 6}};
    EXPECT_EQ(AudioLib_ResetCompressor(), 0);
    // The OR of two values is 0 only if both are, so one check covers both channels.
    EXPECT_EQ(compressorState.stepIndex[0] | compressorState.stepIndex[1], 0);
    EXPECT_EQ(compressorState.predictor[0] | compressorState.predictor[1], 0);
}

}  // namespace
