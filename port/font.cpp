// The font service: the choice of face, the TrueType renderer behind it and
// the built-in bitmap font it falls back to.
#include "port/font.h"

#include <algorithm>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "port/debug.h"
#include "port/driver.h"

namespace {

// A 5 x 7 font in a 6 x 8 cell for the printable ASCII characters; small
// letters are drawn as capitals. Each glyph is seven rows of five bits, the
// leftmost pixel in bit 4.
const uint8_t kFont[64][7] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // space
    {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04},  // !
    {0x0A, 0x0A, 0x0A, 0x00, 0x00, 0x00, 0x00},  // "
    {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A},  // #
    {0x04, 0x0F, 0x14, 0x0E, 0x05, 0x1E, 0x04},  // $
    {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03},  // %
    {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D},  // &
    {0x0C, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00},  // '
    {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02},  // (
    {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08},  // )
    {0x00, 0x04, 0x15, 0x0E, 0x15, 0x04, 0x00},  // *
    {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00},  // +
    {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08},  // ,
    {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00},  // -
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C},  // .
    {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00},  // /
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},  // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},  // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},  // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},  // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},  // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},  // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},  // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},  // 9
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00},  // :
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x04, 0x08},  // ;
    {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02},  // <
    {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00},  // =
    {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08},  // >
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04},  // ?
    {0x0E, 0x11, 0x01, 0x0D, 0x15, 0x15, 0x0E},  // @
    {0x0E, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11},  // A
    {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},  // B
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E},  // C
    {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C},  // D
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F},  // E
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},  // F
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F},  // G
    {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},  // H
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E},  // I
    {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C},  // J
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11},  // K
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},  // L
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11},  // M
    {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11},  // N
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // O
    {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},  // P
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D},  // Q
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},  // R
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E},  // S
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},  // T
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // U
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},  // V
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A},  // W
    {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11},  // X
    {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04},  // Y
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F},  // Z
    {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E},  // [
    {0x00, 0x10, 0x08, 0x04, 0x02, 0x01, 0x00},  // backslash
    {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E},  // ]
    {0x04, 0x0A, 0x11, 0x00, 0x00, 0x00, 0x00},  // ^
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F},  // _
};

}  // namespace

