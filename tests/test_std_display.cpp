// The display devices on the headless port back end: the device list, the
// modes of the window device and of a driver, choosing a device and a mode,
// the whole life cycle with what each present shows, pausing, text, and
// calls made in the wrong state. The screen of the SDL back end is checked
// under Xvfb at the end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "port/page.h"
#include "port/port.h"
#include "port/surface.h"
#include "port/window.h"
#include "std/General/std.h"
#include "std/System/stdDisplay.h"
#include "std/System/stdWin95.h"
#include "tests/display_picture.h"
#include "tests/image_fixtures.h"
#include "tests/xvfb_screen.h"

namespace {

using imagetest::assertions;
using imagetest::printed;
using imagetest::prints;

// What the last present showed, from either capture hook.
struct Shown {
    // Grows by one with each capture. Tests save it before an action and compare afterwards, so
    // they don't depend on how many presents a mode change makes.
    int presents = 0;
    int width = 0, height = 0, bytes = 0;
    std::vector<uint8_t> pixels;  // rows packed
    // Keeps its earlier content when a present comes without a palette, so it is meaningful only
    // after a palettized present.
    uint8_t rgb[768] = {};
};
Shown shown;

// Common end of both capture hooks. It replaces the picture in `shown` and resizes the pixel
// vector to the present's own size, so a smaller mode after a larger one leaves no old rows
// behind.
void keep(const uint8_t *pixels, int width, int height, int pitch, int bytes, const uint8_t *rgb) {
    shown.presents++;
    shown.width = width, shown.height = height, shown.bytes = bytes;
    shown.pixels.resize(size_t(width) * height * bytes);
    // Rows are copied one at a time because the source pitch may exceed width * bytes. Leaving the
    // padding out lets a test index a pixel as y * width + x and compare the whole vector.
    for (int y = 0; y < height; y++)
        memcpy(&shown.pixels[size_t(y) * width * bytes], pixels + size_t(y) * pitch, size_t(width) * bytes);
    if (rgb) memcpy(shown.rgb, rgb, 768);
}
void captureSurface(const uint8_t *pixels, int width, int height, int pitch, const portPixelFormat *format,
                    const uint8_t rgb[768], uint32_t, void *) {
    // The depth arrives in bits and is stored in bytes, so a 16-bit surface gives 2.
    keep(pixels, width, height, pitch, int(format->rgbBitCount / 8), rgb);
}
void capturePage(const uint8_t *pixels, int width, int height, int pitch, const uint8_t rgb[768], uint32_t,
                 void *) {
    // This hook gets no pixel format; its pages are taken as one byte per pixel.
    keep(pixels, width, height, pitch, 1, rgb);
}

// A grey ramp of 256 RGB triples: i / 3 gives the three bytes of an entry its own index, so entry
// 7 (bytes 21 to 23) is 7, 7, 7. A test can thus check a palette by one value.
std::vector<uint8_t> rampPalette() {
    std::vector<uint8_t> p(768);
    for (int i = 0; i < 768; i++) p[i] = uint8_t(i / 3);
    return p;
}

// The std library on the headless back end with a main window; the display
// stopped before and after every test.
struct Display : imagetest::StdTest {
    // Owned by the fixture: created in SetUp and destroyed in TearDown, after the display has let
    // go of it.
    portWindow *window = nullptr;
    Display() : StdTest("/tmp/kwint_display_XXXXXX", imagetest::Asserts::kRecord, false) {}
    // `shown` is cleared before the hooks go in, so a test starts with zero presents. The window
    // handle is handed to stdWin95 before a test can start the display.
    void SetUp() override {
        StdTest::SetUp();
        shown = Shown();
        window = portWindow_Create("display", 640, 480, false);
        ASSERT_NE(window, nullptr);
        stdWin95_SetWindowHandle(window);
        portSurface_SetCaptureHook(captureSurface, nullptr);
        portPage_SetCaptureHook(capturePage, nullptr);
    }
    // The order matters: the display stops first, while its window and the hooks still exist, and
    // the window goes last. CriticalExit is used because a test may end in any state, for instance
    // after a failed ASSERT halfway through.
    void TearDown() override {
        stdDisplay_CriticalExit();
        portSurface_SetCaptureHook(nullptr, nullptr);
        portPage_SetCaptureHook(nullptr, nullptr);
        // Failure code 0 disarms a call. Without this, a failure that was armed but not reached
        // would strike in a later test.
        for (int c = 0; c < PORT_DD_CALL_COUNT; c++) portDD_TestFailNext(portDDCall(c), 0);
        portDD_TestSet3D(false);
        stdWin95_SetWindowHandle(nullptr);
        portWindow_Destroy(window);
        StdTest::TearDown();
    }
    // Starts the display and opens device `index`.
    void open(int index) {
        // ASSERT macros need a function returning void, and a failing one leaves this helper, not
        // the test that called it.
        ASSERT_EQ(stdDisplay_Startup(), 1);
        ASSERT_EQ(stdDisplay_Open(index), 1);
    }
    // The index of the open device's mode of that size and format.
    int modeIndex(int width, int height, int bpp, int greenBPP = 0) {
        // Returns the first match. ModeX entries are passed over because they repeat the size and
        // depth of a plain mode. A greenBPP of 0 accepts either 16-bit layout; with 640x480x16 on
        // the window device, 6 picks the 5-6-5 mode and 0 the first one listed, 5-5-5.
        for (int i = 0; i < stdDisplay_numVideoModes; i++) {
            const tRasterInfo &r = stdDisplay_aVideoModes[i].rasterInfo;
            if (r.width == width && r.height == height && r.colorInfo.bpp == bpp && !stdDisplay_aVideoModes[i].bModeX &&
                (!greenBPP || r.colorInfo.greenBPP == greenBPP))
                return i;
        }
        // The failure is recorded here, and -1 is an index that stdDisplay_SetMode refuses.
        ADD_FAILURE() << "no mode " << width << "x" << height << "x" << bpp;
        return -1;
    }
    // Fills the drawing page's pixels with `value` (low bytes of the depth).
    static void paint(uint8_t value) {
        // With paging the drawing goes to the back page and shows at the next update; without it
        // there is one page, the front one.
        tVBuffer *page = stdDisplay_bPaged ? &stdDisplay_backBuffer : &stdDisplay_frontBuffer;
        ASSERT_EQ(stdDisplay_VBufferLock(page), 1);
        const tRasterInfo &r = page->rasterInfo;
        // Steps by pitch but fills just the visible width, leaving row padding alone. The fill is
        // by byte, so in a 16-bit mode a value of 5 makes each pixel 0x0505, which allShown can
        // still compare byte by byte.
        for (int y = 0; y < r.height; y++)
            memset(page->pPixels + size_t(y) * r.pitch, value, size_t(r.width) * (r.colorInfo.bpp / 8));
        stdDisplay_VBufferUnlock(page);
    }
    // An empty picture counts as not shown; otherwise a test would pass when nothing had been
    // presented.
    static bool allShown(uint8_t value) {
        for (uint8_t p : shown.pixels)
            if (p != value) return false;
        return !shown.pixels.empty();
    }
};

// ---- choosing a device -------------------------------------------------------------------

TEST_F(Display, ClosestDeviceScoresLeadingAgreements) {
    // These records are compared value by value with the request. For the player's request,
    // `primary3D` differs in the third value alone, `hw3D` already in the second, and `window` in
    // the first, which is why the primary driver wins whenever it is listed.
    const tVideoDevice window{STDDISPLAY_DEVICE_DIB, 0, 0, 1, 0};
    const tVideoDevice primary{STDDISPLAY_DEVICE_DDRAW, 0, 0, 1, 1};
    const tVideoDevice primary3D{STDDISPLAY_DEVICE_DDRAW, 0, 1, 1, 1};
    const tVideoDevice hw3D{STDDISPLAY_DEVICE_DDRAW, 1, 1, 0, 1};
    const tVideoDevice player{STDDISPLAY_DEVICE_DDRAW, 0, 0, 1, 1};  // the player's request
    struct Case {
        const char *name;
        std::vector<tVideoDevice> devices;
        tVideoDevice request;
        int want;
        const char *log;
    } cases[] = {
        {"only the window device", {window}, player, 0, "Settling for a closest match #0..\n"},
        {"a primary driver without 3D", {window, primary}, player, 1, "Found a perfect device match #1!\n"},
        {"a primary driver with 3D scores 3", {window, primary3D, hw3D}, player, 1, "Settling for a closest match #1..\n"},
        {"the window device asked for", {window, primary}, window, 0, "Found a perfect device match #0!\n"},
        {"nothing agrees", {window}, tVideoDevice{7, 7, 7, 7, 7}, 0, "Settling for a closest match #0..\n"},
    };
    for (const Case &c : cases) {
        prints.clear();
        // The device table is filled by hand, so the choice is tested without starting the display
        // or listing a driver.
        stdDisplay_numDevices = int(c.devices.size());
        for (size_t i = 0; i < c.devices.size(); i++) stdDisplay_aDisplayDevices[i].videoDevice = c.devices[i];
        EXPECT_EQ(stdDisplay_FindClosestDevice(&c.request), c.want) << c.name;
        EXPECT_TRUE(printed(c.log)) << c.name;
    }
    // An empty list also gives 0, so the result alone doesn't tell that a device exists.
    stdDisplay_numDevices = 0;
    EXPECT_EQ(stdDisplay_FindClosestDevice(&player), 0);
}

// ---- the device list -----------------------------------------------------------------------

TEST_F(Display, StartupListsTheWindowDeviceAndEveryDriver) {
    // Each round starts and shuts down the display, because a second start without a shutdown
    // raises an assertion.
    for (bool has3D : {false, true}) {
        prints.clear();
        portDD_TestSet3D(has3D);
        ASSERT_EQ(stdDisplay_Startup(), 1);
        ASSERT_EQ(stdDisplay_numDevices, 2);
        const tDisplayDevice &w = stdDisplay_aDisplayDevices[0];
        EXPECT_STREQ(w.driverName, "Window Display Device");
        EXPECT_STREQ(w.driverDesc, "DIBsection windowed display");
        // The temporary record lives until the end of the full expression, so its address stays
        // valid for memcmp.
        EXPECT_EQ(memcmp(&w.videoDevice, &(const tVideoDevice &)tVideoDevice{0, 0, 0, 1, 0}, sizeof w.videoDevice), 0);
        EXPECT_EQ(w.totalVideoMemory, 2000000u);
        EXPECT_EQ(w.freeVideoMemory, 2000000u);
        const tDisplayDevice &d = stdDisplay_aDisplayDevices[1];
        // has3D converts to 0 or 1 and is the one value of the driver's record that changes
        // between the rounds.
        const tVideoDevice want{STDDISPLAY_DEVICE_DDRAW, 0, has3D, 1, 1};
        EXPECT_EQ(memcmp(&d.videoDevice, &want, sizeof want), 0);
        // 64 << 20 is 67108864 bytes, the 0x4000000 that the memory line of the log shows.
        EXPECT_EQ(d.totalVideoMemory, 64u << 20);
        const uint8_t zero[16] = {};
        // The headless driver is listed with an all-zero GUID.
        EXPECT_EQ(memcmp(d.guid, zero, 16), 0);
        EXPECT_TRUE(printed("System initialized.\n"));
        EXPECT_TRUE(printed("Found SW, Non-3D DD Device: Window Display Device [DIBsection windowed display]\n"));
        EXPECT_TRUE(printed(std::string("Found SW, ") + (has3D ? "3D" : "Non-3D") + " DD Device: display [Headless display]\n"));
        EXPECT_TRUE(printed("Memory: 0x4000000 out of 0x4000000 free\n"));
        EXPECT_TRUE(printed("Found 2 Display Devices.\n"));
        stdDisplay_Shutdown();
        EXPECT_TRUE(printed("System shutdown.\n"));
    }
    EXPECT_TRUE(assertions.empty());
}

// Only a failed enumeration makes Startup return 0. A failure on the scratch object that probes a
// driver just leaves that driver out, so the list holds the window device alone and Startup still
// succeeds.
TEST_F(Display, DriverListingFailures) {
    struct Case {
        portDDCall call;
        int startup, devices;
        const char *log;
    } cases[] = {
        {PORT_DD_CALL_ENUMERATE, 0, 1, "Error DDERR_GENERIC when enumerating DDraw devices.\n"},
        {PORT_DD_CALL_CREATE, 1, 1, "Error DDERR_GENERIC when creating scratch DirectDraw object.\n"},
        {PORT_DD_CALL_SETCOOPERATIVELEVEL, 1, 1, "Error DDERR_GENERIC when setting coop level.\n"},
        {PORT_DD_CALL_GETCAPS, 1, 1, "Error DDERR_GENERIC when reading DDraw CAPS.\n"},
    };
    for (const Case &c : cases) {
        prints.clear();
        portDD_TestFailNext(c.call, DDERR_GENERIC);
        EXPECT_EQ(stdDisplay_Startup(), c.startup) << c.log;
        // The started flag is set even when Startup returned 0, so a Shutdown is due in each case
        // before the next start.
        EXPECT_EQ(stdDisplay_bStartup, 1) << c.log;
        EXPECT_EQ(stdDisplay_numDevices, c.devices) << c.log;
        EXPECT_TRUE(printed(c.log)) << c.log;
        stdDisplay_Shutdown();
        // Nothing of the scratch object stays at the exclusive level: the
        // driver opens afterwards.
        open(1);
        // Closing comes before Shutdown, which would otherwise leave the device marked open.
        stdDisplay_Close();
        stdDisplay_Shutdown();
    }
}

// ---- modes ---------------------------------------------------------------------------------

TEST_F(Display, WindowDeviceModes) {
    open(0);
    ASSERT_EQ(stdDisplay_numVideoModes, 10);
    // Expected values follow from one another: pitch is width times bytes per pixel and size is
    // pitch times height. For 640x480 at 16 bits that is 1280 and 1280 * 480 = 614400.
    struct Want {
        int width, height, bpp, size, pitch, green, redPos;
        float aspect;
    } want[] = {
        {320, 200, 8, 64000, 320, 0, 0, 0.75f},      {320, 240, 8, 76800, 320, 0, 0, 1.0f},
        {400, 400, 8, 160000, 400, 0, 0, 1.0f},      {512, 384, 8, 196608, 512, 0, 0, 1.0f},
        {640, 480, 8, 307200, 640, 0, 0, 1.0f},      {1024, 768, 8, 786432, 1024, 0, 0, 1.0f},
        {1280, 1024, 8, 1310720, 1280, 0, 0, 1.0f},  {320, 240, 16, 153600, 640, 5, 10, 1.0f},
        {640, 480, 16, 614400, 1280, 5, 10, 1.0f},   {640, 480, 16, 614400, 1280, 6, 11, 1.0f},
    };
    for (int i = 0; i < 10; i++) {
        const tVideoMode &m = stdDisplay_aVideoModes[i];
        const tRasterInfo &r = m.rasterInfo;
        EXPECT_EQ(r.width, want[i].width) << i;
        EXPECT_EQ(r.height, want[i].height) << i;
        EXPECT_EQ(r.colorInfo.bpp, want[i].bpp) << i;
        EXPECT_EQ(r.size, want[i].size) << i;
        EXPECT_EQ(r.pitch, want[i].pitch) << i;
        // The pixel pitch counts pixels, not bytes: 1280 / 2 = 640 in the 16-bit modes, so it
        // equals the width at both depths.
        EXPECT_EQ(r.pixelPitch, want[i].width) << i;
        EXPECT_EQ(r.colorInfo.greenBPP, want[i].green) << i;
        EXPECT_EQ(r.colorInfo.redPosShift, want[i].redPos) << i;
        // The drop shift is 8 minus the channel's bits: 6 bits of green drop 2, 5 bits drop 3.
        // Palettized modes have no channels and keep 0.
        EXPECT_EQ(r.colorInfo.greenDropShift, want[i].green == 6 ? 2 : want[i].green ? 3 : 0) << i;
        EXPECT_EQ(m.aspectRatio, want[i].aspect) << i;
        EXPECT_EQ(m.bModeX, 0);
    }
    EXPECT_TRUE(printed("Found 320x200x8 PAL\n"));
    EXPECT_TRUE(printed("5:6:5 Video Mode.\n"));
    EXPECT_TRUE(printed("stdDisplay opened.\n"));
}

// The index of a settled match shows what ranks first. A 320x200 5-6-5 request goes to #7, the
// first 16-bit mode, and not to #0, which has the right size but is palettized; so the colour
// format outweighs the size.
TEST_F(Display, ClosestModeOnTheWindowDevice) {
    open(0);
    auto request = [](int colorMode, int bpp, int width, int height, int green) {
        tVideoMode m{};
        m.rasterInfo.width = width;
        m.rasterInfo.height = height;
        m.rasterInfo.colorInfo.colorMode = colorMode;
        m.rasterInfo.colorInfo.bpp = bpp;
        // Channel widths are set for RGB requests alone; palettized modes list them as 0, and a
        // request must agree to be a perfect match. Red and blue stay at 5 even in the 24-bit
        // request, which has no equal in the list anyway.
        if (colorMode == STDCOLOR_RGB) {
            m.rasterInfo.colorInfo.redBPP = 5;
            m.rasterInfo.colorInfo.greenBPP = green;
            m.rasterInfo.colorInfo.blueBPP = 5;
        }
        return m;
    };
    struct Case {
        const char *name;
        tVideoMode req;
        int want;
        const char *log;
    } cases[] = {
        {"640x480 5-6-5", request(STDCOLOR_RGB, 16, 640, 480, 6), 9, "Found a perfect mode match #9!\n"},
        {"640x480 5-5-5", request(STDCOLOR_RGB, 16, 640, 480, 5), 8, "Found a perfect mode match #8!\n"},
        {"640x480 palettized", request(STDCOLOR_PAL, 8, 640, 480, 0), 4, "Found a perfect mode match #4!\n"},
        {"800x600 palettized", request(STDCOLOR_PAL, 8, 800, 600, 0), 0, "Settling for a closest match #0..\n"},
        {"320x200 5-6-5", request(STDCOLOR_RGB, 16, 320, 200, 6), 7, "Settling for a closest match #7..\n"},
        {"24 bits", request(STDCOLOR_RGB, 24, 640, 480, 8), 7, "Settling for a closest match #7..\n"},
    };
    for (const Case &c : cases) {
        prints.clear();
        EXPECT_EQ(stdDisplay_FindClosestMode(&c.req, stdDisplay_aVideoModes, stdDisplay_numVideoModes), c.want)
            << c.name;
        EXPECT_TRUE(printed(c.log)) << c.name;
    }
    stdDisplay_Close();
    // The count is emptied while the call below still passes 10. The answer is 0, the same as for
    // an empty device list.
    stdDisplay_numVideoModes = 0;
    EXPECT_EQ(stdDisplay_FindClosestMode(&cases[0].req, stdDisplay_aVideoModes, 10), 0);
}

TEST_F(Display, ModeOrder) {
    // Sets just the fields that the comparison is tested on and leaves the rest zero.
    auto mode = [](int bModeX, int bpp, int width, int height) {
        tVideoMode m{};
        m.bModeX = bModeX;
        m.rasterInfo.colorInfo.bpp = bpp;
        m.rasterInfo.width = width;
        m.rasterInfo.height = height;
        return m;
    };
    struct Case {
        tVideoMode a, b;
        int sign;
    } cases[] = {
        {mode(0, 8, 640, 480), mode(0, 16, 320, 200), -1},  // depth first
        {mode(0, 16, 320, 240), mode(0, 16, 640, 480), -1}, // then width
        {mode(0, 8, 320, 240), mode(0, 8, 320, 200), 1},    // then height
        {mode(0, 8, 320, 200), mode(0, 8, 320, 200), 0},
        {mode(1, 8, 320, 240), mode(1, 8, 320, 200), 1},    // two ModeX modes compare alike
        {mode(1, 8, 320, 240), mode(0, 8, 320, 240), 1},    // same width: ModeX after
        {mode(1, 8, 320, 240), mode(0, 8, 640, 480), -1},   // else ModeX first
        {mode(0, 8, 320, 240), mode(1, 8, 320, 200), -1},
        {mode(0, 8, 640, 480), mode(1, 8, 320, 200), 1},
    };
    for (const Case &c : cases) {
        const int r = stdDisplay_VideoModeCompare(&c.a, &c.b);
        // Reduces the result to -1, 0 or 1, since the size of the number is not part of the
        // contract, just its sign.
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
}

// Checks the driver's mode list and the two listing callbacks. In the order check, the comparison
// is multiplied by whether both neighbours have the same bModeX, so a plain mode next to a ModeX
// one gives 0 and passes; like pairs must not be in descending order.
TEST_F(Display, DriverModesFromTheSurfacesService) {
    open(1);
    EXPECT_NE(lpDD, nullptr);
    EXPECT_EQ(DirectDraw_GetObject(), lpDD);
    ASSERT_GT(stdDisplay_numVideoModes, 10);
    // Sorted, every one described; the 320-wide modes are also listed as
    // ModeX modes, after their plain twins.
    for (int i = 1; i < stdDisplay_numVideoModes; i++)
        EXPECT_LE(stdDisplay_VideoModeCompare(&stdDisplay_aVideoModes[i - 1], &stdDisplay_aVideoModes[i]) *
                      (stdDisplay_aVideoModes[i - 1].bModeX == stdDisplay_aVideoModes[i].bModeX),
                  0)
            << i;
    const tVideoMode &m8 = stdDisplay_aVideoModes[modeIndex(640, 480, 8)];
    EXPECT_EQ(m8.rasterInfo.colorInfo.colorMode, STDCOLOR_PAL);
    EXPECT_EQ(m8.rasterInfo.colorInfo.redBPP, 0);
    EXPECT_EQ(m8.rasterInfo.size, 640 * 480);
    // In 5-6-5 the positions add up from the low end: blue at 0, green at 5, red at 5 + 6 = 11.
    // The drop shifts are 8 - 5 = 3 for red and blue and 8 - 6 = 2 for green.
    const tColorInfo &c16 = stdDisplay_aVideoModes[modeIndex(640, 480, 16)].rasterInfo.colorInfo;
    EXPECT_EQ(c16.colorMode, STDCOLOR_RGB);
    EXPECT_EQ(std::vector<int>({c16.redBPP, c16.greenBPP, c16.blueBPP, c16.redPosShift, c16.greenPosShift,
                                c16.bluePosShift, c16.redDropShift, c16.greenDropShift, c16.blueDropShift}),
              std::vector<int>({5, 6, 5, 11, 5, 0, 3, 2, 3}));
    const tVideoMode &m32 = stdDisplay_aVideoModes[modeIndex(640, 480, 32)];
    // Eight bits per channel leave nothing to drop: 8 - 8 = 0.
    EXPECT_EQ(m32.rasterInfo.colorInfo.redDropShift, 0);
    EXPECT_EQ(m32.rasterInfo.pixelPitch, m32.rasterInfo.pitch / 4);
    EXPECT_EQ(stdDisplay_aVideoModes[modeIndex(320, 200, 8)].aspectRatio, 0.75f);
    int modeX = 0;
    // bModeX is 0 or 1, so the sum is the number of ModeX entries.
    for (int i = 0; i < stdDisplay_numVideoModes; i++) modeX += stdDisplay_aVideoModes[i].bModeX;
    EXPECT_EQ(modeX, 4);  // 320x200 and 320x240 at 8 and 16 bits
    EXPECT_TRUE(printed("Creating DDraw device #1.\n"));
    EXPECT_TRUE(printed("Found 640x480x16 RGB Video Mode.\n"));
    EXPECT_TRUE(printed("5:6:5 RGB bit depths.\n"));
    // The mode list keeps 64 modes of a longer listing.
    portSurfaceDesc desc{};
    desc.width = 640, desc.height = 480, desc.pitch = 640;
    desc.pixelFormat.flags = DDPF_PALETTEINDEXED8;
    // Pretends that 60 modes are listed, which leaves room for 4. Those four calls return nonzero
    // and are counted; the fifth returns 0, which ends a listing, and adds nothing.
    stdDisplay_numVideoModes = 60;
    int calls = 0;
    while (calls < 10 && DirectDraw_EnumVideoModesCallback(&desc, nullptr)) calls++;
    EXPECT_EQ(stdDisplay_numVideoModes, 64);
    EXPECT_EQ(calls, 4);
    // The ModeX listing passes over modes that are not 320 wide.
    stdDisplay_numVideoModes = 0;
    // Returning 1 keeps the listing going, so a 640-wide mode is skipped without cutting off the
    // modes after it.
    EXPECT_EQ(DirectDraw_EnumModeXVideoModesCallback(&desc, nullptr), 1);
    EXPECT_EQ(stdDisplay_numVideoModes, 0);
}

// A failed open must undo itself: the open flag stays 0 and lpDD is null again. The armed failure
// strikes once, so the second open of each round, under the same Startup, shows that nothing was
// left in the way.
TEST_F(Display, DriverStartFailuresLeaveTheDisplayUsable) {
    struct Case {
        portDDCall call;
        const char *log;
    } cases[] = {
        {PORT_DD_CALL_CREATE, "Error DDERR_GENERIC when creating DirectDraw object.\n"},
        {PORT_DD_CALL_SETCOOPERATIVELEVEL, "Error DDERR_GENERIC when setting coop level.\n"},
        {PORT_DD_CALL_ENUMDISPLAYMODES, "Error DDERR_GENERIC when enumerating video modes.\n"},
    };
    ASSERT_EQ(stdDisplay_Startup(), 1);
    for (const Case &c : cases) {
        prints.clear();
        portDD_TestFailNext(c.call, DDERR_GENERIC);
        EXPECT_EQ(stdDisplay_Open(1), 0) << c.log;
        EXPECT_TRUE(printed(c.log)) << c.log;
        EXPECT_EQ(stdDisplay_bOpen, 0);
        EXPECT_EQ(lpDD, nullptr);
        ASSERT_EQ(stdDisplay_Open(1), 1) << c.log;
        stdDisplay_Close();
    }
}

// ---- the life cycle ----------------------------------------------------------------------------

TEST_F(Display, WindowDevicePagesShareTheDibSection) {
    open(0);
    const std::vector<uint8_t> pal = rampPalette();
    // Paging is asked for, yet this device reports one draw buffer, because its front and back
    // pages are the same DIB section memory.
    ASSERT_EQ(stdDisplay_SetMode(modeIndex(640, 480, 8), pal.data(), 1), 1);
    EXPECT_EQ(stdDisplay_bModeSet, 1);
    EXPECT_EQ(stdDisplay_numDrawBuffers, 1);
    EXPECT_EQ(stdDisplay_frontBuffer.type, STDDISPLAY_VBUFFER_RAW);
    EXPECT_EQ(stdDisplay_frontBuffer.pPixels, stdDisplay_backBuffer.pPixels);
    // The page points at the caller's palette instead of a copy, so `pal` has to outlive the mode.
    EXPECT_EQ(stdDisplay_frontBuffer.pPalette, pal.data());
    EXPECT_EQ(memcmp(stdDisplay_GetMasterPalette(), pal.data(), 768), 0);
    // Both pages start black, presented once.
    EXPECT_GE(shown.presents, 1);
    EXPECT_EQ(shown.width, 640);
    EXPECT_TRUE(allShown(0));
    paint(7);
    const int before = shown.presents;
    EXPECT_EQ(stdDisplay_Update(), 1);
    EXPECT_EQ(shown.presents, before + 1);
    EXPECT_TRUE(allShown(7));
    // Byte 21 is the red of entry 7, which is 7 in the ramp.
    EXPECT_EQ(shown.rgb[7 * 3], 7);

    stdWin95_DC *display = nullptr, *memory = nullptr;
    stdWin95_DIB *dib = nullptr;
    uint8_t *bits = nullptr;
    // Hands out the device's own contexts, bitmap and pixels, not copies: what is drawn through
    // them lands in the front page.
    EXPECT_EQ(stdDisplay_GetDIBInfo(&display, &memory, &dib, &bits), 1);
    EXPECT_EQ(display, hDisplayDC);
    EXPECT_EQ(memory, dibWindowDC);
    EXPECT_NE(dib, nullptr);
    EXPECT_EQ(bits, stdDisplay_frontBuffer.pPixels);
    int l, t, r, b;
    stdDisplay_GetRect(&l, &t, &r, &b);
    EXPECT_EQ(std::vector<int>({l, t, r, b}), std::vector<int>({0, 0, 640, 480}));

    // A second mode clears the first.
    ASSERT_EQ(stdDisplay_SetMode(modeIndex(640, 480, 16, 6), pal.data(), 0), 1);
    // The depth has changed without a ClearMode call in between, so SetMode itself replaces a mode
    // that is already set.
    EXPECT_EQ(stdDisplay_frontBuffer.rasterInfo.colorInfo.bpp, 16);
    stdDisplay_ClearMode();
    EXPECT_EQ(stdDisplay_bModeSet, 0);
    EXPECT_EQ(hDisplayDC, nullptr);
    EXPECT_EQ(stdDisplay_frontBuffer.pPixels, nullptr);
    // Updating without a mode is refused with 0 and touches no page.
    EXPECT_EQ(stdDisplay_Update(), 0);  // no pages
    stdDisplay_Close();
    EXPECT_TRUE(printed("stdDisplay closed.\n"));
    stdDisplay_Shutdown();
    EXPECT_TRUE(assertions.empty());
}

TEST_F(Display, DriverPagesFlipOrShareTheScreen) {
    open(1);
    const std::vector<uint8_t> pal = rampPalette();
    // Paged comes first and unpaged second, with no ClearMode between them, so the second round
    // also covers going from two surfaces to one.
    for (int paged : {1, 0}) {
        prints.clear();
        ASSERT_EQ(stdDisplay_SetMode(modeIndex(640, 480, 8), pal.data(), paged), 1) << paged;
        EXPECT_EQ(stdDisplay_bPaged, paged);
        EXPECT_EQ(stdDisplay_numDrawBuffers, paged ? 2 : 1);
        EXPECT_EQ(stdDisplay_frontBuffer.type, STDDISPLAY_VBUFFER_DDRAW);
        EXPECT_EQ(pFrontInfo, &stdDisplay_frontBuffer.surface);
        EXPECT_EQ(pBackInfo, &stdDisplay_backBuffer.surface);
        // Compares two truth values: with paging the surfaces must differ, without it both pages
        // must name the same surface.
        EXPECT_EQ(stdDisplay_frontBuffer.surface.lpDDSurface == stdDisplay_backBuffer.surface.lpDDSurface, !paged);
        EXPECT_NE(stdDisplay_frontBuffer.surface.lpDDPalette, nullptr);
        // The palette belongs to the surface on the screen. A separate back page has none; a
        // shared one shows the front's palette because it is the same surface.
        EXPECT_EQ(stdDisplay_backBuffer.surface.lpDDPalette, paged ? nullptr : stdDisplay_frontBuffer.surface.lpDDPalette);
        EXPECT_TRUE(printed("Set video mode 640 480 8.\n"));
        EXPECT_TRUE(printed("Primary buffer in VIDEO memory.\n"));
        EXPECT_TRUE(printed(paged ? "Total draw buffers = 2.\n" : "Total draw buffers = 1.\n"));
        EXPECT_TRUE(allShown(0));
        EXPECT_EQ(memcmp(shown.rgb, pal.data(), 768), 0);

        paint(9);
        // With paging the drawing shows at the flip; without, at once.
        EXPECT_EQ(allShown(9), !paged);
        EXPECT_EQ(stdDisplay_Update(), 1);
        EXPECT_TRUE(allShown(9));
        stdDisplay_UpdateWait();
        stdDisplay_WaitVBlank();
    }
    // A lost screen is restored by the next flip.
    ASSERT_EQ(stdDisplay_SetMode(modeIndex(640, 480, 16), pal.data(), 1), 1);
    // The lost surface is restored inside Update, so the caller sees plain success and need not
    // restore it.
    portSurface_TestLose(pFrontInfo->lpDDSurface);
    EXPECT_EQ(stdDisplay_Update(), 1);
    // A surface that reports busy for a while doesn't make the update fail either; compare the
    // generic error below, which does.
    portSurface_TestBusy(pFrontInfo->lpDDSurface, 3);
    EXPECT_EQ(stdDisplay_Update(), 1);
    portDD_TestFailNext(PORT_DD_CALL_FLIP, DDERR_GENERIC);
    EXPECT_EQ(stdDisplay_Update(), 0);
    EXPECT_TRUE(printed("Error DDERR_GENERIC when flipping the page.\n"));
    stdDisplay_Close();
    stdDisplay_Shutdown();
    EXPECT_TRUE(assertions.empty());
}

// Each case stops SetMode at a later step, so the steps before it have to be undone. The palette
// arguments are null, which SetMode accepts even for an 8-bit mode.
TEST_F(Display, FailedModeLeavesTheDisplayOpen) {
    open(1);
    struct Case {
        portDDCall call;
        int paged;
        const char *log;
    } cases[] = {
        {PORT_DD_CALL_SETCOOPERATIVELEVEL, 1, "Error DDERR_GENERIC when setting cooperative level.\n"},
        {PORT_DD_CALL_SETDISPLAYMODE, 1, "Error DDERR_GENERIC when setting video mode.\n"},
        {PORT_DD_CALL_CREATESURFACE, 1, "Error DDERR_GENERIC when creating the DirectDraw primary surface.\n"},
        {PORT_DD_CALL_GETATTACHEDSURFACE, 1, "Error DDERR_GENERIC when creating the DirectDraw backbuffer surface.\n"},
        {PORT_DD_CALL_CREATEPALETTE, 0, "Error DDERR_GENERIC when creating the DirectDraw palette.\n"},
        {PORT_DD_CALL_SETPALETTE, 1, "Error DDERR_GENERIC when setting the DirectDraw palette.\n"},
    };
    // Looked up once, since the mode list survives failed and cleared modes while the device stays
    // open.
    const int mode = modeIndex(640, 480, 8);
    for (const Case &c : cases) {
        prints.clear();
        portDD_TestFailNext(c.call, DDERR_GENERIC);
        EXPECT_EQ(stdDisplay_SetMode(mode, nullptr, c.paged), 0) << c.log;
        EXPECT_TRUE(printed(c.log)) << c.log;
        EXPECT_EQ(stdDisplay_bModeSet, 0);
        EXPECT_EQ(pFrontInfo, nullptr);
        EXPECT_EQ(stdDisplay_bOpen, 1);
        // The screen went back to the desktop: another program may take it.
        portDDraw *other = nullptr;
        ASSERT_EQ(portDD_Create(nullptr, &other), DD_OK);
        // The exclusive level can be held by one object at a time, so this succeeds only if the
        // failed SetMode gave it up.
        EXPECT_EQ(portDD_SetCooperativeLevel(other, window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK) << c.log;
        // The second object must drop the exclusive level before its release, so that the display
        // can take the screen again in the retry below.
        portDD_SetCooperativeLevel(other, window, DDSCL_NORMAL);
        portDD_Release(other);
        ASSERT_EQ(stdDisplay_SetMode(mode, nullptr, c.paged), 1) << c.log;
        stdDisplay_ClearMode();
    }
    // Indices outside the list.
    EXPECT_EQ(stdDisplay_SetMode(-1, nullptr, 1), 0);
    // Valid indices run from 0 to the count minus 1, so the count itself is refused.
    EXPECT_EQ(stdDisplay_SetMode(stdDisplay_numVideoModes, nullptr, 1), 0);
}

TEST_F(Display, PauseGivesTheScreenBack) {
    open(1);
    ASSERT_EQ(stdDisplay_SetMode(modeIndex(640, 480, 16), nullptr, 1), 1);
    EXPECT_TRUE(portWindow_IsFullscreen(window));
    paint(5);
    stdDisplay_Update();
    stdDisplay_Pause();
    EXPECT_FALSE(portWindow_IsFullscreen(window));
    // Pausing leaves full screen but keeps the mode, its pages and the open device, which is what
    // lets Resume go on without a new SetMode.
    EXPECT_EQ(stdDisplay_bModeSet, 1);
    // Nothing shows while paused.
    const int before = shown.presents;
    // The page can still be locked and drawn on during a pause; paint checks the lock. The update
    // that follows presents nothing.
    paint(6);
    stdDisplay_Update();
    EXPECT_EQ(shown.presents, before);
    stdDisplay_Resume();
    EXPECT_TRUE(portWindow_IsFullscreen(window));
    // Resume presents by itself, before the test draws or updates again.
    EXPECT_GT(shown.presents, before);
    paint(8);
    EXPECT_EQ(stdDisplay_Update(), 1);
    EXPECT_TRUE(allShown(8));
    // Failures are reported.
    portDD_TestFailNext(PORT_DD_CALL_SETCOOPERATIVELEVEL, DDERR_GENERIC);
    // Pause makes two driver calls that can fail, giving up the coop level and flipping to the GDI
    // surface. Each is failed in a pause of its own, so each message is seen separately.
    stdDisplay_Pause();
    EXPECT_TRUE(printed("Error DDERR_GENERIC when restoring coop level.\n"));
    portDD_TestFailNext(PORT_DD_CALL_FLIPTOGDISURFACE, DDERR_GENERIC);
    stdDisplay_Pause();
    EXPECT_TRUE(printed("Error DDERR_GENERIC when flipping to GDI surface.\n"));
    portDD_TestFailNext(PORT_DD_CALL_SETCOOPERATIVELEVEL, DDERR_GENERIC);
    stdDisplay_Resume();
    EXPECT_TRUE(printed("Error DDERR_GENERIC when setting cooperative level.\n"));
    // This resume has no armed failure and takes the screen back after the failed one, so Close is
    // tested from full screen.
    stdDisplay_Resume();
    stdDisplay_Close();
    EXPECT_FALSE(portWindow_IsFullscreen(window));
    stdDisplay_Shutdown();
}

// Rows of the last present holding a pixel of `value`, and the first column.
void textExtent(uint8_t value, int *rows, int *firstX, int *firstY) {
    *rows = 0, *firstX = shown.width, *firstY = -1;
    // Works on one byte per pixel, so it suits 8-bit modes alone. If nothing matches, the results
    // stay at 0 rows, firstX at the width and firstY at -1, which the callers' range checks
    // reject.
    for (int y = 0; y < shown.height; y++) {
        bool any = false;
        for (int x = 0; x < shown.width; x++)
            if (shown.pixels[size_t(y) * shown.width + x] == value) {
                any = true;
                *firstX = std::min(*firstX, x);
            }
        // Set by the first matching row alone. `any` then adds 0 or 1 to the row count, however
        // many pixels matched.
        if (any && *firstY < 0) *firstY = y;
        *rows += any;
    }
}

TEST_F(Display, TextInTheModesFontAndColour) {
    // Entry 200 is yellow, every other one grey.
    std::vector<uint8_t> pal = rampPalette();
    // Entry 200 starts at byte 200 * 3 = 600. Changing it from grey to yellow makes it the one
    // strong colour in the palette, and textExtent(200) below shows that the text is drawn with
    // this entry.
    pal[600] = 255, pal[601] = 255, pal[602] = 0;
    for (int device : {0, 1}) {
        open(device);
        int heights[2] = {};
        // Both sizes run on the same open device, so the font has to follow each new mode: 320
        // wide gets the small one, 640 wide the large one.
        for (int large : {0, 1}) {
            const int mode = large ? modeIndex(640, 480, 8) : modeIndex(320, 200, 8);
            ASSERT_EQ(stdDisplay_SetMode(mode, pal.data(), 1), 1);
            ASSERT_EQ(stdDisplay_TextOut("Hello, world", 40, 30), 1);
            ASSERT_EQ(stdDisplay_Update(), 1);
            int x, y;
            // The first column may lie up to 3 pixels right of the requested x, because a glyph
            // can have blank columns at its left edge. The first row must fall within one font
            // height of the requested y.
            textExtent(200, &heights[large], &x, &y);
            EXPECT_GE(x, 40) << device << large;
            EXPECT_LT(x, 44) << device << large;
            EXPECT_GE(y, 30) << device << large;
            EXPECT_LT(y, 30 + (large ? 24 : 12)) << device << large;
        }
        // 12 pixels high below 640 pixels of width, 24 from there.
        EXPECT_GT(heights[0], 5) << device;
        // The rows holding text can be fewer than the font height, as no letter need fill it, but
        // not more. The large text must be over 5 rows taller than the small one, which shows that
        // the font really changed.
        EXPECT_LE(heights[0], 12) << device;
        EXPECT_GT(heights[1], heights[0] + 5) << device;
        EXPECT_LE(heights[1], 24) << device;
        EXPECT_EQ(stdDisplay_TextOut(nullptr, 0, 0), 0);
        // Text needs a page to draw on: after this the call is refused with 0, though the device
        // is still open.
        stdDisplay_ClearMode();
        EXPECT_EQ(stdDisplay_TextOut("late", 0, 0), 0);
        stdDisplay_Close();
        stdDisplay_Shutdown();
    }
}

// ---- calls in the wrong state ------------------------------------------------------------------

TEST_F(Display, CallsInTheWrongState) {
    // Before start-up: the assertion, and nothing opens.
    EXPECT_EQ(stdDisplay_Open(0), 0);
    // The fixture records assertions instead of stopping, so the call goes on to return 0 and the
    // test can compare the asserted text.
    EXPECT_EQ(assertions, std::vector<std::string>({"stdDisplay_bStartup == 1"}));
    // Cleared so that the second comparison, after the double start, sees just the new assertion.
    assertions.clear();
    ASSERT_EQ(stdDisplay_Startup(), 1);
    // Set mode and update before open.
    EXPECT_EQ(stdDisplay_SetMode(0, nullptr, 1), 0);
    EXPECT_EQ(stdDisplay_Update(), 0);
    // Index equal to the device count: 0 without a message.
    prints.clear();
    // Indices outside 0 to the count minus 1 are refused silently, unlike a second open, which
    // prints a warning.
    EXPECT_EQ(stdDisplay_Open(stdDisplay_numDevices), 0);
    EXPECT_EQ(stdDisplay_Open(-1), 0);
    EXPECT_TRUE(prints.empty());
    ASSERT_EQ(stdDisplay_Open(0), 1);
    // The second open is refused and leaves the first one working, as the mode set below shows.
    EXPECT_EQ(stdDisplay_Open(0), 0);
    EXPECT_TRUE(printed("Warning: System already open!\n"));
    // Close with a mode set clears it; closing twice warns.
    ASSERT_EQ(stdDisplay_SetMode(0, nullptr, 0), 1);
    stdDisplay_Close();
    EXPECT_EQ(stdDisplay_bModeSet, 0);
    EXPECT_EQ(stdDisplay_bOpen, 0);
    stdDisplay_Close();
    EXPECT_TRUE(printed("Warning: System already closed!\n"));
    EXPECT_EQ(stdDisplay_SetMode(0, nullptr, 0), 0);  // the mode list stays, the device is closed
    // Started twice: the assertion.
    stdDisplay_Startup();
    // A second Startup records its assertion, and the display can still open a device and set a
    // mode afterwards.
    EXPECT_EQ(assertions, std::vector<std::string>({"stdDisplay_bStartup == 0"}));
    // Still usable.
    ASSERT_EQ(stdDisplay_Open(1), 1);
    ASSERT_EQ(stdDisplay_SetMode(0, nullptr, 1), 1);
    stdDisplay_Close();
    stdDisplay_Shutdown();
}

TEST_F(Display, ShutdownRestoresTheModeOnlyWhenLeftOpen) {
    open(1);
    ASSERT_EQ(stdDisplay_SetMode(modeIndex(640, 480, 8), nullptr, 1), 1);
    // Closing first means Shutdown has no mode to restore, so the failure armed next should stay
    // unused.
    stdDisplay_Close();
    portDD_TestFailNext(PORT_DD_CALL_RESTOREDISPLAYMODE, DDERR_GENERIC);
    stdDisplay_Shutdown();
    EXPECT_FALSE(printed("when restoring the video mode"));
    // Takes back the unused failure, so that the second half starts from a known state before
    // arming its own.
    portDD_TestFailNext(PORT_DD_CALL_RESTOREDISPLAYMODE, 0);

    open(1);
    portDD_TestFailNext(PORT_DD_CALL_RESTOREDISPLAYMODE, DDERR_GENERIC);
    stdDisplay_Shutdown();
    EXPECT_TRUE(printed("Error DDERR_GENERIC when restoring the video mode.\n"));
    // The device stays open until it is closed.
    EXPECT_EQ(stdDisplay_bOpen, 1);
}

TEST_F(Display, CriticalExitFromEveryState) {
    // The states are in order of progress, so the >= tests below run each step up to the wanted
    // one: kOpen starts and opens but sets no mode.
    enum { kStopped, kStarted, kOpen, kModeSet };
    for (int device : {0, 1}) {
        for (int state : {kStopped, kStarted, kOpen, kModeSet}) {
            prints.clear();
            if (state >= kStarted) { ASSERT_EQ(stdDisplay_Startup(), 1); }
            if (state >= kOpen) { ASSERT_EQ(stdDisplay_Open(device), 1); }
            if (state >= kModeSet) { ASSERT_EQ(stdDisplay_SetMode(0, nullptr, 1), 1); }
            stdDisplay_CriticalExit();
            // The flags are 0 or 1, so a sum of 0 means that all three are clear. This holds for
            // kStopped too, where there was nothing to stop.
            EXPECT_EQ(stdDisplay_bModeSet + stdDisplay_bOpen + stdDisplay_bStartup, 0) << device << state;
            EXPECT_EQ(lpDD, nullptr);
            EXPECT_TRUE(printed("stdDisplay Critical exit complete.\n"));
            EXPECT_FALSE(portWindow_IsFullscreen(window));
        }
    }
    EXPECT_TRUE(assertions.empty());
}

// ---- the SDL back end under Xvfb -------------------------------------------------------------------

// Runs display_devices_show with `device` ("window" or "fullscreen") on a
// 640 x 480 virtual screen and reads the screenshot.
bool screenOf(const char *device, std::vector<uint8_t> *screen, std::string *log) {
    using namespace xvfbscreen;
    std::string out;
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a string literal.
    char dir[] = "/tmp/kwint_display_XXXXXX";
    if (!mkdtemp(dir)) return false;
    const std::string base = dir, flag = base + "/shown", png = base + "/screen.png", ppm = base + "/screen.ppm";
    const std::string childLog = base + "/child.log";
    // The directory holding display_devices_show comes from the environment; without it the
    // function fails and the test reports it.
    const char *bin = getenv("KWINT_BINARY_DIR");
    if (!bin) return false;
    const std::string script =
        showerScript(std::string(bin) + "/display_devices_show " + flag + " " + device, flag, png, childLog);
    // The script is passed to sh inside single quotes, so neither it nor the paths in it may
    // contain one.
    const int rc = run("xvfb-run -a -s '-screen 0 640x480x24' sh -c '" + script + "'", &out);
    // Read before the checks and before the directory is removed, so a failed run still has the
    // child's output to show.
    run("cat " + childLog, log);
    int w = 0, h = 0;
    // Evaluated from left to right: the screenshot is converted only after a successful run and
    // read only after a successful conversion. The size check comes last, because the pixel
    // indexing in the test relies on it.
    const bool ok = rc == 0 && run("convert " + png + " " + ppm, &out) == 0 && readPpm(ppm, &w, &h, screen) &&
                    w == displaypicture::kWidth && h == displaypicture::kHeight;
    *log += out;
    // The picture is already in memory, and `out` has been added to the log, so both the files and
    // the string can go.
    run("rm -rf " + base, &out);
    return ok;
}

TEST(DisplayScreen, BarsAndTextOnBothDevicesUnderXvfb) {
    using namespace displaypicture;
    std::string out;
    // Missing tools skip the test instead of failing it, since xvfb-run, import and convert are
    // programs outside the build.
    if (xvfbscreen::run("command -v xvfb-run && command -v import && command -v convert", &out) != 0)
        GTEST_SKIP() << "xvfb-run or ImageMagick is missing";
    for (const char *device : {"window", "fullscreen"}) {
        std::vector<uint8_t> screen;
        std::string log;
        ASSERT_TRUE(screenOf(device, &screen, &log)) << device << "\n" << log;
        // Three bytes per pixel, rows packed. The size was checked in screenOf, so coordinates
        // inside kWidth by kHeight stay within the vector.
        auto at = [&](int x, int y) { return &screen[(size_t(y) * kWidth + size_t(x)) * 3]; };
        // Allows each channel to be off by 8, so small colour differences from scaling up lower
        // bit depths or converting the screenshot don't count as errors.
        auto near = [](const uint8_t *p, const Color &c) {
            return std::abs(p[0] - c.r) <= 8 && std::abs(p[1] - c.g) <= 8 && std::abs(p[2] - c.b) <= 8;
        };
        // The bars, away from their edges.
        long wrong = 0;
        // Every third pixel in both directions is enough for flat bars and keeps the check short.
        for (int y = 0; y < kBarsHeight; y += 3)
            for (int x = 0; x < kWidth; x += 3) {
                // Leaves out two columns on either side of each bar, where neighbouring colours
                // meet.
                if (x % kBarWidth < 2 || x % kBarWidth >= kBarWidth - 2) continue;
                // `wrong` counts each bad pixel, but only the first five are printed, so a wholly
                // wrong screen doesn't flood the output.
                if (!near(at(x, y), kBars[x / kBarWidth]) && wrong++ < 5)
                    ADD_FAILURE() << device << " (" << x << "," << y << "): " << int(at(x, y)[0]) << ","
                                  << int(at(x, y)[1]) << "," << int(at(x, y)[2]);
            }
        EXPECT_EQ(wrong, 0) << device << "\n" << log;
        // Yellow text inside its box, black everywhere else below the bars.
        long text = 0, stray = 0;
        const Color yellow{255, 255, 0}, black{0, 0, 0};
        // Here each pixel is checked, since one stray dot counts. Inside the box, pixels that
        // aren't yellow are ignored, because they are the background between the letters.
        for (int y = kBarsHeight; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++) {
                const bool inBox = x >= kTextX && x < kTextRight && y >= kTextY && y < kTextBottom;
                if (inBox && near(at(x, y), yellow)) text++;
                if (!inBox && !near(at(x, y), black)) stray++;
            }
        // Asks for a fair number of yellow pixels rather than an exact one, so the test doesn't
        // depend on the exact shape of the letters.
        EXPECT_GT(text, 200) << device << "\n" << log;
        EXPECT_EQ(stray, 0) << device << "\n" << log;
    }
}

}  // namespace
