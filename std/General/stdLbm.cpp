// IFF pictures: the "PBM " and "ILBM" loader and the "PBM " writer with its
// ByteRun1 packer (stdLbm_Write_RLE_data, compress_putbyte). IFF numbers are
// big-endian; adjustLong, adjustWord and adjustLBMHeader turn them into
// host numbers.
#include "std/General/stdLbm.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/byteorder.h"
#include "std/General/std.h"
#include "std/General/stdImageIO.h"
#include "std/General/stdMemory.h"
#include "std/System/stdPlatform.h"

namespace {

// Converts between IFF picture files and one-frame 8-bit bitmaps, working on a complete file image
// in memory in both directions. Loading reads the file into a vector, finds the header, palette
// and pixel chunks, checks that the pixel data could fill the picture, and only then allocates the
// bitmap and unpacks it row by row with one read position running through the body. Writing builds
// the chunks in a vector, packs each row separately, fills in the lengths once they are known, and
// opens the output file last. A frame's pixels are touched only between lock and unlock, or
// through a raw copy when the frame is compressed.
tHostServices *services() { return stdplatform_Services(); }

#define LBM_ERROR(...) stdPrintf(services()->errorPrint, __FILE__, __LINE__, __VA_ARGS__)

// The BMHD chunk's fields.
struct LbmHeader {
    // Declared in the order of the chunk's bytes, but filled field by field, so the compiler's
    // padding and the host's byte order have no effect on it.
    uint16_t width, height;
    int16_t x, y;
    uint8_t planes, masking, compression, pad;
    uint16_t transparentColor;
    uint8_t xAspect, yAspect;
    int16_t pageWidth, pageHeight;
};

uint32_t adjustLong(const uint8_t *p) { return rdBE32(p); }
uint16_t adjustWord(const uint8_t *p) { return rdBE16(p); }

// The 20 bytes of a BMHD chunk.
LbmHeader adjustLBMHeader(const uint8_t *p) {
    // Reads p[0] to p[19] unchecked; decodeFile has already refused a BMHD shorter than 20 bytes.
    LbmHeader h{};
    h.width = adjustWord(p);
    h.height = adjustWord(p + 2);
    h.x = int16_t(adjustWord(p + 4));
    h.y = int16_t(adjustWord(p + 6));
    h.planes = p[8];
    h.masking = p[9];
    h.compression = p[10];
    h.pad = p[11];
    h.transparentColor = adjustWord(p + 12);
    h.xAspect = p[14];
    h.yAspect = p[15];
    h.pageWidth = int16_t(adjustWord(p + 16));
    h.pageHeight = int16_t(adjustWord(p + 18));
    return h;
}

// decodeFile sets its output bitmap only together with kOk; with the other two values everything
// it allocated has been freed.
enum Outcome { kOk, kBadFormat, kNoMemory };

// One row of `n` bytes from the body at `pos`: plain or ByteRun1. false when
// the body ends first or a run crosses the end of the row.
bool unpackRow(const uint8_t *body, size_t size, size_t &pos, uint8_t *out, size_t n, bool packed) {
    if (!packed) {
        // pos never exceeds size, so this subtraction cannot wrap. The same holds for n - x below,
        // as x never passes n.
        if (size - pos < n) return false;
        memcpy(out, body + pos, n);
        pos += n;
        return true;
    }
    size_t x = 0;
    while (x < n) {
        if (pos >= size) return false;
        // The code byte is signed: 0 to 127 means code + 1 literal bytes, -1 to -127 means 1 -
        // code copies of the next byte. For a row of 7, the bytes 02 10 20 30 FD 07 give three
        // literals and then, FD being -3, four copies of 07. The value -128 produces nothing and
        // the loop just reads the next code.
        const int8_t code = int8_t(body[pos++]);
        if (code >= 0) {
            const size_t count = size_t(code) + 1;
            if (count > n - x || count > size - pos) return false;
            memcpy(out + x, body + pos, count);
            pos += count;
            x += count;
        } else if (code != -128) {
            const size_t count = size_t(1 - code);
            if (count > n - x || pos >= size) return false;
            memset(out + x, body[pos++], count);
            x += count;
        }
    }
    return true;
}

void greyRamp(uint8_t *palette) {
    for (int i = 0; i < 256; i++) palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = uint8_t(i);
}

Outcome decodeFile(const std::vector<uint8_t> &f, tBitmap **ppBitmap, int useSurface, int allowVideoMemory) {
    if (f.size() < 12 || memcmp(f.data(), "FORM", 4) != 0) return kBadFormat;
    bool planar;
    if (memcmp(&f[8], "PBM ", 4) == 0)
        planar = false;
    else if (memcmp(&f[8], "ILBM", 4) == 0)
        planar = true;
    else
        return kBadFormat;
    // The chunks of the form, up to its length or the file's end.
    const size_t end = std::min<size_t>(f.size(), size_t(adjustLong(&f[4])) + 8);
    // These point into the file vector, which therefore has to stay unchanged until decoding is
    // done. The first chunk of each kind is used and later ones are skipped.
    const uint8_t *bmhd = nullptr, *body = nullptr, *cmap = nullptr;
    size_t bodySize = 0, cmapSize = 0;
    for (size_t pos = 12; pos + 8 <= end;) {
        const uint32_t length = adjustLong(&f[pos + 4]);
        const uint8_t *data = &f[pos + 8];
        // Comparing with the space left, instead of adding length to pos, keeps a huge length from
        // wrapping. The loop condition guarantees that end - pos - 8 is not negative.
        if (length > end - pos - 8) return kBadFormat;  // a chunk past the end of the file
        if (memcmp(&f[pos], "BMHD", 4) == 0 && !bmhd) {
            if (length < 20) return kBadFormat;
            bmhd = data;
        } else if (memcmp(&f[pos], "BODY", 4) == 0 && !body) {
            body = data;
            bodySize = length;
        } else if (memcmp(&f[pos], "CMAP", 4) == 0 && !cmap) {
            cmap = data;
            cmapSize = std::min<size_t>(length, 768);
        }
        // Chunks start at even offsets: one of length 5 is followed by a pad byte that its length
        // does not count, so pos moves on by 14.
        pos += 8 + size_t(length) + (length & 1);
    }
    if (!bmhd || !body) return kBadFormat;
    const LbmHeader h = adjustLBMHeader(bmhd);
    if (h.width == 0 || h.height == 0 || h.compression > 1 || h.masking > 3) return kBadFormat;
    // A planar picture may have fewer than 8 planes, giving smaller pixel values; a chunky one
    // stores whole bytes and must say 8.
    if (planar ? (h.planes < 1 || h.planes > 8) : h.planes != 8) return kBadFormat;
    // Rounds up to even, so a width of 5 becomes 6.
    const int32_t width = (int32_t(h.width) + 1) & ~1;
    const int32_t height = h.height;
    // Bytes one row takes in the body before packing.
    const size_t planeRow = (size_t(h.width) + 15) / 16 * 2;
    // A mask value of 1 adds one more row after the colour planes. It has to be unpacked to keep
    // the read position right, though its bits never reach the pixels.
    const size_t planeRows = size_t(h.planes) + (h.masking == 1 ? 1 : 0);
    const size_t rowBytes = planar ? planeRow * planeRows : size_t(width);
    // Two packed bytes make at most 128: a picture the body cannot fill is
    // refused before any memory is asked for.
    const uint64_t need = uint64_t(rowBytes) * uint64_t(height);
    if (need > (h.compression ? uint64_t(bodySize) * 64 : uint64_t(bodySize))) return kBadFormat;

    auto *pal = static_cast<uint8_t *>(stdMemory_Malloc(768, __FILE__, __LINE__));
    if (!pal) return kNoMemory;
    // Entries beyond a short CMAP stay black.
    memset(pal, 0, 768);
    if (cmap)
        memcpy(pal, cmap, cmapSize);
    else
        greyRamp(pal);
    tColorInfo format{};
    format.colorMode = STDCOLOR_PAL;
    format.bpp = 8;
    tBitmap *bm = stdBitmap_New(1, pal, STDBITMAP_STORAGE_RAW, STDBITMAP_FLAG_PALETTE, &format);
    if (!bm) {
        // The palette is freed separately only here. Once the bitmap exists it holds the palette,
        // and later failures free the bitmap alone.
        stdMemory_Free(pal);
        return kNoMemory;
    }
    tRasterInfo info{};
    info.width = width;
    info.height = height;
    info.colorInfo = format;
    tVBuffer *frame = stdDisplay_VBufferNew(&info, useSurface, allowVideoMemory, pal);
    if (!frame || !stdBitmap_AddFrame(bm, 0, frame)) {
        // A frame that was not added does not belong to the bitmap yet and has to be freed by
        // itself; after a successful add, freeing the bitmap covers it.
        if (frame) stdDisplay_VBufferFree(frame);
        stdBitmap_Free(bm);
        return kNoMemory;
    }
    if (!stdDisplay_VBufferLock(frame)) {
        stdBitmap_Free(bm);
        return kNoMemory;
    }
    Outcome outcome = kOk;
    // Holds one picture row as separate plane rows, one after another, and is reused for each y.
    // It stays empty for chunky pictures, which are unpacked straight into the frame.
    std::vector<uint8_t> planes(planar ? planeRow * planeRows : 0);
    size_t pos = 0;
    const bool packed = h.compression == 1;
    for (int32_t y = 0; y < height && outcome == kOk; y++) {
        // The distance between rows is the frame's pitch, which can be larger than its width. The
        // 64-bit product keeps large pictures from overflowing.
        uint8_t *out = frame->pPixels + int64_t(y) * frame->rasterInfo.pitch;
        if (!planar) {
            if (!unpackRow(body, bodySize, pos, out, size_t(width), packed)) outcome = kBadFormat;
            continue;
        }
        // Each plane's row (and the mask's) is packed on its own.
        for (size_t p = 0; p < planeRows && outcome == kOk; p++)
            if (!unpackRow(body, bodySize, pos, planes.data() + p * planeRow, planeRow, packed)) outcome = kBadFormat;
        if (outcome != kOk) break;
        for (int32_t x = 0; x < width; x++) {
            // The leftmost pixel is the top bit of a byte: x = 10 reads bit 5 of byte 1. Plane p
            // supplies bit p of the index, so ones in planes 0 and 2 alone give 5.
            const size_t byte = size_t(x) >> 3;
            const int bit = 7 - (x & 7);
            uint8_t value = 0;
            for (size_t p = 0; p < h.planes; p++) value |= uint8_t(((planes[p * planeRow + byte] >> bit) & 1) << p);
            out[x] = value;
        }
    }
    // Reached on failure as well, so that the frame is unlocked before the bitmap holding it is
    // freed.
    stdDisplay_VBufferUnlock(frame);
    if (outcome != kOk) {
        stdBitmap_Free(bm);
        return outcome;
    }
    *ppBitmap = bm;
    return kOk;
}

// ---- writing ----------------------------------------------------------------------

// Appends one byte of packed data.
void compress_putbyte(std::vector<uint8_t> &out, uint8_t byte) { out.push_back(byte); }

// Packs one row with ByteRun1: runs of 3 to 128 equal bytes as (1 - n, value),
// everything else as literal groups of up to 128 bytes (n - 1, bytes).
void stdLbm_Write_RLE_data(std::vector<uint8_t> &out, const uint8_t *row, size_t n) {
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (run < 128 && i + run < n && row[i + run] == row[i]) run++;
        // A pair is left to the literals, since as a run it would take two bytes and save nothing.
        // A run of 5 is written as 1 - 5 = -4, byte FC; lengths of 3 to 128 give -2 to -127, so
        // the no-operation code -128 is never produced.
        if (run >= 3) {
            compress_putbyte(out, uint8_t(1 - int(run)));
            compress_putbyte(out, row[i]);
            i += run;
            continue;
        }
        // Literals up to the next run of three.
        size_t lit = 0;
        while (lit < 128 && i + lit < n) {
            // This cannot stop at the first byte, because a run of three at i was handled above.
            // So lit is at least 1 and lit - 1 below never wraps. The row 7 7 9 9 9 becomes 01 07
            // 07 FE 09.
            if (i + lit + 2 < n && row[i + lit] == row[i + lit + 1] && row[i + lit] == row[i + lit + 2]) break;
            lit++;
        }
        compress_putbyte(out, uint8_t(lit - 1));
        for (size_t k = 0; k < lit; k++) compress_putbyte(out, row[i + k]);
        i += lit;
    }
}

