// The 3D layer's start-up and device list over the port's 3D renderers.
#include "std/System/std3D.h"

#include <cstring>

#include "port/surface.h"
#include "std/General/std.h"
#include "std/System/stdDisplay.h"
#include "std/System/stdPlatform.h"

// Lists the renderers that can draw for the open display device and keeps them in a fixed table
// until the next start-up. std3D_Startup clears the table, checks the display, then passes
// listDevice to portDD_Enumerate3D as the callback that fills the records. The started flag is set
// only once at least one record is there. Shutdown drops that flag alone, so the count and the
// records stay readable after it.
int std3D_numDevices = 0;
t3DDevice std3D_aDevices[std3D_kMaxDevices];

namespace {

// The layer holds nothing of the display object: the renderers are listed
// once at start-up and the display device keeps lpDD until it closes.
int std3D_bStartup = 0;

tHostServices *services() { return stdplatform_Services(); }

void failAssert(const char *expression, int line) {
    tHostServices *hs = services();
    if (hs->assertFail) hs->assertFail(expression, __FILE__, line);
}

#define D3D_STATUS(...) stdPrintf(services()->statusPrint, __FILE__, __LINE__, __VA_ARGS__)
#define D3D_ERROR(...) stdPrintf(services()->errorPrint, __FILE__, __LINE__, __VA_ARGS__)

// Cuts the text to size - 1 bytes so that the terminator fits; null text becomes an empty string.
// `size` must be at least 1.
void copyText(char *dest, size_t size, const char *text) {
    if (!text) text = "";
    const size_t n = strnlen(text, size - 1);
    memcpy(dest, text, n);
    dest[n] = '\0';
}

// Records one renderer; stops the listing once the table is full.
int listDevice(const port3DDevice *device, void *) {
    if (std3D_numDevices >= std3D_kMaxDevices) return 0;
    t3DDevice &d = std3D_aDevices[std3D_numDevices];
    // Clears the whole record first, so the reserved bytes and those behind each string are zero
    // when it is copied whole.
    memset(&d, 0, sizeof d);
    copyText(d.deviceName, sizeof d.deviceName, device->name);
    copyText(d.deviceDesc, sizeof d.deviceDesc,
             device->accelerated ? "Hardware accelerated renderer" : "Software renderer");
    d.bHAL = device->accelerated ? 1 : 0;
    d.bSoftware = device->software ? 1 : 0;
    d.bRenderTarget = device->renderTarget ? 1 : 0;
    d.bVSync = device->vsync ? 1 : 0;
    d.maxTextureWidth = device->maxTextureWidth > 0 ? device->maxTextureWidth : 0;
    d.maxTextureHeight = device->maxTextureHeight > 0 ? device->maxTextureHeight : 0;
    D3D_STATUS("Found 3D device #%d: %s [%s], max texture %dx%d\n", std3D_numDevices, d.deviceName, d.deviceDesc,
               int(d.maxTextureWidth), int(d.maxTextureHeight));
    std3D_numDevices++;
    return 1;
}

}  // namespace

int std3D_Startup(void) {
    if (std3D_bStartup) {
        failAssert("std3D_bStartup == 0", __LINE__);
        return 0;
    }
    // Done before the display check, so a failed start does not leave an earlier list behind.
    std3D_numDevices = 0;
    memset(std3D_aDevices, 0, sizeof std3D_aDevices);
    if (!stdDisplay_IsDDrawDevice() || !lpDD) {
        D3D_ERROR("Error: std3D needs an open DirectDraw display device.\n");
        return 0;
    }
    D3D_STATUS("Enumerating 3D devices.\n");
    const int32_t result = portDD_Enumerate3D(lpDD, listDevice, nullptr);
    if (result != DD_OK) {
        D3D_ERROR("Error %s when enumerating 3D devices.\n", stdGetReturnString(result, ddReturns, ddReturns_count));
        // Some renderers may already be recorded when the enumeration fails; a count of 0 hides
        // them.
        std3D_numDevices = 0;
        return 0;
    }
    if (std3D_numDevices == 0) {
        D3D_ERROR("Error: No 3D devices found.\n");
        return 0;
    }
    std3D_bStartup = 1;
    D3D_STATUS("Found %d 3D Devices.\n", std3D_numDevices);
    D3D_STATUS("System initialized.\n");
    return 1;
}

void std3D_Shutdown(void) {
    if (!std3D_bStartup) {
        failAssert("std3D_bStartup == 1", __LINE__);
        return;
    }
    std3D_bStartup = 0;
    D3D_STATUS("System shutdown.\n");
}

int std3D_IsStarted(void) { return std3D_bStartup; }
