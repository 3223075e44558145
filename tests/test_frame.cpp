// The frame processor: sub-chunk actions and their order, the palette and its
// transform, togglets, overlay, preload, the display step and damaged frames.
// Frames are built with the movie writer; a fake codec records its calls.
#include "kwint/frame.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kwint/anmglobals.h"
#include "base/byteorder.h"
#include "kwint/decode.h"
#include "tools/common/movie_writer.h"
#include "kwint/vokhost.h"
#include "tests/captured_errors.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- Fake codec ----

struct Decode {
    // Taken from the codec call's a3, a4, a7, a8 and a9: the final position, the flags and two
    // arguments that are passed on unchanged.
    intptr_t x, y, flags, a8, a9;
    const uint8_t *object;
    intptr_t size;
    std::vector<uint8_t> bytes;  // a copy: the frame block is gone after the render
};
// One entry per render call, in call order, so an index is also a drawing order. SetUp empties it,
// and tests clear it again between frames.
std::vector<Decode> decodes;
// What the fake codec answers to each render. A test sets it before render(), and SetUp puts it
// back to 0.
int decodeResult = 0;

// Only the render operation is recorded. Any other operation is answered with 0 and leaves no
// entry, so the setup and shutdown of the decoder do not disturb the counts.
int fakeCodec(int op, intptr_t, intptr_t, intptr_t a3, intptr_t a4, intptr_t a5, intptr_t a6, intptr_t a7,
              intptr_t a8, intptr_t a9) {
    if (op == VOKFOB_OP_RENDER) {
        const uint8_t *object = reinterpret_cast<const uint8_t *>(a5);
        // a5 is the object's address and a6 its length. The copy reads exactly a6 bytes, so a
        // length larger than the object would read past it here.
        decodes.push_back({a3, a4, a7, a8, a9, object, a6, std::vector<uint8_t>(object, object + a6)});
        return decodeResult;
    }
    return 0;
}

// ---- Callbacks ----

struct Iact {
    // One callback call. Either payload or text is filled, and isText tells which.
    int16_t x, y, flags;
    int32_t size;
    Bytes payload;  // IACT payload bytes
    bool isText;
    tTextRecord text;
};
std::vector<Iact> iacts;
// Receives both plain IACT payloads and text records through the same untyped pointer, and has to
// tell them apart by their first bytes.
int iactCallback(tFrameBitmap *, tDisplayRect *, int16_t x, int16_t y, const void *payload, int32_t size,
                 int16_t flags) {
    Iact rec = {x, y, flags, size, {}, false, {}};
    const uint8_t *p = static_cast<const uint8_t *>(payload);
    // A text record starts with the kind 9, low byte first. The IACT payloads built in these tests
    // start with 8, so the two cannot be confused. The size test comes first so that memcmp never
    // reads beyond a payload shorter than two bytes.
    if (size >= 2 && memcmp(p, "\x09\x00", 2) == 0 && static_cast<const tTextRecord *>(payload)->kind == 9) {
        rec.isText = true;
        // Copied by value, because the record is looked at long after the callback has returned.
        rec.text = *static_cast<const tTextRecord *>(payload);
    } else {
        rec.payload.assign(p, p + size);
    }
    iacts.push_back(rec);
    return 0;
}

// The arguments of one display call. In these tests paletteState is 0 when the palette did not
// change, 1 after an XPAL step and 2 after an NPAL, and headerPalette is 1 only in the NPAL case.
struct Display {
    int16_t flags;
    int headerPalette, show;
    int16_t paletteState;
};
std::vector<Display> displays;
int displayCallback(tFrameBitmap *, tDisplayRect *, int16_t flags, int headerPalette, int show, int16_t paletteState) {
    displays.push_back({flags, headerPalette, show, paletteState});
    return 0;
}

// A reference to the shared list of captured messages, not a copy, so clearing it here clears what
// captureError has gathered.
std::vector<std::string> &errors = kwtest::capturedErrors();
using kwtest::captureError;
// How many allocations may still succeed: -1 means no limit, 0 fails each one, and 1 lets one
// through, drops to 0 and fails the next.
int failMallocAfter = -1;
void *countingMalloc(size_t n) {
    if (failMallocAfter == 0) return nullptr;
    if (failMallocAfter > 0) failMallocAfter--;
    return malloc(n);
}

// ---- Frame building ----

