// The VIMA codec: an IMA-style ADPCM whose code width follows the step index.
#include "audiolib/vima.h"

#include <cstring>

#include "audiolib/reason.h"
#include "base/byteorder.h"

// Codes 16-bit PCM as sign-and-magnitude differences from a running predictor, and decodes it by
// repeating the same arithmetic. Both directions move one step index and predictor per channel,
// held in compressorState, and the index picks the width of the next code. The block functions
// wrap the stream functions: compression writes the starting state as a header before coding,
// decompression loads it from the header before decoding. Encoder and decoder must update
// predictor and index identically after each sample, since a single difference shifts the code
// widths and garbles the rest of the stream.
const char *audiolib_lastReason = "";

const char *AudioLib_last_reason() { return audiolib_lastReason; }

// Coding and decoding share this record, so decoding a block replaces the state the next
// compressed block would begin from.
tVimaState compressorState = {};

// Steps grow by roughly a tenth per entry, so an index change acts as a scale factor: +6 from
// index 20 takes the step from 50 to 88.
const uint16_t aStepTable[VIMA_NUM_STEPS] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// 4 bits for indices 0-44, 5 for 45-58, 6 for 59-73, 7 for 74-88.
const uint8_t aStepBits[VIMA_NUM_STEPS] = {
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};

// Index adjustments by magnitude; the second half of each table repeats the
// first (only the magnitude, without the sign bit, indexes them).
const int8_t aIndex2Bit[4] = {-1, 4, -1, 4};
const int8_t aIndex3Bit[8] = {-1, -1, 2, 6, -1, -1, 2, 6};
// Magnitudes 0-3 have a clear top bit, meaning the difference was below the step, so they lower
// the index. Larger ones raise it, up to +6 for the escape magnitude 7.
const int8_t aIndex4Bit[16] = {-1, -1, -1, -1, 1, 2, 4, 6, -1, -1, -1, -1, 1, 2, 4, 6};
const int8_t aIndex5Bit[32] = {-1, -1, -1, -1, -1, -1, -1, -1, 1, 1, 1, 2, 2, 4, 5, 6,
                               -1, -1, -1, -1, -1, -1, -1, -1, 1, 1, 1, 2, 2, 4, 5, 6};
#define VIMA_M1_16 -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1
#define VIMA_INDEX6_HALF VIMA_M1_16, 1, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 5, 5, 6, 6
// Must expand to 64 entries, one for each six-bit magnitude of a 7-bit code.
#define VIMA_INDEX7_HALF                                                                                   \
    VIMA_M1_16, VIMA_M1_16, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 4, 4, 4, 4, 4, 4, 5, 5, 5, \
        5, 6, 6, 6, 6
const int8_t aIndex6Bit[64] = {VIMA_INDEX6_HALF, VIMA_INDEX6_HALF};
const int8_t aIndex7Bit[128] = {VIMA_INDEX7_HALF, VIMA_INDEX7_HALF};
#undef VIMA_INDEX7_HALF
#undef VIMA_INDEX6_HALF
#undef VIMA_M1_16

const int8_t *const aIndexTableTable[8] = {nullptr,    nullptr,    aIndex2Bit, aIndex3Bit,
                                           aIndex4Bit, aIndex5Bit, aIndex6Bit, aIndex7Bit};

// Indexed by a magnitude aligned to six bits, so one table serves every code width.
uint16_t aDeltaTable[VIMA_NUM_STEPS][64];
bool bDeltaTableInitialized = false;

