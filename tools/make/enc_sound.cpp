#include "tools/make/enc_sound.h"

#include <cstdlib>
#include <cstring>

#include "base/byteorder.h"

namespace {

// The sample a one-byte code gives with a shift, kept to 16 bits.
inline int16_t codeValue(int code, int shift) { return int16_t(uint16_t(int8_t(code) * (1 << shift))); }

// The nearest one-byte code for a sample at a shift.
inline int bestCode(int sample, int shift) {
    int q = sample >= 0 ? (sample + ((1 << shift) >> 1)) >> shift : -((-sample + ((1 << shift) >> 1)) >> shift);
    // -128 is the escape byte; a code must not wrap past 16 bits when shifted.
    int hi = 32767 >> shift, lo = -(32768 >> shift);
    if (hi > 127) hi = 127;
    if (lo < -127) lo = -127;
    return q > hi ? hi : q < lo ? lo : q;
}

// Escapes allowed per channel and block: enough for the odd transient, few
// enough that a block stays near 2 KiB and far inside the player's 4 KiB
// gathering buffer.
constexpr int kMaxEscapes = 32;

// The finest shift whose codes reach all but a few samples of the channel;
// those few go behind the escape. A finer shift halves the rounding error.
int chooseShift(const int16_t *pcm, int channel) {
    for (int shift = 0; shift < 15; shift++) {
        int limit = (127 << shift) + ((1 << shift) >> 1);
        int escapes = 0;
        for (int i = 0; i < kBlockFrames && escapes <= kMaxEscapes; i++) {
            int s = pcm[2 * i + channel];
            if (s > limit || s < -limit) escapes++;
        }
        if (escapes <= kMaxEscapes) return shift;
    }
    return 15;
}

}  // namespace

std::vector<uint8_t> kwEncodeSoundBlock(const int16_t *pcm, int16_t *decoded) {
    int shift[2] = {chooseShift(pcm, 0), chooseShift(pcm, 1)};
    std::vector<uint8_t> block(3);
    block.reserve(3 + 2 * kBlockFrames + 64);
    block[2] = uint8_t((shift[0] << 4) | shift[1]);
    // A hard cap on escapes keeps every block far inside the player's 4 KiB
    // gathering buffer whatever the sound.
    int escapesLeft = 4 * kMaxEscapes;
    for (int i = 0; i < 2 * kBlockFrames; i++) {
        int ch = i & 1;
        int s = pcm[i];
        int code = bestCode(s, shift[ch]);
        int v = codeValue(code, shift[ch]);
        if (std::abs(v - s) > ((1 << shift[ch]) >> 1) && escapesLeft > 0) {
            escapesLeft--;
            block.push_back(0x80);
            block.push_back(uint8_t(uint16_t(s) >> 8));
            block.push_back(uint8_t(s));
            v = s;
        } else {
            block.push_back(uint8_t(int8_t(code)));
        }
        if (decoded) decoded[i] = int16_t(v);
    }
    wrBE16(block.data(), uint16_t(block.size() - 2));
    return block;
}

std::vector<uint8_t> kwMakeIactPayload(int16_t kind, const uint8_t *body, size_t size) {
    std::vector<uint8_t> payload(kIactHeaderBytes + size, 0);
    wrLE16(&payload[0], 8);
    wrLE16(&payload[2], 46);
    wrLE16(&payload[6], uint16_t(kind));
    if (size) memcpy(payload.data() + kIactHeaderBytes, body, size);
    return payload;
}
