// ZSoft PCX files: 8-bit pictures of one plane with their 256-colour
// palette, loaded into a one-frame palettized bitmap and written from frame
// 0 of one.
//
// A loaded frame is the header's window wide and high; when the file's
// bytes per line is wider than that, the frame keeps the wider pitch (rows
// bytesPerLine apart) and the visible width. The run-length data is taken
// as one stream filling the whole frame; then the palette marker (12) and
// the 768-byte palette follow.
//
// Loaders take outside data: a window that is empty or wider than the
// bytes per line, a frame larger than the file's data could make, a run
// past the end of the frame and a file that ends before its palette are
// refused with a message, and a failed load leaves nothing allocated.
// Files are opened through the host's fileOpen, so bundle members and MCMP
// files load like any other file.
#pragma once

#include "std/General/stdBitmap.h"

// A new one-frame bitmap from the file; null after a message on failure.
tBitmap *stdPcx_Load(const char *path, int useSurface, int allowVideoMemory);
// Writes frame 0 of an 8-bit bitmap (a bitmap without a palette gets a grey
// ramp): 1 or 0.
int stdPcx_Write(const char *path, tBitmap *pBitmap);
