// Text on the window device: TextOut of an 80-character line at height 24
// (the display's font on a 640 x 480 mode) onto a 640 x 480 8-bit DIB
// section, transparent, in yellow, as the display draws its text each frame.
// The line runs past the right edge and is clipped there.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "port/port.h"
#include "std/System/stdWin95.h"

namespace {

void BM_TextOutLine8(benchmark::State &state) {
    port_Init(true);
    std::vector<uint8_t> palette(768);
    for (int i = 0; i < 768; i++) palette[size_t(i)] = uint8_t(i * 5);
    stdWin95_DC *dc = stdWin95_CreateCompatibleDC(nullptr);
    stdWin95_DIB *dib = stdWin95_CreatePalDIB(nullptr, 640, 480, nullptr, palette.data());
    stdWin95_Font *font = stdWin95_CreateFont(24, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                              CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH, "Arial");
    if (!dc || !dib || !font) {
        state.SkipWithError("no drawing context, DIB section or font");
        return;
    }
    stdWin95_SelectDIB(dc, dib);
    stdWin95_SelectFont(dc, font);
    stdWin95_SetBkMode(dc, TRANSPARENT);
    stdWin95_SetTextColor(dc, 255, 255, 0);
    const char *line = "Frame 1234 of 5678, 15.0 frames a second, sound 22050 Hz stereo, no frames lost!";
    const int length = int(strlen(line));
    for (auto _ : state) {
        benchmark::DoNotOptimize(stdWin95_TextOut(dc, 4, 200, line, length));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * length);
    stdWin95_SelectFont(dc, nullptr);
    stdWin95_SelectDIB(dc, nullptr);
    stdWin95_DeleteFont(font);
    stdWin95_DeleteDIB(dib);
    stdWin95_DeleteDC(dc);
}
BENCHMARK(BM_TextOutLine8);

}  // namespace

BENCHMARK_MAIN();
