// Windows BMP files: 24-bit and 8-bit pictures in and out of bitmaps.
#include "std/General/stdBmp.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/byteorder.h"
#include "std/General/std.h"
#include "std/General/stdColor.h"
#include "std/General/stdImageIO.h"
#include "std/General/stdMemory.h"
#include "std/System/stdPlatform.h"

namespace {

tHostServices *services() { return stdplatform_Services(); }

// A macro rather than a function, so that __FILE__ and __LINE__ name the place that reports the
// error. The services are fetched anew at each use.
#define BMP_ERROR(...) stdPrintf(services()->errorPrint, __FILE__, __LINE__, __VA_ARGS__)

constexpr int kFileHeaderBytes = 14;
constexpr int kInfoHeaderBytes = 40;
constexpr int kHeaderBytes = kFileHeaderBytes + kInfoHeaderBytes;  // 54
constexpr int32_t kPixelsPerMetre = 2834;

constexpr char kCorrupt[] = "Unable to read all the data from your BMP file.  It may be corrupted.\n";


// Rounds the row up to a multiple of four bytes, as BMP rows require. Five 24-bit pixels take 15
// bytes: 15 + 3 = 18, and clearing the low two bits gives 16. A row of 8 bytes gives 11, then 8,
// so nothing is added.
int64_t paddedRow(int64_t width, int bpp) { return (width * (bpp / 8) + 3) & ~int64_t(3); }

// The file's length; -1 when the handle cannot tell.
int64_t fileLength(tHostServices *hs, tHostFile file) {
    // Measures by seeking to the end and back, so the caller's read position is unchanged on
    // success. A result of -1 turns off the length checks in loadPixels; short reads then reveal a
    // truncated file.
    if (!hs->fileTell || !hs->fileSeek) return -1;
    const int32_t at = hs->fileTell(file);
    if (at < 0 || hs->fileSeek(file, 0, 2) != 0) return -1;
    const int32_t end = hs->fileTell(file);
    if (hs->fileSeek(file, at, 0) != 0) return -1;
    return end;
}

bool readAll(tHostServices *hs, tHostFile file, void *out, int length) {
    // A length of 0 succeeds without touching the host, which is what a 24-bit file with its empty
    // colour table relies on. A partial read counts as failure.
    return length == 0 || (hs->fileRead && hs->fileRead(file, out, length) == length);
}

// Reads the picture once the headers are known: 1, or 0 after a message
// with nothing left allocated in the record.
int loadPixels(tHostServices *hs, tHostFile file, const uint8_t *h, int64_t length, tBitmap *pBitmap,
               int useSurface, int allowVideoMemory) {
    // Expects the handle just past the 54 header bytes in h, with the 40-byte info header size
    // already checked by the caller. The header fields are judged before the first allocation.
    const uint32_t dataOffset = rdLE32(h + 10);
    const int32_t width = rdLE32s(h + 18);
    const int32_t storedHeight = rdLE32s(h + 22);
    const int bpp = rdLE16(h + 28);
    const uint32_t compression = rdLE32(h + 30);
    const uint32_t colorsUsed = rdLE32(h + 46);

    if (bpp == 16) {
        BMP_ERROR("16 bit-per-pixel BMP not yet supported.\n");
        return 0;
    }
    if (bpp == 32) {
        BMP_ERROR("32bit-per-pixel BMP not yet supported.\n");
        return 0;
    }
    if (bpp != 8 && bpp != 24) {
        BMP_ERROR("This BMP file uses a bit-depth which I do not support yet.\n");
        return 0;
    }
    if (bpp == 8 && compression != 0) {
        BMP_ERROR("Error: Compressed 8-bit BMP files are not supported.\n");
        return 0;
    }
    // A negative stored height marks rows kept top first. Widening before the negation matters for
    // the lowest 32-bit value: it becomes 2147483648, which the next test refuses.
    const int64_t height = storedHeight < 0 ? -int64_t(storedHeight) : int64_t(storedHeight);
    if (width <= 0 || height <= 0 || height > INT32_MAX) {
        BMP_ERROR("Error: Bad BMP picture size %dx%lld.\n", width, static_cast<long long>(height));
        return 0;
    }
    // The colour table follows the headers; a count of 0 means the full 256.
    const int64_t colors = bpp == 8 ? (colorsUsed == 0 ? 256 : int64_t(colorsUsed)) : 0;
    // The limit of 256 also keeps the read below within the 1024-byte table. A full table needs 54
    // + 1024 = 1078 bytes of file.
    if (colors > 256 || (length >= 0 && kHeaderBytes + colors * 4 > length)) {
        BMP_ERROR("Error: Bad BMP colour count %u.\n", colorsUsed);
        return 0;
    }
    const int64_t row = paddedRow(width, bpp);
    // Pixel rows start at the header's data offset, which must lie past the
    // headers and the colour table; the rows must fit in what follows.
    if (dataOffset < kHeaderBytes + colors * 4 ||
        (length >= 0 && (int64_t(dataOffset) > length || row * height > length - int64_t(dataOffset)))) {
        BMP_ERROR(kCorrupt);
        return 0;
    }

    uint8_t table[1024] = {};
    if (!readAll(hs, file, table, int(colors * 4))) {
        BMP_ERROR(kCorrupt);
        return 0;
    }
    // After the table has been read the handle stands here, so a file whose pixels follow directly
    // needs no seek and loads even through a host without fileSeek.
    const int64_t at = kHeaderBytes + colors * 4;
    if (int64_t(dataOffset) != at) {
        if (!hs->fileSeek || hs->fileSeek(file, int32_t(dataOffset), 0) != 0) {
            BMP_ERROR(kCorrupt);
            return 0;
        }
    }

    uint8_t *palette = nullptr;
    if (bpp == 8) {
        palette = static_cast<uint8_t *>(stdMemory_Malloc(stdBitmap_kPaletteBytes, __FILE__, __LINE__));
        if (!palette) {
            BMP_ERROR("Error: Out of memory loading BMP file.\n");
            return 0;
        }
        // Entries beyond the file's colour count stay black: with 16 colours, entries 16 to 255
        // remain zero.
        memset(palette, 0, stdBitmap_kPaletteBytes);
        for (int64_t i = 0; i < colors; i++) {  // blue, green, red, reserved
            // The palette holds red, green, blue, so the outer two bytes swap places: file bytes
            // 10, 20, 30, 0 become 30, 20, 10.
            palette[i * 3 + 0] = table[i * 4 + 2];
            palette[i * 3 + 1] = table[i * 4 + 1];
            palette[i * 3 + 2] = table[i * 4 + 0];
        }
    }
    const tColorInfo format = bpp == 8 ? stdColor_FormatPal8() : stdColor_FormatRGB24();
    if (!stdBitmap_NewEntry(pBitmap, 1, palette, STDBITMAP_STORAGE_RAW, palette ? STDBITMAP_FLAG_PALETTE : 0,
                            &format)) {
        // Until stdBitmap_NewEntry succeeds the palette belongs to this function. Afterwards the
        // record owns it and fail releases it through stdBitmap_FreeEntry.
        if (palette) stdMemory_Free(palette);
        BMP_ERROR("Error: Out of memory loading BMP file.\n");
        return 0;
    }
    // Usable only once the record is set up. It releases what the record owns, not the row buffer
    // or the frame's lock, so callers must give those up first.
    auto fail = [&](const char *text) {
        BMP_ERROR("%s", text);
        stdBitmap_FreeEntry(pBitmap);
        memset(pBitmap, 0, sizeof *pBitmap);
        return 0;
    };

    tRasterInfo info{};
    info.width = width;
    info.height = int32_t(height);
    info.colorInfo = format;
    tVBuffer *frame = stdDisplay_VBufferNew(&info, useSurface, allowVideoMemory, pBitmap->pPalette);
    if (!frame) return fail("Error: Out of memory loading BMP file.\n");
    if (!stdBitmap_AddFrame(pBitmap, 0, frame)) {
        // The frame was not stored in the record, so stdBitmap_FreeEntry would miss it and it must
        // be freed here.
        stdDisplay_VBufferFree(frame);
        return fail("Error: Out of memory loading BMP file.\n");
    }
    // Rows pass through this buffer because the file's padded row length and the frame's pitch may
    // differ.
    auto *buffer = static_cast<uint8_t *>(stdMemory_Malloc(size_t(row), __FILE__, __LINE__));
    if (!buffer) return fail("Error: Out of memory loading BMP file.\n");
    if (!stdDisplay_VBufferLock(frame)) {
        stdMemory_Free(buffer);
        return fail("Error: Unable to lock BMP frame.\n");
    }
    const int64_t pitch = frame->rasterInfo.pitch;
    const bool bottomUp = storedHeight > 0;
    for (int64_t y = 0; y < height; y++) {
        // Reads the whole padded row, which moves the handle past the padding; only the pixel
        // bytes are copied to the frame.
        if (!readAll(hs, file, buffer, int(row))) {
            stdDisplay_VBufferUnlock(frame);
            stdMemory_Free(buffer);
            return fail(kCorrupt);
        }
        // The first row in a bottom-up file is the lowest of the picture: with height 3, file rows
        // 0, 1, 2 go to frame rows 2, 1, 0.
        uint8_t *dest = frame->pPixels + (bottomUp ? height - 1 - y : y) * pitch;
        if (bpp == 8) {
            memcpy(dest, buffer, size_t(width));
        } else {
            // File rows hold blue, green, red: the frame's own byte order.
            memcpy(dest, buffer, size_t(width) * 3);
        }
    }
    stdDisplay_VBufferUnlock(frame);
    stdMemory_Free(buffer);
    return 1;
}

// Reports its own failure, so callers only pass the result on. The path serves the message alone.
bool writeAll(tHostServices *hs, tHostFile file, const char *path, const void *data, int length) {
    if (length == 0) return true;
    if (hs->fileWrite && hs->fileWrite(file, data, length) == length) return true;
    BMP_ERROR("Error attempting to write %d bytes to file '%s'.\n", length, path);
    return false;
}

}  // namespace

