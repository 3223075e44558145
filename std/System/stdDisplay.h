// The display layer of the std library.
//
// Video buffers: the one kind of pixel rectangle the display layer knows.
// The same record describes a picture in ordinary memory, a picture in a
// surface of the port's surfaces service (the "DirectDraw" kind, named after
// the interface the service stands in for), the two display pages, and a
// picture held compressed with the LZSS coder. Creation and release,
// locking, fills, copies between any two kinds with clipping and a colour
// key, compression, pixel-format conversion with an ordered dither, and
// promotion of 8-bit pictures to 16 bits.
//
// Below them: the display devices, their modes and the two display pages,
// then the palettes and gamma.
#pragma once
#include <cstddef>
#include <cstdint>

#include "port/surface.h"
#include "std/General/std.h"

// ============================================================================
// Video buffers
// ============================================================================

// ---- pixel formats -----------------------------------------------------------

enum {
    STDCOLOR_PAL = 0,  // pixels are palette indices
    STDCOLOR_RGB = 1,  // pixels hold colour components
};

// The pixel format. Compared byte for byte, so the order and width of the
// fields are fixed.
struct tColorInfo {
    int32_t colorMode;  // STDCOLOR_PAL or STDCOLOR_RGB
    int32_t bpp;        // 8, 16, 24 or 32
    // A pixel of 16, 24 or 32 bits is a little-endian value with the
    // components at their PosShift bits: a 24-bit RGB pixel (red at 16,
    // green at 8, blue at 0) holds blue, green, red bytes in memory.
    int32_t redBPP;     // component widths in bits (0 when palettized)
    int32_t greenBPP;
    int32_t blueBPP;
    int32_t redPosShift;  // bit position of each component's lowest bit
    int32_t greenPosShift;
    int32_t bluePosShift;
    int32_t redDropShift;  // 8 minus the component's width
    int32_t greenDropShift;
    int32_t blueDropShift;
    int32_t alphaBPP;  // the same for an alpha component, 0 when none
    int32_t alphaPosShift;
    int32_t alphaDropShift;
};
static_assert(sizeof(tColorInfo) == 56);

// The geometry of a picture.
struct tRasterInfo {
    int32_t width;       // pixels per row
    int32_t height;      // rows
    int32_t size;        // bytes of pixel data (of compressed data when compressed)
    int32_t pitch;       // bytes from one row to the next
    int32_t pixelPitch;  // pitch / (bpp / 8)
    tColorInfo colorInfo;
};
static_assert(sizeof(tRasterInfo) == 76);
static_assert(offsetof(tRasterInfo, colorInfo) == 20);

// A rectangle by its top-left corner and size.
struct tRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};
static_assert(sizeof(tRect) == 16);

// The surface of a DirectDraw-kind buffer or display page.
struct tSurfaceInfo {
    portSurface *lpDDSurface;  // the surface, or null
    portPalette *lpDDPalette;  // the palette attached to it, or null
    portSurfaceDesc ddsd;      // filled at creation and at every lock; its size field is 108
};

enum {
    STDDISPLAY_VBUFFER_RAW = 0,         // pixels in memory owned by the buffer
    STDDISPLAY_VBUFFER_DDRAW = 1,       // pixels in a surface, reachable while locked
    STDDISPLAY_VBUFFER_COMPRESSED = 2,  // pPixels holds LZSS-compressed pixel bytes
};

// The video buffer. The two pointers take 64 bits here (the record never
// leaves memory); everything else keeps its 32-bit width.
struct tVBuffer {
    int32_t type;          // STDDISPLAY_VBUFFER_*
    int32_t lockCount;     // open locks; a raw buffer is made with 1
    int32_t bVideoMemory;  // 1 when the surface lies in video memory
    tRasterInfo rasterInfo;
    const uint8_t *pPalette;  // 256 red, green, blue triplets given at creation, not owned
    uint8_t *pPixels;         // first byte of row 0; a surface's only while locked
    uint32_t colorKey;        // transparent value of keyed copies (low 8, 16 or 32 bits)
    tSurfaceInfo surface;     // DirectDraw-kind buffers only
};
static_assert(offsetof(tVBuffer, lockCount) == 4);
static_assert(offsetof(tVBuffer, bVideoMemory) == 8);
static_assert(offsetof(tVBuffer, rasterInfo) == 12);
static_assert(offsetof(tVBuffer, pPalette) == 88);

// Flags of stdDisplay_VBufferCopy.
enum {
    STDDISPLAY_COPY_KEYED = 1,  // skip source pixels equal to the source's colorKey
};

