// Video buffers: creation and its refusals, locking, fills, copies clipped
// on every side with and without the colour key, compression round trips
// and damaged data, pixel-format conversion with the ordered dither, 8- to
// 16-bit promotion, and the same operations on surfaces of the headless
// surfaces service, lost surfaces included.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "port/port.h"
#include "port/surface.h"
#include "port/window.h"
#include "std/General/lzss.h"
#include "std/General/std.h"
#include "std/General/stdMemory.h"
#include "std/System/stdDisplay.h"
#include "tests/vbuffer_fixtures.h"

namespace {

using namespace vbfixtures;

// What the host entries were given: prints as "kind:text", assertions as
// their expression.
std::vector<std::string> prints;
// Both vectors are globals that outlive a test, so SetUp empties them. A test that loops over
// cases clears them again itself when an earlier case could satisfy a later expectation.
std::vector<std::string> assertions;

// Formats into a fixed 4096-byte array. vsnprintf cuts longer text and still ends it with a zero,
// so the result holds at most 4095 characters. The argument list is used up here, and the caller
// keeps the duty to call va_end.
std::string format(const char *fmt, va_list args) {
    char text[4096];
    vsnprintf(text, sizeof text, fmt, args);
    return text;
}

// Serves the status, message and warning entries alike, so in prints these three cannot be told
// apart: a test looking for any of them asks for "status".
int recordStatus(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    prints.push_back("status:" + format(fmt, args));
    va_end(args);
    return 1;
}
// Has its own prefix so that a test expecting an error is not satisfied by the same text sent as a
// status line.
int recordError(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    prints.push_back("error:" + format(fmt, args));
    va_end(args);
    return 1;
}
// Returns to the caller, so the code under test runs on past a failed assertion. That lets a test
// check both the recorded expression and the refusal or result that follows it.
void recordAssert(const char *expression, const char *, int) { assertions.push_back(expression); }

// The length test must come first: size() is unsigned, and with a text shorter than the ending the
// subtraction would wrap to a huge position, for which compare throws.
bool endsWith(const std::string &text, const std::string &end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// True when some print of `kind` ends with `text` (located messages carry
// "stdDisplay_VBuffer.cpp(<line>): " in front).
bool printed(const std::string &kind, const std::string &text) {
    // rfind with position 0 can match only at the very start, so this is a prefix test that does
    // not search the whole text. The prefix and the ending are checked apart because the source
    // location stands between them.
    for (const std::string &p : prints)
        if (p.rfind(kind + ":", 0) == 0 && endsWith(p, text)) return true;
    return false;
}

// Pixel access by the buffer's own pitch.
uint32_t pixel(const tVBuffer *b, int x, int y) {
    // Needs pPixels to be valid, so a surface buffer must be locked first. The offset is widened
    // to size_t before multiplying, and it uses the pitch, so rows with padding are read
    // correctly.
    const int bytes = b->rasterInfo.colorInfo.bpp / 8;
    const uint8_t *p = b->pPixels + size_t(y) * b->rasterInfo.pitch + size_t(x) * bytes;
    uint32_t v = 0;
    // Copying bytes avoids unaligned reads, which 24-bit pixels would often cause. As v starts at
    // zero, the unused high bytes stay zero. On a little-endian machine the first byte in memory
    // is the lowest: bytes FF 80 00 read as 0x000080FF.
    memcpy(&v, p, bytes);
    return v;
}
// The counterpart of pixel, with the same need for valid pPixels. Only the low bytes of v are
// stored, so 0x1234 put into an 8-bit buffer becomes 0x34 on a little-endian machine.
void setPixel(tVBuffer *b, int x, int y, uint32_t v) {
    const int bytes = b->rasterInfo.colorInfo.bpp / 8;
    memcpy(b->pPixels + size_t(y) * b->rasterInfo.pitch + size_t(x) * bytes, &v, bytes);
}

// A picture whose every pixel differs from its neighbours, never the key
// unless placed there.
uint32_t patternAt(int x, int y, int bpp) {
    // One step in x adds 7 * 7 = 49 to the low byte and one step in y adds 7 * 13 = 91, both
    // modulo 256, so neighbours differ even at 8 bits. For example (3, 3) gives 61 * 0x01030507 =
    // 0x3DB832AB, which is 0x32AB at 16 bits and 0xAB at 8.
    const uint32_t v = uint32_t(x * 7 + y * 13 + 1) * 0x01030507u;
    // 32 bits needs its own branch because shifting a 32-bit value by 32 is undefined in C++.
    return bpp == 32 ? v : v & ((1u << bpp) - 1);
}
// Draws only the visible width of a row and leaves padding bytes as they were.
void drawPattern(tVBuffer *b) {
    for (int y = 0; y < b->rasterInfo.height; y++)
        for (int x = 0; x < b->rasterInfo.width; x++) setPixel(b, x, y, patternAt(x, y, b->rasterInfo.colorInfo.bpp));
}

// Zeroes whole rows by pitch, padding included. It writes through pPixels directly, so it suits
// memory buffers and locked surfaces.
void clear(tVBuffer *b) { memset(b->pPixels, 0, size_t(b->rasterInfo.pitch) * b->rasterInfo.height); }

// Lists the pixels row by row without padding, so pixel (x, y) is at y * width + x whatever the
// pitch. Buffers with different pitches can therefore be compared with a plain ==.
std::vector<uint32_t> picture(const tVBuffer *b) {
    std::vector<uint32_t> out;
    for (int y = 0; y < b->rasterInfo.height; y++)
        for (int x = 0; x < b->rasterInfo.width; x++) out.push_back(pixel(b, x, y));
    return out;
}

// Gives the library a set of host services whose prints and assertions are recorded and whose
// memory comes from the block allocator. The allocator's block count before and after a test then
// shows whether the test gave back what it made.
struct VBuffers : testing::Test {
    // Value-initialised, so a host entry that SetUp does not assign is null. std_pHS points at
    // this member, which is why TearDown must clear that pointer before the fixture object goes
    // away.
    tHostServices hs{};
    uint32_t blocksBefore = 0;

    void SetUp() override {
        port_Init(true);
        prints.clear();
        assertions.clear();
        hs.ticksPerSecond = 1000.0f;
        hs.statusPrint = recordStatus;
        hs.messagePrint = recordStatus;
        hs.warningPrint = recordStatus;
        hs.errorPrint = recordError;
        hs.assertFail = recordAssert;
        hs.malloc = stdMemory_BlockAlloc;
        hs.free = stdMemory_BlockFree;
        hs.realloc = stdMemory_BlockRealloc;
        std_pHS = &hs;
        // Taken at the end of SetUp, before the test body runs, so it is the count that TearDown
        // expects to see again.
        blocksBefore = stdMemory_curState.numBlocks;
    }
    void TearDown() override {
        EXPECT_TRUE(stdMemory_TrackedCheck()) << stdMemory_last_reason();
        // Every test gives back every buffer it made.
        EXPECT_EQ(stdMemory_curState.numBlocks, blocksBefore);
        // Comes after the memory checks and before hs is destroyed, so that no later code is left
        // with a pointer into a dead fixture.
        std_pHS = nullptr;
    }

    // Asks for memory, not a surface, so it gives a raw buffer even in the Surfaces tests, where a
    // display is open. The caller frees the result with stdDisplay_VBufferFree or the block count
    // in TearDown fails.
    tVBuffer *make(int width, int height, const tColorInfo &c) {
        const tRasterInfo r = raster(width, height, c);
        return stdDisplay_VBufferNew(&r, 0, 0, nullptr);
    }
};

// ---- creation ----------------------------------------------------------------------

TEST_F(VBuffers, NewRawBufferRecomputesGeometry) {
    // The geometry is worked out from width, height and depth alone: 33 pixels of 2 bytes make a
    // pitch of 66, and 7 such rows make 462 bytes. The three false values set next must leave no
    // trace in the result.
    tRasterInfo r = raster(33, 7, fmt565());
    r.pitch = 5;  // what the caller held does not count
    r.pixelPitch = 99;
    r.size = 1;
    // Both a surface and video memory are asked for. The request falls back to plain memory and
    // bVideoMemory comes out 0, so a caller has to read the record to learn what it was given.
    tVBuffer *b = stdDisplay_VBufferNew(&r, 1, 1, nullptr);  // no display open: raw
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->type, STDDISPLAY_VBUFFER_RAW);
    // A memory buffer starts with one lock already counted, as its pixels can be reached at once.
    // A surface buffer starts at 0.
    EXPECT_EQ(b->lockCount, 1);
    EXPECT_EQ(b->bVideoMemory, 0);
    EXPECT_EQ(b->rasterInfo.pitch, 66);
    EXPECT_EQ(b->rasterInfo.pixelPitch, 33);
    EXPECT_EQ(b->rasterInfo.size, 33 * 7 * 2);
    EXPECT_EQ(b->colorKey, 0u);
    EXPECT_EQ(memcmp(&b->rasterInfo.colorInfo, &r.colorInfo, sizeof(tColorInfo)), 0);
    EXPECT_NE(b->pPixels, nullptr);
    stdDisplay_VBufferFree(b);

    // An empty picture is a buffer too.
    tVBuffer *empty = make(0, 5, palFormat());
    // Zero width gives a size of 0 bytes but still a record that must be freed. Zero is thus a
    // legal dimension, while a negative one is refused in the next test.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->rasterInfo.size, 0);
    stdDisplay_VBufferFree(empty);
}

TEST_F(VBuffers, NewRefusesGeometryThatIsNoPicture) {
    // The large cases are about overflow. 65536 x 65536 is 2^32, which wraps to 0 in 32 bits, and
    // 46341 squared is 2147488281, just above INT_MAX. The last case has no rows and so a size of
    // 0, but its row of 1073741823 * 4 bytes does not fit an int, so the pitch must be checked by
    // itself.
    struct Case {
        int width, height, bpp;
        bool asserts;  // bpp not a multiple of 8
    } cases[] = {
        {-1, 10, 8, false}, {10, -1, 8, false}, {10, 10, 0, false},       {10, 10, 12, true},
        {10, 10, 40, false}, {65536, 65536, 8, false}, {46341, 46341, 8, false}, {INT_MAX, 2, 32, false},
        {INT_MAX / 2, 0, 32, false},
    };
    for (const Case &c : cases) {
        prints.clear();
        assertions.clear();
        tColorInfo fmt = rgbFormat(c.bpp, 5, 5, 5, 10, 5, 0);
        const tRasterInfo r = raster(c.width, c.height, fmt);
        EXPECT_EQ(stdDisplay_VBufferNew(&r, 0, 0, nullptr), nullptr) << c.width << "x" << c.height << "x" << c.bpp;
        // The message repeats the width, height and depth as the caller passed them, so the
        // expected text is built from the same three numbers.
        char text[128];
        snprintf(text, sizeof text, "Error: bad vbuffer geometry %dx%dx%d.\n", c.width, c.height, c.bpp);
        EXPECT_TRUE(printed("error", text)) << text;
        // At 12 bits two things happen: the assertion is recorded, and because the handler
        // returns, the ordinary refusal with its message follows. The other cases must reach the
        // refusal without an assertion.
        EXPECT_EQ(assertions.size(), c.asserts ? 1u : 0u);
        if (c.asserts) {
            EXPECT_EQ(assertions[0], "(pRasterInfo->colorInfo.bpp % 8) == 0");
        }
    }
}

// ---- locking -------------------------------------------------------------------------

TEST_F(VBuffers, RawLocksOnlyCount) {
    // The count goes 1, 2, 1, 0 and then stays at 0. Unlocking a buffer that has no lock left
    // still answers 1, and the pixel pointer does not move when the buffer is locked.
    tVBuffer *b = make(4, 4, palFormat());
    uint8_t *pixels = b->pPixels;
    EXPECT_EQ(stdDisplay_VBufferLock(b), 1);
    EXPECT_EQ(b->lockCount, 2);
    EXPECT_EQ(b->pPixels, pixels);
    EXPECT_EQ(stdDisplay_VBufferUnlock(b), 1);
    EXPECT_EQ(stdDisplay_VBufferUnlock(b), 1);
    EXPECT_EQ(b->lockCount, 0);
    EXPECT_EQ(stdDisplay_VBufferUnlock(b), 1);  // stays at 0
    EXPECT_EQ(b->lockCount, 0);
    stdDisplay_VBufferFree(b);
}

// ---- memory fills ----------------------------------------------------------------------

TEST_F(VBuffers, MemsetwAndMemsetd) {
    // Counts are in elements, not bytes. Writing starts at index 1 of 20 with at most 16 elements,
    // so index 0 and indices 17 to 19 are guards in the longest case, and a count of 0 must leave
    // the whole array at its marker value.
    struct Case {
        int count;
    } cases[] = {{0}, {1}, {3}, {4}, {7}, {16}};
    for (const Case &c : cases) {
        uint16_t words[20];
        for (uint16_t &w : words) w = 0xAAAA;
        stdMemsetw(words + 1, 0x1234, c.count);  // odd address of 32-bit units too
        for (int i = 0; i < 20; i++) EXPECT_EQ(words[i], (i >= 1 && i <= c.count) ? 0x1234 : 0xAAAA) << c.count << " " << i;
        uint32_t dwords[20];
        for (uint32_t &d : dwords) d = 0xAAAAAAAA;
        stdMemsetd(dwords + 1, 0x89ABCDEF, c.count);
        for (int i = 0; i < 20; i++)
            EXPECT_EQ(dwords[i], (i >= 1 && i <= c.count) ? 0x89ABCDEFu : 0xAAAAAAAAu) << c.count << " " << i;
    }
}

// ---- fills -------------------------------------------------------------------------------

TEST_F(VBuffers, FillWholeBufferAtEachDepth) {
    // The colour is cut to the pixel size: 0x12345678 becomes 0x78 at 8 bits and 0x5678 at 16. 24
    // bits is left out here because a fill at that depth behaves differently and has its own test.
    for (int bpp : {8, 16, 32}) {
        tVBuffer *b = make(320, 240, formatOfDepth(bpp));
        EXPECT_EQ(stdDisplay_VBufferFill(b, 0x12345678, nullptr), 1);
        const uint32_t want = bpp == 32 ? 0x12345678u : 0x12345678u & ((1u << bpp) - 1);
        for (uint32_t v : picture(b)) ASSERT_EQ(v, want) << bpp;
        stdDisplay_VBufferFree(b);
    }
}

// Rectangles inside, and clipped on every side (a table): only the part
// inside the buffer is filled.
TEST_F(VBuffers, FillRectanglesClippedToTheBuffer) {
    // Each rectangle is x, y, width, height, while the expected area is given by its edges. {-3,
    // 1, 5, 2} covers columns -3 to 1 and rows 1 to 2; inside the buffer that leaves columns 0 and
    // 1, hence 0, 1, 2, 3. In the last case x + width exceeds INT_MAX, so a right edge kept in an
    // int would overflow.
    struct Case {
        tRect rect;
        int left, top, right, bottom;  // expected filled area, exclusive
    } cases[] = {
        {{2, 3, 5, 4}, 2, 3, 7, 7},       // inside, odd width
        {{-3, 1, 5, 2}, 0, 1, 2, 3},      // left
        {{10, 1, 50, 2}, 10, 1, 12, 3},   // right
        {{1, -4, 2, 6}, 1, 0, 3, 2},      // top
        {{1, 8, 2, 60}, 1, 8, 3, 10},     // bottom
        {{-5, -5, 40, 40}, 0, 0, 12, 10}, // all sides
        {{20, 20, 3, 3}, 0, 0, 0, 0},     // wholly outside
        {{2, 2, -3, 4}, 0, 0, 0, 0},      // negative width
        {{2, 2, 0, 4}, 0, 0, 0, 0},       // empty
        {{INT_MAX - 1, 0, INT_MAX, 3}, 0, 0, 0, 0},
    };
    for (int bpp : {8, 16, 32}) {
        for (const Case &c : cases) {
            tVBuffer *b = make(12, 10, formatOfDepth(bpp));
            // The background is zero, so a pixel filled outside the expected area shows up as a
            // value that is not 0.
            stdDisplay_VBufferFill(b, 0, nullptr);
            // In memory a fill answers 1 even when clipping leaves nothing to do. Surfaces differ:
            // there an empty rectangle gives 0.
            EXPECT_EQ(stdDisplay_VBufferFill(b, 0xC3C3C3C3u, &c.rect), 1);
            const uint32_t want = bpp == 32 ? 0xC3C3C3C3u : 0xC3C3C3C3u & ((1u << bpp) - 1);
            for (int y = 0; y < 10; y++)
                for (int x = 0; x < 12; x++) {
                    // The right and bottom edges are exclusive, so an expected area of 0, 0, 0, 0
                    // contains no pixel and the whole buffer must still be zero.
                    const bool in = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                    ASSERT_EQ(pixel(b, x, y), in ? want : 0u)
                        << bpp << " rect " << c.rect.x << "," << c.rect.y << " " << c.rect.width << "x"
                        << c.rect.height << " at " << x << "," << y;
                }
            stdDisplay_VBufferFree(b);
        }
    }
}

// The call answers 1 although nothing was filled. The recorded assertion is the only sign, so a
// caller cannot rely on the return value at this depth.
TEST_F(VBuffers, Fill24BitReportsAndChangesNothing) {
    tVBuffer *b = make(4, 4, fmt24());
    // Written with memset because the library's own fill does not work at this depth. The byte
    // 0x5A differs from the fill colour 0, so any write by the fill would be seen.
    memset(b->pPixels, 0x5A, size_t(b->rasterInfo.size));
    EXPECT_EQ(stdDisplay_VBufferFill(b, 0, nullptr), 1);
    ASSERT_EQ(assertions.size(), 1u);
    EXPECT_EQ(assertions[0], "0");
    for (int i = 0; i < b->rasterInfo.size; i++) ASSERT_EQ(b->pPixels[i], 0x5A);
    stdDisplay_VBufferFree(b);
}

// ---- copies --------------------------------------------------------------------------------

// What a copy of `rect` (whole source when null) from `src` to (dx, dy)
// should leave in `dst`: the model clips to both buffers pixel by pixel.
std::vector<uint32_t> modelCopy(const tVBuffer *dst, const tVBuffer *src, int dx, int dy, const tRect *rect, bool keyed) {
    // Starts from what dst holds now, so the model must be built before the copy under test runs.
    // Both buffers are read through pPixels, which is why the surface tests pass memory twins in
    // place of surfaces.
    std::vector<uint32_t> out = picture(dst);
    tRect r = rect ? *rect : tRect{0, 0, src->rasterInfo.width, src->rasterInfo.height};
    const int bpp = src->rasterInfo.colorInfo.bpp;
    // The key is stored as 32 bits but compared only in the bits a pixel has. The full mask is
    // written out because a shift by 32 is undefined.
    const uint32_t keyMask = bpp == 32 ? 0xFFFFFFFFu : (1u << bpp) - 1;
    for (int y = 0; y < dst->rasterInfo.height; y++)
        for (int x = 0; x < dst->rasterInfo.width; x++) {
            // Works backwards from a destination pixel to its place in the rectangle. With dx =
            // -5, column 0 gives u = 5. The 64-bit type matters for the corner cases: 0 - INT_MIN
            // is 2147483648, which an int cannot hold.
            const int64_t u = int64_t(x) - dx, v = int64_t(y) - dy;
            // A negative or zero width needs no special case: u >= r.width is then true for every
            // u that is not negative, so nothing is copied.
            if (u < 0 || v < 0 || u >= r.width || v >= r.height) continue;
            const int64_t sx = r.x + u, sy = r.y + v;
            // Parts of the rectangle outside the source are skipped without moving the rest. The
            // region {-4, 0, 8, 5} placed at x = 2 puts source column 0 at destination column 6,
            // not at 2.
            if (sx < 0 || sy < 0 || sx >= src->rasterInfo.width || sy >= src->rasterInfo.height) continue;
            const uint32_t s = pixel(src, int(sx), int(sy));
            // Skipping a key pixel keeps what the destination held, as out began as a copy of it.
            if (keyed && s == (src->colorKey & keyMask)) continue;
            out[size_t(y) * dst->rasterInfo.width + x] = s;
        }
    return out;
}

// One row of the shared copy table. rect counts only when hasRect is set; otherwise the whole
// source is copied. result is the answer of the memory copier, and it is not simply "something was
// copied": a zero width inside the destination gives 1, but at the left edge it gives 0. The
// surface tests replace it with 0 for zero-sized rectangles.
struct CopyCase {
    const char *name;
    int dx, dy;
    bool hasRect;
    tRect rect;
    int result;  // of the copier
};

// A 16 x 12 source into a 20 x 10 destination.
const CopyCase kCopyCases[] = {
    {"whole inside", 2, 1, false, {}, 1},
    {"region inside", 3, 2, true, {4, 5, 6, 3}, 1},
    {"clipped left", -5, 2, false, {}, 1},
    {"clipped right", 12, 0, false, {}, 1},
    {"clipped top", 1, -7, false, {}, 1},
    {"clipped bottom", 1, 4, false, {}, 1},
    {"clipped on all sides", -3, -4, true, {0, 0, 16, 12}, 1},
    {"wholly right", 20, 0, false, {}, 0},
    {"wholly below", 0, 10, false, {}, 0},
    {"wholly left", -16, 0, false, {}, 0},
    {"wholly above", 0, -12, false, {}, 0},
    {"zero width inside", 5, 5, true, {1, 1, 0, 3}, 1},
    {"zero width at the left edge", 0, 5, true, {1, 1, 0, 3}, 0},
    {"negative width", 2, 2, true, {4, 4, -3, 2}, 0},
    {"negative height", 2, 2, true, {4, 4, 3, -2}, 0},
    {"region left of the source", 2, 2, true, {-4, 0, 8, 5}, 1},
    {"region beyond the source", 2, 2, true, {10, 8, 30, 30}, 1},
    {"region wholly outside the source", 2, 2, true, {16, 0, 4, 4}, 0},
    {"region far outside the source", 0, 0, true, {INT_MIN, INT_MIN, 5, 5}, 0},
    {"huge region", 0, 0, true, {0, 0, INT_MAX, INT_MAX}, 1},
    {"corner far left", INT_MIN, 0, false, {}, 0},
    {"corner far right", INT_MAX, INT_MAX, false, {}, 0},
};

TEST_F(VBuffers, RawCopiesClippedOnEverySide) {
    // Runs the whole table at four depths, with and without the key. Buffers are made anew for
    // each case, so one case cannot hide what another wrote.
    for (int bpp : {8, 16, 24, 32}) {
        for (bool keyed : {false, true}) {
            for (const CopyCase &c : kCopyCases) {
                tVBuffer *src = make(16, 12, formatOfDepth(bpp));
                tVBuffer *dst = make(20, 10, formatOfDepth(bpp));
                drawPattern(src);
                clear(dst);
                // Some source pixels are the key (24-bit copies ignore it).
                stdDisplay_VBufferSetColorKey(src, patternAt(3, 3, bpp));
                // The diagonal puts one key pixel in each of the 12 source rows, at a different
                // column each time, so the clipped cases still meet some of them.
                for (int i = 0; i < 12; i++) setPixel(src, i, i, patternAt(3, 3, bpp));
                // At 24 bits the copier ignores the keyed flag, so the model has to copy key
                // pixels as well or the two pictures would differ.
                const bool useKey = keyed && bpp != 24;
                // Built while dst is still black. Computed after the copy, the model would start
                // from the result it is meant to check.
                const std::vector<uint32_t> want = modelCopy(dst, src, c.dx, c.dy, c.hasRect ? &c.rect : nullptr, useKey);
                EXPECT_EQ(VBuffer_RawToRaw(dst, src, c.dx, c.dy, c.hasRect ? &c.rect : nullptr,
                                           keyed ? STDDISPLAY_COPY_KEYED : 0),
                          c.result)
                    << c.name << " bpp " << bpp;
                // Compared for the refused cases too: a result of 0 must also mean that the
                // destination is still black.
                EXPECT_EQ(picture(dst), want) << c.name << " bpp " << bpp << " keyed " << keyed;
                // Through the dispatcher: always 1, same picture.
                clear(dst);
                // The dispatcher does not pass on the copier's 0, so its caller cannot learn from
                // the result that a copy was clipped away entirely.
                EXPECT_EQ(stdDisplay_VBufferCopy(dst, src, c.dx, c.dy, c.hasRect ? &c.rect : nullptr,
                                                 keyed ? STDDISPLAY_COPY_KEYED : 0),
                          1);
                EXPECT_EQ(picture(dst), want) << c.name;
                stdDisplay_VBufferFree(src);
                stdDisplay_VBufferFree(dst);
            }
        }
    }
    // Memory copies support 24 bits, so unlike the fill they must run through this depth without
    // recording an assertion.
    EXPECT_TRUE(assertions.empty());
}

// The description's own case: placed at dx = -10 in a 320-wide destination,
// the copy starts at source column 10 and writes from column 0.
TEST_F(VBuffers, CopyAtNegativeCornerSkipsSourceColumns) {
    // Source column x holds x + 1. Columns 10 to 99 land on 0 to 89, so destination column 0 holds
    // 11, column 89 holds 100, and column 90 is the first one left at the background.
    tVBuffer *src = make(100, 2, palFormat());
    tVBuffer *dst = make(320, 2, palFormat());
    // The value is the same in both rows, so a mistake in stepping from row to row would not show
    // in the numbers, only in which pixels are written.
    for (int x = 0; x < 100; x++) setPixel(src, x, 0, uint32_t(x + 1)), setPixel(src, x, 1, uint32_t(x + 1));
    stdDisplay_VBufferFill(dst, 0, nullptr);
    EXPECT_EQ(VBuffer_RawToRaw(dst, src, -10, 0, nullptr, 0), 1);
    EXPECT_EQ(pixel(dst, 0, 0), 11u);
    EXPECT_EQ(pixel(dst, 89, 1), 100u);
    EXPECT_EQ(pixel(dst, 90, 0), 0u);
    stdDisplay_VBufferFree(src);
    stdDisplay_VBufferFree(dst);
}

// Key 0 in 8 bits: zeros keep the destination, every other value, 255
// included, is copied. Widths around the eight-at-a-time step.
TEST_F(VBuffers, KeyedCopyAtEachDepth) {
    struct Case {
        int bpp;
        uint32_t key;
    } cases[] = {{8, 0}, {8, 255}, {16, 0x7C00}, {16, 0}, {32, 0xFF00FF00u}};
    for (const Case &c : cases) {
        for (int width : {1, 7, 8, 9, 17, 64}) {
            tVBuffer *src = make(width, 3, formatOfDepth(c.bpp));
            tVBuffer *dst = make(width, 3, formatOfDepth(c.bpp));
            // Seven values against a step of eight pixels make the key fall on different places
            // within a group. key ^ 1 differs from the key in the lowest bit only, so a comparison
            // that lost that bit would treat it as the key.
            const uint32_t values[] = {c.key, 0, 255, 1, c.key ^ 1, 0xFFFFFFFFu, c.key};
            for (int y = 0; y < 3; y++)
                for (int x = 0; x < width; x++) {
                    uint32_t v = values[(x + y) % 7];
                    if (c.bpp < 32) v &= (1u << c.bpp) - 1;
                    setPixel(src, x, y, v);
                    // A destination value that differs from the background of zero makes kept
                    // pixels distinct from copied zeros, which matters when 0 is an ordinary
                    // colour.
                    setPixel(dst, x, y, 0xA5A5A5A5u & (c.bpp == 32 ? ~0u : (1u << c.bpp) - 1));
                }
            stdDisplay_VBufferSetColorKey(src, c.key);
            // Must come before the copy, because the model takes its kept pixels from dst as it is
            // now.
            const std::vector<uint32_t> want = modelCopy(dst, src, 0, 0, nullptr, true);
            EXPECT_EQ(VBuffer_RawToRaw(dst, src, 0, 0, nullptr, STDDISPLAY_COPY_KEYED), 1);
            EXPECT_EQ(picture(dst), want) << c.bpp << " key " << c.key << " width " << width;
            stdDisplay_VBufferFree(src);
            stdDisplay_VBufferFree(dst);
        }
    }
}

TEST_F(VBuffers, CopyRefusesMismatchedAndBrokenBuffers) {
    tVBuffer *a = make(8, 8, palFormat());
    tVBuffer *b = make(8, 8, fmt565());
    // Depths must be equal: the copier does not convert, it refuses with 0 and names both depths.
    // Conversion is a separate call.
    EXPECT_EQ(VBuffer_RawToRaw(b, a, 0, 0, nullptr, 0), 0);
    EXPECT_TRUE(printed("error", "Error: vbuffer copy from 8 to 16 bits per pixel refused.\n"));

    // A record whose pitch cannot hold its rows.
    tVBuffer *c = make(8, 8, palFormat());
    // Eight 8-bit pixels need 8 bytes a row, so a pitch of 4 would make rows overlap. The copier
    // checks the record it is given instead of relying on how it was created.
    c->rasterInfo.pitch = 4;
    prints.clear();
    EXPECT_EQ(VBuffer_RawToRaw(a, c, 0, 0, nullptr, 0), 0);
    EXPECT_TRUE(printed("error", "Error: vbuffer geometry 8x8 pitch 4 cannot be copied.\n"));
    // The true pitch is put back because the same buffer is filled and compressed next.
    c->rasterInfo.pitch = 8;

    // A compressed buffer is never copied.
    stdDisplay_VBufferFill(c, 7, nullptr);
    // A buffer of one colour compresses well, so the type is sure to change. The ASSERT after it
    // guards the rest, which would mean nothing on a raw buffer.
    stdDisplay_VBufferCompress(c);
    ASSERT_EQ(c->type, STDDISPLAY_VBUFFER_COMPRESSED);
    prints.clear();
    // Answers 1 although the copy was refused. The printed error is what tells the two outcomes
    // apart.
    EXPECT_EQ(stdDisplay_VBufferCopy(a, c, 0, 0, nullptr, 0), 1);
    EXPECT_TRUE(printed("error", "Error: a compressed vbuffer cannot be copied.\n"));
    EXPECT_EQ(stdDisplay_VBufferFill(c, 1, nullptr), 1);  // nothing

    stdDisplay_VBufferFree(a);
    stdDisplay_VBufferFree(b);
    stdDisplay_VBufferFree(c);
}

// ---- compression ---------------------------------------------------------------------------

TEST_F(VBuffers, CompressionRoundTrip) {
    for (int bpp : {8, 16, 24, 32}) {
        tVBuffer *b = make(64, 48, formatOfDepth(bpp));
        // Blocks of 8 x 6 pixels with values 0 to 3 give long repeats at each depth, for example
        // (20, 13) gives (2 + 2) & 3 = 0. The picture therefore compresses but is not uniform, so
        // misplaced blocks would be noticed.
        for (int y = 0; y < 48; y++)
            for (int x = 0; x < 64; x++) setPixel(b, x, y, uint32_t((x / 8 + y / 6) & 3));
        const std::vector<uint32_t> before = picture(b);
        // Kept because compression overwrites rasterInfo.size with the number of packed bytes.
        // Width, height and pitch go on describing the picture, and decompression must bring this
        // size back.
        const int size = b->rasterInfo.size;
        prints.clear();
        stdDisplay_VBufferCompress(b);
        EXPECT_EQ(prints, std::vector<std::string>{"status:stdDisplay_VBufferCompress: Compressing.\n"});
        ASSERT_EQ(b->type, STDDISPLAY_VBUFFER_COMPRESSED);
        EXPECT_LT(b->rasterInfo.size, size);
        // A lock on a compressed buffer answers 1 but does not unpack it. The caller has to look
        // at the type before reading pPixels as pixels.
        EXPECT_EQ(stdDisplay_VBufferLock(b), 1);  // nothing changes
        EXPECT_EQ(stdDisplay_VBufferUnlock(b), 1);

        // Compressing again does nothing.
        const int packed = b->rasterInfo.size;
        stdDisplay_VBufferCompress(b);
        EXPECT_EQ(b->rasterInfo.size, packed);

        // Decompressed into another buffer: the source stays compressed.
        tVBuffer *copy = make(64, 48, formatOfDepth(bpp));
        prints.clear();
        // The destination must already exist with room for the whole picture. The source is only
        // read, so it can be unpacked again below.
        stdDisplay_VBufferDeCompressTo(b, copy);
        EXPECT_TRUE(prints.empty());
        EXPECT_EQ(b->type, STDDISPLAY_VBUFFER_COMPRESSED);
        EXPECT_EQ(picture(copy), before);

        // Works in place: the type goes back to raw, the size to its old value, and the buffer
        // stays owned by the caller. Complete data is unpacked without a word, so an empty prints
        // is part of the contract.
        stdDisplay_VBufferDeCompress(b);
        EXPECT_TRUE(prints.empty());
        EXPECT_EQ(b->type, STDDISPLAY_VBUFFER_RAW);
        EXPECT_EQ(b->rasterInfo.size, size);
        EXPECT_EQ(picture(b), before);
        stdDisplay_VBufferDeCompress(b);  // not compressed: left alone
        EXPECT_EQ(picture(b), before);
        stdDisplay_VBufferFree(b);
        stdDisplay_VBufferFree(copy);
    }
}

TEST_F(VBuffers, IncompressibleBufferStaysRaw) {
    tVBuffer *b = make(32, 32, palFormat());
    // A fixed seed gives the same bytes on each run, since the standard defines the output of this
    // engine. Such bytes have almost no repeats to pack.
    std::mt19937 rng(7);
    for (int i = 0; i < b->rasterInfo.size; i++) b->pPixels[i] = uint8_t(rng());
    // Taken before the attempt to show that a failed attempt is harmless: type, size and pixels
    // must be as before, and the only trace is the second status line.
    const std::vector<uint32_t> before = picture(b);
    stdDisplay_VBufferCompress(b);
    EXPECT_EQ(prints, (std::vector<std::string>{"status:stdDisplay_VBufferCompress: Compressing.\n",
                                                "status:stdDisplay_VBufferCompress: No compression performed.\n"}));
    EXPECT_EQ(b->type, STDDISPLAY_VBUFFER_RAW);
    EXPECT_EQ(b->rasterInfo.size, 32 * 32);
    EXPECT_EQ(picture(b), before);
    stdDisplay_VBufferFree(b);
}

// Damaged compressed data: cut short, or with a match reaching before the
// start. The buffer becomes raw with the bytes produced, the rest black,
// and only the buffer's own block is written.
TEST_F(VBuffers, DamagedCompressedDataStaysInsideTheBuffer) {
    // keep is a byte count with two special values: -1 leaves the size alone and -2 halves it. It
    // is applied to the size field of the record, which the decoder takes as the length of its
    // input.
    struct Case {
        const char *name;
        int keep;            // compressed bytes kept (-1 all)
        int corruptAt;       // byte set to 0 (-1 none)
        bool sizeMismatch;
    } cases[] = {
        {"cut to half", -2, -1, true},
        {"cut to 3 bytes", 3, -1, true},
        {"nothing", 0, -1, true},
        {"flag word zeroed", -1, 0, true},
    };
    for (const Case &c : cases) {
        tVBuffer *b = make(40, 30, fmt565());
        // Bands of four pixels, equal in all rows. The last band is 9 * 0x0841 = 0x4A49, so an
        // intact picture has a value other than black in its bottom right corner.
        for (int y = 0; y < 30; y++)
            for (int x = 0; x < 40; x++) setPixel(b, x, y, uint32_t((x / 4) * 0x0841));
        stdDisplay_VBufferCompress(b);
        ASSERT_EQ(b->type, STDDISPLAY_VBUFFER_COMPRESSED);
        if (c.keep == -2) b->rasterInfo.size /= 2;
        else if (c.keep >= 0) b->rasterInfo.size = c.keep;
        if (c.corruptAt >= 0) b->pPixels[c.corruptAt] = 0, b->pPixels[c.corruptAt + 1] = 0;

        // Into another buffer first, then in place.
        tVBuffer *other = make(40, 30, fmt565());
        // Unpacking to another buffer comes first because it leaves b compressed; the in-place
        // call then meets the same damaged data.
        prints.clear();
        stdDisplay_VBufferDeCompressTo(b, other);
        EXPECT_EQ(printed("status", "stdDisplay_VBufferDeCompress: size mismatch.\n"), c.sizeMismatch) << c.name;
        prints.clear();
        stdDisplay_VBufferDeCompress(b);
        EXPECT_EQ(printed("status", "stdDisplay_VBufferDeCompress: size mismatch.\n"), c.sizeMismatch) << c.name;
        EXPECT_EQ(b->type, STDDISPLAY_VBUFFER_RAW);
        // The full picture is 40 * 30 * 2 = 2400 bytes. After damaged input the size field reports
        // only the bytes produced, so it must not be taken for the size of the picture.
        EXPECT_LT(b->rasterInfo.size, 40 * 30 * 2) << c.name;
        // The whole picture can still be copied and filled.
        EXPECT_EQ(VBuffer_RawToRaw(other, b, 0, 0, nullptr, 0), 1);
        // The intact picture had 0x4A49 here, so a zero shows that the part the decoder never
        // reached was blacked out and not left with stale bytes.
        EXPECT_EQ(pixel(b, 39, 29), 0u);
        stdDisplay_VBufferFree(b);
        stdDisplay_VBufferFree(other);
    }
}

// A destination smaller than the source's picture is never written past.
TEST_F(VBuffers, DeCompressToSmallerDestinationIsBounded) {
    // 4096 bytes of picture are unpacked into a destination of only 100. The two fill colours, 9
    // and 0x11, tell written bytes from untouched ones.
    tVBuffer *b = make(64, 64, palFormat());
    stdDisplay_VBufferFill(b, 9, nullptr);
    stdDisplay_VBufferCompress(b);
    ASSERT_EQ(b->type, STDDISPLAY_VBUFFER_COMPRESSED);
    tVBuffer *small = make(10, 10, palFormat());
    stdDisplay_VBufferFill(small, 0x11, nullptr);
    stdDisplay_VBufferDeCompressTo(b, small);
    EXPECT_TRUE(printed("status", "stdDisplay_VBufferDeCompress: size mismatch.\n"));
    // The decoder stops at the token that would not fit.
    EXPECT_EQ(pixel(small, 0, 0), 9u);
    // The test does not fix where the decoder stops, only that a byte is either right or
    // untouched.
    for (uint32_t v : picture(small)) EXPECT_TRUE(v == 9u || v == 0x11u) << v;
    stdDisplay_VBufferFree(b);
    stdDisplay_VBufferFree(small);
}

// Geometry of a compressed buffer that overflows is refused.
TEST_F(VBuffers, DeCompressRefusesOverflowingGeometry) {
    tVBuffer *b = make(16, 16, palFormat());
    stdDisplay_VBufferFill(b, 1, nullptr);
    stdDisplay_VBufferCompress(b);
    ASSERT_EQ(b->type, STDDISPLAY_VBUFFER_COMPRESSED);
    // 2147483647 * 3 does not fit an int. The product must be checked before it is used to
    // allocate, or a small block would be filled with a large picture.
    b->rasterInfo.pitch = INT_MAX;
    b->rasterInfo.height = 3;
    stdDisplay_VBufferDeCompress(b);
    EXPECT_TRUE(printed("status", "stdDisplay_VBufferDeCompress could not allocate temp buffer.\n"));
    // A refused call leaves the buffer compressed, so the data is still there once the geometry is
    // put right.
    EXPECT_EQ(b->type, STDDISPLAY_VBUFFER_COMPRESSED);
    b->rasterInfo.pitch = 16;
    b->rasterInfo.height = 16;
    stdDisplay_VBufferFree(b);
}

// ---- pixel formats --------------------------------------------------------------------------

TEST_F(VBuffers, ConvertReturnsTheSourceWhenNothingChanges) {
    // When the format already fits, the very same pointer comes back. A caller must therefore
    // compare the result with its source before freeing either, or it would free one buffer twice.
    tVBuffer *b = make(4, 4, fmt565());
    drawPattern(b);
    const std::vector<uint32_t> before = picture(b);
    const tColorInfo same = fmt565();
    EXPECT_EQ(stdDisplay_VBufferConvertColorFormat(&same, b), b);
    EXPECT_EQ(picture(b), before);
    stdDisplay_VBufferFree(b);

    tVBuffer *p = make(4, 4, palFormat());
    tColorInfo otherPal = palFormat();
    otherPal.alphaBPP = 1;  // differs byte for byte, still palettized
    EXPECT_EQ(stdDisplay_VBufferConvertColorFormat(&otherPal, p), p);
    EXPECT_TRUE(assertions.empty());
    stdDisplay_VBufferFree(p);
}

// 16 to 16 bits in place: every pixel and the key converted, no dither.
TEST_F(VBuffers, Convert16To16InPlace) {
    // 0x0421 is red 1, green 1, blue 1 in 5-5-5 bits. In 5-6-5 the red moves up one place to
    // 0x0800, the green doubles to 2 and becomes 0x0040, and the blue stays 1, which gives 0x0841.
    struct Case {
        bool to565;
        uint16_t in, out;
    } cases[] = {
        {true, 0x0000, 0x0000}, {true, 0x7FFF, 0xFFDF}, {true, 0x0421, 0x0841}, {true, 0x41F1, 0x83D1},
        {true, 0x7849, 0xF089}, {false, 0x0000, 0x0000}, {false, 0xFFFF, 0x7FDF}, {false, 0x0821, 0x0401},
        {false, 0x8431, 0x4211}, {false, 0xF049, 0x7809}, {false, 0x07C0, 0x03C0},
    };
    for (bool to565 : {true, false}) {
        std::vector<Case> mine;
        // The buffer is made as wide as the number of cases for this direction, so one conversion
        // checks them all, and the second row shows that the converter goes on past the first.
        for (const Case &c : cases)
            if (c.to565 == to565) mine.push_back(c);
        tVBuffer *b = make(int(mine.size()), 2, to565 ? fmt555() : fmt565());
        for (size_t i = 0; i < mine.size(); i++) setPixel(b, int(i), 0, mine[i].in), setPixel(b, int(i), 1, mine[i].in);
        // The key is one of the pixel values. It has to be converted by the same rule as the
        // pixels, or keyed copies would stop recognising them afterwards.
        stdDisplay_VBufferSetColorKey(b, mine[1].in);
        const tColorInfo want = to565 ? fmt565() : fmt555();
        EXPECT_EQ(stdDisplay_VBufferConvertColorFormat(&want, b), b);
        for (size_t i = 0; i < mine.size(); i++) {
            EXPECT_EQ(pixel(b, int(i), 0), mine[i].out) << std::hex << mine[i].in;
            EXPECT_EQ(pixel(b, int(i), 1), mine[i].out);
        }
        EXPECT_EQ(b->colorKey, mine[1].out);
        EXPECT_EQ(memcmp(&b->rasterInfo.colorInfo, &want, sizeof want), 0);
        EXPECT_TRUE(assertions.empty());
        stdDisplay_VBufferFree(b);
    }
}

// 24 to 16 bits: a new buffer, the source freed (the fixture's count of
// blocks shows it), and the ordered dither's exact output on a gradient,
// worked out by hand from the 4x4 table: row r uses dither row (r + 1) mod 4
// when the counter starts at 0, and pixel i of 5 the column (5 - i) mod 4.
TEST_F(VBuffers, Convert24To16DithersExactly) {
    struct Case {
        bool to565;
        uint16_t rows[4][5];
    } cases[] = {
        {true,
         {{0x0020, 0x10A3, 0x2124, 0x31A7, 0x4228},
          {0x0841, 0x10C3, 0x2945, 0x31A6, 0x4A49},
          {0x0861, 0x18E4, 0x2965, 0x39E7, 0x4A69},
          {0x1082, 0x18E4, 0x3186, 0x39E8, 0x528A}}},
        {false,
         {{0x0000, 0x0843, 0x1084, 0x18E7, 0x2108},
          {0x0421, 0x0863, 0x14A5, 0x18C6, 0x2529},
          {0x0421, 0x0C84, 0x14A5, 0x1CE7, 0x2529},
          {0x0842, 0x0C64, 0x18C6, 0x1CE8, 0x294A}}},
    };
    for (const Case &c : cases) {
        tVBuffer *src = make(5, 4, fmt24());
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 5; x++) {
                // The gradient runs from 3 to 75 + 4 = 79 and green and blue lie one and two above
                // it, so no value wraps and the three channels can be told apart.
                const uint8_t red = uint8_t(16 * x + 4 * y + 3);
                uint8_t *p = src->pPixels + y * src->rasterInfo.pitch + x * 3;
                p[0] = red;  // red first
                p[1] = uint8_t(red + 1);
                p[2] = uint8_t(red + 2);
            }
        // The key uses the same byte order as the pixels: the lowest byte, C8, is red.
        stdDisplay_VBufferSetColorKey(src, 0x003264C8);  // red 200, green 100, blue 50
        // The dither row comes from a global counter that earlier conversions have moved. Without
        // this reset the exact values below would depend on which tests ran before.
        stdColor_SetRowCounter(0);
        const tColorInfo want = c.to565 ? fmt565() : fmt555();
        // On success the source has been freed and src is a dead pointer; it may be compared with
        // the result but not read. Only out is freed at the end.
        tVBuffer *out = stdDisplay_VBufferConvertColorFormat(&want, src);
        ASSERT_NE(out, nullptr);
        ASSERT_NE(out, src);
        EXPECT_EQ(out->type, STDDISPLAY_VBUFFER_RAW);
        // Five pixels of 2 bytes, with no padding.
        EXPECT_EQ(out->rasterInfo.pitch, 10);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 5; x++)
                EXPECT_EQ(pixel(out, x, y), c.rows[y][x]) << (c.to565 ? "565 " : "555 ") << x << "," << y;
        // The key went through one more row: counter 5, dither row 1, column
        // 1 (16415): red 24, green 24 of 6 bits or 12 of 5, blue 6.
        EXPECT_EQ(stdColor_GetRowCounter(), 5u);
        // Red 24 is 0xC000 in 5-6-5, green 24 is 0x0300 and blue is 6, together 0xC306. In 5-5-5
        // they are 0x6000, 0x0180 and 6, together 0x6186.
        EXPECT_EQ(out->colorKey, c.to565 ? 0xC306u : 0x6186u);
        stdDisplay_VBufferFree(out);
    }
}

