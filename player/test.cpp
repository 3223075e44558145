// The player application: start-up of the libraries and the display, the
// command line, one movie update per idle pass of the window kernel, and the
// video callbacks that put each frame on the visible 16-bit page.
#include "player/test.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kwint/kwintds.h"
#include "kwint/kwintgdi.h"
#include "kwint/kwintplay.h"
#include "kwint/vokblit.h"
#include "kwint/vokkwint.h"
#include "player/hostserv.h"
#include "player/wKernel.h"
#include "port/clock.h"
#include "std/General/std.h"
#include "std/System/stdControl.h"

tHostServices testHS;
tHostServices *pTestHS = &testHS;
tVideoCallbacks VideoCallBacks = {StartVideo,        StopVideo,        LockMovieBuffer,
                                  UnLockMovieBuffer, BlankVideoBuffer, SetVideoPalette};
int MoviePlaying = 0;
int SelfPlay = 1;
char filename[256];
tVideoDevice reqVideoDevice;
tVideoMode reqVideoMode;
tVBuffer *KwintBuf = nullptr;
uint16_t Kwint16Pal[256];

namespace {

uint8_t test_aPalette[768];
uint8_t KwintPal[768];

// The process's command line, and how much of it is the program's path.
std::string processCommandLine;
size_t programPathLength = 0;

// The executable itself, for a start from another folder.
constexpr char kOwnExecutable[] = "/proc/self/exe";

// The kernel calls Main_Service back to back while no message waits. A pass
// that showed no frame rests this long, so that waiting for the next frame
// does not keep a processor busy; the sound is topped up far more often than
// its buffer needs.
constexpr uint32_t kIdleMs = 4;
// Frames put on the page so far.
unsigned framesShown = 0;

void setColorFormat(tColorInfo *c, int greenBPP) {
    c->colorMode = STDCOLOR_RGB;
    c->bpp = 16;
    c->redBPP = 5;
    c->greenBPP = greenBPP;
    c->blueBPP = 5;
    c->redPosShift = greenBPP == 6 ? 11 : 10;
    c->greenPosShift = 5;
    c->bluePosShift = 0;
    c->redDropShift = 3;
    c->greenDropShift = 8 - greenBPP;
    c->blueDropShift = 3;
}

// Opens the closest device and sets the closest mode; 0 when either fails.
int openDisplay(void) {
    int device = stdDisplay_FindClosestDevice(&reqVideoDevice);
    stdControl_ShowMouseCursor(0);
    if (!stdDisplay_Open(device)) return 0;
    int mode = stdDisplay_FindClosestMode(&reqVideoMode, stdDisplay_aVideoModes, stdDisplay_numVideoModes);
    return stdDisplay_SetMode(mode, test_aPalette, 1);
}

}  // namespace

void SetProcessCommandLine(int argc, char **argv) {
    processCommandLine = argc > 0 && argv[0] ? argv[0] : "";
    programPathLength = processCommandLine.size();
    for (int i = 1; i < argc; i++) {
        processCommandLine += ' ';
        processCommandLine += argv[i];
    }
}

const char *GetProcessCommandLine(void) { return processCommandLine.c_str(); }

int WinMain(void *hInstance, void *hPrevInstance, const char *lpCmdLine, int nShowCmd) {
    wkWinMain(hInstance, hPrevInstance, lpCmdLine, nShowCmd, kPlayerTitle);
    return 0;
}

int Main_Startup(const char *lpCmdLine) {
    (void)lpCmdLine;  // GetFileName reads the whole command line later
    HostServicesInitialize(pTestHS);
    stdInitServices(pTestHS);
    VokKwint_SysInitialize(pTestHS, nullptr);
    KwintPlay_SysInitialize(pTestHS, nullptr);
    KwintDS_SysInitialize(pTestHS, nullptr);
    KwintGDI_SysInitialize(pTestHS, nullptr);
    stdStartup(pTestHS);
    VokKwint_SysStartup();
    KwintPlay_SysStartup();
    KwintDS_SysStartup();
    KwintGDI_SysStartup();
    // The window back end is started but the movie goes through our own set.
    KwintPlay_SysSetSoundCallbacks(KwintDS_SysGetSoundCallbacks());
    KwintPlay_SysSetVideoCallbacks(&VideoCallBacks);
    if (!SetDisplay()) return 0;
    wkAddMsgFunc(MyMsgFunc);
    return 1;
}

