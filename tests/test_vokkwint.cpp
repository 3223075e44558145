// The movie core's pacing under the virtual clock with a fake sound device,
// and the streamer thread's stop handshake.
#include "kwint/vokkwint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kwint/kwintplay.h"
#include "kwint/vokaudio.h"
#include "player/hostserv.h"
#include "port/clock.h"
#include "tests/captured_errors.h"
#include "tests/core_movies.h"

using namespace coremovie;

namespace {

constexpr int W = 32, H = 16;
constexpr int kFps = 10;  // 100 ms per frame

tHostServices hs;
uint32_t fakeTime = 0;  // the fake device's clock (ms of sound played)
int pauses = 0, resumes = 0;
int blits = 0, presents = 0;
uint8_t screen[W * H];

int FakeStart(int, int, int, tSoundStream *s) {
    s->data = static_cast<uint8_t *>(calloc(1, size_t(s->size)));
    return s->data ? 0 : 1;
}
int FakeStop(tSoundStream *s) {
    free(s->data);
    s->data = nullptr;
    return 0;
}
int FakePause(tSoundStream *) { pauses++; return 0; }
int FakeResume(tSoundStream *) { resumes++; return 0; }
int FakeProcess(tSoundStream *s) {
    s->readPosition = s->writePosition > 1024 ? s->writePosition - 1024 : 0;
    return 0;
}
uint32_t FakeTime(tSoundStream *) { return fakeTime; }

int VStart(int, int, int) { return 0; }
int VStop() { return 0; }
int VLock(tMovieBitmap *b, tMovieRect *a) {
    memset(screen, 0xEE, sizeof screen);  // tells a skipped blit from a drawn one
    *b = {screen, W, H, 1};
    *a = {0, 0, W, H};
    return 0;
}
int VUnlock(tMovieBitmap *, tMovieRect *) {
    presents++;
    if (screen[0] != 0xEE) blits++;
    return 0;
}
int VPalette(const uint32_t *, int, int) { return 0; }

// A movie of n frames, each with one sound block (so the device clock rules).
Bytes movie(int n) {
    std::vector<Bytes> frames;
    Bytes pal = palette(0, 0);
    for (int i = 0; i < n; i++) {
        Bytes f;
        chunk(f, "IACT", iact(0, soundBlock(0x11, uint8_t(i), nullptr)));
        Bytes px = filled(W, H, uint8_t(i + 1));
        chunk(f, "FOBJ", rawObject47(W, H, px.data(), int16_t(i)));
        frames.push_back(f);
    }
    return kwMakeMovie(header(uint16_t(n), pal.data(), kFps), frames);
}

class Pacing : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        HostServicesInitialize(&hs);
        VokKwint_SysInitialize(&hs, nullptr);
        VokKwint_SysStartup();
        KwintPlay_SysInitialize(&hs, nullptr);
        KwintPlay_SysStartup();
    }
    void SetUp() override {
        portClock_UseVirtual(5000);
        fakeTime = 1000;
        pauses = resumes = blits = presents = 0;
        tSoundCallbacks sound = {FakeStart, FakeStop, FakePause, FakeResume, FakeProcess, FakeTime};
        tVideoCallbacks video = {VStart, VStop, VLock, VUnlock, nullptr, VPalette};
        KwintPlay_SysSetSoundCallbacks(&sound);
        KwintPlay_SysSetVideoCallbacks(&video);
    }
    void TearDown() override {
        KwintPlay_StopMovie();
        portClock_UseReal();
    }
    // Starts a movie from memory through the player API.
    void start(int frames, uint32_t flags = 0) {
        ASSERT_EQ(KwintPlay_StartMovie(nullptr, flags, 1000000, W, H, 0), 0);
        Bytes m = movie(frames);
        int32_t cap = 0;
        uint8_t *buf = VokKwint_GetMovieBuffer(&cap);
        ASSERT_NE(buf, nullptr);
        ASSERT_LE(int32_t(m.size() - 8), cap);
        memcpy(buf, m.data() + 8, m.size() - 8);
    }
    int step() {
        int done = 0;
        KwintPlay_UpdateMovie(&done);
        return done;
    }
    tVokKwintStatus status() {
        tVokKwintStatus s;
        VokKwint_GetStatus(&s);
        return s;
    }
};

