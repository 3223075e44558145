// Video buffers with geometry and data as image files and movies could give
// them. The first byte picks the test:
//   0, 1  random buffer sizes, depths, pitches, corners and rectangles
//         through stdDisplay_VBufferCopy, with and without the key; when the
//         records are sound the result must match a pixel-by-pixel model;
//   2     random bytes as the LZSS data of a compressed buffer of random
//         geometry, through stdDisplay_VBufferDeCompressTo and
//         stdDisplay_VBufferDeCompress; the raw buffer that results must be
//         copyable whole.
// Nothing may read or write outside a buffer (the sanitizers watch).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "std/General/std.h"
#include "std/General/stdMemory.h"
#include "std/System/stdDisplay.h"
#include "std/System/stdPlatform.h"

namespace {

int quiet(const char *, ...) { return 1; }
void ignoreAssert(const char *, const char *, int) {}

// Reads the input front to back; zeros once it runs out.
struct Reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    uint8_t u8() { return at < size ? data[at++] : 0; }
    int32_t i16() { return int16_t(uint16_t(u8()) | uint16_t(u8()) << 8); }
    int32_t i32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) v |= uint32_t(u8()) << (8 * i);
        return int32_t(v);
    }
    // Mostly small values near the buffers, sometimes anything at all.
    int32_t coordinate() {
        const uint8_t how = u8();
        if (how < 200) return int32_t(int8_t(u8())) * (how & 3 ? 1 : 4);
        if (how < 240) return i16();
        return i32();
    }
};

tColorInfo formatOfDepth(int bpp) {
    tColorInfo c{};
    c.bpp = bpp;
    if (bpp == 8) return c;
    c.colorMode = STDCOLOR_RGB;
    c.redBPP = c.greenBPP = c.blueBPP = bpp == 16 ? 5 : 8;
    c.redPosShift = bpp == 16 ? 10 : 16;
    c.greenPosShift = bpp == 16 ? 5 : 8;
    return c;
}

// A raw buffer of the geometry asked, or null when it is refused or too
// large to be worth allocating and checking here (impossible sizes are
// refused before any allocation, so those are still tried).
tVBuffer *newBuffer(int32_t width, int32_t height, int bpp) {
    if (width >= 0 && height >= 0) {
        const int64_t row = int64_t(width) * (bpp / 8);
        const bool possible = row <= INT32_MAX && row * height <= INT32_MAX;
        if (possible && (row * height > (1 << 16) || width > 4096 || height > 4096)) return nullptr;
    }
    tRasterInfo r{};
    r.width = width;
    r.height = height;
    r.colorInfo = formatOfDepth(bpp);
    return stdDisplay_VBufferNew(&r, 0, 0, nullptr);
}

uint32_t pixelAt(const tVBuffer *b, int64_t x, int64_t y) {
    const int bytes = b->rasterInfo.colorInfo.bpp / 8;
    uint32_t v = 0;
    memcpy(&v, b->pPixels + y * b->rasterInfo.pitch + x * bytes, size_t(bytes));
    return v;
}

void fail(const char *what) {
    fprintf(stderr, "%s\n", what);
    abort();
}

