// PNG files over libpng: loading into bitmaps from files, handles or memory,
// and writing frame 0 of a bitmap.
#include "std/General/stdPng.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "std/General/std.h"
#include "std/General/stdColor.h"
#include "std/General/stdImageIO.h"
#include "std/General/stdMemory.h"
#include "std/System/stdPlatform.h"

namespace {

// Moves pictures between PNG data and bitmaps through libpng. The loaders converge on
// stdPng_DecompressEntry, which checks the signature, sets up libpng with a file or memory reader
// and hands over to readPicture; stdPng_Write does the same with writePicture. Errors in libpng
// leave by longjmp, so whatever those two functions need released is held in a state struct owned
// by their caller, which cleans up after success and failure alike. Colour pictures become 16-bit
// frames, while grey and indexed ones become 8-bit palettized frames.
tHostServices *services() { return stdplatform_Services(); }

#define PNG_ERROR(...) stdPrintf(services()->errorPrint, __FILE__, __LINE__, __VA_ARGS__)

void statusText(const char *text) {
    if (services()->statusPrint) services()->statusPrint("%s", text);
}

// Deflate makes at most 1,032 bytes from one; with the filter bytes and
// some slack this bounds what a file of a given size can hold.
constexpr int64_t kMaxInflation = 1040;
// Applies when the input's size cannot be measured: the decoded picture may then take at most 64
// MiB.
constexpr int64_t kUnknownSizeLimit = int64_t(64) << 20;

// One reader state for both kinds of input: the file callback uses hs and file, the memory
// callback uses data, size and at. The invariant is that at never exceeds size.
struct Source {
    tHostServices *hs;
    tHostFile file;
    const uint8_t *data;
    size_t size;
    size_t at;
};

struct Sink {
    tHostServices *hs;
    tHostFile file;
};

// libpng's rows of red, green, blue bytes as 24-bit values.
tColorInfo rgbBytes() {
    tColorInfo c{};
    c.colorMode = STDCOLOR_RGB;
    c.bpp = 24;
    c.redBPP = c.greenBPP = c.blueBPP = 8;
    c.greenPosShift = 8;
    c.bluePosShift = 16;
    return c;
}

// What a read leaves for the caller to release, whatever way it ended.
struct ReadState {
    tBitmap *bm;
    int useSurface, allowVideoMemory;
    int64_t inputSize;  // -1 when unknown
    bool madeEntry;     // the record was initialised here
    uint8_t *image;     // the picture as libpng delivers it
    png_bytep *rows;
    const char *failure;  // a message of our own, else libpng's trouble
};

// Palettized formats match on mode and depth alone, because channel widths and shifts play no part
// in an index.
bool sameFormat(const tColorInfo &a, const tColorInfo &b) {
    return a.colorMode == b.colorMode && a.bpp == b.bpp &&
           (a.colorMode == STDCOLOR_PAL ||
            (a.redBPP == b.redBPP && a.greenBPP == b.greenBPP && a.blueBPP == b.blueBPP &&
             a.redPosShift == b.redPosShift && a.greenPosShift == b.greenPosShift && a.bluePosShift == b.bluePosShift));
}

// The read itself; libpng's errors jump back here. Everything it makes is
// kept in `s` so the caller can release it.
int readPicture(png_structp png, png_infop info, ReadState *s) {
    // A jump lands here after any libpng error and reports failure with s->failure still null,
    // which selects the general message. Objects with destructors must not be live across the
    // libpng calls, since longjmp would skip them.
    if (setjmp(png_jmpbuf(png))) return 0;
    // The caller has already consumed four signature bytes; libpng reads and checks the other four
    // itself.
    png_set_sig_bytes(png, 4);
    // Sides above 32,767 raise a libpng error, which keeps the later conversions to int and
    // int32_t in range.
    png_set_user_limits(png, 0x7FFF, 0x7FFF);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    if (bitDepth == 16) png_set_strip_16(png);
    // Samples of 1, 2 or 4 bits are spread to one byte each without scaling, so a 4-bit grey
    // sample stays 0 to 15 and acts as a palette index.
    if (bitDepth < 8) png_set_packing(png);
    if (colorType & PNG_COLOR_MASK_ALPHA) {
        png_set_strip_alpha(png);
        statusText("stdPng_Load: Dropping the alpha channel.\n");
    } else if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        statusText("stdPng_Load: Dropping the transparency chunk.\n");
    }
    // The indexed colour type also has the colour bit set, so it has to be excluded by name.
    const bool trueColor = (colorType & PNG_COLOR_MASK_COLOR) && colorType != PNG_COLOR_TYPE_PALETTE;
    if (trueColor) statusText("stdPng_Load: Limiting 8-bit per channel image down to 5:6:5.\n");
    // Must precede png_read_update_info, so that png_read_image merges the passes of an interlaced
    // picture into full rows.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    // After the transformations a row must be exactly 3 bytes per pixel for colour or 1 otherwise;
    // the buffer size and the row copies below depend on it.
    if (rowBytes != size_t(width) * (trueColor ? 3 : 1)) {
        s->failure = "Trouble reading PNG file!\n";
        return 0;
    }
    const int64_t need = int64_t(rowBytes) * height;
    // An input of 1,000 bytes may decode to at most 1,040,000 bytes. The test comes before any
    // picture memory is requested, so a small file cannot demand a huge buffer.
    const int64_t limit = s->inputSize < 0 ? kUnknownSizeLimit : s->inputSize * kMaxInflation;
    if (width == 0 || height == 0 || need > limit) {
        s->failure = "Error: PNG picture is larger than its file can hold.\n";
        return 0;
    }

