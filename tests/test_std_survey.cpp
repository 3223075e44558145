// The display survey on the headless back end: the window device and the
// headless DirectDraw device with their modes and 3D devices, nothing left
// open or running afterwards, and a failure at each step reported with its
// message, with everything freed and the layers stopped.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "port/surface.h"
#include "port/window.h"
#include "std/General/stdDisplayEnv.h"
#include "std/System/std3D.h"
#include "std/System/stdDisplay.h"
#include "std/System/stdWin95.h"
#include "tests/image_fixtures.h"

namespace {

using namespace imagetest;

struct Survey : StdTest {
    Survey() : StdTest("/tmp/test_std_survey_XXXXXX", Asserts::kRecordNoneAllowed, true) {}

    portWindow *window = nullptr;

    // DirectDraw devices take the screen through the application's window.
    void SetUp() override {
        StdTest::SetUp();
        window = portWindow_Create("survey", 640, 480, false);
        ASSERT_NE(window, nullptr);
        stdWin95_SetWindowHandle(window);
    }
    void TearDown() override {
        for (int c = 0; c < PORT_DD_CALL_COUNT; c++) portDD_TestFailNext(portDDCall(c), DD_OK);
        stdWin95_SetWindowHandle(nullptr);
        portWindow_Destroy(window);
        StdTest::TearDown();
    }

    // Nothing is open or running once a survey has returned.
    void expectAllStopped() {
        EXPECT_EQ(stdDisplay_bOpen, 0);
        EXPECT_EQ(lpDD, nullptr);
        EXPECT_EQ(std3D_IsStarted(), 0);
    }
};

TEST_F(Survey, ListsEveryDeviceWithItsModesAnd3DDevices) {
    tDisplayEnvironment *env = stdBuildDisplayEnvironment();
    ASSERT_NE(env, nullptr);
    expectAllStopped();
    ASSERT_EQ(env->numDevices, stdDisplay_numDevices);
    ASSERT_EQ(env->numDevices, 2);  // the window device and the headless display
    ASSERT_NE(env->aDevices, nullptr);

    const tDeviceDetails &window = env->aDevices[0];
    EXPECT_STREQ(window.displayDevice.driverName, "Window Display Device");
    EXPECT_EQ(window.displayDevice.videoDevice.bFullScreen, 0);
    EXPECT_EQ(window.numVideoModes, 10);
    ASSERT_NE(window.aVideoModes, nullptr);
    EXPECT_EQ(window.num3DDevices, 0);  // not a full-screen device
    EXPECT_EQ(window.a3DDevices, nullptr);

    const tDeviceDetails &headless = env->aDevices[1];
    EXPECT_EQ(memcmp(&headless.displayDevice, &stdDisplay_aDisplayDevices[1], sizeof(tDisplayDevice)), 0);
    EXPECT_EQ(headless.displayDevice.videoDevice.bFullScreen, 1);
    EXPECT_GT(headless.numVideoModes, 0);
    ASSERT_NE(headless.aVideoModes, nullptr);
    // The copy is the device's list as the display layer left it at close.
    EXPECT_EQ(headless.numVideoModes, stdDisplay_numVideoModes);
    EXPECT_EQ(memcmp(headless.aVideoModes, stdDisplay_aVideoModes, sizeof(tVideoMode) * size_t(headless.numVideoModes)),
              0);
    ASSERT_EQ(headless.num3DDevices, 1);
    ASSERT_NE(headless.a3DDevices, nullptr);
    EXPECT_STREQ(headless.a3DDevices[0].deviceName, "software");
    EXPECT_EQ(headless.a3DDevices[0].bSoftware, 1);
    stdFreeDisplayEnvironment(env);

    // The layers were stopped: a second survey starts them again.
    env = stdBuildDisplayEnvironment();
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->numDevices, 2);
    stdFreeDisplayEnvironment(env);
    expectAllStopped();
}

TEST_F(Survey, AFailedStepReportsFreesAndStopsEverything) {
    struct Case {
        portDDCall call;
        const char *message;
    } cases[] = {
        {PORT_DD_CALL_ENUMERATE, "Error starting stdDisplay system.\n"},
        {PORT_DD_CALL_ENUMDISPLAYMODES, "Error opening stdDisplay device.\n"},
        {PORT_DD_CALL_ENUMERATE3D, "Error starting std3D system.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        prints.clear();
        portDD_TestFailNext(c.call, DDERR_GENERIC);
        EXPECT_EQ(stdBuildDisplayEnvironment(), nullptr);
        EXPECT_TRUE(printed(c.message));
        expectAllStopped();
        // Every block the survey made is freed (the fixture checks at the
        // end too), and the layers start again.
        tDisplayEnvironment *env = stdBuildDisplayEnvironment();
        ASSERT_NE(env, nullptr);
        stdFreeDisplayEnvironment(env);
    }
}

TEST_F(Survey, FreeingNothingIsHarmless) { stdFreeDisplayEnvironment(nullptr); }

}  // namespace
