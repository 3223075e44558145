// The frame blit of the movie core: the copy step with its doubling choice,
// the three copy routines, and the host's direct view of the frame bitmap.
#include "kwint/vokblit.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "kwint/vokhost.h"

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#define VOKBLIT_SSE2 1
#else
#define VOKBLIT_SSE2 0
#endif

static tVokKwintGlobals &K = vokkwint_globals;

// SSE2 pixel doubling where built, unless a test asked for the portable loop.
static bool useSse2 = VOKBLIT_SSE2;

bool vokblit_use_sse2(bool on) {
    const bool before = useSse2;
    useSse2 = on && VOKBLIT_SSE2;
    return before;
}

void BlitToScreen(const uint8_t *source, int32_t sourcePitch, uint8_t *destination,
                  int32_t destinationPitch, int32_t rowBytes, int32_t rows) {
    if (rowBytes <= 0) return;
    for (int32_t r = 0; r < rows; r++) {
        memcpy(destination, source, size_t(rowBytes));
        source += sourcePitch;
        destination += destinationPitch;
    }
}

void VerticalDoubleToScreen(const uint8_t *source, int32_t sourcePitch, uint8_t *destination,
                            int32_t destinationPitch, int32_t rowBytes, int32_t rows) {
    if (rowBytes <= 0) return;
    for (int32_t r = 0; r < rows; r++) {
        memcpy(destination, source, size_t(rowBytes));
        memcpy(destination + destinationPitch, source, size_t(rowBytes));
        source += sourcePitch;
        destination += 2 * ptrdiff_t(destinationPitch);
    }
}

// Four source bytes b0 b1 b2 b3 (as loaded from memory on a little-endian
// machine) become b0 b0 b1 b1 b2 b2 b3 b3 in memory order.
static inline uint64_t doubleBytes(uint32_t v) {
    uint64_t x = v;
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
    x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
    return x | (x << 8);
}

void PixelDoubleToScreen(const uint8_t *source, int32_t sourcePitch, uint8_t *destination,
                         int32_t destinationPitch, int32_t rowBytes, int32_t rows) {
    if (rowBytes <= 0) return;
    for (int32_t r = 0; r < rows; r++) {
        uint8_t *d0 = destination;
        uint8_t *d1 = destination + destinationPitch;
        int32_t i = 0;
#if VOKBLIT_SSE2
        if (useSse2) {
            // Sixteen source bytes, each interleaved with itself, make the
            // 32 bytes of both destination rows.
            for (; i + 16 <= rowBytes; i += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + i));
                const __m128i lo = _mm_unpacklo_epi8(v, v), hi = _mm_unpackhi_epi8(v, v);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(d0 + 2 * i), lo);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(d0 + 2 * i + 16), hi);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(d1 + 2 * i), lo);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(d1 + 2 * i + 16), hi);
            }
        }
#endif
        if constexpr (std::endian::native == std::endian::little) {
            for (; i + 8 <= rowBytes; i += 8) {
                uint32_t a, b;
                memcpy(&a, source + i, 4);
                memcpy(&b, source + i + 4, 4);
                uint64_t lo = doubleBytes(a), hi = doubleBytes(b);
                memcpy(d0 + 2 * i, &lo, 8);
                memcpy(d0 + 2 * i + 8, &hi, 8);
                memcpy(d1 + 2 * i, &lo, 8);
                memcpy(d1 + 2 * i + 8, &hi, 8);
            }
        }
        for (; i < rowBytes; i++) {
            uint8_t p = source[i];
            d0[2 * i] = d0[2 * i + 1] = p;
            d1[2 * i] = d1[2 * i + 1] = p;
        }
        source += sourcePitch;
        destination += 2 * ptrdiff_t(destinationPitch);
    }
}

// Clamps one axis of the placement into the host's rectangle, in 16-bit
// arithmetic: start at pos with length len; the result may be empty.
static void clampAxis(int16_t &pos, int16_t &len, int32_t areaPos, int32_t areaLen) {
    int16_t ap = int16_t(areaPos);
    int16_t al = int16_t(areaLen);
    if (pos < ap) {
        len = int16_t(len - (ap - pos));
        pos = ap;
    }
    if (pos + len > ap + al) len = int16_t(al - (pos - ap));
}

