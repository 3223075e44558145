// The frame blit: the doubling choice, the clamp, the three copy routines,
// and the bounds of the frame bitmap and the host's buffer. Source and host
// buffers are separate blocks of exactly their size, so the sanitizer build
// catches any access past them.
#include "kwint/vokblit.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kwint/vokhost.h"

namespace {

constexpr uint8_t kUntouched = 0xEE;

uint8_t pattern(int r, int c) { return uint8_t((r * 7 + c * 3 + (r >> 3)) & 0x7F); }

// A picture of w x h (rows `pitch` apart) handed over as a codec would.
struct Frame {
    std::unique_ptr<uint8_t[]> pixels;
    Frame(int w, int h, int pitch, int rowsInBuffer = -1, int16_t clipX = 0, int16_t clipY = 0) {
        int rows = rowsInBuffer < 0 ? h : rowsInBuffer;
        pixels.reset(new uint8_t[size_t(pitch) * rows]);
        for (int r = 0; r < rows; r++)
            for (int c = 0; c < pitch; c++) pixels[size_t(r) * pitch + c] = pattern(r, c);
        vokgra_blit_rect_raw(nullptr, pixels.get(), 0, 0, clipX, clipY, int16_t(w), int16_t(h), pitch, pitch);
    }
};

struct Host {
    std::unique_ptr<uint8_t[]> mem;
    tMovieBitmap bm;
    Host(int pitch, int height) : mem(new uint8_t[size_t(pitch) * height]) {
        for (int i = 0; i < pitch * height; i++) mem[i] = kUntouched;
        bm = {mem.get(), pitch, height, 1};
    }
    uint8_t at(int r, int c) const { return mem[size_t(r) * bm.pitch + c]; }
};

class Blit : public testing::Test {
  protected:
    void SetUp() override { vokhost_reset_state(); }
};

// Checks the host buffer against a picture of `rows` x `cols` destination
// pixels made by `expect`, and that nothing else was written.
template <class F> void checkHost(const Host &host, int rows, int cols, F expect) {
    for (int r = 0; r < host.bm.height; r++)
        for (int c = 0; c < host.bm.pitch; c++) {
            int want = (r < rows && c < cols) ? expect(r, c) : kUntouched;
            ASSERT_EQ(host.at(r, c), want) << "row " << r << " column " << c;
        }
}

TEST_F(Blit, DoublingChoices) {
    struct Case {
        int frameW, frameH, areaW, areaH;
        uint32_t flags, wantFlags;
        int wantRows, wantCols;  // destination rows and bytes per row written
        int xMul, yMul;
    } cases[] = {
        {640, 480, 640, 480, 1, 1, 480, 640, 1, 1},      // automatic: plain copy
        {320, 200, 640, 480, 1, 1 | 4, 400, 640, 2, 2},  // automatic: pixel doubling
        {640, 240, 640, 480, 1, 1 | 2, 480, 640, 1, 2},  // automatic: vertical doubling
        {640, 240, 640, 480, 1 | 4 | 8, 1 | 2 | 8, 480, 640, 1, 2},  // automatic clears the movie's bits
        {320, 200, 320, 200, 4, 4, 200, 320, 2, 2},      // pixel doubling clamped to the rectangle
        {320, 200, 640, 480, 6, 6, 400, 640, 2, 2},      // both bits: pixel doubling wins
        {320, 200, 640, 480, 2, 2, 400, 320, 1, 2},      // vertical doubling asked by the movie
        {640, 480, 320, 200, 0, 0, 200, 320, 1, 1},      // a larger frame is cut to the rectangle
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameW << "x" << c.frameH << " into " << c.areaW << "x" << c.areaH
                                        << " flags " << c.flags);
        Frame frame(c.frameW, c.frameH, c.frameW);
        Host host(c.areaW, c.areaH);
        tMovieRect area = {0, 0, c.areaW, c.areaH};
        uint32_t flags = c.flags;
        vokkwint_blit_frame(&host.bm, &area, &flags);
        EXPECT_EQ(flags, c.wantFlags);
        checkHost(host, c.wantRows, c.wantCols,
                  [&](int r, int col) { return pattern(r / c.yMul, col / c.xMul); });
    }
}