void putBE32(std::vector<uint8_t> &out, uint32_t v) {
    uint8_t b[4];
    wrBE32(b, v);
    out.insert(out.end(), b, b + 4);
}
void putBE16(std::vector<uint8_t> &out, uint16_t v) {
    uint8_t b[2];
    wrBE16(b, v);
    out.insert(out.end(), b, b + 2);
}
void putId(std::vector<uint8_t> &out, const char *id) {
    // Copies exactly four characters, so an id must have that many; the space in "PBM " is part of
    // it.
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(id[i]));
}

}  // namespace

tBitmap *stdLbm_Load(const char *path, int useSurface, int allowVideoMemory) {
    std::vector<uint8_t> bytes;
    const stdimageio::ReadFile read = stdimageio::readFile(services(), path, bytes);
    // A null path also ends here, so path is not null in the messages and the naming below. A file
    // over the size cap is reported as a bad format instead.
    if (read == stdimageio::ReadFile::kNoFile) {
        LBM_ERROR("Error: Invalid filename '%s'.\n", path ? path : "");
        return nullptr;
    }
    tBitmap *bm = nullptr;
    const Outcome outcome =
        read == stdimageio::ReadFile::kOk ? decodeFile(bytes, &bm, useSurface, allowVideoMemory) : kBadFormat;
    if (outcome == kNoMemory) LBM_ERROR("Error: Bad memory allocation for '%s'\n", path);
    if (outcome == kBadFormat) LBM_ERROR("Error: Invalid format for '%s'\n", path);
    if (outcome != kOk) return nullptr;
    stdimageio::nameBitmap(bm, path);
    return bm;
}