Bytes le16s(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) {
        // Low byte first, and negative values come out in two's complement: -5 becomes FB FF.
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    return out;
}
// A 16 x 8 object with three body bytes. The fake codec does not decode them, so their values only
// matter when the bytes are compared. Codec 47 is the one SetUp registers; a test passes 46 to get
// an unregistered one.
Bytes object(int16_t x = 0, int16_t y = 0, uint16_t codec = 47) { return kwMakeObject(codec, x, y, 16, 8, {1, 2, 3}); }

// Builds a frame payload by appending sub-chunks. The order of the add calls is the order in the
// frame, which is what many of these tests are about.
struct FrameBuilder {
    Bytes bytes;
    FrameBuilder &add(const char *tag, const Bytes &payload) {
        kwWriteChunk(bytes, tag, payload);
        return *this;
    }
};

// Gives each test a freshly started decoder and frame processor, with the callbacks above in place
// and the scroll offsets, togglets, palette and records cleared. The processor's state is global,
// so whatever SetUp does not reset would leak from one test into the next.
class FrameTest : public testing::Test {
  protected:
    tHostServices hs;
    tFrameBitmap bitmap = {};
    void SetUp() override {
        // The defaults go in first; the two replacements after it would otherwise be overwritten.
        HostServicesInitialize(&hs);
        hs.errorPrint = captureError;
        hs.malloc = countingMalloc;
        failMallocAfter = -1;
        pVokKwintHS = &hs;
        vokhost_reset_state();
        vokanm_globals = {};
        decodes.clear();
        iacts.clear();
        displays.clear();
        errors.clear();
        decodeResult = 0;
        const tDecoderEntry entries[1] = {fakeCodec};
        const uint8_t ids[1] = {47};
        // One codec on a 640 x 480 canvas. Any id other than 47 therefore counts as unregistered.
        vokfob_decode_initialize(1, entries, ids, 640, 480);
        ASSERT_EQ(vokanm_frame_initialize(iactCallback, 0, 0), 0);
        vokanm_frame_setdisplay(displayCallback);
        vokanm_frame_scroll(0, 0);
        vokanm_togglet_reset(0);
        vokanm_togglet_setscroll(0, 0);
        const uint8_t black[768] = {};
        vokanm_frame_setpal(black, 0);
        // Setting the black palette marks the palette as changed. The mark is removed by hand so
        // that the first frame of a test reports state 0.
        vokanm_cmd_newpal = 0;
        vokanm_frame_display(&bitmap, &vokanm_globals.displayRect, 0);  // clear a pending display
        displays.clear();
    }
    void TearDown() override {
        vokanm_frame_terminate();
        vokfob_decode_terminate();
        vokanm_frame_setdisplay(nullptr);
        // The pointer refers to a member of this fixture, which is destroyed after TearDown, so it
        // must not stay set. It is cleared last, after both terminate calls.
        pVokKwintHS = nullptr;
    }
    // Renders from a block of exactly the frame's size, then displays.
    int16_t render(const Bytes &frame, int16_t x = 0, int16_t y = 0, uint16_t flags = 0, bool display = true) {
        // With no slack behind the frame, a memory checker can catch a read of even one byte too
        // many. An empty frame still gets a block of one byte. The block is freed on return, so
        // nothing may point into it afterwards.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[frame.size() ? frame.size() : 1]);
        if (!frame.empty()) memcpy(exact.get(), frame.data(), frame.size());
        int16_t r = vokanm_frame_render(&bitmap, &vokanm_globals.displayRect, x, y, exact.get(),
                                        int32_t(frame.size()), flags);
        // The result handed back is that of the render step. A test that wants to make the display
        // call itself passes display as false.
        if (display) vokanm_frame_display(&bitmap, &vokanm_globals.displayRect, flags);
        return r;
    }
    // Restarts the processor with other buffer sizes. The terminate must come first: initialise is
    // counted, and a second call on top of SetUp's would change nothing.
    void reinit(int32_t overlay, int32_t preload) {
        vokanm_frame_terminate();
        ASSERT_EQ(vokanm_frame_initialize(iactCallback, overlay, preload), 0);
    }
};

// ---- Togglets ----

