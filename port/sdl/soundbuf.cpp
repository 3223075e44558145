// SDL sound: one audio device in 16-bit stereo; SDL's audio callback thread
// mixes every playing buffer into it and moves their play cursors.
//
// The play cursor moves when a period is handed to SDL, a period before it is
// heard. The position reported to callers is the sound being heard: the
// bytes handed over, less the period the device still holds, advanced with
// the time since the last callback and never moving backwards. Pictures
// paced by it then meet their sound instead of coming a period early.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "port/clock.h"
#include "port/debug.h"
#include "port/driver.h"
#include "port/sdl/sdl.h"

namespace {
// A buffer's mixing state.
struct Mixing {
    uint32_t fraction;     // position between two source frames, 16.16
    uint32_t base;         // play cursor when it last started or was moved
    uint64_t handed;       // bytes handed to the device since then
    uint64_t heard;        // last position reported, bytes since base
    uint32_t callbackMs;   // port clock at the last callback that played it
    bool called;           // a callback has played it since base
};

// The open output: SDL's device and the sample frames of one period.
struct Output {
    SDL_AudioDeviceID id;
    uint32_t periodFrames;
};

Mixing *mixing(portSoundBuffer *b) { return static_cast<Mixing *>(b->driverData); }

Output *output(const portSoundDevice *d) { return static_cast<Output *>(d->driverData); }

// Mixes every playing buffer into the device's 16-bit stereo output.
void audioCallback(void *userdata, Uint8 *stream, int len) {
    portSoundDevice *d = static_cast<portSoundDevice *>(userdata);
    int frames = len / 4;
    static int32_t mix[8192];
    std::lock_guard<std::mutex> hold(portsound_Lock());
    uint32_t now = portClock_Ms();
    int16_t *out = reinterpret_cast<int16_t *>(stream);
    while (frames > 0) {
        int n = frames < 4096 ? frames : 4096;
        memset(mix, 0, sizeof(int32_t) * 2 * n);
        for (int i = 0; i < d->numBuffers; i++) {
            portSoundBuffer *b = d->buffers[i];
            if (!b->playing || b->primary) continue;
            Mixing *m = mixing(b);
            uint32_t step = uint32_t((uint64_t(b->format.samplesPerSecond) << 16) /
                                     uint32_t(d->output.samplesPerSecond));
            uint32_t runStart = b->play;
            uint32_t consumed = 0;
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
                m->fraction += step;
                while (m->fraction >= 0x10000) {
                    m->fraction -= 0x10000;
                    b->play += b->block;
                    consumed += b->block;
                    if (b->play >= b->size) {
                        portsound_Capture(b, b->data + runStart, b->size - runStart, now);
                        b->play = 0;
                        runStart = 0;
                    }
                }
            }
            if (b->play > runStart)
                portsound_Capture(b, b->data + runStart, b->play - runStart, now);
            m->handed += consumed;
            m->callbackMs = now;
            m->called = true;
        }
        for (int f = 0; f < 2 * n; f++) {
            int32_t v = mix[f];
            out[f] = int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
        }
        out += 2 * n;
        frames -= n;
    }
}

bool openOutput(portSoundDevice *d) {
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        portDebug_Print("port: no sound (%s)\n", SDL_GetError());
        return false;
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
        return false;
    }
    Output *out = static_cast<Output *>(calloc(1, sizeof(Output)));
    if (!out) {
        SDL_CloseAudioDevice(id);
        return false;
    }
    out->id = id;
    out->periodFrames = have.samples;
    d->driverData = out;
    SDL_PauseAudioDevice(id, 0);
    return true;
}

void closeOutput(portSoundDevice *d) {
    if (Output *out = output(d)) SDL_CloseAudioDevice(out->id);
    free(d->driverData);
    d->driverData = nullptr;
}

// Counting of what is heard starts afresh at the play cursor.
void restart(portSoundBuffer *b) {
    Mixing *m = mixing(b);
    m->base = b->play;
    m->handed = 0;
    m->heard = 0;
    m->called = false;
}

// The audio thread moves the play cursor by itself.
void advance(portSoundBuffer *) {}
void start(portSoundBuffer *b) { restart(b); }
void setPosition(portSoundBuffer *b) {
    mixing(b)->fraction = 0;
    restart(b);
}

uint32_t heard(portSoundBuffer *b) {
    Mixing *m = mixing(b);
    const Output *out = b->device ? output(b->device) : nullptr;
    if (!m->called || !out) return m->base;
    const uint64_t rate = uint64_t(b->format.samplesPerSecond);
    // The period the device holds, in this buffer's bytes.
    const uint64_t hold = uint64_t(out->periodFrames) * rate /
                          uint64_t(b->device->output.samplesPerSecond) * b->block;
    uint64_t since = uint64_t(uint32_t(portClock_Ms() - m->callbackMs)) * rate / 1000 * b->block;
    if (since > hold) since = hold;
    uint64_t at = m->handed + since > hold ? m->handed + since - hold : 0;
    if (at < m->heard) at = m->heard;
    m->heard = at;
    return uint32_t((m->base + at) % b->size);
}
}  // namespace

const portSoundDriver portsdl_sound = {
    .open = openOutput,
    .close = closeOutput,
    .bufferStateBytes = sizeof(Mixing),
    .advance = advance,
    .start = start,
    .setPosition = setPosition,
    .heard = heard,
};
