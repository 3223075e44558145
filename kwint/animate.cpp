// The animator: the reading machine over the top-level chunks of a movie and
// the commands that steer playback.
#include "kwint/animate.h"

#include <cstring>

#include "base/byteorder.h"
#include "kwint/cdstream.h"
#include "kwint/frame.h"
#include "kwint/vokhost.h"

// Plays a movie by pulling its chunks one at a time, an 8-byte header and then its payload, from
// the streamer or a preload buffer. vokanm_animator_render runs the state machine: an 'A' payload
// sets up palette, rate and display, an 'F' payload is one frame to draw. Commands mostly leave
// requests in the shared G, and a later render call acts on them. G.data holds either a block
// address or one of the answers 0 (a new stream begins, or the preload ran out), -1 (no data yet)
// and -2 (error), so test it before reading through it.
uint32_t vokanm_global_flags = 0;
int16_t vokanm_alloc_count = 0;
tFrameBitmap *vokanm_preset_bitmap = nullptr;

static tAnimatorGlobals &G = vokanm_globals;

// Bytes of the header copy taken from the last frame-lookup record.
static int32_t storedHeaderSize = 0;

constexpr int32_t kHeaderPaletteOffset = 6;
constexpr int32_t kHeaderSizeV1 = 774;
constexpr int32_t kHeaderSizeV2 = 794;
constexpr int32_t kHeaderRateOffset = 774;
constexpr int32_t kLookupHeaderOffset = 2;

static void vokanm_get_data(int32_t size);
static int vokanm_process_splice();
static void vokanm_process_ahdr(const uint8_t *header, int32_t size);
static void vokanm_process_frme(int16_t x, int16_t y, uint16_t flags);

// The data step's answers that are not a block address.
static bool isBlock(intptr_t data) { return data != 0 && data != -1 && data != -2; }
static const uint8_t *block() { return reinterpret_cast<const uint8_t *>(G.data); }

// ---- Commands ----

void vokanm_reset_display() {
    if (G.bitmap)
        G.displayRect = {0, 0, G.bitmap->width, G.bitmap->height};
    else
        G.displayRect = {0, 0, 320, 200};
    G.scrollX = 0;
    G.scrollY = 0;
    vokanm_togglet_reset(0);
    // Cleared here and not at the caller, so a reset done by a movie header also satisfies a
    // request still pending.
    G.resetRequest = 0;
}

// The two limits count differently: first is relative to the frame playing now, which becomes
// spliceBase, while end is a frame number in the new stream. vokanm_process_splice applies them.
int16_t vokanm_cmd_splice(int16_t first, int16_t end) {
    G.spliceFirst = first;
    G.spliceEnd = end;
    G.spliceBase = G.frameNumber;
    return G.frameNumber;
}

void vokanm_cmd_newanim(const char *path, uint16_t flags, int16_t first, int16_t end, int32_t preload,
                        int32_t offset) {
    // Reading begins after the "ANIM" chunk header. A start the streamer
    // refuses (it says why) is no new animation: the current one goes on
    // with its own flags, and no preload is asked for.
    if (vokfle_streamer_start(path, int32_t(uint32_t(offset) + 8)) < 0) return;
    G.animFlags = flags;
    G.preloadRequest = preload;
    // Stays 1 while frames of the old stream may still arrive; vokanm_get_data clears it when the
    // streamer answers 0.
    G.inSplice = 1;
    vokanm_cmd_splice(first, end);
}