TEST_F(VBuffers, ConvertOnePixelUsesMemoryOrder) {
    // The counter is advanced before the dither row is chosen, so 3 stands for row 4 mod 4 = 0.
    // Setting it makes the single pixel predictable.
    stdColor_SetRowCounter(3);  // the call makes it 4: dither row 0, column 1 (49183)
    const tColorInfo dst = fmt565(), src = fmt24();
    // Bytes in memory: red 0xFF, green 0x80, blue 0x00.
    const uint32_t v = stdColor_ColorConvertOnePixel(&dst, 0x000080FFu, &src);
    // 31 << 11 is 0xF800 and 32 << 5 is 0x0400, which add up to 0xFC00.
    EXPECT_EQ(v, 0xFC00u);  // red 31, green 32, blue 0
    EXPECT_EQ(stdColor_GetRowCounter(), 4u);
    // Pairs the converter does not handle write nothing.
    const tColorInfo wide = fmt32();
    EXPECT_EQ(stdColor_ColorConvertOnePixel(&wide, 0x1234u, &dst), 0u);
}

TEST_F(VBuffers, ConvertRefusals) {
    // Palettized source: the assertions, then refused with the source kept.
    tVBuffer *p = make(4, 4, palFormat());
    const tColorInfo to565 = fmt565();
    // A refusal gives null and leaves the source with the caller, who must still free it. This is
    // the opposite of a successful 24 to 16 bit conversion, which frees the source itself.
    EXPECT_EQ(stdDisplay_VBufferConvertColorFormat(&to565, p), nullptr);
    // The assertion handler returns, so the checks go on and several expressions pile up from one
    // call. Only the first two are compared by text.
    ASSERT_GE(assertions.size(), 4u);
    EXPECT_EQ(assertions[0], "pSrc->rasterInfo.colorInfo.colorMode != STDCOLOR_PAL");
    EXPECT_EQ(assertions[1], "pSrcColorFormat->redBPP != 0");
    stdDisplay_VBufferFree(p);

    // 16 to 32 bits is not a conversion the system has: source untouched.
    tVBuffer *b = make(4, 4, fmt565());
    drawPattern(b);
    const std::vector<uint32_t> before = picture(b);
    const tColorInfo to32 = fmt32();
    prints.clear();
    EXPECT_EQ(stdDisplay_VBufferConvertColorFormat(&to32, b), nullptr);
    EXPECT_TRUE(printed("error", "Error: no conversion from 16-bit to 32-bit pixels.\n"));
    // The refusal has to come before the first pixel is changed, as this kind of conversion could
    // otherwise leave a half-converted picture in place.
    EXPECT_EQ(picture(b), before);

    // A compressed buffer is refused.
    stdDisplay_VBufferFill(b, 0, nullptr);
    stdDisplay_VBufferCompress(b);
    ASSERT_EQ(b->type, STDDISPLAY_VBUFFER_COMPRESSED);
    const tColorInfo to555 = fmt555();
    EXPECT_EQ(stdDisplay_VBufferConvertColorFormat(&to555, b), nullptr);
    EXPECT_TRUE(printed("error", "Error: a compressed vbuffer cannot be converted.\n"));
    stdDisplay_VBufferFree(b);
}

