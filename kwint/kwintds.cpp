// KwintDS: the sound back end on the port layer's sound buffer.
//
// Playback is held until more than a second of sound has been written into
// the buffer (half a second after an underrun), so that a slow start or a
// late decode does not play stale bytes. The clock is the sound actually
// played, read from the play cursor, advanced by the system time between
// cursor movements, frozen while held or paused, and never decreasing.
#include "kwint/kwintds.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kwint/vokhost.h"
#include "player/hostserv.h"
#include "port/clock.h"
#include "port/debug.h"
#include "port/soundbuf.h"
#include "port/window.h"

// Moves decoded sound from a stream's ring into a looping device buffer and derives the movie
// clock from what has been played. kwintds_StartStream opens the device if needed and allocates
// ring and buffer, kwintds_ProcessStream tops the buffer up and starts playback, and
// kwintds_GetStreamTime follows the play cursor and stops playback when too little is queued. The
// core reaches these through the callback table. Positions and clock are file-wide, so one stream
// can run at a time, and kwintds_ProcessStream has to be called regularly to keep it fed.
int fKwintDSSysInitialized = 0;
int fKwintDSSysStarted = 0;
tHostServices *pKwintDSHS = nullptr;

namespace {
constexpr int kBufferMs = 5000;
constexpr int kWriteGuard = 4096;  // bytes kept free ahead of the play cursor
constexpr int kRingKeep = 1024;    // the core keeps its last bytes in the ring
constexpr int kLevelExclusive = 3;

portSoundDevice *lpdsMaster = nullptr;
portSoundBuffer *lpdsPrimary = nullptr;
// Non-zero when setupDirectSound opened the device itself; a device supplied by the host is left
// alone by releaseDirectSound.
int fWeOwnDirectSound = 0;
portWindow *hDSWindow = nullptr;
int streamVolume = 127;
const portSoundFormat wfxMaster = {22050, 2, 16};

int streamSampleRate = 0;
int bytesToSamples = 4;
int bufferBytes = 0;      // B: five seconds of the stream
int bytesPerSecond = 0;   // R
// Total bytes written since the stream started, not a place in the buffer, so that it can be
// compared directly with the total played.
int currentWriteOffset = 0;
// Times the play cursor has gone round. With lastOut it gives the total played: 2 loops of 441000
// bytes and a cursor at 1000 make 883000.
int outLoops = 0;
uint32_t lastOut = 0;
uint32_t lastOutTime = 0;
uint32_t lastOutBaseTime = 0;
uint32_t lastReportedTime = 0;
double timeDivisor = 0;
// The hold for lack of queued sound, kept apart from fPausedExternally, which follows the pause
// and resume calls. The clock advances by system time when both are clear.
int fPausedForWrite = 1;
int desiredWriteOffset = 0;
int fPausedExternally = 0;
portSoundBuffer *playingBuffer = nullptr;  // the started stream's buffer, for live volume

tSoundCallbacks soundCallbacks = {kwintds_StartStream,   kwintds_StopStream,
                                  kwintds_PauseStream,   kwintds_ResumeStream,
                                  kwintds_ProcessStream, kwintds_GetStreamTime};

tHostServices *host() { return kwHostOrDefault(pKwintDSHS); }

// Failures of the sound device are shown to the user, captioned "KwintDS".
void showError(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void showError(const char *fmt, ...) {
    char text[300];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    portDebug_MessageBox("KwintDS", text);
}

void releaseDirectSound() {
    if (!fWeOwnDirectSound) return;
    if (lpdsPrimary) portSoundBuffer_Release(lpdsPrimary);
    if (lpdsMaster) portSoundDevice_Release(lpdsMaster);
    lpdsPrimary = nullptr;
    lpdsMaster = nullptr;
    fWeOwnDirectSound = 0;
}

// Opens the sound device unless the host gave one. Returns 0 when a device
// is there to use.
int setupDirectSound() {
    if (lpdsMaster) return 0;
    // Set before the later steps can fail, or releaseDirectSound would return at once and leave
    // the device open.
    fWeOwnDirectSound = 1;
    uint32_t r = portSoundDevice_Create(&lpdsMaster);
    if (r) {
        showError("Error %08X while creating DirectSound object", r);
        lpdsMaster = nullptr;
        fWeOwnDirectSound = 0;
        return 1;
    }
    if (!hDSWindow) hDSWindow = portWindow_Main();
    r = portSoundDevice_SetCooperativeLevel(lpdsMaster, hDSWindow, kLevelExclusive);
    if (r) showError("Error %08X while setting cooperative level", r);
    portSoundBufferDesc desc = {PORT_SND_PRIMARY, 0, nullptr};
    r = portSoundDevice_CreateBuffer(lpdsMaster, &desc, &lpdsPrimary);
    if (r) {
        showError("Error %08X while creating primary buffer", r);
        lpdsPrimary = nullptr;
        releaseDirectSound();
        return 1;
    }
    portSoundBuffer_SetFormat(lpdsPrimary, &wfxMaster);
    return 0;
}

// Copies `count` bytes from the ring into `out`, never crossing the ring's end
// in one copy.
void copyFromRing(tSoundStream *stream, uint8_t *out, int count) {
    while (count > 0) {
        // readPosition counts on without being wrapped. In a ring of 10000 bytes, position 9800
        // and a count of 500 give a copy of 200 bytes up to the end and one of 300 from the start.
        int index = int(uint32_t(stream->readPosition) % uint32_t(stream->size));
        int run = stream->size - index;
        if (run > count) run = count;
        memcpy(out, stream->data + index, size_t(run));
        out += run;
        count -= run;
        stream->readPosition += run;
    }
}
}  // namespace

int KwintDS_SysInitialize(tHostServices *hs, tSysInterface *si) {
    static const tSysInterface entries = {KwintDS_SysInitialize, KwintDS_SysTerminate, KwintDS_SysStartup, KwintDS_SysShutdown,
                                          nullptr, nullptr, nullptr, nullptr};
    return kwSysInitialize("KwintDS", &fKwintDSSysInitialized, &pKwintDSHS, hs, kwHostOrDefault(hs), si, entries);
}

void KwintDS_SysTerminate(void) { fKwintDSSysInitialized = 0; }

int KwintDS_SysStartup(void) { return kwSysStartup("KwintDS", fKwintDSSysInitialized, &fKwintDSSysStarted, kwHostOrDefault(pKwintDSHS)); }

void KwintDS_SysShutdown(void) { fKwintDSSysStarted = 0; }

void KwintDS_SysSetDirectSoundWindow(portWindow *window) { hDSWindow = window; }
// Takes effect when set before a stream starts, since setupDirectSound opens its own device if
// none is there.
void KwintDS_SysSetDirectSoundObject(portSoundDevice *device) { lpdsMaster = device; }
void KwintDS_SysSetStreamVolume(int volume) { streamVolume = volume; }
int KwintDS_SysGetStreamVolume(void) { return streamVolume; }
void KwintDS_SysApplyStreamVolume(void) {
    // Maps 0..127 to -2000..0: 127 gives 0, 64 gives 1007 - 2000 = -993, and 0 gives -2000.
    if (playingBuffer) portSoundBuffer_SetVolume(playingBuffer, streamVolume * 2000 / 127 - 2000);
}
tSoundCallbacks *KwintDS_SysGetSoundCallbacks(void) { return &soundCallbacks; }

int kwintds_StartStream(int samplesPerSecond, int channels, int bitsPerSample, tSoundStream *stream) {
    if (!stream || stream->size <= 0 || samplesPerSecond <= 0 || channels <= 0 || bitsPerSample <= 0)
        return 1;
    if (setupDirectSound()) return 1;
    streamSampleRate = samplesPerSecond;
    stream->data = static_cast<uint8_t *>(host()->malloc(size_t(stream->size)));
    if (!stream->data) {
        releaseDirectSound();
        return 1;
    }
    memset(stream->data, 0, size_t(stream->size));

    portSoundFormat format = {samplesPerSecond, channels, bitsPerSample};
    // 16-bit stereo gives 2 * 2 = 4 bytes, so 22050 Hz needs 88200 bytes per second and a
    // five-second buffer of 441000.
    bytesToSamples = channels * (bitsPerSample / 8);
    bytesPerSecond = samplesPerSecond * bytesToSamples;
    // The product is taken in 64 bits because it is a thousand times the final size before the
    // division.
    bufferBytes = int(int64_t(bytesToSamples) * samplesPerSecond * kBufferMs / 1000);

    portSoundBufferDesc desc = {0x100E0, uint32_t(bufferBytes), &format};
    portSoundBuffer *buffer = nullptr;
    if (portSoundDevice_CreateBuffer(lpdsMaster, &desc, &buffer)) {
        // Nothing of a failed start is left behind.
        host()->free(stream->data);
        stream->data = nullptr;
        releaseDirectSound();
        return 1;
    }
    portSoundBuffer_SetVolume(buffer, streamVolume * 2000 / 127 - 2000);
    stream->device = buffer;
    stream->deviceExtra = 0;
    playingBuffer = buffer;

    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    if (portSoundBuffer_Lock(buffer, 0, uint32_t(bufferBytes), &p1, &n1, &p2, &n2) == 0) {
        // Unsigned 8-bit samples have their zero level in the middle, at 0x80; signed 16-bit
        // samples are silent at 0.
        int silence = bitsPerSample == 8 ? 0x80 : 0;
        if (p1) memset(p1, silence, n1);
        if (p2) memset(p2, silence, n2);
        portSoundBuffer_Unlock(buffer, p1, n1, p2, n2);
    }

    currentWriteOffset = 0;
    outLoops = 0;
    lastOut = 0;
    lastOutTime = portClock_Ms();
    lastOutBaseTime = 0;
    lastReportedTime = 0;
    timeDivisor = 1000.0 / bytesPerSecond;
    fPausedForWrite = 1;
    desiredWriteOffset = bytesPerSecond;
    fPausedExternally = 0;
    return 0;
}

int kwintds_ProcessStream(tSoundStream *stream) {
    if (!stream || !stream->device) return 0;
    portSoundBuffer *buffer = static_cast<portSoundBuffer *>(stream->device);
    // Must come first: it refreshes lastOut and outLoops, which the room is worked out from, and
    // may raise the hold tested at the end.
    kwintds_GetStreamTime(stream);

    int played = outLoops * bufferBytes + int(lastOut);
    // Keeps the write position from running into sound not yet played. With 441000 bytes of
    // buffer, nothing played and 88200 written, 441000 - 88200 - 4096 = 348704 bytes may be added.
    int room = played + bufferBytes - currentWriteOffset - kWriteGuard;
    int available = stream->writePosition - stream->readPosition - kRingKeep;
    int n = room < available ? room : available;
    if (n > 0 && stream->data && stream->size > 0) {
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        uint32_t r = portSoundBuffer_Lock(buffer, uint32_t(currentWriteOffset % bufferBytes),
                                          uint32_t(n), &p1, &n1, &p2, &n2);
        if (r) {
            showError("Error %08X while locking the sound buffer!", r);
        } else {
            // A locked range that runs over the buffer's end comes in two parts; the second takes
            // what the first could not hold.
            int copy = n < int(n1 + n2) ? n : int(n1 + n2);
            int first = copy < int(n1) ? copy : int(n1);
            copyFromRing(stream, static_cast<uint8_t *>(p1), first);
            if (copy > first) copyFromRing(stream, static_cast<uint8_t *>(p2), copy - first);
            r = portSoundBuffer_Unlock(buffer, p1, n1, p2, n2);
            if (r) showError("Error %08X while unlocking the sound buffer!", r);
            currentWriteOffset += int(n1 + n2);
        }
    } else if (n <= 0) {
        // Without new bytes currentWriteOffset stays put, so a hold in force could not end now
        // either.
        return 0;
    }

    if (fPausedForWrite && currentWriteOffset > desiredWriteOffset) {
        portSoundBuffer_PlayLooping(buffer);
        portSoundBuffer_SetCurrentPosition(buffer, lastOut);
        fPausedForWrite = 0;
        // Restarts the system-time part of the clock, so the time spent on hold is not counted as
        // played.
        lastOutTime = portClock_Ms();
    }
    return 0;
}

uint32_t kwintds_GetStreamTime(tSoundStream *stream) {
    if (!stream || !stream->device) return lastReportedTime;
    portSoundBuffer *buffer = static_cast<portSoundBuffer *>(stream->device);
    uint32_t p = 0;
    uint32_t r = portSoundBuffer_GetCurrentPosition(buffer, &p);
    if (r) {
        showError("Error %08x while getting the sound buffer's current position!", r);
        return 0;
    }
    uint32_t now = portClock_Ms();
    if (p != lastOut) {
        // A cursor behind its last position has gone round the end. One wrap at most can be
        // noticed per call, so calls must come more often than once per buffer length during
        // playback.
        if (lastOut > p) outLoops++;
        int total = int(p) + bufferBytes * outLoops;
        // Bytes times milliseconds per byte: 176400 bytes at 88200 per second are 2000 ms.
        lastOutBaseTime = uint32_t(total * timeDivisor);
        lastOutTime = now;
        lastOut = p;
        // At 88200 bytes per second, with 400000 played and 440000 written, 400000 + 44100 exceeds
        // 440000, so playback stops until more than 444100 bytes have been written.
        if (!fPausedForWrite && total + bytesPerSecond / 2 > currentWriteOffset) {
            // Less than half a second queued: hold until more has been written.
            portSoundBuffer_Stop(buffer);
            fPausedForWrite = 1;
            desiredWriteOffset = total + bytesPerSecond / 2;
        }
    }
    uint32_t t = lastOutBaseTime;
    if (!fPausedForWrite && !fPausedExternally) t += now - lastOutTime;
    // The system-time estimate can run ahead of the next cursor reading; the clock then stands
    // still until the sound catches up.
    if (t > lastReportedTime) lastReportedTime = t;
    return lastReportedTime;
}

int kwintds_PauseStream(tSoundStream *stream) {
    uint32_t r = stream && stream->device
                     ? portSoundBuffer_Stop(static_cast<portSoundBuffer *>(stream->device))
                     : PORT_SND_ERR_INVALIDARG;
    fPausedExternally = 1;
    return r ? 1 : 0;
}

int kwintds_ResumeStream(tSoundStream *stream) {
    fPausedExternally = 0;
    // Without this the length of the pause would be added to the clock as played time.
    lastOutTime = portClock_Ms();
    if (!stream || !stream->device) return 1;
    portSoundBuffer *buffer = static_cast<portSoundBuffer *>(stream->device);
    uint32_t r = portSoundBuffer_PlayLooping(buffer);
    portSoundBuffer_SetCurrentPosition(buffer, lastOut);
    return r ? 1 : 0;
}

int kwintds_StopStream(tSoundStream *stream) {
    // A second stop ends here, as does one after a failed start, which has already freed its ring.
    if (!stream || !stream->device) return 0;
    portSoundBuffer *buffer = static_cast<portSoundBuffer *>(stream->device);
    uint32_t r = portSoundBuffer_Stop(buffer);
    if (r) showError("Error %08X while stopping the sound buffer!", r);
    r = portSoundBuffer_Release(buffer);
    if (r) showError("Error %08X while releasing the sound buffer!", r);
    stream->device = nullptr;
    // Otherwise KwintDS_SysApplyStreamVolume would go on using a released buffer.
    if (playingBuffer == buffer) playingBuffer = nullptr;
    if (stream->data) {
        // The ring must go back to the host services it was allocated from, so pKwintDSHS must not
        // change while a stream is open.
        host()->free(stream->data);
        stream->data = nullptr;
    }
    releaseDirectSound();
    return 0;
}
