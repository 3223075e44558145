// The player API: start and its undo rules, the flag bits, the subtitle hook,
// palette modes and the blocking play loop.
#include "kwint/kwintplay.h"

#include <gtest/gtest.h>

#include <string>

#include "kwint/vokkwint.h"
#include "player/hostserv.h"
#include "port/clock.h"
#include "tests/core_movies.h"

using namespace coremovie;

namespace {

constexpr int W = 16, H = 8;
tHostServices hs;
std::string calls;  // one letter per device call, in order
int startResult = 0;
uint8_t screen[W * H];
int soundStarts = 0;
std::string moviePath;

int VStart(int, int, int) { calls += 'S'; return startResult; }
int VStop() { calls += 's'; return 0; }
int VLock(tMovieBitmap *b, tMovieRect *a) { calls += 'L'; *b = {screen, W, H, 1}; *a = {0, 0, W, H}; return 0; }
int VUnlock(tMovieBitmap *, tMovieRect *) { calls += 'U'; return 0; }
int VBlank() { calls += 'B'; return 0; }
int VPalette(const uint32_t *, int, int) { calls += 'P'; return 0; }
int SStart(int, int, int, tSoundStream *s) { soundStarts++; s->data = static_cast<uint8_t *>(calloc(1, size_t(s->size))); return 0; }
int SStop(tSoundStream *s) { free(s->data); s->data = nullptr; return 0; }
void Hook(int erase, tMovieBitmap *frame, int textId) {
    calls += erase ? 'e' : 'd';
    EXPECT_NE(frame->pixels, nullptr);
    if (!erase) {
        EXPECT_EQ(textId, 5);
    }
}
int AbortNow() { return 1; }
int QuietError(const char *, ...) { return 0; }

class Play : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        HostServicesInitialize(&hs);
        hs.errorPrint = QuietError;
        ASSERT_EQ(KwintPlay_SysInitialize(&hs, nullptr), 0);
        ASSERT_EQ(KwintPlay_SysInitialize(&hs, nullptr), 1);  // second time refused
        KwintPlay_SysStartup();
        VokKwint_SysInitialize(&hs, nullptr);
        VokKwint_SysStartup();
        VokKwint_SysSetStreamerThread(0);
        std::vector<Bytes> frames;
        Bytes pal = palette(5, 6);
        for (int i = 0; i < 3; i++) {
            Bytes f;
            if (i == 1) chunk(f, "NPAL", palette(9, 9));
            chunk(f, "TRES", tres(5));
            Bytes px = pattern(W, H, i);
            chunk(f, "FOBJ", rawObject47(W, H, px.data(), int16_t(i)));
            frames.push_back(f);
        }
        moviePath = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/core_play_" +
                    std::to_string(getpid()) + ".kw";
        ASSERT_TRUE(kwWriteFile(moviePath.c_str(), kwMakeMovie(header(3, pal.data(), 15), frames)));
    }
    static void TearDownTestSuite() {
        remove(moviePath.c_str());
        VokKwint_SysSetStreamerThread(1);
    }
    void SetUp() override {
        calls.clear();
        startResult = 0;
        soundStarts = 0;
        portClock_UseVirtual(1000);
        tVideoCallbacks video = {VStart, VStop, VLock, VUnlock, VBlank, VPalette};
        tSoundCallbacks sound = {SStart, SStop, nullptr, nullptr, nullptr, nullptr};
        KwintPlay_SysSetVideoCallbacks(&video);
        KwintPlay_SysSetSoundCallbacks(&sound);
        KwintPlay_SysConfigureSubtitles(nullptr);
    }
    void TearDown() override { portClock_UseReal(); }
    // Plays to the end, letting movie time pass between steps.
    void playAll() {
        int done = 0;
        for (int i = 0; i < 100000 && !done; i++) {
            KwintPlay_UpdateMovie(&done);
            portClock_Advance(1);
        }
        EXPECT_EQ(done, 1);
        KwintPlay_StopMovie();
    }
};

