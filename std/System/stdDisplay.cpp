// The display devices: start-up lists them, opening one lists its modes,
// setting a mode builds the display pages, and updating presents them.
//
// The window device draws into a DIB section of stdWin95 (a memory page of
// the port's window service) and copies it to the main window. A
// "DirectDraw" device is a driver of the port's surfaces service: at the
// exclusive level it takes the whole screen (a full-screen window showing
// the mode scaled with its aspect kept), with a primary surface as the front
// page and, with paging, its flipping back buffer as the back page.
#include "std/System/stdDisplay.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "std/General/stdColor.h"
#include "std/System/stdPlatform.h"
#include "std/System/stdWin95.h"

// ---- display state ---------------------------------------------------------------

int stdDisplay_bStartup = 0;
// Set as the last step of stdDisplay_Open and cleared as the last step of stdDisplay_Close. The
// current device pointer and the mode list keep their values after a close, so this flag, not
// they, tells whether a device is open.
int stdDisplay_bOpen = 0;
// Raised at the very end of stdDisplay_SetMode, after the pages, palette, font and rectangle are
// in place. While a mode is being built it is still 0 although the pages can already be drawn to,
// which is why pagesExist does not look at it.
int stdDisplay_bModeSet = 0;
tDisplayDevice stdDisplay_aDisplayDevices[STDDISPLAY_MAX_DEVICES];
int stdDisplay_numDevices = 0;
int stdDisplay_curDevice = 0;
// Points into stdDisplay_aDisplayDevices and is set before the device is actually opened, because
// DirectDraw_Startup reads it. It survives both a failed open and a close.
tDisplayDevice *stdDisplay_pCurDevice = nullptr;
tVideoMode stdDisplay_aVideoModes[STDDISPLAY_MAX_MODES];
int stdDisplay_numVideoModes = 0;
int stdDisplay_curVideoMode = 0;
// Points into stdDisplay_aVideoModes, so relisting or sorting the modes changes what it refers to.
// stdDisplay_ClearMode leaves it set; a non-null value is therefore no proof that a mode is
// active.
tVideoMode *stdDisplay_pCurVideoMode = nullptr;
int stdDisplay_bPaged = 0;
int stdDisplay_numDrawBuffers = 0;
tVBuffer stdDisplay_frontBuffer;
tVBuffer stdDisplay_backBuffer;

// Held from DirectDraw_Startup to DirectDraw_Shutdown, that is for as long as a driver device is
// open, whether or not a mode is set.
portDDraw *lpDD = nullptr;
// Points at the surface record inside stdDisplay_frontBuffer and owns nothing. It is set before
// the surface is created, so users test lpDDSurface as well as the pointer.
tSurfaceInfo *pFrontInfo = nullptr;
// Points at the surface record inside stdDisplay_backBuffer. Without paging that record is a copy
// of the front page's, so both pointers lead to the same surface.
tSurfaceInfo *pBackInfo = nullptr;
// The main window's drawing context, the target of the copy in stdDisplay_Update. Dib_OpenSurface
// obtains it and Dib_CloseSurface releases it; it stays null for a driver device.
stdWin95_DC *hDisplayDC = nullptr;
stdWin95_DC *dibWindowDC = nullptr;

// Every result code of the surfaces service with its name.
#define STDDISPLAY_DDRETURN(name, value) {int32_t(value), #name},
const tStdReturnString ddReturns[] = {PORT_DD_RESULTS(STDDISPLAY_DDRETURN)};
#undef STDDISPLAY_DDRETURN
const int ddReturns_count = int(sizeof ddReturns / sizeof ddReturns[0]);
// Pins the table's length, so that adding or dropping a result code in PORT_DD_RESULTS stops the
// build here until the number is changed too.
static_assert(sizeof ddReturns / sizeof ddReturns[0] == 93);

// Stricter than the internal isDDraw: it also requires the device to be open. After
// stdDisplay_Close this gives 0, while isDDraw still answers by the device that was chosen last.
int stdDisplay_IsDDrawDevice(void) {
    return stdDisplay_bOpen && stdDisplay_pCurDevice &&
           stdDisplay_pCurDevice->videoDevice.deviceType == STDDISPLAY_DEVICE_DDRAW;
}