namespace {

inline int clampSample(int v) { return v > 32767 ? 32767 : v < -32768 ? -32768 : v; }
// Also applied to an index taken from the channel state or a block header, where a byte may exceed
// 88 and would index past the tables.
inline int clampIndex(int i) { return i > VIMA_MAX_STEP_INDEX ? VIMA_MAX_STEP_INDEX : i < 0 ? 0 : i; }

// Entry [s][j]: the sum of aStepTable[s] >> k over the set bits of j, k being
// 0 for bit 5 down to 5 for bit 0, each term truncated before it is added.
void buildDeltaTable() {
    for (int s = 0; s < VIMA_NUM_STEPS; s++)
        for (int j = 0; j < 64; j++) {
            unsigned sum = 0;
            // Truncating per term matters: step 7 with j = 0x38 gives 7 + 3 + 1 = 11, while 7 *
            // 1.75 truncated once would give 12.
            for (int k = 0; k < 6; k++)
                if (j & (0x20 >> k)) sum += aStepTable[s] >> k;
            // The largest sum, step 32767 with all six bits set, is 64506 and still fits 16 bits.
            aDeltaTable[s][j] = uint16_t(sum);
        }
    bDeltaTableInitialized = true;
}

// Most significant bit first; the last partial byte is completed with zeros.
struct BitWriter {
    uint8_t *out;
    uint32_t acc = 0;  // pending bits, fewer than 8 between calls
    int pending = 0;

    // `value` must have no bits above `width`, as it is ORed in unmasked. With at most 7 bits
    // pending and 16 added, acc never needs more than 23 bits.
    void put(uint32_t value, int width) {
        acc = (acc << width) | value;
        pending += width;
        while (pending >= 8) {
            pending -= 8;
            *out++ = uint8_t(acc >> pending);
        }
        acc &= (1u << pending) - 1;
    }
    // Called once after the last code: pending bits 101 become the byte 0xA0. With nothing pending
    // no byte is written.
    void flush() {
        if (pending) *out++ = uint8_t(acc << (8 - pending));
        pending = 0;
        acc = 0;
    }
};

// Most significant bit first over a stream whose bytes past the end read as
// zero. `pos` counts the bits consumed.
struct BitReader {
    const uint8_t *data;
    uint32_t length;
    uint64_t pos = 0;

    // The 24 bits starting at the byte that holds bit `pos`.
    uint32_t window() const {
        uint64_t at = pos >> 3;
        // 24 bits cover the worst case, a 16-bit literal starting 7 bits into its byte. Near the
        // end the loop below supplies zeros and never touches `data` when length is 0, so a null
        // stream is allowed.
        if (at + 3 <= length) return (uint32_t(data[at]) << 16) | (uint32_t(data[at + 1]) << 8) | data[at + 2];
        uint32_t w = 0;
        for (uint64_t i = at; i < at + 3; i++) w = (w << 8) | (i < length ? data[i] : 0);
        return w;
    }
    // A code is at most 7 bits and starts at most 7 bits into the byte.
    uint32_t code(int width) {
        // At pos 13 with width 5 the window starts at byte 1, the code lies 5 bits in, and the
        // shift is 24 - 5 - 5 = 14.
        uint32_t v = (window() >> (24 - int(pos & 7) - width)) & ((1u << width) - 1);
        pos += uint64_t(width);
        return v;
    }
    // A verbatim sample: 16 bits from wherever the escape code ended.
    int16_t literal() {
        uint32_t v = (window() >> (8 - int(pos & 7))) & 0xFFFF;
        pos += 16;
        return int16_t(v);
    }
    // Compares bits, so unread padding in the last byte is no error. `pos` keeps advancing past
    // the end, which lets one check after decoding find any overrun.
    bool overran() const { return pos > uint64_t(length) * 8; }
};

}  // namespace

