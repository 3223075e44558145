// Image files by extension: every extension of the reader and writer tables
// in either letter case, paths without an extension (with and without room
// for ".lbm" in the caller's buffer), extensions of neither table, readers
// and writers that fail, which writes decompress first, and the ".zbm"
// writer's assertion and colour mode.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "base/byteorder.h"
#include "std/General/stdBitmap.h"
#include "std/General/stdImage.h"
#include "std/General/stdPic.h"
#include "tests/image_fixtures.h"
#include "tests/vbuffer_fixtures.h"

namespace {

using namespace imagetest;

// Assertions are recorded in `assertions` instead of stopping the test, so a write that trips one
// can run to its end and its result can still be checked.
struct Images : StdTest {
    Images() : StdTest("/tmp/test_std_image_XXXXXX", Asserts::kRecord, true) {}
};

// The cast matters because toupper is undefined for a negative char other than EOF.
std::string upper(std::string s) {
    for (char &c : s) c = char(toupper(static_cast<unsigned char>(c)));
    return s;
}

// The size is tested first, so a file that is too short, or empty because nothing was written,
// gives false and memcmp never reads past its end.
bool hasBytes(const Bytes &file, size_t at, const std::string &magic) {
    return file.size() >= at + magic.size() && memcmp(file.data() + at, magic.data(), magic.size()) == 0;
}

// A 16 or 24-bit bitmap of one frame filled with `value` bytes.
tBitmap *directColourBitmap(int bpp, int width, int height, uint8_t value) {
    const tColorInfo fmt = vbfixtures::formatOfDepth(bpp);
    tBitmap *bm = stdBitmap_New(1, nullptr, STDBITMAP_STORAGE_RAW, 0, &fmt);
    const tRasterInfo info = vbfixtures::raster(width, height, fmt);
    tVBuffer *v = stdDisplay_VBufferNew(&info, 0, 0, nullptr);
    // Fills pitch times height, so any padding at the end of the rows holds `value` too.
    memset(v->pPixels, value, size_t(v->rasterInfo.pitch) * size_t(height));
    stdBitmap_AddFrame(bm, 0, v);
    return bm;
}

// Every extension a reader is picked for, with the mark the file written
// for it carries and the depth it loads with.
struct Format {
    // `markAt` is the offset of the mark in the file. Marks with zero bytes are built with an
    // explicit length, since a plain literal would end at its first zero: "BM  F\0\0\0" has to
    // compare all 8 bytes.
    const char *ext;
    bool writable;  // in the writer table (".pic" and ".zbm" fixtures are written directly)
    size_t markAt;
    std::string mark;
    int loadedBpp;
};
// The "lbm" mark sits at 8, behind "FORM" and the 4-byte length. Only "pic" comes back with
// another depth than the 8-bit source it was written from.
const Format kFormats[] = {
    {"lbm", true, 8, "PBM ", 8},
    {"pcx", true, 0, "\x0a", 8},
    {"gif", true, 0, "GIF89a", 8},
    {"bm", true, 0, std::string("BM  F\0\0\0", 8), 8},
    {"zbm", false, 0, std::string("BM  F\0\0\0", 8), 8},
    {"png", true, 0, "\x89PNG", 8},
    {"pnz", true, 0, "\x89PNG", 8},
    {"pic", false, 0, "\x53\x80\xf6\x34", 24},
    {"bmp", true, 14, std::string("\x28\0\0\0", 4), 8},  // the info header's size after "BM"
};

TEST_F(Images, EveryExtensionInEitherCasePicksItsReaderAndWriter) {
    // The width has to be even: the LBM reader returns an odd width one pixel wider, and the width
    // check below would then fail for "lbm".
    const Picture pic = makePicture(6, 4, 8, 3);
    tBitmap *source = toBitmap(pic);
    int n = 0;
    for (const Format &f : kFormats) {
        for (const std::string &ext : {std::string(f.ext), upper(f.ext)}) {
            SCOPED_TRACE(ext);
            // The counter gives every round its own file, pic0.lbm, then pic1.LBM, then pic2.pcx,
            // so a file left by an earlier round cannot stand in for one that was not written.
            const std::string file = path(("pic" + std::to_string(n++) + "." + ext).c_str());
            prints.clear();
            if (f.writable) {
                EXPECT_EQ(stdWriteImage(file.c_str(), source), 1);
            } else if (!strcmp(f.ext, "pic")) {
                ASSERT_EQ(stdPic_Write(file.c_str(), source), 1);
            } else {
                // Going through stdWriteImage here would trip the ".zbm" writer's 16-bit assertion
                // and set colour mode 5 on `source`, which the later rounds still use.
                ASSERT_EQ(stdBitmap_Write(file.c_str(), source), 1);
            }
            EXPECT_TRUE(hasBytes(readFile(file), f.markAt, f.mark));

            tBitmap *loaded = stdLoadImageData(file.c_str(), 0, 0);
            ASSERT_NE(loaded, nullptr);
            EXPECT_EQ(loaded->colorInfo.bpp, f.loadedBpp);
            EXPECT_EQ(loaded->apFrames[0]->rasterInfo.width, pic.width);
            EXPECT_EQ(loaded->apFrames[0]->rasterInfo.height, pic.height);
            // Pixels are compared only at 8 bits, where both sides are palette indices; the 24-bit
            // picture holds colours instead.
            if (f.loadedBpp == 8) { EXPECT_EQ(framePixels(loaded), pic.pixels); }
            stdBitmap_Free(loaded);
            // `prints` was cleared before the write, so this covers the write and the load
            // together.
            EXPECT_FALSE(printed("Error"));
        }
    }
    stdBitmap_Free(source);
}

TEST_F(Images, ExtensionIsCutToFourCharactersWhenLoading) {
    tBitmap *source = toBitmap(makePicture(4, 2, 8, 1));
    const std::string bmp = path("picture.bmp");
    ASSERT_EQ(stdWriteImage(bmp.c_str(), source), 1);
    const std::string longer = path("picture.bmpx");
    // The file is renamed because stdWriteImage refuses the name "picture.bmpx", as checked below.
    // The content is a valid BMP, so the load depends only on how the extension is read.
    ASSERT_EQ(rename(bmp.c_str(), longer.c_str()), 0);
    tBitmap *loaded = stdLoadImageData(longer.c_str(), 0, 0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->colorInfo.bpp, 8);
    stdBitmap_Free(loaded);
    // Writing compares the whole (cut) extension: "bmpx" is no writer's.
    EXPECT_EQ(stdWriteImage(longer.c_str(), source), 0);
    EXPECT_TRUE(printed("Error: Image file type '" + longer + "' not supported.\n"));
    stdBitmap_Free(source);
}

// ---- paths without an extension ----------------------------------------------------------

TEST_F(Images, PathWithoutExtensionBecomesLbmWhenTheBufferHasRoom) {
    tBitmap *source = toBitmap(makePicture(6, 3, 8, 2));
    const std::string bare = path("picture");
    const std::string withExt = bare + ".lbm";
    // The buffer's size: exactly room for ".lbm" and the terminator, more,
    // one byte short, no room at all. Bytes beyond the size given must stay.
    struct Case {
        size_t extra;  // bytes beyond the path's terminator
        bool room;
    } cases[] = {{4, true}, {40, true}, {3, false}, {0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.extra);
        for (bool writing : {true, false}) {
            // The size given, then 8 guard bytes.
            const size_t given = bare.size() + 1 + c.extra;
            std::vector<char> buffer(given + 8, '#');
            memcpy(buffer.data(), bare.c_str(), bare.size() + 1);
            const std::vector<char> before = buffer;
            prints.clear();
            // Removing the file first means a writing round can only pass with a file it wrote
            // itself. Reading rounds create it again below, even those without room, so their null
            // result comes from the buffer and not from a missing file.
            remove(withExt.c_str());
            if (!writing) { ASSERT_EQ(stdWriteImage(withExt.c_str(), source), 1); }

            int ok;
            if (writing) {
                ok = stdWriteImage_Buf(buffer.data(), given, source);
            } else {
                tBitmap *loaded = stdLoadImageData_Buf(buffer.data(), given, 0, 0);
                ok = loaded != nullptr;
                if (loaded) { EXPECT_EQ(framePixels(loaded), makePicture(6, 3, 8, 2).pixels); }
                stdBitmap_Free(loaded);
            }
            EXPECT_EQ(ok, c.room ? 1 : 0);
            if (c.room) {
                EXPECT_STREQ(buffer.data(), withExt.c_str());
                EXPECT_TRUE(hasBytes(readFile(withExt), 8, "PBM "));
                // Everything behind the new terminator must be unchanged. With `extra` 4 that is
                // just the 8 guard bytes; with 40 it is 36 unused bytes inside the given size plus
                // the guard.
                EXPECT_EQ(std::string(buffer.begin() + long(withExt.size() + 1), buffer.end()),
                          std::string(before.begin() + long(withExt.size() + 1), before.end()));
            } else {
                // A refusal leaves the whole buffer alone, with no partly appended extension
                // behind the path.
                EXPECT_EQ(buffer, before);
                EXPECT_TRUE(printed("Error: No room to add '.lbm' to '" + bare + "'.\n"));
            }
        }
    }
    // The plain forms append to a copy: the caller's string stays as it is
    // and the LBM file is written and read all the same.
    prints.clear();
    const std::string kept = bare;
    ASSERT_EQ(stdWriteImage(bare.c_str(), source), 1);
    EXPECT_EQ(bare, kept);
    // Both loaders get the same bare path, so each has to find the file written as picture.lbm by
    // itself.
    for (tBitmap *(*load)(const char *, int, int) : {stdLoadImage, stdLoadImageData}) {
        tBitmap *back = load(bare.c_str(), 0, 0);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->apFrames[0]->rasterInfo.width, source->apFrames[0]->rasterInfo.width);
        stdBitmap_Free(back);
    }
    EXPECT_EQ(bare, kept);
    EXPECT_FALSE(printed("Error"));
    stdBitmap_Free(source);
}

