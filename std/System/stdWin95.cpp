// The platform library's window utilities and the window device's DIB
// sections, drawing contexts and palettes, on the port's window page.
#include "std/System/stdWin95.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "port/debug.h"
#include "port/page.h"
#include "std/General/std.h"
#include "std/System/stdPaletteRange.h"
#include "std/System/stdPlatform.h"

portWindow *mainWindowHandle = nullptr;
void *mainWindowInstance = nullptr;
uint8_t stdWin95_applicationGuid[16] = {};

namespace {

tHostServices *services() { return stdplatform_Services(); }

#define W95_ERROR(...) stdPrintf(services()->errorPrint, __FILE__, __LINE__, __VA_ARGS__)

// The largest side and picture of a DIB section, as the surfaces service's.
constexpr int kMaxSide = 16384;
constexpr int64_t kMaxBytes = int64_t(256) << 20;

// Width in pixels of one character of the built-in font.
constexpr int kCharWidth = 8;

stdWin95_DIB *createDIB(int width, int height, int bpp, uint8_t **ppBits) {
    if (ppBits) *ppBits = nullptr;
    const int64_t pitch = ((int64_t(width) * (bpp / 8)) + 3) & ~int64_t(3);
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || pitch * height > kMaxBytes) {
        W95_ERROR("Error during CreateDIBSection.\n");
        return nullptr;
    }
    stdWin95_DIB *dib = new (std::nothrow) stdWin95_DIB();
    uint8_t *bits = static_cast<uint8_t *>(calloc(size_t(pitch * height), 1));
    if (!dib || !bits) {
        delete dib;
        free(bits);
        W95_ERROR("Error during CreateDIBSection.\n");
        return nullptr;
    }
    dib->width = width;
    dib->height = -height;
    dib->bpp = bpp;
    dib->pitch = int32_t(pitch);
    dib->bits = bits;
    if (ppBits) *ppBits = bits;
    return dib;
}

// The window context behind a context.
stdWin95_DC *windowOf(stdWin95_DC *dc) {
    while (dc && dc->memory) dc = dc->display;
    return dc;
}

stdWin95_RGBQuad quadOf(const uint8_t *rgb) { return {rgb[2], rgb[1], rgb[0], 0}; }

// The fixed palette 16-bit pictures are shown through: 3 bits red, 3 green,
// 2 blue.
void palette332(uint8_t rgb[768]) {
    for (int i = 0; i < 256; i++) {
        rgb[i * 3] = uint8_t(((i >> 5) & 7) * 255 / 7);
        rgb[i * 3 + 1] = uint8_t(((i >> 2) & 7) * 255 / 7);
        rgb[i * 3 + 2] = uint8_t((i & 3) * 255 / 3);
    }
}

}  // namespace

// ---- window state ---------------------------------------------------------------

void stdWin95_SetWindowHandle(portWindow *hWnd) { mainWindowHandle = hWnd; }
portWindow *stdWin95_GetWindowHandle(void) { return mainWindowHandle; }
void stdWin95_SetWindowInstance(void *hInstance) { mainWindowInstance = hInstance; }
void *stdWin95_GetWindowInstance(void) { return mainWindowInstance; }

void stdWin95_SetApplicationGuid(const uint8_t *pGuid) {
    if (!pGuid) {
        if (services()->assertFail) services()->assertFail("pGuid", __FILE__, __LINE__);
        return;
    }
    memcpy(stdWin95_applicationGuid, pGuid, sizeof stdWin95_applicationGuid);
}

const uint8_t *stdWin95_GetApplicationGuid(void) { return stdWin95_applicationGuid; }

// ---- window sizes -----------------------------------------------------------------

const stdWin95_Metrics &stdWin95_GetMetrics(void) {
    static const stdWin95_Metrics metrics = {4, 4, 1, 1, 19, 19, 16, 16};
    return metrics;
}

void stdWin95_AdjustWindowSize(int *pWidth, int *pHeight, uint32_t style, int bMenu) {
    const stdWin95_Metrics &m = stdWin95_GetMetrics();
    int w = 0, h = 0;
    if (style & WS_BORDER) {
        if (style & WS_THICKFRAME) {
            w += 2 * m.frameWidth;
            h += 2 * m.frameHeight;
        } else {
            w += 2 * m.borderWidth;
            h += 2 * m.borderHeight;
        }
    }
    if (style & WS_CAPTION) h += m.captionHeight - m.borderHeight;
    if (bMenu) h += m.menuHeight;
    if (style & WS_VSCROLL) w += m.vscrollWidth;
    if (style & WS_HSCROLL) h += m.hscrollHeight;
    if (pWidth) *pWidth += w;
    if (pHeight) *pHeight += h;
}

// ---- list boxes -----------------------------------------------------------------------

int stdWin95_TextExtent(const char *pText) {
    return pText ? int(std::min<size_t>(strlen(pText), INT32_MAX / kCharWidth)) * kCharWidth : 0;
}

