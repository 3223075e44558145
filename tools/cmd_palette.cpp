// kwint palette: 768-byte palette files through the std library's colour
// utilities: every entry with its hue, saturation and value and its 16-bit
// pixels, a palette gamma-corrected into a new file, and the entry nearest
// to a colour.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "std/General/stdColor.h"
#include "tools/common/movie_writer.h"
#include "tools/common/stdfiles.h"
#include "tools/kwint_cli.h"

namespace {

void usage(FILE *out) {
    fprintf(out,
            "usage: kwint palette info FILE\n"
            "       kwint palette gamma EXPONENT IN OUT\n"
            "       kwint palette nearest FILE RED GREEN BLUE\n"
            "\n"
            "Palette files: 256 entries of red, green, blue bytes (768 bytes; a longer file\n"
            "gives its first 768, a shorter one is refused). Files are read through the std\n"
            "library, as the display layer reads them.\n"
            "\n"
            "  info      one line per entry: index, red, green, blue, hue (degrees),\n"
            "            saturation and value (0 to 1), and the entry as a 5-6-5 and a\n"
            "            5-5-5 pixel (hex)\n"
            "  gamma     writes IN gamma-corrected: each component c becomes\n"
            "            pow(c / 255, EXPONENT) x 255, at most 255, truncated (an exponent\n"
            "            below 1 brightens)\n"
            "  nearest   the index of the entry nearest to the colour (0 to 255 each), by\n"
            "            0.299 red, 0.587 green, 0.114 blue; the first of equally near ones\n"
            "\n"
            "Exit status: 0 done, 1 a file that cannot be read or written, 2 a usage error.\n");
}

// Returns the usage status so that a caller can report a mistake and leave in one statement.
int usageError(const char *message) {
    fprintf(stderr, "kwint palette: %s\n", message);
    usage(stderr);
    return KWINT_EXIT_USAGE;
}

// Fills all 768 bytes for the subcommands. The std library is started first because the palette is
// read through it; on false the callers leave without using the buffer.
bool load(const char *path, uint8_t palette[768]) {
    kwStdStart();
    return stdColor_LoadPalette(path, palette) != 0;
}

// Accepts the text only if strtod consumes all of it, so "12x" and an empty string both fail. *out
// is written on success alone.
bool number(const char *text, double low, double high, double *out) {
    char *end = nullptr;
    const double v = strtod(text, &end);
    // The range test is written as a negation so that NaN, which compares false with everything,
    // is refused too.
    if (!end || end == text || *end || !(v >= low && v <= high)) return false;
    *out = v;
    return true;
}

int runInfo(int argc, char **argv) {
    // argc counts the subcommand's own name in argv[0], so one operand makes 2.
    if (argc != 2) return usageError("info takes one FILE");
    uint8_t pal[768];
    if (!load(argv[1], pal)) return KWINT_EXIT_FAILED;
    // The argument selects the green width: 6 for the 5-6-5 pixels, 5 for the 5-5-5 ones.
    const tColorInfo f565 = stdColor_Format16(6), f555 = stdColor_Format16(5);
    uint16_t t565[256], t555[256];
    stdColor_BuildRGB16LUT(pal, t565, &f565);
    stdColor_BuildRGB16LUT(pal, t555, &f555);
    printf("index red green blue    hue   sat   val  565  555\n");
    // Entry i takes bytes i * 3 to i * 3 + 2 of the palette, so entry 10 is bytes 30 to 32, while
    // the pixel tables hold one element per entry.
    for (int i = 0; i < 256; i++) {
        float h, s, v;
        stdColor_RGBtoHSV(pal[i * 3], pal[i * 3 + 1], pal[i * 3 + 2], &h, &s, &v);
        printf("%5d %3d %5d %4d %6.1f %5.3f %5.3f %04x %04x\n", i, pal[i * 3], pal[i * 3 + 1], pal[i * 3 + 2],
               double(h), double(s), double(v), t565[i], t555[i]);
    }
    return KWINT_EXIT_OK;
}

int runGamma(int argc, char **argv) {
    if (argc != 4) return usageError("gamma takes EXPONENT IN OUT");
    double exponent;
    // The lower bound keeps zero out: an exponent of 0 would turn every component into 255.
    if (!number(argv[1], 0.01, 100.0, &exponent)) return usageError("the exponent must be a number from 0.01 to 100");
    uint8_t pal[768], out[768];
    if (!load(argv[2], pal)) return KWINT_EXIT_FAILED;
    // The count is in entries, not bytes. With exponent 0.5 a component of 64 becomes 127 (0.501 x
    // 255 = 127.75, truncated).
    stdColor_GammaCorrect(out, pal, 256, exponent);
    std::string error;
    // IN has been read completely by now, so OUT may name the same file.
    if (!kwReplaceFile(argv[3], std::vector<uint8_t>(out, out + 768), false, &error)) {
        fprintf(stderr, "kwint palette gamma: %s\n", error.c_str());
        return KWINT_EXIT_FAILED;
    }
    return KWINT_EXIT_OK;
}

int runNearest(int argc, char **argv) {
    if (argc != 5) return usageError("nearest takes FILE RED GREEN BLUE");
    double c[3];
    // The colour is checked before the file is opened, so a bad component is a usage error even
    // when FILE is missing. Fractions such as 127.5 pass.
    for (int i = 0; i < 3; i++)
        if (!number(argv[2 + i], 0, 255, &c[i])) return usageError("colour components run from 0 to 255");
    uint8_t pal[768];
    if (!load(argv[1], pal)) return KWINT_EXIT_FAILED;
    const int i = stdColor_FindClosest(pal, 256, float(c[0]), float(c[1]), float(c[2]));
    printf("%d %d %d %d\n", i, pal[i * 3], pal[i * 3 + 1], pal[i * 3 + 2]);
    return KWINT_EXIT_OK;
}

// Each handler gets argv moved on by one, which puts the subcommand name in its argv[0] and its
// first operand in argv[1].
int run(int argc, char **argv) {
    // Help that was asked for goes to stdout with status 0; the same text after a mistake goes to
    // stderr.
    if (argc >= 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
        usage(stdout);
        return KWINT_EXIT_OK;
    }
    if (argc < 2) return usageError("a subcommand is needed");
    if (!strcmp(argv[1], "info")) return runInfo(argc - 1, argv + 1);
    if (!strcmp(argv[1], "gamma")) return runGamma(argc - 1, argv + 1);
    if (!strcmp(argv[1], "nearest")) return runNearest(argc - 1, argv + 1);
    return usageError("unknown subcommand");
}

// Nothing here calls run directly: this object's construction, during static initialization, hands
// it over with the command's name and summary.
const KwintCommand command("palette", "palette files: entries with HSV and 16-bit pixels, gamma, nearest colour",
                           run);

}  // namespace
