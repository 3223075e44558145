// kwint export: writes every presented frame as palettised PNG files or one
// Y4M stream, and the decoded sound as a WAV file, through the same capture
// path as framemd5 (what it writes is what the player shows).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/byteorder.h"
#include "kwint/vokaudio.h"
#include "tools/common/capture.h"
#include "tools/common/stdfiles.h"
#include "tools/common/files.h"
#include "tools/common/png.h"
#include "tools/kwint_cli.h"

namespace {

// Turns one playback of a movie into files on disk. run checks the options, opens the outputs and
// gives capture_run two callbacks that share one ExportState: onFrame writes a PNG or appends a
// Y4M frame, and onAudio appends PCM behind a provisional WAV header. Once fail has recorded an
// error, both callbacks stop writing. After the run the Y4M stream is ended first, then finishWav
// fits the sound to the number of frames and rewrites the header.
constexpr int kBytesPerStereoFrame = 4;

// Reached by the callbacks through their ctx pointer. pngDir, y4m and wav double as switches: null
// means that output was not asked for. run opens the streams and sees to their closing; the
// callbacks just write to them.
struct ExportState {
    const char *pngDir = nullptr;
    FILE *y4m = nullptr;
    std::string y4mName;
    bool y4mHeaderWritten = false;
    // Stays zero until the first Y4M frame arrives. When it is set, run sizes the sound by it, so
    // both files follow the same rate.
    int y4mRate = 0;
    // Kept between frames so that its memory can be reused.
    std::vector<uint8_t> y4mPlanes;
    FILE *wav = nullptr;
    std::string wavName;
    uint64_t wavBytes = 0;     // PCM bytes written after the header
    bool progress = false;
    bool failed = false;
    std::string error;
};

// Keeps the first message, since later failures are often consequences of it; run prints the one
// kept here.
void fail(ExportState *st, const std::string &message) {
    if (!st->failed) st->error = message;
    st->failed = true;
}

// One 8-bit palettised PNG of the frame; false with the message in `error`.
bool writePng(const char *path, const tCaptureFrame *f, std::string *error) {
    return kwWritePngIndexed(path, f->pixels, f->width, f->height, f->palette, error);
}

// Full-range BT.601 of one palette entry.
void rgbToYuv(const uint8_t *rgb, uint8_t yuv[3]) {
    double r = rgb[0], g = rgb[1], b = rgb[2];
    // Pure red (255, 0, 0) gives y 76.245, cb 84.97 and cr 255.5, stored as 76, 85 and 255: the
    // last one lies past the byte range and needs the clamp.
    double y = 0.299 * r + 0.587 * g + 0.114 * b;
    double cb = 128.0 - 0.168736 * r - 0.331264 * g + 0.5 * b;
    double cr = 128.0 + 0.5 * r - 0.418688 * g - 0.081312 * b;
    auto clamp = [](double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); };
    yuv[0] = clamp(y);
    yuv[1] = clamp(cb);
    yuv[2] = clamp(cr);
}

void writeY4mFrame(ExportState *st, const tCaptureFrame *f) {
    if (!st->y4mHeaderWritten) {
        // The rate is known once the first frame (and with it the header) is decoded.
        st->y4mRate = f->framesPerSecond > 0 ? f->framesPerSecond : 12;
        fprintf(st->y4m, "YUV4MPEG2 W%d H%d F%d:1 Ip A1:1 C444 XCOLORRANGE=FULL\n", f->width, f->height,
                st->y4mRate);
        st->y4mHeaderWritten = true;
    }
    // The conversion runs once per palette entry, 256 times a frame, and the pixel loop is then a
    // plain lookup. The table is rebuilt for each frame because the palette comes with the frame.
    uint8_t table[256][3];
    for (int i = 0; i < 256; i++) rgbToYuv(f->palette + 3 * i, table[i]);
    size_t n = size_t(f->width) * size_t(f->height);
    st->y4mPlanes.resize(3 * n);
    // Chroma is kept at full size, so u starts at n and v at 2n. A 640x480 frame has n = 307200
    // and fills 921600 bytes.
    uint8_t *y = st->y4mPlanes.data(), *u = y + n, *v = u + n;
    for (size_t i = 0; i < n; i++) {
        const uint8_t *e = table[f->pixels[i]];
        y[i] = e[0];
        u[i] = e[1];
        v[i] = e[2];
    }
    if (fputs("FRAME\n", st->y4m) < 0 || fwrite(st->y4mPlanes.data(), 1, 3 * n, st->y4m) != 3 * n)
        fail(st, std::string("cannot write ") + st->y4mName + ": " + kwReason(errno));
}

