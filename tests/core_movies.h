// Small movies for the movie core's tests, built with the container writer:
// raw codec-47 and codec-48 frames, sound blocks in IACT payloads, palettes,
// palette transitions and text ids.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/byteorder.h"
#include "kwint/container.h"
#include "tools/common/movie_writer.h"

namespace coremovie {

typedef std::vector<uint8_t> Bytes;

// A raw (method 0) codec-47 picture object of w x h pixels.
inline Bytes rawObject47(int w, int h, const uint8_t *pixels, int16_t sequence) {
    size_t n = size_t(w) * size_t(h);
    tKwBlockHeader header = {};
    header.sequence = sequence;  // method 0 (raw), no rotation
    header.decodedSize = int32_t(n);
    Bytes codec(KW_BLOCK_HEADER_SIZE + n, 0);
    kwWriteBlockHeader(codec.data(), header);
    if (n) memcpy(codec.data() + KW_BLOCK_HEADER_SIZE, pixels, n);
    return kwMakeObject(47, 0, 0, uint16_t(w), uint16_t(h), codec);
}

// A raw (method 0) codec-48 picture object; w a multiple of 8.
inline Bytes rawObject48(int w, int h, const uint8_t *pixels, int16_t sequence) {
    size_t n = size_t(w) * size_t(h);
    Bytes codec(16 + n, 0);
    codec[0] = 0;  // raw
    wrLE16(codec.data() + 2, uint16_t(sequence));
    wrLE32(codec.data() + 4, uint32_t(n));
    if (n) memcpy(codec.data() + 16, pixels, n);
    return kwMakeObject(48, 0, 0, uint16_t(w), uint16_t(h), codec);
}

// An IACT payload of code 8 and the given kind with its body.
inline Bytes iact(int16_t kind, const Bytes &body) {
    Bytes p(18 + body.size(), 0);
    wrLE16(p.data(), 8);
    wrLE16(p.data() + 2, 46);
    wrLE16(p.data() + 6, uint16_t(kind));
    if (!body.empty()) memcpy(p.data() + 18, body.data(), body.size());
    return p;
}

// One compressed sound block: 2048 one-byte codes (never the escape 0x80)
// with the two shifts; appends its decoded PCM (16-bit little-endian) to pcm.
inline Bytes soundBlock(uint8_t shifts, uint8_t seed, Bytes *pcm) {
    Bytes b(3 + 2048);
    wrBE16(b.data(), uint16_t(1 + 2048));
    b[2] = shifts;
    for (int i = 0; i < 2048; i++) {
        uint8_t code = uint8_t(seed + i * 7);
        if (code == 0x80) code = 0x81;
        b[3 + i] = code;
        int shift = (i & 1) ? (shifts & 15) : (shifts >> 4);
        uint16_t sample = uint16_t(int(int8_t(code)) * (1 << shift));
        if (pcm) {
            pcm->push_back(uint8_t(sample));
            pcm->push_back(uint8_t(sample >> 8));
        }
    }
    return b;
}

// A TRES payload naming text resource id.
inline Bytes tres(uint16_t id) {
    Bytes p(18, 0);
    wrLE16(p.data() + 16, id);
    return p;
}

inline void chunk(Bytes &frame, const char *tag, const Bytes &payload) { kwWriteChunk(frame, tag, payload); }

// The AHDR payload of version 2 with a frame rate.
inline Bytes header(uint16_t frames, const uint8_t *palette, uint16_t rate) {
    return kwMakeHeader(2, frames, palette, rate);
}

// A frame filled with one value.
inline Bytes filled(int w, int h, uint8_t v) { return Bytes(size_t(w) * size_t(h), v); }

// A frame with a pattern that depends on n.
inline Bytes pattern(int w, int h, int n) {
    Bytes p(size_t(w) * size_t(h));
    for (size_t i = 0; i < p.size(); i++) p[i] = uint8_t(i * 13 + n * 31 + (i / size_t(w)) * 5);
    return p;
}

// Palette entry i = (i + a, 2i + b, 255 - i).
inline Bytes palette(int a, int b) {
    Bytes p(768);
    for (int i = 0; i < 256; i++) {
        p[3 * i] = uint8_t(i + a);
        p[3 * i + 1] = uint8_t(2 * i + b);
        p[3 * i + 2] = uint8_t(255 - i);
    }
    return p;
}

}  // namespace coremovie
