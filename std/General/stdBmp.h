// Windows BMP files: loading 24-bit and 8-bit (colour table) pictures into a
// one-frame bitmap, and writing frame 0 of a 24-bit or palettized bitmap.
//
// A loaded 24-bit frame holds red in the first byte of each pixel (the
// file's blue and red bytes exchanged), with colorInfo red at bit 16, green
// at 8, blue at 0; an 8-bit frame holds palette indices with the file's
// colour table as a 768-byte palette (flags bit 1). Bottom-up files (positive
// height) are turned the right way up; top-down files (negative height) are
// taken as they are. Pixel rows are read from the data offset the file
// header gives.
//
// Loaders take outside data: a header whose width, height or colour count
// is zero, negative or more than the file can hold is refused with a message
// before anything is allocated, and a failed load leaves nothing allocated.
// Depths other than 8 and 24 bits and compressed 8-bit files are refused
// with a message.
//
// Files are opened through the host's fileOpen, so bundle members and MCMP
// files load like any other file.
#pragma once

#include "std/General/stdBitmap.h"

// A new one-frame bitmap from the file; null after a message on failure.
tBitmap *stdBmp_Load(const char *path, int useSurface, int allowVideoMemory);
// Loads into the caller's record (which it initialises): 1, or 0 with
// nothing allocated.
int stdBmp_LoadEntry(const char *path, tBitmap *pBitmap, int useSurface, int allowVideoMemory);
// Writes frame 0 (24-bit, or 8-bit with a 256-entry colour table): 1 or 0.
int stdBmp_Write(const char *path, tBitmap *pBitmap);
