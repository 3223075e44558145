// The sound device and its looping playback buffers: what every back end
// shares (formats, the ring and its locks, volume, capture). Playing the
// bytes is the back end's.
//
// Every buffer's bytes and cursors are guarded by one lock, which the SDL
// audio callback also takes. A lock of a range hands out a private copy of
// it; the unlock copies it back under the lock, so the writer never touches
// bytes the audio thread may be reading.
#include "port/soundbuf.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "port/driver.h"

namespace {
// Keeps sound devices and their looping buffers, and leaves the playing to a back end reached
// through the driver's calls. A device lists its buffers, and each playback buffer is a ring with
// a play cursor that stays on whole frames. Callers fill the ring through Lock and Unlock, and
// start and stop it with PlayLooping and Stop. soundLock is not recursive, so driver calls and
// hooks that run under it must not call functions here that take it.
constexpr int kDeviceRate = 22050;

std::mutex soundLock;
portSoundCapture captureHook = nullptr;
void *captureContext = nullptr;
// A nonzero code makes the next portSoundDevice_Create with a valid pointer fail with it, once;
// zero means no failure is pending.
uint32_t failNextCreate = 0;

bool validFormat(const portSoundFormat *f) {
    return f && f->samplesPerSecond >= 1000 && f->samplesPerSecond <= 192000 &&
           (f->channels == 1 || f->channels == 2) &&
           (f->bitsPerSample == 8 || f->bitsPerSample == 16);
}

// Lets the back end bring a playing buffer up to now (lock held).
void advance(portSoundBuffer *b) {
    // Stopped, primary and orphaned buffers have nothing to catch up; a buffer is orphaned when
    // its device is released first.
    if (!b->device || !b->playing || b->primary) return;
    b->drivers->sound->advance(b);
}

void freeBuffer(portSoundBuffer *b) {
    free(b->data);
    free(b->scratch);
    free(b->driverData);
    free(b);
}
}  // namespace

std::mutex &portsound_Lock() { return soundLock; }

// Does not take the lock itself: the SDL callback calls it with the lock held, so a hook that
// calls PlayLooping or Stop would deadlock, and a slow one holds up the audio.
void portsound_Capture(const portSoundBuffer *b, const uint8_t *bytes, uint32_t count,
                       uint32_t timeMs) {
    if (captureHook) captureHook(bytes, count, timeMs, &b->format, captureContext);
}

// Moves the cursor on by a number of frames, split where the ring wraps. With 4-byte frames, a
// 4096-byte ring and play at 4000, 100 frames give a run of 96 bytes, then one of 304 from the
// start. At 22050 Hz the second is stamped 1 ms later, for the 24 frames before it.
void portsound_Consume(portSoundBuffer *b, uint64_t frames, uint32_t timeMs) {
    uint64_t done = 0;
    while (done < frames) {
        uint64_t want = (frames - done) * b->block;
        uint32_t run = uint32_t(want < b->size - b->play ? want : b->size - b->play);
        uint32_t t = timeMs + uint32_t(done * 1000 / b->format.samplesPerSecond);
        portsound_Capture(b, b->data + b->play, run, t);
        b->play += run;
        if (b->play >= b->size) b->play = 0;
        done += run / b->block;
    }
}

uint32_t portSoundDevice_Create(portSoundDevice **device) {
    if (!device) return PORT_SND_ERR_INVALIDARG;
    *device = nullptr;
    {
        std::lock_guard<std::mutex> hold(soundLock);
        if (failNextCreate) {
            uint32_t code = failNextCreate;
            failNextCreate = 0;
            return code;
        }
    }
    portSoundDevice *d = static_cast<portSoundDevice *>(calloc(1, sizeof(portSoundDevice)));
    if (!d) return PORT_SND_ERR_OUTOFMEMORY;
    d->drivers = &port_Drivers();
    // Set before open, because the back end reads the wanted rate from it.
    d->output = {kDeviceRate, 2, 16};
    if (!d->drivers->sound->open(d)) {
        free(d);
        return PORT_SND_ERR_NODEVICE;
    }
    *device = d;
    return PORT_SND_OK;
}