namespace {

// The cooperative level flags of the latest DirectDraw_OpenSurface, kept so that stdDisplay_Resume
// can go back to exactly that level, ModeX permission included, after stdDisplay_Pause has dropped
// to the normal one.
uint32_t curCoopFlags = 0;
stdWin95_DIB *pDIB = nullptr;
uint8_t *pDIBSurface = nullptr;
// Created by stdDisplay_SetMode in a size that depends on the mode and deleted by
// stdDisplay_ClearMode; stdDisplay_TextOut uses it for both kinds of device.
stdWin95_Font *displayFont = nullptr;
// stdDisplay_SetRect's rectangle, right and bottom exclusive.
int rectLeft = 0, rectTop = 0, rectRight = 0, rectBottom = 0;

// The window device's identifier: never handed to the surfaces service.
constexpr uint8_t kWindowDeviceGuid[16] = {0x56, 0x6F, 0x6B, 0x57, 0x69, 0x6E, 0x44, 0x49,
                                           0x42, 0x2D, 0x64, 0x65, 0x76, 0x69, 0x63, 0x65};

// Shown when a mode is set without a palette.
const uint8_t kBlackPalette[768] = {};

// A lost front surface is restored and the call tried again; one that is
// lost again at once this many times in one call counts as a failure, so a
// surface that never stays restored cannot hang the caller.
constexpr int kMaxRestores = 8;

tHostServices *services() { return stdplatform_Services(); }

// Reports and returns. If the host has no handler, or the handler comes back, the caller carries
// on with the condition still false, so functions that depend on it need their own test, as
// stdDisplay_Open has.
void failAssert(const char *expression, int line) {
    tHostServices *hs = services();
    if (hs->assertFail) hs->assertFail(expression, __FILE__, line);
}

#define DISP_ASSERT(condition, text) ((condition) ? (void)0 : failAssert(text, __LINE__))
#define DISP_STATUS(...) stdPrintf(services()->statusPrint, __FILE__, __LINE__, __VA_ARGS__)
#define DISP_ERROR(...) stdPrintf(services()->errorPrint, __FILE__, __LINE__, __VA_ARGS__)

const char *ddName(int32_t code) { return stdGetReturnString(code, ddReturns, ddReturns_count); }

// Copies at most 127 characters. strncpy writes no terminator when the text fills its limit, so
// the buffer is zeroed first and its last byte left alone; a null text gives an empty name.
void copyName(char (&out)[128], const char *text) {
    memset(out, 0, sizeof out);
    if (text) strncpy(out, text, sizeof out - 1);
}

const char *formatName(const tColorInfo &c) { return c.colorMode == STDCOLOR_PAL ? "PAL" : "RGB"; }

bool isDDraw() {
    return stdDisplay_pCurDevice && stdDisplay_pCurDevice->videoDevice.deviceType == STDDISPLAY_DEVICE_DDRAW;
}

// ---- the window device's modes ---------------------------------------------------


tVideoMode windowMode(int width, int height, const tColorInfo &c) {
    // Describes a tightly packed mode: 640x480 at 16 bits gives a pitch of 1280 bytes, a pixel
    // pitch of 640 and a size of 614400 bytes. 320x200 is singled out with an aspect of 0.75, as
    // recordMode does for driver modes.
    tVideoMode m{};
    m.bModeX = 0;
    m.aspectRatio = (width == 320 && height == 200) ? 0.75f : 1.0f;
    m.rasterInfo.width = width;
    m.rasterInfo.height = height;
    m.rasterInfo.size = width * height * (c.bpp / 8);
    m.rasterInfo.pitch = width * (c.bpp / 8);
    m.rasterInfo.pixelPitch = width;
    m.rasterInfo.colorInfo = c;
    return m;
}

// Replaces whatever list an earlier device left. The two 640x480 stdColor_Format16 entries differ
// just in their channel widths, which stdDisplay_FindClosestMode must compare to tell them apart;
// the later stable sort keeps them in this order.
void listWindowModes() {
    const tVideoMode modes[] = {
        windowMode(320, 200, stdColor_FormatPal8()),  windowMode(320, 240, stdColor_FormatPal8()),
        windowMode(400, 400, stdColor_FormatPal8()),  windowMode(512, 384, stdColor_FormatPal8()),
        windowMode(640, 480, stdColor_FormatPal8()),  windowMode(1024, 768, stdColor_FormatPal8()),
        windowMode(1280, 1024, stdColor_FormatPal8()), windowMode(320, 240, stdColor_Format16(5)),
        windowMode(640, 480, stdColor_Format16(5)),  windowMode(640, 480, stdColor_Format16(6)),
    };
    stdDisplay_numVideoModes = 0;
    for (const tVideoMode &m : modes) {
        const tRasterInfo &r = m.rasterInfo;
        DISP_STATUS("Found %dx%dx%d %s\n", r.width, r.height, r.colorInfo.bpp, formatName(r.colorInfo));
        DISP_STATUS("%d:%d:%d Video Mode.\n", r.colorInfo.redBPP, r.colorInfo.greenBPP, r.colorInfo.blueBPP);
        stdDisplay_aVideoModes[stdDisplay_numVideoModes++] = m;
    }
}

// ---- a driver's modes --------------------------------------------------------------

// One colour mask: its position (zero bits below it), width (one bits from
// there) and drop shift (floor(log2(255 / field maximum))). A zero mask, or a
// field wider than 8 bits, gives a drop shift of 0.
void maskFields(uint32_t mask, int32_t *width, int32_t *position, int32_t *drop) {
    *position = mask ? std::countr_zero(mask) : 0;
    // Shifting a 32-bit value by 32 is undefined, hence the zero test above that makes the
    // position 0 for an empty mask. For mask 0x07E0 the position is 5, the field 0x3F and the
    // width 6.
    const uint32_t field = mask >> *position;
    *width = std::countr_one(field);
    // Continuing with 0x3F: 255 / 63 is 4, whose bit width is 3, so the drop shift is 2, the
    // number of low bits an 8-bit channel loses to fit in 6. A 5-bit field gives 255 / 31 = 8 and
    // a shift of 3.
    const uint32_t quotient = field ? 255 / field : 0;
    *drop = quotient ? int32_t(std::bit_width(quotient)) - 1 : 0;
}

// Returns the answer the mode enumeration expects: 0 to stop once the list is full, 1 to go on. A
// skipped description also gives 1, so one unusable mode does not cut the listing short.
int recordMode(const portSurfaceDesc *desc, int bModeX) {
    if (stdDisplay_numVideoModes >= STDDISPLAY_MAX_MODES) return 0;
    if (!desc) return 1;
    const portPixelFormat &pf = desc->pixelFormat;
    // Zeroing matters beyond tidiness: a pixel format that is neither palettized nor RGB leaves
    // bpp at 0, and that is how the test further down recognises it and passes it over.
    tVideoMode m{};
    m.bModeX = bModeX;
    m.aspectRatio = (desc->width == 320 && desc->height == 200) ? 0.75f : 1.0f;
    tRasterInfo &r = m.rasterInfo;
    r.width = int32_t(desc->width);
    r.height = int32_t(desc->height);
    r.pitch = desc->pitch;
    tColorInfo &c = r.colorInfo;
    if (pf.flags & DDPF_PALETTEINDEXED8) {
        c = stdColor_FormatPal8();
    } else if (pf.flags & DDPF_RGB) {
        c.colorMode = STDCOLOR_RGB;
        c.bpp = int32_t(pf.rgbBitCount);
        maskFields(pf.redMask, &c.redBPP, &c.redPosShift, &c.redDropShift);
        maskFields(pf.greenMask, &c.greenBPP, &c.greenPosShift, &c.greenDropShift);
        maskFields(pf.blueMask, &c.blueBPP, &c.bluePosShift, &c.blueDropShift);
    }
    // A mode of no known format, or one too large to describe, is passed over.
    const int64_t size = int64_t(c.bpp / 8) * r.width * r.height;
    // Must come before the division by bpp / 8 on the next line, which would otherwise divide by
    // zero. The size was computed in 64 bits so that an oversized mode is detected here and does
    // not wrap.
    if (c.bpp < 8 || c.bpp % 8 || size > INT32_MAX) return 1;
    // The driver's pitch may be wider than the visible row: 1344 bytes at 16 bits is a pixel pitch
    // of 672 for a width of 640. The size, in contrast, counts visible pixels alone.
    r.pixelPitch = r.pitch / (c.bpp / 8);
    r.size = int32_t(size);
    DISP_STATUS("Found %dx%dx%d %s Video Mode.\n", r.width, r.height, c.bpp, formatName(c));
    DISP_STATUS("%d:%d:%d RGB bit depths.\n", c.redBPP, c.greenBPP, c.blueBPP);
    stdDisplay_aVideoModes[stdDisplay_numVideoModes++] = m;
    return 1;
}

// The order modes are sorted in. The pairwise comparison is not an order
// once ModeX modes meet modes of several depths and widths; this one agrees
// with it wherever it is consistent: by depth, width and height, and a ModeX
// mode after the other kind of the same size.
bool modeBefore(const tVideoMode &a, const tVideoMode &b) {
    // The first difference decides, with depth foremost: 1024x768 at 8 bits sorts before 320x240
    // at 16. Equal modes compare false in both directions, which std::stable_sort requires of its
    // predicate.
    const tRasterInfo &ra = a.rasterInfo, &rb = b.rasterInfo;
    if (ra.colorInfo.bpp != rb.colorInfo.bpp) return ra.colorInfo.bpp < rb.colorInfo.bpp;
    if (ra.width != rb.width) return ra.width < rb.width;
    if (ra.height != rb.height) return ra.height < rb.height;
    return a.bModeX < b.bModeX;
}

// ---- pages -------------------------------------------------------------------------

void resetPage(tVBuffer &page, int32_t type, const tVideoMode &mode, const uint8_t *pPalette) {
    // Wipes the record without releasing anything it held, so the previous mode has to be cleared
    // first. The palette is kept as a pointer to the caller's bytes, not as a copy.
    memset(&page, 0, sizeof page);
    page.type = type;
    page.lockCount = 0;
    page.bVideoMemory = 0;
    page.rasterInfo = mode.rasterInfo;
    page.pPalette = pPalette;
}

// A page's pitch and memory kind from its surface description.
void takeSurfaceDesc(tVBuffer &page) {
    const portSurfaceDesc &d = page.surface.ddsd;
    page.bVideoMemory = (d.caps.caps & DDSCAPS_VIDEOMEMORY) ? 1 : 0;
    // The mode list's pitch is just what enumeration reported; rows must be stepped by the pitch
    // of the surface really created. The size field keeps the mode's value.
    page.rasterInfo.pitch = d.pitch;
    const int bytes = page.rasterInfo.colorInfo.bpp / 8;
    page.rasterInfo.pixelPitch = bytes ? d.pitch / bytes : 0;
}

// Pages exist while a mode is set and while it is being set.
bool pagesExist() {
    // The mode pointer alone is not enough since it outlives the mode; the surface or the drawing
    // contexts, which closing resets to null, settle the question.
    if (!stdDisplay_pCurVideoMode) return false;
    if (isDDraw()) return pFrontInfo && pFrontInfo->lpDDSurface;
    return dibWindowDC && hDisplayDC;
}

void clearDrawPage() {
    // Blanks both pages. With paging, the update flips the cleared page to the front and brings
    // the other one to the back, so a second fill is needed. Without paging, the first fill
    // followed by the update already covers what is shown.
    stdDisplay_VBufferFill(&stdDisplay_backBuffer, 0, nullptr);
    stdDisplay_Update();
    if (stdDisplay_bPaged) stdDisplay_VBufferFill(&stdDisplay_backBuffer, 0, nullptr);
}

}  // namespace

