// The movie core's shared state: one record for what the core, its sound side
// and the movie modules' host functions read and write between calls, as the
// animator keeps its own in vokanm_globals. Field names are the system's own.
// Only the movie library and white-box tests touch it; tools ask the core
// through its functions.
#pragma once
#include <cstdint>

#include "kwint/kwtypes.h"

constexpr int kSoundBlockBytes = 4096;  // decoded bytes per block, and gathering buffer size

// What the codecs last handed over with vokgra_blit_rect_raw.
struct tBlitClip {
    int16_t x;
    int16_t y;
    int16_t width;
    int16_t height;
};

struct tVokKwintGlobals {
    // ---- Sound state (the movie core reads and resets these) ----
    tSoundCallbacks callbacks;    // the sound set in force; entries may be null
    tSoundStream streamBuffer;    // the stream of the open movie
    int32_t streamBufferNextIn;   // write position of the next decoded block
    uint8_t compSoundBuffer[kSoundBlockBytes];  // gathers one compressed block
    int compSoundBufferOffset;    // bytes of the current block gathered so far
    int bSoundIsStopped;          // the pacing has paused the stream
    int lastSoundFrame;           // currentDecompFrame at the last sound payload
    uint32_t noSoundStartTimeSystem;  // clock origin of a movie without sound (0 unset)

    // ---- Frame counters and palettes ----
    // The sound side reads the counters and starts palette transitions; the
    // core writes the counters and runs the transition steps. Palette entries
    // are red + green * 256 + blue * 65536.
    int currentDecompFrame;   // index of the frame last decoded
    int currentVisibleFrame;  // index of the frame last handed to the blit step
    int totalFrames;          // frame count of the movie
    uint32_t pPalette[256];   // palette handed to the host
    uint32_t pTransSrcPalette[256];
    uint32_t pTransDstPalette[256];
    int transStartFrame;
    int transFrameTotal;      // never 0
    int transFrameCount;      // transition steps left; 0 = none

    // ---- Written by the host functions, read by the core ----
    int currentTextId;     // text resource of the current frame; 0 none
    int framesPerSecond;   // 12 until a movie header gives another
    tFrameBitmap blitBitmap;  // header only: pixels null until the first object
    tBlitClip blitClip;
    int blitX;
    int blitY;
    // The source pitch of the last hand-over (its last argument): the row
    // distance of the buffer the codec decoded into; the visible width is
    // smaller when the object was clipped.
    int blitSourcePitch;
};

extern tVokKwintGlobals vokkwint_globals;
