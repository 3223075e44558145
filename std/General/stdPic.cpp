// Softimage PIC pictures: the loader of every packet kind and the writer.
#include "std/General/stdPic.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/byteorder.h"
#include "std/General/std.h"
#include "std/General/stdColor.h"
#include "std/General/stdImageIO.h"
#include "std/General/stdMemory.h"
#include "std/System/stdPlatform.h"

namespace {

// Turns Softimage PIC files into 24-bit frames and writes 24-bit or palettized frames back out.
// Loading reads the whole file into one byte vector, checks the header, collects the packet list,
// and only then allocates the bitmap and decodes row by row. A single read position runs through
// packets and rows, so each step depends on the previous one having consumed exactly its own
// bytes. Writing builds the complete file image in memory before the output file is opened.
tHostServices *services() { return stdplatform_Services(); }

#define PIC_ERROR(...) stdPrintf(services()->errorPrint, __FILE__, __LINE__, __VA_ARGS__)

constexpr uint32_t kMagic = 0x5380F634;
constexpr size_t kHeaderBytes = 104;
constexpr int kMaxPackets = 8;  // more chained packets than channels is damage

enum { kRed = 0x80, kGreen = 0x40, kBlue = 0x20, kAlpha = 0x10 };


// The loader accepts types 0 to 2 only; readPacketRow relies on that, since it treats whatever is
// neither 0 nor 1 as the mixed encoding.
struct Packet {
    uint8_t type;
    uint8_t mask;
};

// The channels of a packet in file order, as byte offsets in the pixel,
// which holds blue, green, red (-1 for alpha, which is dropped).
int channelsOf(uint8_t mask, int offsets[4]) {
    // Mask 0xE0 gives offsets 2, 1, 0 and a count of 3; mask 0x10 gives a single -1 and a count of
    // 1, so alpha bytes are still stepped over in the data. Lower mask bits are ignored.
    int n = 0;
    if (mask & kRed) offsets[n++] = 2;
    if (mask & kGreen) offsets[n++] = 1;
    if (mask & kBlue) offsets[n++] = 0;
    if (mask & kAlpha) offsets[n++] = -1;
    return n;
}

// One pixel's channel values from `src` into the pixel at `dst`.
inline void putPixel(uint8_t *dst, const uint8_t *src, const int *offsets, int n) {
    for (int c = 0; c < n; c++)
        if (offsets[c] >= 0) dst[offsets[c]] = src[c];
}

// One packet's part of one row: `width` pixels of 3 bytes at `row`. false
// when the data ends early or a run crosses the end of the row.
bool readPacketRow(const std::vector<uint8_t> &f, size_t &pos, const Packet &p, uint8_t *row, int32_t width) {
    int offsets[4];
    const int n = channelsOf(p.mask, offsets);
    // A packet without channels consumes no data. Leaving here also keeps n above zero for the
    // division further down.
    if (n == 0) return true;
    // pos never exceeds size, so size - pos cannot wrap; each advance below follows a check that
    // the bytes are there.
    const size_t size = f.size();
    int32_t x = 0;
    while (x < width) {
        if (p.type == 0) {
            if (size - pos < size_t(n)) return false;
            putPixel(row + 3 * x, &f[pos], offsets, n);
            pos += size_t(n);
            x++;
            continue;
        }
        if (pos >= size) return false;
        const uint8_t code = f[pos++];
        int32_t count;
        bool literal = false;
        if (p.type == 1) {
            count = code;
        } else if (code < 128) {
            // Code 5 announces 6 literal pixels, each with its own n bytes.
            count = code + 1;
            literal = true;
        } else if (code == 128) {
            if (size - pos < 2) return false;
            count = rdBE16(&f[pos]);
            pos += 2;
        } else {
            // Code 129 repeats a pixel 2 times and code 255 repeats it 128 times.
            count = code - 127;
        }
        // A zero count would consume data without moving x, and a count beyond width - x would
        // write past the row's pixels.
        if (count == 0 || count > width - x) return false;
        if (literal) {
            // Dividing the remaining bytes by n avoids multiplying count by n; a partial last
            // pixel counts as missing.
            if ((size - pos) / size_t(n) < size_t(count)) return false;
            for (int32_t k = 0; k < count; k++, pos += size_t(n)) putPixel(row + 3 * (x + k), &f[pos], offsets, n);
        } else {
            if (size - pos < size_t(n)) return false;
            for (int32_t k = 0; k < count; k++) putPixel(row + 3 * (x + k), &f[pos], offsets, n);
            // A run stores its pixel once, so the position moves by n bytes whatever the count.
            pos += size_t(n);
        }
        x += count;
    }
    return true;
}

// fileWrite takes an int length, so large buffers go out in pieces of at most 1 GiB; a short write
// ends the whole operation as a failure.
bool writeAll(tHostServices *hs, tHostFile file, const uint8_t *data, size_t length) {
    while (length > 0) {
        const int chunk = int(std::min<size_t>(length, size_t(1) << 30));
        if (!hs->fileWrite || hs->fileWrite(file, data, chunk) != chunk) return false;
        data += chunk;
        length -= size_t(chunk);
    }
    return true;
}

}  // namespace

