// The display survey over the display layer and the 3D layer.
#include "std/General/stdDisplayEnv.h"

#include <algorithm>
#include <cstring>

#include "std/General/std.h"
#include "std/General/stdMemory.h"
#include "std/System/stdPlatform.h"

namespace {

tHostServices *services() { return stdplatform_Services(); }

#define ENV_ERROR(...) stdPrintf(services()->errorPrint, __FILE__, __LINE__, __VA_ARGS__)

// `count` zeroed records of `size` bytes from the tracked allocator, or null
// after a message.
void *allocZeroed(size_t count, size_t size) {
    void *block = stdMemory_Malloc(count * size, __FILE__, __LINE__);
    if (!block) {
        ENV_ERROR("Error: Out of memory for the display environment.\n");
        return nullptr;
    }
    memset(block, 0, count * size);
    return block;
}

// A tracked copy of `count` records, or null after a message.
template <class T>
T *copyOf(const T *records, int count) {
    T *copy = static_cast<T *>(allocZeroed(size_t(count), sizeof(T)));
    if (copy) memcpy(copy, records, size_t(count) * sizeof(T));
    return copy;
}

// Fills the details of the open device: its modes and, for a full-screen
// device with modes, its 3D devices. False after a message; *p3DStarted
// tells whether the 3D layer is left running then.
bool surveyOpenDevice(tDeviceDetails *details, bool *p3DStarted) {
    details->numVideoModes = std::clamp(stdDisplay_numVideoModes, 0, 64);
    if (details->numVideoModes == 0) return true;
    details->aVideoModes = copyOf(stdDisplay_aVideoModes, details->numVideoModes);
    if (!details->aVideoModes) return false;
    if (!details->displayDevice.videoDevice.bFullScreen) return true;

    if (!std3D_Startup()) {
        ENV_ERROR("Error starting std3D system.\n");
        return false;
    }
    *p3DStarted = true;
    details->num3DDevices = std::clamp(std3D_numDevices, 0, std3D_kMaxDevices);
    if (details->num3DDevices > 0) {
        details->a3DDevices = copyOf(std3D_aDevices, details->num3DDevices);
        if (!details->a3DDevices) return false;
    }
    std3D_Shutdown();
    *p3DStarted = false;
    return true;
}

}  // namespace

tDisplayEnvironment *stdBuildDisplayEnvironment(void) {
    auto *env = static_cast<tDisplayEnvironment *>(allocZeroed(1, sizeof(tDisplayEnvironment)));
    if (!env) return nullptr;
    if (!stdDisplay_Startup()) {
        ENV_ERROR("Error starting stdDisplay system.\n");
        // A start-up that fails still leaves the layer started.
        stdDisplay_Shutdown();
        stdFreeDisplayEnvironment(env);
        return nullptr;
    }
    env->numDevices = std::clamp(stdDisplay_numDevices, 0, 16);
    if (env->numDevices == 0) {
        stdDisplay_Shutdown();
        return env;
    }

    bool ok = true;
    bool started3D = false;
    env->aDevices = static_cast<tDeviceDetails *>(allocZeroed(size_t(env->numDevices), sizeof(tDeviceDetails)));
    if (!env->aDevices) ok = false;
    for (int i = 0; ok && i < env->numDevices; i++) {
        tDeviceDetails *details = &env->aDevices[i];
        details->displayDevice = stdDisplay_aDisplayDevices[i];
        if (!stdDisplay_Open(i)) {
            ENV_ERROR("Error opening stdDisplay device.\n");
            ok = false;
            break;
        }
        ok = surveyOpenDevice(details, &started3D);
        if (ok) stdDisplay_Close();
    }
    if (!ok) {
        if (started3D) std3D_Shutdown();
        if (stdDisplay_bOpen) stdDisplay_Close();
        stdDisplay_Shutdown();
        stdFreeDisplayEnvironment(env);
        return nullptr;
    }
    stdDisplay_Shutdown();
    return env;
}

void stdFreeDisplayEnvironment(tDisplayEnvironment *pEnv) {
    if (!pEnv) return;
    if (pEnv->aDevices) {
        for (int i = 0; i < pEnv->numDevices; i++) {
            if (pEnv->aDevices[i].aVideoModes) stdMemory_Free(pEnv->aDevices[i].aVideoModes);
            if (pEnv->aDevices[i].a3DDevices) stdMemory_Free(pEnv->aDevices[i].a3DDevices);
        }
        stdMemory_Free(pEnv->aDevices);
    }
    stdMemory_Free(pEnv);
}
