// Bitmaps: creation, frames, release, compression, colour conversion, and
// the BM image file with raw, run-length and LZSS-compressed frames.
#include "std/General/stdBitmap.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/byteorder.h"
#include "std/General/lzss.h"
#include "std/General/std.h"
#include "std/General/stdColor.h"
#include "std/General/stdImageIO.h"
#include "std/General/stdMemory.h"
#include "std/System/stdPlatform.h"

namespace {

// Asked for anew at each call instead of being kept, so the bitmap code holds no host pointer of
// its own across start-up and shutdown.
tHostServices *services() { return stdplatform_Services(); }

// Returns to the caller once the handler has returned, and does nothing when the record has no
// handler. For this reason the functions below test the same condition again after BM_ASSERT and
// refuse the call themselves.
void failAssert(const char *expression, int line) {
    tHostServices *hs = services();
    if (hs->assertFail) hs->assertFail(expression, __FILE__, line);
}

// A macro, so that __LINE__ names the place of the check and not a line in failAssert. It is
// active in every build, since it does not depend on NDEBUG.
#define BM_ASSERT(condition, text) ((condition) ? (void)0 : failAssert(text, __LINE__))
#define BM_ERROR(...) stdPrintf(services()->errorPrint, __FILE__, __LINE__, __VA_ARGS__)

// The text goes through "%s", so a percent sign in it is printed and not taken for a conversion.
void statusText(const char *text) {
    if (services()->statusPrint) services()->statusPrint("%s", text);
}

// Four bytes without a terminating zero: compare and copy it by length, never as a string.
constexpr char kSignature[4] = {'B', 'M', ' ', ' '};
constexpr char kOutOfMemory[] = "Ran out of memory trying allocate bitmap.\n";

// All four depths are whole bytes, which is what lets loadFrame and writeFrame use bpp / 8 as the
// exact size of a pixel.
bool validDepth(int32_t bpp) { return bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32; }
// loadFrame relies on this check: its switch names raw and run-length and treats whatever is left
// as compressed.
bool validStorage(int32_t storage) {
    return storage == STDBITMAP_STORAGE_RAW || storage == STDBITMAP_STORAGE_RLE ||
           storage == STDBITMAP_STORAGE_COMPRESSED;
}

// The 14 fields of a colour format in their order.
void colorInfoFields(const tColorInfo &c, int32_t out[14]) {
    // This order is the file's order. AppendToFile writes the fields from header byte 32 on, four
    // bytes each, and colorInfoFrom reads them back in the same sequence.
    const int32_t fields[14] = {c.colorMode,     c.bpp,           c.redBPP,         c.greenBPP,      c.blueBPP,
                                c.redPosShift,   c.greenPosShift, c.bluePosShift,   c.redDropShift,  c.greenDropShift,
                                c.blueDropShift, c.alphaBPP,      c.alphaPosShift,  c.alphaDropShift};
    memcpy(out, fields, sizeof fields);
}
tColorInfo colorInfoFrom(const uint8_t *p) {
    int32_t f[14];
    for (int i = 0; i < 14; i++) f[i] = rdLE32s(p + 4 * i);
    // The values are matched to members by position, so this needs tColorInfo to declare its
    // members in the order that colorInfoFields lists them by name. Moving a member there would
    // change what is read without changing what is written.
    return tColorInfo{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11], f[12], f[13]};
}

// ---- reading ---------------------------------------------------------------------

constexpr int64_t kUnknownLength = INT64_MAX / 256;

// Reads through the host's file entries, counting what the file still holds
// so that no frame larger than the rest of the file can ask for memory.
struct Reader {
    tHostServices *hs;
    tHostFile file;
    // Bytes from the current position to the end of the file. The unknown value is INT64_MAX /
    // 256, so the run-length check in loadFrame can multiply it by 32 without overflow.
    int64_t remaining;

    Reader(tHostServices *services, tHostFile handle) : hs(services), file(handle), remaining(kUnknownLength) {
        // The file's length from its end; a handle that cannot tell is read
        // without the limit (the reads themselves still stop at its end).
        if (!hs->fileTell || !hs->fileSeek) return;
        const int32_t at = hs->fileTell(file);
        // Origin 2 counts from the end of the file, origin 0 below from its start. Each early
        // return leaves the limit unknown.
        if (at < 0 || hs->fileSeek(file, 0, 2) != 0) return;
        const int32_t end = hs->fileTell(file);
        // The handle has to be back where it was before anything is read, because a bitmap may
        // start in the middle of a file. The second fileTell confirms it.
        if (hs->fileSeek(file, at, 0) != 0 || hs->fileTell(file) != at) return;
        // With the handle at 100 in a file of 1000 bytes, 900 remain.
        if (end >= at) remaining = int64_t(end) - at;
    }

    // All or nothing: a short read gives false, though the handle may have moved and part of the
    // buffer may be filled. A length of 0 succeeds without calling the host. The length is cut
    // into chunks of 1 GiB because the host entry takes an int.
    bool read(void *buffer, int64_t length) {
        auto *out = static_cast<uint8_t *>(buffer);
        while (length > 0) {
            const int chunk = int(std::min<int64_t>(length, 1 << 30));
            const int got = hs->fileRead ? hs->fileRead(file, out, chunk) : 0;
            if (got != chunk) return false;
            out += chunk;
            length -= chunk;
            remaining -= chunk;
        }
        return true;
    }
};

