// Decodes arbitrary picture objects with the block decoder, alone or after a
// valid sequence-0 frame, at a random position against a random rectangle.
// Input: mode byte, two size bytes, four placement bytes, then the object.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/byteorder.h"
#include "kwint/d_block.h"
#include "kwint/vokhost.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;

int decode(tFrameBitmap *bm, tDisplayRect *rect, int x, int y, const std::vector<uint8_t> &object,
           uint16_t flags) {
    return vokfob_decoder_blocky(3, intptr_t(bm), intptr_t(rect), x, y, intptr_t(object.data()),
                                 intptr_t(object.size()), flags, 1, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 7) return 0;
    static bool ready = false;
    if (!ready) {
        if (vokfob_decoder_blocky(1, kWidth, kHeight, 0, 0, 0, 0, 0, 0, 0) != 0) return 0;
        ready = true;
    }
    static uint8_t pixels[kWidth * kHeight];
    tFrameBitmap bm{pixels, kWidth, kHeight, kWidth * kHeight};
    const uint8_t mode = data[0];
    const int w = 8 * (1 + data[1] % 8);
    const int h = 1 + data[2] % kHeight;
    tDisplayRect rect{int16_t(int8_t(data[3]) / 4), int16_t(int8_t(data[4]) / 4), int16_t(data[5] % 80),
                      int16_t(data[6] % 60)};
    const int x = int8_t(data[3] ^ data[6]) / 2, y = int8_t(data[4] ^ data[5]) / 2;
    std::vector<uint8_t> object(data + 7, data + size);

    if (mode & 1) {
        // A valid start: sequence 0, every block filled with colour 0x33.
        std::vector<uint8_t> start(14 + 26, 0);
        wrLE16(&start[0], 47);
        wrLE16(&start[6], uint16_t(w));
        wrLE16(&start[8], uint16_t(h));
        start[14 + 2] = 2;
        start[14 + 3] = 1;
        for (int i = 0; i < (w / 8) * ((h + 7) / 8); i++) {
            start.push_back(254);
            start.push_back(0x33);
        }
        decode(&bm, nullptr, 0, 0, start, 0);
    }
    // Unless told otherwise, the object's size fits the buffers.
    if (!(mode & 2) && object.size() >= 10) {
        wrLE16(&object[6], uint16_t(w));
        wrLE16(&object[8], uint16_t(h));
    }
    decode(&bm, (mode & 4) ? &rect : nullptr, x, y, object, (mode & 8) ? 0x0010 : 0);
    // The hand-over must describe memory inside the decoder's buffers.
    if (vokkwint_globals.blitBitmap.pixels) {
        volatile uint8_t sink = 0;
        for (int r = 0; r < vokkwint_globals.blitClip.height; r++)
            for (int c = 0; c < vokkwint_globals.blitClip.width; c++)
                sink = sink + vokkwint_globals.blitBitmap.pixels[(vokkwint_globals.blitClip.y + r) * vokkwint_globals.blitSourcePitch + vokkwint_globals.blitClip.x + c];
        (void)sink;
    }
    return 0;
}
