// The container: the frame walker's rules, the records, the writer and the
// top-level reader on good and damaged movies.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "kwint/container.h"
#include "tools/common/movie_reader.h"
#include "tools/common/movie_writer.h"

namespace {


// Result of walking one frame. The three vectors grow together, one entry per accepted sub-chunk,
// so index i describes the same sub-chunk in each. The final answer is 0 for a clean end, -1 for a
// chunk that does not fit, or -2, a code made up by walk() for an illegal tag.
struct Walked {
    std::vector<std::string> tags;
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> sizes;
    int last;  // the walker's final answer
    uint32_t lastOffset;
};

// Drives kwFrameNextChunk the way a real caller must: the walker judges only whether a chunk fits
// the frame, so the legality of the tag is checked here after each successful step. The position
// is kept in pos and handed back to the walker unchanged between calls.
Walked walk(const std::vector<uint8_t> &frame) {
    Walked w{};
    uint32_t pos = 0;
    tKwSubChunk c;
    int r;
    // Bounds the loop in case the walker stops advancing. Running out leaves r at 1, which matches
    // no expected answer, so the test fails instead of hanging.
    int guard = 0;
    while ((r = kwFrameNextChunk(frame.data(), uint32_t(frame.size()), &pos, &c)) == 1 &&
           guard++ < 1000) {
        if (!kwTagIsLegal(c.tag)) {
            r = -2;  // the caller's "Bad IFF Header" case
            break;
        }
        w.tags.push_back(kwTagText(c.tag).s);
        w.offsets.push_back(c.offset);
        w.sizes.push_back(c.size);
    }
    // Relies on the walker filling in c.tag even when it answers -1. Without this line a chunk
    // with both faults would be reported by its size alone.
    if (r == -1 && !kwTagIsLegal(c.tag)) r = -2;  // a bad tag outranks a bad size
    w.last = r;
    w.lastOffset = c.offset;
    return w;
}

TEST(FrameWalker, OddSizesPadsAndTails) {
    struct Case {
        const char *name;
        std::vector<uint8_t> frame;
        std::vector<std::string> tags;
        std::vector<uint32_t> offsets;
        int last;
    };
    std::vector<Case> cases;
    {
        std::vector<uint8_t> f;
        kwWriteChunk(f, "IACT", "abc", 3, true);  // odd, padded
        kwWriteChunk(f, "NPAL", "xy", 2, true);
        // The second offset is 8 header bytes + 3 payload bytes + 1 pad = 12.
        cases.push_back({"odd size with pad", f, {"IACT", "NPAL"}, {0, 12}, 0});
    }
    {
        std::vector<uint8_t> f;
        kwWriteChunk(f, "IACT", "abc", 3, false);  // odd, no pad; next tag starts with 'N'
        kwWriteChunk(f, "NPAL", "xy", 2, true);
        // Here the second chunk starts at 8 + 3 = 11. The byte at that odd position is 'N', not
        // zero, so it must be taken as the start of a tag and not skipped as a pad.
        cases.push_back({"odd size without pad", f, {"IACT", "NPAL"}, {0, 11}, 0});
    }
    // Up to four leftover bytes end the frame quietly with answer 0. The filler is nonzero so that
    // it cannot pass for a pad.
    for (int tail = 1; tail <= 4; tail++) {
        std::vector<uint8_t> f;
        kwWriteChunk(f, "FOBJ", "abcd", 4, true);
        for (int i = 0; i < tail; i++) f.push_back(uint8_t(0xEE));
        cases.push_back({"stray tail bytes", f, {"FOBJ"}, {0}, 0});
    }
    {
        // Odd sub-chunk, pad, then 4 stray bytes: after the pad only the tail is left.
        std::vector<uint8_t> f;
        // The payload ends at 8 + 5 = 13 and the pad brings the position to 14, leaving 4 bytes.
        // If the pad were counted in the tail, 5 bytes would be left and the walker would see a
        // header cut short.
        kwWriteChunk(f, "IACT", "abcde", 5, true);
        f.insert(f.end(), {1, 2, 3, 4});
        cases.push_back({"pad then tail", f, {"IACT"}, {0}, 0});
    }
    {
        // A zero at an even position is not a pad: it is read as a tag and is illegal.
        std::vector<uint8_t> f;
        kwWriteChunk(f, "IACT", "ab", 2, true);
        // The zero sits at offset 10, so the next tag is read as 0, 'N', 'P', 'A' and the size as
        // 'L', 0, 0, 0, or 0x4C000000. Both are bad, and the expected -2 comes from the tag
        // outranking the size.
        f.push_back(0);
        kwWriteChunk(f, "NPAL", "xy", 2, true);
        cases.push_back({"zero at even position", f, {"IACT"}, {0}, -2});
    }
    {
        std::vector<uint8_t> f;
        // A tag nobody knows is still walked over by its size, as long as its characters are
        // legal.
        kwWriteChunk(f, "ZZ99", "abc", 3, true);
        kwWriteChunk(f, "FOBJ", "xy", 2, true);
        cases.push_back({"legal unknown tag", f, {"ZZ99", "FOBJ"}, {0, 12}, 0});
    }
    {
        std::vector<uint8_t> f;
        kwWriteChunk(f, "FOBJ", "xy", 2, true);
        // This chunk fits the frame, so the walker itself answers 1 for it. The walk stops on the
        // tag alone, and the sound NPAL behind it must not be listed.
        kwWriteChunk(f, "abcd", "abc", 3, true);
        kwWriteChunk(f, "NPAL", "xy", 2, true);
        cases.push_back({"illegal tag ends the frame", f, {"FOBJ"}, {0}, -2});
    }
    {
        std::vector<uint8_t> f;
        kwWriteChunk(f, "FOBJ", "xy", 2, true);
        kwWriteChunk(f, "NPAL", "abcdef", 6, true);
        // NPAL starts at 10 and announces 6 bytes, but only 3 remain after its header.
        f.resize(f.size() - 3);  // payload runs past the frame
        cases.push_back({"payload past the frame", f, {"FOBJ"}, {0}, -1});
    }
    {
        std::vector<uint8_t> f;
        kwWriteChunk(f, "FOBJ", "xy", 2, true);
        // Six bytes are left: too many for a tail, which ends at four, and too few for an 8-byte
        // header.
        f.insert(f.end(), {'N', 'P', 'A', 'L', 0, 0});  // header cut short
        cases.push_back({"header past the frame", f, {"FOBJ"}, {0}, -1});
    }
    {
        std::vector<uint8_t> f;
        // 0xFFFFFFF8 plus the 8 header bytes is 0 in 32 bits. A walker that compared such a sum
        // with the frame size would accept the chunk and return to position 0, so the test needs
        // the size checked against the bytes left.
        uint8_t h[8] = {'F', 'O', 'B', 'J', 0xFF, 0xFF, 0xFF, 0xF8};  // size wraps a 32-bit sum
        f.insert(f.end(), h, h + 8);
        f.insert(f.end(), 8, 0);
        cases.push_back({"huge size", f, {}, {}, -1});
    }
    cases.push_back({"empty frame", {}, {}, {}, 0});
    cases.push_back({"only a tail", {1, 2, 3, 4}, {}, {}, 0});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Walked w = walk(c.frame);
        EXPECT_EQ(w.tags, c.tags);
        EXPECT_EQ(w.offsets, c.offsets);
        EXPECT_EQ(w.last, c.last);
    }
}

