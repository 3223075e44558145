// KwintGDI: the window back end on the port layer's window page.
#include "kwint/kwintgdi.h"

#include <cstring>

#include "kwint/vokhost.h"
#include "player/hostserv.h"
#include "port/page.h"
#include "port/window.h"

// Holds one 8-bit frame in memory and shows it through a port-layer page. A caller locks the
// buffer, writes palette indices into it and unlocks it, and the unlock sends the picture to the
// window. Colours travel separately through a 256-entry table, and changing them shows the current
// buffer again. All state is file-wide, so one video runs at a time, and the page is created only
// during a start, so the window has to be set before that.
int fKwintGDISysInitialized = 0;
int fKwintGDISysStarted = 0;
tHostServices *pKwintGDIHS = nullptr;

namespace {
// Description of the transfer: 8-bit rows, top row first, whose values are
// indices into the window's current palette.
struct tDisplayBMI {
    uint32_t headerSize;  // 40
    int32_t width;
    int32_t height;       // negative: rows run top-down
    uint16_t planes;      // 1
    uint16_t bitCount;    // 8
    uint32_t compression; // 0
    uint16_t colours[256];
};

struct tPaletteEntry {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t flags;
};

constexpr uint8_t kPaletteReserved = 1;

// Borrowed from the host and not released here, unlike the page below.
portWindow *hDisplayWindow = nullptr;
portPage *hDisplayDC = nullptr;
int displayWidth = 0;
int displayHeight = 0;
// Non-null from a successful start until the stop; StartVideo uses it as the mark that video is
// running.
uint8_t *pDisplayBuffer = nullptr;
tDisplayBMI displayBMI;
tDisplayBMI *pDisplayBMI = &displayBMI;
tPaletteEntry aDisplayPalette[256];

tVideoCallbacks videoCallbacks = {kwintgdi_StartVideo,  kwintgdi_StopVideo,
                                  kwintgdi_LockVideo,   kwintgdi_UnlockVideo,
                                  kwintgdi_BlankVideo,  kwintgdi_SetVideoPalette};

// The frame buffer is allocated and freed through this host, so the host must stay the same
// between StartVideo and StopVideo.
tHostServices *host() { return kwHostOrDefault(pKwintGDIHS); }

int present() {
    // With nothing to show this returns 0, the value the video entries use for success, so a movie
    // can run without a window.
    if (!pDisplayBuffer || !hDisplayDC || !hDisplayWindow) return 0;
    // The stored height is negative and is turned back here: a 640x480 video stores -480 and
    // passes 480.
    return portPage_Present(hDisplayDC, pDisplayBuffer, pDisplayBMI->width, -pDisplayBMI->height,
                            displayWidth);
}
}  // namespace

int KwintGDI_SysInitialize(tHostServices *hs, tSysInterface *si) {
    static const tSysInterface entries = {KwintGDI_SysInitialize, KwintGDI_SysTerminate, KwintGDI_SysStartup, KwintGDI_SysShutdown,
                                          nullptr, nullptr, nullptr, nullptr};
    return kwSysInitialize("KwintGDI", &fKwintGDISysInitialized, &pKwintGDIHS, hs, kwHostOrDefault(hs), si, entries);
}

void KwintGDI_SysTerminate(void) { fKwintGDISysInitialized = 0; }

int KwintGDI_SysStartup(void) { return kwSysStartup("KwintGDI", fKwintGDISysInitialized, &fKwintGDISysStarted, kwHostOrDefault(pKwintGDIHS)); }

void KwintGDI_SysShutdown(void) { fKwintGDISysStarted = 0; }

void KwintGDI_SysSetWindow(portWindow *window) { hDisplayWindow = window; }
tVideoCallbacks *KwintGDI_SysGetVideoCallbacks(void) { return &videoCallbacks; }

void KwintGDI_GetPalette(uint8_t rgb[768]) {
    for (int i = 0; i < 256; i++) {
        rgb[3 * i] = aDisplayPalette[i].red;
        rgb[3 * i + 1] = aDisplayPalette[i].green;
        rgb[3 * i + 2] = aDisplayPalette[i].blue;
    }
}