TEST_F(Pacing, FirstFrameAtOnceThenOnTheSoundClock) {
    start(5);
    step();
    EXPECT_EQ(presents, 1);
    EXPECT_EQ(blits, 1);
    step();
    EXPECT_EQ(presents, 1);  // frame 1 is not due yet
    fakeTime += 99;
    step();
    EXPECT_EQ(presents, 1);
    fakeTime += 1;
    step();
    EXPECT_EQ(presents, 2);
}

TEST_F(Pacing, ForcedFrameAfter200msWithAStoppedSoundClock) {
    start(5);
    step();
    ASSERT_EQ(presents, 1);
    portClock_Advance(200);
    step();
    EXPECT_EQ(presents, 1);
    portClock_Advance(1);
    step();
    EXPECT_EQ(presents, 2);
    step();
    EXPECT_EQ(presents, 2);
}

TEST_F(Pacing, SkipsThreeBlitsThenDrawsAndRequestsDrops) {
    struct Case {
        uint32_t flags;
        int blitsAfterFive;
    } cases[] = {{0, 2}, {8, 5}};  // frames 1-3 skipped, 4 drawn; bit 3: none skipped
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        SetUp();
        start(20, c.flags);
        step();
        EXPECT_EQ(status().bDropFrames, 0);
        for (int i = 1; i <= 4; i++) {
            fakeTime += 300;  // always 3 frames later than the one shown
            step();
        }
        EXPECT_EQ(presents, 5);
        EXPECT_EQ(blits, c.blitsAfterFive);
        EXPECT_EQ(status().bDropFrames, 1);
        // Caught up: sync 0 after the blit clears the drop request.
        while (status().bDropFrames && presents < 20) step();
        EXPECT_EQ(status().bDropFrames, 0);
        KwintPlay_StopMovie();
    }
}

TEST_F(Pacing, SoundPausesWhenMoreThanHalfASecondBehindAndResumes) {
    start(30);
    step();
    fakeTime += 500;  // 5 frames behind: 10 / 2 = 5 is not less than 5
    step();
    EXPECT_EQ(pauses, 0);
    fakeTime += 200;  // 7 frames of clock, 1 shown: 6 behind
    step();
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(status().bSoundIsStopped, 1);
    step();
    EXPECT_EQ(pauses, 1);  // paused once only
    // The pictures catch up one per step while the clock stands still.
    for (int i = 0; i < 10 && !resumes; i++) step();
    EXPECT_EQ(resumes, 1);
    EXPECT_EQ(status().bSoundIsStopped, 0);
}

TEST_F(Pacing, EveryFrameIsShownWhateverTheLength) {
    for (int n : {1, 2, 5}) {
        SCOPED_TRACE(n);
        SetUp();
        start(n);
        int done = 0;
        for (int i = 0; i < 1000 && !done; i++) {
            done = step();
            fakeTime += 100;
        }
        EXPECT_EQ(done, 1);
        EXPECT_EQ(presents, n);
        EXPECT_EQ(VokKwint_EndReason(), VOKKWINT_END_COMPLETE);
        // Past the end nothing more is decoded: the last frame's sound once.
        EXPECT_EQ(vokkwint_globals.streamBuffer.writePosition, n * 4096);
        KwintPlay_StopMovie();
    }
}

TEST_F(Pacing, PausedCoreDoesNothingAndResumesWithAFrame) {
    start(5);
    step();
    EXPECT_EQ(KwintPlay_SysPause(), 0);
    EXPECT_EQ(pauses, 1);
    int ready = 1, done = 1, text = 1, mode = 1;
    const uint32_t *pal = reinterpret_cast<const uint32_t *>(1);
    fakeTime += 1000;
    portClock_Advance(1000);
    VokKwint_ProcessFrame(&ready, &done, &text, &mode, &pal);
    EXPECT_EQ(ready | done | text | mode, 0);
    EXPECT_EQ(pal, nullptr);
    EXPECT_EQ(KwintPlay_SysResume(), 0);
    EXPECT_EQ(resumes, 1);
    step();
    EXPECT_EQ(presents, 2);
}

