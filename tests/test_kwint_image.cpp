// `kwint image` run as a command: info on BMP and PNG pictures, a palettised
// picture kept pixel for pixel through BMP, PNG, GIF and back, the frames of
// a multi-frame BM file picked one by one, damaged files and bad arguments
// refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/byteorder.h"
#include "tests/kwint_run.h"

namespace {

using Bytes = std::vector<uint8_t>;
using kwtest::has;
using kwtest::readAll;
using kwtest::writeAll;

kwtest::KwRun image(const std::string &args) { return kwtest::runKwint("image " + args); }

constexpr int kW = 5, kH = 3;  // odd width: rows padded to 8 bytes in BMP

uint8_t indexAt(int x, int y) { return uint8_t((x * 37 + y * 11) % 7); }
void colourOf(int i, uint8_t rgb[3]) {
    rgb[0] = uint8_t(i * 40 + 3);
    rgb[1] = uint8_t(250 - i * 30);
    rgb[2] = uint8_t(i * 17 + 90);
}

// An 8-bit bottom-up BMP with a 256-entry colour table.
Bytes palettedBmp() {
    const int pitch = (kW + 3) & ~3;
    const uint32_t offset = 14 + 40 + 1024;
    Bytes b(offset + size_t(pitch) * kH, 0);
    b[0] = 'B', b[1] = 'M';
    wrLE32(&b[2], uint32_t(b.size()));
    wrLE32(&b[10], offset);
    wrLE32(&b[14], 40);
    wrLE32(&b[18], kW);
    wrLE32(&b[22], kH);
    wrLE16(&b[26], 1);
    wrLE16(&b[28], 8);
    wrLE32(&b[46], 256);
    for (int i = 0; i < 256; i++) {
        uint8_t rgb[3];
        colourOf(i, rgb);
        b[54 + i * 4 + 0] = rgb[2];
        b[54 + i * 4 + 1] = rgb[1];
        b[54 + i * 4 + 2] = rgb[0];
    }
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) b[offset + size_t(kH - 1 - y) * pitch + x] = indexAt(x, y);
    return b;
}

// The colours of an 8-bit BMP's pixels, top row first; empty when it is not one.
std::vector<uint32_t> bmpColours(const Bytes &b) {
    std::vector<uint32_t> out;
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || rdLE16(&b[28]) != 8) return out;
    const uint32_t offset = rdLE32(&b[10]), headerSize = rdLE32(&b[14]);
    const int32_t w = int32_t(rdLE32(&b[18])), h = int32_t(rdLE32(&b[22]));
    if (w <= 0 || h == 0) return out;
    const int rows = h < 0 ? -h : h;
    const size_t pitch = (size_t(w) + 3) & ~size_t(3);
    if (offset + pitch * rows > b.size() || 14 + headerSize + 1024 > b.size()) return out;
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < w; x++) {
            const int fileRow = h < 0 ? y : rows - 1 - y;
            const uint8_t i = b[offset + size_t(fileRow) * pitch + x];
            const uint8_t *t = &b[14 + headerSize + i * 4u];
            out.push_back(uint32_t(t[2]) << 16 | uint32_t(t[1]) << 8 | t[0]);
        }
    return out;
}

std::vector<uint32_t> expectedColours() {
    std::vector<uint32_t> out;
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            uint8_t rgb[3];
            colourOf(indexAt(x, y), rgb);
            out.push_back(uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2]);
        }
    return out;
}

bool have(const char *program) { return system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }

class KwintImage : public kwtest::TempFilesTest {};

