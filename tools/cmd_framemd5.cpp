// kwint framemd5: plays a movie deterministically and prints one checksum
// line per presented frame and one for the decoded sound.
#include <cstdio>
#include <vector>

#include "tools/common/capture.h"
#include "tools/common/checksum.h"
#include "tools/common/stdfiles.h"
#include "tools/kwint_cli.h"

namespace {

// Prints a fingerprint of one playback. run writes the heading, then capture_run calls onFrame,
// which prints its line at once, and onAudio, which folds the PCM into the one running MD5 held
// here. That digest has to be initialised before the capture starts and is turned into text after
// it ends, for the closing audio line.
struct Md5Sink {
    tMd5 audio;
};

void onFrame(void *, const tCaptureFrame *f) {
    char pixels[33], palette[33];
    // Hashes the palette indices, not the colours they stand for. The palette has its own digest,
    // so a change of colours alone shows up in the second field and leaves the first as it was.
    md5_of(f->pixels, size_t(f->width) * size_t(f->height), pixels);
    md5_of(f->palette, 768, palette);
    printf("frame %d %s %s %d\n", f->index, pixels, palette, f->textId);
}

void onAudio(void *ctx, const uint8_t *pcm, size_t bytes) {
    // MD5 works incrementally, so the result does not depend on how the capture splits the sound
    // into calls.
    md5_update(&static_cast<Md5Sink *>(ctx)->audio, pcm, bytes);
}

void usage(FILE *out) {
    fprintf(out,
            "usage: kwint framemd5 [--size WxH] [--flags N] [--offset N] [--bundle FILE] MOVIE\n"
            "Plays MOVIE through the player API on a virtual clock and prints\n"
            "  #kwint-framemd5 1\n"
            "  #size WxH\n"
            "  frame <n> <pixels-md5> <palette-md5> <text-id>   (one per presented frame)\n"
            "  audio <bytes> <pcm-md5>                          (the decoded 16-bit stereo sound)\n"
            "  --size WxH   output buffer size (default 640x480, the player's; the memory budget\n"
            "               is the player's 1,000,000 bytes or W x H + 729,088 when more)\n"
            "  --flags N    movie flags (bit 3 is always added: no blit is skipped)\n"
            "  --offset N   byte offset of the ANIM chunk in the file (default 0)\n"
            "%s"
            "Pictures beyond the buffer, or a frame larger than the budget lets the player\n"
            "read, are noted on stderr with the --size that would do.\n"
            "Exit status: 0 played to its end, 1 ended early on damaged data, 2 a file that\n"
            "cannot be opened or is not a movie, or a usage error.\n",
            kwBundleUsage);
}

int run(int argc, char **argv) {
    tCaptureOptions options;
    std::vector<const char *> movies;
    tKwCommandLine line;
    line.command = "framemd5";
    line.usage = usage;
    line.positional = &movies;
    line.maxPositional = 1;
    capture_add_options(&line.options, &options);
    int status;
    if (!kwParseOptions(line, argc, argv, &status)) return status;
    if (movies.empty()) {
        usage(stderr);
        return KWINT_EXIT_USAGE;
    }
    options.path = movies[0];
    // A refused file (exit 2) prints nothing on stdout.
    if ((status = capture_check(&options)) != 0) return status;
    Md5Sink sink;
    md5_init(&sink.audio);
    tCaptureSink cs;
    cs.ctx = &sink;
    cs.frame = onFrame;
    cs.audio = onAudio;
    printf("#kwint-framemd5 1\n#size %dx%d\n", options.width, options.height);
    tCaptureResult result;
    status = capture_run(&options, &cs, &result);
    // Status 2 ends without an audio line. A movie that ended early with status 1 still gets one,
    // covering the sound decoded up to that point.
    if (status == 2) return status;
    char audio[33];
    // Finishes the digest, so it has to come after the last onAudio call.
    md5_hex(&sink.audio, audio);
    printf("audio %llu %s\n", (unsigned long long)result.audioBytes, audio);
    fflush(stdout);
    return status;
}

KwintCommand reg("framemd5", "print a checksum of every presented frame and of the sound", run);

}  // namespace
