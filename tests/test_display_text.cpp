// Text with a real font: the font service (face choice, heights, the
// built-in fallback), text on the window device's DIB sections (8-bit
// through a colour table or the window's palette, 16-bit 5-5-5 and 5-6-5)
// and on surfaces' drawing contexts, on the headless back end: where the
// text lands, its colour, clipping with guard bands around the picture, and
// the calls refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "port/debug.h"
#include "port/font.h"
#include "port/port.h"
#include "port/surface.h"
#include "port/window.h"
#include "std/System/stdWin95.h"

namespace {

// The box around a picture's covered pixels; empty when none is covered.
struct Box {
    // The box starts inside out, so the first add sets all four sides. One pixel at (3, 5) gives
    // 3, 5, 3, 5 and a width and height of 1.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // right and bottom inclusive
    // Pixels are added with x of 0 or more, so right stays at -1 only while nothing was added. The
    // width and height mean nothing until then.
    bool empty() const { return right < 0; }
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    void add(int x, int y) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
};

// The coverage is one entry per pixel, row after row with no padding; a value other than 0 counts
// as ink.
Box inkOf(const portFontMask &m) {
    Box b;
    for (int y = 0; y < m.height; y++)
        for (int x = 0; x < m.width; x++)
            if (m.coverage[size_t(y) * size_t(m.width) + size_t(x)]) b.add(x, y);
    return b;
}

// Uses EXPECT because the ASSERT macros can't be used in a function that returns a value. On
// failure the mask is still returned and the test goes on.
portFontMask render(portFont *font, const char *text) {
    portFontMask m;
    EXPECT_TRUE(portFont_Render(font, text, strlen(text), &m)) << text;
    EXPECT_EQ(m.coverage.size(), size_t(m.width) * size_t(m.height));
    return m;
}

// A variable-pitch font as the display asks for it.
stdWin95_Font *arial(int height) {
    // The caller owns the font and must delete it once no context holds it.
    return stdWin95_CreateFont(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH, "Arial");
}

struct PortStarted : testing::Test {
    // Derived fixtures override this, so they have to call it first, before they make windows or
    // fonts.
    void SetUp() override { port_Init(true); }
};

// ---- the font service -----------------------------------------------------------------

TEST_F(PortStarted, FaceChosenByNameAndPitch) {
    // The table shows the order of the rules: the fixed flag gives the Mono face even for Arial, a
    // Courier name gives it without the flag and in either case, and an unknown or null name ends
    // at Sans. Weight 700 and italic then choose the variant.
    struct Case {
        const char *face;
        int weight;
        bool italic, fixed;
        const char *name;
    } cases[] = {
        {"Arial", 400, false, false, "DejaVu Sans"},
        {"Arial", 400, false, true, "DejaVu Sans Mono"},
        {"Courier New", 400, false, false, "DejaVu Sans Mono"},
        {"courier", 400, false, false, "DejaVu Sans Mono"},
        {"No Such Face", 400, false, false, "DejaVu Sans"},
        {nullptr, 400, false, false, "DejaVu Sans"},
        {"Arial", 700, false, false, "DejaVu Sans Bold"},
        {"Arial", 400, true, false, "DejaVu Sans Oblique"},
        {"Courier New", 700, true, false, "DejaVu Sans Mono Bold Oblique"},
    };
    for (const Case &c : cases) {
        portFont *f = portFont_Create(c.face, 24, c.weight, c.italic, c.fixed);
        ASSERT_NE(f, nullptr) << (c.face ? c.face : "null");
        EXPECT_STREQ(portFont_Name(f), c.name) << (c.face ? c.face : "null");
        EXPECT_FALSE(portFont_IsBuiltIn(f));
        portFont_Release(f);
    }
}

TEST_F(PortStarted, FixedPitchCharactersShareOneWidth) {
    for (bool fixed : {false, true}) {
        portFont *f = portFont_Create("Arial", 24, 400, false, fixed);
        ASSERT_NE(f, nullptr);
        // Both strings have eight characters, so a difference in width comes from the characters'
        // advances alone.
        const portFontMask narrow = render(f, "iiiiiiii"), wide = render(f, "WWWWWWWW");
        if (fixed)  // a wide last glyph may stand a pixel past its advance
            EXPECT_NEAR(narrow.width, wide.width, 1);
        else
            EXPECT_LT(narrow.width * 2, wide.width);
        portFont_Release(f);
    }
}

TEST_F(PortStarted, HeightsAreCellsOrCharacters) {
    // A positive height is the whole cell, a negative one the character (em),
    // whose cell is taller.
    for (int h : {12, 24, 48}) {
        // The same number is used with both signs, so the two fonts differ only in what the height
        // measures.
        portFont *cell = portFont_Create("Arial", h, 400, false, false);
        portFont *em = portFont_Create("Arial", -h, 400, false, false);
        ASSERT_NE(cell, nullptr);
        ASSERT_NE(em, nullptr);
        EXPECT_LE(portFont_Height(cell), h);
        // A cell may come out up to two pixels short of the request, but not over it: for 24 the
        // height is 22, 23 or 24.
        EXPECT_GE(portFont_Height(cell), h - 2);
        EXPECT_GT(portFont_Height(em), h);
        const portFontMask m = render(cell, "Hg");
        // The mask covers the whole cell, not just the ink, which makes its height independent of
        // the text and its origin 0, 0.
        EXPECT_EQ(m.height, portFont_Height(cell));
        EXPECT_EQ(m.left, 0);
        EXPECT_EQ(m.top, 0);
        // 'H' stands on the base line well inside the cell; 'g' goes below it.
        const Box ink = inkOf(m);
        EXPECT_GT(ink.height(), h / 2);
        EXPECT_LT(ink.height(), m.height + 1);
        portFont_Release(cell);
        portFont_Release(em);
    }
    // Height 0 is a request for a default size, not an error; the check only asks that it is a
    // readable one.
    portFont *zero = portFont_Create("Arial", 0, 400, false, false);
    ASSERT_NE(zero, nullptr);
    EXPECT_GT(portFont_Height(zero), 8);
    portFont_Release(zero);
    // The limit holds for both signs, and one pixel past it is refused with null rather than cut
    // down to the limit.
    EXPECT_EQ(portFont_Create("Arial", kPortFontMaxHeight + 1, 400, false, false), nullptr);
    EXPECT_EQ(portFont_Create("Arial", -kPortFontMaxHeight - 1, 400, false, false), nullptr);
}

TEST_F(PortStarted, EmptyTextOrNoFontRendersNothing) {
    portFont *f = portFont_Create("Arial", 12, 400, false, false);
    ASSERT_NE(f, nullptr);
    // The mask is filled first, so the checks below show that a refused call empties it and leaves
    // no old picture behind.
    portFontMask m = render(f, "x");
    EXPECT_FALSE(portFont_Render(f, "", 0, &m));
    EXPECT_EQ(m.width, 0);
    EXPECT_TRUE(m.coverage.empty());
    EXPECT_FALSE(portFont_Render(f, "\0abc", 4, &m));  // stops at the NUL
    EXPECT_FALSE(portFont_Render(nullptr, "abc", 3, &m));
    EXPECT_FALSE(portFont_Render(f, nullptr, 3, &m));
    EXPECT_FALSE(portFont_Render(f, "abc", 3, nullptr));
    // Only `length` characters count.
    EXPECT_EQ(render(f, "ab").width, [&] {
        // Draws two of the six characters; the width must equal that of "ab" on its own, so
        // nothing after the length is measured.
        portFontMask two;
        EXPECT_TRUE(portFont_Render(f, "abcdef", 2, &two));
        return two.width;
    }());
    portFont_Release(f);
    portFont_Release(nullptr);
    EXPECT_EQ(portFont_Height(nullptr), 0);
}

TEST_F(PortStarted, LongTextStopsAtTheWidestPicture) {
    // 3000 W's at 200 pixels would be over half a million pixels wide.
    const std::string text(3000, 'W');
    portDebug_SetLogFile("/dev/null");  // the fallback's line
    for (bool builtIn : {false, true}) {
        SCOPED_TRACE(builtIn ? "built-in" : "TrueType");
        // The directory matters while the font is made. It is set back right after, so that
        // neither the next round nor later tests inherit the missing one.
        if (builtIn) portFont_TestSetDirectory("/nonexistent/fonts");
        portFont *f = portFont_Create("Arial", 200, 400, false, false);
        portFont_TestSetDirectory(nullptr);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(portFont_IsBuiltIn(f), builtIn);
        const portFontMask m = render(f, text.c_str());
        // The margin of 400 is twice the font height, on either side of the limit, so the check
        // doesn't depend on the exact advance of a W in either face.
        EXPECT_GT(m.width, kPortFontMaxWidth - 400);
        EXPECT_LT(m.width, kPortFontMaxWidth + 400);
        portFont_Release(f);
    }
    portDebug_SetLogFile(nullptr);
}

TEST_F(PortStarted, MissingFilesFallBackToTheBuiltInFontOnce) {
    char log[] = "/tmp/kw_font_logXXXXXX";
    // mkstemp creates the file under a unique name; the descriptor is closed because the log is
    // opened by that name.
    const int fd = mkstemp(log);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(portDebug_SetLogFile(log));
    portFont_TestSetDirectory("/nonexistent/fonts");
    // The two fonts ask for different faces, Sans and Mono, yet only the first failure may be
    // logged. That is why the line is expected to name DejaVuSans.ttf.
    portFont *a = portFont_Create("Arial", 24, 400, false, false);
    portFont *b = portFont_Create("Courier New", 12, 400, false, false);
    portFont_TestSetDirectory(nullptr);
    portDebug_SetLogFile(nullptr);
    std::string text;
    // If the file can't be opened the text stays empty and the line count below fails.
    if (FILE *f = fopen(log, "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, f)) text += buf;
        fclose(f);
    }
    // Removed before the first ASSERT that follows, since a failing one leaves the test at once
    // and would leave the file behind.
    unlink(log);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(portFont_IsBuiltIn(a));
    EXPECT_STREQ(portFont_Name(a), "built-in 5x7");
    // One line for both fonts, naming the file.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("/nonexistent/fonts/DejaVuSans.ttf"), std::string::npos) << text;
    // 24 pixels: glyph pixels three wide, in 18 x 24 cells; 'I' is .###. on top.
    EXPECT_EQ(portFont_Height(a), 24);
    // The cell is 6 by 8 glyph pixels, at scale 3. Two cells make 36. The first column of an 'I'
    // is blank, so ink starts at 3; the second cell starts at 18 and its ink ends at column 11,
    // giving 29. Seven glyph rows of three end at row 20.
    const portFontMask m = render(a, "II");
    EXPECT_EQ(m.width, 36);
    EXPECT_EQ(m.height, 24);
    const Box ink = inkOf(m);
    EXPECT_EQ(ink.left, 3);
    EXPECT_EQ(ink.top, 0);
    EXPECT_EQ(ink.right, 18 + 11);
    EXPECT_EQ(ink.bottom, 20);
    // Only whole scales are used: 12 pixels hold one 8-pixel cell, so the height is 8, not 12.
    EXPECT_EQ(portFont_Height(b), 8);
    portFont_Release(a);
    portFont_Release(b);
    // Fonts made afterwards open the files again.
    portFont *c = portFont_Create("Arial", 24, 400, false, false);
    // Falling back is not remembered: with the directory set back, the same request gives the
    // TrueType face.
    EXPECT_FALSE(portFont_IsBuiltIn(c));
    portFont_Release(c);
}

// ---- DIB sections -------------------------------------------------------------------------

constexpr uint8_t kGuard = 0xA5;
// The guard value is not 0, and its byte occurs in none of the pixel values these tests draw, so a
// stray pixel in a guard always shows.
constexpr int kW = 80, kH = 40;

// A DIB section whose rows lie in a larger block: guard rows above and below
// and guard bytes right of each row, all kGuard; the picture starts at 0.
struct GuardedDIB {
    stdWin95_DIB *dib = nullptr;
    uint8_t *ownBits = nullptr;
    std::vector<uint8_t> block;
    int bytes = 1, pitch = 0;
    static constexpr int kGuardRows = 4, kGuardBytes = 16;

    // Points the section at the block by changing its bits and pitch. The tests call this before
    // they select the section into a context.
    void wrap(stdWin95_DIB *made) {
        dib = made;
        // The section's own pixels are remembered, as the destructor has to hand them back.
        ownBits = made->bits;
        bytes = made->bpp / 8;
        // The pitch is wider than the picture: 80 + 16 = 96 bytes at 8 bits and 160 + 16 = 176 at
        // 16. Code that takes the width for the pitch puts its rows in the wrong place.
        pitch = kW * bytes + kGuardBytes;
        block.assign(size_t(pitch) * (kH + 2 * kGuardRows), kGuard);
        // Clears the picture but not the guards; from here on a pixel that isn't 0 was drawn.
        for (int y = 0; y < kH; y++) memset(row(y), 0, size_t(kW * bytes));
        made->pitch = pitch;
        made->bits = row(0);
    }
    // The section must get its own pixels back before it is deleted, because the block belongs to
    // the vector. A guard that never wrapped a section has nothing to undo.
    ~GuardedDIB() {
        if (!dib) return;
        dib->bits = ownBits;
        stdWin95_DeleteDIB(dib);
    }
    // Accepts y from -4 to 43: the negative rows and those from kH on are the guard rows.
    uint8_t *row(int y) { return block.data() + size_t(y + kGuardRows) * size_t(pitch); }
    // 16-bit pixels are put together low byte first, from single bytes.
    uint32_t at(int x, int y) {
        const uint8_t *p = row(y) + x * bytes;
        return bytes == 1 ? p[0] : uint32_t(p[0] | p[1] << 8);
    }
    // Every guard byte as it was.
    bool guardsIntact() {
        // Here x counts bytes, not pixels, so the 16 bytes to the right of each picture row are
        // checked along with the full rows above and below.
        for (int y = -kGuardRows; y < kH + kGuardRows; y++)
            for (int x = 0; x < pitch; x++) {
                const bool inside = y >= 0 && y < kH && x < kW * bytes;
                if (!inside && row(y)[x] != kGuard) return false;
            }
        return true;
    }
    // Takes 0 as the background, so it would miss text drawn in palette entry 0.
    Box ink() {
        Box b;
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++)
                if (at(x, y)) b.add(x, y);
        return b;
    }
};

struct DIBText : PortStarted {
    portWindow *window = nullptr;
    stdWin95_DC *windowDC = nullptr, *memoryDC = nullptr;
    stdWin95_Font *font = nullptr;
    void SetUp() override {
        // The port has to be started before the window is made.
        PortStarted::SetUp();
        window = portWindow_Create("text", kW, kH, false);
        ASSERT_NE(window, nullptr);
        windowDC = stdWin95_GetDC(window);
        memoryDC = stdWin95_CreateCompatibleDC(windowDC);
        ASSERT_NE(memoryDC, nullptr);
        font = arial(24);
        ASSERT_NE(font, nullptr);
    }
    void TearDown() override {
        // The memory context goes before the font: a font still selected in a context is not
        // deleted and answers 0. The 1 expected here also tells whether a test left the font
        // selected in the window context.
        stdWin95_DeleteDC(memoryDC);
        stdWin95_ReleaseDC(windowDC);
        EXPECT_EQ(stdWin95_DeleteFont(font), 1);
        portWindow_Destroy(window);
    }
    // Draws as the display does: transparent, yellow, the font put back after.
    int draw(int x, int y, const char *text) {
        // SelectFont returns the font that was there, null at first, and that one is put back, so
        // a call leaves no font of its own selected.
        stdWin95_Font *previous = stdWin95_SelectFont(memoryDC, font);
        stdWin95_SetBkMode(memoryDC, TRANSPARENT);
        stdWin95_SetTextColor(memoryDC, 255, 255, 0);
        const int result = stdWin95_TextOut(memoryDC, x, y, text, int(strlen(text)));
        stdWin95_SelectFont(memoryDC, previous);
        return result;
    }
};

// Every kind of DIB section: the pixel value yellow must become.
struct Layout {
    const char *name;
    // A plain function pointer, which the lambdas below can fill as they capture nothing. The
    // section it returns passes to a GuardedDIB, which deletes it.
    stdWin95_DIB *(*make)(stdWin95_DC *);
    uint32_t yellow;
};

std::vector<uint8_t> darkPalette() {
    // Dark colours everywhere but entry 7, the nearest to yellow, and a red.
    std::vector<uint8_t> rgb(768);
    // Entry 0 comes out as black, the background. The others are blues no brighter than 63, far
    // from yellow.
    for (int i = 0; i < 256; i++) rgb[size_t(i) * 3 + 2] = uint8_t(i / 4);
    // Yellow is 255, 255, 0, so the squared distance here is 25 + 225 + 400 = 650. The red in
    // entry 9 matches the first component exactly but is 65025 away: a match on one component
    // would pick it wrongly.
    rgb[7 * 3] = 250, rgb[7 * 3 + 1] = 240, rgb[7 * 3 + 2] = 20;
    rgb[9 * 3] = 255, rgb[9 * 3 + 1] = 0, rgb[9 * 3 + 2] = 0;
    return rgb;
}

// The 16-bit values are red and green at full and blue at 0: 0x7C00 + 0x03E0 = 0x7FE0 with five
// bits of green, 0xF800 + 0x07E0 = 0xFFE0 with six.
const Layout kLayouts[] = {
    {"8-bit colour table",
     [](stdWin95_DC *dc) {
         const std::vector<uint8_t> rgb = darkPalette();
         return stdWin95_CreatePalDIB(dc, kW, kH, nullptr, rgb.data());
     },
     7},
    {"8-bit palette indices",
     [](stdWin95_DC *dc) {
         // Entry i names the window's entry 255 - i: yellow (window entry 7) is entry 248.
         stdWin95_DIB *dib = stdWin95_CreateIndexDIB(dc, kW, kH, nullptr);
         for (int i = 0; i < 256; i++) dib->palIndices[i] = uint16_t(255 - i);
         const std::vector<uint8_t> rgb = darkPalette();
         // The section holds indices instead of colours, so the colours have to be put in the
         // palette itself before text is matched against them.
         stdWin95_AnimatePalette(dc, 0, 256, rgb.data());
         return dib;
     },
     248},
    {"16-bit 5-5-5", [](stdWin95_DC *dc) { return stdWin95_CreateRGB16DIB(dc, kW, kH, nullptr); }, 0x7FE0},
    {"16-bit 5-6-5", [](stdWin95_DC *dc) { return stdWin95_Create565RGB16DIB(dc, kW, kH, nullptr); }, 0xFFE0},
};

TEST_F(DIBText, TextLandsInPlaceInTheNearestColour) {
    // The mask comes from the same port font that the context draws with, and so serves as the
    // expected picture.
    const portFontMask m = render(font->font, "Hi");
    const Box glyphs = inkOf(m);
    for (const Layout &l : kLayouts) {
        SCOPED_TRACE(l.name);
        GuardedDIB g;
        g.wrap(l.make(memoryDC));
        stdWin95_SelectDIB(memoryDC, g.dib);
        EXPECT_EQ(draw(10, 5, "Hi"), 1);
        // Exactly the mask's covered pixels, moved to (10, 5), in yellow.
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) {
                // Goes from the picture back to the mask: pixel (10, 5) is mask pixel (0, 0), and
                // results outside the mask must be background.
                const int mx = x - 10, my = y - 5;
                const bool covered = mx >= 0 && my >= 0 && mx < m.width && my < m.height &&
                                     m.coverage[size_t(my) * size_t(m.width) + size_t(mx)];
                // ASSERT ends the test at the first wrong pixel; otherwise one shift could report
                // thousands of the 3200.
                ASSERT_EQ(g.at(x, y), covered ? l.yellow : 0u) << x << "," << y;
            }
        const Box ink = g.ink();
        EXPECT_EQ(ink.left, 10 + glyphs.left);
        EXPECT_EQ(ink.top, 5 + glyphs.top);
        // The 'H' starts near the left of its cell and the capitals' tops sit
        // a few rows below the cell's top.
        EXPECT_LE(glyphs.left, 4);
        EXPECT_GE(glyphs.top, 2);
        EXPECT_LE(glyphs.top, 8);
        EXPECT_TRUE(g.guardsIntact());
        // The section has to leave the context before the guard goes out of scope and deletes it.
        stdWin95_SelectDIB(memoryDC, nullptr);
    }
}

