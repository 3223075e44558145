// kwint demo: writes the built-in showcase movie.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/common/movie_writer.h"
#include "tools/common/options.h"
#include "tools/kwint_cli.h"
#include "tools/make/demo.h"

namespace {

// The carriage return moves back to the start of the line, so each call overwrites the previous
// count.
void showProgress(int done, int total) { fprintf(stderr, "\rkwint demo: frame %d/%d ", done, total); }

void usage(FILE *out) {
    fprintf(out, "usage: kwint demo OUT\n"
                 "Writes the built-in showcase movie (30 seconds of 640x480 at 15 frames a second with\n"
                 "music, palette fades and transitions, every codec-47 method and a codec-48 part).\n");
}

int run(int argc, char **argv) {
    std::vector<const char *> outs;
    tKwCommandLine line;
    line.command = "demo";
    line.usage = usage;
    line.positional = &outs;
    line.maxPositional = 1;
    line.unknownOption = line.tooMany = "usage: kwint demo OUT";
    line.usageAfterUnknown = false;
    int status;
    if (!kwParseOptions(line, argc, argv, &status)) return status;
    if (outs.empty() || !strcmp(outs[0], "-")) {  // the movie goes to a file, never to stdout
        fprintf(stderr, "usage: kwint demo OUT\n");
        return KWINT_EXIT_USAGE;
    }
    const char *out = outs[0];
    std::vector<uint8_t> movie;
    tDemoSummary summary;
    std::string error;
    // Progress is drawn only when stderr is a terminal, so a redirected log does not fill up with
    // carriage returns.
    bool tty = isatty(2);
    if (!kwMakeDemo(&movie, &summary, &error, tty ? showProgress : nullptr)) {
        fprintf(stderr, "kwint demo: %s\n", error.c_str());
        return KWINT_EXIT_FAILED;
    }
    // The progress line has no newline of its own; this ends it before anything else is printed.
    if (tty) fputc('\n', stderr);
    if (!kwReplaceFile(out, movie, false, &error)) {
        fprintf(stderr, "kwint demo: %s\n", error.c_str());
        return KWINT_EXIT_FAILED;
    }
    // The raw size counts one byte per pixel, 307200 a frame, so 450 frames would make 138240000
    // bytes. The cast comes first so that the whole product is computed as size_t, matching the
    // format.
    printf("%s: %d frames, %zu bytes (raw frames: %zu bytes); codec 47: %s; codec 48: %d frames; "
           "sound %.1f dB SNR\n",
           out, summary.frames, summary.bytes, size_t(640) * 480 * summary.frames, summary.methods.c_str(),
           summary.frames48, summary.soundSnrDb);
    return KWINT_EXIT_OK;
}

// The static object ties the command name to `run`, which nothing else here calls.
KwintCommand reg("demo", "write the built-in showcase movie", run);

}  // namespace
