// Video buffers: creation and release, locking, fills, copies with clipping
// and a colour key, compression, pixel-format conversion and promotion, and
// the surface primitives they use on the port's surfaces service.
//
// Geometry reaches these functions from image files and movies, so every
// pixel access is bounded by the buffer it touches: rectangles are clipped to
// both buffers, a buffer whose width, height or pitch cannot describe its
// pixel block is refused, and damaged compressed data never writes past the
// picture.
#include "std/System/stdDisplay.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "std/General/lzss.h"
#include "std/General/stdMemory.h"
#include "std/System/stdPlatform.h"

// ============================================================================
// Video buffers
// ============================================================================

namespace {

// Turns a picture description into a tVBuffer and then works on its pixels by kind: a raw buffer
// owns a memory block, a surface buffer reaches its pixels through a lock on the surfaces service,
// and a compressed buffer holds packed bytes that must be unpacked before pixel work. Software
// paths share one order: settle the region, lock, check the geometry, touch the rows, unlock.
// Locking comes before the geometry check because it refreshes a surface's pitch and pixel
// pointer. Surface calls retry through one restore routine with a bounded count. The state kept
// between calls is the row counter that drives dithering and a cached table for promoting indexed
// pictures.
tHostServices *services() { return stdplatform_Services(); }

// Reports through the host's hook when one is set and otherwise does nothing. It does not itself
// end the caller, so the functions here follow an assertion on a pointer with an explicit null
// check before using it.
void failAssert(const char *expression, int line) {
    tHostServices *hs = services();
    if (hs->assertFail) hs->assertFail(expression, __FILE__, line);
}

// The condition is evaluated in every build, and the text is passed separately, so the two must be
// kept in step by hand when a condition changes.
#define VB_ASSERT(condition, text) ((condition) ? (void)0 : failAssert(text, __LINE__))
#define VB_ERROR(...) stdPrintf(services()->errorPrint, __FILE__, __LINE__, __VA_ARGS__)

// Compression reports through statusPrint directly, without the location.
#define VB_STATUS_DIRECT(text)                                   \
    do {                                                         \
        if (services()->statusPrint) services()->statusPrint(text); \
    } while (0)

const char *ddName(int32_t code) { return stdGetReturnString(code, ddReturns, ddReturns_count); }

// A lost surface is restored and the call tried again; a surface that is
// lost again at once this many times in one call counts as a failure, so
// that a service that never keeps a restored surface cannot hang the caller.
constexpr int kMaxRestores = 8;

// Each accepted depth is a whole number of bytes, which lets the rest of the code use bpp / 8 as
// an exact pixel size. A format that declares itself as 15 bits is refused.
bool validDepth(int32_t bpp) { return bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32; }

// Bytes per pixel, never 0 (a bad depth is refused before pixels are touched).
int32_t bytesPerPixel(const tVBuffer *b) { return std::max(b->rasterInfo.colorInfo.bpp / 8, 1); }

// True when the buffer's pixels may be read and written: a raw buffer, or a
// locked surface, whose block holds `height` rows of `pitch` bytes with
// `width` pixels in each.
bool pixelsReachable(const tVBuffer *b) {
    // Everything a row loop later multiplies is checked here, so call this after locking and
    // before forming any pixel address. It reads the record alone and changes nothing.
    const tRasterInfo &r = b->rasterInfo;
    const int32_t bpp = r.colorInfo.bpp;
    if (!b->pPixels || !validDepth(bpp)) return false;
    if (r.width < 0 || r.height < 0 || r.pitch < 0) return false;
    const int64_t bytes = bpp / 8;
    // The product is taken in 64 bits, as a huge width times four would overflow an int32_t and
    // could pass as a small number. For example, 640 pixels of 16 bits need a pitch of at least
    // 1280.
    if (int64_t(r.width) * bytes > r.pitch) return false;
    // Most row loops step by pixelPitch instead of pitch, so it has to satisfy the same limits on
    // its own. The 24-bit copy steps by pitch, and a pitch need not be a multiple of three, so
    // pixelPitch is not tested at that depth.
    if (bpp != 24 && (r.pixelPitch < r.width || int64_t(r.pixelPitch) * bytes > r.pitch)) return false;
    if (int64_t(r.pitch) * r.height > INT32_MAX) return false;
    if (b->type == STDDISPLAY_VBUFFER_DDRAW) {
        // The surface itself must hold the picture the record describes.
        const portSurfaceDesc &d = b->surface.ddsd;
        // The descriptor is the one the last lock stored, so this compares the record with the
        // surface as it is now. The surface may be larger than the picture, but the pitch must be
        // equal because the row steps are taken from the record.
        if (int64_t(d.width) < r.width || int64_t(d.height) < r.height || d.pitch != r.pitch) return false;
        if (d.pixelFormat.rgbBitCount != uint32_t(bpp)) return false;
    }
    return true;
}

// Both capability bits must be set. Locking and filling refuse such a surface before they call the
// service.
bool isModeXFront(const tVBuffer *b) {
    const uint32_t caps = b->surface.ddsd.caps.caps;
    return (caps & DDSCAPS_FRONTBUFFER) && (caps & DDSCAPS_MODEX);
}

// The service's pixel format for a colour format.
portPixelFormat pixelFormatOf(const tColorInfo &c) {
    portPixelFormat f{};
    f.size = sizeof(portPixelFormat);
    f.rgbBitCount = uint32_t(c.bpp);
    if (c.colorMode == STDCOLOR_PAL) {
        // Paletted pixels carry an index and no colour fields, so the masks stay zero from the
        // initialisation above.
        f.flags = DDPF_PALETTEINDEXED8;
        return f;
    }
    f.flags = DDPF_RGB;
    // Builds the bit mask of one field; 5 bits at shift 11 give 31 << 11, or 0xF800. The work is
    // done in 64 bits because shifting a 32-bit one by 32 places is undefined, and a width of 32
    // is allowed here. A field with no bits, such as an absent alpha, gets mask 0.
    auto mask = [](int32_t bits, int32_t shift) -> uint32_t {
        if (bits <= 0 || bits > 32 || shift < 0 || shift >= 32) return 0;
        const uint64_t m = ((uint64_t(1) << bits) - 1) << shift;
        return uint32_t(m);
    };
    f.redMask = mask(c.redBPP, c.redPosShift);
    f.greenMask = mask(c.greenBPP, c.greenPosShift);
    f.blueMask = mask(c.blueBPP, c.bluePosShift);
    f.alphaMask = mask(c.alphaBPP, c.alphaPosShift);
    return f;
}

// Restores a lost surface: a back page through the front page's surface.
int32_t restoreSurface(tSurfaceInfo *info) {
    // Without a front page a back page cannot be brought back, so the answer stays "surface lost".
    // The retry loops treat any restore result other than DD_OK as final and stop there.
    if (info->ddsd.caps.caps & DDSCAPS_BACKBUFFER) {
        if (!pFrontInfo || !pFrontInfo->lpDDSurface) return DDERR_SURFACELOST;
        return portSurface_Restore(pFrontInfo->lpDDSurface);
    }
    return portSurface_Restore(info->lpDDSurface);
}

// ---- the copy region ---------------------------------------------------------

// What a copy moves once clipped: `width` x `height` pixels from (sx, sy) of
// the source to (dx, dy) of the destination.
struct CopyRegion {
    int32_t sx, sy, dx, dy, width, height;
};

// A rejection makes the copiers return 0 and an empty region makes them return 1, so the two
// outcomes must stay apart. Only kClipCopy guarantees that the region has been filled in.
enum ClipResult { kClipRejected, kClipNothing, kClipCopy };

// Places the source rectangle (null: the whole source) at (dx, dy) of the
// destination and clips it to both buffers. The rectangle is first clipped
// to the source, moving the destination corner with it; then the
// destination's rules apply: wholly right of, below, left of or above it is
// a rejection, and a copy width of 0 is nothing to do.
ClipResult clipCopy(const tVBuffer *dst, const tVBuffer *src, int dx, int dy, const tRect *pRect,
                    CopyRegion *out) {
    // All the arithmetic is in 64 bits, because a corner near the int limits plus a width would
    // overflow before it could be clipped. The results are narrowed at the end, once they lie
    // inside both buffers.
    int64_t sx = 0, sy = 0;
    int64_t w = src->rasterInfo.width, h = src->rasterInfo.height;
    if (pRect) {
        sx = pRect->x;
        sy = pRect->y;
        w = pRect->width;
        h = pRect->height;
    }
    if (w < 0 || h < 0) return kClipRejected;
    int64_t x = dx, y = dy;

    // To the source.
    const bool hadArea = w > 0 && h > 0;
    // A negative source corner moves the destination by the same amount, so the remaining pixels
    // land where they would have without clipping. With sx = -5, w = 20 and x = 30, the copy
    // becomes sx = 0, w = 15 and x = 35.
    if (sx < 0) {
        x -= sx;
        w += sx;
        sx = 0;
    }
    if (sy < 0) {
        y -= sy;
        h += sy;
        sy = 0;
    }
    // This runs after the negative corner has been removed, so sx and sy are not negative here. A
    // corner beyond the source's edge gives a negative extent, which the next lines turn into 0.
    w = std::min(w, int64_t(src->rasterInfo.width) - sx);
    h = std::min(h, int64_t(src->rasterInfo.height) - sy);
    if (w < 0) w = 0;
    if (h < 0) h = 0;
    // A rectangle that had an area and lost all of it lay outside the source, which is a
    // rejection. One that was empty from the start goes on to the destination's rules instead.
    if (hadArea && (w == 0 || h == 0)) return kClipRejected;

    // To the destination.
    const int64_t dstW = dst->rasterInfo.width, dstH = dst->rasterInfo.height;
    if (x >= dstW || y >= dstH || x + w <= 0 || y + h <= 0) return kClipRejected;
    // The last row and column are fixed before the corner is moved, so raising x or y to 0
    // shortens the copy by itself. With x = -10 and w = 64, lastCol is 53; then sx grows by 10, x
    // becomes 0 and copyW is 54.
    int64_t lastRow = y + h - 1, lastCol = x + w - 1;
    if (y < 0) {
        sy -= y;
        y = 0;
    }
    if (x < 0) {
        sx -= x;
        x = 0;
    }
    lastRow = std::min(lastRow, dstH - 1);
    lastCol = std::min(lastCol, dstW - 1);
    const int64_t copyW = lastCol - x + 1, copyH = lastRow - y + 1;
    if (copyW <= 0 || copyH <= 0) return kClipNothing;
    *out = {int32_t(sx), int32_t(sy), int32_t(x), int32_t(y), int32_t(copyW), int32_t(copyH)};
    return kClipCopy;
}

// ---- keyed rows ------------------------------------------------------------------

// Keyed rows, sixteen bytes at a time: source pixels equal to the key keep
// the destination's pixel, every other one is stored. The vectors are the
// compiler's generic ones (SIMD where the target has it).
template <typename T>
void keyedRow(uint8_t *d, const uint8_t *s, int n, T key) {
    // T sets the lane size, giving 16, 8 or 4 pixels to a vector. It must be unsigned and exactly
    // as wide as a pixel, since the comparison is made lane by lane.
    typedef T Vec __attribute__((vector_size(16)));
    constexpr int kPerVec = int(16 / sizeof(T));
    Vec keys;
    for (int k = 0; k < kPerVec; k++) keys[k] = key;
    int i = 0;
    // Runs while a full vector still fits, so neither row is read or written beyond n pixels. For
    // 20 pixels of 16 bits, two turns handle 16 and the loop below finishes the last 4.
    for (; i + kPerVec <= n; i += kPerVec) {
        // Loading and storing through memcpy lets rows begin at any address, which matters because
        // a copy may start at any column.
        Vec sv, dv;
        memcpy(&sv, s + size_t(i) * sizeof(T), 16);
        memcpy(&dv, d + size_t(i) * sizeof(T), 16);
        // Each lane of the comparison is all ones where the pixel equals the key and zero
        // elsewhere. It therefore serves directly as the mask that picks the destination's old
        // bits or the source's new ones. Keyed-out pixels are written back with their own value,
        // so the destination must be readable as well as writable.
        const Vec keep = Vec(sv == keys);
        const Vec out = (dv & keep) | (sv & ~keep);
        memcpy(d + size_t(i) * sizeof(T), &out, 16);
    }
    for (; i < n; i++) {
        T v;
        memcpy(&v, s + size_t(i) * sizeof(T), sizeof(T));
        if (v != key) memcpy(d + size_t(i) * sizeof(T), &v, sizeof(T));
    }
}

// Moves the clipped region between two reachable buffers of the same depth.
// A DirectDraw-kind buffer arrives locked. 24-bit pixels are moved only
// between raw buffers (`allow24`), by pitch and without the key.
int copyPixels(tVBuffer *dst, const tVBuffer *src, const CopyRegion &r, int flags, bool allow24) {
    // Both buffers are checked before the first byte moves, so a refusal leaves the destination
    // untouched. The region itself is not checked again; it must come from clipCopy for these same
    // two buffers.
    for (const tVBuffer *b : {static_cast<const tVBuffer *>(dst), src}) {
        if (!pixelsReachable(b)) {
            VB_ERROR("Error: vbuffer geometry %dx%d pitch %d cannot be copied.\n", b->rasterInfo.width,
                     b->rasterInfo.height, b->rasterInfo.pitch);
            return 0;
        }
    }
    const int32_t bpp = src->rasterInfo.colorInfo.bpp;
    // Rows are moved as bytes with no conversion, so differing depths would misread every pixel.
    if (dst->rasterInfo.colorInfo.bpp != bpp) {
        VB_ERROR("Error: vbuffer copy from %d to %d bits per pixel refused.\n", bpp,
                 dst->rasterInfo.colorInfo.bpp);
        return 0;
    }
    if (bpp == 24) {
        if (!allow24) {
            VB_ASSERT(0, "0");
            return 1;
        }
        // Offsets are formed from pitch here, as pixelPitch is not validated for this depth.
        const size_t rowBytes = size_t(r.width) * 3;
        for (int32_t row = 0; row < r.height; row++) {
            memcpy(dst->pPixels + size_t(r.dy + row) * size_t(dst->rasterInfo.pitch) + size_t(r.dx) * 3,
                   src->pPixels + size_t(r.sy + row) * size_t(src->rasterInfo.pitch) + size_t(r.sx) * 3,
                   rowBytes);
        }
        return 1;
    }
    const size_t bytes = size_t(bpp / 8);
    // The steps are bytes per row and the start addresses are row steps plus pixel offsets. In a
    // 16-bit buffer with a pixelPitch of 640, row 2 and column 3 start at 2 * 1280 + 6 = 2566.
    const size_t dstStep = size_t(dst->rasterInfo.pixelPitch) * bytes;
    const size_t srcStep = size_t(src->rasterInfo.pixelPitch) * bytes;
    uint8_t *d = dst->pPixels + size_t(r.dy) * dstStep + size_t(r.dx) * bytes;
    const uint8_t *s = src->pPixels + size_t(r.sy) * srcStep + size_t(r.sx) * bytes;
    const size_t rowBytes = size_t(r.width) * bytes;
    if (!(flags & STDDISPLAY_COPY_KEYED)) {
        for (int32_t row = 0; row < r.height; row++, d += dstStep, s += srcStep) memcpy(d, s, rowBytes);
        return 1;
    }
    // The key is the source record's, in the source's own pixel format. It is cut to the pixel
    // width below, so an 8-bit copy compares just the low byte of the stored value.
    const uint32_t key = src->colorKey;
    for (int32_t row = 0; row < r.height; row++, d += dstStep, s += srcStep) {
        switch (bpp) {
        case 8: keyedRow<uint8_t>(d, s, r.width, uint8_t(key)); break;
        case 16: keyedRow<uint16_t>(d, s, r.width, uint16_t(key)); break;
        default: keyedRow<uint32_t>(d, s, r.width, key); break;
        }
    }
    return 1;
}

}  // namespace