void Main_Service(void) {
    if (!MoviePlaying) {
        GetFileName();
        int started = KwintPlay_StartMovie(filename, 1, kPlayerBufferSize, stdDisplay_frontBuffer.rasterInfo.width,
                                           stdDisplay_frontBuffer.rasterInfo.height,
                                           SelfPlay == 1 ? kPlayerSelfOffset : 0);
        MoviePlaying = 1;
        if (started != 0) {
            wkPostQuitMessage(0);
            return;
        }
    }
    int done = 0;
    const unsigned shownBefore = framesShown;
    KwintPlay_UpdateMovie(&done);
    if (done) wkPostQuitMessage(0);
    else if (framesShown == shownBefore) portClock_Sleep(kIdleMs);
}

void Main_Shutdown(void) {
    // The movie is stopped before the libraries go: its streamer thread and
    // sound stream must not outlive them.
    if (MoviePlaying) KwintPlay_StopMovie();
    DisposeDisplay();
    KwintGDI_SysShutdown();
    KwintDS_SysShutdown();
    KwintPlay_SysShutdown();
    VokKwint_SysShutdown();
    KwintGDI_SysTerminate();
    KwintDS_SysTerminate();
    KwintPlay_SysTerminate();
    VokKwint_SysTerminate();
}

int MyMsgFunc(portWindow *hWnd, uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t *result) {
    (void)hWnd;
    (void)lParam;
    (void)result;
    if (msg == WM_KEYDOWN && wParam == VK_ESCAPE) {
        Main_Shutdown();
        exit(0);
    }
    return 0;
}

void GetFileName(void) {
    SelfPlay = 1;
    bool named = false;
    char text[256];
    snprintf(text, sizeof text, "%s", processCommandLine.c_str());
    // The program's path comes first; a "-" inside it starts no option.
    const char *p = text + std::min(programPathLength, strlen(text));
    p = strchr(p, '-');
    while (p) {
        const char *piece = p + 1;
        const char *end = strchr(piece, '-');
        size_t length = end ? size_t(end - piece) : strlen(piece);
        const char *value = length >= 2 ? piece + 2 : piece + length;
        size_t valueLength = length >= 2 ? length - 2 : 0;
        if (length >= 1 && piece[0] == 'f') {
            if (valueLength >= 3 && !strncmp(value, "565", 3))
                setColorFormat(&stdDisplay_frontBuffer.rasterInfo.colorInfo, 6);
            else if (valueLength >= 3 && !strncmp(value, "555", 3))
                setColorFormat(&stdDisplay_frontBuffer.rasterInfo.colorInfo, 5);
        } else if (length >= 1 && piece[0] == 'i') {
            // The blanks before the next option are not part of the name.
            while (valueLength > 0 && value[valueLength - 1] == ' ') valueLength--;
            memcpy(filename, value, valueLength);
            filename[valueLength] = '\0';
            SelfPlay = 0;
            named = true;
        }
        p = end;
    }
    if (!named) {
        // The executable carries the movie; started from another folder it
        // opens itself under its own path.
        snprintf(filename, sizeof filename, "%s", kPlayerSelfName);
        if (access(filename, R_OK) != 0) snprintf(filename, sizeof filename, "%s", kOwnExecutable);
    }
}

int SetDisplay(void) {
    reqVideoDevice = tVideoDevice{};
    reqVideoDevice.deviceType = STDDISPLAY_DEVICE_DDRAW;
    reqVideoDevice.bHAL = 0;
    reqVideoDevice.b3D = 0;
    reqVideoDevice.bPrimary = 1;
    reqVideoDevice.bFullScreen = 1;
    reqVideoMode = tVideoMode{};
    reqVideoMode.rasterInfo.width = 640;
    reqVideoMode.rasterInfo.height = 480;
    reqVideoMode.rasterInfo.colorInfo.colorMode = STDCOLOR_RGB;
    reqVideoMode.rasterInfo.colorInfo.bpp = 16;
    reqVideoMode.rasterInfo.colorInfo.redBPP = 5;
    reqVideoMode.rasterInfo.colorInfo.greenBPP = 6;
    reqVideoMode.rasterInfo.colorInfo.blueBPP = 5;

    if (!stdDisplay_Startup()) return 0;
    if (!openDisplay()) return 0;
    // Once more from the start, as the display is set up on every run; only
    // the first opening decides.
    stdDisplay_ClearMode();
    stdDisplay_Close();
    openDisplay();
    const tVideoMode *mode = stdDisplay_pCurVideoMode;
    wkModifyWindow(reqVideoDevice.bFullScreen ? 1 : 0, mode ? mode->rasterInfo.width : 0,
                   mode ? mode->rasterInfo.height : 0);
    return 1;
}

