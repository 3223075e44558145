// Lip-sync data: the SYNC block made from a mono 16-bit sound, and the lookup
// of the mouth values at a playback time.
#include "audiolib/lipsync.h"

#include "audiolib/audiofile.h"
#include "audiolib/reason.h"
#include "base/byteorder.h"

namespace {

// Window peaks remembered for the loudness comparison.
constexpr int kHistory = 30;
// Window values are limited to 0..100 before scaling to 0..127; a crossing
// figure far above that scales the same, so it is held here before the blend
// to keep the blend's products in 32 bits.
constexpr uint64_t kCrossCap = 1000000;

// What the analysis needs of a sound file, checked to lie inside the image.
struct Analysis {
    const uint8_t *data;
    uint32_t length;     // bytes of samples the image really holds
    int highByte;        // 1 for little-endian samples, 0 for big-endian
    uint32_t window;     // bytes per analysis window
    uint32_t timeStep;   // accumulator units per window
    uint32_t windows;    // whole windows analysed
};

bool prepare(const uint8_t *image, uint32_t length, uint32_t windowsPerSecond, Analysis *a) {
    int kind = 0, littleEndian = 0;
    uint32_t rate = 0, bits = 0, channels = 0, dataLength = 0;
    const uint8_t *data =
        AudioLib_ParseWaveFileHeader(image, length, &kind, &rate, &bits, &channels, &littleEndian, &dataLength);
    if (!data) return false;
    if (kind == AUDIOLIB_KIND_WAVE_MCMP || kind == AUDIOLIB_KIND_QSND_MCMP)
        return audiolib_fail("MCMP-coded samples; restore the file first", false);
    if (bits != 16) return audiolib_fail("lip-sync data is made from 16-bit sound only", false);
    if (channels != 1) return audiolib_fail("lip-sync data is made from mono sound only", false);
    if (windowsPerSecond == 0) return audiolib_fail("no analysis windows per second", false);
    const uint64_t window = uint64_t(rate) * 2 / windowsPerSecond;
    if (window < 2) return audiolib_fail("analysis windows shorter than one sample", false);

    // A header may state more samples than the image holds: only what is
    // there is read.
    const uint64_t available = data >= image && data <= image + length ? uint64_t(image + length - data) : 0;
    a->data = data;
    a->length = uint32_t(dataLength < available ? dataLength : available);
    a->highByte = littleEndian ? 1 : 0;
    a->window = window > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(window);
    a->timeStep = AUDIOLIB_SYNC_UNITS_PER_SECOND / windowsPerSecond;
    uint64_t windows = a->length / window;
    // Entry times are the accumulator's top half: stop before it wraps, so
    // that times ascend to the terminator.
    if (a->timeStep) {
        const uint64_t beforeWrap = 0xFFFFFFFFu / a->timeStep;
        if (windows > beforeWrap) windows = beforeWrap;
    }
    if (AUDIOLIB_SYNC_HEADER_SIZE + AUDIOLIB_SYNC_ENTRY_SIZE * (windows + 1) > 0xFFFFFFFFu)
        return audiolib_fail("more analysis windows than a block holds", false);
    a->windows = uint32_t(windows);
    return true;
}

uint64_t blockSize(const Analysis &a) {
    return AUDIOLIB_SYNC_HEADER_SIZE + AUDIOLIB_SYNC_ENTRY_SIZE * (uint64_t(a.windows) + 1);
}

// Sample i as its high byte x 256.
inline int32_t sampleAt(const Analysis &a, uint32_t i) { return int32_t(int8_t(a.data[2 * uint64_t(i) + a.highByte])) * 256; }

inline uint32_t magnitude(int32_t v) { return uint32_t(v < 0 ? -v : v); }

// Peak magnitude and zero crossings (negative, then zero or positive) of
// samples first + 1 .. first + count - 1, each against the one before.
void scan(const Analysis &a, uint32_t first, uint32_t count, uint32_t *peak, uint32_t *crossings) {
    uint32_t p = 0, c = 0;
    if (count > 1) {
        int32_t previous = sampleAt(a, first);
        for (uint32_t j = 1; j < count; j++) {
            const int32_t v = sampleAt(a, first + j);
            const uint32_t m = magnitude(v);
            if (m > p) p = m;
            if (previous < 0 && v >= 0) c++;
            previous = v;
        }
    }
    *peak = p;
    *crossings = c;
}

}  // namespace

uint8_t audiolib_level_mask(int levels) {
    const uint8_t x = uint8_t(levels - 1);
    uint8_t mask = 0;
    for (int k = 0; k <= 6; k++)
        if (x >> k) mask |= uint8_t(1u << (6 - k));
    return mask;
}

uint64_t AudioLib_GetLipSynchBlockBound(const uint8_t *image, uint32_t length, uint32_t windowsPerSecond) {
    audiolib_clear_reason();
    Analysis a;
    if (!prepare(image, length, windowsPerSecond, &a)) return 0;
    return blockSize(a);
}

