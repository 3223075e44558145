// The file services from two threads at once: the movie core's streamer
// thread plays a movie that is a member of a loaded bundle, through the
// record's file entries, while the main thread opens, reads at random
// positions and closes MCMP files (one a member of the same bundle, one
// loose) through the same entries. Every frame must arrive whole and in
// order, and every MCMP read must give the bytes of the whole decode.
// Built for ThreadSanitizer as well, which checks the locking.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kwint/kwintplay.h"
#include "kwint/vokkwint.h"
#include "player/hostserv.h"
#include "port/clock.h"
#include "std/General/lb83file.h"
#include "std/General/std.h"
#include "std/General/stdFile.h"
#include "tests/core_movies.h"
#include "tests/std_file_fixtures.h"

namespace {

// Frames large enough that the movie (3.8 MB) streams through the core's ring
// during the whole play, not in one read at the start.
constexpr int W = 320, H = 200;
constexpr int kFrames = 60;

tHostServices hs;
uint8_t screen[W * H];
int presents = 0;
int wrongFrames = 0;
int lastFrame = -1;

int quiet(const char *, ...) { return 0; }

int VStart(int, int, int) { return 0; }
int VStop() { return 0; }
int VLock(tMovieBitmap *b, tMovieRect *a) {
    *b = {screen, W, H, 1};
    *a = {0, 0, W, H};
    return 0;
}
// Each frame is a pattern of its own: find which, and check the order.
int VUnlock(tMovieBitmap *, tMovieRect *) {
    int found = -1;
    for (int i = lastFrame + 1; i < kFrames && found < 0; i++) {
        const coremovie::Bytes px = coremovie::pattern(W, H, i);
        if (!memcmp(px.data(), screen, sizeof screen)) found = i;
    }
    if (found < 0) wrongFrames++;
    else lastFrame = found;
    presents++;
    return 0;
}
int VPalette(const uint32_t *, int, int) { return 0; }

TEST(StdFileThreads, AMovieFromABundlePlaysWhileTheMainThreadReadsMcmpFiles) {
    char tmpl[] = "/tmp/kwtest_stdthreads_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    char oldDir[4096];
    ASSERT_NE(getcwd(oldDir, sizeof oldDir), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);

    // The host as the player sets it up: defaults, the std services, the
    // movie libraries, then std started.
    HostServicesInitialize(&hs);
    stdInitServices(&hs);
    hs.statusPrint = hs.messagePrint = hs.warningPrint = quiet;
    VokKwint_SysInitialize(&hs, nullptr);
    KwintPlay_SysInitialize(&hs, nullptr);
    ASSERT_EQ(stdStartup(&hs), 1);
    portClock_UseReal();
    tVideoCallbacks video = {VStart, VStop, VLock, VUnlock, nullptr, VPalette};
    KwintPlay_SysSetVideoCallbacks(&video);
    tSoundCallbacks none = {};
    KwintPlay_SysSetSoundCallbacks(&none);

    std::vector<coremovie::Bytes> frames;
    const coremovie::Bytes pal = coremovie::palette(1, 2);
    for (int i = 0; i < kFrames; i++) {
        coremovie::Bytes f;
        const coremovie::Bytes px = coremovie::pattern(W, H, i);
        coremovie::chunk(f, "FOBJ", coremovie::rawObject47(W, H, px.data(), int16_t(i)));
        frames.push_back(f);
    }
    const stdfiletest::Bytes movie = kwMakeMovie(coremovie::header(kFrames, pal.data(), 60), frames);
    const stdfiletest::Bytes sound = stdfiletest::compressFile(stdfiletest::waveFile(22050, 2, 30000));
    bool ok = false;
    const stdfiletest::Bytes decoded = stdfiletest::wholeDecode(sound, &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(stdfiletest::writeBytes(
        "pack.lb", stdfiletest::bundleImage({{"MOVIE", "KWI", movie}, {"SOUND", "MCP", sound}})));
    ASSERT_TRUE(stdfiletest::writeBytes("loose.mcp", sound));
    tLb83Bundle *bundle = std_LoadBundle("pack.lb");
    ASSERT_NE(bundle, nullptr);

    for (int pass = 0; pass < 2; pass++) {
        presents = wrongFrames = 0;
        lastFrame = -1;
        ASSERT_EQ(KwintPlay_StartMovie("movie.kwi", 0x8, 1000000, W, H, 0), 0);
        tVokKwintStatus s;
        VokKwint_GetStatus(&s);
        ASSERT_EQ(s.streamerThreadRunning, 1);
        int done = 0;
        uint32_t seed = 99u + uint32_t(pass);
        int reads = 0, badReads = 0;
        std::vector<uint8_t> buf(8192);
        while (!done) {
            KwintPlay_UpdateMovie(&done);
            // A few reads of an MCMP file between updates, opened and closed
            // each time, alternating the member and the loose file.
            tHostFile f = hs.fileOpen(reads % 2 ? "SOUND.MCP" : "loose.mcp", "rb");
            ASSERT_NE(f, nullptr);
            for (int k = 0; k < 3; k++) {
                seed = seed * 1664525u + 1013904223u;
                const int32_t at = int32_t((seed >> 8) % decoded.size());
                const int want = int(seed % buf.size());
                hs.fileSeek(f, at, 0);
                const int got = hs.fileRead(f, buf.data(), want);
                const int expect = std::min<int>(want, int(decoded.size()) - at);
                if (got != expect || memcmp(buf.data(), decoded.data() + at, size_t(got)) != 0) badReads++;
                reads++;
            }
            hs.fileClose(f);
        }
        KwintPlay_StopMovie();
        EXPECT_EQ(VokKwint_EndReason(), VOKKWINT_END_COMPLETE);
        EXPECT_EQ(presents, kFrames);
        EXPECT_EQ(wrongFrames, 0);
        EXPECT_EQ(lastFrame, kFrames - 1);
        EXPECT_GT(reads, 0);
        EXPECT_EQ(badReads, 0);
    }

    std_UnloadBundle(bundle);
    stdShutdown();
    KwintPlay_SysTerminate();
    VokKwint_SysTerminate();
    EXPECT_EQ(chdir(oldDir), 0);
    EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

}  // namespace
