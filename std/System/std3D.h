// The 3D layer of the std library, as far as the display survey uses it:
// start-up on the open DirectDraw display device, the list of the 3D
// devices (renderers) that can draw for it, and shutdown.
//
// The device records keep the fixed size of 556 bytes that the survey
// copies whole; what is not known about a renderer is zero.
#pragma once
#include <cstddef>
#include <cstdint>

// One 3D device.
struct t3DDevice {
    char deviceName[128];      // the renderer's name, NUL-terminated
    char deviceDesc[128];      // "Hardware accelerated renderer" or "Software renderer"
    int32_t bHAL;              // 1 when drawn by the graphics hardware
    int32_t bSoftware;         // 1 when drawn by the processor
    int32_t bRenderTarget;     // 1 when it can draw into textures
    int32_t bVSync;            // 1 when presents can wait for the vertical blank
    int32_t maxTextureWidth;   // the largest texture, 0 when not known
    int32_t maxTextureHeight;
    uint8_t reserved[276];     // zero
};
static_assert(sizeof(t3DDevice) == 556);

// The most devices listed; further ones are dropped.
constexpr int std3D_kMaxDevices = 16;

// The devices found by the last successful start-up (cleared by every start-up).
extern int std3D_numDevices;
extern t3DDevice std3D_aDevices[std3D_kMaxDevices];

// Starts the layer on the surfaces-service object of the open DirectDraw
// device (lpDD) and lists its 3D devices: 1 when the display is open on a
// DirectDraw device and at least one 3D device was found, else 0 after a
// message with nothing left started. Starting twice is reported as the
// assertion "std3D_bStartup == 0".
int std3D_Startup(void);
// Releases what the start-up obtained. Stopping while stopped is reported
// as the assertion "std3D_bStartup == 1".
void std3D_Shutdown(void);
// 1 while the layer is started.
int std3D_IsStarted(void);
