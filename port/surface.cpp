// The surfaces service: everything but showing a mode, which is the back
// end's. Surface memory, fills, keyed copies, rectangle checks, palettes, the
// mode table, lost surfaces and text drawing live here once.
#include "port/surface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "port/clock.h"
#include "port/driver.h"
#include "port/font.h"
#include "port/window.h"

// Surfaces live in ordinary heap memory, and only frames meant for the screen reach the back end.
// A caller creates a portDDraw, takes exclusive use with a window, sets a mode and then creates a
// primary surface, whose size and format come from that mode. Unlocks, blits, palette changes and
// flips end in present(), which checks that the mode is showing before it passes the front pixels
// on. Surfaces and palettes hold counted references to their portDDraw, so its record outlives the
// caller's release. File-level state holds the exclusive owner, the capture hook and the one-shot
// test failures.
struct portSurface {
    // Counted in dd->refs from newSurface until releaseSurface, so this pointer stays valid for
    // the surface's whole life.
    portDDraw *dd;
    uint32_t refs;
    uint32_t caps;  // DDSCAPS_*
    int width;
    int height;
    int32_t pitch;
    int bytesPerPixel;
    portPixelFormat format;
    uint8_t *pixels;  // pitch * height bytes; Flip swaps the blocks of front and back
    // pitch * height, kept so that releasing the surface gives back to dd->videoUsed exactly what
    // newSurface charged.
    size_t bytes;
    bool video;            // counted in dd->videoUsed
    portSurface *back;     // a primary's back buffer (a reference)
    portSurface *front;    // a back buffer's primary (not a reference), null once it is gone
    portPalette *palette;  // a reference
    bool hasKey;
    uint32_t key;
    // Number of locks still out. Locks may nest, and only the unlock that brings this to 0 shows
    // the change.
    int locks;
    // The one DC that may be out, owned by the surface: freed by ReleaseDC, or with the surface
    // itself.
    portSurfaceDC *dc;
    // Blocks drawing, locking and flipping until Restore. The pixel memory stays allocated
    // meanwhile.
    bool lost;
    // How many coming Flip or status calls answer DDERR_WASSTILLDRAWING; each such answer takes
    // one off. Set by portSurface_TestBusy.
    int busy;
};

struct portPalette {
    portDDraw *dd;
    uint32_t refs;
    uint32_t caps;
    // An entry whose flags hold PORT_PALENTRY_READONLY keeps its colour when SetEntries runs over
    // it.
    portPaletteEntry entries[256];
};

struct portSurfaceDC {
    portSurface *surface;
    // Whole-number enlargement of the built-in 5 x 7 glyphs, from 1 to 64. A selected font does
    // not use it.
    int scale;
    uint8_t red, green, blue;
    portFont *font;  // the selected font (not owned), null: the built-in font
};