TEST_F(DIBText, ClippedAtEveryEdge) {
    // The near places leave part of the text visible, such as nine columns at kW - 9; at kW the
    // first column is already outside. In "extremes", x + 16 no longer fits in 32 bits, so
    // clipping that adds the text's width in an int would overflow.
    const struct {
        const char *name;
        int x, y;
    } places[] = {
        {"left", -7, 10},         {"right", kW - 9, 10},   {"top", 20, -9},          {"bottom", 20, kH - 6},
        {"far left", -100000, 0}, {"far right", kW, 0},    {"far below", 0, kH},     {"extremes", 0x7FFFFFF0, -0x7FFFFFF0},
        {"corner", kW - 5, kH - 5},
    };
    const portFontMask m = render(font->font, "WHW");
    for (const Layout &l : kLayouts) {
        for (const auto &p : places) {
            SCOPED_TRACE(std::string(l.name) + ", " + p.name);
            GuardedDIB g;
            g.wrap(l.make(memoryDC));
            stdWin95_SelectDIB(memoryDC, g.dib);
            // Text that falls wholly outside still counts as drawn and answers 1.
            EXPECT_EQ(draw(p.x, p.y, "WHW"), 1);
            EXPECT_TRUE(g.guardsIntact());
            // What lies inside is the mask's part there.
            int expected = 0, found = 0;
            for (int y = 0; y < kH; y++)
                for (int x = 0; x < kW; x++) {
                    // 64 bits are needed: for y = 39 in "extremes" the difference is 39 +
                    // 2147483632 = 2147483671, past the largest int.
                    const int64_t mx = int64_t(x) - p.x, my = int64_t(y) - p.y;
                    const bool covered = mx >= 0 && my >= 0 && mx < m.width && my < m.height &&
                                         m.coverage[size_t(my) * size_t(m.width) + size_t(mx)];
                    expected += covered;
                    found += g.at(x, y) == l.yellow;
                    ASSERT_EQ(g.at(x, y), covered ? l.yellow : 0u) << x << "," << y;
                }
            EXPECT_EQ(found, expected);
            stdWin95_SelectDIB(memoryDC, nullptr);
        }
    }
}

