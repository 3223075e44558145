// kwint make: makes a movie from PNG pictures and a sound file.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kwint/container.h"
#include "tools/common/movie_writer.h"
#include "tools/kwint_cli.h"
#include "tools/make/images.h"
#include "tools/make/mux.h"
#include "tools/make/sound_in.h"
#include "tools/make/video_enc.h"

namespace {

const char kUsage[] =
    "usage: kwint make -o OUT [options] FRAMES...\n"
    "Makes a Kwint movie from PNG pictures (files, or directories read in name order)\n"
    "and an optional sound file.\n\n"
    "  -o OUT             the movie file to write\n"
    "  --sound FILE       sound track (any format libsndfile reads; resampled to 22050 Hz stereo)\n"
    "  --codec 47|48      picture codec (default 47)\n"
    "  --fps N            frames per second (default 15)\n"
    "  --lossless         decode exactly to the (palettised) pictures (default)\n"
    "  --quality N        lossy: 0 (smallest) .. 100 (best)\n"
    "  --scene-palettes   true-colour input: a new palette at each scene change\n"
    "  --dither           true-colour input: dither when reducing to 256 colours\n"
    "  --offset-exe EXE   write EXE padded to 1 MiB with the movie behind it\n"
    "  --key-interval N   a key frame at least every N frames (default 60; 0 = scene changes only)\n";

struct Options {
    std::string out, sound, offsetExe;
    int codec = 47;
    int fps = 15;
    int quality = 100;
    bool lossyAsked = false;
    bool scenePalettes = false;
    bool dither = false;
    int keyInterval = 60;
    std::vector<std::string> frames;
};

bool endsWithPng(const std::string &s) {
    if (s.size() < 4) return false;
    std::string e = s.substr(s.size() - 4);
    for (auto &c : e) c = char(tolower(c));
    return e == ".png";
}

// Files named on the command line, directories expanded to their PNG files in name order.
bool collectFrames(const std::vector<std::string> &args, std::vector<std::string> *out, std::string *error) {
    for (const auto &a : args) {
        struct stat st;
        if (stat(a.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            DIR *d = opendir(a.c_str());
            if (!d) {
                *error = a + ": cannot read directory";
                return false;
            }
            std::vector<std::string> names;
            while (dirent *e = readdir(d))
                if (endsWithPng(e->d_name)) names.push_back(a + "/" + e->d_name);
            closedir(d);
            std::sort(names.begin(), names.end());
            out->insert(out->end(), names.begin(), names.end());
        } else {
            out->push_back(a);
        }
    }
    if (out->empty()) {
        *error = "no pictures given";
        return false;
    }
    return true;
}

int parseInt(const char *s, int lo, int hi, const char *what) {
    char *end = nullptr;
    long v = strtol(s, &end, 10);
    if (!*s || *end || v < lo || v > hi) {
        fprintf(stderr, "kwint make: %s must be a number from %d to %d\n", what, lo, hi);
        return -1;
    }
    return int(v);
}

// Pads a picture to multiples of 8 by repeating its last column and row.
void padPicture(const uint8_t *src, int w, int h, int bpp, int pw, int ph, std::vector<uint8_t> *out) {
    out->assign(size_t(pw) * ph * bpp, 0);
    for (int y = 0; y < ph; y++) {
        int sy = std::min(y, h - 1);
        for (int x = 0; x < pw; x++) {
            int sx = std::min(x, w - 1);
            memcpy(&(*out)[(size_t(y) * pw + x) * bpp], &src[(size_t(sy) * w + sx) * bpp], size_t(bpp));
        }
    }
}

// A rough measure of how different two pictures look: the mean absolute
// difference of their 16 x 16 averaged colours, 0..255.
double sceneDistance(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    if (a.size() != b.size() || a.empty()) return 255;
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); i += 4 * 97) {
        for (int c = 0; c < 3; c++) sum += std::abs(int(a[i + c]) - int(b[i + c]));
        n += 3;
    }
    return n ? sum / n : 0;
}

constexpr double kSceneChange = 40.0;