void onFrame(void *ctx, const tCaptureFrame *f) {
    ExportState *st = static_cast<ExportState *>(ctx);
    // The callback returns nothing that could stop the capture, so frames after a failure are
    // passed over.
    if (st->failed) return;
    if (st->pngDir) {
        char path[4096];
        // Frame 7 becomes frame000007.png; the zero padding keeps the names in playing order when
        // they are sorted.
        snprintf(path, sizeof path, "%s/frame%06d.png", st->pngDir, f->index);
        std::string error;
        if (!writePng(path, f, &error)) fail(st, error);
    }
    if (st->y4m) writeY4mFrame(st, f);
    if (st->progress && f->index % 15 == 0) fprintf(stderr, "\rexport: frame %d", f->index);
}

void onAudio(void *ctx, const uint8_t *pcm, size_t bytes) {
    ExportState *st = static_cast<ExportState *>(ctx);
    if (!st->wav || st->failed) return;
    if (fwrite(pcm, 1, bytes, st->wav) != bytes)
        fail(st, std::string("cannot write ") + st->wavName + ": " + kwReason(errno));
    st->wavBytes += bytes;
}

void wavHeader(uint8_t h[44], uint32_t dataBytes) {
    memcpy(h, "RIFF", 4);
    // The RIFF size counts what follows its own first 8 bytes: 36 more header bytes and the data.
    wrLE32(h + 4, 36 + dataBytes);
    memcpy(h + 8, "WAVEfmt ", 8);
    wrLE32(h + 16, 16);
    wrLE16(h + 20, 1);  // PCM
    wrLE16(h + 22, 2);
    wrLE32(h + 24, kSoundRate);
    wrLE32(h + 28, kSoundRate * kBytesPerStereoFrame);
    wrLE16(h + 32, kBytesPerStereoFrame);
    wrLE16(h + 34, 16);
    memcpy(h + 36, "data", 4);
    wrLE32(h + 40, dataBytes);
}

// Cuts the sound to the length of the pictures, or pads it with silence, and
// writes the final header.
bool finishWav(ExportState *st, int frames, int framesPerSecond) {
    int rate = framesPerSecond > 0 ? framesPerSecond : 12;
    // Dividing before the multiplication by four keeps the length at whole stereo frames: 1
    // picture at 12 per second gives 22050 / 12 = 1837, times 4 = 7348 bytes. The 64-bit product
    // keeps long movies from overflowing.
    uint64_t want = uint64_t(frames) * kSoundRate / uint64_t(rate) * kBytesPerStereoFrame;
    // The WAV size fields are 32 bits wide. The cap leaves room for the 36 that wavHeader adds and
    // stays a multiple of four.
    if (want > 0xFFFFFFF0ull - 36) want = (0xFFFFFFF0ull - 36) & ~uint64_t(3);
    // ftruncate works on the descriptor, behind the stream's buffer. PCM still buffered has to
    // reach the file first, or it would be written past the cut later.
    fflush(st->wav);
    if (st->wavBytes > want) {
        if (ftruncate(fileno(st->wav), off_t(44 + want)) != 0) return false;
    } else if (st->wavBytes < want) {
        static const uint8_t zeros[4096] = {};
        // The stream still stands at the end of the PCM, so the silence is simply appended, up to
        // 4096 bytes at a time.
        uint64_t missing = want - st->wavBytes;
        while (missing) {
            size_t n = size_t(missing < sizeof zeros ? missing : sizeof zeros);
            if (fwrite(zeros, 1, n, st->wav) != n) return false;
            missing -= n;
        }
    }
    uint8_t h[44];
    wavHeader(h, uint32_t(want));
    if (fseek(st->wav, 0, SEEK_SET) != 0 || fwrite(h, 1, 44, st->wav) != 44) return false;
    // The result of fclose counts, because buffered bytes may fail to reach the disk only here.
    return fclose(st->wav) == 0;
}

void usage(FILE *out) {
    fprintf(out,
            "usage: kwint export MOVIE [--offset N] [--size WxH] [--flags N] [--bundle FILE] "
            "[--png DIR | --y4m FILE|-] [--wav FILE]\n"
            "Plays MOVIE as framemd5 does and writes what is presented (at least one of\n"
            "--png, --y4m and --wav):\n"
            "  --png DIR    every frame as DIR/frameNNNNNN.png, 8-bit with the frame's palette\n"
            "  --y4m FILE   one YUV4MPEG2 stream (4:4:4, full-range BT.601) at the movie's frame rate;\n"
            "               '-' writes to standard output\n"
            "  --wav FILE   the decoded sound, 22050 Hz 16-bit stereo, cut or padded with silence\n"
            "  --size WxH   the picture size (default: the movie's own, where its pictures reach)\n"
            "  --flags N    movie flags (bit 3 is always added: no blit is skipped)\n"
            "  --offset N   byte offset of the ANIM chunk in the file (default 0)\n"
            "%s"
            "The memory budget always holds the movie's largest frame.\n"
            "Exit status: 0 written, 1 the movie ended early on damaged data or a file could not\n"
            "be written, 2 a file that cannot be opened or is not a movie, or a usage error.\n",
            kwBundleUsage);
}

