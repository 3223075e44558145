// Colour utilities: palette files, gamma, nearest colour, RGB/HSV and the
// 16-bit look-up tables.
#include "std/General/stdColor.h"

#include <cmath>
#include <cstring>

#include "std/General/std.h"
#include "std/System/stdPlatform.h"

namespace {

// A shift of a format record, kept to what a 32-bit value can take: a
// damaged record gives a wrong colour, never an undefined shift.
uint32_t shiftLeft(uint32_t v, int32_t s) { return s < 0 || s > 31 ? 0 : v << s; }
uint32_t shiftRight(uint32_t v, int32_t s) { return s < 0 || s > 31 ? 0 : v >> s; }

uint32_t pixel16(const uint8_t *entry, const tColorInfo &c) {
    return shiftLeft(shiftRight(entry[0], c.redDropShift), c.redPosShift) |
           shiftLeft(shiftRight(entry[1], c.greenDropShift), c.greenPosShift) |
           shiftLeft(shiftRight(entry[2], c.blueDropShift), c.bluePosShift);
}

uint32_t alpha16(uint8_t alpha, const tColorInfo &c) {
    return shiftLeft(shiftRight(alpha, c.alphaDropShift), c.alphaPosShift);
}

}  // namespace

int stdColor_LoadPalette(const char *pFilename, uint8_t *pPalette) {
    // Read into a scratch palette first: a short file leaves the caller's
    // palette as it was instead of half replaced.
    tHostServices *hs = stdplatform_Services();
    tHostFile file = hs->fileOpen && pFilename ? hs->fileOpen(pFilename, "rb") : nullptr;
    if (!file) {
        stdPrintf(hs->errorPrint, __FILE__, __LINE__, "Error: Opening filename '%s'.\n", pFilename ? pFilename : "");
        return 0;
    }
    uint8_t scratch[STDCOLOR_PALETTE_BYTES];
    int got = 0;
    while (hs->fileRead && got < STDCOLOR_PALETTE_BYTES) {
        const int n = hs->fileRead(file, scratch + got, STDCOLOR_PALETTE_BYTES - got);
        if (n <= 0 || n > STDCOLOR_PALETTE_BYTES - got) break;
        got += n;
    }
    if (hs->fileClose) hs->fileClose(file);
    if (got != STDCOLOR_PALETTE_BYTES) {
        stdPrintf(hs->errorPrint, __FILE__, __LINE__, "Error: Palette file '%s' holds %d of 768 bytes.\n", pFilename,
                  got);
        return 0;
    }
    memcpy(pPalette, scratch, sizeof scratch);
    return 1;
}

void stdColor_GammaCorrect(uint8_t *pDest, const uint8_t *pSrc, int count, double exponent) {
    if (count <= 0) return;
    // One table of 256 powers instead of count x 3 of them (a whole palette
    // is 768 components), kept per thread for the last exponent: a gamma
    // level applied every frame costs the look-ups only. Each entry is
    // exactly the value the formula gives for that component.
    thread_local uint8_t table[256];
    thread_local double tableExponent = 0.0;
    thread_local bool tableValid = false;
    if (!tableValid || !(tableExponent == exponent)) {
        for (int c = 0; c < 256; c++) {
            double x = std::pow(c / 255.0, exponent) * 255.0;
            if (x > 255.0) x = 255.0;
            // NaN (a NaN exponent) and anything below 0 cannot be stored: 0.
            table[c] = x >= 0.0 ? uint8_t(x) : 0;
        }
        tableExponent = exponent;
        tableValid = true;
    }
    const int n = count * 3;
    for (int i = 0; i < n; i++) pDest[i] = table[pSrc[i]];
}

uint8_t stdColor_FindClosest(const uint8_t *pPalette, int count, float r, float g, float b) {
    float best = 3.4e38f;
    int bestIndex = 0;
    for (int i = 0; i < count && best > 0.0f; i++) {
        const float dr = float(pPalette[i * 3]) - r, dg = float(pPalette[i * 3 + 1]) - g,
                    db = float(pPalette[i * 3 + 2]) - b;
        const float d = dg * dg * 0.587f + db * db * 0.114f + dr * dr * 0.299f;
        if (d < best) {
            best = d;
            bestIndex = i;
        }
    }
    return uint8_t(bestIndex);
}