// ---- creation and release ----------------------------------------------------

// A new buffer with the caller's geometry and format (pitch, pixelPitch and
// size are recomputed from width, height and bpp). A surface is made when
// `bDDraw` is set and the open display device is a DirectDraw device; a
// raw buffer (unlocked memory, lockCount 1, not cleared) otherwise.
// `bVideoMemory` allows the surface to lie in video memory. `pPalette` (or
// null) is kept by pointer; a surface made with one gets a palette attached.
// Null on failure, after a message. A width or height that is negative, a
// depth other than 8, 16, 24 or 32 bits, or a row or picture of 2 GiB or more is
// refused with "Error: bad vbuffer geometry %dx%dx%d.\n".
tVBuffer *stdDisplay_VBufferNew(const tRasterInfo *pRasterInfo, int bDDraw, int bVideoMemory,
                                const uint8_t *pPalette);
// Releases the contents and the record.
void stdDisplay_VBufferFree(tVBuffer *pVBuffer);
// Releases the contents and keeps the record (for the display pages).
void stdDisplay_VBufferFreeEntry(tVBuffer *pVBuffer);

// ---- locking -----------------------------------------------------------------

// 1, or 0 when the surface cannot be locked (a ModeX front page never is).
// A raw buffer only counts; a surface's pPixels, pitch and pixelPitch are
// refreshed.
int stdDisplay_VBufferLock(tVBuffer *pVBuffer);
// 1 for success. A surface is unlocked only while lockCount > 0.
int stdDisplay_VBufferUnlock(tVBuffer *pVBuffer);

// ---- fills and copies ----------------------------------------------------------

// Fills the rectangle (null: the whole buffer) with the colour's low 8, 16
// or 32 bits. The rectangle is clipped to the buffer. 1, or 0 on a surface
// failure. A 24-bit raw buffer is not filled (assertion "0").
int stdDisplay_VBufferFill(tVBuffer *pVBuffer, uint32_t color, const tRect *pRect);
// The same, then waits for the front page's blits to end on a DirectDraw
// device. 0 when waiting failed.
int stdDisplay_VBufferFillWait(tVBuffer *pVBuffer, uint32_t color, const tRect *pRect);

// Copies the source rectangle (null: the whole source) to (dx, dy) of the
// destination, clipped to both buffers; flags STDDISPLAY_COPY_KEYED. Picks
// the copier below by the two kinds; always 1.
int stdDisplay_VBufferCopy(tVBuffer *pDst, tVBuffer *pSrc, int dx, int dy, const tRect *pRect,
                           int flags);
// The copiers: 1 for success or nothing to do, 0 when the copy is refused
// (wholly outside, a negative rectangle, a buffer locked by the caller where
// the copier locks it, mismatched depths) or fails.
int VBuffer_RawToRaw(tVBuffer *pDst, tVBuffer *pSrc, int dx, int dy, const tRect *pRect, int flags);
int VBuffer_RawToDDraw(tVBuffer *pDst, tVBuffer *pSrc, int dx, int dy, const tRect *pRect, int flags);
int VBuffer_DDrawToRaw(tVBuffer *pDst, tVBuffer *pSrc, int dx, int dy, const tRect *pRect, int flags);
int VBuffer_DDrawToDDraw(tVBuffer *pDst, tVBuffer *pSrc, int dx, int dy, const tRect *pRect,
                         int flags);

// Sets the transparent value of keyed copies out of the buffer. 1.
int stdDisplay_VBufferSetColorKey(tVBuffer *pVBuffer, uint32_t key);

// ---- compression ---------------------------------------------------------------

// Keeps a raw buffer's pixels LZSS-compressed when that is smaller.
void stdDisplay_VBufferCompress(tVBuffer *pSrc);
// Makes a compressed buffer raw again. Damaged data gives a buffer of the
// full pitch x height bytes whose rest is 0, after a message.
void stdDisplay_VBufferDeCompress(tVBuffer *pSrc);
// Decompresses into another buffer of the same geometry, leaving the source
// compressed; never writes beyond the destination's pitch x height bytes.
void stdDisplay_VBufferDeCompressTo(tVBuffer *pSrc, tVBuffer *pDest);

// ---- pixel formats ---------------------------------------------------------------

