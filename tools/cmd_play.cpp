// kwint play: plays a movie in a window with its sound, through the player
// API with the sound back end (KwintDS) and the window back end (KwintGDI).
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kwint/animate.h"
#include "kwint/cdstream.h"
#include "kwint/container.h"
#include "tools/common/libraries.h"
#include "tools/common/movie_reader.h"
#include "tools/common/options.h"
#include "tools/common/stdfiles.h"
#include "kwint/kwintds.h"
#include "kwint/kwintgdi.h"
#include "kwint/kwintplay.h"
#include "kwint/vokhost.h"
#include "kwint/vokkwint.h"
#include "port/clock.h"
#include "port/input.h"
#include "port/page.h"
#include "port/port.h"
#include "port/soundbuf.h"
#include "port/window.h"
#include "tools/kwint_cli.h"
#include "tools/common/sound_framing.h"

namespace {

constexpr int kSeekSeconds = 10;
constexpr int kVolumeStep = 8;
constexpr uint32_t kIdleMs = 4;  // wait between steps when no frame was shown

void usage(FILE *out) {
    fprintf(out,
            "usage: kwint play MOVIE [--offset N] [--fullscreen] [--scale N] [--mute] [--volume 0-127]\n"
            "                        [--headless] [--sync-report] [--verbose] [--bundle FILE]\n"
            "Plays a Kwint movie in a window of its own picture size, with its sound.\n"
            "  --offset N     the movie's ANIM chunk starts N bytes into the file\n"
            "  --fullscreen   start full screen\n"
            "  --scale N      window N times the picture size, 1 to 8 (default 1)\n"
            "  --mute         play without sound\n"
            "  --volume V     sound volume 0 (quietest) to 127 (full, the default)\n"
            "  --headless     no window and no sound card (tests, batch runs)\n"
            "  --sync-report  at the end, print how far each frame was shown from its sound\n"
            "  --verbose      also show what the display and sound libraries say\n"
            "%s"
            "Without a display it plays the sound alone, without a sound device the pictures\n"
            "alone; with neither there is nothing to play to (kwint export writes files).\n"
            "keys: Space pause/resume, Escape or Q quit, F full screen, Up/Down volume,\n"
            "      Left/Right seek back/forward about 10 seconds\n"
            "Exit status: 0 played, 1 the movie is damaged or there is nothing to play to,\n"
            "2 a file that cannot be opened or is not a movie, or a usage error.\n",
            kwBundleUsage);
}

// What one scan of the movie tells: the picture size, the frame rate, and a
// frame-lookup record with the frames a seek may start at.
struct tMovieScan {
    int width = 0;
    int height = 0;
    int fps = 12;
    int frames = 0;
    std::vector<uint8_t> lookup;  // 2 bytes, the AHDR copy, one offset per frame
    std::vector<bool> startable;  // a picture that needs no earlier frame
    // The sound, for restarts inside it: a restart at a frame passes the
    // sound bytes of a block begun in earlier frames (leadIn, counted in
    // payload bodies) and decodes from the next block on, which is the
    // decoded sound's byte soundStart of the whole movie.
    std::vector<uint64_t> soundStart;
    std::vector<uint32_t> leadIn;
    std::string error;
};

// The sound of the scan: the block framing, and the frames begun inside a
// block, waiting for the next block boundary: (frame, body bytes passed at
// its start).
struct tSoundFraming {
    tSoundFramer framer;
    std::vector<std::pair<size_t, uint64_t>> waiting;
};

// A block boundary: the frames waiting for one begin their sound here.
void boundary(tSoundFraming &s, tMovieScan *scan) {
    for (auto [frame, at] : s.waiting) {
        scan->soundStart[frame] = s.framer.blocks * kSoundBlockBytes;
        scan->leadIn[frame] = uint32_t(std::min<uint64_t>(s.framer.body - at, UINT32_MAX));
    }
    s.waiting.clear();
}

void frameSound(tSoundFraming &s, tMovieScan *scan, const uint8_t *body, uint32_t n) {
    kwSoundFeed(s.framer, body, n, [&](uint32_t, bool) { boundary(s, scan); });
}

// The sound payloads of one frame (code 8, kind 0), in order.
void frameSoundOf(tSoundFraming &s, tMovieScan *scan, const uint8_t *frame, uint32_t size) {
    uint32_t pos = 0;
    tKwSubChunk sub;
    while (kwFrameNextChunk(frame, size, &pos, &sub) == 1) {
        if (sub.tag != KW_TAG_IACT || sub.size < 18) continue;
        if (rdLE16(sub.payload) != 8 || rdLE16s(sub.payload + 6) != 0) continue;
        frameSound(s, scan, sub.payload + 18, sub.size - 18);
    }
}

// 0 a movie, 1 no file, 2 not a movie (message in scan->error). The frames
// are those the player reads; an outer chunk that is not "ANIM" is warned
// about on stderr.
int scanMovie(const char *path, uint32_t offset, tMovieScan *scan) {
    tKwMovieReader reader;
    std::vector<uint8_t> held;  // a member or an MCMP file, read whole
    int r = kwMovieOpenStd(&reader, path, offset, &held);
    if (r != KW_READ_CHUNK) {
        scan->error = reader.error;
        kwMovieClose(&reader);
        return r == KW_READ_NO_FILE ? 1 : 2;
    }
    if (reader.warning[0]) kwToolPrint("%s: %s", path, reader.warning);
    kwMovieReadAsPlayer(&reader);
    std::vector<uint8_t> payload;
    std::vector<uint32_t> offsets;
    tSoundFraming sound;
    bool haveHeader = false;
    tKwTopChunk chunk;
    while ((r = kwMovieNext(&reader, &chunk, payload)) == KW_READ_CHUNK) {
        if (chunk.kind == 'A' && !haveHeader) {
            tKwHeader h;
            memset(&h, 0, sizeof h);
            h.frameRate = 12;
            if (!kwParseHeader(payload.data(), uint32_t(payload.size()), &h)) continue;
            haveHeader = true;
            if (h.frameRate > 0 && h.frameRate <= 120) scan->fps = h.frameRate;
            uint32_t headerSize = (h.version & 0xFF) <= 1 ? KW_AHDR_SIZE_V1 : KW_AHDR_SIZE_V2;
            scan->lookup.assign(2 + headerSize, 0);
            memcpy(&scan->lookup[2], payload.data(), std::min<size_t>(headerSize, payload.size()));
        } else if (chunk.kind == 'F') {
            if (chunk.offset > UINT32_MAX) break;
            offsets.push_back(uint32_t(chunk.offset));
            bool startable = false;
            uint32_t pos = 0;
            tKwSubChunk sub;
            while (kwFrameNextChunk(payload.data(), uint32_t(payload.size()), &pos, &sub) == 1) {
                tKwObject obj;
                if (sub.tag != KW_TAG_FOBJ || !kwParseObject(sub.payload, sub.size, &obj)) continue;
                scan->width = std::max(scan->width, obj.x + int(obj.width));
                scan->height = std::max(scan->height, obj.y + int(obj.height));
                // A picture of sequence 0 starts afresh: for the block codec
                // any method, for the enhanced-tile codec a key-frame method.
                tKwBlockHeader block;
                if ((obj.codec & 0xFF) == 47)
                    startable = kwParseBlockHeader(obj.data, obj.dataSize, &block) && block.sequence == 0;
                else if ((obj.codec & 0xFF) == 48)
                    startable = obj.dataSize >= 4 && obj.data[0] != 3 && rdLE16(obj.data + 2) == 0;
            }
            scan->startable.push_back(startable);
            // Until a boundary says otherwise, a frame's sound starts where
            // it stands and the rest of a block begun earlier is passed.
            scan->soundStart.push_back(sound.framer.blocks * kSoundBlockBytes);
            scan->leadIn.push_back(0);
            if (!kwSoundAtBoundary(sound.framer)) sound.waiting.push_back({scan->leadIn.size() - 1, sound.framer.body});
            frameSoundOf(sound, scan, payload.data(), uint32_t(payload.size()));
        }
    }
    // Frames inside a block the sound never finishes: no sound from there on.
    for (auto [frame, at] : sound.waiting)
        scan->leadIn[frame] = uint32_t(std::min<uint64_t>(sound.framer.body - at, UINT32_MAX));
    if (r == KW_READ_DAMAGED && offsets.empty()) {
        scan->error = reader.error;
        kwMovieClose(&reader);
        return 2;
    }
    kwMovieClose(&reader);
    if (!haveHeader) {
        scan->error = "it has no AHDR header";
        return 2;
    }
    scan->frames = int(offsets.size());
    for (uint32_t o : offsets) {
        uint8_t e[4];
        wrLE32(e, o);
        scan->lookup.insert(scan->lookup.end(), e, e + 4);
    }
    if (scan->width <= 0 || scan->height <= 0 || scan->width > 4096 || scan->height > 4096) {
        scan->width = 640;
        scan->height = 480;
    }
    return 0;
}

// ---- A/V sync measurement ------------------------------------------------

struct tSoundRun {
    uint64_t firstByte;  // of the sound as played, counted from the start
    uint32_t bytes;
    uint32_t timeMs;
};

std::mutex syncLock;
std::vector<tSoundRun> soundRuns;
uint64_t soundBytesPlayed = 0;

void captureSound(const uint8_t *, uint32_t count, uint32_t timeMs, const portSoundFormat *,
                  void *) {
    std::lock_guard<std::mutex> hold(syncLock);
    soundRuns.push_back({soundBytesPlayed, count, timeMs});
    soundBytesPlayed += count;
}

// When the sound byte `at` was played; false when it never was.
bool soundTimeOf(uint64_t at, double *ms) {
    std::lock_guard<std::mutex> hold(syncLock);
    for (const tSoundRun &r : soundRuns)
        if (at >= r.firstByte && at < r.firstByte + r.bytes) {
            *ms = r.timeMs + double(at - r.firstByte) * 1000.0 / kSoundBytesPerSecond;
            return true;
        }
    return false;
}

uint64_t soundBytesSoFar() {
    std::lock_guard<std::mutex> hold(syncLock);
    return soundBytesPlayed;
}

// A frame as shown: `frame` counts from the first frame shown in the current
// run of the movie (a seek starts a new run), whose sound began at byte
// `soundBase` of everything played.
struct tShown {
    int frame;
    uint32_t timeMs;
    uint64_t soundBase;
};

void reportSync(const std::vector<tShown> &shown, int fps) {
    double largest = 0, sum = 0;
    int n = 0;
    for (const tShown &s : shown) {
        double soundMs;
        if (s.frame == 0) continue;  // shown before the sound starts
        if (!soundTimeOf(s.soundBase + uint64_t(s.frame) * kSoundBytesPerSecond / uint64_t(fps) / 4 * 4, &soundMs))
            continue;
        double d = s.timeMs - soundMs;
        if (d < 0) d = -d;
        largest = std::max(largest, d);
        sum += d;
        n++;
    }
    printf("sync: %d frames measured, largest %.1f ms, mean %.1f ms (frame period %.1f ms)\n", n,
           largest, n ? sum / n : 0.0, 1000.0 / fps);
}

// ---- pictures shown, for tests ----------------------------------------

// FNV-1a over the rows of the picture last presented.
uint64_t lastPictureHash = 0;

void capturePicture(const uint8_t *pixels, int width, int height, int pitch, const uint8_t *,
                    uint32_t, void *) {
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            h ^= pixels[size_t(y) * size_t(pitch) + size_t(x)];
            h *= 1099511628211ull;
        }
    lastPictureHash = h;
}