void stdColor_RGBtoHSV(float r, float g, float b, float *pH, float *pS, float *pV) {
    const float scale = 0.003921569f;
    r *= scale;
    g *= scale;
    b *= scale;
    const float largest = std::fmax(r, std::fmax(g, b)), smallest = std::fmin(r, std::fmin(g, b));
    *pV = largest;
    const float s = largest != 0.0f ? (largest - smallest) / largest : 0.0f;
    *pS = s;
    if (s == 0.0f) {
        *pH = 0.0f;
        return;
    }
    const float delta = largest - smallest;
    const float rc = (largest - r) / delta, gc = (largest - g) / delta, bc = (largest - b) / delta;
    float h;
    if (r == largest)
        h = bc - gc;
    else if (g == largest)
        h = 2.0f + rc - bc;
    else
        h = 4.0f + gc - rc;
    h *= 60.0f;
    if (h < 0.0f) h += 360.0f;
    *pH = h;
}

void stdColor_HSVtoRGB(float h, float s, float v, float *pR, float *pG, float *pB) {
    if (s == 0.0f) {
        *pR = *pG = *pB = v * 255.0f;
        return;
    }
    if (h == 360.0f) h = 0.0f;
    // A hue outside 0..360 (or NaN) picks no sextant: the outputs stay as
    // they are. Checked before the conversion to an integer, which would be
    // undefined for a huge hue.
    if (!(h >= 0.0f && h < 360.0f)) return;
    const float hh = h / 60.0f;
    const int i = int(hh);
    const float f = hh - float(i);
    const float p = v * (1.0f - s) * 255.0f, q = v * (1.0f - s * f) * 255.0f,
                t = v * (1.0f - s * (1.0f - f)) * 255.0f, w = v * 255.0f;
    switch (i) {
        case 0: *pR = w, *pG = t, *pB = p; break;
        case 1: *pR = q, *pG = w, *pB = p; break;
        case 2: *pR = p, *pG = w, *pB = t; break;
        case 3: *pR = p, *pG = q, *pB = w; break;
        case 4: *pR = t, *pG = p, *pB = w; break;
        case 5: *pR = w, *pG = p, *pB = q; break;
        default: break;
    }
}

tColorInfo stdColor_Format16(int greenBits) {
    tColorInfo c{};
    c.colorMode = STDCOLOR_RGB;
    c.bpp = 16;
    c.redBPP = 5, c.greenBPP = greenBits, c.blueBPP = 5;
    c.redPosShift = 5 + greenBits, c.greenPosShift = 5, c.bluePosShift = 0;
    c.redDropShift = 3, c.greenDropShift = 8 - greenBits, c.blueDropShift = 3;
    return c;
}

tColorInfo stdColor_FormatPal8(void) {
    tColorInfo c{};
    c.colorMode = STDCOLOR_PAL;
    c.bpp = 8;
    return c;
}

tColorInfo stdColor_FormatRGB24(void) {
    tColorInfo c{};
    c.colorMode = STDCOLOR_RGB;
    c.bpp = 24;
    c.redBPP = c.greenBPP = c.blueBPP = 8;
    c.redPosShift = 16, c.greenPosShift = 8, c.bluePosShift = 0;
    return c;
}

int stdColor_BuildRGB16LUT(const uint8_t *pPalette, uint16_t *pTable, const tColorInfo *pColorInfo) {
    for (int i = 0; i < 256; i++) pTable[i] = uint16_t(pixel16(pPalette + i * 3, *pColorInfo));
    return 1;
}

int stdColor_BuildRGBAKEY16LUT(const uint8_t *pPalette, uint16_t *pTable, const tColorInfo *pColorInfo) {
    return stdColor_BuildRGBA16LUT(pPalette, pTable, pColorInfo, 255);
}

int stdColor_BuildRGBA16LUT(const uint8_t *pPalette, uint16_t *pTable, const tColorInfo *pColorInfo,
                            uint8_t alpha) {
    const uint32_t a = alpha16(alpha, *pColorInfo);
    for (int i = 0; i < 256; i++)
        pTable[i] = uint16_t(pixel16(pPalette + i * 3, *pColorInfo) | (i == 0 ? alpha16(0, *pColorInfo) : a));
    return 1;
}

uint16_t stdColor_Indexed8ToRGB16(uint8_t index, const uint8_t *pPalette, const tColorInfo *pColorInfo) {
    return uint16_t(pixel16(pPalette + index * 3, *pColorInfo));
}