// ---- start-up and shutdown ---------------------------------------------------------

int stdDisplay_Startup(void) {
    // The window device always takes entry 0, and the drivers are appended behind it by the
    // callback. If enumerating the drivers fails the result is 0, yet the started flag and entry 0
    // remain, so stdDisplay_Open(0) still finds its device.
    DISP_ASSERT(stdDisplay_bStartup == 0, "stdDisplay_bStartup == 0");
    stdDisplay_bStartup = 1;
    DISP_STATUS("System initialized.\n");
    DISP_STATUS("Enumerating display devices.\n");

    stdDisplay_numDevices = 0;
    tDisplayDevice &w = stdDisplay_aDisplayDevices[0];
    memset(&w, 0, sizeof w);
    copyName(w.driverName, "Window Display Device");
    copyName(w.driverDesc, "DIBsection windowed display");
    w.videoDevice = {STDDISPLAY_DEVICE_DIB, 0, 0, 1, 0};
    w.totalVideoMemory = 2000000;
    w.freeVideoMemory = 2000000;
    memcpy(w.guid, kWindowDeviceGuid, sizeof w.guid);
    DISP_STATUS("Found %s, %s DD Device: %s [%s]\n", "SW", "Non-3D", w.driverName, w.driverDesc);
    stdDisplay_numDevices = 1;

    DISP_STATUS("Enumerating DDraw devices.\n");
    const int32_t result = portDD_Enumerate(DirectDraw_EnumDevicesCallback, nullptr);
    if (result != DD_OK) {
        DISP_ERROR("Error %s when enumerating DDraw devices.\n", ddName(result));
        return 0;
    }
    DISP_STATUS("Found %d Display Devices.\n", stdDisplay_numDevices);
    return 1;
}

