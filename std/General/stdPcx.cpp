// ZSoft PCX files: 8-bit one-plane pictures in and out of bitmaps.
#include "std/General/stdPcx.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/byteorder.h"
#include "std/General/std.h"
#include "std/General/stdImageIO.h"
#include "std/General/stdMemory.h"
#include "std/System/stdPlatform.h"

namespace {

tHostServices *services() { return stdplatform_Services(); }

#define PCX_ERROR(...) stdPrintf(services()->errorPrint, __FILE__, __LINE__, __VA_ARGS__)

constexpr int kHeaderBytes = 128;
constexpr uint8_t kManufacturer = 10;
constexpr uint8_t kPaletteMarker = 12;
constexpr int kMaxRun = 63;

// Everything the handle still holds, read in pieces (the file's own size
// bounds the memory taken).
bool readRest(tHostServices *hs, tHostFile file, std::vector<uint8_t> *out) {
    uint8_t buf[65536];
    if (!hs->fileRead) return false;
    for (;;) {
        const int got = hs->fileRead(file, buf, int(sizeof buf));
        if (got < 0) return false;
        out->insert(out->end(), buf, buf + got);
        if (got < int(sizeof buf)) return true;
    }
}

const char *pathText(const char *path) { return path ? path : ""; }

// The whole load once the file is open: a new bitmap or null after a message.
tBitmap *load(tHostServices *hs, tHostFile file, const char *path, int useSurface, int allowVideoMemory) {
    uint8_t h[kHeaderBytes];
    if (!hs->fileRead || hs->fileRead(file, h, kHeaderBytes) != kHeaderBytes || h[0] != kManufacturer) {
        PCX_ERROR("Error: Invalid format for '%s'\n", pathText(path));
        return nullptr;
    }
    const int bitsPerPixel = h[3];
    const int xMin = rdLE16(h + 4), yMin = rdLE16(h + 6), xMax = rdLE16(h + 8), yMax = rdLE16(h + 10);
    const int planes = h[65];
    const int bytesPerLine = rdLE16(h + 66);
    const int width = xMax - xMin + 1, height = yMax - yMin + 1;
    // Only 8-bit pictures of one plane, with a window the rows can hold.
    if (bitsPerPixel != 8 || planes != 1 || width <= 0 || height <= 0 || bytesPerLine < width) {
        PCX_ERROR("Error: Invalid format for '%s'\n", pathText(path));
        return nullptr;
    }
    std::vector<uint8_t> data;
    if (!readRest(hs, file, &data)) {
        PCX_ERROR("Error: Invalid format for '%s'\n", pathText(path));
        return nullptr;
    }
    // A counted pair makes at most 63 bytes, so the data (less the palette
    // and its marker) bounds the frame before anything is allocated.
    const int64_t frameBytes = int64_t(bytesPerLine) * height;
    const int64_t stream = int64_t(data.size()) - 1 - 768;
    if (stream <= 0 || frameBytes > (stream + 1) / 2 * kMaxRun + 1) {
        PCX_ERROR("Error: Invalid format for '%s'\n", pathText(path));
        return nullptr;
    }

    auto *palette = static_cast<uint8_t *>(stdMemory_Malloc(stdBitmap_kPaletteBytes, __FILE__, __LINE__));
    tColorInfo format{};
    format.colorMode = STDCOLOR_PAL;
    format.bpp = 8;
    tBitmap *bm = palette ? stdBitmap_New(1, palette, STDBITMAP_STORAGE_RAW, STDBITMAP_FLAG_PALETTE, &format) : nullptr;
    if (!bm) {
        if (palette) stdMemory_Free(palette);
        PCX_ERROR("Error: Bad memory allocation for '%s'\n", pathText(path));
        return nullptr;
    }
    // The frame is made bytesPerLine wide so that its pitch is the file's
    // (a surface's own when wider), then shows the visible width.
    tRasterInfo info{};
    info.width = bytesPerLine;
    info.height = height;
    info.colorInfo = format;
    tVBuffer *frame = stdDisplay_VBufferNew(&info, useSurface, allowVideoMemory, bm->pPalette);
    if (!frame || !stdBitmap_AddFrame(bm, 0, frame)) {
        if (frame) stdDisplay_VBufferFree(frame);
        stdBitmap_Free(bm);
        PCX_ERROR("Error: Bad memory allocation for '%s'\n", pathText(path));
        return nullptr;
    }
    if (!stdDisplay_VBufferLock(frame)) {
        stdBitmap_Free(bm);
        PCX_ERROR("Error: Unable to lock the frame for '%s'\n", pathText(path));
        return nullptr;
    }
    frame->rasterInfo.width = width;

    // One stream fills the rows; a run may go on into the next row but not
    // past the frame's end.
    size_t at = 0;
    int64_t made = 0;
    bool ok = true;
    while (made < frameBytes) {
        if (at >= data.size()) {
            ok = false;
            break;
        }
        uint8_t value = data[at++];
        int64_t count = 1;
        if (value >= 0xC0) {
            count = value & 0x3F;
            if (at >= data.size()) {
                ok = false;
                break;
            }
            value = data[at++];
        }
        if (count > frameBytes - made) {
            ok = false;
            break;
        }
        // Split at row ends: a surface's rows may lie further apart than
        // bytesPerLine.
        while (count > 0) {
            const int64_t x = made % bytesPerLine;
            const int64_t n = std::min<int64_t>(count, bytesPerLine - x);
            memset(frame->pPixels + (made / bytesPerLine) * frame->rasterInfo.pitch + x, value, size_t(n));
            made += n;
            count -= n;
        }
    }
    // The palette marker, then the palette.
    if (ok && data.size() - at < 1 + size_t(stdBitmap_kPaletteBytes)) ok = false;
    stdDisplay_VBufferUnlock(frame);
    if (!ok) {
        stdBitmap_Free(bm);
        PCX_ERROR("Error: Invalid format for '%s'\n", pathText(path));
        return nullptr;
    }
    memcpy(bm->pPalette, data.data() + at + 1, stdBitmap_kPaletteBytes);
    stdimageio::nameBitmap(bm, path);
    return bm;
}

// Appends one row in run-length codes: runs of at most 63 bytes within
// the row, and every value of 0xC0 or more as a counted pair.
void packRow(const uint8_t *row, int width, std::vector<uint8_t> *out) {
    int x = 0;
    while (x < width) {
        const uint8_t value = row[x];
        int run = 1;
        while (x + run < width && run < kMaxRun && row[x + run] == value) run++;
        if (run > 1 || value >= 0xC0) out->push_back(uint8_t(0xC0 | run));
        out->push_back(value);
        x += run;
    }
}

}  // namespace

