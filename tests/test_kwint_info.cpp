// `kwint info` run as a command on movies made with the movie writer, whole
// and damaged.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/byteorder.h"
#include "kwint/container.h"
#include "tools/common/movie_writer.h"
#include "tests/kwint_run.h"

namespace {

using kwtest::tempPath;

// Movies are built in memory from hand-made chunks, written to temporary files and handed to
// `kwint info`, whose exit status, stdout and stderr are then compared with values worked out
// while building. makeFixture supplies the whole movie together with the file offset of each
// frame, and the damage tests use those offsets to break a copy at a known byte and to predict the
// offset in the message. The status tells the outcomes apart: 0 for a whole movie, 1 for a damaged
// or short one that is still described, 2 for bad arguments or a file that is no movie.
kwtest::KwRun kwintInfo(const std::string &args) { return kwtest::runKwint("info " + args); }

using kwtest::has;

// An IACT payload: code 8, 46, 0, kind, ten unread bytes, then the body.
std::vector<uint8_t> iact(int16_t kind, const std::vector<uint8_t> &body) {
    // The vector starts zeroed, so the field at offset 4 and the ten bytes at 8 to 17 stay 0
    // without being written. The 18 header bytes count towards the chunk size: a 768-byte palette
    // body gives the 786-byte IACT that ListsFrames expects.
    std::vector<uint8_t> p(18 + body.size(), 0);
    wrLE16(&p[0], 8);
    wrLE16(&p[2], 46);
    wrLE16(&p[6], uint16_t(kind));
    // A plain loop also copes with an empty body, where &p[18] would index past the end.
    for (size_t i = 0; i < body.size(); i++) p[18 + i] = body[i];
    return p;
}

// A sound block: big-endian L, shifts, 2048 one-byte codes, trailing zeros.
std::vector<uint8_t> soundBlock(int trailing) {
    std::vector<uint8_t> b(2);
    // The length counts what follows its own two bytes: the shifts byte, the codes and the
    // trailing bytes. With trailing = 5 it is 2054 and the whole block takes 2056 bytes.
    wrBE16(&b[0], uint16_t(1 + 2048 + trailing));
    b.push_back(0x21);
    // The codes run from 0 to 127 over and over, so none of them has its top bit set.
    for (int i = 0; i < 2048; i++) b.push_back(uint8_t(i & 0x7F));
    b.insert(b.end(), size_t(trailing), 0);
    return b;
}

// Codec data that is all zero but for its method byte. The caller must keep methodAt below size,
// as nothing checks it. The fixture puts the byte at 2 for codec 47 and at 0 for codec 48.
std::vector<uint8_t> codecData(size_t size, size_t methodAt, uint8_t method) {
    std::vector<uint8_t> d(size, 0);
    d[methodAt] = method;
    return d;
}

// The movie's bytes with the facts the tests need to check or damage it. The members must agree
// with each other, so a change to any frame has to go through makeFixture, which computes them
// together.
struct Fixture {
    // Frame payloads only: sub-chunks with their own headers and pad bytes, but without the 8-byte
    // FRME header that the finished movie puts before each one.
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> movie;
    // File offsets of the FRME headers, not of the payloads; the payload starts 8 bytes later. The
    // array has room for exactly the three frames made below.
    uint64_t frameOffset[3];
    uint64_t soundBytes;
};

// Three frames: two palette commands, objects of codecs 47 and 48, three sound
// blocks split across two payloads (the second one's length field too), a
// palette transition and a legal unknown sub-chunk.
Fixture makeFixture() {
    Fixture f;
    std::vector<uint8_t> pal(768);
    // A grey ramp, entry i being (i,i,i). This makes all 256 colours distinct, with entry 0 the
    // darkest and entry 255 the brightest, as DescribesAWholeMovie expects.
    for (int i = 0; i < 256; i++) pal[3 * i] = pal[3 * i + 1] = pal[3 * i + 2] = uint8_t(i);
    std::vector<uint8_t> blocks;
    for (int i = 0; i < 3; i++) {
        auto b = soundBlock(5);
        blocks.insert(blocks.end(), b.begin(), b.end());
    }
    // This equals one block of 2 + 1 + 2048 + 5 = 2056 bytes plus one more. A reader that takes
    // each payload by itself would misread the second block's length, so the state has to carry
    // over from frame 0 to frame 1. If soundBlock's trailing count changes, this number must
    // follow.
    size_t split = 2056 + 1;  // the first block and one byte of the second one's length
    std::vector<uint8_t> body1(blocks.begin(), blocks.begin() + split);
    std::vector<uint8_t> body2(blocks.begin() + split, blocks.end());
    // Three blocks of 2056 bytes, 6168 in all, counted without the two 18-byte IACT headers.
    f.soundBytes = blocks.size();

    f.frames.resize(3);
    std::vector<uint8_t> xpal(2308, 0);
    // The command is a little-endian word at offset 2, here 0x200. The short XPAL below spells its
    // command out in bytes: 0 then 1 at the same offset reads as 0x100.
    wrLE16(&xpal[2], 0x200);
    kwWriteChunk(f.frames[0], "XPAL", xpal);
    std::vector<uint8_t> step = {0, 0, 0, 1, 0, 0};
    kwWriteChunk(f.frames[0], "XPAL", step);
    // The data is 26 + 40 = 66 bytes and the object header adds 14, which gives the 80 bytes that
    // ListsFrames looks for.
    kwWriteChunk(f.frames[0], "FOBJ", kwMakeObject(47, 0, 0, 640, 480, codecData(26 + 40, 2, 2)));
    kwWriteChunk(f.frames[0], "IACT", iact(0, body1));

    // 26 + 33 + 14 = 73 bytes is an odd size, so this chunk is followed by a pad byte inside the
    // frame.
    kwWriteChunk(f.frames[1], "FOBJ", kwMakeObject(47, 0, 0, 640, 480, codecData(26 + 33, 2, 5)));
    kwWriteChunk(f.frames[1], "IACT", iact(0, body2));

    // A negative x checks that the position is read as signed. The chunk is 16 + 3 + 14 = 33
    // bytes, and its pad byte is the "+ 1" in the offset sum of DamagedMoviesNameTheOffset.
    kwWriteChunk(f.frames[2], "FOBJ", kwMakeObject(48, -4, 6, 320, 200, codecData(16 + 3, 0, 3)));
    kwWriteChunk(f.frames[2], "IACT", iact(3, pal));
    kwWriteChunk(f.frames[2], "ZZ99", "abc", 3);
    kwWriteChunk(f.frames[2], "TRES", std::vector<uint8_t>(18, 0));

    // The frame count in the header is given separately from the frames themselves. Here both are
    // 3; other tests make them differ on purpose.
    f.movie = kwMakeMovie(kwMakeHeader(2, 3, pal.data(), 15), f.frames);
    // The ANIM header, the AHDR chunk's header and its 794-byte payload come first, so frame 0
    // lies at offset 810.
    uint64_t at = 8 + 8 + 794;
    for (int i = 0; i < 3; i++) {
        f.frameOffset[i] = at;
        // Each step adds the FRME header, the payload and a pad byte if the payload is odd. Frame
        // 0 holds 4502 bytes, so frame 1 starts at 810 + 8 + 4502 = 5320.
        at += 8 + f.frames[i].size() + (f.frames[i].size() & 1);
    }
    return f;
}

// Everything from the sub-chunk table on: the same wherever the movie lies.
std::string counts(const std::string &out) {
    // The lines before the table name absolute file offsets, which differ between a plain movie
    // and an embedded one. A missing table gives an empty string, so two failed outputs would
    // compare equal unless the caller also checks for that.
    size_t at = out.find("sub-chunks:");
    return at == std::string::npos ? "" : out.substr(at);
}

// Every test gets its own freshly built movie and its own list of files. TearDown runs after a
// failed ASSERT too, so the files are removed even when a test stops early.
class KwintInfo : public testing::Test {
protected:
    void SetUp() override { fx = makeFixture(); }
    void TearDown() override {
        for (const auto &p : made) unlink(p.c_str());
    }
    // Writes the bytes after `lead` bytes of filler, for a movie that does not start at offset 0.
    // The path is noted for removal even if writing fails, since part of a file may be there. Such
    // a failure is reported but does not stop the test.
    std::string write(const std::string &name, const std::vector<uint8_t> &bytes, size_t lead = 0) {
        std::string p = tempPath(name);
        EXPECT_TRUE(kwWriteFile(p.c_str(), bytes, lead));
        made.push_back(p);
        return p;
    }
    Fixture fx;
    std::vector<std::string> made;
};

TEST_F(KwintInfo, DescribesAWholeMovie) {
    std::string path = write("good.kwi", fx.movie);
    kwtest::KwRun r = kwintInfo("'" + path + "'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    // Several of these figures come straight from makeFixture: 2314 bytes of XPAL are 2308 + 6,
    // and the two sound payloads hold three blocks only when joined. A change to the fixture
    // usually needs a change here.
    const std::string expected[] = {
        "header: offset 8 (0x8), 794 bytes, version 2\n",
        "  frames declared: 3\n",
        "  frame rate: 15 per second\n",
        "  palette: 256 distinct colours; darkest entry 0 (0,0,0), brightest entry 255 (255,255,255)\n",
        "frames found: 3\n",
        "largest frame payload: " + std::to_string(fx.frames[0].size()) + " bytes (frame 0 at offset " +
            std::to_string(fx.frameOffset[0]) + ")\n",
        "  FOBJ            3",
        "  XPAL            2           2314\n",
        "  ZZ99            1              3\n",
        "  TRES            1             18\n",
        "  codec 47: 2 objects",
        "    640x480 at (0,0): 2\n    methods: block delta [2]: 1, run-length [5]: 1\n",
        "  codec 48: 1 objects",
        "    320x200 at (-4,6): 1\n    methods: tile delta [3]: 1\n",
        "palette commands (XPAL): 0x100: 1 0x200: 1\n",
        "sound (IACT): 3 payloads: 2 sound, 1 palette transitions, 0 ignored\n",
        "  " + std::to_string(fx.soundBytes) + " bytes of sound data in 3 blocks, decoding to 12288 bytes (0.139 s",
        // 3 blocks (0.1393 s) against the end of frame 1 (2/15 s).
        "  sound runs at most 0.006 s ahead of the pictures (after frame 1)\n",
    };
    // Each part is looked for on its own, so the order of the lines is not checked, and one run
    // reports all the parts that are missing.
    for (const auto &e : expected) EXPECT_TRUE(has(r.out, e)) << "missing: " << e << "\nin:\n" << r.out;
    EXPECT_FALSE(has(r.out, "damaged"));
    EXPECT_FALSE(has(r.out, "unfinished block"));
    EXPECT_FALSE(has(r.out, "frame 0 at offset 810 (0x32a)"));  // only with --frames
}

TEST_F(KwintInfo, SoundOddities) {
    // The block's length field says 5000 and is followed by 5000 zero bytes. That is more than the
    // 4096-byte buffer, yet the block has room for all its 2048 codes, so it can still be counted
    // with its 4096 decoded bytes.
    std::vector<uint8_t> body(2 + 5000, 0);  // longer than the player's block buffer
    wrBE16(&body[0], 5000);
    std::vector<uint8_t> small = {0, 100};  // too short for 2048 codes
    // Two length bytes and the 100 they announce. The block is complete but far below the 2049
    // bytes that the shifts byte and the codes need.
    small.resize(102, 0);
    body.insert(body.end(), small.begin(), small.end());
    // The length 0x0900 promises 2304 bytes and only one follows. It has to be the last thing in
    // the body, or the bytes after it would be taken as its contents; all three bytes are reported
    // as left over.
    body.insert(body.end(), {0x09, 0x00, 0x21});  // an unfinished block
    std::vector<std::vector<uint8_t>> frames(1);
    kwWriteChunk(frames[0], "IACT", iact(0, body));
    kwWriteChunk(frames[0], "IACT", std::vector<uint8_t>(10, 8));  // too short
    auto other = iact(0, {1, 2, 3});
    other[0] = 9;  // another code
    kwWriteChunk(frames[0], "IACT", other);
    // The code is the right one but the kind is neither 0 for sound nor 3 for a palette
    // transition. With the payload of another code above it, this makes the 2 ignored.
    kwWriteChunk(frames[0], "IACT", iact(7, {1, 2, 3}));  // another kind
    std::string path = write("oddsound.kwi", kwMakeMovie(kwMakeHeader(1, 1, nullptr, 0), frames));
    kwtest::KwRun r = kwintInfo("'" + path + "'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string expected[] = {
        "sound (IACT): 4 payloads: 1 sound, 0 palette transitions, 2 ignored, 1 too short\n",
        "  " + std::to_string(body.size()) + " bytes of sound data in 1 blocks, decoding to 4096 bytes",
        "  an unfinished block of 3 bytes at the end\n",
        "  1 blocks longer than the 4096-byte block buffer (a player passes them over)\n",
        "  1 blocks too short for 2048 sample codes\n",
        "  frame rate: not given (version 1 header)\n",
    };
    for (const auto &e : expected) EXPECT_TRUE(has(r.out, e)) << "missing: " << e << "\nin:\n" << r.out;
    EXPECT_FALSE(has(r.out, "ahead of the pictures"));  // no rate, no timing
}

TEST_F(KwintInfo, ListsFrames) {
    std::string path = write("frames.kwi", fx.movie);
    kwtest::KwRun r = kwintInfo("--frames '" + path + "'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    char line[128];
    // The casts match %llu and %llx on platforms where uint64_t is a different type from unsigned
    // long long.
    snprintf(line, sizeof line, "frame 1 at offset %llu (0x%llx): %zu bytes\n",
             (unsigned long long)fx.frameOffset[1], (unsigned long long)fx.frameOffset[1],
             fx.frames[1].size());
    EXPECT_TRUE(has(r.out, line)) << r.out;
    EXPECT_TRUE(has(r.out, "  +0       XPAL     2308 bytes  command 0x200\n")) << r.out;
    // Positions in the listing count from the start of the frame's payload: the first XPAL takes 8
    // + 2308 bytes, so the second one starts at 2316.
    EXPECT_TRUE(has(r.out, "  +2316    XPAL        6 bytes  command 0x100\n")) << r.out;
    EXPECT_TRUE(has(r.out, "FOBJ       80 bytes  codec 47 640x480 at (0,0) method block delta [2]\n")) << r.out;
    EXPECT_TRUE(has(r.out, "FOBJ       33 bytes  codec 48 320x200 at (-4,6) method tile delta [3]\n")) << r.out;
    EXPECT_TRUE(has(r.out, "IACT      786 bytes  code 8 kind 3\n")) << r.out;
    EXPECT_TRUE(has(r.out, "ZZ99        3 bytes\n")) << r.out;
}

TEST_F(KwintInfo, MovieAtAnOffsetReadsLikeItsOwnFile) {
    std::string plain = write("plain.kwi", fx.movie);
    std::string exe = write("movie.exe", fx.movie, KW_EMBEDDED_MOVIE_OFFSET);
    kwtest::KwRun a = kwintInfo("'" + plain + "'");
    kwtest::KwRun b = kwintInfo("--offset 0x100000 '" + exe + "'");
    kwtest::KwRun c = kwintInfo("--offset=1048576 '" + exe + "'");
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0) << b.out << b.err;
    ASSERT_EQ(c.status, 0) << c.out << c.err;
    // Without this check the next comparison would also pass if neither output had a sub-chunk
    // table.
    EXPECT_NE(counts(a.out), "");
    EXPECT_EQ(counts(a.out), counts(b.out));
    // Same file and same offset, written once in hexadecimal and once in decimal, so here the
    // whole output can be compared and not just the part from the table on.
    EXPECT_EQ(b.out, c.out);
    EXPECT_TRUE(has(b.out, "ANIM at offset 1048576 (0x100000)"));
    EXPECT_TRUE(has(b.out, "header: offset 1048584 (0x100008)"));
    // Without the offset the executable holds no movie.
    kwtest::KwRun d = kwintInfo("'" + exe + "'");
    EXPECT_EQ(d.status, 2);
    EXPECT_TRUE(has(d.err, "no \"ANIM\" chunk at offset 0")) << d.err;
}

TEST_F(KwintInfo, DamagedMoviesNameTheOffset) {
    const uint64_t f1 = fx.frameOffset[1], f2 = fx.frameOffset[2];
    // Offsets of frame 2's sub-chunks: FOBJ, IACT, ZZ99, TRES.
    const uint64_t zz = f2 + 8 + (8 + 33 + 1) + (8 + 786);
    struct Case {
        const char *name;
        std::vector<uint8_t> data;
        std::vector<std::string> out;  // parts of the output
    };
    std::vector<Case> cases;
    {
        auto d = fx.movie;
        // Leaves frame 2's header and only 12 bytes of its payload, so the chunk claims more than
        // the file holds. The frame is not counted, which makes 2 found of 3.
        d.resize(f2 + 20);
        cases.push_back({"truncated", d,
                         {"frames found: 2 (the header declares 3: 1 missing)\n",
                          "damaged: chunk 'FRME' at offset " + std::to_string(f2) + " (0x"}});
    }
    {
        auto d = fx.movie;
        // The message prints the four tag bytes as one big-endian number: "abcd" is 61626364. The
        // object of frame 2 lies before ZZ99, which is why all 3 FOBJ chunks are still counted.
        memcpy(&d[zz], "abcd", 4);
        char msg[96];
        snprintf(msg, sizeof msg, "damaged: Bad IFF Header found 61626364 at %llx (frame 2, offset %llu)",
                 (unsigned long long)zz, (unsigned long long)zz);
        // The sub-chunks before the bad one were counted, those after not.
        cases.push_back({"bad sub-chunk tag", d, {"frames found: 3\n", msg, "  FOBJ            3"}});
    }
    {
        auto d = fx.movie;
        // FRME becomes BRME, 0x42524d45. Reading stops there, so the intact frame 2 behind it is
        // missing as well.
        d[f1] = 'B';
        cases.push_back({"bad top-level tag", d,
                         {"frames found: 1 (the header declares 3: 2 missing)\n",
                          "damaged: Read invalid frame header -- CD may be dirty or damaged. (tag 0x42524d45 'BRME' at offset " +
                              std::to_string(f1)}});
    }
    {
        auto d = fx.movie;
        // The size field follows the 4-byte tag. Only 30 bytes are left in the frame after this
        // header: 3 of payload, 1 of padding and the 26 of the TRES chunk.
        wrBE32(&d[zz + 4], 1000);  // ZZ99 now runs past its frame
        cases.push_back({"sub-chunk past its frame", d,
                         {"damaged: sub-chunk 'ZZ99' at offset " + std::to_string(zz) + " (0x",
                          "runs past its frame: payload of 1000 bytes"}});
    }
    {
        auto d = fx.movie;
        // The AHDR chunk starts at 8, so its size field is at 12. A version 2 header as made here
        // has 794 bytes.
        wrBE32(&d[8 + 4], 600);  // AHDR too short for its version
        cases.push_back({"truncated header", d,
                         {"header: none found\n", "damaged: truncated header 'AHDR' at offset 8"}});
    }
    {
        std::vector<std::vector<uint8_t>> frames(1);
        // Ten bytes cannot hold the 14-byte object header. The chunk is the first in its frame and
        // so lies at 810 + 8 = 818, the offset in the expected message.
        kwWriteChunk(frames[0], "FOBJ", std::vector<uint8_t>(10, 0));
        auto d = kwMakeMovie(kwMakeHeader(2, 1, nullptr, 15), frames);
        cases.push_back({"object too short", d,
                         {"damaged: picture object at offset 818 (0x332, frame 0) is too short for its 14-byte header: 10 bytes"}});
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The number in the file name is the case's index, taken from its address. The loop must
        // therefore go by reference: with a copy the subtraction would be meaningless.
        std::string path = write(std::string("damaged_") + std::to_string(&c - &cases[0]) + ".kwi", c.data);
        kwtest::KwRun r = kwintInfo("'" + path + "'");
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        for (const auto &part : c.out) EXPECT_TRUE(has(r.out, part)) << "missing: " << part << "\nin:\n" << r.out;
        // The problem also goes to stderr.
        EXPECT_TRUE(has(r.err, "kwint info: ")) << r.err;
        EXPECT_TRUE(has(r.out, "sub-chunks:"));  // what was read is still described
    }
}

// A value may also follow its option after an equals sign: the same output,
// the same messages.
TEST_F(KwintInfo, OptionValuesFollowAnEqualsSignToo) {
    // Both spellings run on this same file, so even messages that contain the path must match byte
    // for byte. The movie starts at 0x100000, which is why offset 4096 finds none and ends with
    // status 2.
    std::string exe = write("equals.exe", fx.movie, KW_EMBEDDED_MOVIE_OFFSET);
    struct Case {
        std::string spaced, joined;
        int status;
    } cases[] = {
        {"--offset 0x100000", "--offset=0x100000", 0},
        {"--frames --offset 1048576", "--frames --offset=1048576", 0},
        {"--offset 4096", "--offset=4096", 2},
        {"--offset nonsense", "--offset=nonsense", 2},
        {"--offset -1", "--offset=-1", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.joined);
        kwtest::KwRun a = kwintInfo(c.spaced + " '" + exe + "'");
        kwtest::KwRun b = kwintInfo(c.joined + " '" + exe + "'");
        EXPECT_EQ(a.status, c.status) << a.out << a.err;
        EXPECT_EQ(b.status, a.status);
        EXPECT_EQ(b.out, a.out);
        EXPECT_EQ(b.err, a.err);
    }
    // A flag takes no value; an empty value is a bad one.
    EXPECT_TRUE(has(kwintInfo("--frames=1 '" + exe + "'").err, "unknown option '--frames=1'"));
    // The equals sign with nothing after it must not make the option swallow the next argument,
    // the file name.
    kwtest::KwRun empty = kwintInfo("--offset= '" + exe + "'");
    EXPECT_EQ(empty.status, 2);
    EXPECT_TRUE(has(empty.err, "--offset needs a byte offset")) << empty.err;
}

TEST_F(KwintInfo, UsageAndMissingFiles) {
    struct Case {
        std::string args;
        int status;
        std::string out, err;
    } cases[] = {
        {"--help", 0, "usage: kwint info [--offset N] [--frames] [--bundle FILE] MOVIE", ""},
        {"--help", 0, "Exit status: 0 the movie is whole, 1 it is damaged or has fewer frames", ""},
        {"", 2, "", "usage: kwint info"},
        {"'" + tempPath("does-not-exist.kwi") + "'", 2, "", "cannot open"},
        {"--offset nonsense x.kwi", 2, "", "--offset needs a byte offset"},
        {"--offset", 2, "", "--offset needs a byte offset"},
        {"--bogus x.kwi", 2, "", "unknown option '--bogus'"},
        {"/tmp", 2, "", "kwint info: cannot open /tmp: is a directory\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        kwtest::KwRun r = kwintInfo(c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_TRUE(has(r.out, c.out)) << r.out;
        EXPECT_TRUE(has(r.err, c.err)) << r.err;
    }
    // An offset past the end of the file: no movie there.
    std::string path = write("small.kwi", fx.movie);
    // The file is only about 10 KB long, so offset 1048576 lies well past its end.
    kwtest::KwRun r = kwintInfo("--offset 0x100000 '" + path + "'");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(has(r.err, "no movie at offset 1048576")) << r.err;
}

// A movie with fewer frames than its header declares is cut short: the
// player cannot play it to its end. Said with the number missing, exit 1.
TEST_F(KwintInfo, MoviesCutShortAreDamaged) {
    // The start of frame 1 is also the end of frame 0 with any padding. A cut here leaves no
    // broken chunk, and only the declared count shows that something is missing.
    const uint64_t f1 = fx.frameOffset[1];
    struct Case {
        const char *name;
        std::vector<uint8_t> data;
        std::string frames, damaged;  // parts of the output
    };
    std::vector<std::vector<uint8_t>> one(fx.frames.begin(), fx.frames.begin() + 1);
    std::vector<uint8_t> pal(768, 0);
    const Case cases[] = {
        {"450 declared, 1 there", kwMakeMovie(kwMakeHeader(2, 450, pal.data(), 15), one),
         "frames found: 1 (the header declares 450: 449 missing)\n", "after 1 of the 450 frames its header declares: 449 missing"},
        {"cut after a whole frame", std::vector<uint8_t>(fx.movie.begin(), fx.movie.begin() + long(f1)),
         "frames found: 1 (the header declares 3: 2 missing)\n",
         "the movie ends at offset " + std::to_string(f1) + " (0x"},
        {"the header alone (810 bytes)", std::vector<uint8_t>(fx.movie.begin(), fx.movie.begin() + 810),
         "frames found: 0 (the header declares 3: 3 missing)\n", "after 0 of the 3 frames its header declares: 3 missing"},
        {"the ANIM header alone (8 bytes)", std::vector<uint8_t>(fx.movie.begin(), fx.movie.begin() + 8),
         "frames found: 0\n", "the movie ends at offset 8 (0x8) before its header"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = write("cut_" + std::to_string(&c - cases) + ".kwi", c.data);
        kwtest::KwRun r = kwintInfo("'" + path + "'");
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(has(r.out, c.frames)) << r.out;
        // This holds for all four cases; the parts in each case check the counts or the offset
        // that differ.
        EXPECT_TRUE(has(r.out, "damaged: the movie ends at offset ")) << r.out;
        EXPECT_TRUE(has(r.out, c.damaged)) << r.out;
        EXPECT_TRUE(has(r.err, "kwint info: " + path + ": the movie ends at offset ")) << r.err;
        EXPECT_TRUE(has(r.err, c.damaged)) << r.err;
    }
}

// What lies after the frames the header declares is never read by the
// player: more frames, junk, the zero padding after a movie inside an
// executable. A note, exit 0; and the header of a shorter count in force.
TEST_F(KwintInfo, BytesAfterTheLastFrameAreANote) {
    std::vector<uint8_t> pal(768, 0);
    struct Case {
        const char *name;
        std::vector<uint8_t> data;
        std::string note;
    };
    // The header declares 1 frame and three follow it, so frames 1 and 2 are the surplus.
    std::vector<uint8_t> moreFrames = kwMakeMovie(kwMakeHeader(2, 1, pal.data(), 15), fx.frames);
    // Comes to the same 5320 as the fixture's offset of frame 1. The note should then speak of the
    // remaining 5110 bytes of the 10430-byte movie.
    const uint64_t firstFrameEnd = 8 + 8 + 794 + 8 + fx.frames[0].size() + (fx.frames[0].size() & 1);
    std::vector<uint8_t> junk = fx.movie;
    const char text[] = "this is not part of the movie";
    // sizeof counts the terminating zero, which is left out both here and in the expected number,
    // giving 29 bytes.
    junk.insert(junk.end(), text, text + sizeof text - 1);
    std::vector<uint8_t> zeros = fx.movie;
    zeros.resize(zeros.size() + 65536, 0);
    const Case cases[] = {
        {"frames beyond the count", moreFrames,
         "note: " + std::to_string(moreFrames.size() - firstFrameEnd) +
             " bytes after the last frame, not read by the player (2 more frames)\n"},
        {"junk", junk, "note: " + std::to_string(sizeof text - 1) + " bytes after the last frame, not read by the player\n"},
        {"zero padding", zeros, "note: 65536 bytes after the last frame, not read by the player\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = write("after_" + std::to_string(&c - cases) + ".kwi", c.data);
        kwtest::KwRun r = kwintInfo("'" + path + "'");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(has(r.out, c.note)) << r.out;
        EXPECT_FALSE(has(r.out, "damaged")) << r.out;
        EXPECT_EQ(r.err, "");
    }
    // Only the frames the player reads are described.
    kwtest::KwRun r = kwintInfo("'" + write("after_count.kwi", moreFrames) + "'");
    EXPECT_TRUE(has(r.out, "frames found: 1\n")) << r.out;
    // The complete fixture has two codec 47 objects. Finding one shows that the frame after the
    // declared count was left out of the tables.
    EXPECT_TRUE(has(r.out, "  codec 47: 1 objects")) << r.out;
}

// The player never reads the outer chunk's tag: a file whose first inner
// chunk is a header is a movie whatever that tag says (warned once on
// stderr). A file with no header there is no movie (exit 2).
TEST_F(KwintInfo, TheOuterTagIsNotWhatMakesAMovie) {
    std::vector<uint8_t> riff = fx.movie;
    // Replaces the tag alone. The size after it and the header chunk at offset 8 stay as they
    // were, and that header is what decides.
    memcpy(riff.data(), "RIFF", 4);
    std::vector<uint8_t> text(200, 'x');
    const char words[] = "Hello, this is a text and no movie at all.";
    memcpy(text.data(), words, sizeof words - 1);
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // In a PNG the eight signature bytes are followed by a chunk length, so offset 8 holds 0, 0,
    // 0, 13 where a movie has its header chunk's tag.
    png.resize(100, 0);
    struct Case {
        const char *name;
        std::vector<uint8_t> data;
        int status;
        std::string err;
    } cases[] = {
        {"outer tag RIFF", riff, 0, "the outer chunk at offset 0 is 'RIFF', not \"ANIM\"; the player does not read it"},
        {"a text", text, 2, "is not a Kwint movie: no \"ANIM\" chunk at offset 0"},
        {"a picture", png, 2, "and no movie header after it"},
    };
    std::string whole = kwintInfo("'" + write("outer_anim.kwi", fx.movie) + "'").out;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = write("outer_" + std::to_string(&c - cases), c.data);
        kwtest::KwRun r = kwintInfo("'" + path + "'");
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_TRUE(has(r.err, "kwint info: " + path)) << r.err;
        EXPECT_TRUE(has(r.err, c.err)) << r.err;
        // Exactly one line in each case: the warning for the odd tag is not repeated, and a
        // refusal brings no second message.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        if (c.status == 0) {
            EXPECT_EQ(counts(r.out), counts(whole));
        } else {
            // A file that is no movie gives nothing on stdout, unlike a damaged movie, which is
            // still described.
            EXPECT_EQ(r.out, "");
        }
    }
}

// --frames: the pad byte that makes an odd last sub-chunk or frame even is
// normal and not listed; other bytes left at the end of a frame are.
TEST_F(KwintInfo, ListsOnlyTailsThatAreNotThePad) {
    std::vector<std::vector<uint8_t>> frames(2);
    kwWriteChunk(frames[0], "ZZ99", "abc", 3);  // odd: its pad ends the frame
    kwWriteChunk(frames[1], "ZZ99", "abcd", 4);
    // Frame 1 is 8 + 4 = 12 bytes of chunk without padding, then these two. They are too few for
    // another 8-byte chunk header and are listed as a tail at +12.
    frames[1].insert(frames[1].end(), {7, 7});  // two stray bytes
    std::string path = write("tails.kwi", kwMakeMovie(kwMakeHeader(2, 2, nullptr, 15), frames));
    kwtest::KwRun r = kwintInfo("--frames '" + path + "'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.out, "tail of 1 bytes")) << r.out;
    EXPECT_TRUE(has(r.out, "  +12      tail of 2 bytes ignored\n")) << r.out;
    size_t tails = 0;
    // Counts every tail line, whatever its size, so an unexpected one in either frame fails the
    // test. Searching on from at + 1 moves past the last hit and lets the loop end.
    for (size_t at = r.out.find("tail of"); at != std::string::npos; at = r.out.find("tail of", at + 1)) tails++;
    EXPECT_EQ(tails, 1u) << r.out;
}

}  // namespace
