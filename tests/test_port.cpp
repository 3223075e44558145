// The port layer: message queue, window page capture, debug output and its
// log file, the headless sound buffer's timing and capture, and the SDL sound
// buffer fed from the audio thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "port/clock.h"
#include "port/debug.h"
#include "port/input.h"
#include "port/page.h"
#include "port/port.h"
#include "port/soundbuf.h"
#include "port/window.h"

namespace {

struct HeadlessPort : ::testing::Test {
    void SetUp() override {
        port_Init(true);
        portClock_UseVirtual(5000);
    }
    void TearDown() override {
        portSound_SetCaptureHook(nullptr, nullptr);
        portPage_SetCaptureHook(nullptr, nullptr);
        portClock_UseReal();
    }
};

TEST_F(HeadlessPort, MessageQueueLooksAheadWithoutWaiting) {
    portWindow *w = portWindow_Create("t", 320, 200, false);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(portWindow_Create("second", 10, 10, false), nullptr);  // one main window
    EXPECT_EQ(portWindow_Main(), w);
    portMessage m;
    EXPECT_FALSE(portWindow_PeekMessage(&m, false));
    portWindow_PostMessage(PORT_MSG_KEYDOWN, PORT_KEY_SPACE, 0);
    portWindow_PostMessage(PORT_MSG_ACTIVATE, 0, 1);
    portWindow_PostQuit();
    EXPECT_TRUE(portInput_KeyDown(PORT_KEY_SPACE));
    ASSERT_TRUE(portWindow_PeekMessage(&m, false));
    EXPECT_EQ(m.kind, PORT_MSG_KEYDOWN);
    ASSERT_TRUE(portWindow_PeekMessage(&m, true));  // still the same one
    EXPECT_EQ(m.key, PORT_KEY_SPACE);
    EXPECT_EQ(m.time, 5000u);
    ASSERT_TRUE(portWindow_PeekMessage(&m, true));
    EXPECT_EQ(m.kind, PORT_MSG_ACTIVATE);
    EXPECT_EQ(m.active, 1);
    ASSERT_TRUE(portWindow_WaitMessage(&m, 10));
    EXPECT_EQ(m.kind, PORT_MSG_QUIT);
    uint32_t before = portClock_Ms();
    EXPECT_FALSE(portWindow_WaitMessage(&m, 40));  // waits on the virtual clock
    EXPECT_GE(portClock_Ms() - before, 40u);
    portWindow_PostMessage(PORT_MSG_KEYUP, PORT_KEY_SPACE, 0);
    EXPECT_FALSE(portInput_KeyDown(PORT_KEY_SPACE));
    while (portWindow_PeekMessage(&m, true)) {
    }
    portWindow_SetTitle(w, "movie.kwi - frame 3");
    EXPECT_STREQ(portWindow_Title(w), "movie.kwi - frame 3");
    EXPECT_TRUE(portWindow_SetFullscreen(w, true));
    EXPECT_TRUE(portWindow_IsFullscreen(w));
    portWindow_Destroy(w);
    EXPECT_EQ(portWindow_Main(), nullptr);
}

struct PageShot {
    int count = 0;
    std::vector<uint8_t> pixels;
    uint8_t palette[768];
    int width = 0, height = 0;
};

void pageHook(const uint8_t *px, int w, int h, int pitch, const uint8_t rgb[768], uint32_t,
              void *ctx) {
    PageShot *s = static_cast<PageShot *>(ctx);
    s->count++;
    s->width = w;
    s->height = h;
    s->pixels.clear();
    for (int y = 0; y < h; y++) s->pixels.insert(s->pixels.end(), px + y * pitch, px + y * pitch + w);
    memcpy(s->palette, rgb, 768);
}

TEST_F(HeadlessPort, PageCapturesPresentedPicturesWithPalette) {
    portWindow *w = portWindow_Create("t", 64, 48, false);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(portPage_Create(nullptr, 8, 8), nullptr);
    EXPECT_EQ(portPage_Create(w, 0, 8), nullptr);
    portPage *p = portPage_Create(w, 5, 3);
    ASSERT_NE(p, nullptr);
    PageShot shot;
    portPage_SetCaptureHook(pageHook, &shot);
    uint8_t pal[768];
    for (int i = 0; i < 768; i++) pal[i] = uint8_t(255 - i % 256);
    portPage_SetPalette(p, pal);
    // Rows 7 bytes apart, width 5: only the 5 visible bytes of each row count.
    uint8_t px[3 * 7];
    for (int i = 0; i < 21; i++) px[i] = uint8_t(i);
    EXPECT_EQ(portPage_Present(p, px, 5, 3, 7), 3);
    ASSERT_EQ(shot.count, 1);
    EXPECT_EQ(shot.pixels, (std::vector<uint8_t>{0, 1, 2, 3, 4, 7, 8, 9, 10, 11, 14, 15, 16, 17, 18}));
    EXPECT_EQ(0, memcmp(shot.palette, pal, 768));
    // Bad calls show nothing.
    EXPECT_EQ(portPage_Present(p, nullptr, 5, 3, 5), 0);
    EXPECT_EQ(portPage_Present(p, px, 5, 3, 4), 0);
    EXPECT_EQ(portPage_Present(nullptr, px, 5, 3, 5), 0);
    EXPECT_EQ(shot.count, 1);
    portPage_Release(p);
    portWindow_Destroy(w);
}

TEST_F(HeadlessPort, MessageBoxNeverBlocksHeadless) {
    int before = portDebug_MessageBoxCount();
    portDebug_MessageBox("KwintDS", "Error 00000001 while testing");
    EXPECT_EQ(portDebug_MessageBoxCount(), before + 1);
    EXPECT_STREQ(portDebug_LastMessageBox(), "Error 00000001 while testing");
}

std::string fileText(const char *path) {
    std::string text;
    if (FILE *f = fopen(path, "rb")) {
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        fclose(f);
    }
    return text;
}

TEST_F(HeadlessPort, DebugOutputGoesToTheLogFileWhileOneIsSet) {
    char path[] = "/tmp/kwint-portlog-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);

    ASSERT_TRUE(portDebug_SetLogFile(path));
    testing::internal::CaptureStderr();
    portDebug_Print("sound: %d buffers\n", 2);
    portDebug_Print("sound: stopped\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(fileText(path), "sound: 2 buffers\nsound: stopped\n");

    // Cleared, output goes back to stderr and the file is left as it was.
    ASSERT_TRUE(portDebug_SetLogFile(nullptr));
    testing::internal::CaptureStderr();
    portDebug_Print("display: %s\n", "lost");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "display: lost\n");
    EXPECT_EQ(fileText(path), "sound: 2 buffers\nsound: stopped\n");

    // Set again, the file is appended to; a file that cannot be made is refused.
    ASSERT_TRUE(portDebug_SetLogFile(path));
    portDebug_Print("again\n");
    EXPECT_EQ(fileText(path), "sound: 2 buffers\nsound: stopped\nagain\n");
    EXPECT_FALSE(portDebug_SetLogFile("/nonexistent/kwint/port.log"));
    testing::internal::CaptureStderr();
    portDebug_Print("back\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "back\n");
    EXPECT_EQ(fileText(path), "sound: 2 buffers\nsound: stopped\nagain\n");
    unlink(path);
}

struct Played {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> times;  // time of each run's first byte
};

void soundHook(const uint8_t *b, uint32_t n, uint32_t t, const portSoundFormat *, void *ctx) {
    Played *p = static_cast<Played *>(ctx);
    p->bytes.insert(p->bytes.end(), b, b + n);
    p->times.push_back(t);
}

TEST_F(HeadlessPort, SoundBufferPlaysAtItsRateOnThePortClock) {
    portSoundDevice *dev = nullptr;
    ASSERT_EQ(portSoundDevice_Create(&dev), 0u);
    portSoundFormat fmt = {22050, 2, 16};
    portSoundBufferDesc desc = {0, 4 * 22050, &fmt};  // one second
    portSoundBuffer *b = nullptr;
    ASSERT_EQ(portSoundDevice_CreateBuffer(dev, &desc, &b), 0u);

    // Invalid sizes and formats are refused.
    portSoundBuffer *bad = nullptr;
    portSoundBufferDesc odd = {0, 4 * 22050 + 2, &fmt};
    EXPECT_NE(portSoundDevice_CreateBuffer(dev, &odd, &bad), 0u);
    portSoundFormat three = {22050, 3, 16};
    portSoundBufferDesc wrongFormat = {0, 4096, &three};
    EXPECT_NE(portSoundDevice_CreateBuffer(dev, &wrongFormat, &bad), 0u);
    EXPECT_EQ(bad, nullptr);

    // A lock across the end comes as two parts.
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_EQ(portSoundBuffer_Lock(b, 88200 - 8, 20, &p1, &n1, &p2, &n2), 0u);
    EXPECT_EQ(n1, 8u);
    EXPECT_EQ(n2, 12u);
    EXPECT_NE(portSoundBuffer_Lock(b, 0, 4, &p1, &n1, &p2, &n2), 0u);  // one lock at a time
    memset(p1, 0x11, n1);
    memset(p2, 0x22, n2);
    ASSERT_EQ(portSoundBuffer_Unlock(b, p1, n1, p2, n2), 0u);
    EXPECT_EQ(portSoundBuffer_Unlock(b, p1, n1, p2, n2), uint32_t(PORT_SND_ERR_NOTLOCKED));
    EXPECT_NE(portSoundBuffer_Lock(b, 88200, 4, &p1, &n1, &p2, &n2), 0u);

    Played played;
    portSound_SetCaptureHook(soundHook, &played);
    uint32_t pos = 1;
    ASSERT_EQ(portSoundBuffer_GetCurrentPosition(b, &pos), 0u);
    EXPECT_EQ(pos, 0u);
    portClock_Advance(100);
    portSoundBuffer_GetCurrentPosition(b, &pos);
    EXPECT_EQ(pos, 0u);  // not playing yet
    ASSERT_EQ(portSoundBuffer_PlayLooping(b), 0u);
    EXPECT_TRUE(portSoundBuffer_IsPlaying(b));
    portClock_Advance(100);
    portSoundBuffer_GetCurrentPosition(b, &pos);
    EXPECT_EQ(pos, 2205u * 4);
    portClock_Advance(950);  // past the end: it loops
    portSoundBuffer_GetCurrentPosition(b, &pos);
    EXPECT_EQ(pos, (22050u * 105 / 100) * 4 - 88200);
    EXPECT_EQ(played.bytes.size(), size_t(22050 * 105 / 100 * 4));
    EXPECT_EQ(played.times.front(), 5100u);
    EXPECT_EQ(played.bytes[88200 - 8], 0x11);
    EXPECT_EQ(played.bytes[0], 0x22);
    EXPECT_EQ(played.bytes[100], 0x00);
    // Stopped, the cursor stays; a new position starts from there.
    portSoundBuffer_Stop(b);
    portClock_Advance(500);
    uint32_t stopped;
    portSoundBuffer_GetCurrentPosition(b, &stopped);
    EXPECT_EQ(stopped, pos);
    EXPECT_EQ(portSoundBuffer_SetCurrentPosition(b, 4002), 0u);
    portSoundBuffer_GetCurrentPosition(b, &pos);
    EXPECT_EQ(pos, 4000u);  // whole sample frames
    EXPECT_NE(portSoundBuffer_SetCurrentPosition(b, 88200), 0u);

    int32_t vol = 1;
    EXPECT_EQ(portSoundBuffer_SetVolume(b, -993), 0u);
    portSoundBuffer_GetVolume(b, &vol);
    EXPECT_EQ(vol, -993);
    EXPECT_NE(portSoundBuffer_SetVolume(b, 10), 0u);
    EXPECT_NE(portSoundBuffer_SetVolume(b, -10001), 0u);

    EXPECT_EQ(portSoundBuffer_Release(b), 0u);
    portSoundDevice_Release(dev);
}

TEST_F(HeadlessPort, DeviceFailureCanBeArranged) {
    portSound_FailNextCreate(PORT_SND_ERR_NODEVICE);
    portSoundDevice *dev = reinterpret_cast<portSoundDevice *>(1);
    EXPECT_EQ(portSoundDevice_Create(&dev), uint32_t(PORT_SND_ERR_NODEVICE));
    EXPECT_EQ(dev, nullptr);
    ASSERT_EQ(portSoundDevice_Create(&dev), 0u);  // only the next one fails
    portSoundDevice_Release(dev);
}

// The SDL back end (dummy audio driver in the tests): a device with its
// output at 22050 Hz stereo, and playing buffers of that format.
class SdlSound : public testing::Test {
protected:
    void SetUp() override {
        port_Init(false);
        portClock_UseReal();
        if (portSoundDevice_Create(&dev) != 0) {
            dev = nullptr;
            return;
        }
        portSoundBufferDesc pdesc = {PORT_SND_PRIMARY, 0, nullptr};
        ASSERT_EQ(portSoundDevice_CreateBuffer(dev, &pdesc, &primary), 0u);
        ASSERT_EQ(portSoundBuffer_SetFormat(primary, &fmt), 0u);
    }
    void TearDown() override {
        if (buffer) portSoundBuffer_Release(buffer);
        if (primary) portSoundBuffer_Release(primary);
        if (dev) portSoundDevice_Release(dev);
        port_Shutdown();
    }
    // A looping buffer of `bytes`, playing.
    portSoundBuffer *playingBuffer(uint32_t bytes) {
        portSoundBufferDesc desc = {0x100E0, bytes, &fmt};
        if (portSoundDevice_CreateBuffer(dev, &desc, &buffer) != 0) return nullptr;
        if (portSoundBuffer_PlayLooping(buffer) != 0) return nullptr;
        return buffer;
    }
    portSoundFormat fmt = {22050, 2, 16};
    portSoundDevice *dev = nullptr;
    portSoundBuffer *primary = nullptr;
    portSoundBuffer *buffer = nullptr;
};

// The audio thread plays the buffer while this thread writes into it.
TEST_F(SdlSound, AudioThreadPlaysWhileTheWriterFills) {
    if (!dev) GTEST_SKIP() << "no SDL audio driver";
    portSoundBuffer *b = playingBuffer(22048);
    ASSERT_NE(b, nullptr);
    std::atomic<uint64_t> heard{0};
    portSound_SetCaptureHook(
        [](const uint8_t *, uint32_t n, uint32_t, const portSoundFormat *, void *ctx) {
            static_cast<std::atomic<uint64_t> *>(ctx)->fetch_add(n);
        },
        &heard);
    portSoundBuffer_SetVolume(b, -600);
    uint32_t start = portClock_Ms();
    uint32_t offset = 0;
    while (heard.load() < 8192 && portClock_Ms() - start < 10000) {
        void *p1, *p2;
        uint32_t n1, n2;
        if (portSoundBuffer_Lock(b, offset, 2048, &p1, &n1, &p2, &n2) == 0) {
            memset(p1, 0x40, n1);
            if (p2) memset(p2, 0x40, n2);
            portSoundBuffer_Unlock(b, p1, n1, p2, n2);
        }
        offset = (offset + 2048) % 22048;
        uint32_t pos;
        portSoundBuffer_GetCurrentPosition(b, &pos);
        EXPECT_LT(pos, 22048u);
        portClock_Sleep(2);
    }
    EXPECT_GE(heard.load(), 8192u);
    portSoundBuffer_Stop(b);
    portSound_SetCaptureHook(nullptr, nullptr);
}

// The SDL play cursor is the sound being heard: never ahead of the time the
// buffer has been playing, and never moving backwards. (Handing a period to
// the device is not hearing it: a cursor that counted handed-over bytes
// would lead by a whole period.)
TEST_F(SdlSound, PlayCursorIsTheSoundBeingHeard) {
    if (!dev) GTEST_SKIP() << "no SDL audio driver";
    const uint32_t second = 4 * 22050;
    portSoundBuffer *b = playingBuffer(2 * second);  // no wrap within the test
    ASSERT_NE(b, nullptr);
    const uint32_t start = portClock_Ms();
    uint32_t last = 0;
    int32_t maxLeadMs = INT32_MIN;
    double leadSum = 0;
    int samples = 0;
    while (portClock_Ms() - start < 600) {
        uint32_t pos = 0;
        ASSERT_EQ(portSoundBuffer_GetCurrentPosition(b, &pos), 0u);
        const uint32_t now = portClock_Ms();
        EXPECT_GE(pos, last) << "the cursor moved backwards";
        last = pos;
        int32_t leadMs = int32_t(uint64_t(pos) * 1000 / second) - int32_t(now - start);
        maxLeadMs = std::max(maxLeadMs, leadMs);
        leadSum += leadMs;
        samples++;
        portClock_Sleep(2);
    }
    printf("sound cursor lead over the time played: max %d ms, mean %.1f ms\n", maxLeadMs,
           samples ? leadSum / samples : 0.0);
    // A period is 46 ms; the slack covers reading the cursor and the clock
    // apart and the dummy device timing its periods in whole milliseconds.
    EXPECT_LE(maxLeadMs, 10);
    EXPECT_GT(last, 0u);
}

}  // namespace