// A run-length frame, rows of rowBytes bytes `pitch` apart. The data has no
// length of its own, so it is read in pieces no longer than the rest of the
// frame must still take (a code makes at most 63 bytes), which leaves the
// handle exactly at its end. 1 done, 0 the file ended, -1 a run crosses the
// end of its row.
int readRunLength(Reader &r, uint8_t *pixels, int64_t pitch, int64_t rowBytes, int64_t rows) {
    // One byte more than the largest piece of 4096, for the value of a run whose code is the last
    // byte of the piece.
    uint8_t buf[4097];
    const int64_t total = rowBytes * rows;
    int64_t produced = 0, x = 0, y = 0;
    // A piece of `want` bytes holds at most `want` codes, so `produced` cannot reach `total`
    // before the piece is used up. That keeps y from passing the last row inside the inner loop.
    // With 100 bytes to make, want is (100 + 62) / 63 = 2.
    while (produced < total) {
        // Every code makes at most 63 bytes, so at least this many codes remain.
        const int want = int(std::min<int64_t>((total - produced + 62) / 63, 4096));
        if (!r.read(buf, want)) return 0;
        int i = 0;
        while (i < want) {
            const uint8_t code = buf[i++];
            int64_t count = 1;
            uint8_t value = code;
            // The top two bits mark a run and the low six give its length: 0xC5 0x07 stands for
            // five bytes of 7. A byte below 0xC0 is a single pixel byte and stands for itself.
            if (code >= 0xC0) {
                count = code & 0x3F;
                if (i == want && !r.read(buf + i, 1)) return 0;  // the value follows later
                value = buf[i++];
            }
            // Checked before the memset, so no run writes outside its row. A count of 0 passes and
            // makes nothing; the loop then goes on until the data or the file ends.
            if (count > rowBytes - x) return -1;
            memset(pixels + y * pitch + x, value, size_t(count));
            x += count;
            produced += count;
            if (x == rowBytes) {
                x = 0;
                y++;
            }
        }
    }
    return 1;
}

// kLoaded is the one success. The others choose the message in stdBitmap_LoadEntryFromFile, where
// kNoMemory takes the default branch.
enum LoadResult { kLoaded, kEndsEarly, kNoFit, kDamaged, kNoMemory, kNoLock };

// One frame: its header, a video buffer of that size in the bitmap's
// format, added at slot `index`, and its data.
LoadResult loadFrame(Reader &r, tBitmap *bm, uint32_t index, int useSurface, int allowVideoMemory, int32_t *pWidth,
                     int32_t *pHeight) {
    uint8_t header[8];
    if (!r.read(header, sizeof header)) return kEndsEarly;
    // Both sizes are handed to the caller before they are checked, so that the message about a
    // refused frame can show them.
    const int32_t width = rdLE32s(header), height = rdLE32s(header + 4);
    *pWidth = width;
    *pHeight = height;
    const int64_t bytesPerPixel = bm->colorInfo.bpp / 8;
    if (width < 0 || height < 0) return kNoFit;
    const int64_t rowBytes = width * bytesPerPixel;
    // Dividing keeps the test itself from overflowing and holds the frame to INT32_MAX bytes. A
    // 32-bit frame of 30000x20000 has rows of 120000 bytes; INT32_MAX / 120000 is 17895, so 20000
    // rows are refused.
    if (rowBytes > INT32_MAX || (rowBytes > 0 && height > INT32_MAX / rowBytes)) return kNoFit;
    const int64_t raw = rowBytes * height;
    // An empty picture has no rows to walk, however many it claims.
    const int64_t rows = raw ? height : 0;

    // What the file holds of the frame, before any memory is asked for.
    bool compressed = false;
    int64_t packed = 0;
    switch (bm->storage) {
    case STDBITMAP_STORAGE_RAW:
        if (raw > r.remaining) return kNoFit;
        break;
    // The factor of 32 rounds 63 / 2 up, so a valid frame is not turned away: 10 remaining bytes
    // hold at most five runs, which make 315 bytes, and the limit is 320.
    case STDBITMAP_STORAGE_RLE:
        // Two bytes make at most 63 pixel bytes.
        if (raw > r.remaining * 32) return kNoFit;
        break;
    default: {
        uint8_t length[4];
        if (!r.read(length, sizeof length)) return kEndsEarly;
        // Read as unsigned into 64 bits, so a length of 2 GiB or more stays positive and fails the
        // next comparison.
        packed = rdLE32(length);
        if (packed > r.remaining) return kNoFit;
        // The length also tells the two forms apart. For a frame of 4096 bytes, a length of 1000
        // means an LZSS stream and a length of 4096 means plain rows.
        compressed = packed < raw;
        // A longer "raw" frame is nothing the writer makes; an LZSS code of
        // three bytes makes at most 256.
        if (packed > raw) return kDamaged;
        // 256 bytes from three are about 85 per byte, so 128 per byte plus 4096 leaves room to
        // spare. A stream of 100 bytes may claim up to 16896. The test stops a tiny stream from
        // asking for a huge frame.
        if (compressed && raw > packed * 128 + 4096) return kNoFit;
        break;
    }
    }

    tRasterInfo info{};
    info.width = width;
    info.height = height;
    info.colorInfo = bm->colorInfo;
    // A compressed frame lives in memory, never in a surface.
    tVBuffer *frame = stdDisplay_VBufferNew(&info, compressed ? 0 : useSurface, allowVideoMemory, nullptr);
    if (!frame) return kNoMemory;
    // From here on the bitmap owns the frame. Until the call succeeds it has to be freed here;
    // after that, failures just return and the caller's stdBitmap_FreeEntry releases it.
    if (!stdBitmap_AddFrame(bm, int(index), frame)) {
        stdDisplay_VBufferFree(frame);
        return kNoMemory;
    }
    if (!stdDisplay_VBufferLock(frame)) return kNoLock;
    const int64_t pitch = frame->rasterInfo.pitch;
    // Failures are kept in `result` from here on, without an early return, so that every path
    // reaches the unlock below.
    LoadResult result = kLoaded;
    if (compressed) {
        // At least one byte is asked for, so an empty stream does not depend on what the allocator
        // does with a size of 0.
        auto *block = static_cast<uint8_t *>(stdMemory_Malloc(size_t(std::max<int64_t>(packed, 1)), __FILE__, __LINE__));
        if (!block) {
            result = kNoMemory;
        } else if (!r.read(block, packed)) {
            stdMemory_Free(block);
            result = kEndsEarly;
        } else {
            // The stream must make exactly the frame: tried into the frame's
            // own pixel block, which the compressed bytes then replace.
            tLzssDecodeResult how{};
            const size_t made = LzssDecompress(frame->pPixels, block, size_t(packed), size_t(raw), &how);
            // Both tests are needed: a stream can end properly and still make fewer bytes than the
            // frame's size calls for.
            if (how.status != LZSS_OK || made != size_t(raw)) {
                stdMemory_Free(block);
                result = kDamaged;
            } else {
                // The decoded pixels were just a trial. The frame now owns the compressed block,
                // and rasterInfo.size holds the compressed length, which writeFrame later uses as
                // the number of bytes to write. Width and height go on describing the decoded
                // picture.
                stdMemory_Free(frame->pPixels);
                frame->type = STDDISPLAY_VBUFFER_COMPRESSED;
                frame->rasterInfo.size = int32_t(packed);
                frame->pPixels = block;
            }
        }
    } else if (bm->storage == STDBITMAP_STORAGE_RLE) {
        const int done = readRunLength(r, frame->pPixels, pitch, rowBytes, rows);
        if (done == 0) result = kEndsEarly;
        if (done < 0) result = kDamaged;
    } else {
        // Rows in the file are packed without padding, while rows in the buffer lie `pitch` bytes
        // apart, so each is read on its own.
        for (int64_t y = 0; y < rows && result == kLoaded; y++)
            if (!r.read(frame->pPixels + y * pitch, rowBytes)) result = kEndsEarly;
    }
    stdDisplay_VBufferUnlock(frame);
    if (result == kLoaded && (bm->flags & STDBITMAP_FLAG_COLORKEY)) stdDisplay_VBufferSetColorKey(frame, bm->colorKey);
    return result;
}