TEST_F(DIBText, HeightTwentyFourIsTallerThanTwelve) {
    stdWin95_Font *small = arial(12);
    ASSERT_NE(small, nullptr);
    int inkHeight[2] = {};
    int i = 0;
    // The order matters: slot 0 of inkHeight gets the 12-pixel font and slot 1 the 24-pixel one.
    for (stdWin95_Font *f : {small, font}) {
        GuardedDIB g;
        // The temporary palette lives until the end of this whole statement, so its data is valid
        // during the call.
        g.wrap(stdWin95_CreatePalDIB(memoryDC, kW, kH, nullptr, darkPalette().data()));
        stdWin95_SelectDIB(memoryDC, g.dib);
        stdWin95_SelectFont(memoryDC, f);
        stdWin95_SetBkMode(memoryDC, TRANSPARENT);
        stdWin95_SetTextColor(memoryDC, 255, 255, 0);
        EXPECT_EQ(stdWin95_TextOut(memoryDC, 2, 2, "HH", 2), 1);
        stdWin95_SelectFont(memoryDC, nullptr);
        stdWin95_SelectDIB(memoryDC, nullptr);
        inkHeight[i++] = g.ink().height();
    }
    EXPECT_GE(inkHeight[0], 7);
    // Integer arithmetic: if the small ink is 7 high, 7 * 3 / 2 is 10 and the large one must reach
    // at least 11.
    EXPECT_GT(inkHeight[1], inkHeight[0] * 3 / 2);
    EXPECT_EQ(stdWin95_DeleteFont(small), 1);
}