namespace {
// Bounds one side only: 16384 x 16384 at 32 bits would still be 1 GiB, which is why kMaxBytes is
// checked as well.
constexpr int kMaxSide = 16384;
constexpr size_t kMaxBytes = size_t(256) << 20;
// Size of the arrays handed to listModes, which does no bounds check of its own. It writes at most
// 15 entries: 5 sizes in 2 depths, 2 more depths for 640 x 480, and 3 for the desktop. Raise this
// if that list grows past it.
constexpr int kMaxModes = 64;

portSurfaceCapture captureHook = nullptr;
void *captureContext = nullptr;
uint32_t numPresented = 0;
// One pending failure code per call; DD_OK means that none is waiting.
int32_t failNext[PORT_DD_CALL_COUNT];
// Read when a 16-bit format is built, so a mode or surface that already exists keeps the masks it
// was given.
bool use555 = false;
// The single portDDraw in the process that holds exclusive use, or null. Setting a mode, flipping
// and presenting all depend on it.
portDDraw *exclusiveOwner = nullptr;

// A call made to fail by portDD_TestFailNext: its code, once.
int32_t injected(portDDCall call) {
    // Reading clears the slot, so a code fails one call only. Callers come here after their basic
    // argument checks, so a call refused for bad arguments leaves the code waiting for the next
    // one.
    int32_t code = failNext[call];
    failNext[call] = DD_OK;
    return code;
}

// ---- pixel formats ----------------------------------------------------------

portPixelFormat palFormat() {
    // The value initialiser zeroes the masks, which sameFormat compares even for palettised
    // formats.
    portPixelFormat f{};
    f.size = sizeof f;
    f.flags = DDPF_PALETTEINDEXED8;
    f.rgbBitCount = 8;
    return f;
}

// The alpha mask stays 0, so a surface that is to match a mode's format must not ask for alpha
// bits.
portPixelFormat rgbFormat(uint32_t bits, uint32_t r, uint32_t g, uint32_t b) {
    portPixelFormat f{};
    f.size = sizeof f;
    f.flags = DDPF_RGB;
    f.rgbBitCount = bits;
    f.redMask = r;
    f.greenMask = g;
    f.blueMask = b;
    return f;
}

portPixelFormat format16() {
    // 5-5-5 leaves the top bit unused, while 5-6-5 gives it to red and has a sixth bit for green.
    return use555 ? rgbFormat(16, 0x7C00, 0x03E0, 0x001F) : rgbFormat(16, 0xF800, 0x07E0, 0x001F);
}

portPixelFormat formatOf(int bpp) {
    switch (bpp) {
    case 8: return palFormat();
    case 16: return format16();
    case 24: return rgbFormat(24, 0xFF0000, 0x00FF00, 0x0000FF);
    default: return rgbFormat(32, 0xFF0000, 0x00FF00, 0x0000FF);
    }
}

bool contiguous(uint32_t mask) {
    // A zero mask has no set bit to stop the shift loop below, so it must be turned away first.
    if (!mask) return false;
    while (!(mask & 1)) mask >>= 1;
    // Adding 1 to a solid run of low ones carries out of it, so nothing is left in common: 0x07E0
    // shifts down to 0x3F, and 0x3F & 0x40 is 0. A mask with a gap such as 5 gives 5 & 6 = 4 and
    // fails.
    return (mask & (mask + 1)) == 0;
}

// A pixel format a caller may ask for: 8-bit palettised, or RGB of 16, 24
// or 32 bits with three contiguous, disjoint masks inside the pixel.
bool validFormat(const portPixelFormat &f) {
    if (f.size != sizeof(portPixelFormat)) return false;
    if (f.flags == DDPF_PALETTEINDEXED8) return f.rgbBitCount == 8;
    if (f.flags != DDPF_RGB) return false;
    if (f.rgbBitCount != 16 && f.rgbBitCount != 24 && f.rgbBitCount != 32) return false;
    // Shifting a 32-bit 1 by 32 is undefined, so 32-bit pixels get their full mask written out.
    // For 16 bits this gives 0xFFFF.
    const uint32_t all = f.rgbBitCount == 32 ? 0xFFFFFFFFu : (1u << f.rgbBitCount) - 1;
    const uint32_t m[4] = {f.redMask, f.greenMask, f.blueMask, f.alphaMask};
    uint32_t seen = 0;
    for (int i = 0; i < 4; i++) {
        if (i < 3 && !contiguous(m[i])) return false;
        // Alpha may be absent, unlike the three colours, but when given it must be one run of bits
        // too.
        if (i == 3 && m[i] && !contiguous(m[i])) return false;
        // Refuses bits outside the pixel and bits that an earlier channel has already claimed.
        if ((m[i] & ~all) || (m[i] & seen)) return false;
        seen |= m[i];
    }
    return true;
}

// Decides whether pixels can be copied raw between two surfaces. The masks matter because 5-5-5
// and 5-6-5 have the same flags and bit count.
bool sameFormat(const portPixelFormat &a, const portPixelFormat &b) {
    return a.flags == b.flags && a.rgbBitCount == b.rgbBitCount && a.redMask == b.redMask &&
           a.greenMask == b.greenMask && a.blueMask == b.blueMask && a.alphaMask == b.alphaMask;
}

// ---- modes ------------------------------------------------------------------

struct Mode {
    int width, height, bpp;
};

// Fills `out` and returns the number of modes. The desktop size is asked for on each call, so both
// enumeration and mode setting follow its current value.
int listModes(const portDDraw *dd, Mode *out) {
    static const Mode sizes[] = {{320, 200, 0}, {320, 240, 0}, {640, 480, 0}, {800, 600, 0}, {1024, 768, 0}};
    int n = 0;
    bool desktopListed = false;
    int dw = 0, dh = 0;
    dd->drivers->surface->desktop(&dw, &dh);
    for (const Mode &s : sizes) {
        out[n++] = {s.width, s.height, 8};
        out[n++] = {s.width, s.height, 16};
        if (s.width == 640) {
            out[n++] = {640, 480, 24};
            out[n++] = {640, 480, 32};
        }
        if (s.width == dw && s.height == dh) desktopListed = true;
    }
    // A back end that reports no desktop size, or one beyond the side limit, adds no modes of its
    // own.
    if (dw > 0 && dh > 0 && dw <= kMaxSide && dh <= kMaxSide) {
        if (!desktopListed) {
            out[n++] = {dw, dh, 8};
            out[n++] = {dw, dh, 16};
        }
        // 640 x 480 in 32 bits is already in the list, so a desktop of that size must not add it
        // twice. A 1920 x 1080 desktop adds three modes, making 15; an 800 x 600 one adds only
        // this 32-bit mode, making 13.
        if (!(dw == 640 && dh == 480)) out[n++] = {dw, dh, 32};
    }
    return n;
}

void modeDesc(const Mode &m, portSurfaceDesc *d) {
    memset(d, 0, sizeof *d);
    d->size = kPortSurfaceDescSize;
    d->flags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
    d->width = uint32_t(m.width);
    d->height = uint32_t(m.height);
    // Tightly packed, while real surfaces round their rows up to 16 bytes. A 1366-wide 8-bit mode
    // says 1366 here but its surface has a pitch of 1376, so writers must use the pitch that Lock
    // returns.
    d->pitch = m.width * (m.bpp / 8);
    // The same rate that portDD_WaitForVerticalBlank counts its ticks at.
    d->refreshRate = 60;
    d->pixelFormat = formatOf(m.bpp);
}

// With no mode set, dd describes the desktop in 32 bits. A primary surface or an offscreen one
// without its own format then takes its values from here.
void useDesktop(portDDraw *dd) {
    dd->drivers->surface->desktop(&dd->width, &dd->height);
    dd->format = formatOf(32);
}

// ---- showing the mode -------------------------------------------------------

bool showing(const portDDraw *dd) {
    // modeSet says that a mode was chosen, shown that the back end has it open. The two differ
    // after a return to normal use, when the mode is closed but remembered.
    return dd && exclusiveOwner == dd && dd->modeSet && dd->shown && !dd->gdiShown;
}

// The back end starts showing the mode in the window, made full screen.
bool enterMode(portDDraw *dd) {
    if (dd->shown) return true;
    // Must be read before the window is changed, because both the failure path below and leaveMode
    // put this value back.
    dd->savedFullscreen = portWindow_IsFullscreen(dd->window);
    portWindow_SetFullscreen(dd->window, true);
    if (!dd->drivers->surface->open(dd)) {
        portWindow_SetFullscreen(dd->window, dd->savedFullscreen);
        return false;
    }
    dd->shown = true;
    return true;
}

void leaveMode(portDDraw *dd) {
    if (!dd->shown) return;
    // The back end closes while driverData is still set; the pointer is cleared only afterwards.
    dd->drivers->surface->close(dd);
    dd->driverData = nullptr;
    dd->shown = false;
    portWindow_SetFullscreen(dd->window, dd->savedFullscreen);
}

void greyRamp(uint8_t rgb[768]) {
    for (int i = 0; i < 256; i++) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = uint8_t(i);
}

// The colours an 8-bit surface shows: its palette, a back buffer's primary's,
// or a grey ramp without one.
void shownPalette(const portSurface *s, uint8_t rgb[768]) {
    const portPalette *p = s->palette;
    // A back buffer without a palette of its own shows through its primary's. The front pointer is
    // null once the primary is gone, and the grey ramp is used then.
    if (!p && s->front) p = s->front->palette;
    if (!p) {
        greyRamp(rgb);
        return;
    }
    for (int i = 0; i < 256; i++) {
        rgb[3 * i] = p->entries[i].red;
        rgb[3 * i + 1] = p->entries[i].green;
        rgb[3 * i + 2] = p->entries[i].blue;
    }
}

void present(portDDraw *dd) {
    if (!showing(dd) || !dd->primary) return;
    portSurface *f = dd->primary;
    // The back end was opened for dd's size and format, so a primary left over from another mode
    // must not be handed to it.
    if (f->lost || f->width != dd->width || f->height != dd->height || !sameFormat(f->format, dd->format))
        return;
    uint8_t rgb[768];
    shownPalette(f, rgb);
    // Counts only frames that passed the checks above, so a refused present does not show in
    // portSurface_PresentCount.
    numPresented++;
    // The hook sees the frame before the back end does, with the same pixels and palette, and gets
    // pointers into live surface memory.
    if (captureHook) captureHook(f->pixels, f->width, f->height, f->pitch, &f->format, rgb, portClock_Ms(), captureContext);
    dd->drivers->surface->present(dd, f->pixels, f->pitch, rgb);
}

// After a change of `s`: shown at once when it is the screen's front buffer.
void changed(portSurface *s) {
    // Drawing into a back buffer or an offscreen surface stops here; it becomes visible through a
    // later Flip or a copy to the primary.
    if (s && s->dd->primary == s) present(s->dd);
}

// ---- references -------------------------------------------------------------

void releaseDD(portDDraw *dd);

void freeDD(portDDraw *dd) {
    // Otherwise a new portDDraw allocated at the same address would be taken for the exclusive
    // owner.
    if (exclusiveOwner == dd) exclusiveOwner = nullptr;
    free(dd);
}

// Drops a reference held by a surface or a palette.
void dropChild(portDDraw *dd) {
    if (--dd->refs == 0) freeDD(dd);
}

void releaseDD(portDDraw *dd) {
    if (--dd->refs == 0) freeDD(dd);
}

uint32_t releasePalette(portPalette *p) {
    if (--p->refs) return p->refs;
    // Read before the palette is freed, since dropChild still needs it and may free dd in its
    // turn.
    portDDraw *dd = p->dd;
    free(p);
    dropChild(dd);
    return 0;
}

// Drops one reference and returns how many are left. The last one takes apart the back buffer,
// palette, DC and pixels, and drops dd at the very end because the earlier steps still use it.
uint32_t releaseSurface(portSurface *s) {
    if (--s->refs) return s->refs;
    portDDraw *dd = s->dd;
    // Frees the slot, so that portDD_CreateSurface accepts a new primary.
    if (dd->primary == s) dd->primary = nullptr;
    if (s->back) {
        // The back buffer can outlive its primary when a caller still holds it from
        // GetAttachedSurface. The link is cut first so that shownPalette does not follow a freed
        // pointer.
        s->back->front = nullptr;
        releaseSurface(s->back);
    }
    if (s->palette) releasePalette(s->palette);
    if (s->video) dd->videoUsed -= uint32_t(s->bytes);
    free(s->dc);
    // After an odd number of flips this is the block the partner started with. Both have the same
    // size, so the memory count still comes out right.
    free(s->pixels);
    free(s);
    dropChild(dd);
    return 0;
}

// ---- surfaces ---------------------------------------------------------------

// A surface of width x height in `format`; null when out of memory.
portSurface *newSurface(portDDraw *dd, int width, int height, const portPixelFormat &format, uint32_t caps,
                        bool video) {
    // Zeroed memory gives the starting state: no key, no locks, no DC, no palette, not lost and
    // not busy.
    portSurface *s = static_cast<portSurface *>(calloc(1, sizeof(portSurface)));
    if (!s) return nullptr;
    s->bytesPerPixel = int(format.rgbBitCount / 8);
    // Rows start on 16-byte boundaries, as display memory often had them.
    s->pitch = int32_t((size_t(width) * size_t(s->bytesPerPixel) + 15) & ~size_t(15));
    s->bytes = size_t(s->pitch) * size_t(height);
    s->pixels = static_cast<uint8_t *>(calloc(1, s->bytes));
    if (!s->pixels) {
        free(s);
        return nullptr;
    }
    // From here on nothing can fail. The counts in dd are raised only after both allocations
    // worked, so the early returns above have nothing to undo there.
    s->dd = dd;
    s->refs = 1;
    s->caps = caps | (video ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY);
    s->width = width;
    s->height = height;
    s->format = format;
    s->video = video;
    if (video) dd->videoUsed += uint32_t(s->bytes);
    dd->refs++;
    return s;
}

size_t surfaceBytes(int width, int height, int bytesPerPixel) {
    // Must round rows exactly as newSurface does, because the room checks use this figure while
    // videoUsed is charged with the real one. A 10-pixel row in 24 bits is 30 bytes and takes 32.
    return ((size_t(width) * size_t(bytesPerPixel) + 15) & ~size_t(15)) * size_t(height);
}

bool videoRoom(const portDDraw *dd, size_t bytes) {
    // The subtraction does not go below zero because video surfaces are made only after this check
    // has passed for their full size.
    return bytes <= size_t(dd->drivers->surface->videoMemory) - dd->videoUsed;
}

// Describes the whole surface without a pixel pointer; portSurface_Lock adds that and its flag.
void describe(const portSurface *s, portSurfaceDesc *d) {
    memset(d, 0, sizeof *d);
    d->size = kPortSurfaceDescSize;
    d->flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT;
    d->width = uint32_t(s->width);
    d->height = uint32_t(s->height);
    d->pitch = s->pitch;
    if (s->back) {
        d->flags |= DDSD_BACKBUFFERCOUNT;
        d->backBufferCount = 1;
    }
    if (s->hasKey) {
        d->flags |= DDSD_CKSRCBLT;
        d->ckSrcBlt.low = d->ckSrcBlt.high = s->key;
    }
    d->pixelFormat = s->format;
    d->caps.caps = s->caps;
}

// A rectangle (null: the whole surface) checked to lie inside the surface
// and hold at least one pixel.
bool inside(const portSurface *s, const portSurfaceRect *r, portSurfaceRect *out) {
    if (!r) {
        *out = {0, 0, s->width, s->height};
        return true;
    }
    // The right and bottom edges are exclusive, so {0, 0, 640, 480} just fits a 640 x 480 surface.
    // `out` is left unwritten when the check fails.
    if (r->left < 0 || r->top < 0 || r->left >= r->right || r->top >= r->bottom || r->right > s->width ||
        r->bottom > s->height)
        return false;
    *out = *r;
    return true;
}

uint32_t pixelMask(const portSurface *s) {
    // 4-byte pixels are a case of their own because a shift by 32 is undefined; 3 bytes give
    // 0xFFFFFF.
    return s->bytesPerPixel == 4 ? 0xFFFFFFFFu : (1u << (8 * s->bytesPerPixel)) - 1;
}

// memcpy allows for pixel addresses that are not aligned. The 3-byte case is put together low byte
// first, since reading 4 bytes would take in part of the next pixel.
uint32_t readPixel(const uint8_t *p, int bytes) {
    switch (bytes) {
    case 1: return p[0];
    case 2: {
        uint16_t v;
        memcpy(&v, p, 2);
        return v;
    }
    case 3: return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    default: {
        uint32_t v;
        memcpy(&v, p, 4);
        return v;
    }
    }
}

void writePixel(uint8_t *p, int bytes, uint32_t v) {
    switch (bytes) {
    case 1: p[0] = uint8_t(v); break;
    case 2: {
        uint16_t w = uint16_t(v);
        memcpy(p, &w, 2);
        break;
    }
    // Just three bytes are written; a fourth would spoil the next pixel.
    case 3:
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
        break;
    default: memcpy(p, &v, 4); break;
    }
}

// The rectangle must already have passed inside(); nothing is clipped here. The colour is a raw
// pixel value in the surface's format, not RGB, and its surplus high bits are dropped: 0x12345678
// fills a 16-bit surface with 0x5678.
void fill(portSurface *s, const portSurfaceRect &r, uint32_t colour) {
    const int bpp = s->bytesPerPixel;
    colour &= pixelMask(s);
    const int w = r.right - r.left;
    for (int y = r.top; y < r.bottom; y++) {
        uint8_t *row = s->pixels + size_t(y) * size_t(s->pitch) + size_t(r.left) * size_t(bpp);
        if (bpp == 1) {
            memset(row, int(colour), size_t(w));
        } else if (bpp == 2) {
            uint16_t v = uint16_t(colour);
            for (int x = 0; x < w; x++) memcpy(row + 2 * x, &v, 2);
        } else {
            for (int x = 0; x < w; x++) writePixel(row + size_t(x) * size_t(bpp), bpp, colour);
        }
    }
}

// Copies the source rectangle to the destination at (dx, dy): both checked
// to lie inside their surfaces, the formats equal.
void copy(portSurface *dst, int dx, int dy, portSurface *src, const portSurfaceRect &r, bool keyed) {
    const int bpp = src->bytesPerPixel;
    const int w = r.right - r.left, h = r.bottom - r.top;
    const size_t rowBytes = size_t(w) * size_t(bpp);
    // The same surface: read from a copy of the region, so that overlap does not matter.
    std::vector<uint8_t> staged;
    const uint8_t *from = src->pixels + size_t(r.top) * size_t(src->pitch) + size_t(r.left) * size_t(bpp);
    size_t fromPitch = size_t(src->pitch);
    // The region is copied out first and then read from tightly packed rows, hence the change of
    // pitch. Different surfaces have separate pixel blocks and are read directly.
    if (src == dst) {
        staged.resize(rowBytes * size_t(h));
        for (int y = 0; y < h; y++) memcpy(staged.data() + size_t(y) * rowBytes, from + size_t(y) * fromPitch, rowBytes);
        from = staged.data();
        fromPitch = rowBytes;
    }
    const uint32_t key = src->key & pixelMask(src);
    for (int y = 0; y < h; y++) {
        const uint8_t *in = from + size_t(y) * fromPitch;
        uint8_t *out = dst->pixels + size_t(dy + y) * size_t(dst->pitch) + size_t(dx) * size_t(bpp);
        if (!keyed) {
            memcpy(out, in, rowBytes);
            continue;
        }
        // 8-bit pixels are compared directly, which spares two helper calls per pixel.
        if (bpp == 1) {
            const uint8_t k = uint8_t(key);
            for (int x = 0; x < w; x++)
                if (in[x] != k) out[x] = in[x];
        } else {
            for (int x = 0; x < w; x++) {
                uint32_t v = readPixel(in + size_t(x) * size_t(bpp), bpp);
                // A pixel equal to the key is skipped, leaving what the destination had there.
                if (v != key) writePixel(out + size_t(x) * size_t(bpp), bpp, v);
            }
        }
    }
}

// What blocks drawing into a surface: lost, or locked or with a DC out.
int32_t usable(const portSurface *s) {
    // Tested first, so a surface that is both lost and locked reports the loss.
    if (s->lost) return DDERR_SURFACELOST;
    if (s->locks > 0 || s->dc) return DDERR_SURFACEBUSY;
    return DD_OK;
}

// ---- text ---------------------------------------------------------------------

// The pixel value of a colour on the surface.
uint32_t pixelOf(const portSurface *s, uint8_t r, uint8_t g, uint8_t b) {
    const portPixelFormat &f = s->format;
    // Picks the palette entry with the smallest squared RGB distance. On the grey ramp, (10, 20,
    // 30) gives entry 20 at distance 200. The test is strict, so the lowest index wins a tie.
    if (f.flags == DDPF_PALETTEINDEXED8) {
        uint8_t rgb[768];
        shownPalette(s, rgb);
        int best = 0;
        long bestDist = -1;
        for (int i = 0; i < 256; i++) {
            long dr = long(rgb[3 * i]) - r, dg = long(rgb[3 * i + 1]) - g, db = long(rgb[3 * i + 2]) - b;
            long d = dr * dr + dg * dg + db * db;
            if (bestDist < 0 || d < bestDist) {
                bestDist = d;
                best = i;
            }
        }
        return uint32_t(best);
    }
    // Needs a mask with at least one bit, or the first loop would not end. validFormat and the
    // built-in formats see to that for the three colours.
    auto place = [](uint8_t v, uint32_t mask) {
        int shift = 0, bits = 0;
        while (!((mask >> shift) & 1)) shift++;
        while (shift + bits < 32 && ((mask >> (shift + bits)) & 1)) bits++;
        // Keeps the top bits of the 8-bit value for narrow channels and moves it up for wide ones.
        // With red mask 0xF800, 255 becomes 31 and lands as 0xF800.
        uint32_t c = bits >= 8 ? uint32_t(v) << (bits - 8) : uint32_t(v) >> (8 - bits);
        return (c << shift) & mask;
    };
    return place(r, f.redMask) | place(g, f.greenMask) | place(b, f.blueMask);
}
}  // namespace