// Pins down what pos and the chunk record hold after each answer, since callers use them to report
// where a problem is.
TEST(FrameWalker, ErrorLeavesPositionOnTheChunk) {
    std::vector<uint8_t> f;
    kwWriteChunk(f, "IACT", "abc", 3, true);
    kwWriteChunk(f, "NPAL", "abcdef", 6, true);
    f.resize(f.size() - 2);
    uint32_t pos = 0;
    tKwSubChunk c;
    ASSERT_EQ(kwFrameNextChunk(f.data(), uint32_t(f.size()), &pos, &c), 1);
    // The pad is skipped at the start of the next call, not at the end of this one, so pos is 8 +
    // 3 = 11 here.
    EXPECT_EQ(pos, 11u);  // past the payload, not the pad
    EXPECT_EQ(c.size, 3u);
    EXPECT_EQ(0, memcmp(c.payload, "abc", 3));
    ASSERT_EQ(kwFrameNextChunk(f.data(), uint32_t(f.size()), &pos, &c), -1);
    // The failing call has moved over the pad from 11 to 12 but not past the bad chunk. The record
    // is still filled in, so the tag and offset can be named in a message.
    EXPECT_EQ(pos, 12u);
    EXPECT_EQ(c.offset, 12u);
    EXPECT_EQ(c.tag, KW_TAG_NPAL);
    EXPECT_EQ(kwFrameNextChunk(f.data(), uint32_t(f.size()), &pos, &c), -1);  // stays there
}

