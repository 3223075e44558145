// IFF pictures (".lbm"): loading a chunky "PBM " form or a planar "ILBM" form
// (1 to 8 bitplanes interleaved per row, with or without a mask plane) into
// a one-frame 8-bit palettized bitmap, and writing frame 0 of an 8-bit bitmap
// as a "PBM " form with ByteRun1 rows.
//
// Loading walks the form's chunks for "BMHD", "BODY" and "CMAP" (at most 768
// bytes of it are taken; a form without one gets a grey ramp). Rows are the
// width rounded up to even, so an odd-width picture loads one pixel wider.
// The whole file is read first and never read past; a chunk running past
// the end of the file, a picture larger than its BODY could make, and a
// ByteRun1 run crossing the end of its row are refused.
#pragma once
#include "std/General/stdBitmap.h"

// The picture as a new one-frame bitmap (colorMode 0, 8 bits, flags 2 with
// the 768-byte palette); null on failure after a message:
// "Error: Invalid filename '%s'.\n" when the file cannot be opened,
// "Error: Invalid format for '%s'\n" for anything that is not a whole picture
// of a kind read here, "Error: Bad memory allocation for '%s'\n".
tBitmap *stdLbm_Load(const char *path, int useSurface, int allowVideoMemory);

// Writes frame 0 (8-bit palettized; a compressed frame is decompressed for
// the write) as a "PBM " form: BMHD (8 planes, ByteRun1, aspect 6:5, page =
// picture), a 768-byte CMAP (a grey ramp when the bitmap has none) and the
// BODY, odd-width rows padded with one 0 byte: 1, or 0 after a message.
int stdLbm_Write(const char *path, tBitmap *pBitmap);
