// The movie core: module set-up, the streamer thread, and the pacing of
// decoding and presentation against the sound clock.
#include "kwint/vokkwint.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "kwint/animate.h"
#include "kwint/cdstream.h"
#include "kwint/d_block.h"
#include "kwint/d_entile.h"
#include "kwint/decode.h"
#include "kwint/frame.h"
#include "kwint/vokaudio.h"
#include "kwint/vokblit.h"
#include "kwint/vokhost.h"
#include "player/hostserv.h"
#include "port/clock.h"
#include "port/thread.h"

static tVokKwintGlobals &K = vokkwint_globals;

namespace {

constexpr int32_t kFirstReadAhead = 0x20000;  // read on the calling thread at open
constexpr int32_t kThreadReadAhead = 0x6000;  // per call of the streamer thread
constexpr uint32_t kRetryMs = 25;             // wait for data that has not arrived
constexpr uint32_t kForcedFrameMs = 200;      // show a frame at least this often
// Movies of this many frames a second or fewer have frames more than 200 ms
// apart: a frame is forced out only once it is 200 ms overdue.
constexpr int kSlowMovieFps = 5;
constexpr uint32_t kStopPollMs = 100;         // poll of the thread's stop acknowledgement
// Room kept free in the sound ring while pre-rolling, so that the sound
// decoded ahead never overruns bytes still to be played.
constexpr int32_t kPrerollRingMargin = 16 * kSoundBlockBytes;

int fVokKwintSysInitialized = 0;
int fVokKwintSysStarted = 0;

const tDecoderEntry aCodecs[2] = {vokfob_decoder_enhanced_tile, vokfob_decoder_blocky};
const uint8_t aCodecIds[2] = {48, 47};

// Stop request (main thread writes 1) and acknowledgement (the thread writes 0).
std::atomic<int> bKillStreamerThread{1};
portThread *pStreamerThread = nullptr;
// Set from the streamer's error handler (either thread): a read of the file failed.
std::atomic<int> bReadFailed{0};

int bPausedFlag = 0;
int bQuitFlag = 0;
uint32_t movieFlags = 0;
int16_t animState = 0;
int bFirstFrame = 1;
uint32_t firstFrameTimeSound = 0;
uint32_t lastFrameTimeSystem = 0;
int skippedBlits = 0;
int bDropFrames = 0;
int bBitmapChanged = 0;
int paletteChangedMode = 0;

int bMovieAllocated = 0;
int bMovieOpen = 0;
int bMemoryMovie = 0;
int bUseThread = 1;        // setting for the next open
int bSyncReading = 0;      // this movie reads on the calling thread
int32_t syncReadBytes = 0;  // size of one read on the calling thread
int32_t ringBytes = 0;     // read-ahead ring of the allocated streamer
int bFrameShown = 0;       // a frame has gone through the blit step
int endReason = VOKKWINT_END_NONE;

// Pre-roll asked for the next open, and the one of the open movie (still to
// be done at its first decode).
int prerollRequestFrames = 0;
int32_t prerollRequestSkip = 0;
int32_t leadInRequest = 0;
int prerollFrames = 0;
int32_t prerollSkipBytes = 0;
// Index of the first frame shown: the pacing counts frames from it (0
// unless frames were pre-rolled).
int pacingBaseFrame = 0;
// The frame due at firstFrameTimeSound: the first frame shown, or, after a
// change of frame rate, the first frame at the new rate.
int pacingAnchorFrame = 0;
// The frame rate in force when the frame on screen was shown.
int shownFramesPerSecond = 12;

void reportEnd(const char *why) {
    vokmsc_error_show("VokKwint: %s; the movie ends here.\n", why);
}

// Ends the movie because of its data; one message, then every later step
// reports done without decoding.
void endDamaged(const char *why) {
    if (!bQuitFlag) reportEnd(why);
    bQuitFlag = 1;
    if (endReason == VOKKWINT_END_NONE) endReason = VOKKWINT_END_DAMAGED;
}

int StartFrameCallback(tFrameBitmap *, tDisplayRect *, int16_t, int16_t, int16_t, int16_t frameCount) {
    K.totalFrames = frameCount;
    return 0;
}

int EndFrameCallback(tFrameBitmap *, tDisplayRect *, int16_t, int16_t, int16_t frameNumber,
                     int16_t frameCount) {
    K.currentDecompFrame = frameNumber;
    K.totalFrames = frameCount;
    return 0;
}

int FrameDisplayCallback(tFrameBitmap *, tDisplayRect *, int16_t, int headerPalette, int,
                         int16_t paletteState) {
    if (paletteState) {
        const uint8_t *pal = vokanm_frame_getpal();
        for (int i = 0; i < 256; i++)
            K.pPalette[i] = uint32_t(pal[3 * i]) | (uint32_t(pal[3 * i + 1]) << 8) |
                          (uint32_t(pal[3 * i + 2]) << 16);
        // A whole new palette not yet handed over stays one (a pre-rolled
        // frame's header palette followed by a plain change).
        paletteChangedMode = (headerPalette || paletteChangedMode == 2) ? 2 : 1;
    }
    bBitmapChanged = 1;
    return 0;
}

int StreamerErrorHandler(int code, const char *) {
    if (code == 0) {
        bReadFailed.store(1, std::memory_order_release);
        return 0;
    }
    return 1;  // a file that cannot be opened: give up rather than retry forever
}

void StreamerThread(void *) {
    while (bKillStreamerThread.load(std::memory_order_acquire) == 0)
        vokfle_streamer_acquire(kThreadReadAhead);
    bKillStreamerThread.store(0, std::memory_order_release);
}

// Asks the thread to stop, waits for its acknowledgement and joins it.
void StopStreamerThread() {
    if (!pStreamerThread) return;
    if (bKillStreamerThread.load(std::memory_order_acquire) == 0) {
        bKillStreamerThread.store(1, std::memory_order_release);
        vokfle_streamer_wake(1);
        while (bKillStreamerThread.load(std::memory_order_acquire) != 0)
            portClock_SleepUnless(kStopPollMs, [] { return bKillStreamerThread.load(std::memory_order_acquire) == 0; });
        vokfle_streamer_wake(0);
    }
    portThread_Join(pStreamerThread);
    pStreamerThread = nullptr;
    bKillStreamerThread.store(1, std::memory_order_release);
}

// Frames the picture is behind the sound clock, counted from the frame due
// at firstFrameTimeSound. After a change of rate that time may lie ahead of
// the clock: the frames before it then are not due yet.
int ComputeSync() {
    if (bFirstFrame) return 1;
    int32_t since = int32_t(SoundGetStreamTime(&K.streamBuffer) - firstFrameTimeSound);
    if (since < 0) return -1 - (K.currentVisibleFrame - pacingAnchorFrame);
    uint32_t due = (uint32_t(since) * uint32_t(K.framesPerSecond)) / 1000u;
    return int(due) - (K.currentVisibleFrame - pacingAnchorFrame);
}

// A movie header changed the frame rate from `before`: the frames from the
// first one decoded at the new rate follow each other at that rate, starting
// when that frame was due at the old rate. Only the timeline moves; what the
// clock reads now does not matter.
void RebaseForNewRate(int before) {
    if (bFirstFrame || before <= 0 || K.framesPerSecond <= 0) return;
    const int first = bBitmapChanged ? K.currentDecompFrame : K.currentDecompFrame + 1;
    const int64_t frames = int64_t(first) - pacingAnchorFrame;
    if (frames <= 0) return;
    // Rounded up: the frame is due at the first whole millisecond the old
    // rate counts it in.
    firstFrameTimeSound += uint32_t((frames * 1000 + before - 1) / before);
    pacingAnchorFrame = first;
}

// How long without a frame before one is forced out, so that a stalled
// clock never freezes the picture: 200 ms, or, when the frame on screen
// belongs to a slow movie, its frame period and 200 ms more.
uint32_t ForcedFrameAfterMs() {
    if (shownFramesPerSecond > 0 && shownFramesPerSecond <= kSlowMovieFps)
        return 1000u / uint32_t(shownFramesPerSecond) + kForcedFrameMs;
    return kForcedFrameMs;
}

// Decodes one frame, waiting for data the streamer has not delivered yet. A
// movie whose data can never arrive (the file is read to its end, cannot be
// read, or the movie is in memory) ends instead of waiting forever.
void DecodeOneFrame(uint16_t extraFlags = 0) {
    uint16_t flags = (bDropFrames && animState != VOKANM_RENDER_NO_DATA) ? VOKANM_FLAG_DROP_OK : 0;
    flags |= extraFlags;
    int32_t fruitless = 0;
    // Each read on the calling thread adds at least one sector or finds the
    // ring full; more reads than the ring has sectors cannot make a block appear.
    const int32_t maxFruitless = ringBytes / 2048 + 16;
    for (;;) {
        animState = vokanm_animator_render(flags);
        if (animState != VOKANM_RENDER_NO_DATA) break;
        flags = extraFlags;
        if (bMemoryMovie) {
            endDamaged("the movie data ends before its last frame");
            return;
        }
        if (bSyncReading) {
            vokfle_streamer_acquire(syncReadBytes);
            if (++fruitless > maxFruitless) {
                endDamaged("a chunk of the movie never fits the read-ahead buffer");
                return;
            }
        } else {
            portClock_Sleep(kRetryMs);
        }
        if (vokfle_streamer_exhausted()) {
            // One more try: the last read may have landed after the answer 11.
            animState = vokanm_animator_render(extraFlags);
            if (animState != VOKANM_RENDER_NO_DATA) break;
            if (bReadFailed.load(std::memory_order_acquire)) {
                // The streamer has reported the read error itself.
                bQuitFlag = 1;
                if (endReason == VOKKWINT_END_NONE) endReason = VOKKWINT_END_DAMAGED;
            } else {
                endDamaged("the movie data ends before its last frame");
            }
            return;
        }
    }
    if (animState < 0) {
        bQuitFlag = 1;
        // The animator's own message has been shown; the end is early unless
        // the last frame has been shown already.
        if (endReason == VOKKWINT_END_NONE)
            endReason = (bFrameShown && K.currentVisibleFrame >= K.totalFrames - 1) ? VOKKWINT_END_COMPLETE
                                                                              : VOKKWINT_END_DAMAGED;
    }
}

// The pre-roll of a freshly opened movie, at its first decode: decodes the
// frames asked for without showing them, so that their sound reaches the
// ring, then lays the ring out as a movie played from its start would have
// it: positions count from the time of the stream's frame 0, and the first
// byte to be played is the sound of the first shown frame's time.
void PreRoll() {
    const int frames = prerollFrames;
    const int32_t skipAsked = prerollSkipBytes;
    prerollFrames = 0;
    prerollSkipBytes = 0;
    if (frames <= 0) return;

    const int32_t start = K.streamBufferNextIn;
    const int transCount = K.transFrameCount, transTotal = K.transFrameTotal, transStart = K.transStartFrame;
    int rolled = 0;
    // The movie's last frame is always decoded to be shown.
    while (rolled < frames && !bQuitFlag && !vokanm_animator_will_redraw() &&
           (rolled == 0 || K.currentDecompFrame < K.totalFrames - 2)) {
        int32_t decoded = K.streamBufferNextIn - start;
        int32_t unread = decoded - std::min(skipAsked, decoded);
        if (K.streamBuffer.size > 0 && unread > K.streamBuffer.size - kPrerollRingMargin) break;
        DecodeOneFrame(VOKANM_FLAG_NO_DISPLAY);
        rolled++;
        bBitmapChanged = 0;
    }
    // Transitions and text ids of frames never shown are not delivered; a
    // palette they set is (paletteChangedMode stays as they left it).
    K.transFrameCount = transCount;
    K.transFrameTotal = transTotal;
    K.transStartFrame = transStart;
    K.currentTextId = 0;
    if (rolled == 0 || bQuitFlag) return;

    pacingBaseFrame = K.currentDecompFrame + 1;
    pacingAnchorFrame = pacingBaseFrame;
    K.currentVisibleFrame = pacingBaseFrame;

    // Only a ring nothing has been taken from yet can be laid out anew.
    if (!K.streamBuffer.data || K.streamBuffer.size <= 0 || K.streamBuffer.readPosition != start) return;
    const int32_t decoded = K.streamBufferNextIn - start;
    const int32_t skip = std::min(skipAsked & ~3, decoded);
    int64_t target = K.framesPerSecond > 0
                         ? int64_t(pacingBaseFrame) * kSoundBytesPerSecond / K.framesPerSecond / 4 * 4
                         : 0;
    int64_t shift = target - skip;  // ring position of the first byte decoded
    if (shift < 0 || shift > int64_t(INT32_MAX) - start - decoded - int64_t(K.streamBuffer.size)) shift = 0;
    if (shift > 0) {
        // Moves ring index i to (i + shift) mod size, so that each byte sits
        // where its new position puts it.
        uint32_t size = uint32_t(K.streamBuffer.size);
        uint32_t r = uint32_t(shift) % size;
        std::rotate(K.streamBuffer.data, K.streamBuffer.data + (size - r), K.streamBuffer.data + size);
    }
    K.streamBuffer.readPosition = int32_t(start + shift + skip);
    K.streamBufferNextIn = int32_t(start + shift + decoded);
    K.streamBuffer.writePosition = K.streamBufferNextIn;
}

// One step of a running palette transition.
void PaletteTransitionStep() {
    if (K.transFrameCount <= 0) return;
    uint32_t total = K.transFrameTotal > 0 ? uint32_t(K.transFrameTotal) : 1u;
    // Frames decoded since the start, kept inside the transition so that the
    // weights stay between the two palettes.
    int elapsed = K.currentDecompFrame - K.transStartFrame;
    if (elapsed < 0) elapsed = 0;
    if (uint32_t(elapsed) > total) elapsed = int(total);
    uint32_t e = uint32_t(elapsed);
    uint32_t remaining = total - e;
    for (int i = 0; i < 256; i++) {
        uint32_t out = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            uint32_t s = (K.pTransSrcPalette[i] >> shift) & 0xFF;
            uint32_t d = (K.pTransDstPalette[i] >> shift) & 0xFF;
            out |= (((s * remaining + d * e) / total) & 0xFF) << shift;
        }
        K.pPalette[i] = out;
    }
    paletteChangedMode = 1;
    K.transFrameCount--;
}

}  // namespace

