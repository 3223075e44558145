// The player API: the front of the movie library that a host calls. It holds
// the host's video and sound callback sets, starts and stops one movie at a
// time on the movie core, and turns one update call into one step of
// decoding, pacing and presentation.
#pragma once
#include <cstdint>

#include "kwint/kwtypes.h"

struct tHostServices;

// Draws (erase 0) or removes (erase 1) the subtitle of a frame in the core's
// frame bitmap, before it is copied to the screen and after.
typedef void (*tKwintSubtitleHook)(int erase, tMovieBitmap *frame, int textId);

// Flag bits of a start request beyond the core's movie flags (bits 0-27).
constexpr uint32_t KWINTPLAY_FLAG_NO_SOUND = 0x80000000u;   // play without the sound set
constexpr uint32_t KWINTPLAY_FLAG_SUBTITLES = 0x40000000u;  // call the subtitle hook
constexpr uint32_t KWINTPLAY_CORE_FLAGS = 0x0FFFFFFFu;

int KwintPlay_SysInitialize(tHostServices *hs, tSysInterface *si);
void KwintPlay_SysTerminate();
int KwintPlay_SysStartup();
void KwintPlay_SysShutdown();
int KwintPlay_SysPause();
int KwintPlay_SysResume();
// Copy the six entries; they take effect at the next start.
void KwintPlay_SysSetSoundCallbacks(const tSoundCallbacks *set);
void KwintPlay_SysSetVideoCallbacks(const tVideoCallbacks *set);
void KwintPlay_SysConfigureSubtitles(tKwintSubtitleHook hook);

// 0 when the movie plays, 1 on any failure (what was started is undone).
// While a movie plays, a start is refused (1) and the playing movie goes on
// untouched.
int KwintPlay_StartMovie(const char *path, uint32_t flags, int32_t bufferSize, int width, int height,
                         int32_t startOffset);
// One step; *pDone = 1 when the movie has ended or was stopped. Returns 0.
int KwintPlay_UpdateMovie(int *pDone);
int KwintPlay_StopMovie();
// Plays a whole movie from offset 0; pfnAbort (may be null) ends it early
// when it returns nonzero. Returns the start error or the last update result.
int KwintPlay_PlayMovie(const char *path, uint32_t flags, int32_t bufferSize, int width, int height,
                        int (*pfnAbort)(void));