// Starts playback in the middle of a movie. After an optional 8-byte "FLUP" chunk header, the
// record holds two bytes, a copy of the movie header and then a 4-byte file offset per frame.
// Everything is checked before G is touched, so a refused call leaves the current animation as it
// was. Returns the current frame number on success.
int16_t vokanm_cmd_newanim_lookup(const char *path, uint16_t flags, int16_t first, int16_t end,
                                  int32_t preload, const void *table, int16_t index, int32_t tableSize) {
    const uint8_t *rec = static_cast<const uint8_t *>(table);
    int64_t avail = rec && tableSize > 0 ? tableSize : 0;
    if (avail >= 8 && rdBE32(rec) == kwTag("FLUP")) {
        int64_t inner = rdBE32(rec + 4);
        rec += 8;
        avail -= 8;
        // The size in the chunk header may only shrink the usable range; tableSize remains the
        // upper bound.
        if (inner < avail) avail = inner;
    }
    if (avail < kLookupHeaderOffset + 1) {
        vokmsc_error_show("Frame lookup record of %ld bytes is too short\n", long(avail));
        return VOKANM_LOOKUP_REFUSED;
    }
    // The first header byte gives its length: 0 or 1 means 774 bytes, anything higher 794.
    int32_t headerSize = rec[kLookupHeaderOffset] <= 1 ? kHeaderSizeV1 : kHeaderSizeV2;
    if (avail < kLookupHeaderOffset + headerSize) {
        vokmsc_error_show("Frame lookup record of %ld bytes is too short for its %ld-byte header\n",
                          long(avail), long(headerSize));
        return VOKANM_LOOKUP_REFUSED;
    }
    // With a 774-byte header, index 2 lies at 2 + 774 + 8 = 784 and needs 788 bytes available.
    int64_t entry = int64_t(kLookupHeaderOffset) + headerSize + 4 * int64_t(index);
    if (index < 0 || entry + 4 > avail) {
        vokmsc_error_show("Frame lookup index %d lies outside its table of %ld frames\n", int(index),
                          long((avail - kLookupHeaderOffset - headerSize) / 4));
        return VOKANM_LOOKUP_REFUSED;
    }
    // The entry is the file offset of a "FRME" chunk header.
    if (vokfle_streamer_start(path, int32_t(rdLE32(rec + entry))) < 0) return VOKANM_LOOKUP_REFUSED;
    G.preloadRequest = preload;
    G.animFlags = flags;
    // Copied because it is needed only later, when the new stream begins, and the caller's table
    // need not live that long.
    memcpy(G.storedHeader, rec + kLookupHeaderOffset, size_t(headerSize));
    storedHeaderSize = headerSize;
    G.startIndex = index;
    G.inSplice = 1;
    G.lookupPending = 1;
    return vokanm_cmd_splice(first, end);
}

void vokanm_cmd_scroll(int16_t x, int16_t y) {
    G.scrollX = x;
    G.scrollY = y;
}

int32_t vokanm_cmd_query() { return G.inSplice; }
// Taken up at the start of the next vokanm_animator_render, which clears it and returns
// VOKANM_RENDER_QUIT without drawing.
void vokanm_cmd_quit() { G.quitRequest = 1; }
// Carried out once the next frame has been displayed, so that frame still uses the old rectangle.
void vokanm_cmd_reset() { G.resetRequest = 1; }

// pauseState is 0 when running, 1 when paused and 3 for a single step. Mode 2 toggles, 4 asks for
// a step (refused with 0 unless paused), 5 only queries, and any other mode is stored as the state
// itself. Returns the resulting state.
int16_t vokanm_cmd_pause(int16_t mode) {
    switch (mode) {
    case 2:
        G.pauseState = G.pauseState ? 0 : 1;
        return G.pauseState;
    case 4:
        if (!G.pauseState) return 0;
        G.pauseState = 3;
        return 3;
    case 5:
        return G.pauseState;
    default:
        G.pauseState = mode;
        return mode;
    }
}

// ---- Lifecycle ----

void vokanm_animator_preset_bitmap(tFrameBitmap *bitmap) { vokanm_preset_bitmap = bitmap; }