// ---- writing ---------------------------------------------------------------------

bool writeAll(tHostServices *hs, tHostFile file, const void *data, int64_t length) {
    const auto *p = static_cast<const uint8_t *>(data);
    while (length > 0) {
        const int chunk = int(std::min<int64_t>(length, 1 << 30));
        // A short write counts as a failure, and what was already written stays in the file. A
        // length of 0 succeeds without calling the host.
        if (!hs->fileWrite || hs->fileWrite(file, p, chunk) != chunk) return false;
        p += chunk;
        length -= chunk;
    }
    return true;
}

// Gives back false so that a caller can report and fail in one statement; in the functions that
// return int it becomes 0.
bool writeFailed(int bytes) {
    BM_ERROR("Error: Unable to write %d bytes to file.\n", bytes);
    return false;
}

// The run-length code of one row into out (room for 2 x n bytes); its length.
size_t codeRow(uint8_t *out, const uint8_t *row, size_t n) {
    // Runs stop at the end of the row because readRunLength refuses one that crosses it. They stop
    // at 63 because the code has six bits for the count.
    size_t o = 0;
    for (size_t i = 0; i < n;) {
        const uint8_t value = row[i];
        size_t run = 1;
        while (run < 63 && i + run < n && row[i + run] == value) run++;
        // A single byte of 0xC0 or more also needs a code, or the reader would take it for one.
        // The row 05 05 05 C1 07 becomes C3 05 C1 C1 07. A row of such single bytes is the worst
        // case and doubles in size.
        if (run > 1 || value >= 0xC0) out[o++] = uint8_t(0xC0 | run);
        out[o++] = value;
        i += run;
    }
    return o;
}

bool writeFrame(tHostServices *hs, tHostFile file, const tBitmap *bm, uint32_t index) {
    tVBuffer *frame = bm->apFrames[index];
    const int32_t width = frame->rasterInfo.width, height = frame->rasterInfo.height;
    const int64_t rowBytes = int64_t(width) * (bm->colorInfo.bpp / 8);
    const int64_t raw = rowBytes * height;
    const int64_t rows = raw ? height : 0;  // an empty picture has no rows to walk
    uint8_t header[8];
    wrLE32(header, uint32_t(width));
    wrLE32(header + 4, uint32_t(height));
    if (!writeAll(hs, file, header, sizeof header)) return writeFailed(8);

    // The compressed block is copied straight out when it is shorter than the raw frame. One that
    // is not shorter goes through the raw view below, since loadFrame takes a length equal to the
    // raw size for plain rows and a greater one for damage.
    if (bm->storage == STDBITMAP_STORAGE_COMPRESSED && frame->type == STDDISPLAY_VBUFFER_COMPRESSED &&
        frame->rasterInfo.size < raw) {
        // The compressed bytes as they are.
        uint8_t length[4];
        wrLE32(length, uint32_t(frame->rasterInfo.size));
        if (!writeAll(hs, file, length, 4)) return writeFailed(4);
        if (!writeAll(hs, file, frame->pPixels, frame->rasterInfo.size)) return writeFailed(frame->rasterInfo.size);
        return true;
    }

    tVBuffer *view = nullptr;
    // Once this has succeeded, closeRawView at the end has to run. The code below therefore
    // records failures in `ok` and does not return early.
    if (stdimageio::openRawView(frame, &view) != stdimageio::RawView::kReady) {
        BM_ERROR("Error: Unable to reach the pixels of frame %u.\n", index);
        return false;
    }
    const int64_t pitch = view->rasterInfo.pitch;
    bool ok = true;
    if (bm->storage == STDBITMAP_STORAGE_RLE && rows > 0) {
        // A row codes to at most twice its bytes; a picture with no rows (a
        // huge width and no height loads) needs no row buffer at all.
        auto *coded = static_cast<uint8_t *>(stdMemory_Malloc(size_t(std::max<int64_t>(2 * rowBytes, 1)), __FILE__, __LINE__));
        if (!coded) {
            BM_ERROR("Error: Out of memory trying to write bitmap.\n");
            ok = false;
        }
        for (int64_t y = 0; ok && y < rows; y++) {
            const size_t n = codeRow(coded, view->pPixels + y * pitch, size_t(rowBytes));
            if (!writeAll(hs, file, coded, int64_t(n))) ok = writeFailed(int(n));
        }
        if (coded) stdMemory_Free(coded);
    } else if (bm->storage != STDBITMAP_STORAGE_RLE) {
        if (bm->storage == STDBITMAP_STORAGE_COMPRESSED) {
            // A frame that stayed raw: its raw size, then its rows.
            uint8_t length[4];
            // The full raw size as the length is what tells loadFrame that plain rows follow.
            wrLE32(length, uint32_t(raw));
            if (!writeAll(hs, file, length, 4)) ok = writeFailed(4);
        }
        // Writes rowBytes of each row and leaves out the padding up to the pitch. A failure
        // reports the size of the whole frame, not of the row.
        for (int64_t y = 0; ok && y < rows; y++)
            if (!writeAll(hs, file, view->pPixels + y * pitch, rowBytes)) ok = writeFailed(int(raw));
    }
    stdimageio::closeRawView(frame, view);
    return ok;
}