// ---- promotion --------------------------------------------------------------------------------

TEST_F(VBuffers, PromoteIndexedTo16Bits) {
    // Red rises, green falls and blue goes up in steps of 7, so exchanged channels would give a
    // different colour for nearly all indices.
    uint8_t palette[768];
    for (int i = 0; i < 256; i++) {
        palette[3 * i] = uint8_t(i);
        palette[3 * i + 1] = uint8_t(255 - i);
        palette[3 * i + 2] = uint8_t(i * 7);
    }
    // The source is 9 x 5 and the destination is the same size, larger or smaller. Only the area
    // common to both may be written.
    struct Case {
        tColorInfo format;
        int dstWidth, dstHeight;
    } cases[] = {{fmt565(), 9, 5}, {fmt555(), 9, 5}, {fmt565(), 12, 8}, {fmt555(), 4, 3}};
    for (const Case &c : cases) {
        tVBuffer *src = make(9, 5, palFormat());
        drawPattern(src);
        tVBuffer *dst = make(c.dstWidth, c.dstHeight, c.format);
        // 0xBEEF marks pixels that the call must leave alone when the destination is larger than
        // the source.
        stdDisplay_VBufferFill(dst, 0xBEEF, nullptr);
        EXPECT_EQ(stdDisplay_PromoteIndexed(dst, src, palette), 1);
        // Both are back at 1, the count a memory buffer starts with, so whatever the call locks it
        // also unlocks.
        EXPECT_EQ(src->lockCount, 1);
        EXPECT_EQ(dst->lockCount, 1);
        const tColorInfo &f = c.format;
        for (int y = 0; y < c.dstHeight; y++)
            for (int x = 0; x < c.dstWidth; x++) {
                uint32_t want = 0xBEEF;
                if (x < 9 && y < 5) {
                    const uint32_t i = pixel(src, x, y);
                    // A drop shift cuts 8 bits to the channel's width and a position shift puts
                    // them in place. Index 200 has red 200, green 55 and blue 120, which become
                    // 25, 13 and 15 in 5-6-5 and combine to 0xC9AF.
                    want = (uint32_t(palette[3 * i] >> f.redDropShift) << f.redPosShift) |
                           (uint32_t(palette[3 * i + 1] >> f.greenDropShift) << f.greenPosShift) |
                           (uint32_t(palette[3 * i + 2] >> f.blueDropShift) << f.bluePosShift);
                }
                ASSERT_EQ(pixel(dst, x, y), want) << x << "," << y;
            }
        stdDisplay_VBufferFree(src);
        stdDisplay_VBufferFree(dst);
    }
    // Large pictures go two pixels per lookup through a table kept for the
    // palette: a changed palette, or format, must not reuse it.
    tVBuffer *big = make(643, 481, palFormat());
    // Both sides are odd, so a row of 643 pixels leaves one over after 321 pairs, and that last
    // pixel has to be handled by itself.
    drawPattern(big);
    for (int round = 0; round < 3; round++) {
        // The array stays at the same address and only the red of entry 5 changes, from 5 to 250.
        // A table recognised by the palette's address alone would be reused and give the old
        // colour.
        if (round == 1) palette[3 * 5] ^= 0xFF;
        // The last round keeps the palette and changes only the format, so the format has to be
        // part of what the table is matched against.
        const tColorInfo f = round == 2 ? fmt555() : fmt565();
        tVBuffer *dst = make(643, 481, f);
        EXPECT_EQ(stdDisplay_PromoteIndexed(dst, big, palette), 1);
        for (int y = 0; y < 481; y++)
            for (int x = 0; x < 643; x++) {
                const uint32_t i = pixel(big, x, y);
                const uint32_t want = (uint32_t(palette[3 * i] >> f.redDropShift) << f.redPosShift) |
                                      (uint32_t(palette[3 * i + 1] >> f.greenDropShift) << f.greenPosShift) |
                                      (uint32_t(palette[3 * i + 2] >> f.blueDropShift) << f.bluePosShift);
                ASSERT_EQ(pixel(dst, x, y), want) << "round " << round << " at " << x << "," << y;
            }
        stdDisplay_VBufferFree(dst);
    }
    stdDisplay_VBufferFree(big);

    // Wrong depths are refused.
    tVBuffer *a = make(4, 4, fmt565());
    tVBuffer *b = make(4, 4, fmt565());
    // The source must be 8-bit indexed. Here it has 16 bits, and the call answers 0.
    EXPECT_EQ(stdDisplay_PromoteIndexed(a, b, palette), 0);
    stdDisplay_VBufferFree(a);
    stdDisplay_VBufferFree(b);
}