TEST_F(Blit, RectangleOffsetCutsTheFrameAsDescribed) {
    // x = 8 and a width of 632: source and destination both start 8 columns in.
    Frame frame(640, 16, 640);
    Host host(640, 16);
    tMovieRect area = {8, 0, 632, 16};
    uint32_t flags = 0;
    vokkwint_blit_frame(&host.bm, &area, &flags);
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 640; c++) ASSERT_EQ(host.at(r, c), c < 8 ? kUntouched : pattern(r, c)) << r << "," << c;
}

TEST_F(Blit, RoundingToEightStaysInsideBothBuffers) {
    struct Case {
        int frameW, frameH, hostPitch, hostH;
        uint32_t flags;
        int wantRows, wantCols, xMul, yMul;
    } cases[] = {
        {636, 20, 640, 20, 0, 20, 636, 1, 1},   // rows not a multiple of 8: no read past the picture
        {636, 20, 636, 20, 0, 20, 636, 1, 1},   // ... nor a write past the host's row
        {317, 10, 634, 20, 4, 20, 634, 2, 2},   // pixel doubling of an odd width into an exact buffer
        {321, 201, 640, 480, 1, 402, 321, 1, 2},  // automatic: vertical doubling of an odd size
        {64, 64, 64, 10, 0, 10, 64, 1, 1},      // host buffer lower than its rectangle
        {64, 64, 40, 64, 0, 64, 40, 1, 1},      // host buffer narrower than its rectangle
        {64, 64, 60, 61, 4, 60, 60, 2, 2},      // doubling into a buffer of odd height
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameW << "x" << c.frameH << " into pitch " << c.hostPitch << " x "
                                        << c.hostH << " flags " << c.flags);
        Frame frame(c.frameW, c.frameH, c.frameW);
        Host host(c.hostPitch, c.hostH);
        tMovieRect area = {0, 0, 640, 480};  // the host claims more than it has
        uint32_t flags = c.flags;
        vokkwint_blit_frame(&host.bm, &area, &flags);
        checkHost(host, c.wantRows, c.wantCols,
                  [&](int r, int col) { return pattern(r / c.yMul, col / c.xMul); });
    }
}

TEST_F(Blit, NothingIsCopiedWithoutFrameOrBufferOrRoom) {
    Host host(64, 64);
    tMovieRect area = {0, 0, 64, 64};
    uint32_t flags = 1;
    vokkwint_blit_frame(&host.bm, &area, &flags);  // no frame object yet
    EXPECT_EQ(flags, 1u);
    checkHost(host, 0, 0, [](int, int) { return 0; });

    Frame frame(64, 64, 64);
    vokkwint_blit_frame(nullptr, &area, &flags);
    tMovieBitmap noPixels = {nullptr, 64, 64, 1};
    vokkwint_blit_frame(&noPixels, &area, &flags);

    const tMovieRect empty[] = {{0, 0, 0, 64}, {0, 0, 64, 0}, {100, 0, 64, 64}, {0, 0, -5, -5}, {-100, 0, 50, 64}};
    for (const tMovieRect &a : empty) {
        uint32_t f = 0;
        vokkwint_blit_frame(&host.bm, &a, &f);
    }
    tMovieBitmap badPitch = {host.mem.get(), 0, 64, 1};
    uint32_t f = 0;
    vokkwint_blit_frame(&badPitch, &area, &f);
    checkHost(host, 0, 0, [](int, int) { return 0; });
}

