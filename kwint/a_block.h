// Pieces of the block decoder that the enhanced-tile decoder shares: the
// motion-vector table, the run-length and low-key key-frame decoders, the
// blending table loader and the clip of a decoded object against the display
// rectangle. All of them are bounds-checked against the sizes they are given.
#pragma once
#include <cstdint>

#include "kwint/kwtypes.h"

// The loops that look up the blending table (low-key frames, the blended
// display) and the one that mirrors the table when it is loaded come twice:
// in portable C++, and in SSE2 where the build has it (always on x86-64).
// Both give the same bytes; the SSE2 ones are used by default. Tests and
// benchmarks switch to the portable ones to compare the two. Returns whether
// SSE2 was in use before; asking for SSE2 in a build without it keeps the
// portable loops.
bool vokasm_use_sse2(bool on);

// Motion vectors (dx, dy): dx columns to the right, dy rows downwards.
// Entries 0..251 are the block codes' vectors; 252..254 are (0, 0).
extern const int16_t vokfob_blk_dpix_table[255][2];

// Size of the packed blending table: the upper triangle of 256 x 256.
constexpr int32_t VOKASM_SMOOTH_PACKED_SIZE = 32896;

// Run-length decoder. Control byte b: count = (b >> 1) + 1; odd b repeats the
// next byte count times, even b copies the next count bytes. Stops when
// dstSize bytes are written or the source ends (a run cut short by either end
// is written as far as it goes). Returns the bytes written; never reads past
// src + srcSize nor writes past dst + dstSize.
int32_t vokasm_rle_decompress(uint8_t *dst, int32_t dstSize, const uint8_t *src, int32_t srcSize);

// Expands the packed blending table (for a = 0..255, for b = a..255, one byte)
// into the symmetric 256 x 256 table: table[a * 256 + b] = table[b * 256 + a].
void vokasm_smooth_table_load(uint8_t table[65536], const uint8_t *packed32896);

// Low-key (half-resolution) decoder: src holds (width / 2) x (height / 2)
// bytes; odd rows get the source pixels doubled with blends between them, row 0
// repeats row 1, the other even rows blend the rows above and below. width and
// height are taken rounded down to even (an odd last column or row is left
// untouched). Source bytes missing past srcSize are taken as 0. dst rows are
// pitch bytes apart. Returns the number of source bytes read.
int32_t vokasm_lowkey_decompress(uint8_t *dst, int32_t pitch, int32_t width, int32_t height,
                                 const uint8_t *src, int32_t srcSize, const uint8_t *table65536);

// One row of blends: dest[c] = table[a[c] * 256 + b[c]] for width pixels
// (the even rows of a low-key frame, the blended display of codec 48). dest
// may be a or b itself.
void vokasm_blend_rows(uint8_t *dest, const uint8_t *a, const uint8_t *b, int32_t width, const uint8_t *table);

// The visible part of an object drawn at (x, y) with size width x height,
// clipped to a display rectangle: where it goes (x, y), the columns and rows
// cut off at its left and top (srcX, srcY) and the visible size (never
// negative).
struct tBlockClip {
    int16_t x;
    int16_t y;
    int16_t srcX;
    int16_t srcY;
    int16_t width;
    int16_t height;
};

// Clips the object against rect, or against (0, 0, bitmapWidth, bitmapHeight)
// when rect is null. Returns true when something is visible.
bool vokfob_clip_object(int32_t x, int32_t y, int32_t width, int32_t height, const tDisplayRect *rect,
                        int32_t bitmapWidth, int32_t bitmapHeight, tBlockClip *out);