// Fills the next free entry but counts it just at the end, once every query has succeeded; after a
// failure the next driver overwrites the same entry. Returning 1 asks for the next driver, 0 ends
// the enumeration, which happens when the table is full or a cooperative level cannot be set.
int DirectDraw_EnumDevicesCallback(const portGuid *pGuid, const char *pDescription, const char *pName, void *) {
    if (stdDisplay_numDevices >= STDDISPLAY_MAX_DEVICES) return 0;
    tDisplayDevice &d = stdDisplay_aDisplayDevices[stdDisplay_numDevices];
    memset(&d, 0, sizeof d);
    d.videoDevice.deviceType = STDDISPLAY_DEVICE_DDRAW;
    d.videoDevice.bFullScreen = 1;
    // The primary driver is the one reported without an identifier. Its guid stays zeroed, so
    // DirectDraw_Startup goes by bPrimary and passes null for it.
    if (pGuid) {
        memcpy(d.guid, pGuid->bytes, sizeof d.guid);
        d.videoDevice.bPrimary = 0;
        d.videoDevice.bHAL = 1;
    } else {
        d.videoDevice.bPrimary = 1;
        d.videoDevice.bHAL = 0;
    }
    copyName(d.driverDesc, pDescription);
    copyName(d.driverName, pName);

    // A temporary object used to ask the driver for its capabilities. It is released on each path
    // out after its creation; the object that is kept is made later, in DirectDraw_Startup.
    portDDraw *scratch = nullptr;
    int32_t result = portDD_Create(pGuid, &scratch);
    if (result != DD_OK) {
        DISP_ERROR("Error %s when creating scratch DirectDraw object.\n", ddName(result));
        return 1;
    }
    portWindow *window = stdWin95_GetWindowHandle();
    result = portDD_SetCooperativeLevel(scratch, window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE);
    if (result != DD_OK) {
        DISP_ERROR("Error %s when setting coop level.\n", ddName(result));
        portDD_Release(scratch);  // the scratch object is of no further use
        return 0;
    }
    portDDCaps driverCaps{}, emulationCaps{};
    // As usual in DirectDraw, the caller states the structure's size before the call that fills
    // it.
    driverCaps.size = kPortDDCapsSize;
    emulationCaps.size = kPortDDCapsSize;
    result = portDD_GetCaps(scratch, &driverCaps, &emulationCaps);
    if (result != DD_OK) {
        DISP_ERROR("Error %s when reading DDraw CAPS.\n", ddName(result));
        portDD_Release(scratch);
        return 1;
    }
    d.videoDevice.b3D = (driverCaps.caps & DDCAPS_3D) ? 1 : 0;
    d.totalVideoMemory = driverCaps.totalVideoMemory;
    d.freeVideoMemory = driverCaps.freeVideoMemory;
    // Gives up the exclusive level taken for the query, so that listing the devices does not leave
    // this driver holding the screen.
    result = portDD_SetCooperativeLevel(scratch, window, DDSCL_NORMAL);
    if (result != DD_OK) {
        DISP_ERROR("Error %s when restoring coop level.\n", ddName(result));
        portDD_Release(scratch);
        return 0;
    }
    DISP_STATUS("Found %s, %s DD Device: %s [%s]\n", d.videoDevice.bHAL ? "HW" : "SW",
                d.videoDevice.b3D ? "3D" : "Non-3D", d.driverName, d.driverDesc);
    DISP_STATUS("Memory: 0x%x out of 0x%x free\n", d.freeVideoMemory, d.totalVideoMemory);
    portDD_Release(scratch);
    stdDisplay_numDevices++;
    return 1;
}

// Does not close anything. After the usual stdDisplay_Close the driver object is already gone and
// the display mode restore is skipped; it runs when shutdown comes while a driver device is still
// open.
void stdDisplay_Shutdown(void) {
    DISP_ASSERT(stdDisplay_bStartup == 1, "stdDisplay_bStartup == 1");
    DISP_STATUS("System shutdown.\n");
    stdDisplay_bStartup = 0;
    if (isDDraw() && lpDD) {
        const int32_t result = portDD_RestoreDisplayMode(lpDD);
        if (result != DD_OK) DISP_ERROR("Error %s when restoring the video mode.\n", ddName(result));
    }
}

// Unwinds from the inside out: the mode's surfaces need the device, and the device needs the
// started system. Since each step is guarded by its own flag, this can be called in whatever state
// the display is in, even twice.
void stdDisplay_CriticalExit(void) {
    if (stdDisplay_bModeSet) stdDisplay_ClearMode();
    if (stdDisplay_bOpen) stdDisplay_Close();
    if (stdDisplay_bStartup) stdDisplay_Shutdown();
    DISP_STATUS("stdDisplay Critical exit complete.\n");
}

// ---- opening and closing a device --------------------------------------------------

int stdDisplay_Open(int deviceIndex) {
    DISP_ASSERT(stdDisplay_bStartup == 1, "stdDisplay_bStartup == 1");
    if (!stdDisplay_bStartup) return 0;  // no device list yet, whatever the handler did
    if (stdDisplay_bOpen) {
        DISP_ERROR("Warning: System already open!\n");
        return 0;
    }
    if (deviceIndex < 0 || deviceIndex >= stdDisplay_numDevices) return 0;
    // Chosen before the device is opened, because DirectDraw_Startup takes no index and reads
    // these two globals.
    stdDisplay_curDevice = deviceIndex;
    stdDisplay_pCurDevice = &stdDisplay_aDisplayDevices[deviceIndex];
    if (stdDisplay_pCurDevice->videoDevice.deviceType == STDDISPLAY_DEVICE_DIB) {
        listWindowModes();
    } else if (!DirectDraw_Startup(stdWin95_GetWindowHandle())) {
        return 0;
    }
    // Drivers deliver their ModeX modes in a separate first pass, so the raw list is not in order.
    // Mode indices passed to stdDisplay_SetMode refer to the sorted list and hold until the next
    // open.
    std::stable_sort(stdDisplay_aVideoModes, stdDisplay_aVideoModes + stdDisplay_numVideoModes, modeBefore);
    DISP_STATUS("stdDisplay opened.\n");
    stdDisplay_bOpen = 1;
    return 1;
}

// Creates the driver object that stays for the whole time the device is open and lists its modes,
// leaving the driver at the normal level. The screen is not taken over until stdDisplay_SetMode.
int DirectDraw_Startup(portWindow *hWnd) {
    DISP_STATUS("Creating DDraw device #%d.\n", stdDisplay_curDevice);
    const tDisplayDevice &d = *stdDisplay_pCurDevice;
    portGuid guid;
    memcpy(guid.bytes, d.guid, sizeof guid.bytes);
    int32_t result = portDD_Create(d.videoDevice.bPrimary ? nullptr : &guid, &lpDD);
    if (result != DD_OK) {
        lpDD = nullptr;
        DISP_ERROR("Error %s when creating DirectDraw object.\n", ddName(result));
        return 0;
    }
    stdDisplay_numVideoModes = 0;
    // A failure below releases the object again: left behind, it would keep
    // the screen at the exclusive level and every later open would fail.
    const char *failure = nullptr;
    // A chain of steps that stops at the first failure, with result keeping that step's code for
    // the message. The modes are enumerated twice: first with ModeX allowed, keeping 320-wide
    // modes as ModeX, then without, keeping the ordinary ones. A 320-wide mode found in both
    // passes is listed twice, told apart by bModeX.
    if ((result = portDD_SetCooperativeLevel(lpDD, hWnd, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE | DDSCL_ALLOWMODEX)) !=
        DD_OK)
        failure = "Error %s when setting coop level.\n";
    else if ((result = portDD_EnumDisplayModes(lpDD, DirectDraw_EnumModeXVideoModesCallback, nullptr)) != DD_OK)
        failure = "Error %s when enumerating video modes.\n";
    else if ((result = portDD_SetCooperativeLevel(lpDD, hWnd, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE)) != DD_OK)
        failure = "Error %s when setting coop level.\n";
    else if ((result = portDD_EnumDisplayModes(lpDD, DirectDraw_EnumVideoModesCallback, nullptr)) != DD_OK)
        failure = "Error %s when enumerating video modes.\n";
    else if ((result = portDD_SetCooperativeLevel(lpDD, hWnd, DDSCL_NORMAL)) != DD_OK)
        failure = "Error %s when restoring coop level.\n";
    if (failure) {
        DISP_ERROR(failure, ddName(result));
        DirectDraw_Shutdown();
        stdDisplay_numVideoModes = 0;
        return 0;
    }
    return 1;
}