TEST_F(Blit, ClippedObjectShowsItsVisiblePartAtTheTopLeft) {
    // The codec cut 16 columns and 8 rows off a 96 x 40 object; 64 x 32 remain.
    Frame frame(64, 32, 96, 40, 16, 8);
    Host host(128, 64);
    tMovieRect area = {0, 0, 128, 64};
    uint32_t flags = 0;
    vokkwint_blit_frame(&host.bm, &area, &flags);
    checkHost(host, 32, 64, [](int r, int c) { return pattern(r + 8, c + 16); });

    // Pixel doubling of the same visible part.
    Host doubled(128, 64);
    flags = 1;
    vokkwint_blit_frame(&doubled.bm, &area, &flags);
    EXPECT_EQ(flags, 1u | 4u);
    checkHost(doubled, 64, 128, [](int r, int c) { return pattern(r / 2 + 8, c / 2 + 16); });
}

TEST_F(Blit, RowsAreTheHandedOverRowDistanceApart) {
    // A 64 x 16 picture inside a buffer whose rows are 96 bytes apart (an
    // object cut at the right, or a picture left in a wider frame bitmap).
    Frame frame(64, 16, 96);
    Host host(64, 16);
    tMovieRect area = {0, 0, 64, 16};
    uint32_t flags = 0;
    vokkwint_blit_frame(&host.bm, &area, &flags);
    checkHost(host, 16, 64, [](int r, int c) { return pattern(r, c); });

    // Without a row distance the visible width serves.
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[64 * 16]);
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 64; c++) pixels[r * 64 + c] = pattern(r, c);
    vokgra_blit_rect_raw(nullptr, pixels.get(), 0, 0, 0, 0, 64, 16, 0, 0);
    Host again(64, 16);
    vokkwint_blit_frame(&again.bm, &area, &flags);
    checkHost(again, 16, 64, [](int r, int c) { return pattern(r, c); });
}

TEST_F(Blit, ClippedObjectWithoutARowDistanceIsNotCopied) {
    uint8_t pixels[64 * 40] = {};
    // Row distance 64 cannot hold 16 cut-off columns plus 64 visible ones.
    vokgra_blit_rect_raw(nullptr, pixels, 0, 0, 16, 8, 64, 32, 64, 64);
    Host host(64, 32);
    tMovieRect area = {0, 0, 64, 32};
    uint32_t flags = 0;
    vokkwint_blit_frame(&host.bm, &area, &flags);
    checkHost(host, 0, 0, [](int, int) { return 0; });
}

TEST(CopyRoutines, MoveWholeRowsAndTails) {
    for (int rowBytes : {8, 16, 13, 3}) {
        SCOPED_TRACE(rowBytes);
        const int rows = 3, srcPitch = 20, dstPitch = 48;
        std::vector<uint8_t> src(srcPitch * rows);
        for (size_t i = 0; i < src.size(); i++) src[i] = uint8_t(i * 5 + 1);
        std::vector<uint8_t> plain(dstPitch * rows, kUntouched), vdouble(dstPitch * 2 * rows, kUntouched),
            pdouble(dstPitch * 2 * rows, kUntouched);
        BlitToScreen(src.data(), srcPitch, plain.data(), dstPitch, rowBytes, rows);
        VerticalDoubleToScreen(src.data(), srcPitch, vdouble.data(), dstPitch, rowBytes, rows);
        PixelDoubleToScreen(src.data(), srcPitch, pdouble.data(), dstPitch, rowBytes, rows);
        for (int r = 0; r < 2 * rows; r++)
            for (int c = 0; c < dstPitch; c++) {
                uint8_t s1 = r < rows && c < rowBytes ? src[r * srcPitch + c] : kUntouched;
                uint8_t s2 = c < rowBytes ? src[(r / 2) * srcPitch + c] : kUntouched;
                uint8_t s4 = c < 2 * rowBytes ? src[(r / 2) * srcPitch + c / 2] : kUntouched;
                if (r < rows) {
                    ASSERT_EQ(plain[r * dstPitch + c], s1) << r << "," << c;
                }
                ASSERT_EQ(vdouble[r * dstPitch + c], s2) << r << "," << c;
                ASSERT_EQ(pdouble[r * dstPitch + c], s4) << r << "," << c;
            }
    }
}

