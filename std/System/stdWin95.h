// The platform library's window utilities and the window device's drawing
// surfaces.
//
// The window device draws into a DIB section (an 8- or 16-bit picture in
// ordinary memory with its colour description) selected into a memory
// drawing context, and copies it to the window's drawing context. Here a
// window drawing context stands for a page of the port's window service
// (port/page.h): a copy to it presents the picture in the main window, shown
// through the window's 256-entry palette. A memory drawing context holds one
// DIB section and remembers the window context it was made for; realising a
// palette on it changes the window's palette, which shows with the next
// copy.
//
// Also here: the main window handle and instance, the application's GUID,
// the growth of a client size to a window size, and a list box that keeps
// a scrolling list of text lines (echoed to the port's debug output when
// asked).
#pragma once
#include <cstdint>
#include <deque>
#include <string>

struct portWindow;
struct portPage;
struct portFont;
struct stdWin95_Font;

// ---- window state ---------------------------------------------------------------

// Set by the window kernel, read by the display and the input layer.
extern portWindow *mainWindowHandle;
extern void *mainWindowInstance;
extern uint8_t stdWin95_applicationGuid[16];

void stdWin95_SetWindowHandle(portWindow *hWnd);
portWindow *stdWin95_GetWindowHandle(void);
void stdWin95_SetWindowInstance(void *hInstance);
void *stdWin95_GetWindowInstance(void);
// Copies 16 bytes (assertion "pGuid" on a null pointer, which copies nothing).
void stdWin95_SetApplicationGuid(const uint8_t *pGuid);
// The stored GUID (16 bytes).
const uint8_t *stdWin95_GetApplicationGuid(void);

// ---- window sizes -----------------------------------------------------------------

// Window styles the size adjustment reads.
constexpr uint32_t WS_BORDER = 0x00800000;
constexpr uint32_t WS_DLGFRAME = 0x00400000;
constexpr uint32_t WS_CAPTION = WS_BORDER | WS_DLGFRAME;
constexpr uint32_t WS_VSCROLL = 0x00200000;
constexpr uint32_t WS_HSCROLL = 0x00100000;
constexpr uint32_t WS_THICKFRAME = 0x00040000;

// The sizes of window parts, in pixels (the desktop's defaults of the
// system this library was written for).
struct stdWin95_Metrics {
    int frameWidth, frameHeight;    // a sizing frame, each side
    int borderWidth, borderHeight;  // a thin border, each side
    int captionHeight;              // the title bar, with its lower border line
    int menuHeight;                 // one menu bar line
    int vscrollWidth;               // a vertical scroll bar
    int hscrollHeight;              // a horizontal scroll bar
};
const stdWin95_Metrics &stdWin95_GetMetrics(void);

// Grows a client size to the size of a window of `style` (WS_*), with a
// menu bar when `bMenu` is set.
void stdWin95_AdjustWindowSize(int *pWidth, int *pHeight, uint32_t style, int bMenu);

// ---- list boxes -----------------------------------------------------------------------

// A list of text lines with a selection and a horizontal extent (the widest
// line's width in pixels, at 8 pixels per character of the built-in font).
struct stdWin95_ListBox {
    std::deque<std::string> lines;
    int selected = -1;        // the selected line, -1 for none
    int horizExtent = 0;      // pixels; only grows
    bool echo = false;        // every added line also goes to the debug output
};

// Adds a line at the end: its index.
int stdWin95_ListboxAddString(stdWin95_ListBox *pListBox, const char *pText);
// Splits `pText` at each line feed (writing a NUL over it) and adds every
// piece as a line, widening the horizontal extent to it; stops at the end
// of the text or when nothing follows a line feed. Then selects the last line
// and drops lines from the top while more than `limit` remain (a limit below
// 1 keeps one). The result of the last add; -1 for a null list box or text.
int stdWin95_ListboxPrintStr(stdWin95_ListBox *pListBox, char *pText, int limit);
// Widens the list box's horizontal extent to the text's width (never narrows).
void ListboxSetHorizExtent(stdWin95_ListBox *pListBox, const char *pText);
// The width of a text in the list box, in pixels.
int stdWin95_TextExtent(const char *pText);

// ---- DIB sections and drawing contexts ------------------------------------------------

// How the colour table of an 8-bit DIB section is read.
enum {
    STDWIN95_DIB_RGB_COLORS = 0,  // colours
    STDWIN95_DIB_PAL_COLORS = 1,  // indices into the window's palette
};

// A colour-table entry: blue, green, red, 0.
struct stdWin95_RGBQuad {
    uint8_t blue, green, red, reserved;
};