// The buffer in the desired RGB format: the source converted in place when
// the depth stays, else a new raw buffer (the source is freed). The source
// itself when nothing changes; null on failure (the source untouched).
tVBuffer *stdDisplay_VBufferConvertColorFormat(const tColorInfo *pDesiredColorFormat, tVBuffer *pSrc);
// 8-bit palettized source to 16-bit RGB destination through the palette
// (256 red, green, blue triplets), over the area both buffers cover. 1; 0
// when the depths are not 8 and 16 or a buffer cannot be locked. Keeps a
// table of pixel pairs for the last palette and format of a large picture
// (256 KiB, made once per palette): call it from one thread.
int stdDisplay_PromoteIndexed(tVBuffer *pDest, tVBuffer *pSrc, const uint8_t *pPalette);
// Converts n pixels: 24-bit to 16-bit with the ordered dither, or 16-bit to
// 16-bit; any other pair of depths writes nothing.
void stdColor_ColorConvertOneRow(uint8_t *pDestRow, const tColorInfo *pDestFormat, const uint8_t *pSrcRow,
                                 const tColorInfo *pSrcFormat, int n);
// The row counter that picks the dither row: every row conversion adds one
// before it converts. Setting it lets a caller (the tests) line pictures up
// with the dither.
uint32_t stdColor_GetRowCounter(void);
void stdColor_SetRowCounter(uint32_t value);
// One pixel (the source value's bytes as they lie in memory) through
// stdColor_ColorConvertOneRow; the 16-bit result.
uint32_t stdColor_ColorConvertOnePixel(const tColorInfo *pDestFormat, uint32_t srcPixel,
                                       const tColorInfo *pSrcFormat);

// ---- surface primitives ------------------------------------------------------------

// Each retries once a lost surface has been restored (a back page through
// the front page's surface). The surface's first byte, or null.
uint8_t *DirectDraw_LockSurfacePointer(tSurfaceInfo *pSurfaceInfo);
// 1, or 0.
int DirectDraw_UnlockSurfacePointer(tSurfaceInfo *pSurfaceInfo);
// Colour fill of the rectangle (null: the whole surface), clipped to the
// surface: 1, or 0 on failure; 0 at once for a rectangle of zero or negative
// width or height; 1 with nothing filled for one wholly outside.
int DirectDraw_Fill(tSurfaceInfo *pSurfaceInfo, uint32_t color, const tRect *pRect);

// ---- memory fills ------------------------------------------------------------------

// `count` 16-bit units of `value` (two at a time when count is even).
void stdMemsetw(void *pDest, uint16_t value, int count);
// `count` 32-bit units of `value`.
void stdMemsetd(void *pDest, uint32_t value, int count);

// ============================================================================
// Display devices, modes and pages
// ============================================================================
//
// Start-up lists the display devices: entry 0 is always the window device,
// which draws into a DIB section shown in the main window; every driver of
// the port's surfaces service follows as a full-screen "DirectDraw" device.
// Opening a device lists its modes (sorted); setting a mode builds the two
// display pages, stdDisplay_frontBuffer and stdDisplay_backBuffer, which
// name one picture on the window device and without paging, or a flipping
// pair with paging. stdDisplay_Update presents. Everything runs on the
// thread that owns the main window (stdWin95_GetWindowHandle), which must
// exist before start-up.
//
// Life cycle: stopped -> stdDisplay_Startup -> started -> stdDisplay_Open ->
// open -> stdDisplay_SetMode -> mode set; back with stdDisplay_ClearMode,
// stdDisplay_Close and stdDisplay_Shutdown; stdDisplay_CriticalExit from
// any state to stopped.

enum {
    STDDISPLAY_DEVICE_DIB = 0,    // the window device
    STDDISPLAY_DEVICE_DDRAW = 1,  // a full-screen surfaces-service device
};

// A display device's description, and the request matched against it.
struct tVideoDevice {
    int32_t deviceType;  // STDDISPLAY_DEVICE_*
    int32_t bHAL;        // listed with a driver identifier of its own
    int32_t b3D;         // the driver reports 3D capabilities
    int32_t bPrimary;    // the primary driver, and the window device
    int32_t bFullScreen; // takes the whole screen (DirectDraw devices)
};

struct tDisplayDevice {
    char driverName[128];  // NUL-terminated, at most 127 characters
    char driverDesc[128];
    tVideoDevice videoDevice;
    uint32_t totalVideoMemory;  // bytes
    uint32_t freeVideoMemory;
    uint8_t guid[16];  // all zero for the primary driver
};

// A display mode: its geometry and format.
struct tVideoMode {
    int32_t bModeX;       // 1 for a ModeX mode
    float aspectRatio;    // 0.75 for 320 x 200, else 1.0
    tRasterInfo rasterInfo;
};

constexpr int STDDISPLAY_MAX_DEVICES = 16;
constexpr int STDDISPLAY_MAX_MODES = 64;

