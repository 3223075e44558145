// MCMP images restored whole, into an output of the size they state or one
// byte short; and sound files wrapped, then restored to their own header and
// length.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audiolib/mcmp.h"
#include "audiolib/vima.h"

namespace {
constexpr uint32_t kMaxOutput = 1u << 22;  // keep each input cheap
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1u << 20) return 0;
    const uint32_t n = uint32_t(size);
    const uint32_t restored = AudioLib_GetUncompressedFileBufferSize(data, n);
    if (restored <= kMaxOutput) {
        std::vector<uint8_t> out(restored);
        AudioLib_UncompressFileBuffer(out.data(), restored, data, n);
        if (restored) {
            std::vector<uint8_t> smaller(restored - 1);
            if (AudioLib_UncompressFileBuffer(smaller.data(), restored - 1, data, n) != 1) abort();
        }
    }

    const uint64_t bound = AudioLib_GetCompressedFileBufferBound(data, n);
    if (bound && bound <= kMaxOutput) {
        std::vector<uint8_t> image(static_cast<size_t>(bound));
        AudioLib_ResetCompressor();
        const uint32_t m = AudioLib_CompressFileBuffer(image.data(), uint32_t(image.size()), data, n);
        if (!m || m > bound) abort();
        image.resize(m);
        const uint32_t back = AudioLib_GetUncompressedFileBufferSize(image.data(), m);
        std::vector<uint8_t> file(back);
        if (AudioLib_UncompressFileBuffer(file.data(), back, image.data(), m) != 0) abort();
        const uint32_t header = back > 0 ? uint32_t(image[7]) << 24 | uint32_t(image[8]) << 16 | uint32_t(image[9]) << 8 | image[10] : 0;
        if (header > back || memcmp(file.data(), data, header) != 0) abort();
    }
    return 0;
}