int DirectDraw_EnumModeXVideoModesCallback(const portSurfaceDesc *pDesc, void *) {
    if (stdDisplay_numVideoModes >= STDDISPLAY_MAX_MODES) return 0;
    if (!pDesc || pDesc->width != 320) return 1;
    return recordMode(pDesc, 1);
}

int DirectDraw_EnumVideoModesCallback(const portSurfaceDesc *pDesc, void *) { return recordMode(pDesc, 0); }

portDDraw *DirectDraw_GetObject(void) { return lpDD; }

void DirectDraw_Shutdown(void) {
    if (lpDD) portDD_Release(lpDD);
    lpDD = nullptr;
}

// The mode goes first, as its surfaces and palette were created from the driver object released
// next. The device list is kept, so another stdDisplay_Open can follow without a new start-up.
void stdDisplay_Close(void) {
    DISP_ASSERT(stdDisplay_bStartup == 1, "stdDisplay_bStartup == 1");
    if (!stdDisplay_bOpen) {
        DISP_ERROR("Warning: System already closed!\n");
        return;
    }
    if (stdDisplay_bModeSet) stdDisplay_ClearMode();
    if (isDDraw()) DirectDraw_Shutdown();
    DISP_STATUS("stdDisplay closed.\n");
    stdDisplay_bOpen = 0;
}

// ---- choosing ------------------------------------------------------------------------