// ---- the service ----------------------------------------------------------------

const char *portDD_ResultName(int32_t code) {
// Expanded once per entry of PORT_DD_RESULTS into a comparison that returns the entry's own name.
// If two names share a value, the first in the list is returned, and an unlisted code gives null.
#define PORT_DD_RESULT_NAME(name, value) \
    if (code == int32_t(value)) return #name;
    PORT_DD_RESULTS(PORT_DD_RESULT_NAME)
#undef PORT_DD_RESULT_NAME
    return nullptr;
}

int32_t portDD_Enumerate(portDDEnumCallback callback, void *context) {
    if (!callback) return DDERR_INVALIDPARAMS;
    if (int32_t e = injected(PORT_DD_CALL_ENUMERATE)) return e;
    portSurfaceDevice devices[kPortMaxSurfaceDevices];
    const int n = port_Drivers().surface->devices(devices);
    // A device without a GUID is reported with a null one, the same value that makes portDD_Create
    // choose it. A false from the callback ends the walk, and the result is still DD_OK.
    for (int i = 0; i < n; i++)
        if (!callback(devices[i].hasGuid ? &devices[i].guid : nullptr, devices[i].description, devices[i].name,
                      context))
            break;
    return DD_OK;
}

int32_t portDD_Enumerate3D(portDDraw *dd, portDD3DCallback callback, void *context) {
    if (!dd) return DDERR_INVALIDOBJECT;
    if (!callback) return DDERR_INVALIDPARAMS;
    if (int32_t e = injected(PORT_DD_CALL_ENUMERATE3D)) return e;
    port3DDevice devices[kPortMax3DDevices];
    // `renderers` is optional for a back end; without it the callback is not called and the result
    // is DD_OK.
    const int n = dd->drivers->surface->renderers ? dd->drivers->surface->renderers(devices, kPortMax3DDevices) : 0;
    for (int i = 0; i < n; i++)
        if (!callback(&devices[i], context)) break;
    return DD_OK;
}