int stdBmp_LoadEntry(const char *path, tBitmap *pBitmap, int useSurface, int allowVideoMemory) {
    tHostServices *hs = services();
    if (!pBitmap) return 0;
    // Clears the record without freeing anything, so a record that still owns frames or a palette
    // must be released before it is passed in.
    memset(pBitmap, 0, sizeof *pBitmap);
    tHostFile file = hs->fileOpen && path ? hs->fileOpen(path, "rb") : nullptr;
    if (!file) {
        BMP_ERROR("Error: Cannot read File's header.\n");
        return 0;
    }
    // Taken before the header is read; fileLength returns to the start, where the header read
    // begins.
    const int64_t length = fileLength(hs, file);
    uint8_t h[kHeaderBytes];
    int loaded = 0;
    if (!readAll(hs, file, h, kHeaderBytes)) {
        BMP_ERROR("Error: Cannot read File's header.\n");
    } else if (h[0] != 'B' || h[1] != 'M') {
        // Only the 40-byte info header is accepted, because loadPixels reads fields at fixed
        // offsets and expects the colour table at byte 54.
        BMP_ERROR("Error: File's header does not contain 'BM' so its not a BMP file.\n");
    } else if (rdLE32(h + 14) != kInfoHeaderBytes) {
        BMP_ERROR("Error: File's info header contains wrong header size.  The file may not be a BMP.\n");
    } else {
        loaded = loadPixels(hs, file, h, length, pBitmap, useSurface, allowVideoMemory);
    }
    // Reached on success and failure alike once the file is open, so loadPixels never closes the
    // handle.
    if (hs->fileClose) hs->fileClose(file);
    if (loaded) stdimageio::nameBitmap(pBitmap, path);
    return loaded;
}

