// Helpers shared by the image-format tests: a print recorder and assert
// handlers for the host record, a fixture that starts the std library with
// them in a temporary directory, whole-file reads and writes, test pictures
// and bitmaps made from them, and netpbm P6 files written and parsed.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "port/port.h"
#include "std/General/std.h"
#include "std/General/stdBitmap.h"
#include "std/General/stdMemory.h"
#include "std/System/stdDisplay.h"

namespace imagetest {

using Bytes = std::vector<uint8_t>;

// ---- the host record's prints and asserts ----------------------------------------------

inline std::vector<std::string> prints;
inline std::vector<std::string> assertions;

inline int record(const char *fmt, ...) {
    char text[4096];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    prints.push_back(text);
    return 1;
}
inline void recordAssert(const char *expression, const char *, int) { assertions.push_back(expression); }
inline void ignoreAssert(const char *, const char *, int) {}

inline bool printed(const std::string &text) {
    for (const std::string &p : prints)
        if (p.find(text) != std::string::npos) return true;
    return false;
}

// How a fixture treats failed asserts: ignored, recorded for the test to look
// at, or recorded and required to be none when the test ends.
enum class Asserts { kIgnore, kRecord, kRecordNoneAllowed };

// The std library started with the recorder, a temporary directory made from
// `tmpl` (ending in XXXXXX) and removed afterwards, and no memory block left
// when the test ends (with the tracked blocks checked when `trackedCheck`).
struct StdTest : testing::Test {
    tHostServices hs{};
    uint32_t blocksBefore = 0;
    std::string dir;

    StdTest(const char *tmpl, Asserts asserts, bool trackedCheck)
        : tmpl_(tmpl), asserts_(asserts), trackedCheck_(trackedCheck) {}