TEST_F(KwintImage, InfoDescribesBmpAndPng) {
    const std::string bmp = path("pic.bmp");
    writeAll(bmp, palettedBmp());
    auto r = image("info " + bmp);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *part : {"Windows BMP", "size: 5 x 3", "frames: 1", "8 bpp palettised", "palette: yes",
                             "transparent colour: none", "offset: 0, 0", "storage: raw"})
        EXPECT_TRUE(has(r.out, part)) << part << "\n" << r.out;

    if (!have("pnmtopng")) GTEST_SKIP() << "netpbm's pnmtopng is not installed";
    const std::string ppm = path("rgb.ppm"), png = path("rgb.png");
    Bytes p = {'P', '6', '\n', '2', ' ', '2', '\n', '2', '5', '5', '\n'};
    for (int i = 0; i < 4; i++) p.insert(p.end(), {uint8_t(i * 60), uint8_t(200 - i * 50), uint8_t(i * 9)});
    writeAll(ppm, p);
    ASSERT_EQ(system(("pnmtopng '" + ppm + "' > '" + png + "' 2>/dev/null").c_str()), 0);
    r = image("info " + png);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "PNG")) << r.out;
    EXPECT_TRUE(has(r.out, "size: 2 x 2")) << r.out;
}

TEST_F(KwintImage, PalettisedPictureKeepsItsPixelsThroughEveryFormat) {
    const std::string bmp = path("a.bmp");
    writeAll(bmp, palettedBmp());
    ASSERT_EQ(bmpColours(readAll(bmp)), expectedColours());
    // Each step reads the previous file and writes the next one's format. (LBM
    // is left out: its rows are an even number of pixels, so an odd-width
    // picture comes back one pixel wider.)
    const std::vector<std::string> chain = {"a.bmp", "b.png", "c.gif", "d.pcx", "f.bm", "g.bmp"};
    for (size_t i = 1; i < chain.size(); i++) {
        auto r = image("convert " + path(chain[i - 1]) + " " + path(chain[i]));
        ASSERT_EQ(r.status, 0) << chain[i - 1] << " -> " << chain[i] << ": " << r.err;
    }
    EXPECT_EQ(bmpColours(readAll(path("g.bmp"))), expectedColours());
}

TEST_F(KwintImage, TrueColourIsReducedForPalettisedFormats) {
    ASSERT_EQ(image("convert " + path("a.bmp") + " " + path("x.png")).status, 1);  // no such file
    writeAll(path("a.bmp"), palettedBmp());
    // A PIC file holds 24-bit pixels; GIF takes them reduced to a palette.
    for (const char *step : {"a.bmp b.pic", "b.pic c.gif", "c.gif d.bmp"}) {
        std::string in = step, out = in.substr(in.find(' ') + 1);
        in.resize(in.find(' '));
        auto r = image("convert " + path(in) + " " + path(out));
        ASSERT_EQ(r.status, 0) << step << ": " << r.err;
    }
    // Seven colours fit in a palette: the reduction keeps them exactly.
    EXPECT_EQ(bmpColours(readAll(path("d.bmp"))), expectedColours());
}

// A BM file of two raw 8-bit frames (the second with every index one up),
// with the test palette, colour key 6 and offset (3, -2).
Bytes twoFrameBm() {
    Bytes b(128, 0);
    memcpy(&b[0], "BM  ", 4);
    const uint32_t fields[] = {70, 0, 3, 2, 3, uint32_t(-2), 6, 0 /* PAL */, 8};
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; i++) wrLE32(&b[4 + i * 4], fields[i]);
    for (int f = 0; f < 2; f++) {
        uint8_t size[8];
        wrLE32(size, kW);
        wrLE32(size + 4, kH);
        b.insert(b.end(), size, size + 8);
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) b.push_back(uint8_t(indexAt(x, y) + f));
    }
    for (int i = 0; i < 256; i++) {
        uint8_t rgb[3];
        colourOf(i, rgb);
        b.insert(b.end(), rgb, rgb + 3);
    }
    return b;
}