int stdLbm_Write(const char *path, tBitmap *pBitmap) {
    tHostServices *hs = services();
    if (!pBitmap || !pBitmap->apFrames || pBitmap->numFrames == 0 || !pBitmap->apFrames[0]) {
        LBM_ERROR("Error: Failed to write '%s'.\n", path ? path : "");
        return 0;
    }
    tVBuffer *frame = pBitmap->apFrames[0];
    const tRasterInfo &ri = frame->rasterInfo;
    // The header stores width and height in 16 bits, so larger values would be cut short.
    if (ri.colorInfo.colorMode != STDCOLOR_PAL || ri.colorInfo.bpp != 8 || ri.width <= 0 || ri.height <= 0 ||
        ri.width > 0xFFFF || ri.height > 0xFFFF) {
        LBM_ERROR("Error: Only 8-bit palettized pictures up to 65535 x 65535 can be written as LBM ('%s').\n",
                  path ? path : "");
        return 0;
    }
    // All of the checks and the packing come before the file is opened for writing, so a refused
    // bitmap leaves an existing file at that path untouched.
    tVBuffer *view = nullptr;
    switch (stdimageio::openRawView(frame, &view)) {
    case stdimageio::RawView::kReady: break;
    case stdimageio::RawView::kNoMemory: LBM_ERROR("Error: Bad memory allocation for '%s'\n", path ? path : ""); return 0;
    case stdimageio::RawView::kNoLock: LBM_ERROR("Error: Failed to write '%s'.\n", path ? path : ""); return 0;
    }

    std::vector<uint8_t> out;
    putId(out, "FORM");
    putBE32(out, 0);  // filled in at the end
    putId(out, "PBM ");
    putId(out, "BMHD");
    putBE32(out, 20);
    putBE16(out, uint16_t(ri.width));
    putBE16(out, uint16_t(ri.height));
    putBE16(out, 0);
    putBE16(out, 0);
    out.push_back(8);  // planes
    out.push_back(0);  // no masking
    out.push_back(1);  // ByteRun1
    out.push_back(0);
    putBE16(out, 0);  // transparent colour
    out.push_back(6);  // aspect 6:5
    out.push_back(5);
    putBE16(out, uint16_t(ri.width));
    putBE16(out, uint16_t(ri.height));
    putId(out, "CMAP");
    putBE32(out, 768);
    uint8_t palette[768];
    if ((pBitmap->flags & STDBITMAP_FLAG_PALETTE) && pBitmap->pPalette)
        memcpy(palette, pBitmap->pPalette, 768);
    else
        greyRamp(palette);
    out.insert(out.end(), palette, palette + 768);
    putId(out, "BODY");
    // Remembers the offset, not a pointer, because the vector may move its storage as the rows are
    // appended.
    const size_t bodyLengthAt = out.size();
    putBE32(out, 0);
    // Rows of an even number of bytes.
    const size_t rowBytes = (size_t(ri.width) + 1) & ~size_t(1);
    // Only the picture's width is copied into this buffer, so with an odd width the last byte
    // keeps its initial 0 in every row.
    std::vector<uint8_t> row(rowBytes, 0);
    for (int32_t y = 0; y < ri.height; y++) {
        // The view's own pitch is used, since a decompressed copy need not have the same row
        // distance as the frame.
        memcpy(row.data(), view->pPixels + int64_t(y) * view->rasterInfo.pitch, size_t(ri.width));
        stdLbm_Write_RLE_data(out, row.data(), rowBytes);
    }
    // The pixels are all packed into the vector by now, so the frame is released before any file
    // work and the file errors below need no cleanup of it.
    stdimageio::closeRawView(frame, view);
    // The 4 bytes of the length field itself are taken off. The pad byte is added afterwards, so
    // BODY's length leaves it out while the form's length, taken last, includes it.
    const size_t bodyLength = out.size() - bodyLengthAt - 4;
    wrBE32(&out[bodyLengthAt], uint32_t(bodyLength));
    if (bodyLength & 1) out.push_back(0);  // chunks keep an even length
    wrBE32(&out[4], uint32_t(out.size() - 8));

    tHostFile file = hs->fileOpen && path ? hs->fileOpen(path, "wb") : nullptr;
    if (!file) {
        LBM_ERROR("Error: Invalid filename '%s'.\n", path ? path : "");
        return 0;
    }
    bool ok = true;
    size_t done = 0;
    while (ok && done < out.size()) {
        // fileWrite is given its count as an int, so output is handed over in pieces of at most 1
        // GiB.
        const int chunk = int(std::min<size_t>(out.size() - done, size_t(1) << 30));
        if (!hs->fileWrite || hs->fileWrite(file, out.data() + done, chunk) != chunk) ok = false;
        done += size_t(chunk);
    }
    // The file is closed after a failed write too, and a close that reports an error fails the
    // whole write, even if each piece was accepted.
    if (hs->fileClose && hs->fileClose(file) != 0) ok = false;
    if (!ok) {
        LBM_ERROR("Error: Failed to write '%s'.\n", path ? path : "");
        return 0;
    }
    return 1;
}
