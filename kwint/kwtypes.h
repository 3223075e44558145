// Records shared by the movie library, its modules and the hosts that drive it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/hostserv.h"

// 8-bit frame bitmap of the movie modules. The pixels follow the header in
// the same block; rows are `width` bytes apart.
struct tFrameBitmap {
    uint8_t *pixels;
    int16_t width;
    int16_t height;
    int32_t size;
};

// The animator's display rectangle: the part of the frame bitmap that may be
// drawn (codecs clip to it) and the rectangle shown.
struct tDisplayRect {
    int16_t x;
    int16_t y;
    int16_t width;
    int16_t height;
};

// The host's 8-bit buffer as the video set locks it.
struct tMovieBitmap {
    uint8_t *pixels;
    int32_t pitch;
    int32_t height;
    int32_t bytesPerPixel;
};

// The usable rectangle of a locked buffer, in its pixels.
struct tMovieRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// The core's sound stream record: a ring of decoded 16-bit stereo samples.
struct tSoundStream {
    uint8_t *data;
    int32_t writePosition;  // running count of bytes decoded into the ring
    int32_t readPosition;   // running count of bytes taken by the device
    int32_t size;           // ring size in bytes
    void *device;           // the device's own object for this stream
    uint32_t deviceExtra;
};

// Video device set: six host functions, in this order.
struct tVideoCallbacks {
    int (*StartVideo)(int width, int height, int bitsPerPixel);
    int (*StopVideo)(void);
    int (*LockVideo)(tMovieBitmap *buffer, tMovieRect *area);
    int (*UnlockVideo)(tMovieBitmap *buffer, tMovieRect *area);
    int (*BlankVideo)(void);
    int (*SetVideoPalette)(const uint32_t *palette, int first, int count);
};

// Sound device set: six host functions acting on the core's stream record.
struct tSoundCallbacks {
    int (*StartStream)(int samplesPerSecond, int channels, int bitsPerSample, tSoundStream *stream);
    int (*StopStream)(tSoundStream *stream);
    int (*PauseStream)(tSoundStream *stream);
    int (*ResumeStream)(tSoundStream *stream);
    int (*ProcessStream)(tSoundStream *stream);
    uint32_t (*GetStreamTime)(tSoundStream *stream);
};

// Render flag: frames nothing refers to may be dropped. The animator passes
// it on to the codecs, which skip such a frame's picture.
constexpr uint16_t VOKANM_FLAG_DROP_OK = 0x0010;

// Decoder entry point of the codec registry: an operation code and nine
// further arguments, each wide enough for a pointer or an integer.
typedef int (*tDecoderEntry)(int op, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                             intptr_t a5, intptr_t a6, intptr_t a7, intptr_t a8, intptr_t a9);