// ---- creation and release ----------------------------------------------------

tVBuffer *stdDisplay_VBufferNew(const tRasterInfo *pRasterInfo, int bDDraw, int bVideoMemory,
                                const uint8_t *pPalette) {
    // Returns a buffer the caller releases with stdDisplay_VBufferFree, or null after undoing
    // whatever had been built. Width, height and colour format are taken from pRasterInfo; pitch,
    // pixelPitch and size are worked out again and the caller's values for them are ignored.
    VB_ASSERT(pRasterInfo != nullptr, "pRasterInfo!=((void *)0)");
    if (!pRasterInfo) return nullptr;
    VB_ASSERT((pRasterInfo->colorInfo.bpp % 8) == 0, "(pRasterInfo->colorInfo.bpp % 8) == 0");

    // The geometry may come from a file: refuse what cannot be a picture.
    const int32_t width = pRasterInfo->width, height = pRasterInfo->height;
    const int32_t bpp = pRasterInfo->colorInfo.bpp;
    // The order of the tests matters: once width times bytes is known to fit 31 bits, multiplying
    // by the height cannot overflow 64 bits. Passing both limits also means that the plain int
    // products for pitch and size below cannot overflow. Zero width or height is accepted as an
    // empty picture.
    if (!validDepth(bpp) || width < 0 || height < 0 || int64_t(width) * (bpp / 8) > INT32_MAX ||
        int64_t(width) * height * (bpp / 8) > INT32_MAX) {
        VB_ERROR("Error: bad vbuffer geometry %dx%dx%d.\n", width, height, bpp);
        return nullptr;
    }

    auto *v = static_cast<tVBuffer *>(stdMemory_Malloc(sizeof(tVBuffer), __FILE__, __LINE__));
    if (!v) {
        VB_ERROR("Error allocating vbuffer.\n");
        return nullptr;
    }
    // The zeroed record is what lets a failure further down call stdDisplay_VBufferFree: handles
    // not yet created are null and are skipped.
    memset(v, 0, sizeof *v);
    // Just the pointer is kept. The buffer does not copy the palette and does not free it on
    // release, so its lifetime stays the caller's concern.
    v->pPalette = pPalette;
    v->pPixels = nullptr;
    v->lockCount = 0;
    v->rasterInfo = *pRasterInfo;
    v->colorKey = 0;
    tRasterInfo &r = v->rasterInfo;
    // Rows are packed without padding at first. A 16-bit picture of 320x200 gets pitch 640,
    // pixelPitch 320 and size 128000. A surface replaces the first two with its own values later.
    r.pitch = width * (bpp / 8);
    r.pixelPitch = r.pitch / (bpp / 8);
    r.size = width * height * (bpp / 8);

    // A request for a surface falls back to plain memory when the display is not a DirectDraw
    // device, so callers must look at the type of the result instead of assuming the kind they
    // asked for.
    if (!(bDDraw && stdDisplay_IsDDrawDevice())) {
        v->type = STDDISPLAY_VBUFFER_RAW;
        v->bVideoMemory = 0;
        // The block always holds pitch x height bytes (one byte for an empty picture).
        v->pPixels = static_cast<uint8_t *>(stdMemory_Malloc(size_t(std::max(r.size, 1)), __FILE__, __LINE__));
        if (!v->pPixels) {
            stdMemory_Free(v);
            return nullptr;
        }
        // A raw buffer starts with a count of 1 because its pixels are reachable from the start.
        // Surface buffers start at 0, which is what the copiers demand of them.
        v->lockCount = 1;
        return v;
    }

    // A surface of the buffer's own format: a software copy relies on the
    // surface holding exactly the pixels the record describes.
    v->type = STDDISPLAY_VBUFFER_DDRAW;
    // Set from the surface's real capabilities once it exists, not from the request. The surface
    // copy relies on it when it picks its blit call.
    v->bVideoMemory = 0;
    tSurfaceInfo &s = v->surface;
    portSurfaceDesc &d = s.ddsd;
    memset(&d, 0, sizeof d);
    d.size = kPortSurfaceDescSize;
    d.flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    // Without the system memory flag the service is left to decide the placement, so asking for
    // video memory is a wish and not a guarantee.
    d.caps.caps = DDSCAPS_OFFSCREENPLAIN | (bVideoMemory ? 0u : uint32_t(DDSCAPS_SYSTEMMEMORY));
    d.height = uint32_t(r.height);
    d.width = uint32_t(r.width);
    d.pixelFormat = pixelFormatOf(r.colorInfo);
    int32_t result = lpDD ? portDD_CreateSurface(lpDD, &d, &s.lpDDSurface) : DDERR_INVALIDOBJECT;
    // No surface exists at this point, so freeing the record alone is enough. The failures after
    // this one go through stdDisplay_VBufferFree, which releases the surface and palette as well.
    if (result != DD_OK) {
        VB_ERROR("Error %s when creating a DirectDraw vbuffer surface.\n", ddName(result));
        s.lpDDSurface = nullptr;
        stdMemory_Free(v);
        return nullptr;
    }
    // The request is cleared and the descriptor read back from the surface, because the pitch and
    // final capabilities are known only after creation.
    memset(&d, 0, sizeof d);
    d.size = kPortSurfaceDescSize;
    result = portSurface_GetSurfaceDesc(s.lpDDSurface, &d);
    if (result != DD_OK) {
        VB_ERROR("Error %s when getting desc of surface.\n", ddName(result));
        stdDisplay_VBufferFree(v);
        return nullptr;
    }
    if (d.caps.caps & DDSCAPS_VIDEOMEMORY) v->bVideoMemory = 1;
    // The surface may pad its rows, so both row steps must follow its pitch. At 16 bits, a width
    // of 100 needs 200 bytes, but a pitch of 256 gives a pixelPitch of 128.
    r.pitch = d.pitch;
    r.pixelPitch = d.pitch / (bpp / 8);

    if (!pPalette) {
        s.lpDDPalette = nullptr;
        return v;
    }
    // Entries 0 and 255 are read-only black and white; the rest from the palette.
    portPaletteEntry entries[256];
    for (int i = 0; i < 256; i++) {
        if (i == 0 || i == 255) {
            const uint8_t level = i ? 255 : 0;
            entries[i] = {level, level, level, PORT_PALENTRY_READONLY};
        } else {
            entries[i] = {pPalette[3 * i], pPalette[3 * i + 1], pPalette[3 * i + 2], PORT_PALENTRY_RESERVED};
        }
    }
    // The palette handle is stored in the record before it is attached to the surface, so if
    // attaching fails the release below finds both handles.
    result = portDD_CreatePalette(lpDD, DDPCAPS_8BIT | DDPCAPS_INITIALIZE, entries, &s.lpDDPalette);
    if (result != DD_OK) {
        VB_ERROR("Error %s when creating a DirectDraw palette.\n", ddName(result));
        s.lpDDPalette = nullptr;
        stdDisplay_VBufferFree(v);
        return nullptr;
    }
    result = portSurface_SetPalette(s.lpDDSurface, s.lpDDPalette);
    if (result != DD_OK) {
        VB_ERROR("Error %s when setting a DirectDraw palette.\n", ddName(result));
        stdDisplay_VBufferFree(v);
        return nullptr;
    }
    return v;
}