TEST_F(FrameTest, ToggletNumbering) {
    // Number 0 stands for all togglets when setting and resetting, while testing 0 gives 0. Valid
    // single numbers run from 1 to 1024.
    vokanm_togglet_set(0);
    EXPECT_EQ(vokanm_togglet_test(1024), 1);
    EXPECT_EQ(vokanm_togglet_test(1), 1);
    EXPECT_EQ(vokanm_togglet_test(1025), 0);
    EXPECT_EQ(vokanm_togglet_test(0), 0);
    EXPECT_EQ(vokanm_togglet_test(-3), 0);
    // A negative number resets them all, just as 0 does.
    vokanm_togglet_reset(-1);
    EXPECT_EQ(vokanm_togglet_test(1024), 0);
    vokanm_togglet_set(9);
    vokanm_togglet_set(2000);  // out of range: nothing
    // Walks the full range to show that 2000 did not wrap onto another togglet, such as 2000 -
    // 1024 = 976.
    for (int n = 1; n <= 1024; n++) ASSERT_EQ(vokanm_togglet_test(int16_t(n)), n == 9) << n;
    vokanm_togglet_reset(9);
    EXPECT_EQ(vokanm_togglet_test(9), 0);
}

// With one number the object is skipped when that togglet is set. With two it is skipped when
// exactly one of them is set; both or neither leaves it drawn. A B of 0 means there is no second
// number.
TEST_F(FrameTest, SkipWithTogglets) {
    struct Case {
        int a, b;
        std::vector<int> set;
        bool skipped;
    } cases[] = {
        {5, 0, {5}, true},   {5, 0, {}, false},    {5, 0, {6}, false},
        {5, 6, {6}, true},   {5, 6, {5}, true},    {5, 6, {5, 6}, false}, {5, 6, {}, false},
    };
    vokanm_togglet_setscroll(3, -4);
    vokanm_frame_scroll(100, 200);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "A=" << c.a << " B=" << c.b << " set " << c.set.size());
        vokanm_togglet_reset(0);
        for (int n : c.set) vokanm_togglet_set(int16_t(n));
        decodes.clear();
        FrameBuilder f;
        // SKIP concerns the next object only. The second FOBJ is there to show that both the
        // skipping and the togglet offset end after one object.
        f.add("SKIP", le16s({c.a, c.b})).add("FOBJ", object(10, 20)).add("FOBJ", object(1, 1));
        EXPECT_EQ(render(f.bytes, 1000, 2000), 0);
        if (c.skipped) {
            ASSERT_EQ(decodes.size(), 1u);  // only the second object
            EXPECT_EQ(decodes[0].x, 1000 + 100 + 1);
        } else {
            ASSERT_EQ(decodes.size(), 2u);
            // 1000 from the caller, 100 from the frame scroll, 3 from the togglet scroll and 10
            // from the object give 1113; for y, 2000 + 200 - 4 + 20 gives 2216.
            EXPECT_EQ(decodes[0].x, 1000 + 100 + 3 + 10);  // at the togglet offset
            EXPECT_EQ(decodes[0].y, 2000 + 200 - 4 + 20);
            EXPECT_EQ(decodes[1].x, 1000 + 100 + 1);        // the next one at the plain position
            EXPECT_EQ(decodes[1].y, 2000 + 200 + 1);
        }
    }
}

// On its own a decode result hides the frame when it is 1, while -1 still shows it. For an object
// that follows a SKIP, any result other than 0 hides the frame.
TEST_F(FrameTest, DecodeResultDecidesWhetherTheFrameIsShown) {
    struct Case {
        bool afterSkip;
        int result;
        int show;
    } cases[] = {
        {false, 0, 1}, {false, -1, 1}, {false, 1, 0}, {true, 0, 1}, {true, -1, 0}, {true, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "after SKIP " << c.afterSkip << " result " << c.result);
        decodeResult = c.result;
        displays.clear();
        FrameBuilder f;
        // Togglet 7 is not set, so the SKIP lets the object through and only changes how its
        // result is judged.
        if (c.afterSkip) f.add("SKIP", le16s({7, 0}));
        f.add("FOBJ", object());
        render(f.bytes);
        ASSERT_EQ(displays.size(), 1u);
        EXPECT_EQ(displays[0].show, c.show);
    }
    // An unregistered codec answers -1: shown, except after a SKIP.
    decodeResult = 0;
    displays.clear();
    render(FrameBuilder().add("FOBJ", object(0, 0, 46)).bytes);
    render(FrameBuilder().add("SKIP", le16s({7, 0})).add("FOBJ", object(0, 0, 46)).bytes);
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[0].show, 1);
    EXPECT_EQ(displays[1].show, 0);
}