// A DIB section: a top-down picture (the negative height of its header)
// with one plane, its pixel bits owned by the record.
struct stdWin95_DIB {
    int32_t width;
    int32_t height;  // negative: top-down
    int32_t bpp;     // 8 or 16
    int32_t pitch;   // bytes per row, a multiple of 4
    int32_t colorUse;  // STDWIN95_DIB_* (8 bits)
    uint32_t redMask, greenMask, blueMask;  // 16 bits: 5-5-5 or 5-6-5
    stdWin95_RGBQuad colorTable[256];       // 8 bits, STDWIN95_DIB_RGB_COLORS
    uint16_t palIndices[256];               // 8 bits, STDWIN95_DIB_PAL_COLORS
    uint8_t *bits;
};

// Background modes of text.
constexpr int TRANSPARENT = 1;  // only the characters are drawn
constexpr int OPAQUE = 2;       // the character cells are filled with the background colour first

// A drawing context: a window's, or a memory one holding a DIB section.
struct stdWin95_DC {
    bool memory;                  // a memory context
    portWindow *window;           // the window (window context)
    portPage *page;               // its page, made by the first copy to it
    int pageWidth, pageHeight;    // the page's size; a copy of another size makes a new page
    uint8_t palette[768];         // the palette the window shows (window context)
    stdWin95_DC *display;         // the window context a memory context was made for
    stdWin95_DIB *dib;            // the selected DIB section (memory context), or null
    // Text: the selected font, the background mode and the colours.
    stdWin95_Font *font = nullptr;
    int bkMode = OPAQUE;
    uint8_t textRed = 0, textGreen = 0, textBlue = 0;  // black
    uint8_t bkRed = 255, bkGreen = 255, bkBlue = 255;  // white
};

// The window's drawing context; null without a window.
stdWin95_DC *stdWin95_GetDC(portWindow *hWnd);
// Releases a window context and its page (not the font selected into it). 1.
int stdWin95_ReleaseDC(stdWin95_DC *hDC);
// A memory context for drawing that shows through `hDC` (a window context,
// or a memory context made for one; null: none).
stdWin95_DC *stdWin95_CreateCompatibleDC(stdWin95_DC *hDC);
// Deletes a memory context (not the DIB section or font selected into it). 1.
int stdWin95_DeleteDC(stdWin95_DC *hDC);
// Selects a DIB section into a memory context: the one selected before.
stdWin95_DIB *stdWin95_SelectDIB(stdWin95_DC *hDC, stdWin95_DIB *pDIB);
// Releases a DIB section and its bits.
void stdWin95_DeleteDIB(stdWin95_DIB *pDIB);

// Sets colour-table entries first .. first + count - 1 of the DIB section
// selected into a memory context (8 bits only), clipped to 0..255: the
// number of entries set, 0 on failure.
int stdWin95_SetDIBColorTable(stdWin95_DC *hDC, int first, int count, const stdWin95_RGBQuad *pColors);
// Changes entries first .. first + count - 1 (clipped to 0..255) of the
// palette the window behind the context shows, from red, green, blue
// triplets (entry `first` at pRGB[0]): the number changed, 0 when there is
// no window context.
int stdWin95_AnimatePalette(stdWin95_DC *hDC, int first, int count, const uint8_t *pRGB);
// The palette the window behind the context shows (768 bytes). 1, or 0.
int stdWin95_GetSystemPalette(stdWin95_DC *hDC, uint8_t *pRGB);

// Copies width x height pixels at (sx, sy) of the memory context's DIB
// section to (x, y) of the window: presents the picture on the window's
// page, an 8-bit picture through its colour table (DIB_RGB_COLORS) or the
// window's palette (DIB_PAL_COLORS), a 16-bit one through a fixed palette of
// 3-3-2 colours. Clipped to the DIB section; (x, y) must be (0, 0). 1, or 0.
int stdWin95_BitBlt(stdWin95_DC *hDst, int x, int y, int width, int height, stdWin95_DC *hSrc, int sx, int sy);
// Drawing is immediate here: nothing waits. 1.
int stdWin95_GdiFlush(void);

// ---- the window device's DIB sections and palettes --------------------------------------

// 8 bits, RGB colour table of 256 entries from the palette (768 bytes).
// The bits pointer goes to *ppBits. Null after "Error during
// CreateDIBSection.\n" for a size outside 1..16384 or a picture over 256 MiB.
stdWin95_DIB *stdWin95_CreatePalDIB(stdWin95_DC *hDC, int width, int height, uint8_t **ppBits,
                                     const uint8_t *pPalette);