int stdPic_LoadEntry(const char *path, tBitmap *pBitmap, int useSurface, int allowVideoMemory) {
    tHostServices *hs = services();
    if (!pBitmap) return 0;
    // The record is overwritten without releasing anything, so it must not own frames or a palette
    // when passed in.
    memset(pBitmap, 0, sizeof *pBitmap);
    std::vector<uint8_t> f;
    const stdimageio::ReadFile read = stdimageio::readFile(hs, path, f);
    if (read == stdimageio::ReadFile::kNoFile) {
        PIC_ERROR("Error: Invalid filename '%s'.\n", path ? path : "");
        return 0;
    }
    // The size check makes the fixed header offsets used below readable and lets the packet loop
    // start at byte 104.
    if (read != stdimageio::ReadFile::kOk || f.size() < kHeaderBytes) {
        PIC_ERROR("Error: Cannot read file's header.\n");
        return 0;
    }
    if (rdBE32(f.data()) != kMagic) {
        PIC_ERROR("Error: File's header does not contain PIC magic number.\n");
        return 0;
    }
    if (memcmp(&f[88], "PICT", 4) != 0) {
        PIC_ERROR("Error: File's info header is missing PICT.  The file may not be a PIC.\n");
        return 0;
    }
    const int32_t width = rdBE16(&f[92]), height = rdBE16(&f[94]);
    size_t pos = kHeaderBytes;
    std::vector<Packet> packets;
    for (bool chained = true; chained;) {
        // Since pos grows by 4 only after this test, the subtraction cannot wrap. A ninth packet
        // is refused, which also bounds the loop.
        if (f.size() - pos < 4 || packets.size() == kMaxPackets) {
            PIC_ERROR("Error: Cannot read channel info.\n");
            return 0;
        }
        chained = f[pos] != 0;
        if (f[pos + 1] != 8) {
            PIC_ERROR("Error: Can't read PIC channel that's not 8bpp!\n");
            return 0;
        }
        const Packet p{f[pos + 2], f[pos + 3]};
        pos += 4;
        if (p.type > 2) {
            PIC_ERROR("Error: Damaged PIC data in '%s'.\n", path);
            return 0;
        }
        packets.push_back(p);
    }
    // Every row takes at least two bytes of every packet with channels, and
    // a run of four bytes makes at most 65,535 pixels: a picture the rest of
    // the file cannot fill is refused before memory is asked for.
    const uint64_t rest = f.size() - pos;
    // For 640 by 480 the first test asks for at least 960 remaining bytes and the second for 19.
    // The products are formed in 64 bits.
    if (width == 0 || height == 0 || uint64_t(height) * 2 > rest ||
        uint64_t(width) * uint64_t(height) > rest * 16384) {
        PIC_ERROR("Error: Damaged PIC data in '%s'.\n", path);
        return 0;
    }

    const tColorInfo format = stdColor_FormatRGB24();
    if (!stdBitmap_NewEntry(pBitmap, 1, nullptr, STDBITMAP_STORAGE_RAW, 0, &format)) {
        PIC_ERROR("Unable to allocate memory.");
        return 0;
    }
    tRasterInfo info{};
    info.width = width;
    info.height = height;
    info.colorInfo = format;
    tVBuffer *frame = stdDisplay_VBufferNew(&info, useSurface, allowVideoMemory, nullptr);
    // Until stdBitmap_AddFrame succeeds the frame belongs to this function and is freed
    // separately; afterwards it goes with the bitmap entry.
    if (!frame || !stdBitmap_AddFrame(pBitmap, 0, frame)) {
        if (frame) stdDisplay_VBufferFree(frame);
        stdBitmap_FreeEntry(pBitmap);
        PIC_ERROR("Unable to allocate memory.");
        return 0;
    }
    if (!stdDisplay_VBufferLock(frame)) {
        stdBitmap_FreeEntry(pBitmap);
        PIC_ERROR("Unable to lock VBuffer memory.");
        return 0;
    }
    bool ok = true;
    for (int32_t y = 0; y < height && ok; y++) {
        uint8_t *row = frame->pPixels + int64_t(y) * frame->rasterInfo.pitch;
        // Channels that no packet carries stay zero. Only the visible pixels are cleared, not the
        // rest of the pitch.
        memset(row, 0, size_t(width) * 3);
        // Packets are interleaved by row: all parts of row 0 come before row 1, so pos is shared
        // across both loops.
        for (const Packet &p : packets)
            if (ok) ok = readPacketRow(f, pos, p, row, width);
    }
    // The unlock comes before the result is tested, so the failure path frees an unlocked frame.
    stdDisplay_VBufferUnlock(frame);
    if (!ok) {
        stdBitmap_FreeEntry(pBitmap);
        memset(pBitmap, 0, sizeof *pBitmap);
        PIC_ERROR("Error: Damaged PIC data in '%s'.\n", path);
        return 0;
    }
    stdimageio::nameBitmap(pBitmap, path);
    return 1;
}