void fuzzCopy(Reader &in) {
    static const int depths[4] = {8, 16, 24, 32};
    const int bpp = depths[in.u8() & 3];
    const int32_t sw = in.coordinate(), sh = in.coordinate();
    const int32_t dw = in.coordinate(), dh = in.coordinate();
    tVBuffer *src = newBuffer(sw, sh, bpp);
    tVBuffer *dst = newBuffer(dw, dh, in.u8() & 0x80 ? depths[in.u8() & 3] : bpp);
    const int32_t dx = in.coordinate(), dy = in.coordinate();
    const bool hasRect = in.u8() & 1;
    tRect rect{};
    rect.x = in.coordinate();
    rect.y = in.coordinate();
    rect.width = in.coordinate();
    rect.height = in.coordinate();
    const int flags = in.u8() & 1 ? STDDISPLAY_COPY_KEYED : 0;
    const uint32_t key = uint32_t(in.u8()) * 0x01010101u;
    const uint8_t damage = in.u8();
    if (!src || !dst) {
        if (src) stdDisplay_VBufferFree(src);
        if (dst) stdDisplay_VBufferFree(dst);
        return;
    }
    for (int32_t i = 0; i < src->rasterInfo.size; i++) src->pPixels[i] = uint8_t(i * 7 + (i >> 8));
    memset(dst->pPixels, 0xEE, size_t(dst->rasterInfo.size));
    stdDisplay_VBufferSetColorKey(src, key);
    std::vector<uint8_t> before(dst->pPixels, dst->pPixels + dst->rasterInfo.size);

    // A damaged record: a pitch, width or height that cannot describe the
    // block. (Geometry from outside reaches a buffer only through
    // stdDisplay_VBufferNew, which sizes the block from it; a record claiming
    // more rows or a longer pitch than its own block is a caller's fault no
    // record check can see, so the damage here only takes away.)
    tRasterInfo saved[2] = {src->rasterInfo, dst->rasterInfo};
    if (damage & 0x80) {
        tVBuffer *victim = damage & 0x40 ? src : dst;
        switch (damage & 3) {
        case 0: victim->rasterInfo.pitch = std::min(victim->rasterInfo.pitch, int32_t(damage & 0x3C) - 32); break;
        case 1: victim->rasterInfo.width += damage & 0x3C; break;
        case 2: victim->rasterInfo.height = -1 - (damage & 0x3C); break;
        default: victim->rasterInfo.pixelPitch = int32_t(damage & 0x3C) - 8; break;
        }
    }
    stdDisplay_VBufferCopy(dst, src, dx, dy, hasRect ? &rect : nullptr, flags);
    const bool damaged = damage & 0x80;
    src->rasterInfo = saved[0];
    dst->rasterInfo = saved[1];

    // A sound copy between equal depths must match the model.
    if (!damaged && dst->rasterInfo.colorInfo.bpp == bpp) {
        const tRect r = hasRect ? rect : tRect{0, 0, src->rasterInfo.width, src->rasterInfo.height};
        const bool keyed = flags && bpp != 24;
        const uint32_t mask = bpp == 32 ? 0xFFFFFFFFu : (1u << bpp) - 1;
        for (int32_t y = 0; y < dst->rasterInfo.height; y++)
            for (int32_t x = 0; x < dst->rasterInfo.width; x++) {
                uint32_t want = 0;
                memcpy(&want, before.data() + int64_t(y) * dst->rasterInfo.pitch + int64_t(x) * (bpp / 8),
                       size_t(bpp / 8));
                const int64_t u = int64_t(x) - dx, v = int64_t(y) - dy;
                if (r.width >= 0 && r.height >= 0 && u >= 0 && v >= 0 && u < r.width && v < r.height) {
                    const int64_t sx = r.x + u, sy = r.y + v;
                    if (sx >= 0 && sy >= 0 && sx < src->rasterInfo.width && sy < src->rasterInfo.height) {
                        const uint32_t s = pixelAt(src, sx, sy);
                        if (!keyed || s != (key & mask)) want = s;
                    }
                }
                if (pixelAt(dst, x, y) != want) fail("copy differs from the model");
            }
    }
    stdDisplay_VBufferFree(src);
    stdDisplay_VBufferFree(dst);
}

void fuzzDeCompress(Reader &in) {
    static const int depths[4] = {8, 16, 24, 32};
    const int bpp = depths[in.u8() & 3];
    const int32_t width = in.u8() | (in.u8() & 1) << 8, height = in.u8();
    const int32_t otherWidth = in.u8(), otherHeight = in.u8();
    const uint8_t damage = in.u8();
    tVBuffer *b = newBuffer(width, height, bpp);
    tVBuffer *other = newBuffer(otherWidth, otherHeight, bpp);
    if (!b || !other) {
        if (b) stdDisplay_VBufferFree(b);
        if (other) stdDisplay_VBufferFree(other);
        return;
    }
    // The rest of the input is the compressed data, in a block of its size.
    const size_t length = in.size - in.at;
    stdMemory_Free(b->pPixels);
    b->pPixels = static_cast<uint8_t *>(stdMemory_Malloc(length ? length : 1, __FILE__, __LINE__));
    if (length) memcpy(b->pPixels, in.data + in.at, length);
    b->type = STDDISPLAY_VBUFFER_COMPRESSED;
    b->rasterInfo.size = int32_t(length);
    // A pitch that is negative, or that overflows with the height.
    if (damage & 0x80) b->rasterInfo.pitch = (damage & 0x40) || height < 2 ? -1 - (damage & 0x3F) : 0x40000000;

    stdDisplay_VBufferDeCompressTo(b, other);
    stdDisplay_VBufferDeCompress(b);
    if (b->type == STDDISPLAY_VBUFFER_RAW) {
        if (b->rasterInfo.size > int64_t(b->rasterInfo.pitch) * b->rasterInfo.height) fail("more produced than held");
        stdDisplay_VBufferCopy(other, b, 0, 0, nullptr, damage & 1);
        stdDisplay_VBufferFill(b, 0x12345678, nullptr);
    }
    stdDisplay_VBufferFree(b);
    stdDisplay_VBufferFree(other);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static tHostServices hs = [] {
        tHostServices s{};
        stdPlatform_InitServices(&s);
        s.statusPrint = quiet;
        s.messagePrint = quiet;
        s.warningPrint = quiet;
        s.errorPrint = quiet;
        s.assertFail = ignoreAssert;  // assertions report and go on here
        return s;
    }();
    std_pHS = &hs;
    if (size < 1 || size > 65536) return 0;
    Reader in{data + 1, size - 1};
    switch (data[0] % 3) {
    case 0:
    case 1: fuzzCopy(in); break;
    default: fuzzDeCompress(in); break;
    }
    return 0;
}
