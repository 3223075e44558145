// The window back end on the headless window page.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstring>
#include <vector>

#include "kwint/kwintgdi.h"
#include "port/clock.h"
#include "port/page.h"
#include "port/port.h"
#include "port/window.h"

#ifdef __SANITIZE_ADDRESS__
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace {

// Bytes the process has allocated and not freed.
size_t allocatedBytes() {
#ifdef __SANITIZE_ADDRESS__
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

struct Shot {
    int count = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    uint8_t palette[768];
};

void hook(const uint8_t *px, int w, int h, int pitch, const uint8_t rgb[768], uint32_t, void *ctx) {
    Shot *s = static_cast<Shot *>(ctx);
    s->count++;
    s->width = w;
    s->height = h;
    s->pixels.clear();
    for (int y = 0; y < h; y++) s->pixels.insert(s->pixels.end(), px + y * pitch, px + y * pitch + w);
    memcpy(s->palette, rgb, 768);
}

struct KwintGDITest : ::testing::Test {
    portWindow *window = nullptr;
    Shot shot;
    tVideoCallbacks *cb = KwintGDI_SysGetVideoCallbacks();
    void SetUp() override {
        port_Init(true);
        window = portWindow_Create("t", 64, 64, false);
        ASSERT_NE(window, nullptr);
        portPage_SetCaptureHook(hook, &shot);
    }
    void TearDown() override {
        cb->StopVideo();
        KwintGDI_SysSetWindow(nullptr);
        portPage_SetCaptureHook(nullptr, nullptr);
        portWindow_Destroy(window);
    }
};

TEST_F(KwintGDITest, SlotsInOrder) {
    EXPECT_EQ(cb->StartVideo, kwintgdi_StartVideo);
    EXPECT_EQ(cb->StopVideo, kwintgdi_StopVideo);
    EXPECT_EQ(cb->LockVideo, kwintgdi_LockVideo);
    EXPECT_EQ(cb->UnlockVideo, kwintgdi_UnlockVideo);
    EXPECT_EQ(cb->BlankVideo, kwintgdi_BlankVideo);
    EXPECT_EQ(cb->SetVideoPalette, kwintgdi_SetVideoPalette);
}

TEST_F(KwintGDITest, NothingShownWithoutAWindow) {
    ASSERT_EQ(cb->StartVideo(16, 8, 8), 0);
    tMovieBitmap bm;
    tMovieRect r;
    cb->LockVideo(&bm, &r);
    ASSERT_NE(bm.pixels, nullptr);
    EXPECT_EQ(cb->UnlockVideo(&bm, &r), 0);
    EXPECT_EQ(cb->BlankVideo(), 0);
    uint32_t pal[256] = {};
    EXPECT_EQ(cb->SetVideoPalette(pal, 0, 256), 0);
    EXPECT_EQ(shot.count, 0);
}

TEST_F(KwintGDITest, LockPresentBlankAndOddWidths) {
    KwintGDI_SysSetWindow(window);
    ASSERT_EQ(cb->StartVideo(13, 7, 8), 0);  // rows not a multiple of 4
    tMovieBitmap bm;
    tMovieRect r;
    ASSERT_EQ(cb->LockVideo(&bm, &r), 0);
    EXPECT_EQ(bm.pitch, 13);
    EXPECT_EQ(bm.height, 7);
    EXPECT_EQ(bm.bytesPerPixel, 1);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.width, 13);
    EXPECT_EQ(r.height, 7);
    for (int i = 0; i < 13 * 7; i++) bm.pixels[i] = uint8_t(i);
    EXPECT_EQ(cb->UnlockVideo(&bm, &r), 7);  // rows shown
    ASSERT_EQ(shot.count, 1);
    EXPECT_EQ(shot.width, 13);
    EXPECT_EQ(shot.height, 7);
    for (int i = 0; i < 13 * 7; i++) ASSERT_EQ(shot.pixels[i], uint8_t(i));
    EXPECT_EQ(cb->BlankVideo(), 0);
    ASSERT_EQ(shot.count, 2);
    EXPECT_EQ(shot.pixels, std::vector<uint8_t>(13 * 7, 0));
    cb->StopVideo();
    EXPECT_EQ(cb->UnlockVideo(&bm, &r), 0);  // stopped: nothing to show
    EXPECT_EQ(shot.count, 2);
}

TEST_F(KwintGDITest, PaletteChangeRebuildsTheWholePaletteAndPresents) {
    KwintGDI_SysSetWindow(window);
    ASSERT_EQ(cb->StartVideo(4, 4, 8), 0);
    uint32_t pal[256];
    for (int i = 0; i < 256; i++) pal[i] = uint32_t(i) | uint32_t(255 - i) << 8 | uint32_t(i / 2) << 16;
    ASSERT_EQ(cb->SetVideoPalette(pal, 0, 256), 0);
    ASSERT_EQ(shot.count, 1);
    EXPECT_EQ(shot.palette[3 * 10], 10);
    EXPECT_EQ(shot.palette[3 * 10 + 1], 245);
    EXPECT_EQ(shot.palette[3 * 10 + 2], 5);
    // One entry: red 0x12, green 0x34, blue 0x56.
    uint32_t one[256] = {};
    one[7] = 0x00563412;
    one[8] = 0x00FFFFFF;  // outside the range given: not taken
    ASSERT_EQ(cb->SetVideoPalette(one, 7, 1), 0);
    ASSERT_EQ(shot.count, 2);
    EXPECT_EQ(shot.palette[21], 0x12);
    EXPECT_EQ(shot.palette[22], 0x34);
    EXPECT_EQ(shot.palette[23], 0x56);
    EXPECT_EQ(shot.palette[24], 8);  // the rest as before
    EXPECT_EQ(shot.palette[3 * 200 + 1], 55);
    // A range reaching past the end is cut at entry 255.
    ASSERT_EQ(cb->SetVideoPalette(one, 250, 100), 0);
    uint8_t rgb[768];
    KwintGDI_GetPalette(rgb);
    EXPECT_EQ(rgb[3 * 255], 0);
    EXPECT_EQ(rgb[3 * 249], 249);
}

TEST_F(KwintGDITest, StartedPaletteIsTheSystemPalette) {
    KwintGDI_SysSetWindow(window);
    ASSERT_EQ(cb->StartVideo(4, 4, 8), 0);
    uint8_t rgb[768], sys[768];
    KwintGDI_GetPalette(rgb);
    portPage_SystemPalette(sys);
    EXPECT_EQ(0, memcmp(rgb, sys, 768));
}

// A second start while the video runs is refused: the running buffer and
// page stay, and what is locked and presented is still the first start's.
TEST_F(KwintGDITest, ASecondStartKeepsTheRunningVideo) {
    KwintGDI_SysSetWindow(window);
    ASSERT_EQ(cb->StartVideo(8, 4, 8), 0);
    tMovieBitmap first, again;
    tMovieRect r;
    cb->LockVideo(&first, &r);
    memset(first.pixels, 7, 8 * 4);
    EXPECT_EQ(cb->StartVideo(16, 8, 8), 1);
    cb->LockVideo(&again, &r);
    EXPECT_EQ(again.pixels, first.pixels);
    EXPECT_EQ(again.pitch, 8);
    EXPECT_EQ(r.width, 8);
    EXPECT_EQ(r.height, 4);
    EXPECT_EQ(cb->UnlockVideo(&again, &r), 4);
    ASSERT_EQ(shot.count, 1);
    EXPECT_EQ(shot.pixels, std::vector<uint8_t>(8 * 4, 7));
    cb->StopVideo();
    ASSERT_EQ(cb->StartVideo(16, 8, 8), 0);  // stopped, it starts again
}

// Stopping releases the page and the buffer whether or not the host still
// names a window: start and stop cycles leave nothing behind.
TEST_F(KwintGDITest, StopReleasesEverythingAlsoAfterTheWindowWasCleared) {
    for (bool clearFirst : {false, true}) {
        SCOPED_TRACE(clearFirst ? "window cleared before the stop" : "window kept");
        auto cycle = [&] {
            KwintGDI_SysSetWindow(window);
            ASSERT_EQ(cb->StartVideo(32, 16, 8), 0);
            if (clearFirst) KwintGDI_SysSetWindow(nullptr);
            cb->StopVideo();
        };
        cycle();  // anything made once per process is made now
        // Many cycles, so that a page left behind each time stands out from
        // what the allocator keeps cached.
        int64_t before = int64_t(allocatedBytes());
        for (int i = 0; i < 256; i++) cycle();
        EXPECT_LT(int64_t(allocatedBytes()) - before, 256 * 64) << "bytes left behind";
    }
}

}  // namespace
