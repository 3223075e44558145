// Codec registry: maps the codec number of a picture object to its decoder,
// starts and ends the decoders, and turns one picture object at a frame
// position into one decoder call.
#pragma once
#include <cstdint>

#include "kwint/kwtypes.h"

// Decoder operations of the entry convention (tDecoderEntry).
enum {
    VOKFOB_OP_INIT = 1,    // a1 width, a2 height of the frame bitmap; 0 on success
    VOKFOB_OP_END = 2,     // free what initialise allocated
    VOKFOB_OP_RENDER = 3,  // a1 bitmap, a2 rect, a3 x, a4 y, a5 object, a6 size, a7 flags, a8, a9
};

// Render flags the registry itself reads.
constexpr uint16_t VOKFOB_FLAG_NO_OBJECT_POS = 0x0001;  // do not add the object's own x, y
constexpr uint16_t VOKFOB_FLAG_CENTRE = 0x0002;         // centre the object on the position

// Empties all 256 slots, then initialises each entry for width x height and
// registers those that answer 0 under their id (a later entry with the same id
// replaces an earlier one). Always 0.
int16_t vokfob_decode_initialize(int16_t count, const tDecoderEntry entries[], const uint8_t ids[],
                                 int width, int height);
// Ends every registered decoder and empties its slot.
void vokfob_decode_terminate();
// Draws a picture object (a "FOBJ" payload of `size` bytes, object header
// first) at (x, y). The decoder's 16-bit answer: 0 drawn, positive dropped,
// -1 not decodable (no codec under that number, or an object too short for
// its header).
int16_t vokfob_decode_render(tFrameBitmap *bitmap, tDisplayRect *rect, int16_t x, int16_t y,
                             uint16_t flags, const uint8_t *object, int32_t size, int a8, int a9);
