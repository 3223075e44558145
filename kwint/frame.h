// The frame processor: walks the sub-chunks of one "FRME" payload and acts on
// each (picture objects to the codec registry, "IACT" and text chunks to the
// host's callback, palettes, togglets, the overlay and the preload buffer),
// then hands the frame and the palette state to the display step.
#pragma once
#include <cstdint>

#include "kwint/kwtypes.h"

// Receives each "IACT" payload, and text chunks when the render flags ask for
// it (then `payload` is a tTextRecord). x, y: frame position plus the frame
// scroll. The result is ignored.
typedef int (*tIactCallback)(tFrameBitmap *bitmap, tDisplayRect *rect, int16_t x, int16_t y,
                             const void *payload, int32_t size, int16_t flags);
// Called once per processed frame. headerPalette: 1 when the palette was
// replaced (paletteState >= 2); show: 1 when the frame is to be shown;
// paletteState: the value of vokanm_cmd_newpal.
typedef int (*tDisplayCallback)(tFrameBitmap *bitmap, tDisplayRect *rect, int16_t flags,
                                int headerPalette, int show, int16_t paletteState);

// What the IACT callback receives for a "TEXT" or "TRES" chunk; `kind` 9
// tells it apart from an "IACT" payload.
struct tTextRecord {
    int16_t kind;         // 9
    int16_t reserved[3];  // 0
    uint32_t tag;         // the chunk's tag as a big-endian number
    uint32_t size;        // payload size
    const uint8_t *payload;
};
constexpr int16_t VOKANM_TEXT_RECORD_KIND = 9;

// Render flags the frame processor reads or adds.
constexpr uint16_t VOKANM_FLAG_TEXT_TO_IACT = 0x0200;
constexpr uint16_t VOKANM_FLAG_NO_DISPLAY = 0x8000;
constexpr uint16_t VOKANM_FLAG_GHOST0 = 0x2000;
constexpr uint16_t VOKANM_FLAG_GHOST1 = 0x4000;
constexpr uint16_t VOKANM_FLAG_GHOST2 = 0x6000;

constexpr int VOKANM_NUM_TOGGLETS = 1024;

// Palette state since the last display: 0 unchanged, 1 changed by a
// transform step or a plain set, 2 replaced by a header or "NPAL".
extern int16_t vokanm_cmd_newpal;
extern uint8_t vokanm_palette[768];

// Where the frame payload handed to the next vokanm_frame_render lies in the
// movie file, so that its messages name file offsets; -1 when not known
// (a frame from the preload buffer): they name the offset in the frame then.
void vokanm_frame_set_file_offset(int64_t offset);

// Reference-counted: only the first call works. Sizes of 0 mean no overlay or
// preload buffer. Returns the allocator's status on failure, else 0.
int16_t vokanm_frame_initialize(tIactCallback iact, int32_t overlaySize, int32_t preloadSize);
void vokanm_frame_terminate();
// Processes one "FRME" payload. 0, or -1 when a sub-chunk tag is not a chunk
// tag (the rest of the frame is then not processed and the movie is to end).
// A sub-chunk whose header or payload runs past the end of the frame ends the
// walk of this frame with a message naming its offset; the answer is 0, so
// the movie goes on with its next frame.
int16_t vokanm_frame_render(tFrameBitmap *bitmap, tDisplayRect *rect, int16_t x, int16_t y,
                            const uint8_t *frame, int32_t size, uint16_t flags);
// The display step: once per processed frame; a second call does nothing.
void vokanm_frame_display(tFrameBitmap *bitmap, tDisplayRect *rect, uint16_t flags);
void vokanm_frame_setdisplay(tDisplayCallback display);
int16_t vokanm_frame_setpal(const uint8_t *palette, int immediate);
uint8_t *vokanm_frame_getpal();
void vokanm_frame_scroll(int16_t dx, int16_t dy);

int vokanm_togglet_test(int16_t n);
void vokanm_togglet_set(int16_t n);
void vokanm_togglet_reset(int16_t n);
void vokanm_togglet_setvol(int16_t volume);
void vokanm_togglet_setpan(int16_t pan);
void vokanm_togglet_setscroll(int16_t dx, int16_t dy);

// The preload buffer that "LOAD" chunks fill and the animator reads from.
void vokanm_preload_acquire(const uint8_t *payload, int32_t size);
// The next n bytes of the preload, or null when it is used up (the read
// position then goes back to the start).
const uint8_t *vokanm_preload_dispense(int32_t n);

// Stores a whole sub-chunk (header and payload; `available` bytes readable at
// chunk) in the overlay buffer when it fits, and draws the stored chunk's
// payload as a picture object.
void vokanm_update_overlay(uint8_t *buffer, const uint8_t *chunk, uint32_t available);
void vokanm_show_overlay(tFrameBitmap *bitmap, tDisplayRect *rect, int16_t x, int16_t y,
                         const uint8_t *buffer, uint16_t flags);
