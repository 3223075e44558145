// kwint view: a picture viewer on the std display layer. Pictures load
// through stdLoadImage (BM, BMP, PCX, GIF, LBM, PIC, PNG) and show centred
// on a mode of the window device, or of a full-screen driver device with
// --fullscreen: a palettised picture on an 8-bit mode, where it fades in and
// out through the palette effects, a true-colour one on a 16-bit mode.
// Up/Down step through the gamma levels.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "port/clock.h"
#include "port/input.h"
#include "port/page.h"
#include "port/port.h"
#include "port/surface.h"
#include "port/window.h"
#include "std/General/std.h"
#include "std/General/stdBitmap.h"
#include "std/General/stdImage.h"
#include "std/General/stdPalEffects.h"
#include "std/System/stdDisplay.h"
#include "std/System/stdWin95.h"
#include "tools/common/libraries.h"
#include "tools/common/options.h"
#include "tools/common/stdfiles.h"
#include "tools/kwint_cli.h"

namespace {

void usage(FILE *out) {
    fprintf(out,
            "usage: kwint view IMAGE... [--fullscreen] [--size WxH] [--fade-ms N] [--slideshow MS]\n"
            "                  [--headless] [--dump DIR] [--verbose] [--bundle FILE]\n"
            "Shows pictures (BM, BMP, PCX, GIF, LBM, PIC, PNG, by their extension) on the\n"
            "std display layer, centred and cut to the mode when larger. A palettised\n"
            "picture shows on an 8-bit mode and fades in and out; a true-colour one shows\n"
            "on a 16-bit mode. A picture that cannot be loaded is skipped.\n"
            "  --fullscreen    full screen through a display driver (default: a window)\n"
            "  --size WxH      the mode and window size asked for (default 640x480); the\n"
            "                  closest mode the device lists is used\n"
            "  --fade-ms N     length of a fade in milliseconds, 0 for none (default 250)\n"
            "  --slideshow MS  show each picture (each frame of a multi-frame BM) MS\n"
            "                  milliseconds, then the next; end after the last\n"
            "  --headless      no window (a slide show without pauses unless --slideshow)\n"
            "  --dump DIR      write every picture presented as DIR/frame-NNNNN.ppm\n"
            "  --verbose       also show what the display layer says\n"
            "%s"
            "keys: Right, Space or Page Down next picture; Left, Backspace or Page Up the\n"
            "      previous one; F next frame of a multi-frame BM; Up/Down gamma brighter/\n"
            "      darker; Escape or Q quit\n"
            "Exit status: 0 shown, 1 no picture could be shown, 2 a usage error.\n",
            kwBundleUsage);
}

constexpr int kFadeSteps = 12;
constexpr uint32_t kRepresentMs = 200;  // a window shown again while idle (it may have been uncovered)

// The gamma levels Up and Down step through: level 0 is no correction,
// each further level brightens (an exponent below 1).
constexpr double kGammaValues[] = {1.0 / 1.2, 1.0 / 1.4, 1.0 / 1.6, 1.0 / 1.8, 1.0 / 2.0};
constexpr int kGammaLevels = int(sizeof kGammaValues / sizeof kGammaValues[0]);

struct tViewOptions {
    std::vector<const char *> files;
    std::vector<const char *> bundles;
    int width = 640, height = 480;
    int64_t fadeMs = 250;
    int64_t slideshow = -1;
    bool fullscreen = false, headless = false, verbose = false;
    std::string dump;
};

bool takeSize(const tKwOption *option, const char *value) {
    int w = 0, h = 0;
    char tail = 0;
    if (sscanf(value, "%dx%d%c", &w, &h, &tail) != 2 || w < 1 || h < 1 || w > 4096 || h > 4096) return false;
    auto *o = static_cast<tViewOptions *>(option->target);
    o->width = w;
    o->height = h;
    return true;
}

struct tPicture {
    const char *path;
    tBitmap *bitmap = nullptr;
    bool failed = false;  // could not be loaded or shown: skipped from then on
};

// ---- presented pictures to files -------------------------------------------------

std::string dumpDir;
unsigned dumped = 0;

void writePpm(const std::vector<uint8_t> &rgb, int width, int height) {
    char name[32];
    snprintf(name, sizeof name, "/frame-%05u.ppm", dumped++);
    FILE *f = fopen((dumpDir + name).c_str(), "wb");
    if (!f) return;
    fprintf(f, "P6\n%d %d\n255\n", width, height);
    fwrite(rgb.data(), 1, rgb.size(), f);
    fclose(f);
}

// A component of a packed pixel, widened to 8 bits.
uint8_t component(uint32_t value, uint32_t mask) {
    if (!mask) return 0;
    int shift = 0, bits = 0;
    while (!((mask >> shift) & 1)) shift++;
    while ((mask >> (shift + bits)) & 1) bits++;
    const uint32_t c = (value & mask) >> shift;
    return bits >= 8 ? uint8_t(c >> (bits - 8)) : uint8_t((c * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1));
}

void dumpSurface(const uint8_t *pixels, int width, int height, int pitch, const portPixelFormat *format,
                 const uint8_t rgb[768], uint32_t, void *) {
    std::vector<uint8_t> out(size_t(width) * size_t(height) * 3);
    const int bytes = int(format->rgbBitCount / 8);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const uint8_t *p = pixels + size_t(y) * size_t(pitch) + size_t(x) * size_t(bytes);
            uint8_t *o = &out[(size_t(y) * size_t(width) + size_t(x)) * 3];
            if (bytes == 1) {
                memcpy(o, rgb + p[0] * 3, 3);
                continue;
            }
            uint32_t v = 0;
            for (int b = 0; b < bytes; b++) v |= uint32_t(p[b]) << (8 * b);
            o[0] = component(v, format->redMask);
            o[1] = component(v, format->greenMask);
            o[2] = component(v, format->blueMask);
        }
    writePpm(out, width, height);
}