uint32_t portSoundDevice_SetCooperativeLevel(portSoundDevice *device, portWindow *window, int level) {
    if (!device) return PORT_SND_ERR_INVALIDARG;
    device->window = window;
    device->level = level;
    return PORT_SND_OK;
}

uint32_t portSoundDevice_CreateBuffer(portSoundDevice *device, const portSoundBufferDesc *desc,
                                      portSoundBuffer **buffer) {
    if (!buffer) return PORT_SND_ERR_INVALIDARG;
    *buffer = nullptr;
    if (!device || !desc) return PORT_SND_ERR_INVALIDARG;
    bool primary = desc->flags & PORT_SND_PRIMARY;
    // A primary buffer only carries the output format: it gets no ring, so block and size stay 0
    // and data null.
    if (!primary) {
        if (!validFormat(desc->format)) return PORT_SND_ERR_INVALIDARG;
        uint32_t block = uint32_t(desc->format->channels * desc->format->bitsPerSample / 8);
        // At least four frames, whole frames only, and at most 64 MB. Whole frames let a cursor
        // stepping by block land exactly on the end.
        if (desc->bytes < 4 * block || desc->bytes % block || desc->bytes > (64u << 20))
            return PORT_SND_ERR_INVALIDARG;
    }
    portSoundBuffer *b = static_cast<portSoundBuffer *>(calloc(1, sizeof(portSoundBuffer)));
    if (!b) return PORT_SND_ERR_OUTOFMEMORY;
    b->drivers = device->drivers;
    b->device = device;
    b->primary = primary;
    b->gain = 0x10000;
    if (primary) {
        b->format = device->output;
    } else {
        b->format = *desc->format;
        b->block = uint32_t(b->format.channels * b->format.bitsPerSample / 8);
        b->size = desc->bytes;
        b->data = static_cast<uint8_t *>(malloc(b->size));
        b->scratch = static_cast<uint8_t *>(malloc(b->size));
        if (!b->data || !b->scratch) {
            freeBuffer(b);
            return PORT_SND_ERR_OUTOFMEMORY;
        }
        // Silence is 0x80 in unsigned 8-bit samples and 0 in 16-bit ones.
        memset(b->data, b->format.bitsPerSample == 8 ? 0x80 : 0, b->size);
    }
    b->driverData = calloc(1, b->drivers->sound->bufferStateBytes);
    if (!b->driverData) {
        freeBuffer(b);
        return PORT_SND_ERR_OUTOFMEMORY;
    }
    std::lock_guard<std::mutex> hold(soundLock);
    if (device->numBuffers == kPortMaxSoundBuffers) {
        freeBuffer(b);
        return PORT_SND_ERR_OUTOFMEMORY;
    }
    device->buffers[device->numBuffers++] = b;
    *buffer = b;
    return PORT_SND_OK;
}

void portSoundDevice_Release(portSoundDevice *device) {
    if (!device) return;
    // Closing waits for the output callback, which takes the lock: close first.
    device->drivers->sound->close(device);
    std::lock_guard<std::mutex> hold(soundLock);
    // Buffers may outlive the device: with a null device PlayLooping refuses them, and their
    // Release skips the list.
    for (int i = 0; i < device->numBuffers; i++) device->buffers[i]->device = nullptr;
    free(device);
}

