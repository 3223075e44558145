// The sound-file header parser on arbitrary images: the data pointer stays
// inside the image, the layout guess and the size estimate read only what
// they are given, and a header written from the input's first bytes parses
// back to what it was written with.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "audiolib/audiofile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1u << 20) return 0;
    const uint32_t n = uint32_t(size);
    int kind = -1, le = -1;
    uint32_t rate = 0, bits = 0, channels = 0, length = 0;
    const uint8_t *p = AudioLib_ParseWaveFileHeader(data, n, &kind, &rate, &bits, &channels, &le, &length);
    if (p && (p < data || p > data + size)) abort();
    if (!p && kind != 0) abort();

    AudioLib_DetectRawFormat(data, n, &bits, &channels, &le);
    if (size > 0) AudioLib_EstimateConversionSize(data[0] % 9, 0, 0, 0, data, n);
    if (size >= 12)
        AudioLib_EstimateConversionSize(data[1] % 9, uint32_t(data[2]) << 10, data[3] & 0x38, data[4] & 3, data, n);

    // Written, then parsed: the same fields back.
    if (size >= 12) {
        static const int kKinds[3] = {AUDIOLIB_KIND_QSND, AUDIOLIB_KIND_WAVE, AUDIOLIB_KIND_AIFF};
        const int k = kKinds[data[0] % 3];
        const uint32_t r = (uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3]) + 1;
        const uint32_t b = 8u * (1 + data[4] % 4);
        const uint32_t c = 1 + data[5] % 8;
        const uint32_t d = (uint32_t(data[6]) << 8 | data[7]) * b / 8 * c;
        uint8_t image[AUDIOLIB_MAX_HEADER_SIZE];
        const uint32_t h = AudioLib_CreateWaveFileHeader(image, k, r, b, c, d);
        int k2 = 0;
        uint32_t r2 = 0, b2 = 0, c2 = 0, d2 = 0;
        if (AudioLib_ParseWaveFileHeader(image, h, &k2, &r2, &b2, &c2, nullptr, &d2) != image + h) abort();
        if (k2 != k || r2 != r || b2 != b || c2 != c || d2 != d) abort();
    }
    return 0;
}