// ---- colour conversion -------------------------------------------------------------


inline uint32_t pack16(uint32_t red, uint32_t green, uint32_t blue, bool is565) {
    // Five bits of red, six of green, five of blue, with the lower bits dropped. Red 255, green
    // 128, blue 64 gives 0xF800 | 0x0400 | 0x0008 = 0xFC08.
    if (is565) return (red & 0xF8) << 8 | (green & 0xFC) << 3 | (blue >> 3);
    // Five bits each with the top bit clear: the same colour gives 0x7C00 | 0x0200 | 0x0008 =
    // 0x7E08.
    return (red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3);
}

// Makes a new buffer and leaves the source to the caller, who then owns both. Null means that
// nothing was made: each failure after the allocation frees the new buffer, and each one after the
// lock also unlocks the source.
tVBuffer *convert24to16(tVBuffer *pSrcImage, bool is565) {
    if (!pSrcImage) return nullptr;
    BM_ASSERT(pSrcImage->rasterInfo.colorInfo.bpp == 24, "pSrcImage->rasterInfo.colorInfo.bpp == 24");
    // Anything else would be read as three bytes a pixel past its end.
    if (pSrcImage->rasterInfo.colorInfo.bpp != 24) return nullptr;
    if (pSrcImage->type == STDDISPLAY_VBUFFER_COMPRESSED) {
        BM_ERROR("Error: a compressed vbuffer cannot be converted.\n");
        return nullptr;
    }
    tRasterInfo info{};
    info.width = pSrcImage->rasterInfo.width;
    info.height = pSrcImage->rasterInfo.height;
    // The argument matches the number of green bits that pack16 keeps for the same flag.
    info.colorInfo = stdColor_Format16(is565 ? 6 : 5);
    tVBuffer *pNewImage = stdDisplay_VBufferNew(&info, 0, 0, nullptr);
    if (!pNewImage) {
        statusText("Unable to allocate memory for new tVBuffer");
        return nullptr;
    }
    if (!stdDisplay_VBufferLock(pSrcImage)) {
        stdDisplay_VBufferFree(pNewImage);
        return nullptr;
    }
    BM_ASSERT(pSrcImage->pPixels != nullptr, "pSrcImage->pPixels != ((void *)0)");
    BM_ASSERT(pNewImage->pPixels != nullptr, "pNewImage->pPixels != ((void *)0)");
    const int64_t width = info.width, height = info.height;
    const int64_t srcPitch = pSrcImage->rasterInfo.pitch, newPitch = pNewImage->rasterInfo.pitch;
    // A pitch shorter than three bytes a pixel would let a row run into the next one, and the last
    // row past the end of the pixels.
    if (!pSrcImage->pPixels || srcPitch < width * 3) {
        stdDisplay_VBufferUnlock(pSrcImage);
        stdDisplay_VBufferFree(pNewImage);
        return nullptr;
    }
    for (int64_t y = 0; width > 0 && y < height; y++) {
        const uint8_t *pSrcRow = pSrcImage->pPixels + y * srcPitch;
        uint8_t *pNewRow = pNewImage->pPixels + y * newPitch;
        // Source pixels lie as blue, green, red, hence the reversed indices. wrLE16 stores the low
        // byte first whatever the machine's byte order.
        for (int64_t x = 0; x < width; x++, pSrcRow += 3, pNewRow += 2)
            wrLE16(pNewRow, uint16_t(pack16(pSrcRow[2], pSrcRow[1], pSrcRow[0], is565)));
    }
    stdDisplay_VBufferUnlock(pSrcImage);
    return pNewImage;
}

// Replaces the frames one at a time. A frame that fails keeps its old buffer and the loop goes on,
// but the bitmap's own format and key change only when all frames succeeded.
int bitmap24to16(tBitmap *pBitmap, bool is565) {
    BM_ASSERT(pBitmap != nullptr, "pBitmap != ((void *)0)");
    if (!pBitmap || !pBitmap->apFrames) return 0;
    if (pBitmap->colorInfo.bpp != 24) {
        BM_ERROR("Error: Bitmap of %d bits per pixel is not 24-bit.\n", pBitmap->colorInfo.bpp);
        return 0;
    }
    int ok = 1;
    for (uint32_t i = 0; i < pBitmap->numFrames; i++) {
        tVBuffer *old = pBitmap->apFrames[i];
        if (!old) continue;
        tVBuffer *converted = convert24to16(old, is565);
        if (!converted) {
            failAssert("Unable to allocate a new frame when converting image from 24 to 16bpp.", __LINE__);
            ok = 0;
            continue;
        }
        // The transparent colour follows the pixels into the new format.
        const uint32_t key = old->colorKey;
        stdDisplay_VBufferSetColorKey(converted, pack16((key >> 16) & 0xFF, (key >> 8) & 0xFF, key & 0xFF, is565));
        stdDisplay_VBufferFree(old);
        pBitmap->apFrames[i] = converted;
    }
    if (!ok) return 0;
    // Taken from a converted frame where there is one, because stdBitmap_AddFrame compares the
    // formats of bitmap and frame byte for byte.
    pBitmap->colorInfo = pBitmap->numFrames && pBitmap->apFrames[0] ? pBitmap->apFrames[0]->rasterInfo.colorInfo
                                                                   : stdColor_Format16(is565 ? 6 : 5);
    if (pBitmap->flags & STDBITMAP_FLAG_COLORKEY) {
        const uint32_t key = pBitmap->colorKey;
        pBitmap->colorKey = pack16((key >> 16) & 0xFF, (key >> 8) & 0xFF, key & 0xFF, is565);
    }
    return 1;
}

}  // namespace

