// The platform library's window utilities and the window device's DIB
// sections, drawing contexts and palettes, on the port's window page.
#include "std/System/stdWin95.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "port/debug.h"
#include "port/font.h"
#include "port/page.h"
#include "std/General/std.h"
#include "std/System/stdPaletteRange.h"
#include "std/System/stdPlatform.h"

// These globals hold borrowed pointers: the setters below only overwrite them, and nothing in this
// code creates or releases the window or instance they name.
portWindow *mainWindowHandle = nullptr;
void *mainWindowInstance = nullptr;
uint8_t stdWin95_applicationGuid[16] = {};

namespace {

// Looked up anew at each use, so reports move from the fallback record to std_pHS as soon as that
// is set.
tHostServices *services() { return stdplatform_Services(); }

// A macro rather than a function, so that __FILE__ and __LINE__ name the place of the report.
#define W95_ERROR(...) stdPrintf(services()->errorPrint, __FILE__, __LINE__, __VA_ARGS__)

// The largest side and picture of a DIB section, as the surfaces service's.
constexpr int kMaxSide = 16384;
// 268435456 bytes. An 8-bit picture of 16384 x 16384 is exactly this size and still passes; the
// same picture at 16 bits is twice as large and is refused.
constexpr int64_t kMaxBytes = int64_t(256) << 20;

// Width in pixels of one character of the built-in font.
constexpr int kCharWidth = 8;

// Common part of the four section creators below. The record starts zeroed, so each caller sets
// only what its format needs: the colour use and table for 8 bits, the masks for 16. *ppBits is
// cleared first, so a caller sees null after any failure.
stdWin95_DIB *createDIB(int width, int height, int bpp, uint8_t **ppBits) {
    if (ppBits) *ppBits = nullptr;
    // Rounds the row up to a multiple of 4 bytes: a width of 5 gives 8 bytes at 8 bits and 12 at
    // 16 bits. The sum is done in 64 bits because it runs before the width has been checked.
    const int64_t pitch = ((int64_t(width) * (bpp / 8)) + 3) & ~int64_t(3);
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || pitch * height > kMaxBytes) {
        W95_ERROR("Error during CreateDIBSection.\n");
        return nullptr;
    }
    stdWin95_DIB *dib = new (std::nothrow) stdWin95_DIB();
    // The size limit above has to come first, as it bounds this product. The picture starts out
    // with all pixels 0.
    uint8_t *bits = static_cast<uint8_t *>(calloc(size_t(pitch * height), 1));
    // Either allocation may have failed alone; delete and free both accept null, so one branch
    // cleans up both cases.
    if (!dib || !bits) {
        delete dib;
        free(bits);
        W95_ERROR("Error during CreateDIBSection.\n");
        return nullptr;
    }
    dib->width = width;
    // The negative sign marks row 0 as first in memory. Code that needs the number of rows has to
    // take the absolute value, as the copy and text calls do.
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
    // Null when a memory context was made without a window context; callers have to check for it.
    return dc;
}

// Callers' palettes run red, green, blue while the table entry starts with blue, so the outer two
// bytes change places.
stdWin95_RGBQuad quadOf(const uint8_t *rgb) { return {rgb[2], rgb[1], rgb[0], 0}; }

// The fixed palette 16-bit pictures are shown through: 3 bits red, 3 green,
// 2 blue.
void palette332(uint8_t rgb[768]) {
    // Stretches each field to 0..255. Entry 181 has red 5, green 5 and blue 1, which gives 182,
    // 182 and 85. The bit positions must match those the 16-bit branch of stdWin95_BitBlt packs.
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
        // The library's own handler ends the process here; the return below serves an installed
        // handler that comes back, or a record without one.
        if (services()->assertFail) services()->assertFail("pGuid", __FILE__, __LINE__);
        return;
    }
    memcpy(stdWin95_applicationGuid, pGuid, sizeof stdWin95_applicationGuid);
}

const uint8_t *stdWin95_GetApplicationGuid(void) { return stdWin95_applicationGuid; }

// ---- window sizes -----------------------------------------------------------------

const stdWin95_Metrics &stdWin95_GetMetrics(void) {
    // In the order of the struct's fields: sizing frame 4 x 4, border 1 x 1, caption 19, menu 19,
    // scroll bars 16.
    static const stdWin95_Metrics metrics = {4, 4, 1, 1, 19, 19, 16, 16};
    return metrics;
}

