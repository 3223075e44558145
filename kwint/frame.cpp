// The frame processor of the movie modules. All state is static: one movie
// plays at a time, on the main thread.
#include "kwint/frame.h"

#include <cstring>

#include "kwint/anmglobals.h"
#include "base/byteorder.h"
#include "kwint/container.h"
#include "kwint/decode.h"
#include "kwint/vokhost.h"

namespace {
// Walks the sub-chunks of one movie frame, acts on each as it is met, and leaves showing the
// result to a separate step. vokanm_frame_render draws pictures through vokfob_decode_render and
// records for vokanm_frame_display whether the frame is to be held back (vokanm_in_fade) and how
// the palette changed (vokanm_cmd_newpal). Chunks can also fill the overlay, which FTCH redraws,
// or the preload buffer, which vokanm_preload_dispense reads out. Both buffers exist from
// vokanm_frame_initialize to the matching vokanm_frame_terminate, so rendering belongs between
// those two calls, with the display step after each render.
constexpr int kPaletteBytes = 768;
constexpr int kHideTableBytes = VOKANM_NUM_TOGGLETS / 8;
// Payload sizes the control chunks are read for.
constexpr uint32_t kSkipBytes = 4;             // togglets A and B
constexpr uint32_t kGostBytes = 6;             // mode, dx, dy
constexpr uint32_t kFtchShortBytes = 6;        // 2 unread, dx, dy (16-bit little-endian)
constexpr uint32_t kFtchLongBytes = 12;        // 4 unread, dx, dy (32-bit big-endian)
constexpr uint32_t kXpalCommandBytes = 4;      // 2 unread, command
// 4 + 2 * 768 = 1540 bytes, since each step is a 16-bit value; with the palette behind the steps a
// chunk needs 2308.
constexpr uint32_t kXpalStepsBytes = 4 + 2 * kPaletteBytes;          // ... and the 768 steps
constexpr uint32_t kXpalPaletteBytes = kXpalStepsBytes + kPaletteBytes;  // ... and a palette
constexpr uint32_t kTresBytes = 18;            // text number at offset 16
constexpr int32_t kLoadHeaderBytes = 10;       // identifier, block number, 6 unread
constexpr int32_t kPreloadStart = 8;           // the first 8 preload bytes are never handed out
constexpr int kPausedState = 1;
}  // namespace

uint8_t vokanm_palette[kPaletteBytes];
// Fixed-point copy of the palette with 7 fraction bits. It persists between frames, so that steps
// smaller than one colour level add up instead of being lost each time.
static uint16_t vokanm_xform_palette[kPaletteBytes];
static int16_t vokanm_xform_steps[kPaletteBytes];
int16_t vokanm_cmd_newpal = 0;
// Raised by each render, even one given an empty frame, so the display step still runs and can
// pass on a pending palette.
static int32_t vokanm_updated = 0;
// Non-zero keeps the frame off the screen. It is cleared when a render starts, so it lasts for one
// frame.
static int32_t vokanm_in_fade = 0;
// One bit per togglet, numbered from 1, highest bit first. Togglet 10 is in byte (10 - 1) / 8 = 1
// with mask 0x80 >> 1 = 0x40. A set bit means hidden.
static uint8_t vokanm_hide_table[kHideTableBytes];
// Added to the position of a picture that directly follows a SKIP chunk; the volume and pan below
// apply in the same way to a sound chunk.
static int16_t vokanm_togglet_dx = 0, vokanm_togglet_dy = 0;
static int16_t vokanm_togglet_vol = 0, vokanm_togglet_pan = 0;
static int16_t vokanm_delta_x = 0, vokanm_delta_y = 0;
static tIactCallback vokanm_iact_cback = nullptr;
static tDisplayCallback vokanm_custom_display = nullptr;
static uint8_t *vokanm_overlay_buffer = nullptr;
static int32_t vokanm_overlay_size = 0;
static uint8_t *vokanm_preload_buffer = nullptr;
static int32_t vokanm_preload_size = 0;
static int32_t vokanm_preload_in = 0;
static int32_t vokanm_preload_out = kPreloadStart;
// Number of the last LOAD block accepted. The start value -1 makes block 0 the next one expected.
static int16_t lastblock = -1;
static int16_t vokfrm_alloc_count = 0;  // initialisations not yet terminated (the animator counts its own)