int run(int argc, char **argv) {
    tCaptureOptions options;
    const char *pngDir = nullptr, *y4mPath = nullptr, *wavPath = nullptr;
    std::vector<const char *> movies;
    tKwCommandLine line;
    line.command = "export";
    line.usage = usage;
    line.positional = &movies;
    line.maxPositional = 1;
    capture_add_options(&line.options, &options);
    line.options.push_back(kwText("--png", &pngDir));
    line.options.push_back(kwText("--y4m", &y4mPath));
    line.options.push_back(kwText("--wav", &wavPath));
    int parsed;
    if (!kwParseOptions(line, argc, argv, &parsed)) return parsed;
    if (!movies.empty()) options.path = movies[0];
    if (!options.path) {
        usage(stderr);
        return KWINT_EXIT_USAGE;
    }
    if (pngDir && y4mPath) {
        fprintf(stderr, "kwint export: --png and --y4m exclude each other\n");
        return KWINT_EXIT_USAGE;
    }
    if (!pngDir && !y4mPath && !wavPath) {
        fprintf(stderr, "kwint export: nothing to write: give --png DIR or --y4m FILE for the pictures, "
                        "--wav FILE for the sound ('kwint export --help' describes them)\n");
        return KWINT_EXIT_USAGE;
    }
    options.command = "export";
    options.ownSize = true;
    // Comes before the directory and the files are created, so a run refused here leaves no output
    // behind.
    if (int status = capture_check(&options)) return status;

    if (pngDir && mkdir(pngDir, 0777) != 0 && errno != EEXIST) {
        fprintf(stderr, "kwint export: cannot create %s: %s\n", pngDir, kwReason(errno).c_str());
        return KWINT_EXIT_FAILED;
    }
    if (pngDir) {
        // EEXIST is also reported when a plain file has that name, so the type needs a test of its
        // own.
        struct stat st;
        if (stat(pngDir, &st) != 0 || !S_ISDIR(st.st_mode)) {
            fprintf(stderr, "kwint export: cannot write into %s: %s\n", pngDir, kwReason(ENOTDIR).c_str());
            return KWINT_EXIT_FAILED;
        }
    }
    ExportState st;
    st.pngDir = pngDir;
    st.progress = isatty(2);
    if (y4mPath) {
        st.y4m = strcmp(y4mPath, "-") ? fopen(y4mPath, "wb") : stdout;
        st.y4mName = strcmp(y4mPath, "-") ? y4mPath : "standard output";
        if (!st.y4m) {
            fprintf(stderr, "kwint export: cannot create %s: %s\n", y4mPath, kwReason(errno).c_str());
            return KWINT_EXIT_FAILED;
        }
    }
    if (wavPath) {
        st.wav = fopen(wavPath, "w+b");
        st.wavName = wavPath;
        uint8_t h[44];
        // A header with length zero takes up the first 44 bytes, so that PCM lands at its final
        // offset; finishWav puts in the real length.
        wavHeader(h, 0);
        if (!st.wav || fwrite(h, 1, 44, st.wav) != 44) {
            // The reason is printed before the streams are closed, since fclose may change errno.
            fprintf(stderr, "kwint export: cannot create %s: %s\n", wavPath, kwReason(errno).c_str());
            if (st.wav) fclose(st.wav);
            if (st.y4m && st.y4m != stdout) fclose(st.y4m);
            return KWINT_EXIT_FAILED;
        }
    }

    tCaptureSink cs;
    cs.ctx = &st;
    cs.frame = onFrame;
    cs.audio = onAudio;
    tCaptureResult result;
    int status = capture_run(&options, &cs, &result);
    if (st.progress) fprintf(stderr, "\rexport: %d frames\n", result.frames);

    if (st.y4m) {
        if (!st.y4mHeaderWritten && !st.failed)  // no frame at all: a valid empty stream
            fprintf(st.y4m, "YUV4MPEG2 W%d H%d F%d:1 Ip A1:1 C444 XCOLORRANGE=FULL\n", options.width,
                    options.height, result.framesPerSecond > 0 ? result.framesPerSecond : 12);
        // Standard output is flushed and left open, a named file is closed; write errors held back
        // by buffering show up in either result.
        if ((st.y4m == stdout ? fflush(stdout) : fclose(st.y4m)) != 0)
            fail(&st, "cannot write " + st.y4mName + ": " + kwReason(errno));
    }
    if (st.wav && !finishWav(&st, result.frames, st.y4mRate ? st.y4mRate : result.framesPerSecond))
        fail(&st, "cannot write " + st.wavName + ": " + kwReason(errno));
    // A failed write outranks the status of the capture. Otherwise that status is passed on, so a
    // movie that ended early still reports it although its files were finished.
    if (st.failed) {
        fprintf(stderr, "kwint export: %s\n", st.error.c_str());
        return KWINT_EXIT_FAILED;
    }
    return status;
}

KwintCommand reg("export", "write every presented frame (PNG or Y4M) and the sound (WAV)", run);

}  // namespace
