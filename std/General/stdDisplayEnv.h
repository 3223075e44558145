// The display survey: one pass over every display device, copying its
// description, its video modes and, for a full-screen device, the 3D
// devices that can draw on it. The survey starts and stops the display
// layer (and the 3D layer) itself and leaves no device open.
#pragma once
#include <cstdint>

#include "std/System/std3D.h"
#include "std/System/stdDisplay.h"

// One display device as the survey found it.
struct tDeviceDetails {
    tDisplayDevice displayDevice;  // copy of the device's record
    int32_t numVideoModes;         // video modes of the device
    tVideoMode *aVideoModes;       // copy of them, or null
    int32_t num3DDevices;          // 3D devices found while the device was open
    t3DDevice *a3DDevices;         // copy of the 3D layer's records, or null
};

// The result of the survey.
struct tDisplayEnvironment {
    int32_t numDevices;        // display devices
    tDeviceDetails *aDevices;  // one per device, or null
};

// Surveys the devices: a new environment (tracked memory, the caller's until
// stdFreeDisplayEnvironment), or null after a message through errorPrint:
// "Error starting stdDisplay system.\n", "Error opening stdDisplay
// device.\n", "Error starting std3D system.\n". On a failure the open device
// is closed, the layers are stopped and everything made so far is freed.
// With no display device the environment has 0 devices and a null array.
tDisplayEnvironment *stdBuildDisplayEnvironment(void);
// Frees the environment and all its arrays; null is ignored.
void stdFreeDisplayEnvironment(tDisplayEnvironment *pEnv);