// Checks the exact text built for each kind of problem. The frame is placed at 0x1000 in the file,
// so the offsets in the messages must be file offsets, not positions within the frame.
TEST(FrameWalker, ProblemMessages) {
    struct Case {
        const char *name;
        std::vector<uint8_t> frame;
        std::string message;  // empty: no problem in the frame
    };
    std::vector<Case> cases;
    {
        std::vector<uint8_t> f;
        kwWriteChunk(f, "ZZ99", "abc", 3);
        kwWriteChunk(f, "abcd", "x", 1);
        // The second chunk is at 8 + 3 + 1 = 12 in the frame, hence 0x1000 + 0xc = 100c. The tag
        // is printed as the hex codes of its four characters.
        cases.push_back({"bad tag", f, "Bad IFF Header found 61626364 at 100c"});
    }
    {
        std::vector<uint8_t> f;
        kwWriteChunk(f, "IACT", "ab", 2);
        f.insert(f.end(), {'a', 'b', 'c', 'd', 0xFF, 0xFF, 0xFF, 0xFF});  // bad tag and bad size
        cases.push_back({"bad tag outranks bad size", f, "Bad IFF Header found 61626364 at 100a"});
    }
    {
        std::vector<uint8_t> f;
        kwWriteChunk(f, "IACT", "ab", 2);
        f.insert(f.end(), {'N', 'P', 'A', 'L', 0, 0, 0, 9, 1, 2});
        // The bytes left are counted after the header here: 2 of the announced 9. In the
        // cut-header case below they are counted from the start of the header.
        cases.push_back({"payload past the frame", f,
                         "sub-chunk 'NPAL' at offset 4106 (0x100a) runs past its frame: payload of 9 bytes, 2 left"});
    }
    {
        std::vector<uint8_t> f;
        kwWriteChunk(f, "IACT", "ab", 2);
        // Five bytes is the shortest remainder that counts as a broken header, since four would be
        // an ordinary tail.
        f.insert(f.end(), {'N', 'P', 'A', 'L', 0});
        cases.push_back({"header past the frame", f,
                         "sub-chunk header 'NPAL' at offset 4106 (0x100a) runs past its frame: 5 of 8 bytes left"});
    }
    {
        std::vector<uint8_t> f;
        kwWriteChunk(f, "IACT", "ab", 2);
        kwWriteChunk(f, "ZZ99", "ab", 2);
        cases.push_back({"sound frame", f, ""});
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t pos = 0;
        tKwSubChunk sub;
        int r;
        std::string got;
        char msg[256];
        // Ends at 0 or at the first reported problem. The walker stays on a failing chunk, so
        // kwFrameChunkProblem has to report each -1, or this loop would not finish. For an answer
        // of 1 it must still look at the tag.
        while ((r = kwFrameNextChunk(c.frame.data(), uint32_t(c.frame.size()), &pos, &sub)) != 0) {
            if (kwFrameChunkProblem(r, &sub, uint32_t(c.frame.size()), 0x1000, msg, sizeof msg)) {
                got = msg;
                break;
            }
        }
        EXPECT_EQ(got, c.message);
    }
}

// Each illegal example has one character just outside the accepted range: '/' is one below '0' and
// '[' is one above 'Z'.
TEST(Tags, LegalRange) {
    EXPECT_TRUE(kwTagIsLegal(kwTag("ZZ99")));
    EXPECT_TRUE(kwTagIsLegal(kwTag("0000")));
    EXPECT_TRUE(kwTagIsLegal(kwTag("FOBJ")));
    EXPECT_FALSE(kwTagIsLegal(kwTag("abcd")));
    EXPECT_FALSE(kwTagIsLegal(kwTag("FOB/")));  // 0x2F
    EXPECT_FALSE(kwTagIsLegal(kwTag("[OBJ")));  // 0x5B
    EXPECT_FALSE(kwTagIsLegal(0));
    // Tags are compared as big-endian numbers: 'F' is 0x46 and lands in the top byte.
    EXPECT_EQ(KW_TAG_FOBJ, 0x464F424Au);
}