static bool animatorPaused() { return vokanm_globals.pauseState == kPausedState; }

// ---- Togglets ----

int vokanm_togglet_test(int16_t n) {
    if (n < 1 || n > VOKANM_NUM_TOGGLETS) return 0;
    return (vokanm_hide_table[(n - 1) / 8] & (0x80 >> ((n - 1) % 8))) ? 1 : 0;
}

// Zero or a negative number addresses the whole table, and a number above 1024 is ignored, so no
// number can write outside the table.
void vokanm_togglet_set(int16_t n) {
    if (n <= 0)
        memset(vokanm_hide_table, 0xFF, sizeof vokanm_hide_table);
    else if (n <= VOKANM_NUM_TOGGLETS)
        vokanm_hide_table[(n - 1) / 8] |= uint8_t(0x80 >> ((n - 1) % 8));
}

void vokanm_togglet_reset(int16_t n) {
    if (n <= 0)
        memset(vokanm_hide_table, 0, sizeof vokanm_hide_table);
    else if (n <= VOKANM_NUM_TOGGLETS)
        vokanm_hide_table[(n - 1) / 8] &= uint8_t(~(0x80 >> ((n - 1) % 8)));
}

void vokanm_togglet_setvol(int16_t volume) { vokanm_togglet_vol = volume; }
void vokanm_togglet_setpan(int16_t pan) { vokanm_togglet_pan = pan; }
void vokanm_togglet_setscroll(int16_t dx, int16_t dy) {
    vokanm_togglet_dx = dx;
    vokanm_togglet_dy = dy;
}

// ---- Lifecycle ----

int16_t vokanm_frame_initialize(tIactCallback iact, int32_t overlaySize, int32_t preloadSize) {
    // The count goes up even when nothing else is done, because vokanm_frame_terminate takes one
    // off per call. Later callers share the first caller's callback and buffers; their own
    // arguments are not looked at.
    if (vokfrm_alloc_count++ > 0) return 0;
    vokanm_iact_cback = iact;
    vokanm_overlay_size = overlaySize > 0 ? overlaySize : 0;
    vokanm_preload_size = preloadSize > 0 ? preloadSize : 0;
    vokanm_togglet_reset(0);
    if (vokanm_overlay_size > 0) {
        int16_t status = vokmem_buffer_alloc(&vokanm_overlay_buffer, uint32_t(vokanm_overlay_size));
        if (status) {
            vokmsc_error_show("Cannot allocate overlay buffer of %ld bytes", long(overlaySize));
            // Sizes and count are undone as well, or the next initialisation would return 0
            // without having allocated anything.
            vokanm_overlay_size = 0;
            vokanm_preload_size = 0;
            vokanm_iact_cback = nullptr;
            vokfrm_alloc_count = 0;
            return status;
        }
    }
    if (vokanm_preload_size > 0) {
        int16_t status = vokmem_buffer_alloc(&vokanm_preload_buffer, uint32_t(vokanm_preload_size));
        if (status) {
            vokmsc_error_show("Cannot allocate preload buffer of %ld bytes", long(preloadSize));
            vokmem_buffer_free(&vokanm_overlay_buffer);
            vokanm_overlay_size = 0;
            vokanm_preload_size = 0;
            vokanm_iact_cback = nullptr;
            vokfrm_alloc_count = 0;
            return status;
        }
    }
    vokanm_preload_in = 0;
    vokanm_preload_out = kPreloadStart;
    lastblock = -1;
    return 0;
}