// ---- the result names --------------------------------------------------------------------------

TEST_F(VBuffers, ResultNames) {
    // The table's length is fixed here, so adding or removing a result name means changing this
    // number too. A code that is not in the table gets a text, not null, and can be printed
    // directly.
    EXPECT_EQ(ddReturns_count, 93);
    EXPECT_STREQ(stdGetReturnString(DD_OK, ddReturns, ddReturns_count), "DD_OK");
    EXPECT_STREQ(stdGetReturnString(DDERR_SURFACELOST, ddReturns, ddReturns_count), "DDERR_SURFACELOST");
    EXPECT_STREQ(stdGetReturnString(DDERR_WASSTILLDRAWING, ddReturns, ddReturns_count), "DDERR_WASSTILLDRAWING");
    EXPECT_STREQ(stdGetReturnString(12345, ddReturns, ddReturns_count), "Unknown Error");
}

// ============================================================================
// On surfaces of the headless surfaces service
// ============================================================================

struct Surfaces : VBuffers {
    // stdDisplay_pCurDevice points at this member for the length of a test, so TearDown clears the
    // pointer.
    tDisplayDevice device{};

    void SetUp() override {
        // The base part comes first: it installs the host services and takes the block count
        // before the DirectDraw object and the surfaces exist.
        VBuffers::SetUp();
        ASSERT_EQ(portDD_Create(nullptr, &lpDD), DD_OK);
        // The display is put into the open state by hand, without going through the display
        // layer's own open call. A current device of this type and the open flag are what the
        // tests need to get surfaces from VBufferNew.
        device.videoDevice.deviceType = STDDISPLAY_DEVICE_DDRAW;
        stdDisplay_pCurDevice = &device;
        stdDisplay_bOpen = 1;
    }
    void TearDown() override {
        stdDisplay_bOpen = 0;
        stdDisplay_pCurDevice = nullptr;
        // A test may have pointed these two at records on its own stack. Left set, they would
        // dangle in the next test.
        pFrontInfo = nullptr;
        pBackInfo = nullptr;
        // Released before the base TearDown, which compares the block counts and then takes the
        // host services away.
        portDD_Release(lpDD);
        lpDD = nullptr;
        VBuffers::TearDown();
    }