TEST_F(FrameTest, ObjectGetsItsRealSizeAndTheFixedArguments) {
    Bytes obj = object();
    render(FrameBuilder().add("FOBJ", obj).bytes, 0, 0, 0x0010);
    ASSERT_EQ(decodes.size(), 1u);
    // The size handed to the codec is the length of the FOBJ payload itself, without the chunk
    // header.
    EXPECT_EQ(decodes[0].size, intptr_t(obj.size()));
    EXPECT_EQ(decodes[0].flags, 0x0010);
    EXPECT_EQ(decodes[0].a8, 1);
    EXPECT_EQ(decodes[0].a9, 0);
    EXPECT_EQ(decodes[0].bytes, obj);
}

// ---- Palette ----

TEST_F(FrameTest, XpalStepWrapsInSixteenBits) {
    uint8_t pal[768] = {};
    pal[0] = 250;
    pal[1] = 10;
    vokanm_frame_setpal(pal, 0);
    // An empty frame uses up the palette change left by setpal, so the displays counted below
    // belong to the XPAL chunks alone.
    render(FrameBuilder().bytes);
    displays.clear();
    Bytes start = le16s({0, 0});
    // A command 0 payload is 4 bytes of header and 768 steps of 16 bits, 1540 bytes in all.
    Bytes steps(1536, 0);
    // Steps are in units of 1/128: 1280 adds 10 to the first entry at each step, and -128 takes 1
    // off the second.
    wrLE16(&steps[0], 1280);
    wrLE16(&steps[2], uint16_t(-128));
    start.insert(start.end(), steps.begin(), steps.end());
    render(FrameBuilder().add("XPAL", start).bytes);
    EXPECT_EQ(vokanm_frame_getpal()[0], 250);  // command 0 does not change the palette
    // Command 0x100 applies one step of the table stored by the earlier frame, so the steps must
    // survive from frame to frame.
    render(FrameBuilder().add("XPAL", le16s({0, 0x100, 0})).bytes);
    EXPECT_EQ(vokanm_frame_getpal()[0], 4);  // 32000 + 1280 = 33280, >> 7 = 260, low byte 4
    EXPECT_EQ(vokanm_frame_getpal()[1], 9);
    EXPECT_EQ(vokanm_frame_getpal()[2], 0);
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[0].paletteState, 0);
    EXPECT_EQ(displays[1].paletteState, 1);
    EXPECT_EQ(displays[1].headerPalette, 0);
}

TEST_F(FrameTest, XpalNewPaletteAndStepInOneFrame) {
    // Command 0x200 carries a full palette behind the step table: 4 + 1536 + 768 = 2308 bytes.
    Bytes x = le16s({0, 0x200});
    Bytes steps(1536, 0);
    for (int i = 0; i < 768; i++) wrLE16(&steps[2 * i], uint16_t(i % 3 == 0 ? 128 : -128));
    x.insert(x.end(), steps.begin(), steps.end());
    Bytes pal(768);
    // Values from 100 to 106 stay far from 0 and 255, so a step of one in either direction cannot
    // wrap.
    for (int i = 0; i < 768; i++) pal[i] = uint8_t(100 + i % 7);
    x.insert(x.end(), pal.begin(), pal.end());
    ASSERT_EQ(x.size(), 2308u);
    render(FrameBuilder().add("XPAL", x).add("XPAL", le16s({0, 0x100, 0})).bytes);
    for (int i = 0; i < 768; i++) ASSERT_EQ(vokanm_frame_getpal()[i], pal[i] + (i % 3 == 0 ? 1 : -1)) << i;
    // Two palette chunks in one frame still lead to a single display call.
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].paletteState, 1);
    EXPECT_EQ(displays[0].headerPalette, 0);
}

TEST_F(FrameTest, PauseStopsNpalXpalStepsAndVmsk) {
    Bytes pal(768, 0x33);
    vokanm_globals.pauseState = 1;
    render(FrameBuilder().add("NPAL", pal).add("VMSK", {}).add("XPAL", le16s({0, 0x100, 0})).bytes);
    // Still the black set by SetUp: while paused, the new palette was not taken over.
    EXPECT_EQ(vokanm_frame_getpal()[0], 0);
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].show, 1);
    EXPECT_EQ(displays[0].paletteState, 0);

    vokanm_globals.pauseState = 3;  // stepping is not paused
    render(FrameBuilder().add("NPAL", pal).add("VMSK", {}).bytes);
    EXPECT_EQ(vokanm_frame_getpal()[0], 0x33);
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[1].show, 0);  // VMSK hides the frame ...
    EXPECT_EQ(displays[1].paletteState, 2);  // ... and the palette state still goes out
    EXPECT_EQ(displays[1].headerPalette, 1);
}