// 8 bits, colour table of palette indices 0 to 255 (DIB_PAL_COLORS).
stdWin95_DIB *stdWin95_CreateIndexDIB(stdWin95_DC *hDC, int width, int height, uint8_t **ppBits);
// 16 bits, 5-5-5.
stdWin95_DIB *stdWin95_CreateRGB16DIB(stdWin95_DC *hDC, int width, int height, uint8_t **ppBits);
// 16 bits, bit fields 0xF800, 0x07E0, 0x001F.
stdWin95_DIB *stdWin95_Create565RGB16DIB(stdWin95_DC *hDC, int width, int height, uint8_t **ppBits);

// Sets the colour table of the DIB section in `hDC` from the 256 triplets
// and animates the window's palette to them. 1, or 0 (no 8-bit DIB section).
int stdWin95_SetDIBPalette(stdWin95_DC *hDC, const uint8_t *pPalette);
// The same for entries first .. first + count - 1 (entry `first` at
// pEntries[0]), clipped to 0..255. 1, or 0 (no 8-bit DIB section, or
// nothing of the range inside the palette).
int stdWin95_SetDIBPaletteRange(stdWin95_DC *hDC, const uint8_t *pEntries, int first, int count);

// ---- text -------------------------------------------------------------------------------

// Font weights, character set, precisions, quality, pitch and family, as
// the font calls take them.
constexpr int FW_DONTCARE = 0;
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;
constexpr uint32_t ANSI_CHARSET = 0;
constexpr uint32_t DEFAULT_CHARSET = 1;
constexpr uint32_t OUT_DEFAULT_PRECIS = 0;
constexpr uint32_t CLIP_DEFAULT_PRECIS = 0;
constexpr uint32_t DEFAULT_QUALITY = 0;
constexpr uint32_t DEFAULT_PITCH = 0;
constexpr uint32_t FIXED_PITCH = 1;
constexpr uint32_t VARIABLE_PITCH = 2;
constexpr uint32_t FF_DONTCARE = 0x00;
constexpr uint32_t FF_SWISS = 0x20;
constexpr uint32_t FF_MODERN = 0x30;  // fixed-pitch faces

// A logical font: what it was asked for with, and the port's font that
// draws it. Width, escapement, orientation, underline, strike-out, character
// set, precisions and quality are kept but not drawn: characters are drawn
// at their own widths, upright, in the ANSI (Latin-1) set.
struct stdWin95_Font {
    portFont *font;
    int32_t height, width, escapement, orientation, weight;
    uint32_t italic, underline, strikeOut, charSet, outPrecision, clipPrecision, quality, pitchAndFamily;
    char face[32];   // at most 31 characters, as a font's face name
    int selections;  // drawing contexts it is selected into
};

// A font of `face` (null or "": the default face): `height` above 0 the
// character cell's height in pixels, below 0 the character's (em) height, 0
// a default; `weight` FW_* (600 and above draw bold). Fixed pitch with
// FIXED_PITCH in the low bits of `pitchAndFamily` or family FF_MODERN, or by
// the face's name. Null when no font can be had.
stdWin95_Font *stdWin95_CreateFont(int height, int width, int escapement, int orientation, int weight,
                                   uint32_t italic, uint32_t underline, uint32_t strikeOut, uint32_t charSet,
                                   uint32_t outPrecision, uint32_t clipPrecision, uint32_t quality,
                                   uint32_t pitchAndFamily, const char *face);
// Releases a font: 1, or 0 for null or a font still selected into a context
// (it is then kept; select it out first).
int stdWin95_DeleteFont(stdWin95_Font *pFont);
// Selects a font (null: none) into a context: the font selected before
// (null for a null context).
stdWin95_Font *stdWin95_SelectFont(stdWin95_DC *hDC, stdWin95_Font *pFont);
// TRANSPARENT or OPAQUE: the mode before, 0 for a null context or another mode.
int stdWin95_SetBkMode(stdWin95_DC *hDC, int mode);
// The text and background colours: the colour before as red | green << 8 |
// blue << 16, or 0xFFFFFFFF for a null context.
uint32_t stdWin95_SetTextColor(stdWin95_DC *hDC, uint8_t red, uint8_t green, uint8_t blue);
uint32_t stdWin95_SetBkColor(stdWin95_DC *hDC, uint8_t red, uint8_t green, uint8_t blue);
// Draws `length` characters of `text` with the top left of the first
// character cell at (x, y) into the DIB section selected into a memory
// context, in the selected font, clipped to the DIB section. The colour is
// on an 8-bit section the nearest entry of its colour table (with
// DIB_PAL_COLORS, of the window's palette entries it names), on a 16-bit one
// the colour packed in its 5-5-5 or 5-6-5 layout. 1, or 0 for a null
// context or text, a length below 1, no DIB section or no font.
int stdWin95_TextOut(stdWin95_DC *hDC, int x, int y, const char *text, int length);
