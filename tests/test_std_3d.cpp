// The 3D layer's start-up and device list: it starts only on an open
// DirectDraw display device with at least one renderer, its records are
// filled from the port's renderers and zero beyond, a failed listing leaves
// nothing started, and the start and stop assertions. Also the port's
// renderer listing on both back ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "port/port.h"
#include "port/surface.h"
#include "std/System/std3D.h"
#include "std/System/stdDisplay.h"
#include "tests/image_fixtures.h"

namespace {

using namespace imagetest;

struct ThreeD : StdTest {
    ThreeD() : StdTest("/tmp/test_std_3d_XXXXXX", Asserts::kRecord, true) {}

    tDisplayDevice device{};

    // Stands in for an open display device of the given kind, as the
    // display layer leaves it after opening one.
    void openDevice(int deviceType) {
        device.videoDevice.deviceType = deviceType;
        device.videoDevice.bFullScreen = deviceType == STDDISPLAY_DEVICE_DDRAW;
        if (deviceType == STDDISPLAY_DEVICE_DDRAW) {
            ASSERT_EQ(portDD_Create(nullptr, &lpDD), DD_OK);
        }
        stdDisplay_pCurDevice = &device;
        stdDisplay_bOpen = 1;
    }
    void TearDown() override {
        if (std3D_IsStarted()) std3D_Shutdown();
        stdDisplay_bOpen = 0;
        stdDisplay_pCurDevice = nullptr;
        if (lpDD) portDD_Release(lpDD);
        lpDD = nullptr;
        for (int c = 0; c < PORT_DD_CALL_COUNT; c++) portDD_TestFailNext(portDDCall(c), DD_OK);
        StdTest::TearDown();
    }
};

bool allZero(const uint8_t *bytes, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (bytes[i]) return false;
    return true;
}

TEST_F(ThreeD, StartsOnAnOpenDirectDrawDeviceWithItsRenderers) {
    openDevice(STDDISPLAY_DEVICE_DDRAW);
    ASSERT_EQ(std3D_Startup(), 1);
    EXPECT_TRUE(std3D_IsStarted());
    ASSERT_EQ(std3D_numDevices, 1);
    const t3DDevice &d = std3D_aDevices[0];
    EXPECT_STREQ(d.deviceName, "software");
    EXPECT_STREQ(d.deviceDesc, "Software renderer");
    EXPECT_EQ(d.bHAL, 0);
    EXPECT_EQ(d.bSoftware, 1);
    EXPECT_EQ(d.bRenderTarget, 1);
    EXPECT_EQ(d.maxTextureWidth, 16384);
    EXPECT_EQ(d.maxTextureHeight, 16384);
    EXPECT_TRUE(allZero(d.reserved, sizeof d.reserved));
    // The name's and description's bytes after their terminators are zero too.
    EXPECT_TRUE(allZero(reinterpret_cast<const uint8_t *>(d.deviceName) + 9, sizeof d.deviceName - 9));
    EXPECT_TRUE(allZero(reinterpret_cast<const uint8_t *>(&std3D_aDevices[1]), sizeof(t3DDevice)));
    EXPECT_TRUE(printed("System initialized.\n"));
    std3D_Shutdown();
    EXPECT_FALSE(std3D_IsStarted());
    EXPECT_TRUE(printed("System shutdown.\n"));
    EXPECT_TRUE(assertions.empty());
}

TEST_F(ThreeD, RefusesWithoutAnOpenDirectDrawDeviceOrRenderers) {
    struct Case {
        const char *name;
        int deviceType;  // -1: no device open
        portDDCall fail;
        int32_t code;
        const char *message;
    } cases[] = {
        {"nothing open", -1, PORT_DD_CALL_ENUMERATE3D, DD_OK, "Error: std3D needs an open DirectDraw display device.\n"},
        {"window device", STDDISPLAY_DEVICE_DIB, PORT_DD_CALL_ENUMERATE3D, DD_OK,
         "Error: std3D needs an open DirectDraw display device.\n"},
        {"listing fails", STDDISPLAY_DEVICE_DDRAW, PORT_DD_CALL_ENUMERATE3D, DDERR_GENERIC,
         "Error DDERR_GENERIC when enumerating 3D devices.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prints.clear();
        if (c.deviceType >= 0) openDevice(c.deviceType);
        portDD_TestFailNext(c.fail, c.code);
        EXPECT_EQ(std3D_Startup(), 0);
        EXPECT_FALSE(std3D_IsStarted());
        EXPECT_EQ(std3D_numDevices, 0);
        EXPECT_TRUE(printed(c.message));
        EXPECT_FALSE(printed("System initialized.\n"));
        stdDisplay_bOpen = 0;
        stdDisplay_pCurDevice = nullptr;
        if (lpDD) portDD_Release(lpDD);
        lpDD = nullptr;
    }
    EXPECT_TRUE(assertions.empty());
}

TEST_F(ThreeD, StartingTwiceAndStoppingWhileStoppedAreAssertions) {
    openDevice(STDDISPLAY_DEVICE_DDRAW);
    std3D_Shutdown();
    EXPECT_EQ(assertions, std::vector<std::string>{"std3D_bStartup == 1"});
    ASSERT_EQ(std3D_Startup(), 1);
    EXPECT_EQ(std3D_Startup(), 0);
    EXPECT_EQ(assertions, (std::vector<std::string>{"std3D_bStartup == 1", "std3D_bStartup == 0"}));
    EXPECT_TRUE(std3D_IsStarted());  // the first start-up stands
    assertions.clear();
}

// ---- the port's renderer listing -------------------------------------------------------------

int collect(const port3DDevice *device, void *context) {
    static_cast<std::vector<port3DDevice> *>(context)->push_back(*device);
    return 1;
}
int stopAtFirst(const port3DDevice *device, void *context) {
    collect(device, context);
    return 0;
}

TEST_F(ThreeD, PortListingChecksItsArguments) {
    std::vector<port3DDevice> seen;
    EXPECT_EQ(portDD_Enumerate3D(nullptr, collect, &seen), DDERR_INVALIDOBJECT);
    openDevice(STDDISPLAY_DEVICE_DDRAW);
    EXPECT_EQ(portDD_Enumerate3D(lpDD, nullptr, &seen), DDERR_INVALIDPARAMS);
    EXPECT_EQ(portDD_Enumerate3D(lpDD, stopAtFirst, &seen), DD_OK);
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(ThreeD, SdlBackEndListsItsRenderDrivers) {
    const char *headless = getenv("KWINT_HEADLESS");
    if (headless && !strcmp(headless, "1")) GTEST_SKIP() << "the SDL back end is turned off here";
    port_Init(false);
    portDDraw *dd = nullptr;
    if (portDD_Create(nullptr, &dd) != DD_OK) {
        port_Init(true);
        GTEST_SKIP() << "SDL has no video here";
    }
    std::vector<port3DDevice> seen;
    EXPECT_EQ(portDD_Enumerate3D(dd, collect, &seen), DD_OK);
    portDD_Release(dd);
    port_Shutdown();
    port_Init(true);
    // SDL always carries its software renderer.
    bool software = false;
    for (const port3DDevice &d : seen) {
        ASSERT_NE(d.name, nullptr);
        if (!strcmp(d.name, "software")) software = d.software;
    }
    EXPECT_TRUE(software);
    EXPECT_LE(seen.size(), size_t(kPortMax3DDevices));
}

}  // namespace