// Fills the 768 palette bytes with a pattern in which neighbours differ, so a copy shifted by a
// byte is noticed. Values wrap at 256: entry 36 is 252 and entry 37 is 259 - 256 = 3.
std::vector<uint8_t> testPalette() {
    std::vector<uint8_t> pal(768);
    for (int i = 0; i < 768; i++) pal[i] = uint8_t(i * 7);
    return pal;
}

TEST(Records, HeaderVersions) {
    auto pal = testPalette();
    struct Case {
        int version;
        size_t size;
        // The low byte of the version selects the layout: 0x0102 ends in 2 and gets the long
        // header with a rate, while 0x0201 ends in 1 and gets the short one. The short size is 6 +
        // 768 = 774.
        bool hasRate;
    } cases[] = {{1, 774, false}, {0, 774, false}, {2, 794, true}, {0x0102, 794, true}, {0x0201, 774, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        auto h = kwMakeHeader(c.version, 2375, pal.data(), 15);
        ASSERT_EQ(h.size(), c.size);
        tKwHeader hdr;
        // Preset to a value no header here carries, to tell a field left alone from one that was
        // overwritten.
        hdr.frameRate = 99;  // a rate already in force
        ASSERT_TRUE(kwParseHeader(h.data(), uint32_t(h.size()), &hdr));
        EXPECT_EQ(hdr.version, uint16_t(c.version));
        EXPECT_EQ(hdr.frameCount, 2375);
        EXPECT_EQ(hdr.hasFrameRate, c.hasRate);
        EXPECT_EQ(hdr.frameRate, c.hasRate ? 15 : 99);  // version 1 leaves the rate
        EXPECT_EQ(0, memcmp(hdr.palette, pal.data(), 768));
        // Field by field: version and count little-endian, palette at 6.
        EXPECT_EQ(h[0], uint8_t(c.version));
        // 2375 is 0x0947, so the low byte 0x47 comes first and 0x09 second.
        EXPECT_EQ(h[2], 2375 & 0xFF);
        EXPECT_EQ(h[3], 2375 >> 8);
        EXPECT_EQ(h[6], pal[0]);
        // One byte short of what the version calls for fails.
        size_t need = c.hasRate ? 776 : 774;
        // With a rate the parser needs 776 bytes, two more than the short header, although 794 are
        // written. The last 18 are therefore not required for parsing, and 775 must fail.
        EXPECT_FALSE(kwParseHeader(h.data(), uint32_t(need - 1), &hdr));
        EXPECT_TRUE(kwParseHeader(h.data(), uint32_t(need), &hdr));
    }
    tKwHeader hdr;
    EXPECT_FALSE(kwParseHeader(nullptr, 0, &hdr));
    // One byte cannot hold the 16-bit version, so the length has to be checked before the version
    // is read.
    uint8_t one[1] = {2};
    EXPECT_FALSE(kwParseHeader(one, 1, &hdr));
}

TEST(Records, ObjectHeader) {
    auto o = kwMakeObject(47, -3, 5, 640, 480, {9, 8, 2});
    // A 14-byte header followed by the 3 data bytes.
    ASSERT_EQ(o.size(), 17u);
    tKwObject obj;
    ASSERT_TRUE(kwParseObject(o.data(), uint32_t(o.size()), &obj));
    EXPECT_EQ(obj.codec, 47);
    // A negative position must survive the round trip, so the field has to be read as signed.
    EXPECT_EQ(obj.x, -3);
    EXPECT_EQ(obj.y, 5);
    EXPECT_EQ(obj.width, 640);
    EXPECT_EQ(obj.height, 480);
    EXPECT_EQ(obj.dataSize, 3u);
    // The parsed object points into the caller's buffer and holds no copy, so that buffer must
    // outlive it.
    EXPECT_EQ(obj.data, o.data() + 14);
    EXPECT_EQ(obj.data[2], 2);
    // A bare header is valid and gives an object with no data; one byte less is refused.
    EXPECT_TRUE(kwParseObject(o.data(), 14, &obj));
    EXPECT_EQ(obj.dataSize, 0u);
    EXPECT_FALSE(kwParseObject(o.data(), 13, &obj));
}

// Builds the lookup record by hand in four forms: both header versions, each with and without the
// 8-byte FLUP chunk header. The parser has to recognise which form it is given.
TEST(Records, FrameLookup) {
    auto pal = testPalette();
    for (int version : {1, 2}) {
        for (bool withTag : {false, true}) {
            SCOPED_TRACE(testing::Message() << "version " << version << " tag " << withTag);
            // Two bytes stand ahead of the header copy. They explain the entry positions checked
            // below: 2 + 774 = 776 and 2 + 794 = 796.
            std::vector<uint8_t> rec = {0, 0};
            auto h = kwMakeHeader(version, 3, pal.data(), 12);
            rec.insert(rec.end(), h.begin(), h.end());
            // The last offset has four different bytes, so a wrong byte order cannot go unnoticed.
            const uint32_t offsets[3] = {802, 5000, 0x12345678};
            for (uint32_t o : offsets) {
                uint8_t b[4];
                wrLE32(b, o);
                rec.insert(rec.end(), b, b + 4);
            }
            rec.push_back(0xAA);  // a partial entry is not an entry
            std::vector<uint8_t> whole;
            if (withTag)
                kwWriteChunk(whole, "FLUP", rec, false);
            else
                whole = rec;
            tKwFrameLookup lk;
            ASSERT_TRUE(kwParseFrameLookup(whole.data(), uint32_t(whole.size()), &lk));
            EXPECT_EQ(lk.headerSize, version == 1 ? 774u : 794u);
            EXPECT_EQ(lk.header.frameCount, 3);
            // Version 1 stores no rate, so the 12 given to kwMakeHeader must not show up and the
            // result is 0.
            EXPECT_EQ(lk.header.frameRate, version == 1 ? 0 : 12);
            EXPECT_EQ(lk.entries - whole.data(), (withTag ? 8 : 0) + (version == 1 ? 776 : 796));
            ASSERT_EQ(lk.numEntries, 3u);
            for (uint32_t i = 0; i < 3; i++) {
                uint32_t off = 0;
                ASSERT_TRUE(kwFrameLookupOffset(&lk, i, &off));
                EXPECT_EQ(off, offsets[i]);
            }
            uint32_t off;
            // Index 3 equals the number of entries and is the first one out of range.
            EXPECT_FALSE(kwFrameLookupOffset(&lk, 3, &off));
            // Cut inside the header copy: refused.
            EXPECT_FALSE(kwParseFrameLookup(whole.data(), (withTag ? 8 : 0) + 100, &lk));
        }
    }
    // The FLUP size field bounds the record even when more bytes follow.
    std::vector<uint8_t> rec = {0, 0};
    auto h = kwMakeHeader(2, 1, nullptr, 0);
    rec.insert(rec.end(), h.begin(), h.end());
    rec.insert(rec.end(), {1, 0, 0, 0, 2, 0, 0, 0});
    std::vector<uint8_t> whole;
    // The size field leaves out the last entry, which is then appended behind the chunk. The
    // record is 800 bytes, giving (800 - 796) / 4 = 1 entry; counting to the end of the buffer
    // would give 2.
    kwWriteChunk(whole, "FLUP", rec.data(), rec.size() - 4, false);
    whole.insert(whole.end(), {2, 0, 0, 0});
    tKwFrameLookup lk;
    ASSERT_TRUE(kwParseFrameLookup(whole.data(), uint32_t(whole.size()), &lk));
    EXPECT_EQ(lk.numEntries, 1u);
}

// Compares the written bytes directly. The pad follows an odd payload but is not counted in the
// size, which stays 3 with or without it.
TEST(Writer, ChunksAndPads) {
    std::vector<uint8_t> out;
    kwWriteChunk(out, "IACT", "abc", 3, true);
    kwWriteChunk(out, "NPAL", "abc", 3, false);
    // A null payload is allowed when the size is 0, and the chunk is then just its header.
    kwWriteChunk(out, "SKIP", nullptr, 0, true);
    const uint8_t expect[] = {'I', 'A', 'C', 'T', 0, 0, 0, 3, 'a', 'b', 'c', 0,
                              'N', 'P', 'A', 'L', 0, 0, 0, 3, 'a', 'b', 'c',
                              'S', 'K', 'I', 'P', 0, 0, 0, 0};
    EXPECT_EQ(out, std::vector<uint8_t>(expect, expect + sizeof expect));
    // The mask leaves 0x0304, so the payload is 772 bytes and the size is written as 0, 0, 3, 4.
    // The length is even, so no pad is added.
    std::vector<uint8_t> big(0x01020304 & 0xFFFF, 1);
    out.clear();
    kwWriteChunk(out, "FOBJ", big);
    EXPECT_EQ(out[4], 0);
    EXPECT_EQ(out[5], 0);
    EXPECT_EQ(out[6], 0x03);
    EXPECT_EQ(out[7], 0x04);
    EXPECT_EQ(out.size(), 8 + big.size());
    EXPECT_FALSE(kwWriteFile("/nonexistent-dir/movie.kwi", out));
}

// Reads a whole movie from memory: the chunks and payloads in order.
struct ReadBack {
    std::vector<tKwTopChunk> chunks;
    std::vector<std::vector<uint8_t>> payloads;
    int last;
    std::string error;
};

// Opens, reads to the first answer other than KW_READ_CHUNK and keeps that answer with its error
// text. When opening fails, no chunks are recorded and last holds the answer of the open call.
ReadBack readMemory(const std::vector<uint8_t> &data, uint64_t offset) {
    ReadBack rb{};
    tKwMovieReader r;
    int s = kwMovieOpenMemory(&r, data.data(), data.size(), offset);
    if (s != KW_READ_CHUNK) {
        rb.last = s;
        rb.error = r.error;
        return rb;
    }
    tKwTopChunk c;
    std::vector<uint8_t> p;
    while ((s = kwMovieNext(&r, &c, p)) == KW_READ_CHUNK) {
        rb.chunks.push_back(c);
        rb.payloads.push_back(p);
    }
    rb.last = s;
    rb.error = r.error;
    kwMovieClose(&r);
    return rb;
}

// Builds the movie shared by the reader tests: a version 2 header and three frames, one of them
// odd in length. It optionally hands back the frames as they were before writing, for comparison.
std::vector<uint8_t> sampleMovie(std::vector<std::vector<uint8_t>> *framesOut = nullptr) {
    auto pal = testPalette();
    std::vector<std::vector<uint8_t>> frames(3);
    kwWriteChunk(frames[0], "FOBJ", kwMakeObject(47, 0, 0, 8, 8, {0, 0, 2, 1}));
    kwWriteChunk(frames[1], "IACT", "abcde", 5);
    kwWriteChunk(frames[1], "ZZ99", "", 0);
    // Written byte by byte because kwWriteChunk would pad it to an even length, and the movie
    // writer's own padding would go untested.
    frames[2] = {'N', 'P', 'A', 'L', 0, 0, 0, 1, 7};  // odd frame payload
    if (framesOut) *framesOut = frames;
    return kwMakeMovie(kwMakeHeader(2, 3, pal.data(), 15), frames);
}

TEST(Reader, MovieRoundTrip) {
    std::vector<std::vector<uint8_t>> frames;
    auto movie = sampleMovie(&frames);
    // ANIM size covers the whole movie; every top-level chunk starts at an even offset.
    EXPECT_EQ(rdBE32(movie.data()), KW_TAG_ANIM);
    // The size excludes the 8 bytes of the ANIM tag and size field themselves.
    EXPECT_EQ(rdBE32(movie.data() + 4), movie.size() - 8);
    ReadBack rb = readMemory(movie, 0);
    ASSERT_EQ(rb.last, KW_READ_END) << rb.error;
    // One header chunk and three frames. ANIM itself is consumed by the open call and is not
    // returned as a chunk.
    ASSERT_EQ(rb.chunks.size(), 4u);
    EXPECT_EQ(rb.chunks[0].kind, 'A');
    EXPECT_EQ(rb.chunks[0].offset, 8u);
    EXPECT_EQ(rb.chunks[0].size, 794u);
    tKwHeader hdr;
    ASSERT_TRUE(kwParseHeader(rb.payloads[0].data(), rb.chunks[0].size, &hdr));
    EXPECT_EQ(hdr.frameCount, 3);
    EXPECT_EQ(hdr.frameRate, 15);
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const auto &c = rb.chunks[i + 1];
        EXPECT_EQ(c.kind, 'F');
        EXPECT_EQ(c.tag, KW_TAG_FRME);
        EXPECT_EQ(c.offset % 2, 0u);
        EXPECT_EQ(c.size % 2, 0u);
        auto p = rb.payloads[i + 1];
        auto want = frames[i];
        // Frame padding is counted in the size, unlike a sub-chunk's pad: the 9-byte frame comes
        // back as 10 bytes.
        if (want.size() & 1) want.push_back(0);  // made even inside the payload
        EXPECT_EQ(p, want);
    }
    // The odd frame's pad is the tail rule's business: one sub-chunk.
    Walked w = walk(rb.payloads[3]);
    EXPECT_EQ(w.tags, std::vector<std::string>{"NPAL"});
    EXPECT_EQ(w.last, 0);
}