// Releases what the record holds and leaves the record itself allocated, for records that are not
// freed through stdDisplay_VBufferFree. Raw and compressed buffers share the second path, since
// both keep their block in pPixels. The pointers are nulled, so a second call releases nothing
// more.
void stdDisplay_VBufferFreeEntry(tVBuffer *pVBuffer) {
    VB_ASSERT(pVBuffer != nullptr, "pVBuffer!=((void *)0)");
    if (!pVBuffer) return;
    // A surface buffer's pPixels came from a lock and belongs to the surface, so it must not reach
    // stdMemory_Free.
    if (pVBuffer->type == STDDISPLAY_VBUFFER_DDRAW) {
        tSurfaceInfo &s = pVBuffer->surface;
        if (s.lpDDSurface) portSurface_Release(s.lpDDSurface);
        if (s.lpDDPalette) portPalette_Release(s.lpDDPalette);
        s.lpDDSurface = nullptr;
        s.lpDDPalette = nullptr;
        return;
    }
    if (pVBuffer->pPixels) stdMemory_Free(pVBuffer->pPixels);
    pVBuffer->pPixels = nullptr;
}

// The contents go first, because the handles and the block pointer are read from the record that
// is then freed. The caller's pointer is dead afterwards.
void stdDisplay_VBufferFree(tVBuffer *pVBuffer) {
    VB_ASSERT(pVBuffer != nullptr, "pVBuffer!=((void *)0)");
    if (!pVBuffer) return;
    stdDisplay_VBufferFreeEntry(pVBuffer);
    stdMemory_Free(pVBuffer);
}

// ---- surface primitives ------------------------------------------------------------

uint8_t *DirectDraw_LockSurfacePointer(tSurfaceInfo *pSurfaceInfo) {
    if (!pSurfaceInfo) return nullptr;
    int32_t result = DD_OK;
    // Up to kMaxRestores restores are made, so the call is attempted at most nine times. A restore
    // that fails ends the loop at once, and its code is the one reported.
    for (int restores = 0;; restores++) {
        portSurfaceDesc desc;
        // Prepared afresh on every turn, so nothing written by a failed attempt is carried into
        // the next one.
        memset(&desc, 0, sizeof desc);
        desc.size = kPortSurfaceDescSize;
        result = portSurface_Lock(pSurfaceInfo->lpDDSurface, nullptr, &desc, DDLOCK_WAIT);
        if (result == DD_OK) {
            // The stored descriptor is replaced on success alone. Later geometry checks and fills
            // read the surface's size, pitch and capabilities from it.
            pSurfaceInfo->ddsd = desc;
            return static_cast<uint8_t *>(desc.surface);
        }
        if (result != DDERR_SURFACELOST || restores == kMaxRestores) break;
        result = restoreSurface(pSurfaceInfo);
        if (result != DD_OK) break;
    }
    VB_ERROR("Error %s when locking the DD buffer.\n", ddName(result));
    return nullptr;
}

// Counterpart of DirectDraw_LockSurfacePointer, with the same bounded restore and retry. It leaves
// lock counting to stdDisplay_VBufferUnlock, so calling it directly puts the buffer's count out of
// step.
int DirectDraw_UnlockSurfacePointer(tSurfaceInfo *pSurfaceInfo) {
    if (!pSurfaceInfo) return 0;
    int32_t result = DD_OK;
    for (int restores = 0;; restores++) {
        result = portSurface_Unlock(pSurfaceInfo->lpDDSurface, nullptr);
        if (result == DD_OK) return 1;
        if (result != DDERR_SURFACELOST || restores == kMaxRestores) break;
        result = restoreSurface(pSurfaceInfo);
        if (result != DD_OK) break;
    }
    VB_ERROR("Error %s when unlocking the display buffer surface.\n", ddName(result));
    return 0;
}

