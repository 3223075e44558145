// IFF pictures: chunky "PBM " and planar "ILBM" forms made here (plain and
// ByteRun1, odd widths, 1 to 8 planes, mask planes, chunks in any order),
// round trips through stdLbm_Write, the packer's exact bytes, damaged files
// refused with their message and nothing left allocated, and cross-checks
// with netpbm's ppmtoilbm and ilbmtoppm in both directions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "port/port.h"
#include "std/General/std.h"
#include "std/General/stdLbm.h"
#include "std/General/stdMemory.h"
#include "std/System/stdDisplay.h"
#include "tests/image_fixtures.h"

namespace {

using namespace imagetest;

// IFF numbers are stored high byte first, whatever the host's byte order: 0x01020304 becomes 01 02
// 03 04.
void putBE32(Bytes &b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
void putBE16(Bytes &b, int v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
// `id` must have at least four characters, as exactly four are copied. The stored length leaves
// out the pad byte that keeps chunks on even offsets: the 3-byte "ANNO" below stores length 3 but
// takes 4 + 4 + 3 + 1 = 12 bytes.
void putChunk(Bytes &b, const char *id, const Bytes &data) {
    b.insert(b.end(), id, id + 4);
    putBE32(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() & 1) b.push_back(0);
}

// ByteRun1 written independently: literal groups of at most 5 bytes, then
// a run of every equal pair or more, never across the row.
Bytes packRow(const Bytes &row) {
    Bytes out;
    size_t i = 0;
    while (i < row.size()) {
        size_t run = 1;
        while (run < 128 && i + run < row.size() && row[i + run] == row[i]) run++;
        if (run >= 2) {
            // A run of n is coded as 257 - n, so 2 gives 0xFF and the longest, 128, gives 0x81.
            // The value 0x80 is never produced.
            out.push_back(uint8_t(257 - run));
            out.push_back(row[i]);
            i += run;
        } else {
            // The literal group ends where the next equal pair starts, so that the pair becomes a
            // run. The row 1 2 2 3 is coded as 00 01, FF 02, 00 03. The row's last byte has no
            // neighbour to compare and joins the group.
            size_t lit = 1;
            while (lit < 5 && i + lit < row.size() && (i + lit + 1 >= row.size() || row[i + lit] != row[i + lit + 1])) lit++;
            out.push_back(uint8_t(lit - 1));
            out.insert(out.end(), row.begin() + long(i), row.begin() + long(i + lit));
            i += lit;
        }
    }
    return out;
}

// One picture variant for makeLbm. `planar` chooses between "ILBM" and "PBM ", and `planes` and
// `mask` should fit that choice, since makeLbm writes the mask flag into the header for either
// form.
struct Layout {
    int width, height;
    bool planar;
    int planes;       // ILBM only; PBM has 8
    bool mask;        // ILBM mask plane after the planes
    bool packed;      // ByteRun1
    bool cmapFirst;   // CMAP before BMHD, with an unknown chunk between
    int cmapEntries;  // 0: no CMAP
};

// The values wrap at 256, starting 5, 18, 31 for entry 0. The loading test calls this again for
// the palette it expects, so file and expectation cannot drift apart.
Bytes palette(int entries) {
    Bytes p;
    for (int i = 0; i < entries * 3; i++) p.push_back(uint8_t(i * 13 + 5));
    return p;
}

// An IFF picture of `pixels` (width x height, values below 1 << planes).
Bytes makeLbm(const Layout &l, const Bytes &pixels) {
    // The header is 20 bytes: size, position, then the plane count at 8, masking at 9 and
    // compression at 10. The damaged-file test patches these offsets, so fields must not be moved
    // or added without changing it.
    Bytes bmhd;
    putBE16(bmhd, l.width);
    putBE16(bmhd, l.height);
    putBE16(bmhd, 0);
    putBE16(bmhd, 0);
    bmhd.push_back(uint8_t(l.planar ? l.planes : 8));
    bmhd.push_back(l.mask ? 1 : 0);
    bmhd.push_back(l.packed ? 1 : 0);
    bmhd.push_back(0);
    putBE16(bmhd, 0);
    bmhd.push_back(10);
    bmhd.push_back(11);
    putBE16(bmhd, l.width);
    putBE16(bmhd, l.height);
    Bytes body;
    // Chunky rows are padded to an even number of bytes, 5 pixels to 6. Plane rows are padded to
    // whole 16-bit words: 21 pixels need (21 + 15) / 16 * 2 = 4 bytes.
    const int even = (l.width + 1) & ~1;
    const int planeRow = (l.width + 15) / 16 * 2;
    for (int y = 0; y < l.height; y++) {
        std::vector<Bytes> rows;
        if (!l.planar) {
            Bytes row(size_t(even), 0);
            memcpy(row.data(), &pixels[size_t(y) * l.width], size_t(l.width));
            rows.push_back(row);
        } else {
            for (int p = 0; p < l.planes + (l.mask ? 1 : 0); p++) {
                Bytes row(size_t(planeRow), 0);
                for (int x = 0; x < l.width; x++) {
                    // Plane 0 carries the lowest bit of each pixel. The mask plane comes last and
                    // is set for every pixel, so a reader that took it for picture data would get
                    // wrong indices.
                    const int bit = p < l.planes ? (pixels[size_t(y) * l.width + x] >> p) & 1 : 1;
                    // The leftmost pixel is the highest bit: x = 9 sets 0x40 in byte 1.
                    if (bit) row[size_t(x) >> 3] |= uint8_t(0x80 >> (x & 7));
                }
                rows.push_back(row);
            }
        }
        // Each plane row is packed by itself, so a run never continues into the next plane or the
        // next line.
        for (const Bytes &r : rows) {
            const Bytes coded = l.packed ? packRow(r) : r;
            body.insert(body.end(), coded.begin(), coded.end());
        }
    }
    Bytes chunks;
    if (l.cmapFirst) {
        if (l.cmapEntries) putChunk(chunks, "CMAP", palette(l.cmapEntries));
        putChunk(chunks, "ANNO", Bytes{'h', 'i', '!'});
        putChunk(chunks, "BMHD", bmhd);
    } else {
        putChunk(chunks, "BMHD", bmhd);
        if (l.cmapEntries) putChunk(chunks, "CMAP", palette(l.cmapEntries));
    }
    putChunk(chunks, "BODY", body);
    Bytes f{'F', 'O', 'R', 'M'};
    // The FORM length counts the 4-byte kind and the chunks but not "FORM" or itself, so the file
    // is 8 bytes longer than the value stored.
    putBE32(f, uint32_t(chunks.size() + 4));
    const char *kind = l.planar ? "ILBM" : "PBM ";
    f.insert(f.end(), kind, kind + 4);
    f.insert(f.end(), chunks.begin(), chunks.end());
    return f;
}

// Groups of five pixels alternate between slowly rising values (i / 9) and pseudo-random ones,
// giving a packer both runs and literals. The result depends only on the arguments and stays below
// `values`, which must fit the number of planes.
Bytes pattern(int width, int height, int values, int seed) {
    Bytes p(size_t(width) * height);
    uint32_t s = uint32_t(seed) * 2654435761u + 7;
    for (size_t i = 0; i < p.size(); i++) {
        s = s * 1103515245u + 12345u;
        p[i] = uint8_t(((i / 5) % 2 ? (s >> 16) : (i / 9)) % unsigned(values));
    }
    return p;
}

// The first `width` pixels of each row.
Bytes framePixels(tVBuffer *frame, int width) {
    // Steps by pitch but copies `width` bytes, which drops row padding and the extra pixel an odd
    // width is loaded with.
    Bytes out;
    for (int y = 0; y < frame->rasterInfo.height; y++) {
        const uint8_t *row = frame->pPixels + size_t(y) * frame->rasterInfo.pitch;
        out.insert(out.end(), row, row + width);
    }
    return out;
}

// The palette is filled in all 768 bytes with values that differ from palette(), and `pixels` must
// hold width times height bytes.
tBitmap *makeBitmap(int width, int height, const Bytes &pixels) {
    Picture p{width, height, 8, pixels, Bytes(768)};
    for (int i = 0; i < 768; i++) p.palette[i] = uint8_t(i * 7 + 1);
    return toBitmap(p);
}

struct Lbm : StdTest {
    Lbm() : StdTest("/tmp/test_std_lbm_XXXXXX", Asserts::kIgnore, false) {}
};

TEST_F(Lbm, LoadsChunkyAndPlanarForms) {
    const Layout cases[] = {
        {4, 3, false, 8, false, false, false, 256}, {5, 4, false, 8, false, true, false, 256},
        {33, 17, false, 8, false, true, true, 16},  {1, 1, false, 8, false, false, false, 0},
        {16, 2, true, 1, false, false, false, 2},   {21, 9, true, 4, false, true, false, 16},
        {40, 12, true, 8, false, true, true, 256},  {13, 5, true, 5, true, true, false, 32},
        {7, 3, true, 8, true, false, false, 256},
    };
    for (const Layout &l : cases) {
        SCOPED_TRACE(testing::Message() << l.width << "x" << l.height << (l.planar ? " ILBM " : " PBM ") << l.planes
                                        << " planes, mask " << l.mask << " packed " << l.packed);
        // Pixel values must fit the planes: 4 planes allow 16 values, and higher bits would be
        // lost when makeLbm splits them up.
        const int values = l.planar ? 1 << l.planes : 256;
        const Bytes pixels = pattern(l.width, l.height, values, l.width + l.height);
        writeFile(path("a.lbm"), makeLbm(l, pixels));
        tBitmap *bm = stdLbm_Load(path("a.lbm").c_str(), 0, 0);
        ASSERT_NE(bm, nullptr) << (prints.empty() ? "" : prints.back());
        // The bitmap is named after the file without its directory.
        EXPECT_STREQ(bm->name, "a.lbm");
        EXPECT_EQ(bm->flags, STDBITMAP_FLAG_PALETTE);
        EXPECT_EQ(bm->colorInfo.colorMode, STDCOLOR_PAL);
        EXPECT_EQ(bm->colorInfo.bpp, 8);
        // An odd width loads one pixel wider.
        EXPECT_EQ(bm->apFrames[0]->rasterInfo.width, (l.width + 1) & ~1);
        EXPECT_EQ(bm->apFrames[0]->rasterInfo.height, l.height);
        EXPECT_EQ(framePixels(bm->apFrames[0], l.width), pixels);
        // Without a CMAP `want` is empty and the grey ramp is checked instead. With 16 entries the
        // first 48 bytes must match and the other 720 must be zero.
        const Bytes want = l.cmapEntries ? palette(l.cmapEntries) : Bytes();
        EXPECT_EQ(Bytes(bm->pPalette, bm->pPalette + want.size()), want);
        if (l.cmapEntries == 0) EXPECT_EQ(bm->pPalette[3 * 77 + 1], 77);  // a grey ramp
        else
            for (size_t i = want.size(); i < 768; i++) ASSERT_EQ(bm->pPalette[i], 0);
        stdBitmap_Free(bm);
    }
}

// Runs use 257 - n, so 0xFD is four bytes. Pairs stay literal: 5 5 6 6 is one group of four. A run
// stops at 128, so 130 equal bytes become 0x81 9 and the two left over a literal group, 1 9 9.
TEST_F(Lbm, PackerCodesRunsAndLiterals) {
    struct Case {
        Bytes row, coded;
    } cases[] = {
        {{7, 7, 7, 7}, {0xFD, 7}},
        {{1, 2, 3, 4}, {3, 1, 2, 3, 4}},
        {{1, 2, 2, 2, 2, 3}, {0, 1, 0xFD, 2, 0, 3}},
        {{5, 5, 6, 6}, {3, 5, 5, 6, 6}},
        {Bytes(130, 9), {0x81, 9, 1, 9, 9}},
    };
    for (const Case &c : cases) {
        const int width = int(c.row.size());
        tBitmap *bm = makeBitmap(width, 1, c.row);
        ASSERT_EQ(stdLbm_Write(path("p.lbm").c_str(), bm), 1);
        stdBitmap_Free(bm);
        const Bytes f = readFile(path("p.lbm"));
        // The offset of the BODY data: 12 for the FORM header and kind, 28 for BMHD (8 + 20), 8 +
        // 768 for CMAP and 8 for BODY's own header, 824 in all. It holds only if the writer puts
        // out exactly these chunks in this order.
        const size_t body = 12 + 28 + 8 + 768 + 8;
        ASSERT_GE(f.size(), body);
        EXPECT_EQ(std::string(f.begin() + long(body) - 8, f.begin() + long(body) - 4), "BODY");
        EXPECT_EQ(Bytes(f.begin() + long(body), f.begin() + long(body + c.coded.size())), c.coded);
        // An odd body is followed by one pad byte: five coded bytes make a file of 824 + 5 + 1 =
        // 830.
        EXPECT_EQ(f.size(), body + c.coded.size() + (c.coded.size() & 1));
    }
}

TEST_F(Lbm, WrittenPicturesReadBack) {
    struct Case {
        int width, height, values;
    } cases[] = {{1, 1, 256}, {2, 3, 2}, {7, 5, 256}, {320, 200, 256}, {255, 9, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const Bytes pixels = pattern(c.width, c.height, c.values, c.width);
        tBitmap *bm = makeBitmap(c.width, c.height, pixels);
        ASSERT_EQ(stdLbm_Write(path("w.lbm").c_str(), bm), 1);
        const Bytes f = readFile(path("w.lbm"));
        EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "FORM");
        // Rebuilds the big-endian FORM length and adds the 8 bytes it does not count, so a length
        // the writer got wrong shows up here.
        EXPECT_EQ(f.size(), size_t((f[4] << 24 | f[5] << 16 | f[6] << 8 | f[7]) + 8));
        EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 12), "PBM ");
        tBitmap *back = stdLbm_Load(path("w.lbm").c_str(), 0, 0);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(framePixels(back->apFrames[0], c.width), pixels);
        EXPECT_EQ(memcmp(back->pPalette, bm->pPalette, 768), 0);
        stdBitmap_Free(back);
        stdBitmap_Free(bm);
    }
}

TEST_F(Lbm, DamagedFilesAreRefusedWithTheirMessage) {
    const Layout l{9, 6, true, 3, false, true, false, 8};
    const Bytes pixels = pattern(9, 6, 8, 1);
    const Bytes good = makeLbm(l, pixels);
    // BMHD is the first chunk because `cmapFirst` is false, so its data starts behind the 12-byte
    // form header and its own 8-byte chunk header, at 20.
    const size_t bmhd = 12 + 8;  // BMHD data
    // Gives a copy of `good` with one byte changed, so each case differs from a loadable file by
    // its own damage alone.
    auto with = [&](size_t at, uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    struct Case {
        const char *what;
        Bytes file;
    };
    // Patching only the high size bytes makes the huge picture 65289 by 65286 while its body stays
    // tiny. The chunk length case turns BMHD's 20 into 0x7F000014. "no BODY" stops right behind
    // the 24 palette bytes.
    std::vector<Case> cases = {
        {"not FORM", with(0, 'X')},
        {"not a picture form", with(8, '8')},
        {"zero width", [&] { Bytes b = with(bmhd, 0); b[bmhd + 1] = 0; return b; }()},
        {"zero height", [&] { Bytes b = with(bmhd + 2, 0); b[bmhd + 3] = 0; return b; }()},
        {"huge picture from a small file", [&] { Bytes b = with(bmhd, 0xFF); b[bmhd + 2] = 0xFF; return b; }()},
        {"nine planes", with(bmhd + 8, 9)},
        {"unknown compression", with(bmhd + 10, 2)},
        {"chunk length past the end", with(12 + 4, 0x7F)},
        {"no BODY", Bytes(good.begin(), good.begin() + 12 + 28 + 8 + 24)},
    };
    // A run crossing the end of its row: a first plane row of 2 bytes coded
    // as a run of 3.
    {
        Bytes b = good;
        // The lambda returns how many bytes follow the BODY header, so `body` becomes i + 8. Here
        // the chunk id is at 72 and the data at 80.
        const size_t body = b.size() - [&] {
            // The BODY chunk's data starts after "BODY" and its length.
            for (size_t i = 12; i + 4 <= b.size(); i++)
                if (memcmp(&b[i], "BODY", 4) == 0) return b.size() - i - 8;
            return size_t(0);
        }();
        // 0xFE repeats the next byte 257 - 254 = 3 times, while 9 pixels make a plane row of only
        // 2 bytes.
        b[body] = 0xFE;
        cases.push_back({"run past its row", b});
    }
    // The cuts fall inside "FORM", inside the form's kind, inside the BMHD data and within the
    // last bytes of the file.
    for (size_t cut : {size_t(3), size_t(11), size_t(30), good.size() - 4})
        cases.push_back({"truncated", Bytes(good.begin(), good.begin() + long(cut))});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        prints.clear();
        writeFile(path("bad.lbm"), c.file);
        EXPECT_EQ(stdLbm_Load(path("bad.lbm").c_str(), 0, 0), nullptr);
        EXPECT_TRUE(printed("Error: Invalid format for '" + path("bad.lbm") + "'")) << (prints.empty() ? "" : prints.back());
        // Every refusal must return to the block count from before the load, so anything allocated
        // before the damage was noticed has been freed again.
        EXPECT_EQ(stdMemory_curState.numBlocks, blocksBefore);
    }
    prints.clear();
    // A file that cannot be opened gets another message than one with bad contents: "Invalid
    // filename", not "Invalid format".
    EXPECT_EQ(stdLbm_Load(path("missing.lbm").c_str(), 0, 0), nullptr);
    EXPECT_TRUE(printed("Error: Invalid filename '" + path("missing.lbm") + "'."));
}

// ---- cross-checks with netpbm --------------------------------------------------------------

TEST_F(Lbm, IlbmPicturesNetpbmWritesReadHere) {
    if (!haveTool("ppmtoilbm")) GTEST_SKIP() << "ppmtoilbm is not installed";
    struct Case {
        int width, height, colours;
        const char *options;
    } cases[] = {{16, 4, 2, ""}, {37, 21, 12, ""}, {61, 30, 200, ""}, {61, 30, 200, "-nocompress"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.colours << " colours " << c.options);
        const Bytes index = pattern(c.width, c.height, c.colours, c.colours);
        Bytes rgb(index.size() * 3);
        for (size_t i = 0; i < index.size(); i++) {
            // The green value 250 - index differs for every index, so no two indices share a
            // colour. At most 200 colours then reach ppmtoilbm, which fits the 8 planes it is
            // limited to.
            rgb[3 * i] = uint8_t(index[i] * 3);
            rgb[3 * i + 1] = uint8_t(250 - index[i]);
            rgb[3 * i + 2] = uint8_t(index[i] * 29);
        }
        writePpm(path("in.ppm"), c.width, c.height, rgb);
        const std::string cmd = "ppmtoilbm -maxplanes 8 " + std::string(c.options) + " '" + path("in.ppm") + "' > '" +
                                path("theirs.lbm") + "' 2>/dev/null";
        ASSERT_EQ(system(cmd.c_str()), 0);
        tBitmap *bm = stdLbm_Load(path("theirs.lbm").c_str(), 0, 0);
        ASSERT_NE(bm, nullptr) << (prints.empty() ? "" : prints.back());
        ASSERT_EQ(bm->apFrames[0]->rasterInfo.height, c.height);
        // ppmtoilbm arranges the palette in its own order, so the indices need not match `index`.
        // Each pixel is looked up in the loaded palette and compared as a colour with the PPM that
        // went in.
        const Bytes got = framePixels(bm->apFrames[0], c.width);
        for (size_t i = 0; i < got.size(); i++)
            for (int k = 0; k < 3; k++) ASSERT_EQ(bm->pPalette[3 * got[i] + k], rgb[3 * i + k]) << "pixel " << i;
        stdBitmap_Free(bm);
    }
}

TEST_F(Lbm, NetpbmReadsWhatIsWrittenHere) {
    if (!haveTool("ilbmtoppm")) GTEST_SKIP() << "ilbmtoppm is not installed";
    // Even widths only: ilbmtoppm takes a "PBM " row of an odd width as
    // exactly that many bytes, where this format pads every row to even.
    for (int width : {8, 58, 320}) {
        SCOPED_TRACE(width);
        const int height = 23;
        // All 256 indices are allowed, so entries from the whole written palette can be checked
        // through the colours ilbmtoppm puts out.
        const Bytes pixels = pattern(width, height, 256, 3);
        tBitmap *bm = makeBitmap(width, height, pixels);
        ASSERT_EQ(stdLbm_Write(path("ours.lbm").c_str(), bm), 1);
        const std::string cmd = "ilbmtoppm '" + path("ours.lbm") + "' > '" + path("theirs.ppm") + "' 2>/dev/null";
        ASSERT_EQ(system(cmd.c_str()), 0);
        int w = 0, h = 0;
        Bytes rgb;
        // The sizes are asserted before the loop below, which indexes `rgb` by the source's pixel
        // count and relies on both pictures being equally large.
        ASSERT_TRUE(readPpm(path("theirs.ppm"), w, h, rgb));
        ASSERT_EQ(w, width);
        ASSERT_EQ(h, height);
        for (size_t i = 0; i < pixels.size(); i++)
            for (int k = 0; k < 3; k++) ASSERT_EQ(rgb[3 * i + k], bm->pPalette[3 * pixels[i] + k]) << "pixel " << i;
        stdBitmap_Free(bm);
    }
}

}  // namespace
