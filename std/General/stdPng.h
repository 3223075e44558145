// PNG files over libpng: pictures loaded into a one-frame bitmap from a
// path, an open handle or memory, and frame 0 of a bitmap written.
//
// What a loaded frame holds:
//   palette images: 8-bit palette indices, the file's colour table as the
//     bitmap's palette (flags bit 1; a shorter table fills the first
//     entries);
//   greyscale images: 8-bit indices into a grey ramp palette (2, 4, 16 or
//     256 entries filled by the file's bit depth);
//   true-colour images: 16-bit 5-6-5 pixels, each row reduced from 24-bit
//     colour with the ordered dither (after a status note);
//   16-bit channels are cut to 8 bits first; an alpha channel (or a
//     transparency chunk) is dropped with a note.
// The offset chunk (in pixels) gives xOffset and yOffset. When the record
// already has a frame, the picture is read into it (it must have the same
// size and format).
//
// Loaders take outside data: a picture larger than the file's compressed
// data could make is refused before anything is allocated, a libpng error
// prints "Trouble reading PNG file!\n" and a failed load leaves nothing
// allocated that the load made.
// Files are opened through the host's fileOpen, so bundle members and MCMP
// files load like any other file.
#pragma once

#include <cstddef>
#include <cstdint>

#include <png.h>

#include "std/General/stdBitmap.h"

// A new one-frame bitmap from the file; null after a message on failure.
tBitmap *stdPng_Load(const char *path, int useSurface, int allowVideoMemory);
// The same from an open handle at its current position.
tBitmap *stdPng_LoadFromFile(tHostFile handle, int useSurface, int allowVideoMemory);
// Opens with "rb", reads into the record, sets `name`, closes: 1 or 0.
int stdPng_LoadEntry(const char *path, tBitmap *pBitmap, int useSurface, int allowVideoMemory);
// Reads one picture from a handle or from memory (exactly one of the two)
// into the record: 1 or 0.
int stdPng_DecompressEntry(tHostFile handle, const uint8_t *pData, size_t dataSize, tBitmap *pBitmap,
                           int useSurface, int allowVideoMemory);
// Writes frame 0 (8-bit palettized, or 16, 24 or 32-bit colour written as
// 8-bit RGB with its significant bits): 1 or 0.
int stdPng_Write(const char *path, tBitmap *pBitmap);

// libpng's read, write and flush callbacks.
void stdPng_ReadDataFromFile(png_structp png, png_bytep data, png_size_t length);
void stdPng_ReadDataFromMemory(png_structp png, png_bytep data, png_size_t length);
void stdPng_WriteData(png_structp png, png_bytep data, png_size_t length);
void stdPng_FlushWrite(png_structp png);
