// The player API over the movie core.
#include "kwint/kwintplay.h"

#include "kwint/vokaudio.h"
#include "kwint/vokblit.h"
#include "kwint/vokhost.h"
#include "kwint/vokkwint.h"
#include "player/hostserv.h"

namespace {

// Runs one movie at a time by joining the movie core to the host's video and sound callbacks. A
// start brings up the video device, the core's memory and then the movie file, and undoes the
// finished steps if a later one fails. Each update asks the core for a frame and, when one is due,
// passes palette and pixels to the video device. The callback sets must be installed before the
// start, and the host must call stop even after a movie ends by itself.
int fKwintPlaySysInitialized = 0;
int fKwintPlaySysStarted = 0;
tHostServices *pKwintPlayHS = nullptr;
tVideoCallbacks videoCallbacks = {};
tSoundCallbacks soundCallbacks = {};
// Set only after every start step has succeeded; update, pause, resume and the video stop depend
// on it.
int fMovieIsPlaying = 0;
uint32_t currentFlags = 0;
tKwintSubtitleHook pKwintDrawSubtitle = nullptr;

bool subtitlesOn() { return (currentFlags & KWINTPLAY_FLAG_SUBTITLES) && pKwintDrawSubtitle; }

}  // namespace

int KwintPlay_SysInitialize(tHostServices *hs, tSysInterface *si) {
    static const tSysInterface entries = {KwintPlay_SysInitialize, KwintPlay_SysTerminate, KwintPlay_SysStartup, KwintPlay_SysShutdown,
                                          nullptr, nullptr, KwintPlay_SysPause, KwintPlay_SysResume};
    return kwSysInitialize("KwintPlay", &fKwintPlaySysInitialized, &pKwintPlayHS, hs, kwHostOrDefault(hs), si, entries);
}

void KwintPlay_SysTerminate() { fKwintPlaySysInitialized = 0; }

int KwintPlay_SysStartup() { return kwSysStartup("KwintPlay", fKwintPlaySysInitialized, &fKwintPlaySysStarted, kwHostOrDefault(pKwintPlayHS)); }

void KwintPlay_SysShutdown() { fKwintPlaySysStarted = 0; }

int KwintPlay_SysPause() { return fMovieIsPlaying ? VokKwint_SysPause() : 0; }
int KwintPlay_SysResume() { return fMovieIsPlaying ? VokKwint_SysResume() : 0; }

void KwintPlay_SysSetSoundCallbacks(const tSoundCallbacks *set) { soundCallbacks = set ? *set : tSoundCallbacks{}; }
// A null set leaves StartVideo empty, and KwintPlay_StartMovie then returns 1.
void KwintPlay_SysSetVideoCallbacks(const tVideoCallbacks *set) { videoCallbacks = set ? *set : tVideoCallbacks{}; }
void KwintPlay_SysConfigureSubtitles(tKwintSubtitleHook hook) { pKwintDrawSubtitle = hook; }

int KwintPlay_StartMovie(const char *path, uint32_t flags, int32_t bufferSize, int width, int height,
                         int32_t startOffset) {
    // One movie at a time: a start while one plays is refused before the
    // running movie's device or core is touched.
    if (fMovieIsPlaying) return 1;
    // Only this entry is checked up front. LockVideo, UnlockVideo and SetVideoPalette are called
    // untested later, so a set must supply them; BlankVideo may be null.
    if (!videoCallbacks.StartVideo) return 1;
    tSoundCallbacks sound = {};
    if (!(flags & KWINTPLAY_FLAG_NO_SOUND)) sound = soundCallbacks;
    // The empty set is passed on for silent movies too, otherwise the core would keep the
    // callbacks of an earlier movie.
    VokKwint_SysSetSoundCallbacks(&sound);
    if (videoCallbacks.StartVideo(width, height, 8) != 0) return 1;
    if (!VokKwint_AllocateMovie(bufferSize, width, height)) {
        videoCallbacks.StopVideo();
        return 1;
    }
    if (VokKwint_OpenMovie(path, flags & KWINTPLAY_CORE_FLAGS, startOffset) != 0) {
        VokKwint_FreeMovie();
        videoCallbacks.StopVideo();
        return 1;
    }
    // Flags 0xC0000010 give the core 0x10 and leave 0xC0000000 here: no sound, subtitles on.
    currentFlags = flags & 0xF0000000u;
    if (videoCallbacks.BlankVideo) videoCallbacks.BlankVideo();
    fMovieIsPlaying = 1;
    return 0;
}

int KwintPlay_UpdateMovie(int *pDone) {
    // Reporting done lets a caller's loop end when nothing is playing.
    if (!fMovieIsPlaying) {
        *pDone = 1;
        return 0;
    }
    int frameReady = 0, textId = 0, paletteMode = 0;
    const uint32_t *palette = nullptr;
    VokKwint_ProcessFrame(&frameReady, pDone, &textId, &paletteMode, &palette);
    // No frame ready is not an error; the caller just calls again.
    if (*pDone || !frameReady) return 0;

    // The text goes into the core's own bitmap, so the copy below carries it to the screen.
    if (subtitlesOn()) {
        tMovieBitmap frame;
        VokKwint_GetFrameBitmap(&frame);
        pKwintDrawSubtitle(0, &frame, textId);
    }
    if (paletteMode && palette) {
        // KwintGDI's SetVideoPalette shows its buffer again at once, so mode 2 blanks first to
        // keep the old picture from appearing in the new colours.
        if (paletteMode == 2 && videoCallbacks.BlankVideo) videoCallbacks.BlankVideo();
        videoCallbacks.SetVideoPalette(palette, 0, 256);
    }
    tMovieBitmap buffer = {};
    tMovieRect area = {};
    videoCallbacks.LockVideo(&buffer, &area);
    VokKwint_UpdateFrame(&buffer, &area);
    videoCallbacks.UnlockVideo(&buffer, &area);
    if (subtitlesOn()) {
        tMovieBitmap frame;
        VokKwint_GetFrameBitmap(&frame);
        // The erase call passes text id 0, so the hook must remember what it drew.
        pKwintDrawSubtitle(1, &frame, 0);
    }
    return 0;
}

int KwintPlay_StopMovie() {
    VokKwint_CloseMovie();
    VokKwint_FreeMovie();
    // The video device is stopped once per successful start.
    if (fMovieIsPlaying && videoCallbacks.StopVideo) videoCallbacks.StopVideo();
    fMovieIsPlaying = 0;
    return 0;
}

int KwintPlay_PlayMovie(const char *path, uint32_t flags, int32_t bufferSize, int width, int height,
                        int (*pfnAbort)(void)) {
    int result = KwintPlay_StartMovie(path, flags, bufferSize, width, height, 0);
    // Stopping here would be wrong: a failed start has cleaned up after itself, and a refused one
    // would end the movie already playing.
    if (result) return result;
    int done = 0;
    do {
        result = KwintPlay_UpdateMovie(&done);
        // The abort test follows the update, so at least one step runs.
        if (pfnAbort && pfnAbort()) done = 1;
    } while (!done && !result);
    KwintPlay_StopMovie();
    return result;
}