int32_t portDD_Create(const portGuid *guid, portDDraw **dd) {
    if (!dd) return DDERR_INVALIDPARAMS;
    *dd = nullptr;
    if (int32_t e = injected(PORT_DD_CALL_CREATE)) return e;
    const portDriverSet &drivers = port_Drivers();
    portSurfaceDevice devices[kPortMaxSurfaceDevices];
    const int n = drivers.surface->devices(devices);
    static const portGuid zero{};
    // A null GUID and an all-zero one both ask for the primary device, the first one listed
    // without a GUID. Any other must match a listed GUID exactly.
    const bool primary = !guid || !memcmp(guid, &zero, sizeof zero);
    int found = -1;
    for (int i = 0; i < n && found < 0; i++)
        if (primary ? !devices[i].hasGuid : devices[i].hasGuid && !memcmp(&devices[i].guid, guid, sizeof *guid))
            found = i;
    if (found < 0) return primary ? DDERR_NODIRECTDRAWHW : DDERR_INVALIDDIRECTDRAWGUID;
    portDDraw *p = static_cast<portDDraw *>(calloc(1, sizeof(portDDraw)));
    if (!p) return DDERR_OUTOFMEMORY;
    // Also the yardstick in SetCooperativeLevel, which refuses a window that belongs to another
    // driver set.
    p->drivers = &drivers;
    p->device = found;
    p->refs = 1;
    useDesktop(p);
    *dd = p;
    return DD_OK;
}

int32_t portDD_SetCooperativeLevel(portDDraw *dd, portWindow *window, uint32_t flags) {
    if (!dd) return DDERR_INVALIDOBJECT;
    const uint32_t known =
        DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT | DDSCL_NOWINDOWCHANGES | DDSCL_NORMAL | DDSCL_EXCLUSIVE | DDSCL_ALLOWMODEX;
    const bool exclusive = flags & DDSCL_EXCLUSIVE, fullscreen = flags & DDSCL_FULLSCREEN,
               normal = flags & DDSCL_NORMAL;
    // Exclusive and full screen must come together, and exactly one of normal and exclusive must
    // be given. Flags of 0 therefore fail, as does exclusive without full screen.
    if ((flags & ~known) || exclusive != fullscreen || normal == exclusive) return DDERR_INVALIDPARAMS;
    if (exclusive && !window) return DDERR_NOHWND;
    if (window && window->drivers != dd->drivers) return DDERR_INVALIDPARAMS;
    if (int32_t e = injected(PORT_DD_CALL_SETCOOPERATIVELEVEL)) return e;
    if (exclusive) {
        if (exclusiveOwner && exclusiveOwner != dd) return DDERR_EXCLUSIVEMODEALREADYSET;
        // Must run before dd->window is replaced, because leaveMode restores the full-screen state
        // of the window it finds there.
        if (dd->shown && window != dd->window) leaveMode(dd);
        exclusiveOwner = dd;
        dd->window = window;
        dd->coopFlags = flags;
        dd->gdiShown = false;
        // A mode chosen earlier survives a spell of normal use. It is opened again here, and the
        // primary is shown if it still fits.
        if (dd->modeSet) {
            if (!enterMode(dd)) return DDERR_GENERIC;
            present(dd);
        }
        return DD_OK;
    }
    // Back to the desktop: the window as it was, nothing presented.
    if (exclusiveOwner == dd) {
        // modeSet is left alone, so taking exclusive use again brings the mode back without
        // another SetDisplayMode.
        leaveMode(dd);
        exclusiveOwner = nullptr;
    }
    // A null window in a normal call keeps the one from before.
    if (window) dd->window = window;
    dd->coopFlags = flags;
    return DD_OK;
}

int32_t portDD_GetCaps(portDDraw *dd, portDDCaps *driver, portDDCaps *emulation) {
    if (!dd) return DDERR_INVALIDOBJECT;
    // At least one structure is wanted, and each one given must have its size filled in by the
    // caller beforehand.
    if ((!driver && !emulation) || (driver && driver->size != kPortDDCapsSize) ||
        (emulation && emulation->size != kPortDDCapsSize))
        return DDERR_INVALIDPARAMS;
    if (int32_t e = injected(PORT_DD_CALL_GETCAPS)) return e;
    const uint32_t surfaceCaps = DDSCAPS_BACKBUFFER | DDSCAPS_COMPLEX | DDSCAPS_FLIP | DDSCAPS_FRONTBUFFER |
                                 DDSCAPS_OFFSCREENPLAIN | DDSCAPS_PALETTE | DDSCAPS_PRIMARYSURFACE |
                                 DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY | DDSCAPS_VISIBLE;
    const uint32_t common = DDCAPS_BLT | DDCAPS_BLTCOLORFILL | DDCAPS_COLORKEY | DDCAPS_PALETTE;
    if (driver) {
        memset(driver, 0, sizeof *driver);
        driver->size = kPortDDCapsSize;
        // The back end adds what the chosen device can do to what this code does for all of them.
        driver->caps = common | dd->drivers->surface->caps(dd->device);
        driver->colorKeyCaps = DDCKEY_SRCBLT;
        driver->palCaps = DDPCAPS_8BIT | DDPCAPS_ALLOW256;
        driver->totalVideoMemory = dd->drivers->surface->videoMemory;
        driver->freeVideoMemory = dd->drivers->surface->videoMemory - dd->videoUsed;
        driver->surfaceCaps.caps = surfaceCaps;
    }
    if (emulation) {
        // The same work done in system memory.
        memset(emulation, 0, sizeof *emulation);
        emulation->size = kPortDDCapsSize;
        emulation->caps = common;
        emulation->colorKeyCaps = DDCKEY_SRCBLT;
        emulation->palCaps = DDPCAPS_8BIT | DDPCAPS_ALLOW256;
        // The totals stay 0 from the memset and the video memory bit is removed, as this describes
        // system memory only.
        emulation->surfaceCaps.caps = surfaceCaps & ~DDSCAPS_VIDEOMEMORY;
    }
    return DD_OK;
}

int32_t portDD_EnumDisplayModes(portDDraw *dd, portDDModeCallback callback, void *context) {
    if (!dd) return DDERR_INVALIDOBJECT;
    if (!callback) return DDERR_INVALIDPARAMS;
    if (int32_t e = injected(PORT_DD_CALL_ENUMDISPLAYMODES)) return e;
    Mode modes[kMaxModes];
    const int n = listModes(dd, modes);
    for (int i = 0; i < n; i++) {
        portSurfaceDesc d;
        modeDesc(modes[i], &d);
        if (!callback(&d, context)) break;
    }
    return DD_OK;
}