// ---- refusals -----------------------------------------------------------------------------

TEST_F(Images, ExtensionsOfNeitherTableAreRefused) {
    tBitmap *source = toBitmap(makePicture(4, 2, 8, 1));
    struct Case {
        const char *name;
        bool load, write;  // refused as "not supported" when loading / writing
    } cases[] = {
        {"picture.tga", true, true},   {"picture.JPG", true, true}, {"picture.", true, true},
        {"picture.b", true, true},     {"picture.pic", false, true},  // no PIC writer
        {"picture.pngx", false, true},  // loads as ".png" (cut), no writer has "pngx"
    };
    // "picture.b" shows that the beginning of a known extension is not enough, and "picture." that
    // an empty one is refused like an unknown one.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(c.name);
        const std::string message = "Error: Image file type '" + file + "' not supported.\n";
        if (c.load) {
            // Loading and writing refuse with the same text, so `prints` is cleared before each;
            // otherwise the load's message would satisfy the write's check.
            prints.clear();
            EXPECT_EQ(stdLoadImageData(file.c_str(), 0, 0), nullptr);
            EXPECT_TRUE(printed(message));
        }
        if (c.write) {
            prints.clear();
            EXPECT_EQ(stdWriteImage(file.c_str(), source), 0);
            EXPECT_TRUE(printed(message));
            // A refused write must not leave a file behind, not even an empty one.
            EXPECT_TRUE(readFile(file).empty());
        }
    }
    stdBitmap_Free(source);
}