// Sums the parts into w and h, then adds them to the caller's values, so both must hold the client
// size on entry; either pointer may be null. With WS_CAPTION, WS_THICKFRAME and a menu, the width
// grows by 8 and the height by 8 + 18 + 19 = 45, so 640 x 480 becomes 648 x 525.
void stdWin95_AdjustWindowSize(int *pWidth, int *pHeight, uint32_t style, int bMenu) {
    const stdWin95_Metrics &m = stdWin95_GetMetrics();
    int w = 0, h = 0;
    // The sizing frame replaces the thin border instead of adding to it, and WS_THICKFRAME counts
    // only together with WS_BORDER.
    if (style & WS_BORDER) {
        if (style & WS_THICKFRAME) {
            w += 2 * m.frameWidth;
            h += 2 * m.frameHeight;
        } else {
            w += 2 * m.borderWidth;
            h += 2 * m.borderHeight;
        }
    }
    // The caption height includes its lower border line, which is taken off again here: 19 - 1 =
    // 18.
    if (style & WS_CAPTION) h += m.captionHeight - m.borderHeight;
    if (bMenu) h += m.menuHeight;
    if (style & WS_VSCROLL) w += m.vscrollWidth;
    if (style & WS_HSCROLL) h += m.hscrollHeight;
    if (pWidth) *pWidth += w;
    if (pHeight) *pHeight += h;
}

// ---- list boxes -----------------------------------------------------------------------

int stdWin95_TextExtent(const char *pText) {
    // The length is capped at 268435455 characters before the multiplication, so the product, at
    // most 2147483640, fits an int. A null text has width 0.
    return pText ? int(std::min<size_t>(strlen(pText), INT32_MAX / kCharWidth)) * kCharWidth : 0;
}

// The line is stored as its own string, so the caller may reuse the text buffer at once. The index
// counts from 0 and becomes stale when stdWin95_ListboxPrintStr drops lines from the top.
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