uint32_t portSoundBuffer_SetFormat(portSoundBuffer *buffer, const portSoundFormat *format) {
    if (!buffer || !buffer->primary || !buffer->device || !validFormat(format))
        return PORT_SND_ERR_INVALIDARG;
    portSoundDevice *d = buffer->device;
    if (format->samplesPerSecond == d->output.samplesPerSecond) {
        buffer->format = *format;
        return PORT_SND_OK;
    }
    // Another output rate: reopen the device at that rate.
    d->drivers->sound->close(d);
    {
        // Taken only after close, which may wait for a callback that needs this lock.
        std::lock_guard<std::mutex> hold(soundLock);
        d->output.samplesPerSecond = format->samplesPerSecond;
        buffer->format = *format;
    }
    if (!d->drivers->sound->open(d)) return PORT_SND_ERR_NODEVICE;
    return PORT_SND_OK;
}

// Hands out the range as two parts when it passes the end. In a 1000-byte ring, offset 900 and 300
// bytes give 100 bytes, then 200 from the start of the ring. A buffer has a single scratch copy,
// so a second lock is refused until the unlock.
uint32_t portSoundBuffer_Lock(portSoundBuffer *buffer, uint32_t offset, uint32_t bytes,
                              void **part1, uint32_t *bytes1, void **part2, uint32_t *bytes2) {
    if (!buffer || buffer->primary || !part1 || !bytes1) return PORT_SND_ERR_INVALIDARG;
    std::lock_guard<std::mutex> hold(soundLock);
    if (buffer->locked || offset >= buffer->size || bytes == 0 || bytes > buffer->size)
        return PORT_SND_ERR_INVALIDARG;
    uint32_t n1 = bytes < buffer->size - offset ? bytes : buffer->size - offset;
    uint32_t n2 = bytes - n1;
    if (n2 && (!part2 || !bytes2)) return PORT_SND_ERR_INVALIDARG;
    advance(buffer);
    memcpy(buffer->scratch, buffer->data + offset, n1);
    memcpy(buffer->scratch + n1, buffer->data, n2);
    buffer->locked = true;
    buffer->lockOffset = offset;
    buffer->lockBytes1 = n1;
    buffer->lockBytes2 = n2;
    *part1 = buffer->scratch;
    *bytes1 = n1;
    if (part2) *part2 = n2 ? buffer->scratch + n1 : nullptr;
    if (bytes2) *bytes2 = n2;
    return PORT_SND_OK;
}

uint32_t portSoundBuffer_Unlock(portSoundBuffer *buffer, void *part1, uint32_t bytes1, void *part2,
                                uint32_t bytes2) {
    if (!buffer) return PORT_SND_ERR_INVALIDARG;
    std::lock_guard<std::mutex> hold(soundLock);
    if (!buffer->locked) return PORT_SND_ERR_NOTLOCKED;
    // The pointers must be those Lock returned; the counts may be smaller, and then only that much
    // is copied back. A mismatch leaves the buffer locked.
    if (part1 != buffer->scratch || bytes1 > buffer->lockBytes1 ||
        (bytes2 && part2 != buffer->scratch + buffer->lockBytes1) || bytes2 > buffer->lockBytes2)
        return PORT_SND_ERR_INVALIDARG;
    // Lets the back end use up the old bytes for time already past before they are overwritten.
    advance(buffer);
    memcpy(buffer->data + buffer->lockOffset, buffer->scratch, bytes1);
    memcpy(buffer->data, buffer->scratch + buffer->lockBytes1, bytes2);
    buffer->locked = false;
    return PORT_SND_OK;
}

uint32_t portSoundBuffer_PlayLooping(portSoundBuffer *buffer) {
    if (!buffer || buffer->primary || !buffer->device) return PORT_SND_ERR_INVALIDARG;
    std::lock_guard<std::mutex> hold(soundLock);
    // For a buffer already playing, start would make the back end begin its count of heard bytes
    // afresh.
    if (!buffer->playing) {
        buffer->playing = true;
        buffer->drivers->sound->start(buffer);
    }
    return PORT_SND_OK;
}

