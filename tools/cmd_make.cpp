// kwint make: makes a movie from PNG pictures and a sound file.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kwint/container.h"
#include "tools/common/files.h"
#include "tools/common/methods.h"
#include "tools/common/movie_writer.h"
#include "tools/common/options.h"
#include "tools/common/png.h"
#include "tools/kwint_cli.h"
#include "tools/make/images.h"
#include "tools/make/mux.h"
#include "tools/make/parallel.h"
#include "tools/make/sound_in.h"
#include "tools/make/video_enc.h"

namespace {

// Printed by usage() and again when -o is missing. The defaults and ranges in it repeat those of
// Options and parseOptions and must be kept in step with them.
const char kUsage[] =
    "usage: kwint make -o OUT [options] FRAMES...\n"
    "Makes a Kwint movie from PNG pictures (files, or directories whose PNG files are\n"
    "taken in natural order: numbers as numbers, letter case ignored) and an optional\n"
    "sound file. Pictures are padded to multiples of 8 by repeating their last column\n"
    "and row; widths up to 760 (codec 47).\n\n"
    "  -o OUT             the movie file to write (not one of the inputs; written whole\n"
    "                     or not at all)\n"
    "  --sound FILE       sound track (any format libsndfile reads; resampled to 22050 Hz stereo)\n"
    "  --codec 47|48      picture codec (default 47)\n"
    "  --fps N            frames per second, 1 to 60 (default 15)\n"
    "  --lossless         decode exactly to the (palettised) pictures (default)\n"
    "  --quality N        lossy: 0 (smallest) .. 100 (best); not with --lossless\n"
    "  --scene-palettes   true-colour input: a new palette at each scene change\n"
    "  --dither           true-colour input: dither when reducing to 256 colours\n"
    "  --offset-exe EXE   write EXE padded to 1 MiB with the movie behind it\n"
    "  --key-interval N   a key frame at least every N frames (default 60; 0 = scene changes only)\n"
    "  --verbose          also list the pictures in the order they are taken\n";

// Filled by parseOptions, except `frames`, which collectFrames fills from the positional words.
// The initial values are the defaults the usage text names.
struct Options {
    std::string out, sound, offsetExe;
    int codec = 47;
    int fps = 15;
    int quality = -1;  // -1: not given (lossless)
    // Serves only to detect --lossless together with --quality. The later steps go by lossyAsked.
    bool lossless = false;
    bool lossyAsked = false;
    bool verbose = false;
    bool scenePalettes = false;
    bool dither = false;
    int keyInterval = 60;
    std::vector<std::string> frames;
};

bool endsWithPng(const std::string &s) {
    // Without this, the subtraction below would wrap around for names shorter than four
    // characters.
    if (s.size() < 4) return false;
    std::string e = s.substr(s.size() - 4);
    for (auto &c : e) c = char(tolower(c));
    return e == ".png";
}

// Natural order of names: runs of digits compare as numbers, everything
// else without regard to letter case ("f2" before "F10"); names equal that
// way ("f01", "F1") are put in byte order, so the order is always the same.
bool naturalLess(const std::string &a, const std::string &b) {
    // Each name has its own index, because equal numbers can have different lengths: "f007" and
    // "f7" match up to their ends with i at 4 and j at 2.
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = isdigit(uint8_t(a[i])), db = isdigit(uint8_t(b[j]));
        if (da && db) {
            size_t ie = i, je = j;
            while (ie < a.size() && isdigit(uint8_t(a[ie]))) ie++;
            while (je < b.size() && isdigit(uint8_t(b[je]))) je++;
            size_t is = i, js = j;  // leading zeros do not change a number
            while (is + 1 < ie && a[is] == '0') is++;
            while (js + 1 < je && b[js] == '0') js++;
            // With leading zeros gone, the longer run is the larger number: "9" against "10" is 1
            // digit against 2. Only runs of equal length need comparing digit by digit. Nothing is
            // converted to an integer, so long digit runs cannot overflow.
            if (ie - is != je - js) return ie - is < je - js;
            int c = a.compare(is, ie - is, b, js, je - js);
            if (c) return c < 0;
            i = ie;
            j = je;
            continue;
        }
        const int ca = tolower(uint8_t(a[i])), cb = tolower(uint8_t(b[j]));
        if (ca != cb) return ca < cb;
        i++;
        j++;
    }
    // One name ran out while all before was equal; the shorter goes first, so "f" comes before
    // "f2".
    if (i < a.size() || j < b.size()) return j < b.size();
    // Equal but for case or leading zeros. "F1" goes before "f01" because 'F' is the smaller byte;
    // without this step std::sort could leave such names in either order.
    return a < b;
}