// ---- playing ---------------------------------------------------------------

struct tPlayer {
    const char *path;
    const char *name;  // file name without directories, for the title
    portWindow *window;
    portSoundDevice *device = nullptr;
    tMovieScan scan;
    bool paused = false;
    bool quit = false;
    int lastTitleFrame = -1;
    int volume = 127;
    bool mute = false;
    // What a restart of the movie needs.
    int32_t offset = 0;
    int32_t budget = 0;
    uint32_t flags = 0;
    bool threaded = false;
    // The movie frame that the core's frame 0 is (nonzero after a seek), and
    // the lookup record that started it (the core reads it at the restart).
    int base = 0;
    std::vector<uint8_t> restartRecord;
    uint64_t soundBase = 0;  // sound bytes played before the current run
    bool seeked = false;     // a seek happened; report the frame play goes on from
    bool reportSeeks = false;
    bool failed = false;     // a restart failed; the movie cannot go on
};

// The movie frame on show.
int visibleFrame(const tPlayer &p) {
    tVokKwintStatus st;
    VokKwint_GetStatus(&st);
    return p.base + st.currentVisibleFrame;
}

void setTitle(tPlayer &p, int frame) {
    if (!p.window || frame == p.lastTitleFrame) return;
    p.lastTitleFrame = frame;
    char title[512];
    snprintf(title, sizeof title, "%s - frame %d/%d%s", p.name, frame + 1, p.scan.frames,
             p.paused ? " (paused)" : "");
    portWindow_SetTitle(p.window, title);
}