void vokanm_frame_terminate() {
    // A call without a matching initialisation is ignored; of several nested calls the last one
    // frees the buffers.
    if (vokfrm_alloc_count <= 0 || --vokfrm_alloc_count > 0) return;
    vokanm_iact_cback = nullptr;
    vokmem_buffer_free(&vokanm_overlay_buffer);
    vokmem_buffer_free(&vokanm_preload_buffer);
    vokanm_overlay_size = 0;
    vokanm_preload_size = 0;
    vokanm_preload_in = 0;
    vokanm_preload_out = kPreloadStart;
}

void vokanm_frame_setdisplay(tDisplayCallback display) { vokanm_custom_display = display; }

void vokanm_frame_scroll(int16_t dx, int16_t dy) {
    vokanm_delta_x = dx;
    vokanm_delta_y = dy;
}

// ---- Palette ----

int16_t vokanm_frame_setpal(const uint8_t *palette, int immediate) {
    // A null palette keeps the current colours and just raises the change state. The second test
    // covers a caller that passes back the pointer from vokanm_frame_getpal, where source and
    // destination would be the same memory.
    if (palette && palette != vokanm_palette) memcpy(vokanm_palette, palette, kPaletteBytes);
    vokanm_cmd_newpal = immediate ? 2 : 1;
    return vokanm_cmd_newpal;
}

// Hands out the live array, not a copy. After writing to it, call vokanm_frame_setpal, or the
// display step will not learn of the change.
uint8_t *vokanm_frame_getpal() { return vokanm_palette; }

// "XPAL": 0x200 loads a palette and starts a transform, 0 starts one from the
// current palette, anything else advances it one step. The transform runs in
// 9.7 fixed point with 16-bit wrap-around.
static void processXpal(const uint8_t *p, uint32_t size) {
    if (size < kXpalCommandBytes) return;
    uint16_t command = rdLE16(p + 2);
    if (command == 0x200 || command == 0) {
        if (size < (command == 0x200 ? kXpalPaletteBytes : kXpalStepsBytes)) return;
        if (command == 0x200) memcpy(vokanm_palette, p + kXpalStepsBytes, kPaletteBytes);
        for (int i = 0; i < kPaletteBytes; i++) {
            vokanm_xform_palette[i] = uint16_t(vokanm_palette[i] << 7);
            vokanm_xform_steps[i] = rdLE16s(p + 4 + 2 * i);
        }
        return;
    }
    // The start commands above are carried out even during a pause; just the stepping waits.
    if (animatorPaused()) return;
    for (int i = 0; i < kPaletteBytes; i++) {
        // Level 100 is held as 100 << 7 = 12800. With a step of 64 the first advance gives 12864,
        // still level 100, and the second 12928, level 101.
        vokanm_xform_palette[i] = uint16_t(vokanm_xform_palette[i] + vokanm_xform_steps[i]);
        vokanm_palette[i] = uint8_t(vokanm_xform_palette[i] >> 7);
    }
    vokanm_cmd_newpal = 1;
}

// ---- Overlay ----

void vokanm_update_overlay(uint8_t *buffer, const uint8_t *chunk, uint32_t available) {
    if (!buffer || !chunk || available < KW_CHUNK_HEADER_SIZE) return;
    // Summed in 64 bits because the size comes from the data: in 32 bits a size near 0xFFFFFFFF
    // plus the header would wrap to a small number and pass the tests below.
    uint64_t n = uint64_t(KW_CHUNK_HEADER_SIZE) + rdBE32(chunk + 4);
    if (n > available) return;
    // The limit is vokanm_overlay_size whatever buffer is passed, so the buffer must be at least
    // that large. The test is strict: a size of 1000 takes chunks of up to 999 bytes, header
    // included.
    if (n < uint64_t(vokanm_overlay_size)) memcpy(buffer, chunk, size_t(n));
}