    // The palette: the file's colour table, or a grey ramp for grey images.
    uint8_t palette[768] = {};
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &entries, &count) == PNG_INFO_PLTE)
            for (int i = 0; i < std::min(count, 256); i++) {
                palette[i * 3 + 0] = entries[i].red;
                palette[i * 3 + 1] = entries[i].green;
                palette[i * 3 + 2] = entries[i].blue;
            }
    } else if (!trueColor) {
        // The ramp spreads the possible samples over 0 to 255: 2-bit grey has 4 levels, giving 0,
        // 85, 170 and 255. Stripped 16-bit samples use 256 levels.
        const int levels = 1 << std::min(bitDepth, 8);
        for (int i = 0; i < levels; i++) memset(palette + i * 3, i * 255 / (levels - 1), 3);
    }
    const tColorInfo format = trueColor ? stdColor_Format16(6) : stdColor_FormatPal8();

    tBitmap *bm = s->bm;
    // A bitmap that already has a frame is loaded in place, and that frame must match in size and
    // format. madeEntry then stays false, so a failure does not free the caller's bitmap.
    tVBuffer *frame = bm->numFrames > 0 && bm->apFrames ? bm->apFrames[0] : nullptr;
    if (frame) {
        if (frame->rasterInfo.width != int32_t(width) || frame->rasterInfo.height != int32_t(height) ||
            !sameFormat(frame->rasterInfo.colorInfo, format)) {
            s->failure = "Error: PNG picture does not fit the bitmap's frame.\n";
            return 0;
        }
        if (!trueColor && bm->pPalette) memcpy(bm->pPalette, palette, sizeof palette);
    } else {
        uint8_t *copy = nullptr;
        if (!trueColor) {
            copy = static_cast<uint8_t *>(stdMemory_Malloc(sizeof palette, __FILE__, __LINE__));
            if (!copy) {
                s->failure = "Error: Out of memory loading PNG file.\n";
                return 0;
            }
            memcpy(copy, palette, sizeof palette);
        }
        if (!stdBitmap_NewEntry(bm, 1, copy, STDBITMAP_STORAGE_RAW, copy ? STDBITMAP_FLAG_PALETTE : 0, &format)) {
            // The palette copy is still ours when the entry could not be made; after success it is
            // left to the bitmap.
            if (copy) stdMemory_Free(copy);
            s->failure = "Error: Out of memory loading PNG file.\n";
            return 0;
        }
        // Set before anything else can fail, so that the caller knows to free the entry from this
        // point on.
        s->madeEntry = true;
        tRasterInfo ri{};
        ri.width = int32_t(width);
        ri.height = int32_t(height);
        ri.colorInfo = format;
        frame = stdDisplay_VBufferNew(&ri, s->useSurface, s->allowVideoMemory, bm->pPalette);
        if (!frame || !stdBitmap_AddFrame(bm, 0, frame)) {
            // A frame that was not added is unknown to the bitmap, so freeing the entry later
            // would not cover it.
            if (frame) stdDisplay_VBufferFree(frame);
            s->failure = "Error: Out of memory loading PNG file.\n";
            return 0;
        }
    }

    // Both buffers go straight into the state, because an error in png_read_image jumps past the
    // rest of this function and only the caller can free them.
    s->image = static_cast<uint8_t *>(stdMemory_Malloc(size_t(need), __FILE__, __LINE__));
    s->rows = static_cast<png_bytep *>(stdMemory_Malloc(sizeof(png_bytep) * height, __FILE__, __LINE__));
    if (!s->image || !s->rows) {
        s->failure = "Error: Out of memory loading PNG file.\n";
        return 0;
    }
    for (png_uint_32 y = 0; y < height; y++) s->rows[y] = s->image + size_t(y) * rowBytes;
    png_read_image(png, s->rows);

    png_int_32 x = 0, yOff = 0;
    int unit = 0;
    // Offsets given in other units are ignored, leaving the bitmap's offsets as they were.
    if (png_get_oFFs(png, info, &x, &yOff, &unit) && unit == PNG_OFFSET_PIXEL) {
        bm->xOffset = x;
        bm->yOffset = yOff;
    }

    // Locking waits until libpng has delivered the whole picture, so a read error cannot jump out
    // while the frame is locked.
    if (!stdDisplay_VBufferLock(frame)) {
        s->failure = "Error: Unable to lock PNG frame.\n";
        return 0;
    }
    const tColorInfo from = rgbBytes();
    for (png_uint_32 y = 0; y < height; y++) {
        uint8_t *dest = frame->pPixels + int64_t(y) * frame->rasterInfo.pitch;
        // Colour rows are converted from three bytes per pixel to the 16-bit format; index rows
        // are copied by width, leaving any extra pitch bytes untouched.
        if (trueColor) stdColor_ColorConvertOneRow(dest, &format, s->rows[y], &from, int(width));
        else memcpy(dest, s->rows[y], width);
    }
    stdDisplay_VBufferUnlock(frame);
    return 1;
}