TEST_F(FrameTest, SetpalAndDisplayStep) {
    uint8_t pal[768];
    for (int i = 0; i < 768; i++) pal[i] = uint8_t(i);
    // The result is the new palette state: 2 when the second argument is 1, and 1 when it is 0.
    // The later call replaces the state left by the earlier one.
    EXPECT_EQ(vokanm_frame_setpal(pal, 1), 2);
    EXPECT_EQ(memcmp(vokanm_frame_getpal(), pal, 768), 0);
    EXPECT_EQ(vokanm_frame_setpal(vokanm_frame_getpal(), 0), 1);  // its own array: nothing copied
    EXPECT_EQ(vokanm_cmd_newpal, 1);

    render(FrameBuilder().add("ZZ99", {1, 2}).bytes, 0, 0, 0x8000, false);
    vokanm_frame_display(&bitmap, &vokanm_globals.displayRect, 0x8000);
    vokanm_frame_display(&bitmap, &vokanm_globals.displayRect, 0x8000);  // the second call does nothing
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].show, 0);
    // The flags travel as a signed 16-bit value, so 0x8000 arrives as -32768 and the expected
    // value needs the same cast.
    EXPECT_EQ(displays[0].flags, int16_t(0x8000));
    EXPECT_EQ(displays[0].paletteState, 1);
    EXPECT_EQ(vokanm_cmd_newpal, 0);

    // Without a display callback the palette state is consumed all the same.
    vokanm_frame_setdisplay(nullptr);
    vokanm_frame_setpal(pal, 1);
    render(FrameBuilder().bytes);
    EXPECT_EQ(vokanm_cmd_newpal, 0);
}

// ---- Order: STOR, IACT, FOBJ; FTCH; GOST ----

TEST_F(FrameTest, StorSkipsIactAndStoresTheNextObject) {
    // Without an overlay buffer there is nowhere to store an object, and SetUp asks for none.
    reinit(4096, 0);
    Bytes iact = le16s({8, 46, 0, 0});
    Bytes obj = object(2, 3);
    // STOR stays in force across the IACT, which goes to the callback as usual. The FOBJ after it
    // is what gets stored.
    render(FrameBuilder().add("STOR", {}).add("IACT", iact).add("FOBJ", obj).bytes, 10, 20);
    ASSERT_EQ(iacts.size(), 1u);
    EXPECT_EQ(iacts[0].payload, iact);
    ASSERT_EQ(decodes.size(), 1u);  // drawn once, from the overlay
    EXPECT_EQ(decodes[0].x, 12);
    EXPECT_EQ(decodes[0].y, 23);
    EXPECT_EQ(decodes[0].size, intptr_t(obj.size()));
    EXPECT_EQ(decodes[0].bytes, obj);

    // The stored object is drawn again by a later frame's FTCH, 6-byte form.
    decodes.clear();
    // In the 6-byte form the second and third 16-bit words are the x and y offsets, low byte
    // first. They are added to the frame position and the object's own position.
    render(FrameBuilder().add("FTCH", le16s({0, -5, 7})).bytes, 10, 20);
    ASSERT_EQ(decodes.size(), 1u);
    EXPECT_EQ(decodes[0].x, 10 - 5 + 2);
    EXPECT_EQ(decodes[0].y, 20 + 7 + 3);
}

TEST_F(FrameTest, FtchTwelveByteFormAndWithoutOverlay) {
    // In the 12-byte form the offsets are 32-bit values with the high byte first, at bytes 4 and
    // 8: 00 00 01 02 is 258 and FF FF FF FE is -2.
    Bytes ftch12 = {0, 0, 0, 0, 0, 0, 1, 2, 0xFF, 0xFF, 0xFF, 0xFE};
    render(FrameBuilder().add("FTCH", ftch12).bytes);
    EXPECT_TRUE(decodes.empty());  // no overlay buffer: nothing

    reinit(4096, 0);
    render(FrameBuilder().add("STOR", {}).add("FOBJ", object()).bytes);
    decodes.clear();
    render(FrameBuilder().add("FTCH", ftch12).bytes);
    ASSERT_EQ(decodes.size(), 1u);
    EXPECT_EQ(decodes[0].x, 0x0102);
    EXPECT_EQ(decodes[0].y, -2);
}

