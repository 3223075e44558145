// Image files by extension: a reader or a writer is picked from the file
// name's extension, compared without regard to case.
//
//   extension      reader           writer
//   .lbm           stdLbm_Load      stdLbm_Write
//   .pcx           stdPcx_Load      stdPcx_Write
//   .gif           stdGif_Load      stdGif_Write
//   .bm            stdBitmap_Load   stdBitmap_Write
//   .zbm           stdBitmap_Load   stdBitmap_Write of a 16-bit bitmap, colour mode 5
//   .png, .pnz     stdPng_Load      stdPng_Write
//   .pic           stdPic_Load      (none: not written)
//   .bmp           stdBmp_Load      stdBmp_Write
//
// A path whose file name has no extension is taken as LBM: ".lbm" is
// appended to it. The "_Buf" forms append it in the caller's buffer, whose
// size they are told, and refuse a path whose buffer has no room for it
// with "Error: No room to add '.lbm' to '%s'.\n"; the plain forms append it
// to a copy and leave the caller's string as it is.
//
// Messages go through the host's errorPrint: "Error: Image file type '%s'
// not supported.\n" for another extension, "Error: Opening file '%s'.\n"
// after a reader failed, "Error: Writing file '%s'.\n" after a writer failed.
#pragma once
#include <cstddef>

#include "std/General/stdBitmap.h"

// Loads the image with the reader its extension names, handing the two
// flags to it (they reach stdDisplay_VBufferNew for every frame): a new
// bitmap, or null after a message. The extension is the text from the
// path's last '.', cut to 4 characters (".bmpx" reads as ".bmp"); a path
// without a '.' gets ".lbm" appended.
tBitmap *stdLoadImageData_Buf(char *path, size_t pathSize, int useSurface, int allowVideoMemory);
tBitmap *stdLoadImageData(const char *path, int useSurface, int allowVideoMemory);

// stdLoadImageData, then stdBitmap_DeCompress on the bitmap loaded.
tBitmap *stdLoadImage_Buf(char *path, size_t pathSize, int useSurface, int allowVideoMemory);
tBitmap *stdLoadImage(const char *path, int useSurface, int allowVideoMemory);

// Writes the bitmap with the writer its extension names: 1, or 0 after a
// message. The extension is the text after the last '.' of the file-name
// part (stdFnames_FindExt), cut to 4 characters; a file name without one
// gets ".lbm" appended. Every extension but "bm" and "zbm" decompresses the
// bitmap's frames first. "zbm" asserts "pBitmap->colorInfo.bpp == 16"
// through assertFail; when the handler returns, the colour mode of the
// bitmap and of every frame becomes 5 and the bitmap is written as BM.
int stdWriteImage_Buf(char *path, size_t pathSize, tBitmap *pBitmap);
int stdWriteImage(const char *path, tBitmap *pBitmap);
