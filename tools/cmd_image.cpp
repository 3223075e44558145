// kwint image: pictures as the std library's bitmaps hold them. `info`
// describes BM, BMP, PCX, GIF, LBM, PIC and PNG files; `convert` reads any of
// them and writes any of them, reducing true-colour pictures to 256 colours
// with libimagequant for the formats that only hold palettised pictures.
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "std/General/std.h"
#include "std/General/stdBitmap.h"
#include "std/General/stdBmp.h"
#include "std/General/stdColor.h"
#include "std/General/stdGif.h"
#include "std/General/stdLbm.h"
#include "std/General/stdMemory.h"
#include "std/General/stdPcx.h"
#include "std/General/stdPic.h"
#include "std/General/stdPng.h"
#include "tools/common/files.h"
#include "tools/common/options.h"
#include "tools/kwint_cli.h"
#include "tools/make/images.h"

namespace {

// Describes and converts pictures by way of the std library's tBitmap. runImage picks the
// subcommand; both subcommands choose a format from the file extension, keep an ImageStd alive
// around the library calls and get a checked bitmap from loadPicture, which they must free.
// runInfo prints its fields. runConvert decompresses it, selects one frame or several through
// borrowed views and passes them to writePicture, which changes the pixel format where the target
// needs it and puts the finished file in place by a rename.
void usage(FILE *out) {
    fprintf(out,
            "usage: kwint image info FILE...\n"
            "       kwint image convert IN OUT [--frame N | --all]\n"
            "\n"
            "Pictures as the std library loads them; the format is picked by the file's\n"
            "extension: .bm and .zbm (the library's own), .bmp, .pcx, .gif, .lbm and\n"
            ".iff, .pic (Softimage), .png.\n"
            "\n"
            "  info      format, size, frames, pixel format, palette, transparent\n"
            "            colour, offsets and frame storage of each file\n"
            "  convert   IN to OUT in OUT's format. A true-colour picture written as\n"
            "            GIF, LBM or PCX (palettised only) is reduced to 256 colours\n"
            "            with libimagequant. Formats other than BM hold one frame:\n"
            "            --frame N writes frame N (from 0) of a multi-frame BM file,\n"
            "            --all writes every frame, numbered before OUT's extension\n"
            "            (out.png: out-0.png, out-1.png, ...); else frame 0 is written\n"
            "\n"
            "Exit status: 0 done, 1 a file that cannot be read or written, 2 a usage error.\n");
}

// None is the answer for an unknown or absent extension; loadPicture and runConvert both refuse
// it.
enum class Format { None, Bm, Bmp, Pcx, Gif, Lbm, Pic, Png };

const char *formatName(Format f) {
    switch (f) {
    case Format::Bm: return "BM (std bitmap)";
    case Format::Bmp: return "Windows BMP";
    case Format::Pcx: return "ZSoft PCX";
    case Format::Gif: return "GIF";
    case Format::Lbm: return "IFF LBM";
    case Format::Pic: return "Softimage PIC";
    case Format::Png: return "PNG";
    default: return "unknown";
    }
}

// Folds A to Z by arithmetic, so the locale has no influence and other bytes, such as those of
// UTF-8 names, pass unchanged.
std::string lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// The extension's dot in the last path component, or npos.
size_t extensionDot(const std::string &path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // Without a slash, slash + 1 wraps from npos to 0, so the last test also catches a bare
    // ".png": a dot that opens the file name does not start an extension. In "a.b/c" the dot
    // belongs to the directory, which the middle test finds.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1) return std::string::npos;
    return dot;
}

Format formatOf(const std::string &path) {
    const size_t dot = extensionDot(path);
    if (dot == std::string::npos) return Format::None;
    // Takes what follows the last dot, so "a.v2.PNG" is a PNG. A name that ends in a dot gives an
    // empty text, which matches no format.
    const std::string ext = lower(path.substr(dot + 1));
    if (ext == "bm" || ext == "zbm") return Format::Bm;
    if (ext == "bmp") return Format::Bmp;
    if (ext == "pcx") return Format::Pcx;
    if (ext == "gif") return Format::Gif;
    if (ext == "lbm" || ext == "iff") return Format::Lbm;
    if (ext == "pic") return Format::Pic;
    if (ext == "png") return Format::Png;
    return Format::None;
}

// The library's errors and warnings on stderr after the command's name;
// its status notes are left out.
const char *gCommand = "image";
// Messages longer than the buffer are cut at 1023 characters. Trailing newlines are stripped
// because the line printed below adds its own, so texts with and without one come out alike.
int toStderr(const char *fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    size_t n = strlen(text);
    while (n > 0 && text[n - 1] == '\n') text[--n] = 0;
    fprintf(stderr, "kwint image %s: %s\n", gCommand, text);
    return 1;
}
int quiet(const char *, ...) { return 1; }

// While one lives the std library is started on its own services.
class ImageStd {
public:
    ImageStd() {
        // The print hooks are replaced after stdInitServices has set up hs and before stdStartup
        // receives it. Setting them earlier would risk having them overwritten.
        stdInitServices(&hs);
        hs.statusPrint = hs.messagePrint = hs.debugPrint = quiet;
        hs.warningPrint = hs.errorPrint = toStderr;
        started = stdStartup(&hs) != 0;
    }
    ~ImageStd() {
        // A start that failed has nothing to shut down.
        if (started) stdShutdown();
    }
    // A copy would run the destructor a second time and shut the library down under the remaining
    // object.
    ImageStd(const ImageStd &) = delete;
    ImageStd &operator=(const ImageStd &) = delete;
    bool ok() const { return started; }

private:
    // A member and not a local of the constructor, so that the table given to stdStartup lasts as
    // long as the library runs.
    tHostServices hs{};
    bool started = false;
};

// Returns the exit status so that a caller can report and leave in one statement; callers that
// return a pointer or a bool discard it.
int fail(const char *cmd, const std::string &path, const std::string &message) {
    fprintf(stderr, "kwint image %s: %s: %s\n", cmd, path.c_str(), message.c_str());
    return KWINT_EXIT_FAILED;
}

// Loads a picture by its extension; null after the library's message (or
// the command's own when the library gives none).
tBitmap *loadPicture(const char *cmd, const std::string &path, Format f) {
    // Asked first, so that a missing or unreadable file is reported with the system's reason; a
    // null from a loader carries none.
    if (const int problem = kwReadableFileProblem(path.c_str())) {
        fail(cmd, path, kwReason(problem));
        return nullptr;
    }
    const char *p = path.c_str();
    tBitmap *bm = nullptr;
    switch (f) {
    case Format::Bm: bm = stdBitmap_Load(p, 0, 0); break;
    case Format::Bmp: bm = stdBmp_Load(p, 0, 0); break;
    case Format::Pcx: bm = stdPcx_Load(p, 0, 0); break;
    case Format::Gif: bm = stdGif_Load(p, 0, 0); break;
    case Format::Lbm: bm = stdLbm_Load(p, 0, 0); break;
    case Format::Pic: bm = stdPic_Load(p, 0, 0); break;
    case Format::Png: bm = stdPng_Load(p, 0, 0); break;
    default: fail(cmd, path, "not a picture format known here (by its extension)"); return nullptr;
    }
    // After this message a null bm skips the loop below, whose condition tests it, and is returned
    // as it is.
    if (!bm) fail(cmd, path, "cannot be loaded");
    else if (bm->numFrames == 0 || !bm->apFrames) {
        stdBitmap_Free(bm);
        fail(cmd, path, "holds no frames");
        return nullptr;
    }
    // The rest of the code reads through apFrames entries without testing them, so a bitmap with a
    // gap is refused as a whole here.
    for (uint32_t i = 0; bm && i < bm->numFrames; i++) {
        if (!bm->apFrames[i]) {
            stdBitmap_Free(bm);
            fail(cmd, path, "a frame is missing");
            return nullptr;
        }
    }
    return bm;
}

const char *storageName(int32_t storage) {
    switch (storage) {
    case STDBITMAP_STORAGE_RAW: return "raw";
    case STDBITMAP_STORAGE_RLE: return "run-length";
    case STDBITMAP_STORAGE_COMPRESSED: return "LZSS-compressed";
    default: return "unknown";
    }
}

// A 565 format reads "16 bpp RGB, red 5 bits at 11, green 6 at 5, blue 5 at 0". Alpha is appended
// when the format has bits for it.
std::string pixelFormat(const tColorInfo &c) {
    char buf[200];
    if (c.colorMode == STDCOLOR_PAL) {
        snprintf(buf, sizeof buf, "%d bpp palettised", int(c.bpp));
        return buf;
    }
    snprintf(buf, sizeof buf, "%d bpp RGB, red %d bits at %d, green %d at %d, blue %d at %d", int(c.bpp),
             int(c.redBPP), int(c.redPosShift), int(c.greenBPP), int(c.greenPosShift), int(c.blueBPP),
             int(c.bluePosShift));
    std::string s = buf;
    if (c.alphaBPP > 0) {
        snprintf(buf, sizeof buf, ", alpha %d at %d", int(c.alphaBPP), int(c.alphaPosShift));
        s += buf;
    }
    return s;
}

int runInfo(int argc, char **argv) {
    gCommand = "info";
    std::vector<const char *> files;
    tKwCommandLine line;
    line.command = "image info";
    line.usage = usage;
    line.positional = &files;
    int status;
    if (!kwParseOptions(line, argc, argv, &status)) return status;
    if (files.empty()) {
        usage(stderr);
        return KWINT_EXIT_USAGE;
    }
    ImageStd lib;
    // No file is at fault here; the first name just fills the place of the path in the message.
    if (!lib.ok()) return fail("info", files[0], "the std library could not start");
    int result = KWINT_EXIT_OK;
    for (const char *path : files) {
        const Format f = formatOf(path);
        tBitmap *bm = loadPicture("info", path, f);
        // One bad file does not end the listing: the remaining files are still described, and the
        // exit status remembers the failure.
        if (!bm) {
            result = KWINT_EXIT_FAILED;
            continue;
        }
        // Refers into the bitmap, so it must not be used after stdBitmap_Free below. Further
        // frames are compared with this one and listed when their size differs.
        const tRasterInfo &r0 = bm->apFrames[0]->rasterInfo;
        printf("%s: %s\n", path, formatName(f));
        printf("  size: %d x %d\n", int(r0.width), int(r0.height));
        printf("  frames: %" PRIu32 "\n", bm->numFrames);
        for (uint32_t i = 1; i < bm->numFrames; i++) {
            const tRasterInfo &r = bm->apFrames[i]->rasterInfo;
            if (r.width != r0.width || r.height != r0.height)
                printf("    frame %" PRIu32 ": %d x %d\n", i, int(r.width), int(r.height));
        }
        printf("  pixels: %s\n", pixelFormat(bm->colorInfo).c_str());
        // Shown when the rows are not packed tightly: 5 pixels at 24 bpp need 15 bytes, so a pitch
        // of 16 would be printed.
        if (r0.pitch != r0.width * (bm->colorInfo.bpp / 8)) printf("  row pitch: %d bytes\n", int(r0.pitch));
        // Both the pointer and the flag have to be set before a palette is reported.
        printf("  palette: %s\n", bm->pPalette && (bm->flags & STDBITMAP_FLAG_PALETTE) ? "yes (256 colours)" : "none");
        if (bm->flags & STDBITMAP_FLAG_COLORKEY) printf("  transparent colour: %" PRIu32 " (0x%" PRIX32 ")\n", bm->colorKey, bm->colorKey);
        else printf("  transparent colour: none\n");
        printf("  offset: %d, %d\n", int(bm->xOffset), int(bm->yOffset));
        printf("  storage: %s\n", storageName(bm->storage));
        stdBitmap_Free(bm);
    }
    return result;
}

// ---- conversion ---------------------------------------------------------------

// One pixel as red, green, blue, read through the frame's format.
void pixelRgb(const tVBuffer *v, const uint8_t *palette, int x, int y, uint8_t rgb[3]) {
    const tColorInfo &c = v->rasterInfo.colorInfo;
    // The row is found by pitch, not width, and in 64 bits so that large pictures do not overflow
    // the product.
    const uint8_t *p = v->pPixels + int64_t(y) * v->rasterInfo.pitch + int64_t(x) * (c.bpp / 8);
    if (c.bpp == 8) {
        // Without a palette the byte itself serves as a grey level.
        for (int k = 0; k < 3; k++) rgb[k] = palette ? palette[p[0] * 3 + k] : p[0];
        return;
    }
    uint32_t value = 0;
    // Puts the pixel together lowest byte first, so the shifts in the colour information apply
    // whatever the byte order of the host.
    for (int b = 0; b < c.bpp / 8; b++) value |= uint32_t(p[b]) << (8 * b);
    // Scales a channel to 0..255 with rounding, so that its full value becomes 255: with 5 bits,
    // 31 gives (7905 + 15) / 31 = 255 and 16 gives 4095 / 31 = 132. Channels of eight bits or more
    // keep their top eight, and an absent channel reads as 0.
    auto widen = [value](int pos, int bits) -> uint8_t {
        if (bits <= 0) return 0;
        if (bits >= 8) return uint8_t(value >> (pos + bits - 8));
        const uint32_t max = (1u << bits) - 1;
        return uint8_t((((value >> pos) & max) * 255 + max / 2) / max);
    };
    rgb[0] = widen(c.redPosShift, c.redBPP);
    rgb[1] = widen(c.greenPosShift, c.greenBPP);
    rgb[2] = widen(c.bluePosShift, c.blueBPP);
}



// A new one-frame bitmap of the given format and size with the source's
// offsets; null when memory runs out.
tBitmap *newPicture(const tBitmap *src, const tVBuffer *frame, const tColorInfo &format, uint8_t *palette) {
    // The palette changes hands in this call. If no bitmap comes back it is freed at once, and
    // afterwards it goes with the bitmap, so the caller must not free it whether or not newPicture
    // succeeds.
    tBitmap *bm = stdBitmap_New(1, palette, STDBITMAP_STORAGE_RAW, palette ? STDBITMAP_FLAG_PALETTE : 0, &format);
    if (!bm) {
        if (palette) stdMemory_Free(palette);
        return nullptr;
    }
    bm->xOffset = src->xOffset;
    bm->yOffset = src->yOffset;
    tRasterInfo ri{};
    ri.width = frame->rasterInfo.width;
    ri.height = frame->rasterInfo.height;
    ri.colorInfo = format;
    tVBuffer *v = stdDisplay_VBufferNew(&ri, 0, 0, bm->pPalette);
    // A buffer that could not be attached is freed on its own, because freeing the bitmap would
    // not reach it.
    if (!v || !stdBitmap_AddFrame(bm, 0, v)) {
        if (v) stdDisplay_VBufferFree(v);
        stdBitmap_Free(bm);
        return nullptr;
    }
    return bm;
}

// The frame as a 24-bit picture (blue, green, red bytes, as its format says).
tBitmap *toRgb24(const tBitmap *src, const tVBuffer *frame) {
    tBitmap *bm = newPicture(src, frame, stdColor_FormatRGB24(), nullptr);
    if (!bm) return nullptr;
    tVBuffer *v = bm->apFrames[0];
    for (int y = 0; y < v->rasterInfo.height; y++)
        for (int x = 0; x < v->rasterInfo.width; x++) {
            uint8_t rgb[3];
            // The source palette is passed along for 8-bit sources; pixelRgb ignores it for wider
            // pixels.
            pixelRgb(frame, src->pPalette, x, y, rgb);
            uint8_t *p = v->pPixels + int64_t(y) * v->rasterInfo.pitch + x * 3;
            p[0] = rgb[2], p[1] = rgb[1], p[2] = rgb[0];
        }
    return bm;
}

// The frame reduced to 256 colours with libimagequant.
tBitmap *toIndexed(const tBitmap *src, const tVBuffer *frame, std::string *error) {
    const int w = frame->rasterInfo.width, h = frame->rasterInfo.height;
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t *p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            // Writes the first three bytes of the RGBA pixel in place. The fourth is set to opaque
            // below, so alpha in the source has no influence on the reduction.
            pixelRgb(frame, src->pPalette, x, y, p);
            p[3] = 255;
        }
    tQuantizer *q = kwQuantizerCreate(256, 100, false);
    if (!q) {
        *error = "colour reduction could not start";
        return nullptr;
    }
    // The same pixels are used twice: here to gather the colours, and in kwQuantizerRemap to get
    // an index for each pixel. The palette has to be settled by kwQuantizerFinish in between.
    kwQuantizerAdd(q, rgba.data(), w, h);
    uint8_t palette[768] = {};
    std::vector<uint8_t> indices(size_t(w) * size_t(h));
    if (!kwQuantizerFinish(q, palette, error) || !kwQuantizerRemap(q, rgba.data(), w, h, indices.data())) {
        // kwQuantizerFinish is given the error string, kwQuantizerRemap is not, so a failure of
        // the latter needs this general text.
        if (error->empty()) *error = "colour reduction failed";
        kwQuantizerDestroy(q);
        return nullptr;
    }
    kwQuantizerDestroy(q);
    // The palette moves from the stack into library memory because newPicture hands it over to the
    // bitmap.
    uint8_t *pal = static_cast<uint8_t *>(stdMemory_Malloc(768, __FILE__, __LINE__));
    if (!pal) {
        *error = "out of memory";
        return nullptr;
    }
    memcpy(pal, palette, 768);
    tBitmap *bm = newPicture(src, frame, stdColor_FormatPal8(), pal);
    if (!bm) {
        *error = "out of memory";
        return nullptr;
    }
    tVBuffer *v = bm->apFrames[0];
    // Copies row by row: the indices are packed at w bytes a row, while the frame's rows are pitch
    // bytes apart.
    for (int y = 0; y < h; y++) memcpy(v->pPixels + int64_t(y) * v->rasterInfo.pitch, &indices[size_t(y) * size_t(w)], size_t(w));
    return bm;
}