// Measures by seeking to the end and back to the starting position: at 100 in a file of 5,100
// bytes the result is 5,000. Any missing service or failed step gives -1, which selects the fixed
// limit for unknown sizes.
int64_t remainingBytes(tHostServices *hs, tHostFile file) {
    if (!hs->fileTell || !hs->fileSeek) return -1;
    const int32_t at = hs->fileTell(file);
    if (at < 0 || hs->fileSeek(file, 0, 2) != 0) return -1;
    const int32_t end = hs->fileTell(file);
    if (hs->fileSeek(file, at, 0) != 0 || end < at) return -1;
    return int64_t(end) - at;
}

void quietWarning(png_structp, png_const_charp) {}

}  // namespace

// libpng expects the full length or an error, so a short read is fatal. png_error does not return;
// the length test protects the conversion to int.
void stdPng_ReadDataFromFile(png_structp png, png_bytep data, png_size_t length) {
    auto *src = static_cast<Source *>(png_get_io_ptr(png));
    if (length > 0x7FFFFFFF || !src->hs->fileRead || src->hs->fileRead(src->file, data, int(length)) != int(length))
        png_error(png, "Read Error");
}

void stdPng_ReadDataFromMemory(png_structp png, png_bytep data, png_size_t length) {
    auto *src = static_cast<Source *>(png_get_io_ptr(png));
    // Comparing with the remaining bytes avoids the overflow that adding length to at could cause.
    if (length > src->size - src->at) png_error(png, "Read Error");
    memcpy(data, src->data + src->at, length);
    src->at += length;
}

