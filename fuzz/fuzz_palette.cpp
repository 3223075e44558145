// Palette files and palette ranges as outside data gives them. The input is
//   byte 0        a gamma level (signed), tried against a table of 3 levels
//   byte 1        bit 0: the file is the rest of the input, else the range's
//                 entries are
//   bytes 2..5    the range's first entry (little-endian, signed)
//   bytes 6..9    the range's entry count (signed)
//   the rest      the palette file's bytes (any length), or the entries
// stdColor_LoadPalette reads the file; the master palette takes it; the
// range goes through stdDisplay_SetPaletteRange on a palettized window
// device whose DIB section lives in memory. The master palette must then be
// exactly what a model of the clipped range says, and nothing may be read or
// written outside a buffer (the sanitizers watch the two palettes).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "std/General/std.h"
#include "std/General/stdColor.h"
#include "std/System/stdDisplay.h"
#include "std/System/stdPlatform.h"
#include "std/System/stdWin95.h"

namespace {

int quiet(const char *, ...) { return 1; }
void ignoreAssert(const char *, const char *, int) {}

const uint8_t *fileData = nullptr;
size_t fileSize = 0;
struct Open {
    size_t pos;
};
tHostFile openFile(const char *path, const char *) {
    return strcmp(path, "fuzz.pal") == 0 ? new Open{0} : nullptr;
}
int closeFile(tHostFile f) {
    delete static_cast<Open *>(f);
    return 0;
}
int readFile(tHostFile f, void *buffer, int length) {
    Open *o = static_cast<Open *>(f);
    const size_t n = std::min(size_t(std::max(length, 0)), fileSize - o->pos);
    if (n) memcpy(buffer, fileData + o->pos, n);
    o->pos += n;
    return int(n);
}

int32_t le32(const uint8_t *p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 10) return 0;
    static tHostServices hs = [] {
        tHostServices h{};
        h.statusPrint = h.messagePrint = h.warningPrint = h.errorPrint = quiet;
        h.assertFail = ignoreAssert;
        h.fileOpen = openFile;
        h.fileClose = closeFile;
        h.fileRead = readFile;
        return h;
    }();
    std_pHS = &hs;
    const int level = int8_t(data[0]);
    const bool restIsFile = data[1] & 1;
    const int32_t first = le32(data + 2);
    int32_t count = le32(data + 6);
    fileData = data + 10;
    fileSize = size - 10;

    // A palettized window device whose DIB section is in memory only.
    static tDisplayDevice device{};
    static tVideoMode mode{};
    mode.rasterInfo.width = 8;
    mode.rasterInfo.height = 8;
    mode.rasterInfo.colorInfo.colorMode = STDCOLOR_PAL;
    mode.rasterInfo.colorInfo.bpp = 8;
    stdDisplay_pCurDevice = &device;
    stdDisplay_bOpen = 1;
    stdDisplay_pCurVideoMode = &mode;
    stdDisplay_bModeSet = 1;
    static uint8_t *bits = nullptr;
    static stdWin95_DIB *dib = stdWin95_CreateIndexDIB(nullptr, 8, 8, &bits);
    static stdWin95_DC *memory = stdWin95_CreateCompatibleDC(nullptr);
    stdWin95_SelectDIB(memory, dib);
    dibWindowDC = memory;

    static const double levels[] = {1.0, 2.2, 0.45};
    stdDisplay_ConfigureGammaLevels(3, levels);
    stdDisplay_SetGammaLevel(0);

    uint8_t pal[768];
    memset(pal, 0x11, sizeof pal);
    if (restIsFile && stdColor_LoadPalette("fuzz.pal", pal) != (fileSize >= 768 ? 1 : 0)) abort();
    stdDisplay_SetMasterPalette(pal);
    stdDisplay_SetGammaLevel(level);

    // The entries: the input's bytes, or a pattern; the array holds every
    // entry the range can reach (a first entry far below 0 is taken with a
    // count the array can hold).
    const int32_t maxEntries = 33024;
    int32_t held = std::clamp(count, 0, maxEntries);
    int32_t useFirst = first;
    if (count > maxEntries) useFirst = std::clamp(first, -32768, 32767);
    std::vector<uint8_t> entries(size_t(held) * 3 + 1);
    for (size_t i = 0; i < entries.size(); i++)
        entries[i] = !restIsFile && i < fileSize ? fileData[i] : uint8_t(i * 13);

    // The model of the clipped range.
    uint8_t want[768];
    memcpy(want, stdDisplay_GetMasterPalette(), 768);
    for (int64_t e = 0; e < 256; e++) {
        const int64_t k = e - int64_t(useFirst);
        if (k >= 0 && k < int64_t(count)) memcpy(&want[e * 3], &entries[size_t(k) * 3], 3);
    }
    stdDisplay_SetPaletteRange(entries.data(), useFirst, count);
    if (memcmp(want, stdDisplay_GetMasterPalette(), 768) != 0) abort();
    // The gamma copy is the master palette at the current level.
    uint8_t corrected[768];
    stdDisplay_GammaCorrect(corrected, stdDisplay_GetMasterPalette(), 256, stdDisplay_GetGammaLevel());
    if (memcmp(corrected, stdDisplay_GetGammaPalette(), 768) != 0) abort();

    stdDisplay_ConfigureGammaLevels(0, nullptr);
    dibWindowDC = nullptr;
    stdDisplay_bModeSet = 0;
    stdDisplay_pCurVideoMode = nullptr;
    stdDisplay_bOpen = 0;
    stdDisplay_pCurDevice = nullptr;
    std_pHS = nullptr;
    return 0;
}