    // Asks for a surface, with video memory as an option. The result can be null when the service
    // refuses, so callers check it. A new surface is unlocked and its pixels cannot be read until
    // it is locked.
    tVBuffer *makeSurface(int width, int height, const tColorInfo &c, bool video = false,
                          const uint8_t *palette = nullptr) {
        const tRasterInfo r = raster(width, height, c);
        return stdDisplay_VBufferNew(&r, 1, video, palette);
    }

    // The picture of a surface, read under a lock.
    std::vector<uint32_t> surfacePicture(tVBuffer *b) {
        // Expects an unlocked surface and leaves it unlocked again. The pixels are copied out
        // while the lock is held, because pPixels may not be used after it.
        EXPECT_EQ(stdDisplay_VBufferLock(b), 1);
        std::vector<uint32_t> out = picture(b);
        stdDisplay_VBufferUnlock(b);
        return out;
    }
};

TEST_F(Surfaces, NewSurfaceBuffer) {
    tVBuffer *b = makeSurface(30, 20, fmt565());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->type, STDDISPLAY_VBUFFER_DDRAW);
    EXPECT_EQ(b->lockCount, 0);
    EXPECT_EQ(b->bVideoMemory, 0);  // video memory not allowed
    EXPECT_EQ(b->surface.ddsd.size, 108u);
    // 30 pixels take 60 bytes, but the service may pad its rows. Code that walks a surface must
    // use this pitch and not width times bytes, while size stays at the unpadded 1200.
    EXPECT_GE(b->rasterInfo.pitch, 60);
    EXPECT_EQ(b->rasterInfo.pixelPitch, b->rasterInfo.pitch / 2);
    EXPECT_EQ(b->rasterInfo.size, 30 * 20 * 2);  // unpadded
    EXPECT_EQ(b->surface.lpDDPalette, nullptr);

    EXPECT_EQ(stdDisplay_VBufferLock(b), 1);
    EXPECT_NE(b->pPixels, nullptr);
    EXPECT_EQ(b->lockCount, 1);
    EXPECT_EQ(stdDisplay_VBufferUnlock(b), 1);
    EXPECT_EQ(b->lockCount, 0);
    EXPECT_EQ(stdDisplay_VBufferUnlock(b), 1);  // nothing open
    stdDisplay_VBufferFree(b);

    tVBuffer *v = makeSurface(30, 20, fmt565(), true);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->bVideoMemory, 1);
    stdDisplay_VBufferFree(v);

    // With the display closed the same request gives memory.
    stdDisplay_bOpen = 0;
    tVBuffer *raw = makeSurface(30, 20, fmt565());
    EXPECT_EQ(raw->type, STDDISPLAY_VBUFFER_RAW);
    stdDisplay_VBufferFree(raw);
}

