// `kwint lzss` run as a command: compress then decompress gives the file
// back byte for byte (also when the stream is not smaller), the stream is the
// library's own, and damaged streams stop with an error and no output.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "std/General/lzss.h"
#include "tests/kwint_run.h"

namespace {

using Bytes = std::vector<uint8_t>;
using kwtest::tempPath;

// Runs the command on small generated files and compares what it writes with the original data and
// with the stream the compression library gives in this process. Good streams go through compress
// and then decompress, with and without a stated size. Damaged ones are made by altering a good
// stream or by stating a wrong size, and must end in status 1 with no output file. Wrong command
// lines must end in status 2.
kwtest::KwRun lzss(const std::string &args) { return kwtest::runKwint("lzss " + args); }

using kwtest::has;
using kwtest::readAll;
using kwtest::writeAll;

// A file that cannot be opened for reading counts as absent.
bool exists(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (f) fclose(f);
    return f != nullptr;
}

Bytes picture() {
    Bytes b(320 * 200);
    // A 320 by 200 image of 8 by 8 flat tiles, each 40 wide and 25 high, with values 0 to 63. The
    // pixel at x 90, y 30 gets 2 + 1 * 8 = 10. The long runs make it shrink well.
    for (size_t i = 0; i < b.size(); i++) b[i] = uint8_t((i % 320) / 40 + (i / 320) / 25 * 8);
    return b;
}

Bytes randomBytes(size_t n) {
    // The fixed seed gives the same bytes on every run, and they hold too little repetition to
    // shrink.
    std::mt19937 rng(3);
    Bytes b(n);
    for (auto &x : b) x = uint8_t(rng());
    return b;
}

class KwintLzss : public kwtest::TempFilesTest {};

TEST_F(KwintLzss, CompressThenDecompressGivesTheFileBack) {
    struct Case {
        const char *name;
        Bytes data;
        // In effect this says that no "not smaller" note is expected. It is true for the empty
        // file too, whose stream cannot be smaller than nothing but which gets no note.
        bool shrinks;
    };
    const std::vector<Case> cases = {
        {"picture", picture(), true},
        {"random", randomBytes(5000), false},
        {"empty", {}, true},
        {"one byte", {7}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = path("in.bin"), packed = path("in.lz"), back = path("back.bin");
        writeAll(in, c.data);
        auto r = lzss("compress " + in + " " + packed);
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes stream = readAll(packed);
        // The library's own stream, also when LzssCompress would give up.
        Bytes expected(LzssCompressBound(c.data.size()));
        expected.resize(LzssCompressUnlimited(expected.data(), c.data.data(), c.data.size()));
        EXPECT_EQ(stream, expected);
        // Checks both directions: the note must appear when the stream did not shrink and must be
        // missing otherwise.
        EXPECT_EQ(has(r.err, "not smaller than the input"), !c.shrinks) << r.err;

        r = lzss("decompress " + packed + " " + back);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(readAll(back), c.data);

        // The exact size must be accepted as well, including 0 for the empty file.
        r = lzss("decompress --size " + std::to_string(c.data.size()) + " " + packed + " " + back);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readAll(back), c.data);
    }
}

TEST_F(KwintLzss, BytesAfterTheEndTokenAreLeftAloneWithANote) {
    const std::string in = path("t.bin"), packed = path("t.lz"), back = path("t.out");
    const Bytes data = picture();
    writeAll(in, data);
    ASSERT_EQ(lzss("compress " + in + " " + packed).status, 0);
    Bytes stream = readAll(packed);
    // Five extra bytes, the count the note has to report. Decoding stops at the end token, so the
    // status stays 0 and the output is unchanged.
    stream.insert(stream.end(), {1, 2, 3, 4, 5});
    writeAll(packed, stream);
    auto r = lzss("decompress " + packed + " " + back);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "5 bytes after the end token left alone")) << r.err;
    EXPECT_EQ(readAll(back), data);
}

TEST_F(KwintLzss, DamagedStreamsStopWithAnError) {
    const std::string in = path("d.bin"), packed = path("d.lz"), bad = path("bad.lz"), out = path("out.bin");
    const Bytes data = picture();
    writeAll(in, data);
    ASSERT_EQ(lzss("compress " + in + " " + packed).status, 0);
    const Bytes stream = readAll(packed);
    ASSERT_GT(stream.size(), 100u);

    struct Case {
        const char *name;
        Bytes stream;
        std::string options;
        const char *message;
    };
    // Half a stream has lost its end token. The two size cases use an intact stream of 64000 bytes
    // and are off by one, 63999 and 64001, so even the smallest mismatch must be caught.
    const std::vector<Case> cases = {
        {"truncated", Bytes(stream.begin(), stream.begin() + stream.size() / 2), "", "without its end token"},
        // A match first: there is nothing to copy from.
        {"match before the start", {0x00, 0x00, 0xFF, 0xFF}, "", "reaches back before the start"},
        {"longer than --size", stream, "--size " + std::to_string(data.size() - 1), "more than the"},
        {"shorter than --size", stream, "--size " + std::to_string(data.size() + 1), "were expected"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(bad, c.stream);
        // Output left by an earlier case would spoil the check at the end of the loop, so it is
        // removed before the run.
        remove(out.c_str());
        auto r = lzss("decompress " + c.options + " " + bad + " " + out);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(has(r.err, c.message)) << r.err;
        EXPECT_FALSE(exists(out));
    }
}

TEST_F(KwintLzss, UsageErrors) {
    for (const char *args : {"", "frob a b", "compress onlyone", "decompress --size x a b", "decompress --size"})
        EXPECT_EQ(lzss(args).status, 2) << args;
    auto r = lzss("--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.out, "kwint lzss decompress [--size N] IN OUT"));
    // The command line is well formed here and the input file is what is missing, hence status 1
    // and not 2.
    r = lzss("compress " + tempPath("missing.bin") + " " + path("x.lz"));
    EXPECT_EQ(r.status, 1);
}

}  // namespace
