// The player application: the program's own code on top of the libraries.
// It plays one movie per run on a 640 x 480, 16-bit full-screen display: by
// default the movie its own executable carries from byte 0x100000 on, or the
// file named with "-i FILE"; "-f 565" / "-f 555" force the 16-bit layout the
// palette is converted to. Escape ends the program at once.
//
// The window kernel (player/wKernel.h) calls Main_Startup, Main_Service and
// Main_Shutdown; the player API (kwint/kwintplay.h) calls the six video
// callbacks, which convert each 8-bit frame through a table of 16-bit
// colours straight into the visible page, centred.
#pragma once
#include <cstdint>

#include "base/hostserv.h"
#include "kwint/kwtypes.h"
#include "std/System/stdDisplay.h"

struct portWindow;

// The window title, also the identity of the one running instance.
constexpr char kPlayerTitle[] = "Vok Movie Player";
// The default movie: the player's own executable, which carries it.
constexpr char kPlayerSelfName[] = "Halmovie.exe";
// Where the carried movie's ANIM chunk begins in the executable.
constexpr int32_t kPlayerSelfOffset = 0x100000;
// The player's memory budget for the movie core.
constexpr int32_t kPlayerBufferSize = 1000000;

// The application's state (module-wide, one player per process).
extern tHostServices testHS;
extern tHostServices *pTestHS;
extern tVideoCallbacks VideoCallBacks;
extern int MoviePlaying;
extern int SelfPlay;
extern char filename[256];
extern tVideoDevice reqVideoDevice;
extern tVideoMode reqVideoMode;
extern tVBuffer *KwintBuf;
extern uint16_t Kwint16Pal[256];

// The process's command line as the platform would give it: the program's
// path, then its arguments joined with blanks. GetFileName reads it.
void SetProcessCommandLine(int argc, char **argv);
const char *GetProcessCommandLine(void);

// The entry point's part: runs the window kernel with the title above and
// returns 0.
int WinMain(void *hInstance, void *hPrevInstance, const char *lpCmdLine, int nShowCmd);

int Main_Startup(const char *lpCmdLine);
void Main_Service(void);
void Main_Shutdown(void);
// Escape (a key-down of virtual key 0x1B) shuts down and ends the process
// with status 0; 0 (not consumed) for every other message.
int MyMsgFunc(portWindow *hWnd, uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t *result);

// Reads the command line into filename, SelfPlay and the visible page's
// colour format.
void GetFileName(void);
// 1 when the display mode is set.
int SetDisplay(void);
void DisposeDisplay(void);

// The video callbacks, in the slot order of tVideoCallbacks.
int StartVideo(int width, int height, int bitsPerPixel);
int StopVideo(void);
int LockMovieBuffer(tMovieBitmap *buffer, tMovieRect *area);
int UnLockMovieBuffer(tMovieBitmap *buffer, tMovieRect *area);
int BlankVideoBuffer(void);
int SetVideoPalette(const uint32_t *palette, int first, int count);

// Where a frame of w x h pixels lands on a page of pageW x pageH: its shown
// size (doubled where the core doubles it), the top row and the left margin
// in bytes of 16-bit pixels (a multiple of 4).
struct tPlayerPlacement {
    int width;
    int height;
    int top;
    int leftBytes;
};
tPlayerPlacement PlaceFrame(int w, int h, int pageW, int pageH);
