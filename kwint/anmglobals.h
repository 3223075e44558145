// The animator's state record. It lives beside the host functions because
// the frame processor reads the pause state and hands the display rectangle
// on, while the animator owns and writes every field.
#pragma once
#include <cstdint>

#include "kwint/kwtypes.h"

// Called before and after each frame; the result is ignored.
typedef int (*tFrameCallback)(tFrameBitmap *bitmap, tDisplayRect *rect, int16_t x, int16_t y,
                              int16_t frameNumber, int16_t frameCount);

constexpr int kAnimHeaderMax = 794;  // largest movie header payload (version 2)

struct tAnimatorGlobals {
    tDisplayRect displayRect;  // first: callbacks receive its address as their rectangle
    tFrameCallback startFrameCallback;
    tFrameCallback endFrameCallback;
    tFrameBitmap *bitmap;
    intptr_t data;        // last result of the data step: a block address, 0, -1 or -2
    int16_t frameNumber;  // -1 before the first frame of a stream
    int16_t frameCount;
    int32_t chunkSize;
    int16_t state;
    int16_t scrollX;
    int16_t scrollY;
    int32_t inSplice;
    uint16_t animFlags;
    int32_t preloadRequest;
    int32_t preloadPlaying;
    int32_t lookupPending;
    int16_t startIndex;
    uint8_t storedHeader[kAnimHeaderMax];
    int16_t spliceEnd;
    int16_t spliceBase;
    int16_t spliceFirst;
    int32_t quitRequest;
    int16_t resetRequest;
    int16_t pauseState;  // 0 running, 1 paused, 3 step one frame then pause
};

extern tAnimatorGlobals vokanm_globals;