// Leaves the bitmap and the callbacks alone; vokanm_reset_display at the end sizes the rectangle
// from whatever bitmap is set at that moment.
void vokanm_animator_reset() {
    vokanm_togglet_reset(0);
    vokfle_streamer_reset();
    G.frameNumber = 0;
    vokanm_global_flags = 0;
    G.state = VOKANM_STATE_HEADER;
    G.inSplice = 0;
    G.scrollX = 0;
    G.scrollY = 0;
    G.lookupPending = 0;
    G.quitRequest = 0;
    G.resetRequest = 0;
    G.preloadRequest = 0;
    G.pauseState = 0;
    G.preloadPlaying = 0;
    G.frameCount = 1;
    vokanm_reset_display();
}

int16_t vokanm_animator_initialize(tFrameCallback startCallback, tFrameCallback endCallback, int width,
                                   int height) {
    // Calls are counted: only the first one sets anything up, and later ones return 0 with their
    // arguments ignored. Each successful call needs its own vokanm_animator_terminate.
    if (vokanm_alloc_count++ > 0) return 0;
    vokanm_animator_reset();
    G.startFrameCallback = startCallback;
    G.endFrameCallback = endCallback;
    if (vokanm_preset_bitmap) {
        G.bitmap = vokanm_preset_bitmap;
        return 0;
    }
    int16_t status = vokvid_bitmap_alloc(&G.bitmap, int16_t(width), int16_t(height), 0);
    if (status) {
        vokmsc_error_show("Cannot allocate render bitmap.");
        G.bitmap = nullptr;
        // A failed start leaves nothing to terminate: the next initialise tries again.
        vokanm_alloc_count--;
        return status;
    }
    return 0;
}

void vokanm_animator_terminate() {
    if (vokanm_alloc_count <= 0) return;
    if (--vokanm_alloc_count > 0) return;
    G.startFrameCallback = nullptr;
    G.endFrameCallback = nullptr;
    // A preset bitmap belongs to the caller and is not freed. This comparison decides ownership,
    // so the preset must still be the one that vokanm_animator_initialize used.
    if (G.bitmap && G.bitmap != vokanm_preset_bitmap) vokvid_bitmap_free(&G.bitmap);
    G.bitmap = nullptr;
}

// ---- The reading machine ----

// Takes the next `size` bytes: from the preload buffer while it plays, else
// from the streamer. A 0 from the streamer means a new stream begins here.
static void vokanm_get_data(int32_t size) {
    if (G.preloadPlaying) {
        // A negative size is treated like an exhausted buffer and ends the preload.
        const uint8_t *p = size >= 0 ? vokanm_preload_dispense(size) : nullptr;
        G.data = reinterpret_cast<intptr_t>(p);
        vokanm_frame_set_file_offset(-1);
        (void)vokfle_streamer_dispense(-1);  // release only (and follow a pending restart)
        if (!p) {
            // With both at 0, vokanm_process_splice skips each frame numbered above 0 for as long
            // as inSplice is set, so the rest of the old stream is not shown after the preload.
            G.spliceFirst = 0;
            G.spliceBase = 0;
            G.preloadPlaying = 0;
            G.state = VOKANM_STATE_WAIT;
        }
        return;
    }
    G.data = (intptr_t)vokfle_streamer_dispense(size);
    vokanm_frame_set_file_offset(vokfle_streamer_block_offset());
    if (G.data == 0) {
        G.inSplice = 0;
        // The number is raised before a frame is drawn, so the first frame becomes 0.
        G.frameNumber = -1;
        if (G.lookupPending) {
            G.lookupPending = 0;
            // Reading starts at a frame chunk, past the movie header, so the stored copy stands in
            // for it. A start index of 5 gives 4 here, and the first frame read is then number 5.
            G.frameNumber = int16_t(G.startIndex - 1);
            vokanm_process_ahdr(G.storedHeader, storedHeaderSize);
        }
    }
}

// Tells whether the current frame is to be skipped. Before the switch, a splice ordered at frame
// 20 with first 5 still shows frames 21 to 25 and skips from 26 on; a negative first skips none.
// After the switch, end 3 skips frames 0 to 2, and frame 3 clears the limit.
static int vokanm_process_splice() {
    if (G.preloadPlaying) return 0;
    if (G.inSplice) {
        if (G.spliceFirst >= 0 && G.spliceBase + G.spliceFirst < G.frameNumber) return 1;
    } else if (G.spliceEnd >= 0) {
        if (G.frameNumber < G.spliceEnd) return 1;
        G.spliceEnd = -1;
    }
    return 0;
}