TEST_F(Pacing, MemoryMovieThatEndsEarlyEndsWithoutWaiting) {
    ASSERT_EQ(KwintPlay_StartMovie(nullptr, 0, 1000000, W, H, 0), 0);
    Bytes m = movie(4);
    int32_t cap = 0;
    uint8_t *buf = VokKwint_GetMovieBuffer(&cap);
    // Header says 4 frames; only the header and a cut first frame are there,
    // and the rest of the buffer is a chunk that claims more than remains.
    size_t keep = 8 + 794 + 40;
    memcpy(buf, m.data() + 8, keep);
    memcpy(buf + keep, "FRME", 4);
    wrBE32(buf + keep + 4, uint32_t(cap));
    int done = 0;
    for (int i = 0; i < 100 && !done; i++) done = step();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(VokKwint_EndReason(), VOKKWINT_END_DAMAGED);
}

// A device clock that follows the virtual clock; started at 0 with the
// movie, it reads 0 when the first frame shows, as a device that has played
// nothing yet does.
uint32_t DeviceTime(tSoundStream *) { return portClock_Ms(); }

// Appends a top-level chunk; the top level has no pad byte, so an odd
// payload is made even with a zero counted in its size.
void topChunk(Bytes &out, const char *tag, Bytes payload) {
    if (payload.size() & 1) payload.push_back(0);
    chunk(out, tag, payload);
}

// A movie of several runs of frames, each run behind a header of its own
// rate (all headers give the whole frame count). Frame n is filled with n + 1
// and, with sound, carries one sound block.
Bytes rateMovie(const std::vector<std::pair<int, int>> &runs, bool sound) {
    int total = 0;
    for (const auto &r : runs) total += r.second;
    Bytes pal = palette(0, 0);
    Bytes body;
    int n = 0;
    for (const auto &[rate, frames] : runs) {
        topChunk(body, "AHDR", header(uint16_t(total), pal.data(), uint16_t(rate)));
        for (int i = 0; i < frames; i++, n++) {
            Bytes f;
            if (sound) chunk(f, "IACT", iact(0, soundBlock(0x11, uint8_t(n), nullptr)));
            Bytes px = filled(W, H, uint8_t(n + 1));
            chunk(f, "FOBJ", rawObject47(W, H, px.data(), int16_t(n)));
            topChunk(body, "FRME", f);
        }
    }
    Bytes anim;
    kwWriteChunk(anim, "ANIM", body, false);
    return anim;
}

// Every frame is shown within one frame period of its due time: the time of
// frame 0 plus the periods of the frames before it, each at the rate in force
// for it. Slow movies wait for each frame; a change of rate in the middle
// keeps the frames after it evenly paced at the new rate. The device clock
// reads 0 when the first frame shows, as a sound device's does before it has
// played anything; without sound the timer clock paces.
TEST_F(Pacing, EveryFrameShowsWithinOnePeriodOfItsDueTime) {
    struct Case {
        std::vector<std::pair<int, int>> runs;  // (frames a second, frames)
    } cases[] = {
        {{{1, 45}}},
        {{{2, 12}}},
        {{{4, 12}}},
        {{{15, 30}}},
        {{{15, 30}, {30, 30}, {10, 20}}},
        {{{30, 10}, {5, 6}, {1, 3}, {12, 10}}},
    };
    for (const Case &c : cases) {
        for (bool sound : {true, false}) {
            std::string name = sound ? "sound" : "timer";
            for (const auto &r : c.runs) name += " " + std::to_string(r.second) + "@" + std::to_string(r.first);
            SCOPED_TRACE(name);
            SetUp();
            portClock_UseVirtual(0);
            tSoundCallbacks device = {FakeStart, FakeStop, FakePause, FakeResume, FakeProcess, DeviceTime};
            KwintPlay_SysSetSoundCallbacks(&device);
            ASSERT_EQ(KwintPlay_StartMovie(nullptr, sound ? 0 : KWINTPLAY_FLAG_NO_SOUND, 1000000, W, H, 0), 0);
            Bytes m = rateMovie(c.runs, sound);
            int32_t cap = 0;
            uint8_t *buf = VokKwint_GetMovieBuffer(&cap);
            ASSERT_LE(int32_t(m.size() - 8), cap);
            memcpy(buf, m.data() + 8, m.size() - 8);

            std::vector<double> period;  // ms per frame, frame by frame
            for (const auto &[rate, frames] : c.runs) period.insert(period.end(), size_t(frames), 1000.0 / rate);
            std::vector<int64_t> shownAt(period.size(), -1);
            int done = 0;
            for (int i = 0; i < 200000 && !done; i++) {
                int before = presents;
                done = step();
                int frame = status().currentVisibleFrame;
                if (presents > before && frame >= 0 && size_t(frame) < shownAt.size() && shownAt[size_t(frame)] < 0)
                    shownAt[size_t(frame)] = portClock_Ms();
                if (!done) portClock_Advance(1);
            }
            EXPECT_EQ(done, 1);
            EXPECT_EQ(VokKwint_EndReason(), VOKKWINT_END_COMPLETE);
            // The first frame off by a period or more, and the largest error.
            double due = double(shownAt[0]);
            double worst = 0;
            std::string firstOff;
            for (size_t n = 0; n < shownAt.size(); n++) {
                if (n > 0) due += period[n - 1];
                double error = double(shownAt[n]) - due;
                if (shownAt[n] >= 0 && std::fabs(error) > std::fabs(worst)) worst = error;
                if (shownAt[n] < 0 || std::fabs(error) >= period[n]) {
                    if (firstOff.empty())
                        firstOff = "frame " + std::to_string(n) + " shown at " + std::to_string(shownAt[n]) +
                                   " ms, due at " + std::to_string(int64_t(due)) + " ms";
                }
            }
            EXPECT_EQ(firstOff, "");
            RecordProperty(name + ": largest error, ms", std::to_string(worst));
            RecordProperty(name + ": start to end, ms", std::to_string(portClock_Ms()));
            KwintPlay_StopMovie();
        }
    }
}

