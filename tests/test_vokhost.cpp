/*
 * Checks the movie core's host layer: memory and bitmap allocation, error text, the frame rate and
 * the record of the last blit. Each test installs a host services table through pVokKwintHS and
 * resets the core's state, then replaces single entries of the table, such as malloc or
 * errorPrint, to force a failure or catch a message. The allocators report through a return value
 * and a holder pointer, so the tests check both.
 */
#include "kwint/vokhost.h"
#include "tests/captured_errors.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

namespace {

int failMallocCalls = 0;
void *failingMalloc(size_t) {
    failMallocCalls++;
    return nullptr;
}

using kwtest::captureError;

class VokHost : public testing::Test {
  protected:
    void SetUp() override {
        HostServicesInitialize(&hs);
        pVokKwintHS = &hs;
        vokhost_reset_state();
        kwtest::capturedErrors().clear();
    }
    void TearDown() override { pVokKwintHS = nullptr; }
    tHostServices hs;
};

TEST_F(VokHost, FailedAllocationLeavesNullAndReturnsOne) {
    hs.malloc = failingMalloc;
    // Starts as a non-null dummy that is never dereferenced, so a null afterwards proves that the
    // failed call wrote to the holder.
    void *holder = reinterpret_cast<void *>(0x1);
    EXPECT_EQ(vokmem_buffer_alloc(&holder, 1000), 1);
    EXPECT_EQ(holder, nullptr);
    tFrameBitmap *bm = nullptr;
    EXPECT_EQ(vokvid_bitmap_alloc(&bm, 640, 480, 0), 1);
    EXPECT_EQ(bm, nullptr);
}

TEST_F(VokHost, AllocationIsZeroFilledAndFreeNullsTheHolder) {
    uint8_t *block = nullptr;
    ASSERT_EQ(vokmem_buffer_alloc(&block, 4096), 0);
    for (int i = 0; i < 4096; i++) ASSERT_EQ(block[i], 0);
    vokmem_buffer_free(&block);
    EXPECT_EQ(block, nullptr);
    vokmem_buffer_free(&block);  // already null: nothing happens
    EXPECT_EQ(block, nullptr);
}

TEST_F(VokHost, BitmapHeaderAndPixels) {
    tFrameBitmap *bm = nullptr;
    ASSERT_EQ(vokvid_bitmap_alloc(&bm, 640, 480, 0), 0);
    ASSERT_NE(bm, nullptr);
    // 640 * 480, one byte per pixel.
    EXPECT_EQ(bm->size, 307200);
    EXPECT_EQ(bm->width, 640);
    EXPECT_EQ(bm->height, 480);
    // The pixels lie directly behind the header, so their address follows from the header's and
    // moving the header alone would break it.
    EXPECT_EQ(bm->pixels, reinterpret_cast<uint8_t *>(bm + 1));
    for (int i = 0; i < bm->size; i++) ASSERT_EQ(bm->pixels[i], 0);
    vokvid_bitmap_free(&bm);
    EXPECT_EQ(bm, nullptr);
    // A negative width is refused with the same result, 1, as a failed allocation.
    EXPECT_EQ(vokvid_bitmap_alloc(&bm, -1, 10, 0), 1);
}

TEST_F(VokHost, ErrorShowFormatsOnceAndCutsLongText) {
    hs.errorPrint = captureError;
    vokmsc_error_show("Bad IFF Header found %lx at %lx", 0x61626364ul, 0x10ul);
    EXPECT_EQ(kwtest::errorCount(), 1);
    EXPECT_EQ(kwtest::lastError(), "Bad IFF Header found 61626364 at 10");
    std::string longText(3000, 'y');
    vokmsc_error_show("%s", longText.c_str());
    // Of the 3000 characters 1023 remain; longer text is cut, not dropped.
    EXPECT_EQ(kwtest::lastError().size(), 1023u);
}

TEST_F(VokHost, TextRateAndBlitState) {
    // 12 is the rate after a reset; the last line of this test checks that a reset brings it back
    // after a change.
    EXPECT_EQ(vokkwint_globals.framesPerSecond, 12);
    EXPECT_STREQ(voktxt_resource_getstring(0, 77), "");
    EXPECT_EQ(vokkwint_globals.currentTextId, 77);
    vokanm_play_setrate(15);
    EXPECT_EQ(vokkwint_globals.framesPerSecond, 15);
    EXPECT_EQ(voksou_engine_query(), 0);

    uint8_t pixels[64];
    // The numbers differ so that swapped arguments would show. The size becomes 6 * 5 = 30, from
    // width and height and not from the pitch of 8.
    EXPECT_EQ(vokgra_blit_rect_raw(nullptr, pixels, 3, 4, 1, 2, 6, 5, 640, 8), 0);
    EXPECT_EQ(vokkwint_globals.blitBitmap.pixels, pixels);
    EXPECT_EQ(vokkwint_globals.blitBitmap.width, 6);
    EXPECT_EQ(vokkwint_globals.blitBitmap.height, 5);
    EXPECT_EQ(vokkwint_globals.blitBitmap.size, 30);
    EXPECT_EQ(vokkwint_globals.blitX, 3);
    EXPECT_EQ(vokkwint_globals.blitY, 4);
    EXPECT_EQ(vokkwint_globals.blitClip.x, 1);
    EXPECT_EQ(vokkwint_globals.blitClip.y, 2);
    EXPECT_EQ(vokkwint_globals.blitSourcePitch, 8);
    vokhost_reset_state();
    EXPECT_EQ(vokkwint_globals.blitBitmap.pixels, nullptr);
    EXPECT_EQ(vokkwint_globals.currentTextId, 0);
    EXPECT_EQ(vokkwint_globals.framesPerSecond, 12);
}

}  // namespace