TEST_F(DIBText, OpaqueBackgroundFillsTheCells) {
    GuardedDIB g;
    g.wrap(stdWin95_Create565RGB16DIB(memoryDC, kW, kH, nullptr));
    stdWin95_SelectDIB(memoryDC, g.dib);
    stdWin95_SelectFont(memoryDC, font);
    // A new context draws opaque, black on white.
    EXPECT_EQ(stdWin95_SetBkMode(memoryDC, OPAQUE), OPAQUE);
    // The setters answer the value they replace, which is how the defaults are read: 0 is black
    // text, 0xFFFFFF a white background.
    EXPECT_EQ(stdWin95_SetTextColor(memoryDC, 0, 0, 255), 0u);
    EXPECT_EQ(stdWin95_SetBkColor(memoryDC, 255, 0, 0), 0xFFFFFFu);
    // At (70, 30) only ten columns and ten rows of the picture are left, so the background fill
    // has to be clipped as well as the glyphs.
    EXPECT_EQ(stdWin95_TextOut(memoryDC, 70, 30, "Hi", 2), 1);
    EXPECT_TRUE(g.guardsIntact());
    const portFontMask m = render(font->font, "Hi");
    // The mask is indexed without a range check, which relies on "Hi" at this size being at least
    // ten pixels wide and high.
    for (int y = 30; y < kH; y++)
        for (int x = 70; x < kW; x++) {
            const bool covered = m.coverage[size_t(y - 30) * size_t(m.width) + size_t(x - 70)];
            // Inside the cells no pixel keeps its old 0: glyphs are blue, 0x001F, and the rest is
            // red, 0xF800.
            ASSERT_EQ(g.at(x, y), covered ? 0x001Fu : 0xF800u) << x << "," << y;
        }
    // The neighbours just left of and above the cell show that the fill starts exactly at the text
    // position.
    EXPECT_EQ(g.at(69, 30), 0u);
    EXPECT_EQ(g.at(70, 29), 0u);
    // An unknown mode answers 0 and changes nothing, as the next call still finds OPAQUE.
    EXPECT_EQ(stdWin95_SetBkMode(memoryDC, 3), 0);
    EXPECT_EQ(stdWin95_SetBkMode(memoryDC, TRANSPARENT), OPAQUE);
    stdWin95_SelectFont(memoryDC, nullptr);
    stdWin95_SelectDIB(memoryDC, nullptr);
}

