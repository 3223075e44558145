// Encoder for the block codec (codec 47): key frames as raw, run-length,
// low-key or block data, whichever is smallest; delta frames as 8 x 8 blocks
// choosing among motion copies, key-buffer copies, fills, glyphs and
// subdivision into 4 x 4 and 2 x 2 blocks. The encoder keeps its own copy of
// the decoder's three rotating buffers, so what it predicts from is exactly
// what a player holds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct tEnc47Options {
    int maxError = 0;        // largest mean squared RGB error per pixel of a block; 0 = lossless
    bool droppable = true;   // every other delta frame is one no later frame refers to
    int keyInterval = 60;    // a key frame at least this often (frames); 0 = only when asked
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
// Squared RGB distance between every two palette entries (256 x 256), the
// error measure of the lossy modes of both encoders.
std::vector<uint32_t> kwPaletteDistances(const uint8_t palette[768]);
// Blending table for low-key frames: entry [a][b] = the palette colour
// nearest to the mean of a and b. Returns the 32896-byte packed form.
std::vector<uint8_t> kwMakeBlendTable(const uint8_t palette[768]);
