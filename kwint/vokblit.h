// The frame blit: copies the frame bitmap the codecs last handed over
// (blitBitmap, blitClip in kwint/vokhost.h) into the 8-bit buffer the host's
// video set has locked, 1:1, with every row doubled, or with every pixel
// doubled, and lets the host reach the frame bitmap directly.
#pragma once
#include <cstdint>

#include "kwint/kwtypes.h"

// movieFlags bits that steer the copy.
constexpr uint32_t VOKBLIT_AUTO = 0x1;          // choose bits 1 and 2 from the sizes before each copy
constexpr uint32_t VOKBLIT_VDOUBLE = 0x2;       // every row twice
constexpr uint32_t VOKBLIT_PIXEL_DOUBLE = 0x4;  // every pixel twice in both directions; wins over bit 1

// The copy step, called by the movie core between the host's lock and unlock.
// With VOKBLIT_AUTO the doubling choice is written back into *movieFlags.
// Nothing is copied without a frame bitmap or a host buffer. The copy never
// reads outside the visible frame bitmap nor writes outside the host's
// buffer (pitch x height): a row length rounded up to 8 pixels that would
// reach past either is cut to what fits.
void vokkwint_blit_frame(const tMovieBitmap *buffer, const tMovieRect *area, uint32_t *movieFlags);

// Copy routines: `rows` source rows of `rowBytes` bytes. BlitToScreen copies
// each row once; VerticalDoubleToScreen writes each row to two destination
// rows; PixelDoubleToScreen writes every byte twice on each of two
// destination rows (2 x rowBytes bytes per row). Whole words for each group
// of 8 bytes; a shorter rest is copied byte by byte.
void BlitToScreen(const uint8_t *source, int32_t sourcePitch, uint8_t *destination,
                  int32_t destinationPitch, int32_t rowBytes, int32_t rows);
void VerticalDoubleToScreen(const uint8_t *source, int32_t sourcePitch, uint8_t *destination,
                            int32_t destinationPitch, int32_t rowBytes, int32_t rows);
void PixelDoubleToScreen(const uint8_t *source, int32_t sourcePitch, uint8_t *destination,
                         int32_t destinationPitch, int32_t rowBytes, int32_t rows);

// Pixel doubling runs in SSE2 where the build has it (always on x86-64) and
// in portable C++ otherwise; both give the same bytes. Tests and benchmarks
// switch to the portable loop to compare. Returns whether SSE2 was in use
// before; asking for SSE2 in a build without it keeps the portable loop.
bool vokblit_use_sse2(bool on);

// The frame bitmap as the copy step reads it: the address of the first
// visible pixel (the clip origin of the last picture object), the distance
// between its rows (the codec's row distance, at least the visible width),
// the visible height, 1; pitch x height bytes from there may be touched.
// Null and 0 x 0 before the first picture object. Returns 0.
int VokKwint_GetFrameBitmap(tMovieBitmap *out);
// Where the last picture object lies in the frame. Both pointers are
// required (a null one is reported through the host's assertFail). Returns 0.
int VokKwint_GetFrameBitmapPos(int *x, int *y);