std::string tempPath(const char *name) {
    const char *dir = getenv("TMPDIR");
    // The process id keeps simultaneous test runs from writing the same file. An unset or empty
    // TMPDIR falls back to /tmp.
    std::string p = std::string(dir && *dir ? dir : "/tmp") + "/kwct_" + std::to_string(getpid()) + "_" + name;
    return p;
}

// Writes the same movie once at the start of a file and once deep inside another, and expects
// identical payloads from both.
TEST(Reader, OffsetIntoLargerFileReadsLikeOwnFile) {
    auto movie = sampleMovie();
    std::string plain = tempPath("plain.kwi"), exe = tempPath("exe.bin");
    ASSERT_TRUE(kwWriteFile(plain.c_str(), movie));
    ASSERT_TRUE(kwWriteFile(exe.c_str(), movie, KW_EMBEDDED_MOVIE_OFFSET));
    struct Src {
        std::string path;
        uint64_t offset;
    } srcs[] = {{plain, 0}, {exe, KW_EMBEDDED_MOVIE_OFFSET}};
    std::vector<std::vector<uint8_t>> got[2];
    std::vector<uint64_t> rel[2];
    for (int i = 0; i < 2; i++) {
        tKwMovieReader r;
        ASSERT_EQ(kwMovieOpenFile(&r, srcs[i].path.c_str(), srcs[i].offset), KW_READ_CHUNK) << r.error;
        EXPECT_EQ(r.animSize, movie.size() - 8);
        tKwTopChunk c;
        std::vector<uint8_t> p;
        int s;
        while ((s = kwMovieNext(&r, &c, p)) == KW_READ_CHUNK) {
            got[i].push_back(p);
            // Chunk offsets count from the start of the file, so the movie's own offset is
            // subtracted before the two runs are compared.
            rel[i].push_back(c.offset - srcs[i].offset);
        }
        EXPECT_EQ(s, KW_READ_END) << r.error;
        kwMovieClose(&r);
    }
    EXPECT_EQ(got[0].size(), 4u);
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(rel[0], rel[1]);
    // The executable's bytes before the movie are not a movie.
    tKwMovieReader r;
    EXPECT_EQ(kwMovieOpenFile(&r, exe.c_str(), 0), KW_READ_DAMAGED);
    EXPECT_NE(std::string(r.error).find("no \"ANIM\" chunk at offset 0"), std::string::npos) << r.error;
    kwMovieClose(&r);
    // A file that cannot be opened has its own answer, distinct from a file that opens but holds
    // no movie.
    EXPECT_EQ(kwMovieOpenFile(&r, tempPath("missing").c_str(), 0), KW_READ_NO_FILE);
    EXPECT_NE(std::string(r.error).find("cannot open"), std::string::npos);
    kwMovieClose(&r);
    unlink(plain.c_str());
    unlink(exe.c_str());
}

