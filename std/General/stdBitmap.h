// Bitmaps: the std library's in-memory image of one or more frames of one
// pixel format, each a video buffer, with an optional 256-colour palette, an
// optional transparent colour and a display offset; and the library's own
// image file, "BM  " (".bm", ".zbm"), which stores a bitmap exactly with raw,
// run-length or LZSS-compressed frames.
//
// BM file, all integers 32-bit little-endian:
//   header (128 bytes): "BM  ", version 70, storage, flags, numFrames,
//     xOffset, yOffset, colorKey, the 14 fields of tColorInfo, 40 zero bytes;
//   per frame: width, height, then
//     storage 0: height rows of width x (bpp / 8) bytes, top row first;
//     storage 1: run-length rows: a byte of 0xC0 or more is a count (low 6
//       bits, 1 to 63) followed by the value; any other byte is one pixel;
//       runs never cross a row end;
//     storage 3: a length n and n bytes: the LZSS stream of the frame when n
//       is below the frame's raw size, else its raw bytes;
//   then, with flags bit 1, the 768-byte palette.
//
// Files are opened and read through the host services' file entries, so a
// bitmap loads from a bundle member or an MCMP file like any other file.
// Loaders take outside data: every frame's size is checked against what the
// rest of the file can hold before anything is allocated, damaged run-length
// or LZSS data is refused, and a failed load leaves nothing allocated.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/hostserv.h"
#include "std/System/stdDisplay.h"

// How frames are held and written.
enum {
    STDBITMAP_STORAGE_RAW = 0,         // raw rows
    STDBITMAP_STORAGE_RLE = 1,         // run-length coded rows
    STDBITMAP_STORAGE_COMPRESSED = 3,  // LZSS-compressed frames
};

// Bits of tBitmap::flags.
enum {
    STDBITMAP_FLAG_COLORKEY = 1,  // colorKey is a transparent colour
    STDBITMAP_FLAG_PALETTE = 2,   // pPalette holds 768 bytes
};

constexpr uint32_t stdBitmap_kVersion = 70;
constexpr int stdBitmap_kHeaderBytes = 128;
constexpr int stdBitmap_kPaletteBytes = 768;
// What stdBitmap_MemUsage counts for the record itself: its size with
// 32-bit pointers. The record is larger here (two 64-bit pointers and the
// alignment they need), but the figure is the one callers budget with.
constexpr size_t stdBitmap_kRecordBytes = 124;

// The bitmap. The pointers take 64 bits (the record never leaves memory);
// every other field keeps its width and order.
struct tBitmap {
    char name[32];         // file name without directories, at most 31 characters
    int32_t storage;       // STDBITMAP_STORAGE_*
    int32_t flags;         // STDBITMAP_FLAG_*
    tColorInfo colorInfo;  // pixel format of every frame
    uint8_t *pPalette;     // 768 bytes (tracked memory, owned) or null
    uint32_t numFrames;
    int32_t reserved;  // set to 0 by the loaders; not otherwise used
    int32_t xOffset;   // display offset of the image in pixels
    int32_t yOffset;
    uint32_t colorKey;     // transparent pixel value, with flags bit 0
    tVBuffer **apFrames;   // numFrames frames (owned), a slot null until filled
};

// ---- loading and writing ---------------------------------------------------

// Allocates a record and loads the file into it; null on failure.
tBitmap *stdBitmap_Load(const char *path, int useSurface, int allowVideoMemory);
// The same from an open handle at its current position.
tBitmap *stdBitmap_LoadFromFile(tHostFile handle, int useSurface, int allowVideoMemory);
// Opens the file with "rb" through the host's fileOpen, reads one BM image
// into the record, sets `name` and closes: 1, or 0 with nothing allocated.
int stdBitmap_LoadEntry(const char *path, tBitmap *pBitmap, int useSurface, int allowVideoMemory);
// Reads one BM image from the handle's position into the record (which it
// initialises): 1, or 0 with nothing allocated. On success the handle is
// just past the image, so images written one after another load in turn.
int stdBitmap_LoadEntryFromFile(tHostFile handle, tBitmap *pBitmap, int useSurface, int allowVideoMemory);
// Opens with "wb+" through the host's fileOpen, writes, closes: 1 or 0.
int stdBitmap_Write(const char *path, tBitmap *pBitmap);
// Writes one BM image at the handle's position: 1 or 0.
int stdBitmap_AppendToFile(tHostFile handle, tBitmap *pBitmap);

// ---- creation, frames, release ----------------------------------------------

// A new record with a frame table of numFrames empty slots; null on failure.
// The palette (768 bytes from stdMemory_Malloc, or null) becomes the
// bitmap's.
tBitmap *stdBitmap_New(uint32_t numFrames, uint8_t *pPalette, int32_t storage, int32_t flags,
                       const tColorInfo *pColorInfo);
// Initialises an existing record the same way: 1 or 0.
int stdBitmap_NewEntry(tBitmap *pBitmap, uint32_t numFrames, uint8_t *pPalette, int32_t storage,
                       int32_t flags, const tColorInfo *pColorInfo);
// Stores the frame (whose format must be the bitmap's) in slot index: 1, or
// 0 after the assertion that failed, with nothing stored.
int stdBitmap_AddFrame(tBitmap *pBitmap, int index, tVBuffer *pFrame);
// stdBitmap_FreeEntry, then frees the record.
void stdBitmap_Free(tBitmap *pBitmap);
// Frees every frame present, the frame table and the palette; the record
// is left with no frames and no palette.
void stdBitmap_FreeEntry(tBitmap *pBitmap);
// stdBitmap_kRecordBytes plus the rasterInfo.size of every frame that is not
// in video memory.
size_t stdBitmap_MemUsage(const tBitmap *pBitmap);

// ---- compression -------------------------------------------------------------

// Compresses every frame held in memory (a frame that would not shrink
// stays raw) and sets storage 3.
void stdBitmap_Compress(tBitmap *pBitmap);
// Decompresses every compressed frame and sets storage 0.
void stdBitmap_DeCompress(tBitmap *pBitmap);

// ---- colour conversion ---------------------------------------------------------

// Converts every frame to the given format (stdDisplay_VBufferConvertColorFormat),
// with the colour key. 1; nothing happens (1) when the format is the
// bitmap's or both are palettized. 0 after a message when the conversion is
// one the video buffers do not make (to or from palette indices, to a depth
// other than 16 bits, from compressed frames): nothing changes then.
int stdBitmap_ConvertColorFormat(const tColorInfo *pDesiredColorFormat, tBitmap *pBitmap);
// Replace every 24-bit frame by a 16-bit one (5-5-5 or 5-6-5): 1, or 0 when
// the bitmap is not 24-bit or a frame could not be converted.
int stdBitmap_Convert24to16bpp(tBitmap *pBitmap);
int stdBitmap_Convert24to16bpp565(tBitmap *pBitmap);
// The 16-bit copy of one 24-bit frame (blue, green, red bytes) as a new raw
// buffer; null when memory runs out or the frame is not a 24-bit picture
// whose pixels can be reached.
tVBuffer *VBuffferConvert24to16bpp(tVBuffer *pSrcImage);
tVBuffer *VBufferConvert24to16bpp565(tVBuffer *pSrcImage);

// Wraps a copy of one video buffer (and of its palette) in a new one-frame
// bitmap; null on failure with nothing allocated.
tBitmap *stdBitmap_VBufferToBitmap(tVBuffer *pFrame, int useSurface, int allowVideoMemory);
