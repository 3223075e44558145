// Small movies with pictures and sound for the play tests and benchmark:
// codec-47 run-length key frames and a tone in IACT sound blocks, the sound
// leading the pictures by 1.5 seconds as the player needs to start.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/byteorder.h"
#include "tools/common/movie_writer.h"

namespace playmovie {

// Colour of pixel (x, y) of frame n: four vertical bands whose colours move
// with the frame number, so each frame is told apart by its first band.
inline uint8_t pixel(int n, int x, int width) { return uint8_t((n * 4 + (x * 4 / width)) % 250 + 1); }

// The palette: entry i is (i, 255 - i, (i * 7) & 255).
inline void palette(uint8_t pal[768]) {
    for (int i = 0; i < 256; i++) {
        pal[3 * i] = uint8_t(i);
        pal[3 * i + 1] = uint8_t(255 - i);
        pal[3 * i + 2] = uint8_t(i * 7);
    }
}

// Codec 47, method 5 (run-length): each row is runs of at most 128 bytes.
// `sequence` 0 marks a frame a player may start at; the run-length method
// draws the whole picture whatever the sequence number.
inline std::vector<uint8_t> pictureObject(int n, int width, int height, int sequence = 0) {
    std::vector<uint8_t> codec(26, 0);
    wrLE16(&codec[0], uint16_t(sequence));
    codec[2] = 5;  // run-length key frame
    codec[3] = 1;  // two-way rotation
    wrLE32(&codec[14], uint32_t(width * height));
    for (int y = 0; y < height; y++) {
        int x = 0;
        while (x < width) {
            uint8_t v = pixel(n, x, width);
            int run = 1;
            while (x + run < width && run < 128 && pixel(n, x + run, width) == v) run++;
            codec.push_back(uint8_t(((run - 1) << 1) | 1));
            codec.push_back(v);
            x += run;
        }
    }
    return kwMakeObject(47, 0, 0, uint16_t(width), uint16_t(height), codec);
}

// One compressed sound block of 1024 stereo frames of a square tone: shift 8,
// one code byte per sample.
inline std::vector<uint8_t> soundBlock(long firstFrame) {
    std::vector<uint8_t> b(2 + 1 + 2048);
    wrBE16(&b[0], uint16_t(b.size() - 2));
    b[2] = 0x88;
    for (int i = 0; i < 1024; i++) {
        long f = firstFrame + i;
        uint8_t code = (f / 50) % 2 ? 0x20 : 0xE0;
        b[3 + 2 * i] = code;
        b[4 + 2 * i] = code;
    }
    return b;
}

inline std::vector<uint8_t> iact(const std::vector<uint8_t> &body) {
    std::vector<uint8_t> p(18 + body.size(), 0);
    wrLE16(&p[0], 8);
    wrLE16(&p[2], 46);
    if (!body.empty()) memcpy(&p[18], body.data(), body.size());
    return p;
}

// The whole movie: `frames` frames at `fps`, with sound for all of them;
// every `keyEvery`-th frame (from frame 0) is one a player may start at.
// With `splitBlocks` each frame's sound ends inside a block (at a varying
// place), so that every later frame's sound begins with the rest of one.
inline std::vector<uint8_t> make(int width, int height, int frames, int fps, bool sound = true,
                                 int keyEvery = 1, bool splitBlocks = false) {
    uint8_t pal[768];
    palette(pal);
    std::vector<uint8_t> header = kwMakeHeader(2, uint16_t(frames), pal, uint16_t(fps));
    std::vector<std::vector<uint8_t>> payloads;
    const long totalBlocks = (long(frames) * 22050 / fps + 1023) / 1024 + 1;
    std::vector<uint8_t> stream;  // every block, in order
    for (long b = 0; sound && b < totalBlocks; b++) {
        std::vector<uint8_t> block = soundBlock(b * 1024);
        stream.insert(stream.end(), block.begin(), block.end());
    }
    const size_t blockBytes = soundBlock(0).size();
    size_t written = 0;
    for (int n = 0; n < frames; n++) {
        std::vector<uint8_t> frame;
        if (sound) {
            // Sound up to 1.5 s beyond this frame's time.
            long want = (long(n) * 22050 / fps + 22050 * 3 / 2) / 1024 + 1;
            if (want > totalBlocks) want = totalBlocks;
            size_t upTo = size_t(want) * blockBytes;
            if (splitBlocks) upTo += blockBytes / 4 + size_t(n % 7) * 211;
            if (upTo > stream.size()) upTo = stream.size();
            if (upTo > written) {
                std::vector<uint8_t> body(stream.begin() + long(written), stream.begin() + long(upTo));
                written = upTo;
                kwWriteChunk(frame, "IACT", iact(body));
            }
        }
        kwWriteChunk(frame, "FOBJ", pictureObject(n, width, height, keyEvery > 1 ? n % keyEvery : 0));
        payloads.push_back(frame);
    }
    return kwMakeMovie(header, payloads);
}

}  // namespace playmovie
