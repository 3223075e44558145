// The surfaces service: drivers, modes, the screen page with its back
// buffer, off-screen surfaces, fills and copies with their rectangle checks,
// colour keys, palettes, lost surfaces and their restore, status queries,
// text, the vertical-blank wait, and under Xvfb the SDL back end showing a
// 640 x 480 x 16 mode scaled to the screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "port/clock.h"
#include "port/driver.h"
#include "port/port.h"
#include "port/surface.h"
#include "port/window.h"
#include "tests/surface_picture.h"
#include "tests/xvfb_screen.h"

namespace {

// Builds a zeroed record with its size filled in. Lock and CreateSurface both answer
// DDERR_INVALIDPARAMS when the size is wrong, so every description starts here, and the tests that
// want a bad size overwrite it afterwards.
portSurfaceDesc newDesc() {
    portSurfaceDesc d;
    memset(&d, 0, sizeof d);
    d.size = kPortSurfaceDescSize;
    return d;
}

// Builds an RGB pixel format from a depth and three channel masks. The fields not set here stay
// zero through the empty braces, so tests can pass deliberately bad masks and know that nothing
// else in the record differs.
portPixelFormat rgb(uint32_t bits, uint32_t r, uint32_t g, uint32_t b) {
    portPixelFormat f{};
    f.size = sizeof f;
    f.flags = DDPF_RGB;
    f.rgbBitCount = bits;
    f.redMask = r;
    f.greenMask = g;
    f.blueMask = b;
    return f;
}

// The 8-bit palette format. Its masks stay zero, which is also what the mode list is expected to
// report for 8-bit modes.
portPixelFormat pal8() {
    portPixelFormat f{};
    f.size = sizeof f;
    f.flags = DDPF_PALETTEINDEXED8;
    f.rgbBitCount = 8;
    return f;
}

// Keeps a copy of the last frame presented and counts the presentations. Tests compare the count
// before and after a call to tell whether that call reached the screen, then read the copied
// pixels and palette at leisure.
struct Capture {
    int count = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> rows;  // width * bytes per pixel per row, packed
    uint8_t rgb[768] = {};
    int bytes = 0;
    // Static so that it can be passed as a plain function pointer; the Capture it fills arrives
    // through the context. Each call overwrites the previous frame, and only the count
    // accumulates.
    static void hook(const uint8_t *pixels, int width, int height, int pitch, const portPixelFormat *format,
                     const uint8_t rgb[768], uint32_t, void *context) {
        Capture *c = static_cast<Capture *>(context);
        c->count++;
        c->width = width;
        c->height = height;
        c->bytes = int(format->rgbBitCount / 8);
        c->rows.resize(size_t(width) * size_t(height) * size_t(c->bytes));
        // Copies row by row because the source rows are pitch bytes apart while the copy is
        // packed. At 640 pixels of 16 bits, each row takes 1280 bytes in the copy, however far
        // apart the source rows are.
        for (int y = 0; y < height; y++)
            memcpy(c->rows.data() + size_t(y) * size_t(width) * size_t(c->bytes), pixels + size_t(y) * size_t(pitch),
                   size_t(width) * size_t(c->bytes));
        memcpy(c->rgb, rgb, 768);
    }
    // Puts a pixel together with its lowest byte first, so the bytes 00 F8 read as 0xF800. There
    // is no bounds check: x and y must lie inside the last captured frame, and rows is empty until
    // the hook has run once.
    uint32_t at(int x, int y) const {
        const uint8_t *p = rows.data() + (size_t(y) * size_t(width) + size_t(x)) * size_t(bytes);
        uint32_t v = 0;
        for (int i = 0; i < bytes; i++) v |= uint32_t(p[i]) << (8 * i);
        return v;
    }
};

// Fixture with a 640 x 480 window, one display object and a capture hook. The 5-5-5 and 3D
// switches, the clock, the hook and the arranged failures are not members of the fixture, so they
// are set or cleared on both sides of a test.
struct Surfaces : ::testing::Test {
    portWindow *window = nullptr;
    portDDraw *dd = nullptr;
    Capture capture;

    void SetUp() override {
        port_Init(true);
        portClock_UseVirtual(1000);
        // The switches are put in a known state before the object is created, so each test starts
        // with 5-6-5 modes and without the 3D capability.
        portDD_TestUse555(false);
        portDD_TestSet3D(false);
        window = portWindow_Create("surfaces", 640, 480, false);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(portDD_Create(nullptr, &dd), DD_OK);
        portSurface_SetCaptureHook(Capture::hook, &capture);
    }
    void TearDown() override {
        // The hook goes first, because the releases below must not call into a Capture that
        // belongs to a fixture about to be destroyed.
        portSurface_SetCaptureHook(nullptr, nullptr);
        // Arms every call with DD_OK in place of an error, so a failure that a test arranged but
        // never used up cannot strike in the next test.
        for (int c = 0; c < PORT_DD_CALL_COUNT; c++) portDD_TestFailNext(portDDCall(c), DD_OK);
        // Tests that release the object themselves set dd to null, which this check relies on. The
        // object goes before the window because releasing it can take that window out of full
        // screen, so the window must still exist.
        if (dd) portDD_Release(dd);
        portWindow_Destroy(window);
        portDD_TestUse555(false);
        portDD_TestSet3D(false);
        portClock_UseReal();
    }