TEST(CopyRoutines, PixelDoublingOfFourBytes) {
    const uint8_t src[8] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87};
    uint8_t dst[2 * 16];
    PixelDoubleToScreen(src, 8, dst, 16, 8, 1);
    const uint8_t want[16] = {0x10, 0x10, 0x21, 0x21, 0x32, 0x32, 0x43, 0x43,
                              0x54, 0x54, 0x65, 0x65, 0x76, 0x76, 0x87, 0x87};
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(dst[i], want[i]) << i;
        EXPECT_EQ(dst[16 + i], want[i]) << i;
    }
}

// The SSE2 pixel doubling and the portable one give the same bytes, on rows
// of every length around the 16 and 8 bytes they move at a time, and write
// nothing past 2 x row bytes.
TEST(CopyRoutines, PixelDoublingLoopsAgree) {
    uint32_t seed = 81;
    auto rnd = [&] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 16); };
    for (int rowBytes : {1, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 100, 320}) {
        SCOPED_TRACE(rowBytes);
        const int rows = 3, srcPitch = rowBytes + 5, dstPitch = 2 * rowBytes + 11;
        std::vector<uint8_t> src(size_t(srcPitch) * rows);
        for (auto &b : src) b = rnd();
        std::vector<uint8_t> out[2];
        for (int sse2 = 0; sse2 < 2; sse2++) {
            vokblit_use_sse2(sse2 != 0);
            out[sse2].assign(size_t(dstPitch) * 2 * rows, kUntouched);
            PixelDoubleToScreen(src.data(), srcPitch, out[sse2].data(), dstPitch, rowBytes, rows);
        }
        vokblit_use_sse2(true);
        ASSERT_EQ(out[1], out[0]);
        for (int r = 0; r < 2 * rows; r++)
            for (int c = 0; c < dstPitch; c++)
                ASSERT_EQ(out[0][size_t(r) * dstPitch + c], c < 2 * rowBytes ? src[(r / 2) * srcPitch + c / 2] : kUntouched)
                    << r << "," << c;
    }
}

const char *assertExpr = nullptr;
const char *assertFile = nullptr;
int assertLine = 0;
void captureAssert(const char *expression, const char *file, int line) {
    assertExpr = expression;
    assertFile = file;
    assertLine = line;
}

TEST_F(Blit, FrameBitmapAndPosition) {
    tMovieBitmap out = {reinterpret_cast<uint8_t *>(1), 9, 9, 9};
    EXPECT_EQ(VokKwint_GetFrameBitmap(&out), 0);
    EXPECT_EQ(out.pixels, nullptr);
    EXPECT_EQ(out.pitch, 0);
    EXPECT_EQ(out.height, 0);
    EXPECT_EQ(out.bytesPerPixel, 1);

    uint8_t pixels[16] = {};
    vokgra_blit_rect_raw(nullptr, pixels, -3, 7, 0, 0, 4, -2, 4, 4);
    EXPECT_EQ(VokKwint_GetFrameBitmap(&out), 0);
    EXPECT_EQ(out.pixels, pixels);
    EXPECT_EQ(out.pitch, 4);
    EXPECT_EQ(out.height, -2);  // sign-extended
    int x = 0, y = 0;
    EXPECT_EQ(VokKwint_GetFrameBitmapPos(&x, &y), 0);
    EXPECT_EQ(x, -3);
    EXPECT_EQ(y, 7);

    tHostServices hs;
    HostServicesInitialize(&hs);
    hs.assertFail = captureAssert;
    pVokKwintHS = &hs;
    VokKwint_GetFrameBitmapPos(&x, nullptr);
    pVokKwintHS = nullptr;
    EXPECT_STREQ(assertExpr, "x && y");
    EXPECT_STREQ(assertFile, "vokkwint");
    EXPECT_EQ(assertLine, 788);
}

}  // namespace
