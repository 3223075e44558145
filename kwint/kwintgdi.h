// KwintGDI: a ready-made video device for the player API. It keeps the frame
// in an 8-bit buffer of its own and shows it in the host's window through the
// port layer's window page, with a palette built from the movie's palettes.
#pragma once
#include <cstdint>

#include "kwint/kwtypes.h"

struct tHostServices;
struct portWindow;

extern int fKwintGDISysInitialized;
extern int fKwintGDISysStarted;
extern tHostServices *pKwintGDIHS;

int KwintGDI_SysInitialize(tHostServices *hs, tSysInterface *si);
void KwintGDI_SysTerminate(void);
int KwintGDI_SysStartup(void);
void KwintGDI_SysShutdown(void);

// The window to draw into; nothing is shown without one.
void KwintGDI_SysSetWindow(portWindow *window);
tVideoCallbacks *KwintGDI_SysGetVideoCallbacks(void);

// The six entries of the video set. A start while the video runs is refused
// (1) and keeps the running buffer and page; the stop releases both, also
// when the host has cleared the window meanwhile.
int kwintgdi_StartVideo(int width, int height, int bitsPerPixel);
int kwintgdi_StopVideo(void);
int kwintgdi_LockVideo(tMovieBitmap *buffer, tMovieRect *area);
int kwintgdi_UnlockVideo(tMovieBitmap *buffer, tMovieRect *area);
int kwintgdi_BlankVideo(void);
int kwintgdi_SetVideoPalette(const uint32_t *palette, int first, int count);

// The palette as last set (256 x red, green, blue), for the host's title or tests.
void KwintGDI_GetPalette(uint8_t rgb[768]);