// Files named on the command line, directories expanded to their PNG files in natural order.
bool collectFrames(const std::vector<std::string> &args, std::vector<std::string> *out, std::string *error) {
    // The arguments keep the order of the command line; sorting applies within one directory, not
    // across them.
    for (const auto &a : args) {
        struct stat st;
        // A path that stat cannot find is taken as a file name here; checkFiles reports it later.
        if (stat(a.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            DIR *d = opendir(a.c_str());
            if (!d) {
                *error = "cannot read the directory " + a + ": " + kwReason(errno);
                return false;
            }
            std::vector<std::string> names;
            // Goes by the name alone and does not enter subdirectories.
            while (dirent *e = readdir(d))
                if (endsWithPng(e->d_name)) names.push_back(a + "/" + e->d_name);
            closedir(d);
            // readdir promises no order, and the order of the names becomes the order of the
            // movie's frames.
            std::sort(names.begin(), names.end(), naturalLess);
            out->insert(out->end(), names.begin(), names.end());
        } else {
            out->push_back(a);
        }
    }
    // Also reached when the directories given hold no PNG files. Later steps need at least one
    // picture: report, for one, divides by the movie's length.
    if (out->empty()) {
        *error = "no pictures given";
        return false;
    }
    return true;
}

// Pads a picture to multiples of 8 by repeating its last column and row.
void padPicture(const uint8_t *src, int w, int h, int bpp, int pw, int ph, std::vector<uint8_t> *out) {
    // Expects w and h of at least 1, and src packed without gaps, bpp bytes a pixel. Clamping the
    // source position does the repeating: with w = 5 and pw = 8, columns 5, 6 and 7 all copy
    // column 4.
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
    // Pictures that cannot be compared count as entirely different, which is above kSceneChange.
    if (a.size() != b.size() || a.empty()) return 255;
    double sum = 0;
    size_t n = 0;
    // Looks at one RGBA pixel in 97, 388 bytes apart, and compares red, green and blue directly;
    // alpha is skipped. In rows of 640 pixels the samples fall on different columns from one row
    // to the next, as 640 is no multiple of 97.
    for (size_t i = 0; i < a.size(); i += 4 * 97) {
        for (int c = 0; c < 3; c++) sum += std::abs(int(a[i + c]) - int(b[i + c]));
        n += 3;
    }
    return n ? sum / n : 0;
}

// On the 0..255 scale of sceneDistance, and a new scene needs more than this. A cut from black to
// an even grey of 50 measures 50 and starts one; a grey of 30 does not.
constexpr double kSceneChange = 40.0;

void usage(FILE *out) { fputs(kUsage, out); }

// Compares the text itself before converting, so "047" or "47x" is refused although atoi would
// read 47 from both.
bool takeCodec(const tKwOption *option, const char *value) {
    if (strcmp(value, "47") && strcmp(value, "48")) return false;
    *static_cast<int *>(option->target) = atoi(value);
    return true;
}

bool takeLossless(const tKwOption *option, const char *) {
    *static_cast<bool *>(option->target) = true;
    return true;
}

// The command line into `o`; false with the exit status in *status.
bool parseOptions(int argc, char **argv, Options *o, std::vector<std::string> *args, int *status) {
    // These pointers are copied into strings at the end, so `args` does not depend on the local
    // list.
    std::vector<const char *> words;
    tKwCommandLine line;
    line.command = "make";
    line.usage = usage;
    line.positional = &words;
    line.unknownOption = "kwint {cmd}: unknown option {arg}";
    line.badValue = "kwint {cmd}: {name} must be a number from {lo} to {hi}";
    // Each entry writes straight into a field of `o`. The ranges matter later: --fps is at least
    // 1, so run and report can divide by it.
    line.options = {
        kwText("-o", &o->out),
        kwText("--sound", &o->sound),
        kwText("--offset-exe", &o->offsetExe),
        kwMessages(kwCustom("--codec", true, &o->codec, takeCodec),
                   "kwint {cmd}: {name} needs a value\nkwint {cmd}: {name} must be 47 or 48",
                   "kwint {cmd}: {name} must be 47 or 48"),
        kwInt("--fps", &o->fps, 1, 60, 10),
        kwInt("--quality", &o->quality, 0, 100, 10),
        kwInt("--key-interval", &o->keyInterval, 0, 100000, 10),
        kwCustom("--lossless", false, &o->lossless, takeLossless),
        kwFlag("--verbose", &o->verbose),
        kwFlag("--scene-palettes", &o->scenePalettes),
        kwFlag("--dither", &o->dither),
    };
    if (!kwParseOptions(line, argc, argv, status)) return false;
    // Must come before the default is filled in below: until then a quality of -1 still shows that
    // --quality was not given.
    if (o->lossless && o->quality >= 0) {
        fprintf(stderr, "kwint make: --lossless and --quality exclude each other: choose one\n");
        *status = KWINT_EXIT_USAGE;
        return false;
    }
    // No --quality and `--quality 100` end up the same: quality 100 and lossyAsked false. From 99
    // down, coding is lossy.
    if (o->quality < 0) o->quality = 100;
    o->lossyAsked = o->quality < 100;
    if (o->out.empty()) {
        fprintf(stderr, "kwint make: no output file (-o OUT)\n%s", kUsage);
        *status = KWINT_EXIT_USAGE;
        return false;
    }
    args->assign(words.begin(), words.end());
    return true;
}

// The executable a movie is to be carried by (--offset-exe); false after a message.
bool readExecutable(const std::string &path, std::vector<uint8_t> *exe) {
    // No --offset-exe leaves `exe` empty, and writeMovie takes an empty `exe` to mean that the
    // movie is written alone.
    if (path.empty()) return true;
    int err = kwReadableFileProblem(path.c_str());
    // The file is not opened when the check has already found a problem; the message then uses
    // that code, and errno only when fopen itself failed.
    FILE *f = err ? nullptr : fopen(path.c_str(), "rb");
    if (!f) {
        fprintf(stderr, "kwint make: cannot open %s: %s\n", path.c_str(), kwReason(err ? err : errno).c_str());
        return false;
    }
    uint8_t buf[65536];
    size_t n;
    // Stops soon after the limit is passed, so a huge file is not read whole. An executable of
    // exactly 1 MiB is 16 buffers of 65,536 bytes and is still accepted.
    while ((n = fread(buf, 1, sizeof buf, f)) > 0 && exe->size() <= KW_EMBEDDED_MOVIE_OFFSET)
        exe->insert(exe->end(), buf, buf + n);
    fclose(f);
    if (exe->size() > KW_EMBEDDED_MOVIE_OFFSET) {
        fprintf(stderr, "kwint make: %s is larger than 1 MiB; the movie must start 1 MiB into it\n",
                path.c_str());
        return false;
    }
    return true;
}

// The picture as RGBA with every pixel opaque: a movie has no transparency,
// so what a PNG's alpha would hide is shown in its own colour.
std::vector<uint8_t> opaqueRgba(const tPicture &pic) {
    std::vector<uint8_t> rgba = kwPictureRgba(pic);
    // The alpha bytes are at 3, 7, 11 and so on; the colour bytes before them stay as they were.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return rgba;
}

// One colour reducer per scene, released however the command ends.
struct Quantizers : std::vector<tQuantizer *> {
    // Owns its pointers, which encodePictures still uses for remapping, so they must outlive both
    // passes. A copy would destroy the same quantizers twice; pass Scenes by pointer or reference.
    ~Quantizers() {
        for (tQuantizer *q : *this) kwQuantizerDestroy(q);
    }
};

// What the first pass over the pictures finds: their size, whether they are
// coded as they are (palettised, one palette), and the scenes with their palettes.
struct Scenes {
    int width = 0, height = 0;
    // True only when all pictures are palettised with the same palette. Their pixel values then go
    // to the encoder unchanged, and there is a single palette whatever sceneOf says.
    bool direct = false;
    // Starts at 0 and rises by at most one from a picture to the next, so it also serves as an
    // index into quantizers and palettes.
    std::vector<int> sceneOf;  // of each picture
    Quantizers quantizers;
    // 256 entries of three bytes each, by scene number.
    std::vector<std::vector<uint8_t>> palettes;
    // Pictures reduced to 256 colours: how far from their originals (PSNR in
    // dB), or whether every colour was kept.
    double reductionPsnr = 0;
    // Set together with reductionPsnr at the end of encodePictures, and only when `direct` is
    // false; report reads both under the same condition.
    bool reductionExact = false;
};

// Pictures are read a batch ahead of the work that takes them, on a second
// thread; the work itself keeps the pictures' order.
constexpr size_t kBatch = 8;

// `error` has meaning only when `ok` is false. A failed read is kept in its slot, so it can be
// reported when the picture's turn comes.
struct Loaded {
    bool ok = false;
    std::string error;
    tPicture pic;
    std::vector<uint8_t> rgba;  // opaque; empty when not asked for
};

// Reads pictures first .. first + kBatch - 1 (those there are) into *out.
void loadBatch(const Options &o, size_t first, bool wantRgba, std::vector<Loaded> *out) {
    // With 20 pictures and first = 16, the end is min(20, 24) = 20 and the batch has 4 entries. A
    // `first` at or past the end gives an empty batch.
    const size_t end = std::min(o.frames.size(), first + kBatch);
    // Fresh entries also clear out what the vector held from an earlier batch, since eachBatch
    // uses its two vectors in turn.
    out->assign(end > first ? end - first : 0, Loaded{});
    for (size_t i = first; i < end; i++) {
        Loaded &l = (*out)[i - first];
        l.ok = kwReadPng(o.frames[i], &l.pic, &l.error);
        if (l.ok && wantRgba) l.rgba = opaqueRgba(l.pic);
    }
}

// Runs work(cur, first) for each batch in order, the next batch being read
// meanwhile; stops at the first false.
template <class Work> bool eachBatch(const Options &o, bool wantRgba, const Work &work) {
    std::vector<Loaded> cur, next;
    // The first batch has to be read before the loop, as there is no work yet to run beside it.
    loadBatch(o, 0, wantRgba, &cur);
    for (size_t first = 0; first < o.frames.size(); first += kBatch) {
        const size_t nextFirst = first + kBatch;
        bool ok = true;
        // Task 0 works on `cur` while task 1 fills `next`, so the two share no pictures and need
        // no lock. The last batch has nothing to read ahead and runs one task. The swap below
        // relies on both tasks having ended when this returns.
        kwParallelEach(nextFirst < o.frames.size() ? 2 : 1, [&](int t) {
            if (t == 1)
                loadBatch(o, nextFirst, wantRgba, &next);
            else
                ok = work(cur, first);
        });
        if (!ok) return false;
        cur.swap(next);
    }
    return true;
}

// Pass 1: sizes, palettes, scenes and the colours of each scene; false after a message.
bool findScenes(const Options &o, bool progress, Scenes *sc) {
    bool allIndexed = true, samePalette = true, transparencyNoted = false;
    uint8_t firstPalette[768] = {};
    sc->sceneOf.assign(o.frames.size(), 0);
    std::vector<uint8_t> previousRgba;
    // The batches come one at a time and in order, so the captured previous picture, the flags and
    // the scene number carry over from one batch to the next.
    const bool read = eachBatch(o, true, [&](std::vector<Loaded> &batch, size_t first) {
        for (size_t j = 0; j < batch.size(); j++) {
            const size_t i = first + j;
            Loaded &l = batch[j];
            // Checked at the picture's own turn, so the first unreadable one in movie order is the
            // one named.
            if (!l.ok) {
                fprintf(stderr, "kwint make: %s\n", l.error.c_str());
                return false;
            }
            const tPicture &pic = l.pic;
            // The first picture sets the size the others must have and the palette they are
            // compared with.
            if (i == 0) {
                sc->width = pic.width;
                sc->height = pic.height;
                memcpy(firstPalette, pic.palette, 768);
            } else if (pic.width != sc->width || pic.height != sc->height) {
                fprintf(stderr, "kwint make: %s is %dx%d but the first picture is %dx%d\n", o.frames[i].c_str(),
                        pic.width, pic.height, sc->width, sc->height);
                return false;
            }
            // Only the first such picture is named; the note is not repeated for the rest.
            if (pic.transparent && !transparencyNoted) {
                fprintf(stderr,
                        "kwint make: note: %s has transparent pixels; a movie has none, so they show their own "
                        "colour\n",
                        o.frames[i].c_str());
                transparencyNoted = true;
            }
            allIndexed = allIndexed && pic.indexed;
            // All 768 bytes must match. The same colours in another order count as a different
            // palette, because the pixel values would then mean other colours.
            samePalette = samePalette && pic.indexed && !memcmp(pic.palette, firstPalette, 768);
            std::vector<uint8_t> &rgba = l.rgba;
            int scene = i ? sc->sceneOf[i - 1] : 0;
            // Without --scene-palettes everything stays in scene 0. The first picture has nothing
            // before it to be compared with.
            if (o.scenePalettes && i > 0 && sceneDistance(previousRgba, rgba) > kSceneChange) scene++;
            sc->sceneOf[i] = scene;
            // One new quantizer is enough, as the scene number grows by one at most. Lossy coding
            // does not take the reduction below quality 30: --quality 10 still reduces at 30, and
            // lossless uses 100.
            if (size_t(scene) >= sc->quantizers.size())
                sc->quantizers.push_back(
                    kwQuantizerCreate(256, o.lossyAsked ? std::max(o.quality, 30) : 100, o.dither));
            // Colours are gathered even for pictures that may turn out to need no reduction:
            // whether `direct` holds is known only after the last one.
            kwQuantizerAdd(sc->quantizers[size_t(scene)], rgba.data(), sc->width, sc->height);
            // Keeps this picture for the next comparison without copying it. The older one goes
            // into the batch entry, which is not read again.
            previousRgba.swap(rgba);
            if (progress) fprintf(stderr, "\rkwint make: reading %zu/%zu", i + 1, o.frames.size());
        }
        return true;
    });
    if (!read) return false;
    std::string error;
    sc->direct = allIndexed && samePalette;
    // Given when every picture was palettised, whose owner might expect the palettes to be kept.
    // True-colour input gets no such note.
    if (!sc->direct && allIndexed)
        fprintf(stderr, "kwint make: note: the pictures' palettes differ; reducing them to %s\n",
                o.scenePalettes ? "one per scene" : "one");
    // In the direct case --scene-palettes may have made several quantizers; they are ignored, and
    // encodePictures uses scene 0 throughout.
    int numScenes = sc->direct ? 1 : int(sc->quantizers.size());
    sc->palettes.assign(size_t(numScenes), std::vector<uint8_t>(768));
    if (sc->direct) {
        memcpy(sc->palettes[0].data(), firstPalette, 768);
        return true;
    }
    // Must wait for the whole pass, since a scene's palette depends on all of its pictures.
    for (int s = 0; s < numScenes; s++)
        if (!kwQuantizerFinish(sc->quantizers[size_t(s)], sc->palettes[size_t(s)].data(), &error)) {
            fprintf(stderr, "kwint make: %s\n", error.c_str());
            return false;
        }
    return true;
}

// Pass 2: maps and codes every picture, padded to pw x ph; false after a
// message. For pictures reduced to 256 colours, measures how far the reduction
// took them from their originals.
bool encodePictures(const Options &o, Scenes &sc, int pw, int ph, bool progress,
                    std::vector<tMuxFrame> *frames, std::string *methods) {
    // Set by `prepare` on the second thread and read only after the loop, when no task is running.
    std::string error;
    tVideoEncoderOptions vo;
    // Lossless coding allows no error at all; the quality scale is consulted only for lossy
    // coding.
    vo.maxError = o.lossyAsked ? kwQualityToError(o.quality) : 0;
    vo.keyInterval = o.keyInterval;
    // The custom deleter releases the encoder on the early returns as well.
    std::unique_ptr<tVideoEncoder, void (*)(tVideoEncoder *)> encoder(kwVideoEncoderCreate(o.codec, pw, ph, vo),
                                                                      kwVideoEncoderDestroy);
    tVideoEncoder *enc = encoder.get();
    if (!enc) {
        fprintf(stderr, "kwint make: cannot code pictures of %dx%d with codec %d\n", pw, ph, o.codec);
        return false;
    }
    frames->assign(o.frames.size(), tMuxFrame{});
    // Each batch is read and mapped on a second thread while the one before
    // it is coded; colour reduction there keeps to its own thread.
    struct Mapped {
        // Palette indices, one byte a pixel, already at the padded size the encoder was created
        // for.
        std::vector<uint8_t> padded;
        uint64_t squaredError = 0;  // exact: each term is a whole number
    };
    // Touches only its own output and `error`, and reads `sc` without changing it, so it can run
    // beside the coding of the batch before.
    auto prepare = [&](size_t first, std::vector<Mapped> *out) {
        kwQuantizerSingleThreadHere();
        std::vector<Loaded> batch;
        // RGBA is not asked for, because only one of the three branches below needs it.
        loadBatch(o, first, false, &batch);
        out->assign(batch.size(), Mapped{});
        std::vector<uint8_t> indices;
        for (size_t j = 0; j < batch.size(); j++) {
            const size_t i = first + j;
            // The batch is cut to the pictures before the bad one. That shortness is the signal
            // the main loop looks for; it then stops, and the pictures already mapped here are not
            // coded.
            if (!batch[j].ok) {
                error = batch[j].error;
                out->resize(j);
                return;
            }
            const tPicture &pic = batch[j].pic;
            Mapped &m = (*out)[j];
            if (sc.direct) {
                indices = pic.pixels;
            } else if (pic.indexed && !o.dither) {
                // Mapped by colour alone: each palette entry the picture uses
                // is mapped once, with its error.
                const int scene = sc.sceneOf[i];
                // Entries no pixel refers to are left out, so they are neither mapped nor given an
                // error. With dithering this shortcut would not do, as equal pixels may then get
                // different results.
                bool used[256] = {};
                for (uint8_t v : pic.pixels) used[v] = true;
                uint8_t colours[256 * 4], entryOf[256];
                // Used entries are packed together and `slot` remembers where each went. If a
                // picture uses entries 3 and 200, count is 2, slot[3] is 0 and slot[200] is 1.
                int count = 0, slot[256] = {};
                for (int e = 0; e < 256; e++)
                    if (used[e]) {
                        memcpy(&colours[4 * count], &pic.palette[3 * e], 3);
                        colours[4 * count + 3] = 255;
                        slot[e] = count++;
                    }
                // The packed colours are passed as a picture `count` pixels wide and 1 high, so
                // entryOf[n] answers for colour n.
                kwQuantizerRemap(sc.quantizers[size_t(scene)], colours, count, 1, entryOf);
                const uint8_t *pal = sc.palettes[size_t(scene)].data();
                uint8_t table[256] = {};
                uint32_t cost[256] = {};
                for (int e = 0; e < 256; e++) {
                    if (!used[e]) continue;
                    table[e] = entryOf[slot[e]];
                    const uint8_t *p = &pic.palette[3 * e], *q = &pal[3 * table[e]];
                    const int d0 = p[0] - q[0], d1 = p[1] - q[1], d2 = p[2] - q[2];
                    // At most 3 * 255 * 255 = 195,075 for an entry, well within 32 bits; the sum
                    // over a picture is kept in 64.
                    cost[e] = uint32_t(d0 * d0 + d1 * d1 + d2 * d2);
                }
                indices.resize(pic.pixels.size());
                uint64_t sum = 0;
                for (size_t k = 0; k < indices.size(); k++) {
                    // With the table ready, a pixel costs two lookups, and the sum is the same as
                    // comparing each pixel with its original colour.
                    indices[k] = table[pic.pixels[k]];
                    sum += cost[pic.pixels[k]];
                }
                m.squaredError = sum;
            } else {
                // True-colour pictures, and palettised ones when dithering is on: each pixel is
                // mapped in its place in the picture.
                const int scene = sc.sceneOf[i];
                std::vector<uint8_t> rgba = opaqueRgba(pic);
                indices.resize(size_t(sc.width) * sc.height);
                kwQuantizerRemap(sc.quantizers[size_t(scene)], rgba.data(), sc.width, sc.height, indices.data());
                const uint8_t *pal = sc.palettes[size_t(scene)].data();
                uint64_t sum = 0;
                for (size_t k = 0; k < indices.size(); k++) {
                    // Compared with the opaque colours, which are what the quantizer was given, so
                    // alpha adds nothing to the error.
                    const uint8_t *p = &rgba[4 * k], *q = &pal[3 * indices[k]];
                    const int d0 = p[0] - q[0], d1 = p[1] - q[1], d2 = p[2] - q[2];
                    sum += uint32_t(d0 * d0 + d1 * d1 + d2 * d2);
                }
                m.squaredError = sum;
            }
            // Padding comes after mapping, so repeated pixels have the same index as the edge they
            // copy and do not count in the squared error.
            padPicture(indices.data(), sc.width, sc.height, 1, pw, ph, &m.padded);
        }
    };
    // No scene has this number, so the first picture always sets the encoder's palette.
    int currentScene = -1;
    uint64_t squaredError = 0;
    std::vector<Mapped> ready, next;
    bool failed = false;
    // One round more than there are batches, since a batch is coded in the round after it was
    // prepared. With 20 pictures, `first` takes 0, 8, 16 and 24: batches are prepared at 0, 8 and
    // 16 and coded at 8, 16 and 24.
    for (size_t first = 0; first < o.frames.size() + kBatch && !failed; first += kBatch) {
        const bool more = first < o.frames.size();
        // Wraps around when `first` is 0, but the coding task returns before using it in that
        // round.
        const size_t codeFirst = first - kBatch;  // the batch before, when first > 0
        kwParallelEach(more ? 2 : 1, [&](int t) {
            if (t == 1) {
                prepare(first, &next);
                return;
            }
            if (first == 0) return;
            // Pictures are coded strictly in order by one task, as they share one encoder and the
            // current scene.
            for (size_t j = 0; j < ready.size(); j++) {
                const size_t i = codeFirst + j;
                const int scene = sc.direct ? 0 : sc.sceneOf[i];
                squaredError += ready[j].squaredError;
                bool newScene = scene != currentScene;
                // The encoder must have the new palette before it codes the picture. The frame
                // carries it too, except for the first scene, whose palette run hands to
                // kwMuxMovie itself.
                if (newScene) {
                    kwVideoEncoderSetPalette(enc, sc.palettes[size_t(scene)].data());
                    if (currentScene >= 0) (*frames)[i].newPalette = sc.palettes[size_t(scene)];
                    currentScene = scene;
                }
                (*frames)[i].object = kwMakeObject(uint16_t(o.codec), 0, 0, uint16_t(pw), uint16_t(ph),
                                                   kwVideoEncoderEncode(enc, ready[j].padded.data(), newScene));
                if (progress) fprintf(stderr, "\rkwint make: coding %zu/%zu ", i + 1, o.frames.size());
            }
        });
        // A batch cut short by an unreadable picture ends the work.
        if (more && next.size() < std::min(kBatch, o.frames.size() - first)) failed = true;
        // What was just prepared is coded in the next round; the old batch is overwritten by the
        // next `prepare`.
        ready.swap(next);
    }
    if (failed) {
        fprintf(stderr, "kwint make: %s\n", error.c_str());
        return false;
    }
    if (progress) fputc('\n', stderr);
    *methods = kwVideoEncoderSummary(enc);
    if (!sc.direct) {
        // The mean over three channels of each real pixel, without padding. If every channel were
        // off by 1, mse would be 1 and the PSNR 10 * log10(65025), about 48.1 dB.
        const double mse = double(squaredError) / (3.0 * double(sc.width) * sc.height * double(o.frames.size()));
        // The comparison with zero is exact, because the sum is made of whole numbers.
        sc.reductionExact = mse == 0;
        // With no error the ratio has no finite value, so 0 is stored; report tests reductionExact
        // first and does not print it.
        sc.reductionPsnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 0;
    }
    return true;
}

// The movie, or the executable with the movie 1 MiB into it, replacing the
// output only once it is whole; false after a message.
bool writeMovie(const std::string &out, std::vector<uint8_t> &exe, const std::vector<uint8_t> &movie) {
    std::string error;
    bool written;
    if (exe.empty()) {
        written = kwReplaceFile(out.c_str(), movie, false, &error);
    } else {
        // readExecutable let through nothing longer than the offset, so this only pads. An
        // executable of 300,000 bytes gets 748,576 zeros, and the movie begins exactly at 1 MiB.
        exe.resize(KW_EMBEDDED_MOVIE_OFFSET, 0);
        exe.insert(exe.end(), movie.begin(), movie.end());
        written = kwReplaceFile(out.c_str(), exe, true, &error);
    }
    if (!written) fprintf(stderr, "kwint make: %s\n", error.c_str());
    return written;
}

// Before any work: every input can be read, and the output is none of them
// (the same file under any name: device and inode) and can be written
// where it is to go. False after a message.
bool checkFiles(const Options &o) {
    // Runs before the pictures are decoded, so a mistake in the paths shows at once and not after
    // a long coding run.
    std::vector<std::string> inputs = o.frames;
    if (!o.sound.empty()) inputs.push_back(o.sound);
    if (!o.offsetExe.empty()) inputs.push_back(o.offsetExe);
    struct stat out;
    // An output that does not exist yet is fine; it then cannot be one of the inputs either.
    const bool outExists = stat(o.out.c_str(), &out) == 0;
    if (outExists && S_ISDIR(out.st_mode)) {
        fprintf(stderr, "kwint make: cannot write %s: %s\n", o.out.c_str(), kwReason(EISDIR).c_str());
        return false;
    }
    for (const std::string &in : inputs) {
        struct stat st;
        int err = kwReadableFileProblem(in.c_str());
        // The order matters for the message: stat is called only when the first check found
        // nothing, and errno is used only when stat failed.
        if (err || stat(in.c_str(), &st) != 0) {
            fprintf(stderr, "kwint make: cannot open %s: %s\n", in.c_str(), kwReason(err ? err : errno).c_str());
            return false;
        }
        if (outExists && st.st_dev == out.st_dev && st.st_ino == out.st_ino) {
            fprintf(stderr, "kwint make: the output %s is the input %s; write the movie to another file\n",
                    o.out.c_str(), in.c_str());
            return false;
        }
    }
    const size_t slash = o.out.rfind('/');
    // "movie" gives ".", "/movie" gives "/", and "a/b/movie" gives "a/b".
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : o.out.substr(0, slash);
    // Asks about the directory, not about an existing output file.
    if (access(dir.c_str(), W_OK) != 0) {
        fprintf(stderr, "kwint make: cannot write %s: %s\n", o.out.c_str(), kwReason(errno).c_str());
        return false;
    }
    return true;
}

// The methods of the coded pictures, named as `kwint info` names them, then
// what the encoder adds after its own list (the frames a late player may drop).
std::string methodSummary(int codec, const std::vector<tMuxFrame> &frames, const std::string &encoderSummary) {
    // One counter for each method number up to 255. Objects that do not parse, or have no method,
    // are left out of the counts.
    std::vector<long> count(256, 0);
    for (const tMuxFrame &f : frames) {
        tKwObject obj;
        if (!kwParseObject(f.object.data(), uint32_t(f.object.size()), &obj)) continue;
        int m = kwObjectMethod(obj);
        if (m >= 0) count[size_t(m)]++;
    }
    std::string out;
    for (int m = 0; m < 256; m++)
        if (count[size_t(m)])
            out += (out.empty() ? "" : ", ") + kwMethodLabel(codec, m) + ": " + std::to_string(count[size_t(m)]);
    // The encoder's own list, up to the first semicolon, is dropped in favour of the counts above;
    // the text from the semicolon on is appended as it stands.
    const size_t tail = encoderSummary.find(';');
    if (tail != std::string::npos) out += encoderSummary.substr(tail);
    return out;
}

void report(const Options &o, const Scenes &sc, int pw, int ph, size_t movieBytes, const std::string &methods,
            const tMuxStats &ms) {
    // Safe from a zero divisor further down because there is at least one picture and fps is at
    // least 1.
    double seconds = double(o.frames.size()) / o.fps;
    // "Lossless" only when the movie decodes to the pictures as given.
    std::string coding = o.lossyAsked ? "lossy (quality " + std::to_string(o.quality) + ")" : "lossless";
    // Pictures used directly keep the plain wording. If reduction changed no colour, that is
    // added; otherwise the PSNR is shown, and lossless coding is called "exact coding of" the
    // reduced pictures, so that it does not claim to match the originals.
    if (!sc.direct && sc.reductionExact) {
        coding += " (the pictures hold no more than 256 colours)";
    } else if (!sc.direct) {
        char reduced[128];
        snprintf(reduced, sizeof reduced, "%s the pictures reduced to 256 colours (PSNR %.1f dB)",
                 o.lossyAsked ? ", from" : "exact coding of", sc.reductionPsnr);
        coding = o.lossyAsked ? coding + reduced : reduced;
    }
    printf("%s: %zu frames of %dx%d at %d fps (%.1f s), codec %d, %s\n", o.out.c_str(), o.frames.size(), pw, ph,
           o.fps, seconds, o.codec, coding.c_str());
    // 150,000 bytes for 45 frames at 15 fps is 3 seconds, so 400 kbit/s. The raw size counts one
    // byte a pixel of the padded picture.
    printf("  size %zu bytes, %.0f kbit/s; raw frames would be %zu bytes\n", movieBytes,
           movieBytes * 8.0 / seconds / 1000.0, size_t(pw) * ph * o.frames.size());
    printf("  palettes: %zu%s\n", sc.palettes.size(), sc.direct ? " (the pictures' own)" : "");
    printf("  methods: %s\n", methods.c_str());
    // The seconds come from whole blocks of 1,024 samples at 22,050 Hz, about 46 ms each.
    if (ms.soundBlocks)
        printf("  sound: %ld blocks, %ld bytes, %.1f s, signal-to-noise %.1f dB\n", ms.soundBlocks, ms.soundBytes,
               ms.soundBlocks * 1024.0 / 22050.0, ms.snrDb);
}

// Cheap checks come first, then the pass that finds palettes, the sound, the coding pass and the
// muxing. The output is replaced last, so a failure on the way leaves an existing file as it was.
int run(int argc, char **argv) {
    Options o;
    std::vector<std::string> args;
    int status;
    if (!parseOptions(argc, argv, &o, &args, &status)) return status;
    std::string error;
    if (!collectFrames(args, &o.frames, &error)) {
        fprintf(stderr, "kwint make: %s\n", error.c_str());
        return KWINT_EXIT_FAILED;
    }
    // Printed before the files are checked, so the list appears even when one of them cannot be
    // opened.
    if (o.verbose) {
        printf("pictures, in the order taken:\n");
        for (size_t i = 0; i < o.frames.size(); i++) printf("  %zu: %s\n", i, o.frames[i].c_str());
    }
    if (!checkFiles(o)) return KWINT_EXIT_FAILED;
    std::vector<uint8_t> exe;
    if (!readExecutable(o.offsetExe, &exe)) return KWINT_EXIT_FAILED;
    // The progress lines rewrite themselves with carriage returns, so they are shown only when
    // standard error is a terminal.
    const bool progress = isatty(2);

    Scenes scenes;
    if (!findScenes(o, progress, &scenes)) return KWINT_EXIT_FAILED;
    // Rounds up to a multiple of 8: 636 becomes 643 and then 640, while 640 stays 640.
    int pw = (scenes.width + 7) & ~7, ph = (scenes.height + 7) & ~7;
    if (pw != scenes.width || ph != scenes.height)
        fprintf(stderr, "kwint make: note: pictures of %dx%d are padded to %dx%d\n", scenes.width, scenes.height,
                pw, ph);
    // The padded size is what counts: a width of 755 becomes 760 and passes, 761 becomes 768 and
    // is refused.
    if (pw > 760 || ph > 32760) {
        fprintf(stderr, "kwint make: pictures wider than 760 pixels cannot be coded\n");
        return KWINT_EXIT_FAILED;
    }
    std::vector<int16_t> pcm;
    // Without --sound the samples stay empty and go to kwMuxMovie like that.
    if (!o.sound.empty() && !kwReadSound(o.sound, &pcm, &error)) {
        fprintf(stderr, "kwint make: %s\n", error.c_str());
        return KWINT_EXIT_FAILED;
    }
    // The movie's sound ends with its pictures.
    const double soundSeconds = double(pcm.size() / 2) / 22050.0;
    const double pictureSeconds = double(o.frames.size()) / o.fps;
    // Sound up to one frame longer than the pictures passes without a note. For 30 pictures at 15
    // fps the note starts above 2.07 s.
    if (soundSeconds > pictureSeconds + 1.0 / o.fps)
        fprintf(stderr, "kwint make: note: the sound lasts %.2f s, the pictures %.2f s; the sound is cut to %.2f s\n",
                soundSeconds, pictureSeconds, pictureSeconds);

    std::vector<tMuxFrame> frames;
    std::string methods;
    if (!encodePictures(o, scenes, pw, ph, progress, &frames, &methods)) return KWINT_EXIT_FAILED;
    tMuxStats ms;
    // The first palette exists in both cases: the pictures' shared one, or that of scene 0.
    std::vector<uint8_t> movie = kwMuxMovie(scenes.palettes[0].data(), o.fps, frames, pcm, &ms);
    if (!writeMovie(o.out, exe, movie)) return KWINT_EXIT_FAILED;
    report(o, scenes, pw, ph, movie.size(), methodSummary(o.codec, frames, methods), ms);
    return KWINT_EXIT_OK;
}

// Built at start-up, which makes `run` known under the name "make"; it is not called from anywhere
// else here.
KwintCommand reg("make", "make a movie from PNG pictures and a sound file", run);

}  // namespace