// The text must be writable, and its line feeds stay overwritten afterwards. "a\nb\n" adds "a" and
// "b" with no empty line after them, "a\n\nb" adds an empty line between the two, and "" adds one
// empty line.
int stdWin95_ListboxPrintStr(stdWin95_ListBox *pListBox, char *pText, int limit) {
    if (!pListBox || !pText) return -1;
    int result = -1;
    char *piece = pText;
    for (;;) {
        char *lf = strchr(piece, '\n');
        if (lf) *lf = '\0';
        result = stdWin95_ListboxAddString(pListBox, piece);
        ListboxSetHorizExtent(pListBox, piece);
        // Tested after the piece is added, so a closing line feed ends the loop without starting
        // another line.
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
    // The parentheses matter: they zero the members without an initializer, so the page and DIB
    // section start null and `memory` false.
    stdWin95_DC *dc = new (std::nothrow) stdWin95_DC();
    if (!dc) return nullptr;
    dc->window = hWnd;
    // The context keeps its own copy of the palette, starting from the system's. No page exists
    // until the first copy to the window.
    portPage_SystemPalette(dc->palette);
    return dc;
}

// Accepts window contexts only; memory ones go to stdWin95_DeleteDC. Memory contexts made for this
// one keep its address in `display`, so they must not be used for palette or text calls after it
// is gone.
int stdWin95_ReleaseDC(stdWin95_DC *hDC) {
    if (!hDC || hDC->memory) return 0;
    // Takes this context off the font's selection count; otherwise stdWin95_DeleteFont would
    // refuse that font for good.
    stdWin95_SelectFont(hDC, nullptr);
    if (hDC->page) portPage_Release(hDC->page);
    delete hDC;
    return 1;
}

stdWin95_DC *stdWin95_CreateCompatibleDC(stdWin95_DC *hDC) {
    stdWin95_DC *dc = new (std::nothrow) stdWin95_DC();
    if (!dc) return nullptr;
    dc->memory = true;
    // Stores the window context itself even when hDC is a memory context, so the new context does
    // not depend on hDC staying alive.
    dc->display = windowOf(hDC);
    return dc;
}

int stdWin95_DeleteDC(stdWin95_DC *hDC) {
    if (!hDC || !hDC->memory) return 0;
    stdWin95_SelectFont(hDC, nullptr);
    delete hDC;
    return 1;
}

// Ownership does not move: the caller still has to delete both the section selected and the one
// handed back. Null selects nothing.
stdWin95_DIB *stdWin95_SelectDIB(stdWin95_DC *hDC, stdWin95_DIB *pDIB) {
    if (!hDC || !hDC->memory) return nullptr;
    stdWin95_DIB *previous = hDC->dib;
    hDC->dib = pDIB;
    return previous;
}

// Sections carry no selection count as fonts do, so select this one out of its context first. The
// pointer handed out through ppBits dies here too.
void stdWin95_DeleteDIB(stdWin95_DIB *pDIB) {
    if (!pDIB) return;
    free(pDIB->bits);
    delete pDIB;
}

int stdWin95_SetDIBColorTable(stdWin95_DC *hDC, int first, int count, const stdWin95_RGBQuad *pColors) {
    if (!hDC || !hDC->memory || !hDC->dib || hDC->dib->bpp != 8 || !pColors) return 0;
    int skip = 0;
    // Entries before 0 are skipped in the caller's array as well: first -10 with count 20 writes
    // entries 0 to 9 from pColors[10] on. First 250 with count 20 writes only 6 entries.
    if (!stdPaletteRange_Clip(&first, &count, &skip)) return 0;
    memcpy(&hDC->dib->colorTable[first], pColors + skip, size_t(count) * sizeof(stdWin95_RGBQuad));
    return count;
}

// Works through a window context or a memory context made for one. Only the context's copy changes
// here; stdWin95_BitBlt hands the colours to the page, and only for a section with palette
// indices.
int stdWin95_AnimatePalette(stdWin95_DC *hDC, int first, int count, const uint8_t *pRGB) {
    stdWin95_DC *window = windowOf(hDC);
    if (!window || !pRGB) return 0;
    int skip = 0;
    if (!stdPaletteRange_Clip(&first, &count, &skip)) return 0;
    memcpy(&window->palette[first * 3], pRGB + size_t(skip) * 3, size_t(count) * 3);
    return count;
}

// Reads the context's copy, so it already includes changes that no copy to the window has shown
// yet.
int stdWin95_GetSystemPalette(stdWin95_DC *hDC, uint8_t *pRGB) {
    stdWin95_DC *window = windowOf(hDC);
    if (!window || !pRGB) return 0;
    memcpy(pRGB, window->palette, sizeof window->palette);
    return 1;
}

// Clips the rectangle to the section, makes sure the page has that size, sets the page's palette
// and then presents the pixels. An 8-bit picture is presented straight from the section's memory;
// a 16-bit one is first reduced to one byte per pixel.
int stdWin95_BitBlt(stdWin95_DC *hDst, int x, int y, int width, int height, stdWin95_DC *hSrc, int sx, int sy) {
    if (!hDst || hDst->memory || !hSrc || !hSrc->memory || !hSrc->dib || x != 0 || y != 0) return 0;
    const stdWin95_DIB &dib = *hSrc->dib;
    const int dibHeight = dib.height < 0 ? -dib.height : dib.height;
    // A source origin outside the section is refused, not clipped; only the width and height are
    // cut below. With a 640-wide section, sx 600 and width 100 leave 40 pixels.
    if (sx < 0 || sy < 0 || sx >= dib.width || sy >= dibHeight) return 0;
    width = std::min(width, dib.width - sx);
    height = std::min(height, dibHeight - sy);
    if (width <= 0 || height <= 0) return 0;
    // Compares the clipped size, so copies that alternate between sizes remake the page each time.
    // The pointer is cleared so that a failed creation below does not leave a released page
    // behind.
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
            // Goes through the window's palette on each copy, which is how an animated palette
            // shows without touching the pixels. The mask keeps the index inside the 256 triplets.
            for (int i = 0; i < 256; i++) memcpy(&shown[i * 3], &hDst->palette[(dib.palIndices[i] & 255) * 3], 3);
        }
        portPage_SetPalette(hDst->page, shown);
        // No row is copied: the pointer starts at the clipped corner and the section's own pitch
        // steps over the rest of each row.
        const uint8_t *pixels = dib.bits + size_t(sy) * size_t(dib.pitch) + size_t(sx);
        return portPage_Present(hDst->page, pixels, width, height, dib.pitch) > 0;
    }
    // 16 bits: each pixel to its 3-3-2 colour.
    palette332(shown);
    portPage_SetPalette(hDst->page, shown);
    // The green mask alone tells the two 16-bit layouts apart; any other value is read as 5-5-5.
    const bool is565 = dib.greenMask == 0x07E0;
    uint8_t *rows = static_cast<uint8_t *>(malloc(size_t(width) * size_t(height)));
    if (!rows) return 0;
    for (int row = 0; row < height; row++) {
        const uint8_t *s = dib.bits + size_t(sy + row) * size_t(dib.pitch) + size_t(sx) * 2;
        uint8_t *d = rows + size_t(row) * size_t(width);
        for (int col = 0; col < width; col++) {
            // Pixels are put together from bytes, low byte first, whatever the byte order of the
            // machine.
            const uint32_t v = uint32_t(s[col * 2]) | uint32_t(s[col * 2 + 1]) << 8;
            const uint32_t r = is565 ? (v >> 11) & 31 : (v >> 10) & 31;
            // The 6-bit green loses its lowest bit, so all three fields are 5 bits wide from here
            // on.
            const uint32_t g = is565 ? ((v >> 5) & 63) >> 1 : (v >> 5) & 31;
            const uint32_t b = v & 31;
            // Keeps the top 3, 3 and 2 bits. The 5-6-5 value 0xFC00 has red 31, green 16 and blue
            // 0, and becomes 7 << 5 | 4 << 2 | 0 = 240, which palette332 shows as 255, 145, 0.
            d[col] = uint8_t((r >> 2) << 5 | (g >> 2) << 2 | (b >> 3));
        }
    }
    // The reduced rows are packed without padding, so their pitch is the width and not the
    // section's pitch.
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
    // Without a palette the zeroed table stays, and every pixel value shows black until colours
    // are set.
    if (pPalette)
        for (int i = 0; i < 256; i++) dib->colorTable[i] = quadOf(pPalette + i * 3);
    return dib;
}