// ---- Lifecycle ----

int VokKwint_SysInitialize(tHostServices *hs, tSysInterface *si) {
    static const tSysInterface entries = {VokKwint_SysInitialize, VokKwint_SysTerminate, VokKwint_SysStartup, VokKwint_SysShutdown,
                                          nullptr, nullptr, VokKwint_SysPause, VokKwint_SysResume};
    return kwSysInitialize("VokKwint", &fVokKwintSysInitialized, &pVokKwintHS, hs, kwHostOrDefault(hs), si, entries);
}

void VokKwint_SysTerminate() { fVokKwintSysInitialized = 0; }

int VokKwint_SysStartup() { return kwSysStartup("VokKwint", fVokKwintSysInitialized, &fVokKwintSysStarted, kwHostOrDefault(pVokKwintHS)); }

void VokKwint_SysShutdown() { fVokKwintSysStarted = 0; }

int VokKwint_SysPause() {
    if (!bPausedFlag && K.streamBuffer.data) {
        bPausedFlag = 1;
        SoundPauseStream(&K.streamBuffer);
    }
    return 0;
}

int VokKwint_SysResume() {
    if (bPausedFlag && K.streamBuffer.data) {
        bPausedFlag = 0;
        SoundResumeStream(&K.streamBuffer);
    }
    return 0;
}