// A sub-chunk that runs past the end of its frame costs that frame's rest,
// said once, and the movie plays on to its end.
TEST_F(Pacing, ADamagedFrameInTheMiddlePlaysOnToTheEnd) {
    struct Case {
        const char *what;
        Bytes tail;  // appended to frame 3, inside its size
    } cases[] = {
        {"payload past the frame", Bytes{'T', 'R', 'E', 'S', 0, 0, 0, 100, 1, 2, 3, 4}},
        {"header past the frame", Bytes{'X', 'P', 'A', 'L', 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        hs.errorPrint = kwtest::captureError;
        kwtest::capturedErrors().clear();
        ASSERT_EQ(KwintPlay_StartMovie(nullptr, 0, 1000000, W, H, 0), 0);
        Bytes pal = palette(0, 0);
        std::vector<Bytes> frames;
        for (int i = 0; i < 6; i++) {
            Bytes f;
            chunk(f, "IACT", iact(0, soundBlock(0x11, uint8_t(i), nullptr)));
            Bytes px = filled(W, H, uint8_t(i + 1));
            chunk(f, "FOBJ", rawObject47(W, H, px.data(), int16_t(i)));
            if (i == 3) f.insert(f.end(), c.tail.begin(), c.tail.end());
            frames.push_back(f);
        }
        Bytes m = kwMakeMovie(header(6, pal.data(), kFps), frames);
        int32_t cap = 0;
        uint8_t *buf = VokKwint_GetMovieBuffer(&cap);
        memcpy(buf, m.data() + 8, m.size() - 8);
        int done = 0;
        for (int i = 0; i < 1000 && !done; i++) {
            done = step();
            fakeTime += 100;
        }
        EXPECT_EQ(done, 1);
        EXPECT_EQ(presents, 6);
        EXPECT_EQ(blits, 6);  // the damaged frame's picture came before the damage
        EXPECT_EQ(VokKwint_EndReason(), VOKKWINT_END_COMPLETE);
        ASSERT_EQ(kwtest::errorCount(), 1);
        EXPECT_NE(kwtest::lastError().find("runs past"), std::string::npos) << kwtest::lastError();
        KwintPlay_StopMovie();
        hs.errorPrint = defaultErrorPrint;
    }
}

// What the sound device found at its first ProcessStream: the ring positions
// and the bytes about to be played.
struct tFirstTake {
    int calls = 0;
    int32_t read = 0, write = 0;
    Bytes head;
} firstTake;

int RecordingProcess(tSoundStream *s) {
    if (firstTake.calls++ == 0) {
        firstTake.read = s->readPosition;
        firstTake.write = s->writePosition;
        firstTake.head.assign(64, 0);
        for (size_t i = 0; i < firstTake.head.size(); i++)
            firstTake.head[i] = s->data[(uint32_t(s->readPosition) + i) % uint32_t(s->size)];
    }
    return FakeProcess(s);
}

// Frames 0..n-1: frame i has the sound block of seed i and a picture filled
// with i + 1; frame 1 also starts a palette transition and names a text.
// `pcm` gets the sound of all frames in order. Frame 0's sound begins with
// `leadIn` bytes of the end of a block begun before the movie.
Bytes prerollMovie(int n, Bytes *pcm, int leadIn) {
    std::vector<Bytes> frames;
    Bytes pal = palette(0, 0);
    for (int i = 0; i < n; i++) {
        Bytes f;
        Bytes body(i == 0 ? size_t(leadIn) : 0, 0x55);
        Bytes block = soundBlock(0x11, uint8_t(i), pcm);
        body.insert(body.end(), block.begin(), block.end());
        chunk(f, "IACT", iact(0, body));
        if (i == 1) {
            chunk(f, "IACT", iact(3, palette(9, 9)));
            chunk(f, "TRES", tres(77));
        }
        Bytes px = filled(W, H, uint8_t(i + 1));
        chunk(f, "FOBJ", rawObject47(W, H, px.data(), int16_t(i)));
        frames.push_back(f);
    }
    return kwMakeMovie(header(uint16_t(n), pal.data(), kFps), frames);
}

// A pre-roll decodes its frames at the first step without presenting them:
// their sound is in the ring, laid out so that the first byte played is the
// sound of the first shown frame's time (skip bytes into the pre-rolled
// sound), their transition and text id are not delivered, their header
// palette is, and the pacing counts from the first shown frame.
TEST_F(Pacing, PrerollQueuesTheSoundOfFramesNeverShownAndPacesFromTheFirstShown) {
    constexpr int kFrames = 8;
    struct Case {
        int preroll;
        int32_t skip;
        int leadIn;          // bytes of an earlier block before frame 0's first block
        int32_t playedFrom;  // byte of the movie's sound played first
    } cases[] = {
        {0, 0, 0, 0},              // nothing pre-rolled: as ever
        {0, 5000, 0, 0},           // a skip without a pre-roll does nothing
        {3, 0, 0, 0},              // all of the pre-rolled sound plays
        {3, 5000, 0, 5000},        // its first 5000 bytes lie before the target
        {3, 20000, 0, 3 * 4096},   // more than was pre-rolled: none of it plays
        {1, 1024, 0, 1024},        // the transition and text are in the first real frame
        {200, 0, 0, 0},            // more than the movie has: ends with its last frame
        {0, 0, 700, 0},            // a restart inside a block gathers from the next one
        {3, 5000, 1500, 5000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "preroll " << c.preroll << " skip " << c.skip << " lead-in "
                                        << c.leadIn);
        SetUp();
        firstTake = {};
        tSoundCallbacks sound = {FakeStart, FakeStop, FakePause, FakeResume, RecordingProcess, FakeTime};
        KwintPlay_SysSetSoundCallbacks(&sound);
        VokKwint_SetPreroll(c.preroll, c.skip, c.leadIn);
        ASSERT_EQ(KwintPlay_StartMovie(nullptr, 0, 1000000, W, H, 0), 0);
        Bytes pcm;
        Bytes m = prerollMovie(kFrames, &pcm, c.leadIn);
        int32_t cap = 0;
        uint8_t *buf = VokKwint_GetMovieBuffer(&cap);
        ASSERT_NE(buf, nullptr);
        memcpy(buf, m.data() + 8, m.size() - 8);

        const int first = std::min(c.preroll, kFrames - 1);
        int ready = 0, done = 0, text = 0, mode = 0;
        const uint32_t *pal = nullptr;
        VokKwint_ProcessFrame(&ready, &done, &text, &mode, &pal);
        ASSERT_EQ(ready, 1);
        EXPECT_EQ(done, 0);
        // The header's palette, whichever frame came first; a transition
        // starting in the first shown frame takes its first step at once.
        EXPECT_EQ(mode, first == 1 ? 1 : 2);
        EXPECT_EQ(text, first == 1 ? 77 : 0);
        tMovieBitmap b = {screen, W, H, 1};
        tMovieRect a = {0, 0, W, H};
        memset(screen, 0xEE, sizeof screen);
        VokKwint_UpdateFrame(&b, &a);
        EXPECT_EQ(screen[0], uint8_t(first + 1)) << "the first picture handed over";
        EXPECT_EQ(status().currentVisibleFrame, first);
        EXPECT_EQ(status().prerolledFrames, first);
        EXPECT_EQ(status().transFrameCount, first == 1 ? 14 : 0);

        // The device's first look: the pre-rolled sound and the first shown
        // frame's, read from the byte that belongs to that frame's time.
        ASSERT_EQ(firstTake.calls, 1);
        const int32_t target = first * 88200 / kFps / 4 * 4;
        EXPECT_EQ(firstTake.read, target);
        EXPECT_EQ(firstTake.write, target - c.playedFrom + (first + 1) * 4096);
        ASSERT_LE(size_t(c.playedFrom) + 64, pcm.size());
        EXPECT_EQ(firstTake.head, Bytes(pcm.begin() + c.playedFrom, pcm.begin() + c.playedFrom + 64));

        // Pacing from the first shown frame: the next one is due one frame
        // period later, not `first` periods.
        if (first + 1 < kFrames) {
            step();
            EXPECT_EQ(status().currentVisibleFrame, first);
            fakeTime += 99;
            step();
            EXPECT_EQ(status().currentVisibleFrame, first);
            fakeTime += 1;
            step();
            EXPECT_EQ(status().currentVisibleFrame, first + 1);
            EXPECT_EQ(status().skippedBlits, 0);
            EXPECT_EQ(presents, 1);  // the first was handed over by hand above
        }
        KwintPlay_StopMovie();

        // The pre-roll was for that open only.
        Bytes plain = prerollMovie(kFrames, nullptr, 0);
        ASSERT_EQ(KwintPlay_StartMovie(nullptr, 0, 1000000, W, H, 0), 0);
        buf = VokKwint_GetMovieBuffer(&cap);
        memcpy(buf, plain.data() + 8, plain.size() - 8);
        step();
        EXPECT_EQ(status().prerolledFrames, 0);
        EXPECT_EQ(status().currentVisibleFrame, 0);
        EXPECT_EQ(vokkwint_globals.streamBuffer.writePosition, 4096);
        KwintPlay_StopMovie();
    }
}

// A movie from a file with the streamer thread on the real clock; stopping in
// the middle joins the thread before the memory goes.
TEST(StreamerThread, PlaysAFileAndStopsTheThreadAtClose) {
    HostServicesInitialize(&hs);
    VokKwint_SysTerminate();
    KwintPlay_SysTerminate();
    VokKwint_SysInitialize(&hs, nullptr);
    KwintPlay_SysInitialize(&hs, nullptr);
    portClock_UseReal();
    tVideoCallbacks video = {VStart, VStop, VLock, VUnlock, nullptr, VPalette};
    KwintPlay_SysSetVideoCallbacks(&video);
    tSoundCallbacks none = {};
    KwintPlay_SysSetSoundCallbacks(&none);
    std::vector<Bytes> frames;
    Bytes pal = palette(1, 2);
    for (int i = 0; i < 40; i++) {
        Bytes f;
        Bytes px = pattern(W, H, i);
        chunk(f, "FOBJ", rawObject47(W, H, px.data(), int16_t(i)));
        frames.push_back(f);
    }
    std::string path = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/core_thread_" +
                       std::to_string(getpid()) + ".kw";
    ASSERT_TRUE(kwWriteFile(path.c_str(), kwMakeMovie(header(40, pal.data(), 100), frames), 5000));
    for (int stopAfter : {3, 1000}) {
        presents = 0;
        ASSERT_EQ(KwintPlay_StartMovie(path.c_str(), 0x8, 1000000, W, H, 5000), 0);
        tVokKwintStatus s;
        VokKwint_GetStatus(&s);
        EXPECT_EQ(s.streamerThreadRunning, 1);
        int done = 0;
        while (!done && presents < stopAfter) KwintPlay_UpdateMovie(&done);
        KwintPlay_StopMovie();
        VokKwint_GetStatus(&s);
        EXPECT_EQ(s.streamerThreadRunning, 0);
        if (stopAfter > 40) {
            EXPECT_EQ(presents, 40);
            EXPECT_EQ(VokKwint_EndReason(), VOKKWINT_END_COMPLETE);
        } else {
            EXPECT_EQ(VokKwint_EndReason(), VOKKWINT_END_CLOSED);
        }
    }
    remove(path.c_str());
}

}  // namespace
