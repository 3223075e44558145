// GIF pictures: the loader of the first image and the GIF89a writer, with
// the LZW decoder (init_decomp, getc_gif, getcode, getc_lzw) and encoder
// (init_lzw, putc_lzw, putcode, cl_block, finish_lzw, flush_buf).
#include "std/General/stdGif.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <vector>

#include "base/byteorder.h"
#include "std/General/std.h"
#include "std/General/stdImageIO.h"
#include "std/General/stdMemory.h"
#include "std/System/stdPlatform.h"

namespace {

tHostServices *services() { return stdplatform_Services(); }

#define GIF_ERROR(...) stdPrintf(services()->errorPrint, __FILE__, __LINE__, __VA_ARGS__)

constexpr int kMaxBits = 12;
constexpr int kTableSize = 1 << kMaxBits;  // 4,096 codes

// ---- LZW decoding ------------------------------------------------------------------

struct Decoder {
    // The data sub-blocks after the minimum code size.
    const uint8_t *data;
    size_t size;
    size_t pos;
    int blockLeft;  // bytes left in the current sub-block
    bool ended;     // the zero-length block or the file's end was met

    uint32_t bitBuffer;
    int bitCount;

    int minBits;
    int bits;
    int clearCode;
    int endCode;
    int nextCode;
    int prevCode;  // -1 right after a clear code
    int firstChar;
    bool damaged;  // a code outside the table

    uint16_t prefix[kTableSize];
    uint8_t suffix[kTableSize];
    uint8_t stack[kTableSize + 1];
    int sp;
};

void init_decomp(Decoder &d, const uint8_t *data, size_t size, int minBits) {
    d.data = data;
    d.size = size;
    d.pos = 0;
    d.blockLeft = 0;
    d.ended = false;
    d.bitBuffer = 0;
    d.bitCount = 0;
    d.minBits = minBits;
    d.clearCode = 1 << minBits;
    d.endCode = d.clearCode + 1;
    d.bits = minBits + 1;
    d.nextCode = d.clearCode + 2;
    d.prevCode = -1;
    d.firstChar = 0;
    d.damaged = false;
    d.sp = 0;
}

// The next byte of the data sub-blocks; -1 at their end.
int getc_gif(Decoder &d) {
    if (d.ended) return -1;
    if (d.blockLeft == 0) {
        if (d.pos >= d.size || d.data[d.pos] == 0) {
            d.ended = true;
            return -1;
        }
        d.blockLeft = d.data[d.pos++];
    }
    if (d.pos >= d.size) {
        d.ended = true;
        return -1;
    }
    d.blockLeft--;
    return d.data[d.pos++];
}

// The next code of the current width, least significant bit first; -1 when
// the data ends first.
int getcode(Decoder &d) {
    while (d.bitCount < d.bits) {
        const int byte = getc_gif(d);
        if (byte < 0) return -1;
        d.bitBuffer |= uint32_t(byte) << d.bitCount;
        d.bitCount += 8;
    }
    const int code = int(d.bitBuffer & ((1u << d.bits) - 1));
    d.bitBuffer >>= d.bits;
    d.bitCount -= d.bits;
    return code;
}

// The next pixel; -1 when the data ends (end code or end of data) or is
// damaged (`damaged` set).
int getc_lzw(Decoder &d) {
    if (d.sp > 0) return d.stack[--d.sp];
    for (;;) {
        int code = getcode(d);
        if (code < 0 || code == d.endCode) return -1;
        if (code == d.clearCode) {
            d.bits = d.minBits + 1;
            d.nextCode = d.clearCode + 2;
            d.prevCode = -1;
            continue;
        }
        if (d.prevCode < 0) {
            // The first code after a clear is a single pixel.
            if (code > d.clearCode) {
                d.damaged = true;
                return -1;
            }
            d.prevCode = code;
            d.firstChar = code;
            return code;
        }
        const int inCode = code;
        if (code > d.nextCode || (code == d.nextCode && d.nextCode >= kTableSize)) {
            d.damaged = true;
            return -1;
        }
        if (code == d.nextCode) {
            // The string being defined: the previous one and its own first pixel.
            d.stack[d.sp++] = uint8_t(d.firstChar);
            code = d.prevCode;
        }
        // Every table entry points at a smaller code, so the walk ends.
        while (code > d.endCode) {
            d.stack[d.sp++] = d.suffix[code];
            code = d.prefix[code];
        }
        d.firstChar = code;
        d.stack[d.sp++] = uint8_t(code);
        if (d.nextCode < kTableSize) {
            d.prefix[d.nextCode] = uint16_t(d.prevCode);
            d.suffix[d.nextCode] = uint8_t(d.firstChar);
            d.nextCode++;
            if (d.nextCode >= (1 << d.bits) && d.bits < kMaxBits) d.bits++;
        }
        d.prevCode = inCode;
        return d.stack[--d.sp];
    }
}

// ---- LZW encoding ------------------------------------------------------------------

constexpr int kHashSize = 5003;  // 80% occupancy of 4,096 codes

struct Encoder {
    std::vector<uint8_t> *out;
    uint8_t block[256];  // a data sub-block being filled: length then bytes
    int blockCount;