// The frame a seek of deltaSeconds from `from` lands on: the nearest frame at
// or before from + deltaSeconds that a picture can start from, kept inside
// the movie.
int seekTarget(const tPlayer &p, int from, int deltaSeconds) {
    long target = long(from) + long(deltaSeconds) * p.scan.fps;
    if (target < 0) target = 0;
    if (target >= p.scan.frames) target = p.scan.frames - 1;
    while (target > 0 && !p.scan.startable[size_t(target)]) target--;
    return int(target);
}

// Where a restart that is to show frame `target` first begins decoding, the
// bytes of the sound it decodes that lie before the target's time, and the
// sound bytes to pass before its first whole block. A movie stores its sound
// ahead of its pictures, so the sound of the target's time sits in earlier
// frames: the restart begins at the latest frame whose sound starts at or
// before that time, and the frames up to the target are pre-rolled (decoded,
// not shown). The target itself when no frame close enough qualifies.
struct tRestart {
    int start;
    int32_t skipBytes;
    int32_t leadIn;
};

tRestart restartPlan(const tMovieScan &scan, int target, bool withSound) {
    tRestart plan = {target, 0, 0};
    if (size_t(target) >= scan.soundStart.size()) return plan;
    plan.leadIn = int32_t(std::min<uint32_t>(scan.leadIn[size_t(target)], INT32_MAX));
    if (!withSound || scan.fps <= 0) return plan;
    const uint64_t at = uint64_t(target) * kSoundBytesPerSecond / uint64_t(scan.fps) / 4 * 4;
    for (int f = target; f >= 0 && target - f <= VOKKWINT_MAX_PREROLL; f--) {
        if (scan.soundStart[size_t(f)] > at) continue;
        if (f == target) return plan;
        uint64_t skip = at - scan.soundStart[size_t(f)];
        if (skip > uint64_t(INT32_MAX)) return plan;
        plan.start = f;
        plan.skipBytes = int32_t(skip);
        plan.leadIn = int32_t(std::min<uint32_t>(scan.leadIn[size_t(f)], INT32_MAX));
        return plan;
    }
    return plan;
}