static void vokanm_process_ahdr(const uint8_t *header, int32_t size) {
    // The flags of a new animation take effect only here, so frames of the old one drawn in the
    // meantime keep their own.
    vokanm_global_flags = G.animFlags;
    if (size < kHeaderSizeV1) {
        vokmsc_error_show("Movie header of %ld bytes is too short, ignored\n", long(size));
        return;
    }
    if (!(G.animFlags & VOKANM_FLAG_KEEP_PALETTE)) vokanm_frame_setpal(header + kHeaderPaletteOffset, 1);
    G.frameCount = rdLE16s(header + 2);
    // The rate lies beyond the 774-byte header, hence the second size test. A stored rate of 0
    // keeps the current one.
    if (header[0] > 1 && size >= kHeaderRateOffset + 2 && !(G.animFlags & VOKANM_FLAG_KEEP_RATE)) {
        int16_t rate = rdLE16s(header + kHeaderRateOffset);
        if (rate != 0) vokanm_play_setrate(rate);
    }
    if (!(G.animFlags & VOKANM_FLAG_KEEP_DISPLAY)) vokanm_reset_display();
}

static void vokanm_process_frme(int16_t x, int16_t y, uint16_t flags) {
    uint16_t f = uint16_t(flags | vokanm_global_flags);
    if (!(f & VOKANM_FLAG_NO_CLEAR) && G.bitmap) vokvid_bitmap_set(G.bitmap, 0);
    if (G.startFrameCallback)
        G.startFrameCallback(G.bitmap, &G.displayRect, x, y, G.frameNumber, G.frameCount);
    // When a frame is drawn again, G.data and G.chunkSize still describe the last block, because
    // no chunk is read in between.
    if (isBlock(G.data)) {
        if (vokanm_frame_render(G.bitmap, &G.displayRect, x, y, block(), G.chunkSize, f) != 0)
            vokanm_cmd_quit();
    }
    if (G.endFrameCallback)
        G.endFrameCallback(G.bitmap, &G.displayRect, x, y, G.frameNumber, G.frameCount);
    else if (G.frameNumber == G.frameCount)
        vokanm_cmd_quit();
    vokanm_frame_display(G.bitmap, &G.displayRect, f);
    if (G.resetRequest) vokanm_reset_display();
}

// After the last frame: read on when the next stream has begun to arrive or a
// preload is asked for, else re-draw the last frame until it does.
static int16_t afterLastFrame() {
    return (vokfle_streamer_check() || G.preloadRequest) ? VOKANM_STATE_HEADER : VOKANM_STATE_END;
}

// A chunk size the streamer cannot hand out (its size field is above 2 GiB).
static int16_t refuseSize() {
    vokmsc_error_show("File Streamer:  Invalid frame size %ld", long(uint32_t(G.chunkSize)));
    return VOKANM_RENDER_ERROR;
}

// In both states the next render call works from the block already held and reads no chunk.
int vokanm_animator_will_redraw() {
    return G.state == VOKANM_STATE_END || G.state == VOKANM_STATE_PAUSED;
}