void stdPng_WriteData(png_structp png, png_bytep data, png_size_t length) {
    auto *sink = static_cast<Sink *>(png_get_io_ptr(png));
    if (length > 0x7FFFFFFF || !sink->hs->fileWrite || sink->hs->fileWrite(sink->file, data, int(length)) != int(length))
        png_error(png, "Write Error");
}

// An explicit empty function is needed: given null, libpng may install its stdio flush, which
// would treat the Sink as a FILE.
void stdPng_FlushWrite(png_structp) {}

// The bitmap record must be initialised, zeroed if new, since its frame fields decide between
// filling an existing frame and creating one. The handle is read from its current position and is
// not closed here.
int stdPng_DecompressEntry(tHostFile handle, const uint8_t *pData, size_t dataSize, tBitmap *pBitmap, int useSurface,
                           int allowVideoMemory) {
    tHostServices *hs = services();
    // The two comparisons are equal when both sources are given or neither is, so exactly one must
    // be present.
    if ((handle == nullptr) == (pData == nullptr) || !pBitmap) {
        PNG_ERROR("stdPng_DecompressEntry: Must have a file handle or memory adress.\n");
        return 0;
    }
    Source src{hs, handle, pData, dataSize, 0};
    uint8_t signature[4];
    int64_t inputSize = -1;
    if (handle) {
        // Measured before the signature is read, so the size covers the same bytes as dataSize
        // does for memory input.
        inputSize = remainingBytes(hs, handle);
        if (!hs->fileRead || hs->fileRead(handle, signature, 4) != 4) {
            PNG_ERROR("Error reading from file!\n");
            return 0;
        }
    } else {
        inputSize = int64_t(dataSize);
        if (dataSize < 4) {
            PNG_ERROR("Error reading from file!\n");
            return 0;
        }
        memcpy(signature, pData, 4);
        // Matches the file case, where reading the signature has already moved the position by
        // four.
        src.at = 4;
    }
    if (png_sig_cmp(signature, 0, 4) != 0) {
        PNG_ERROR("This is not a PNG file!\n");
        return 0;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quietWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        if (png) png_destroy_read_struct(&png, nullptr, nullptr);
        PNG_ERROR("Trouble reading PNG file!\n");
        return 0;
    }
    // libpng's own error text goes nowhere: the load reports one message.
    png_set_error_fn(png, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); }, quietWarning);
    png_set_read_fn(png, &src, handle ? stdPng_ReadDataFromFile : stdPng_ReadDataFromMemory);

    ReadState s{pBitmap, useSurface, allowVideoMemory, inputSize, false, nullptr, nullptr, nullptr};
    const int ok = readPicture(png, info, &s);
    png_destroy_read_struct(&png, &info, nullptr);
    if (s.image) stdMemory_Free(s.image);
    if (s.rows) stdMemory_Free(s.rows);
    if (!ok) {
        PNG_ERROR("%s", s.failure ? s.failure : "Trouble reading PNG file!\n");
        // Only an entry created during this call is undone; zeroing it leaves no pointers to the
        // freed frame and palette.
        if (s.madeEntry) {
            stdBitmap_FreeEntry(pBitmap);
            memset(pBitmap, 0, sizeof *pBitmap);
        }
        return 0;
    }
    return 1;
}