tBitmap *stdBmp_Load(const char *path, int useSurface, int allowVideoMemory) {
    bool noMemory = false;
    // stdBmp_LoadEntry reports its own errors; the flag singles out the memory failure that still
    // needs a message here.
    tBitmap *bm = stdimageio::loadIntoNew(stdBmp_LoadEntry, path, useSurface, allowVideoMemory, &noMemory);
    if (noMemory) BMP_ERROR("Error: Out of memory loading BMP file.\n");
    return bm;
}

// Writes frame 0 only. Format, size, pixel access and memory are settled before the file is opened
// for writing, so a picture refused by those checks never touches the destination.
int stdBmp_Write(const char *path, tBitmap *pBitmap) {
    tHostServices *hs = services();
    if (!pBitmap || pBitmap->numFrames == 0 || !pBitmap->apFrames || !pBitmap->apFrames[0]) {
        BMP_ERROR("Error: No picture to write to '%s'.\n", path ? path : "");
        return 0;
    }
    tVBuffer *frame = pBitmap->apFrames[0];
    const tColorInfo &c = frame->rasterInfo.colorInfo;
    const bool paletted = c.colorMode == STDCOLOR_PAL;
    if (paletted ? c.bpp != 8 : c.bpp != 24) {
        BMP_ERROR("Only 24bpp supported\n");
        return 0;
    }
    const int bpp = c.bpp;
    const int32_t width = frame->rasterInfo.width, height = frame->rasterInfo.height;
    const int64_t row = paddedRow(width, bpp);
    const int64_t tableBytes = paletted ? 1024 : 0;
    const int64_t imageBytes = row * height;
    // The total must fit a signed 32-bit value, which also keeps the row length within the int
    // that writeAll takes. A 24-bit picture of 5 by 2 has 16-byte rows and makes 54 + 32 = 86
    // bytes.
    if (width <= 0 || height <= 0 || kHeaderBytes + tableBytes + imageBytes > INT32_MAX) {
        BMP_ERROR("Error: Bad BMP picture size %dx%d.\n", width, height);
        return 0;
    }

    // A compressed frame is written from a decompressed copy; a surface is
    // read while locked.
    tVBuffer *view = nullptr;
    const stdimageio::RawView opened = stdimageio::openRawView(frame, &view);
    if (opened == stdimageio::RawView::kNoLock) BMP_ERROR("Error: Unable to lock BMP frame.\n");
    if (opened != stdimageio::RawView::kReady) return 0;
    // Undoes openRawView. Every exit from here on must call it once, after the last use of view.
    auto release = [&] { stdimageio::closeRawView(frame, view); };
    // At least 1024 bytes, since the same buffer first holds the colour table: an 8-bit row of 10
    // pixels alone would need just 12.
    auto *buffer = static_cast<uint8_t *>(stdMemory_Malloc(size_t(std::max<int64_t>(row, 1024)), __FILE__, __LINE__));
    if (!buffer) {
        release();
        BMP_ERROR("Error: Out of memory writing BMP file.\n");
        return 0;
    }
    tHostFile file = hs->fileOpen && path ? hs->fileOpen(path, "wb") : nullptr;
    if (!file) {
        stdMemory_Free(buffer);
        release();
        BMP_ERROR("Unable to open file '%s' for writing.\n", path ? path : "");
        return 0;
    }

    // Fields not set below stay zero, among them the compression field at offset 30, which
    // loadPixels requires to be 0 for 8-bit files.
    uint8_t h[kHeaderBytes] = {'B', 'M'};
    wrLE32(h + 2, uint32_t(kHeaderBytes + tableBytes + imageBytes));
    // The pixel offset is 54 for 24-bit pictures and 1078 for 8-bit ones, exactly where the writes
    // below place the first row.
    wrLE32(h + 10, uint32_t(kHeaderBytes + tableBytes));
    wrLE32(h + 14, kInfoHeaderBytes);
    wrLE32(h + 18, uint32_t(width));
    // A positive height declares the rows bottom-up, so it must agree with the descending loop
    // that writes them.
    wrLE32(h + 22, uint32_t(height));
    wrLE16(h + 26, 1);
    wrLE16(h + 28, uint16_t(bpp));
    wrLE32(h + 34, uint32_t(imageBytes));
    wrLE32(h + 38, kPixelsPerMetre);
    wrLE32(h + 42, kPixelsPerMetre);
    wrLE32(h + 46, paletted ? 256 : 0);
    bool ok = writeAll(hs, file, path, h, kHeaderBytes);
    if (ok && paletted) {
        // 256 entries of blue, green, red, 0; a bitmap without a palette
        // gets a grey ramp.
        for (int i = 0; i < 256; i++) {
            const uint8_t *p = pBitmap->pPalette ? pBitmap->pPalette + i * 3 : nullptr;
            // Reverses the loader's swap, from red, green, blue back to blue, green, red.
            buffer[i * 4 + 0] = p ? p[2] : uint8_t(i);
            buffer[i * 4 + 1] = p ? p[1] : uint8_t(i);
            buffer[i * 4 + 2] = p ? p[0] : uint8_t(i);
            buffer[i * 4 + 3] = 0;
        }
        ok = writeAll(hs, file, path, buffer, 1024);
    }
    // The pitch comes from view, not frame, because a decompressed copy may space its rows
    // differently.
    const int64_t pitch = view->rasterInfo.pitch;
    // Starts with the lowest row and stops at the first failed write.
    for (int64_t y = height - 1; ok && y >= 0; y--) {
        const uint8_t *src = view->pPixels + y * pitch;
        // Clears what the colour table or the previous row left behind, so the padding is written
        // as zeros: byte 15 of a row of five 24-bit pixels.
        memset(buffer, 0, size_t(row));
        if (paletted) {
            memcpy(buffer, src, size_t(width));
        } else {
            memcpy(buffer, src, size_t(width) * 3);
        }
        ok = writeAll(hs, file, path, buffer, int(row));
    }
    if (hs->fileClose) hs->fileClose(file);
    stdMemory_Free(buffer);
    release();
    return ok ? 1 : 0;
}
