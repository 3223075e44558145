// The animator: the reading machine over small movies made with the container
// writer, played from memory or from a file through the real streamer and the
// real frame processor. Each frame carries one IACT payload naming its movie
// and frame index, so the IACT callback records which frames were drawn.
#include "kwint/animate.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/byteorder.h"
#include "kwint/cdstream.h"
#include "kwint/frame.h"
#include "tools/common/movie_writer.h"
#include "kwint/vokhost.h"
#include "port/clock.h"
#include "tests/captured_errors.h"

namespace {

// The picture size handed to vokanm_animator_initialize. HeaderOptionsKeepPaletteRateOrDisplay
// expects it back as the display rectangle after a header has reset the display.
constexpr int kWidth = 64, kHeight = 48;
// kRing bounds what playFromMemory may copy into the ring, at most kRing - 1 bytes. kMaxBlock is
// the streamer's block limit: a chunk that states 16385 bytes, one more than the limit, is
// refused.
constexpr int32_t kRing = 256 * 1024, kMaxBlock = 16 * 1024;

// A reference to the shared list that fills once SetUp has installed captureError as
// hs.errorPrint. SetUp empties it; a test that loops over cases and searches for a message has to
// empty it again, or a message from an earlier case would satisfy a later check.
std::vector<std::string> &errors = kwtest::capturedErrors();
using kwtest::captureError;
// Matches any part of any captured message, so the wording around the searched part may change
// freely.
bool saidSomething(const char *part) {
    for (const std::string &e : errors)
        if (e.find(part) != std::string::npos) return true;
    return false;
}

// (movie id, frame index) of every frame the frame processor walked.
std::vector<std::pair<int, int>> drawn;
// Drops the movie id. Tests that play two movies compare the pairs in drawn instead, because both
// movies number their frames from 0.
std::vector<int> drawnIndex() {
    std::vector<int> v;
    for (auto &d : drawn) v.push_back(d.second);
    return v;
}
// Reads back the layout that frameBody writes: the marker 0x77, the frame index at byte 2 and the
// movie id at byte 4, each a little-endian 16-bit value. The size is checked first because six
// bytes are read. The pair is stored as (movie, index), the reverse of the order in the payload.
int recordIact(tFrameBitmap *, tDisplayRect *, int16_t, int16_t, const void *payload, int32_t size, int16_t) {
    const uint8_t *p = static_cast<const uint8_t *>(payload);
    if (size >= 6 && rdLE16(p) == 0x77) drawn.emplace_back(rdLE16(p + 4), rdLE16(p + 2));
    return 0;
}
// The numbers the animator passes to its callbacks, which are not the indices in drawn: a frame
// drawn again keeps its index there but gets a new number here.
std::vector<int> startNumbers, endNumbers;
int startCb(tFrameBitmap *, tDisplayRect *, int16_t, int16_t, int16_t frameNumber, int16_t) {
    startNumbers.push_back(frameNumber);
    return 0;
}
int endCb(tFrameBitmap *, tDisplayRect *, int16_t, int16_t, int16_t frameNumber, int16_t) {
    endNumbers.push_back(frameNumber);
    return 0;
}
// Shows nothing; the tests judge a frame by its IACT payload and by the answers of
// vokanm_animator_render, not by pixels.
int displayCb(tFrameBitmap *, tDisplayRect *, int16_t, int, int, int16_t) { return 0; }

// The sums wrap at 256, and the seed shifts each byte by the same amount. Two seeds that differ by
// less than 256 therefore give palettes that differ in all 768 bytes, so a comparison shows
// plainly which one was applied.
std::vector<uint8_t> palette(int seed) {
    std::vector<uint8_t> p(768);
    for (int i = 0; i < 768; ++i) p[size_t(i)] = uint8_t(i * 7 + seed);
    return p;
}

// Builds the inside of a FRME chunk: one IACT chunk of 8 + 6 + extra bytes. The extra zero bytes
// just make the frame larger, for tests that need a frame to reach past one read.
std::vector<uint8_t> frameBody(int movie, int index, size_t extra = 0) {
    std::vector<uint8_t> p(6 + extra);
    wrLE16(&p[0], 0x77);
    wrLE16(&p[2], uint16_t(index));
    wrLE16(&p[4], uint16_t(movie));
    std::vector<uint8_t> f;
    kwWriteChunk(f, "IACT", p);
    return f;
}

// The header's frame count equals the number of bodies, and the indices run from 0. With the
// defaults a movie takes 8 bytes for ANIM, 802 for the header chunk and 22 for each frame, so 30
// frames make 1470 bytes.
std::vector<uint8_t> makeMovie(int movie, int frames, int version = 2, uint16_t rate = 15, int paletteSeed = 1,
                               size_t extra = 0) {
    std::vector<std::vector<uint8_t>> bodies;
    for (int i = 0; i < frames; ++i) bodies.push_back(frameBody(movie, i, extra));
    return kwMakeMovie(kwMakeHeader(version, uint16_t(frames), palette(paletteSeed).data(), rate), bodies);
}

// The process id keeps test processes that run at the same time from writing over each other's
// movies.
std::string tempPath(const char *name) {
    return testing::TempDir() + "anim_" + std::to_string(getpid()) + "_" + name;
}

class Animator : public testing::Test {
  protected:
    // The host services must be in place before initModules, since the modules reach them through
    // pVokKwintHS. The virtual clock starts at 0 so that results do not hang on real time. The
    // lists are globals shared by all tests here and have to be emptied for each one.
    void SetUp() override {
        HostServicesInitialize(&hs);
        hs.errorPrint = captureError;
        pVokKwintHS = &hs;
        portClock_UseVirtual(0);
        vokhost_reset_state();
        errors.clear();
        drawn.clear();
        startNumbers.clear();
        endNumbers.clear();
        initModules(kRing, kMaxBlock);
    }
    // The modules end while pVokKwintHS still points at hs, and the movies are deleted after the
    // streamer has been shut down. A test that ends the modules itself has to start them again
    // before it returns, so that this call has a matching start.
    void TearDown() override {
        endModules();
        for (const std::string &p : files) unlink(p.c_str());
        pVokKwintHS = nullptr;
        portClock_UseReal();
    }
    // Streamer, frame processor, animator: endModules takes them down in the reverse order. No
    // end-frame callback is given, so tests that want one set vokanm_globals.endFrameCallback
    // afterwards. An ASSERT that fails here leaves this helper but not the test that called it.
    void initModules(int32_t ring, int32_t maxBlock, int32_t preloadSize = 0) {
        ASSERT_EQ(vokfle_streamer_initialize(ring, maxBlock), 0);
        ASSERT_EQ(vokanm_frame_initialize(recordIact, 0, preloadSize), 0);
        vokanm_frame_setdisplay(displayCb);
        ASSERT_EQ(vokanm_animator_initialize(startCb, nullptr, kWidth, kHeight), 0);
    }
    void endModules() {
        vokanm_animator_terminate();
        vokanm_frame_terminate();
        vokfle_streamer_terminate();
    }
    // The movie core's way to play a movie it holds in memory.
    void playFromMemory(const std::vector<uint8_t> &anim, uint16_t flags = 0, int16_t first = -1,
                        int16_t end = -1) {
        // The first 8 bytes, the ANIM tag and length, are left out, so the ring starts at the AHDR
        // chunk. The order matters: vokanm_cmd_newanim sets up the stream, the copy fills it, and
        // vokfle_streamer_max_out comes last, once the bytes are there. The reset at the start
        // also clears an error or a movie left by an earlier round, which lets tests call this in
        // a loop.
        vokanm_animator_reset();
        vokanm_cmd_newanim("", flags, first, end, 0, 0);
        ASSERT_LE(anim.size() - 8, size_t(kRing - 1));
        memcpy(vokfle_streamer_get_pointer(), anim.data() + 8, anim.size() - 8);
        vokfle_streamer_max_out();
    }
    // Writes the whole file, ANIM header included, unlike the memory path. The path is remembered
    // in files so that TearDown deletes it even when the test fails.
    std::string writeMovie(const char *name, const std::vector<uint8_t> &bytes) {
        std::string path = tempPath(name);
        EXPECT_TRUE(kwWriteFile(path.c_str(), bytes));
        files.push_back(path);
        return path;
    }
    // One call of vokanm_animator_render per answer. In these tests 2 is a frame numbered 0 to 9,
    // 0 a later frame, 1 a re-draw or a wait, 11 a payload that has not arrived, -1 the end and -3
    // an error.
    std::vector<int16_t> steps(int n, uint16_t flags = 0) {
        std::vector<int16_t> r;
        for (int i = 0; i < n; ++i) r.push_back(vokanm_animator_render(flags));
        return r;
    }
    // A member and not a local, because pVokKwintHS points at it for the whole test;
    // AFailedBitmapAllocationCanBeRetried swaps its malloc while the modules run.
    tHostServices hs;
    std::vector<std::string> files;
};

using R = std::vector<int16_t>;

// ---- The reading machine ----

TEST_F(Animator, ThreeFramesWithoutEndCallbackThenTheEnd) {
    playFromMemory(makeMovie(1, 3));
    EXPECT_EQ(steps(5), (R{2, 2, 2, 1, -1}));
    // The end state re-drew frame 2 as frame 3, which asked for the end.
    EXPECT_EQ(drawnIndex(), (std::vector<int>{0, 1, 2, 2}));
    // The re-draw in the end state counts as frame 3, one past the last index, although it shows
    // frame 2 again.
    EXPECT_EQ(startNumbers, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(vokanm_globals.frameCount, 3);
}

TEST_F(Animator, TheFirstTenFramesOfAStreamAnswerTwo) {
    // Set before playFromMemory: the callback survives the reset and the new animation made there.
    vokanm_globals.endFrameCallback = endCb;
    playFromMemory(makeMovie(1, 14));
    // Twelve steps out of 14 frames stay clear of the end state, so the change from 2 to 0 at
    // frame 10 comes from the frame number alone.
    R r = steps(12);
    EXPECT_EQ(r[9], 2);   // frame 9
    EXPECT_EQ(r[10], 0);  // frame 10
    EXPECT_EQ(r, (R{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 0}));
    EXPECT_EQ(endNumbers.back(), 11);
}

TEST_F(Animator, WithAnEndCallbackTheEndStateRedrawsUntilANewStream) {
    vokanm_globals.endFrameCallback = endCb;
    playFromMemory(makeMovie(1, 2));
    // The two frames answer 2, then each further step draws frame 1 again and answers 1. Unlike
    // the run without an end callback no -1 follows, while the numbers go on to 4.
    EXPECT_EQ(steps(5), (R{2, 2, 1, 1, 1}));
    EXPECT_EQ(drawnIndex(), (std::vector<int>{0, 1, 1, 1, 1}));
    EXPECT_EQ(endNumbers, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(vokanm_globals.state, VOKANM_STATE_END);
    EXPECT_EQ(vokanm_animator_will_redraw(), 1);
}

TEST_F(Animator, AMissingPayloadAnswers11AndIsAskedForAgain) {
    endModules();
    // A small ring and block keep one read from holding two whole frames. Frame 1 ends 2818 bytes
    // after the start of the AHDR chunk, past the first 2048 bytes but well inside the 4096 that
    // two reads bring.
    initModules(8192, 2048);
    // Header 802 bytes, frames of 8 + 1000 bytes: the first read of 2048
    // bytes holds the header, frame 0 and only the chunk header of frame 1.
    std::string path = writeMovie("missing", makeMovie(1, 3, 2, 15, 1, 986));
    vokanm_animator_reset();
    vokanm_cmd_newanim(path.c_str(), 0, -1, -1, 0, 0);
    vokfle_streamer_acquire(2048);
    EXPECT_EQ(steps(1), (R{2}));
    EXPECT_EQ(steps(2), (R{11, 11}));
    // The chunk header of frame 1 has already been taken, so the machine waits in the payload
    // state. It must not read that header again when the bytes come, or it would take payload for
    // a tag.
    EXPECT_EQ(vokanm_globals.state, VOKANM_STATE_PAYLOAD_F);
    EXPECT_EQ(drawnIndex(), (std::vector<int>{0}));
    vokfle_streamer_acquire(2048);
    EXPECT_EQ(steps(1), (R{2}));
    EXPECT_EQ(drawnIndex(), (std::vector<int>{0, 1}));
}

TEST_F(Animator, AnInvalidHeaderIsAnErrorUntilReset) {
    std::vector<uint8_t> anim = makeMovie(1, 3);
    // 8 bytes of ANIM header, 8 of AHDR chunk header and 794 of header data put the first FRME tag
    // at byte 810.
    anim[8 + 8 + 794] = 'X';  // the first frame's tag
    playFromMemory(anim);
    // The error state is kept: the second step fails again and reports again, hence two messages.
    // The reset inside playFromMemory ends it.
    EXPECT_EQ(steps(2), (R{-3, -3}));
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_TRUE(saidSomething("Read invalid frame header -- CD may be dirty or damaged."));
    playFromMemory(makeMovie(1, 3));
    EXPECT_EQ(steps(1), (R{2}));
}

TEST_F(Animator, ChunksTheStreamerCannotHandOutAreErrors) {
    struct Case {
        uint32_t size;
        const char *message;
    };
    // The first size is one byte over the block limit; the second has its top bit set and would be
    // negative as a signed 32-bit number. Both must be refused from the stated size, before a
    // payload is waited for.
    const Case cases[] = {{uint32_t(kMaxBlock) + 1, "Invalid frame size"}, {0x80000000u, "Invalid frame size"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        errors.clear();
        std::vector<uint8_t> anim = makeMovie(1, 3);
        // The big-endian size field of the first FRME chunk, four bytes after its tag at 810.
        wrBE32(&anim[8 + 8 + 794 + 4], c.size);
        playFromMemory(anim);
        EXPECT_EQ(steps(1), (R{-3}));
        EXPECT_TRUE(saidSomething(c.message));
    }
}

TEST_F(Animator, ADamagedFrameRequestsTheEnd) {
    std::vector<std::vector<uint8_t>> bodies = {frameBody(1, 0), frameBody(1, 1), frameBody(1, 2)};
    // The unknown chunk follows the valid IACT chunk of frame 1. That step still answers 2, and
    // the end it requests shows in the next step, so frame 2 is not played.
    kwWriteChunk(bodies[1], "abcd", std::vector<uint8_t>(4));
    playFromMemory(kwMakeMovie(kwMakeHeader(2, 3, palette(1).data(), 15), bodies));
    EXPECT_EQ(steps(3), (R{2, 2, -1}));
    EXPECT_TRUE(saidSomething("Bad IFF Header"));
}

TEST_F(Animator, AShortHeaderIsIgnoredWithAMessage) {
    std::vector<uint8_t> body;
    // 100 bytes where a full header has 794. The filler makes any 16-bit field read 0x3333, or
    // 13107, so the frame count of 1 and the rate of 12 checked below cannot have come from this
    // header.
    kwWriteChunk(body, "AHDR", std::vector<uint8_t>(100, 0x33));
    std::vector<uint8_t> f = frameBody(1, 0);
    kwWriteChunk(body, "FRME", f);
    std::vector<uint8_t> anim;
    kwWriteChunk(anim, "ANIM", body, false);
    vokanm_globals.endFrameCallback = endCb;
    playFromMemory(anim);
    EXPECT_EQ(steps(1), (R{2}));
    EXPECT_TRUE(saidSomething("too short"));
    EXPECT_EQ(vokanm_globals.frameCount, 1);
    EXPECT_EQ(vokkwint_globals.framesPerSecond, 12);
}

// ---- Header options ----

TEST_F(Animator, HeaderOptionsKeepPaletteRateOrDisplay) {
    // Each flag row protects one of the three things and leaves the other two to the header, so a
    // mix-up of flags shows as two failures. The version-1 row keeps the rate without a flag.
    struct Case {
        uint16_t flags;
        int version;
        bool keepPalette, keepRate, keepDisplay;
    };
    const Case cases[] = {
        {0, 2, false, false, false},
        {VOKANM_FLAG_KEEP_PALETTE, 2, true, false, false},
        {VOKANM_FLAG_KEEP_RATE, 2, false, true, false},
        {VOKANM_FLAG_KEEP_DISPLAY, 2, false, false, true},
        {0, 1, false, true, false},  // a version-1 header has no rate
    };
    const std::vector<uint8_t> before = palette(99);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " version " << c.version);
        playFromMemory(makeMovie(1, 3, c.version, 15, 5), c.flags);
        // These values have to be set after playFromMemory and before the first step, because that
        // step reads the header. What differs from them afterwards was changed by the header, with
        // palette 5, rate 15 and a reset display.
        vokanm_frame_setpal(before.data(), 1);
        vokkwint_globals.framesPerSecond = 12;
        vokanm_cmd_scroll(5, 6);
        vokanm_globals.displayRect = {1, 2, 3, 4};
        EXPECT_EQ(steps(1), (R{2}));
        EXPECT_EQ(vokanm_global_flags, c.flags);
        std::vector<uint8_t> now(vokanm_frame_getpal(), vokanm_frame_getpal() + 768);
        EXPECT_EQ(now, c.keepPalette ? before : palette(5));
        EXPECT_EQ(vokkwint_globals.framesPerSecond, c.keepRate ? 12 : 15);
        const tDisplayRect &r = vokanm_globals.displayRect;
        if (c.keepDisplay) {
            // 1 + 2 + 3 + 4 is 10, while the reset rectangle of 0, 0, 64 and 48 would add up to
            // 112.
            EXPECT_EQ(r.x + r.y + r.width + r.height, 10);
            EXPECT_EQ(vokanm_globals.scrollX, 5);
            EXPECT_EQ(vokanm_globals.scrollY, 6);
        } else {
            EXPECT_EQ(r.x, 0);
            EXPECT_EQ(r.y, 0);
            EXPECT_EQ(r.width, kWidth);
            EXPECT_EQ(r.height, kHeight);
            EXPECT_EQ(vokanm_globals.scrollX, 0);
            EXPECT_EQ(vokanm_globals.scrollY, 0);
        }
    }
}

// ---- Pause ----

TEST_F(Animator, PauseCommandModes) {
    // State 0 plays, 1 is paused and 3 is paused with one step due. Mode 2 toggles, and from 3 it
    // goes to 0. Mode 4 asks for a step, which does nothing while playing. Mode 5 just reads the
    // state. The other modes used here, 0, 1 and 7, are stored as they are. In each row the answer
    // equals the state afterwards.
    struct Case {
        int16_t state, mode, answer, after;
    };
    const Case cases[] = {
        {0, 2, 1, 1}, {1, 2, 0, 0}, {3, 2, 0, 0}, {0, 4, 0, 0}, {1, 4, 3, 3},
        {3, 4, 3, 3}, {1, 5, 1, 1}, {0, 5, 0, 0}, {0, 1, 1, 1}, {1, 0, 0, 0}, {0, 7, 7, 7},
    };
    for (const Case &c : cases) {
        vokanm_globals.pauseState = c.state;
        EXPECT_EQ(vokanm_cmd_pause(c.mode), c.answer) << c.state << " " << c.mode;
        EXPECT_EQ(vokanm_globals.pauseState, c.after) << c.state << " " << c.mode;
    }
}

TEST_F(Animator, PauseStepAndResumeSequences) {
    // mode is given to vokanm_cmd_pause while frame 6 is held; results and frames are what the
    // next three steps must answer and draw.
    struct Case {
        int16_t mode;
        R results;
        std::vector<int> frames;
    };
    const Case cases[] = {
        {4, {1, 0, 1}, {6, 7, 7}},  // one re-draw leaves the pause, the next frame pauses again
        {0, {1, 0, 0}, {6, 7, 8}},  // one more re-draw, then playback goes on
        {2, {1, 0, 0}, {6, 7, 8}},  // toggled off: the same
        {5, {1, 1, 1}, {6, 6, 6}},  // only asks: still paused
    };
    vokanm_globals.endFrameCallback = endCb;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // Frame numbers of at least 10 keep the answers 0 for drawn frames.
        std::vector<uint8_t> anim = makeMovie(1, 30);
        playFromMemory(anim);
        steps(4);  // frames 0..3 are not the point here
        drawn.clear();
        (void)steps(2);  // frames 4 and 5
        ASSERT_EQ(drawnIndex(), (std::vector<int>{4, 5}));
        EXPECT_EQ(vokanm_cmd_pause(1), 1);
        drawn.clear();
        // The pause takes effect after a frame has been drawn: frame 6 still plays and answers 2,
        // and the steps after it repeat that frame with 1.
        EXPECT_EQ(steps(3), (R{2, 1, 1}));  // frame 6, then re-drawn while paused
        EXPECT_EQ(drawnIndex(), (std::vector<int>{6, 6, 6}));
        EXPECT_EQ(vokanm_globals.state, VOKANM_STATE_PAUSED);
        EXPECT_EQ(vokanm_animator_will_redraw(), 1);
        vokanm_cmd_pause(c.mode);
        drawn.clear();
        // In each case the first of these steps still re-draws frame 6, since the machine leaves
        // the paused state at the end of a step. With mode 4 frame 7 then plays and is held; with
        // 0 or 2 frames 7 and 8 follow.
        R r = steps(3);
        // Frames 7 and 8 are among the first ten: a drawn frame answers 2.
        for (int16_t &v : r)
            if (v == 2) v = 0;
        EXPECT_EQ(r, c.results);
        EXPECT_EQ(drawnIndex(), c.frames);
    }
}

TEST_F(Animator, AStepRequestedBeforeThePauseBeginsDrawsOneMoreFrame) {
    vokanm_globals.endFrameCallback = endCb;
    playFromMemory(makeMovie(1, 30));
    steps(6);  // frames 0..5
    vokanm_cmd_pause(1);
    // The pause is set but no frame has been held yet, so the step is stored as state 3. Frame 6
    // turns it back to 1, and frame 7 is the one held.
    EXPECT_EQ(vokanm_cmd_pause(4), 3);
    drawn.clear();
    // Frame 6 uses up the step, frame 7 pauses, then 7 is re-drawn.
    EXPECT_EQ(steps(3), (R{2, 2, 1}));
    EXPECT_EQ(drawnIndex(), (std::vector<int>{6, 7, 7}));
    EXPECT_EQ(vokanm_globals.pauseState, 1);
}

// ---- Splices ----

TEST_F(Animator, SpliceFirstTwoPlaysTwoMoreOldFramesThenTheNewMovie) {
    vokanm_globals.endFrameCallback = endCb;
    std::string oldPath = writeMovie("old", makeMovie(1, 30));
    std::string newPath = writeMovie("new", makeMovie(2, 10));
    vokanm_animator_reset();
    vokanm_cmd_newanim(oldPath.c_str(), 0, -1, -1, 0, 0);
    // Bytes are read from the file when the test asks for them, so the test decides when each
    // movie arrives.
    vokfle_streamer_acquire(0x20000);  // the whole old movie
    steps(11);                          // frames 0..10
    EXPECT_EQ(vokanm_cmd_query(), 0);
    drawn.clear();
    // A first value of 2 lets two frames play after the splice base. The base is 10, the last
    // frame drawn, so frames 11 and 12 still play and 13 to 29 are skipped.
    vokanm_cmd_newanim(newPath.c_str(), 0, 2, -1, 0, 0);
    EXPECT_EQ(vokanm_cmd_query(), 1);
    EXPECT_EQ(vokanm_globals.spliceBase, 10);
    EXPECT_EQ(steps(2), (R{0, 0}));  // frames 11 and 12
    // The rest of the old movie is read and skipped; the end state draws nothing.
    EXPECT_EQ(steps(1), (R{1}));
    EXPECT_EQ(vokanm_globals.state, VOKANM_STATE_END);
    vokfle_streamer_acquire(0x20000);  // the new movie begins to arrive
    // The first step leaves the end state on seeing the new stream and draws nothing. The new
    // movie then counts from 0 again, so its frames answer 2 and not 0.
    EXPECT_EQ(steps(3), (R{1, 2, 2}));
    EXPECT_EQ(vokanm_cmd_query(), 0);
    std::vector<std::pair<int, int>> want = {{1, 11}, {1, 12}, {2, 0}, {2, 1}};
    EXPECT_EQ(drawn, want);
}

TEST_F(Animator, SpliceEndFiveSkipsTheNewMoviesFirstFrames) {
    // With an end value of 5, frames 0 to 4 are read and passed over within the first step, which
    // draws frame 5. The value is used once and goes back to -1.
    playFromMemory(makeMovie(1, 8), 0, -1, 5);
    EXPECT_EQ(steps(3), (R{2, 2, 2}));
    EXPECT_EQ(drawnIndex(), (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(startNumbers.front(), 5);
    EXPECT_EQ(vokanm_globals.spliceEnd, -1);
}

// ---- Preload playback ----

TEST_F(Animator, PreloadedFramesPlayWhileTheNextMovieStarts) {
    endModules();
    initModules(kRing, kMaxBlock, 64 * 1024);
    vokanm_globals.endFrameCallback = endCb;
    // The preload: 8 bytes that are never handed out, then two frames of movie 9.
    std::vector<uint8_t> load(10, 0);
    wrLE16(&load[0], 1);
    wrLE16(&load[2], 0);  // block 0 starts a new preload
    load.insert(load.end(), 8, 0xEE);
    for (int i = 0; i < 2; ++i) kwWriteChunk(load, "FRME", frameBody(9, i), false);
    std::vector<std::vector<uint8_t>> bodies = {frameBody(1, 0), frameBody(1, 1), frameBody(1, 2)};
    kwWriteChunk(bodies[0], "LOAD", load);
    std::string oldPath =
        writeMovie("preold", kwMakeMovie(kwMakeHeader(2, 3, palette(1).data(), 15), bodies));
    std::string newPath = writeMovie("prenew", makeMovie(2, 3));

    vokanm_animator_reset();
    vokanm_cmd_newanim(oldPath.c_str(), 0, -1, -1, 0, 0);
    vokfle_streamer_acquire(0x20000);
    EXPECT_EQ(steps(1), (R{2}));  // frame 0 fills the preload
    // The fifth argument asks for the preload. It is to cover the time until the new file arrives,
    // and frames 1 and 2 of the old movie are not drawn although they are already in the ring.
    vokanm_cmd_newanim(newPath.c_str(), 0, -1, -1, 1, 0);
    // Two preloaded frames (answer 1), then the preload is used up: wait.
    EXPECT_EQ(steps(3), (R{1, 1, 1}));
    EXPECT_EQ(vokanm_globals.state, VOKANM_STATE_WAIT);
    EXPECT_EQ(vokanm_globals.preloadPlaying, 0);
    EXPECT_EQ(vokanm_animator_will_redraw(), 0);
    EXPECT_EQ(steps(1), (R{1}));  // nothing new yet
    vokfle_streamer_acquire(0x20000);
    EXPECT_EQ(steps(3), (R{1, 2, 2}));  // wait sees the new stream, then its frames 0 and 1
    std::vector<std::pair<int, int>> want = {{1, 0}, {9, 0}, {9, 1}, {2, 0}, {2, 1}};
    EXPECT_EQ(drawn, want);
    // The preloaded frames go on with the old movie's numbers, 1 and 2, and the new movie starts
    // again at 0. The preloaded frames answer 1 even though their numbers are below ten.
    EXPECT_EQ(endNumbers, (std::vector<int>{0, 1, 2, 0, 1}));
}

// A new animation the streamer refuses changes nothing: neither its flags
// nor its preload request take effect, and the current movie plays on.
TEST_F(Animator, ARefusedNewAnimationLeavesFlagsAndPreloadAlone) {
    std::string longName(300, 'x');
    struct Case {
        const char *what;
        const char *path;
        int32_t offset;
    } cases[] = {
        {"name too long", longName.c_str(), 0},
        {"negative offset", "", -100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        drawn.clear();
        playFromMemory(makeMovie(1, 6), VOKANM_FLAG_KEEP_RATE);
        EXPECT_EQ(steps(2), (R{2, 2}));
        errors.clear();
        // The flags differ from the current ones and a preload is asked for, so that a refusal
        // which came after part of the change would show in the checks below.
        vokanm_cmd_newanim(c.path, VOKANM_FLAG_KEEP_PALETTE, -1, -1, 1, c.offset);
        EXPECT_EQ(errors.size(), 1u);  // the streamer's reason
        EXPECT_EQ(vokanm_globals.animFlags, VOKANM_FLAG_KEEP_RATE);
        EXPECT_EQ(vokanm_globals.preloadRequest, 0);
        EXPECT_EQ(vokanm_cmd_query(), 0);
        // The next header step reads the next frame, not an empty preload.
        EXPECT_EQ(steps(4), (R{2, 2, 2, 2}));
        EXPECT_EQ(drawnIndex(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    }
}

// ---- Frame-lookup start ----

struct LookupMovie {
    std::vector<uint8_t> file;
    // Counted from the start of the file, with the 8 bytes of the ANIM header included.
    std::vector<uint32_t> offsets;  // of each "FRME" chunk header
};
LookupMovie lookupMovie(int frames) {
    LookupMovie m;
    m.file = makeMovie(3, frames, 2, 20, 7);
    // Walks the chunks from behind the ANIM header; the AHDR chunk starts with 'A' and is passed
    // over. The first frame is at 810 and each takes 22 bytes, so frame 100 is at 3010. Payload
    // sizes here are even, so there is no padding to step over.
    uint32_t pos = 8;
    while (pos + 8 <= m.file.size()) {
        if (m.file[pos] == 'F') m.offsets.push_back(pos);
        pos += 8 + rdBE32(&m.file[pos + 4]);
    }
    return m;
}
// A record is two bytes, a 794-byte header copy and a little-endian 32-bit file offset for each
// frame, so entry i starts at 2 + 794 + 4 * i. With flup it sits inside a FLUP chunk, 8 bytes
// further on. The palette seed 11 and the rate 25 differ from the movie's 7 and 20, which tells
// the two headers apart.
std::vector<uint8_t> lookupRecord(const std::vector<uint32_t> &offsets, int version, int frameCount, bool flup) {
    std::vector<uint8_t> rec(2);
    std::vector<uint8_t> h = kwMakeHeader(version, uint16_t(frameCount), palette(11).data(), 25);
    rec.insert(rec.end(), h.begin(), h.end());
    for (uint32_t o : offsets) {
        uint8_t b[4];
        wrLE32(b, o);
        rec.insert(rec.end(), b, b + 4);
    }
    if (!flup) return rec;
    std::vector<uint8_t> out;
    kwWriteChunk(out, "FLUP", rec, false);
    return out;
}

TEST_F(Animator, LookupStartAtIndex100) {
    LookupMovie m = lookupMovie(110);
    ASSERT_EQ(m.offsets.size(), 110u);
    std::string path = writeMovie("lookup", m.file);
    struct Case {
        int version;
        bool flup;
    };
    for (Case c : {Case{2, true}, Case{2, false}, Case{1, true}, Case{1, false}}) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " flup " << c.flup);
        drawn.clear();
        startNumbers.clear();
        // Set again for each case: a version-1 record has no rate and must leave 12 alone, but
        // would otherwise find the 25 of the case before it.
        vokkwint_globals.framesPerSecond = 12;
        std::vector<uint8_t> rec = lookupRecord(m.offsets, c.version, 120, c.flup);
        vokanm_animator_reset();
        EXPECT_EQ(vokanm_cmd_newanim_lookup(path.c_str(), 0, -1, -1, 0, rec.data(), 100, int32_t(rec.size())), 0);
        vokfle_streamer_acquire(0x20000);
        // The first frame drawn already answers 0, because its number is 100; the answer 2 goes by
        // the number and not by how many frames were drawn.
        EXPECT_EQ(steps(1), (R{0}));
        EXPECT_EQ(drawn, (std::vector<std::pair<int, int>>{{3, 100}}));
        EXPECT_EQ(startNumbers, (std::vector<int>{100}));
        // The record's header copy was applied as if read from the movie.
        EXPECT_EQ(vokanm_globals.frameCount, 120);
        std::vector<uint8_t> now(vokanm_frame_getpal(), vokanm_frame_getpal() + 768);
        EXPECT_EQ(now, palette(11));
        EXPECT_EQ(vokkwint_globals.framesPerSecond, c.version == 2 ? 25 : 12);
    }
}

TEST_F(Animator, LookupRecordsThatWouldBeReadPastAreRefused) {
    std::vector<uint32_t> offsets(10, 0);
    struct Case {
        const char *what;
        std::vector<uint8_t> rec;
        int16_t index;
        int32_t sizeCut;  // bytes taken off the size given
    };
    std::vector<uint8_t> v2 = lookupRecord(offsets, 2, 10, false);
    std::vector<uint8_t> v2flup = lookupRecord(offsets, 2, 10, true);
    std::vector<uint8_t> shortFlup = v2flup;
    // The chunk length is lowered to 5 entries while the buffer still holds 10, so index 5 lies
    // inside the buffer but outside the chunk.
    wrBE32(&shortFlup[4], 2 + 794 + 4 * 5);  // the chunk says 5 entries
    // v2 is 2 + 794 + 40 = 836 bytes. Index 9 needs all of them, so one byte less is refused, and
    // index 10 would need 840. The header case leaves 795 bytes, one too few for the copy. The
    // last case gives a size of 0.
    const Case cases[] = {
        {"index past the table", v2, 10, 0},
        {"negative index", v2, -1, 0},
        {"last entry cut", v2, 9, 1},
        {"header copy cut", v2, 0, int32_t(v2.size() - 2 - 793)},
        {"flup bounds the table", shortFlup, 5, 0},
        {"nothing at all", v2, 0, int32_t(v2.size())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        errors.clear();
        vokanm_animator_reset();
        EXPECT_EQ(vokanm_cmd_newanim_lookup("x", 0, -1, -1, 0, c.rec.data(), c.index,
                                            int32_t(c.rec.size()) - c.sizeCut),
                  VOKANM_LOOKUP_REFUSED);
        // One message for each refusal, and nothing is left pending that a later step could pick
        // up.
        EXPECT_EQ(errors.size(), 1u);
        EXPECT_EQ(vokanm_globals.lookupPending, 0);
        EXPECT_EQ(vokanm_cmd_query(), 0);
    }
    // The last entries that are present are accepted.
    EXPECT_EQ(vokanm_cmd_newanim_lookup("x", 0, -1, -1, 0, v2.data(), 9, int32_t(v2.size())), 0);
    EXPECT_EQ(vokanm_cmd_newanim_lookup("x", 0, -1, -1, 0, shortFlup.data(), 4, int32_t(shortFlup.size())), 0);
}

// ---- Lifecycle and small commands ----

TEST_F(Animator, PresetBitmapAndReferenceCounting) {
    endModules();
    tFrameBitmap *mine = nullptr;
    ASSERT_EQ(vokvid_bitmap_alloc(&mine, 32, 16, 0), 0);
    // The bitmap has to be preset before the animator starts, which then uses it instead of
    // allocating one of 64 by 48.
    vokanm_animator_preset_bitmap(mine);
    initModules(kRing, kMaxBlock);
    EXPECT_EQ(vokanm_globals.bitmap, mine);
    // Only the first start sets anything: the null callbacks and the 1 by 1 size are ignored. Each
    // start needs its own terminate, and the first terminate below merely lowers the count from 2
    // to 1.
    EXPECT_EQ(vokanm_animator_initialize(nullptr, nullptr, 1, 1), 0);  // counted, nothing else
    EXPECT_EQ(vokanm_alloc_count, 2);
    EXPECT_EQ(vokanm_globals.startFrameCallback, startCb);
    vokanm_animator_terminate();
    EXPECT_EQ(vokanm_globals.bitmap, mine);
    vokanm_reset_display();
    EXPECT_EQ(vokanm_globals.displayRect.width, 32);
    EXPECT_EQ(vokanm_globals.displayRect.height, 16);
    endModules();
    EXPECT_EQ(vokanm_alloc_count, 0);
    EXPECT_EQ(vokanm_globals.bitmap, nullptr);
    EXPECT_EQ(vokanm_globals.startFrameCallback, nullptr);
    EXPECT_EQ(mine->width, 32);  // not freed: still ours
    vokvid_bitmap_free(&mine);
    // The preset pointer must be cleared once the bitmap is freed, or the next start would use
    // freed memory. With no bitmap the display falls back to 320 by 200.
    vokanm_animator_preset_bitmap(nullptr);
    vokanm_reset_display();
    EXPECT_EQ(vokanm_globals.displayRect.width, 320);
    EXPECT_EQ(vokanm_globals.displayRect.height, 200);
    initModules(kRing, kMaxBlock);
}

void *failingMalloc(size_t) { return nullptr; }

TEST_F(Animator, AFailedBitmapAllocationCanBeRetried) {
    vokanm_animator_terminate();
    hs.malloc = failingMalloc;
    EXPECT_NE(vokanm_animator_initialize(startCb, nullptr, kWidth, kHeight), 0);
    EXPECT_TRUE(saidSomething("Cannot allocate render bitmap."));
    // A failed start must not be counted. If it were, the retry would just raise the count and
    // leave the animator without a bitmap.
    EXPECT_EQ(vokanm_alloc_count, 0);
    hs.malloc = defaultHostServices.malloc;
    EXPECT_EQ(vokanm_animator_initialize(startCb, nullptr, kWidth, kHeight), 0);
    ASSERT_NE(vokanm_globals.bitmap, nullptr);
    EXPECT_EQ(vokanm_globals.bitmap->width, kWidth);
}

TEST_F(Animator, SmallCommands) {
    playFromMemory(makeMovie(1, 20));
    vokanm_globals.endFrameCallback = endCb;
    steps(3);
    // Answers 2, the number of the last frame drawn, after frames 0 to 2. The -1 pair afterwards
    // takes the splice back so that it does not disturb the next step.
    EXPECT_EQ(vokanm_cmd_splice(4, 7), 2);
    EXPECT_EQ(vokanm_globals.spliceFirst, 4);
    EXPECT_EQ(vokanm_globals.spliceEnd, 7);
    vokanm_cmd_splice(-1, -1);
    vokanm_cmd_scroll(3, -4);
    EXPECT_EQ(vokanm_globals.scrollX, 3);
    EXPECT_EQ(vokanm_globals.scrollY, -4);
    vokanm_togglet_set(9);
    vokanm_cmd_reset();  // the display is reset after the next frame
    EXPECT_EQ(steps(1), (R{2}));
    EXPECT_EQ(vokanm_globals.resetRequest, 0);
    EXPECT_EQ(vokanm_globals.scrollX, 0);
    EXPECT_EQ(vokanm_togglet_test(9), 0);
    vokanm_cmd_quit();
    // The quit is answered once with -1, and the step after it plays the next frame.
    EXPECT_EQ(steps(2), (R{-1, 2}));
}

}  // namespace
