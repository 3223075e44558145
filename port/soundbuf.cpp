// The sound device and its looping playback buffers, with both back ends.
//
// Every buffer's bytes and cursors are guarded by one lock, which the SDL
// audio callback also takes. A lock of a range hands out a private copy of
// it; the unlock copies it back under the lock, so the writer never touches
// bytes the audio thread may be reading.
#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "port/clock.h"
#include "port/debug.h"
#include "port/port.h"
#include "port/soundbuf.h"

namespace {
constexpr int kMaxBuffers = 8;
constexpr int kDeviceRate = 22050;
}  // namespace

struct portSoundDevice {
    bool headless;
    SDL_AudioDeviceID id;  // 0 when headless or closed
    portSoundFormat output;
    portWindow *window;
    int level;
    portSoundBuffer *buffers[kMaxBuffers];
    int numBuffers;
};

struct portSoundBuffer {
    portSoundDevice *device;
    bool primary;
    portSoundFormat format;
    uint32_t block;  // bytes per sample frame
    uint8_t *data;
    uint32_t size;
    uint8_t *scratch;  // the private copy handed out by a lock
    bool locked;
    uint32_t lockOffset;
    uint32_t lockBytes1;
    uint32_t lockBytes2;
    bool playing;
    uint32_t play;  // play cursor, a multiple of `block`
    int32_t volume;
    int32_t gain;  // 16.16 fixed point
    // Headless: when playing (re)started and how many frames it has played since.
    uint32_t startMs;
    uint64_t framesDone;
    // SDL: position between two source frames, 16.16.
    uint32_t fraction;
};

namespace {
std::mutex soundLock;
portSoundCapture captureHook = nullptr;
void *captureContext = nullptr;
uint32_t failNextCreate = 0;

bool validFormat(const portSoundFormat *f) {
    return f && f->samplesPerSecond >= 1000 && f->samplesPerSecond <= 192000 &&
           (f->channels == 1 || f->channels == 2) &&
           (f->bitsPerSample == 8 || f->bitsPerSample == 16);
}

// Plays `frames` sample frames from the cursor (with the lock held), handing
// each contiguous run to the capture hook.
void consume(portSoundBuffer *b, uint64_t frames, uint32_t timeMs) {
    uint64_t done = 0;
    while (done < frames) {
        uint64_t want = (frames - done) * b->block;
        uint32_t run = uint32_t(want < b->size - b->play ? want : b->size - b->play);
        if (captureHook) {
            uint32_t t = timeMs + uint32_t(done * 1000 / b->format.samplesPerSecond);
            captureHook(b->data + b->play, run, t, &b->format, captureContext);
        }
        b->play += run;
        if (b->play >= b->size) b->play = 0;
        done += run / b->block;
    }
}

// Headless: brings the play cursor up to the port clock (lock held).
void advance(portSoundBuffer *b) {
    if (!b->device || !b->device->headless || !b->playing || b->primary) return;
    uint32_t now = portClock_Ms();
    uint64_t frames = uint64_t(uint32_t(now - b->startMs)) * b->format.samplesPerSecond / 1000;
    if (frames <= b->framesDone) return;
    uint64_t n = frames - b->framesDone;
    uint32_t firstMs = b->startMs + uint32_t(b->framesDone * 1000 / b->format.samplesPerSecond);
    b->framesDone = frames;
    consume(b, n, firstMs);
}

void restartTiming(portSoundBuffer *b) {
    b->startMs = portClock_Ms();
    b->framesDone = 0;
}

// SDL: mixes every playing buffer into the device's 16-bit stereo output.
void audioCallback(void *userdata, Uint8 *stream, int len) {
    portSoundDevice *d = static_cast<portSoundDevice *>(userdata);
    int frames = len / 4;
    static int32_t mix[8192];
    std::lock_guard<std::mutex> hold(soundLock);
    uint32_t now = portClock_Ms();
    int16_t *out = reinterpret_cast<int16_t *>(stream);
    while (frames > 0) {
        int n = frames < 4096 ? frames : 4096;
        memset(mix, 0, sizeof(int32_t) * 2 * n);
        for (int i = 0; i < d->numBuffers; i++) {
            portSoundBuffer *b = d->buffers[i];
            if (!b->playing || b->primary) continue;
            uint32_t step = uint32_t((uint64_t(b->format.samplesPerSecond) << 16) /
                                     uint32_t(d->output.samplesPerSecond));
            uint32_t runStart = b->play;
            for (int f = 0; f < n; f++) {
                const uint8_t *s = b->data + b->play;
                int32_t l, r;
                if (b->format.bitsPerSample == 16) {
                    l = int16_t(s[0] | s[1] << 8);
                    r = b->format.channels == 2 ? int16_t(s[2] | s[3] << 8) : l;
                } else {
                    l = (int32_t(s[0]) - 128) << 8;
                    r = b->format.channels == 2 ? (int32_t(s[1]) - 128) << 8 : l;
                }
                mix[2 * f] += int32_t((int64_t(l) * b->gain) >> 16);
                mix[2 * f + 1] += int32_t((int64_t(r) * b->gain) >> 16);
                b->fraction += step;
                while (b->fraction >= 0x10000) {
                    b->fraction -= 0x10000;
                    b->play += b->block;
                    if (b->play >= b->size) {
                        if (captureHook)
                            captureHook(b->data + runStart, b->size - runStart, now, &b->format,
                                        captureContext);
                        b->play = 0;
                        runStart = 0;
                    }
                }
            }
            if (captureHook && b->play > runStart)
                captureHook(b->data + runStart, b->play - runStart, now, &b->format, captureContext);
        }
        for (int f = 0; f < 2 * n; f++) {
            int32_t v = mix[f];
            out[f] = int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
        }
        out += 2 * n;
        frames -= n;
    }
}

SDL_AudioDeviceID openSdl(portSoundDevice *d) {
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        portDebug_Print("port: no sound (%s)\n", SDL_GetError());
        return 0;
    }
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = d->output.samplesPerSecond;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = audioCallback;
    want.userdata = d;
    SDL_AudioSpec have;
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!id) {
        portDebug_Print("port: cannot open the sound device (%s)\n", SDL_GetError());
        return 0;
    }
    SDL_PauseAudioDevice(id, 0);
    return id;
}
}  // namespace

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
    d->headless = port_IsHeadless();
    d->output = {kDeviceRate, 2, 16};
    if (!d->headless) {
        d->id = openSdl(d);
        if (!d->id) {
            free(d);
            return PORT_SND_ERR_NODEVICE;
        }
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
    if (!primary) {
        if (!validFormat(desc->format)) return PORT_SND_ERR_INVALIDARG;
        uint32_t block = uint32_t(desc->format->channels * desc->format->bitsPerSample / 8);
        if (desc->bytes < 4 * block || desc->bytes % block || desc->bytes > (64u << 20))
            return PORT_SND_ERR_INVALIDARG;
    }
    portSoundBuffer *b = static_cast<portSoundBuffer *>(calloc(1, sizeof(portSoundBuffer)));
    if (!b) return PORT_SND_ERR_OUTOFMEMORY;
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
            free(b->data);
            free(b->scratch);
            free(b);
            return PORT_SND_ERR_OUTOFMEMORY;
        }
        memset(b->data, b->format.bitsPerSample == 8 ? 0x80 : 0, b->size);
    }
    std::lock_guard<std::mutex> hold(soundLock);
    if (device->numBuffers == kMaxBuffers) {
        free(b->data);
        free(b->scratch);
        free(b);
        return PORT_SND_ERR_OUTOFMEMORY;
    }
    device->buffers[device->numBuffers++] = b;
    *buffer = b;
    return PORT_SND_OK;
}