// ============================================================================
// Creation, frames, release
// ============================================================================

int stdBitmap_NewEntry(tBitmap *pBitmap, uint32_t numFrames, uint8_t *pPalette, int32_t storage, int32_t flags,
                       const tColorInfo *pColorInfo) {
    BM_ASSERT(pBitmap != nullptr, "pUnInitedBitmap != ((void *)0)");
    BM_ASSERT(numFrames > 0, "numFrames > 0");
    if (!pBitmap || numFrames == 0 || !pColorInfo) return 0;
    // The old contents are wiped, not released. A record that still holds frames has to go through
    // stdBitmap_FreeEntry first.
    memset(pBitmap, 0, sizeof *pBitmap);
    // A frame table beyond 2 GiB is no request a bitmap can fill.
    void *table = numFrames <= INT32_MAX / sizeof(tVBuffer *)
                      ? stdMemory_Malloc(numFrames * sizeof(tVBuffer *), __FILE__, __LINE__)
                      : nullptr;
    if (!table) {
        statusText(kOutOfMemory);
        return 0;
    }
    // A null slot means a frame not added yet. The release, compression and conversion loops skip
    // such slots, so a partly filled bitmap can be freed at any time.
    memset(table, 0, numFrames * sizeof(tVBuffer *));
    pBitmap->apFrames = static_cast<tVBuffer **>(table);
    pBitmap->storage = storage;
    pBitmap->flags = flags;
    pBitmap->colorInfo = *pColorInfo;
    pBitmap->numFrames = numFrames;
    // The pointer itself is kept, not a copy, and stdBitmap_FreeEntry gives it to stdMemory_Free.
    // It must therefore come from stdMemory_Malloc. When this function fails, the palette still
    // belongs to the caller.
    pBitmap->pPalette = pPalette;
    return 1;
}

tBitmap *stdBitmap_New(uint32_t numFrames, uint8_t *pPalette, int32_t storage, int32_t flags,
                       const tColorInfo *pColorInfo) {
    auto *bm = static_cast<tBitmap *>(stdMemory_Malloc(sizeof(tBitmap), __FILE__, __LINE__));
    if (!bm) {
        statusText(kOutOfMemory);
        return nullptr;
    }
    if (!stdBitmap_NewEntry(bm, numFrames, pPalette, storage, flags, pColorInfo)) {
        statusText(kOutOfMemory);
        // Frees the record alone; the palette remains the caller's, as after a failed
        // stdBitmap_NewEntry.
        stdMemory_Free(bm);
        return nullptr;
    }
    return bm;
}

int stdBitmap_AddFrame(tBitmap *pBitmap, int index, tVBuffer *pFrame) {
    BM_ASSERT(pBitmap != nullptr, "pBitmap != ((void *)0)");
    if (!pBitmap) return 0;
    BM_ASSERT(pBitmap->apFrames != nullptr, "pBitmap->apFrames != ((void *)0)");
    BM_ASSERT(index >= 0 && uint32_t(index) < pBitmap->numFrames, "frameNum >= 0 && (UINT)frameNum < pBitmap->numFrames");
    BM_ASSERT(pFrame != nullptr, "pFrameToAdd != ((void *)0)");
    if (!pBitmap->apFrames || index < 0 || uint32_t(index) >= pBitmap->numFrames || !pFrame) return 0;
    // The whole format is compared, so two frames of equal depth but different colour shifts do
    // not match.
    const bool sameFormat = memcmp(&pBitmap->colorInfo, &pFrame->rasterInfo.colorInfo, sizeof(tColorInfo)) == 0;
    BM_ASSERT(sameFormat, "0==memcmp( &pBitmap->colorInfo, &pFrameToAdd->rasterInfo.colorInfo, sizeof(tColorInfo))");
    if (!sameFormat) return 0;
    // The bitmap owns the frame from now on. The slot is overwritten without releasing what it
    // held, so a used slot has to be emptied by the caller first.
    pBitmap->apFrames[index] = pFrame;
    return 1;
}

// Releases what the record holds but not the record, which may be a caller's variable. The cleared
// fields make a second call harmless.
void stdBitmap_FreeEntry(tBitmap *pBitmap) {
    BM_ASSERT(pBitmap != nullptr, "pBitmap!=((void *)0)");
    if (!pBitmap) return;
    if (pBitmap->apFrames) {
        for (uint32_t i = 0; i < pBitmap->numFrames; i++)
            if (pBitmap->apFrames[i]) stdDisplay_VBufferFree(pBitmap->apFrames[i]);
        stdMemory_Free(pBitmap->apFrames);
    }
    if (pBitmap->pPalette) stdMemory_Free(pBitmap->pPalette);
    pBitmap->apFrames = nullptr;
    pBitmap->pPalette = nullptr;
    pBitmap->numFrames = 0;
}

void stdBitmap_Free(tBitmap *pBitmap) {
    if (!pBitmap) {
        BM_ASSERT(false, "pBitmap!=((void *)0)");
        return;
    }
    stdBitmap_FreeEntry(pBitmap);
    // The record itself goes back to the allocator, so this is for bitmaps from stdBitmap_New or
    // the loaders that return a pointer, not for records set up in place.
    stdMemory_Free(pBitmap);
}