// Plays the movie anew from frame `target`. The core paces its frames
// against the sound clock counted from its first frame, by frame number, and
// the sound ring holds sound read ahead for the frames it had reached; a jump
// inside the running movie leaves both behind (the pictures would wait or
// rush for the time jumped). So the movie restarts: a fresh sound stream, and
// a lookup record whose first entry is the target frame and whose header
// counts only the frames from there on, so that the core numbers the first
// frame it decodes 0 and ends at the movie's last frame. That first frame is
// the pre-roll's start (above) when the target's sound lies in earlier
// frames; the core decodes the pre-roll without showing it and plays the
// sound from the target's time.
bool restartAt(tPlayer &p, int target) {
    const int frames = p.scan.frames;
    if (target < 0 || target >= frames) return false;
    const tRestart plan = restartPlan(p.scan, target, !p.mute);
    const int start = plan.start;
    if (p.reportSeeks && start != target)
        printf("seek: pre-roll from frame %d (%d frames)\n", start, target - start);
    const size_t headerEnd = p.scan.lookup.size() - 4 * size_t(frames);
    std::vector<uint8_t> &rec = p.restartRecord;
    rec.assign(p.scan.lookup.begin(), p.scan.lookup.begin() + ptrdiff_t(headerEnd));
    wrLE16(&rec[2 + 2], uint16_t(frames - start));  // the header's frame count
    rec.insert(rec.end(), p.scan.lookup.begin() + ptrdiff_t(headerEnd + 4 * size_t(start)),
               p.scan.lookup.end());

    KwintPlay_StopMovie();
    p.soundBase = soundBytesSoFar();
    p.base = 0;
    // After a restart the file is read on this thread: the lookup start below
    // must reach the streamer before any data of the open's start is read, and
    // with a producer thread that order depends on timing.
    p.threaded = false;
    VokKwint_SysSetStreamerThread(0);
    VokKwint_SetPreroll(target - start, plan.skipBytes, start == 0 ? 0 : plan.leadIn);
    if (KwintPlay_StartMovie(p.path, p.flags, p.budget, p.scan.width, p.scan.height, p.offset) != 0) {
        VokKwint_SetPreroll(0, 0, 0);  // not left for a later open
        return false;
    }
    if (start == 0) return true;
    // The open has started the stream at the movie's beginning. Follow that
    // start here, before the lookup start is requested, so that the animator
    // pairs its new stream with the lookup and not with the open.
    if (vokfle_streamer_dispense(8) != VOKFLE_NEW_STREAM) return false;
    if (vokanm_cmd_newanim_lookup("", 0, 0, -1, 0, rec.data(), 0, int32_t(rec.size())) < 0) return false;
    // Without a streamer thread nobody else performs the start request.
    if (!p.threaded) vokfle_streamer_acquire(0x20000);
    p.base = start;
    return true;
}