void vokanm_show_overlay(tFrameBitmap *bitmap, tDisplayRect *rect, int16_t x, int16_t y,
                         const uint8_t *buffer, uint16_t flags) {
    // Only whole chunks shorter than the buffer are stored, so the stored size
    // always lies inside it.
    if (!buffer || vokanm_overlay_size <= int32_t(KW_CHUNK_HEADER_SIZE)) return;
    uint32_t size = rdBE32(buffer + 4);
    if (uint64_t(size) + KW_CHUNK_HEADER_SIZE > uint64_t(vokanm_overlay_size)) return;
    vokfob_decode_render(bitmap, rect, x, y, flags, buffer + KW_CHUNK_HEADER_SIZE, int32_t(size), 1, 0);
}

// ---- Preload ----

void vokanm_preload_acquire(const uint8_t *payload, int32_t size) {
    if (!payload || size < kLoadHeaderBytes) return;
    int16_t block = rdLE16s(payload + 2);
    // Block 0 begins a new preload that overwrites the old one from the front, so pointers handed
    // out earlier may then show new data.
    if (block == 0) {
        vokanm_preload_in = 0;
        vokanm_preload_out = kPreloadStart;
        lastblock = -1;
    }
    // Blocks must arrive in sequence: after block 3 just block 4 or a new block 0 is taken, and a
    // repeat or a gap is ignored.
    if (block != int16_t(lastblock + 1)) return;
    // Without a preload buffer the size is 0, so this test fails and the copy never sees the null
    // pointer. The sum includes the 10 header bytes, although they are not copied.
    if (int64_t(vokanm_preload_in) + size < vokanm_preload_size) {
        memcpy(vokanm_preload_buffer + vokanm_preload_in, payload + kLoadHeaderBytes,
               size_t(size - kLoadHeaderBytes));
        vokanm_preload_in += size - kLoadHeaderBytes;
    }
    lastblock = block;
}

const uint8_t *vokanm_preload_dispense(int32_t n) {
    // With 100 bytes loaded and the read position at 90, a request for 8 returns offset 90 and
    // moves on to 98. The next request for 8 would reach 106, so it answers null and rewinds to 8.
    if (!vokanm_preload_buffer || n < 0 || int64_t(vokanm_preload_out) + n > vokanm_preload_in) {
        vokanm_preload_out = kPreloadStart;
        return nullptr;
    }
    const uint8_t *block = vokanm_preload_buffer + vokanm_preload_out;
    vokanm_preload_out += n;
    return block;
}

// ---- Render ----

static int64_t frameFileOffset = -1;  // of the payload being walked; -1 not known

// A render does not clear the value, so it has to be set anew for each frame.
void vokanm_frame_set_file_offset(int64_t offset) { frameFileOffset = offset; }

// Where a sub-chunk's header lies: in the movie file when the frame's place
// is known, else in the frame. (The message once gave its memory address,
// which tells a reader nothing.)
static uint64_t chunkFileOffset(const tKwSubChunk &chunk) {
    return frameFileOffset >= 0 ? uint64_t(frameFileOffset) + chunk.offset : chunk.offset;
}