int stdWin95_ListboxAddString(stdWin95_ListBox *pListBox, const char *pText) {
    if (!pListBox || !pText) return -1;
    pListBox->lines.emplace_back(pText);
    if (pListBox->echo) portDebug_Print("%s\n", pText);
    return int(pListBox->lines.size()) - 1;
}

void ListboxSetHorizExtent(stdWin95_ListBox *pListBox, const char *pText) {
    if (!pListBox) return;
    pListBox->horizExtent = std::max(pListBox->horizExtent, stdWin95_TextExtent(pText));
}

int stdWin95_ListboxPrintStr(stdWin95_ListBox *pListBox, char *pText, int limit) {
    if (!pListBox || !pText) return -1;
    int result = -1;
    char *piece = pText;
    for (;;) {
        char *lf = strchr(piece, '\n');
        if (lf) *lf = '\0';
        result = stdWin95_ListboxAddString(pListBox, piece);
        ListboxSetHorizExtent(pListBox, piece);
        if (!lf || lf[1] == '\0') break;
        piece = lf + 1;
    }
    // A limit below one still keeps the line just printed.
    const size_t keep = size_t(std::max(limit, 1));
    // The last line stays selected while the top ones go.
    while (pListBox->lines.size() > keep) pListBox->lines.pop_front();
    pListBox->selected = int(pListBox->lines.size()) - 1;
    return result;
}

// ---- drawing contexts -----------------------------------------------------------------

stdWin95_DC *stdWin95_GetDC(portWindow *hWnd) {
    if (!hWnd) return nullptr;
    stdWin95_DC *dc = new (std::nothrow) stdWin95_DC();
    if (!dc) return nullptr;
    dc->window = hWnd;
    portPage_SystemPalette(dc->palette);
    return dc;
}

int stdWin95_ReleaseDC(stdWin95_DC *hDC) {
    if (!hDC || hDC->memory) return 0;
    if (hDC->page) portPage_Release(hDC->page);
    delete hDC;
    return 1;
}

stdWin95_DC *stdWin95_CreateCompatibleDC(stdWin95_DC *hDC) {
    stdWin95_DC *dc = new (std::nothrow) stdWin95_DC();
    if (!dc) return nullptr;
    dc->memory = true;
    dc->display = windowOf(hDC);
    return dc;
}

int stdWin95_DeleteDC(stdWin95_DC *hDC) {
    if (!hDC || !hDC->memory) return 0;
    delete hDC;
    return 1;
}

stdWin95_DIB *stdWin95_SelectDIB(stdWin95_DC *hDC, stdWin95_DIB *pDIB) {
    if (!hDC || !hDC->memory) return nullptr;
    stdWin95_DIB *previous = hDC->dib;
    hDC->dib = pDIB;
    return previous;
}

void stdWin95_DeleteDIB(stdWin95_DIB *pDIB) {
    if (!pDIB) return;
    free(pDIB->bits);
    delete pDIB;
}

int stdWin95_SetDIBColorTable(stdWin95_DC *hDC, int first, int count, const stdWin95_RGBQuad *pColors) {
    if (!hDC || !hDC->memory || !hDC->dib || hDC->dib->bpp != 8 || !pColors) return 0;
    int skip = 0;
    if (!stdPaletteRange_Clip(&first, &count, &skip)) return 0;
    memcpy(&hDC->dib->colorTable[first], pColors + skip, size_t(count) * sizeof(stdWin95_RGBQuad));
    return count;
}

int stdWin95_AnimatePalette(stdWin95_DC *hDC, int first, int count, const uint8_t *pRGB) {
    stdWin95_DC *window = windowOf(hDC);
    if (!window || !pRGB) return 0;
    int skip = 0;
    if (!stdPaletteRange_Clip(&first, &count, &skip)) return 0;
    memcpy(&window->palette[first * 3], pRGB + size_t(skip) * 3, size_t(count) * 3);
    return count;
}

int stdWin95_GetSystemPalette(stdWin95_DC *hDC, uint8_t *pRGB) {
    stdWin95_DC *window = windowOf(hDC);
    if (!window || !pRGB) return 0;
    memcpy(pRGB, window->palette, sizeof window->palette);
    return 1;
}

