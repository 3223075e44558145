// The screen tests of the SDL back end under Xvfb: the test side starts a
// shower program on a virtual screen, takes a screenshot once the shower
// says its picture is up and reads it back; the shower side presents its
// picture again and again until closed or killed.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "port/clock.h"
#include "port/window.h"

namespace xvfbscreen {

// ---- test side ------------------------------------------------------------------

// Runs a shell command; `out` gets what it printed (standard output and
// error). The command's status as pclose gives it.
inline int run(const std::string &command, std::string *out) {
    out->clear();
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
    return pclose(p);
}

// Reads a binary PPM with 8-bit samples (as ImageMagick's convert writes it).
inline bool readPpm(const std::string &path, int *w, int *h, std::vector<uint8_t> *pixels) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    int maxval = 0;
    bool ok = fscanf(f, "P6 %d %d %d", w, h, &maxval) == 3 && maxval == 255 && fgetc(f) != EOF && *w > 0 &&
              *h > 0 && *w <= 8192 && *h <= 8192;
    if (ok) {
        pixels->resize(size_t(*w) * size_t(*h) * 3);
        ok = fread(pixels->data(), 1, pixels->size(), f) == pixels->size();
    }
    fclose(f);
    return ok;
}

// The script run inside xvfb-run: starts `shower` (a command line whose
// output goes to `log`), waits up to 30 seconds for it to create `flag`,
// takes a screenshot of the whole screen into `png` and stops the shower.
// The display libraries keep memory to the end; only the shower skips the
// leak check.
inline std::string showerScript(const std::string &shower, const std::string &flag, const std::string &png,
                                const std::string &log) {
    return "env -u SDL_VIDEODRIVER ASAN_OPTIONS=detect_leaks=0 " + shower + " >" + log +
           " 2>&1 & pid=$!; i=0; while [ $i -lt 300 ] && [ ! -e " + flag +
           " ]; do sleep 0.1; i=$((i+1)); done; sleep 0.5; import -window root " + png +
           "; kill $pid; wait $pid; true";
}

// ---- shower side ----------------------------------------------------------------

// Presents with `present` every 50 ms until the window is closed (SDL turns
// the kill of the test into a close) or for at most 30 seconds; writes
// "shown" into the file `flag` once the picture has been up for a while.
template <typename Present>
void showUntilClosed(const char *flag, Present present) {
    bool closed = false;
    for (int i = 0; i < 600 && !closed; i++) {
        portMessage m;
        while (portWindow_PeekMessage(&m, true))
            if (m.kind == PORT_MSG_CLOSE || m.kind == PORT_MSG_QUIT) closed = true;
        // Present again: the window may have changed size meanwhile.
        present();
        if (i == 10) {
            FILE *f = fopen(flag, "w");
            if (f) {
                fputs("shown\n", f);
                fclose(f);
            }
        }
        portClock_Sleep(50);
    }
}

}  // namespace xvfbscreen