int stdDisplay_FindClosestDevice(const tVideoDevice *pReq) {
    // An empty list and a missing request also give 0, the same value as a match with the window
    // device.
    if (stdDisplay_numDevices <= 0 || !pReq) return 0;
    int best = 0, bestScore = 0;
    for (int i = 0; i < stdDisplay_numDevices; i++) {
        const tVideoDevice &v = stdDisplay_aDisplayDevices[i].videoDevice;
        // The order of the rows is their priority. The score counts matches from the top and stops
        // at the first difference, so a device that differs in bFullScreen scores 0 even if the
        // other four agree, and one that differs first in b3D scores 3.
        const int32_t fields[5][2] = {{v.bFullScreen, pReq->bFullScreen},
                                      {v.deviceType, pReq->deviceType},
                                      {v.bPrimary, pReq->bPrimary},
                                      {v.b3D, pReq->b3D},
                                      {v.bHAL, pReq->bHAL}};
        int score = 0;
        while (score < 5 && fields[score][0] == fields[score][1]) score++;
        if (score == 5) {
            DISP_STATUS("Found a perfect device match #%d!\n", i);
            return i;
        }
        // A strict comparison: among equal scores the device with the lowest index wins, and if
        // nothing matches at all the answer stays 0.
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    DISP_STATUS("Settling for a closest match #%d..\n", best);
    return best;
}

int stdDisplay_FindClosestMode(const tVideoMode *pReq, const tVideoMode *aModes, int numModes) {
    if (stdDisplay_numVideoModes == 0 || !pReq || !aModes) return 0;
    const tColorInfo &rc = pReq->rasterInfo.colorInfo;
    int best = 0, bestScore = 0;
    for (int i = 0; i < numModes; i++) {
        const tRasterInfo &m = aModes[i].rasterInfo;
        // Compared in priority order like the devices, and without any measure of distance. Asking
        // the window device for 800x600 with an 8-bit palette scores 2 for each palette mode, so
        // the first of them, 320x200, is returned.
        const int32_t fields[4][2] = {{m.colorInfo.colorMode, rc.colorMode},
                                      {m.colorInfo.bpp, rc.bpp},
                                      {m.width, pReq->rasterInfo.width},
                                      {m.height, pReq->rasterInfo.height}};
        int score = 0;
        while (score < 4 && fields[score][0] == fields[score][1]) score++;
        // Channel widths matter for RGB requests alone. A mode that differs just in them still
        // scores 4: asked for 640x480 with 6 green bits, the 5-bit entry becomes the best so far,
        // then the 6-bit entry matches completely and is returned.
        if (score == 4 &&
            (rc.colorMode == STDCOLOR_PAL || (m.colorInfo.redBPP == rc.redBPP && m.colorInfo.greenBPP == rc.greenBPP &&
                                              m.colorInfo.blueBPP == rc.blueBPP))) {
            DISP_STATUS("Found a perfect mode match #%d!\n", i);
            return i;
        }
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    DISP_STATUS("Settling for a closest match #%d..\n", best);
    return best;
}

// Negative when the first mode comes earlier, positive when later. It is not used for sorting,
// since it can run in a circle: ModeX 320x240x8 comes after plain 320x240x16 (same width) and
// before plain 640x480x8 (other width), yet by depth 640x480x8 comes before 320x240x16.
int stdDisplay_VideoModeCompare(const tVideoMode *pMode1, const tVideoMode *pMode2) {
    const tRasterInfo &a = pMode1->rasterInfo, &b = pMode2->rasterInfo;
    const bool sameWidth = a.width == b.width;
    if (pMode1->bModeX && !pMode2->bModeX) return sameWidth ? 1 : -1;
    if (!pMode1->bModeX && pMode2->bModeX) return sameWidth ? -1 : 1;
    if (a.colorInfo.bpp != b.colorInfo.bpp) return a.colorInfo.bpp - b.colorInfo.bpp;
    if (a.width != b.width) return a.width - b.width;
    return a.height - b.height;
}

// ---- setting and clearing a mode ---------------------------------------------------

int stdDisplay_SetMode(int modeIndex, const uint8_t *pPalette, int bPaged) {
    // The mode list outlives its device: a closed display sets no mode.
    if (!stdDisplay_bOpen || modeIndex < 0 || modeIndex >= stdDisplay_numVideoModes) return 0;
    // Has to happen before the globals below change: clearing goes by stdDisplay_bPaged to decide
    // how the old pages are freed. It also drops bModeSet, so a failure further down leaves no
    // mode set.
    if (stdDisplay_bModeSet) stdDisplay_ClearMode();
    if (!pPalette) pPalette = kBlackPalette;
    stdDisplay_bPaged = bPaged ? 1 : 0;
    stdDisplay_curVideoMode = modeIndex;
    stdDisplay_pCurVideoMode = &stdDisplay_aVideoModes[modeIndex];
    // Stands for the window device; DirectDraw_OpenSurface replaces it with the count its surface
    // reports.
    stdDisplay_numDrawBuffers = 1;
    const tVideoMode &mode = *stdDisplay_pCurVideoMode;
    portWindow *window = stdWin95_GetWindowHandle();

    if (isDDraw()) {
        if (!DirectDraw_OpenSurface(window, &mode, pPalette)) {
            // Nothing of a half-made pair of pages is kept, and the screen
            // goes back to the desktop: the display stays open, no mode set.
            DirectDraw_CloseSurface();
            if (lpDD) portDD_SetCooperativeLevel(lpDD, window, DDSCL_NORMAL);
            return 0;
        }
    } else {
        if (!Dib_OpenSurface(&mode, &pDIBSurface, pPalette, window)) return 0;
        // Both pages share the one DIB section, so drawing to either changes the same pixels, and
        // nothing reaches the window until stdDisplay_Update copies them.
        for (tVBuffer *page : {&stdDisplay_frontBuffer, &stdDisplay_backBuffer}) {
            resetPage(*page, STDDISPLAY_VBUFFER_RAW, mode, pPalette);
            page->pPixels = pDIBSurface;
        }
    }
    // Works although bModeSet is still 0, because stdDisplay_Update asks pagesExist. It keeps
    // leftover memory contents from being shown when the mode appears.
    clearDrawPage();
    stdDisplay_SetMasterPalette(pPalette);
    const int fontHeight = mode.rasterInfo.width < 640 ? 12 : 24;
    displayFont = stdWin95_CreateFont(fontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET,
                                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                      DEFAULT_QUALITY, VARIABLE_PITCH, "Arial");
    // The limits are inclusive here: for 640x480 this passes 639 and 479, and the stored right and
    // bottom become 640 and 480.
    stdDisplay_SetRect(0, 0, mode.rasterInfo.width - 1, mode.rasterInfo.height - 1);
    stdDisplay_bModeSet = 1;
    return 1;
}

// Builds the pages in the order DirectDraw demands: exclusive level, display mode, primary
// surface, attached back buffer, palette. On failure it returns 0 with whatever was made so far
// still recorded in the pages; the caller must then run DirectDraw_CloseSurface.
int DirectDraw_OpenSurface(portWindow *hWnd, const tVideoMode *pMode, const uint8_t *pPalette) {
    if (!lpDD || !pMode) return 0;
    curCoopFlags = DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE;
    if (stdDisplay_bPaged && pMode->bModeX) curCoopFlags |= DDSCL_ALLOWMODEX;
    int32_t result = portDD_SetCooperativeLevel(lpDD, hWnd, curCoopFlags);
    if (result != DD_OK) {
        DISP_ERROR("Error %s when setting cooperative level.\n", ddName(result));
        return 0;
    }
    const tRasterInfo &r = pMode->rasterInfo;
    DISP_STATUS("Set video mode %d %d %d.\n", r.width, r.height, r.colorInfo.bpp);
    result = portDD_SetDisplayMode(lpDD, r.width, r.height, r.colorInfo.bpp);
    if (result != DD_OK) {
        DISP_ERROR("Error %s when setting video mode.\n", ddName(result));
        return 0;
    }

    tVBuffer &front = stdDisplay_frontBuffer;
    resetPage(front, STDDISPLAY_VBUFFER_DDRAW, *pMode, pPalette);
    pFrontInfo = &front.surface;
    portSurfaceDesc desc{};
    desc.size = kPortSurfaceDescSize;
    // With paging the primary surface and one back buffer are created together as a flipping
    // chain; the back buffer is then fetched from the primary surface, not created separately.
    if (stdDisplay_bPaged) {
        desc.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        desc.backBufferCount = 1;
        desc.caps.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
    } else {
        desc.flags = DDSD_CAPS;
        desc.caps.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_3DDEVICE;
    }
    result = portDD_CreateSurface(lpDD, &desc, &front.surface.lpDDSurface);
    if (result != DD_OK) {
        front.surface.lpDDSurface = nullptr;
        DISP_ERROR("Error %s when creating the DirectDraw primary surface.\n", ddName(result));
        return 0;
    }
    front.surface.ddsd.size = kPortSurfaceDescSize;
    result = portSurface_GetSurfaceDesc(front.surface.lpDDSurface, &front.surface.ddsd);
    if (result != DD_OK) {
        DISP_ERROR("Error %s when getting desc of DirectDraw primary surface.\n", ddName(result));
        return 0;
    }
    // The surface's own count plus the front page: one back buffer gives 2.
    stdDisplay_numDrawBuffers = int(front.surface.ddsd.backBufferCount) + 1;
    takeSurfaceDesc(front);

    tVBuffer &back = stdDisplay_backBuffer;
    if (stdDisplay_bPaged) {
        resetPage(back, STDDISPLAY_VBUFFER_DDRAW, *pMode, pPalette);
        pBackInfo = &back.surface;
        portSurfaceCaps caps{DDSCAPS_BACKBUFFER};
        result = portSurface_GetAttachedSurface(front.surface.lpDDSurface, &caps, &back.surface.lpDDSurface);
        if (result != DD_OK) {
            back.surface.lpDDSurface = nullptr;
            DISP_ERROR("Error %s when creating the DirectDraw backbuffer surface.\n", ddName(result));
            return 0;
        }
        back.surface.ddsd.size = kPortSurfaceDescSize;
        result = portSurface_GetSurfaceDesc(back.surface.lpDDSurface, &back.surface.ddsd);
        if (result != DD_OK) {
            DISP_ERROR("Error %s when getting desc of DirectDraw back surface.\n", ddName(result));
            return 0;
        }
        takeSurfaceDesc(back);
    }

    // The palette holds 256 red, green, blue triples, 768 bytes; entry 2 comes from bytes 6, 7 and
    // 8. One palette object serves both pages, recorded in the front page alone so that it has a
    // single owner.
    if (r.colorInfo.colorMode == STDCOLOR_PAL) {
        portPaletteEntry entries[256];
        for (int i = 0; i < 256; i++)
            entries[i] = {pPalette[3 * i], pPalette[3 * i + 1], pPalette[3 * i + 2], PORT_PALENTRY_RESERVED};
        result = portDD_CreatePalette(lpDD, DDPCAPS_8BIT | DDPCAPS_INITIALIZE | DDPCAPS_ALLOW256, entries,
                                      &front.surface.lpDDPalette);
        if (result != DD_OK) {
            front.surface.lpDDPalette = nullptr;
            DISP_ERROR("Error %s when creating the DirectDraw palette.\n", ddName(result));
            return 0;
        }
        result = portSurface_SetPalette(front.surface.lpDDSurface, front.surface.lpDDPalette);
        if (result == DD_OK && stdDisplay_bPaged)
            result = portSurface_SetPalette(back.surface.lpDDSurface, front.surface.lpDDPalette);
        if (result != DD_OK) {
            DISP_ERROR("Error %s when setting the DirectDraw palette.\n", ddName(result));
            return 0;
        }
    }
    // Makes drawing to the back page land directly on the visible surface. The record is copied
    // after everything else so that the real pitch, memory kind and palette object come along;
    // DirectDraw_CloseSurface relies on this being a copy and frees the surface once.
    if (!stdDisplay_bPaged) {
        back = front;
        pBackInfo = &back.surface;
    }
    DISP_STATUS("Primary buffer in %s memory.\n", front.bVideoMemory ? "VIDEO" : "SYSTEM");
    DISP_STATUS("Back buffer in %s memory.\n", back.bVideoMemory ? "VIDEO" : "SYSTEM");
    DISP_STATUS("Total draw buffers = %d.\n", stdDisplay_numDrawBuffers);
    return 1;
}

// Also used on a pair of pages that was only partly built. The back page is freed before the front
// page, which owns the shared palette.
void DirectDraw_CloseSurface(void) {
    if (stdDisplay_bPaged) {
        stdDisplay_backBuffer.surface.lpDDPalette = nullptr;  // the front page's
        stdDisplay_VBufferFreeEntry(&stdDisplay_backBuffer);
    }
    stdDisplay_VBufferFreeEntry(&stdDisplay_frontBuffer);
    // Without paging the back page is a copy of the front page's record.
    memset(&stdDisplay_backBuffer.surface, 0, sizeof stdDisplay_backBuffer.surface);
    pFrontInfo = nullptr;
    pBackInfo = nullptr;
}

// Supports palette modes and 16-bit RGB; other formats leave pDIB null and fail, giving the
// window's context back first. On success *ppBits is where the section's pixels start, and the
// palette is used for palette modes alone.
int Dib_OpenSurface(const tVideoMode *pMode, uint8_t **ppBits, const uint8_t *pPalette, portWindow *hWnd) {
    if (!pMode) return 0;
    hDisplayDC = stdWin95_GetDC(hWnd);
    if (!hDisplayDC) return 0;
    const tRasterInfo &r = pMode->rasterInfo;
    const tColorInfo &c = r.colorInfo;
    pDIB = nullptr;
    if (c.colorMode == STDCOLOR_PAL)
        pDIB = stdWin95_CreatePalDIB(hDisplayDC, r.width, r.height, ppBits, pPalette);
    else if (c.colorMode == STDCOLOR_RGB && c.bpp == 16)
        pDIB = c.greenBPP == 6 ? stdWin95_Create565RGB16DIB(hDisplayDC, r.width, r.height, ppBits)
                               : stdWin95_CreateRGB16DIB(hDisplayDC, r.width, r.height, ppBits);
    if (!pDIB) {
        stdWin95_ReleaseDC(hDisplayDC);
        hDisplayDC = nullptr;
        return 0;
    }
    // GDI copies between contexts, not from a bare bitmap, so the DIB is selected into a memory
    // context that serves as the source of the copy in stdDisplay_Update.
    dibWindowDC = stdWin95_CreateCompatibleDC(hDisplayDC);
    stdWin95_SelectDIB(dibWindowDC, pDIB);
    return 1;
}

// The DIB is deselected before it is deleted, since GDI does not allow a bitmap to be deleted
// while it is selected into a context. The handles are nulled afterwards, which makes pagesExist
// report no pages and a second call harmless.
void Dib_CloseSurface(void) {
    if (dibWindowDC) {
        stdWin95_SelectDIB(dibWindowDC, nullptr);
        stdWin95_DeleteDC(dibWindowDC);
    }
    if (pDIB) stdWin95_DeleteDIB(pDIB);
    if (hDisplayDC) stdWin95_ReleaseDC(hDisplayDC);
    dibWindowDC = nullptr;
    pDIB = nullptr;
    pDIBSurface = nullptr;
    hDisplayDC = nullptr;
}

void stdDisplay_ClearMode(void) {
    if (stdDisplay_bModeSet) {
        if (isDDraw()) {
            DirectDraw_CloseSurface();
        } else {
            // The pixels belong to the DIB section.
            stdDisplay_frontBuffer.pPixels = nullptr;
            stdDisplay_backBuffer.pPixels = nullptr;
            stdDisplay_VBufferFreeEntry(&stdDisplay_frontBuffer);
            stdDisplay_VBufferFreeEntry(&stdDisplay_backBuffer);
            Dib_CloseSurface();
        }
    }
    // Outside the test above, so a font is deleted even if no mode is marked as set.
    if (displayFont) stdWin95_DeleteFont(displayFont);
    displayFont = nullptr;
    stdDisplay_bModeSet = 0;
}

// ---- presenting ----------------------------------------------------------------------

int stdDisplay_Update(void) {
    if (!pagesExist()) return 0;
    if (!isDDraw()) {
        // GDI may queue its drawing calls. Flushing finishes any pending text in the DIB before it
        // is copied to the window.
        stdWin95_GdiFlush();
        const tRasterInfo &r = stdDisplay_pCurVideoMode->rasterInfo;
        stdWin95_BitBlt(hDisplayDC, 0, 0, r.width, r.height, dibWindowDC, 0, 0);
        return 1;
    }
    // Without paging the drawing already went to the visible surface, so there is nothing to
    // present and the call simply succeeds.
    return stdDisplay_bPaged ? DirectDraw_Flip() : 1;
}

// Tries until the flip is accepted. A busy answer is retried without a limit, while lost surfaces
// are counted: up to eight restores are attempted, and a ninth loss is reported as an error.
int DirectDraw_Flip(void) {
    if (!pFrontInfo || !pFrontInfo->lpDDSurface) return 0;
    portSurface *front = pFrontInfo->lpDDSurface;
    for (int restores = 0;;) {
        int32_t result = portSurface_Flip(front, nullptr, 0);
        if (result == DD_OK) return 1;
        if (result == DDERR_WASSTILLDRAWING) continue;
        if (result == DDERR_SURFACELOST && restores++ < kMaxRestores) {
            // Overwrites result on purpose of the message below: if the restore fails, its code is
            // the one reported.
            result = portSurface_Restore(front);
            if (result == DD_OK) continue;
        }
        DISP_ERROR("Error %s when flipping the page.\n", ddName(result));
        return 0;
    }
}

// Polls until the last flip has completed, with the same retry and restore rules as
// DirectDraw_Flip. It returns at once for the window device, and gives no result, so a failure
// shows up just in the error output.
void stdDisplay_UpdateWait(void) {
    if (!isDDraw() || !pFrontInfo || !pFrontInfo->lpDDSurface) return;
    portSurface *front = pFrontInfo->lpDDSurface;
    for (int restores = 0;;) {
        int32_t result = portSurface_GetFlipStatus(front, DDGFS_ISFLIPDONE);
        if (result == DD_OK) return;
        if (result == DDERR_WASSTILLDRAWING) continue;
        if (result == DDERR_SURFACELOST && restores++ < kMaxRestores) {
            result = portSurface_Restore(front);
            if (result == DD_OK) continue;
        }
        DISP_ERROR("Error %s when waiting for flip.\n", ddName(result));
        return;
    }
}

void stdDisplay_WaitVBlank(void) {
    if (isDDraw() && lpDD) portDD_WaitForVerticalBlank(lpDD, DDWAITVB_BLOCKBEGIN);
}

// Blanks the pages while the driver still has the exclusive level, then lets it go and brings the
// desktop's surface to view. The mode and its pages are kept, so stdDisplay_Resume has just the
// level to take back; the picture must be drawn again.
void stdDisplay_Pause(void) {
    if (!stdDisplay_bOpen || !stdDisplay_bModeSet || !isDDraw()) return;
    clearDrawPage();
    int32_t result = portDD_SetCooperativeLevel(lpDD, stdWin95_GetWindowHandle(), DDSCL_NORMAL);
    if (result != DD_OK) {
        DISP_ERROR("Error %s when restoring coop level.\n", ddName(result));
        return;
    }
    result = portDD_FlipToGDISurface(lpDD);
    if (result != DD_OK) DISP_ERROR("Error %s when flipping to GDI surface.\n", ddName(result));
}

void stdDisplay_Resume(void) {
    if (!stdDisplay_bOpen || !isDDraw() || !lpDD) return;
    const int32_t result = portDD_SetCooperativeLevel(lpDD, stdWin95_GetWindowHandle(), curCoopFlags);
    if (result != DD_OK) DISP_ERROR("Error %s when setting cooperative level.\n", ddName(result));
}

// ---- text, rectangle, DIB information -----------------------------------------------

int stdDisplay_TextOut(const char *pText, int x, int y) {
    if (!pText || !stdDisplay_bModeSet || !pagesExist()) return 0;
    if (!isDDraw()) {
        // The old font is put back before returning, so displayFont is not left selected in the
        // context when stdDisplay_ClearMode deletes it.
        stdWin95_Font *previous = stdWin95_SelectFont(dibWindowDC, displayFont);
        stdWin95_SetBkMode(dibWindowDC, TRANSPARENT);
        stdWin95_SetTextColor(dibWindowDC, 255, 255, 0);
        stdWin95_TextOut(dibWindowDC, x, y, pText, int(strlen(pText)));
        stdWin95_SelectFont(dibWindowDC, previous);
        return 1;
    }
    // With paging the text goes on the back page and appears with the next update; without it,
    // straight onto the visible page. In the window device's branch above it likewise waits for
    // stdDisplay_Update.
    tSurfaceInfo *info = stdDisplay_bPaged ? pBackInfo : pFrontInfo;
    if (!info || !info->lpDDSurface) return 0;
    portSurfaceDC *dc = nullptr;
    if (portSurface_GetDC(info->lpDDSurface, &dc) != DD_OK) return 0;
    portSurfaceDC_SelectFont(dc, displayFont ? displayFont->font : nullptr);
    portSurfaceDC_SetTextColor(dc, 255, 255, 0);
    portSurfaceDC_TextOut(dc, x, y, pText);
    // Must follow each successful GetDC: in DirectDraw the surface stays locked while its context
    // is held, which would block later drawing and flips.
    portSurface_ReleaseDC(info->lpDDSurface, dc);
    return 1;
}

// Takes inclusive edges and stores exclusive ones, so stdDisplay_GetRect returns right and bottom
// one larger than what was passed. The values are neither ordered nor clipped to the mode.
int stdDisplay_SetRect(int left, int top, int right, int bottom) {
    rectLeft = left;
    rectTop = top;
    rectRight = right + 1;
    rectBottom = bottom + 1;
    return 1;
}

void stdDisplay_GetRect(int *pLeft, int *pTop, int *pRight, int *pBottom) {
    if (pLeft) *pLeft = rectLeft;
    if (pTop) *pTop = rectTop;
    if (pRight) *pRight = rectRight;
    if (pBottom) *pBottom = rectBottom;
}

// Lends the window device's handles, which still belong to this module and end with
// Dib_CloseSurface. A result of 1 means the device is not a driver, not that a mode is set: before
// that the values handed out are null. Any of the output pointers may be null.
int stdDisplay_GetDIBInfo(stdWin95_DC **pDisplayDC, stdWin95_DC **pDibDC, stdWin95_DIB **ppDIB, uint8_t **pBits) {
    if (isDDraw()) return 0;
    if (pDisplayDC) *pDisplayDC = hDisplayDC;
    if (pDibDC) *pDibDC = dibWindowDC;
    if (ppDIB) *ppDIB = pDIB;
    if (pBits) *pBits = pDIBSurface;
    return 1;
}