int run(int argc, char **argv) {
    Options o;
    std::vector<std::string> args;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&](const char *name) -> const char * {
            if (i + 1 >= argc) {
                fprintf(stderr, "kwint make: %s needs a value\n", name);
                return nullptr;
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            fputs(kUsage, stdout);
            return KWINT_EXIT_OK;
        } else if (a == "-o") {
            const char *v = value("-o");
            if (!v) return KWINT_EXIT_USAGE;
            o.out = v;
        } else if (a == "--sound") {
            const char *v = value("--sound");
            if (!v) return KWINT_EXIT_USAGE;
            o.sound = v;
        } else if (a == "--offset-exe") {
            const char *v = value("--offset-exe");
            if (!v) return KWINT_EXIT_USAGE;
            o.offsetExe = v;
        } else if (a == "--codec") {
            const char *v = value("--codec");
            if (!v || (strcmp(v, "47") && strcmp(v, "48"))) {
                fprintf(stderr, "kwint make: --codec must be 47 or 48\n");
                return KWINT_EXIT_USAGE;
            }
            o.codec = atoi(v);
        } else if (a == "--fps") {
            const char *v = value("--fps");
            if (!v || (o.fps = parseInt(v, 1, 60, "--fps")) < 0) return KWINT_EXIT_USAGE;
        } else if (a == "--quality") {
            const char *v = value("--quality");
            if (!v || (o.quality = parseInt(v, 0, 100, "--quality")) < 0) return KWINT_EXIT_USAGE;
            o.lossyAsked = o.quality < 100;
        } else if (a == "--key-interval") {
            const char *v = value("--key-interval");
            if (!v || (o.keyInterval = parseInt(v, 0, 100000, "--key-interval")) < 0) return KWINT_EXIT_USAGE;
        } else if (a == "--lossless") {
            o.quality = 100;
            o.lossyAsked = false;
        } else if (a == "--scene-palettes") {
            o.scenePalettes = true;
        } else if (a == "--dither") {
            o.dither = true;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            fprintf(stderr, "kwint make: unknown option %s\n%s", a.c_str(), kUsage);
            return KWINT_EXIT_USAGE;
        } else {
            args.push_back(a);
        }
    }
    if (o.out.empty()) {
        fprintf(stderr, "kwint make: no output file (-o OUT)\n%s", kUsage);
        return KWINT_EXIT_USAGE;
    }
    std::string error;
    if (!collectFrames(args, &o.frames, &error)) {
        fprintf(stderr, "kwint make: %s\n", error.c_str());
        return KWINT_EXIT_FAILED;
    }
    std::vector<uint8_t> exe;
    if (!o.offsetExe.empty()) {
        FILE *f = fopen(o.offsetExe.c_str(), "rb");
        if (!f) {
            fprintf(stderr, "kwint make: %s: cannot open\n", o.offsetExe.c_str());
            return KWINT_EXIT_FAILED;
        }
        uint8_t buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0 && exe.size() <= KW_EMBEDDED_MOVIE_OFFSET) exe.insert(exe.end(), buf, buf + n);
        fclose(f);
        if (exe.size() > KW_EMBEDDED_MOVIE_OFFSET) {
            fprintf(stderr, "kwint make: %s is larger than 1 MiB; the movie must start 1 MiB into it\n",
                    o.offsetExe.c_str());
            return KWINT_EXIT_FAILED;
        }
    }
    const bool progress = isatty(2);

    // Pass 1: sizes, palettes, scenes and the colours of each scene.
    int width = 0, height = 0;
    bool allIndexed = true, samePalette = true;
    uint8_t firstPalette[768] = {};
    std::vector<int> sceneOf(o.frames.size(), 0);
    // One colour reducer per scene, released however the command ends.
    struct Quantizers : std::vector<tQuantizer *> {
        ~Quantizers() {
            for (tQuantizer *q : *this) kwQuantizerDestroy(q);
        }
    } quantizers;
    std::vector<uint8_t> previousRgba;
    for (size_t i = 0; i < o.frames.size(); i++) {
        tPicture pic;
        if (!kwReadPng(o.frames[i], &pic, &error)) {
            fprintf(stderr, "kwint make: %s\n", error.c_str());
            return KWINT_EXIT_FAILED;
        }
        if (i == 0) {
            width = pic.width;
            height = pic.height;
            memcpy(firstPalette, pic.palette, 768);
        } else if (pic.width != width || pic.height != height) {
            fprintf(stderr, "kwint make: %s is %dx%d but the first picture is %dx%d\n", o.frames[i].c_str(),
                    pic.width, pic.height, width, height);
            return KWINT_EXIT_FAILED;
        }
        allIndexed = allIndexed && pic.indexed;
        samePalette = samePalette && pic.indexed && !memcmp(pic.palette, firstPalette, 768);
        std::vector<uint8_t> rgba = kwPictureRgba(pic);
        int scene = i ? sceneOf[i - 1] : 0;
        if (o.scenePalettes && i > 0 && sceneDistance(previousRgba, rgba) > kSceneChange) scene++;
        sceneOf[i] = scene;
        if (size_t(scene) >= quantizers.size())
            quantizers.push_back(kwQuantizerCreate(256, o.lossyAsked ? std::max(o.quality, 30) : 100, o.dither));
        kwQuantizerAdd(quantizers[size_t(scene)], rgba.data(), width, height);
        previousRgba.swap(rgba);
        if (progress) fprintf(stderr, "\rkwint make: reading %zu/%zu", i + 1, o.frames.size());
    }
    const bool direct = allIndexed && samePalette;
    if (!direct && allIndexed) fprintf(stderr, "kwint make: the pictures' palettes differ; reducing them to one\n");
    int numScenes = direct ? 1 : int(quantizers.size());
    std::vector<std::vector<uint8_t>> scenePalette(size_t(numScenes), std::vector<uint8_t>(768));
    if (direct) {
        memcpy(scenePalette[0].data(), firstPalette, 768);
    } else {
        for (int s = 0; s < numScenes; s++)
            if (!kwQuantizerFinish(quantizers[size_t(s)], scenePalette[size_t(s)].data(), &error)) {
                fprintf(stderr, "kwint make: %s\n", error.c_str());
                return KWINT_EXIT_FAILED;
            }
    }

    int pw = (width + 7) & ~7, ph = (height + 7) & ~7;
    if (pw != width || ph != height)
        fprintf(stderr, "kwint make: note: pictures of %dx%d are padded to %dx%d\n", width, height, pw, ph);
    if (pw > 760 || ph > 32760) {
        fprintf(stderr, "kwint make: pictures wider than 760 pixels cannot be coded\n");
        return KWINT_EXIT_FAILED;
    }

    std::vector<int16_t> pcm;
    if (!o.sound.empty() && !kwReadSound(o.sound, &pcm, &error)) {
        fprintf(stderr, "kwint make: %s\n", error.c_str());
        return KWINT_EXIT_FAILED;
    }

    // Pass 2: map and code every picture.
    tVideoEncoderOptions vo;
    vo.maxError = o.lossyAsked ? kwQualityToError(o.quality) : 0;
    vo.keyInterval = o.keyInterval;
    std::unique_ptr<tVideoEncoder, void (*)(tVideoEncoder *)> encoder(kwVideoEncoderCreate(o.codec, pw, ph, vo),
                                                                      kwVideoEncoderDestroy);
    tVideoEncoder *enc = encoder.get();
    if (!enc) {
        fprintf(stderr, "kwint make: cannot code pictures of %dx%d with codec %d\n", pw, ph, o.codec);
        return KWINT_EXIT_FAILED;
    }
    std::vector<tMuxFrame> frames(o.frames.size());
    std::vector<uint8_t> indices, padded;
    int currentScene = -1;
    for (size_t i = 0; i < o.frames.size(); i++) {
        tPicture pic;
        if (!kwReadPng(o.frames[i], &pic, &error)) {
            fprintf(stderr, "kwint make: %s\n", error.c_str());
            return KWINT_EXIT_FAILED;
        }
        int scene = direct ? 0 : sceneOf[i];
        if (direct) {
            indices = pic.pixels;
        } else {
            std::vector<uint8_t> rgba = kwPictureRgba(pic);
            indices.resize(size_t(width) * height);
            kwQuantizerRemap(quantizers[size_t(scene)], rgba.data(), width, height, indices.data());
        }
        padPicture(indices.data(), width, height, 1, pw, ph, &padded);
        bool newScene = scene != currentScene;
        if (newScene) {
            kwVideoEncoderSetPalette(enc, scenePalette[size_t(scene)].data());
            if (currentScene >= 0) frames[i].newPalette = scenePalette[size_t(scene)];
            currentScene = scene;
        }
        frames[i].object = kwMakeObject(uint16_t(o.codec), 0, 0, uint16_t(pw), uint16_t(ph),
                                        kwVideoEncoderEncode(enc, padded.data(), newScene));
        if (progress) fprintf(stderr, "\rkwint make: coding %zu/%zu ", i + 1, o.frames.size());
    }
    if (progress) fputc('\n', stderr);

    tMuxStats ms;
    std::vector<uint8_t> movie = kwMuxMovie(scenePalette[0].data(), o.fps, frames, pcm, &ms);
    bool written;
    if (exe.empty()) {
        written = kwWriteFile(o.out.c_str(), movie);
    } else {
        exe.resize(KW_EMBEDDED_MOVIE_OFFSET, 0);
        exe.insert(exe.end(), movie.begin(), movie.end());
        written = kwWriteFile(o.out.c_str(), exe);
        if (written) chmod(o.out.c_str(), 0755);
    }
    if (!written) {
        fprintf(stderr, "kwint make: %s: cannot write\n", o.out.c_str());
        return KWINT_EXIT_FAILED;
    }

    double seconds = double(o.frames.size()) / o.fps;
    printf("%s: %zu frames of %dx%d at %d fps (%.1f s), codec %d, %s\n", o.out.c_str(), o.frames.size(), pw, ph,
           o.fps, seconds, o.codec, o.lossyAsked ? "lossy" : "lossless");
    printf("  size %zu bytes, %.0f kbit/s; raw frames would be %zu bytes\n", movie.size(),
           movie.size() * 8.0 / seconds / 1000.0, size_t(pw) * ph * o.frames.size());
    printf("  palettes: %d%s\n", numScenes, direct ? " (the pictures' own)" : "");
    printf("  methods: %s\n", kwVideoEncoderSummary(enc).c_str());
    if (ms.soundBlocks)
        printf("  sound: %ld blocks, %ld bytes, %.1f s, signal-to-noise %.1f dB\n", ms.soundBlocks, ms.soundBytes,
               ms.soundBlocks * 1024.0 / 22050.0, ms.snrDb);
    return KWINT_EXIT_OK;
}

KwintCommand reg("make", "make a movie from PNG pictures and a sound file", run);

}  // namespace
