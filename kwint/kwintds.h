// KwintDS: the sound device of the player. It plays the movie core's ring of
// decoded samples through one looping five-second playback buffer of the port
// layer and gives the core a millisecond clock from the buffer's play cursor.
#pragma once
#include <cstdint>

#include "kwint/kwtypes.h"

struct tHostServices;
struct portWindow;
struct portSoundDevice;

extern int fKwintDSSysInitialized;
extern int fKwintDSSysStarted;
extern tHostServices *pKwintDSHS;

int KwintDS_SysInitialize(tHostServices *hs, tSysInterface *si);
void KwintDS_SysTerminate(void);
int KwintDS_SysStartup(void);
void KwintDS_SysShutdown(void);

// The window for the device's cooperative level (the active window when unset).
void KwintDS_SysSetDirectSoundWindow(portWindow *window);
// A sound device of the host's: the library then neither creates nor releases one.
void KwintDS_SysSetDirectSoundObject(portSoundDevice *device);
// Volume 0 (quietest) to 127 (full); applies from the next stream start.
void KwintDS_SysSetStreamVolume(int volume);
int KwintDS_SysGetStreamVolume(void);
// Applies the stream volume to the stream playing now (a player's volume keys).
void KwintDS_SysApplyStreamVolume(void);
tSoundCallbacks *KwintDS_SysGetSoundCallbacks(void);

// The six entries of the sound set.
int kwintds_StartStream(int samplesPerSecond, int channels, int bitsPerSample, tSoundStream *stream);
int kwintds_StopStream(tSoundStream *stream);
int kwintds_PauseStream(tSoundStream *stream);
int kwintds_ResumeStream(tSoundStream *stream);
int kwintds_ProcessStream(tSoundStream *stream);
uint32_t kwintds_GetStreamTime(tSoundStream *stream);