    uint32_t accum;
    int accumBits;
    int bits;
    int maxCode;
    int initBits;
    int clearCode;
    int endCode;
    int freeCode;
    bool clearFlag;
    int hashShift;
    int ent;  // the code of the string matched so far, -1 before the first pixel

    int32_t hashTab[kHashSize];
    uint16_t codeTab[kHashSize];
};

// Writes the filled sub-block.
void flush_buf(Encoder &e) {
    if (e.blockCount == 0) return;
    e.out->push_back(uint8_t(e.blockCount));
    e.out->insert(e.out->end(), e.block, e.block + e.blockCount);
    e.blockCount = 0;
}

void putbyte(Encoder &e, uint8_t byte) {
    e.block[e.blockCount++] = byte;
    if (e.blockCount == 255) flush_buf(e);
}

// Writes one code at the current width and widens it when the next free
// code needs more bits.
void putcode(Encoder &e, int code) {
    e.accum |= uint32_t(code) << e.accumBits;
    e.accumBits += e.bits;
    while (e.accumBits >= 8) {
        putbyte(e, uint8_t(e.accum & 0xFF));
        e.accum >>= 8;
        e.accumBits -= 8;
    }
    if (e.clearFlag) {
        e.bits = e.initBits;
        e.maxCode = (1 << e.bits) - 1;
        e.clearFlag = false;
    } else if (e.freeCode > e.maxCode) {
        e.bits++;
        e.maxCode = e.bits == kMaxBits ? kTableSize : (1 << e.bits) - 1;
    }
}

void clearHash(Encoder &e) {
    for (int32_t &h : e.hashTab) h = -1;
}

// The table is full: start again with a clear code.
void cl_block(Encoder &e) {
    clearHash(e);
    e.freeCode = e.clearCode + 2;
    e.clearFlag = true;
    putcode(e, e.clearCode);
}

void init_lzw(Encoder &e, std::vector<uint8_t> *out, int minBits) {
    e.out = out;
    e.blockCount = 0;
    e.accum = 0;
    e.accumBits = 0;
    e.initBits = minBits + 1;
    e.bits = e.initBits;
    e.maxCode = (1 << e.bits) - 1;
    e.clearCode = 1 << minBits;
    e.endCode = e.clearCode + 1;
    e.freeCode = e.clearCode + 2;
    e.clearFlag = false;
    e.ent = -1;
    int shift = 0;
    for (long f = kHashSize; f < 65536; f *= 2) shift++;
    e.hashShift = 8 - shift;
    clearHash(e);
    putcode(e, e.clearCode);
}

void putc_lzw(Encoder &e, uint8_t c) {
    if (e.ent < 0) {
        e.ent = c;
        return;
    }
    const int32_t fcode = (int32_t(c) << kMaxBits) + e.ent;
    int i = (int(c) << e.hashShift) ^ e.ent;
    if (e.hashTab[i] == fcode) {
        e.ent = e.codeTab[i];
        return;
    }
    if (e.hashTab[i] >= 0) {
        // Secondary probe.
        const int disp = i == 0 ? 1 : kHashSize - i;
        do {
            i -= disp;
            if (i < 0) i += kHashSize;
            if (e.hashTab[i] == fcode) {
                e.ent = e.codeTab[i];
                return;
            }
        } while (e.hashTab[i] >= 0);
    }
    putcode(e, e.ent);
    e.ent = c;
    if (e.freeCode < kTableSize) {
        e.codeTab[i] = uint16_t(e.freeCode++);
        e.hashTab[i] = fcode;
    } else {
        cl_block(e);
    }
}

// The last string, the end code, the last bits and the last sub-block.
void finish_lzw(Encoder &e) {
    if (e.ent >= 0) putcode(e, e.ent);
    putcode(e, e.endCode);
    if (e.accumBits > 0) putbyte(e, uint8_t(e.accum & 0xFF));
    e.accum = 0;
    e.accumBits = 0;
    flush_buf(e);
}

// ---- loading -----------------------------------------------------------------------

enum Outcome { kOk, kBadFormat, kNoMemory };

tColorInfo paletteFormat() {
    tColorInfo c{};
    c.colorMode = STDCOLOR_PAL;
    c.bpp = 8;
    return c;
}

void greyRamp(uint8_t *palette) {
    for (int i = 0; i < 256; i++) palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = uint8_t(i);
}

// Skips data sub-blocks from `pos`; false when the file ends inside them.
bool skipBlocks(const std::vector<uint8_t> &f, size_t &pos) {
    for (;;) {
        if (pos >= f.size()) return false;
        const size_t n = f[pos++];
        if (n == 0) return true;
        if (n > f.size() - pos) return false;
        pos += n;
    }
}

Outcome decodeFile(const std::vector<uint8_t> &f, tBitmap **ppBitmap, int useSurface, int allowVideoMemory) {
    if (f.size() < 13) return kBadFormat;
    if (toupper(f[0]) != 'G' || toupper(f[1]) != 'I' || toupper(f[2]) != 'F') return kBadFormat;
    uint8_t palette[768];
    memset(palette, 0, sizeof palette);
    bool havePalette = false;
    const uint8_t screenPacked = f[10];
    size_t pos = 13;
    if (screenPacked & 0x80) {
        const size_t entries = size_t(2) << (screenPacked & 7);
        if (entries * 3 > f.size() - pos) return kBadFormat;
        memcpy(palette, &f[pos], entries * 3);
        pos += entries * 3;
        havePalette = true;
    }
    // Extensions (and nothing else) may come before the image.
    for (;;) {
        if (pos >= f.size()) return kBadFormat;
        const uint8_t kind = f[pos++];
        if (kind == ',') break;
        if (kind != '!') return kBadFormat;
        if (pos >= f.size()) return kBadFormat;
        pos++;  // the label
        if (!skipBlocks(f, pos)) return kBadFormat;
    }
    if (f.size() - pos < 9) return kBadFormat;
    const int32_t width = rdLE16(&f[pos + 4]), height = rdLE16(&f[pos + 6]);
    const uint8_t imagePacked = f[pos + 8];
    pos += 9;
    if (imagePacked & 0x80) {
        const size_t entries = size_t(2) << (imagePacked & 7);
        if (entries * 3 > f.size() - pos) return kBadFormat;
        memset(palette, 0, sizeof palette);
        memcpy(palette, &f[pos], entries * 3);
        pos += entries * 3;
        havePalette = true;
    }
    if (!havePalette) greyRamp(palette);
    if (pos >= f.size()) return kBadFormat;
    const int minBits = f[pos++];
    if (minBits < 1 || minBits > 8 || width == 0 || height == 0) return kBadFormat;
    // Every code takes at least two bits of the data and makes at most 4,096
    // pixels: a picture the rest of the file cannot fill is refused here.
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    if (pixels > uint64_t(f.size() - pos) * 4 * kTableSize) return kBadFormat;

    auto *pal = static_cast<uint8_t *>(stdMemory_Malloc(768, __FILE__, __LINE__));
    if (!pal) return kNoMemory;
    memcpy(pal, palette, 768);
    const tColorInfo format = paletteFormat();
    tBitmap *bm = stdBitmap_New(1, pal, STDBITMAP_STORAGE_RAW, STDBITMAP_FLAG_PALETTE, &format);
    if (!bm) {
        stdMemory_Free(pal);
        return kNoMemory;
    }
    tRasterInfo info{};
    info.width = width;
    info.height = height;
    info.colorInfo = format;
    tVBuffer *frame = stdDisplay_VBufferNew(&info, useSurface, allowVideoMemory, pal);
    if (!frame || !stdBitmap_AddFrame(bm, 0, frame)) {
        if (frame) stdDisplay_VBufferFree(frame);
        stdBitmap_Free(bm);
        return kNoMemory;
    }
    if (!stdDisplay_VBufferLock(frame)) {
        stdBitmap_Free(bm);
        return kNoMemory;
    }

    auto *d = new (std::nothrow) Decoder;
    Outcome outcome = kOk;
    if (!d) {
        outcome = kNoMemory;
    } else {
        init_decomp(*d, &f[pos], f.size() - pos, minBits);
        const int64_t pitch = frame->rasterInfo.pitch;
        // Interlaced rows come in four passes: every 8th row from 0, every
        // 8th from 4, every 4th from 2, every 2nd from 1.
        static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        const bool interlaced = (imagePacked & 0x40) != 0;
        int pass = 0, y = 0;
        for (int row = 0; row < height && outcome == kOk; row++) {
            if (interlaced) {
                while (y >= height) {
                    pass++;
                    y = kStart[pass];
                }
            } else {
                y = row;
            }
            uint8_t *out = frame->pPixels + y * pitch;
            for (int x = 0; x < width; x++) {
                const int c = getc_lzw(*d);
                if (c < 0) {
                    outcome = kBadFormat;
                    break;
                }
                out[x] = uint8_t(c);
            }
            if (interlaced) y += kStep[pass];
        }
        delete d;
    }
    stdDisplay_VBufferUnlock(frame);
    if (outcome != kOk) {
        stdBitmap_Free(bm);
        return outcome;
    }
    *ppBitmap = bm;
    return kOk;
}

}  // namespace