// Seeks by about deltaSeconds; false when the movie could not go on.
bool seek(tPlayer &p, int deltaSeconds) {
    if (p.scan.frames == 0) return true;
    int from = visibleFrame(p);
    int target = seekTarget(p, from, deltaSeconds);
    if (p.reportSeeks) printf("seek: from frame %d by %d s to frame %d\n", from, deltaSeconds, target);
    p.seeked = true;
    if (!restartAt(p, target)) return false;
    if (p.paused) KwintPlay_SysPause();  // a paused movie stays paused where it landed
    return true;
}

void handleKey(tPlayer &p, int key) {
    switch (key) {
    case PORT_KEY_SPACE:
        p.paused = !p.paused;
        if (p.paused) KwintPlay_SysPause();
        else KwintPlay_SysResume();
        p.lastTitleFrame = -1;
        break;
    case PORT_KEY_ESCAPE:
    case PORT_KEY_Q: p.quit = true; break;
    case PORT_KEY_F:
        if (p.window) portWindow_SetFullscreen(p.window, !portWindow_IsFullscreen(p.window));
        break;
    case PORT_KEY_UP:
    case PORT_KEY_DOWN:
        p.volume += key == PORT_KEY_UP ? kVolumeStep : -kVolumeStep;
        p.volume = p.volume < 0 ? 0 : p.volume > 127 ? 127 : p.volume;
        KwintDS_SysSetStreamVolume(p.volume);
        KwintDS_SysApplyStreamVolume();
        break;
    case PORT_KEY_LEFT:
    case PORT_KEY_RIGHT:
        if (!seek(p, key == PORT_KEY_LEFT ? -kSeekSeconds : kSeekSeconds)) p.failed = true;
        break;
    default: break;
    }
}

// ---- the command ------------------------------------------------------------

// A seek the tests ask for: once `frame` shows, seek by `seconds`.
struct tSeekAt {
    int64_t frame, seconds;
};

struct tPlayOptions {
    const char *path = nullptr;
    int64_t offset = 0, scale = 1, volume = 127;
    int64_t pauseAt = -1;    // for tests: hold still on this frame
    int64_t quitAfter = -1;  // for tests: quit after this many ms
    std::vector<tSeekAt> seekAts;
    std::vector<const char *> bundles;
    bool fullscreen = false, mute = false, headless = false, syncReport = false, verbose = false;
    bool frameReport = false;  // for tests: a line per picture shown
    bool fast = false;         // for tests: the virtual clock, as fast as it decodes
};

// FRAME:SECONDS
bool takeSeekAt(const tKwOption *option, const char *value) {
    const char *colon = strchr(value, ':');
    tSeekAt at;
    if (!colon || !kwParseInt(std::string(value, colon).c_str(), 0, INT32_MAX, 0, &at.frame) ||
        !kwParseInt(colon + 1, -100000, 100000, 0, &at.seconds))
        return false;
    static_cast<std::vector<tSeekAt> *>(option->target)->push_back(at);
    return true;
}

