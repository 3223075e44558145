// The movie core's sound side: IACT payloads, block reassembly and decoding,
// the sound device wrappers and the sound clock.
#include "kwint/vokaudio.h"

#include <cstdlib>
#include <cstring>

#include "base/byteorder.h"
#include "kwint/vokhost.h"
#include "port/clock.h"

static tVokKwintGlobals &K = vokkwint_globals;


// Bytes of an oversized block still to be thrown away; the stream then goes on
// with the next block's length field.
static int32_t compSoundDiscard = 0;
static int bMuted = 0;
static tSoundBlockObserver pBlockObserver = nullptr;
static void *pBlockObserverCtx = nullptr;

void VokKwint_SysSetSoundCallbacks(const tSoundCallbacks *set) {
    if (set)
        K.callbacks = *set;
    else
        K.callbacks = {};
}

void vokaudio_reset_state() {
    K.streamBufferNextIn = 0;
    K.compSoundBufferOffset = 0;
    compSoundDiscard = 0;
    K.bSoundIsStopped = 0;
    K.lastSoundFrame = 0;
    K.noSoundStartTimeSystem = 0;
    bMuted = 0;
}

void vokaudio_skip_sound_bytes(int32_t n) {
    compSoundDiscard = n > 0 ? n : 0;
    K.compSoundBufferOffset = 0;
}

void vokaudio_set_muted(int muted) { bMuted = muted ? 1 : 0; }
int vokaudio_muted() { return bMuted; }

void vokaudio_set_block_observer(tSoundBlockObserver observer, void *ctx) {
    pBlockObserver = observer;
    pBlockObserverCtx = observer ? ctx : nullptr;
}

// Writes `bytes` bytes at the running position `position` of the ring,
// wrapping at its end. A ring without memory takes nothing.
static void ringWrite(tSoundStream *stream, int32_t position, const void *bytes, int count) {
    if (!stream->data || stream->size <= 0) return;
    const uint8_t *src = static_cast<const uint8_t *>(bytes);
    uint32_t size = uint32_t(stream->size);
    uint32_t at = uint32_t(position) % size;
    while (count > 0) {
        uint32_t room = size - at;
        uint32_t n = uint32_t(count) < room ? uint32_t(count) : room;
        if (src)
            memcpy(stream->data + at, src, n);
        else
            memset(stream->data + at, 0, n);
        if (src) src += n;
        count -= int(n);
        at = 0;
    }
}

// One sample code: a signed byte shifted by the channel's shift, kept to 16
// bits, or the escape 0x80 followed by the sample as big-endian 16 bits.
// Returns the bytes used, or 0 when the code does not fit before `end`.
static inline int decodeCode(const uint8_t *p, const uint8_t *end, int shift, int16_t *out) {
    if (p >= end) return 0;
    if (*p != 0x80) {
        uint32_t v = uint32_t(int32_t(int8_t(*p))) << shift;
        *out = int16_t(uint16_t(v));
        return 1;
    }
    if (end - p < 3) return 0;
    *out = int16_t(rdBE16(p + 1));
    return 3;
}

void DecompressSoundBuffer(const uint8_t *block, tSoundStream *stream) {
    int16_t pcm[kSoundBlockCodes];
    uint32_t length = rdBE16(block);
    const uint8_t *end = block + 2 + length;
    int done = 0;
    if (length >= 1) {
        int shiftLeft = block[2] >> 4;
        int shiftRight = block[2] & 15;
        const uint8_t *p = block + 3;
        while (done < kSoundBlockCodes) {
            // As many codes as fit even if every one is an escape go without checks.
            int batch = int((end - p) / 3);
            if (batch > kSoundBlockCodes - done) batch = kSoundBlockCodes - done;
            if (batch == 0) {
                int used = decodeCode(p, end, (done & 1) ? shiftRight : shiftLeft, &pcm[done]);
                if (!used) break;  // the block ends before its 2048 codes: the rest is silence
                p += used;
                ++done;
                continue;
            }
            for (int stop = done + batch; done < stop; ++done) {
                int shift = (done & 1) ? shiftRight : shiftLeft;
                if (*p != 0x80) {
                    pcm[done] = int16_t(uint16_t(uint32_t(int32_t(int8_t(*p))) << shift));
                    p += 1;
                } else {
                    pcm[done] = int16_t(rdBE16(p + 1));
                    p += 3;
                }
            }
        }
    }
    if (done < kSoundBlockCodes) memset(pcm + done, 0, sizeof(int16_t) * (kSoundBlockCodes - done));

    ringWrite(stream, K.streamBufferNextIn, pcm, kSoundBlockBytes);
    K.streamBufferNextIn = int32_t(uint32_t(K.streamBufferNextIn) + kSoundBlockBytes);
    if (pBlockObserver) pBlockObserver(pcm, kSoundBlockBytes, pBlockObserverCtx);
}