TEST_F(Surfaces, NewSurfaceFailuresNameTheResult) {
    // Makes the next surface creation fail with the given result. It is armed right before the
    // call that should use it up, so that no other call takes the failure.
    portDD_TestFailNext(PORT_DD_CALL_CREATESURFACE, DDERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(makeSurface(8, 8, fmt565()), nullptr);
    EXPECT_TRUE(printed("error", "Error DDERR_OUTOFVIDEOMEMORY when creating a DirectDraw vbuffer surface.\n"));
    // Here the surface has been created and only the query for its description fails. The caller
    // still gets null and has nothing to free.
    portDD_TestFailNext(PORT_DD_CALL_GETSURFACEDESC, DDERR_GENERIC);
    EXPECT_EQ(makeSurface(8, 8, fmt565()), nullptr);
    EXPECT_TRUE(printed("error", "Error DDERR_GENERIC when getting desc of surface.\n"));
    // Too large for the service.
    EXPECT_EQ(makeSurface(20000, 8, palFormat()), nullptr);
    EXPECT_TRUE(printed("error", "Error DDERR_TOOBIGWIDTH when creating a DirectDraw vbuffer surface.\n"));
}

TEST_F(Surfaces, PaletteOfANewSurface) {
    uint8_t palette[768];
    for (int i = 0; i < 768; i++) palette[i] = uint8_t(i * 5);
    tVBuffer *b = makeSurface(8, 8, palFormat(), false, palette);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->surface.lpDDPalette, nullptr);
    // The record keeps the caller's pointer and not a copy, so the array has to stay alive as long
    // as the buffer uses it.
    EXPECT_EQ(b->pPalette, palette);
    portPaletteEntry entries[256];
    ASSERT_EQ(portPalette_GetEntries(b->surface.lpDDPalette, 0, 0, 256, entries), DD_OK);
    // Entries 0 and 255 carry a different flag from the rest, and their colours are not compared.
    // The 254 entries between them must match the caller's bytes.
    EXPECT_EQ(entries[0].flags, PORT_PALENTRY_READONLY);
    EXPECT_EQ(entries[255].flags, PORT_PALENTRY_READONLY);
    for (int i = 1; i < 255; i++) {
        EXPECT_EQ(entries[i].red, palette[3 * i]);
        EXPECT_EQ(entries[i].green, palette[3 * i + 1]);
        EXPECT_EQ(entries[i].blue, palette[3 * i + 2]);
        EXPECT_EQ(entries[i].flags, 1);
    }
    stdDisplay_VBufferFree(b);

    // A 16-bit surface takes no palette: the attach fails.
    EXPECT_EQ(makeSurface(8, 8, fmt565(), false, palette), nullptr);
    EXPECT_TRUE(printed("error", "when setting a DirectDraw palette.\n"));
}