// Returns seven rows in static storage, never null and not to be freed. Control characters and
// bytes from 0x7F up get the box.
const uint8_t *portfont_BuiltInGlyph(unsigned char c) {
    static const uint8_t bar[7] = {0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04};
    static const uint8_t tilde[7] = {0x00, 0x00, 0x08, 0x15, 0x02, 0x00, 0x00};
    static const uint8_t box[7] = {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F};
    // Brings small letters into the table's range: 'g' (0x67) becomes 'G' (0x47), entry 39.
    if (c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
    // The characters above 0x5F that are not letters have no table entry; three borrow a similar
    // glyph and two have their own.
    switch (c) {
    case '`': c = '\''; break;
    case '{': c = '('; break;
    case '}': c = ')'; break;
    case '|': return bar;
    case '~': return tilde;
    default: break;
    }
    // 0x20 to 0x5F is 64 values, exactly the entries of kFont, so this test is also its bounds
    // check.
    if (c >= 0x20 && c < 0x60) return kFont[c - 0x20];
    return box;
}

// One of two states: a face with scale left at 0, or no face and a scale of at least 1. The height
// and name are filled in for both.
struct portFont {
    portFontFace *face;  // null: the built-in font
    int scale;           // the built-in font: pixels per glyph pixel
    int height;          // cell height
    // The longest name, "DejaVu Sans Mono Bold Oblique", takes 30 bytes with its ending zero.
    char name[40];
};

namespace {

constexpr const char *kDefaultDirectory = "/usr/share/fonts/truetype/dejavu";
// The cell of a built-in glyph: 5 x 7 pixels drawn, 6 x 8 taken.
constexpr int kCellWidth = 6, kCellHeight = 8;
// A cell height for a height of 0.
constexpr int kDefaultHeight = 16;
// The largest scale of the built-in font.
constexpr int kMaxScale = 64;

// Read when a font is created, so a change does not touch fonts that already exist.
std::string directory = kDefaultDirectory;
// Limits the fallback message to one, however many fonts fall back, until
// portFont_TestSetDirectory clears it.
bool fallbackTold = false;

// Faces drawn with the fixed-pitch family even when asked for without a pitch.
bool isFixedFace(const char *face) {
    static const char *const fixed[] = {"Courier",  "Courier New", "Lucida Console", "Consolas",
                                        "Fixedsys", "Terminal",    "DejaVu Sans Mono",
                                        "Monospace"};
    if (!face) return false;
    // The whole name must match, ignoring case: "courier new" does, "Courier New Bold" does not.
    for (const char *name : fixed)
        if (strcasecmp(face, name) == 0) return true;
    return false;
}

// Opens the family's file for the style, or its regular file with the style
// drawn by the renderer.
portFontFace *openFamily(const char *family, int height, bool bold, bool italic, const char **why) {
    const char *suffix = bold && italic ? "-BoldOblique" : bold ? "-Bold" : italic ? "-Oblique" : "";
    std::string path = directory + "/" + family + suffix + ".ttf";
    // The styled file already has its style, so both flags are false; passing them would have the
    // renderer add it a second time.
    if (portFontFace *f = portfont_OpenFace(path.c_str(), height, false, false, why)) return f;
    // Without a suffix the regular file is the one that just failed, so there is nothing else to
    // try.
    if (!*suffix) return nullptr;
    // If the bold oblique file fails, this goes straight to the regular file with both flags set;
    // the bold file alone is not tried.
    path = directory + "/" + family + ".ttf";
    return portfont_OpenFace(path.c_str(), height, bold, italic, why);
}

}  // namespace

// A missing font file is no failure: the result is null only for a height out of range or a failed
// allocation. `face` decides nothing but fixed or proportional pitch. The caller frees the font
// with portFont_Release.
portFont *portFont_Create(const char *face, int height, int weight, bool italic, bool fixedPitch) {
    if (height < -kPortFontMaxHeight || height > kPortFontMaxHeight) return nullptr;
    if (height == 0) height = kDefaultHeight;
    // The parentheses zero the record, so face is null and scale 0 until set below.
    portFont *font = new (std::nothrow) portFont();
    if (!font) return nullptr;
    const bool mono = fixedPitch || isFixedFace(face);
    // Weights have only two outcomes here: 500 gives the regular style, 600 and 700 both give
    // bold.
    const bool bold = weight >= 600;
    const char *family = mono ? "DejaVuSansMono" : "DejaVuSans";
    const char *why = "";
    font->face = openFamily(family, height, bold, italic, &why);
    if (font->face) {
        font->height = portfont_FaceHeight(font->face);
        snprintf(font->name, sizeof font->name, "%s%s%s", mono ? "DejaVu Sans Mono" : "DejaVu Sans",
                 bold ? " Bold" : "", italic ? " Oblique" : "");
        return font;
    }
    if (!fallbackTold) {
        fallbackTold = true;
        portDebug_Print("Font %s/%s.ttf unavailable (%s): text drawn with the built-in font.\n",
                        directory.c_str(), family, why);
    }
    // A positive height is the cell (8 rows a glyph pixel), a negative one
    // the character (7 rows).
    const int scale = height > 0 ? height / kCellHeight : -height / 7;
    // Division rounds down, so a height of 20 gives scale 2 and a 16-pixel cell. A height of 5
    // gives 0, raised to 1, and the 8-pixel cell is then taller than asked.
    font->scale = std::clamp(scale, 1, kMaxScale);
    font->height = kCellHeight * font->scale;
    snprintf(font->name, sizeof font->name, "built-in 5x7");
    return font;
}

void portFont_Release(portFont *font) {
    if (!font) return;
    if (font->face) portfont_CloseFace(font->face);
    delete font;
}

bool portFont_Render(portFont *font, const char *text, size_t length, portFontMask *mask) {
    // Emptied before the checks, so a call they refuse does not leave the previous text's pixels
    // in the mask.
    if (mask) {
        mask->width = mask->height = mask->left = mask->top = 0;
        mask->coverage.clear();
    }
    if (!font || !text || !mask) return false;
    // Stops at a zero byte or at `length`, whichever comes first, so the text needs no ending zero
    // when `length` is right.
    length = std::min(strnlen(text, length), kPortFontMaxChars);
    if (length == 0) return false;
    if (font->face) {
        // The renderer takes a zero-terminated string and the text may have been cut, so it gets
        // its own copy.
        const std::string line(text, length);
        return portfont_RenderFace(font->face, line.c_str(), mask);
    }
    const int scale = font->scale;
    // Rounds up, so the last cell may cross the width limit. At scale 2 a cell is 12 pixels wide,
    // and a limit of 100 would allow 9 characters, 108 pixels.
    length = std::min(length, size_t((kPortFontMaxWidth + kCellWidth * scale - 1) / (kCellWidth * scale)));
    mask->width = int(length) * kCellWidth * scale;
    mask->height = kCellHeight * scale;
    // Everything starts clear and only set pixels are written, which leaves the sixth column and
    // eighth row of each cell as spacing.
    mask->coverage.assign(size_t(mask->width) * size_t(mask->height), 0);
    for (size_t i = 0; i < length; i++) {
        const uint8_t *rows = portfont_BuiltInGlyph(static_cast<unsigned char>(text[i]));
        // Goes over output pixels and divides back to the glyph: at scale 3, output row 7 reads
        // glyph row 2.
        for (int gy = 0; gy < 7 * scale; gy++) {
            // Start of this character's cell in the output row; at scale 2 the third character (i
            // = 2) begins at pixel 24.
            uint8_t *out = mask->coverage.data() + size_t(gy) * size_t(mask->width) + i * kCellWidth * scale;
            const uint8_t bits = rows[gy / scale];
            // The first `scale` pixels test bit 4, the glyph's left edge, and the last ones bit 0.
            for (int gx = 0; gx < 5 * scale; gx++)
                if ((bits >> (4 - gx / scale)) & 1) out[gx] = 255;
        }
    }
    return true;
}

int portFont_Height(const portFont *font) { return font ? font->height : 0; }

const char *portFont_Name(const portFont *font) { return font ? font->name : ""; }

// Also false for a null font, so false alone does not mean there is a TrueType face.
bool portFont_IsBuiltIn(const portFont *font) { return font && !font->face; }

// Null restores the default directory. The fallback message is allowed again, since it names the
// directory.
void portFont_TestSetDirectory(const char *dir) {
    directory = dir ? dir : kDefaultDirectory;
    fallbackTold = false;
}