// The command line into `o`; false with the exit status in *status.
bool parseOptions(int argc, char **argv, tPlayOptions *o, int *status) {
    std::vector<const char *> movies;
    tKwCommandLine line;
    line.command = "play";
    line.usage = usage;
    line.positional = &movies;
    line.maxPositional = 1;
    line.missingValue = line.badValue = "kwint {cmd}: bad or missing value for {name}";
    line.usageAfterBad = true;
    line.options = {
        kwInt("--offset", &o->offset, 0, INT32_MAX),
        kwInt("--scale", &o->scale, 1, 8),
        kwInt("--volume", &o->volume, 0, 127),
        kwInt("--pause-at", &o->pauseAt, 0, INT32_MAX),
        kwInt("--quit-after", &o->quitAfter, 0, INT32_MAX),
        kwCustom("--seek-at", true, &o->seekAts, takeSeekAt),
        kwFlag("--fullscreen", &o->fullscreen),
        kwFlag("--mute", &o->mute),
        kwFlag("--headless", &o->headless),
        kwFlag("--sync-report", &o->syncReport),
        kwFlag("--verbose", &o->verbose),
        kwFlag("--frame-report", &o->frameReport),
        kwFlag("--virtual-clock", &o->fast),
        kwBundleOption(&o->bundles),
    };
    if (!kwParseOptions(line, argc, argv, status)) return false;
    if (movies.empty()) {
        usage(stderr);
        *status = KWINT_EXIT_USAGE;
        return false;
    }
    o->path = movies[0];
    return true;
}

// Scans the movie for the player; false after a message.
bool loadMovie(tPlayer &p, const tPlayOptions &o) {
    if (kwLoadBundles("play", o.bundles)) return false;
    p.path = o.path;
    const char *slash = strrchr(o.path, '/');
    p.name = slash ? slash + 1 : o.path;
    p.volume = int(o.volume);
    p.mute = o.mute;
    int s = scanMovie(o.path, uint32_t(o.offset), &p.scan);
    if (s == 1) {
        kwToolPrint("%s", p.scan.error.c_str());
        return false;
    }
    if (s == 2) {
        kwToolPrint("%s is not a Kwint movie: %s", o.path, p.scan.error.c_str());
        return false;
    }
    return true;
}

// ---- without a display ------------------------------------------------------

// The pictures are decoded and dropped, so that the sound alone plays, paced
// as ever: a video set of one buffer that shows nothing.
std::vector<uint8_t> unseenPixels;
int unseenWidth = 0, unseenHeight = 0;
uint32_t unseenFrames = 0;  // pictures "shown"

int UnseenStart(int width, int height, int) {
    unseenWidth = width;
    unseenHeight = height;
    unseenPixels.assign(size_t(width) * size_t(height), 0);
    return 0;
}
int UnseenStop() {
    std::vector<uint8_t>().swap(unseenPixels);
    return 0;
}
int UnseenLock(tMovieBitmap *buffer, tMovieRect *area) {
    buffer->pixels = unseenPixels.data();
    buffer->pitch = unseenWidth;
    buffer->height = unseenHeight;
    buffer->bytesPerPixel = 1;
    *area = {0, 0, unseenWidth, unseenHeight};
    return 0;
}
int UnseenUnlock(tMovieBitmap *, tMovieRect *) {
    unseenFrames++;
    return 0;
}
int UnseenBlank() { return 0; }
int UnseenPalette(const uint32_t *, int, int) { return 0; }

tVideoCallbacks unseenVideo = {UnseenStart, UnseenStop, UnseenLock, UnseenUnlock, UnseenBlank, UnseenPalette};

// Pictures presented so far, on the window or unseen.
uint32_t presentCount(const tPlayer &p) { return p.window ? portPage_PresentCount() : unseenFrames; }

// ---- the outputs ----------------------------------------------------------------

// A window on a real display. SDL falls back to drivers that show nothing
// (an off-screen or dummy display) when there is no display at all; so,
// unless the user chose a driver (SDL_VIDEODRIVER), only the drivers that
// show something are tried, in SDL's own order. Null when none can be had.
portWindow *openWindowOnADisplay(const tPlayer &p, const tPlayOptions &o) {
    const int w = int(p.scan.width * o.scale), h = int(p.scan.height * o.scale);
    const char *chosen = getenv("SDL_VIDEODRIVER");
    if (chosen && *chosen) return portWindow_Create(p.name, w, h, o.fullscreen);
    for (const char *driver : {"x11", "wayland", "KMSDRM"}) {
        setenv("SDL_VIDEODRIVER", driver, 1);
        portWindow *window = portWindow_Create(p.name, w, h, o.fullscreen);
        unsetenv("SDL_VIDEODRIVER");
        if (window) return window;
        port_Shutdown();  // SDL starts afresh with the next driver
    }
    return nullptr;
}

