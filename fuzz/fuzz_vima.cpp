// The VIMA codec. Mode byte bit 0 clear: the rest is a block, decoded into
// the number of bytes its next two bytes ask for. Bit 0 set: the rest is
// PCM, compressed from a state taken from the input and decoded again; the
// block stays within the worst-case bound, decodes to the same length with
// nothing read past its end, and leaves the channel state where the encoder
// left it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audiolib/vima.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3 || size > 1u << 14) return 0;
    const uint8_t mode = data[0];
    if (!(mode & 1)) {
        const uint32_t length = uint32_t(data[1]) << 8 | data[2];
        std::vector<uint8_t> block(data + 3, data + size);  // exactly the block, so overreads show
        std::vector<uint8_t> out(length);
        AudioLib_UncompressBlock(out.data(), block.data(), uint32_t(block.size()), length);
        return 0;
    }
    const int channels = (mode & 2) ? 2 : 1;
    compressorState.stepIndex[0] = data[1];  // out of range on purpose: the coder clamps
    compressorState.stepIndex[1] = uint8_t(data[1] * 7);
    compressorState.predictor[0] = int16_t(data[2] << 8 | data[1]);
    compressorState.predictor[1] = int16_t(data[1] << 8 | data[2]);
    const uint8_t *pcm = data + 3;
    const uint32_t length = uint32_t(size - 3);
    std::vector<uint8_t> block(size_t(AudioLib_GetCompressBound(length, channels)));
    const uint32_t n = AudioLib_CompressBlock(block.data(), pcm, length, channels);
    if (n > block.size() || n < 3u * unsigned(channels)) abort();
    const tVimaState encoded = compressorState;
    block.resize(n);
    std::vector<uint8_t> out(length);
    if (AudioLib_UncompressBlock(out.data(), block.data(), n, length) != 0) abort();
    for (int ch = 0; ch < channels; ch++)
        if (compressorState.stepIndex[ch] != encoded.stepIndex[ch] || compressorState.predictor[ch] != encoded.predictor[ch])
            abort();
    return 0;
}
