// Softimage PIC pictures: loading into a one-frame 24-bit bitmap and writing
// frame 0 as a PIC file.
//
// A PIC file (numbers big-endian) is a 104-byte header (magic 0x5380F634,
// version, 80-byte comment, "PICT", width, height, aspect ratio, fields,
// padding), then channel packets of 4 bytes (chained, bits per channel,
// type, channel mask: red 0x80, green 0x40, blue 0x20, alpha 0x10) up to the
// first that is not chained, then the rows, top first: for each row each
// packet's channels, uncompressed (type 0), in runs (type 1: count, values)
// or mixed (type 2: n < 128 then n + 1 literal pixels, 128 then a 16-bit
// count and one pixel, above 128 n - 127 repeats of one pixel).
//
// The frame's pixels are three bytes, red first (the packets' red, green and
// blue fill bytes 0, 1 and 2); alpha is read and dropped. The whole file is
// read first and never read past; a picture larger than the file could make,
// a run crossing the end of its row and data that ends early are refused.
#pragma once
#include "std/General/stdBitmap.h"

// The picture as a new one-frame bitmap (colorMode 1, 24 bits, red at bit
// 16, green at 8, blue at 0; flags 0, no palette); null on failure after one
// of the messages named at stdPic_LoadEntry.
tBitmap *stdPic_Load(const char *path, int useSurface, int allowVideoMemory);

// Loads the file into the record (which it initialises): 1, or 0 with
// nothing allocated after a message: "Error: Invalid filename '%s'.\n",
// "Error: Cannot read file's header.\n", "Error: File's header does not
// contain PIC magic number.\n", "Error: File's info header is missing PICT.
// The file may not be a PIC.\n", "Error: Cannot read channel info.\n",
// "Error: Can't read PIC channel that's not 8bpp!\n", "Error: Damaged PIC
// data in '%s'.\n" (a zero size, runs crossing a row, data ending early),
// "Unable to allocate memory.".
int stdPic_LoadEntry(const char *path, tBitmap *pBitmap, int useSurface, int allowVideoMemory);

// Writes frame 0 as a PIC file with one uncompressed red, green, blue packet:
// from a 24-bit frame (bytes red, green, blue) or an 8-bit palettized frame
// through its palette; a compressed frame is decompressed for the write.
// 1, or 0 after a message ("Unable to open file '%s' for writing.\n",
// "Error attempting to write %d bytes to file '%s'.\n").
int stdPic_Write(const char *path, tBitmap *pBitmap);