int32_t portDD_SetDisplayMode(portDDraw *dd, int width, int height, int bpp) {
    if (!dd) return DDERR_INVALIDOBJECT;
    if (exclusiveOwner != dd) return DDERR_NOEXCLUSIVEMODE;
    Mode modes[kMaxModes];
    const int n = listModes(dd, modes);
    int found = -1;
    for (int i = 0; i < n && found < 0; i++)
        if (modes[i].width == width && modes[i].height == height && modes[i].bpp == bpp) found = i;
    if (found < 0) return DDERR_INVALIDMODE;
    if (int32_t e = injected(PORT_DD_CALL_SETDISPLAYMODE)) return e;
    const portPixelFormat format = formatOf(bpp);
    // Setting the current mode again keeps the primary and, if it is showing, the open back end.
    const bool same = dd->modeSet && dd->width == width && dd->height == height && sameFormat(dd->format, format);
    if (!same) {
        // The old screen page no longer fits: lost until restored (which fails in the new mode).
        if (dd->primary) portSurface_TestLose(dd->primary);
        // shown must be false before enterMode below, which otherwise returns at once and leaves
        // the back end open in the old size.
        if (dd->shown) {
            dd->drivers->surface->close(dd);
            dd->driverData = nullptr;
            dd->shown = false;
            portWindow_SetFullscreen(dd->window, dd->savedFullscreen);
        }
    }
    // Stored before enterMode because the back end's open is handed dd and nothing else about the
    // mode.
    dd->width = width;
    dd->height = height;
    dd->format = format;
    dd->modeSet = true;
    dd->gdiShown = false;
    if (!enterMode(dd)) {
        // After a failed open, dd goes back to describing the desktop. The primary stays lost if
        // the mode was a different one.
        dd->modeSet = false;
        useDesktop(dd);
        return DDERR_GENERIC;
    }
    return DD_OK;
}

int32_t portDD_RestoreDisplayMode(portDDraw *dd) {
    if (!dd) return DDERR_INVALIDOBJECT;
    if (int32_t e = injected(PORT_DD_CALL_RESTOREDISPLAYMODE)) return e;
    // Without a mode set this does nothing and still succeeds.
    if (dd->modeSet) {
        leaveMode(dd);
        if (dd->primary) portSurface_TestLose(dd->primary);
        dd->modeSet = false;
        useDesktop(dd);
    }
    return DD_OK;
}

int32_t portDD_CreateSurface(portDDraw *dd, const portSurfaceDesc *desc, portSurface **surface) {
    // Cleared ahead of all checks, so a caller sees null after a failure.
    if (surface) *surface = nullptr;
    if (!dd) return DDERR_INVALIDOBJECT;
    if (!desc || !surface || desc->size != kPortSurfaceDescSize || !(desc->flags & DDSD_CAPS))
        return DDERR_INVALIDPARAMS;
    const uint32_t caps = desc->caps.caps;
    const uint32_t askable = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE |
                             DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY;
    if ((caps & ~askable) || ((caps & DDSCAPS_SYSTEMMEMORY) && (caps & DDSCAPS_VIDEOMEMORY)))
        return DDERR_INVALIDCAPS;
    if (int32_t e = injected(PORT_DD_CALL_CREATESURFACE)) return e;

    if (caps & DDSCAPS_PRIMARYSURFACE) {
        // The primary takes its size and format from the current mode and lives in video memory,
        // so a request that names any of these is refused here or on the next line.
        if (caps & (DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY)) return DDERR_INVALIDCAPS;
        if (desc->flags & (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT)) return DDERR_INVALIDPARAMS;
        if (!dd->coopFlags) return DDERR_NOCOOPERATIVELEVELSET;
        if (dd->primary) return DDERR_PRIMARYSURFACEALREADYEXISTS;
        const bool paged = caps & DDSCAPS_FLIP;
        // The flip flag, the complex flag and a back buffer count must all be given or all be
        // absent.
        if (paged != bool(desc->flags & DDSD_BACKBUFFERCOUNT) || paged != bool(caps & DDSCAPS_COMPLEX))
            return DDERR_INVALIDCAPS;
        if (paged && desc->backBufferCount != 1) return DDERR_INVALIDPARAMS;
        if (paged && exclusiveOwner != dd) return DDERR_NOEXCLUSIVEMODE;
        const size_t one = surfaceBytes(dd->width, dd->height, int(dd->format.rgbBitCount / 8));
        // Both pages are checked together before either is made. At 640 x 480 in 16 bits a page is
        // 614400 bytes, so a flipping primary needs 1228800.
        if (!videoRoom(dd, paged ? 2 * one : one)) return DDERR_OUTOFVIDEOMEMORY;
        const uint32_t extra = caps & DDSCAPS_3DDEVICE;
        portSurface *front = newSurface(dd, dd->width, dd->height, dd->format,
                                        DDSCAPS_PRIMARYSURFACE | DDSCAPS_VISIBLE | extra |
                                            (paged ? DDSCAPS_FRONTBUFFER | DDSCAPS_FLIP | DDSCAPS_COMPLEX : 0),
                                        true);
        if (!front) return DDERR_OUTOFMEMORY;
        if (paged) {
            front->back = newSurface(dd, dd->width, dd->height, dd->format,
                                     DDSCAPS_BACKBUFFER | DDSCAPS_FLIP | DDSCAPS_COMPLEX | extra, true);
            if (!front->back) {
                // dd->primary is not set yet and front->back is still null, so this undoes just
                // the front page.
                releaseSurface(front);
                return DDERR_OUTOFMEMORY;
            }
            // Lends the back buffer its primary's palette and makes Restore refuse it on its own.
            // It is not counted, as the primary already owns the back buffer and a cycle would
            // keep both alive.
            front->back->front = front;
        }
        dd->primary = front;
        *surface = front;
        return DD_OK;
    }

    if (caps & (DDSCAPS_FLIP | DDSCAPS_COMPLEX)) return DDERR_INVALIDCAPS;
    if ((desc->flags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT) ||
        (desc->flags & DDSD_BACKBUFFERCOUNT))
        return DDERR_INVALIDPARAMS;
    if (desc->width == 0 || desc->height == 0) return DDERR_INVALIDPARAMS;
    // Compared as unsigned before the casts to int below, so a huge value cannot turn into a
    // negative size.
    if (desc->width > uint32_t(kMaxSide)) return DDERR_TOOBIGWIDTH;
    if (desc->height > uint32_t(kMaxSide)) return DDERR_TOOBIGHEIGHT;
    // Without a format of its own the surface takes the current mode's, so it can be copied to the
    // primary directly.
    portPixelFormat format = dd->format;
    if (desc->flags & DDSD_PIXELFORMAT) {
        if (!validFormat(desc->pixelFormat)) return DDERR_INVALIDPIXELFORMAT;
        format = desc->pixelFormat;
    }
    const int width = int(desc->width), height = int(desc->height);
    const size_t bytes = surfaceBytes(width, height, int(format.rgbBitCount / 8));
    if (bytes > kMaxBytes) return DDERR_TOOBIGSIZE;
    // Video memory asked for by name must be there or the call fails. With neither memory flag,
    // video memory is used while there is room, then system memory.
    bool video = false;
    if (caps & DDSCAPS_VIDEOMEMORY) {
        if (!videoRoom(dd, bytes)) return DDERR_OUTOFVIDEOMEMORY;
        video = true;
    } else if (!(caps & DDSCAPS_SYSTEMMEMORY)) {
        video = videoRoom(dd, bytes);
    }
    portSurface *s = newSurface(dd, width, height, format, DDSCAPS_OFFSCREENPLAIN | (caps & DDSCAPS_3DDEVICE), video);
    if (!s) return DDERR_OUTOFMEMORY;
    *surface = s;
    return DD_OK;
}

int32_t portDD_CreatePalette(portDDraw *dd, uint32_t flags, const portPaletteEntry entries[256],
                             portPalette **palette) {
    if (palette) *palette = nullptr;
    if (!dd) return DDERR_INVALIDOBJECT;
    if (!palette) return DDERR_INVALIDPARAMS;
    if ((flags & ~(DDPCAPS_8BIT | DDPCAPS_INITIALIZE | DDPCAPS_ALLOW256)) || !(flags & DDPCAPS_8BIT))
        return DDERR_UNSUPPORTED;
    if ((flags & DDPCAPS_INITIALIZE) && !entries) return DDERR_INVALIDPARAMS;
    if (int32_t e = injected(PORT_DD_CALL_CREATEPALETTE)) return e;
    portPalette *p = static_cast<portPalette *>(calloc(1, sizeof(portPalette)));
    if (!p) return DDERR_OUTOFMEMORY;
    p->dd = dd;
    p->refs = 1;
    p->caps = flags;
    if (flags & DDPCAPS_INITIALIZE) memcpy(p->entries, entries, sizeof p->entries);
    if (!(flags & DDPCAPS_ALLOW256)) {
        // Entries 0 and 255 are the system's: black and white, fixed.
        p->entries[0] = {0, 0, 0, PORT_PALENTRY_READONLY};
        p->entries[255] = {255, 255, 255, PORT_PALENTRY_READONLY};
    }
    // Keeps dd alive until releasePalette drops this again, even if the caller lets go of dd
    // first.
    dd->refs++;
    *palette = p;
    return DD_OK;
}