size_t stdBitmap_MemUsage(const tBitmap *pBitmap) {
    size_t total = stdBitmap_kRecordBytes;
    if (!pBitmap || !pBitmap->apFrames) return total;
    for (uint32_t i = 0; i < pBitmap->numFrames; i++) {
        const tVBuffer *frame = pBitmap->apFrames[i];
        // Counts the size each frame has now, so a compressed frame adds its compressed length.
        // Frames in video memory, the frame table and the palette are left out; a negative size
        // counts as 0.
        if (frame && !frame->bVideoMemory) total += size_t(std::max(frame->rasterInfo.size, 0));
    }
    return total;
}

// ============================================================================
// Compression
// ============================================================================

void stdBitmap_Compress(tBitmap *pBitmap) {
    if (!pBitmap || !pBitmap->apFrames) return;
    for (uint32_t i = 0; i < pBitmap->numFrames; i++) {
        tVBuffer *frame = pBitmap->apFrames[i];
        // Only memory the frame owns can hold its compressed form; a surface
        // stays as it is and is written raw.
        if (frame && frame->type == STDDISPLAY_VBUFFER_RAW && !frame->bVideoMemory) stdDisplay_VBufferCompress(frame);
    }
    // Set even when some frames stayed raw: writeFrame looks at each frame's own type and writes
    // the raw ones with their full size as the length.
    pBitmap->storage = STDBITMAP_STORAGE_COMPRESSED;
}

void stdBitmap_DeCompress(tBitmap *pBitmap) {
    if (!pBitmap || !pBitmap->apFrames) return;
    for (uint32_t i = 0; i < pBitmap->numFrames; i++)
        if (pBitmap->apFrames[i]) stdDisplay_VBufferDeCompress(pBitmap->apFrames[i]);
    pBitmap->storage = STDBITMAP_STORAGE_RAW;
}

// ============================================================================
// Colour conversion
// ============================================================================

int stdBitmap_ConvertColorFormat(const tColorInfo *pDesiredColorFormat, tBitmap *pBitmap) {
    BM_ASSERT(pBitmap != nullptr, "pBitmap != ((void *)0)");
    if (!pBitmap || !pDesiredColorFormat) return 0;
    if (memcmp(pDesiredColorFormat, &pBitmap->colorInfo, sizeof(tColorInfo)) == 0) return 1;
    // Two palette formats count as equal even where their other fields differ, and nothing is
    // changed.
    if (pDesiredColorFormat->colorMode == STDCOLOR_PAL && pBitmap->colorInfo.colorMode == STDCOLOR_PAL) return 1;

    // Refused before any frame changes: what the video buffers cannot
    // convert would otherwise leave the frames in two formats.
    const tColorInfo desired = *pDesiredColorFormat;
    const tColorInfo oldFormat = pBitmap->colorInfo;
    // The accepted case is 16 or 24 bits to 16 bits, neither side with a palette and no frame
    // compressed. A compressed bitmap has to go through stdBitmap_DeCompress first.
    bool possible = desired.colorMode != STDCOLOR_PAL && oldFormat.colorMode != STDCOLOR_PAL && desired.bpp == 16 &&
                    (oldFormat.bpp == 16 || oldFormat.bpp == 24) && pBitmap->apFrames;
    for (uint32_t i = 0; possible && i < pBitmap->numFrames; i++)
        if (pBitmap->apFrames[i] && pBitmap->apFrames[i]->type == STDDISPLAY_VBUFFER_COMPRESSED) possible = false;
    if (!possible) {
        BM_ERROR("Error: Unable to convert a bitmap of %d bits (mode %d) to %d bits (mode %d).\n", oldFormat.bpp,
                 oldFormat.colorMode, desired.bpp, desired.colorMode);
        return 0;
    }
    for (uint32_t i = 0; i < pBitmap->numFrames; i++) {
        tVBuffer *frame = pBitmap->apFrames[i];
        if (!frame) continue;
        tVBuffer *converted = stdDisplay_VBufferConvertColorFormat(&desired, frame);
        if (!converted) {
            failAssert("Unable to allocate a new frame when converting image from 24 to 16bpp.", __LINE__);
            return 0;
        }
        // The slot takes the returned buffer and the old one is not touched again here, unlike in
        // bitmap24to16, which frees it itself.
        pBitmap->apFrames[i] = converted;
        BM_ASSERT(memcmp(&desired, &converted->rasterInfo.colorInfo, sizeof(tColorInfo)) == 0,
                  "0==memcmp( pDesiredColorFormat, &pBitmap->apFrames[i]->rasterInfo.colorInfo, sizeof(tColorInfo))");
        if (pBitmap->flags & STDBITMAP_FLAG_COLORKEY) stdDisplay_VBufferSetColorKey(converted, converted->colorKey);
    }
    if (pBitmap->flags & STDBITMAP_FLAG_COLORKEY)
        pBitmap->colorKey = stdColor_ColorConvertOnePixel(&desired, pBitmap->colorKey, &oldFormat);
    // Changed last, after the key was converted with oldFormat and all frames are in the new
    // format.
    pBitmap->colorInfo = desired;
    return 1;
}

// These four fix the target format: false gives 5-5-5 and true 5-6-5. The first two return a new
// buffer beside the source, while the bitmap versions swap the frames in place and free the old
// ones.
tVBuffer *VBuffferConvert24to16bpp(tVBuffer *pSrcImage) { return convert24to16(pSrcImage, false); }
tVBuffer *VBufferConvert24to16bpp565(tVBuffer *pSrcImage) { return convert24to16(pSrcImage, true); }
int stdBitmap_Convert24to16bpp(tBitmap *pBitmap) { return bitmap24to16(pBitmap, false); }
int stdBitmap_Convert24to16bpp565(tBitmap *pBitmap) { return bitmap24to16(pBitmap, true); }