TEST_F(Images, FailingReadersAndWritersAreReported) {
    tBitmap *source = toBitmap(makePicture(4, 2, 8, 1));
    // These 12 bytes carry none of the marks in kFormats, and end before offset 14, where the BMP
    // info header would start.
    const Bytes garbage = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    for (const Format &f : kFormats) {
        SCOPED_TRACE(f.ext);
        for (bool exists : {true, false}) {
            const std::string file = path((std::string(exists ? "bad." : "missing.") + f.ext).c_str());
            if (exists) writeFile(file, garbage);
            prints.clear();
            EXPECT_EQ(stdLoadImageData(file.c_str(), 0, 0), nullptr);
            EXPECT_EQ(stdLoadImage(file.c_str(), 0, 0), nullptr);
            EXPECT_TRUE(printed("Error: Opening file '" + file + "'.\n"));
        }
        if (f.writable) {
            // The directory does not exist, so the extension is accepted and the writer itself
            // fails. That is why the message is "Writing file" and not "not supported".
            const std::string file = path((std::string("no/such/dir/out.") + f.ext).c_str());
            prints.clear();
            EXPECT_EQ(stdWriteImage(file.c_str(), source), 0);
            EXPECT_TRUE(printed("Error: Writing file '" + file + "'.\n"));
        }
    }
    prints.clear();
    // The path is in the test's own directory and ".png" has a writer, so the null bitmap is what
    // makes this fail.
    EXPECT_EQ(stdWriteImage(path("null.png").c_str(), nullptr), 0);
    EXPECT_TRUE(printed("Error: Writing file"));
    stdBitmap_Free(source);
}

