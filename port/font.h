// The font service: text drawn with a real font for the display layer's
// drawing contexts (DIB sections and surfaces).
//
// Faces are TrueType files of the DejaVu family, rendered with SDL2_ttf in
// memory (no video device needed, so the headless back end draws the same
// glyphs as the SDL one): DejaVu Sans stands in for every variable-pitch
// face ("Arial" and any face this service does not know), DejaVu Sans Mono
// for fixed-pitch ones ("Courier New" and the like, or any face asked for
// with fixed pitch). Bold (weight 600 and above) and italic take the
// family's bold and oblique files.
//
// When no TrueType file can be opened (or in a build without a TrueType
// renderer) the font falls back to the built-in 5 x 7 bitmap font in a
// 6 x 8 cell, scaled by whole pixels to the height asked for, and says so
// once on the debug output, so that text never silently disappears.
//
// Text is 8-bit, one character a byte, read as Latin-1 (the ANSI character
// set of the drawing calls). Rendering is solid: each pixel is covered or
// not (the targets are palettised, nothing is blended). Runs on the display
// thread; no lock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct portFont;

// A rendered line of text: width x height bytes, row after row, 255 where
// the text covers the pixel and 0 elsewhere. The whole character cells are
// covered by the mask (what an opaque background fills). (left, top) is
// where the mask's top-left pixel lies relative to the point the text was
// drawn at, which is the top-left of the first character cell.
struct portFontMask {
    std::vector<uint8_t> coverage;
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
};

// The largest |height| a font can be made with, in pixels.
constexpr int kPortFontMaxHeight = 2048;
// A rendered line spans at most this many pixels, the width of the largest
// surface or DIB section: characters that would start past it are not
// drawn (nor, in any case, characters past the first kPortFontMaxChars).
// This keeps a long text from asking for gigabytes of mask.
constexpr int kPortFontMaxWidth = 16384;
constexpr size_t kPortFontMaxChars = 16384;

// A font of `face` (null: the default face). `height` as the drawing calls
// give it: above 0 the cell height (ascent + descent) in pixels, below 0
// the character height (the em size) in pixels, 0 a default cell of 16.
// `weight` 0..1000 (400 normal, 700 bold). Null when no font can be had
// (|height| above kPortFontMaxHeight, or no memory).
portFont *portFont_Create(const char *face, int height, int weight, bool italic, bool fixedPitch);
void portFont_Release(portFont *font);

// Renders `length` bytes of `text` (stopping early at a NUL) into `mask`,
// whose storage is reused from call to call. False for a null font, text or
// mask, an empty text, or when the renderer fails (the mask is then empty).
bool portFont_Render(portFont *font, const char *text, size_t length, portFontMask *mask);

// The cell height of the font's lines in pixels.
int portFont_Height(const portFont *font);
// What the font draws with: "DejaVu Sans", "DejaVu Sans Mono" (with " Bold",
// " Oblique" as opened) or "built-in 5x7".
const char *portFont_Name(const portFont *font);
// True when the font draws with the built-in bitmap font.
bool portFont_IsBuiltIn(const portFont *font);

// Takes the TrueType files from `directory` (null: Debian's
// /usr/share/fonts/truetype/dejavu) for fonts made from now on, and lets the
// fallback's line be printed again; for tests of the fallback.
void portFont_TestSetDirectory(const char *directory);

// ---- for the port layer -------------------------------------------------------

// The built-in font's glyph of a character: seven rows of five bits, the
// leftmost pixel in bit 4 (small letters as capitals, unknown characters as
// a box). Also the surfaces' text when no font is selected.
const uint8_t *portfont_BuiltInGlyph(unsigned char c);