// Builds a bitmap of one frame from a copy; the caller keeps pFrame. The copy is always raw, which
// is why the storage can be set to raw even for a compressed source.
tBitmap *stdBitmap_VBufferToBitmap(tVBuffer *pFrame, int useSurface, int allowVideoMemory) {
    if (!pFrame) return nullptr;
    uint8_t *palette = nullptr;
    if (pFrame->pPalette) {
        palette = static_cast<uint8_t *>(stdMemory_Malloc(stdBitmap_kPaletteBytes, __FILE__, __LINE__));
        if (!palette) return nullptr;
        memcpy(palette, pFrame->pPalette, stdBitmap_kPaletteBytes);
    }
    const int32_t flags = palette ? STDBITMAP_FLAG_PALETTE : 0;
    tBitmap *bm = stdBitmap_New(1, palette, STDBITMAP_STORAGE_RAW, flags, &pFrame->rasterInfo.colorInfo);
    if (!bm) {
        // The bitmap was not made, so the palette copy still has to be freed here. Once it exists
        // it owns the palette, and stdBitmap_Free is enough.
        if (palette) stdMemory_Free(palette);
        return nullptr;
    }
    tRasterInfo info = pFrame->rasterInfo;
    tVBuffer *copy = stdDisplay_VBufferNew(&info, useSurface, allowVideoMemory, palette);
    if (!copy) {
        stdBitmap_Free(bm);
        return nullptr;
    }
    if (pFrame->type == STDDISPLAY_VBUFFER_COMPRESSED) {
        stdDisplay_VBufferDeCompressTo(pFrame, copy);
    } else {
        stdDisplay_VBufferCopy(copy, pFrame, 0, 0, nullptr, 0);
        stdDisplay_VBufferUnlock(pFrame);
    }
    bm->apFrames[0] = copy;
    return bm;
}

// ============================================================================
// The BM file
// ============================================================================

int stdBitmap_LoadEntryFromFile(tHostFile handle, tBitmap *pBitmap, int useSurface, int allowVideoMemory) {
    tHostServices *hs = services();
    if (!pBitmap) return 0;
    // Made at the handle's current position, so the limit counts from where this bitmap starts,
    // not from the start of the file.
    Reader r(hs, handle);
    uint8_t header[stdBitmap_kHeaderBytes];
    if (!r.read(header, sizeof header)) {
        // A short file is outside data, not a broken program: refused, not asserted.
        BM_ERROR("Error: Bitmap file ends early (bytesRead == sizeof(tBMHeader)).\n");
        return 0;
    }
    if (memcmp(header, kSignature, 4) != 0) {
        BM_ERROR("Error: Bad signature in header of bitmap file.\n");
        return 0;
    }
    const int32_t version = rdLE32s(header + 4);
    if (version != int32_t(stdBitmap_kVersion)) {
        BM_ERROR("Error: Bad version %d for bitmap file\n", version);
        return 0;
    }
    const int32_t storage = rdLE32s(header + 8);
    const int32_t flags = rdLE32s(header + 12);
    // Unsigned, so a huge count cannot pass as negative. The check below bounds it by the file
    // before the frame table is allocated: with 1000 bytes left, at most 125 frames are accepted.
    const uint32_t numFrames = rdLE32(header + 16);
    const tColorInfo colorInfo = colorInfoFrom(header + 32);
    if (!validStorage(storage)) {
        BM_ERROR("Error: Bad storage %d for bitmap file\n", storage);
        return 0;
    }
    if (!validDepth(colorInfo.bpp)) {
        BM_ERROR("Error: Bad pixel depth %d for bitmap file\n", colorInfo.bpp);
        return 0;
    }
    // Every frame takes at least its 8-byte header.
    if (numFrames == 0 || int64_t(numFrames) > r.remaining / 8) {
        BM_ERROR("Error: Bad frame count %u for bitmap file\n", numFrames);
        return 0;
    }
    // The palette is null for now, since it stands after the frames in the file.
    if (!stdBitmap_NewEntry(pBitmap, numFrames, nullptr, storage, flags, &colorInfo)) {
        BM_ERROR("Error: Out of memory trying to load bitmap.\n");
        return 0;
    }
    // These three come after stdBitmap_NewEntry because it clears the record, and before the
    // frames because loadFrame gives each one the bitmap's colour key.
    pBitmap->xOffset = rdLE32s(header + 20);
    pBitmap->yOffset = rdLE32s(header + 24);
    pBitmap->colorKey = rdLE32(header + 28);

    // Reports the reason, releases the frames loaded so far and clears the record, so that a
    // failed load leaves nothing for the caller to free.
    auto fail = [&](LoadResult why, uint32_t frame, int32_t width, int32_t height) {
        switch (why) {
        case kEndsEarly: BM_ERROR("Error: Bitmap file ends early in frame %u.\n", frame); break;
        case kNoFit: BM_ERROR("Error: Frame %u of %dx%d does not fit in the bitmap file.\n", frame, width, height); break;
        case kDamaged: BM_ERROR("Error: Damaged data in frame %u of bitmap file.\n", frame); break;
        case kNoLock: BM_ERROR("Error: Unable to lock frame %u of bitmap.\n", frame); break;
        default: BM_ERROR("Error: Out of memory trying to load bitmap.\n"); break;
        }
        stdBitmap_FreeEntry(pBitmap);
        memset(pBitmap, 0, sizeof *pBitmap);
        return 0;
    };
    for (uint32_t i = 0; i < numFrames; i++) {
        int32_t width = 0, height = 0;
        const LoadResult result = loadFrame(r, pBitmap, i, useSurface, allowVideoMemory, &width, &height);
        if (result != kLoaded) return fail(result, i, width, height);
    }
    if (flags & STDBITMAP_FLAG_PALETTE) {
        // Stored in the record before it is filled, so that stdBitmap_FreeEntry also releases it
        // when the read fails.
        pBitmap->pPalette = static_cast<uint8_t *>(stdMemory_Malloc(stdBitmap_kPaletteBytes, __FILE__, __LINE__));
        if (!pBitmap->pPalette) return fail(kNoMemory, 0, 0, 0);
        if (!r.read(pBitmap->pPalette, stdBitmap_kPaletteBytes)) {
            BM_ERROR("Error: Bitmap file ends early in its palette (bytesRead == 768).\n");
            stdBitmap_FreeEntry(pBitmap);
            memset(pBitmap, 0, sizeof *pBitmap);
            return 0;
        }
    }
    return 1;
}