int32_t portDD_FlipToGDISurface(portDDraw *dd) {
    if (!dd) return DDERR_INVALIDOBJECT;
    if (int32_t e = injected(PORT_DD_CALL_FLIPTOGDISURFACE)) return e;
    // Stops presents without closing the mode. SetDisplayMode or an exclusive SetCooperativeLevel
    // turns them on again.
    dd->gdiShown = true;
    return DD_OK;
}

int32_t portDD_WaitForVerticalBlank(portDDraw *dd, uint32_t flags) {
    if (!dd) return DDERR_INVALIDOBJECT;
    if (flags != DDWAITVB_BLOCKBEGIN && flags != DDWAITVB_BLOCKEND) return DDERR_UNSUPPORTED;
    // Ticks at 1000/60 ms: wait until the first tick after now.
    const uint64_t now = portClock_Ms();
    // Number of the next tick. At 100 ms, 100 * 60 / 1000 is 6, so tick 7 is awaited. A call made
    // exactly on a tick waits for the one after it.
    const uint64_t tick = now * 60 / 1000 + 1;
    // Rounds up so the wait does not end before the tick: tick 7 falls at 116.67 ms, and 7059 / 60
    // gives 117, a sleep of 17 ms from 100.
    const uint64_t at = (tick * 1000 + 59) / 60;
    portClock_Sleep(uint32_t(at - now));
    return DD_OK;
}

uint32_t portDD_Release(portDDraw *dd) {
    if (!dd) return 0;
    // The caller's reference: the screen goes back to the desktop now, the
    // record when its last surface or palette goes.
    if (dd->modeSet) {
        leaveMode(dd);
        if (dd->primary) portSurface_TestLose(dd->primary);
        dd->modeSet = false;
        useDesktop(dd);
    }
    if (exclusiveOwner == dd) {
        leaveMode(dd);
        exclusiveOwner = nullptr;
    }
    dd->coopFlags = 0;
    // Worked out first because releaseDD may free dd.
    const uint32_t left = dd->refs - 1;
    releaseDD(dd);
    return left;
}

int32_t portSurface_GetAttachedSurface(portSurface *surface, const portSurfaceCaps *caps, portSurface **attached) {
    if (attached) *attached = nullptr;
    if (!surface) return DDERR_INVALIDOBJECT;
    if (!caps || !attached) return DDERR_INVALIDPARAMS;
    if (int32_t e = injected(PORT_DD_CALL_GETATTACHEDSURFACE)) return e;
    // Only a back buffer can be asked for, and only a flipping primary has one.
    if (!(caps->caps & DDSCAPS_BACKBUFFER) || !surface->back) return DDERR_NOTFOUND;
    // The caller gets a reference of its own and must release it, apart from the one the primary
    // holds.
    surface->back->refs++;
    *attached = surface->back;
    return DD_OK;
}

int32_t portSurface_GetSurfaceDesc(portSurface *surface, portSurfaceDesc *desc) {
    if (!surface) return DDERR_INVALIDOBJECT;
    if (!desc || desc->size != kPortSurfaceDescSize) return DDERR_INVALIDPARAMS;
    if (int32_t e = injected(PORT_DD_CALL_GETSURFACEDESC)) return e;
    describe(surface, desc);
    return DD_OK;
}

int32_t portSurface_Lock(portSurface *surface, const portSurfaceRect *rect, portSurfaceDesc *desc, uint32_t flags) {
    if (!surface) return DDERR_INVALIDOBJECT;
    if (!desc || desc->size != kPortSurfaceDescSize ||
        (flags & ~(DDLOCK_WAIT | DDLOCK_READONLY | DDLOCK_WRITEONLY)))
        return DDERR_INVALIDPARAMS;
    portSurfaceRect r;
    if (!inside(surface, rect, &r)) return DDERR_INVALIDRECT;
    if (int32_t e = injected(PORT_DD_CALL_LOCK)) return e;
    if (surface->lost) return DDERR_SURFACELOST;
    // A DC rules out a lock, but another lock does not: nested locks are counted.
    if (surface->dc) return DDERR_SURFACEBUSY;
    describe(surface, desc);
    desc->flags |= DDSD_LPSURFACE;
    // Points at the rectangle's top left pixel, while the width and height in `desc` remain the
    // whole surface's. A caller must step by pitch and keep to its own rectangle.
    desc->surface = surface->pixels + size_t(r.top) * size_t(surface->pitch) +
                    size_t(r.left) * size_t(surface->bytesPerPixel);
    surface->locks++;
    return DD_OK;
}

int32_t portSurface_Unlock(portSurface *surface, void *) {
    if (!surface) return DDERR_INVALIDOBJECT;
    if (int32_t e = injected(PORT_DD_CALL_UNLOCK)) return e;
    // A lost surface can still be unlocked.
    if (surface->locks == 0) return DDERR_NOTLOCKED;
    // With nested locks only the last unlock presents, so a half-finished frame is not shown in
    // between.
    if (--surface->locks == 0) changed(surface);
    return DD_OK;
}

int32_t portSurface_Blt(portSurface *dst, const portSurfaceRect *dstRect, portSurface *src,
                        const portSurfaceRect *srcRect, uint32_t flags, const portBltFx *fx) {
    if (!dst) return DDERR_INVALIDOBJECT;
    if (flags & ~(DDBLT_COLORFILL | DDBLT_KEYSRC | DDBLT_WAIT)) return DDERR_INVALIDPARAMS;
    portSurfaceRect d;
    // A fill takes its colour from fx and does not look at the source arguments.
    if (flags & DDBLT_COLORFILL) {
        if (!fx || fx->size != kPortBltFxSize || (flags & DDBLT_KEYSRC)) return DDERR_INVALIDPARAMS;
        if (!inside(dst, dstRect, &d)) return DDERR_INVALIDRECT;
        if (int32_t e = injected(PORT_DD_CALL_BLT)) return e;
        if (int32_t e = usable(dst)) return e;
        fill(dst, d, fx->fillColor);
        changed(dst);
        return DD_OK;
    }
    if (!src) return DDERR_INVALIDPARAMS;
    if (fx && fx->size != kPortBltFxSize) return DDERR_INVALIDPARAMS;
    portSurfaceRect s;
    if (!inside(dst, dstRect, &d) || !inside(src, srcRect, &s)) return DDERR_INVALIDRECT;
    // Copies are one to one; a difference in size is refused rather than scaled.
    if (d.right - d.left != s.right - s.left || d.bottom - d.top != s.bottom - s.top) return DDERR_NOSTRETCHHW;
    // Pixels are copied raw, so nothing converts between formats, not even 5-5-5 and 5-6-5.
    if (!sameFormat(dst->format, src->format)) return DDERR_INVALIDPIXELFORMAT;
    if (int32_t e = injected(PORT_DD_CALL_BLT)) return e;
    if (int32_t e = usable(dst)) return e;
    if (int32_t e = usable(src)) return e;
    const bool keyed = flags & DDBLT_KEYSRC;
    if (keyed && !src->hasKey) return DDERR_NOCOLORKEY;
    copy(dst, d.left, d.top, src, s, keyed);
    changed(dst);
    return DD_OK;
}

int32_t portSurface_BltFast(portSurface *dst, int32_t x, int32_t y, portSurface *src, const portSurfaceRect *srcRect,
                            uint32_t flags) {
    if (!dst) return DDERR_INVALIDOBJECT;
    if (!src || (flags & ~(DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT))) return DDERR_INVALIDPARAMS;
    portSurfaceRect s;
    if (!inside(src, srcRect, &s)) return DDERR_INVALIDRECT;
    // Worked out in 64 bits: x = 2147483600 plus a width of 100 would overflow an int and might
    // slip past the bounds test.
    const int64_t right = int64_t(x) + (s.right - s.left), bottom = int64_t(y) + (s.bottom - s.top);
    if (x < 0 || y < 0 || right > dst->width || bottom > dst->height) return DDERR_INVALIDRECT;
    if (!sameFormat(dst->format, src->format)) return DDERR_INVALIDPIXELFORMAT;
    if (int32_t e = injected(PORT_DD_CALL_BLTFAST)) return e;
    if (int32_t e = usable(dst)) return e;
    if (int32_t e = usable(src)) return e;
    const bool keyed = flags & DDBLTFAST_SRCCOLORKEY;
    if (keyed && !src->hasKey) return DDERR_NOCOLORKEY;
    copy(dst, x, y, src, s, keyed);
    changed(dst);
    return DD_OK;
}