int writeAs(Format f, const char *path, tBitmap *bm) {
    switch (f) {
    case Format::Bm: return stdBitmap_Write(path, bm);
    case Format::Bmp: return stdBmp_Write(path, bm);
    case Format::Pcx: return stdPcx_Write(path, bm);
    case Format::Gif: return stdGif_Write(path, bm);
    case Format::Lbm: return stdLbm_Write(path, bm);
    case Format::Pic: return stdPic_Write(path, bm);
    case Format::Png: return stdPng_Write(path, bm);
    default: return 0;
    }
}

// Writes the bitmap as `out` in format f: into a new file beside it, renamed
// over it once whole. Pictures the format cannot hold are converted first.
bool writePicture(const std::string &out, Format f, tBitmap *bm) {
    const tColorInfo &c = bm->colorInfo;
    // An 8-bit palettised picture is written without conversion, whatever the target format.
    const bool indexed = c.colorMode == STDCOLOR_PAL && c.bpp == 8;
    tBitmap *converted = nullptr;
    std::string error;
    if (!indexed && (f == Format::Gif || f == Format::Lbm || f == Format::Pcx)) {
        // Takes frame 0, which is the chosen frame: runConvert passes a view whose frame list
        // starts there.
        converted = toIndexed(bm, bm->apFrames[0], &error);
        if (!converted) return fail("convert", out, error), false;
    } else if (!indexed && c.bpp != 24 && (f == Format::Bmp || f == Format::Pic)) {
        // A 16 or 32 bpp picture becomes 24 bpp for BMP and PIC. BM and PNG get the bitmap as it
        // is.
        converted = toRgb24(bm, bm->apFrames[0]);
        if (!converted) return fail("convert", out, "out of memory"), false;
    }
    // Lies in the target's directory, so the rename stays within one file system, and the process
    // id keeps two runs apart. For out.png it is out.png.kwint-4321.tmp, whose extension names no
    // format; that is why f is passed along explicitly.
    const std::string temp = out + ".kwint-" + std::to_string(getpid()) + ".tmp";
    const int ok = writeAs(f, temp.c_str(), converted ? converted : bm);
    if (converted) stdBitmap_Free(converted);
    if (!ok) {
        remove(temp.c_str());
        return fail("convert", out, "cannot be written"), false;
    }
    // Replaces an existing target in one step, so the earlier file stays in place if the writing
    // above fails.
    if (rename(temp.c_str(), out.c_str()) != 0) {
        // Saved first, because remove may change errno.
        const int err = errno;
        remove(temp.c_str());
        return fail("convert", out, kwReason(err)), false;
    }
    return true;
}

