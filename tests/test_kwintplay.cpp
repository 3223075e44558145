// The player API: start and its undo rules, the flag bits, the subtitle hook,
// palette modes and the blocking play loop.
#include "kwint/kwintplay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/byteorder.h"
#include "kwint/vokblit.h"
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

TEST_F(Play, ASecondStartWhileAMoviePlaysIsRefusedAndTheMovieGoesOn) {
    ASSERT_EQ(KwintPlay_StartMovie(moviePath.c_str(), 0, 1000000, W, H, 0), 0);
    int done = 0;
    KwintPlay_UpdateMovie(&done);
    ASSERT_EQ(calls, "SB" "BPLU");
    // Neither the device nor the core of the running movie is touched.
    EXPECT_EQ(KwintPlay_StartMovie(moviePath.c_str(), 0, 1000000, W, H, 0), 1);
    EXPECT_EQ(KwintPlay_StartMovie(nullptr, 0, 1000000, W, H, 0), 1);
    EXPECT_EQ(calls, "SB" "BPLU");
    playAll();
    EXPECT_EQ(calls, "SB" "BPLU" "BPLU" "LU" "s");
    tVokKwintStatus s;
    VokKwint_GetStatus(&s);
    EXPECT_EQ(s.currentVisibleFrame, 2);
    EXPECT_EQ(VokKwint_EndReason(), VOKKWINT_END_COMPLETE);
    // Stopped, the next start works.
    calls.clear();
    ASSERT_EQ(KwintPlay_StartMovie(moviePath.c_str(), 0, 1000000, W, H, 0), 0);
    KwintPlay_StopMovie();
    EXPECT_EQ(calls, "SBs");
}

// A wider screen for the frame-bitmap cases: 1:1 copies at its top left.
constexpr int kWideW = 48, kWideH = 16;
uint8_t wide[kWideW * kWideH];
int WideLock(tMovieBitmap *b, tMovieRect *a) {
    *b = {wide, kWideW, kWideH, 1};
    *a = {0, 0, kWideW, kWideH};
    return 0;
}
tMovieBitmap hookFrame;
void MarkingHook(int erase, tMovieBitmap *frame, int) {
    // Marks the pixel 3 rows down and 5 columns in, and takes it back.
    if (!frame->pixels) return;
    uint8_t *p = frame->pixels + 3 * frame->pitch + 5;
    if (!erase) {
        hookFrame = *frame;
        *p = 0xAB;
    } else {
        *p = 0x11;
    }
}

// The frame bitmap the subtitle hook is given is the one the copy step
// reads: a pixel it draws shows at the same row and column on the screen.
// A codec-48 object whose width is not a multiple of 8 keeps rows of the
// rounded width; a codec-47 object clipped at the top left starts inside
// the rows its codec decoded.
TEST_F(Play, TheSubtitleHookDrawsWhereTheFrameIsShown) {
    struct Case {
        const char *what;
        Bytes object;
        int32_t pitch;   // row distance of the codec's picture
        int32_t height;  // visible rows
    };
    // Codec 48, raw: 36 x 8 pixels in rows of 40 bytes.
    Bytes c48(16 + 40 * 8, 0x11);
    memset(c48.data(), 0, 16);
    wrLE32(c48.data() + 4, 40 * 8);
    // Codec 47, raw: 16 x 8 pixels at (-3, -2), rows of 16 bytes; 13 x 6 show.
    tKwBlockHeader h47 = {};
    h47.decodedSize = 16 * 8;
    Bytes c47(KW_BLOCK_HEADER_SIZE + 16 * 8, 0x11);
    kwWriteBlockHeader(c47.data(), h47);
    Case cases[] = {
        {"codec 48, 36 wide", kwMakeObject(48, 0, 0, 36, 8, c48), 40, 8},
        {"codec 47, clipped at the top left", kwMakeObject(47, -3, -2, 16, 8, c47), 16, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes f;
        chunk(f, "FOBJ", c.object);
        Bytes pal = palette(1, 1);
        Bytes m = kwMakeMovie(header(1, pal.data(), 15), {f});
        SetUp();
        tVideoCallbacks video = {VStart, VStop, WideLock, VUnlock, VBlank, VPalette};
        KwintPlay_SysSetVideoCallbacks(&video);
        KwintPlay_SysConfigureSubtitles(MarkingHook);
        memset(wide, 0, sizeof wide);
        hookFrame = {};
        ASSERT_EQ(KwintPlay_StartMovie(nullptr, KWINTPLAY_FLAG_SUBTITLES | 8, 1000000, 40, 8, 0), 0);
        int32_t cap = 0;
        uint8_t *buf = VokKwint_GetMovieBuffer(&cap);
        memcpy(buf, m.data() + 8, m.size() - 8);
        int done = 0;
        KwintPlay_UpdateMovie(&done);
        EXPECT_EQ(hookFrame.pitch, c.pitch);
        EXPECT_EQ(hookFrame.height, c.height);
        EXPECT_EQ(hookFrame.bytesPerPixel, 1);
        for (int y = 0; y < c.height; y++)
            for (int x = 0; x < 13; x++)
                EXPECT_EQ(wide[y * kWideW + x], (y == 3 && x == 5) ? 0xAB : 0x11) << "row " << y << " column " << x;
        // Taken back for the next frame to decode over.
        tMovieBitmap now;
        VokKwint_GetFrameBitmap(&now);
        EXPECT_EQ(now.pixels[3 * now.pitch + 5], 0x11);
        KwintPlay_StopMovie();
    }
}

}  // namespace
