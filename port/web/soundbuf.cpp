// Browser sound: one Web Audio output that the page has prepared (an
// AudioWorklet, or a ScriptProcessorNode where worklets are not to be had,
// see port/web/port.js). Every playing buffer is mixed here, on the page's
// thread, a little ahead of what is being heard, and the mixed stereo is
// handed to the output, which queues it.
//
// The play cursor is what is heard: the frames the output has taken, as the
// audio context's clock says, less the output's latency (currentTime less
// outputLatency). Pictures paced by it meet their sound. A buffer that stops
// or moves drops what it had queued and is mixed afresh from its cursor.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "port/clock.h"
#include "port/debug.h"
#include "port/driver.h"
#include "port/web/web.h"

namespace {
constexpr uint32_t kLeadMs = 200;        // mixed ahead of what is heard
constexpr uint32_t kChunkFrames = 2048;  // largest run handed over at once

// The open output: its rate and the frames handed and heard since it was
// last emptied.
struct Output {
    uint32_t rate;
    uint64_t handed;
    uint64_t heard;
};

// A buffer's place in the output.
struct Mixing {
    bool queued;         // frames of it are in the output
    uint32_t fraction;   // position between two source frames, 16.16
    uint32_t mixPos;     // next byte to mix
    uint64_t startFrame; // output frame its first mixed frame went to
    uint64_t mixed;      // bytes of it mixed since then
    uint64_t heard;      // bytes of it heard since then
};

portSoundDevice *openDevice = nullptr;
float mixBuffer[2 * kChunkFrames];

EM_JS(int, portweb_sound_open, (), { return Module["portWeb"].soundOpen(); });
EM_JS(void, portweb_sound_close, (), { Module["portWeb"].soundClose(); });
EM_JS(void, portweb_sound_flush, (), { Module["portWeb"].soundFlush(); });
EM_JS(double, portweb_sound_heard, (), { return Module["portWeb"].soundHeard(); });
EM_JS(void, portweb_sound_write, (const float *frames, int count), {
    Module["portWeb"].soundWrite(HEAPF32.subarray(frames >> 2, (frames >> 2) + 2 * count));
});

Mixing *mixing(portSoundBuffer *b) { return static_cast<Mixing *>(b->driverData); }
Output *output(const portSoundDevice *d) { return static_cast<Output *>(d->driverData); }

// Source frames per output frame, 16.16.
uint32_t stepOf(const portSoundBuffer *b, const Output *o) {
    return uint32_t((uint64_t(b->format.samplesPerSecond) << 16) / o->rate);
}

bool playing(const portSoundBuffer *b) { return b->playing && !b->primary; }

// The output is emptied: every playing buffer starts again from what has
// been heard of it (its play cursor).
void empty(portSoundDevice *d) {
    Output *o = output(d);
    portweb_sound_flush();
    o->handed = 0;
    o->heard = 0;
    for (int i = 0; i < d->numBuffers; i++) {
        portSoundBuffer *b = d->buffers[i];
        if (b->primary) continue;
        Mixing *m = mixing(b);
        *m = Mixing{};
        m->mixPos = b->play;
    }
}

// Moves each playing buffer's play cursor to what has been heard of it.
void follow(portSoundDevice *d) {
    Output *o = output(d);
    double h = portweb_sound_heard();
    uint64_t heard = h > 0 ? uint64_t(h) : 0;
    if (heard > o->handed) heard = o->handed;
    if (heard > o->heard) o->heard = heard;
    const uint32_t now = portClock_Ms();
    for (int i = 0; i < d->numBuffers; i++) {
        portSoundBuffer *b = d->buffers[i];
        if (!playing(b)) continue;
        Mixing *m = mixing(b);
        if (!m->queued || o->heard <= m->startFrame) continue;
        uint64_t frames = ((o->heard - m->startFrame) * stepOf(b, o)) >> 16;
        uint64_t bytes = frames * b->block;
        if (bytes > m->mixed) bytes = m->mixed;
        if (bytes <= m->heard) continue;
        portsound_Consume(b, (bytes - m->heard) / b->block, now);
        m->heard = bytes;
    }
}

// Mixes `frames` output frames of every playing buffer into mixBuffer.
void mix(portSoundDevice *d, uint32_t frames) {
    Output *o = output(d);
    memset(mixBuffer, 0, sizeof(float) * 2 * frames);
    for (int i = 0; i < d->numBuffers; i++) {
        portSoundBuffer *b = d->buffers[i];
        if (!playing(b)) continue;
        Mixing *m = mixing(b);
        if (!m->queued) {
            m->queued = true;
            m->startFrame = o->handed;
        }
        const uint32_t step = stepOf(b, o);
        const float gain = float(b->gain) / (65536.0f * 32768.0f);
        for (uint32_t f = 0; f < frames; f++) {
            const uint8_t *s = b->data + m->mixPos;
            int32_t l, r;
            if (b->format.bitsPerSample == 16) {
                l = int16_t(s[0] | s[1] << 8);
                r = b->format.channels == 2 ? int16_t(s[2] | s[3] << 8) : l;
            } else {
                l = (int32_t(s[0]) - 128) << 8;
                r = b->format.channels == 2 ? (int32_t(s[1]) - 128) << 8 : l;
            }
            mixBuffer[2 * f] += float(l) * gain;
            mixBuffer[2 * f + 1] += float(r) * gain;
            m->fraction += step;
            while (m->fraction >= 0x10000) {
                m->fraction -= 0x10000;
                m->mixPos += b->block;
                if (m->mixPos >= b->size) m->mixPos = 0;
                m->mixed += b->block;
            }
        }
    }
    for (uint32_t f = 0; f < 2 * frames; f++)
        mixBuffer[f] = mixBuffer[f] > 1.0f ? 1.0f : mixBuffer[f] < -1.0f ? -1.0f : mixBuffer[f];
}

// Keeps the output kLeadMs ahead of what is heard, while anything plays.
void fill(portSoundDevice *d) {
    Output *o = output(d);
    bool any = false;
    for (int i = 0; i < d->numBuffers; i++) any = any || playing(d->buffers[i]);
    if (!any) return;
    const uint64_t target = o->heard + uint64_t(o->rate) * kLeadMs / 1000;
    while (o->handed < target) {
        uint64_t n = target - o->handed;
        uint32_t frames = n < kChunkFrames ? uint32_t(n) : kChunkFrames;
        mix(d, frames);
        portweb_sound_write(mixBuffer, int(frames));
        o->handed += frames;
    }
}

// What every call on a playing buffer does first: its cursor catches up with
// what is heard, and the output is topped up. A buffer stopped meanwhile
// takes back what it had queued.
void service(portSoundDevice *d) {
    if (!d || !d->driverData) return;
    follow(d);
    for (int i = 0; i < d->numBuffers; i++) {
        portSoundBuffer *b = d->buffers[i];
        if (!b->primary && !b->playing && mixing(b)->queued) {
            empty(d);
            break;
        }
    }
    fill(d);
}

bool openOutput(portSoundDevice *d) {
    int rate = portweb_sound_open();
    if (rate <= 0) {
        portDebug_Print("port: no sound (the page's audio has not been started)\n");
        return false;
    }
    Output *o = static_cast<Output *>(calloc(1, sizeof(Output)));
    if (!o) {
        portweb_sound_close();
        return false;
    }
    o->rate = uint32_t(rate);
    d->driverData = o;
    openDevice = d;
    return true;
}

void closeOutput(portSoundDevice *d) {
    if (d->driverData) portweb_sound_close();
    free(d->driverData);
    d->driverData = nullptr;
    if (openDevice == d) openDevice = nullptr;
}

void advance(portSoundBuffer *b) { service(b->device); }

// Started or moved: what it had queued goes, and it is mixed from its cursor.
void restart(portSoundBuffer *b) {
    if (!b->device || !b->device->driverData) return;
    empty(b->device);
    fill(b->device);
}
}  // namespace

void portweb_ServiceSound() {
    if (!openDevice) return;
    std::lock_guard<std::mutex> hold(portsound_Lock());
    service(openDevice);
}

const portSoundDriver portweb_sound = {
    .open = openOutput,
    .close = closeOutput,
    .bufferStateBytes = sizeof(Mixing),
    .advance = advance,
    .start = restart,
    .setPosition = restart,
    .heard = nullptr,  // the play cursor is what is heard
};