struct FrameChoice {
    // -1 means that --frame was not given; the option accepts values from 0, so a command line
    // cannot produce it.
    int64_t frame = -1;
    bool all = false;
};

int runConvert(int argc, char **argv) {
    gCommand = "convert";
    std::string in, out;
    FrameChoice choice;
    int status;
    if (!kwParseInOut("image convert", usage, argc, argv,
                      {kwInt("--frame", &choice.frame, 0, 0x7FFFFFFF, 10), kwFlag("--all", &choice.all)}, &in, &out,
                      &status))
        return status;
    if (choice.all && choice.frame >= 0) {
        fprintf(stderr, "kwint image convert: --frame and --all do not go together\n");
        return KWINT_EXIT_USAGE;
    }
    const Format inFormat = formatOf(in), outFormat = formatOf(out);
    // Found before anything is loaded and reported as a usage error. An unknown input extension is
    // left to loadPicture and ends with status 1.
    if (outFormat == Format::None) {
        fprintf(stderr, "kwint image convert: %s: not a picture format written here (by its extension)\n", out.c_str());
        return KWINT_EXIT_USAGE;
    }
    ImageStd lib;
    if (!lib.ok()) return fail("convert", in, "the std library could not start");
    tBitmap *bm = loadPicture("convert", in, inFormat);
    if (!bm) return KWINT_EXIT_FAILED;
    // Noted before the decompression, so that a BM file written whole can go back to the storage
    // it came with.
    const int32_t storage = bm->storage;
    // The views and the pixel conversions below read plain pixels, so this has to come before
    // them.
    stdBitmap_DeCompress(bm);
    // The frame count is known only once the file is loaded, so a number past it ends with status
    // 1, not as a usage error.
    if (choice.frame >= 0 && uint64_t(choice.frame) >= bm->numFrames) {
        fprintf(stderr, "kwint image convert: %s has %" PRIu32 " frame%s; there is no frame %" PRId64 "\n", in.c_str(),
                bm->numFrames, bm->numFrames == 1 ? "" : "s", choice.frame);
        stdBitmap_Free(bm);
        return KWINT_EXIT_FAILED;
    }
    // One frame of the bitmap as a bitmap of its own (borrowing the frame).
    auto one = [&](uint32_t index) {
        // Copies the struct but not what it points to: the view shares palette and pixels with bm,
        // must not be freed and must not outlive it.
        tBitmap view = *bm;
        view.numFrames = 1;
        view.apFrames = &bm->apFrames[index];
        return view;
    };
    bool ok = true;
    if (choice.all) {
        // Cannot be npos, since outFormat was found through this very dot. Frame 2 of dir/out.png
        // goes to dir/out-2.png. A failure ends the loop, and the files written before it remain.
        const size_t dot = extensionDot(out);
        for (uint32_t i = 0; ok && i < bm->numFrames; i++) {
            tBitmap view = one(i);
            ok = writePicture(out.substr(0, dot) + "-" + std::to_string(i) + out.substr(dot), outFormat, &view);
        }
    } else if (choice.frame >= 0 || (outFormat != Format::Bm && bm->numFrames > 1)) {
        tBitmap view = one(uint32_t(choice.frame >= 0 ? choice.frame : 0));
        // No frame was named, but the target format holds one and the source several, so the
        // fallback to frame 0 is announced.
        if (choice.frame < 0)
            fprintf(stderr, "kwint image convert: note: %s holds %" PRIu32 " frames; frame 0 is written (--frame N, --all)\n",
                    in.c_str(), bm->numFrames);
        ok = writePicture(out, outFormat, &view);
    } else {
        // A BM file written whole keeps the storage of its source: compressed frames are
        // compressed again, and for the other kinds the noted value is put back.
        if (outFormat == Format::Bm && storage == STDBITMAP_STORAGE_COMPRESSED) stdBitmap_Compress(bm);
        else if (outFormat == Format::Bm) bm->storage = storage;
        ok = writePicture(out, outFormat, bm);
    }
    stdBitmap_Free(bm);
    return ok ? KWINT_EXIT_OK : KWINT_EXIT_FAILED;
}

int runImage(int argc, char **argv) {
    static const tKwSubcommand subcommands[] = {{"info", runInfo}, {"convert", runConvert}};
    return kwRunSubcommand("image", subcommands, sizeof subcommands / sizeof subcommands[0], usage, argc, argv);
}

const KwintCommand command("image", "describe and convert BM, BMP, PCX, GIF, LBM, PIC and PNG pictures", runImage);

}  // namespace