tBitmap *stdPcx_Load(const char *path, int useSurface, int allowVideoMemory) {
    tHostServices *hs = services();
    tHostFile file = hs->fileOpen && path ? hs->fileOpen(path, "rb") : nullptr;
    if (!file) {
        PCX_ERROR("Error: Invalid filename '%s'.\n", pathText(path));
        return nullptr;
    }
    tBitmap *bm = load(hs, file, path, useSurface, allowVideoMemory);
    if (hs->fileClose) hs->fileClose(file);
    return bm;
}

int stdPcx_Write(const char *path, tBitmap *pBitmap) {
    tHostServices *hs = services();
    tVBuffer *frame = pBitmap && pBitmap->numFrames > 0 && pBitmap->apFrames ? pBitmap->apFrames[0] : nullptr;
    if (!frame || frame->rasterInfo.colorInfo.colorMode != STDCOLOR_PAL || frame->rasterInfo.colorInfo.bpp != 8 ||
        frame->rasterInfo.width <= 0 || frame->rasterInfo.height <= 0 || frame->rasterInfo.width > 0xFFFF ||
        frame->rasterInfo.height > 0xFFFF) {
        PCX_ERROR("Error: Invalid format for '%s'\n", pathText(path));
        return 0;
    }
    const int width = frame->rasterInfo.width, height = frame->rasterInfo.height;

    // A compressed frame is written from a decompressed copy; a surface is
    // read while locked.
    tVBuffer *view = nullptr;
    if (stdimageio::openRawView(frame, &view) != stdimageio::RawView::kReady) {
        PCX_ERROR("Error: Bad memory allocation for '%s'\n", pathText(path));
        return 0;
    }
    std::vector<uint8_t> out(kHeaderBytes, 0);
    out[0] = kManufacturer;
    out[1] = 5;  // version
    out[2] = 1;  // run-length encoding
    out[3] = 8;  // bits per pixel
    wrLE16(&out[8], uint16_t(width - 1));
    wrLE16(&out[10], uint16_t(height - 1));
    wrLE16(&out[12], uint16_t(width));
    wrLE16(&out[14], uint16_t(height));
    out[65] = 1;  // planes
    wrLE16(&out[66], uint16_t(width));
    for (int y = 0; y < height; y++) packRow(view->pPixels + int64_t(y) * view->rasterInfo.pitch, width, &out);
    stdimageio::closeRawView(frame, view);
    out.push_back(kPaletteMarker);
    for (int i = 0; i < stdBitmap_kPaletteBytes; i++)
        out.push_back(pBitmap->pPalette ? pBitmap->pPalette[i] : uint8_t(i / 3));

    tHostFile file = hs->fileOpen && path ? hs->fileOpen(path, "wb") : nullptr;
    if (!file) {
        PCX_ERROR("Error: Invalid filename '%s'.\n", pathText(path));
        return 0;
    }
    bool ok = true;
    for (size_t at = 0; ok && at < out.size();) {
        const int chunk = int(std::min<size_t>(out.size() - at, 1 << 30));
        ok = hs->fileWrite && hs->fileWrite(file, out.data() + at, chunk) == chunk;
        at += size_t(chunk);
    }
    if (hs->fileClose) hs->fileClose(file);
    if (!ok) PCX_ERROR("Error: Failed to write '%s'.\n", pathText(path));
    return ok ? 1 : 0;
}
