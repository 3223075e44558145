// The enhanced-tile decoder (codec 48): two work buffers of 8 x 8 tiles, two
// motion-vector tables, quarter blocks with their own vectors, raw and
// interpolated blocks, disposable odd frames and a blended display mode.
#pragma once
#include <cstdint>

#include "kwint/kwtypes.h"

// Registry entry: op 1 (width, height) initialise, op 2 end, op 3 (bitmap,
// rect, x, y, object, size, flags, -, -) decode and draw one picture object.
int vokfob_decoder_enhanced_tile(int op, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                                 intptr_t a5, intptr_t a6, intptr_t a7, intptr_t a8, intptr_t a9);

// Allocates both work buffers (zero-filled) for frames up to width x height
// (1..2040 each); 0 on success, 1 when the size is refused or memory is short.
int16_t elt_initialize(int width, int height);
// Frees the work buffers; 0.
int16_t elt_terminate();
// Offsets of motion-vector table `table` (0 or 1; other values use table 0)
// for rows `pitch` bytes apart; recomputed only when either changes.
void elt_configure(int16_t pitch, int16_t table);
// Decodes one object (object points at its 14-byte header, objectSize bytes in
// all; hdr = object + 14) and draws it at (x, y) clipped to [left, right) x
// [top, bottom). 0 drawn (or not to be drawn), 1 dropped, -1 not decodable.
int16_t elt_deltile_clipblit(uint8_t *pixels, const uint8_t *hdr, int x, int y, const uint8_t *object,
                             int32_t objectSize, int clipLeft, int clipTop, int clipRight,
                             int clipBottom, int destPitch, uint16_t flags);
// Blended copy of width x height pixels from (sourceX, sourceY) of the two
// buffers to (x, y) of the destination: dest = table[current][previous].
void elt_mix_blit(uint8_t *dest, const uint8_t *previous, const uint8_t *current, int x, int y,
                  int sourceX, int sourceY, int width, int height, int destPitch, int sourcePitch,
                  const uint8_t *table);
// The blending table (256 x 256, [a * 256 + b]).
uint8_t *elt_backdoor();

// Decoder state, readable by tests and tools.
extern uint8_t *elt_buffer;
extern uint8_t *elt_work_buffer[2];
extern int16_t elt_current_buffer;
extern int32_t elt_width, elt_height, elt_size;
extern uint8_t elt_smooth_table[65536];
extern int16_t elt_dpix_table[2][255][2];
// Offsets dy * pitch + dx of the chosen table; entry 255 is the zero offset.
extern int32_t elt_delta_table[256];
extern int16_t elt_delta_modulus, elt_delta_index;

// eltFlags bits.
enum : uint8_t {
    ELT_ODD_DISPOSABLE = 0x01,
    ELT_NO_DRAW = 0x02,
    ELT_HAS_TABLE = 0x08,
    ELT_MIX = 0x10,
    ELT_KEEP = 0x20,
};
// Offsets of the codec header fields and its size.
enum {
    ELT_HDR_COMPRESSION = 0,
    ELT_HDR_VECTOR_TABLE = 1,
    ELT_HDR_SEQUENCE = 2,
    ELT_HDR_DATA_SIZE = 4,
    ELT_HDR_FLAGS = 12,
    ELT_HDR_SIZE = 16,
    ELT_OBJECT_HEADER_SIZE = 14,
};
