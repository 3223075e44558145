// The movie core: builds the movie modules for a frame size, opens one movie
// from a file at a byte offset or from memory, keeps a thread filling the
// streamer's read-ahead ring, and paces decoding and presentation against the
// sound clock (blits skipped when late, frames dropped, sound paused while the
// pictures catch up). One movie at a time; all state is static.
//
// The sound side (IACT payloads, sound ring, device wrappers, clock) is
// kwint/vokaudio.h; the copy into the host's buffer is kwint/vokblit.h.
#pragma once
#include <cstdint>

#include "kwint/kwtypes.h"

struct tHostServices;

// Library lifecycle.
int VokKwint_SysInitialize(tHostServices *hs, tSysInterface *si);
void VokKwint_SysTerminate();
int VokKwint_SysStartup();
void VokKwint_SysShutdown();
// Pause and resume the sound stream and frame processing of an open movie.
// Both return 0.
int VokKwint_SysPause();
int VokKwint_SysResume();

// The overflow area beyond one frame's pixels that every movie budget holds.
constexpr int32_t VOKKWINT_OVERFLOW_EXTRA = 204800;

// Builds the streamer (a ring of bufferSize - (width x height + 204800) bytes
// plus an overflow area of width x height + 204800), the animator, the frame
// processor and the two codecs (48 and 47). Returns the streamer's buffer
// (where a host puts a movie it plays from memory), or null after undoing the
// steps already done.
uint8_t *VokKwint_AllocateMovie(int32_t bufferSize, int width, int height);
// Ends the four movie modules. A movie still open is closed first, so its
// streamer thread never outlives the memory it reads into.
void VokKwint_FreeMovie();
// Opens the movie whose "ANIM" chunk begins startOffset bytes into path, or
// (null path) the movie the host has put at the buffer AllocateMovie returned,
// from the first chunk inside "ANIM" onward. 0 when it plays, 1 on failure.
int VokKwint_OpenMovie(const char *path, uint32_t flags, int32_t startOffset);
// Stops the streamer thread (and waits for it), stops the sound stream.
void VokKwint_CloseMovie();
// One step: decodes a frame unless one is waiting, decides whether it is due,
// pauses or resumes the sound. All five outputs are always written. Returns 0.
int VokKwint_ProcessFrame(int *frameReady, int *pDone, int *textId, int *paletteMode,
                          const uint32_t **palette);
// Hands the ready frame to the host's locked buffer (or skips the copy when
// late) and decides whether the animator is to drop frames. Returns 0.
int VokKwint_UpdateFrame(tMovieBitmap *buffer, tMovieRect *area);

// The buffer a movie from memory is played from (the streamer's ring) and the
// bytes it holds (*capacity). A host that starts a movie with a null path puts
// the movie there, from the first chunk inside "ANIM" onward, before the first
// step. Null before AllocateMovie.
uint8_t *VokKwint_GetMovieBuffer(int32_t *capacity);

// How movies from a file are read ahead. 1 (the default): a streamer thread
// fills the ring while the main thread decodes. 0: no thread; the core reads
// on the calling thread whenever the animator lacks data, so a playback under
// the virtual clock depends on nothing but the movie (batch tools use this).
// Takes effect at the next open.
void VokKwint_SysSetStreamerThread(int useThread);

// Pre-roll for the next open: the first `frames` frames of the stream are
// decoded at once, inside the first step, without being shown or paced, so
// that the sound they carry ahead of their pictures reaches the sound ring;
// pacing then starts at the frame after them. Of the sound they decode, the
// first `skipSoundBytes` bytes (rounded down to whole stereo frames) lie
// before the first shown frame's time and are never played. Palette
// transitions and text ids of pre-rolled frames are not delivered; a palette
// they set is handed over with the first shown frame. Frames are limited to
// VOKKWINT_MAX_PREROLL; 0 (the default) plays as without a pre-roll. A
// movie's pre-roll ends early before its last frame, on damaged data, or
// before the decoded sound would overrun the ring. The first `leadInBytes`
// sound bytes of the payloads (a block begun before the stream's first frame)
// are passed over, so that gathering starts at a whole block; that applies
// with or without a pre-roll. Consumed by the next open.
constexpr int VOKKWINT_MAX_PREROLL = 96;
void VokKwint_SetPreroll(int frames, int32_t skipSoundBytes, int32_t leadInBytes);

// Why the last movie ended, for tools and tests.
enum {
    VOKKWINT_END_NONE = 0,       // still playing, or never opened
    VOKKWINT_END_COMPLETE = 1,   // the last frame went through the blit step
    VOKKWINT_END_DAMAGED = 2,    // the data ended early, could not be read, or was damaged
    VOKKWINT_END_CLOSED = 3,     // closed by the host before its end
};
int VokKwint_EndReason();

// A snapshot of the pacing state, for tests and tools.
struct tVokKwintStatus {
    int currentDecompFrame;
    int currentVisibleFrame;
    int totalFrames;
    int skippedBlits;
    int bDropFrames;
    int bSoundIsStopped;
    int bPausedFlag;
    int bQuitFlag;
    int paletteChangedMode;
    int transFrameCount;
    uint32_t movieFlags;
    int streamerThreadRunning;
    int prerolledFrames;  // frames of this movie decoded without being shown; pacing counts from there
    int framesPerSecond;  // the rate in force (12 until a movie header gives another)
};
void VokKwint_GetStatus(tVokKwintStatus *out);