// One walk over the frame's sub-chunks, kept whole on purpose: the chunks
// act on each other through the walk's own state (a "SKIP" or "STOR" acts on
// the chunk after it, "FTCH" re-renders the last stored object, the picture
// goes to the display step after the walk), and that order reads best as one
// switch in one loop.
int16_t vokanm_frame_render(tFrameBitmap *bitmap, tDisplayRect *rect, int16_t x, int16_t y,
                            const uint8_t *frame, int32_t size, uint16_t flags) {
    vokanm_updated = 1;
    vokanm_in_fade = 0;
    if (!frame || size <= 0) return 0;

    bool skipNext = false, storeNext = false;
    uint32_t previousTag = 0;
    // Points into the caller's frame, so it must not outlive this call. A picture left out by SKIP
    // is not recorded, and a GOST after it repeats the earlier picture, if there was one.
    const uint8_t *lastObject = nullptr;  // the most recent "FOBJ" payload of this frame
    int32_t lastObjectSize = 0;
    uint32_t pos = 0;
    tKwSubChunk chunk;
    int step;
    while ((step = kwFrameNextChunk(frame, uint32_t(size), &pos, &chunk)) != 0) {
        const uint8_t *header = frame + chunk.offset;
        if (step < 0) {
            if (!kwTagIsLegal(chunk.tag)) {
                vokmsc_error_show("Bad IFF Header found %lx at %lx", (unsigned long)chunk.tag,
                                  (unsigned long)chunkFileOffset(chunk));
                return -1;
            }
            // Damage inside this frame costs the rest of this frame only:
            // nothing past its end is read, and the movie goes on.
            vokmsc_error_show("Sub-chunk %s at offset %lu of a %ld-byte frame runs past its end; "
                              "the rest of the frame is skipped\n",
                              kwTagText(chunk.tag).s, (unsigned long)chunk.offset, long(size));
            return 0;
        }
        const uint8_t *p = chunk.payload;
        const uint32_t n = chunk.size;

        bool drawnFromOverlay = false;
        // IACT chunks may stand between STOR and the chunk it applies to: the request stays
        // pending across them.
        if (storeNext && vokanm_overlay_buffer && chunk.tag != KW_TAG_IACT) {
            vokanm_update_overlay(vokanm_overlay_buffer, header, KW_CHUNK_HEADER_SIZE + n);
            vokanm_show_overlay(bitmap, rect, int16_t(x + vokanm_delta_x), int16_t(y + vokanm_delta_y),
                                vokanm_overlay_buffer, flags);
            storeNext = false;
            // Tells the FOBJ case that the picture is already drawn, so it is remembered for GOST
            // but not decoded a second time.
            drawnFromOverlay = true;
        }
        if (skipNext) {
            skipNext = false;
            previousTag = chunk.tag;
            continue;
        }

        // Worked out per chunk, so a scroll set by an IACT callback in mid-frame applies to the
        // chunks after it.
        const int16_t X = int16_t(x + vokanm_delta_x);
        const int16_t Y = int16_t(y + vokanm_delta_y);
        const bool afterSkip = previousTag == KW_TAG_SKIP;
        switch (chunk.tag) {
        case KW_TAG_FOBJ:
            lastObject = p;
            lastObjectSize = int32_t(n);
            if (drawnFromOverlay) break;
            if (afterSkip) {
                if (vokfob_decode_render(bitmap, rect, int16_t(X + vokanm_togglet_dx), int16_t(Y + vokanm_togglet_dy),
                                         flags, p, int32_t(n), 1, 0) != 0)
                    vokanm_in_fade = 1;
            } else if (vokfob_decode_render(bitmap, rect, X, Y, flags, p, int32_t(n), 1, 0) > 0) {
                vokanm_in_fade = 1;  // the codec dropped the frame
            }
            break;
        case KW_TAG_FTCH:
            if (vokanm_overlay_buffer) {
                int16_t dx, dy;
                // The length picks the layout. The 12-byte form must be tested first, since 12
                // also passes the test for the short form; its 32-bit offsets are cut to 16 bits.
                if (n == kFtchLongBytes) {
                    dx = int16_t(rdBE32(p + 4));
                    dy = int16_t(rdBE32(p + 8));
                } else if (n >= kFtchShortBytes) {
                    dx = rdLE16s(p + 2);
                    dy = rdLE16s(p + 4);
                } else {
                    break;
                }
                vokanm_show_overlay(bitmap, rect, int16_t(X + dx), int16_t(Y + dy), vokanm_overlay_buffer, flags);
            }
            break;
        case KW_TAG_GOST:
            if (n >= kGostBytes && lastObject) {
                static const uint16_t kModeBits[3] = {VOKANM_FLAG_GHOST0, VOKANM_FLAG_GHOST1, VOKANM_FLAG_GHOST2};
                uint16_t mode = rdLE16(p);
                // Modes 0 to 2 add their ghost flags; another mode redraws the last picture with
                // the caller's flags alone.
                uint16_t bits = mode < 3 ? kModeBits[mode] : 0;
                vokfob_decode_render(bitmap, rect, int16_t(X + rdLE16s(p + 2)), int16_t(Y + rdLE16s(p + 4)),
                                     uint16_t(flags | bits), lastObject, lastObjectSize, 1, 0);
            }
            break;
        case KW_TAG_IACT:
            if (vokanm_iact_cback) vokanm_iact_cback(bitmap, rect, X, Y, p, int32_t(n), int16_t(flags));
            break;
        case KW_TAG_LOAD:
            vokanm_preload_acquire(p, int32_t(n));
            break;
        case KW_TAG_NPAL:
            if (!animatorPaused() && n >= uint32_t(kPaletteBytes)) vokanm_frame_setpal(p, 1);
            break;
        case KW_TAG_PSAD:
        case KW_TAG_SAUD:
            // The engine is given the chunk from its header on, not just the payload.
            voksou_engine_start(header, 0, afterSkip ? vokanm_togglet_vol : 127, afterSkip ? vokanm_togglet_pan : 0, 0);
            break;
        case KW_TAG_SKIP:
            if (n >= kSkipBytes) {
                int16_t a = rdLE16s(p), b = rdLE16s(p + 2);
                // One togglet skips the next chunk when it is set. Two skip it when their states
                // differ: with 3 set and 4 clear the pair (3, 4) skips, with both set or both
                // clear it does not.
                if (b == 0)
                    skipNext = vokanm_togglet_test(a) != 0;
                else
                    skipNext = vokanm_togglet_test(a) != vokanm_togglet_test(b);
            }
            break;
        case KW_TAG_STOR:
            storeNext = true;
            break;
        case KW_TAG_TEXT:
        case KW_TAG_TRES:
            if (vokanm_iact_cback && (flags & VOKANM_FLAG_TEXT_TO_IACT)) {
                // The record lives on the stack, so the callback must copy what it wants to keep.
                // The size passed along is that of the text payload, not of the record.
                tTextRecord record = {VOKANM_TEXT_RECORD_KIND, {0, 0, 0}, chunk.tag, n, p};
                vokanm_iact_cback(bitmap, rect, X, Y, &record, int32_t(n), int16_t(flags));
            } else if (chunk.tag == KW_TAG_TRES && n >= kTresBytes) {
                voktxt_resource_getstring(0, rdLE16(p + 16));
            }
            break;
        case KW_TAG_VMSK:
            if (!animatorPaused()) vokanm_in_fade = 1;
            break;
        case KW_TAG_XPAL:
            processXpal(p, n);
            break;
        default:
            // An unknown tag of legal form is passed over, so an unfamiliar chunk does not end the
            // movie.
            if (!kwTagIsLegal(chunk.tag)) {
                vokmsc_error_show("Bad IFF Header found %lx at %lx", (unsigned long)chunk.tag,
                                  (unsigned long)chunkFileOffset(chunk));
                return -1;
            }
            break;
        }
        previousTag = chunk.tag;
    }
    return 0;
}

// ---- Display ----

void vokanm_frame_display(tFrameBitmap *bitmap, tDisplayRect *rect, uint16_t flags) {
    if (!vokanm_updated) return;
    vokanm_updated = 0;
    // A held-back frame is not blitted, but its palette change is still delivered below.
    int show = (!vokanm_in_fade && !(flags & VOKANM_FLAG_NO_DISPLAY)) ? 1 : 0;
    if (vokanm_custom_display) {
        vokanm_custom_display(bitmap, rect, int16_t(flags), vokanm_cmd_newpal >= 2 ? 1 : 0, show, vokanm_cmd_newpal);
        vokanm_cmd_newpal = 0;
        return;
    }
    if (show) vokvid_bitmap_blit_rect(bitmap, 0, 0, rect);
    if (vokanm_cmd_newpal) {
        vokvid_palette_show(vokanm_palette);
        vokanm_cmd_newpal = 0;
    }
}