TEST_F(DIBText, RefusedWithoutContextTextSectionOrFont) {
    GuardedDIB g;
    g.wrap(stdWin95_CreatePalDIB(memoryDC, kW, kH, nullptr, darkPalette().data()));
    // No DIB section yet, then no font.
    stdWin95_SelectFont(memoryDC, font);
    // Font but no section here, section but no font below: each is refused by itself. From the
    // third call on both are present, so only the bad argument can be the reason.
    EXPECT_EQ(stdWin95_TextOut(memoryDC, 0, 0, "H", 1), 0);
    stdWin95_SelectFont(memoryDC, nullptr);
    stdWin95_SelectDIB(memoryDC, g.dib);
    EXPECT_EQ(stdWin95_TextOut(memoryDC, 0, 0, "H", 1), 0);
    stdWin95_SelectFont(memoryDC, font);
    EXPECT_EQ(stdWin95_TextOut(nullptr, 0, 0, "H", 1), 0);
    EXPECT_EQ(stdWin95_TextOut(memoryDC, 0, 0, nullptr, 1), 0);
    EXPECT_EQ(stdWin95_TextOut(memoryDC, 0, 0, "", 0), 0);
    EXPECT_EQ(stdWin95_TextOut(memoryDC, 0, 0, "H", -1), 0);
    // A window context holds no DIB section.
    stdWin95_SelectFont(windowDC, font);
    EXPECT_EQ(stdWin95_TextOut(windowDC, 0, 0, "H", 1), 0);
    stdWin95_SelectFont(windowDC, nullptr);
    // None of the refused calls may have left a pixel in the section.
    EXPECT_TRUE(g.ink().empty());
    EXPECT_EQ(stdWin95_SetBkMode(nullptr, TRANSPARENT), 0);
    // Black is 0 and a valid answer, so a missing context is told by a value outside the 24-bit
    // colours.
    EXPECT_EQ(stdWin95_SetTextColor(nullptr, 1, 2, 3), 0xFFFFFFFFu);
    EXPECT_EQ(stdWin95_SelectFont(nullptr, font), nullptr);
    // Only `length` characters are drawn.
    stdWin95_SetBkMode(memoryDC, TRANSPARENT);
    stdWin95_SetTextColor(memoryDC, 255, 255, 0);
    EXPECT_EQ(stdWin95_TextOut(memoryDC, 0, 0, "HHHHHH", 1), 1);
    const portFontMask one = render(font->font, "H");
    // Six letters would reach far beyond the width of one.
    EXPECT_LT(g.ink().right, one.width);
    stdWin95_SelectFont(memoryDC, nullptr);
    stdWin95_SelectDIB(memoryDC, nullptr);
}