// The port layer, the window and the sound device. Without a display the
// sound plays alone, without a sound device the pictures; with neither there
// is nothing to play to: false after a message (the port layer is shut down
// again). What the display and sound libraries print while they are looked
// for stays off the terminal unless --verbose; one line says what is missing.
bool openOutputs(tPlayer &p, const tPlayOptions &o) {
    port_Init(o.headless);
    if (o.fast) portClock_UseVirtual(0);
    bool noSoundDevice = false;
    {
        tKwQuietStderr quiet(o.verbose || o.headless);
        p.window = o.headless ? portWindow_Create(p.name, int(p.scan.width * o.scale),
                                                  int(p.scan.height * o.scale), false)
                              : openWindowOnADisplay(p, o);
        // A sound device that cannot be opened means playing without sound.
        p.device = nullptr;
        if (!p.mute && portSoundDevice_Create(&p.device) != 0) {
            p.device = nullptr;
            noSoundDevice = true;
        }
    }
    if (!p.window && (p.mute || noSoundDevice)) {
        kwToolPrint("nothing to play to: no display%s; 'kwint export %s --png DIR --wav FILE' writes the "
                    "pictures and the sound to files",
                    p.mute ? " (and --mute)" : " and no sound device", p.path);
        if (p.device) portSoundDevice_Release(p.device);
        p.device = nullptr;
        port_Shutdown();
        return false;
    }
    if (!p.window) kwToolPrint("no display: playing the sound alone");
    if (noSoundDevice) {
        kwToolPrint("no sound device: playing the pictures without sound");
        p.mute = true;
    }
    return true;
}

// The libraries, on the window and the sound device, and the capture hooks
// of the reports.
void startLibraries(tPlayer &p, const tPlayOptions &o) {
    static tHostServices hs;
    // The std library's services, so that bundle members and MCMP files open
    // like any file; the libraries' messages on stderr as the command's own lines.
    kwLibrariesStart(&hs, KW_LIB_ALL, [](tHostServices *h) {
        kwStdServices(h);
        kwToolHostServices(h);
    });
    KwintGDI_SysSetWindow(p.window);
    KwintDS_SysSetDirectSoundWindow(p.window);
    if (p.device) KwintDS_SysSetDirectSoundObject(p.device);
    KwintDS_SysSetStreamVolume(p.volume);
    KwintPlay_SysSetVideoCallbacks(p.window ? KwintGDI_SysGetVideoCallbacks() : &unseenVideo);
    KwintPlay_SysSetSoundCallbacks(KwintDS_SysGetSoundCallbacks());
    // The file is read ahead on the core's streamer thread. On the virtual
    // clock the thread's sleeps would move time, so there it is read on this
    // thread whenever the core lacks data.
    p.threaded = !o.fast;
    VokKwint_SysSetStreamerThread(p.threaded ? 1 : 0);
    if (o.syncReport) portSound_SetCaptureHook(captureSound, nullptr);
    if (o.frameReport) portPage_SetCaptureHook(capturePicture, nullptr);
}

// What the play loop keeps from one picture to the next.
struct tLoopState {
    int lastFrame = -1;
    bool holding = false;  // held still by --pause-at
    size_t nextSeek = 0;
    std::vector<tShown> shown;
};

// A new picture is on show: the reports, and what the tests asked for at it.
void pictureShown(tPlayer &p, const tPlayOptions &o, const tVokKwintStatus &st, int frame, tLoopState &ls) {
    ls.lastFrame = frame;
    if (p.seeked) {
        p.seeked = false;
        if (p.reportSeeks) printf("seek: continued from frame %d\n", frame);
    }
    // Sound and pacing of a run start with its first frame shown.
    if (o.syncReport) ls.shown.push_back({st.currentVisibleFrame - st.prerolledFrames, portClock_Ms(), p.soundBase});
    if (o.frameReport) printf("shown: %d %016llx\n", frame, (unsigned long long)lastPictureHash);
    if (o.pauseAt >= 0 && ls.lastFrame >= o.pauseAt && !ls.holding) {
        ls.holding = true;
        p.paused = true;
        KwintPlay_SysPause();
        kwToolPrint("paused at frame %d", ls.lastFrame);
        fflush(stderr);
    }
    if (ls.nextSeek < o.seekAts.size() && ls.lastFrame >= o.seekAts[ls.nextSeek].frame) {
        if (!seek(p, int(o.seekAts[ls.nextSeek].seconds))) p.failed = true;
        ls.nextSeek++;
    }
}