// Each case damages one spot of a good movie and checks how many chunks are still delivered before
// the error and that the message names the right place.
TEST(Reader, DamagedMovies) {
    const auto movie = sampleMovie();
    ReadBack good = readMemory(movie, 0);
    ASSERT_EQ(good.chunks.size(), 4u);
    // Chunk 0 is the header and chunk 1 the first frame, so damage from here on leaves exactly two
    // good chunks.
    const uint64_t frame1 = good.chunks[2].offset;  // second FRME header
    struct Case {
        const char *name;
        std::vector<uint8_t> data;
        uint64_t offset;
        int open;             // expected answer of open (1 = opened)
        size_t chunksRead;    // good chunks before the problem
        std::string message;  // part of the error, naming the offset
    };
    std::vector<Case> cases;
    {
        auto d = movie;
        // Keeps the 8-byte chunk header and only 2 payload bytes.
        d.resize(frame1 + 10);  // cut inside the second frame's payload
        cases.push_back({"truncated frame", d, 0, 1, 2,
                         "chunk 'FRME' at offset " + std::to_string(frame1) + " (0x"});
    }
    {
        auto d = movie;
        d.resize(frame1 + 5);  // cut inside a chunk header
        cases.push_back({"truncated chunk header", d, 0, 1, 2,
                         "truncated chunk header at offset " + std::to_string(frame1)});
    }
    {
        auto d = movie;
        d[frame1] = 'X';
        cases.push_back({"bad top-level tag", d, 0, 1, 2,
                         "Read invalid frame header -- CD may be dirty or damaged. (tag 0x58524d45 'XRME' at offset " +
                             std::to_string(frame1)});
    }
    {
        auto d = movie;
        // Added to the chunk's position in 32 bits, this size would wrap to a small number that
        // looks in range, so the check must not wrap.
        wrBE32(&d[frame1 + 4], 0xFFFFFFF0u);  // a size past the file
        cases.push_back({"chunk past the file", d, 0, 1, 2, "runs past the end of the data"});
    }
    {
        auto d = movie;
        // The header chunk starts at 8, so its size field is at 12. Opening still succeeds,
        // because the header is only examined when the first chunk is read.
        wrBE32(&d[12], 700);  // a header too short for its version
        cases.push_back({"truncated header", d, 0, 0 + 1, 0, "truncated header 'AHDR' at offset 8"});
    }
    cases.push_back({"no ANIM", {'F', 'O', 'R', 'M', 0, 0, 0, 0}, 0, KW_READ_DAMAGED, 0,
                     "no \"ANIM\" chunk at offset 0"});
    // Only four bytes remain, too few for a chunk header.
    cases.push_back({"offset past the data", movie, movie.size() - 4, KW_READ_DAMAGED, 0,
                     "no movie at offset " + std::to_string(movie.size() - 4)});
    {
        // Bytes after the last frame: the reader takes them as a chunk header.
        auto d = movie;
        // Unlike the frame walker, the top-level reader tolerates no short tail: all four chunks
        // are delivered, then three extra bytes count as damage.
        d.insert(d.end(), {0, 0, 0});
        cases.push_back({"stray bytes at the end", d, 0, 1, 4,
                         "truncated chunk header at offset " + std::to_string(movie.size()) + " (0x"});
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ReadBack rb = readMemory(c.data, c.offset);
        if (c.open != 1) {
            EXPECT_EQ(rb.last, c.open);
        } else {
            EXPECT_EQ(rb.last, KW_READ_DAMAGED);
            EXPECT_EQ(rb.chunks.size(), c.chunksRead);
        }
        EXPECT_NE(rb.error.find(c.message), std::string::npos) << rb.error;
    }
}

TEST(Reader, StaysFailedAfterAProblem) {
    auto d = sampleMovie();
    // Spoils the first letter of the header chunk's tag. Opening does not look at it, so the error
    // appears on the first kwMovieNext.
    d[8] = 'Q';
    tKwMovieReader r;
    ASSERT_EQ(kwMovieOpenMemory(&r, d.data(), d.size(), 0), KW_READ_CHUNK);
    tKwTopChunk c;
    std::vector<uint8_t> p;
    EXPECT_EQ(kwMovieNext(&r, &c, p), KW_READ_DAMAGED);
    // The second call must repeat the failure and not carry on with the sound frames that follow.
    EXPECT_EQ(kwMovieNext(&r, &c, p), KW_READ_DAMAGED);
    EXPECT_TRUE(r.failed);
}

}  // namespace