void dumpPage(const uint8_t *pixels, int width, int height, int pitch, const uint8_t rgb[768], uint32_t, void *) {
    std::vector<uint8_t> out(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const uint8_t index = pixels[size_t(y) * size_t(pitch) + size_t(x)];
            memcpy(&out[(size_t(y) * size_t(width) + size_t(x)) * 3], rgb + index * 3, 3);
        }
    writePpm(out, width, height);
}

// ---- the viewer ---------------------------------------------------------------

struct tViewer {
    tViewOptions opt;
    std::vector<tPicture> pictures;
    int current = -1;  // the picture shown, -1 before the first
    int frame = 0;
    bool palettised = false;  // the picture shown is on an 8-bit mode with its palette faded in
    int fade = -1;            // the palette-effect request of the fades
    uint8_t basePalette[768] = {};
    tVBuffer *canvas = nullptr;  // the picture composed at the mode's size, copied to the page at once
    int canvasMode = -1;
};

// The palette function of the effects: the palette at the current gamma level.
int showGammaPalette(const uint8_t *pPalette) {
    uint8_t corrected[768];
    stdDisplay_GammaCorrect(corrected, pPalette, 256, stdDisplay_GetGammaLevel());
    return stdDisplay_SetPalette(corrected);
}

// The base palette shown at brightness `level` (0 black, 1 as it is).
void showFaded(tViewer &v, float level) {
    stdPalEffects_SetFade(v.fade, level);
    stdPalEffects_RefreshPalette();
    stdPalEffects_UpdatePalette(v.basePalette);
}

void fadeTo(tViewer &v, bool in) {
    const uint32_t step = uint32_t(v.opt.fadeMs / kFadeSteps);
    for (int i = 1; i <= kFadeSteps; i++) {
        const float f = float(i) / kFadeSteps;
        showFaded(v, in ? f : 1.0f - f);
        if (i < kFadeSteps) portClock_Sleep(step);
    }
}