int32_t portSurface_Flip(portSurface *front, portSurface *target, uint32_t flags) {
    if (!front) return DDERR_INVALIDOBJECT;
    if (flags & ~DDFLIP_WAIT) return DDERR_INVALIDPARAMS;
    if (!front->back) return DDERR_NOTFLIPPABLE;
    // The target may be left out, and otherwise can only be the one back buffer.
    if (target && target != front->back) return DDERR_INVALIDPARAMS;
    if (int32_t e = injected(PORT_DD_CALL_FLIP)) return e;
    if (exclusiveOwner != front->dd) return DDERR_NOEXCLUSIVEMODE;
    if (front->lost || front->back->lost) return DDERR_SURFACELOST;
    if (front->busy > 0) {
        front->busy--;
        return DDERR_WASSTILLDRAWING;
    }
    // No lock or DC may be out on either page, because a pixel pointer handed out before the swap
    // would belong to the other page after it.
    if (front->locks || front->dc || front->back->locks || front->back->dc) return DDERR_SURFACEBUSY;
    // The pixel blocks change places, not the surfaces. If front holds A and back holds B, front
    // shows B afterwards and back draws into A, while the caller's surface pointers, keys and
    // palettes stay as they were.
    uint8_t *p = front->pixels;
    front->pixels = front->back->pixels;
    front->back->pixels = p;
    present(front->dd);
    return DD_OK;
}

namespace {
// Shared by the flip and blit queries: `a` and `b` are the two flags the caller's query accepts,
// and both get the same answer.
int32_t status(portSurface *s, uint32_t flags, uint32_t a, uint32_t b, portDDCall call) {
    if (!s) return DDERR_INVALIDOBJECT;
    if (flags != a && flags != b) return DDERR_INVALIDPARAMS;
    if (int32_t e = injected(call)) return e;
    if (s->lost) return DDERR_SURFACELOST;
    if (s->busy > 0) {
        s->busy--;
        return DDERR_WASSTILLDRAWING;
    }
    return DD_OK;
}
}  // namespace

int32_t portSurface_GetFlipStatus(portSurface *surface, uint32_t flags) {
    return status(surface, flags, DDGFS_CANFLIP, DDGFS_ISFLIPDONE, PORT_DD_CALL_GETFLIPSTATUS);
}

int32_t portSurface_GetBltStatus(portSurface *surface, uint32_t flags) {
    return status(surface, flags, DDGBS_CANBLT, DDGBS_ISBLTDONE, PORT_DD_CALL_GETBLTSTATUS);
}

int32_t portSurface_Restore(portSurface *surface) {
    if (!surface) return DDERR_INVALIDOBJECT;
    // A back buffer is brought back through its primary, not by itself. Once the primary is gone
    // it has no front and passes.
    if (surface->front) return DDERR_IMPLICITLYCREATED;
    if (int32_t e = injected(PORT_DD_CALL_RESTORE)) return e;
    if (!surface->lost) return DD_OK;
    const portDDraw *dd = surface->dd;
    // A screen page comes back only in the mode it was made for.
    if ((surface->caps & DDSCAPS_PRIMARYSURFACE) &&
        (surface->width != dd->width || surface->height != dd->height || !sameFormat(surface->format, dd->format)))
        return DDERR_WRONGMODE;
    // Only the mark is cleared; the pixels are whatever the memory held when the surface was lost.
    surface->lost = false;
    if (surface->back) surface->back->lost = false;
    return DD_OK;
}

bool portSurface_IsLost(const portSurface *surface) { return surface && surface->lost; }

int32_t portSurface_SetColorKey(portSurface *surface, uint32_t flags, const portColorKey *key) {
    if (!surface) return DDERR_INVALIDOBJECT;
    if (flags != DDCKEY_SRCBLT) return DDERR_UNSUPPORTED;
    if (key && key->low != key->high) return DDERR_NOCOLORKEYHW;  // no key ranges
    if (int32_t e = injected(PORT_DD_CALL_SETCOLORKEY)) return e;
    surface->hasKey = key != nullptr;
    // Trimmed to the pixel width, so that copy can compare it with pixels as read. A null key
    // removes keying, and a keyed copy then fails with DDERR_NOCOLORKEY.
    surface->key = key ? key->low & pixelMask(surface) : 0;
    return DD_OK;
}

int32_t portSurface_SetPalette(portSurface *surface, portPalette *palette) {
    if (!surface) return DDERR_INVALIDOBJECT;
    if (surface->format.flags != DDPF_PALETTEINDEXED8) return DDERR_NOTPALETTIZED;
    if (palette && palette->dd != surface->dd) return DDERR_INVALIDPARAMS;
    if (int32_t e = injected(PORT_DD_CALL_SETPALETTE)) return e;
    // Counted before the old palette is released: when both are the same and this is its only
    // reference, the other order would free it and then attach it.
    if (palette) palette->refs++;
    if (surface->palette) releasePalette(surface->palette);
    surface->palette = palette;
    changed(surface);
    return DD_OK;
}

int32_t portSurface_GetPalette(portSurface *surface, portPalette **palette) {
    if (!surface) return DDERR_INVALIDOBJECT;
    if (!palette) return DDERR_INVALIDPARAMS;
    *palette = surface->palette;
    if (!surface->palette) return DDERR_NOPALETTEATTACHED;
    // The caller must release what it gets here. With no palette attached it receives null and
    // DDERR_NOPALETTEATTACHED.
    surface->palette->refs++;
    return DD_OK;
}

uint32_t portSurface_Release(portSurface *surface) { return surface ? releaseSurface(surface) : 0; }

int32_t portSurface_GetDC(portSurface *surface, portSurfaceDC **dc) {
    if (dc) *dc = nullptr;
    if (!surface) return DDERR_INVALIDOBJECT;
    if (!dc) return DDERR_INVALIDPARAMS;
    if (int32_t e = injected(PORT_DD_CALL_GETDC)) return e;
    if (surface->lost) return DDERR_SURFACELOST;
    if (surface->dc) return DDERR_CANTCREATEDC;
    if (surface->locks) return DDERR_SURFACEBUSY;
    // Zeroed, so text starts out black and in the built-in font.
    portSurfaceDC *d = static_cast<portSurfaceDC *>(calloc(1, sizeof(portSurfaceDC)));
    if (!d) return DDERR_OUTOFMEMORY;
    d->surface = surface;
    d->scale = 1;
    surface->dc = d;
    *dc = d;
    return DD_OK;
}

int32_t portSurface_ReleaseDC(portSurface *surface, portSurfaceDC *dc) {
    if (!surface) return DDERR_INVALIDOBJECT;
    if (!dc || surface->dc != dc) return DDERR_NODC;
    free(dc);
    surface->dc = nullptr;
    // Text drawn through the DC reaches the screen here, in one present, rather than after each
    // TextOut.
    changed(surface);
    return DD_OK;
}

void portSurfaceDC_SetFontHeight(portSurfaceDC *dc, int height) {
    // A glyph cell counts as 8 rows high: 24 gives scale 3, 600 is held to 64, and anything under
    // 16, negative heights included, gives 1.
    if (dc) dc->scale = height >= 16 ? (height > 8 * 64 ? 64 : height / 8) : 1;
}

void portSurfaceDC_SetTextColor(portSurfaceDC *dc, uint8_t red, uint8_t green, uint8_t blue) {
    if (!dc) return;
    dc->red = red;
    dc->green = green;
    dc->blue = blue;
}

// Returns the font selected before, so the caller can put it back. The DC does not own fonts, so
// one must stay alive while it is selected.
portFont *portSurfaceDC_SelectFont(portSurfaceDC *dc, portFont *font) {
    if (!dc) return nullptr;
    portFont *previous = dc->font;
    dc->font = font;
    return previous;
}

