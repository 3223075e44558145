// The sound device and its looping playback buffers. A buffer is a ring of
// PCM bytes that plays round and round from a play cursor once started; the
// writer locks a range (handed out as up to two parts, the second one when
// the range wraps round the end), fills it and unlocks it.
//
// The SDL back end feeds the buffers to the audio device from SDL's audio
// callback thread. The headless back end plays each buffer at its nominal
// rate on the port clock (real or virtual), so its play cursor moves exactly
// as a sound card's would. Both can hand what they play to a capture hook,
// with the time it was played.
//
// Results are 0 for success or one of the PORT_SND_ERR_* codes.
#pragma once
#include <cstdint>

struct portWindow;
struct portSoundDevice;
struct portSoundBuffer;

enum : uint32_t {
    PORT_SND_OK = 0,
    PORT_SND_ERR_GENERIC = 0x80004005u,
    PORT_SND_ERR_INVALIDARG = 0x80070057u,
    PORT_SND_ERR_OUTOFMEMORY = 0x8007000Eu,
    PORT_SND_ERR_NODEVICE = 0x8878000Au,
    PORT_SND_ERR_NOTLOCKED = 0x88780096u,
};

enum {
    PORT_SND_PRIMARY = 0x1,   // the device's own output buffer: only its format counts
    PORT_SND_CTRLVOLUME = 0x80,
};

struct portSoundFormat {
    int samplesPerSecond;
    int channels;       // 1 or 2
    int bitsPerSample;  // 8 (unsigned) or 16 (signed, little-endian)
};

struct portSoundBufferDesc {
    uint32_t flags;  // PORT_SND_*
    uint32_t bytes;  // size of a secondary buffer; 0 for the primary
    const portSoundFormat *format;  // null for the primary
};

// Opens the default sound device.
uint32_t portSoundDevice_Create(portSoundDevice **device);
// Exclusive use for the window (recorded; the port needs nothing more).
uint32_t portSoundDevice_SetCooperativeLevel(portSoundDevice *device, portWindow *window, int level);
uint32_t portSoundDevice_CreateBuffer(portSoundDevice *device, const portSoundBufferDesc *desc,
                                      portSoundBuffer **buffer);
// Releases the device; its buffers must have been released before.
void portSoundDevice_Release(portSoundDevice *device);

// Output format of the device (primary buffer only).
uint32_t portSoundBuffer_SetFormat(portSoundBuffer *buffer, const portSoundFormat *format);
uint32_t portSoundBuffer_Lock(portSoundBuffer *buffer, uint32_t offset, uint32_t bytes,
                              void **part1, uint32_t *bytes1, void **part2, uint32_t *bytes2);
// Hands the locked parts back; the bytes written into them become playable.
uint32_t portSoundBuffer_Unlock(portSoundBuffer *buffer, void *part1, uint32_t bytes1, void *part2,
                                uint32_t bytes2);
// Plays round and round from the play cursor.
uint32_t portSoundBuffer_PlayLooping(portSoundBuffer *buffer);
uint32_t portSoundBuffer_Stop(portSoundBuffer *buffer);
uint32_t portSoundBuffer_GetCurrentPosition(portSoundBuffer *buffer, uint32_t *play);
uint32_t portSoundBuffer_SetCurrentPosition(portSoundBuffer *buffer, uint32_t position);
// Attenuation in hundredths of a decibel: 0 full, -10000 silent.
uint32_t portSoundBuffer_SetVolume(portSoundBuffer *buffer, int32_t hundredthsDb);
uint32_t portSoundBuffer_GetVolume(portSoundBuffer *buffer, int32_t *hundredthsDb);
bool portSoundBuffer_IsPlaying(portSoundBuffer *buffer);
uint32_t portSoundBuffer_Release(portSoundBuffer *buffer);

// Called with each run of bytes a buffer plays (in its own format) and the
// port clock time its first byte was played. The SDL back end calls it from
// the audio thread.
typedef void (*portSoundCapture)(const uint8_t *bytes, uint32_t count, uint32_t timeMs,
                                 const portSoundFormat *format, void *context);
void portSound_SetCaptureHook(portSoundCapture hook, void *context);
// Makes the next portSoundDevice_Create fail with `code` (0 clears), so that
// callers' handling of a missing sound card can be tested.
void portSound_FailNextCreate(uint32_t code);
