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
#include "player/hostserv.h"
#include "port/clock.h"

namespace {

constexpr int32_t kPlayerBudget = 1000000;          // the player's memory budget
constexpr int32_t kBudgetExtra = 204800 + 524288;   // overflow extra and a ring of 512 KiB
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
int captureHeight = 0;
uint8_t capturePalette[768];
int captureTextId = 0;
int presentedFrames = 0;
const tCaptureSink *pSink = nullptr;
uint64_t audioBytes = 0;

int CaptureErrorPrint(const char *fmt, ...) {
    numErrors++;
    va_list args;
    va_start(args, fmt);
    int n = vfprintf(stderr, fmt, args);
    va_end(args);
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
    f.height = captureHeight;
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

void StartLibraries() {
    if (bLibrariesStarted) return;
    HostServicesInitialize(&captureHS);
    captureHS.errorPrint = CaptureErrorPrint;
    captureHS.statusPrint = QuietPrint;
    captureHS.debugPrint = QuietPrint;
    VokKwint_SysInitialize(&captureHS, nullptr);
    VokKwint_SysStartup();
    KwintPlay_SysInitialize(&captureHS, nullptr);
    KwintPlay_SysStartup();
    bLibrariesStarted = 1;
}

}  // namespace

int capture_check(const tCaptureOptions *options) {
    if (!options->path) return 2;
    if (options->width <= 0 || options->height <= 0 || options->width > 4096 || options->height > 4096) {
        fprintf(stderr, "kwint: the size must lie between 1 x 1 and 4096 x 4096\n");
        return 2;
    }
    if (options->offset < 0) {
        fprintf(stderr, "kwint: the offset must not be negative\n");
        return 2;
    }
    tKwMovieReader reader;
    int r = kwMovieOpenFile(&reader, options->path, uint64_t(options->offset));
    int status = 0;
    if (r != KW_READ_CHUNK) {
        if (r == KW_READ_NO_FILE)
            fprintf(stderr, "kwint: cannot open %s: %s\n", options->path, strerror(errno));
        else
            fprintf(stderr, "kwint: %s is not a Kwint movie: %s\n", options->path, reader.error);
        status = 2;
    }
    kwMovieClose(&reader);
    return status;
}

int capture_run(const tCaptureOptions *options, const tCaptureSink *sink, tCaptureResult *result) {
    *result = tCaptureResult{};
    // Refuse what is not a movie before starting anything.
    if (int status = capture_check(options)) return status;

    StartLibraries();
    numErrors = 0;
    captureWidth = options->width;
    captureHeight = options->height;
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

    int64_t budget = std::max<int64_t>(kPlayerBudget, int64_t(captureWidth) * captureHeight + kBudgetExtra);
    uint32_t flags = options->flags | 0x8u | KWINTPLAY_FLAG_SUBTITLES;
    int status = 0;
    if (KwintPlay_StartMovie(options->path, flags, int32_t(budget), captureWidth, captureHeight,
                             options->offset) != 0) {
        fprintf(stderr, "kwint: cannot start %s\n", options->path);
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
                    fprintf(stderr, "kwint: %s: no frame for ten minutes of movie time; giving up\n",
                            options->path);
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

int capture_parse_option(int argc, char **argv, int *i, tCaptureOptions *options, const char *command) {
    const char *arg = argv[*i];
    bool isSize = !strcmp(arg, "--size"), isFlags = !strcmp(arg, "--flags"),
         isOffset = !strcmp(arg, "--offset");
    if (!isSize && !isFlags && !isOffset) return 0;
    if (*i + 1 >= argc) {
        fprintf(stderr, "kwint %s: %s needs a value\n", command, arg);
        return -1;
    }
    const char *value = argv[++*i];
    char *end = nullptr;
    errno = 0;
    if (isSize) {
        long w = strtol(value, &end, 10);
        if (end == value || (*end != 'x' && *end != 'X')) goto bad;
        const char *h0 = end + 1;
        long h = strtol(h0, &end, 10);
        if (end == h0 || *end || w <= 0 || h <= 0 || w > 4096 || h > 4096) goto bad;
        options->width = int(w);
        options->height = int(h);
    } else if (isFlags) {
        unsigned long long v = strtoull(value, &end, 0);
        if (end == value || *end || errno || v > 0xFFFFFFFFull || value[0] == '-') goto bad;
        options->flags = uint32_t(v);
    } else {
        long long v = strtoll(value, &end, 0);
        if (end == value || *end || errno || v < 0 || v > 0x7FFFFFFFll) goto bad;
        options->offset = int32_t(v);
    }
    return 1;
bad:
    fprintf(stderr, "kwint %s: bad value for %s: '%s'%s\n", command, arg, value,
            isSize ? " (WxH, at most 4096x4096)" : "");
    return -1;
}

// ---- MD5 (RFC 1321) ----

namespace {
const uint32_t kMd5K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
const int kMd5R[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                       5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                       4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                       6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

void md5Block(uint32_t st[4], const uint8_t *p) {
    uint32_t m[16];
    for (int i = 0; i < 16; i++) m[i] = rdLE32(p + 4 * i);
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3];
    for (int i = 0; i < 64; i++) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        uint32_t t = d;
        d = c;
        c = b;
        uint32_t x = a + f + kMd5K[i] + m[g];
        b = b + ((x << kMd5R[i]) | (x >> (32 - kMd5R[i])));
        a = t;
    }
    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
}
}  // namespace

void md5_init(tMd5 *md5) {
    md5->state[0] = 0x67452301;
    md5->state[1] = 0xefcdab89;
    md5->state[2] = 0x98badcfe;
    md5->state[3] = 0x10325476;
    md5->length = 0;
    md5->used = 0;
}

void md5_update(tMd5 *md5, const void *data, size_t bytes) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    md5->length += bytes;
    if (md5->used) {
        size_t n = std::min(bytes, 64 - md5->used);
        memcpy(md5->block + md5->used, p, n);
        md5->used += n;
        p += n;
        bytes -= n;
        if (md5->used < 64) return;
        md5Block(md5->state, md5->block);
        md5->used = 0;
    }
    while (bytes >= 64) {
        md5Block(md5->state, p);
        p += 64;
        bytes -= 64;
    }
    if (bytes) memcpy(md5->block, p, bytes);
    md5->used = bytes;
}

void md5_hex(tMd5 *md5, char out[33]) {
    uint64_t bits = md5->length * 8;
    uint8_t pad[72] = {0x80};
    size_t padLen = (md5->used < 56) ? 56 - md5->used : 120 - md5->used;
    uint8_t len[8];
    for (int i = 0; i < 8; i++) len[i] = uint8_t(bits >> (8 * i));
    md5_update(md5, pad, padLen);
    md5_update(md5, len, 8);
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 4; k++) {
            uint8_t b = uint8_t(md5->state[i] >> (8 * k));
            out[8 * i + 2 * k] = hex[b >> 4];
            out[8 * i + 2 * k + 1] = hex[b & 15];
        }
    out[32] = 0;
}

void md5_of(const void *data, size_t bytes, char out[33]) {
    tMd5 m;
    md5_init(&m);
    md5_update(&m, data, bytes);
    md5_hex(&m, out);
}