// ---- compression -----------------------------------------------------------------------------

TEST_F(Images, OnlyBmFilesKeepFramesCompressed) {
    struct Case {
        const char *name;
        bool staysCompressed;
    } cases[] = {{"out.bm", true}, {"out.BM", true}, {"out.pcx", false}, {"out.png", false}, {"out.tga", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tBitmap *bm = toBitmap(makePicture(32, 32, 8, 0));
        // A frame of one repeated value shrinks well, so stdBitmap_Compress really switches it to
        // the compressed type; the assertion below guards that starting point.
        memset(bm->apFrames[0]->pPixels, 7, size_t(32) * 32);
        stdBitmap_Compress(bm);
        ASSERT_EQ(bm->apFrames[0]->type, STDDISPLAY_VBUFFER_COMPRESSED);
        // The result is not checked because "out.tga" is refused. Its frame is expected raw all
        // the same: decompression comes before the writer is looked up.
        stdWriteImage(path(c.name).c_str(), bm);
        EXPECT_EQ(bm->apFrames[0]->type == STDDISPLAY_VBUFFER_COMPRESSED, c.staysCompressed);
        stdBitmap_Free(bm);
    }
}

TEST_F(Images, LoadImageDecompressesWhatLoadImageDataKeeps) {
    tBitmap *bm = toBitmap(makePicture(32, 32, 8, 0));
    memset(bm->apFrames[0]->pPixels, 9, size_t(32) * 32);
    stdBitmap_Compress(bm);
    // The ".bm" extension is needed here, as its writer stores the frame still compressed; another
    // format would leave nothing for the two loaders to treat differently.
    const std::string file = path("packed.bm");
    ASSERT_EQ(stdWriteImage(file.c_str(), bm), 1);
    stdBitmap_Free(bm);

    tBitmap *kept = stdLoadImageData(file.c_str(), 0, 0);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->apFrames[0]->type, STDDISPLAY_VBUFFER_COMPRESSED);
    tBitmap *raw = stdLoadImage(file.c_str(), 0, 0);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->apFrames[0]->type, STDDISPLAY_VBUFFER_RAW);
    EXPECT_EQ(framePixels(raw), Bytes(size_t(32) * 32, 9));
    stdBitmap_Free(kept);
    stdBitmap_Free(raw);
}

// ---- .zbm ---------------------------------------------------------------------------------------

TEST_F(Images, ZbmNeedsSixteenBitsAndWritesColourModeFive) {
    struct Case {
        int bpp;
        bool asserts;
    } cases[] = {{16, false}, {24, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bpp);
        assertions.clear();
        tBitmap *bm = directColourBitmap(c.bpp, 5, 3, 0x42);
        const std::string file = path(("out" + std::to_string(c.bpp) + ".ZBM").c_str());
        // The 24-bit write succeeds as well, since the failed assertion is only recorded and the
        // writer carries on.
        EXPECT_EQ(stdWriteImage(file.c_str(), bm), 1);
        EXPECT_EQ(assertions, c.asserts ? std::vector<std::string>{"pBitmap->colorInfo.bpp == 16"}
                                        : std::vector<std::string>{});
        // The write changes the caller's bitmap: both the bitmap and its frame are left with
        // colour mode 5.
        EXPECT_EQ(bm->colorInfo.colorMode, 5);
        EXPECT_EQ(bm->apFrames[0]->rasterInfo.colorInfo.colorMode, 5);
        const Bytes f = readFile(file);
        // Stops here on a short file, before the fields at 32 and 36 are read from it.
        ASSERT_GE(f.size(), size_t(stdBitmap_kHeaderBytes));
        EXPECT_TRUE(hasBytes(f, 0, "BM  "));
        EXPECT_EQ(rdLE32(f.data() + 32), 5u);  // colorMode
        EXPECT_EQ(rdLE32(f.data() + 36), uint32_t(c.bpp));
        stdBitmap_Free(bm);
    }
    // The 24-bit round runs last and leaves its assertion in the list, so the list is emptied once
    // more.
    assertions.clear();
}

}  // namespace