TEST_F(FrameTest, StoredChunkTooLargeForTheOverlayIsNotStored) {
    reinit(64, 0);
    // 60 body bytes and the object's header together exceed the 64 bytes of the overlay. A stored
    // object is drawn from there, so it is not drawn at all.
    Bytes big = kwMakeObject(47, 0, 0, 16, 8, Bytes(60, 9));
    render(FrameBuilder().add("STOR", {}).add("FOBJ", big).bytes);
    EXPECT_TRUE(decodes.empty());  // the overlay holds nothing decodable
    Bytes small = object(4, 4);
    render(FrameBuilder().add("STOR", {}).add("FOBJ", small).bytes);
    ASSERT_EQ(decodes.size(), 1u);
    EXPECT_EQ(decodes[0].x, 4);
}

// GOST draws the last object of the frame once more, moved by its own offset: 5 + 10 = 15 and 6 -
// 10 = -4. Modes 0 to 2 add (mode + 1) << 13 to the flags, so mode 1 gives 0x4000; the other modes
// tried add nothing.
TEST_F(FrameTest, GhostRedrawsTheLastObjectWithModeBits) {
    struct Case {
        int mode;
        intptr_t bits;
    } cases[] = {{0, 0x2000}, {1, 0x4000}, {2, 0x6000}, {3, 0}, {-1, 0}};
    for (const Case &c : cases) {
        decodes.clear();
        Bytes a = object(1, 1), b = object(5, 6);
        render(FrameBuilder().add("FOBJ", a).add("FOBJ", b).add("GOST", le16s({c.mode, 10, -10})).bytes, 0, 0, 0x0010);
        ASSERT_EQ(decodes.size(), 3u);
        EXPECT_EQ(decodes[2].x, 15);
        EXPECT_EQ(decodes[2].y, -4);
        EXPECT_EQ(decodes[2].flags, 0x0010 | c.bits) << c.mode;
        EXPECT_EQ(decodes[2].size, intptr_t(b.size()));
    }
    decodes.clear();
    // The object remembered for GOST does not carry over from the previous render, so a GOST at
    // the start of a frame has nothing to draw.
    render(FrameBuilder().add("GOST", le16s({0, 0, 0})).add("FOBJ", object()).bytes);
    EXPECT_EQ(decodes.size(), 1u);  // no object before it in the frame
}

// ---- IACT and text ----

TEST_F(FrameTest, IactAndTextRouting) {
    vokanm_frame_scroll(-1, 2);
    Bytes text(18, 0);
    text[4] = 4;
    // The text number is the 16-bit value at offset 16, which makes 18 bytes the shortest usable
    // text payload.
    wrLE16(&text[16], 321);
    render(FrameBuilder().add("IACT", {8, 0, 46, 0}).add("TEXT", text).add("TRES", text).bytes, 10, 10);
    ASSERT_EQ(iacts.size(), 1u);  // text goes to the callback only with 0x0200
    EXPECT_EQ(iacts[0].x, 9);
    EXPECT_EQ(iacts[0].y, 12);
    EXPECT_EQ(vokkwint_globals.currentTextId, 321);

    iacts.clear();
    // Set back to 0, so that finding 0 below proves the lookup was bypassed when the callback took
    // the text.
    vokkwint_globals.currentTextId = 0;
    FrameBuilder f;
    f.add("TRES", text);
    render(f.bytes, 0, 0, 0x0200);
    ASSERT_EQ(iacts.size(), 1u);
    ASSERT_TRUE(iacts[0].isText);
    EXPECT_EQ(iacts[0].text.kind, 9);
    EXPECT_EQ(iacts[0].text.reserved[0] | iacts[0].text.reserved[1] | iacts[0].text.reserved[2], 0);
    EXPECT_EQ(iacts[0].text.tag, kwTag("TRES"));
    EXPECT_EQ(iacts[0].text.size, 18u);
    // The size passed along is that of the text payload, not of the record that describes it.
    EXPECT_EQ(iacts[0].size, 18);
    EXPECT_EQ(iacts[0].flags, 0x0200);
    EXPECT_EQ(vokkwint_globals.currentTextId, 0);

    // Without a callback the text number goes to the text lookup even with 0x0200.
    vokanm_frame_terminate();
    ASSERT_EQ(vokanm_frame_initialize(nullptr, 0, 0), 0);
    render(f.bytes, 0, 0, 0x0200);
    EXPECT_EQ(vokkwint_globals.currentTextId, 321);
}

// ---- Preload ----

