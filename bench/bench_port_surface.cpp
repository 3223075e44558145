// The SDL back end's present of a 640 x 480 x 16 screen page (SDL's dummy
// video driver: the conversion to the streaming texture and the renderer's
// copy) beside memcpy of the same 614,400 page bytes, and the conversion
// alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "port/driver.h"
#include "port/port.h"
#include "port/surface.h"
#include "port/window.h"

namespace {

constexpr int kW = 640, kH = 480;
constexpr size_t kBytes = size_t(kW) * kH * 2;

void BM_Memcpy(benchmark::State &state) {
    std::vector<uint8_t> src(kBytes), dst(kBytes);
    // 13 is odd, so the bytes run through all 256 values before the pattern repeats.
    for (size_t i = 0; i < kBytes; i++) src[i] = uint8_t(i * 13 + 7);
    for (auto _ : state) {
        memcpy(dst.data(), src.data(), kBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

void BM_ConvertToARGB(benchmark::State &state) {
    std::vector<uint8_t> src(kBytes), out(size_t(kW) * kH * 4);
    for (size_t i = 0; i < kBytes; i++) src[i] = uint8_t(i * 13 + 7);
    portPixelFormat f{};
    f.size = sizeof f;
    // The masks describe 5-6-5 pixels: five bits of red at the top, six of green, five of blue, so
    // 0xFFFF is white.
    f.flags = DDPF_RGB;
    f.rgbBitCount = 16;
    f.redMask = 0xF800;
    f.greenMask = 0x07E0;
    f.blueMask = 0x001F;
    // Static, so one converter serves every call the library makes to this function while it
    // settles on an iteration count.
    static portSurfaceConverter conv;
    uint8_t rgb[768] = {};
    for (auto _ : state) {
        // Both pitches are in bytes: 1280 for a 16-bit source row, 2560 for a 32-bit output row.
        portsurface_ToARGB(&conv, &f, rgb, src.data(), kW * 2, kW, kH, out.data(), kW * 4);
        benchmark::ClobberMemory();
    }
    // Counts the 16-bit source, not the output of twice that size, so the rate compares directly
    // with BM_Memcpy.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

// Unlocking the screen page presents it.
void BM_SdlPresent(benchmark::State &state) {
    // The final 0 keeps a driver already set in the environment. SDL reads the variable when its
    // video starts, so this comes first.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    port_Init(false);
    portWindow *w = portWindow_Create("bench", kW, kH, false);
    portDDraw *dd = nullptr;
    portSurface *front = nullptr;
    portSurfaceDesc d;
    memset(&d, 0, sizeof d);
    d.size = kPortSurfaceDescSize;
    d.flags = DDSD_CAPS;
    d.caps.caps = DDSCAPS_PRIMARYSURFACE;
    // The order matters: each step needs the one before it, and || stops at the first failure.
    if (!w || portDD_Create(nullptr, &dd) != DD_OK ||
        portDD_SetCooperativeLevel(dd, w, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE) != DD_OK ||
        portDD_SetDisplayMode(dd, kW, kH, 16) != DD_OK || portDD_CreateSurface(dd, &d, &front) != DD_OK) {
        state.SkipWithError("no SDL display");
        return;
    }
    // Read after the setup, so only presents made from here on are counted.
    const uint32_t before = portSurface_PresentCount();
    for (auto _ : state) {
        portSurfaceDesc l;
        memset(&l, 0, sizeof l);
        l.size = kPortSurfaceDescSize;
        portSurface_Lock(front, nullptr, &l, DDLOCK_WAIT);
        static_cast<uint8_t *>(l.surface)[0]++;
        portSurface_Unlock(front, nullptr);
    }
    // Fails on extra presents as well as missing ones; the unsigned difference stays right if the
    // counter wraps.
    if (portSurface_PresentCount() - before != state.iterations()) state.SkipWithError("not every unlock presented");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
    portSurface_Release(front);
    portDD_Release(dd);
    portWindow_Destroy(w);
}

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_ConvertToARGB);
BENCHMARK(BM_SdlPresent);

}  // namespace

BENCHMARK_MAIN();