TEST_F(DIBText, SelectedFontsAreKeptUntilSelectedOut) {
    stdWin95_Font *other = stdWin95_CreateFont(-12, 0, 0, 0, FW_BOLD, 1, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN,
                                               "Courier New");
    ASSERT_NE(other, nullptr);
    EXPECT_STREQ(other->face, "Courier New");
    // The height is kept as asked for, sign included, not as the resulting cell height.
    EXPECT_EQ(other->height, -12);
    EXPECT_STREQ(portFont_Name(other->font), "DejaVu Sans Mono Bold Oblique");
    EXPECT_EQ(stdWin95_SelectFont(memoryDC, other), nullptr);
    // Selecting the fixture's font pushes the other out of the memory context, so that from the
    // next line on only the window context holds it.
    EXPECT_EQ(stdWin95_SelectFont(memoryDC, font), other);
    EXPECT_EQ(stdWin95_SelectFont(windowDC, other), nullptr);
    // A refused delete leaves the font whole: it can still be selected out and then deleted for
    // good.
    EXPECT_EQ(stdWin95_DeleteFont(other), 0);  // still in the window context
    EXPECT_EQ(stdWin95_SelectFont(windowDC, nullptr), other);
    EXPECT_EQ(stdWin95_DeleteFont(other), 1);
    EXPECT_EQ(stdWin95_DeleteFont(nullptr), 0);
    // Deleting a context lets go of its font.
    stdWin95_DC *extra = stdWin95_CreateCompatibleDC(windowDC);
    stdWin95_Font *third = arial(12);
    stdWin95_SelectFont(extra, third);
    // The font sits only in the extra context, so it is that context's deletion which turns the
    // answer from 0 to 1.
    EXPECT_EQ(stdWin95_DeleteFont(third), 0);
    stdWin95_DeleteDC(extra);
    EXPECT_EQ(stdWin95_DeleteFont(third), 1);
    stdWin95_SelectFont(memoryDC, nullptr);
}