// The drawing page shown: the window device copies its picture to the
// window; a driver device shows its (unpaged) front page as it changes, and
// again after a lock.
void present() {
    if (!stdDisplay_bModeSet) return;
    if (stdDisplay_IsDDrawDevice()) {
        if (stdDisplay_VBufferLock(&stdDisplay_frontBuffer)) stdDisplay_VBufferUnlock(&stdDisplay_frontBuffer);
    } else {
        stdDisplay_Update();
    }
}

// The open device's mode for a picture: 8-bit palettised, or 16-bit RGB
// (5-6-5 before 5-5-5). The size asked for when listed, else the smallest
// that holds it, else the largest; -1 when the device lists no such mode.
int chooseMode(bool palettised, int width, int height) {
    int best = -1;
    long bestKey = 0;
    for (int i = 0; i < stdDisplay_numVideoModes; i++) {
        const tVideoMode &m = stdDisplay_aVideoModes[i];
        const tColorInfo &c = m.rasterInfo.colorInfo;
        if (m.bModeX) continue;
        if (palettised ? (c.colorMode != STDCOLOR_PAL || c.bpp != 8) : (c.colorMode != STDCOLOR_RGB || c.bpp != 16))
            continue;
        const long w = m.rasterInfo.width, h = m.rasterInfo.height;
        // Lower keys are better: exact, then holding it (smaller first), then larger ones first.
        long key;
        if (w == width && h == height)
            key = 0;
        else if (w >= width && h >= height)
            key = 1 + w * h;
        else
            key = (1L << 40) - w * h;
        key = key * 2 + (c.greenBPP == 6 || palettised ? 0 : 1);
        if (best < 0 || key < bestKey) {
            best = i;
            bestKey = key;
        }
    }
    return best;
}

// The picture's palette entry closest to black, for the border round a
// picture smaller than the mode.
int darkestEntry(const uint8_t *palette) {
    int best = 0, bestSum = 1 << 30;
    for (int i = 0; i < 256; i++) {
        const int sum = palette[i * 3] + palette[i * 3 + 1] + palette[i * 3 + 2];
        if (sum < bestSum) best = i, bestSum = sum;
    }
    return best;
}

// A true-colour frame (16, 24 or 32 bits) in the 16-bit format of the mode,
// each component through the current gamma level: a new raw buffer, or null.
tVBuffer *toModeFormat(const tVBuffer *frame, const tColorInfo &to) {
    const tRasterInfo &r = frame->rasterInfo;
    const tColorInfo &from = r.colorInfo;
    const int bytes = from.bpp / 8;
    if (from.colorMode != STDCOLOR_RGB || (bytes != 2 && bytes != 3 && bytes != 4) || !frame->pPixels) return nullptr;
    uint8_t ramp[768], gamma[768];
    for (int i = 0; i < 256; i++) ramp[i * 3] = ramp[i * 3 + 1] = ramp[i * 3 + 2] = uint8_t(i);
    stdDisplay_GammaCorrect(gamma, ramp, 256, stdDisplay_GetGammaLevel());
    tRasterInfo out{};
    out.width = r.width;
    out.height = r.height;
    out.colorInfo = to;
    tVBuffer *b = stdDisplay_VBufferNew(&out, 0, 0, nullptr);
    if (!b) return nullptr;
    const int widths[3] = {from.redBPP, from.greenBPP, from.blueBPP};
    const int shifts[3] = {from.redPosShift, from.greenPosShift, from.bluePosShift};
    const int toWidths[3] = {to.redBPP, to.greenBPP, to.blueBPP};
    const int toShifts[3] = {to.redPosShift, to.greenPosShift, to.bluePosShift};
    uint32_t masks[3];
    for (int c = 0; c < 3; c++)
        masks[c] = (widths[c] > 0 && widths[c] <= 8 && shifts[c] >= 0 && shifts[c] + widths[c] <= from.bpp)
                       ? ((1u << widths[c]) - 1) << shifts[c]
                       : 0;
    for (int y = 0; y < r.height; y++) {
        const uint8_t *s = frame->pPixels + size_t(y) * size_t(r.pitch);
        uint8_t *d = b->pPixels + size_t(y) * size_t(b->rasterInfo.pitch);
        for (int x = 0; x < r.width; x++, s += bytes) {
            uint32_t v = 0;
            for (int k = 0; k < bytes; k++) v |= uint32_t(s[k]) << (8 * k);
            uint32_t o = 0;
            for (int c = 0; c < 3; c++) {
                const uint8_t g = gamma[component(v, masks[c]) * 3];
                o |= (uint32_t(g) >> (8 - toWidths[c])) << toShifts[c];
            }
            d[x * 2] = uint8_t(o);
            d[x * 2 + 1] = uint8_t(o >> 8);
        }
    }
    return b;
}

