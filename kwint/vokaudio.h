// The movie core's sound side: the IACT payloads (compressed sound blocks and
// palette transitions), the block decoder that fills the ring of 16-bit stereo
// samples, the wrappers through which the core drives the host's sound device
// (with a built-in behaviour for every missing entry) and the sound clock.
//
// The sound ring is 22050 Hz, 2 channels, 16-bit signed, left then right:
// 4 bytes per stereo frame, 88200 bytes per second. One block decodes to
// 1024 stereo frames, 4096 bytes.
//
// Everything here runs on the main thread, inside the movie core's step.
#pragma once
#include <cstdint>

#include "kwint/kwglobals.h"

constexpr int kSoundBlockCodes = 2048;      // sample codes per block (1024 stereo frames)
constexpr int32_t kSoundRingBytes = 0x78000;  // ring size the core gives the device
constexpr int kSoundRate = 22050;            // stereo frames per second
constexpr int kSoundBytesPerSecond = kSoundRate * 4;
constexpr int kIactHeaderBytes = 18;        // IACT payload header before the body
constexpr int kIactPaletteBytes = 768;

// Copies the six entries of `set` (null clears them all).
void VokKwint_SysSetSoundCallbacks(const tSoundCallbacks *set);

// The frame processor's IACT callback. Reads only the payload and its size;
// returns 0 in every case. Code 8 payloads: kind 0 carries sound bytes, kinds
// 1 to 5 start a palette transition of 5 x kind steps; anything else is ignored.
int IACTCallback(tFrameBitmap *bitmap, tDisplayRect *rect, int16_t x, int16_t y,
                 const void *payload, int32_t size, int16_t flags);

// Decodes one complete block (2-byte big-endian length L, shifts byte, 2048
// codes) at streamBufferNextIn and advances it by 4096. Only the 2 + L bytes
// of the block are read; codes missing from a short block decode as silence.
void DecompressSoundBuffer(const uint8_t *block, tSoundStream *stream);

// The six wrappers around the sound set (null entries have a built-in behaviour).
int SoundStartStream(int samplesPerSecond, int channels, int bitsPerSample, tSoundStream *stream);
int SoundStopStream(tSoundStream *stream);
int SoundPauseStream(tSoundStream *stream);
int SoundResumeStream(tSoundStream *stream);
int SoundProcessStream(tSoundStream *stream);
uint32_t SoundGetStreamTime(tSoundStream *stream);

// Back to the state of a freshly opened movie: no block half gathered, no
// sound seen, clock origin unset, stream not paused, decoder at 0, not muted.
// The stream record, the callbacks and the observer are left alone.
void vokaudio_reset_state();

// Passes over the next n sound bytes of the payload bodies without gathering
// them, as if they finished a block begun before: a movie restarted inside
// its sound stream then gathers from the next whole block on. Call after
// vokaudio_reset_state; n <= 0 passes nothing.
void vokaudio_skip_sound_bytes(int32_t n);

// While muted (nonzero), IACT payloads have no effect at all: no sound block
// is gathered or decoded, no transition starts and lastSoundFrame stays. The
// movie core mutes the one decode that re-draws a frame already delivered, so
// its sound and transitions are not delivered twice.
void vokaudio_set_muted(int muted);
int vokaudio_muted();

// Observer of decoded sound: called after every block that DecompressSoundBuffer
// decodes, in order, with its 2048 samples (4096 bytes, left then right). The
// silence fill is not reported. Null removes the observer.
typedef void (*tSoundBlockObserver)(const int16_t *pcm, int bytes, void *ctx);
void vokaudio_set_block_observer(tSoundBlockObserver observer, void *ctx);
