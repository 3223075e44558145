// The capture driver: a video set that records each presented frame, the
// decoded-sound observer, and a playback loop on the virtual clock.
#include "tools/common/capture.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kwint/container.h"
#include "tools/common/movie_reader.h"
#include "kwint/kwintplay.h"
#include "kwint/vokaudio.h"
#include "kwint/vokhost.h"
#include "kwint/vokkwint.h"
#include "port/clock.h"
#include "tools/common/libraries.h"
#include "tools/common/stdfiles.h"

namespace {

constexpr uint32_t kVirtualStart = 1000000;         // virtual clock at the start (never 0)
constexpr uint32_t kStallLimitMs = 600000;          // ten virtual minutes without a frame

tHostServices captureHS;

// The frame rate in force, as the movie core reports it.
int coreFrameRate() {
    tVokKwintStatus status;
    VokKwint_GetStatus(&status);
    return status.framesPerSecond;
}
int bLibrariesStarted = 0;
int numErrors = 0;

// The capture video set's state.
std::vector<uint8_t> captureBuffer;
int captureWidth = 0;
int captureHeight = 0;  // of the core's pictures
int outputHeight = 0;   // of the frames delivered: the top rows
uint8_t capturePalette[768];
int captureTextId = 0;
int presentedFrames = 0;
const tCaptureSink *pSink = nullptr;
uint64_t audioBytes = 0;

// Errors are counted, and each goes to stderr as one line with the command's prefix.
int CaptureErrorPrint(const char *fmt, ...) {
    numErrors++;
    char text[1024];
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    kwToolPrint("%s", text);
    return n;
}

int QuietPrint(const char *, ...) { return 0; }

int CaptureStartVideo(int width, int height, int) {
    if (width != captureWidth || height != captureHeight) return 1;
    return 0;
}
int CaptureStopVideo() { return 0; }
int CaptureLockVideo(tMovieBitmap *buffer, tMovieRect *area) {
    buffer->pixels = captureBuffer.data();
    buffer->pitch = captureWidth;
    buffer->height = captureHeight;
    buffer->bytesPerPixel = 1;
    *area = {0, 0, captureWidth, captureHeight};
    return 0;
}
int CaptureUnlockVideo(tMovieBitmap *, tMovieRect *) {
    tCaptureFrame f;
    f.index = presentedFrames++;
    f.pixels = captureBuffer.data();
    f.width = captureWidth;
    f.height = outputHeight;
    f.palette = capturePalette;
    f.textId = captureTextId;
    f.framesPerSecond = coreFrameRate();
    if (pSink && pSink->frame) pSink->frame(pSink->ctx, &f);
    return 0;
}
int CaptureBlankVideo() {
    std::fill(captureBuffer.begin(), captureBuffer.end(), uint8_t(0));
    return 0;
}
int CaptureSetVideoPalette(const uint32_t *palette, int first, int count) {
    for (int i = first; i < first + count && i < 256; i++) {
        if (i < 0) continue;
        capturePalette[3 * i] = uint8_t(palette[i]);
        capturePalette[3 * i + 1] = uint8_t(palette[i] >> 8);
        capturePalette[3 * i + 2] = uint8_t(palette[i] >> 16);
    }
    return 0;
}

// Records the text id of each presented frame; draws nothing.
void CaptureSubtitle(int erase, tMovieBitmap *, int textId) {
    if (!erase) captureTextId = textId;
}

void CaptureSound(const int16_t *pcm, int bytes, void *) {
    if (bytes <= 0) return;
    uint8_t le[kSoundBlockBytes];
    size_t done = 0;
    while (done < size_t(bytes)) {
        size_t n = std::min(size_t(bytes) - done, sizeof le);
        for (size_t k = 0; k + 1 < n; k += 2) {
            uint16_t v = uint16_t(pcm[(done + k) / 2]);
            le[k] = uint8_t(v);
            le[k + 1] = uint8_t(v >> 8);
        }
        if (pSink && pSink->audio) pSink->audio(pSink->ctx, le, n & ~size_t(1));
        done += n;
    }
    audioBytes += uint64_t(bytes);
}

// The std library's services, so that the movie opens as the player opens
// it; errors and warnings are counted; status and debug output would only
// clutter the lines, and nothing of the libraries may reach stdout.
void CaptureHostServices(tHostServices *hs) {
    kwStdServices(hs);
    hs->errorPrint = CaptureErrorPrint;
    hs->warningPrint = CaptureErrorPrint;
    hs->messagePrint = CaptureErrorPrint;
    hs->statusPrint = QuietPrint;
    hs->debugPrint = QuietPrint;
}

// Started once and left running: a process may capture several movies.
void StartLibraries() {
    if (bLibrariesStarted) return;
    kwLibrariesStart(&captureHS, KW_LIB_CORE, CaptureHostServices);
    bLibrariesStarted = 1;
}

}  // namespace

