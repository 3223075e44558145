// The sound back end on the headless sound buffer, on a virtual clock: the
// start-up hold, the underrun hold and restart, a clock that never goes
// back, the volume, the host's own device, and a device that cannot be opened.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "kwint/kwintds.h"
#include "player/hostserv.h"
#include "port/clock.h"
#include "port/debug.h"
#include "port/port.h"
#include "port/soundbuf.h"

namespace {

// 22050 samples a second times 2 channels times 2 bytes; one sample frame is therefore 4 bytes.
constexpr int R = 88200;     // bytes per second of the core's stream
constexpr int B = 441000;    // five seconds
// 491520 bytes, about 5.6 seconds, so an eight-second run has to wrap it.
constexpr int kRing = 0x78000;

std::string errors;
// Appends to errors rather than replacing it, so a test clears the string before each message it
// wants to compare whole.
int captureError(const char *fmt, ...) {
    char text[256];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    errors += text;
    return 0;
}

// The product alone repeats every 256 bytes; the shifted term adds one per 4096. Data left from
// one lap of the ring earlier is 120 * 4096 bytes off and so differs by 120, which makes a stale
// read visible.
uint8_t pattern(int64_t i) { return uint8_t(i * 7 + (i >> 12)); }

struct Played {
    std::vector<uint8_t> bytes;
};
void soundHook(const uint8_t *b, uint32_t n, uint32_t, const portSoundFormat *, void *ctx) {
    auto *p = static_cast<Played *>(ctx);
    p->bytes.insert(p->bytes.end(), b, b + n);
}

struct KwintDSTest : ::testing::Test {
    tSoundStream stream;
    tSoundCallbacks *cb = nullptr;