// ---- display state -------------------------------------------------------------

extern int stdDisplay_bStartup;  // the device list is built
extern int stdDisplay_bOpen;     // a device is open, its modes listed
extern int stdDisplay_bModeSet;  // the pages exist
extern tDisplayDevice stdDisplay_aDisplayDevices[STDDISPLAY_MAX_DEVICES];
extern int stdDisplay_numDevices;
extern int stdDisplay_curDevice;                // index of the open device
extern tDisplayDevice *stdDisplay_pCurDevice;   // the open device, or null
extern tVideoMode stdDisplay_aVideoModes[STDDISPLAY_MAX_MODES];
extern int stdDisplay_numVideoModes;
extern int stdDisplay_curVideoMode;             // index of the set mode
extern tVideoMode *stdDisplay_pCurVideoMode;    // the set mode, or null
extern int stdDisplay_bPaged;                   // a separate back page is flipped
extern int stdDisplay_numDrawBuffers;           // 1, or 2 with a flipping back page
extern tVBuffer stdDisplay_frontBuffer;
extern tVBuffer stdDisplay_backBuffer;

// The surfaces-service object of the open DirectDraw device, or null.
extern portDDraw *lpDD;
// The front and back display pages' surface records, or null.
extern tSurfaceInfo *pFrontInfo;
extern tSurfaceInfo *pBackInfo;

// The window device's drawing contexts: the window's, and the memory one
// holding the DIB section the pages draw into (std/System/stdWin95.h).
struct stdWin95_DC;
struct stdWin95_DIB;
extern stdWin95_DC *hDisplayDC;
extern stdWin95_DC *dibWindowDC;

// 1 when the display is open on a DirectDraw device.
int stdDisplay_IsDDrawDevice(void);

// The names of the surfaces service's result codes, for the messages of the
// display layer: stdGetReturnString(code, ddReturns, ddReturns_count).
extern const tStdReturnString ddReturns[];
extern const int ddReturns_count;

// ---- life cycle ----------------------------------------------------------------

// Builds the device list: 1, or 0 when listing the drivers failed (the
// display counts as started all the same).
int stdDisplay_Startup(void);
// Back to stopped; on a DirectDraw device left open, the desktop's display
// mode is restored. The device and mode lists stay.
void stdDisplay_Shutdown(void);
// Opens device `deviceIndex` and lists its modes: 1, or 0 (already open,
// index outside the list, the driver would not start).
int stdDisplay_Open(int deviceIndex);
// Clears the mode and closes the device.
void stdDisplay_Close(void);
// Sets mode `modeIndex` of the open device with the 256-colour palette
// (red, green, blue triplets; null: black) and a flipping back page when
// `bPaged`: 1, or 0 (index outside the list, pages not made). A mode set
// before is cleared first. Both pages start black.
int stdDisplay_SetMode(int modeIndex, const uint8_t *pPalette, int bPaged);
// Releases the pages, the window device's DIB section and the text font.
void stdDisplay_ClearMode(void);
// Clears the mode, closes and shuts down, whatever the state.
void stdDisplay_CriticalExit(void);
// A full-screen display gives the desktop back (pages cleared to black)
// and takes it again.
void stdDisplay_Pause(void);
void stdDisplay_Resume(void);

// ---- presenting --------------------------------------------------------------

// Presents the drawing page: the window device copies its DIB section to
// the window; a paged DirectDraw device flips. 1, or the flip's result; 0
// without pages.
int stdDisplay_Update(void);
// DirectDraw devices: waits until the last flip is done / for the next
// vertical blank.
void stdDisplay_UpdateWait(void);
void stdDisplay_WaitVBlank(void);
// Draws yellow text with the mode's font (12 pixels high below 640 pixels
// of width, 24 from there) with its top left at (x, y) of the drawing page;
// it shows with the next update. 1, or 0 (no mode set, no drawing context).
int stdDisplay_TextOut(const char *pText, int x, int y);
// Stores the display rectangle by its inclusive edges. 1.
int stdDisplay_SetRect(int left, int top, int right, int bottom);
// The stored rectangle, with exclusive right and bottom edges.
void stdDisplay_GetRect(int *pLeft, int *pTop, int *pRight, int *pBottom);
// The window device's contexts, DIB section and pixel bits: 1; 0 on a
// DirectDraw device (nothing stored).
int stdDisplay_GetDIBInfo(stdWin95_DC **pDisplayDC, stdWin95_DC **pDibDC, stdWin95_DIB **pDIB,
                          uint8_t **pBits);