Bytes loadBlock(int block, const Bytes &data) {
    // A ten-byte header of five 16-bit words, with the block number in the second one, followed by
    // the data to preload.
    Bytes p = le16s({0x55, block, 0, 0, 0});
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

TEST_F(FrameTest, PreloadSequenceZeroOneThree) {
    reinit(0, 4096);
    Bytes d0 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, d1 = {11, 12, 13}, d3 = {99, 99};
    // Blocks must arrive in the order 0, 1, 2 and so on. After 0 and 1 the next one due is 2, so
    // blocks 3 and 4 are dropped and 10 + 3 = 13 bytes remain.
    render(FrameBuilder()
               .add("LOAD", loadBlock(0, d0))
               .add("LOAD", loadBlock(1, d1))
               .add("LOAD", loadBlock(3, d3))
               .add("LOAD", loadBlock(4, d3))
               .bytes);
    // 13 bytes stored; the first 8 are never handed out.
    const uint8_t *p = vokanm_preload_dispense(5);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Bytes(p, p + 5), (Bytes{9, 10, 11, 12, 13}));
    EXPECT_EQ(vokanm_preload_dispense(1), nullptr);  // used up: back to the start
    p = vokanm_preload_dispense(2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 9);
    EXPECT_EQ(vokanm_preload_dispense(-1), nullptr);  // a negative request reads nothing

    // A new block 0 starts over; block 2 after it is out of sequence.
    render(FrameBuilder().add("LOAD", loadBlock(0, Bytes(9, 7))).add("LOAD", loadBlock(2, d1)).bytes);
    p = vokanm_preload_dispense(1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 7);
    EXPECT_EQ(vokanm_preload_dispense(1), nullptr);
}

TEST_F(FrameTest, PreloadThatDoesNotFitIsNotStoredButCounted) {
    reinit(0, 32);
    // Block 1 would need 12 + 30 = 42 of 32 bytes and is left out, yet it counts as seen. Block 2
    // is therefore in sequence and lands directly behind block 0.
    render(FrameBuilder().add("LOAD", loadBlock(0, Bytes(12, 1))).add("LOAD", loadBlock(1, Bytes(30, 2)))
               .add("LOAD", loadBlock(2, Bytes(2, 3))).bytes);
    const uint8_t *p = vokanm_preload_dispense(6);  // bytes 8..13: four of block 0, two of block 2
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Bytes(p, p + 6), (Bytes{1, 1, 1, 1, 3, 3}));
}

// ---- Lifecycle ----

TEST_F(FrameTest, InitialiseIsReferenceCountedAndReportsFailedAllocations) {
    vokanm_frame_terminate();
    // The very first allocation fails, which is the overlay's.
    failMallocAfter = 0;
    EXPECT_NE(vokanm_frame_initialize(iactCallback, 1000, 0), 0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Cannot allocate overlay buffer of 1000 bytes");
    // The overlay allocation succeeds and the one for the preload buffer fails.
    failMallocAfter = 1;
    EXPECT_NE(vokanm_frame_initialize(iactCallback, 1000, 2000), 0);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1], "Cannot allocate preload buffer of 2000 bytes");
    failMallocAfter = -1;

    // After two failed attempts this still acts as a first initialise and takes over the callback,
    // so failures are not counted.
    EXPECT_EQ(vokanm_frame_initialize(iactCallback, 0, 0), 0);
    EXPECT_EQ(vokanm_frame_initialize(nullptr, 0, 0), 0);  // counted, changes nothing
    vokanm_frame_terminate();
    render(FrameBuilder().add("IACT", {8, 0}).bytes);
    EXPECT_EQ(iacts.size(), 1u);  // still the first callback
    vokanm_frame_terminate();
    render(FrameBuilder().add("IACT", {8, 0}).bytes);
    EXPECT_EQ(iacts.size(), 1u);  // cleared at the last terminate
    // Leaves one initialise open for the terminate in TearDown.
    ASSERT_EQ(vokanm_frame_initialize(iactCallback, 0, 0), 0);
}

// ---- Damaged frames ----

TEST_F(FrameTest, BadTagEndsTheFrameAfterEarlierChunksActed) {
    // Lowercase letters are not allowed in a tag, whereas the unknown but well-formed ZZ99 is
    // passed over. The last FOBJ must stay undrawn.
    Bytes frame = FrameBuilder().add("FOBJ", object()).add("ZZ99", {1}).add("abcd", {1, 2}).add("FOBJ", object()).bytes;
    EXPECT_EQ(render(frame), -1);
    EXPECT_EQ(decodes.size(), 1u);
    ASSERT_EQ(errors.size(), 1u);
    // 61626364 is "abcd" in hexadecimal. Only the start of the message is compared, since a
    // position follows it.
    EXPECT_EQ(errors[0].rfind("Bad IFF Header found 61626364 at ", 0), 0u) << errors[0];
    ASSERT_EQ(displays.size(), 1u);  // the frame still goes to the display step
}