// Updates the movie and handles keys until it ends, the user quits or a seek
// fails; the exit status.
int playLoop(tPlayer &p, const tPlayOptions &o, tLoopState &ls) {
    const uint32_t start = portClock_Ms();
    int done = 0;
    while (!done && !p.quit) {
        portMessage m;
        while (p.window && portWindow_PeekMessage(&m, true)) {
            if (m.kind == PORT_MSG_KEYDOWN) handleKey(p, m.key);
            else if (m.kind == PORT_MSG_CLOSE || m.kind == PORT_MSG_QUIT) p.quit = true;
        }
        if (o.quitAfter >= 0 && portClock_Ms() - start >= uint32_t(o.quitAfter)) break;
        bool showed = false;
        if (!p.paused) {
            uint32_t before = presentCount(p);
            KwintPlay_UpdateMovie(&done);
            showed = presentCount(p) != before;
        }
        tVokKwintStatus st;
        VokKwint_GetStatus(&st);
        const int frame = p.base + st.currentVisibleFrame;
        if (showed && (frame != ls.lastFrame || p.seeked)) pictureShown(p, o, st, frame, ls);
        if (p.failed) {
            kwToolPrint("cannot go on playing %s after a seek", p.path);
            return KWINT_EXIT_FAILED;
        }
        setTitle(p, visibleFrame(p));
        if (!showed) portClock_Sleep(kIdleMs);
    }
    return KWINT_EXIT_OK;
}

// Plays the movie from its start; the exit status.
int play(tPlayer &p, const tPlayOptions &o, tLoopState &ls) {
    const int w = p.scan.width, h = p.scan.height;
    p.budget = kwMovieBudget(w, h);
    p.flags = p.mute ? KWINTPLAY_FLAG_NO_SOUND : 0;
    p.offset = int32_t(o.offset);
    p.reportSeeks = o.syncReport || !o.seekAts.empty();
    if (KwintPlay_StartMovie(o.path, p.flags, p.budget, w, h, p.offset) != 0) {
        kwToolPrint("cannot play %s", o.path);
        return KWINT_EXIT_FAILED;
    }
    int status = playLoop(p, o, ls);
    if (VokKwint_EndReason() == VOKKWINT_END_DAMAGED) {
        kwToolPrint("%s ends early: the movie is damaged", o.path);
        status = KWINT_EXIT_FAILED;
    }
    KwintPlay_StopMovie();
    return status;
}

// The libraries, the sound device, the window and the port layer, in the
// reverse order of their start.
void stopAll(tPlayer &p) {
    kwLibrariesStop(KW_LIB_ALL);
    KwintDS_SysSetDirectSoundObject(nullptr);
    KwintGDI_SysSetWindow(nullptr);
    if (p.device) portSoundDevice_Release(p.device);
    if (p.window) portWindow_Destroy(p.window);
    port_Shutdown();
}

int run(int argc, char **argv) {
    tPlayOptions o;
    int status;
    if (!parseOptions(argc, argv, &o, &status)) return status;
    kwToolMessages("play", o.verbose);
    tPlayer p;
    if (!loadMovie(p, o)) return KWINT_EXIT_USAGE;
    if (!openOutputs(p, o)) return KWINT_EXIT_FAILED;
    startLibraries(p, o);
    tLoopState ls;
    status = play(p, o, ls);
    portSound_SetCaptureHook(nullptr, nullptr);
    portPage_SetCaptureHook(nullptr, nullptr);
    if (o.syncReport && status == KWINT_EXIT_OK) reportSync(ls.shown, p.scan.fps);
    stopAll(p);
    return status;
}

KwintCommand reg("play", "play a movie in a window with its sound", run);

}  // namespace