// ---- surfaces --------------------------------------------------------------------------------

struct SurfaceText : PortStarted {
    portWindow *window = nullptr;
    portDDraw *dd = nullptr;
    portFont *font = nullptr;
    void SetUp() override {
        PortStarted::SetUp();
        window = portWindow_Create("surface text", 640, 480, false);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(portDD_Create(nullptr, &dd), DD_OK);
        font = portFont_Create("Arial", 24, 400, false, false);
        ASSERT_NE(font, nullptr);
    }
    void TearDown() override {
        portFont_Release(font);
        // A failed ASSERT in SetUp skips the test body but not TearDown, so dd may still be null
        // here.
        if (dd) portDD_Release(dd);
        portWindow_Destroy(window);
    }
    // The masks are meant for 16 bits; 8-bit callers pass 0 for them and attach a palette
    // afterwards. Returns null if the surface can't be made, and the caller releases it otherwise.
    portSurface *offscreen(uint32_t bits, uint32_t r, uint32_t g, uint32_t b) {
        portSurfaceDesc d{};
        d.size = kPortSurfaceDescSize;
        d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.caps.caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        d.width = kW;
        d.height = kH;
        // The pixel format carries a size of its own besides that of the description around it.
        d.pixelFormat.size = sizeof d.pixelFormat;
        d.pixelFormat.flags = bits == 8 ? DDPF_PALETTEINDEXED8 : DDPF_RGB;
        d.pixelFormat.rgbBitCount = bits;
        d.pixelFormat.redMask = r, d.pixelFormat.greenMask = g, d.pixelFormat.blueMask = b;
        portSurface *s = nullptr;
        EXPECT_EQ(portDD_CreateSurface(dd, &d, &s), DD_OK);
        return s;
    }
    // Each pixel of the surface as a value.
    static std::vector<uint32_t> pixels(portSurface *s) {
        portSurfaceDesc d{};
        d.size = kPortSurfaceDescSize;
        std::vector<uint32_t> out;
        if (portSurface_Lock(s, nullptr, &d, DDLOCK_WAIT) != DD_OK) return out;
        const int bytes = int(d.pixelFormat.rgbBitCount / 8);
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) {
                // Steps by the pitch the lock reported, which may be larger than the width in
                // bytes.
                const uint8_t *p = static_cast<uint8_t *>(d.surface) + size_t(y) * size_t(d.pitch) + size_t(x * bytes);
                out.push_back(bytes == 1 ? p[0] : uint32_t(p[0] | p[1] << 8));
            }
        portSurface_Unlock(s, d.surface);
        return out;
    }
};