bool portSurfaceDC_TextOut(portSurfaceDC *dc, int x, int y, const char *text) {
    if (!dc || !text) return false;
    portSurface *s = dc->surface;
    const uint32_t colour = pixelOf(s, dc->red, dc->green, dc->blue);
    const int scale = dc->scale, bpp = s->bytesPerPixel;
    if (dc->font) {
        // Kept from call to call: text is drawn every frame.
        static portFontMask mask;
        // When the renderer returns false nothing is drawn, yet the call counts as successful.
        if (!portFont_Render(dc->font, text, strlen(text), &mask)) return true;
        const int64_t left = int64_t(x) + mask.left, top = int64_t(y) + mask.top;
        // Clips to the surface in 64 bits. A mask 20 wide placed at -5 is drawn from column 0 to
        // 14, and its first 5 columns are skipped. Off to the side, x1 is not above x0 and nothing
        // is drawn.
        const int64_t x0 = std::max<int64_t>(left, 0), x1 = std::min<int64_t>(left + mask.width, s->width);
        const int64_t y0 = std::max<int64_t>(top, 0), y1 = std::min<int64_t>(top + mask.height, s->height);
        for (int64_t py = y0; py < y1; py++) {
            const uint8_t *cover = mask.coverage.data() + size_t(py - top) * size_t(mask.width) + size_t(x0 - left);
            uint8_t *out = s->pixels + size_t(py) * size_t(s->pitch) + size_t(x0) * size_t(bpp);
            // Any coverage above zero paints the full colour; edges are not blended.
            for (int64_t n = 0; n < x1 - x0; n++)
                if (cover[n]) writePixel(out + size_t(n) * size_t(bpp), bpp, colour);
        }
        return true;
    }
    int64_t cx = x;
    // Bytes are taken as unsigned so that codes above 127 do not become negative. Each character
    // moves on 6 columns, 5 for the glyph and 1 for the gap, and the loop stops at the right edge
    // without wrapping.
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text); *c && cx < s->width;
         c++, cx += 6 * scale) {
        const uint8_t *rows = portfont_BuiltInGlyph(*c);
        for (int gy = 0; gy < 7 * scale; gy++) {
            const int64_t py = int64_t(y) + gy;
            if (py < 0 || py >= s->height) continue;
            const uint8_t bits = rows[gy / scale];
            for (int gx = 0; gx < 5 * scale; gx++) {
                const int64_t px = cx + gx;
                // Bit 4 of a row is its leftmost column. At scale 2, gx 0 and 1 both read bit 4,
                // and gx 2 and 3 read bit 3.
                if (px < 0 || px >= s->width || !((bits >> (4 - gx / scale)) & 1)) continue;
                writePixel(s->pixels + size_t(py) * size_t(s->pitch) + size_t(px) * size_t(bpp), bpp, colour);
            }
        }
    }
    return true;
}

int32_t portPalette_SetEntries(portPalette *palette, uint32_t flags, int first, int count,
                               const portPaletteEntry *entries) {
    if (!palette) return DDERR_INVALIDOBJECT;
    // Written as 256 - first so that a huge count cannot overflow a sum. Starting at 256 with a
    // count of 0 is accepted and changes nothing.
    if (flags || !entries || first < 0 || count < 0 || first > 256 || count > 256 - first) return DDERR_INVALIDPARAMS;
    if (int32_t e = injected(PORT_DD_CALL_SETENTRIES)) return e;
    // Read-only entries are passed over without an error. The flags are copied along with the
    // colours, so an entry given as read-only here is fixed from then on.
    for (int i = 0; i < count; i++)
        if (!(palette->entries[first + i].flags & PORT_PALENTRY_READONLY)) palette->entries[first + i] = entries[i];
    // Palette changes show at once.
    portDDraw *dd = palette->dd;
    // Only the primary's own palette changes what is on screen; one attached to another surface
    // has no effect until it is drawn with.
    if (dd->primary && dd->primary->palette == palette) present(dd);
    return DD_OK;
}

int32_t portPalette_GetEntries(portPalette *palette, uint32_t flags, int first, int count, portPaletteEntry *entries) {
    if (!palette) return DDERR_INVALIDOBJECT;
    if (flags || !entries || first < 0 || count < 0 || first > 256 || count > 256 - first) return DDERR_INVALIDPARAMS;
    memcpy(entries, palette->entries + first, sizeof(portPaletteEntry) * size_t(count));
    return DD_OK;
}

uint32_t portPalette_Release(portPalette *palette) { return palette ? releasePalette(palette) : 0; }

void portSurface_SetCaptureHook(portSurfaceCapture hook, void *context) {
    // The hook is called from inside present(), so it runs in the middle of whichever call changed
    // the screen. Null turns it off.
    captureHook = hook;
    captureContext = context;
}

uint32_t portSurface_PresentCount() { return numPresented; }

void portSurface_TestLose(portSurface *surface) {
    if (!surface) return;
    surface->lost = true;
    // The back buffer goes with its primary, as Restore brings both back together. Mode changes
    // use this function too, not only tests.
    if (surface->back) surface->back->lost = true;
}

void portSurface_TestBusy(portSurface *surface, int count) {
    if (surface) surface->busy = count > 0 ? count : 0;
}

void portDD_TestFailNext(portDDCall call, int32_t code) {
    // DD_OK as the code withdraws a failure that is still waiting.
    if (call >= 0 && call < PORT_DD_CALL_COUNT) failNext[call] = code;
}

void portDD_TestUse555(bool on) { use555 = on; }

// ---- for the back ends ------------------------------------------------------------

uint32_t portsurface_Widen(uint32_t value, int bits) {
    if (bits <= 0) return 0;
    // A channel of 8 bits or more keeps its top 8: a 10-bit 0x3FF gives 0xFF.
    if (bits >= 8) return (value >> (bits - 8)) & 0xFF;
    uint32_t v = value << (8 - bits);
    // Repeats the bits downwards so that full scale maps to 255. A 5-bit 31 starts as 0xF8 and
    // gains 0xF8 >> 5 = 7, giving 0xFF; a 5-bit 16 gives 0x84. A 1-bit channel needs seven rounds
    // to fill the byte.
    for (int k = bits; k < 8; k += bits) v |= v >> bits;
    return v & 0xFF;
}

namespace {
struct Channel {
    int shift, bits;
};

Channel channel(uint32_t mask) {
    Channel c{0, 0};
    // An empty mask gives 0 bits, which portsurface_Widen turns into 0, instead of searching for a
    // bit that is not there.
    if (!mask) return c;
    while (!((mask >> c.shift) & 1)) c.shift++;
    while (c.shift + c.bits < 32 && ((mask >> (c.shift + c.bits)) & 1)) c.bits++;
    return c;
}

uint32_t argbOf(uint32_t v, const Channel &r, const Channel &g, const Channel &b) {
    auto part = [v](const Channel &c) {
        // A shift by 32 is undefined, so a channel as wide as the pixel gets its full mask
        // directly.
        const uint32_t m = c.bits >= 32 ? 0xFFFFFFFFu : (1u << c.bits) - 1;
        return portsurface_Widen((v >> c.shift) & m, c.bits);
    };
    return 0xFF000000u | part(r) << 16 | part(g) << 8 | part(b);
}
}  // namespace

// Turns a surface's pixels into 32-bit values with alpha in the top byte, set to full, then red,
// green and blue. Palettised pixels go through `rgb`, 16-bit ones through a table kept in `conv`,
// and wider ones are worked out singly. Output rows are written as uint32_t, so `out` and outPitch
// must keep them 4-byte aligned.
void portsurface_ToARGB(portSurfaceConverter *conv, const portPixelFormat *format, const uint8_t rgb[768],
                        const uint8_t *pixels, int pitch, int width, int height, uint8_t *out, int outPitch) {
    const int bpp = int(format->rgbBitCount / 8);
    if (format->flags == DDPF_PALETTEINDEXED8) {
        uint32_t colour[256];
        for (int i = 0; i < 256; i++)
            colour[i] = 0xFF000000u | uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
        for (int y = 0; y < height; y++) {
            const uint8_t *in = pixels + size_t(y) * size_t(pitch);
            uint32_t *o = reinterpret_cast<uint32_t *>(out + size_t(y) * size_t(outPitch));
            for (int x = 0; x < width; x++) o[x] = colour[in[x]];
        }
        return;
    }
    const Channel r = channel(format->redMask), g = channel(format->greenMask), b = channel(format->blueMask);
    if (bpp == 2) {
        // The 65536-entry table is built once and used again while the format stays the same, so
        // `conv` should live from frame to frame. Its valid field must be false before first use.
        if (!conv->valid || !sameFormat(conv->format, *format)) {
            for (uint32_t v = 0; v < 65536; v++) conv->table[v] = argbOf(v, r, g, b);
            conv->format = *format;
            conv->valid = true;
        }
        for (int y = 0; y < height; y++) {
            const uint8_t *in = pixels + size_t(y) * size_t(pitch);
            uint32_t *o = reinterpret_cast<uint32_t *>(out + size_t(y) * size_t(outPitch));
            for (int x = 0; x < width; x++) {
                uint16_t v;
                // memcpy because the source rows need not start on an even address.
                memcpy(&v, in + 2 * x, 2);
                o[x] = conv->table[v];
            }
        }
        return;
    }
    for (int y = 0; y < height; y++) {
        const uint8_t *in = pixels + size_t(y) * size_t(pitch);
        uint32_t *o = reinterpret_cast<uint32_t *>(out + size_t(y) * size_t(outPitch));
        // A table for 24 or 32 bits would be far too large, so these pixels are taken apart one by
        // one.
        for (int x = 0; x < width; x++) o[x] = argbOf(readPixel(in + size_t(x) * size_t(bpp), bpp), r, g, b);
    }
}