// Composes the frame centred on the canvas (cut to it when larger) and puts
// it on the drawing page. False when the frame cannot be shown.
bool drawFrame(tViewer &v, const tVBuffer *frame) {
    if (!stdDisplay_bModeSet || !stdDisplay_pCurVideoMode) return false;
    const tVideoMode &mode = *stdDisplay_pCurVideoMode;
    if (v.canvasMode != stdDisplay_curVideoMode) {
        if (v.canvas) stdDisplay_VBufferFree(v.canvas);
        v.canvas = stdDisplay_VBufferNew(&mode.rasterInfo, 0, 0, nullptr);
        v.canvasMode = v.canvas ? stdDisplay_curVideoMode : -1;
        if (!v.canvas) return false;
    }
    tVBuffer *source = const_cast<tVBuffer *>(frame);
    tVBuffer *converted = nullptr;
    if (!v.palettised) {
        converted = toModeFormat(frame, mode.rasterInfo.colorInfo);
        if (!converted) return false;
        source = converted;
    }
    stdDisplay_VBufferFill(v.canvas, v.palettised ? uint32_t(darkestEntry(v.basePalette)) : 0u, nullptr);
    const int mw = mode.rasterInfo.width, mh = mode.rasterInfo.height;
    const int fw = frame->rasterInfo.width, fh = frame->rasterInfo.height;
    tRect from{fw > mw ? (fw - mw) / 2 : 0, fh > mh ? (fh - mh) / 2 : 0, fw > mw ? mw : fw, fh > mh ? mh : fh};
    const int dx = fw > mw ? 0 : (mw - fw) / 2, dy = fh > mh ? 0 : (mh - fh) / 2;
    bool ok = from.width > 0 && from.height > 0 &&
              stdDisplay_VBufferCopy(v.canvas, source, dx, dy, &from, 0) == 1 &&
              stdDisplay_VBufferCopy(&stdDisplay_frontBuffer, v.canvas, 0, 0, nullptr, 0) == 1;
    if (converted) stdDisplay_VBufferFree(converted);
    if (ok) present();
    return ok;
}

void setTitle(tViewer &v) {
    if (!portWindow_Main() || v.current < 0) return;
    const tPicture &p = v.pictures[size_t(v.current)];
    const char *slash = strrchr(p.path, '/');
    std::string t = std::string("kwint view - ") + (slash ? slash + 1 : p.path) + " (" +
                    std::to_string(v.current + 1) + "/" + std::to_string(v.pictures.size()) + ")";
    if (p.bitmap && p.bitmap->numFrames > 1)
        t += " frame " + std::to_string(v.frame + 1) + "/" + std::to_string(p.bitmap->numFrames);
    if (stdDisplay_GetGammaLevel() > 0) t += " gamma " + std::to_string(stdDisplay_GetGammaLevel());
    portWindow_SetTitle(portWindow_Main(), t.c_str());
}