    void SetUp() override {
        port_Init(true);
        prints.clear();
        assertions.clear();
        stdInitServices(&hs);
        hs.statusPrint = hs.messagePrint = hs.warningPrint = hs.errorPrint = record;
        hs.assertFail = asserts_ == Asserts::kIgnore ? ignoreAssert : recordAssert;
        std_pHS = &hs;
        blocksBefore = stdMemory_curState.numBlocks;
        std::vector<char> name(tmpl_.begin(), tmpl_.end());
        name.push_back('\0');
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir = name.data();
    }
    void TearDown() override {
        if (trackedCheck_) {
            EXPECT_TRUE(stdMemory_TrackedCheck()) << stdMemory_last_reason();
        }
        EXPECT_EQ(stdMemory_curState.numBlocks, blocksBefore);  // nothing left allocated
        if (asserts_ == Asserts::kRecordNoneAllowed) {
            EXPECT_TRUE(assertions.empty());
        }
        std_pHS = nullptr;
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    std::string path(const char *name) const { return dir + "/" + name; }

  private:
    std::string tmpl_;
    Asserts asserts_;
    bool trackedCheck_;
};

// ---- files and tools --------------------------------------------------------------------

inline Bytes readFile(const std::string &path) {
    Bytes out;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        uint8_t buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
        fclose(f);
    }
    return out;
}
inline void writeFile(const std::string &path, const Bytes &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}
inline bool haveTool(const char *name) {
    const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

// ---- netpbm P6 files ---------------------------------------------------------------------

// A binary PPM (P6) of the picture's colours, and the colours of one (its
// pixel bytes exactly the size the header gives).
inline Bytes ppmOf(int width, int height, const Bytes &rgb) {
    const std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    Bytes out(head.begin(), head.end());
    out.insert(out.end(), rgb.begin(), rgb.end());
    return out;
}
inline bool parsePpm(const Bytes &f, int *width, int *height, Bytes *rgb) {
    size_t at = 0;
    auto token = [&](std::string *out) {
        while (at < f.size() && (isspace(f[at]) || f[at] == '#')) {
            if (f[at] == '#')
                while (at < f.size() && f[at] != '\n') at++;
            else
                at++;
        }
        out->clear();
        while (at < f.size() && !isspace(f[at])) out->push_back(char(f[at++]));
        return !out->empty();
    };
    std::string magic, w, h, max;
    if (!token(&magic) || magic != "P6" || !token(&w) || !token(&h) || !token(&max) || max != "255") return false;
    at++;
    *width = std::stoi(w);
    *height = std::stoi(h);
    const size_t need = size_t(*width) * size_t(*height) * 3;
    if (f.size() - at != need) return false;
    rgb->assign(f.begin() + long(at), f.end());
    return true;
}

// A P6 file's pixels (red, green, blue per pixel), read from `path`; false
// when it is not one. Bytes past the pixels are allowed.
inline bool readPpm(const std::string &path, int &width, int &height, Bytes &rgb) {
    const Bytes f = readFile(path);
    size_t pos = 0;
    auto token = [&]() -> std::string {
        while (pos < f.size() && (isspace(f[pos]) || f[pos] == '#')) {
            if (f[pos] == '#')
                while (pos < f.size() && f[pos] != '\n') pos++;
            else
                pos++;
        }
        std::string t;
        while (pos < f.size() && !isspace(f[pos])) t += char(f[pos++]);
        return t;
    };
    if (token() != "P6") return false;
    width = atoi(token().c_str());
    height = atoi(token().c_str());
    if (atoi(token().c_str()) != 255) return false;
    pos++;
    const size_t n = size_t(width) * height * 3;
    if (f.size() - pos < n) return false;
    rgb.assign(f.begin() + long(pos), f.begin() + long(pos + n));
    return true;
}
inline void writePpm(const std::string &path, int width, int height, const Bytes &rgb) {
    writeFile(path, ppmOf(width, height, rgb));
}

// ---- pictures and bitmaps -----------------------------------------------------------------

inline tColorInfo rgb24() {
    tColorInfo c{};
    c.colorMode = STDCOLOR_RGB;
    c.bpp = 24;
    c.redBPP = c.greenBPP = c.blueBPP = 8;
    c.redPosShift = 16;
    c.greenPosShift = 8;
    return c;
}
inline tColorInfo pal8() { return tColorInfo{STDCOLOR_PAL, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }

// A picture as the tests hold it: rows top first, without padding; for 24
// bits three bytes per pixel, in the order the test's `Order` names.
struct Picture {
    int width = 0, height = 0, bpp = 24;
    Bytes pixels;
    Bytes palette;  // 768 bytes for 8 bits
};

inline Picture makePicture(int width, int height, int bpp, int seed) {
    Picture p;
    p.width = width;
    p.height = height;
    p.bpp = bpp;
    const int bytes = bpp / 8;
    for (int y = 0; y < height; y++)
        for (int i = 0; i < width * bytes; i++) p.pixels.push_back(uint8_t((i * 37 + y * 101 + seed * 13) ^ (i * y)));
    if (bpp == 8)
        for (int i = 0; i < 768; i++) p.palette.push_back(uint8_t(i * 11 + seed));
    return p;
}

// A bitmap holding the picture in a new raw frame.
inline tBitmap *toBitmap(const Picture &p) {
    const tColorInfo fmt = p.bpp == 8 ? pal8() : rgb24();
    uint8_t *palette = nullptr;
    if (p.bpp == 8) {
        palette = static_cast<uint8_t *>(stdMemory_Malloc(768, __FILE__, __LINE__));
        memcpy(palette, p.palette.data(), 768);
    }
    tBitmap *bm = stdBitmap_New(1, palette, 0, palette ? STDBITMAP_FLAG_PALETTE : 0, &fmt);
    tRasterInfo info{};
    info.width = p.width;
    info.height = p.height;
    info.colorInfo = fmt;
    tVBuffer *v = stdDisplay_VBufferNew(&info, 0, 0, nullptr);
    const int rowBytes = p.width * (p.bpp / 8);
    for (int y = 0; y < p.height; y++)
        memcpy(v->pPixels + size_t(y) * v->rasterInfo.pitch, p.pixels.data() + size_t(y) * rowBytes, rowBytes);
    stdBitmap_AddFrame(bm, 0, v);
    return bm;
}

inline Bytes framePixels(const tBitmap *bm) {
    const tVBuffer *v = bm->apFrames[0];
    const int rowBytes = v->rasterInfo.width * (v->rasterInfo.colorInfo.bpp / 8);
    Bytes out;
    for (int y = 0; y < v->rasterInfo.height; y++) {
        const uint8_t *row = v->pPixels + size_t(y) * v->rasterInfo.pitch;
        out.insert(out.end(), row, row + rowBytes);
    }
    return out;
}

// The byte order of 24-bit pixels: red, green, blue, or blue, green, red.
enum class Order { kRgb, kBgr };

// Blue, green, red pixels as red, green, blue.
inline Bytes swapRedBlue(Bytes px) {
    for (size_t i = 0; i + 2 < px.size(); i += 3) std::swap(px[i], px[i + 2]);
    return px;
}

// The true colours of a loaded bitmap or a picture, red, green, blue per
// pixel; 24-bit pixels are held in `order`.
inline Bytes rgbOf(const tBitmap *bm, Order order) {
    const Bytes px = framePixels(bm);
    if (bm->colorInfo.bpp == 24) return order == Order::kBgr ? swapRedBlue(px) : px;
    Bytes out;
    for (uint8_t i : px) out.insert(out.end(), bm->pPalette + i * 3, bm->pPalette + i * 3 + 3);
    return out;
}
inline Bytes rgbOf(const Picture &p, Order order) {
    if (p.bpp == 24) return order == Order::kBgr ? swapRedBlue(p.pixels) : p.pixels;
    Bytes out;
    for (uint8_t i : p.pixels) out.insert(out.end(), p.palette.begin() + i * 3, p.palette.begin() + i * 3 + 3);
    return out;
}

}  // namespace imagetest
