// Lip-sync data. The first byte picks what the rest is:
//   0: a SYNC block, looked up at times taken from its own bytes and at the
//      edges of the time range;
//   1: samples, wrapped in a mono WAVE header at a rate, window rate and
//      level counts taken from the first bytes, and analysed; the block made
//      must hold together and every lookup in it must succeed;
//   2: a whole sound-file image, analysed as it is.
// The generator's output is sized by its bound and kept small.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audiolib/audiofile.h"
#include "audiolib/lipsync.h"
#include "base/byteorder.h"

namespace {

constexpr uint64_t kMaxBlock = 1u << 20;

void lookups(const uint8_t *block, uint32_t length, const uint8_t *times, size_t timeBytes) {
    const uint32_t edges[] = {0, 15, 16, 1000, AUDIOLIB_SYNC_TIME_LIMIT_MS - 1, AUDIOLIB_SYNC_TIME_LIMIT_MS,
                              0xFFFFFFFFu};
    auto one = [block, length](uint32_t ms) {
        uint8_t c = 0xAA, l = 0xAA;
        const int r = AudioLib_GetMouthPosition(block, length, ms, &c, &l);
        if (r != 0 && r != 1) abort();
        if (c > 127 || l > 127) abort();
        if (r == 1 && (c || l)) abort();
        if (ms >= AUDIOLIB_SYNC_TIME_LIMIT_MS && r != 1) abort();
        return r;
    };
    for (uint32_t ms : edges) one(ms);
    for (size_t i = 0; i + 4 <= timeBytes && i < 64; i += 4) one(rdLE32(times + i) % (AUDIOLIB_SYNC_TIME_LIMIT_MS + 4096));
}

// Generates from `image` and checks the block: its length, count, order,
// terminator and masks; then looks it up.
void generate(const uint8_t *image, uint32_t length, uint32_t windowsPerSecond, int crossingLevels,
              int loudnessLevels) {
    const uint64_t bound = AudioLib_GetLipSynchBlockBound(image, length, windowsPerSecond);
    if (!bound || bound > kMaxBlock) return;
    std::vector<uint8_t> out(static_cast<size_t>(bound));
    const uint32_t n = AudioLib_GenerateLipSynchBlock(out.data(), uint32_t(out.size()), image, length,
                                                      windowsPerSecond, crossingLevels, loudnessLevels);
    if (n < 12 || n > bound) abort();
    if (rdBE32(out.data()) != kwTag("SYNC") || 8 + 4 * uint64_t(rdBE32(out.data() + 4)) != n) abort();
    const uint32_t count = rdBE32(out.data() + 4);
    const uint32_t keep = uint32_t(audiolib_level_mask(crossingLevels)) << 8 | audiolib_level_mask(loudnessLevels);
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t e = rdLE32(&out[8 + 4 * i]);
        if (e & 0xFFFF & ~keep) abort();
        if (i && (e >> 16) < (rdLE32(&out[4 + 4 * i]) >> 16)) abort();
    }
    if (rdLE32(&out[n - 4]) & 0xFFFF) abort();
    out.resize(n);  // so that a lookup reading past the block is caught
    for (uint32_t ms = 0; ms < 20000; ms += 997)
        if (AudioLib_GetMouthPosition(out.data(), n, ms, nullptr, nullptr) != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const uint8_t mode = data[0] % 3;
    const uint8_t *p = data + 1;
    const size_t n = size - 1;
    if (mode == 0) {
        // Times first, then the block, each in a buffer of its own exact size.
        const size_t timeBytes = n < 32 ? n : 32;
        std::vector<uint8_t> block(p + timeBytes, p + n);
        lookups(block.empty() ? nullptr : block.data(), uint32_t(block.size()), p, timeBytes);
    } else if (mode == 1) {
        if (n < 5) return 0;
        const uint32_t rate = 50 + uint32_t(rdLE16(p)) % 48000;
        const uint32_t windowsPerSecond = 1 + p[2] * 4u;
        const int crossingLevels = p[3], loudnessLevels = p[4];
        const size_t samples = n - 5;
        std::vector<uint8_t> image(AUDIOLIB_MAX_HEADER_SIZE);
        image.resize(AudioLib_CreateWaveFileHeader(image.data(), AUDIOLIB_KIND_WAVE, rate, 16, 1, uint32_t(samples)));
        image.insert(image.end(), p + 5, p + n);
        generate(image.data(), uint32_t(image.size()), windowsPerSecond, crossingLevels, loudnessLevels);
    } else {
        if (n < 2) return 0;
        std::vector<uint8_t> image(p + 2, p + n);
        generate(image.empty() ? nullptr : image.data(), uint32_t(image.size()), 1 + p[0] * 4u, p[1] % 9, 128);
    }
    return 0;
}