uint32_t VbrAdpcm_Compress(uint8_t *output, const void *input, uint32_t frames, int channels, int littleEndian,
                           int keepState) {
    audiolib_clear_reason();
    // Tested before the reset, so a refused call leaves the channel state as it was.
    if (channels != 1 && channels != 2) return audiolib_fail("channel count other than 1 or 2", 0u);
    if (!keepState) AudioLib_ResetCompressor();
    const uint8_t *in = static_cast<const uint8_t *>(input);
    const size_t stride = size_t(2) * unsigned(channels);
    BitWriter bits{output};
    for (int ch = 0; ch < channels; ch++) {
        int index = clampIndex(compressorState.stepIndex[ch]);
        int predictor = compressorState.predictor[ch];
        size_t at = size_t(2) * unsigned(ch);  // an offset, not a pointer: no frames may mean no buffer
        for (uint32_t f = 0; f < frames; f++, at += stride) {
            const uint8_t *s = in + at;
            const int step = aStepTable[index];
            const int width = aStepBits[index];
            const int signBit = 1 << (width - 1);
            const int maxMag = signBit - 1;
            const int x = littleEndian ? rdLE16s(s) : int16_t(rdBE16(s));
            // Needs int: the difference of two 16-bit samples can reach 65535 either way.
            int d = x - predictor;
            int sign = 0;
            if (d < 0) {
                sign = signBit;
                d = -d;
            }
            // Greedy quantisation: the same truncated terms the decoder's table adds.
            int mag = 0, delta = 0, bit = signBit >> 1, term = step;
            for (int k = 0; k < width - 1; k++) {
                if (d >= term) {
                    mag |= bit;
                    d -= term;
                    delta += term;
                }
                term >>= 1;
                bit >>= 1;
            }
            // After the loop `term` is step >> (width - 1), added to any nonzero magnitude. With
            // step 16, width 4 and d = -13, the terms 8 and 4 are taken, giving mag 3, code 11 and
            // delta 8 + 4 + 2 = 14. Magnitude 0 leaves the predictor unchanged.
            if (mag) delta += term;
            bits.put(uint32_t(sign | mag), width);
            // The all-ones magnitude is reserved as the escape, so a difference that quantises to
            // it stores the exact sample and leaves no error in the predictor.
            if (mag == maxMag) {
                bits.put(uint32_t(x) & 0xFFFF, 16);
                predictor = x;
            } else {
                // Follows the value the decoder will reconstruct, not x, so quantisation errors do
                // not build up from sample to sample.
                predictor = clampSample(sign ? predictor - delta : predictor + delta);
            }
            // `width` is still that of the code just written; the new index takes effect with the
            // next sample.
            index = clampIndex(index + aIndexTableTable[width][mag]);
        }
        compressorState.stepIndex[ch] = uint8_t(index);
        compressorState.predictor[ch] = int16_t(predictor);
    }
    uint8_t *start = output;
    // Flushed once for all channels: channel 1's codes start at the very next bit after channel
    // 0's, with no byte alignment between them.
    bits.flush();
    return uint32_t(bits.out - start);
}

int VbrAdpcm_Uncompress(void *output, const uint8_t *stream, uint32_t streamLength, uint32_t frames,
                        int channels, int keepState) {
    audiolib_clear_reason();
    if (!bDeltaTableInitialized) buildDeltaTable();
    if (!keepState) AudioLib_ResetCompressor();
    if (channels != 1 && channels != 2) return audiolib_fail("channel count other than 1 or 2", 1);
    uint8_t *out = static_cast<uint8_t *>(output);
    const size_t stride = size_t(2) * unsigned(channels);
    BitReader bits{stream, streamLength};
    for (int ch = 0; ch < channels; ch++) {
        int index = clampIndex(compressorState.stepIndex[ch]);
        int predictor = compressorState.predictor[ch];
        size_t at = size_t(2) * unsigned(ch);
        for (uint32_t f = 0; f < frames; f++, at += stride) {
            // The stream carries no widths; each follows from the index left by the previous
            // sample.
            const int width = aStepBits[index];
            const int signBit = 1 << (width - 1);
            const int maxMag = signBit - 1;
            const int code = int(bits.code(width));
            const int mag = code & maxMag;
            // The sign bit of an escape is ignored, since the literal carries its own sign.
            if (mag == maxMag) {
                predictor = bits.literal();
            } else {
                // The shift puts the top magnitude bit at bit 5. Width 4, mag 3 and step 16 look
                // up entry 24, which is 8 + 4 = 12; the next line adds 16 >> 3 = 2, matching the
                // encoder's 14.
                int delta = aDeltaTable[index][mag << (7 - width)];
                if (mag) delta += aStepTable[index] >> (width - 1);
                predictor = clampSample((code & signBit) ? predictor - delta : predictor + delta);
            }
            const int16_t sample = int16_t(predictor);
            // Copied bytewise because `output` may be unaligned; channel 1's pass fills the gaps
            // that channel 0 left.
            memcpy(out + at, &sample, 2);
            index = clampIndex(index + aIndexTableTable[width][mag]);
        }
        compressorState.stepIndex[ch] = uint8_t(index);
        compressorState.predictor[ch] = int16_t(predictor);
    }
    if (bits.overran()) return audiolib_fail("VIMA codes run past the end of the block", 1);
    return 0;
}