int stdPng_LoadEntry(const char *path, tBitmap *pBitmap, int useSurface, int allowVideoMemory) {
    tHostServices *hs = services();
    tHostFile file = hs->fileOpen && path ? hs->fileOpen(path, "rb") : nullptr;
    if (!file) {
        PNG_ERROR("Error reading from file!\n");
        return 0;
    }
    const int loaded = stdPng_DecompressEntry(file, nullptr, 0, pBitmap, useSurface, allowVideoMemory);
    // The file is closed whether or not decoding worked, and the bitmap is named only after
    // success.
    if (hs->fileClose) hs->fileClose(file);
    if (loaded) stdimageio::nameBitmap(pBitmap, path);
    return loaded;
}

tBitmap *stdPng_Load(const char *path, int useSurface, int allowVideoMemory) {
    bool noMemory = false;
    tBitmap *bm = stdimageio::loadIntoNew(stdPng_LoadEntry, path, useSurface, allowVideoMemory, &noMemory);
    if (noMemory) PNG_ERROR("Error: Out of memory loading PNG file.\n");
    return bm;
}

tBitmap *stdPng_LoadFromFile(tHostFile handle, int useSurface, int allowVideoMemory) {
    auto *bm = static_cast<tBitmap *>(stdMemory_Malloc(sizeof(tBitmap), __FILE__, __LINE__));
    if (!bm) {
        PNG_ERROR("Error: Out of memory loading PNG file.\n");
        return nullptr;
    }
    // Without zeroing, readPicture could take leftover memory for an existing frame to load into.
    memset(bm, 0, sizeof *bm);
    if (!stdPng_DecompressEntry(handle, nullptr, 0, bm, useSurface, allowVideoMemory)) {
        // Freeing the record is enough, because stdPng_DecompressEntry has already released an
        // entry it made.
        stdMemory_Free(bm);
        return nullptr;
    }
    return bm;
}