namespace {

// What the frames the player reads need: where their picture objects reach,
// and the largest frame chunk.
struct tSurvey {
    int width = 0, height = 0;
    uint32_t largestFrame = 0;
    uint32_t largestIndex = 0;
};

void survey(tKwMovieReader *reader, tSurvey *sv) {
    kwMovieReadAsPlayer(reader);
    tKwTopChunk chunk;
    std::vector<uint8_t> payload;
    uint32_t index = 0;
    while (kwMovieNext(reader, &chunk, payload) == KW_READ_CHUNK) {
        if (chunk.kind != 'F') continue;
        if (chunk.size > sv->largestFrame) {
            sv->largestFrame = chunk.size;
            sv->largestIndex = index;
        }
        index++;
        uint32_t pos = 0;
        tKwSubChunk sub;
        while (kwFrameNextChunk(payload.data(), chunk.size, &pos, &sub) == 1) {
            tKwObject o;
            if (!kwTagIsLegal(sub.tag)) break;
            if (sub.tag != KW_TAG_FOBJ || !kwParseObject(sub.payload, sub.size, &o)) continue;
            sv->width = std::max(sv->width, o.x + int(o.width));
            sv->height = std::max(sv->height, o.y + int(o.height));
        }
    }
}

// The budget the command gives the core for a canvas of w x h.
int64_t budgetFor(const tCaptureOptions *o, int w, int h, uint32_t largestFrame) {
    return o->ownSize ? kwMovieBudgetFor(w, h, largestFrame) : kwMovieBudget(w, h);
}

// The smallest canvas at least minW x minH (taller first: the width is the
// picture's) whose budget takes a frame of `frame` bytes; false when none up
// to 4096 x 4096 does.
bool fittingSize(const tCaptureOptions *o, int minW, int minH, uint32_t frame, int *w, int *h) {
    if (minW > 4096) return false;
    for (int height = minH; height <= 4096; height++)
        if (int64_t(frame) <= kwMovieFrameLimit(minW, height, budgetFor(o, minW, height, frame))) {
            *w = minW;
            *h = height;
            return true;
        }
    return false;
}

}  // namespace

int capture_check(tCaptureOptions *options) {
    if (options->checked) return 0;
    kwToolMessages(options->command, false);
    if (!options->path) return 2;
    if (options->width <= 0 || options->height <= 0 || options->width > 4096 || options->height > 4096) {
        kwToolPrint("the size must lie between 1 x 1 and 4096 x 4096");
        return 2;
    }
    if (options->offset < 0) {
        kwToolPrint("the offset must not be negative");
        return 2;
    }
    if (int status = kwLoadBundles(options->command, options->bundles)) return status;
    tKwMovieReader reader;
    std::vector<uint8_t> held;  // a member or an MCMP file, read whole
    int r = kwMovieOpenStd(&reader, options->path, uint64_t(options->offset), &held);
    if (r != KW_READ_CHUNK) {
        if (r == KW_READ_NO_FILE)
            kwToolPrint("%s", reader.error);
        else
            kwToolPrint("%s is not a Kwint movie: %s", options->path, reader.error);
        kwMovieClose(&reader);
        return 2;
    }
    if (reader.warning[0]) kwToolPrint("%s: %s", options->path, reader.warning);
    tSurvey sv;
    survey(&reader, &sv);
    kwMovieClose(&reader);

    // The movie's own size: where its pictures reach (640 x 480 without any).
    if (options->ownSize && !options->sizeGiven && sv.width > 0 && sv.height > 0) {
        options->width = std::min(sv.width, 4096);
        options->height = std::min(sv.height, 4096);
    }
    const int w = options->width, h = options->height;
    options->canvasHeight = h;
    options->budget = int32_t(budgetFor(options, w, h, sv.largestFrame));
    // The overflow area that takes a frame grows with the picture: a taller
    // canvas for the core when the movie's own one cannot take its largest frame.
    int fw = 0, fh = 0;
    if (options->ownSize && int64_t(sv.largestFrame) > kwMovieFrameLimit(w, h, options->budget) &&
        fittingSize(options, w, h, sv.largestFrame, &fw, &fh)) {
        options->canvasHeight = fh;
        options->budget = int32_t(budgetFor(options, w, fh, sv.largestFrame));
    }
    if (sv.width > w || sv.height > h)
        kwToolPrint("%s: its pictures reach %dx%d, beyond the %dx%d canvas, and are not drawn whole; "
                    "--size %dx%d fits them",
                    options->path, sv.width, sv.height, w, h, std::max(w, sv.width), std::max(h, sv.height));
    const int64_t limit = kwMovieFrameLimit(w, options->canvasHeight, options->budget);
    if (int64_t(sv.largestFrame) > limit) {
        char advice[96];
        if (fittingSize(options, std::max(w, sv.width), std::max(h, sv.height), sv.largestFrame, &fw, &fh))
            snprintf(advice, sizeof advice, "--size %dx%d lets it read that frame", fw, fh);
        else
            snprintf(advice, sizeof advice, "no --size up to 4096x4096 lets it read that frame");
        kwToolPrint("%s: frame %u holds %u bytes, more than the movie core reads at once with a %dx%d canvas "
                    "(%lld bytes); %s",
                    options->path, sv.largestIndex, sv.largestFrame, w, h, (long long)limit, advice);
    }
    options->checked = true;
    return 0;
}

