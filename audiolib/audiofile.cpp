// Sound-file headers read and written, the headerless-layout guess and the
// conversion-size estimate.
#include "audiolib/audiofile.h"

#include <cstring>

#include "audiolib/reason.h"
#include "base/byteorder.h"

// Recognises a sound file held in memory by its leading tag, builds headers for three formats and
// estimates the length of a converted file. The parser first steps over an MCMP wrapper, then
// takes the RIFF, QSND or FORM branch, or hands an untagged image to the layout guess. RIFF and
// FORM files need a chunk walk to reach the samples; QSND is read at offsets set by its map
// length. The size estimate starts from the same parser and adds the header lengths the writer
// returns.
const uint8_t aAIFF11k[10] = {0x40, 0x0C, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
// The three constants share the mantissa 0xAC44 (44,100) and differ only in the exponent. Here
// 0x400D - 16383 = 14, one less than for 44,100 Hz, which halves the value to 22,050.
const uint8_t aAIFF22k[10] = {0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
const uint8_t aAIFF44k[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};

namespace {

constexpr uint32_t kMcmpFixed = 6;   // tag and block count
constexpr uint32_t kMcmpEntry = 9;   // codec, uncompressed and stored lengths
constexpr uint32_t kRiffMinimum = 36;  // through the bits-per-sample field
constexpr uint32_t kQsndMinimum = 44;  // through the channel count
constexpr uint32_t kAiffMinimum = 38;  // through the rate

uint64_t absDiff(int a, int b) { return uint64_t(a > b ? a - b : b - a); }

// The chunks after the first one of a RIFF or FORM file, up to `wanted`: the
// walk stops at the container's stated end and at the end of the image.
// Returns the offset of the wanted chunk's header, or -1.
int64_t findChunk(const uint8_t *p, uint64_t n, uint64_t pos, uint64_t end, uint32_t wanted, bool bigEndian) {
    // Each pass moves on by at least the 8 header bytes, so a zero chunk length cannot stall the
    // walk, and the 64-bit position cannot wrap on a huge one. A returned offset has its whole
    // 8-byte header inside the image, which lets callers read the length word without another
    // check.
    for (;;) {
        if (pos + 4 >= end) return audiolib_fail("no sample-data chunk before the file's stated end", int64_t(-1));
        if (pos + 8 > n) return audiolib_fail("chunks run past the end of the image", int64_t(-1));
        // Only the lengths follow the container's byte order; tags are compared as big-endian
        // words in both formats.
        const uint32_t length = bigEndian ? rdBE32(p + pos + 4) : rdLE32(p + pos + 4);
        if (rdBE32(p + pos) == wanted) return int64_t(pos);
        pos += 8 + uint64_t(length);  // odd lengths are taken as they stand, unpadded
    }
}

// The AIFF rate: the extended number when it holds a rate, else the rule
// for the three stored constants, read from the exponent's low byte.
uint32_t aiffRate(const uint8_t *field) {
    uint32_t rate = audiolib_read_extended(field);
    if (rate) return rate;
    // Reached when the field decodes to 0. Only the byte that is 0x0E in the 44,100 constant and
    // 0x0C in the 11,025 one is looked at, and anything else counts as 22,050.
    return field[1] == 14 ? 44100 : field[1] == 12 ? 11025 : 22050;
}

}  // namespace

int AudioLib_GetVersion() { return 1; }

// The mantissa keeps its leading one bit explicit, in bit 63. For 8,000 the highest set bit is 12,
// so the exponent is 16383 + 12 = 0x400B and 8,000 shifted left by 51 starts with 0xFA00. Zero has
// no set bit for the search to find, so it returns early as ten zero bytes.
void audiolib_write_extended(uint8_t *out, uint32_t rate) {
    memset(out, 0, 10);
    if (!rate) return;
    int top = 31;
    while (!(rate & (1u << top))) top--;
    wrBE16(out, uint16_t(16383 + top));
    const uint64_t mantissa = uint64_t(rate) << (63 - top);
    wrBE32(out + 2, uint32_t(mantissa >> 32));
    wrBE32(out + 6, uint32_t(mantissa));
}

// Exponents outside 0 to 31 are turned away before shifting, which also keeps both shift counts
// below within 31 to 63. Negative numbers, zero and values below 1 come back as 0.
uint32_t audiolib_read_extended(const uint8_t *in) {
    const uint16_t signExponent = rdBE16(in);
    const uint64_t mantissa = (uint64_t(rdBE32(in + 2)) << 32) | rdBE32(in + 6);
    if ((signExponent & 0x8000) || !mantissa) return 0;
    const int e = int(signExponent & 0x7FFF) - 16383;
    if (e < 0 || e > 31) return 0;
    uint64_t value = mantissa >> (63 - e);
    value += (mantissa >> (62 - e)) & 1;  // round to the nearest hertz
    // Rounding can carry a value just under 2^32 up to 2^32, which no longer fits and would be cut
    // to 0 by the cast; the test makes that result explicit.
    return value > 0xFFFFFFFFu ? 0 : uint32_t(value);
}

// The branches fill local variables and the outputs are written together at the end, so a failed
// call changes no output but the kind, which stays unknown. Stated data lengths are passed on
// without comparison to the image, so callers must limit their own reads.
const uint8_t *AudioLib_ParseWaveFileHeader(const uint8_t *image, uint32_t length, int *kind, uint32_t *rate,
                                            uint32_t *bits, uint32_t *channels, int *littleEndian,
                                            uint32_t *dataLength) {
    audiolib_clear_reason();
    if (kind) *kind = AUDIOLIB_KIND_UNKNOWN;
    if (!image) return audiolib_fail("no image", nullptr);
    const uint8_t *p = image;
    uint64_t n = length;

    // An MCMP image: the stored first block is the file's own header.
    bool compressed = false;
    if (n >= 4 && rdBE32(p) == kwTag("MCMP")) {
        if (n < kMcmpFixed + 2) return audiolib_fail("MCMP header cut short", nullptr);
        // For two blocks the table ends at 6 + 9 x 2 = 24, where the length of the codec names
        // stands; with 10 bytes of names the first block starts at 24 + 2 + 10 = 36.
        uint64_t at = kMcmpFixed + kMcmpEntry * uint64_t(rdBE16(p + 4));
        if (at + 2 > n) return audiolib_fail("MCMP block table runs past the end of the image", nullptr);
        at += 2 + uint64_t(rdBE16(p + at));
        if (at > n) return audiolib_fail("MCMP codec names run past the end of the image", nullptr);
        // From here on the offsets count from the first block, and the branches below read the
        // inner header as if the file were not wrapped.
        p += at;
        n -= at;
        compressed = true;
    }
    // An image under four bytes has no tag and falls through to the headerless guess, or is
    // refused if it came out of a wrapper.
    const uint32_t tag = n >= 4 ? rdBE32(p) : 0;

    int k;
    uint32_t r, b, c, d;
    int le;
    const uint8_t *data;
    if (tag == kwTag("RIFF")) {
        if (n < kRiffMinimum) return audiolib_fail("RIFF header cut short", nullptr);
        if (rdBE32(p + 8) != kwTag("WAVE") || rdBE32(p + 12) != kwTag("fmt "))
            return audiolib_fail("RIFF file whose first chunk is not a WAVE format chunk", nullptr);
        if (rdLE16(p + 20) != 1) return audiolib_fail("WAVE format other than PCM", nullptr);
        k = compressed ? AUDIOLIB_KIND_WAVE_MCMP : AUDIOLIB_KIND_WAVE;
        r = rdLE32(p + 24);
        b = rdLE16(p + 34);
        c = rdLE16(p + 22);
        le = 1;
        // The first chunk's contents start at 20, so a 16-byte format chunk puts the next chunk at
        // 36. The stated RIFF size leaves out the first 8 bytes, hence the 8 added for the end.
        int64_t at = findChunk(p, n, 20 + uint64_t(rdLE32(p + 16)), uint64_t(rdLE32(p + 4)) + 8, kwTag("data"), false);
        if (at < 0) return nullptr;
        d = rdLE32(p + at + 4);
        data = p + at + 8;
    } else if (tag == kwTag("QSND")) {
        if (n < kQsndMinimum) return audiolib_fail("QSND header cut short", nullptr);
        if (rdBE32(p + 16) != kwTag("FRMT")) return audiolib_fail("QSND map without a format chunk first", nullptr);
        k = compressed ? AUDIOLIB_KIND_QSND_MCMP : AUDIOLIB_KIND_QSND;
        b = rdBE32(p + 32);
        r = rdBE32(p + 36);
        c = rdBE32(p + 40);
        le = 1;
        // The data chunk follows the map; its tag is not examined.
        const uint64_t mapLength = rdBE32(p + 12);
        // This bound also covers the length word read at 20 + mapLength. With the 56-byte map the
        // writer makes, that word is at 76 and the samples start at 80.
        if (24 + mapLength > n) return audiolib_fail("QSND data chunk past the end of the image", nullptr);
        d = rdBE32(p + 20 + mapLength);
        data = p + 24 + mapLength;
    } else if (compressed) {
        return audiolib_fail("MCMP image around a file other than RIFF WAVE or QSND", nullptr);
    } else if (tag == kwTag("FORM")) {
        if (n < kAiffMinimum) return audiolib_fail("AIFF header cut short", nullptr);
        if (rdBE32(p + 8) != kwTag("AIFF") || rdBE32(p + 12) != kwTag("COMM"))
            return audiolib_fail("FORM file whose first chunk is not an AIFF COMM chunk", nullptr);
        k = AUDIOLIB_KIND_AIFF;
        // Channel count and sample width are 16-bit big-endian fields at 20 and 26; only their low
        // bytes are taken.
        c = p[21];
        b = p[27];
        r = aiffRate(p + 28);
        le = 0;
        int64_t at = findChunk(p, n, 20 + uint64_t(rdBE32(p + 16)), uint64_t(rdBE32(p + 4)) + 8, kwTag("SSND"), true);
        if (at < 0) return nullptr;
        const uint32_t chunk = rdBE32(p + at + 4);
        // The chunk length counts the two words before the samples. Without this test the
        // subtraction below would wrap to nearly 4 GiB.
        if (chunk < 8) return audiolib_fail("SSND chunk shorter than its offset and block size", nullptr);
        if (uint64_t(at) + 16 > n) return audiolib_fail("SSND chunk cut short", nullptr);
        d = chunk - 8;
        data = p + at + 16;  // past the offset and block-size words; the offset is not applied
    } else {
        // Headerless: 16-bit PCM if it reads smoothest as 16-bit.
        AudioLib_DetectRawFormat(p, uint32_t(n < AUDIOLIB_RAW_PROBE_SIZE ? n : AUDIOLIB_RAW_PROBE_SIZE), &b, &c, &le);
        // The guess may settle on an 8-bit layout, for which there is no headerless kind, so that
        // result means the image is not recognised.
        if (b != 16) return audiolib_fail("headerless data that does not look like 16-bit PCM", nullptr);
        k = le ? AUDIOLIB_KIND_RAW_LE : AUDIOLIB_KIND_RAW_BE;
        r = AUDIOLIB_RAW_RATE;
        d = uint32_t(n);
        data = p;
    }
    if (kind) *kind = k;
    if (rate) *rate = r;
    if (bits) *bits = b;
    if (channels) *channels = c;
    if (littleEndian) *littleEndian = le;
    if (dataLength) *dataLength = d;
    return data;
}

// Each layout is scored by summing the absolute steps between neighbouring samples, and the lowest
// sum wins. A wrong byte order turns small steps into large ones: bytes 00 01 01 01 read
// little-endian are 256 and 257, a step of 1, but big-endian they are 1 and 257, a step of 256.
void AudioLib_DetectRawFormat(const uint8_t *buffer, uint32_t n, uint32_t *bits, uint32_t *channels,
                              int *littleEndian) {
    const uint8_t *b = buffer;
    auto le = [b](int64_t word) { return int(rdLE16s(b + 2 * word)); };
    auto be = [b](int64_t word) { return int(int16_t(rdBE16(b + 2 * word))); };
    // The 128 cancels out in the differences. The factor 256 used with this reading brings 8-bit
    // steps to the scale of 16-bit ones.
    auto u8 = [b](int64_t i) { return int(b[i]) - 128; };
    // Signed counts let very short buffers give limits below 1, so the loops do not run. The 8-bit
    // mono reading covers only half the bytes, to sum as many steps as 16-bit mono: 4,095 each for
    // 8,192 bytes.
    const int64_t words = n / 2, frames16 = int64_t(n / 4) - 2, bytes8 = int64_t(n / 2) - 1,
                  frames8 = int64_t(n / 8) - 2;
    // Roughness of each reading, in the order ties are settled.
    uint64_t score[6] = {};
    for (int64_t i = 1; i <= words - 1; i++) {
        score[0] += absDiff(be(i), be(i - 1));
        score[3] += absDiff(le(i), le(i - 1));
    }
    for (int64_t i = 1; i <= bytes8; i++) score[1] += 256 * absDiff(u8(i), u8(i - 1));
    for (int64_t f = 1; f <= frames8; f++)
        score[2] += 256 * (absDiff(u8(2 * f), u8(2 * f - 2)) + absDiff(u8(2 * f + 1), u8(2 * f - 1)));
    // In the stereo readings each sample is compared with the previous one of its own channel, two
    // words back.
    for (int64_t f = 1; f <= frames16; f++) {
        score[4] += absDiff(le(2 * f), le(2 * f - 2)) + absDiff(le(2 * f + 1), le(2 * f - 1));
        score[5] += absDiff(be(2 * f), be(2 * f - 2)) + absDiff(be(2 * f + 1), be(2 * f - 1));
    }
    // Entry i describes the reading summed in score[i]; the two orders must change together.
    static const struct {
        uint32_t bits, channels;
        int littleEndian;
    } kLayouts[6] = {{16, 1, 0}, {8, 1, 1}, {8, 2, 1}, {16, 1, 1}, {16, 2, 1}, {16, 2, 0}};
    int best = 0;
    // The strict comparison keeps the earlier layout on a tie. Pure silence scores 0 throughout
    // and so reads as 16-bit big-endian mono.
    for (int i = 1; i < 6; i++)
        if (score[i] < score[best]) best = i;
    if (bits) *bits = kLayouts[best].bits;
    if (channels) *channels = kLayouts[best].channels;
    if (littleEndian) *littleEndian = kLayouts[best].littleEndian;
}

uint32_t AudioLib_CreateWaveFileHeader(uint8_t *output, int kind, uint32_t rate, uint32_t bits, uint32_t channels,
                                       uint32_t dataLength) {
    uint8_t *o = output;
    switch (kind) {
    case AUDIOLIB_KIND_WAVE:
        wrBE32(o, kwTag("RIFF"));
        // The size leaves out the tag and itself: 44 - 8 = 36 header bytes plus the samples. The
        // AIFF branch does the same with 54 - 8 = 46.
        wrLE32(o + 4, dataLength + 36);
        wrBE32(o + 8, kwTag("WAVE"));
        wrBE32(o + 12, kwTag("fmt "));
        wrLE32(o + 16, 16);
        wrLE16(o + 20, 1);
        wrLE16(o + 22, uint16_t(channels));
        wrLE32(o + 24, rate);
        wrLE32(o + 28, rate * channels * (bits / 8));
        wrLE16(o + 32, uint16_t(channels * (bits / 8)));
        wrLE16(o + 34, uint16_t(bits));
        wrBE32(o + 36, kwTag("data"));
        wrLE32(o + 40, dataLength);
        return AUDIOLIB_WAVE_HEADER_SIZE;
    case AUDIOLIB_KIND_AIFF: {
        wrBE32(o, kwTag("FORM"));
        wrBE32(o + 4, dataLength + 46);
        wrBE32(o + 8, kwTag("AIFF"));
        wrBE32(o + 12, kwTag("COMM"));
        wrBE32(o + 16, 18);
        wrBE16(o + 20, uint16_t(channels));
        // No whole frame of a zero-width layout: count none rather than divide by zero.
        const uint32_t frameBytes = (bits / 8) * channels;
        // This counts frames across the channels: 1,000 bytes of 16-bit stereo make 250.
        wrBE32(o + 22, frameBytes ? dataLength / frameBytes : 0);
        wrBE16(o + 26, uint16_t(bits));
        // The three usual rates are the stored constants; any other rate is
        // written as itself, so that the file says what it holds.
        if (rate == 11025) memcpy(o + 28, aAIFF11k, 10);
        else if (rate == 22050) memcpy(o + 28, aAIFF22k, 10);
        else if (rate == 44100) memcpy(o + 28, aAIFF44k, 10);
        else audiolib_write_extended(o + 28, rate);
        wrBE32(o + 38, kwTag("SSND"));
        wrBE32(o + 42, dataLength + 8);
        wrBE32(o + 46, 0);
        wrBE32(o + 50, 0);
        return AUDIOLIB_AIFF_HEADER_SIZE;
    }
    case AUDIOLIB_KIND_QSND:
        wrBE32(o, kwTag("QSND"));
        // Unlike the RIFF size, this one counts the whole file, header included.
        wrBE32(o + 4, dataLength + 80);
        wrBE32(o + 8, kwTag("MAP "));
        // The map holds three chunks with their 8-byte headers: 28 bytes for FRMT, 16 for REGN and
        // 12 for STOP. The parser finds the data chunk through this length.
        wrBE32(o + 12, 56);
        wrBE32(o + 16, kwTag("FRMT"));
        wrBE32(o + 20, 20);
        wrBE32(o + 24, 80);
        wrBE32(o + 28, 0);
        wrBE32(o + 32, bits);
        wrBE32(o + 36, rate);
        wrBE32(o + 40, channels);
        wrBE32(o + 44, kwTag("REGN"));
        wrBE32(o + 48, 8);
        wrBE32(o + 52, 80);
        wrBE32(o + 56, dataLength);
        wrBE32(o + 60, kwTag("STOP"));
        wrBE32(o + 64, 4);
        wrBE32(o + 68, dataLength + 80);
        wrBE32(o + 72, kwTag("DATA"));
        wrBE32(o + 76, dataLength);
        return AUDIOLIB_QSND_HEADER_SIZE;
    default:
        return 0;
    }
}

uint32_t AudioLib_EstimateConversionSize(int targetKind, uint32_t targetRate, uint32_t targetBits,
                                         uint32_t targetChannels, const uint8_t *source, uint32_t sourceLength) {
    int kind = 0;
    uint32_t rate = 0, bits = 0, channels = 0, dataLength = 0;
    int le = 0;
    if (!AudioLib_ParseWaveFileHeader(source, sourceLength, &kind, &rate, &bits, &channels, &le, &dataLength))
        return 0;
    // The three floors keep the divisors below from being zero: 11,025 >> 10 is 10 and 8 / 8 is 1.
    // They also apply to a target given as 0, so an 8,000 Hz source is estimated as 11,025 Hz.
    if (channels == 0) channels = 1;
    if (rate < 11025) rate = 11025;
    if (bits < 8) bits = 8;
    if (kind < AUDIOLIB_KIND_RAW_LE || kind > AUDIOLIB_KIND_AIFF) return 0;
    uint64_t length = (kind == AUDIOLIB_KIND_RAW_LE || kind == AUDIOLIB_KIND_RAW_BE) ? sourceLength : dataLength;
    if (!targetRate) targetRate = rate;
    if (!targetBits) targetBits = bits;
    if (!targetChannels) targetChannels = channels;

    // As an example, 1,000 bytes of 22,050 Hz mono going to 44,100 Hz stereo WAVE at the same
    // width give 43 x 1,000 / 21 = 2,047, then 4,094 for two channels, and 4,138 with the header.
    uint32_t header;
    bool halved = false;
    switch (targetKind) {
    case AUDIOLIB_KIND_RAW_LE:
    case AUDIOLIB_KIND_RAW_BE: header = 0; break;
    case AUDIOLIB_KIND_QSND: header = AUDIOLIB_QSND_HEADER_SIZE; break;
    case AUDIOLIB_KIND_QSND_MCMP: header = AUDIOLIB_QSND_HEADER_SIZE; halved = true; break;
    case AUDIOLIB_KIND_WAVE: header = AUDIOLIB_WAVE_HEADER_SIZE; break;
    case AUDIOLIB_KIND_WAVE_MCMP: header = AUDIOLIB_WAVE_HEADER_SIZE; halved = true; break;
    case AUDIOLIB_KIND_AIFF: header = AUDIOLIB_AIFF_HEADER_SIZE; break;
    default: return 0;
    }
    // Multiply before dividing, in this order; the rates in units of 1,024 Hz
    // (so 22,050 to 44,100 Hz scales by 43/21). 64-bit products, so that long
    // files are not cut down by wrap-around.
    if (targetRate != rate) length = uint64_t(targetRate >> 10) * length / (rate >> 10);
    if (targetBits != bits) length = uint64_t(targetBits / 8) * length / (bits / 8);
    if (targetChannels != channels) length = uint64_t(targetChannels) * length / channels;
    // Compressed kinds are taken as half the samples' size; the header is added afterwards at full
    // length.
    if (halved) length /= 2;
    length += header;
    return length > 0xFFFFFFFFu ? 0 : uint32_t(length);
}