TEST_F(Play, StartFailuresUndoWhatWasDone) {
    tVideoCallbacks noStart = {nullptr, VStop, VLock, VUnlock, VBlank, VPalette};
    KwintPlay_SysSetVideoCallbacks(&noStart);
    EXPECT_EQ(KwintPlay_StartMovie(moviePath.c_str(), 0, 1000000, W, H, 0), 1);
    EXPECT_EQ(calls, "");
    SetUp();
    startResult = 1;
    EXPECT_EQ(KwintPlay_StartMovie(moviePath.c_str(), 0, 1000000, W, H, 0), 1);
    EXPECT_EQ(calls, "S");  // no StopVideo, no core
    SetUp();
    EXPECT_EQ(KwintPlay_StartMovie(moviePath.c_str(), 0, 1000, W, H, 0), 1);  // no room
    EXPECT_EQ(calls, "Ss");
    SetUp();
    EXPECT_EQ(KwintPlay_StartMovie("/nonexistent/movie.kw", 0, 1000000, W, H, 0), 1);
    EXPECT_EQ(calls, "Ss");
    int done = 0;
    EXPECT_EQ(KwintPlay_UpdateMovie(&done), 0);
    EXPECT_EQ(done, 1);
}

TEST_F(Play, StepsPaletteModesAndSubtitleHook) {
    struct Case {
        uint32_t flags;
        bool hook;
        const char *expect;
    } cases[] = {
        // Start blanks; frame 0 header palette (blank, palette), frame 1 NPAL.
        {0, false, "SB" "BPLU" "BPLU" "LU" "s"},
        {KWINTPLAY_FLAG_SUBTITLES, false, "SB" "BPLU" "BPLU" "LU" "s"},
        {0, true, "SB" "BPLU" "BPLU" "LU" "s"},
        {KWINTPLAY_FLAG_SUBTITLES, true, "SB" "dBPLUe" "dBPLUe" "dLUe" "s"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expect);
        SetUp();
        KwintPlay_SysConfigureSubtitles(c.hook ? Hook : nullptr);
        ASSERT_EQ(KwintPlay_StartMovie(moviePath.c_str(), c.flags, 1000000, W, H, 0), 0);
        playAll();
        EXPECT_EQ(calls, c.expect);
        EXPECT_EQ(soundStarts, 1);
    }
}

TEST_F(Play, NoSoundFlagKeepsTheHostSoundSetOut) {
    ASSERT_EQ(KwintPlay_StartMovie(moviePath.c_str(), KWINTPLAY_FLAG_NO_SOUND, 1000000, W, H, 0), 0);
    playAll();
    EXPECT_EQ(soundStarts, 0);
}

TEST_F(Play, PlayMovieWithAnAbortThatFiresAtOncePlaysOneStep) {
    EXPECT_EQ(KwintPlay_PlayMovie(moviePath.c_str(), 0, 1000000, W, H, AbortNow), 0);
    EXPECT_EQ(calls, "SB" "BPLU" "s");
    SetUp();
    EXPECT_EQ(KwintPlay_PlayMovie("/nonexistent/movie.kw", 0, 1000000, W, H, nullptr), 1);
    EXPECT_EQ(calls, "Ss");
}

TEST_F(Play, PauseAndResumeActOnlyWhilePlaying) {
    EXPECT_EQ(KwintPlay_SysPause(), 0);
    EXPECT_EQ(KwintPlay_SysResume(), 0);
    ASSERT_EQ(KwintPlay_StartMovie(moviePath.c_str(), 0, 1000000, W, H, 0), 0);
    EXPECT_EQ(KwintPlay_SysPause(), 0);
    tVokKwintStatus s;
    VokKwint_GetStatus(&s);
    EXPECT_EQ(s.bPausedFlag, 1);
    EXPECT_EQ(KwintPlay_SysResume(), 0);
    VokKwint_GetStatus(&s);
    EXPECT_EQ(s.bPausedFlag, 0);
    KwintPlay_StopMovie();
}

}  // namespace