namespace {

// The row buffer is allocated and freed by stdPng_Write, so it is not lost when a write error
// jumps out of writePicture.
struct WriteState {
    const tBitmap *bm;
    const tVBuffer *view;
    uint8_t *row;
};

// One component of a pixel value widened to 8 bits.
uint8_t widen(uint32_t value, int pos, int bits) {
    if (bits <= 0) return 0;
    // Wide components keep their top eight bits: a 10-bit one at position 20 is shifted right by
    // 22.
    if (bits >= 8) return uint8_t(value >> (pos + bits - 8));
    const uint32_t max = (1u << bits) - 1;
    // Scales with rounding so that the maximum maps to 255: for 5 bits, 16 becomes (4080 + 15) /
    // 31 = 132 and 31 becomes 255.
    return uint8_t((((value >> pos) & max) * 255 + max / 2) / max);
}

int writePicture(png_structp png, png_infop info, WriteState *s) {
    if (setjmp(png_jmpbuf(png))) return 0;
    const tVBuffer *v = s->view;
    const tColorInfo &c = v->rasterInfo.colorInfo;
    const png_uint_32 width = png_uint_32(v->rasterInfo.width), height = png_uint_32(v->rasterInfo.height);
    const bool paletted = c.colorMode == STDCOLOR_PAL;
    // The header is set first, as libpng checks the palette and significant bits against its
    // colour type. Output has 8 bits per sample whatever the frame's depth.
    png_set_IHDR(png, info, width, height, 8, paletted ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color_8 bits{};
    if (paletted) {
        png_color entries[256];
        for (int i = 0; i < 256; i++) {
            const uint8_t *p = s->bm->pPalette ? s->bm->pPalette + i * 3 : nullptr;
            entries[i].red = p ? p[0] : uint8_t(i);
            entries[i].green = p ? p[1] : uint8_t(i);
            entries[i].blue = p ? p[2] : uint8_t(i);
        }
        png_set_PLTE(png, info, entries, 256);
        bits.red = bits.green = bits.blue = 8;
    } else {
        // Records the precision before widening, so a 5:6:5 frame is marked 5, 6, 5 although its
        // samples are written as 8 bits.
        bits.red = png_byte(std::min(c.redBPP, 8));
        bits.green = png_byte(std::min(c.greenBPP, 8));
        bits.blue = png_byte(std::min(c.blueBPP, 8));
    }
    png_set_sBIT(png, info, &bits);
    png_set_oFFs(png, info, s->bm->xOffset, s->bm->yOffset, PNG_OFFSET_PIXEL);
    png_write_info(png, info);
    const int bytes = c.bpp / 8;
    for (png_uint_32 y = 0; y < height; y++) {
        const uint8_t *src = v->pPixels + int64_t(y) * v->rasterInfo.pitch;
        if (paletted) {
            memcpy(s->row, src, width);
        } else {
            for (png_uint_32 x = 0; x < width; x++) {
                uint32_t value = 0;
                // Pixel bytes are assembled low byte first: 34 12 becomes 0x1234. The shifts in
                // the colour format apply to that value.
                for (int b = 0; b < bytes; b++) value |= uint32_t(src[x * bytes + b]) << (8 * b);
                s->row[x * 3 + 0] = widen(value, c.redPosShift, c.redBPP);
                s->row[x * 3 + 1] = widen(value, c.greenPosShift, c.greenBPP);
                s->row[x * 3 + 2] = widen(value, c.bluePosShift, c.blueBPP);
            }
        }
        png_write_row(png, s->row);
    }
    png_write_end(png, info);
    return 1;
}

}  // namespace

int stdPng_Write(const char *path, tBitmap *pBitmap) {
    tHostServices *hs = services();
    const char *name = path ? path : "";
    tVBuffer *frame = pBitmap && pBitmap->numFrames > 0 && pBitmap->apFrames ? pBitmap->apFrames[0] : nullptr;
    const tColorInfo *c = frame ? &frame->rasterInfo.colorInfo : nullptr;
    // The null test must stay first, because c is null whenever frame is. Colour frames need whole
    // bytes per pixel, as writePicture divides bpp by 8.
    if (!frame || frame->rasterInfo.width <= 0 || frame->rasterInfo.height <= 0 ||
        !(c->colorMode == STDCOLOR_PAL ? c->bpp == 8 : (c->bpp == 16 || c->bpp == 24 || c->bpp == 32))) {
        PNG_ERROR("Error: Cannot write this picture as PNG: '%s'.\n", name);
        return 0;
    }
    tVBuffer *view = nullptr;
    // The format check and the view come before the file is opened, since opening with "wb"
    // empties an existing file; a picture refused here leaves it untouched.
    const stdimageio::RawView opened = stdimageio::openRawView(frame, &view);
    if (opened == stdimageio::RawView::kNoLock) PNG_ERROR("Error: Unable to lock PNG frame.\n");
    if (opened != stdimageio::RawView::kReady) return 0;
    auto release = [&] { stdimageio::closeRawView(frame, view); };
    tHostFile file = hs->fileOpen && path ? hs->fileOpen(path, "wb") : nullptr;
    if (!file) {
        release();
        PNG_ERROR("Error: Couldn't open filename for writing: '%s'.\n", name);
        return 0;
    }
    WriteState s{pBitmap, view, nullptr};
    // Three bytes per pixel suit colour rows and are more than enough for palettized ones.
    s.row = static_cast<uint8_t *>(stdMemory_Malloc(size_t(frame->rasterInfo.width) * 3, __FILE__, __LINE__));
    Sink sink{hs, file};
    // Each step depends on the one before, so a failed allocation leaves info null, skips the
    // write and falls through to the common cleanup with ok at 0.
    png_structp png = s.row ? png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quietWarning) : nullptr;
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    int ok = 0;
    if (info) {
        png_set_error_fn(png, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); }, quietWarning);
        png_set_write_fn(png, &sink, stdPng_WriteData, stdPng_FlushWrite);
        ok = writePicture(png, info, &s);
    }
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    if (s.row) stdMemory_Free(s.row);
    if (hs->fileClose) hs->fileClose(file);
    release();
    if (!ok) PNG_ERROR("Error: Failed to write '%s'.\n", name);
    return ok;
}
