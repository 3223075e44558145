// Colour utilities: palette files, gamma, the nearest palette colour, RGB and
// HSV, and the 16-bit look-up tables that turn an 8-bit picture into a 16-bit
// one with one look-up per pixel.
//
// A palette is 256 entries of red, green, blue (768 bytes); a palette range
// is a run of such entries. The row and pixel format conversions
// (stdColor_ColorConvertOneRow, stdColor_ColorConvertOnePixel) live with the
// video buffers in std/System/stdDisplay.h.
#pragma once
#include <cstdint>

#include "std/System/stdDisplay.h"

// Bytes of a whole palette.
constexpr int STDCOLOR_PALETTE_BYTES = 768;

// Reads the first 768 bytes of the named file into `pPalette` through the
// host's file entries. 1; 0 when the file cannot be opened ("Error: Opening
// filename '<path>'.") or holds fewer than 768 bytes ("Error: Palette file
// '%s' holds %d of 768 bytes.\n"); the palette is then left as it was.
int stdColor_LoadPalette(const char *pFilename, uint8_t *pPalette);

// For each of the count x 3 component bytes c: pow(c / 255, exponent) x 255
// in double precision, at most 255, truncated. `pDest` and `pSrc` may be
// the same entries. Nothing for a count of 0 or less.
void stdColor_GammaCorrect(uint8_t *pDest, const uint8_t *pSrc, int count, double exponent);

// The index of the entry of the `count` entries nearest to (r, g, b) by the
// weighted distance 0.299 red, 0.587 green, 0.114 blue (components 0..255);
// the first of equally near entries; 0 when count is 0 or less.
uint8_t stdColor_FindClosest(const uint8_t *pPalette, int count, float r, float g, float b);

// (r, g, b) 0..255 to hue in degrees (0 <= h < 360), saturation and value
// (0..1). A grey has hue 0 and saturation 0.
void stdColor_RGBtoHSV(float r, float g, float b, float *pH, float *pS, float *pV);
// Hue in degrees (360 counts as 0), saturation and value 0..1 to (r, g, b)
// 0..255. A hue below 0 or above 360 leaves the outputs unwritten.
void stdColor_HSVtoRGB(float h, float s, float v, float *pR, float *pG, float *pB);

// The 16-bit RGB formats: 5-6-5 with `greenBits` 6, 5-5-5 with 5 (red above
// green above blue, each dropped by 8 minus its width).
tColorInfo stdColor_Format16(int greenBits);
// 8-bit palette indices (every component field 0).
tColorInfo stdColor_FormatPal8(void);
// 24-bit RGB, red at bit 16, green at 8, blue at 0.
tColorInfo stdColor_FormatRGB24(void);

// table[i] = the 16-bit pixel of palette entry i in `pColorInfo`'s format
// (components dropped by the drop shifts, placed at the positions). 1.
int stdColor_BuildRGB16LUT(const uint8_t *pPalette, uint16_t *pTable, const tColorInfo *pColorInfo);
// The same with an alpha field: 0 for entry 0 (the transparent colour),
// 255 (dropped and placed like a component) for every other entry. 1.
int stdColor_BuildRGBAKEY16LUT(const uint8_t *pPalette, uint16_t *pTable, const tColorInfo *pColorInfo);
// The same with `alpha` for every entry but 0, which gets 0. 1.
int stdColor_BuildRGBA16LUT(const uint8_t *pPalette, uint16_t *pTable, const tColorInfo *pColorInfo,
                            uint8_t alpha);
// The 16-bit pixel of one palette entry, as in stdColor_BuildRGB16LUT.
uint16_t stdColor_Indexed8ToRGB16(uint8_t index, const uint8_t *pPalette, const tColorInfo *pColorInfo);
