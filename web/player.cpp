// The page's movie player: the functions the page's script calls, on the
// player API with the window back end (KwintGDI) on the page's canvas and the
// sound back end (KwintDS) on Web Audio, through the port layer's browser
// back end. It plays as `kwint play` does, keys and all, except that the page
// drives it: one step per animation frame instead of a loop of its own.
//
// The page hands the movie file over as bytes in the module's memory; the
// player keeps them and plays them in the movie core's whole-in-memory mode,
// so nothing waits for a read. A seek plays the movie
// anew from a frame a picture can start at: the memory then holds the
// movie's header (counting the frames from there on) and the frames from
// there, and the frames before the target that carry its sound are
// pre-rolled, as `kwint play` does with a frame-lookup record.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/byteorder.h"
#include "kwint/container.h"
#include "kwint/kwintds.h"
#include "kwint/kwintgdi.h"
#include "kwint/kwintplay.h"
#include "kwint/vokkwint.h"
#include "port/input.h"
#include "port/page.h"
#include "port/port.h"
#include "port/soundbuf.h"
#include "port/window.h"
#include "tools/common/libraries.h"
#include "tools/common/movie_reader.h"
#include "tools/common/sound_framing.h"

namespace {

constexpr int kSeekSeconds = 10;
constexpr int kVolumeStep = 8;
constexpr int kUpdatesPerStep = 4;  // player steps per animation frame, at most
constexpr uint64_t kPlayerMovieOffset = 0x100000;

// What the page learns from kwweb_step.
enum {
    WEB_IDLE = 0,     // a movie is loaded and not started (or was stopped)
    WEB_PLAYING = 1,
    WEB_PAUSED = 2,
    WEB_ENDED = 3,    // played to its end, or ended early on damaged data
    WEB_NO_MOVIE = 4,
};

// What one scan of the movie tells (as `kwint play` scans): the picture size,
// the frame rate, where each frame lies, which frames a picture can start
// from, and where each frame's sound begins.
struct tScan {
    int width = 0;
    int height = 0;
    int fps = 12;
    int frames = 0;
    uint64_t headerOffset = 0;  // the first AHDR chunk
    uint32_t headerSize = 0;
    std::vector<uint64_t> frameOffset;
    std::vector<bool> startable;
    std::vector<uint64_t> soundStart;
    std::vector<uint32_t> leadIn;
    std::string error;   // why it is not a movie
    std::string damage;  // the first problem of a movie that plays up to it
};

struct tSoundFraming {
    tSoundFramer framer;
    std::vector<std::pair<size_t, uint64_t>> waiting;  // (frame, body bytes passed at its start)
};

void boundary(tSoundFraming &s, tScan *scan) {
    for (auto [frame, at] : s.waiting) {
        scan->soundStart[frame] = s.framer.blocks * kSoundBlockBytes;
        scan->leadIn[frame] = uint32_t(std::min<uint64_t>(s.framer.body - at, UINT32_MAX));
    }
    s.waiting.clear();
}

// The sound payloads of one frame (code 8, kind 0), in order.
void frameSound(tSoundFraming &s, tScan *scan, const uint8_t *frame, uint32_t size) {
    uint32_t pos = 0;
    tKwSubChunk sub;
    while (kwFrameNextChunk(frame, size, &pos, &sub) == 1) {
        if (sub.tag != KW_TAG_IACT || sub.size < 18) continue;
        if (rdLE16(sub.payload) != 8 || rdLE16s(sub.payload + 6) != 0) continue;
        kwSoundFeed(s.framer, sub.payload + 18, sub.size - 18, [&](uint32_t, bool) { boundary(s, scan); });
    }
}

// Whether a frame's picture starts afresh: for the block codec a picture of
// sequence 0, for the enhanced-tile codec a key frame. Also widens the scan's
// picture size to where the frame's pictures reach.
bool scanPictures(tScan *scan, const uint8_t *frame, uint32_t size) {
    bool startable = false;
    uint32_t pos = 0;
    tKwSubChunk sub;
    while (kwFrameNextChunk(frame, size, &pos, &sub) == 1) {
        tKwObject obj;
        if (sub.tag != KW_TAG_FOBJ || !kwParseObject(sub.payload, sub.size, &obj)) continue;
        scan->width = std::max(scan->width, obj.x + int(obj.width));
        scan->height = std::max(scan->height, obj.y + int(obj.height));
        tKwBlockHeader block;
        if ((obj.codec & 0xFF) == 47)
            startable = kwParseBlockHeader(obj.data, obj.dataSize, &block) && block.sequence == 0;
        else if ((obj.codec & 0xFF) == 48)
            startable = obj.dataSize >= 4 && obj.data[0] != 3 && rdLE16(obj.data + 2) == 0;
    }
    return startable;
}

// 0 a movie, 2 not a movie (the reason in scan->error). `offset` is where
// its "ANIM" chunk begins.
int scanMovie(const uint8_t *data, size_t size, uint64_t offset, tScan *scan) {
    tKwMovieReader reader;
    if (kwMovieOpenMemory(&reader, data, size, offset) != KW_READ_CHUNK) {
        scan->error = reader.error;
        return 2;
    }
    if (reader.warning[0]) kwToolPrint("%s", reader.warning);
    kwMovieReadAsPlayer(&reader);
    std::vector<uint8_t> payload;
    tSoundFraming sound;
    bool haveHeader = false;
    tKwTopChunk chunk;
    int r;
    while ((r = kwMovieNext(&reader, &chunk, payload)) == KW_READ_CHUNK) {
        if (chunk.kind == 'A' && !haveHeader) {
            tKwHeader h;
            memset(&h, 0, sizeof h);
            if (!kwParseHeader(payload.data(), uint32_t(payload.size()), &h)) continue;
            haveHeader = true;
            if (h.hasFrameRate && h.frameRate > 0 && h.frameRate <= 120) scan->fps = h.frameRate;
            scan->headerOffset = chunk.offset;
            scan->headerSize = chunk.size;
        } else if (chunk.kind == 'F') {
            scan->frameOffset.push_back(chunk.offset);
            scan->startable.push_back(scanPictures(scan, payload.data(), uint32_t(payload.size())));
            // Until a boundary says otherwise, a frame's sound starts where
            // it stands and the rest of a block begun earlier is passed.
            scan->soundStart.push_back(sound.framer.blocks * kSoundBlockBytes);
            scan->leadIn.push_back(0);
            if (!kwSoundAtBoundary(sound.framer))
                sound.waiting.push_back({scan->leadIn.size() - 1, sound.framer.body});
            frameSound(sound, scan, payload.data(), uint32_t(payload.size()));
        }
    }
    for (auto [frame, at] : sound.waiting)
        scan->leadIn[frame] = uint32_t(std::min<uint64_t>(sound.framer.body - at, UINT32_MAX));
    if (r == KW_READ_DAMAGED && scan->frameOffset.empty()) {
        scan->error = reader.error;
        return 2;
    }
    if (r == KW_READ_DAMAGED) scan->damage = reader.error;
    if (!haveHeader) {
        scan->error = "it has no AHDR header";
        return 2;
    }
    scan->frames = int(scan->frameOffset.size());
    if (scan->width <= 0 || scan->height <= 0 || scan->width > 4096 || scan->height > 4096) {
        scan->width = 640;
        scan->height = 480;
    }
    return 0;
}

struct tWebPlayer {
    bool started = false;  // the libraries and the port layer
    bool loaded = false;
    std::string name;
    uint8_t *data = nullptr;  // the movie file's bytes (the page's, handed over)
    size_t size = 0;
    uint64_t offset = 0;      // of the "ANIM" chunk in them
    tScan scan;
    portWindow *window = nullptr;  // the canvas, of the movie's picture size
    int windowWidth = 0;
    int windowHeight = 0;
    portSoundDevice *device = nullptr;
    int state = WEB_NO_MOVIE;
    bool withSound = false;  // the movie playing now has its sound
    int volume = 127;
    int base = 0;             // the movie frame the core's frame 0 is
    int target = -1;          // the frame a (re)start shows first, until it is shown
    uint32_t presentedAtStart = 0;
    int32_t budget = 0;
    bool playRequested = false;  // a key asked to play; the page prepares the sound first
};

tWebPlayer P;
tHostServices hostServices;

void startOnce() {
    if (P.started) return;
    P.started = true;
    port_Init(false);
    kwToolMessages("play", false);
    kwLibrariesStart(&hostServices, KW_LIB_ALL, kwToolHostServices);
    // No threads in the page: the movie is in memory and read on this thread.
    VokKwint_SysSetStreamerThread(0);
    KwintDS_SysSetStreamVolume(P.volume);
}

// The movie frame on show: the one a (re)start is to show first until it is shown.
int visibleFrame() {
    if (P.target >= 0 && portPage_PresentCount() == P.presentedAtStart) return P.target;
    P.target = -1;
    tVokKwintStatus st;
    VokKwint_GetStatus(&st);
    return P.base + st.currentVisibleFrame;
}

// Steps a movie just (re)started until its first picture is shown.
void showFirst() {
    int done = 0;
    for (int i = 0; i < 8 && !done && portPage_PresentCount() == P.presentedAtStart; i++) KwintPlay_UpdateMovie(&done);
}

// The memory budget for pictures of the movie's size that holds `bytes` of
// movie in the core's ring (its last byte stays free).
int32_t budgetFor(size_t bytes) {
    const int64_t extra = int64_t(P.scan.width) * P.scan.height + VOKKWINT_OVERFLOW_EXTRA;
    const int64_t ring = (int64_t(bytes) + 1 + 2047) / 2048 * 2048;
    const int64_t need = std::max<int64_t>(extra + ring, kwMovieBudget(P.scan.width, P.scan.height));
    return need > INT32_MAX ? INT32_MAX : int32_t(need);
}

// Where a restart that is to show frame `target` first begins decoding, the
// sound bytes it decodes before the target's time, and the sound bytes to
// pass before its first whole block: the latest frame whose sound starts at
// or before the target's time (a movie stores its sound ahead of its
// pictures), within the pre-roll the core allows.
struct tRestart {
    int start;
    int32_t skipBytes;
    int32_t leadIn;
};

tRestart restartPlan(int target) {
    const tScan &scan = P.scan;
    tRestart plan = {target, 0, 0};
    if (size_t(target) >= scan.soundStart.size()) return plan;
    plan.leadIn = int32_t(std::min<uint32_t>(scan.leadIn[size_t(target)], INT32_MAX));
    if (!P.withSound || scan.fps <= 0) return plan;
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

// The movie as the core is to read it from memory, from frame `start` on:
// from the start, everything inside the outer chunk; otherwise the header
// with the frame count from there on, then the frames from there. Written
// to `out` when given; returns its size either way.
size_t movieImage(int start, uint8_t *out) {
    if (start == 0) {
        const size_t from = size_t(std::min<uint64_t>(P.offset + KW_CHUNK_HEADER_SIZE, P.size));
        if (out) memcpy(out, P.data + from, P.size - from);
        return P.size - from;
    }
    const size_t header = KW_CHUNK_HEADER_SIZE + P.scan.headerSize;
    const size_t frames = size_t(P.scan.frameOffset[size_t(start)]);
    if (out) {
        memcpy(out, P.data + P.scan.headerOffset, header);
        wrLE16(out + KW_CHUNK_HEADER_SIZE + 2, uint16_t(P.scan.frames - start));
        memcpy(out + header, P.data + frames, P.size - frames);
    }
    return header + (P.size - frames);
}

void releaseSound() {
    KwintDS_SysSetDirectSoundObject(nullptr);
    if (P.device) portSoundDevice_Release(P.device);
    P.device = nullptr;
}

// Ends the movie playing now, if any.
void stopMovie() {
    if (P.state == WEB_PLAYING || P.state == WEB_PAUSED) {
        KwintPlay_StopMovie();
        P.state = P.loaded ? WEB_IDLE : WEB_NO_MOVIE;
    }
    VokKwint_SetPreroll(0, 0, 0);
}

// Plays the movie from frame `target` (0: from its start); false after a
// message when it cannot.
bool startAt(int target) {
    const tRestart plan = target > 0 ? restartPlan(target) : tRestart{0, 0, 0};
    const int start = plan.start;
    stopMovie();
    const size_t bytes = movieImage(start, nullptr);
    P.budget = budgetFor(bytes);
    P.base = start;
    VokKwint_SetPreroll(target - start, plan.skipBytes, start == 0 ? 0 : plan.leadIn);
    const uint32_t flags = P.withSound ? 0 : KWINTPLAY_FLAG_NO_SOUND;
    // The movie goes into the core's buffer between its allocation (inside
    // the start) and the first step, which reads it.
    if (KwintPlay_StartMovie(nullptr, flags, P.budget, P.scan.width, P.scan.height, 0) != 0) {
        VokKwint_SetPreroll(0, 0, 0);
        kwToolPrint("cannot play %s", P.name.c_str());
        P.state = WEB_IDLE;
        return false;
    }
    int32_t capacity = 0;
    uint8_t *buffer = VokKwint_GetMovieBuffer(&capacity);
    if (!buffer || int64_t(bytes) >= int64_t(capacity)) {
        KwintPlay_StopMovie();
        kwToolPrint("%s does not fit the memory the player has", P.name.c_str());
        P.state = WEB_IDLE;
        return false;
    }
    movieImage(start, buffer);
    P.target = target;
    P.presentedAtStart = portPage_PresentCount();
    P.state = WEB_PLAYING;
    return true;
}

// Starts from `target` with sound when the page's audio runs.
bool playFrom(int target) {
    if (!P.device) {
        P.device = nullptr;
        if (portSoundDevice_Create(&P.device) != 0) P.device = nullptr;
        if (P.device) KwintDS_SysSetDirectSoundObject(P.device);
    }
    P.withSound = P.device != nullptr;
    if (!P.withSound) kwToolPrint("no sound: playing the pictures without sound");
    return startAt(target);
}

// A still of the first frame, without sound, for a movie just loaded or stopped.
void showFirstFrame() {
    P.withSound = false;
    if (!startAt(0)) return;
    showFirst();
    KwintPlay_StopMovie();
    P.state = WEB_IDLE;
}

void seek(int deltaSeconds) {
    if (!P.loaded || P.scan.frames == 0) return;
    if (P.state != WEB_PLAYING && P.state != WEB_PAUSED) return;
    const bool paused = P.state == WEB_PAUSED;
    long target = long(visibleFrame()) + long(deltaSeconds) * P.scan.fps;
    target = std::clamp<long>(target, 0, P.scan.frames - 1);
    while (target > 0 && !P.scan.startable[size_t(target)]) target--;
    if (!startAt(int(target))) return;
    if (paused) {
        // A paused movie stays paused where it landed, showing that frame.
        showFirst();
        KwintPlay_SysPause();
        P.state = WEB_PAUSED;
    }
}

void setVolume(int volume) {
    P.volume = std::clamp(volume, 0, 127);
    KwintDS_SysSetStreamVolume(P.volume);
    KwintDS_SysApplyStreamVolume();
}

void togglePause() {
    if (P.state == WEB_PLAYING) {
        KwintPlay_SysPause();
        P.state = WEB_PAUSED;
    } else if (P.state == WEB_PAUSED) {
        KwintPlay_SysResume();
        P.state = WEB_PLAYING;
    } else if (P.loaded) {
        P.playRequested = true;
    }
}

void handleKey(int key) {
    switch (key) {
    case PORT_KEY_SPACE: togglePause(); break;
    case PORT_KEY_ESCAPE:
    case PORT_KEY_Q:
        stopMovie();
        releaseSound();
        if (P.loaded) showFirstFrame();
        break;
    case PORT_KEY_F:
        if (P.window) portWindow_SetFullscreen(P.window, !portWindow_IsFullscreen(P.window));
        break;
    case PORT_KEY_UP:
    case PORT_KEY_DOWN: setVolume(P.volume + (key == PORT_KEY_UP ? kVolumeStep : -kVolumeStep)); break;
    case PORT_KEY_LEFT:
    case PORT_KEY_RIGHT: seek(key == PORT_KEY_LEFT ? -kSeekSeconds : kSeekSeconds); break;
    default: break;
    }
}

// The movie's end: a damaged one says so, as `kwint play` does.
void ended() {
    if (VokKwint_EndReason() == VOKKWINT_END_DAMAGED)
        kwToolPrint("%s ends early: the movie is damaged", P.name.c_str());
    KwintPlay_StopMovie();
    releaseSound();
    P.state = WEB_ENDED;
}

}  // namespace

extern "C" {

// Takes the movie file's bytes (`size` bytes from the module's malloc; the
// player frees them) and shows its first frame. 0 when it can be played; 2
// after a message when it is not a movie (the movie loaded before is gone
// either way).
int kwweb_load(uint8_t *data, int size, const char *name) {
    startOnce();
    stopMovie();
    releaseSound();
    P.loaded = false;
    P.state = WEB_NO_MOVIE;
    P.name = name && *name ? name : "movie";
    P.scan = tScan{};
    free(P.data);
    P.data = data;
    P.size = data && size > 0 ? size_t(size) : 0;
    P.offset = 0;
    if (scanMovie(P.data, P.size, 0, &P.scan) != 0) {
        // A player executable carries its movie 1 MiB into the file.
        tScan inside;
        if (P.size > kPlayerMovieOffset && scanMovie(P.data, P.size, kPlayerMovieOffset, &inside) == 0) {
            P.offset = kPlayerMovieOffset;
            P.scan = std::move(inside);
        } else {
            kwToolPrint("%s is not a Kwint movie: %s", P.name.c_str(), P.scan.error.c_str());
            free(P.data);
            P.data = nullptr;
            P.size = 0;
            return 2;
        }
    }
    // A window of the movie's picture size.
    if (P.window && (P.windowWidth != P.scan.width || P.windowHeight != P.scan.height)) {
        KwintGDI_SysSetWindow(nullptr);
        portWindow_Destroy(P.window);
        P.window = nullptr;
    }
    if (!P.window) {
        P.window = portWindow_Create(P.name.c_str(), P.scan.width, P.scan.height, false);
        P.windowWidth = P.scan.width;
        P.windowHeight = P.scan.height;
    }
    if (!P.window) {
        kwToolPrint("the page has no canvas to show %s on", P.name.c_str());
        return 2;
    }
    portWindow_SetTitle(P.window, (P.name + " - Kwint movie player").c_str());
    if (!P.scan.damage.empty())
        kwToolPrint("%s is damaged (%s); it plays up to there", P.name.c_str(), P.scan.damage.c_str());
    KwintGDI_SysSetWindow(P.window);
    KwintDS_SysSetDirectSoundWindow(P.window);
    KwintPlay_SysSetVideoCallbacks(KwintGDI_SysGetVideoCallbacks());
    KwintPlay_SysSetSoundCallbacks(KwintDS_SysGetSoundCallbacks());
    P.loaded = true;
    showFirstFrame();
    return 0;
}

// Plays from the start (or goes on after a pause). The page calls it once
// its audio has been given the chance to start.
int kwweb_play() {
    if (!P.loaded) return P.state;
    if (P.state == WEB_PAUSED) togglePause();
    else if (P.state != WEB_PLAYING) playFrom(0);
    return P.state;
}

int kwweb_pause() {
    if (P.state == WEB_PLAYING) togglePause();
    return P.state;
}

// Stops the movie; it plays from its start next time.
int kwweb_stop() {
    handleKey(PORT_KEY_ESCAPE);
    return P.state;
}

int kwweb_seek(int seconds) {
    seek(seconds);
    return P.state;
}

int kwweb_set_volume(int volume) {
    setVolume(volume);
    return P.volume;
}

int kwweb_volume() { return P.volume; }

void kwweb_fullscreen() { handleKey(PORT_KEY_F); }

// One step of the player, once an animation frame: the keys pressed since
// the last step, then the movie's update steps until a picture is shown.
// Returns the player's state (WEB_*).
int kwweb_step() {
    if (!P.started) return P.state;
    portMessage m;
    while (portWindow_PeekMessage(&m, true))
        if (m.kind == PORT_MSG_KEYDOWN) handleKey(m.key);
    if (P.state != WEB_PLAYING) return P.state;
    const uint32_t before = portPage_PresentCount();
    int done = 0;
    for (int i = 0; i < kUpdatesPerStep && !done && portPage_PresentCount() == before; i++)
        KwintPlay_UpdateMovie(&done);
    if (done) ended();
    return P.state;
}

// 1 once after a key asked to play a movie that is not playing: the page
// then prepares its audio (which only the page can) and calls kwweb_play.
int kwweb_take_play_request() {
    const bool asked = P.playRequested;
    P.playRequested = false;
    return asked ? 1 : 0;
}

// The movie frame on show (0 the first), the frame count, rate and size.
int kwweb_frame() {
    if (P.state == WEB_PLAYING || P.state == WEB_PAUSED) return visibleFrame();
    return P.state == WEB_ENDED ? std::max(P.scan.frames - 1, 0) : 0;
}
int kwweb_frames() { return P.scan.frames; }
int kwweb_fps() { return P.scan.fps; }
int kwweb_width() { return P.scan.width; }
int kwweb_height() { return P.scan.height; }
int kwweb_has_sound() { return (P.state == WEB_PLAYING || P.state == WEB_PAUSED) && P.withSound ? 1 : 0; }

}  // extern "C"