// Sound bytes of one payload body, appended to the block being gathered.
static void gatherSound(const uint8_t *body, int32_t remaining) {
    while (remaining > 0) {
        if (compSoundDiscard > 0) {
            int32_t n = remaining < compSoundDiscard ? remaining : compSoundDiscard;
            compSoundDiscard -= n;
            body += n;
            remaining -= n;
            continue;
        }
        if (K.compSoundBufferOffset < 2) {
            K.compSoundBuffer[K.compSoundBufferOffset++] = *body++;
            --remaining;
            if (K.compSoundBufferOffset < 2) continue;
            int32_t length = rdBE16(K.compSoundBuffer);
            if (length + 2 > kSoundBlockBytes) {
                vokmsc_error_show("IACTCallback: sound block of %ld bytes is larger than %d, dropped\n",
                                  long(length + 2), kSoundBlockBytes);
                compSoundDiscard = length;
                K.compSoundBufferOffset = 0;
            }
            if (length > 0) continue;
            // A block of length 0 is complete with its length field: decode it now.
        }
        int32_t length = rdBE16(K.compSoundBuffer);
        int32_t needed = length + 2 - K.compSoundBufferOffset;
        if (remaining < needed) {
            memcpy(K.compSoundBuffer + K.compSoundBufferOffset, body, size_t(remaining));
            K.compSoundBufferOffset += remaining;
            return;
        }
        memcpy(K.compSoundBuffer + K.compSoundBufferOffset, body, size_t(needed));
        body += needed;
        remaining -= needed;
        DecompressSoundBuffer(K.compSoundBuffer, &K.streamBuffer);
        K.compSoundBufferOffset = 0;
    }
}

int IACTCallback(tFrameBitmap *, tDisplayRect *, int16_t, int16_t, const void *payload, int32_t size,
                 int16_t) {
    if (bMuted || !payload || size < 2) return 0;
    const uint8_t *p = static_cast<const uint8_t *>(payload);
    if (rdLE16(p) != 8) return 0;
    if (size < 8) return 0;  // too short to say what it carries
    int16_t kind = rdLE16s(p + 6);
    if (kind == 0) {
        K.lastSoundFrame = K.currentDecompFrame;
        if (size > kIactHeaderBytes) gatherSound(p + kIactHeaderBytes, size - kIactHeaderBytes);
    } else if (kind >= 1 && kind <= 5) {
        if (size < kIactHeaderBytes + kIactPaletteBytes) {
            vokmsc_error_show("IACTCallback: palette payload of %ld bytes is too short\n", long(size));
            return 0;
        }
        memcpy(K.pTransSrcPalette, K.pPalette, sizeof K.pPalette);
        const uint8_t *q = p + kIactHeaderBytes;
        for (int i = 0; i < 256; ++i, q += 3)
            K.pTransDstPalette[i] = uint32_t(q[0]) | (uint32_t(q[1]) << 8) | (uint32_t(q[2]) << 16);
        K.transStartFrame = K.currentVisibleFrame;
        K.transFrameTotal = K.transFrameCount = 5 * kind;
    }
    return 0;
}

int SoundStartStream(int samplesPerSecond, int channels, int bitsPerSample, tSoundStream *stream) {
    if (K.callbacks.StartStream) return K.callbacks.StartStream(samplesPerSecond, channels, bitsPerSample, stream);
    stream->data = stream->size > 0 ? static_cast<uint8_t *>(malloc(size_t(stream->size))) : nullptr;
    return stream->data ? 0 : 1;
}

int SoundStopStream(tSoundStream *stream) {
    if (K.callbacks.StopStream) return K.callbacks.StopStream(stream);
    if (stream->data) free(stream->data);
    stream->data = nullptr;
    return 0;
}

int SoundPauseStream(tSoundStream *stream) {
    if (!K.callbacks.PauseStream) return 1;
    int r = K.callbacks.PauseStream(stream);
    if (r == 0) K.bSoundIsStopped = 1;
    return r;
}

int SoundResumeStream(tSoundStream *stream) {
    if (!K.callbacks.ResumeStream) return 1;
    int r = K.callbacks.ResumeStream(stream);
    if (r == 0) K.bSoundIsStopped = 0;
    return r;
}

// Once the movie's sound has ended but its pictures go on, keeps the device
// fed with silence so that it plays, and the clock runs, to the last frame.
static void silenceFill(tSoundStream *stream) {
    if (K.currentDecompFrame - K.lastSoundFrame <= 5) return;
    int64_t reached = int64_t(stream->writePosition) * K.framesPerSecond / kSoundBytesPerSecond;
    if (reached < int64_t(K.totalFrames) - 1) return;
    int64_t space = int64_t(stream->readPosition) + stream->size - stream->writePosition;
    if (space <= kSoundBlockBytes) return;
    int64_t blocks = (space - 1) / kSoundBlockBytes;
    for (int64_t i = 0; i < blocks; ++i) {
        ringWrite(stream, stream->writePosition, nullptr, kSoundBlockBytes);
        stream->writePosition = int32_t(uint32_t(stream->writePosition) + kSoundBlockBytes);
    }
}

int SoundProcessStream(tSoundStream *stream) {
    if (!K.callbacks.ProcessStream) {
        int32_t r = stream->writePosition - 1024;
        stream->readPosition = r > 0 ? r : 0;
        return 0;
    }
    silenceFill(stream);
    return K.callbacks.ProcessStream(stream);
}

uint32_t SoundGetStreamTime(tSoundStream *stream) {
    static uint32_t baseTime = 0;
    if (!K.callbacks.GetStreamTime) return portClock_Ms();
    if (K.lastSoundFrame != 0 || K.currentDecompFrame <= 2) return K.callbacks.GetStreamTime(stream);
    // Past frame 2 with no sound seen: run on the system clock from an origin
    // that puts the current frame at the current time.
    baseTime = K.callbacks.GetStreamTime(stream);
    uint32_t now = portClock_Ms();
    if (K.noSoundStartTimeSystem == 0) {
        int32_t back = K.framesPerSecond > 0 ? -(K.currentDecompFrame * 1000) / K.framesPerSecond : 0;
        K.noSoundStartTimeSystem = now + uint32_t(back);
    }
    return baseTime + (now - K.noSoundStartTimeSystem);
}