// Where the visible part of the last hand-over begins and how far apart its
// rows are: it starts K.blitClip.x columns and K.blitClip.y rows into the
// buffer the codec handed over, whose rows are K.blitSourcePitch bytes apart.
// A hand-over without a usable row distance is read with the visible width
// as row distance when it starts at the origin, and not at all otherwise
// (false).
static bool visiblePart(const uint8_t **origin, int32_t *pitch) {
    const int32_t visW = K.blitBitmap.width;
    if (!K.blitBitmap.pixels || visW <= 0 || K.blitBitmap.height <= 0 || K.blitClip.x < 0 || K.blitClip.y < 0)
        return false;
    *origin = K.blitBitmap.pixels;
    *pitch = visW;
    if (K.blitSourcePitch >= int32_t(K.blitClip.x) + visW) {
        *pitch = K.blitSourcePitch;
        *origin += ptrdiff_t(K.blitClip.y) * K.blitSourcePitch + K.blitClip.x;
        return true;
    }
    return K.blitClip.x == 0 && K.blitClip.y == 0;
}

void vokkwint_blit_frame(const tMovieBitmap *buffer, const tMovieRect *area, uint32_t *movieFlags) {
    if (!buffer || !area || !movieFlags || !buffer->pixels || !K.blitBitmap.pixels) return;

    uint32_t flags = *movieFlags;
    if (flags & VOKBLIT_AUTO) {
        flags &= ~(VOKBLIT_VDOUBLE | VOKBLIT_PIXEL_DOUBLE);
        if (area->width / 2 >= K.blitClip.width)
            flags |= VOKBLIT_PIXEL_DOUBLE;
        else if (area->height > K.blitClip.height)
            flags |= VOKBLIT_VDOUBLE;
        *movieFlags = flags;
    }
    const int yMul = (flags & (VOKBLIT_VDOUBLE | VOKBLIT_PIXEL_DOUBLE)) ? 2 : 1;
    const int xMul = (flags & VOKBLIT_PIXEL_DOUBLE) ? 2 : 1;

    // The visible part of the object (K.blitClip.width x K.blitClip.height) is
    // what is shown, at the top left of the rectangle.
    const int32_t visW = K.blitBitmap.width;
    const int32_t visH = K.blitBitmap.height;
    const uint8_t *origin = nullptr;
    int32_t sourcePitch = 0;
    if (!visiblePart(&origin, &sourcePitch)) return;

    int16_t x = 0, w = int16_t(visW * xMul);
    int16_t y = 0, h = int16_t(visH * yMul);
    clampAxis(x, w, area->x, area->width);
    clampAxis(y, h, area->y, area->height);
    if (w <= 0 || h <= 0 || x < 0 || y < 0) return;

    int32_t rows = h / yMul;
    const int32_t x8 = x & ~7;
    int32_t rowBytes = ((x + w / xMul + 7) & ~7) - x8;

    // Source rows start yMul * y rows and xMul * x8 columns into the visible
    // part; destination rows at the same multiples of the host's pitch.
    const int32_t sourceRow = yMul * y, column = xMul * x8;
    const int32_t destRow = yMul * y;
    const int32_t pitch = buffer->pitch;
    if (pitch <= 0 || buffer->height <= 0) return;
    // Keep every read inside the visible frame bitmap and every write inside
    // the host's buffer, also where the rounding to 8 pixels reaches past.
    rowBytes = std::min(rowBytes, visW - column);
    rowBytes = std::min(rowBytes, (pitch - column) / xMul);
    rows = std::min(rows, visH - sourceRow);
    rows = std::min(rows, (buffer->height - destRow) / yMul);
    if (rowBytes <= 0 || rows <= 0) return;

    const uint8_t *source = origin + ptrdiff_t(sourceRow) * sourcePitch + column;
    uint8_t *destination = buffer->pixels + ptrdiff_t(destRow) * pitch + column;
    if (flags & VOKBLIT_PIXEL_DOUBLE)
        PixelDoubleToScreen(source, sourcePitch, destination, pitch, rowBytes, rows);
    else if (flags & VOKBLIT_VDOUBLE)
        VerticalDoubleToScreen(source, sourcePitch, destination, pitch, rowBytes, rows);
    else
        BlitToScreen(source, sourcePitch, destination, pitch, rowBytes, rows);
}

int VokKwint_GetFrameBitmap(tMovieBitmap *out) {
    // What the copy step reads, so that a hook drawing into the frame lands
    // on the rows and columns that are shown.
    const uint8_t *origin = nullptr;
    int32_t pitch = 0;
    if (visiblePart(&origin, &pitch)) {
        out->pixels = const_cast<uint8_t *>(origin);
        out->pitch = pitch;
    } else {
        out->pixels = K.blitBitmap.pixels;
        out->pitch = K.blitBitmap.width;
    }
    out->height = K.blitBitmap.height;
    out->bytesPerPixel = 1;
    return 0;
}

int VokKwint_GetFrameBitmapPos(int *x, int *y) {
    if (!(x && y)) {
        vokHost()->assertFail("x && y", "vokkwint", 788);
        return 0;
    }
    *x = K.blitX;
    *y = K.blitY;
    return 0;
}
