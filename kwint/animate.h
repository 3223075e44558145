// The animator: walks the top level of a movie, one chunk header and payload
// at a time from the file streamer, applies header chunks and hands each frame
// chunk to the frame processor between two frame callbacks. Around that it
// keeps the commands that steer playback: new animation (from a file offset or
// a frame-lookup record), splices, preload playback, pause and single step,
// scroll, quit and display reset. One movie at a time; main thread only.
#pragma once
#include <cstdint>

#include "kwint/anmglobals.h"
#include "kwint/kwtypes.h"

// States of the reading machine (vokanm_globals.state).
enum : int16_t {
    VOKANM_STATE_HEADER = 0,
    VOKANM_STATE_PAYLOAD_A = 1,
    VOKANM_STATE_PAYLOAD_F = 2,
    VOKANM_STATE_END = 3,
    VOKANM_STATE_WAIT = 4,
    VOKANM_STATE_PAUSED = 5,
    VOKANM_STATE_ERROR = 6,
};

// Results of vokanm_animator_render.
enum : int16_t {
    VOKANM_RENDER_FRAME = 0,     // a frame of the stream was processed (frame number >= 10)
    VOKANM_RENDER_OTHER = 1,     // preload frame, or a step in the end, wait or paused state
    VOKANM_RENDER_EARLY = 2,     // a frame among the first ten of a stream
    VOKANM_RENDER_NO_DATA = 11,  // nothing has arrived yet: call again
    VOKANM_RENDER_QUIT = -1,     // the end was requested
    VOKANM_RENDER_ERROR = -3,    // invalid header, or a chunk larger than the streamer allows
};

// Render and new-animation flags the animator itself reads.
constexpr uint16_t VOKANM_FLAG_NO_CLEAR = 0x0020;        // keep the frame bitmap between frames
constexpr uint16_t VOKANM_FLAG_KEEP_RATE = 0x0008;       // ignore the header's frame rate
constexpr uint16_t VOKANM_FLAG_KEEP_DISPLAY = 0x0040;    // no display reset at a header
constexpr uint16_t VOKANM_FLAG_KEEP_PALETTE = 0x0400;    // ignore the header's palette

// vokanm_cmd_newanim_lookup's answer for a frame-lookup record it refuses.
constexpr int16_t VOKANM_LOOKUP_REFUSED = -2;

extern uint32_t vokanm_global_flags;      // flags of the current movie (from its header)
extern int16_t vokanm_alloc_count;        // initialisations not yet terminated
extern tFrameBitmap *vokanm_preset_bitmap;  // caller's frame bitmap, or none

// A frame bitmap to draw into instead of allocating one; call before initialise.
void vokanm_animator_preset_bitmap(tFrameBitmap *bitmap);
// Reference-counted: later calls return 0 at once. Resets, stores the frame
// callbacks and takes the preset bitmap or allocates width x height. On an
// allocation failure shows "Cannot allocate render bitmap." and returns the
// allocator's status (the call then does not count).
int16_t vokanm_animator_initialize(tFrameCallback startCallback, tFrameCallback endCallback,
                                   int width, int height);
// Reference-counted; the last one clears the callbacks and frees the bitmap
// unless it was preset.
void vokanm_animator_terminate();
// Clears the togglets, resets the streamer and the reading machine, and the display.
void vokanm_animator_reset();
// One step: at most one frame. Results above.
int16_t vokanm_animator_render(uint16_t flags);
// 1 when the next render step only re-draws the frame already processed (end
// or paused state), so that the caller can keep that frame's sound and palette
// transitions from being delivered twice.
int vokanm_animator_will_redraw();

// Starts the movie whose "ANIM" chunk is at `offset` of `path` (an empty or
// null path keeps the file already open). Reading begins at offset + 8. When
// the streamer refuses the start (it says why), the current movie goes on and
// neither the flags nor the preload request are taken.
void vokanm_cmd_newanim(const char *path, uint16_t flags, int16_t first, int16_t end, int32_t preload,
                        int32_t offset);
// Starts at frame `index` through a frame-lookup record of `tableSize` bytes
// (with or without its "FLUP" chunk header). A record too short for its header
// copy, or without an entry for `index`, is refused with a message and changes
// nothing: the answer is then VOKANM_LOOKUP_REFUSED (also when the streamer
// refuses the start). Otherwise the answer of
// the splice.
int16_t vokanm_cmd_newanim_lookup(const char *path, uint16_t flags, int16_t first, int16_t end,
                                  int32_t preload, const void *table, int16_t index, int32_t tableSize);
// Old-stream frames beyond the current one + first are skipped (-1 none); in
// the new stream, frames before `end` are skipped (-1 none). Returns the
// current frame number.
int16_t vokanm_cmd_splice(int16_t first, int16_t end);
void vokanm_cmd_scroll(int16_t x, int16_t y);
int32_t vokanm_cmd_query();  // 1 while the old stream still plays after a new-animation command
void vokanm_cmd_quit();
void vokanm_cmd_reset();     // reset the display after the current frame
// 2 toggles running/paused, 4 steps one frame when paused, 5 only asks; any
// other value becomes the pause state. Returns the (new) pause state.
int16_t vokanm_cmd_pause(int16_t mode);
// Display rectangle = the whole frame bitmap (320 x 200 without one), scroll
// (0, 0), togglets cleared, no reset pending.
void vokanm_reset_display();
