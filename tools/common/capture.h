// The capture driver shared by `kwint framemd5` and `kwint export`: plays a
// movie through the player API with a video set that records every presented
// frame, an observer of the decoded sound, and the virtual clock, so that
// every frame the core decodes is presented exactly once, in order, with no
// blit skipped and no frame dropped, whatever the speed of the machine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/common/options.h"

struct tCaptureOptions {
    const char *command = "framemd5";  // the kwint command, for its messages
    const char *path = nullptr;
    int width = 640;
    int height = 480;
    bool sizeGiven = false;  // --size was given
    // The movie's own picture size (where its picture objects reach) unless
    // --size says otherwise, and a memory budget that holds its largest
    // frame; otherwise the player's view: 640 x 480 and the player's budget.
    bool ownSize = false;
    uint32_t flags = 0;   // movie flags; bit 3 (never skip a blit) is always added
    int32_t offset = 0;   // byte offset of the "ANIM" chunk in the file
    std::vector<const char *> bundles;  // --bundle: loaded before the movie is opened
    // Settled by capture_check.
    bool checked = false;
    int32_t budget = 0;
    // The height of the core's pictures: the height, or more when only the
    // overflow area of a taller picture holds the movie's largest frame (with
    // ownSize); frames are delivered cut to the height.
    int canvasHeight = 0;
};

// One presented frame: the W x H capture buffer (pitch W) as unlocked, the
// palette last given to the video set (768 bytes red, green, blue; zero before
// the first), the frame's text id and the movie's frame rate at that moment.
struct tCaptureFrame {
    int index;
    const uint8_t *pixels;
    int width;
    int height;
    const uint8_t *palette;
    int textId;
    int framesPerSecond;
};

struct tCaptureSink {
    void *ctx = nullptr;
    void (*frame)(void *ctx, const tCaptureFrame *frame) = nullptr;
    // Decoded sound, in order: 16-bit little-endian stereo PCM bytes.
    void (*audio)(void *ctx, const uint8_t *pcm, size_t bytes) = nullptr;
};

struct tCaptureResult {
    int frames = 0;           // presented frames
    uint64_t audioBytes = 0;  // decoded PCM bytes
    int framesPerSecond = 0;  // the movie's rate at its end
    int endReason = 0;        // VOKKWINT_END_*
    int errors = 0;           // messages the movie modules reported
};

// 0 when the options are usable and the file holds a movie at the offset;
// otherwise 2 after a message on stderr. Settles the canvas size and the
// budget, and says once on stderr what the player's view leaves out: picture
// objects beyond the canvas, a frame larger than the budget lets the core
// read (each with the --size that would do), an outer chunk that is not
// "ANIM". capture_run checks the options itself when this was not called.
int capture_check(tCaptureOptions *options);

// Plays the movie. Returns the command's exit status: 0 played to its end,
// 1 ended early on damaged data or reported errors (what was presented has
// been delivered), 2 the file cannot be opened or is not a movie at all.
int capture_run(tCaptureOptions *options, const tCaptureSink *sink, tCaptureResult *result);

// The options framemd5 and export share: --size WxH, --flags N, --offset N,
// --bundle FILE. The movie is opened through the std library's file services,
// so a member of a loaded bundle or an MCMP file plays like a loose movie.
void capture_add_options(std::vector<tKwOption> *options, tCaptureOptions *target);