void portSoundDevice_Release(portSoundDevice *device) {
    if (!device) return;
    // Closing waits for the callback, which takes the lock: close first.
    if (device->id) SDL_CloseAudioDevice(device->id);
    std::lock_guard<std::mutex> hold(soundLock);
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
    if (d->id) SDL_CloseAudioDevice(d->id);
    {
        std::lock_guard<std::mutex> hold(soundLock);
        d->id = 0;
        d->output.samplesPerSecond = format->samplesPerSecond;
        buffer->format = *format;
    }
    if (!d->headless) {
        d->id = openSdl(d);
        if (!d->id) return PORT_SND_ERR_NODEVICE;
    }
    return PORT_SND_OK;
}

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
    if (part1 != buffer->scratch || bytes1 > buffer->lockBytes1 ||
        (bytes2 && part2 != buffer->scratch + buffer->lockBytes1) || bytes2 > buffer->lockBytes2)
        return PORT_SND_ERR_INVALIDARG;
    advance(buffer);
    memcpy(buffer->data + buffer->lockOffset, buffer->scratch, bytes1);
    memcpy(buffer->data, buffer->scratch + buffer->lockBytes1, bytes2);
    buffer->locked = false;
    return PORT_SND_OK;
}

uint32_t portSoundBuffer_PlayLooping(portSoundBuffer *buffer) {
    if (!buffer || buffer->primary || !buffer->device) return PORT_SND_ERR_INVALIDARG;
    std::lock_guard<std::mutex> hold(soundLock);
    if (!buffer->playing) {
        buffer->playing = true;
        restartTiming(buffer);
    }
    return PORT_SND_OK;
}

uint32_t portSoundBuffer_Stop(portSoundBuffer *buffer) {
    if (!buffer || buffer->primary) return PORT_SND_ERR_INVALIDARG;
    std::lock_guard<std::mutex> hold(soundLock);
    advance(buffer);
    buffer->playing = false;
    return PORT_SND_OK;
}

uint32_t portSoundBuffer_GetCurrentPosition(portSoundBuffer *buffer, uint32_t *play) {
    if (!buffer || buffer->primary || !play) return PORT_SND_ERR_INVALIDARG;
    std::lock_guard<std::mutex> hold(soundLock);
    advance(buffer);
    *play = buffer->play;
    return PORT_SND_OK;
}

uint32_t portSoundBuffer_SetCurrentPosition(portSoundBuffer *buffer, uint32_t position) {
    if (!buffer || buffer->primary || position >= buffer->size) return PORT_SND_ERR_INVALIDARG;
    std::lock_guard<std::mutex> hold(soundLock);
    advance(buffer);
    buffer->play = position - position % buffer->block;
    buffer->fraction = 0;
    restartTiming(buffer);
    return PORT_SND_OK;
}

uint32_t portSoundBuffer_SetVolume(portSoundBuffer *buffer, int32_t hundredthsDb) {
    if (!buffer || hundredthsDb > 0 || hundredthsDb < -10000) return PORT_SND_ERR_INVALIDARG;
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
                d->buffers[i] = d->buffers[--d->numBuffers];
                break;
            }
    }
    free(buffer->data);
    free(buffer->scratch);
    free(buffer);
    return PORT_SND_OK;
}

void portSound_SetCaptureHook(portSoundCapture hook, void *context) {
    std::lock_guard<std::mutex> hold(soundLock);
    captureHook = hook;
    captureContext = context;
}

void portSound_FailNextCreate(uint32_t code) {
    std::lock_guard<std::mutex> hold(soundLock);
    failNextCreate = code;
}