int stdWin95_BitBlt(stdWin95_DC *hDst, int x, int y, int width, int height, stdWin95_DC *hSrc, int sx, int sy) {
    if (!hDst || hDst->memory || !hSrc || !hSrc->memory || !hSrc->dib || x != 0 || y != 0) return 0;
    const stdWin95_DIB &dib = *hSrc->dib;
    const int dibHeight = dib.height < 0 ? -dib.height : dib.height;
    if (sx < 0 || sy < 0 || sx >= dib.width || sy >= dibHeight) return 0;
    width = std::min(width, dib.width - sx);
    height = std::min(height, dibHeight - sy);
    if (width <= 0 || height <= 0) return 0;
    if (hDst->page && (hDst->pageWidth != width || hDst->pageHeight != height)) {
        portPage_Release(hDst->page);
        hDst->page = nullptr;
    }
    if (!hDst->page) {
        hDst->page = portPage_Create(hDst->window, width, height);
        if (!hDst->page) return 0;
        hDst->pageWidth = width;
        hDst->pageHeight = height;
    }
    uint8_t shown[768];
    if (dib.bpp == 8) {
        if (dib.colorUse == STDWIN95_DIB_RGB_COLORS) {
            for (int i = 0; i < 256; i++) {
                shown[i * 3] = dib.colorTable[i].red;
                shown[i * 3 + 1] = dib.colorTable[i].green;
                shown[i * 3 + 2] = dib.colorTable[i].blue;
            }
        } else {
            for (int i = 0; i < 256; i++) memcpy(&shown[i * 3], &hDst->palette[(dib.palIndices[i] & 255) * 3], 3);
        }
        portPage_SetPalette(hDst->page, shown);
        const uint8_t *pixels = dib.bits + size_t(sy) * size_t(dib.pitch) + size_t(sx);
        return portPage_Present(hDst->page, pixels, width, height, dib.pitch) > 0;
    }
    // 16 bits: each pixel to its 3-3-2 colour.
    palette332(shown);
    portPage_SetPalette(hDst->page, shown);
    const bool is565 = dib.greenMask == 0x07E0;
    uint8_t *rows = static_cast<uint8_t *>(malloc(size_t(width) * size_t(height)));
    if (!rows) return 0;
    for (int row = 0; row < height; row++) {
        const uint8_t *s = dib.bits + size_t(sy + row) * size_t(dib.pitch) + size_t(sx) * 2;
        uint8_t *d = rows + size_t(row) * size_t(width);
        for (int col = 0; col < width; col++) {
            const uint32_t v = uint32_t(s[col * 2]) | uint32_t(s[col * 2 + 1]) << 8;
            const uint32_t r = is565 ? (v >> 11) & 31 : (v >> 10) & 31;
            const uint32_t g = is565 ? ((v >> 5) & 63) >> 1 : (v >> 5) & 31;
            const uint32_t b = v & 31;
            d[col] = uint8_t((r >> 2) << 5 | (g >> 2) << 2 | (b >> 3));
        }
    }
    const int shownRows = portPage_Present(hDst->page, rows, width, height, width);
    free(rows);
    return shownRows > 0;
}

int stdWin95_GdiFlush(void) { return 1; }

// ---- the window device's DIB sections and palettes --------------------------------------

stdWin95_DIB *stdWin95_CreatePalDIB(stdWin95_DC *hDC, int width, int height, uint8_t **ppBits,
                                     const uint8_t *pPalette) {
    (void)hDC;
    stdWin95_DIB *dib = createDIB(width, height, 8, ppBits);
    if (!dib) return nullptr;
    dib->colorUse = STDWIN95_DIB_RGB_COLORS;
    if (pPalette)
        for (int i = 0; i < 256; i++) dib->colorTable[i] = quadOf(pPalette + i * 3);
    return dib;
}

stdWin95_DIB *stdWin95_CreateIndexDIB(stdWin95_DC *hDC, int width, int height, uint8_t **ppBits) {
    (void)hDC;
    stdWin95_DIB *dib = createDIB(width, height, 8, ppBits);
    if (!dib) return nullptr;
    dib->colorUse = STDWIN95_DIB_PAL_COLORS;
    for (int i = 0; i < 256; i++) dib->palIndices[i] = uint16_t(i);
    return dib;
}

stdWin95_DIB *stdWin95_CreateRGB16DIB(stdWin95_DC *hDC, int width, int height, uint8_t **ppBits) {
    (void)hDC;
    stdWin95_DIB *dib = createDIB(width, height, 16, ppBits);
    if (!dib) return nullptr;
    dib->redMask = 0x7C00;
    dib->greenMask = 0x03E0;
    dib->blueMask = 0x001F;
    return dib;
}

stdWin95_DIB *stdWin95_Create565RGB16DIB(stdWin95_DC *hDC, int width, int height, uint8_t **ppBits) {
    (void)hDC;
    stdWin95_DIB *dib = createDIB(width, height, 16, ppBits);
    if (!dib) return nullptr;
    dib->redMask = 0xF800;
    dib->greenMask = 0x07E0;
    dib->blueMask = 0x001F;
    return dib;
}

int stdWin95_SetDIBPalette(stdWin95_DC *hDC, const uint8_t *pPalette) {
    return stdWin95_SetDIBPaletteRange(hDC, pPalette, 0, 256);
}

int stdWin95_SetDIBPaletteRange(stdWin95_DC *hDC, const uint8_t *pEntries, int first, int count) {
    if (!pEntries) return 0;
    int skip = 0;
    if (!stdPaletteRange_Clip(&first, &count, &skip)) return 0;
    pEntries += size_t(skip) * 3;
    stdWin95_RGBQuad quads[256];
    for (int i = 0; i < count; i++) quads[i] = quadOf(pEntries + i * 3);
    if (stdWin95_SetDIBColorTable(hDC, first, count, quads) == 0) return 0;
    // The window's palette takes the same entries (the animation of a
    // logical palette of reserved entries): they show with the next copy.
    stdWin95_AnimatePalette(hDC, first, count, pEntries);
    return 1;
}