stdWin95_DIB *stdWin95_CreateIndexDIB(stdWin95_DC *hDC, int width, int height, uint8_t **ppBits) {
    (void)hDC;
    stdWin95_DIB *dib = createDIB(width, height, 8, ppBits);
    if (!dib) return nullptr;
    dib->colorUse = STDWIN95_DIB_PAL_COLORS;
    // The identity mapping: pixel value n shows entry n of the window's palette.
    for (int i = 0; i < 256; i++) dib->palIndices[i] = uint16_t(i);
    return dib;
}

stdWin95_DIB *stdWin95_CreateRGB16DIB(stdWin95_DC *hDC, int width, int height, uint8_t **ppBits) {
    (void)hDC;
    stdWin95_DIB *dib = createDIB(width, height, 16, ppBits);
    if (!dib) return nullptr;
    // stdWin95_TextOut packs its colours by these masks, while stdWin95_BitBlt looks only at the
    // green one, so the three must stay consistent.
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
    // After this step, pointer, first and count all describe the clipped range, so the clipping
    // inside the two calls below changes nothing more.
    pEntries += size_t(skip) * 3;
    stdWin95_RGBQuad quads[256];
    for (int i = 0; i < count; i++) quads[i] = quadOf(pEntries + i * 3);
    // Comes first because it checks for an 8-bit section: on failure the window's palette stays
    // untouched. The result of the palette change after it is ignored, so a context without a
    // window still gives 1.
    if (stdWin95_SetDIBColorTable(hDC, first, count, quads) == 0) return 0;
    // The window's palette takes the same entries (the animation of a
    // logical palette of reserved entries): they show with the next copy.
    stdWin95_AnimatePalette(hDC, first, count, pEntries);
    return 1;
}

// ---- text -------------------------------------------------------------------------------