// Loads the picture when it is not yet; false (and marked failed, after a
// message) when it cannot be.
bool load(tPicture &p) {
    if (p.failed) return false;
    if (p.bitmap) return true;
    p.bitmap = stdLoadImage(p.path, 0, 0);
    const char *why = nullptr;
    if (!p.bitmap) {
        why = "cannot be loaded";
    } else if (p.bitmap->numFrames == 0 || !p.bitmap->apFrames) {
        why = "holds no picture";
    } else {
        for (uint32_t i = 0; i < p.bitmap->numFrames && !why; i++) {
            const tVBuffer *f = p.bitmap->apFrames[i];
            if (!f || !f->pPixels || f->rasterInfo.width < 1 || f->rasterInfo.height < 1) why = "a frame is missing";
        }
        const tColorInfo &c = p.bitmap->colorInfo;
        if (!why && !(c.colorMode == STDCOLOR_PAL ? c.bpp == 8 : (c.bpp == 16 || c.bpp == 24 || c.bpp == 32)))
            why = "its pixel format cannot be shown";
    }
    if (!why) return true;
    kwToolPrint("%s: %s, skipped", p.path, why);
    if (p.bitmap) stdBitmap_Free(p.bitmap);
    p.bitmap = nullptr;
    p.failed = true;
    return false;
}

// Shows frame `frame` of picture `index`; a new picture fades in (and the
// one before fades out) when palettised. False when it cannot be shown.
bool show(tViewer &v, int index, int frame) {
    tPicture &p = v.pictures[size_t(index)];
    if (!load(p)) return false;
    const bool newPicture = index != v.current;
    const tBitmap &bm = *p.bitmap;
    const bool palettised = bm.colorInfo.colorMode == STDCOLOR_PAL;
    const bool fading = palettised && v.opt.fadeMs > 0;
    const int mode = chooseMode(palettised, v.opt.width, v.opt.height);
    if (mode < 0) {
        kwToolPrint("%s: the display device has no %s mode, skipped", p.path, palettised ? "8-bit" : "16-bit");
        p.failed = true;
        return false;
    }
    if (newPicture && v.palettised && v.opt.fadeMs > 0) fadeTo(v, false);
    if (palettised) {
        if (bm.pPalette) {
            memcpy(v.basePalette, bm.pPalette, 768);
        } else {
            for (int i = 0; i < 768; i++) v.basePalette[i] = uint8_t(i / 3);  // grey levels
        }
    }
    static const uint8_t black[768] = {};
    if (!stdDisplay_bModeSet || mode != stdDisplay_curVideoMode) {
        if (!stdDisplay_SetMode(mode, palettised && !fading ? v.basePalette : black, 0)) {
            kwToolPrint("%s: the display mode could not be set, skipped", p.path);
            p.failed = true;
            return false;
        }
    }
    v.palettised = palettised;
    if (palettised) {
        // The master palette is what the gamma levels correct.
        stdDisplay_SetMasterPalette(v.basePalette);
        if (newPicture) showFaded(v, fading ? 0.0f : 1.0f);
    }
    if (!drawFrame(v, bm.apFrames[frame])) {
        kwToolPrint("%s: frame %d could not be drawn, skipped", p.path, frame);
        p.failed = true;
        return false;
    }
    // Only the picture shown is kept; one shown again is loaded again.
    if (newPicture && v.current >= 0) {
        tPicture &old = v.pictures[size_t(v.current)];
        if (old.bitmap) stdBitmap_Free(old.bitmap);
        old.bitmap = nullptr;
    }
    v.current = index;
    v.frame = frame;
    if (newPicture && fading) fadeTo(v, true);
    setTitle(v);
    return true;
}

