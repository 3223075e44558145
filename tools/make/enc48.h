// Encoder for the enhanced-tile codec (codec 48): key frames as raw,
// run-length or low-key data; delta frames as 8 x 8 tiles choosing among
// motion copies from the frame's vector table, explicit offsets, quarter and
// 2 x 2 pieces with their own vectors, value grids, interpolated tiles and
// raw tiles. Lossless, the smallest exact choice wins. Lossy, every choice is
// judged by its error against the picture plus a weight for its bytes
// (kwRateWeight in enc47.h), within the error bound; a new scene starts with
// a key frame, and a picture that serves as it stands is shown again by a
// repeat frame. The encoder mirrors the decoder's two work buffers and their
// switching rules, so it predicts from exactly what a player holds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct tEnc48Options {
    int maxError = 0;       // largest mean squared RGB error per pixel of a tile; 0 = lossless
    bool droppable = true;  // odd delta frames are disposable (eltFlags bit 0)
    int keyInterval = 60;   // a key frame at least every this many frames; 0 = only when asked
    int threads = 0;        // threads that code a frame's tiles; 0 = one per core (the output is the same)
};

struct tEnc48Stats {
    long frames = 0;
    long methods[6] = {};  // frames per compression method (0 raw, 2 run-length, 3 delta, 4 repeat, 5 low-key)
    long dropped = 0;      // frames marked disposable
    long codes[256] = {};  // tile codes used in delta frames
};

struct tEnc48;

// width and height must be multiples of 8, 8..2040; null otherwise.
tEnc48 *enc48_create(int width, int height, const tEnc48Options &options);
void enc48_destroy(tEnc48 *enc);
// The palette the lossy distances and the blending table are made from.
void enc48_set_palette(tEnc48 *enc, const uint8_t palette[768]);
// Codes one picture (width x height palette indices, rows of width bytes)
// and returns the codec data of its FOBJ (16-byte codec header and data,
// without the 14-byte object header). forceKey starts a new sequence.
std::vector<uint8_t> enc48_encode(tEnc48 *enc, const uint8_t *picture, bool forceKey);
// What a player shows for the last coded picture (width x height, rows of
// width bytes); valid until the next enc48_encode.
const uint8_t *enc48_reconstruction(const tEnc48 *enc);
const tEnc48Stats &enc48_stats(const tEnc48 *enc);