void VokKwint_SysSetStreamerThread(int useThread) { bUseThread = useThread ? 1 : 0; }

void VokKwint_SetPreroll(int frames, int32_t skipSoundBytes, int32_t leadInBytes) {
    prerollRequestFrames = std::clamp(frames, 0, VOKKWINT_MAX_PREROLL);
    prerollRequestSkip = prerollRequestFrames > 0 ? std::max<int32_t>(skipSoundBytes, 0) & ~3 : 0;
    leadInRequest = std::max<int32_t>(leadInBytes, 0);
}

// ---- Movie control ----

uint8_t *VokKwint_AllocateMovie(int32_t bufferSize, int width, int height) {
    if (bMovieAllocated || width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF) return nullptr;
    int64_t extra64 = int64_t(width) * height + VOKKWINT_OVERFLOW_EXTRA;
    int64_t ring64 = int64_t(bufferSize) - extra64;
    if (ring64 < 2 * 2048) return nullptr;  // no room for a read-ahead ring at all
    int32_t extra = int32_t(extra64);
    int32_t ring = int32_t(ring64);

    if (vokfle_streamer_initialize(ring, extra) != 0) {
        vokfle_streamer_terminate();  // the failed call counts as a user
        return nullptr;
    }
    if (vokanm_animator_initialize(StartFrameCallback, EndFrameCallback, width, height) != 0) {
        vokfle_streamer_terminate();
        return nullptr;
    }
    if (vokanm_frame_initialize(IACTCallback, 0, 0) != 0) {
        vokanm_animator_terminate();
        vokfle_streamer_terminate();
        return nullptr;
    }
    vokanm_frame_setdisplay(FrameDisplayCallback);
    if (vokfob_decode_initialize(2, aCodecs, aCodecIds, width, height) != 0) {
        vokanm_frame_terminate();
        vokanm_animator_terminate();
        vokfle_streamer_terminate();
        return nullptr;
    }
    bMovieAllocated = 1;
    ringBytes = ring - ring % 2048;
    return vokfle_streamer_get_pointer();
}