// The next picture that can be shown from `from` in steps of `dir` (+1 or
// -1), wrapping round when `wrap`; false when none can.
bool showNext(tViewer &v, int from, int dir, bool wrap) {
    const int n = int(v.pictures.size());
    for (int k = 1; k <= n; k++) {
        int i = from + dir * k;
        if (!wrap && (i < 0 || i >= n)) return false;
        i = ((i % n) + n) % n;
        if (i == v.current && v.current >= 0) return true;  // the only one left
        if (show(v, i, 0)) return true;
    }
    return false;
}

void changeGamma(tViewer &v, int step) {
    const int level = stdDisplay_GetGammaLevel() + step;
    if (level < 0 || level > kGammaLevels) return;
    stdDisplay_SetGammaLevel(level);  // shows the corrected palette on an 8-bit mode
    if (!v.palettised && v.current >= 0)
        drawFrame(v, v.pictures[size_t(v.current)].bitmap->apFrames[v.frame]);
    setTitle(v);
}

// The keys until Escape, Q or the window's close; a slide show moves on by
// itself and ends after the last picture.
void loop(tViewer &v) {
    const bool slideshow = v.opt.slideshow >= 0;
    uint32_t shownAt = portClock_Ms();
    for (;;) {
        uint32_t wait = kRepresentMs;
        if (slideshow) {
            const uint32_t passed = portClock_Ms() - shownAt;
            if (passed >= uint32_t(v.opt.slideshow)) {
                const tBitmap &bm = *v.pictures[size_t(v.current)].bitmap;
                if (!(v.frame + 1 < int(bm.numFrames) && show(v, v.current, v.frame + 1)) &&
                    !showNext(v, v.current, 1, false))
                    return;
                shownAt = portClock_Ms();
                continue;
            }
            wait = std::min<uint32_t>(wait, uint32_t(v.opt.slideshow) - passed);
        }
        portMessage m;
        if (!portWindow_WaitMessage(&m, wait)) {
            // Shown again while idle: a window may have been covered or
            // not yet on the screen when it was first drawn.
            if (!slideshow && dumpDir.empty()) present();
            continue;
        }
        if (m.kind == PORT_MSG_CLOSE || m.kind == PORT_MSG_QUIT) return;
        if (m.kind == PORT_MSG_ACTIVATE && m.active && dumpDir.empty()) present();
        if (m.kind != PORT_MSG_KEYDOWN) continue;
        switch (m.key) {
        case PORT_KEY_ESCAPE:
        case PORT_KEY_Q: return;
        case PORT_KEY_RIGHT:
        case PORT_KEY_SPACE:
        case PORT_KEY_NEXT: showNext(v, v.current, 1, !slideshow); break;
        case PORT_KEY_LEFT:
        case PORT_KEY_BACKSPACE:
        case PORT_KEY_PRIOR: showNext(v, v.current, -1, true); break;
        case PORT_KEY_F: {
            const tBitmap &bm = *v.pictures[size_t(v.current)].bitmap;
            if (bm.numFrames > 1) show(v, v.current, (v.frame + 1) % int(bm.numFrames));
            break;
        }
        case PORT_KEY_UP: changeGamma(v, 1); break;
        case PORT_KEY_DOWN: changeGamma(v, -1); break;
        default: break;
        }
        shownAt = portClock_Ms();
    }
}

bool parse(int argc, char **argv, tViewOptions *o, int *status) {
    tKwCommandLine line;
    line.command = "view";
    line.usage = usage;
    line.positional = &o->files;
    line.missingValue = line.badValue = "kwint {cmd}: bad or missing value for {name}";
    line.usageAfterBad = true;
    line.options = {
        kwFlag("--fullscreen", &o->fullscreen),
        kwCustom("--size", true, o, takeSize),
        kwInt("--fade-ms", &o->fadeMs, 0, 10000),
        kwInt("--slideshow", &o->slideshow, 0, 3600000),
        kwFlag("--headless", &o->headless),
        kwText("--dump", &o->dump),
        kwFlag("--verbose", &o->verbose),
        kwBundleOption(&o->bundles),
    };
    if (!kwParseOptions(line, argc, argv, status)) return false;
    if (o->files.empty()) {
        usage(stderr);
        *status = KWINT_EXIT_USAGE;
        return false;
    }
    return true;
}