    // The clock is made virtual before a stream starts, so time moves only through
    // portClock_Advance. The volume is kept outside the stream and outlives a test, hence the
    // reset to 127.
    void SetUp() override {
        port_Init(true);
        portClock_UseVirtual(10000);
        memset(&stream, 0, sizeof stream);
        stream.size = kRing;
        cb = KwintDS_SysGetSoundCallbacks();
        KwintDS_SysSetStreamVolume(127);
    }
    void TearDown() override {
        // This also runs after tests that never started the stream or already stopped it, so
        // StopStream has to accept both.
        cb->StopStream(&stream);
        portSound_SetCaptureHook(nullptr, nullptr);
        portClock_UseReal();
    }
    // A failed ASSERT in a helper leaves only the helper; the calling test goes on.
    void start() { ASSERT_EQ(cb->StartStream(22050, 2, 16, &stream), 0); }
    // The core decodes `n` more bytes into the ring.
    void decode(int n) {
        // Refuses to overwrite bytes that ProcessStream has not taken yet. Both positions are
        // running byte counts that never wrap; only the index into data is reduced modulo the ring
        // size.
        ASSERT_LE(stream.writePosition + n - stream.readPosition, stream.size);
        for (int i = 0; i < n; i++) {
            int64_t at = stream.writePosition;
            stream.data[at % stream.size] = pattern(at);
            stream.writePosition++;
        }
    }
    uint32_t now() { return cb->GetStreamTime(&stream); }
    portSoundBuffer *buffer() { return static_cast<portSoundBuffer *>(stream.device); }
};

TEST_F(KwintDSTest, CallbackSetAndLifecycle) {
    tSoundCallbacks *s = KwintDS_SysGetSoundCallbacks();
    EXPECT_EQ(s->StartStream, kwintds_StartStream);
    EXPECT_EQ(s->StopStream, kwintds_StopStream);
    EXPECT_EQ(s->PauseStream, kwintds_PauseStream);
    EXPECT_EQ(s->ResumeStream, kwintds_ResumeStream);
    EXPECT_EQ(s->ProcessStream, kwintds_ProcessStream);
    EXPECT_EQ(s->GetStreamTime, kwintds_GetStreamTime);

    tHostServices hs;
    HostServicesInitialize(&hs);
    hs.errorPrint = captureError;
    errors.clear();
    EXPECT_EQ(KwintDS_SysStartup(), 1);  // not initialised: no message
    EXPECT_EQ(errors, "");
    tSysInterface si;
    // Filling with 0xFF first means the null checks below pass only if SysInitialize really writes
    // those members.
    memset(&si, 0xFF, sizeof si);
    ASSERT_EQ(KwintDS_SysInitialize(&hs, &si), 0);
    EXPECT_EQ(pKwintDSHS, &hs);
    EXPECT_EQ(si.SysStartup, KwintDS_SysStartup);
    EXPECT_EQ(si.reserved0, nullptr);
    EXPECT_EQ(si.SysPause, nullptr);
    EXPECT_EQ(si.SysResume, nullptr);
    EXPECT_EQ(KwintDS_SysInitialize(&hs, nullptr), 1);
    EXPECT_EQ(errors, "KwintDS_Initialize: Attempt to reinitialize KwintDS system\n");
    errors.clear();
    EXPECT_EQ(KwintDS_SysStartup(), 0);
    EXPECT_EQ(KwintDS_SysStartup(), 1);
    EXPECT_EQ(errors, "KwintDS_SysStartup: Attempt to restart Text system\n");
    KwintDS_SysShutdown();
    EXPECT_EQ(KwintDS_SysStartup(), 0);
    KwintDS_SysShutdown();
    KwintDS_SysTerminate();
    EXPECT_EQ(fKwintDSSysInitialized, 0);
    // The pointer refers to the local hs, which ends with this test.
    pKwintDSHS = nullptr;
}

TEST_F(KwintDSTest, ClockStaysAtZeroUntilMoreThanASecondIsQueued) {
    start();
    ASSERT_NE(stream.data, nullptr);
    ASSERT_NE(stream.device, nullptr);
    EXPECT_EQ(stream.deviceExtra, 0u);
    // ProcessStream leaves the last 1024 bytes in the ring, so of 89224 decoded bytes 88200 are
    // taken.
    decode(R + 1024);  // exactly one second reaches the buffer: not more
    cb->ProcessStream(&stream);
    EXPECT_EQ(stream.readPosition, R);
    EXPECT_FALSE(portSoundBuffer_IsPlaying(buffer()));
    portClock_Advance(700);
    EXPECT_EQ(now(), 0u);
    // One more sample frame brings the queue to 88204 bytes, past the one-second mark, and
    // playback begins. The 700 ms spent waiting are not counted.
    decode(4);
    cb->ProcessStream(&stream);
    EXPECT_TRUE(portSoundBuffer_IsPlaying(buffer()));
    EXPECT_EQ(now(), 0u);
    portClock_Advance(300);
    EXPECT_EQ(now(), 300u);
    uint32_t play = 0;
    portSoundBuffer_GetCurrentPosition(buffer(), &play);
    EXPECT_EQ(play, uint32_t(R * 3 / 10));
}

TEST_F(KwintDSTest, UnderrunHoldsAndRestartsFromTheSamePlace) {
    start();
    decode(R + 1024 + 4);
    cb->ProcessStream(&stream);
    ASSERT_TRUE(portSoundBuffer_IsPlaying(buffer()));
    // 88204 bytes queued; after 600 ms less than half a second remains.
    portClock_Advance(400);
    EXPECT_EQ(now(), 400u);
    EXPECT_TRUE(portSoundBuffer_IsPlaying(buffer()));
    portClock_Advance(200);
    EXPECT_EQ(now(), 600u);
    // The hold needs no ProcessStream call: only the clock step and the time query lie between the
    // two checks.
    EXPECT_FALSE(portSoundBuffer_IsPlaying(buffer()));
    portClock_Advance(1000);
    EXPECT_EQ(now(), 600u);  // frozen while held
    // Restart needs more than half a second beyond the cursor (52920 + 44100).
    int written = R + 4;
    decode(97020 - written);
    cb->ProcessStream(&stream);
    EXPECT_FALSE(portSoundBuffer_IsPlaying(buffer()));
    decode(4);
    cb->ProcessStream(&stream);
    ASSERT_TRUE(portSoundBuffer_IsPlaying(buffer()));
    uint32_t play = 0;
    portSoundBuffer_GetCurrentPosition(buffer(), &play);
    // The cursor stands where the hold left it, so no sound is skipped or repeated.
    EXPECT_EQ(play, uint32_t(R * 6 / 10));
    portClock_Advance(100);
    EXPECT_EQ(now(), 700u);
}

TEST_F(KwintDSTest, PlaysTheRingInOrderAndNeverGoesBack) {
    Played played;
    portSound_SetCaptureHook(soundHook, &played);
    start();
    uint32_t last = 0;
    // Eight seconds, decoded a little ahead, so both rings wrap; a pause in
    // the middle.
    for (int step = 0; step < 80; step++) {
        int ahead = stream.writePosition - stream.readPosition;
        // A step decodes 100 ms of sound and the clock moves 100 ms on average (130, 85, 85). The
        // double portions of the first 12 steps build the lead: after five steps 90248 bytes are
        // decoded, 89224 of them beyond the reserve, enough to start.
        if (ahead < R) decode(R / 10 + (step < 12 ? R / 10 : 0) + (step == 0 ? 2048 : 0));
        cb->ProcessStream(&stream);
        if (step == 40) {
            EXPECT_EQ(cb->PauseStream(&stream), 0);
        }
        if (step == 45) {
            EXPECT_EQ(cb->ResumeStream(&stream), 0);
        }
        portClock_Advance(step % 3 == 0 ? 130 : 85);
        uint32_t t = now();
        EXPECT_GE(t, last) << "step " << step;
        // Steps 41 to 44 lie wholly within the pause, so the time must not move at all; step 45
        // resumes before its clock step.
        if (step > 40 && step < 45) {
            EXPECT_EQ(t, last);
        }
        last = t;
        EXPECT_GE(stream.writePosition - stream.readPosition, 1024);
    }
    EXPECT_GT(last, 5000u);
    ASSERT_GT(played.bytes.size(), size_t(B));
    // What was played is the decoded stream from its start, in order.
    size_t mismatches = 0;
    // Counting mismatches gives one failure at the end instead of one for each byte.
    for (size_t i = 0; i < played.bytes.size(); i++) mismatches += played.bytes[i] != pattern(int64_t(i));
    EXPECT_EQ(mismatches, 0u);
}

TEST_F(KwintDSTest, VolumeInHundredthsOfADecibel) {
    struct Case {
        int volume;
        int32_t hundredths;
    } cases[] = {{127, 0}, {64, -993}, {0, -2000}, {100, -426}};
    for (const Case &c : cases) {
        KwintDS_SysSetStreamVolume(c.volume);
        EXPECT_EQ(KwintDS_SysGetStreamVolume(), c.volume);
        start();
        // Starts at a value no case expects, so a GetVolume that wrote nothing would fail.
        int32_t v = 1;
        portSoundBuffer_GetVolume(buffer(), &v);
        EXPECT_EQ(v, c.hundredths) << "volume " << c.volume;
        // A new volume waits for the next start unless applied now.
        KwintDS_SysSetStreamVolume(127);
        portSoundBuffer_GetVolume(buffer(), &v);
        EXPECT_EQ(v, c.hundredths);
        KwintDS_SysApplyStreamVolume();
        portSoundBuffer_GetVolume(buffer(), &v);
        EXPECT_EQ(v, 0);
        KwintDS_SysSetStreamVolume(c.volume);
        EXPECT_EQ(cb->StopStream(&stream), 0);
        EXPECT_EQ(stream.device, nullptr);
        EXPECT_EQ(stream.data, nullptr);
    }
}

TEST_F(KwintDSTest, HostSuppliedDeviceIsKeptAfterStop) {
    portSoundDevice *own = nullptr;
    ASSERT_EQ(portSoundDevice_Create(&own), 0u);
    KwintDS_SysSetDirectSoundObject(own);
    // The counter runs on across tests, so only its change is compared.
    int boxes = portDebug_MessageBoxCount();
    start();
    EXPECT_EQ(cb->StopStream(&stream), 0);
    start();  // the same device again
    EXPECT_EQ(cb->StopStream(&stream), 0);
    EXPECT_EQ(portDebug_MessageBoxCount(), boxes);
    // Still alive: the library did not release it.
    portSoundFormat fmt = {22050, 2, 16};
    portSoundBufferDesc desc = {0, 4096, &fmt};
    portSoundBuffer *b = nullptr;
    EXPECT_EQ(portSoundDevice_CreateBuffer(own, &desc, &b), 0u);
    portSoundBuffer_Release(b);
    // The back end must forget the device before it is released, or a later start would use a dead
    // pointer.
    KwintDS_SysSetDirectSoundObject(nullptr);
    portSoundDevice_Release(own);
}

TEST_F(KwintDSTest, MissingSoundDeviceFailsTheStart) {
    int boxes = portDebug_MessageBoxCount();
    // Only the next creation fails, which lets the start at the end of the test succeed without
    // any reset.
    portSound_FailNextCreate(PORT_SND_ERR_NODEVICE);
    EXPECT_EQ(cb->StartStream(22050, 2, 16, &stream), 1);
    EXPECT_EQ(stream.data, nullptr);
    EXPECT_EQ(stream.device, nullptr);
    EXPECT_EQ(portDebug_MessageBoxCount(), boxes + 1);
    EXPECT_STREQ(portDebug_LastMessageBox(), "Error 8878000A while creating DirectSound object");
    // Entries on a stream that never started do nothing.
    EXPECT_EQ(cb->StopStream(&stream), 0);
    EXPECT_EQ(cb->ProcessStream(&stream), 0);
    // The next start works again.
    start();
}

}  // namespace