void VokKwint_FreeMovie() {
    // The thread reads into the streamer's block: it must be gone first.
    if (bMovieOpen) VokKwint_CloseMovie();
    StopStreamerThread();
    if (!bMovieAllocated) return;
    vokfob_decode_terminate();
    vokanm_frame_terminate();
    vokanm_animator_terminate();
    vokfle_streamer_terminate();
    bMovieAllocated = 0;
    // The codecs' buffers are gone: forget the picture they handed over.
    K.blitBitmap = {nullptr, 0, 0, 0};
}

int VokKwint_OpenMovie(const char *path, uint32_t flags, int32_t startOffset) {
    // The pre-roll asked for belongs to this open, whether it succeeds or not.
    const int prerollAsked = prerollRequestFrames;
    const int32_t prerollSkipAsked = prerollRequestSkip;
    const int32_t leadInAsked = leadInRequest;
    prerollRequestFrames = 0;
    prerollRequestSkip = 0;
    leadInRequest = 0;
    if (!bMovieAllocated) return 1;
    if (bMovieOpen) VokKwint_CloseMovie();
    if (path) {
        tHostFile f = vokHost()->fileOpen(path, "rb");
        if (!f) return 1;
        vokHost()->fileClose(f);
    }

    vokaudio_reset_state();
    vokaudio_skip_sound_bytes(leadInAsked);
    K.streamBuffer = {};
    K.streamBuffer.size = kSoundRingBytes;
    if (int16_t(SoundStartStream(22050, 2, 16, &K.streamBuffer)) != 0) {
        K.streamBuffer = {};
        return 1;
    }

    bReadFailed.store(0, std::memory_order_release);
    vokanm_animator_reset();
    vokfle_streamer_set_error_handler(StreamerErrorHandler);
    vokanm_cmd_newanim(path ? path : "", 0, -1, -1, 0, startOffset);
    bMemoryMovie = path ? 0 : 1;
    bSyncReading = 0;
    syncReadBytes = kThreadReadAhead;
    if (path)
        vokfle_streamer_acquire(kFirstReadAhead);
    else
        vokfle_streamer_max_out();

    // The state of a freshly opened movie.
    vokhost_reset_state();
    bPausedFlag = 0;
    bQuitFlag = 0;
    movieFlags = flags;
    animState = 0;
    K.totalFrames = 1;
    K.currentDecompFrame = 0;
    K.currentVisibleFrame = 0;
    bFirstFrame = 1;
    firstFrameTimeSound = 0;
    lastFrameTimeSystem = portClock_Ms();
    skippedBlits = 0;
    bDropFrames = 0;
    bBitmapChanged = 0;
    memset(K.pPalette, 0, sizeof K.pPalette);
    paletteChangedMode = 0;
    K.transStartFrame = 0;
    K.transFrameTotal = 1;
    K.transFrameCount = 0;
    bFrameShown = 0;
    endReason = VOKKWINT_END_NONE;
    prerollFrames = prerollAsked;
    prerollSkipBytes = prerollSkipAsked;
    pacingBaseFrame = 0;
    pacingAnchorFrame = 0;
    shownFramesPerSecond = K.framesPerSecond;

    bKillStreamerThread.store(1, std::memory_order_release);
    if (path && bUseThread) {
        bKillStreamerThread.store(0, std::memory_order_release);
        pStreamerThread = portThread_Start(StreamerThread, nullptr);
        if (!pStreamerThread) bKillStreamerThread.store(1, std::memory_order_release);
    }
    if (path && !pStreamerThread) {
        // No thread (by choice, or none could be made): read whenever the
        // animator lacks data, as much as the streamer takes in one go.
        bSyncReading = 1;
        syncReadBytes = 0x7FFFFFFF;
    }
    bMovieOpen = 1;
    return 0;
}

