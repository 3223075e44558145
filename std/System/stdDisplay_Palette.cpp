// The display's palettes: the master palette and its gamma-corrected copy,
// and the calls that put a palette (or a range of it) on the display through
// the window device's DIB section or the front page's palette of a
// DirectDraw device.
//
// Ranges and gamma levels come from callers that read them from files and
// scripts, so both are checked here: a range is clipped to the 256 entries
// and a level outside the gamma table is refused; nothing is ever written
// outside the two 768-byte palettes.
#include <algorithm>
#include <cstring>

#include "std/General/stdColor.h"
#include "std/System/stdDisplay.h"
#include "std/System/stdPaletteRange.h"
#include "std/System/stdPlatform.h"
#include "std/System/stdWin95.h"

namespace {

uint8_t aSavedPal[768];
uint8_t aGammaPal[768];
int curGamma = 0;
int numGammaLevels = 0;
const double *aGammaValues = nullptr;

tHostServices *services() { return stdplatform_Services(); }

#define PAL_ERROR(...) stdPrintf(services()->errorPrint, __FILE__, __LINE__, __VA_ARGS__)

const char *ddName(int32_t code) { return stdGetReturnString(code, ddReturns, ddReturns_count); }

bool haveGammaTable() { return numGammaLevels > 0 && aGammaValues; }
bool levelInTable(int level) { return level >= 0 && level <= numGammaLevels; }

// The set mode's format, when a mode is set.
const tColorInfo *modeFormat() {
    return stdDisplay_bModeSet && stdDisplay_pCurVideoMode ? &stdDisplay_pCurVideoMode->rasterInfo.colorInfo
                                                           : nullptr;
}
bool palettizedMode() {
    const tColorInfo *c = modeFormat();
    return c && c->colorMode == STDCOLOR_PAL;
}

// The window device shows its DIB section again: the full-window copy of
// the display update.
int showWindowPage() {
    stdWin95_GdiFlush();
    const tRasterInfo &r = stdDisplay_pCurVideoMode->rasterInfo;
    return stdWin95_BitBlt(hDisplayDC, 0, 0, r.width, r.height, dibWindowDC, 0, 0);
}

void toEntries(portPaletteEntry *out, const uint8_t *rgb, int count) {
    for (int i = 0; i < count; i++)
        out[i] = {rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2], PORT_PALENTRY_RESERVED};
}

}  // namespace

// ---- master palette and gamma ---------------------------------------------------

void stdDisplay_SetMasterPalette(const uint8_t *pPalette) {
    if (!pPalette) return;
    memmove(aSavedPal, pPalette, sizeof aSavedPal);
    stdDisplay_GammaCorrect(aGammaPal, aSavedPal, 256, curGamma);
}

int stdDisplay_GammaCorrect(uint8_t *pDest, const uint8_t *pSrc, int count, int level) {
    // Only the `count` entries asked for are touched: a range call passes
    // places inside the palettes, where a whole palette would run past them.
    const size_t bytes = size_t(std::clamp(count, 0, 256)) * 3;
    if (!haveGammaTable() || !levelInTable(level) || level == 0) {
        if (bytes && pDest != pSrc) memmove(pDest, pSrc, bytes);
        return haveGammaTable() && level == 0 ? 1 : 0;
    }
    stdColor_GammaCorrect(pDest, pSrc, int(bytes / 3), aGammaValues[level - 1]);
    return 1;
}

int stdDisplay_SetGammaLevel(int level) {
    if (!haveGammaTable()) {
        stdDisplay_GammaCorrect(aGammaPal, aSavedPal, 256, level);
        return 0;
    }
    if (!levelInTable(level)) {
        PAL_ERROR("Error: Gamma level %d outside 0 to %d.\n", level, numGammaLevels);
        return 0;
    }
    stdDisplay_GammaCorrect(aGammaPal, aSavedPal, 256, level);
    stdDisplay_SetPalette(aGammaPal);
    curGamma = level;
    return 1;
}

void stdDisplay_ConfigureGammaLevels(int count, const double *pGammaValues) {
    if (count < 1 || !pGammaValues) {
        numGammaLevels = 0;
        aGammaValues = nullptr;
        return;
    }
    numGammaLevels = count;
    aGammaValues = pGammaValues;
}

const uint8_t *stdDisplay_GetGammaPalette(void) { return aGammaPal; }
const uint8_t *stdDisplay_GetMasterPalette(void) { return aSavedPal; }
int stdDisplay_GetGammaLevel(void) { return curGamma; }

// ---- putting a palette on the display -----------------------------------------------

int stdDisplay_SetPalette(const uint8_t *pPalette) {
    if (!pPalette || !palettizedMode()) return 0;
    if (stdDisplay_IsDDrawDevice()) return DirectDraw_SetPalette(pPalette);
    if (!stdWin95_SetDIBPalette(dibWindowDC, pPalette)) return 0;
    return showWindowPage();
}

int stdDisplay_SetPaletteRange(const uint8_t *pEntries, int first, int count) {
    if (!pEntries) return 0;
    const tColorInfo *format = modeFormat();
    if (format && format->colorMode != STDCOLOR_PAL) return 0;
    const int askedFirst = first, askedCount = count;
    int skip = 0;
    if (!stdPaletteRange_Clip(&first, &count, &skip)) {
        PAL_ERROR("Error: Palette range %d, %d outside the palette.\n", askedFirst, askedCount);
        return 0;
    }
    pEntries += size_t(skip) * 3;
    memmove(&aSavedPal[first * 3], pEntries, size_t(count) * 3);
    stdDisplay_GammaCorrect(&aGammaPal[first * 3], &aSavedPal[first * 3], count, curGamma);
    if (!format) return 0;  // no mode: kept for the next one, shown nowhere
    const uint8_t *shown = &aGammaPal[first * 3];
    if (stdDisplay_IsDDrawDevice()) return DirectDraw_SetPaletteRange(shown, first, count);
    if (!stdWin95_SetDIBPaletteRange(dibWindowDC, shown, first, count)) return 0;
    return showWindowPage();
}

int stdDisplay_ZeroPalette(void) {
    static const uint8_t black[768] = {};
    return stdDisplay_SetPalette(black);
}

// ---- the DirectDraw device's palette ---------------------------------------------------

int DirectDraw_SetPalette(const uint8_t *pPalette) {
    if (!palettizedMode()) return 1;
    if (!pPalette) return 0;
    portPaletteEntry entries[256];
    toEntries(entries, pPalette, 256);
    const int32_t result = pFrontInfo && pFrontInfo->lpDDPalette
                               ? portPalette_SetEntries(pFrontInfo->lpDDPalette, 0, 0, 256, entries)
                               : DDERR_NOPALETTEATTACHED;
    if (result != DD_OK) {
        PAL_ERROR("Error %s when setting the palette entries.\n", ddName(result));
        return 0;
    }
    return 1;
}

int DirectDraw_SetPaletteRange(const uint8_t *pEntries, int first, int count) {
    if (!palettizedMode()) return 1;
    if (!pEntries) return 0;
    int skip = 0;
    if (!stdPaletteRange_Clip(&first, &count, &skip)) return 0;
    portPaletteEntry entries[256];
    toEntries(entries, pEntries + size_t(skip) * 3, count);
    const int32_t result = pFrontInfo && pFrontInfo->lpDDPalette
                               ? portPalette_SetEntries(pFrontInfo->lpDDPalette, 0, first, count, entries)
                               : DDERR_NOPALETTEATTACHED;
    if (result != DD_OK) {
        PAL_ERROR("Error %s when setting a palette range.\n", ddName(result));
        return 0;
    }
    return 1;
}