// Loops until there is something to report, so headers and skipped frames are consumed within one
// call. On no data the state and G.chunkSize stay as they are, and the next call repeats the same
// request.
int16_t vokanm_animator_render(uint16_t flags) {
    if (G.quitRequest) {
        G.quitRequest = 0;
        return VOKANM_RENDER_QUIT;
    }
    for (;;) {
        switch (G.state) {
        case VOKANM_STATE_HEADER: {
            if (G.preloadRequest) {
                G.preloadRequest = 0;
                G.preloadPlaying = 1;
            }
            vokanm_get_data(8);
            if (G.data == -1) return VOKANM_RENDER_NO_DATA;
            if (G.data == -2) return VOKANM_RENDER_ERROR;
            // Either a new stream begins and its first header is read next, or the preload ran out
            // and the state is now VOKANM_STATE_WAIT.
            if (G.data == 0) continue;
            G.chunkSize = int32_t(rdBE32(block() + 4));
            // Only the first letter of the chunk tag is examined.
            uint8_t kind = block()[0];
            G.state = kind == 'A' ? VOKANM_STATE_PAYLOAD_A
                      : kind == 'F' ? VOKANM_STATE_PAYLOAD_F
                                    : VOKANM_STATE_ERROR;
            continue;
        }
        case VOKANM_STATE_ERROR:
            // Rendering does not leave this state; each call reports the error again until
            // vokanm_animator_reset.
            vokmsc_error_show("Read invalid frame header -- CD may be dirty or damaged.");
            return VOKANM_RENDER_ERROR;
        case VOKANM_STATE_PAYLOAD_A:
            // Sizes from 0x80000000 up turn negative here. They must not reach the streamer, where
            // -1 means release only.
            if (G.chunkSize < 0) return refuseSize();
            vokanm_get_data(G.chunkSize);
            if (G.data == -1) return VOKANM_RENDER_NO_DATA;
            if (G.data == -2) return VOKANM_RENDER_ERROR;
            G.state = VOKANM_STATE_HEADER;
            if (isBlock(G.data)) vokanm_process_ahdr(block(), G.chunkSize);
            continue;
        case VOKANM_STATE_PAYLOAD_F:
            if (G.chunkSize < 0) return refuseSize();
            vokanm_get_data(G.chunkSize);
            if (G.data == -1) return VOKANM_RENDER_NO_DATA;
            if (G.data == -2) return VOKANM_RENDER_ERROR;
            G.state = VOKANM_STATE_HEADER;
            if (G.data == 0) continue;
            // Skipped frames are counted too, which keeps the numbers in step with the stream.
            G.frameNumber++;
            if (!G.preloadPlaying && vokanm_process_splice()) {
                // Skipped: read the next chunk in the same call.
                if (G.frameNumber >= G.frameCount - 1) G.state = afterLastFrame();
                continue;
            }
            vokanm_process_frme(G.scrollX, G.scrollY, flags);
            if (G.frameNumber >= G.frameCount - 1 && !G.preloadPlaying) {
                G.state = afterLastFrame();
            } else {
                if (G.pauseState == 1) G.state = VOKANM_STATE_PAUSED;
                // Changed after the test for 1, so a step lets one more frame through before the
                // pause takes hold.
                if (G.pauseState == 3) G.pauseState = 1;
            }
            if (G.preloadPlaying) return VOKANM_RENDER_OTHER;
            return G.frameNumber < 10 ? VOKANM_RENDER_EARLY : VOKANM_RENDER_FRAME;
        case VOKANM_STATE_END:
            // Redraws keep counting, so a splice point beyond the last frame is still reached.
            G.frameNumber++;
            if (!vokanm_process_splice()) vokanm_process_frme(G.scrollX, G.scrollY, flags);
            [[fallthrough]];
        case VOKANM_STATE_WAIT:
            if (vokfle_streamer_check() || G.preloadRequest) G.state = VOKANM_STATE_HEADER;
            return VOKANM_RENDER_OTHER;
        case VOKANM_STATE_PAUSED:
            vokanm_process_frme(G.scrollX, G.scrollY, flags);
            // A step or a resume leaves the pause after this redraw; for a step the state returns
            // to 1, so the next frame read pauses again.
            if (G.pauseState != 1) {
                if (G.pauseState == 3) G.pauseState = 1;
                G.state = VOKANM_STATE_HEADER;
            }
            return VOKANM_RENDER_OTHER;
        default:
            // Not a state of the machine: treat as damaged.
            G.state = VOKANM_STATE_ERROR;
            continue;
        }
    }
}