TEST_F(SurfaceText, SelectedFontDrawsTheSameGlyphsAsOnDIBSections) {
    // The same text on an 8-bit DIB section and on 8- and 16-bit surfaces.
    stdWin95_DC *memoryDC = stdWin95_CreateCompatibleDC(nullptr);
    stdWin95_Font *arial24 = arial(24);
    GuardedDIB g;
    g.wrap(stdWin95_CreatePalDIB(memoryDC, kW, kH, nullptr, darkPalette().data()));
    stdWin95_SelectDIB(memoryDC, g.dib);
    stdWin95_SelectFont(memoryDC, arial24);
    stdWin95_SetBkMode(memoryDC, TRANSPARENT);
    stdWin95_SetTextColor(memoryDC, 255, 255, 0);
    const char *places[] = {"Vok", "W", "gy"};
    // Each text crosses an edge: "Vok" starts 6 pixels left of the picture, "W" 8 rows above it,
    // and "gy" has ten columns left before the right edge.
    const int xs[] = {-6, 40, 70}, ys[] = {3, -8, 25};
    for (int i = 0; i < 3; i++) EXPECT_EQ(stdWin95_TextOut(memoryDC, xs[i], ys[i], places[i], int(strlen(places[i]))), 1);
    EXPECT_TRUE(g.guardsIntact());

    const struct {
        const char *name;
        uint32_t bits, r, g, b, yellow;
    } kinds[] = {{"8-bit", 8, 0, 0, 0, 7}, {"16-bit 5-6-5", 16, 0xF800, 0x07E0, 0x1F, 0xFFE0},
                 {"16-bit 5-5-5", 16, 0x7C00, 0x03E0, 0x1F, 0x7FE0}};
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.name);
        portSurface *s = offscreen(k.bits, k.r, k.g, k.b);
        ASSERT_NE(s, nullptr);
        portPalette *p = nullptr;
        // Without a palette an 8-bit surface has no colours to match. With the same one as the
        // section, yellow becomes entry 7 on both.
        if (k.bits == 8) {
            const std::vector<uint8_t> rgb = darkPalette();
            portPaletteEntry entries[256];
            for (int i = 0; i < 256; i++) entries[i] = {rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2], 0};
            ASSERT_EQ(portDD_CreatePalette(dd, DDPCAPS_8BIT | DDPCAPS_INITIALIZE | DDPCAPS_ALLOW256, entries, &p),
                      DD_OK);
            ASSERT_EQ(portSurface_SetPalette(s, p), DD_OK);
        }
        portSurfaceDC *dc = nullptr;
        ASSERT_EQ(portSurface_GetDC(s, &dc), DD_OK);
        EXPECT_EQ(portSurfaceDC_SelectFont(dc, font), nullptr);
        portSurfaceDC_SetTextColor(dc, 255, 255, 0);
        for (int i = 0; i < 3; i++) EXPECT_TRUE(portSurfaceDC_TextOut(dc, xs[i], ys[i], places[i]));
        // Selecting null hands back the fixture's font, which this context must not keep when it
        // is released.
        EXPECT_EQ(portSurfaceDC_SelectFont(dc, nullptr), font);
        // The context is given back before pixels() locks the surface.
        ASSERT_EQ(portSurface_ReleaseDC(s, dc), DD_OK);
        const std::vector<uint32_t> got = pixels(s);
        // Checked before the loop indexes the result, as a failed lock gives an empty one.
        ASSERT_EQ(got.size(), size_t(kW * kH));
        // Compares shapes, not values: where the section has ink the surface must have its own
        // yellow, for example 7 there and 0xFFE0 here.
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++)
                ASSERT_EQ(got[size_t(y * kW + x)], g.at(x, y) ? k.yellow : 0u) << x << "," << y;
        if (p) portPalette_Release(p);
        portSurface_Release(s);
    }
    // The font and the section are selected out first, so that the font can be deleted and the
    // guard can free the section at the end of the scope.
    stdWin95_SelectFont(memoryDC, nullptr);
    stdWin95_SelectDIB(memoryDC, nullptr);
    stdWin95_DeleteDC(memoryDC);
    stdWin95_DeleteFont(arial24);
}

TEST_F(SurfaceText, ClippedTextDoesNotWrapIntoTheNextRow) {
    portSurface *s = offscreen(16, 0xF800, 0x07E0, 0x1F);
    ASSERT_NE(s, nullptr);
    portSurfaceDC *dc = nullptr;
    ASSERT_EQ(portSurface_GetDC(s, &dc), DD_OK);
    portSurfaceDC_SelectFont(dc, font);
    portSurfaceDC_SetTextColor(dc, 255, 255, 0);
    // Past the right edge, the bottom and far beyond: only the parts inside.
    EXPECT_TRUE(portSurfaceDC_TextOut(dc, kW - 4, 0, "WWWW"));
    EXPECT_TRUE(portSurfaceDC_TextOut(dc, 0, kH - 14, "gggg"));
    EXPECT_TRUE(portSurfaceDC_TextOut(dc, -0x7FFFFFF0, 0x7FFFFFF0, "W"));
    // Empty text is accepted here, unlike stdWin95_TextOut, which answers 0 for it; null text is
    // refused by both.
    EXPECT_TRUE(portSurfaceDC_TextOut(dc, 0, 0, ""));
    EXPECT_FALSE(portSurfaceDC_TextOut(dc, 0, 0, nullptr));
    EXPECT_FALSE(portSurfaceDC_TextOut(nullptr, 0, 0, "W"));
    EXPECT_EQ(portSurfaceDC_SelectFont(nullptr, font), nullptr);
    portSurface_ReleaseDC(s, dc);
    const std::vector<uint32_t> got = pixels(s);
    Box ink;
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++)
            if (got[size_t(y * kW + x)]) ink.add(x, y);
    ASSERT_FALSE(ink.empty());
    // The W's on top stay in the last four columns, not wrapping round to the
    // next rows; the g's keep to the rows they were drawn in.
    EXPECT_GE(ink.bottom, kH - 3);
    // Covers rows 0 to 25 and columns 0 to 75, which neither text may touch. A W written past
    // column 79 would come out at the start of the next row, inside this area.
    for (int y = 0; y < kH - 14; y++)
        for (int x = 0; x < kW - 4; x++) ASSERT_EQ(got[size_t(y * kW + x)], 0u) << x << "," << y;
    portSurface_Release(s);
}

}  // namespace