int stdBitmap_LoadEntry(const char *path, tBitmap *pBitmap, int useSurface, int allowVideoMemory) {
    tHostServices *hs = services();
    tHostFile file = hs->fileOpen && path ? hs->fileOpen(path, "rb") : nullptr;
    if (!file) {
        BM_ERROR("Error: Invalid load filename '%s'.\n", path ? path : "");
        return 0;
    }
    const int loaded = stdBitmap_LoadEntryFromFile(file, pBitmap, useSurface, allowVideoMemory);
    // The file is closed whether or not the load worked, as this function opened it.
    if (hs->fileClose) hs->fileClose(file);
    // Set after the read, which initialises the whole record.
    if (loaded) stdimageio::nameBitmap(pBitmap, path);
    return loaded;
}

tBitmap *stdBitmap_Load(const char *path, int useSurface, int allowVideoMemory) {
    bool noMemory = false;
    tBitmap *bm = stdimageio::loadIntoNew(stdBitmap_LoadEntry, path, useSurface, allowVideoMemory, &noMemory);
    // Printed just for a failed allocation of the record; stdBitmap_LoadEntry has already reported
    // its own failures.
    if (noMemory) BM_ERROR("Error: Unable to allocate memory for bitmap '%s'\n", path ? path : "");
    return bm;
}

tBitmap *stdBitmap_LoadFromFile(tHostFile handle, int useSurface, int allowVideoMemory) {
    auto *bm = static_cast<tBitmap *>(stdMemory_Malloc(sizeof(tBitmap), __FILE__, __LINE__));
    if (!bm) {
        BM_ERROR("Error: Unable to allocate memory for bitmap.\n");
        return nullptr;
    }
    memset(bm, 0, sizeof *bm);
    if (!stdBitmap_LoadEntryFromFile(handle, bm, useSurface, allowVideoMemory)) {
        // Freeing the record is enough, because a failed load has already released its frames and
        // palette. The handle stays open in both cases, as it belongs to the caller.
        stdMemory_Free(bm);
        return nullptr;
    }
    return bm;
}

int stdBitmap_AppendToFile(tHostFile handle, tBitmap *pBitmap) {
    tHostServices *hs = services();
    if (!pBitmap || !pBitmap->apFrames) return 0;
    if (!validStorage(pBitmap->storage)) {
        BM_ERROR("Error: Bad storage %d for bitmap file\n", pBitmap->storage);
        return 0;
    }
    // Every frame must be there, in the bitmap's depth: the loader reads
    // each with the header's.
    for (uint32_t i = 0; i < pBitmap->numFrames; i++) {
        const tVBuffer *frame = pBitmap->apFrames[i];
        if (!frame || frame->rasterInfo.colorInfo.bpp != pBitmap->colorInfo.bpp || !validDepth(pBitmap->colorInfo.bpp)) {
            BM_ERROR("Error: Frame %u is missing or not in the bitmap's format.\n", i);
            return 0;
        }
    }
    // Byte layout: signature at 0, version 4, storage 8, flags 12, frame count 16, offsets 20 and
    // 24, colour key 28, then the 14 format fields from 32 up to 88. stdBitmap_LoadEntryFromFile
    // reads the same positions, so both have to change together.
    uint8_t header[stdBitmap_kHeaderBytes] = {};
    memcpy(header, kSignature, 4);
    wrLE32(header + 4, stdBitmap_kVersion);
    wrLE32(header + 8, uint32_t(pBitmap->storage));
    wrLE32(header + 12, uint32_t(pBitmap->flags));
    wrLE32(header + 16, pBitmap->numFrames);
    wrLE32(header + 20, uint32_t(pBitmap->xOffset));
    wrLE32(header + 24, uint32_t(pBitmap->yOffset));
    wrLE32(header + 28, pBitmap->colorKey);
    int32_t fields[14];
    colorInfoFields(pBitmap->colorInfo, fields);
    for (int i = 0; i < 14; i++) wrLE32(header + 32 + 4 * i, uint32_t(fields[i]));
    if (!writeAll(hs, handle, header, sizeof header)) return writeFailed(stdBitmap_kHeaderBytes);
    for (uint32_t i = 0; i < pBitmap->numFrames; i++)
        if (!writeFrame(hs, handle, pBitmap, i)) return 0;
    // The palette follows the last frame, where the loader expects it when this flag is set.
    if (pBitmap->flags & STDBITMAP_FLAG_PALETTE) {
        if (!pBitmap->pPalette) {
            BM_ERROR("Error: Bitmap has no palette to write.\n");
            return 0;
        }
        if (!writeAll(hs, handle, pBitmap->pPalette, stdBitmap_kPaletteBytes)) return writeFailed(stdBitmap_kPaletteBytes);
    }
    return 1;
}

int stdBitmap_Write(const char *path, tBitmap *pBitmap) {
    tHostServices *hs = services();
    tHostFile file = hs->fileOpen && path ? hs->fileOpen(path, "wb+") : nullptr;
    if (!file) {
        BM_ERROR("Error: Invalid write filename '%s'.\n", path ? path : "");
        return 0;
    }
    const int written = stdBitmap_AppendToFile(file, pBitmap);
    // Adds the path, which stdBitmap_AppendToFile does not know since it works on a handle.
    if (!written) BM_ERROR("Error writing to file '%s'.\n", path);
    if (hs->fileClose) hs->fileClose(file);
    return written;
}