// A memory buffer to a surface and back, at every depth and format,
// clipped, plain and keyed.
TEST_F(Surfaces, CopiesBetweenMemoryAndSurfaceOfEachFormat) {
    // 24 bits is missing because the surface copiers do not handle it; the next test covers what
    // they do instead.
    const tColorInfo formats[] = {palFormat(), fmt555(), fmt565(), fmt32()};
    for (const tColorInfo &f : formats) {
        for (const CopyCase &c : kCopyCases) {
            for (bool keyed : {false, true}) {
                tVBuffer *src = make(16, 12, f);
                drawPattern(src);
                stdDisplay_VBufferSetColorKey(src, patternAt(3, 3, f.bpp));
                for (int i = 0; i < 12; i++) setPixel(src, i, i, patternAt(3, 3, f.bpp));
                tVBuffer *surf = makeSurface(20, 10, f);
                ASSERT_NE(surf, nullptr);
                EXPECT_EQ(stdDisplay_VBufferFill(surf, 0, nullptr), 1);
                // A memory twin of the surface, filled alike. modelCopy reads pixels directly and
                // so cannot be given the unlocked surface.
                tVBuffer *model = make(20, 10, f);
                stdDisplay_VBufferFill(model, 0, nullptr);
                const tRect *rect = c.hasRect ? &c.rect : nullptr;
                const int flags = keyed ? STDDISPLAY_COPY_KEYED : 0;
                // The copiers of this test honour the key at each of these depths, so keyed is
                // passed on unchanged.
                const std::vector<uint32_t> want = modelCopy(model, src, c.dx, c.dy, rect, keyed);
                // A zero-sized rectangle is refused by the surface copiers.
                const int expect = (rect && (rect->width == 0 || rect->height == 0)) ? 0 : c.result;
                EXPECT_EQ(VBuffer_RawToDDraw(surf, src, c.dx, c.dy, rect, flags), expect) << c.name << " " << f.bpp;
                EXPECT_EQ(surfacePicture(surf), want) << c.name << " " << f.bpp << " keyed " << keyed;

                // And back: the surface's key is read from the record.
                tVBuffer *back = make(20, 10, f);
                stdDisplay_VBufferFill(back, 0, nullptr);
                stdDisplay_VBufferSetColorKey(surf, 0);
                // A plain copy of the full 20 x 10 picture, so whatever reached the surface must
                // come back pixel for pixel.
                EXPECT_EQ(VBuffer_DDrawToRaw(back, surf, 0, 0, nullptr, 0), 1);
                EXPECT_EQ(picture(back), want) << c.name;
                // The copier locks the surface itself to reach its pixels and has to let go again,
                // or the next copy would be refused.
                EXPECT_EQ(surf->lockCount, 0);
                stdDisplay_VBufferFree(src);
                stdDisplay_VBufferFree(surf);
                stdDisplay_VBufferFree(model);
                stdDisplay_VBufferFree(back);
            }
        }
    }
    EXPECT_TRUE(assertions.empty());
}