void DisposeDisplay(void) {
    stdDisplay_ClearMode();
    stdDisplay_Close();
    stdDisplay_Shutdown();
    stdControl_ShowMouseCursor(1);
}

int StartVideo(int width, int height, int bitsPerPixel) {
    (void)width;
    (void)height;
    (void)bitsPerPixel;
    if (KwintBuf) return 0;  // made once, kept to the end of the program
    tRasterInfo raster{};
    raster.width = stdDisplay_frontBuffer.rasterInfo.width;
    raster.height = stdDisplay_frontBuffer.rasterInfo.height;
    raster.colorInfo.colorMode = STDCOLOR_PAL;
    raster.colorInfo.bpp = 8;
    KwintBuf = stdDisplay_VBufferNew(&raster, 0, 0, KwintPal);
    // Without the buffer nothing can be shown: the start fails.
    return KwintBuf ? 0 : 1;
}

int StopVideo(void) {
    BlankVideoBuffer();
    return 0;
}

int BlankVideoBuffer(void) {
    if (stdDisplay_bModeSet) stdDisplay_VBufferFill(&stdDisplay_frontBuffer, 0, nullptr);
    return 0;
}

int SetVideoPalette(const uint32_t *palette, int first, int count) {
    if (!palette) return 0;
    const tColorInfo &c = stdDisplay_frontBuffer.rasterInfo.colorInfo;
    for (int k = std::max(first, 0); k < first + count && k < 256; k++) {
        uint32_t red = palette[k] & 0xFF, green = (palette[k] >> 8) & 0xFF, blue = (palette[k] >> 16) & 0xFF;
        Kwint16Pal[k] = uint16_t(((red >> c.redDropShift) << c.redPosShift) |
                                 ((green >> c.greenDropShift) << c.greenPosShift) | (blue >> c.blueDropShift));
    }
    return 0;
}

int LockMovieBuffer(tMovieBitmap *buffer, tMovieRect *area) {
    if (!buffer || !area) return 0;
    if (!KwintBuf) {
        *buffer = tMovieBitmap{};
        *area = tMovieRect{};
        return 0;
    }
    buffer->pixels = KwintBuf->pPixels;
    buffer->pitch = KwintBuf->rasterInfo.width;
    buffer->height = KwintBuf->rasterInfo.height;
    buffer->bytesPerPixel = 1;
    *area = {0, 0, stdDisplay_frontBuffer.rasterInfo.width, stdDisplay_frontBuffer.rasterInfo.height};
    return 0;
}

tPlayerPlacement PlaceFrame(int w, int h, int pageW, int pageH) {
    tPlayerPlacement at;
    // The core doubles a frame that fits twice across the page; the whole
    // doubled picture is shown. Never more than the page holds.
    at.width = std::clamp(pageW / 2 >= w ? 2 * w : w, 0, std::max(pageW, 0));
    at.height = std::clamp(pageH / 2 >= h ? 2 * h : h, 0, std::max(pageH, 0));
    at.top = (pageH - at.height) / 2;
    at.leftBytes = (pageW - at.width) & ~3;
    return at;
}

int UnLockMovieBuffer(tMovieBitmap *buffer, tMovieRect *area) {
    (void)buffer;
    (void)area;
    if (!KwintBuf || !KwintBuf->pPixels) return 0;
    tMovieBitmap frame{};
    VokKwint_GetFrameBitmap(&frame);
    tVBuffer *front = &stdDisplay_frontBuffer;
    // The frame goes into the page where both it and the movie buffer reach.
    const int pageW = std::min(KwintBuf->rasterInfo.width, front->rasterInfo.width);
    const int pageH = std::min(KwintBuf->rasterInfo.height, front->rasterInfo.height);
    if (!stdDisplay_VBufferLock(front)) return 0;
    if (front->pPixels && front->rasterInfo.colorInfo.bpp == 16) {
        const tPlayerPlacement at = PlaceFrame(frame.pitch, frame.height, pageW, pageH);
        const int pairs = at.width / 2;
        for (int i = 0; i < at.height; i++) {
            const uint8_t *s = KwintBuf->pPixels + size_t(i) * size_t(KwintBuf->rasterInfo.pitch);
            uint8_t *d = front->pPixels + size_t(at.top + i) * size_t(front->rasterInfo.pitch) + size_t(at.leftBytes);
            for (int j = 0; j < pairs; j++, s += 2, d += 4) {
                const uint32_t two = uint32_t(Kwint16Pal[s[0]]) | (uint32_t(Kwint16Pal[s[1]]) << 16);
                memcpy(d, &two, 4);
            }
        }
    }
    stdDisplay_VBufferUnlock(front);
    framesShown++;
    return 0;
}