uint32_t AudioLib_CompressBlock(uint8_t *output, const void *pcm, uint32_t length, int channels) {
    audiolib_clear_reason();
    if (channels != 1 && channels != 2) return audiolib_fail("channel count other than 1 or 2", 0u);
    // The header holds the state the block begins with; the complemented first
    // index marks a two-channel block.
    const uint8_t index0 = uint8_t(clampIndex(compressorState.stepIndex[0]));
    // Indices 0-88 complement to 255-167, so the top bit alone tells stereo from mono: index 10 is
    // stored as 245.
    output[0] = channels == 2 ? uint8_t(~index0) : index0;
    wrBE16(output + 1, uint16_t(compressorState.predictor[0]));
    if (channels == 2) {
        output[3] = uint8_t(clampIndex(compressorState.stepIndex[1]));
        wrBE16(output + 4, uint16_t(compressorState.predictor[1]));
    }
    const uint32_t header = 3u * unsigned(channels);
    const uint32_t frames = length / (2u * unsigned(channels));
    // The header must be written first, because this call advances the state; keepState is 1 so
    // that coding starts from exactly what the header recorded.
    return header + VbrAdpcm_Compress(output + header, pcm, frames, channels, 1, 1);
}

int AudioLib_UncompressBlock(void *output, const uint8_t *block, uint32_t blockLength, uint32_t length) {
    audiolib_clear_reason();
    auto byteAt = [&](uint32_t i) -> uint8_t { return i < blockLength ? block[i] : 0; };
    const uint8_t first = byteAt(0);
    const int channels = first >= 0x80 ? 2 : 1;
    compressorState.stepIndex[0] = uint8_t(clampIndex(channels == 2 ? uint8_t(~first) : first));
    compressorState.predictor[0] = int16_t(uint16_t((byteAt(1) << 8) | byteAt(2)));
    if (channels == 2) {
        compressorState.stepIndex[1] = uint8_t(clampIndex(byteAt(3)));
        compressorState.predictor[1] = int16_t(uint16_t((byteAt(4) << 8) | byteAt(5)));
    }
    const uint32_t header = 3u * unsigned(channels);
    const uint32_t frameBytes = 2u * unsigned(channels);
    // Six bytes of stereo output make one 4-byte frame; the other two bytes are zeroed below.
    const uint32_t frames = length / frameBytes;
    const bool shortHeader = blockLength < header;
    const uint8_t *stream = shortHeader ? nullptr : block + header;
    const uint32_t streamLength = shortHeader ? 0 : blockLength - header;
    // keepState is 1 to preserve the state just loaded from the header. Decoding runs even with a
    // short header, so the output is filled before the failure is reported.
    int overran = VbrAdpcm_Uncompress(output, stream, streamLength, frames, channels, 1);
    // Bytes after the last whole frame hold no sample; leave nothing undefined.
    if (length % frameBytes)
        memset(static_cast<uint8_t *>(output) + size_t(frames) * frameBytes, 0, length % frameBytes);
    if (shortHeader) return audiolib_fail("VIMA block shorter than its header", 1);
    if (overran && frames) return audiolib_fail("VIMA block shorter than its codes need", 1);
    audiolib_clear_reason();
    return 0;
}

int AudioLib_ResetCompressor() {
    compressorState = tVimaState{};
    return 0;
}

uint64_t AudioLib_GetCompressBound(uint64_t length, int channels) {
    const uint64_t header = channels == 2 ? 6 : 3;
    // 23 bits are a 7-bit escape code plus its literal, and +7 rounds up to whole bytes: 4 stereo
    // bytes are 2 samples, 46 bits, so 6 + 6 = 12.
    return header + (23 * (length / 2) + 7) / 8;
}