TEST_F(Surfaces, SoftwareCopiesRefuseLockedSurfacesAnd24Bits) {
    tVBuffer *src = make(8, 8, fmt565());
    tVBuffer *surf = makeSurface(8, 8, fmt565());
    // The copiers take their own lock, so a surface that is already locked is refused, whether it
    // is the destination or the source.
    ASSERT_EQ(stdDisplay_VBufferLock(surf), 1);
    EXPECT_EQ(VBuffer_RawToDDraw(surf, src, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(VBuffer_DDrawToRaw(src, surf, 0, 0, nullptr, 0), 0);
    stdDisplay_VBufferUnlock(surf);
    const tRect empty{0, 0, 0, 4};
    EXPECT_EQ(VBuffer_RawToDDraw(surf, src, 0, 0, &empty, 0), 0);
    stdDisplay_VBufferFree(src);
    stdDisplay_VBufferFree(surf);

    tVBuffer *src24 = make(8, 8, fmt24());
    tVBuffer *surf24 = makeSurface(8, 8, fmt24());
    ASSERT_NE(surf24, nullptr);
    // At 24 bits the answer is 1 with an assertion recorded, so the return value does not tell
    // that the depth is unsupported.
    EXPECT_EQ(VBuffer_RawToDDraw(surf24, src24, 0, 0, nullptr, 0), 1);
    ASSERT_EQ(assertions.size(), 1u);
    EXPECT_EQ(assertions[0], "0");
    stdDisplay_VBufferFree(src24);
    stdDisplay_VBufferFree(surf24);
}

// Surface to surface: Blt when either lies in system memory, BltFast when
// both are in video memory; clipped like the software copies; the key is
// the surface's own.
TEST_F(Surfaces, SurfaceToSurfaceCopies) {
    for (bool video : {false, true}) {
        for (const CopyCase &c : kCopyCases) {
            for (bool keyed : {false, true}) {
                // The picture is drawn in memory and then copied to the source surface. The model
                // reads this buffer, which saves locking the surface.
                tVBuffer *pattern = make(16, 12, fmt565());
                drawPattern(pattern);
                for (int i = 0; i < 12; i++) setPixel(pattern, i, i, 0x1234);
                tVBuffer *src = makeSurface(16, 12, fmt565(), video);
                tVBuffer *dst = makeSurface(20, 10, fmt565(), video);
                // Makes sure that the placement asked for was really given, since it decides which
                // of the two service calls is tested.
                ASSERT_EQ(src->bVideoMemory, video ? 1 : 0);
                ASSERT_EQ(VBuffer_RawToDDraw(src, pattern, 0, 0, nullptr, 0), 1);
                stdDisplay_VBufferSetColorKey(src, 0x1234);
                // The model looks up the key in the buffer it reads from, so the memory twin needs
                // the same key as the surface.
                stdDisplay_VBufferSetColorKey(pattern, 0x1234);
                stdDisplay_VBufferFill(dst, 0, nullptr);
                tVBuffer *model = make(20, 10, fmt565());
                stdDisplay_VBufferFill(model, 0, nullptr);
                const tRect *rect = c.hasRect ? &c.rect : nullptr;
                const std::vector<uint32_t> want = modelCopy(model, pattern, c.dx, c.dy, rect, keyed);
                // As with the software copiers, a zero-sized rectangle gives 0 here even where the
                // memory copier would answer 1.
                const int expect = (rect && (rect->width == 0 || rect->height == 0)) ? 0 : c.result;
                EXPECT_EQ(VBuffer_DDrawToDDraw(dst, src, c.dx, c.dy, rect, keyed ? STDDISPLAY_COPY_KEYED : 0), expect)
                    << c.name;
                EXPECT_EQ(surfacePicture(dst), want) << c.name << " video " << video << " keyed " << keyed;
                stdDisplay_VBufferFree(pattern);
                stdDisplay_VBufferFree(src);
                stdDisplay_VBufferFree(dst);
                stdDisplay_VBufferFree(model);
            }
        }
    }
    // A locked buffer is refused.
    tVBuffer *a = makeSurface(4, 4, fmt565());
    tVBuffer *b = makeSurface(4, 4, fmt565());
    // Only the source is locked, and that is enough for the copy to be refused.
    stdDisplay_VBufferLock(a);
    EXPECT_EQ(VBuffer_DDrawToDDraw(b, a, 0, 0, nullptr, 0), 0);
    stdDisplay_VBufferUnlock(a);
    // A service failure is named.
    portDD_TestFailNext(PORT_DD_CALL_BLT, DDERR_GENERIC);
    EXPECT_EQ(VBuffer_DDrawToDDraw(b, a, 0, 0, nullptr, 0), 0);
    EXPECT_TRUE(printed("error", "Error DDERR_GENERIC when copying a surface.\n"));
    stdDisplay_VBufferFree(a);
    stdDisplay_VBufferFree(b);
}

TEST_F(Surfaces, FillOnSurfaces) {
    tVBuffer *b = makeSurface(12, 10, fmt565());
    EXPECT_EQ(stdDisplay_VBufferFill(b, 0x1111, nullptr), 1);
    for (uint32_t v : surfacePicture(b)) ASSERT_EQ(v, 0x1111u);
    // Columns -2 to 2 and rows 8 to 17 shrink to columns 0 to 2 and rows 8 and 9, which is the
    // condition x < 3 && y >= 8 below.
    const tRect rect{-2, 8, 5, 10};  // clipped to the surface
    EXPECT_EQ(stdDisplay_VBufferFill(b, 0x2222, &rect), 1);
    const std::vector<uint32_t> pic = surfacePicture(b);
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 12; x++) EXPECT_EQ(pic[size_t(y) * 12 + x], (x < 3 && y >= 8) ? 0x2222u : 0x1111u);
    const tRect empty{1, 1, 0, 3};
    // On a surface an empty rectangle gives 0, whereas the same fill in a memory buffer answers 1.
    EXPECT_EQ(stdDisplay_VBufferFill(b, 0, &empty), 0);
    EXPECT_EQ(stdDisplay_VBufferFillWait(b, 0x3333, nullptr), 1);  // no front page: nothing to wait for
    for (uint32_t v : surfacePicture(b)) ASSERT_EQ(v, 0x3333u);

    // A ModeX front page is never locked or filled.
    const uint32_t caps = b->surface.ddsd.caps.caps;
    // Only the record is changed, not the surface behind it, so the calls below decide by the
    // flags in the record. The saved value is put back before the buffer is freed.
    b->surface.ddsd.caps.caps |= DDSCAPS_FRONTBUFFER | DDSCAPS_MODEX;
    EXPECT_EQ(stdDisplay_VBufferLock(b), 0);
    EXPECT_EQ(b->lockCount, 0);
    EXPECT_EQ(stdDisplay_VBufferFill(b, 0, nullptr), 0);
    b->surface.ddsd.caps.caps = caps;
    stdDisplay_VBufferFree(b);
}

// A lost surface is restored once and the call goes through; a failed
// restore is reported with its result's name.
TEST_F(Surfaces, LostSurfaceRestoredAndRetried) {
    tVBuffer *b = makeSurface(8, 8, palFormat());
    tVBuffer *other = makeSurface(8, 8, palFormat());
    tVBuffer *mem = make(8, 8, palFormat());
    drawPattern(mem);

    // The surface is lost again before each kind of call, because a successful call restores it
    // and the next one would no longer meet the loss.
    portSurface_TestLose(b->surface.lpDDSurface);
    EXPECT_EQ(stdDisplay_VBufferLock(b), 1);
    EXPECT_FALSE(portSurface_IsLost(b->surface.lpDDSurface));
    EXPECT_EQ(stdDisplay_VBufferUnlock(b), 1);

    portSurface_TestLose(b->surface.lpDDSurface);
    EXPECT_EQ(stdDisplay_VBufferFill(b, 5, nullptr), 1);
    EXPECT_FALSE(portSurface_IsLost(b->surface.lpDDSurface));

    portSurface_TestLose(b->surface.lpDDSurface);
    EXPECT_EQ(VBuffer_RawToDDraw(b, mem, 0, 0, nullptr, 0), 1);
    EXPECT_EQ(surfacePicture(b), picture(mem));

    // Hardware copy: both sides lost, both restored.
    portSurface_TestLose(b->surface.lpDDSurface);
    portSurface_TestLose(other->surface.lpDDSurface);
    // Neither surface is redrawn after the loss, yet the picture must arrive. The test thus relies
    // on the headless service keeping the pixels of a lost surface; ordinary DirectDraw does not
    // promise that.
    EXPECT_EQ(VBuffer_DDrawToDDraw(other, b, 0, 0, nullptr, 0), 1);
    EXPECT_EQ(surfacePicture(other), picture(mem));
    // A loss that could be repaired is no error for the caller and must not be reported.
    EXPECT_TRUE(prints.empty());

    // The restore fails: named, and the lock count stays.
    portSurface_TestLose(b->surface.lpDDSurface);
    // Two things are needed for this path: the surface is lost, and the restore that follows
    // fails. The lock then gives up and must not count itself.
    portDD_TestFailNext(PORT_DD_CALL_RESTORE, DDERR_GENERIC);
    EXPECT_EQ(stdDisplay_VBufferLock(b), 0);
    EXPECT_EQ(b->lockCount, 0);
    EXPECT_TRUE(printed("error", "Error DDERR_GENERIC when locking the DD buffer.\n"));
    // The surface is still lost from before, as its restore failed, so only the failure has to be
    // armed again.
    portDD_TestFailNext(PORT_DD_CALL_RESTORE, DDERR_GENERIC);
    EXPECT_EQ(stdDisplay_VBufferFill(b, 1, nullptr), 0);
    EXPECT_TRUE(printed("error", "Error DDERR_GENERIC when color filling the surface.\n"));
    portDD_TestFailNext(PORT_DD_CALL_RESTORE, DDERR_GENERIC);
    EXPECT_EQ(VBuffer_DDrawToDDraw(other, b, 0, 0, nullptr, 0), 0);
    EXPECT_TRUE(printed("error", "Error DDERR_GENERIC when restoring surface.\n"));
    // Another failure of unlock is named too.
    ASSERT_EQ(stdDisplay_VBufferLock(other), 1);
    // A failed unlock leaves the count at 1, so the record still says locked and the caller can
    // try again. The second attempt, with nothing armed, succeeds.
    portDD_TestFailNext(PORT_DD_CALL_UNLOCK, DDERR_NOTLOCKED);
    EXPECT_EQ(stdDisplay_VBufferUnlock(other), 0);
    EXPECT_EQ(other->lockCount, 1);
    EXPECT_TRUE(printed("error", "Error DDERR_NOTLOCKED when unlocking the display buffer surface.\n"));
    EXPECT_EQ(stdDisplay_VBufferUnlock(other), 1);

    stdDisplay_VBufferFree(b);
    stdDisplay_VBufferFree(other);
    stdDisplay_VBufferFree(mem);
}

// The display pages: a lost back page is restored through the front page's
// surface; waiting for blits polls the front page.
TEST_F(Surfaces, BackPageRestoredThroughTheFrontPage) {
    portWindow *window = portWindow_Create("vbuffer", 320, 240, false);
    ASSERT_NE(window, nullptr);
    // Exclusive full-screen use of the window is taken before the display mode is set, and both
    // come before the front page is created.
    ASSERT_EQ(portDD_SetCooperativeLevel(lpDD, window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
    ASSERT_EQ(portDD_SetDisplayMode(lpDD, 320, 240, 8), DD_OK);

    // These two records live on the stack and are filled in by hand, not made by VBufferNew. They
    // are therefore ended with stdDisplay_VBufferFreeEntry and not with stdDisplay_VBufferFree.
    tVBuffer front{}, back{};
    for (tVBuffer *page : {&front, &back}) {
        page->type = STDDISPLAY_VBUFFER_DDRAW;
        page->rasterInfo = raster(320, 240, palFormat());
        page->rasterInfo.pitch = 320;
        page->rasterInfo.pixelPitch = 320;
        page->rasterInfo.size = 320 * 240;
        page->surface.ddsd.size = kPortSurfaceDescSize;
    }
    front.surface.ddsd.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    // One back page that is flipped with the front. Both belong to one creation call, and the back
    // page is afterwards fetched from the front one as its attached surface.
    front.surface.ddsd.backBufferCount = 1;
    front.surface.ddsd.caps.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    ASSERT_EQ(portDD_CreateSurface(lpDD, &front.surface.ddsd, &front.surface.lpDDSurface), DD_OK);
    ASSERT_EQ(portSurface_GetSurfaceDesc(front.surface.lpDDSurface, &front.surface.ddsd), DD_OK);
    const portSurfaceCaps backCaps{DDSCAPS_BACKBUFFER};
    ASSERT_EQ(portSurface_GetAttachedSurface(front.surface.lpDDSurface, &backCaps, &back.surface.lpDDSurface), DD_OK);
    ASSERT_EQ(portSurface_GetSurfaceDesc(back.surface.lpDDSurface, &back.surface.ddsd), DD_OK);
    // These globals tell the display layer which surfaces are its pages. They are needed for
    // restoring the back page through the front one and for waiting on blits.
    pFrontInfo = &front.surface;
    pBackInfo = &back.surface;

    portSurface_TestLose(front.surface.lpDDSurface);  // both pages
    ASSERT_TRUE(portSurface_IsLost(back.surface.lpDDSurface));
    // The lock is asked for on the back page, yet the front page is restored too, since the back
    // page is brought back only through it.
    EXPECT_EQ(stdDisplay_VBufferLock(&back), 1);
    EXPECT_FALSE(portSurface_IsLost(front.surface.lpDDSurface));
    // A lock takes the pitch from the surface's current description into the record, so a pitch
    // remembered from before the lock should not be used.
    EXPECT_EQ(back.rasterInfo.pitch, back.surface.ddsd.pitch);
    back.pPixels[0] = 42;
    EXPECT_EQ(stdDisplay_VBufferUnlock(&back), 1);

    portSurface_TestLose(front.surface.lpDDSurface);
    EXPECT_EQ(stdDisplay_VBufferFill(&back, 7, nullptr), 1);
    EXPECT_TRUE(prints.empty());

    // Waiting for the blits after filling an off-screen buffer: busy answers
    // are polled through, a lost front page is restored, a failed restore
    // ends the wait.
    tVBuffer *off = makeSurface(8, 8, palFormat());
    // The front page answers busy three times and then is free. The wait has to go on through
    // these answers and end with success, without printing anything.
    portSurface_TestBusy(front.surface.lpDDSurface, 3);
    EXPECT_EQ(stdDisplay_VBufferFillWait(off, 1, nullptr), 1);
    portSurface_TestLose(front.surface.lpDDSurface);
    EXPECT_EQ(stdDisplay_VBufferFillWait(off, 1, nullptr), 1);
    EXPECT_FALSE(portSurface_IsLost(front.surface.lpDDSurface));
    EXPECT_TRUE(prints.empty());
    portSurface_TestLose(front.surface.lpDDSurface);
    portDD_TestFailNext(PORT_DD_CALL_RESTORE, DDERR_WRONGMODE);
    // Here the wait itself fails, so the result is 0 and the message speaks of waiting, not of
    // filling.
    EXPECT_EQ(stdDisplay_VBufferFillWait(off, 1, nullptr), 0);
    EXPECT_TRUE(printed("error", "Error DDERR_WRONGMODE when waiting for blt.\n"));
    // The failed restore has left the front page lost, so it is brought back by hand before the
    // clean-up.
    portSurface_Restore(front.surface.lpDDSurface);
    stdDisplay_VBufferFree(off);

    back.surface.lpDDPalette = nullptr;
    // Releases what a record holds but not the record itself. The surface pointer is set to null,
    // which the check on the front page confirms.
    stdDisplay_VBufferFreeEntry(&back);
    stdDisplay_VBufferFreeEntry(&front);
    EXPECT_EQ(front.surface.lpDDSurface, nullptr);
    // Exclusive use is given up while the window still exists, and only then is the window
    // destroyed.
    portDD_SetCooperativeLevel(lpDD, window, DDSCL_NORMAL);
    portWindow_Destroy(window);
}

// Decompressing into a surface buffer, and a surface that is never
// compressed.
TEST_F(Surfaces, CompressionAndSurfaces) {
    tVBuffer *mem = make(16, 16, palFormat());
    stdDisplay_VBufferFill(mem, 3, nullptr);
    stdDisplay_VBufferCompress(mem);
    ASSERT_EQ(mem->type, STDDISPLAY_VBUFFER_COMPRESSED);
    tVBuffer *surf = makeSurface(16, 16, palFormat());
    // The surface was not locked by the caller: the call locks it to write and unlocks it again,
    // as the count of 0 shows.
    stdDisplay_VBufferDeCompressTo(mem, surf);
    EXPECT_EQ(surf->lockCount, 0);
    for (uint32_t v : surfacePicture(surf)) ASSERT_EQ(v, 3u);

    assertions.clear();
    // Only memory buffers may be compressed. The assertion is recorded, the handler returns, and
    // the surface must still come out unchanged in type.
    stdDisplay_VBufferCompress(surf);
    EXPECT_EQ(surf->type, STDDISPLAY_VBUFFER_DDRAW);
    ASSERT_EQ(assertions.size(), 1u);
    EXPECT_EQ(assertions[0], "pSrc->type == STDDISPLAY_VBUFFER_RAW");
    stdDisplay_VBufferFree(mem);
    stdDisplay_VBufferFree(surf);
}

}  // namespace
