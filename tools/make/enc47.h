// Encoder for the block codec (codec 47): key frames as raw, run-length,
// low-key or block data; delta frames as 8 x 8 blocks choosing among motion
// copies, key-buffer copies, fills, glyphs and subdivision into 4 x 4 and
// 2 x 2 blocks. Lossless, the smallest exact choice wins. Lossy, every choice
// is judged by its error against the picture plus a weight for its bytes
// (kwRateWeight), within the error bound, and a new scene starts with a key
// frame. The encoder keeps its own copy of the decoder's three rotating
// buffers, so what it predicts from is exactly what a player holds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct tEnc47Options {
    int maxError = 0;        // largest mean squared RGB error per pixel of a block; 0 = lossless
    bool droppable = true;   // every other delta frame is one no later frame refers to
    int keyInterval = 60;    // a key frame at least every this many frames; 0 = only when asked
    int threads = 0;         // threads that code a frame's blocks; 0 = one per core (the output is the same)
};

struct tEnc47Stats {
    long frames = 0;
    long methods[6] = {};     // frames per compression method
    long dropped = 0;         // frames marked droppable (rotation 0)
    long codes8[256] = {};    // 8 x 8 block codes used
};

struct tEnc47;

// width must be a multiple of 8 and at most 760; height at most 32760.
tEnc47 *enc47_create(int width, int height, const tEnc47Options &options);
void enc47_destroy(tEnc47 *enc);
// The palette the lossy distances and the low-key blending table are measured in.
void enc47_set_palette(tEnc47 *enc, const uint8_t palette[768]);
// Codes one picture (width x height palette indices, rows of width bytes)
// and returns the codec data of its FOBJ (codec header and data, without
// the 14-byte object header). forceKey starts a new sequence.
std::vector<uint8_t> enc47_encode(tEnc47 *enc, const uint8_t *picture, bool forceKey);
const tEnc47Stats &enc47_stats(const tEnc47 *enc);
// Codes the next key frame with this method (0 raw, 1 low-key, 2 block data,
// 5 run-length) instead of the smallest; low-key needs an even height.
void enc47_force_key_method(tEnc47 *enc, int method);

// Run-length coding in the format the key-frame method uses (shared with
// codec 48): the shortest mix of runs and literals, at most 128 each.
std::vector<uint8_t> kwRleEncode(const uint8_t *data, size_t size);
// Lossy run-length coding in the same format: the mix of runs and literals
// with the least squared error + weight x bytes, where a run may stand for
// pixels whose colours lie within maxError of its own (dist is the table of
// kwPaletteDistances). *shown receives what the data decodes to.
std::vector<uint8_t> kwRleEncodeLossy(const uint8_t *data, size_t size, const uint32_t *dist, int maxError,
                                      uint64_t weight, std::vector<uint8_t> *shown);
// Squared RGB distance between every two palette entries (256 x 256), the
// error measure of the lossy modes of both encoders.
std::vector<uint32_t> kwPaletteDistances(const uint8_t palette[768]);
// Blending table for low-key frames: entry [a][b] = the palette colour
// nearest to the mean of a and b. Returns the 32896-byte packed form.
std::vector<uint8_t> kwMakeBlendTable(const uint8_t palette[768]);

// What a byte of coded data is worth in squared RGB error, for the lossy
// modes of both encoders: each block takes the code with the least error +
// weight x bytes among those within the error bound maxError (> 0).
uint64_t kwRateWeight(int maxError);
// The weight for key frames, which the frames after them build on: a byte
// buys more there.
uint64_t kwKeyRateWeight(uint64_t weight);
// Lossy: the largest error with which keeping an 8 x 8 block of the picture
// on show may stand in for the block's code (its error, and its cost: error
// + weight x bytes), so that a frame may copy a whole picture. Slow
// refinements of a still picture may wait; moving things may not.
uint64_t kwKeepLimit(uint64_t codeError, uint64_t cost, uint64_t weight);

// Whether `picture` starts a new scene after `shown` (both width x height
// palette indices, rows of width bytes; width and height multiples of 8):
// most of a sample of its 8 x 8 blocks look like nothing near them in
// `shown`. dist is the table of kwPaletteDistances.
bool kwIsSceneCut(const uint8_t *shown, const uint8_t *picture, int width, int height, const uint32_t *dist);