uint32_t AudioLib_GenerateLipSynchBlock(uint8_t *output, uint32_t outputSize, const uint8_t *image, uint32_t length,
                                        uint32_t windowsPerSecond, int crossingLevels, int loudnessLevels) {
    audiolib_clear_reason();
    Analysis a;
    if (!prepare(image, length, windowsPerSecond, &a)) return 0;
    if (!output || outputSize < blockSize(a)) return audiolib_fail("output too small for the block", 0u);
    const uint8_t crossingMask = audiolib_level_mask(crossingLevels);
    const uint8_t loudnessMask = audiolib_level_mask(loudnessLevels);

    // The whole file: its peak and how often it crosses zero.
    uint32_t peak0, crossings0;
    scan(a, 0, a.length / 2, &peak0, &crossings0);

    uint32_t history[kHistory];
    for (uint32_t &h : history) h = peak0;
    int ring = 0;

    // Crossings an average window has; 64-bit, since window x crossings
    // exceeds 32 bits for long or noisy sound.
    const uint32_t avgCrossings = a.length ? uint32_t(uint64_t(a.window) * crossings0 / a.length) : 0;
    const uint32_t quietFloor = peak0 / 4;
    uint32_t accumulator = 0;
    int lastCrossing = -1, lastLoudness = -1;
    uint32_t count = 0;
    uint8_t *entries = output + AUDIOLIB_SYNC_HEADER_SIZE;

    for (uint32_t w = 0; w < a.windows; w++) {
        // A window of an odd number of bytes would leave every other window
        // reading low bytes: each begins on the sample its first byte is in.
        const uint32_t first = uint32_t(uint64_t(w) * a.window / 2);
        uint32_t winPeak, winCross;
        scan(a, first, a.window / 2, &winPeak, &winCross);

        uint32_t sum = 0;
        for (uint32_t h : history) sum += h;
        uint32_t avg = sum / kHistory;
        if (avg == 0) avg = 1;
        if (avg < quietFloor) avg = quietFloor;
        history[ring] = winPeak;
        ring = (ring + 1) % kHistory;

        const uint32_t loud = 60 * winPeak / avg;
        uint64_t crossWide = 50 * uint64_t(winCross) / (uint64_t(avgCrossings) + 1);
        int32_t cross = int32_t(crossWide > kCrossCap ? kCrossCap : crossWide);
        // Quiet windows pull the crossing value towards 37.
        if (loud < 25) cross = ((cross - 37) * int32_t(loud) + 925) / 25;

        const int crossingValue = int((cross < 100 ? cross : 100) * 127 / 100) & crossingMask;
        const int loudnessValue = int((loud < 100 ? loud : 100) * 127 / 100) & loudnessMask;
        if (crossingValue != lastCrossing || loudnessValue != lastLoudness) {
            wrLE32(entries + AUDIOLIB_SYNC_ENTRY_SIZE * count,
                   (accumulator & 0xFFFF0000u) | uint32_t(crossingValue) << 8 | uint32_t(loudnessValue));
            count++;
            lastCrossing = crossingValue;
            lastLoudness = loudnessValue;
        }
        accumulator += a.timeStep;
    }
    // The terminator: where the analysis stopped, mouth closed.
    wrLE32(entries + AUDIOLIB_SYNC_ENTRY_SIZE * count, accumulator & 0xFFFF0000u);
    count++;

    wrBE32(output, kwTag("SYNC"));
    wrBE32(output + 4, count);
    return AUDIOLIB_SYNC_HEADER_SIZE + AUDIOLIB_SYNC_ENTRY_SIZE * count;
}

int AudioLib_GetMouthPosition(const uint8_t *block, uint32_t blockLength, uint32_t timeMs, uint8_t *crossing,
                              uint8_t *loudness) {
    audiolib_clear_reason();
    const char *refusal = nullptr;
    uint32_t count = 0;
    if (!block || blockLength < AUDIOLIB_SYNC_HEADER_SIZE || rdBE32(block) != kwTag("SYNC")) {
        refusal = "not a SYNC block";
    } else if (timeMs >= AUDIOLIB_SYNC_TIME_LIMIT_MS) {
        refusal = "time past what a SYNC block holds";
    } else {
        count = rdBE32(block + 4);
        // A damaged count must not lead the search outside the block.
        if (count == 0) refusal = "SYNC block without entries";
        else if (count > (blockLength - AUDIOLIB_SYNC_HEADER_SIZE) / AUDIOLIB_SYNC_ENTRY_SIZE)
            refusal = "SYNC block states more entries than it holds";
    }
    if (refusal) {
        if (crossing) *crossing = 0;
        if (loudness) *loudness = 0;
        return audiolib_fail(refusal, 1);
    }

    const uint8_t *entries = block + AUDIOLIB_SYNC_HEADER_SIZE;
    auto entry = [entries](uint32_t i) { return rdLE32(entries + AUDIOLIB_SYNC_ENTRY_SIZE * uint64_t(i)); };
    const uint32_t key = timeMs / 16;  // 16 ms units

    // The first entry stamped at or after the key's unit. Every probe stays
    // in 0..count - 1 however the entries are ordered.
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if ((entry(mid) >> 16) < key) lo = mid + 1;
        else hi = mid;
    }
    // That entry when it carries exactly the key's unit; else the last one
    // before it, whose values still hold; entry 0 before every entry.
    uint32_t found;
    if (lo < count && (entry(lo) >> 16) == key) found = lo;
    else found = lo > 0 ? lo - 1 : 0;

    const uint32_t e = entry(found);
    if (crossing) *crossing = uint8_t((e >> 8) & 0x7F);
    if (loudness) *loudness = uint8_t(e & 0x7F);
    return 0;
}