namespace {

// Red sits in the lowest byte: 255, 128, 0 gives 0x000080FF.
uint32_t colorRef(uint8_t r, uint8_t g, uint8_t b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }

// The entry of 256 red, green, blue triplets nearest to a colour (the first
// of equally near ones).
int nearestEntry(const uint8_t *rgb, uint8_t r, uint8_t g, uint8_t b) {
    // Compares squared distances, which order the entries as true distances would. A bestDist of
    // -1 means no candidate yet, and the strict comparison keeps the lowest index on a tie.
    int best = 0;
    long bestDist = -1;
    for (int i = 0; i < 256; i++) {
        const long dr = long(rgb[i * 3]) - r, dg = long(rgb[i * 3 + 1]) - g, db = long(rgb[i * 3 + 2]) - b;
        const long d = dr * dr + dg * dg + db * db;
        if (bestDist < 0 || d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return best;
}

// The pixel value of a colour in a DIB section drawn through `dc`.
uint32_t dibPixel(stdWin95_DC *dc, const stdWin95_DIB &dib, uint8_t r, uint8_t g, uint8_t b) {
    // An 8-bit section needs an index, so its 256 colours are first gathered as triplets, in the
    // way stdWin95_BitBlt shows them, and then searched. Changing the palette later changes the
    // colour of text already drawn.
    if (dib.bpp == 8) {
        uint8_t rgb[768];
        if (dib.colorUse == STDWIN95_DIB_RGB_COLORS) {
            for (int i = 0; i < 256; i++) {
                rgb[i * 3] = dib.colorTable[i].red;
                rgb[i * 3 + 1] = dib.colorTable[i].green;
                rgb[i * 3 + 2] = dib.colorTable[i].blue;
            }
        } else {
            // Entries name colours of the window's palette (the system's
            // without a window behind the context).
            uint8_t shown[768];
            if (!stdWin95_GetSystemPalette(dc, shown)) portPage_SystemPalette(shown);
            for (int i = 0; i < 256; i++) memcpy(&rgb[i * 3], &shown[(dib.palIndices[i] & 255) * 3], 3);
        }
        return uint32_t(nearestEntry(rgb, r, g, b));
    }
    auto place = [](uint8_t v, uint32_t mask) -> uint32_t {
        // An empty mask has no lowest bit for the search below to stop at.
        if (!mask) return 0;
        int shift = 0, bits = 0;
        while (!((mask >> shift) & 1)) shift++;
        while (shift + bits < 32 && ((mask >> (shift + bits)) & 1)) bits++;
        // Fits the 8-bit value to the width of the field. Red 200 under mask 0x7C00 has 5 bits at
        // shift 10: 200 >> 3 = 25, and 25 << 10 = 0x6400.
        const uint32_t c = bits >= 8 ? uint32_t(v) << (bits - 8) : uint32_t(v) >> (8 - bits);
        return (c << shift) & mask;
    };
    return place(r, dib.redMask) | place(g, dib.greenMask) | place(b, dib.blueMask);
}

}  // namespace

stdWin95_Font *stdWin95_CreateFont(int height, int width, int escapement, int orientation, int weight,
                                   uint32_t italic, uint32_t underline, uint32_t strikeOut, uint32_t charSet,
                                   uint32_t outPrecision, uint32_t clipPrecision, uint32_t quality,
                                   uint32_t pitchAndFamily, const char *face) {
    // The low two bits hold the pitch and the next four the family, so each is masked out before
    // comparing.
    const bool fixed = (pitchAndFamily & 3) == FIXED_PITCH || (pitchAndFamily & 0xF0) == FF_MODERN;
    portFont *font = portFont_Create(face && *face ? face : nullptr, height, weight, italic != 0, fixed);
    if (!font) return nullptr;
    // Zeroed, so the font starts with no selections and, when `face` is null, an empty name. The
    // record owns the port's font from here until stdWin95_DeleteFont.
    stdWin95_Font *f = new (std::nothrow) stdWin95_Font();
    if (!f) {
        portFont_Release(font);
        return nullptr;
    }
    f->font = font;
    f->height = height;
    f->width = width;
    f->escapement = escapement;
    f->orientation = orientation;
    f->weight = weight;
    f->italic = italic;
    f->underline = underline;
    f->strikeOut = strikeOut;
    f->charSet = charSet;
    f->outPrecision = outPrecision;
    f->clipPrecision = clipPrecision;
    f->quality = quality;
    f->pitchAndFamily = pitchAndFamily;
    if (face) snprintf(f->face, sizeof f->face, "%s", face);
    return f;
}

int stdWin95_DeleteFont(stdWin95_Font *pFont) {
    // A font still selected would leave its contexts drawing with freed memory.
    if (!pFont || pFont->selections > 0) return 0;
    portFont_Release(pFont->font);
    delete pFont;
    return 1;
}

// Keeps the counts stdWin95_DeleteFont relies on, so `font` must not be set any other way.
// Selecting the same font again lowers and raises its count, leaving it unchanged.
stdWin95_Font *stdWin95_SelectFont(stdWin95_DC *hDC, stdWin95_Font *pFont) {
    if (!hDC) return nullptr;
    stdWin95_Font *previous = hDC->font;
    if (previous) previous->selections--;
    if (pFont) pFont->selections++;
    hDC->font = pFont;
    return previous;
}

int stdWin95_SetBkMode(stdWin95_DC *hDC, int mode) {
    // The modes are 1 and 2, so a result of 0 cannot be mistaken for an earlier mode.
    if (!hDC || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    const int previous = hDC->bkMode;
    hDC->bkMode = mode;
    return previous;
}

uint32_t stdWin95_SetTextColor(stdWin95_DC *hDC, uint8_t red, uint8_t green, uint8_t blue) {
    // No stored colour can equal this value, because colorRef leaves the top byte 0.
    if (!hDC) return 0xFFFFFFFFu;
    const uint32_t previous = colorRef(hDC->textRed, hDC->textGreen, hDC->textBlue);
    hDC->textRed = red;
    hDC->textGreen = green;
    hDC->textBlue = blue;
    return previous;
}

uint32_t stdWin95_SetBkColor(stdWin95_DC *hDC, uint8_t red, uint8_t green, uint8_t blue) {
    if (!hDC) return 0xFFFFFFFFu;
    const uint32_t previous = colorRef(hDC->bkRed, hDC->bkGreen, hDC->bkBlue);
    hDC->bkRed = red;
    hDC->bkGreen = green;
    hDC->bkBlue = blue;
    return previous;
}

int stdWin95_TextOut(stdWin95_DC *hDC, int x, int y, const char *text, int length) {
    if (!hDC || !text || length < 1 || !hDC->memory || !hDC->dib || !hDC->dib->bits || !hDC->font) return 0;
    const stdWin95_DIB &dib = *hDC->dib;
    if (dib.bpp != 8 && dib.bpp != 16) return 0;
    // Kept from call to call: text is drawn every frame.
    static portFontMask mask;
    // Still returns 1 when the font call yields nothing to draw, so 1 does not prove that pixels
    // changed. The mask is shared by all calls, so two threads must not draw text at the same
    // time.
    if (!portFont_Render(hDC->font->font, text, size_t(length), &mask)) return 1;
    const uint32_t ink = dibPixel(hDC, dib, hDC->textRed, hDC->textGreen, hDC->textBlue);
    const bool opaque = hDC->bkMode == OPAQUE;
    // Looked up only when needed, since on an 8-bit section it costs a search of the whole
    // palette.
    const uint32_t paper = opaque ? dibPixel(hDC, dib, hDC->bkRed, hDC->bkGreen, hDC->bkBlue) : 0;
    const int64_t dibHeight = dib.height < 0 ? -int64_t(dib.height) : int64_t(dib.height);
    // The mask brings its own offset from (x, y). 64-bit sums keep positions near the limits of
    // int from overflowing.
    const int64_t left = int64_t(x) + mask.left, top = int64_t(y) + mask.top;
    // Clips to the section: a mask 10 wide at left -3 gives x0 = 0 and x1 = 7. A mask wholly
    // outside leaves x1 at or below x0, and the loops do not run.
    const int64_t x0 = std::max<int64_t>(left, 0), x1 = std::min<int64_t>(left + mask.width, dib.width);
    const int64_t y0 = std::max<int64_t>(top, 0), y1 = std::min<int64_t>(top + mask.height, dibHeight);
    for (int64_t py = y0; py < y1; py++) {
        // Top-down sections (negative height) keep row 0 first in memory.
        const int64_t memRow = dib.height < 0 ? py : dibHeight - 1 - py;
        uint8_t *row = dib.bits + size_t(memRow) * size_t(dib.pitch);
        // Coverage has one byte per pixel in rows of mask.width. The offsets skip what was clipped
        // at the top and left; in the example above, reading starts at column 3.
        const uint8_t *cover = mask.coverage.data() + size_t(py - top) * size_t(mask.width) + size_t(x0 - left);
        if (dib.bpp == 8) {
            for (int64_t n = 0; n < x1 - x0; n++)
                if (cover[n] || opaque) row[x0 + n] = uint8_t(cover[n] ? ink : paper);
        } else {
            for (int64_t n = 0; n < x1 - x0; n++) {
                if (!cover[n] && !opaque) continue;
                const uint32_t v = cover[n] ? ink : paper;
                uint8_t *p = row + size_t(x0 + n) * 2;
                // Low byte first, the order in which stdWin95_BitBlt reads the pixels back.
                p[0] = uint8_t(v);
                p[1] = uint8_t(v >> 8);
            }
        }
    }
    return 1;
}