int kwintgdi_StartVideo(int width, int height, int /*bitsPerPixel: the output is 8-bit*/) {
    // Running already: the buffer and page in use stay as they are.
    if (pDisplayBuffer) return 1;
    if (width <= 0 || height <= 0) return 1;
    displayWidth = width;
    displayHeight = height;
    // Widening both factors first keeps the product from overflowing int. The pixels are not
    // cleared here; the player calls BlankVideo once the movie is open.
    pDisplayBuffer = static_cast<uint8_t *>(host()->malloc(size_t(width) * size_t(height)));
    if (!pDisplayBuffer) return 1;
    // Having no window is not an error. A window set later gets no page until the next start.
    hDisplayDC = hDisplayWindow ? portPage_Create(hDisplayWindow, width, height) : nullptr;
    memset(&displayBMI, 0, sizeof displayBMI);
    displayBMI.headerSize = 40;
    displayBMI.width = width;
    displayBMI.height = -height;
    displayBMI.planes = 1;
    displayBMI.bitCount = 8;
    displayBMI.compression = 0;
    // Identity map: pixel value 37 selects palette entry 37.
    for (int i = 0; i < 256; i++) displayBMI.colours[i] = uint16_t(i);
    uint8_t system[768];
    // Filling the table now gives KwintGDI_GetPalette real colours before the movie has set its
    // own.
    if (hDisplayDC) portPage_GetPalette(hDisplayDC, system);
    else portPage_SystemPalette(system);
    for (int i = 0; i < 256; i++)
        aDisplayPalette[i] = {system[3 * i], system[3 * i + 1], system[3 * i + 2], 0};
    return 0;
}

int kwintgdi_StopVideo(void) {
    // The page is ours whether or not the host still names its window.
    if (hDisplayDC) portPage_Release(hDisplayDC);
    hDisplayDC = nullptr;
    if (pDisplayBuffer) {
        host()->free(pDisplayBuffer);
        // Clearing the pointer lets the next StartVideo through and makes a second stop harmless.
        pDisplayBuffer = nullptr;
    }
    return 0;
}

int kwintgdi_LockVideo(tMovieBitmap *buffer, tMovieRect *area) {
    // The pitch equals the width because rows have no padding. Before a start, pixels is null.
    if (buffer) *buffer = {pDisplayBuffer, displayWidth, displayHeight, 1};
    if (area) *area = {0, 0, displayWidth, displayHeight};
    return 0;
}

int kwintgdi_UnlockVideo(tMovieBitmap *, tMovieRect *) { return present(); }

int kwintgdi_BlankVideo(void) {
    // Index 0 takes whatever colour palette entry 0 holds, which need not be black.
    if (pDisplayBuffer) memset(pDisplayBuffer, 0, size_t(displayWidth) * size_t(displayHeight));
    present();
    return 0;
}

int kwintgdi_SetVideoPalette(const uint32_t *palette, int first, int count) {
    // Only entries inside the 256-entry palette are taken.
    if (palette) {
        // The end is computed before first is clamped: first -4 with count 10 gives end 6, so
        // entries 0 to 5 change.
        int end = first + count;
        if (first < 0) first = 0;
        if (end > 256) end = 256;
        for (int i = first; i < end; i++) {
            // Red sits in the low byte: 0x00332211 gives red 0x11, green 0x22, blue 0x33. The
            // index is the absolute entry number, so palette must point at entry 0 of a table, not
            // at the first changed colour.
            aDisplayPalette[i].red = uint8_t(palette[i]);
            aDisplayPalette[i].green = uint8_t(palette[i] >> 8);
            aDisplayPalette[i].blue = uint8_t(palette[i] >> 16);
        }
    }
    // The whole palette is rebuilt, realised in the window and shown again.
    uint8_t logical[768];
    for (int i = 0; i < 256; i++) {
        aDisplayPalette[i].flags = kPaletteReserved;
        logical[3 * i] = aDisplayPalette[i].red;
        logical[3 * i + 1] = aDisplayPalette[i].green;
        logical[3 * i + 2] = aDisplayPalette[i].blue;
    }
    if (hDisplayDC) portPage_SetPalette(hDisplayDC, logical);
    present();
    return 0;
}
