// The block decoder, codec 47: 8-bit frames of 8 x 8 blocks decoded into three
// rotating buffers, handed to the movie core's blit clipped to the display
// rectangle. Registered through the codec registry's entry convention.
#pragma once
#include <cstdint>

#include "kwint/kwtypes.h"

// Glyph record of an n x n two-colour glyph (n = 4 or 8): the pixels of list 0
// take the first colour, those of list 1 the second; positions are
// row * n + column in decreasing order, offsets row * pitch + column.
template <int N> struct tBlkGlyph {
    uint8_t count0;
    uint8_t count1;
    uint8_t pos0[N * N];
    uint8_t pos1[N * N];
    int16_t off0[N * N];
    int16_t off1[N * N];
};

// Registry entry. op 1 (width, height): build the glyphs and allocate the three
// buffers, 0 on success; op 2: free them; op 3 (bitmap, rect, x, y, object,
// size, flags, -, -): decode and hand over one object (16-bit result).
int vokfob_decoder_blocky(int op, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5,
                          intptr_t a6, intptr_t a7, intptr_t a8, intptr_t a9);

// Decodes one picture object of size bytes (its 14-byte object header first)
// and hands the picture to vokgra_blit_rect_raw at (x, y) clipped to rect (or
// to the bitmap when rect is null). 0 decoded or nothing to decode, 1 dropped,
// -1 not decodable (not initialised, object too large or shorter than its
// headers).
int16_t vokfob_block_decompress(tFrameBitmap *bitmap, tDisplayRect *rect, int x, int y,
                                const uint8_t *object, uint16_t flags, int32_t size);
// Why the last vokfob_block_decompress gave -1, "" when it did not (see
// base/error.h).
const char *vokfob_block_last_reason();

// Offset tables (motion vectors and glyph pixels) for a row pitch.
void vokfob_blk_configure(int16_t pitch);
// Builds the n x n glyph records (n = 4 or 8).
void vokfob_block_maketiles(int16_t n);

// Inner decoders, all writing into the render buffer of a w-pitched frame.
// Data missing past dataSize reads as zero bytes.
// Method 2: (w / 8) x (h8 / 8) blocks against the delta and key buffers.
void vokasm_blk_delta_decompress(const uint8_t *data, int32_t dataSize, int32_t w, int32_t h8,
                                 const uint8_t colors[4]);
// Method 5: n bytes of run-length data; returns the bytes the data supplied.
int32_t vokasm_blk_rlekey_decompress(uint8_t *render, const uint8_t *data, int32_t n,
                                     int32_t dataSize);
// Method 1: the half-resolution key frame through the blending table.
void vokasm_blk_lowkey_decompress(uint8_t *render, const uint8_t *data, int32_t w, int32_t h,
                                  const uint8_t *table, int32_t dataSize);

// Read access for tests and tools.
const tBlkGlyph<4> *vokfob_blk_tiles4();
const tBlkGlyph<8> *vokfob_blk_tiles8();
const int16_t *vokfob_blk_offsets();          // the 255 motion-vector offsets
const uint8_t *vokfob_blk_smooth();           // the 256 x 256 blending table
void vokfob_blk_buffers(uint8_t **key, uint8_t **delta, uint8_t **render);