void VokKwint_CloseMovie() {
    StopStreamerThread();
    if (endReason == VOKKWINT_END_NONE) endReason = VOKKWINT_END_CLOSED;
    bQuitFlag = 1;
    if (K.streamBuffer.data || bMovieOpen) SoundStopStream(&K.streamBuffer);
    K.streamBuffer = {};
    bMovieOpen = 0;
}

int VokKwint_ProcessFrame(int *frameReady, int *pDone, int *textId, int *paletteMode,
                          const uint32_t **palette) {
    *frameReady = 0;
    *pDone = 0;
    *textId = 0;
    *paletteMode = 0;
    *palette = nullptr;
    if (bPausedFlag) return 0;

    if (!bBitmapChanged && !bQuitFlag && bMovieOpen) {
        int lastShown = bFrameShown && K.currentVisibleFrame >= K.totalFrames - 1;
        int redraw = vokanm_animator_will_redraw();
        // After the last frame has been shown there is nothing left to decode;
        // a re-draw of a frame already delivered must not deliver its sound
        // and transitions a second time.
        if (!(redraw && lastShown)) {
            int rememberedText = K.currentTextId;
            K.currentTextId = 0;
            int fpsBefore = K.framesPerSecond;
            K.streamBufferNextIn = K.streamBuffer.writePosition;
            if (prerollFrames > 0) {
                PreRoll();
                redraw = vokanm_animator_will_redraw();
            }
            if (redraw) vokaudio_set_muted(1);
            if (!bQuitFlag) DecodeOneFrame();
            if (redraw) vokaudio_set_muted(0);
            if (!bBitmapChanged && K.currentTextId == 0) K.currentTextId = rememberedText;
            K.streamBuffer.writePosition = K.streamBufferNextIn;
            if (K.framesPerSecond != fpsBefore) RebaseForNewRate(fpsBefore);
            SoundProcessStream(&K.streamBuffer);
        }
    }

    uint32_t now = portClock_Ms();
    int sync = (now - lastFrameTimeSystem > ForcedFrameAfterMs()) ? 1 : ComputeSync();

    if (K.framesPerSecond / 2 < sync && !K.bSoundIsStopped)
        SoundPauseStream(&K.streamBuffer);
    else if (sync < 1 && K.bSoundIsStopped)
        SoundResumeStream(&K.streamBuffer);

    if (sync > 0) {
        PaletteTransitionStep();
        *frameReady = bBitmapChanged;
        *paletteMode = paletteChangedMode;
        *palette = K.pPalette;
        *textId = K.currentTextId;
        paletteChangedMode = 0;
        bBitmapChanged = 0;
        lastFrameTimeSystem = now;
        shownFramesPerSecond = K.framesPerSecond;
        if (bFirstFrame) {
            bFirstFrame = 0;
            firstFrameTimeSound = SoundGetStreamTime(&K.streamBuffer);
        }
    }

    // Done once the last frame has gone through the blit step (a frame ready
    // now is still to be shown), or when the movie ended otherwise.
    int lastShown = bFrameShown && K.currentVisibleFrame >= K.totalFrames - 1 && !*frameReady;
    if (lastShown && endReason == VOKKWINT_END_NONE) endReason = VOKKWINT_END_COMPLETE;
    *pDone = (bQuitFlag || lastShown) ? 1 : 0;
    if (*pDone) *frameReady = 0;
    return 0;
}