TEST_F(KwintImage, FramesOfABmFile) {
    writeAll(path("two.bm"), twoFrameBm());
    auto r = image("info " + path("two.bm"));
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *part : {"BM", "frames: 2", "palette: yes", "transparent colour: 6", "offset: 3, -2"})
        EXPECT_TRUE(has(r.out, part)) << part << "\n" << r.out;

    const std::vector<uint32_t> first = expectedColours();
    std::vector<uint32_t> second;
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            uint8_t rgb[3];
            colourOf(indexAt(x, y) + 1, rgb);
            second.push_back(uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2]);
        }
    r = image("convert --frame 1 " + path("two.bm") + " " + path("f.bmp"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(bmpColours(readAll(path("f.bmp"))), second);
    r = image("convert --all " + path("two.bm") + " " + path("all.bmp"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(bmpColours(readAll(path("all-0.bmp"))), first);
    EXPECT_EQ(bmpColours(readAll(path("all-1.bmp"))), second);
    // Without a choice, frame 0 with a note; a BM file keeps every frame.
    r = image("convert " + path("two.bm") + " " + path("d.bmp"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "frame 0 is written")) << r.err;
    EXPECT_EQ(bmpColours(readAll(path("d.bmp"))), first);
    ASSERT_EQ(image("convert " + path("two.bm") + " " + path("copy.bm")).status, 0);
    EXPECT_EQ(readAll(path("copy.bm")), twoFrameBm());

    r = image("convert --frame 2 " + path("two.bm") + " " + path("g.bmp"));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "no frame 2")) << r.err;
}

// 24-bit pixels keep their colours (not red and blue exchanged) on the way
// to PNG, as netpbm reads it back.
TEST_F(KwintImage, TrueColourBmpToPngKeepsColours) {
    if (!have("pngtopnm")) GTEST_SKIP() << "netpbm's pngtopnm is not installed";
    const int w = 3, h = 1;  // 9 bytes of pixels, rows padded to 12
    Bytes b(54 + 12, 0);
    b[0] = 'B', b[1] = 'M';
    wrLE32(&b[2], uint32_t(b.size()));
    wrLE32(&b[10], 54);
    wrLE32(&b[14], 40);
    wrLE32(&b[18], w);
    wrLE32(&b[22], h);
    wrLE16(&b[26], 1);
    wrLE16(&b[28], 24);
    const uint8_t rgb[9] = {255, 0, 0, 0, 255, 0, 16, 32, 48};
    for (int x = 0; x < w; x++)
        for (int k = 0; k < 3; k++) b[54 + x * 3 + k] = rgb[x * 3 + 2 - k];  // blue, green, red
    writeAll(path("t.bmp"), b);
    auto r = image("convert " + path("t.bmp") + " " + path("t.png"));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(system(("pngtopnm '" + path("t.png") + "' > '" + path("t.ppm") + "' 2>/dev/null").c_str()), 0);
    const Bytes ppm = readAll(path("t.ppm"));
    ASSERT_GE(ppm.size(), 9u);
    EXPECT_EQ(Bytes(ppm.end() - 9, ppm.end()), Bytes(rgb, rgb + 9));
}

TEST_F(KwintImage, DamagedFilesFail) {
    Bytes cut = palettedBmp();
    cut.resize(100);
    Bytes notPng = {0x89, 'P', 'N', 'G', 1, 2, 3};
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"cut.bmp", cut}, {"bad.png", notPng}, {"bad.gif", {'G', 'I', 'F', '8'}}, {"bad.bm", {'B', 'M', ' ', ' '}}};
    for (const auto &[name, bytes] : files) {
        writeAll(path(name), bytes);
        auto r = image("info " + path(name));
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_FALSE(r.err.empty()) << name;
        r = image("convert " + path(name) + " " + path("out.png"));
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_TRUE(readAll(path("out.png")).empty()) << name;
    }
}

TEST_F(KwintImage, BadArgumentsAreUsageErrors) {
    writeAll(path("a.bmp"), palettedBmp());
    const std::string a = path("a.bmp");
    for (const std::string &args : {std::string(""), std::string("frobnicate"), std::string("info"),
                                    "convert " + a, "convert " + a + " out.xyz", "convert --frame -1 " + a + " o.png",
                                    "convert --frame 0 --all " + a + " o.png", "convert --bogus " + a + " o.png"})
        EXPECT_EQ(image(args).status, 2) << args;
    auto r = image("--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.out, "kwint image convert IN OUT")) << r.out;
}

}  // namespace