// A sub-chunk whose header or payload runs past the end of its frame ends
// the walk of that frame only: what came before has acted, nothing of it or
// beyond it is read, one message names its offset, and the frame is still
// handed to the display step. The result is 0, so the movie goes on.
TEST_F(FrameTest, SubChunkRunningPastTheFrameEndsOnlyThatFrame) {
    Bytes whole = FrameBuilder().add("FOBJ", object()).add("IACT", {8, 0, 1, 2}).bytes;
    // The IACT chunk is 8 bytes of header and 4 of payload, so it begins 12 bytes before the end.
    const size_t at = whole.size() - 12;  // where the IACT header begins
    struct Case {
        const char *what;
        Bytes frame;
        size_t offset;
    } cases[] = {
        {"payload 2 bytes past the end", Bytes(whole.begin(), whole.end() - 2), at},
        {"header cut after 6 bytes", Bytes(whole.begin(), whole.end() - 6), at},
        {"a header cut short, alone", Bytes{'F', 'O', 'B', 'J', 0, 0}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        decodes.clear();
        iacts.clear();
        displays.clear();
        errors.clear();
        EXPECT_EQ(render(c.frame), 0);
        // An offset of 0 marks the case with nothing before the damage; in the other two the FOBJ
        // has already been drawn.
        EXPECT_EQ(decodes.size(), c.offset ? 1u : 0u);
        EXPECT_TRUE(iacts.empty());
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("runs past"), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find("at offset " + std::to_string(c.offset) + " "), std::string::npos) << errors[0];
        EXPECT_EQ(displays.size(), 1u);
    }
    errors.clear();
    EXPECT_EQ(render(Bytes{'F', 'O', 'B', 'J'}), 0);  // four stray bytes are ignored
    EXPECT_TRUE(errors.empty());
}

// Each control chunk is given fewer bytes than it needs and must then have no effect at all. The
// state is prepared so that acting on one would show.
TEST_F(FrameTest, ShortControlPayloadsAreIgnored) {
    reinit(4096, 4096);
    render(FrameBuilder().add("STOR", {}).add("FOBJ", object(7, 7)).bytes);  // something in the overlay
    uint8_t pal[768];
    memset(pal, 0x40, sizeof pal);
    vokanm_frame_setpal(pal, 0);
    render(FrameBuilder().bytes);
    // With every togglet set, a SKIP that was obeyed would drop the object after it and the count
    // of two decodes would fail.
    vokanm_togglet_set(0);
    decodes.clear();
    displays.clear();
    vokkwint_globals.currentTextId = 5;

    // One byte short of the 1540 that command 0 needs, and of the 2308 that command 0x200 needs.
    Bytes xpal0(1539, 0), xpal200(2307, 0);
    wrLE16(&xpal200[2], 0x200);
    struct Case {
        const char *tag;
        Bytes payload;
    } cases[] = {
        {"XPAL", {0, 0, 0}},      {"XPAL", xpal0},  {"XPAL", xpal200}, {"SKIP", {1, 0}},
        {"GOST", {0, 0, 0, 0}},   {"FTCH", {0, 0, 1, 0}}, {"FTCH", {}},
        {"TRES", Bytes(17, 1)},   {"LOAD", {0, 0, 0, 0, 0, 0, 0, 0, 0}}, {"NPAL", Bytes(767, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        // Each alone at the very end of the frame, after an object for GOST to find.
        Bytes frame = FrameBuilder().add("FOBJ", object()).add(c.tag, c.payload).add("FOBJ", object()).bytes;
        decodes.clear();
        EXPECT_EQ(render(frame), 0);
        EXPECT_EQ(decodes.size(), 2u);  // no ghost, no fetch, no skip
        // Again with the chunk alone in the frame, so that it is also the last thing in the block
        // and a read past its payload leaves the block.
        EXPECT_EQ(render(FrameBuilder().add(c.tag, c.payload).bytes), 0);
        EXPECT_EQ(vokanm_frame_getpal()[0], 0x40);
        EXPECT_EQ(vokkwint_globals.currentTextId, 5);
    }
    EXPECT_TRUE(errors.empty());
    for (const Display &d : displays) EXPECT_EQ(d.paletteState, 0);
    EXPECT_EQ(vokanm_preload_dispense(0), nullptr);  // nothing was preloaded
}

}  // namespace
