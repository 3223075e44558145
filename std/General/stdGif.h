// GIF pictures: loading the first image of a GIF87a or GIF89a file into a
// one-frame 8-bit palettized bitmap, and writing frame 0 of an 8-bit bitmap
// as a GIF89a file, with the module's own LZW coder (codes of up to 12 bits).
//
// Loading takes the global colour table, replaced by the image's local one
// when it has one (a shorter table fills the first palette entries; a file
// with neither gets a grey ramp), skips every extension block before the
// image, and stores interlaced rows in their true order. The whole file is
// read first and never read past; a picture larger than the file's LZW data
// could make is refused before any pixel memory is asked for, and so are an
// LZW code outside its table and data that ends before the last pixel.
#pragma once
#include "std/General/stdBitmap.h"

// The first image of the file as a new one-frame bitmap (colorMode 0, 8 bits,
// flags 2 with the 768-byte palette); null on failure after a message:
// "Error: Invalid filename '%s'.\n" when the file cannot be opened,
// "Error: Invalid format for '%s'\n" for anything that is not a whole GIF
// image, "Error: Bad memory allocation for '%s'\n" when memory runs out.
tBitmap *stdGif_Load(const char *path, int useSurface, int allowVideoMemory);

// Writes frame 0 (8-bit palettized; a compressed frame is decompressed for
// the write) as "GIF89a" with a 256-colour global table from the palette (a
// grey ramp when the bitmap has none): 1, or 0 after a message.
int stdGif_Write(const char *path, tBitmap *pBitmap);