// ---- choosing a device and a mode --------------------------------------------

// The device that agrees with the request in the most leading fields
// (bFullScreen, deviceType, bPrimary, b3D, bHAL): the first perfect match,
// else the first best one; 0 without devices.
int stdDisplay_FindClosestDevice(const tVideoDevice *pReq);
// The mode of `aModes` that agrees in the most leading fields (colorMode,
// bpp, width, height; an RGB request also the component widths): the first
// perfect match, else the first best one; 0 when the open device lists no
// modes.
int stdDisplay_FindClosestMode(const tVideoMode *pReq, const tVideoMode *aModes, int numModes);
// The mode order: by bpp, width, height; a ModeX mode against another kind
// as the modes were first ordered (see the definition). Negative, 0 or
// positive.
int stdDisplay_VideoModeCompare(const tVideoMode *pMode1, const tVideoMode *pMode2);

// ---- the surfaces service and the DIB section underneath -----------------------

int DirectDraw_Startup(portWindow *hWnd);
void DirectDraw_Shutdown(void);
int DirectDraw_EnumDevicesCallback(const portGuid *pGuid, const char *pDescription, const char *pName,
                                   void *pContext);
int DirectDraw_EnumVideoModesCallback(const portSurfaceDesc *pDesc, void *pContext);
int DirectDraw_EnumModeXVideoModesCallback(const portSurfaceDesc *pDesc, void *pContext);
portDDraw *DirectDraw_GetObject(void);
int DirectDraw_OpenSurface(portWindow *hWnd, const tVideoMode *pMode, const uint8_t *pPalette);
void DirectDraw_CloseSurface(void);
int DirectDraw_Flip(void);
int Dib_OpenSurface(const tVideoMode *pMode, uint8_t **ppBits, const uint8_t *pPalette, portWindow *hWnd);
void Dib_CloseSurface(void);

// ============================================================================
// Palettes and gamma
// ============================================================================
//
// The master palette as last given, and its gamma-corrected copy at the
// current gamma level, both 256 red, green, blue triplets. A palette is put
// on the display through the window device's DIB section or the front
// page's palette of a DirectDraw device; only in a palettized mode.

// Copies the palette into the master palette and recomputes its gamma
// copy at the current level; the display is not touched.
void stdDisplay_SetMasterPalette(const uint8_t *pPalette);
// Shows the 256 entries exactly as given (no gamma). Nonzero for success;
// 0 for failure, in a direct-colour mode or without a mode set.
int stdDisplay_SetPalette(const uint8_t *pPalette);
// Entries first .. first + count - 1 (entry `first` at pEntries[0]) go into
// the master palette, are gamma-corrected into its copy and shown. A range
// reaching past entry 255 or starting below 0 is clipped to the palette; a
// range with nothing inside it gives 0 after "Error: Palette range %d, %d
// outside the palette.\n". Results as stdDisplay_SetPalette.
int stdDisplay_SetPaletteRange(const uint8_t *pEntries, int first, int count);
// Shows an all-black palette: the result of stdDisplay_SetPalette.
int stdDisplay_ZeroPalette(void);
// Stores the gamma table: `count` exponents, level n using aGammaValues[n - 1].
// The array stays the caller's and must outlive its use. A count below 1 or
// a null array removes the table.
void stdDisplay_ConfigureGammaLevels(int count, const double *aGammaValues);
// Recomputes the gamma copy at `level` and shows it: 1; 0 without a gamma
// table, and 0 after "Error: Gamma level %d outside 0 to %d.\n" for a
// level outside the table (nothing changes then).
int stdDisplay_SetGammaLevel(int level);
// `count` entries of pSrc gamma-corrected at `level` into pDest (level 0:
// copied): 1. Without a gamma table, or for a level outside it, the entries
// are copied and the result is 0.
int stdDisplay_GammaCorrect(uint8_t *pDest, const uint8_t *pSrc, int count, int level);
// The gamma-corrected master palette (768 bytes).
const uint8_t *stdDisplay_GetGammaPalette(void);
// The master palette (768 bytes) and the current gamma level.
const uint8_t *stdDisplay_GetMasterPalette(void);
int stdDisplay_GetGammaLevel(void);

// The front page's palette of a DirectDraw device: all 256 entries, or a
// range (clipped to 0..255). 1 with nothing done outside a palettized mode;
// 0 after "Error %s when setting the palette entries.\n" / "Error %s when
// setting a palette range.\n".
int DirectDraw_SetPalette(const uint8_t *pPalette);
int DirectDraw_SetPaletteRange(const uint8_t *pEntries, int first, int count);