    // The screen in width x height x bpp, exclusively held.
    void setMode(int width, int height, int bpp) {
        // The order matters: SetDisplayMode is refused without the exclusive level. A failed
        // ASSERT here returns only from this helper, so the calling test records the failure but
        // carries on.
        ASSERT_EQ(portDD_SetCooperativeLevel(dd, window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
        ASSERT_EQ(portDD_SetDisplayMode(dd, width, height, bpp), DD_OK);
    }
    // Creates the screen page, with one back buffer when paged. The back-buffer count, the flip
    // cap and the complex cap are set together because a description with only some of them is
    // refused. The caller releases the result, which is null if creation failed.
    portSurface *primary(bool paged) {
        portSurfaceDesc d = newDesc();
        d.flags = DDSD_CAPS | (paged ? DDSD_BACKBUFFERCOUNT : 0);
        d.caps.caps = DDSCAPS_PRIMARYSURFACE | (paged ? DDSCAPS_FLIP | DDSCAPS_COMPLEX : 0);
        d.backBufferCount = paged ? 1 : 0;
        portSurface *s = nullptr;
        // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_EQ(portDD_CreateSurface(dd, &d, &s), DD_OK);
        return s;
    }
    // Creates an off-screen surface with an explicit format, so the result does not depend on the
    // current mode. Callers add DDSCAPS_SYSTEMMEMORY or DDSCAPS_VIDEOMEMORY through caps when the
    // kind of memory matters. The caller owns the reference returned.
    portSurface *offscreen(int width, int height, const portPixelFormat &format, uint32_t caps = 0) {
        portSurfaceDesc d = newDesc();
        d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.caps.caps = DDSCAPS_OFFSCREENPLAIN | caps;
        d.width = uint32_t(width);
        d.height = uint32_t(height);
        d.pixelFormat = format;
        portSurface *s = nullptr;
        EXPECT_EQ(portDD_CreateSurface(dd, &d, &s), DD_OK);
        return s;
    }
};

// Pixels of a surface read through a lock: value at (x, y), and every byte
// of the locked block (pitch x height) for checks of the padding.
struct Locked {
    // Borrowed, not owned: the destructor unlocks the surface but does not release it, so the
    // surface must outlive this object.
    portSurface *s;
    portSurfaceDesc d = newDesc();
    explicit Locked(portSurface *surface) : s(surface) {
        EXPECT_EQ(portSurface_Lock(s, nullptr, &d, DDLOCK_WAIT), DD_OK);
    }
    // The unlock happens at the end of the scope, which is why tests wrap this object in braces.
    // Until then the surface refuses fills and flips, and a front page presents its changes only
    // at this point.
    ~Locked() { portSurface_Unlock(s, d.surface); }
    // Steps by the pitch, not by the width in bytes, since rows may carry padding. Callers also
    // use it to reach the padding bytes themselves.
    uint8_t *row(int y) const { return static_cast<uint8_t *>(d.surface) + size_t(y) * size_t(d.pitch); }
    // Reads a pixel byte by byte with the lowest byte first, which works for 1 to 4 bytes, 24-bit
    // pixels included. At 16 bits, x = 10 reads bytes 20 and 21 of the row.
    uint32_t at(int x, int y) const {
        const int bytes = int(d.pixelFormat.rgbBitCount / 8);
        uint32_t v = 0;
        for (int i = 0; i < bytes; i++) v |= uint32_t(row(y)[x * bytes + i]) << (8 * i);
        return v;
    }
    // The inverse of at: it writes only as many low bytes as the depth has. At 24 bits, 0x123456
    // is stored as 56 34 12, and any higher bits of v are dropped.
    void set(int x, int y, uint32_t v) {
        const int bytes = int(d.pixelFormat.rgbBitCount / 8);
        for (int i = 0; i < bytes; i++) row(y)[x * bytes + i] = uint8_t(v >> (8 * i));
    }
};

// ---- drivers, results, modes -------------------------------------------------

TEST(SurfaceResults, EveryNameHasItsOwnCode) {
    // Sets drop duplicates, so comparing their sizes with the number of entries shows that no code
    // and no name occurs twice.
    std::set<int32_t> codes;
    std::set<std::string> names;
    int n = 0;
// Expanded once for each entry of PORT_DD_RESULTS. It checks that the name lookup returns the very
// spelling in the list, and that every code other than zero is negative, so a caller can tell
// failure by the sign.
#define COLLECT(name, value)                                      \
    codes.insert(int32_t(value));                                 \
    names.insert(#name);                                          \
    EXPECT_STREQ(portDD_ResultName(int32_t(value)), #name);       \
    if (int32_t(value) != 0) {                                    \
        EXPECT_LT(int32_t(value), 0) << #name;                    \
    }                                                             \
    n++;
    PORT_DD_RESULTS(COLLECT)
#undef COLLECT
    EXPECT_EQ(n, kPortDDNumResults);
    EXPECT_EQ(int(codes.size()), n);
    EXPECT_EQ(int(names.size()), n);
    EXPECT_EQ(DD_OK, 0);
    // A code outside the list gives a null pointer, not a placeholder text, so whoever prints a
    // name has to allow for null.
    EXPECT_EQ(portDD_ResultName(12345), nullptr);
}

TEST_F(Surfaces, ListsThePrimaryDriverWithItsCapabilities) {
    struct Seen {
        int count = 0;
        bool guidNull = false;
        std::string description, name;
    } seen;
    // The lambda captures nothing, so it converts to a plain callback pointer, and its results
    // travel through the context. Each call overwrites the strings; the count of 1 checked below
    // ties them to the single driver listed.
    auto cb = [](const portGuid *guid, const char *description, const char *name, void *context) {
        Seen *s = static_cast<Seen *>(context);
        s->count++;
        s->guidNull = guid == nullptr;
        s->description = description;
        s->name = name;
        return 1;
    };
    ASSERT_EQ(portDD_Enumerate(cb, &seen), DD_OK);
    EXPECT_EQ(seen.count, 1);
    EXPECT_TRUE(seen.guidNull);
    EXPECT_FALSE(seen.description.empty());
    EXPECT_FALSE(seen.name.empty());
    EXPECT_EQ(portDD_Enumerate(nullptr, nullptr), DDERR_INVALIDPARAMS);

    // The primary by a zero GUID too; an unknown GUID is refused.
    portDDraw *other = nullptr;
    portGuid zero{};
    ASSERT_EQ(portDD_Create(&zero, &other), DD_OK);
    portDD_Release(other);
    portGuid unknown{{1, 2, 3}};
    EXPECT_EQ(portDD_Create(&unknown, &other), DDERR_INVALIDDIRECTDRAWGUID);
    // Until this call, other still held the pointer released above. A refused creation has to
    // overwrite it with null, so that a caller cannot go on with a stale object.
    EXPECT_EQ(other, nullptr);

    portDDCaps hw{}, hel{};
    // Both records carry their size on input, as the surface descriptions do. A size of 100 is
    // refused at the end of this test.
    hw.size = hel.size = kPortDDCapsSize;
    ASSERT_EQ(portDD_GetCaps(dd, &hw, &hel), DD_OK);
    EXPECT_EQ(hw.caps & DDCAPS_3D, 0u);
    EXPECT_EQ(hw.totalVideoMemory, 64u << 20);
    EXPECT_EQ(hw.freeVideoMemory, hw.totalVideoMemory);
    // The switch acts on an object that already exists: the next GetCaps reports the 3D bit
    // without dd being created again. The second record is optional and may be null.
    portDD_TestSet3D(true);
    ASSERT_EQ(portDD_GetCaps(dd, &hw, nullptr), DD_OK);
    EXPECT_NE(hw.caps & DDCAPS_3D, 0u);
    // A surface in video memory uses some of it.
    portSurface *s = offscreen(100, 10, pal8(), DDSCAPS_VIDEOMEMORY);
    ASSERT_EQ(portDD_GetCaps(dd, &hw, nullptr), DD_OK);
    // The memory charged is pitch times height, not width times height: a row of 100 bytes is
    // padded to 112, so ten rows take 1120 bytes. Releasing the surface gives all of it back.
    EXPECT_EQ(hw.freeVideoMemory, hw.totalVideoMemory - 112u * 10u);
    portSurface_Release(s);
    ASSERT_EQ(portDD_GetCaps(dd, &hw, nullptr), DD_OK);
    EXPECT_EQ(hw.freeVideoMemory, hw.totalVideoMemory);
    hw.size = 100;
    EXPECT_EQ(portDD_GetCaps(dd, &hw, nullptr), DDERR_INVALIDPARAMS);
}

TEST_F(Surfaces, ListsTheClassicModesAndTheDesktop) {
    struct Mode {
        uint32_t w, h, bpp, pitch, flags, r, g, b;
    };
    // Only the four flags needed here are compared, so a mode may set others too. Returning 1 asks
    // for the next mode.
    auto collect = [](const portSurfaceDesc *d, void *context) {
        EXPECT_EQ(d->size, kPortSurfaceDescSize);
        EXPECT_EQ(d->flags & (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT),
                  DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT);
        static_cast<std::vector<Mode> *>(context)->push_back(
            {d->width, d->height, d->pixelFormat.rgbBitCount, uint32_t(d->pitch), d->pixelFormat.flags,
             d->pixelFormat.redMask, d->pixelFormat.greenMask, d->pixelFormat.blueMask});
        return 1;
    };
    // Runs the whole list in both 16-bit layouts. The switch is set after dd was created, so the
    // layout must be read when the modes are listed, not remembered from creation.
    for (bool use555 : {false, true}) {
        SCOPED_TRACE(use555 ? "5-5-5" : "5-6-5");
        portDD_TestUse555(use555);
        std::vector<Mode> modes;
        ASSERT_EQ(portDD_EnumDisplayModes(dd, collect, &modes), DD_OK);
        // Returns a pointer into modes, or null if the mode is not listed. The pointer is good
        // only while the vector is left unchanged, which holds for the rest of the loop body.
        auto find = [&](uint32_t w, uint32_t h, uint32_t bpp) -> const Mode * {
            for (const Mode &m : modes)
                if (m.w == w && m.h == h && m.bpp == bpp) return &m;
            return nullptr;
        };
        const uint32_t sizes[][2] = {{320, 200}, {320, 240}, {640, 480}, {800, 600}, {1024, 768}, {1280, 1024}};
        for (auto &s : sizes) {
            for (uint32_t bpp : {8u, 16u}) {
                const Mode *m = find(s[0], s[1], bpp);
                ASSERT_NE(m, nullptr) << s[0] << "x" << s[1] << "x" << bpp;
                // The expected pitch is just the width in bytes, such as 320 * 16 / 8 = 640. All
                // the row lengths in this table are multiples of 16 already, so no padding shows.
                EXPECT_EQ(m->pitch, s[0] * bpp / 8);
                if (bpp == 8) {
                    EXPECT_EQ(m->flags, DDPF_PALETTEINDEXED8);
                    EXPECT_EQ(m->r | m->g | m->b, 0u);
                } else {
                    EXPECT_EQ(m->flags, DDPF_RGB);
                    EXPECT_EQ(m->r, use555 ? 0x7C00u : 0xF800u);
                    EXPECT_EQ(m->g, use555 ? 0x03E0u : 0x07E0u);
                    EXPECT_EQ(m->b, 0x001Fu);
                }
            }
        }
        ASSERT_NE(find(640, 480, 24), nullptr);
        EXPECT_EQ(find(640, 480, 24)->pitch, 1920u);
        ASSERT_NE(find(640, 480, 32), nullptr);
        ASSERT_NE(find(1280, 1024, 32), nullptr);  // the headless desktop
        EXPECT_LE(modes.size(), 64u);
    }
    // The callback's 0 stops the list.
    int calls = 0;
    // The counter is raised before it is compared, so calls one and two return 1 and the third
    // returns 0. A total of exactly 3 shows that nothing more is listed after the refusal.
    ASSERT_EQ(portDD_EnumDisplayModes(
                  dd, [](const portSurfaceDesc *, void *c) { return ++*static_cast<int *>(c) < 3 ? 1 : 0; }, &calls),
              DD_OK);
    EXPECT_EQ(calls, 3);
}

TEST_F(Surfaces, CooperativeLevelGuardsTheScreen) {
    // The rows run in order on the same object. The last one puts it back at the normal level
    // after the exclusive row before it, and the DDERR_NOEXCLUSIVEMODE check after the loop
    // depends on that.
    struct Case {
        uint32_t flags;
        bool withWindow;
        int32_t expected;
    } cases[] = {
        {DDSCL_NORMAL, false, DD_OK},
        {DDSCL_FULLSCREEN, true, DDERR_INVALIDPARAMS},
        {DDSCL_EXCLUSIVE, true, DDERR_INVALIDPARAMS},
        {DDSCL_NORMAL | DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN, true, DDERR_INVALIDPARAMS},
        {0, true, DDERR_INVALIDPARAMS},
        {0x80000000u | DDSCL_NORMAL, true, DDERR_INVALIDPARAMS},
        {DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE, false, DDERR_NOHWND},
        {DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE | DDSCL_ALLOWMODEX, true, DD_OK},
        {DDSCL_NORMAL, true, DD_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(portDD_SetCooperativeLevel(dd, c.withWindow ? window : nullptr, c.flags), c.expected);
    }
    // A mode needs the exclusive level and must be one of the list.
    EXPECT_EQ(portDD_SetDisplayMode(dd, 640, 480, 8), DDERR_NOEXCLUSIVEMODE);
    ASSERT_EQ(portDD_SetCooperativeLevel(dd, window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
    // One pixel off a listed width, and then a depth that no mode has: the mode must match an
    // entry exactly and is not rounded to a near one.
    EXPECT_EQ(portDD_SetDisplayMode(dd, 641, 480, 8), DDERR_INVALIDMODE);
    EXPECT_EQ(portDD_SetDisplayMode(dd, 640, 480, 12), DDERR_INVALIDMODE);
    // Only one object holds the screen.
    portDDraw *other = nullptr;
    ASSERT_EQ(portDD_Create(nullptr, &other), DD_OK);
    // The first object holds only the exclusive level here, with no mode set, and that is already
    // enough to keep a second object out.
    EXPECT_EQ(portDD_SetCooperativeLevel(other, window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE),
              DDERR_EXCLUSIVEMODEALREADYSET);
    // The window is full screen while the mode is set and as it was after.
    EXPECT_FALSE(portWindow_IsFullscreen(window));
    ASSERT_EQ(portDD_SetDisplayMode(dd, 320, 200, 8), DD_OK);
    EXPECT_TRUE(portWindow_IsFullscreen(window));
    ASSERT_EQ(portDD_RestoreDisplayMode(dd), DD_OK);
    EXPECT_FALSE(portWindow_IsFullscreen(window));
    ASSERT_EQ(portDD_SetDisplayMode(dd, 320, 200, 8), DD_OK);
    // Dropping to the normal level with the mode still set must also end full screen, although no
    // window is passed: the object has to remember which window it took over.
    ASSERT_EQ(portDD_SetCooperativeLevel(dd, nullptr, DDSCL_NORMAL), DD_OK);
    EXPECT_FALSE(portWindow_IsFullscreen(window));
    // Released, the first one lets the other take the screen.
    portDD_Release(dd);
    // Keeps TearDown from releasing the same object a second time.
    dd = nullptr;
    EXPECT_EQ(portDD_SetCooperativeLevel(other, window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
    // The second object belongs to this test alone, so TearDown does not know it. Left unreleased,
    // it would still hold the exclusive level when the next test asks for it.
    portDD_Release(other);
}

// ---- the screen page ------------------------------------------------------------

TEST_F(Surfaces, PagedPrimaryFlipsAndPresentsTheNewFront) {
    setMode(640, 480, 16);
    portSurface *front = primary(true);
    ASSERT_NE(front, nullptr);
    portSurfaceDesc d = newDesc();
    ASSERT_EQ(portSurface_GetSurfaceDesc(front, &d), DD_OK);
    EXPECT_EQ(d.width, 640u);
    EXPECT_EQ(d.height, 480u);
    // The row needs at least 640 * 2 = 1280 bytes; a larger pitch is allowed, as callers have to
    // step by the pitch anyway.
    EXPECT_GE(d.pitch, 1280);
    EXPECT_EQ(d.backBufferCount, 1u);
    EXPECT_EQ(d.pixelFormat.greenMask, 0x07E0u);
    const uint32_t frontCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER | DDSCAPS_FLIP | DDSCAPS_COMPLEX |
                               DDSCAPS_VIDEOMEMORY;
    // Masking and comparing with the same constant demands all five bits at once; a plain non-zero
    // test would pass with any one of them.
    EXPECT_EQ(d.caps.caps & frontCaps, frontCaps);
    EXPECT_EQ(d.caps.caps & DDSCAPS_MODEX, 0u);

    portSurface *back = nullptr;
    portSurfaceCaps want{DDSCAPS_BACKBUFFER};
    // The caller receives its own reference to the back page and has to release it, as the end of
    // this test does.
    ASSERT_EQ(portSurface_GetAttachedSurface(front, &want, &back), DD_OK);
    ASSERT_EQ(portSurface_GetSurfaceDesc(back, &d), DD_OK);
    EXPECT_NE(d.caps.caps & DDSCAPS_BACKBUFFER, 0u);
    EXPECT_NE(d.caps.caps & DDSCAPS_VIDEOMEMORY, 0u);
    portSurfaceCaps other{DDSCAPS_OFFSCREENPLAIN};
    portSurface *none = nullptr;
    EXPECT_EQ(portSurface_GetAttachedSurface(front, &other, &none), DDERR_NOTFOUND);
    // A second screen page is refused.
    portSurfaceDesc p = newDesc();
    p.flags = DDSD_CAPS;
    p.caps.caps = DDSCAPS_PRIMARYSURFACE;
    EXPECT_EQ(portDD_CreateSurface(dd, &p, &none), DDERR_PRIMARYSURFACEALREADYEXISTS);

    // Drawing into the back shows nothing until the flip.
    portBltFx fx{kPortBltFxSize, 0xF800};
    // Setting the mode and creating the page may already have presented something, so the checks
    // compare against a starting count and not against zero.
    const int before = capture.count;
    ASSERT_EQ(portSurface_Blt(back, nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    EXPECT_EQ(capture.count, before);
    // The flip exchanges the pixels, not the pointers: afterwards front is still the page on the
    // screen and back is still the one to draw into, so neither has to be fetched again.
    ASSERT_EQ(portSurface_Flip(front, nullptr, DDFLIP_WAIT), DD_OK);
    ASSERT_EQ(capture.count, before + 1);
    EXPECT_EQ(capture.width, 640);
    EXPECT_EQ(capture.at(0, 0), 0xF800u);
    EXPECT_EQ(capture.at(639, 479), 0xF800u);
    {
        Locked f(front), b(back);  // the pages swapped their pixels
        EXPECT_EQ(f.at(10, 10), 0xF800u);
        EXPECT_EQ(b.at(10, 10), 0u);
        // Locked pages do not flip.
        EXPECT_EQ(portSurface_Flip(front, nullptr, 0), DDERR_SURFACEBUSY);
    }
    // Drawing straight into the front shows at its unlock.
    const int unlocked = capture.count;
    {
        Locked f(front);
        f.set(5, 5, 0x001F);
        // Checked while the lock is still held: writing to the memory alone must not present
        // anything. The count rises once the scope closes and the destructor unlocks.
        EXPECT_EQ(capture.count, unlocked);
    }
    EXPECT_EQ(capture.count, unlocked + 1);
    EXPECT_EQ(capture.at(5, 5), 0x001Fu);
    // Only the front page can be flipped. The optional second argument names the page to bring
    // forward, which may be the attached back page but not the front itself.
    EXPECT_EQ(portSurface_Flip(back, nullptr, 0), DDERR_NOTFLIPPABLE);
    EXPECT_EQ(portSurface_Flip(front, front, 0), DDERR_INVALIDPARAMS);
    EXPECT_EQ(portSurface_Flip(front, back, 0), DD_OK);
    // Flips need the exclusive level; nothing is presented without it.
    ASSERT_EQ(portDD_SetCooperativeLevel(dd, window, DDSCL_NORMAL), DD_OK);
    ASSERT_EQ(portDD_FlipToGDISurface(dd), DD_OK);
    EXPECT_EQ(portSurface_Flip(front, nullptr, 0), DDERR_NOEXCLUSIVEMODE);
    // At the normal level the fill still succeeds and changes the front's pixels; only the
    // presenting is held back, so the count must not move.
    const int paused = capture.count;
    ASSERT_EQ(portSurface_Blt(front, nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    EXPECT_EQ(capture.count, paused);
    // Back at the exclusive level, the front is shown again.
    ASSERT_EQ(portDD_SetCooperativeLevel(dd, window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
    EXPECT_EQ(capture.count, paused + 1);
    // The caller releases the back page, then the front, as the display layer does.
    EXPECT_EQ(portSurface_Release(back), 1u);
    EXPECT_EQ(portSurface_Release(front), 0u);
}

TEST_F(Surfaces, SinglePagePresentsEveryChange) {
    setMode(320, 200, 8);
    portSurface *front = primary(false);
    ASSERT_NE(front, nullptr);
    portSurface *back = nullptr;
    portSurfaceCaps want{DDSCAPS_BACKBUFFER};
    EXPECT_EQ(portSurface_GetAttachedSurface(front, &want, &back), DDERR_NOTFOUND);
    EXPECT_EQ(portSurface_Flip(front, nullptr, 0), DDERR_NOTFLIPPABLE);
    portBltFx fx{kPortBltFxSize, 7};
    // Rectangles include left and top but exclude right and bottom. So (29, 39) is filled, while
    // (30, 39) and (9, 20) keep their zero.
    portSurfaceRect r{10, 20, 30, 40};
    ASSERT_EQ(portSurface_Blt(front, &r, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    // An absolute count: neither setting the mode nor creating a page without a back buffer
    // presents anything here, so the fill is the first presentation.
    EXPECT_EQ(capture.count, 1);
    EXPECT_EQ(capture.width, 320);
    EXPECT_EQ(capture.height, 200);
    EXPECT_EQ(capture.at(10, 20), 7u);
    EXPECT_EQ(capture.at(29, 39), 7u);
    EXPECT_EQ(capture.at(30, 39), 0u);
    EXPECT_EQ(capture.at(9, 20), 0u);
    // Without a palette the grey ramp shows.
    EXPECT_EQ(capture.rgb[3 * 7], 7);
    { Locked f(front); }
    EXPECT_EQ(capture.count, 2);
    // The flipping caps need a back-buffer count and the complex flag.
    portSurface_Release(front);
    portSurfaceDesc d = newDesc();
    d.flags = DDSD_CAPS;
    d.caps.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP;
    portSurface *s = nullptr;
    EXPECT_EQ(portDD_CreateSurface(dd, &d, &s), DDERR_INVALIDCAPS);
    d.flags |= DDSD_BACKBUFFERCOUNT;
    d.caps.caps |= DDSCAPS_COMPLEX;
    // Flags and caps are now consistent, so the count alone is wrong: a flipping page takes one
    // back buffer, not two.
    d.backBufferCount = 2;
    EXPECT_EQ(portDD_CreateSurface(dd, &d, &s), DDERR_INVALIDPARAMS);
    EXPECT_EQ(s, nullptr);
}

TEST_F(Surfaces, PrimaryNeedsACooperativeLevel) {
    portSurfaceDesc d = newDesc();
    d.flags = DDSD_CAPS;
    d.caps.caps = DDSCAPS_PRIMARYSURFACE;
    portSurface *s = nullptr;
    EXPECT_EQ(portDD_CreateSurface(dd, &d, &s), DDERR_NOCOOPERATIVELEVELSET);
    // At the normal level: the desktop's page, never presented.
    ASSERT_EQ(portDD_SetCooperativeLevel(dd, window, DDSCL_NORMAL), DD_OK);
    // Without the exclusive level the page takes the size and depth of the desktop, not of any
    // mode the caller asked for, which is why the description below reports 32 bits.
    ASSERT_EQ(portDD_CreateSurface(dd, &d, &s), DD_OK);
    portSurfaceDesc got = newDesc();
    ASSERT_EQ(portSurface_GetSurfaceDesc(s, &got), DD_OK);
    EXPECT_EQ(got.width, 1280u);
    EXPECT_EQ(got.pixelFormat.rgbBitCount, 32u);
    { Locked l(s); }
    EXPECT_EQ(capture.count, 0);
    portSurface_Release(s);
}

// ---- off-screen surfaces and their checks ------------------------------------------

TEST_F(Surfaces, RefusesBadDescriptions) {
    // Most rows break one thing. 16385 fails on width, while 16384 x 16384 at 32 bits passes both
    // side limits and fails only on its total of 1 GiB. Among the masks, 0xFC00 and 0x07E0 share
    // bit 0x0400, 0x1F0000 lies above a 16-bit pixel, and 0x0011 has a gap between its bits.
    struct Case {
        const char *name;
        uint32_t size, flags, caps, width, height;
        portPixelFormat format;
        int32_t expected;
    } cases[] = {
        {"fine", kPortSurfaceDescSize, DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_OFFSCREENPLAIN, 16, 16, {}, DD_OK},
        {"wrong record size", 107, DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, 0, 16, 16, {}, DDERR_INVALIDPARAMS},
        {"no caps", kPortSurfaceDescSize, DDSD_WIDTH | DDSD_HEIGHT, 0, 16, 16, {}, DDERR_INVALIDPARAMS},
        {"no width", kPortSurfaceDescSize, DDSD_CAPS | DDSD_HEIGHT, 0, 16, 16, {}, DDERR_INVALIDPARAMS},
        {"zero width", kPortSurfaceDescSize, DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, 0, 0, 16, {}, DDERR_INVALIDPARAMS},
        {"zero height", kPortSurfaceDescSize, DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, 0, 16, 0, {}, DDERR_INVALIDPARAMS},
        {"too wide", kPortSurfaceDescSize, DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, 0, 16385, 1, {}, DDERR_TOOBIGWIDTH},
        {"wraps negative", kPortSurfaceDescSize, DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, 0, 0xFFFFFFFFu, 1, {},
         DDERR_TOOBIGWIDTH},
        {"too high", kPortSurfaceDescSize, DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, 0, 1, 0x80000000u, {},
         DDERR_TOOBIGHEIGHT},
        {"too big", kPortSurfaceDescSize, DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT, 0, 16384, 16384,
         rgb(32, 0xFF0000, 0xFF00, 0xFF), DDERR_TOOBIGSIZE},
        {"both memories", kPortSurfaceDescSize, DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT,
         DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY, 16, 16, {}, DDERR_INVALIDCAPS},
        {"flipping off-screen", kPortSurfaceDescSize, DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_FLIP, 16, 16, {},
         DDERR_INVALIDCAPS},
        {"texture", kPortSurfaceDescSize, DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_TEXTURE, 16, 16, {},
         DDERR_INVALIDCAPS},
        {"12 bits", kPortSurfaceDescSize, DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT, 0, 16, 16,
         rgb(12, 0xF00, 0xF0, 0xF), DDERR_INVALIDPIXELFORMAT},
        {"overlapping masks", kPortSurfaceDescSize, DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT, 0, 16,
         16, rgb(16, 0xFC00, 0x07E0, 0x001F), DDERR_INVALIDPIXELFORMAT},
        {"mask outside the pixel", kPortSurfaceDescSize, DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT, 0,
         16, 16, rgb(16, 0x1F0000, 0x07E0, 0x001F), DDERR_INVALIDPIXELFORMAT},
        {"split mask", kPortSurfaceDescSize, DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT, 0, 16, 16,
         rgb(16, 0xF000, 0x0FE0, 0x0001 | 0x0010), DDERR_INVALIDPIXELFORMAT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        portSurfaceDesc d = newDesc();
        d.size = c.size;
        d.flags = c.flags;
        d.caps.caps = c.caps;
        d.width = c.width;
        d.height = c.height;
        // Rows that do not set DDSD_PIXELFORMAT leave this zeroed. The first row is accepted that
        // way, so the format counts only when its flag is set.
        d.pixelFormat = c.format;
        // Starts as a non-null pointer that is no surface, so the null check below proves that a
        // refused call clears the output and does not merely leave it alone. It is never
        // dereferenced.
        portSurface *s = reinterpret_cast<portSurface *>(&d);
        EXPECT_EQ(portDD_CreateSurface(dd, &d, &s), c.expected);
        if (c.expected == DD_OK) {
            EXPECT_NE(s, nullptr);
            portSurface_Release(s);
        } else {
            EXPECT_EQ(s, nullptr);
        }
    }
}

TEST_F(Surfaces, LockGivesThePixelsAndPitchUntilUnlock) {
    // The expected pitch is the row length rounded up to a multiple of 16: 100 bytes give 112, 200
    // give 208, 300 give 304 and 12 give 16, while 16 stays 16.
    struct Case {
        portPixelFormat format;
        int width;
        int32_t pitch;
    } cases[] = {
        {pal8(), 100, 112},
        {rgb(16, 0xF800, 0x07E0, 0x1F), 100, 208},
        {rgb(16, 0x7C00, 0x03E0, 0x1F), 8, 16},
        {rgb(24, 0xFF0000, 0xFF00, 0xFF), 100, 304},
        {rgb(32, 0xFF0000, 0xFF00, 0xFF), 3, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format.rgbBitCount);
        portSurface *s = offscreen(c.width, 7, c.format, DDSCAPS_SYSTEMMEMORY);
        ASSERT_NE(s, nullptr);
        portSurfaceDesc d = newDesc();
        ASSERT_EQ(portSurface_Lock(s, nullptr, &d, DDLOCK_WAIT), DD_OK);
        EXPECT_NE(d.surface, nullptr);
        EXPECT_EQ(d.pitch, c.pitch);
        EXPECT_EQ(d.width, uint32_t(c.width));
        EXPECT_NE(d.caps.caps & DDSCAPS_SYSTEMMEMORY, 0u);
        EXPECT_EQ(d.caps.caps & DDSCAPS_VIDEOMEMORY, 0u);
        // The whole block is there to write (ASan checks the last byte).
        static_cast<uint8_t *>(d.surface)[size_t(d.pitch) * 7 - 1] = 1;
        // A locked rectangle starts at its corner.
        portSurfaceDesc r = newDesc();
        // The corner is column 1 of row 3, so the pointer must lie three pitches and one pixel
        // past the start. At 24 bits that is 3 * 304 + 3 = 915 bytes.
        portSurfaceRect rect{1, 3, 3, 5};
        // Taken while the first lock is still held: locks on one surface nest and are counted.
        ASSERT_EQ(portSurface_Lock(s, &rect, &r, 0), DD_OK);
        EXPECT_EQ(static_cast<uint8_t *>(r.surface),
                  static_cast<uint8_t *>(d.surface) + 3 * d.pitch + int(c.format.rgbBitCount / 8));
        portSurfaceRect outside{0, 0, c.width + 1, 1};
        EXPECT_EQ(portSurface_Lock(s, &outside, &r, 0), DDERR_INVALIDRECT);
        // Two locks succeeded and the one with the outside rectangle failed, so exactly two
        // unlocks work and the third reports DDERR_NOTLOCKED. A refused lock must therefore not
        // raise the count.
        EXPECT_EQ(portSurface_Unlock(s, nullptr), DD_OK);
        EXPECT_EQ(portSurface_Unlock(s, nullptr), DD_OK);
        EXPECT_EQ(portSurface_Unlock(s, nullptr), DDERR_NOTLOCKED);
        d.size = 0;
        EXPECT_EQ(portSurface_Lock(s, nullptr, &d, 0), DDERR_INVALIDPARAMS);
        portSurface_Release(s);
    }
    // Without a pixel format an off-screen surface takes the screen's.
    setMode(640, 480, 16);
    // The mode has to be set first, since the format is taken from the screen when the surface is
    // created.
    portSurfaceDesc d = newDesc();
    d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    d.caps.caps = DDSCAPS_OFFSCREENPLAIN;
    d.width = d.height = 4;
    portSurface *s = nullptr;
    ASSERT_EQ(portDD_CreateSurface(dd, &d, &s), DD_OK);
    ASSERT_EQ(portSurface_GetSurfaceDesc(s, &d), DD_OK);
    EXPECT_EQ(d.pixelFormat.rgbBitCount, 16u);
    EXPECT_EQ(d.pixelFormat.redMask, 0xF800u);
    // With neither memory cap given, the surface lands in video memory.
    EXPECT_NE(d.caps.caps & DDSCAPS_VIDEOMEMORY, 0u);
    portSurface_Release(s);
}

TEST_F(Surfaces, FillsRectanglesInsideAndRefusesTheRest) {
    const portPixelFormat formats[] = {pal8(), rgb(16, 0xF800, 0x07E0, 0x1F), rgb(24, 0xFF0000, 0xFF00, 0xFF),
                                       rgb(32, 0xFF0000, 0xFF00, 0xFF)};
    // The far corner row fills just (19, 9), the last pixel of a 20 x 10 surface. The rejected
    // rectangles are refused whole, not clipped to the part that would fit.
    struct Case {
        const char *name;
        bool whole;
        portSurfaceRect rect;
        int32_t expected;
    } cases[] = {
        {"whole", true, {}, DD_OK},
        {"inside", false, {3, 2, 9, 5}, DD_OK},
        {"one pixel at the far corner", false, {19, 9, 20, 10}, DD_OK},
        {"past the right", false, {15, 0, 21, 5}, DDERR_INVALIDRECT},
        {"past the bottom", false, {0, 5, 5, 11}, DDERR_INVALIDRECT},
        {"left of it", false, {-1, 0, 5, 5}, DDERR_INVALIDRECT},
        {"above it", false, {0, -3, 5, 5}, DDERR_INVALIDRECT},
        {"empty", false, {4, 4, 4, 8}, DDERR_INVALIDRECT},
        {"inverted", false, {8, 4, 2, 8}, DDERR_INVALIDRECT},
        {"huge", false, {0, 0, 0x7FFFFFFF, 0x7FFFFFFF}, DDERR_INVALIDRECT},
    };
    for (const portPixelFormat &f : formats) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(f.rgbBitCount));
            // A new surface for every case, so each one starts from zeroed pixels and a fill left
            // by an earlier case cannot pass for a result.
            portSurface *s = offscreen(20, 10, f);
            ASSERT_NE(s, nullptr);
            // Four different bytes, so a fill that used the wrong end of the value or the wrong
            // byte order would show.
            portBltFx fx{kPortBltFxSize, 0xA1B2C3D4u};
            EXPECT_EQ(portSurface_Blt(s, c.whole ? nullptr : &c.rect, nullptr, nullptr, DDBLT_COLORFILL, &fx),
                      c.expected);
            const int bytes = int(f.rgbBitCount / 8);
            // Only the low bytes that fit are stored: 0xD4 at 8 bits, 0xC3D4 at 16, 0xB2C3D4 at
            // 24. Four bytes are handled apart because shifting a 32-bit one by 32 is undefined.
            const uint32_t value = bytes == 4 ? 0xA1B2C3D4u : 0xA1B2C3D4u & ((1u << (8 * bytes)) - 1);
            {
                Locked l(s);
                for (int y = 0; y < 10; y++) {
                    for (int x = 0; x < 20; x++) {
                        // For a refused rectangle this is false everywhere, so the loop also
                        // proves that an error leaves the whole surface untouched.
                        bool in = c.expected == DD_OK && (c.whole || (x >= c.rect.left && x < c.rect.right &&
                                                                      y >= c.rect.top && y < c.rect.bottom));
                        ASSERT_EQ(l.at(x, y), in ? value : 0u) << x << "," << y;
                    }
                    // The row's padding stays as it was.
                    for (int i = 20 * bytes; i < l.d.pitch; i++) ASSERT_EQ(l.row(y)[i], 0) << y;
                }
            }
            portSurface_Release(s);
        }
    }
    portSurface *s = offscreen(4, 4, pal8());
    // A wrong record size and a missing record are both refused, since a colour fill takes its
    // value from the record.
    portBltFx bad{99, 1};
    EXPECT_EQ(portSurface_Blt(s, nullptr, nullptr, nullptr, DDBLT_COLORFILL, &bad), DDERR_INVALIDPARAMS);
    EXPECT_EQ(portSurface_Blt(s, nullptr, nullptr, nullptr, DDBLT_COLORFILL, nullptr), DDERR_INVALIDPARAMS);
    // A locked surface is not drawn into.
    {
        Locked l(s);
        portBltFx fx{kPortBltFxSize, 1};
        EXPECT_EQ(portSurface_Blt(s, nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_SURFACEBUSY);
    }
    portSurface_Release(s);
}

// A source of w x h whose pixel (x, y) is pattern(x, y) masked to the depth.
uint32_t pattern(int x, int y) { return uint32_t(x * 7 + y * 13 + 1) * 0x01010101u; }

TEST_F(Surfaces, CopiesWithAndWithoutTheSourceKey) {
    const portPixelFormat formats[] = {pal8(), rgb(16, 0x7C00, 0x03E0, 0x1F), rgb(24, 0xFF0000, 0xFF00, 0xFF),
                                       rgb(32, 0xFF0000, 0xFF00, 0xFF)};
    for (const portPixelFormat &f : formats) {
        SCOPED_TRACE(f.rgbBitCount);
        const int bytes = int(f.rgbBitCount / 8);
        const uint32_t mask = bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
        portSurface *src = offscreen(12, 8, f, DDSCAPS_SYSTEMMEMORY);
        portSurface *dst = offscreen(16, 16, f);
        ASSERT_TRUE(src && dst);
        // pattern(3, 2) is 21 + 26 + 1 = 48, so the key is 0x30 repeated: 0x30 at 8 bits, 0x3030
        // at 16. The largest source value is 77 + 91 + 1 = 169, so a byte never carries into the
        // next.
        const uint32_t key = pattern(3, 2) & mask;
        {
            Locked l(src);
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 12; x++) l.set(x, y, (x + y) % 3 == 0 ? key : pattern(x, y) & mask);
        }
        portBltFx fx{kPortBltFxSize, 0x55555555u};
        ASSERT_EQ(portSurface_Blt(dst, nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
        // No source pixel has this value: 0x55 would need x * 7 + y * 13 = 84, which has no
        // solution inside 12 x 8. A skipped pixel can therefore never be mistaken for a copied
        // one.
        const uint32_t background = 0x55555555u & mask;

        // srcRect is in source coordinates, and dx, dy is the corner in the destination. The plain
        // bltfast row ends exactly at (16, 16), the edge of the destination; moving it one pixel
        // right or down makes it fail.
        struct Case {
            const char *name;
            bool fast;
            bool keyed;
            portSurfaceRect srcRect;
            int dx, dy;
            int32_t expected;
        } cases[] = {
            {"blt", false, false, {2, 1, 9, 6}, 4, 5, DD_OK},
            {"blt keyed", false, true, {2, 1, 9, 6}, 4, 5, DD_OK},
            {"bltfast", true, false, {0, 0, 12, 8}, 4, 8, DD_OK},
            {"bltfast keyed", true, true, {1, 1, 12, 8}, 5, 0, DD_OK},
            {"bltfast past the right", true, false, {0, 0, 12, 8}, 5, 0, DDERR_INVALIDRECT},
            {"bltfast past the bottom", true, false, {0, 0, 12, 8}, 0, 9, DDERR_INVALIDRECT},
            {"bltfast left of it", true, false, {0, 0, 2, 2}, -1, 0, DDERR_INVALIDRECT},
            {"source rectangle outside", true, false, {0, 0, 13, 8}, 0, 0, DDERR_INVALIDRECT},
            {"blt destination outside", false, false, {0, 0, 4, 4}, 14, 14, DDERR_INVALIDRECT},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            // Refills the destination each time, so pixels from the previous case cannot hide a
            // copy that did too little or too much.
            ASSERT_EQ(portSurface_Blt(dst, nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
            // The same value at both ends means a single key colour. Passing null instead removes
            // the key the previous case may have set.
            portColorKey k{key, key};
            ASSERT_EQ(portSurface_SetColorKey(src, DDCKEY_SRCBLT, c.keyed ? &k : nullptr), DD_OK);
            int32_t got;
            const int w = c.srcRect.right - c.srcRect.left, h = c.srcRect.bottom - c.srcRect.top;
            if (c.fast) {
                got = portSurface_BltFast(dst, c.dx, c.dy, src, &c.srcRect,
                                          DDBLTFAST_WAIT | (c.keyed ? DDBLTFAST_SRCCOLORKEY : 0));
            } else {
                // Blt takes a full destination rectangle where BltFast takes only a corner. It is
                // given the size of the source rectangle, because a copy that would stretch is
                // refused.
                portSurfaceRect d{c.dx, c.dy, c.dx + w, c.dy + h};
                got = portSurface_Blt(dst, &d, src, &c.srcRect, DDBLT_WAIT | (c.keyed ? DDBLT_KEYSRC : 0), nullptr);
            }
            ASSERT_EQ(got, c.expected);
            // Declared in the loop body, so it unlocks at the end of each case. Were it to live
            // longer, the next fill would find the surface busy.
            Locked l(dst);
            for (int y = 0; y < 16; y++)
                for (int x = 0; x < 16; x++) {
                    uint32_t want = background;
                    // Maps a destination pixel back to its source. In the keyed blt, (5, 6) comes
                    // from (5 - 4 + 2, 6 - 5 + 1) = (3, 2).
                    const int sx = x - c.dx + c.srcRect.left, sy = y - c.dy + c.srcRect.top;
                    if (c.expected == DD_OK && x >= c.dx && x < c.dx + w && y >= c.dy && y < c.dy + h) {
                        const uint32_t v = (sx + sy) % 3 == 0 ? key : pattern(sx, sy) & mask;
                        // Compares the value, not the every-third-pixel rule, because pixel (3, 2)
                        // holds the key colour through the pattern itself and has to be skipped as
                        // well.
                        if (!(c.keyed && v == key)) want = v;
                    }
                    ASSERT_EQ(l.at(x, y), want) << x << "," << y;
                }
        }
        // A keyed copy needs a key; sizes and formats must agree.
        ASSERT_EQ(portSurface_SetColorKey(src, DDCKEY_SRCBLT, nullptr), DD_OK);
        EXPECT_EQ(portSurface_BltFast(dst, 0, 0, src, nullptr, DDBLTFAST_SRCCOLORKEY), DDERR_NOCOLORKEY);
        // A 6 x 4 target for the full 12 x 8 source would need scaling, which is refused rather
        // than cropped.
        portSurfaceRect small{0, 0, 6, 4};
        EXPECT_EQ(portSurface_Blt(dst, &small, src, nullptr, 0, nullptr), DDERR_NOSTRETCHHW);
        portSurface *other = offscreen(12, 8, f.rgbBitCount == 8 ? rgb(16, 0xF800, 0x07E0, 0x1F) : pal8());
        EXPECT_EQ(portSurface_BltFast(dst, 0, 0, other, nullptr, 0), DDERR_INVALIDPIXELFORMAT);
        // Different low and high values ask for a range of colours. Only a single colour is
        // supported, hence the equal pair used above.
        portColorKey range{1, 2};
        EXPECT_EQ(portSurface_SetColorKey(src, DDCKEY_SRCBLT, &range), DDERR_NOCOLORKEYHW);
        portSurface_Release(other);
        portSurface_Release(src);
        portSurface_Release(dst);
    }
}

TEST_F(Surfaces, CopyWithinOneSurfaceMayOverlap) {
    portSurface *s = offscreen(10, 10, pal8());
    {
        Locked l(s);
        // Every pixel gets its own value from 0 to 99, so a pixel read from the wrong place is
        // always noticed.
        for (int y = 0; y < 10; y++)
            for (int x = 0; x < 10; x++) l.set(x, y, uint32_t(y * 10 + x));
    }
    portSurfaceRect r{0, 0, 8, 8};
    // The source covers (0, 0) to (7, 7) and the target (2, 2) to (9, 9). A plain top-down copy
    // would overwrite (2, 2) with 0 before reading it as the source of (4, 4), which would then
    // hold 0 in place of 22.
    ASSERT_EQ(portSurface_BltFast(s, 2, 2, s, &r, 0), DD_OK);
    {
        Locked l(s);
        for (int y = 2; y < 10; y++)
            for (int x = 2; x < 10; x++) EXPECT_EQ(l.at(x, y), uint32_t((y - 2) * 10 + x - 2));
        EXPECT_EQ(l.at(1, 1), 11u);
    }
    portSurface_Release(s);
}

// ---- palettes -------------------------------------------------------------------------

TEST_F(Surfaces, PalettesSetTheColoursShown) {
    portPaletteEntry entries[256];
    // Each channel follows its own formula, so swapped channels would show: entry 10 is red 10,
    // green 245, blue 5.
    for (int i = 0; i < 256; i++) entries[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), PORT_PALENTRY_RESERVED};
    portPalette *all = nullptr, *system = nullptr;
    ASSERT_EQ(portDD_CreatePalette(dd, DDPCAPS_8BIT | DDPCAPS_INITIALIZE | DDPCAPS_ALLOW256, entries, &all), DD_OK);
    ASSERT_EQ(portDD_CreatePalette(dd, DDPCAPS_8BIT | DDPCAPS_INITIALIZE, entries, &system), DD_OK);
    portPaletteEntry got[256];
    ASSERT_EQ(portPalette_GetEntries(all, 0, 0, 256, got), DD_OK);
    EXPECT_EQ(memcmp(got, entries, sizeof got), 0);
    // Without ALLOW256, entries 0 and 255 are black and white, and stay so.
    ASSERT_EQ(portPalette_GetEntries(system, 0, 0, 256, got), DD_OK);
    EXPECT_EQ(got[0].red + got[0].green + got[0].blue, 0);
    // The AND of the three channels is 255 only if every one of them is 255, so this one check
    // covers full white.
    EXPECT_EQ(got[255].red & got[255].green & got[255].blue, 255);
    EXPECT_EQ(got[1].green, 254);
    portPaletteEntry red[6];
    for (auto &e : red) e = {200, 0, 0, PORT_PALENTRY_RESERVED};
    // Covers entries 250 to 255, the last of which is fixed in this palette. The call still
    // returns DD_OK: 250 to 254 change and the write to 255 is silently dropped.
    ASSERT_EQ(portPalette_SetEntries(system, 0, 250, 6, red), DD_OK);
    ASSERT_EQ(portPalette_GetEntries(system, 0, 0, 256, got), DD_OK);
    EXPECT_EQ(got[249].red, 249);
    EXPECT_EQ(got[250].red, 200);
    EXPECT_EQ(got[254].red, 200);
    EXPECT_EQ(got[255].green, 255);  // read-only
    // Ranges outside the 256 entries are refused.
    struct Range {
        // The last range is there for the sum: 0x7FFFFFFF + 2 does not fit a signed int, so a
        // check that simply adds first and count could wrap and let it through.
        int first, count;
    } bad[] = {{-1, 2}, {255, 2}, {0, 257}, {256, 1}, {10, -1}, {0x7FFFFFFF, 2}};
    for (const Range &r : bad) {
        // red holds only 6 entries and got 256, so a bad range must be refused before anything is
        // copied, or a count of 257 would run past both arrays.
        EXPECT_EQ(portPalette_SetEntries(all, 0, r.first, r.count, red), DDERR_INVALIDPARAMS) << r.first;
        EXPECT_EQ(portPalette_GetEntries(all, 0, r.first, r.count, got), DDERR_INVALIDPARAMS) << r.first;
    }
    // Starts as a valid pointer, so the null check after the failed call shows that the output was
    // cleared.
    portPalette *notMade = all;
    EXPECT_EQ(portDD_CreatePalette(dd, DDPCAPS_INITIALIZE, entries, &notMade), DDERR_UNSUPPORTED);
    EXPECT_EQ(notMade, nullptr);

    // Shown on the screen page at once, and with every change of its entries.
    setMode(640, 480, 8);
    portSurface *front = primary(true);
    ASSERT_EQ(portSurface_SetPalette(front, all), DD_OK);
    const int shown = capture.count;
    EXPECT_GE(shown, 1);
    EXPECT_EQ(capture.rgb[3 * 10 + 1], 245);
    // Changing an entry of an attached palette presents the page again although no pixel changed,
    // since the colours on the screen depend on both.
    ASSERT_EQ(portPalette_SetEntries(all, 0, 10, 1, red), DD_OK);
    EXPECT_EQ(capture.count, shown + 1);
    EXPECT_EQ(capture.rgb[3 * 10], 200);
    EXPECT_EQ(capture.rgb[3 * 10 + 1], 0);
    // Only on 8-bit surfaces.
    portSurface *deep = offscreen(4, 4, rgb(16, 0xF800, 0x07E0, 0x1F));
    EXPECT_EQ(portSurface_SetPalette(deep, all), DDERR_NOTPALETTIZED);
    portPalette *back = nullptr;
    EXPECT_EQ(portSurface_GetPalette(deep, &back), DDERR_NOPALETTEATTACHED);
    ASSERT_EQ(portSurface_GetPalette(front, &back), DD_OK);
    EXPECT_EQ(back, all);
    // Released in any order: the caller's references first, the surfaces last.
    EXPECT_EQ(portPalette_Release(back), 2u);
    EXPECT_EQ(portPalette_Release(all), 1u);
    portPalette_Release(system);
    portSurface_Release(deep);
    portSurface_Release(front);
}

// ---- lost surfaces, status, failures ------------------------------------------------------

TEST_F(Surfaces, LostPagesFailUntilTheFrontIsRestored) {
    setMode(640, 480, 16);
    portSurface *front = primary(true);
    portSurface *back = nullptr;
    portSurfaceCaps want{DDSCAPS_BACKBUFFER};
    ASSERT_EQ(portSurface_GetAttachedSurface(front, &want, &back), DD_OK);
    portSurface *plain = offscreen(8, 8, rgb(16, 0xF800, 0x07E0, 0x1F));
    // Losing the front loses its back page as well, as the next line checks.
    portSurface_TestLose(front);
    EXPECT_TRUE(portSurface_IsLost(back));
    portBltFx fx{kPortBltFxSize, 1};
    portSurfaceDesc d = newDesc();
    portSurfaceDC *dc = nullptr;
    for (portSurface *s : {front, back}) {
        EXPECT_EQ(portSurface_Lock(s, nullptr, &d, DDLOCK_WAIT), DDERR_SURFACELOST);
        EXPECT_EQ(portSurface_Blt(s, nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_SURFACELOST);
        EXPECT_EQ(portSurface_BltFast(s, 0, 0, plain, nullptr, 0), DDERR_SURFACELOST);
        // An 8 x 8 piece that fits plain exactly, so the lost source is the only reason left for
        // the copy to fail.
        portSurfaceRect corner{0, 0, 8, 8};
        EXPECT_EQ(portSurface_BltFast(plain, 0, 0, s, &corner, 0), DDERR_SURFACELOST) << "as a source";
        EXPECT_EQ(portSurface_GetDC(s, &dc), DDERR_SURFACELOST);
        EXPECT_EQ(portSurface_GetBltStatus(s, DDGBS_ISBLTDONE), DDERR_SURFACELOST);
    }
    EXPECT_EQ(portSurface_Flip(front, nullptr, 0), DDERR_SURFACELOST);
    EXPECT_EQ(portSurface_GetFlipStatus(front, DDGFS_ISFLIPDONE), DDERR_SURFACELOST);
    // A back buffer is restored through its front.
    EXPECT_EQ(portSurface_Restore(back), DDERR_IMPLICITLYCREATED);
    EXPECT_TRUE(portSurface_IsLost(back));
    EXPECT_EQ(portSurface_Restore(front), DD_OK);
    EXPECT_FALSE(portSurface_IsLost(back));
    EXPECT_EQ(portSurface_Blt(back, nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    EXPECT_EQ(portSurface_Flip(front, nullptr, 0), DD_OK);
    // A page locked when lost can still be unlocked.
    ASSERT_EQ(portSurface_Lock(plain, nullptr, &d, 0), DD_OK);
    portSurface_TestLose(plain);
    EXPECT_EQ(portSurface_Unlock(plain, nullptr), DD_OK);
    EXPECT_EQ(portSurface_Restore(plain), DD_OK);
    EXPECT_EQ(portSurface_Lock(plain, nullptr, &d, 0), DD_OK);
    EXPECT_EQ(portSurface_Unlock(plain, nullptr), DD_OK);
    // Another mode loses the pages for good: restoring them fails in it.
    ASSERT_EQ(portDD_SetDisplayMode(dd, 320, 240, 8), DD_OK);
    EXPECT_TRUE(portSurface_IsLost(front));
    // The pages were made for 640 x 480 x 16, so under another mode they cannot come back, and the
    // caller has to create new ones. Lost surfaces still have to be released, as below.
    EXPECT_EQ(portSurface_Restore(front), DDERR_WRONGMODE);
    portSurface_Release(back);
    portSurface_Release(front);
    portSurface_Release(plain);
}

TEST_F(Surfaces, StatusQueriesAnswerBusyWhileToldTo) {
    setMode(640, 480, 8);
    portSurface *front = primary(true);
    EXPECT_EQ(portSurface_GetFlipStatus(front, DDGFS_ISFLIPDONE), DD_OK);
    EXPECT_EQ(portSurface_GetBltStatus(front, DDGBS_ISBLTDONE), DD_OK);
    EXPECT_EQ(portSurface_GetFlipStatus(front, 0), DDERR_INVALIDPARAMS);
    // The number counts busy answers, not time. The status query uses up the first and the flip
    // the second, so the second flip goes through. A flip without DDFLIP_WAIT reports busy instead
    // of waiting.
    portSurface_TestBusy(front, 2);
    EXPECT_EQ(portSurface_GetFlipStatus(front, DDGFS_ISFLIPDONE), DDERR_WASSTILLDRAWING);
    EXPECT_EQ(portSurface_Flip(front, nullptr, 0), DDERR_WASSTILLDRAWING);
    EXPECT_EQ(portSurface_Flip(front, nullptr, 0), DD_OK);
    portSurface_TestBusy(front, 1);
    EXPECT_EQ(portSurface_GetBltStatus(front, DDGBS_ISBLTDONE), DDERR_WASSTILLDRAWING);
    EXPECT_EQ(portSurface_GetBltStatus(front, DDGBS_ISBLTDONE), DD_OK);
    portSurface_Release(front);
}

TEST_F(Surfaces, ArrangedFailuresHappenOnce) {
    // Each row arms one error code for one kind of call; the same call made twice must give that
    // code first and DD_OK after.
    struct Case {
        portDDCall call;
        int32_t code;
    } cases[] = {{PORT_DD_CALL_SETDISPLAYMODE, DDERR_GENERIC}, {PORT_DD_CALL_CREATESURFACE, DDERR_OUTOFVIDEOMEMORY},
                 {PORT_DD_CALL_LOCK, DDERR_SURFACEBUSY}};
    // Needed for the SetDisplayMode row, whose second attempt could not succeed without the
    // exclusive level.
    ASSERT_EQ(portDD_SetCooperativeLevel(dd, window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        portDD_TestFailNext(c.call, c.code);
        portSurfaceDesc d = newDesc();
        d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        d.width = d.height = 4;
        portSurface *s = nullptr;
        for (int attempt = 0; attempt < 2; attempt++) {
            int32_t got = DD_OK;
            if (c.call == PORT_DD_CALL_SETDISPLAYMODE) got = portDD_SetDisplayMode(dd, 640, 480, 8);
            if (c.call == PORT_DD_CALL_CREATESURFACE) {
                got = portDD_CreateSurface(dd, &d, &s);
                if (s) portSurface_Release(s);
            }
            if (c.call == PORT_DD_CALL_LOCK) {
                // The surface is made on the first attempt only and kept for the second. Creating
                // it succeeds although a failure is armed, because the failure is tied to the lock
                // call alone.
                ASSERT_EQ(attempt == 0 ? portDD_CreateSurface(dd, &d, &s) : DD_OK, DD_OK);
                portSurfaceDesc l = newDesc();
                got = portSurface_Lock(s, nullptr, &l, 0);
                // Unlocks and releases only after the successful attempt, since the first one left
                // no lock to undo and its surface is still needed.
                if (got == DD_OK) {
                    portSurface_Unlock(s, nullptr);
                    portSurface_Release(s);
                }
            }
            EXPECT_EQ(got, attempt == 0 ? c.code : DD_OK) << attempt;
        }
    }
}

// ---- text and the vertical blank ----------------------------------------------------------

TEST_F(Surfaces, TextIsDrawnInTheNearestColourAndClipped) {
    portSurface *s = offscreen(40, 20, pal8());
    portPaletteEntry entries[256] = {};
    // Every other entry is black, so the yellow asked for below, (255, 255, 0), has this one as
    // its nearest match, and drawn pixels hold the index 9.
    entries[9] = {250, 250, 10, 0};  // the nearest to yellow
    portPalette *p = nullptr;
    ASSERT_EQ(portDD_CreatePalette(dd, DDPCAPS_8BIT | DDPCAPS_INITIALIZE | DDPCAPS_ALLOW256, entries, &p), DD_OK);
    ASSERT_EQ(portSurface_SetPalette(s, p), DD_OK);
    portSurfaceDC *dc = nullptr;
    ASSERT_EQ(portSurface_GetDC(s, &dc), DD_OK);
    portSurfaceDC *again = nullptr;
    // A surface gives out one device context at a time, and while it is out the surface cannot be
    // locked either.
    EXPECT_EQ(portSurface_GetDC(s, &again), DDERR_CANTCREATEDC);
    portSurfaceDesc d = newDesc();
    EXPECT_EQ(portSurface_Lock(s, nullptr, &d, 0), DDERR_SURFACEBUSY);
    portSurfaceDC_SetTextColor(dc, 255, 255, 0);
    EXPECT_TRUE(portSurfaceDC_TextOut(dc, 2, 3, "H"));
    // Far off the surface on every side: nothing, and no write outside.
    EXPECT_TRUE(portSurfaceDC_TextOut(dc, -1000, 5, "HHHH"));
    // Only a 2 x 2 corner of the first letter fits on the 40 x 20 surface; the rest must be cut
    // off pixel by pixel.
    EXPECT_TRUE(portSurfaceDC_TextOut(dc, 38, 18, "WWW"));
    // The coordinates sit close to the ends of the int range, so adding a glyph's width or scale
    // to them in plain int arithmetic could overflow. The call still has to return true and draw
    // nothing.
    EXPECT_TRUE(portSurfaceDC_TextOut(dc, 0x7FFFFFF0, -0x7FFFFFF0, "W"));
    EXPECT_EQ(portSurface_ReleaseDC(s, again), DDERR_NODC);
    ASSERT_EQ(portSurface_ReleaseDC(s, dc), DD_OK);
    {
        // The glyph is 5 pixels wide and 7 high at this size. Drawn at (2, 3), its uprights stand
        // at x = 2 and x = 6, its bar lies at y = 6, its last row is y = 9, and y = 10 is already
        // clear.
        Locked l(s);
        // 'H': both columns of the glyph, the middle row across.
        EXPECT_EQ(l.at(2, 3), 9u);
        EXPECT_EQ(l.at(6, 3), 9u);
        EXPECT_EQ(l.at(3, 3), 0u);
        EXPECT_EQ(l.at(4, 6), 9u);
        EXPECT_EQ(l.at(2, 9), 9u);
        EXPECT_EQ(l.at(2, 10), 0u);
        EXPECT_EQ(l.at(38, 18), 9u);  // the corner of the clipped 'W'
    }
    // Twice the height: each glyph pixel three times as large (24 / 8).
    ASSERT_EQ(portSurface_GetDC(s, &dc), DD_OK);
    portSurfaceDC_SetFontHeight(dc, 24);
    portSurfaceDC_SetTextColor(dc, 255, 255, 0);
    portBltFx fx{kPortBltFxSize, 0};
    // The context has to be given back before the fill, as a surface with one out refuses other
    // access. The fill clears the old text, and height and colour are then set anew on the next
    // context.
    ASSERT_EQ(portSurface_ReleaseDC(s, dc), DD_OK);
    ASSERT_EQ(portSurface_Blt(s, nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    ASSERT_EQ(portSurface_GetDC(s, &dc), DD_OK);
    portSurfaceDC_SetFontHeight(dc, 24);
    portSurfaceDC_SetTextColor(dc, 255, 255, 0);
    portSurfaceDC_TextOut(dc, 0, 0, "I");
    portSurface_ReleaseDC(s, dc);
    {
        // At three times the size, glyph column c covers x from 3c to 3c + 2. Row 0 of the letter
        // is set in columns 1 to 3, so x = 3 to 11; row 1, at y = 3 to 5, is set only in column 2,
        // so x = 6 to 8.
        Locked l(s);
        EXPECT_EQ(l.at(2, 0), 0u);   // 'I' row 0 is .###.
        EXPECT_EQ(l.at(3, 0), 9u);
        EXPECT_EQ(l.at(11, 2), 9u);
        EXPECT_EQ(l.at(12, 0), 0u);
        EXPECT_EQ(l.at(5, 3), 0u);   // row 1 is ..#..
        EXPECT_EQ(l.at(6, 5), 9u);
        EXPECT_EQ(l.at(8, 3), 9u);
        EXPECT_EQ(l.at(9, 4), 0u);
    }
    // On an RGB surface the colour is packed by the masks.
    portSurface *deep = offscreen(8, 8, rgb(16, 0xF800, 0x07E0, 0x1F));
    ASSERT_EQ(portSurface_GetDC(deep, &dc), DD_OK);
    portSurfaceDC_SetTextColor(dc, 255, 255, 0);
    portSurfaceDC_TextOut(dc, 0, 0, "T");
    portSurface_ReleaseDC(deep, dc);
    {
        Locked l(deep);
        // Full red and full green fill their masks and blue stays empty: 0xF800 | 0x07E0 = 0xFFE0.
        EXPECT_EQ(l.at(0, 0), 0xFFE0u);
    }
    portSurface_Release(deep);
    portPalette_Release(p);
    portSurface_Release(s);
}

TEST_F(Surfaces, VerticalBlankIsTheNextSixtiethOfASecond) {
    // The expected times are multiples of 1000 / 60 ms rounded up: 16.67 gives 17, 33.33 gives 34
    // and 1016.67 gives 1017. The wait always ends after the current time, so starting exactly on
    // 17 leads to 34 and not back to 17.
    struct Case {
        uint32_t now, after;
    } cases[] = {{0, 17}, {17, 34}, {16, 17}, {1000, 1017}, {1016, 1017}, {1017, 1034}};
    for (const Case &c : cases) {
        // Restarts the virtual clock at the wanted time. The wait moves this clock forward itself,
        // so the result is exact and the test takes no real time.
        portClock_UseVirtual(c.now);
        EXPECT_EQ(portDD_WaitForVerticalBlank(dd, DDWAITVB_BLOCKBEGIN), DD_OK);
        EXPECT_EQ(portClock_Ms(), c.after) << c.now;
    }
    EXPECT_EQ(portDD_WaitForVerticalBlank(dd, 0x8), DDERR_UNSUPPORTED);
}

TEST_F(Surfaces, ReleasingTheObjectFirstKeepsItsSurfaces) {
    setMode(640, 480, 8);
    portSurface *front = primary(true);
    portSurface *plain = offscreen(4, 4, pal8());
    // Surfaces outlive the object that made them: both are still used or released afterwards. The
    // object's own release gives up the screen, which ends full screen at once.
    portDD_Release(dd);
    dd = nullptr;
    EXPECT_FALSE(portWindow_IsFullscreen(window));
    portBltFx fx{kPortBltFxSize, 3};
    EXPECT_EQ(portSurface_Blt(plain, nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    portSurface_Release(front);
    portSurface_Release(plain);
}

// ---- conversion for the screen ------------------------------------------------------------

TEST(SurfaceConvert, WidensEveryFormatToARGB) {
    EXPECT_EQ(portsurface_Widen(0x1F, 5), 0xFFu);
    // Widening repeats the channel's bits from the top until 8 are filled: 10000 becomes 10000 100
    // = 0x84, and 101 becomes 101 101 10 = 0xB6. That way zero stays zero and the largest value
    // becomes 0xFF at any width.
    EXPECT_EQ(portsurface_Widen(0x10, 5), 0x84u);
    EXPECT_EQ(portsurface_Widen(0x3F, 6), 0xFFu);
    EXPECT_EQ(portsurface_Widen(0x20, 6), 0x82u);
    EXPECT_EQ(portsurface_Widen(0x5, 3), 0xB6u);
    EXPECT_EQ(portsurface_Widen(1, 1), 0xFFu);
    EXPECT_EQ(portsurface_Widen(0xAB, 8), 0xABu);
    // Alpha is always 0xFF in the result. 0x8410 splits into 16, 32 and 16, which widen to 84, 82
    // and 84. The last 32-bit row has red and blue masks exchanged, so the same pixel comes out
    // with those bytes swapped.
    struct Case {
        portPixelFormat format;
        uint32_t pixel;
        uint32_t argb;
    } cases[] = {
        {rgb(16, 0xF800, 0x07E0, 0x1F), 0xF800, 0xFFFF0000u},
        {rgb(16, 0xF800, 0x07E0, 0x1F), 0x07E0, 0xFF00FF00u},
        {rgb(16, 0xF800, 0x07E0, 0x1F), 0x8410, 0xFF848284u},
        {rgb(16, 0x7C00, 0x03E0, 0x1F), 0x7C1F, 0xFFFF00FFu},
        {rgb(24, 0xFF0000, 0xFF00, 0xFF), 0x123456, 0xFF123456u},
        {rgb(32, 0xFF0000, 0xFF00, 0xFF), 0x00ABCDEF, 0xFFABCDEFu},
        {rgb(32, 0xFF, 0xFF00, 0xFF0000), 0x00ABCDEF, 0xFFEFCDABu},
        {pal8(), 2, 0xFF060708u},
    };
    uint8_t palette[768];
    // Each palette byte equals its own index modulo 256, so entry 2 is made of bytes 6, 7 and 8,
    // the 060708 expected in the table.
    for (int i = 0; i < 768; i++) palette[i] = uint8_t(i);
    // One converter serves all the cases, so anything it keeps from an earlier format must be
    // renewed when the format changes, or a later row would fail.
    static portSurfaceConverter conv;
    for (const Case &c : cases) {
        uint8_t in[8] = {};
        for (int i = 0; i < 4; i++) in[i] = uint8_t(c.pixel >> (8 * i));
        // Two rows, the second the same pixel, to check the row step.
        uint8_t two[16] = {};
        memcpy(two, in, 4);
        memcpy(two + 8, in, 4);
        uint32_t out[4] = {};
        // One pixel wide and two high, with a step of 8 bytes on both sides. Eight bytes are two
        // output values, so the second row lands in out[2].
        portsurface_ToARGB(&conv, &c.format, palette, two, 8, 1, 2, reinterpret_cast<uint8_t *>(out), 8);
        EXPECT_EQ(out[0], c.argb) << std::hex << c.pixel;
        EXPECT_EQ(out[2], c.argb) << std::hex << c.pixel;
    }
}

// ---- the SDL back end under Xvfb -------------------------------------------------------------

TEST(SurfaceScreen, ModeIsShownScaledWithItsAspectUnderXvfb) {
    using namespace xvfbscreen;
    std::string out;
    // The tools are looked up first, so a machine without them skips the test instead of failing
    // it.
    if (run("command -v xvfb-run && command -v import && command -v convert", &out) != 0)
        GTEST_SKIP() << "xvfb-run or ImageMagick is missing";
    char dir[] = "/tmp/kwint_surface_XXXXXX";
    // mkdtemp replaces the X's in dir in place with a unique name, so dir has to be a writable
    // array and is copied into base only afterwards.
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string base = dir, flag = base + "/shown", png = base + "/screen.png", ppm = base + "/screen.ppm",
                      log = base + "/child.log";
    const char *bin = getenv("KWINT_BINARY_DIR");
    ASSERT_NE(bin, nullptr);
    const std::string script =
        showerScript(std::string(bin) + "/port_surface_show " + flag + " 1280 720", flag, png, log);
    // A 16:9 screen: the 4:3 mode fills its height (scale 1.5) with bars left and right.
    const int rc = run("xvfb-run -a -s '-screen 0 1280x720x24' sh -c '" + script + "'", &out);
    std::string childLog;
    // The child's log is read before the result is checked, so that a failure message can include
    // it.
    run("cat " + log, &childLog);
    ASSERT_EQ(rc, 0) << out << childLog;
    ASSERT_EQ(run("convert " + png + " " + ppm, &out), 0) << out;
    int w = 0, h = 0;
    std::vector<uint8_t> screen;
    ASSERT_TRUE(readPpm(ppm, &w, &h, &screen));
    ASSERT_EQ(w, 1280);
    ASSERT_EQ(h, 720);
    // Every screen pixel against the picture: black outside the 960 x 720
    // area centred on the screen; inside, the mode's pixel under it, where
    // its neighbours agree (at edges the scaling may pick either side).
    long compared = 0, wrong = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint8_t *p = &screen[(size_t(y) * size_t(w) + size_t(x)) * 3];
            uint32_t want;
            // 640 * 1.5 = 960 columns are centred in 1280, which leaves (1280 - 960) / 2 = 160 on
            // each side, so the picture runs from x = 160 to 1119.
            if (x < 160 || x >= 1120) {
                want = 0;
            } else {
                // Divides by the scale of 1.5 in whole numbers: x = 160 gives column 0, x = 1119
                // gives 959 * 2 / 3 = 639, and y = 719 gives 479. The result therefore always
                // stays inside the picture.
                const int sx = (x - 160) * 2 / 3, sy = y * 2 / 3;
                const uint16_t v = surfacepicture::expectedPixel(sx, sy);
                bool uniform = true;
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++) {
                        const int nx = sx + dx, ny = sy + dy;
                        if (nx >= 0 && nx < 640 && ny >= 0 && ny < 480 && surfacepicture::expectedPixel(nx, ny) != v)
                            uniform = false;
                    }
                // Pixels next to a colour change are left out before they are counted, so they add
                // neither to compared nor to wrong.
                if (!uniform) continue;
                // Splits the 5-6-5 pixel and widens each channel with the same function that the
                // conversion test checks against fixed values.
                want = portsurface_Widen(v >> 11, 5) << 16 | portsurface_Widen((v >> 5) & 0x3F, 6) << 8 |
                       portsurface_Widen(v & 0x1F, 5);
            }
            compared++;
            const uint32_t got = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            // The counter is raised on every mismatch but only the first five are printed, so a
            // wholly wrong screen does not flood the log while the total below stays correct.
            if (got != want && wrong++ < 5)
                ADD_FAILURE() << "screen (" << x << "," << y << "): " << std::hex << got << " not " << want;
        }
    EXPECT_EQ(wrong, 0);
    // Guards against passing by skipping: at least 829440 of the 921600 screen pixels must have
    // been compared. The black bars alone make up only a quarter of them.
    EXPECT_GT(compared, long(w) * h * 9 / 10);
    run("rm -rf " + base, &out);
}

}  // namespace