int capture_run(tCaptureOptions *options, const tCaptureSink *sink, tCaptureResult *result) {
    *result = tCaptureResult{};
    // Refuse what is not a movie before starting anything.
    if (int status = capture_check(options)) return status;

    StartLibraries();
    numErrors = 0;
    captureWidth = options->width;
    captureHeight = options->canvasHeight;
    outputHeight = options->height;
    captureBuffer.assign(size_t(captureWidth) * size_t(captureHeight), 0);
    memset(capturePalette, 0, sizeof capturePalette);
    captureTextId = 0;
    presentedFrames = 0;
    audioBytes = 0;
    pSink = sink;

    tVideoCallbacks video = {CaptureStartVideo,  CaptureStopVideo,  CaptureLockVideo,
                             CaptureUnlockVideo, CaptureBlankVideo, CaptureSetVideoPalette};
    tSoundCallbacks sound = {};  // the core's own ring; its clock is the (virtual) system time
    KwintPlay_SysSetVideoCallbacks(&video);
    KwintPlay_SysSetSoundCallbacks(&sound);
    KwintPlay_SysConfigureSubtitles(CaptureSubtitle);
    vokaudio_set_block_observer(CaptureSound, nullptr);
    VokKwint_SysSetStreamerThread(0);
    portClock_UseVirtual(kVirtualStart);

    uint32_t flags = options->flags | 0x8u | KWINTPLAY_FLAG_SUBTITLES;
    int status = 0;
    if (KwintPlay_StartMovie(options->path, flags, options->budget, captureWidth, captureHeight,
                             options->offset) != 0) {
        kwToolPrint("cannot start %s", options->path);
        status = 1;
    } else {
        int done = 0;
        uint32_t lastFrameAt = portClock_Ms();
        while (!done) {
            int before = presentedFrames;
            KwintPlay_UpdateMovie(&done);
            if (done) break;
            if (presentedFrames != before) {
                lastFrameAt = portClock_Ms();
            } else {
                // Nothing was due yet: let one millisecond of movie time pass.
                portClock_Advance(1);
                if (portClock_Ms() - lastFrameAt > kStallLimitMs) {
                    kwToolPrint("%s: no frame for ten minutes of movie time; giving up", options->path);
                    numErrors++;
                    break;
                }
            }
        }
        result->endReason = VokKwint_EndReason();
        KwintPlay_StopMovie();
        if (result->endReason == VOKKWINT_END_DAMAGED || numErrors > 0) status = 1;
    }
    result->frames = presentedFrames;
    result->audioBytes = audioBytes;
    result->framesPerSecond = coreFrameRate();
    result->errors = numErrors;

    vokaudio_set_block_observer(nullptr, nullptr);
    KwintPlay_SysConfigureSubtitles(nullptr);
    VokKwint_SysSetStreamerThread(1);
    portClock_UseReal();
    pSink = nullptr;
    std::vector<uint8_t>().swap(captureBuffer);
    return status;
}

namespace {

// WxH, each 1..4096, decimal.
bool takeSize(const tKwOption *o, const char *value) {
    tCaptureOptions *options = static_cast<tCaptureOptions *>(o->target);
    char *end = nullptr;
    long w = strtol(value, &end, 10);
    if (end == value || (*end != 'x' && *end != 'X')) return false;
    const char *h0 = end + 1;
    long h = strtol(h0, &end, 10);
    if (end == h0 || *end || w <= 0 || h <= 0 || w > 4096 || h > 4096) return false;
    options->width = int(w);
    options->height = int(h);
    options->sizeGiven = true;
    return true;
}

}  // namespace

void capture_add_options(std::vector<tKwOption> *options, tCaptureOptions *target) {
    options->push_back(kwMessages(kwCustom("--size", true, target, takeSize), nullptr,
                                  "kwint {cmd}: bad value for {name}: '{value}' (WxH, at most 4096x4096)"));
    options->push_back(kwInt("--flags", &target->flags, 0, 0xFFFFFFFFu));
    options->push_back(kwInt("--offset", &target->offset, 0, 0x7FFFFFFF));
    options->push_back(kwBundleOption(&target->bundles));
}