tBitmap *stdGif_Load(const char *path, int useSurface, int allowVideoMemory) {
    std::vector<uint8_t> bytes;
    const stdimageio::ReadFile read = stdimageio::readFile(services(), path, bytes);
    if (read == stdimageio::ReadFile::kNoFile) {
        GIF_ERROR("Error: Invalid filename '%s'.\n", path ? path : "");
        return nullptr;
    }
    tBitmap *bm = nullptr;
    const Outcome outcome =
        read == stdimageio::ReadFile::kOk ? decodeFile(bytes, &bm, useSurface, allowVideoMemory) : kBadFormat;
    if (outcome == kNoMemory) GIF_ERROR("Error: Bad memory allocation for '%s'\n", path);
    if (outcome == kBadFormat) GIF_ERROR("Error: Invalid format for '%s'\n", path);
    if (outcome != kOk) return nullptr;
    stdimageio::nameBitmap(bm, path);
    return bm;
}

int stdGif_Write(const char *path, tBitmap *pBitmap) {
    tHostServices *hs = services();
    if (!pBitmap || !pBitmap->apFrames || pBitmap->numFrames == 0 || !pBitmap->apFrames[0]) {
        GIF_ERROR("Error: Failed to write '%s'.\n", path ? path : "");
        return 0;
    }
    tVBuffer *frame = pBitmap->apFrames[0];
    const tRasterInfo &ri = frame->rasterInfo;
    if (ri.colorInfo.colorMode != STDCOLOR_PAL || ri.colorInfo.bpp != 8 || ri.width <= 0 || ri.height <= 0 ||
        ri.width > 0xFFFF || ri.height > 0xFFFF) {
        GIF_ERROR("Error: Only 8-bit palettized pictures up to 65535 x 65535 can be written as GIF ('%s').\n",
                  path ? path : "");
        return 0;
    }

    // The pixels: the frame itself, or a raw copy of a compressed frame.
    tVBuffer *view = nullptr;
    switch (stdimageio::openRawView(frame, &view)) {
    case stdimageio::RawView::kReady: break;
    case stdimageio::RawView::kNoMemory: GIF_ERROR("Error: Bad memory allocation for '%s'\n", path ? path : ""); return 0;
    case stdimageio::RawView::kNoLock: GIF_ERROR("Error: Failed to write '%s'.\n", path ? path : ""); return 0;
    }

    std::vector<uint8_t> out;
    out.reserve(size_t(ri.width) * size_t(ri.height) / 2 + 1024);
    const uint8_t head[6] = {'G', 'I', 'F', '8', '9', 'a'};
    out.insert(out.end(), head, head + 6);
    uint8_t screen[7];
    wrLE16(screen, uint16_t(ri.width));
    wrLE16(screen + 2, uint16_t(ri.height));
    screen[4] = 0xF7;  // a global table of 256 colours
    screen[5] = 0;     // background
    screen[6] = 0;     // aspect
    out.insert(out.end(), screen, screen + 7);
    uint8_t palette[768];
    if ((pBitmap->flags & STDBITMAP_FLAG_PALETTE) && pBitmap->pPalette)
        memcpy(palette, pBitmap->pPalette, 768);
    else
        greyRamp(palette);
    out.insert(out.end(), palette, palette + 768);
    uint8_t image[10] = {','};
    wrLE16(image + 1, 0);
    wrLE16(image + 3, 0);
    wrLE16(image + 5, uint16_t(ri.width));
    wrLE16(image + 7, uint16_t(ri.height));
    image[9] = 0;
    out.insert(out.end(), image, image + 10);
    out.push_back(8);  // minimum code size

    bool ok = true;
    auto *e = new (std::nothrow) Encoder;
    if (!e) {
        GIF_ERROR("Error: Bad memory allocation for '%s'\n", path ? path : "");
        ok = false;
    } else {
        init_lzw(*e, &out, 8);
        for (int32_t y = 0; y < ri.height; y++) {
            const uint8_t *row = view->pPixels + int64_t(y) * view->rasterInfo.pitch;
            for (int32_t x = 0; x < ri.width; x++) putc_lzw(*e, row[x]);
        }
        finish_lzw(*e);
        delete e;
        out.push_back(0);    // the zero-length block
        out.push_back(';');  // the trailer
    }
    stdimageio::closeRawView(frame, view);
    if (!ok) return 0;

    tHostFile file = hs->fileOpen && path ? hs->fileOpen(path, "wb") : nullptr;
    if (!file) {
        GIF_ERROR("Error: Invalid filename '%s'.\n", path ? path : "");
        return 0;
    }
    size_t done = 0;
    while (ok && done < out.size()) {
        const int chunk = int(std::min<size_t>(out.size() - done, size_t(1) << 30));
        if (!hs->fileWrite || hs->fileWrite(file, out.data() + done, chunk) != chunk) ok = false;
        done += size_t(chunk);
    }
    if (hs->fileClose && hs->fileClose(file) != 0) ok = false;
    if (!ok) {
        GIF_ERROR("Error: Failed to write '%s'.\n", path ? path : "");
        return 0;
    }
    return 1;
}