uint32_t portSoundBuffer_Stop(portSoundBuffer *buffer) {
    if (!buffer || buffer->primary) return PORT_SND_ERR_INVALIDARG;
    std::lock_guard<std::mutex> hold(soundLock);
    // Must come before the flag is cleared, because advance skips buffers that are not playing.
    // The cursor stays, so PlayLooping resumes there.
    advance(buffer);
    buffer->playing = false;
    return PORT_SND_OK;
}

uint32_t portSoundBuffer_GetCurrentPosition(portSoundBuffer *buffer, uint32_t *play) {
    if (!buffer || buffer->primary || !play) return PORT_SND_ERR_INVALIDARG;
    std::lock_guard<std::mutex> hold(soundLock);
    advance(buffer);
    // heard is optional. Without it, or when the buffer is stopped, the raw cursor is returned.
    const portSoundDriver *driver = buffer->drivers->sound;
    *play = buffer->playing && driver->heard ? driver->heard(buffer) : buffer->play;
    return PORT_SND_OK;
}

uint32_t portSoundBuffer_SetCurrentPosition(portSoundBuffer *buffer, uint32_t position) {
    if (!buffer || buffer->primary || position >= buffer->size) return PORT_SND_ERR_INVALIDARG;
    std::lock_guard<std::mutex> hold(soundLock);
    advance(buffer);
    // Rounded down to a whole frame: 1003 with 4-byte frames gives 1000. Otherwise samples would
    // be read from the middle of a frame.
    buffer->play = position - position % buffer->block;
    buffer->drivers->sound->setPosition(buffer);
    return PORT_SND_OK;
}

uint32_t portSoundBuffer_SetVolume(portSoundBuffer *buffer, int32_t hundredthsDb) {
    if (!buffer || hundredthsDb > 0 || hundredthsDb < -10000) return PORT_SND_ERR_INVALIDARG;
    // Hundredths of a decibel become an amplitude factor, then 16.16 fixed point: 0 gives 65536
    // and -600 gives 32846, about half. The lowest setting, -10000, still gives 1, not 0.
    double gain = std::pow(10.0, hundredthsDb / 2000.0);
    std::lock_guard<std::mutex> hold(soundLock);
    buffer->volume = hundredthsDb;
    buffer->gain = int32_t(gain * 65536.0 + 0.5);
    return PORT_SND_OK;
}

uint32_t portSoundBuffer_GetVolume(portSoundBuffer *buffer, int32_t *hundredthsDb) {
    if (!buffer || !hundredthsDb) return PORT_SND_ERR_INVALIDARG;
    std::lock_guard<std::mutex> hold(soundLock);
    *hundredthsDb = buffer->volume;
    return PORT_SND_OK;
}

bool portSoundBuffer_IsPlaying(portSoundBuffer *buffer) {
    if (!buffer) return false;
    std::lock_guard<std::mutex> hold(soundLock);
    return buffer->playing;
}

uint32_t portSoundBuffer_Release(portSoundBuffer *buffer) {
    if (!buffer) return PORT_SND_ERR_INVALIDARG;
    std::lock_guard<std::mutex> hold(soundLock);
    portSoundDevice *d = buffer->device;
    if (d) {
        for (int i = 0; i < d->numBuffers; i++)
            if (d->buffers[i] == buffer) {
                // The last entry fills the gap, so the list does not keep its order.
                d->buffers[i] = d->buffers[--d->numBuffers];
                break;
            }
    }
    // Still under the lock, so the audio callback cannot be mixing this buffer while it is freed.
    freeBuffer(buffer);
    return PORT_SND_OK;
}

void portSound_SetCaptureHook(portSoundCapture hook, void *context) {
    // Hook and context change together under the lock, so the audio callback cannot pair a new
    // hook with an old context.
    std::lock_guard<std::mutex> hold(soundLock);
    captureHook = hook;
    captureContext = context;
}

void portSound_FailNextCreate(uint32_t code) {
    std::lock_guard<std::mutex> hold(soundLock);
    failNextCreate = code;
}