int VokKwint_UpdateFrame(tMovieBitmap *buffer, tMovieRect *area) {
    int s = ComputeSync();
    K.currentVisibleFrame = K.currentDecompFrame;
    bFrameShown = 1;
    if (buffer && K.blitBitmap.pixels) {
        if (!(movieFlags & 0x8) && s > 1 && skippedBlits < 3) {
            skippedBlits++;
        } else {
            skippedBlits = 0;
            vokkwint_blit_frame(buffer, area, &movieFlags);
        }
    }
    s = ComputeSync();
    if (s >= 2)
        bDropFrames = 1;
    else if (s == 0)
        bDropFrames = 0;
    return 0;
}

uint8_t *VokKwint_GetMovieBuffer(int32_t *capacity) {
    *capacity = bMovieAllocated ? ringBytes - 1 : 0;
    return bMovieAllocated ? vokfle_streamer_get_pointer() : nullptr;
}

int VokKwint_EndReason() { return endReason; }

void VokKwint_GetStatus(tVokKwintStatus *out) {
    out->currentDecompFrame = K.currentDecompFrame;
    out->currentVisibleFrame = K.currentVisibleFrame;
    out->totalFrames = K.totalFrames;
    out->skippedBlits = skippedBlits;
    out->bDropFrames = bDropFrames;
    out->bSoundIsStopped = K.bSoundIsStopped;
    out->bPausedFlag = bPausedFlag;
    out->bQuitFlag = bQuitFlag;
    out->paletteChangedMode = paletteChangedMode;
    out->transFrameCount = K.transFrameCount;
    out->movieFlags = movieFlags;
    out->streamerThreadRunning = pStreamerThread ? 1 : 0;
    out->prerolledFrames = pacingBaseFrame;
    out->framesPerSecond = K.framesPerSecond;
}