int DirectDraw_Fill(tSurfaceInfo *pSurfaceInfo, uint32_t color, const tRect *pRect) {
    if (!pSurfaceInfo) return 0;
    // An explicit rectangle with a zero side returns 0, while one that lies wholly off the surface
    // returns 1 further down. A null rectangle means the whole surface.
    if (pRect && (pRect->width == 0 || pRect->height == 0)) return 0;
    const int64_t surfW = pSurfaceInfo->ddsd.width, surfH = pSurfaceInfo->ddsd.height;
    portSurfaceRect rect{0, 0, int32_t(surfW), int32_t(surfH)};
    if (pRect) {
        // Clipped to the surface, as a raw buffer's fill is.
        if (pRect->width < 0 || pRect->height < 0) return 0;
        const int64_t left = std::max<int64_t>(pRect->x, 0), top = std::max<int64_t>(pRect->y, 0);
        // Right and bottom are exclusive edges, computed in 64 bits so that a large x plus width
        // cannot wrap. On a surface 640 wide, x = 600 with width 100 gives left 600 and right 640,
        // which fills 40 columns.
        const int64_t right = std::min(int64_t(pRect->x) + pRect->width, surfW);
        const int64_t bottom = std::min(int64_t(pRect->y) + pRect->height, surfH);
        if (left >= right || top >= bottom) return 1;
        rect = {int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
    }
    portBltFx fx{};
    fx.size = kPortBltFxSize;
    fx.fillColor = color;
    int32_t result = DD_OK;
    // DDBLT_WAIT makes the service wait while the blitter is busy, so a lost surface is the one
    // condition that is retried here.
    for (int restores = 0;; restores++) {
        result = portSurface_Blt(pSurfaceInfo->lpDDSurface, &rect, nullptr, nullptr,
                                 DDBLT_COLORFILL | DDBLT_WAIT, &fx);
        if (result == DD_OK) return 1;
        if (result != DDERR_SURFACELOST || restores == kMaxRestores) break;
        result = restoreSurface(pSurfaceInfo);
        if (result != DD_OK) break;
    }
    VB_ERROR("Error %s when color filling the surface.\n", ddName(result));
    return 0;
}

// ---- locking -----------------------------------------------------------------

int stdDisplay_VBufferLock(tVBuffer *pVBuffer) {
    // Each successful lock needs one unlock. For raw memory that is pure counting; for a surface
    // it opens the pixels and refreshes the record. A compressed buffer reports success although
    // its pPixels holds packed bytes, so callers that want pixels must rule that type out
    // themselves.
    VB_ASSERT(pVBuffer != nullptr, "pVBuffer!=((void *)0)");
    if (!pVBuffer) return 0;
    switch (pVBuffer->type) {
    case STDDISPLAY_VBUFFER_RAW:
        pVBuffer->lockCount++;
        return 1;
    case STDDISPLAY_VBUFFER_DDRAW: {
        if (isModeXFront(pVBuffer)) return 0;
        uint8_t *pixels = DirectDraw_LockSurfacePointer(&pVBuffer->surface);
        if (!pixels) return 0;
        pVBuffer->pPixels = pixels;
        // The surface may come back with another pitch than at creation, so both steps are taken
        // again on each lock. Row addresses worked out before the lock must not be reused.
        pVBuffer->rasterInfo.pitch = pVBuffer->surface.ddsd.pitch;
        pVBuffer->rasterInfo.pixelPitch = pVBuffer->rasterInfo.pitch / bytesPerPixel(pVBuffer);
        pVBuffer->lockCount++;
        return 1;
    }
    case STDDISPLAY_VBUFFER_COMPRESSED: return 1;
    default: return 0;
    }
}

int stdDisplay_VBufferUnlock(tVBuffer *pVBuffer) {
    VB_ASSERT(pVBuffer != nullptr, "pVBuffer!=((void *)0)");
    if (!pVBuffer) return 0;
    switch (pVBuffer->type) {
    case STDDISPLAY_VBUFFER_RAW:
        if (pVBuffer->lockCount > 0) pVBuffer->lockCount--;
        return 1;
    case STDDISPLAY_VBUFFER_DDRAW: {
        if (pVBuffer->lockCount <= 0) return 1;  // nothing open, nothing to undo
        const int result = DirectDraw_UnlockSurfacePointer(&pVBuffer->surface);
        // The count drops only when the service has really unlocked. After a failure the buffer
        // still counts as locked, and the copiers refuse it until an unlock succeeds.
        if (result) pVBuffer->lockCount--;
        return result;
    }
    case STDDISPLAY_VBUFFER_COMPRESSED: return 1;
    default: return 0;
    }
}

// ---- memory fills ------------------------------------------------------------------

void stdMemsetw(void *pDest, uint16_t value, int count) {
    // The count is in 16-bit units, not bytes, so the caller must supply 2 * count bytes. Zero and
    // negative counts write nothing.
    if (count <= 0) return;
    auto *d = static_cast<uint8_t *>(pDest);
    // An even count is written as pairs: 6 values of 0x1234 become three stores of 0x12341234.
    // Both halves are equal, so byte order does not matter, and memcpy allows a destination that
    // is not aligned to four bytes.
    if ((count & 1) == 0) {
        const uint32_t pair = uint32_t(value) | (uint32_t(value) << 16);
        for (int i = 0; i < count / 2; i++) memcpy(d + size_t(i) * 4, &pair, 4);
        return;
    }
    for (int i = 0; i < count; i++) memcpy(d + size_t(i) * 2, &value, 2);
}

void stdMemsetd(void *pDest, uint32_t value, int count) {
    // The count is in 32-bit units; zero or less skips the loop entirely.
    auto *d = static_cast<uint8_t *>(pDest);
    for (int i = 0; i < count; i++) memcpy(d + size_t(i) * 4, &value, 4);
}

// ---- fills -------------------------------------------------------------------------

int stdDisplay_VBufferFill(tVBuffer *pVBuffer, uint32_t color, const tRect *pRect) {
    // The colour must already be in the buffer's pixel format, as its low 8 or 16 bits or all 32
    // are stored unchanged. Surfaces are passed to the blitter and need no lock, whereas raw
    // memory is filled here. A compressed buffer is left as it is and reported as success.
    VB_ASSERT(pVBuffer != nullptr, "pVBuffer!=((void *)0)");
    if (!pVBuffer) return 0;
    if (pVBuffer->type == STDDISPLAY_VBUFFER_COMPRESSED) return 1;
    if (pVBuffer->type == STDDISPLAY_VBUFFER_DDRAW) {
        if (isModeXFront(pVBuffer)) return 0;
        return DirectDraw_Fill(&pVBuffer->surface, color, pRect);
    }
    if (pVBuffer->type != STDDISPLAY_VBUFFER_RAW) return 0;

    tRasterInfo &r = pVBuffer->rasterInfo;
    if (r.colorInfo.bpp == 24) {
        VB_ASSERT(0, "0");
        return 1;
    }
    // Checked before either kind of fill, because the whole-picture path uses pitch * height as
    // its limit and the rectangle path builds addresses from the row steps.
    if (!pixelsReachable(pVBuffer)) {
        VB_ERROR("Error: vbuffer geometry %dx%d pitch %d cannot be filled.\n", r.width, r.height, r.pitch);
        return 0;
    }
    uint8_t *pixels = pVBuffer->pPixels;
    const int32_t bytes = r.colorInfo.bpp / 8;
    if (!pRect) {
        // The whole picture: `size` bytes, never more than the block holds.
        const int64_t size = std::clamp<int64_t>(r.size, 0, int64_t(r.pitch) * r.height);
        switch (bytes) {
        case 1: memset(pixels, int(color & 0xFF), size_t(size)); break;
        case 2: stdMemsetw(pixels, uint16_t(color), int(size / 2)); break;
        default: stdMemsetd(pixels, color, int(size / 4)); break;
        }
        return 1;
    }
    // Clipped to the picture.
    const int64_t left = std::max<int64_t>(pRect->x, 0), top = std::max<int64_t>(pRect->y, 0);
    // With x = -4 and width = 10, left becomes 0 and right 6, so 6 pixels per row are filled. A
    // zero or negative width leaves left >= right and counts as success with nothing written.
    const int64_t right = std::min(int64_t(pRect->x) + pRect->width, int64_t(r.width));
    const int64_t bottom = std::min(int64_t(pRect->y) + pRect->height, int64_t(r.height));
    if (left >= right || top >= bottom) return 1;
    const int count = int(right - left);
    for (int64_t y = top; y < bottom; y++) {
        // The 8-bit case steps by pitch and the wider ones by pixelPitch times the pixel size;
        // pixelsReachable has bounded both.
        switch (bytes) {
        case 1: memset(pixels + y * r.pitch + left, int(color & 0xFF), size_t(count)); break;
        case 2: stdMemsetw(pixels + (y * r.pixelPitch + left) * 2, uint16_t(color), count); break;
        default: stdMemsetd(pixels + (y * r.pixelPitch + left) * 4, color, count); break;
        }
    }
    return 1;
}

int stdDisplay_VBufferFillWait(tVBuffer *pVBuffer, uint32_t color, const tRect *pRect) {
    // The fill's own result is dropped, so the return value speaks of the wait alone. The wait
    // asks the front page's surface, not the buffer just filled, and without a DirectDraw front
    // page there is nothing to wait for.
    stdDisplay_VBufferFill(pVBuffer, color, pRect);
    if (!stdDisplay_IsDDrawDevice() || !pFrontInfo || !pFrontInfo->lpDDSurface) return 1;
    int restores = 0;
    for (;;) {
        int32_t result = portSurface_GetBltStatus(pFrontInfo->lpDDSurface, DDGBS_ISBLTDONE);
        if (result == DD_OK) return 1;
        // Polls again at once without sleeping. These turns do not count as restores, so the loop
        // lasts as long as the service reports that it is still drawing.
        if (result == DDERR_WASSTILLDRAWING) continue;
        // The counter is compared and then raised, so eight losses are restored and the ninth
        // falls through to the error.
        if (result == DDERR_SURFACELOST && restores++ < kMaxRestores) {
            result = portSurface_Restore(pFrontInfo->lpDDSurface);
            if (result == DD_OK) continue;
        }
        VB_ERROR("Error %s when waiting for blt.\n", ddName(result));
        return 0;
    }
}

// ---- copies ------------------------------------------------------------------------

int stdDisplay_VBufferCopy(tVBuffer *pDst, tVBuffer *pSrc, int dx, int dy, const tRect *pRect, int flags) {
    // Picks the copier from the two types and returns 1 on every path, including null buffers and
    // refused copies. A caller that has to know whether pixels moved must call the matching
    // VBuffer_ function instead.
    VB_ASSERT(pDst != nullptr, "pDst!=((void *)0)");
    VB_ASSERT(pSrc != nullptr, "pSrc!=((void *)0)");
    if (!pDst || !pSrc) return 1;
    if (pDst->type == STDDISPLAY_VBUFFER_COMPRESSED || pSrc->type == STDDISPLAY_VBUFFER_COMPRESSED) {
        VB_ERROR("Error: a compressed vbuffer cannot be copied.\n");
        return 1;
    }
    if (pSrc->type == STDDISPLAY_VBUFFER_RAW) {
        if (pDst->type == STDDISPLAY_VBUFFER_RAW)
            VBuffer_RawToRaw(pDst, pSrc, dx, dy, pRect, flags);
        else
            VBuffer_RawToDDraw(pDst, pSrc, dx, dy, pRect, flags);
    } else if (pDst->type == STDDISPLAY_VBUFFER_DDRAW) {
        VBuffer_DDrawToDDraw(pDst, pSrc, dx, dy, pRect, flags);
    } else {
        VBuffer_DDrawToRaw(pDst, pSrc, dx, dy, pRect, flags);
    }
    return 1;
}

namespace {

// What every copier checks first: both buffers of the kinds it copies
// between; when it locks surfaces itself, none of them locked by the caller
// and a rectangle that is not empty; then the region clipped to both.
ClipResult startCopy(tVBuffer *pDst, tVBuffer *pSrc, int32_t dstType, int32_t srcType, int dx, int dy,
                     const tRect *pRect, CopyRegion *region) {
    // The types are compared with what the copier expects, so calling a copier directly with the
    // wrong kind of buffer is a plain rejection.
    if (!pDst || !pSrc || pDst->type != dstType || pSrc->type != srcType) return kClipRejected;
    const bool locksSurfaces = dstType == STDDISPLAY_VBUFFER_DDRAW || srcType == STDDISPLAY_VBUFFER_DDRAW;
    if (locksSurfaces) {
        // The copiers lock and unlock surfaces themselves, or hand them to the blitter, and a
        // surface the caller still holds open would get in the way of both. Raw buffers normally
        // have a count of 1, so theirs is not examined.
        if ((dstType == STDDISPLAY_VBUFFER_DDRAW && pDst->lockCount != 0) ||
            (srcType == STDDISPLAY_VBUFFER_DDRAW && pSrc->lockCount != 0))
            return kClipRejected;
        // A raw-to-raw copy skips this test and lets clipCopy judge the empty rectangle.
        if (pRect && (pRect->width == 0 || pRect->height == 0)) return kClipRejected;
    }
    return clipCopy(pDst, pSrc, dx, dy, pRect, region);
}

}  // namespace

int VBuffer_RawToRaw(tVBuffer *pDst, tVBuffer *pSrc, int dx, int dy, const tRect *pRect, int flags) {
    CopyRegion region;
    switch (startCopy(pDst, pSrc, STDDISPLAY_VBUFFER_RAW, STDDISPLAY_VBUFFER_RAW, dx, dy, pRect, &region)) {
    case kClipRejected: return 0;
    case kClipNothing: return 1;
    case kClipCopy: break;
    }
    // No lock is taken, as both blocks are plain memory. This is the one caller that allows 24-bit
    // pixels.
    return copyPixels(pDst, pSrc, region, flags, true);
}

int VBuffer_RawToDDraw(tVBuffer *pDst, tVBuffer *pSrc, int dx, int dy, const tRect *pRect, int flags) {
    CopyRegion region;
    switch (startCopy(pDst, pSrc, STDDISPLAY_VBUFFER_DDRAW, STDDISPLAY_VBUFFER_RAW, dx, dy, pRect, &region)) {
    case kClipRejected: return 0;
    case kClipNothing: return 1;
    case kClipCopy: break;
    }
    // Clipping is finished before this point, so the early returns above leave no surface locked.
    // From here on, every path must reach the unlock.
    if (!stdDisplay_VBufferLock(pDst)) return 0;
    const int result = copyPixels(pDst, pSrc, region, flags, false);
    stdDisplay_VBufferUnlock(pDst);
    return result;
}

int VBuffer_DDrawToRaw(tVBuffer *pDst, tVBuffer *pSrc, int dx, int dy, const tRect *pRect, int flags) {
    CopyRegion region;
    switch (startCopy(pDst, pSrc, STDDISPLAY_VBUFFER_RAW, STDDISPLAY_VBUFFER_DDRAW, dx, dy, pRect, &region)) {
    case kClipRejected: return 0;
    case kClipNothing: return 1;
    case kClipCopy: break;
    }
    // The source is the surface in this direction, so it is locked for reading, and its stored
    // pitch is refreshed before copyPixels checks it.
    if (!stdDisplay_VBufferLock(pSrc)) return 0;
    const int result = copyPixels(pDst, pSrc, region, flags, false);
    stdDisplay_VBufferUnlock(pSrc);
    return result;
}

int VBuffer_DDrawToDDraw(tVBuffer *pDst, tVBuffer *pSrc, int dx, int dy, const tRect *pRect, int flags) {
    // Clipped as the software copies are, so that a copy gives the same
    // picture whichever kinds the two buffers are.
    CopyRegion region;
    switch (startCopy(pDst, pSrc, STDDISPLAY_VBUFFER_DDRAW, STDDISPLAY_VBUFFER_DDRAW, dx, dy, pRect, &region)) {
    case kClipRejected: return 0;
    case kClipNothing: return 1;
    case kClipCopy: break;
    }
    // The service's rectangles have exclusive right and bottom edges, so corner plus extent is
    // right without subtracting 1. A region 32 wide at sx = 8 covers columns 8 to 39 and has right
    // = 40.
    const portSurfaceRect srcRect{region.sx, region.sy, region.sx + region.width, region.sy + region.height};
    const portSurfaceRect dstRect{region.dx, region.dy, region.dx + region.width, region.dy + region.height};
    const bool keyed = flags & STDDISPLAY_COPY_KEYED;
    portBltFx fx{};
    fx.size = kPortBltFxSize;
    int32_t result = DD_OK;
    for (int restores = 0;; restores++) {
        // BltFast is used when both surfaces are in video memory, and it needs just the
        // destination's corner. Any other placement goes through Blt with both rectangles, which
        // are equal in size, so nothing is stretched. Either way a keyed copy uses the key
        // attached to the source surface by stdDisplay_VBufferSetColorKey.
        if (pDst->bVideoMemory && pSrc->bVideoMemory)
            result = portSurface_BltFast(pDst->surface.lpDDSurface, region.dx, region.dy, pSrc->surface.lpDDSurface,
                                         &srcRect, DDBLTFAST_WAIT | (keyed ? uint32_t(DDBLTFAST_SRCCOLORKEY) : 0u));
        else
            result = portSurface_Blt(pDst->surface.lpDDSurface, &dstRect, pSrc->surface.lpDDSurface, &srcRect,
                                     DDBLT_WAIT | (keyed ? uint32_t(DDBLT_KEYSRC) : 0u), &fx);
        if (result == DD_OK) return 1;
        if (result != DDERR_SURFACELOST || restores == kMaxRestores) break;
        int32_t restored = DD_OK;
        // Either surface may be the lost one, so each is asked and restored separately. The source
        // is looked at only if the destination is in order, so the first failure is the one
        // reported.
        if (portSurface_IsLost(pDst->surface.lpDDSurface)) restored = restoreSurface(&pDst->surface);
        if (restored == DD_OK && portSurface_IsLost(pSrc->surface.lpDDSurface))
            restored = restoreSurface(&pSrc->surface);
        if (restored != DD_OK) {
            VB_ERROR("Error %s when restoring surface.\n", ddName(restored));
            return 0;
        }
    }
    VB_ERROR("Error %s when copying a surface.\n", ddName(result));
    return 0;
}

int stdDisplay_VBufferSetColorKey(tVBuffer *pVBuffer, uint32_t key) {
    VB_ASSERT(pVBuffer != nullptr, "pVBuffer!=((void *)0)");
    if (!pVBuffer) return 1;
    // Kept in the record for every kind: the software copies out of a
    // surface read it there.
    pVBuffer->colorKey = key;
    if (pVBuffer->type == STDDISPLAY_VBUFFER_DDRAW && pVBuffer->surface.lpDDSurface) {
        // Low and high bounds are the same, so exactly one pixel value is transparent. That
        // matches the equality test of the software copies.
        const portColorKey range{key, key};
        const int32_t result = portSurface_SetColorKey(pVBuffer->surface.lpDDSurface, DDCKEY_SRCBLT, &range);
        // A refusal by the service is reported, but the record keeps the new key and the function
        // still returns 1.
        if (result != DD_OK) VB_ERROR("Error %s when setting a color key.\n", ddName(result));
    }
    return 1;
}

// ---- compression ---------------------------------------------------------------

void stdDisplay_VBufferCompress(tVBuffer *pSrc) {
    // On success the raw block is replaced by a smaller packed one and the type changes. In every
    // other case the buffer stays raw with its pixels unchanged, so callers must look at the type
    // to learn what happened.
    VB_ASSERT(pSrc != nullptr, "pSrc!=((void *)0)");
    if (!pSrc || pSrc->type == STDDISPLAY_VBUFFER_COMPRESSED) return;
    VB_ASSERT(!pSrc->bVideoMemory, "!pSrc->bVideoMemory");
    VB_ASSERT(pSrc->type == STDDISPLAY_VBUFFER_RAW, "pSrc->type == STDDISPLAY_VBUFFER_RAW");
    // Only memory the buffer owns can be replaced by its compressed form.
    if (pSrc->type != STDDISPLAY_VBUFFER_RAW || pSrc->bVideoMemory) return;
    VB_STATUS_DIRECT("stdDisplay_VBufferCompress: Compressing.\n");
    const int32_t size = pSrc->rasterInfo.size;
    if (size <= 0 || !pSrc->pPixels) {
        VB_STATUS_DIRECT("stdDisplay_VBufferCompress: No compression performed.\n");
        return;
    }
    // The work block is as large as the raw picture, because a packed form that is not smaller
    // would be discarded anyway.
    auto *work = static_cast<uint8_t *>(stdMemory_Malloc(size_t(size), __FILE__, __LINE__));
    if (!work) {
        VB_STATUS_DIRECT("stdDisplay_VBufferCompress could not allocate temp buffer\n");
        return;
    }
    const size_t packed = LzssCompress(work, pSrc->pPixels, size_t(size));
    // The packed form must be strictly smaller to be kept. A picture of 64000 bytes that packs to
    // 20000 is replaced; one that packs to 64000 stays raw.
    if (packed < size_t(size) && packed > 0) {
        // Give the unused end of the work block back.
        if (void *smaller = stdMemory_Realloc(work, packed, __FILE__, __LINE__)) work = static_cast<uint8_t *>(smaller);
        // The raw pixels are freed only now that the packed copy is complete. From here size means
        // packed bytes, while width, height and pitch stay as they were, because decompression
        // works out the picture's extent from them.
        stdMemory_Free(pSrc->pPixels);
        pSrc->type = STDDISPLAY_VBUFFER_COMPRESSED;
        pSrc->rasterInfo.size = int32_t(packed);
        pSrc->pPixels = work;
        return;
    }
    VB_STATUS_DIRECT("stdDisplay_VBufferCompress: No compression performed.\n");
    stdMemory_Free(work);
}

namespace {

// pitch x height of a buffer, or -1 when that is no size.
int64_t pictureBytes(const tVBuffer *b) {
    // The product of two 32-bit values fits 64 bits, so it can be compared with the limit without
    // wrapping. An empty picture gives 0, which is distinct from the -1 for impossible geometry.
    const int64_t pitch = b->rasterInfo.pitch, height = b->rasterInfo.height;
    if (pitch < 0 || height < 0 || pitch * height > INT32_MAX) return -1;
    return pitch * height;
}

}  // namespace

void stdDisplay_VBufferDeCompress(tVBuffer *pSrc) {
    VB_ASSERT(pSrc != nullptr, "pSrc!=((void *)0)");
    if (!pSrc || pSrc->type != STDDISPLAY_VBUFFER_COMPRESSED) return;
    VB_ASSERT(!pSrc->bVideoMemory, "!pSrc->bVideoMemory");
    // The unpacked extent comes from pitch and height, since the size field holds the packed
    // length while the buffer is compressed.
    const int64_t expected = pictureBytes(pSrc);
    uint8_t *block = expected < 0 ? nullptr
                                  : static_cast<uint8_t *>(stdMemory_Malloc(size_t(std::max<int64_t>(expected, 1)),
                                                                             __FILE__, __LINE__));
    // Impossible geometry and a failed allocation end the same way: the buffer stays compressed
    // and its data is kept. Even an empty picture asks for one byte, so null here means failure.
    if (!block) {
        VB_STATUS_DIRECT("stdDisplay_VBufferDeCompress could not allocate temp buffer.\n");
        return;
    }
    tLzssDecodeResult how{};
    // A missing block or a negative size is handed to the decoder as zero input bytes.
    const size_t packed = pSrc->pPixels ? size_t(std::max(pSrc->rasterInfo.size, 0)) : 0;
    const size_t produced = LzssDecompress(block, pSrc->pPixels, packed, size_t(expected), &how);
    if (how.status != LZSS_OK) VB_STATUS_DIRECT("stdDisplay_VBufferDeCompress: damaged data.\n");
    if (produced != size_t(expected)) VB_STATUS_DIRECT("stdDisplay_VBufferDeCompress: size mismatch.\n");
    // The rest of a short picture is black rather than left over.
    memset(block + produced, 0, size_t(expected) - produced);
    // The packed block is the decoder's input, so it can go only after decoding. Type, size and
    // pointer then change together, and the record describes raw pixels again.
    if (pSrc->pPixels) stdMemory_Free(pSrc->pPixels);
    pSrc->type = STDDISPLAY_VBUFFER_RAW;
    pSrc->rasterInfo.size = int32_t(produced);
    pSrc->pPixels = block;
}

void stdDisplay_VBufferDeCompressTo(tVBuffer *pSrc, tVBuffer *pDest) {
    // Unpacks into a buffer the caller already has and leaves the source compressed, so one packed
    // picture can be drawn repeatedly. The bytes are written as one continuous run, so both
    // buffers need the same pitch for the rows to line up.
    VB_ASSERT(pSrc != nullptr, "pSrc!=((void *)0)");
    VB_ASSERT(pDest != nullptr, "pDest!=((void *)0)");
    if (!pSrc || !pDest) return;
    VB_ASSERT(!pSrc->bVideoMemory, "!pSrc->bVideoMemory");
    VB_ASSERT(pSrc->type == STDDISPLAY_VBUFFER_COMPRESSED, "pSrc->type == STDDISPLAY_VBUFFER_COMPRESSED");
    VB_ASSERT(pDest->type != STDDISPLAY_VBUFFER_COMPRESSED, "pDest->type != STDDISPLAY_VBUFFER_COMPRESSED");
    if (pSrc->type != STDDISPLAY_VBUFFER_COMPRESSED || pDest->type == STDDISPLAY_VBUFFER_COMPRESSED) return;
    // The lock comes before the room is measured, because locking a surface sets the pitch that
    // pictureBytes reads.
    if (!stdDisplay_VBufferLock(pDest)) return;
    const int64_t expected = pictureBytes(pSrc);
    const int64_t room = pictureBytes(pDest);
    if (pDest->pPixels && expected >= 0 && room >= 0) {
        // Never beyond what the destination holds, whatever the source claims.
        const size_t packed = pSrc->pPixels ? size_t(std::max(pSrc->rasterInfo.size, 0)) : 0;
        tLzssDecodeResult how{};
        const size_t produced = LzssDecompress(pDest->pPixels, pSrc->pPixels, packed,
                                               size_t(std::min(expected, room)), &how);
        if (how.status != LZSS_OK) VB_STATUS_DIRECT("stdDisplay_VBufferDeCompress: damaged data.\n");
        if (produced != size_t(expected)) VB_STATUS_DIRECT("stdDisplay_VBufferDeCompress: size mismatch.\n");
    } else {
        VB_STATUS_DIRECT("stdDisplay_VBufferDeCompress: size mismatch.\n");
    }
    stdDisplay_VBufferUnlock(pDest);
}

// ---- pixel formats ---------------------------------------------------------------

namespace {

// Incremented at every row conversion; picks the dither row.
uint32_t rowCounter;

// The 4x4 ordered-dither matrix, each entry n as n x 4096 + 31: rows by the
// row counter, columns by the pixels still to convert.
constexpr uint32_t kDither[4][4] = {
    {31, 49183, 12319, 61471},
    {32799, 16415, 45087, 28703},
    {8223, 57375, 4127, 53279},
    {40991, 24607, 36895, 20511},
};

// 16.16 scale from a component of `srcBits` to one of `dstBits`.
uint32_t componentScale(int32_t dstBits, int32_t srcBits) {
    // Going from 8 bits to 5 gives 31 / 255 * 65536, cut to 7967. Both widths must be at least 1,
    // or the source's maximum would be 0 and the division meaningless; componentsUsable checks
    // that first.
    const double value = double((1u << dstBits) - 1) * (1.0 / double((1u << srcBits) - 1)) * 65536.0;
    return uint32_t(value);
}

// Formats whose components the row converter can take apart and build.
bool componentsUsable(const tColorInfo &c) {
    // The lower bound of 1 protects the division in componentScale, and the upper limits keep the
    // shifts by bit count and position within 32 bits.
    auto ok = [](int32_t bits, int32_t shift) { return bits >= 1 && bits <= 16 && shift >= 0 && shift + bits <= 32; };
    return ok(c.redBPP, c.redPosShift) && ok(c.greenBPP, c.greenPosShift) && ok(c.blueBPP, c.bluePosShift);
}

// These two pairs are the ones stdColor_ColorConvertOneRow has a loop for, so a new loop there
// needs its pair added here.
bool conversionHandled(int32_t dstBpp, int32_t srcBpp) { return dstBpp == 16 && (srcBpp == 24 || srcBpp == 16); }

// Keeps the low 16 bits and copies them bytewise, so the destination need not be aligned.
void store16(uint8_t *p, uint32_t v) {
    const uint16_t u = uint16_t(v);
    memcpy(p, &u, 2);
}

}  // namespace

uint32_t stdColor_GetRowCounter(void) { return rowCounter; }
// The counter is raised before it is used, so after setting 3 the next row runs with 4 and takes
// dither row 0. Setting the same value before a picture makes its dithering repeatable.
void stdColor_SetRowCounter(uint32_t value) { rowCounter = value; }

void stdColor_ColorConvertOneRow(uint8_t *pDestRow, const tColorInfo *pDestFormat, const uint8_t *pSrcRow,
                                 const tColorInfo *pSrcFormat, int n) {
    // Raised even when the call then returns without converting, so every call moves the dither
    // pattern on by one row. Unsigned wrap-around keeps the cycle of four intact.
    rowCounter++;
    if (!pDestRow || !pSrcRow || !pDestFormat || !pSrcFormat || n <= 0) return;
    const tColorInfo &dst = *pDestFormat;
    const tColorInfo &src = *pSrcFormat;
    if (!componentsUsable(dst) || !componentsUsable(src)) return;
    const uint64_t scaleR = componentScale(dst.redBPP, src.redBPP);
    const uint64_t scaleG = componentScale(dst.greenBPP, src.greenBPP);
    const uint64_t scaleB = componentScale(dst.blueBPP, src.blueBPP);

    if (src.bpp == 24 && dst.bpp == 16) {
        const uint32_t *dither = kDither[rowCounter % 4];
        for (int i = 0; i < n; i++) {
            // The column counts down with the pixels left: a row of 4 uses columns 0, 3, 2, 1, and
            // the last pixel of any row uses column 1.
            const uint64_t d = dither[(n - i) % 4];
            const uint8_t *s = pSrcRow + size_t(i) * 3;
            // The dither value decides whether the fraction rounds up. For 100 going from 8 bits
            // to 5, 100 * 7967 is 796700: adding 31 gives 12, adding 61471 gives 13. The 31 in
            // every entry makes up for the cut-off scale, as 255 * 7967 + 31 is exactly 31 *
            // 65536. The largest entry still leaves 255 at 31, so no carry reaches the
            // neighbouring field.
            const uint64_t out = (((s[0] * scaleR + d) >> 16) << dst.redPosShift) |
                                 (((s[1] * scaleG + d) >> 16) << dst.greenPosShift) | ((s[2] * scaleB + d) >> 16);
            store16(pDestRow + size_t(i) * 2, uint32_t(out));
        }
        return;
    }
    if (src.bpp == 16 && dst.bpp == 16) {
        // This path masks each field out, scales it and drops the fraction without dithering. Each
        // pixel is read completely before it is written at the same offset, which is what allows
        // source and destination to be the same row.
        const uint32_t maskR = (1u << src.redBPP) - 1, maskG = (1u << src.greenBPP) - 1;
        const uint32_t maskB = (1u << src.blueBPP) - 1;
        for (int i = 0; i < n; i++) {
            uint16_t v;
            memcpy(&v, pSrcRow + size_t(i) * 2, 2);
            const uint64_t red = (v >> src.redPosShift) & maskR;
            const uint64_t green = (v >> src.greenPosShift) & maskG;
            const uint64_t blue = v & maskB;
            const uint64_t out = (((scaleR * red) >> 16) << dst.redPosShift) |
                                 (((scaleG * green) >> 16) << dst.greenPosShift) | ((scaleB * blue) >> 16);
            store16(pDestRow + size_t(i) * 2, uint32_t(out));
        }
    }
}

uint32_t stdColor_ColorConvertOnePixel(const tColorInfo *pDestFormat, uint32_t srcPixel, const tColorInfo *pSrcFormat) {
    // The pixel is laid out as bytes, lowest first, and sent through the row converter as a row of
    // one. That also advances the shared row counter. A pair of formats the converter does not
    // handle gives 0.
    const uint8_t bytes[4] = {uint8_t(srcPixel), uint8_t(srcPixel >> 8), uint8_t(srcPixel >> 16),
                              uint8_t(srcPixel >> 24)};
    uint8_t out[4] = {0, 0, 0, 0};
    stdColor_ColorConvertOneRow(out, pDestFormat, bytes, pSrcFormat, 1);
    return uint32_t(out[0]) | (uint32_t(out[1]) << 8);
}

tVBuffer *stdDisplay_VBufferConvertColorFormat(const tColorInfo *pDesiredColorFormat, tVBuffer *pSrc) {
    // Takes over the source on success: the result is either pSrc itself or a new raw buffer, in
    // which case pSrc has been freed. Callers must go on with the returned pointer alone. On null
    // the source still exists and still belongs to the caller.
    VB_ASSERT(pSrc != nullptr, "pSrc != ((void *)0)");
    if (!pSrc || !pDesiredColorFormat) return nullptr;
    const tColorInfo *pSrcColorFormat = &pSrc->rasterInfo.colorInfo;
    // Equal formats, or two paletted ones, need no work, and the same pointer comes back with its
    // lock count unchanged.
    if (memcmp(pDesiredColorFormat, pSrcColorFormat, sizeof(tColorInfo)) == 0) return pSrc;
    if (pDesiredColorFormat->colorMode == STDCOLOR_PAL && pSrcColorFormat->colorMode == STDCOLOR_PAL) return pSrc;

    VB_ASSERT(pSrc->rasterInfo.colorInfo.colorMode != STDCOLOR_PAL,
              "pSrc->rasterInfo.colorInfo.colorMode != STDCOLOR_PAL");
    VB_ASSERT(pDesiredColorFormat->colorMode != STDCOLOR_PAL, "pDesiredColorFormat->colorMode != STDCOLOR_PAL");
    VB_ASSERT(pSrcColorFormat->redBPP != 0, "pSrcColorFormat->redBPP != 0");
    VB_ASSERT(pSrcColorFormat->greenBPP != 0, "pSrcColorFormat->greenBPP != 0");
    VB_ASSERT(pSrcColorFormat->blueBPP != 0, "pSrcColorFormat->blueBPP != 0");
    VB_ASSERT(pDesiredColorFormat->redBPP != 0, "pDesiredColorFormat->redBPP != 0");
    VB_ASSERT(pDesiredColorFormat->greenBPP != 0, "pDesiredColorFormat->greenBPP != 0");
    VB_ASSERT(pDesiredColorFormat->blueBPP != 0, "pDesiredColorFormat->blueBPP != 0");
    VB_ASSERT(pSrcColorFormat->redPosShift != 0 || pSrcColorFormat->greenPosShift != 0 ||
                  pSrcColorFormat->bluePosShift != 0,
              "pSrcColorFormat->redPosShift != 0 || pSrcColorFormat->greenPosShift != 0 || "
              "pSrcColorFormat->bluePosShift != 0");
    VB_ASSERT(pDesiredColorFormat->redPosShift != 0 || pDesiredColorFormat->greenPosShift != 0 ||
                  pDesiredColorFormat->bluePosShift != 0,
              "pDesiredColorFormat->redPosShift != 0 || pDesiredColorFormat->greenPosShift != 0 || "
              "pDesiredColorFormat->bluePosShift != 0");

    // What the row converter cannot build would leave the picture undefined:
    // refuse it and keep the source as it is.
    const tColorInfo srcFormat = *pSrcColorFormat;
    // Both formats are copied by value because the source's record is overwritten or freed before
    // the function ends, and the conversion of the colour key still needs them.
    const tColorInfo desired = *pDesiredColorFormat;
    if (srcFormat.colorMode == STDCOLOR_PAL || desired.colorMode == STDCOLOR_PAL ||
        !componentsUsable(srcFormat) || !componentsUsable(desired) || !conversionHandled(desired.bpp, srcFormat.bpp)) {
        VB_ERROR("Error: no conversion from %d-bit to %d-bit pixels.\n", srcFormat.bpp, desired.bpp);
        return nullptr;
    }
    if (pSrc->type == STDDISPLAY_VBUFFER_COMPRESSED) {
        VB_ERROR("Error: a compressed vbuffer cannot be converted.\n");
        return nullptr;
    }

    tVBuffer *pDest = pSrc;
    // Pixels of equal size are converted in place. A change from 24 to 16 bits needs a new block,
    // whose pitch stdDisplay_VBufferNew works out from the new depth.
    if (desired.bpp != srcFormat.bpp) {
        tRasterInfo info = pSrc->rasterInfo;
        info.colorInfo = desired;
        pDest = stdDisplay_VBufferNew(&info, 0, 0, nullptr);
        if (!pDest) {
            VB_ERROR("Unable to allocate memory for new tVBuffer");
            return nullptr;
        }
    }
    // The flags tell which locks are held, so each failure undoes just what was done. The
    // destination is freed only when it was made here, never when it is the source itself.
    auto giveUp = [&](bool srcLocked, bool destLocked) -> tVBuffer * {
        if (destLocked) stdDisplay_VBufferUnlock(pDest);
        if (srcLocked) stdDisplay_VBufferUnlock(pSrc);
        if (pDest != pSrc) stdDisplay_VBufferFree(pDest);
        VB_ERROR("Error: vbuffer cannot be converted.\n");
        return nullptr;
    };
    if (!stdDisplay_VBufferLock(pSrc)) return giveUp(false, false);
    if (!stdDisplay_VBufferLock(pDest)) return giveUp(true, false);
    VB_ASSERT(pSrc->pPixels != nullptr, "pSrc->pPixels != ((void *)0)");
    VB_ASSERT(pDest->pPixels != nullptr, "pDest->pPixels != ((void *)0)");
    // In place the record still describes the source format until the end.
    if (!pixelsReachable(pSrc) || (pDest != pSrc && !pixelsReachable(pDest))) return giveUp(true, true);

    // Limiting rows and columns to the smaller buffer keeps both sides inside their checked
    // geometry.
    const int32_t rows = std::min(pDest->rasterInfo.height, pSrc->rasterInfo.height);
    uint8_t *pDestRow = pDest->pPixels;
    const uint8_t *pSrcRow = pSrc->pPixels;
    for (int32_t r = 0; r < rows; r++) {
        pDestRow = pDest->pPixels + size_t(r) * size_t(pDest->rasterInfo.pitch);
        pSrcRow = pSrc->pPixels + size_t(r) * size_t(pSrc->rasterInfo.pitch);
        stdColor_ColorConvertOneRow(pDestRow, &desired, pSrcRow, &srcFormat,
                                    std::min(pDest->rasterInfo.width, pSrc->rasterInfo.width));
    }
    VB_ASSERT(pDestRow <= pDest->pPixels + pDest->rasterInfo.size,
              "pDestRow <= pDest->pPixels + pDest->rasterInfo.size");
    VB_ASSERT(pSrcRow <= pSrc->pPixels + pSrc->rasterInfo.size, "pSrcRow <= pSrc->pPixels + pSrc->rasterInfo.size");
    stdDisplay_VBufferUnlock(pDest);
    stdDisplay_VBufferUnlock(pSrc);

    // The key is converted as well, so it is expressed in the new pixel format. It is read from
    // the source here, before the source may be freed two lines down.
    pDest->colorKey = stdColor_ColorConvertOnePixel(&desired, pSrc->colorKey, &srcFormat);
    pDest->rasterInfo.colorInfo = desired;
    if (pDest != pSrc) stdDisplay_VBufferFree(pSrc);
    return pDest;
}

namespace {

// Two pixels per lookup: the pixel pair of every two indices, kept for the
// palette and format it was made from. A movie promotes every frame through
// the same palette, so the table is made once and pays for itself on the
// first large picture. Used from the display's one thread.
struct PairTable {
    // Stays false until the first table is complete, so the zeroed lookup is not mistaken for a
    // real palette.
    bool valid;
    uint16_t lookup[256];
    uint32_t pairs[65536];
};
// A single table is kept, 256 KB of pairs. Pictures that alternate between two palettes replace it
// each time a large one is promoted.
PairTable pairTable;

// The pair table for `lookup`, or null when making it would not pay for a
// picture of `pixels` pixels (or the host's byte order does not suit it).
const uint32_t *pairsFor(const uint16_t lookup[256], int64_t pixels) {
    if constexpr (std::endian::native != std::endian::little) return nullptr;
    PairTable &t = pairTable;
    // The finished 16-bit pixels are compared, not the palette pointer, so a palette edited in
    // place or a changed format is noticed. A match is used for pictures of any size, since the
    // table already exists.
    if (t.valid && memcmp(t.lookup, lookup, sizeof t.lookup) == 0) return t.pairs;
    // Building costs 65536 entries, so the picture must have at least 131072 pixels. A 320x200
    // picture, with 64000, falls back to single lookups; 640x480, with 307200, builds the table. A
    // refusal leaves the earlier table in place.
    if (pixels < 2 * 65536) return nullptr;
    // Index pair (first | second << 8) as two pixels in memory order.
    for (uint32_t a = 0; a < 65536; a++) t.pairs[a] = uint32_t(lookup[a & 0xFF]) | uint32_t(lookup[a >> 8]) << 16;
    memcpy(t.lookup, lookup, sizeof t.lookup);
    t.valid = true;
    return t.pairs;
}

}  // namespace

int stdDisplay_PromoteIndexed(tVBuffer *pDest, tVBuffer *pSrc, const uint8_t *pPalette) {
    VB_ASSERT(pDest != nullptr, "pDest!=((void *)0)");
    VB_ASSERT(pSrc != nullptr, "pSrc!=((void *)0)");
    VB_ASSERT(pPalette != nullptr, "pPalette!=((void *)0)");
    if (!pDest || !pSrc || !pPalette) return 0;
    // The destination's format decides how pixels are built, and its raster is not altered. The
    // 256 palette entries are read as three bytes each, so pPalette must cover 768 bytes.
    const tColorInfo &fmt = pDest->rasterInfo.colorInfo;
    if (pSrc->rasterInfo.colorInfo.bpp != 8 || fmt.bpp != 16 || pSrc->type == STDDISPLAY_VBUFFER_COMPRESSED ||
        pDest->type == STDDISPLAY_VBUFFER_COMPRESSED) {
        VB_ERROR("Error: cannot promote %d-bit pixels to %d bits.\n", pSrc->rasterInfo.colorInfo.bpp, fmt.bpp);
        return 0;
    }
    // Components are 8 bits, so a drop of 0 to 8 is meaningful, with 8 removing the component
    // altogether. The shift must leave the field's lowest bit inside the 16-bit pixel.
    auto fieldOk = [](int32_t drop, int32_t shift) { return drop >= 0 && drop <= 8 && shift >= 0 && shift < 16; };
    if (!fieldOk(fmt.redDropShift, fmt.redPosShift) || !fieldOk(fmt.greenDropShift, fmt.greenPosShift) ||
        !fieldOk(fmt.blueDropShift, fmt.bluePosShift)) {
        VB_ERROR("Error: cannot promote to an unusable 16-bit format.\n");
        return 0;
    }
    // Every index's 16-bit pixel once, then one lookup per pixel.
    uint16_t lookup[256];
    for (int i = 0; i < 256; i++) {
        const uint32_t r = pPalette[3 * i], g = pPalette[3 * i + 1], b = pPalette[3 * i + 2];
        // With drops 3, 2, 3 and shifts 11, 5, 0, the colour (255, 128, 0) becomes 31 << 11 | 32
        // << 5, or 0xFC00.
        lookup[i] = uint16_t(((r >> fmt.redDropShift) << fmt.redPosShift) |
                             ((g >> fmt.greenDropShift) << fmt.greenPosShift) |
                             ((b >> fmt.blueDropShift) << fmt.bluePosShift));
    }
    // Both locks must be held before the geometry check, since a surface's pixels and pitch are
    // set by locking. If the second lock fails, the first is undone here; later outcomes meet at
    // the two unlocks at the end.
    if (!stdDisplay_VBufferLock(pSrc)) return 0;
    if (!stdDisplay_VBufferLock(pDest)) {
        stdDisplay_VBufferUnlock(pSrc);
        return 0;
    }
    int result = 1;
    if (pixelsReachable(pSrc) && pixelsReachable(pDest)) {
        // Over the area both cover.
        const int32_t rows = std::min(pSrc->rasterInfo.height, pDest->rasterInfo.height);
        const int32_t cols = std::min(pSrc->rasterInfo.width, pDest->rasterInfo.width);
        // May be null, and the loops below then do the same work with single lookups. The count is
        // widened before multiplying so that the product cannot overflow.
        const uint32_t *pairs = pairsFor(lookup, int64_t(rows) * cols);
        for (int32_t row = 0; row < rows; row++) {
            const uint8_t *s = pSrc->pPixels + size_t(row) * size_t(pSrc->rasterInfo.pitch);
            uint8_t *d = pDest->pPixels + size_t(row) * size_t(pDest->rasterInfo.pixelPitch) * 2;
            int32_t i = 0;
            // Eight pixels per step: one load of indices, four pair lookups,
            // two stores.
            if (pairs) {
                for (; i + 8 <= cols; i += 8) {
                    uint64_t x;
                    memcpy(&x, s + i, 8);
                    // Each 16-bit slice of x holds two neighbouring indices, the first in the low
                    // byte, which is how the table is indexed. The lower half of lo therefore
                    // holds pixels 0 and 1, and the upper half pixels 2 and 3.
                    const uint64_t lo = uint64_t(pairs[x & 0xFFFF]) | uint64_t(pairs[(x >> 16) & 0xFFFF]) << 32;
                    const uint64_t hi = uint64_t(pairs[(x >> 32) & 0xFFFF]) | uint64_t(pairs[x >> 48]) << 32;
                    memcpy(d + size_t(i) * 2, &lo, 8);
                    memcpy(d + size_t(i) * 2 + 8, &hi, 8);
                }
            }
            // Continues from the same i, so after the pair loop fewer than eight pixels remain and
            // this one does not run. It does the bulk of the row when there is no pair table.
            for (; i + 8 <= cols; i += 8) {
                const uint64_t lo = uint64_t(lookup[s[i]]) | uint64_t(lookup[s[i + 1]]) << 16 |
                                    uint64_t(lookup[s[i + 2]]) << 32 | uint64_t(lookup[s[i + 3]]) << 48;
                const uint64_t hi = uint64_t(lookup[s[i + 4]]) | uint64_t(lookup[s[i + 5]]) << 16 |
                                    uint64_t(lookup[s[i + 6]]) << 32 | uint64_t(lookup[s[i + 7]]) << 48;
                memcpy(d + size_t(i) * 2, &lo, 8);
                memcpy(d + size_t(i) * 2 + 8, &hi, 8);
            }
            // Finishes the columns left over from the steps of eight: for a width of 642, the last
            // two. Rows narrower than eight pixels are handled entirely here.
            for (; i < cols; i++) memcpy(d + size_t(i) * 2, &lookup[s[i]], 2);
        }
    } else {
        VB_ERROR("Error: vbuffer geometry cannot be promoted.\n");
        result = 0;
    }
    stdDisplay_VBufferUnlock(pDest);
    stdDisplay_VBufferUnlock(pSrc);
    return result;
}