tBitmap *stdPic_Load(const char *path, int useSurface, int allowVideoMemory) {
    bool noMemory = false;
    tBitmap *bm = stdimageio::loadIntoNew(stdPic_LoadEntry, path, useSurface, allowVideoMemory, &noMemory);
    if (noMemory) PIC_ERROR("Unable to allocate memory.");
    return bm;
}

int stdPic_Write(const char *path, tBitmap *pBitmap) {
    tHostServices *hs = services();
    if (!pBitmap || !pBitmap->apFrames || pBitmap->numFrames == 0 || !pBitmap->apFrames[0]) {
        PIC_ERROR("Error attempting to write %d bytes to file '%s'.\n", 0, path ? path : "");
        return 0;
    }
    tVBuffer *frame = pBitmap->apFrames[0];
    const tRasterInfo &ri = frame->rasterInfo;
    const bool direct = ri.colorInfo.colorMode == STDCOLOR_RGB && ri.colorInfo.bpp == 24;
    const bool indexed = ri.colorInfo.colorMode == STDCOLOR_PAL && ri.colorInfo.bpp == 8;
    // The header stores width and height in 16 bits, hence the limit of 65,535.
    if ((!direct && !indexed) || ri.width <= 0 || ri.height <= 0 || ri.width > 0xFFFF || ri.height > 0xFFFF) {
        PIC_ERROR("Only 24bpp supported");
        return 0;
    }
    tVBuffer *view = nullptr;
    // Nothing between a ready view and closeRawView returns early; a new exit in that stretch
    // would have to close the view as well.
    switch (stdimageio::openRawView(frame, &view)) {
    case stdimageio::RawView::kReady: break;
    case stdimageio::RawView::kNoMemory: PIC_ERROR("Unable to allocate memory."); return 0;
    case stdimageio::RawView::kNoLock: PIC_ERROR("Unable to lock VBuffer memory."); return 0;
    }
    uint8_t grey[768];
    for (int i = 0; i < 256; i++) grey[3 * i] = grey[3 * i + 1] = grey[3 * i + 2] = uint8_t(i);
    const uint8_t *palette = (pBitmap->flags & STDBITMAP_FLAG_PALETTE) && pBitmap->pPalette ? pBitmap->pPalette : grey;

    std::vector<uint8_t> out(kHeaderBytes, 0);
    wrBE32(&out[0], kMagic);
    float version = 3.71f, ratio = 1.0f;
    uint32_t bits;
    // The float's bit pattern is copied to an integer so that it can be stored big-endian: 1.0
    // becomes the bytes 3F 80 00 00.
    memcpy(&bits, &version, 4);
    wrBE32(&out[4], bits);
    memcpy(&out[88], "PICT", 4);
    wrBE16(&out[92], uint16_t(ri.width));
    wrBE16(&out[94], uint16_t(ri.height));
    memcpy(&bits, &ratio, 4);
    wrBE32(&out[96], bits);
    wrBE16(&out[100], 3);  // both fields: a full frame
    const uint8_t packet[4] = {0, 8, 0, kRed | kGreen | kBlue};
    out.insert(out.end(), packet, packet + 4);
    // Uncompressed output has a known size: 640 by 480 takes 104 + 4 + 921,600 bytes.
    out.reserve(out.size() + size_t(ri.width) * size_t(ri.height) * 3);
    for (int32_t y = 0; y < ri.height; y++) {
        const uint8_t *row = view->pPixels + int64_t(y) * view->rasterInfo.pitch;
        if (direct) {
            // Frames hold blue, green, red; packets carry red, green, blue.
            for (int32_t x = 0; x < ri.width; x++) {
                const uint8_t *p = row + 3 * x;
                const uint8_t rgb[3] = {p[2], p[1], p[0]};
                out.insert(out.end(), rgb, rgb + 3);
            }
        } else {
            // Palette entries are copied in their stored order; index 10 takes bytes 30 to 32.
            for (int32_t x = 0; x < ri.width; x++) out.insert(out.end(), palette + 3 * row[x], palette + 3 * row[x] + 3);
        }
    }
    stdimageio::closeRawView(frame, view);

    tHostFile file = hs->fileOpen && path ? hs->fileOpen(path, "wb") : nullptr;
    if (!file) {
        PIC_ERROR("Unable to open file '%s' for writing.\n", path ? path : "");
        return 0;
    }
    bool ok = writeAll(hs, file, out.data(), out.size());
    // A failed close counts as a failed write, as buffered data may only reach the file at that
    // point.
    if (hs->fileClose && hs->fileClose(file) != 0) ok = false;
    if (!ok) {
        PIC_ERROR("Error attempting to write %d bytes to file '%s'.\n", int(out.size()), path);
        return 0;
    }
    return 1;
}
