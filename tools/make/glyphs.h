// Two-colour glyphs of the block codec as the encoder sees them: which glyph
// and colours reproduce a block, and drawing one.
#pragma once
#include <cstdint>

// Looks for the n x n glyph (n = 4 or 8) and colours A (list 0) and B (list 1)
// that reproduce the block at `block` (rows `pitch` apart). With dist null the
// match must be exact; otherwise dist is the 256 x 256 squared colour distance
// and the summed error must not exceed limit. *glyph is -1 when none serves.
void kwFindGlyph(int n, const uint8_t *block, int pitch, const uint32_t *dist, uint32_t limit, int *glyph,
                 uint8_t *colourA, uint8_t *colourB, uint32_t *error);
// Draws glyph g with colours A and B into the block at dst.
void kwDrawGlyph(int n, int glyph, uint8_t colourA, uint8_t colourB, uint8_t *dst, int pitch);