int run(int argc, char **argv) {
    tViewer v;
    int status = 0;
    if (!parse(argc, argv, &v.opt, &status)) return status;
    kwToolMessages("view", v.opt.verbose);
    if (kwLoadBundles("view", v.opt.bundles)) return KWINT_EXIT_USAGE;
    kwStdStart();
    // The display layer's progress notes, with --verbose, as its errors are.
    if (v.opt.verbose && std_pHS) std_pHS->statusPrint = std_pHS->errorPrint;
    if (!v.opt.dump.empty()) {
        struct stat st;
        if (stat(v.opt.dump.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            fprintf(stderr, "kwint view: --dump %s: not a directory\n", v.opt.dump.c_str());
            return KWINT_EXIT_USAGE;
        }
        dumpDir = v.opt.dump;
        portSurface_SetCaptureHook(dumpSurface, nullptr);
        portPage_SetCaptureHook(dumpPage, nullptr);
    }
    for (const char *f : v.opt.files) v.pictures.push_back(tPicture{f});

    port_Init(v.opt.headless);
    if (port_IsHeadless() && v.opt.slideshow < 0) v.opt.slideshow = 0;  // no keys to wait for
    portWindow *window = nullptr;
    {
        tKwQuietStderr quiet(v.opt.verbose);
        window = portWindow_Create("kwint view", v.opt.width, v.opt.height, false);
    }
    if (!window) {
        fprintf(stderr, "kwint view: no display to show pictures on (--headless runs without one)\n");
        port_Shutdown();
        return KWINT_EXIT_FAILED;
    }
    stdWin95_SetWindowHandle(window);
    stdDisplay_ConfigureGammaLevels(kGammaLevels, kGammaValues);
    stdPalEffects_Open(showGammaPalette);
    v.fade = stdPalEffects_NewRequest(1);

    int result = KWINT_EXIT_FAILED;
    const tVideoDevice want{v.opt.fullscreen ? STDDISPLAY_DEVICE_DDRAW : STDDISPLAY_DEVICE_DIB, 0, 0, 1,
                            v.opt.fullscreen ? 1 : 0};
    stdDisplay_Startup();
    const int device = stdDisplay_FindClosestDevice(&want);
    if (v.opt.fullscreen && stdDisplay_aDisplayDevices[device].videoDevice.deviceType != STDDISPLAY_DEVICE_DDRAW) {
        fprintf(stderr, "kwint view: no full-screen display driver\n");
    } else if (!stdDisplay_Open(device)) {
        fprintf(stderr, "kwint view: the display device could not be opened\n");
    } else if (!showNext(v, -1, 1, false)) {
        fprintf(stderr, "kwint view: no picture could be shown\n");
    } else {
        result = KWINT_EXIT_OK;
        loop(v);
        if (v.palettised && v.opt.fadeMs > 0) fadeTo(v, false);
    }
    stdPalEffects_FreeRequest(v.fade);
    stdPalEffects_Close();
    if (v.canvas) stdDisplay_VBufferFree(v.canvas);
    stdDisplay_CriticalExit();
    stdDisplay_ConfigureGammaLevels(0, nullptr);
    for (tPicture &p : v.pictures)
        if (p.bitmap) stdBitmap_Free(p.bitmap);
    portSurface_SetCaptureHook(nullptr, nullptr);
    portPage_SetCaptureHook(nullptr, nullptr);
    stdWin95_SetWindowHandle(nullptr);
    portWindow_Destroy(window);
    port_Shutdown();
    return result;
}

const KwintCommand command("view", "shows pictures on the std display layer, with fades and gamma", run);

}  // namespace
