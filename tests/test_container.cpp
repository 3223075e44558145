// The container: the frame walker's rules, the records, the writer and the
// top-level reader on good and damaged movies.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "kwint/container.h"
#include "kwint/movie_writer.h"

namespace {


struct Walked {
    std::vector<std::string> tags;
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> sizes;
    int last;  // the walker's final answer
    uint32_t lastOffset;
};

Walked walk(const std::vector<uint8_t> &frame) {
    Walked w{};
    uint32_t pos = 0;
    tKwSubChunk c;
    int r;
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
        cases.push_back({"odd size with pad", f, {"IACT", "NPAL"}, {0, 12}, 0});
    }
    {
        std::vector<uint8_t> f;
        kwWriteChunk(f, "IACT", "abc", 3, false);  // odd, no pad; next tag starts with 'N'
        kwWriteChunk(f, "NPAL", "xy", 2, true);
        cases.push_back({"odd size without pad", f, {"IACT", "NPAL"}, {0, 11}, 0});
    }
    for (int tail = 1; tail <= 4; tail++) {
        std::vector<uint8_t> f;
        kwWriteChunk(f, "FOBJ", "abcd", 4, true);
        for (int i = 0; i < tail; i++) f.push_back(uint8_t(0xEE));
        cases.push_back({"stray tail bytes", f, {"FOBJ"}, {0}, 0});
    }
    {
        // Odd sub-chunk, pad, then 4 stray bytes: after the pad only the tail is left.
        std::vector<uint8_t> f;
        kwWriteChunk(f, "IACT", "abcde", 5, true);
        f.insert(f.end(), {1, 2, 3, 4});
        cases.push_back({"pad then tail", f, {"IACT"}, {0}, 0});
    }
    {
        // A zero at an even position is not a pad: it is read as a tag and is illegal.
        std::vector<uint8_t> f;
        kwWriteChunk(f, "IACT", "ab", 2, true);
        f.push_back(0);
        kwWriteChunk(f, "NPAL", "xy", 2, true);
        cases.push_back({"zero at even position", f, {"IACT"}, {0}, -2});
    }
    {
        std::vector<uint8_t> f;
        kwWriteChunk(f, "ZZ99", "abc", 3, true);
        kwWriteChunk(f, "FOBJ", "xy", 2, true);
        cases.push_back({"legal unknown tag", f, {"ZZ99", "FOBJ"}, {0, 12}, 0});
    }
    {
        std::vector<uint8_t> f;
        kwWriteChunk(f, "FOBJ", "xy", 2, true);
        kwWriteChunk(f, "abcd", "abc", 3, true);
        kwWriteChunk(f, "NPAL", "xy", 2, true);
        cases.push_back({"illegal tag ends the frame", f, {"FOBJ"}, {0}, -2});
    }
    {
        std::vector<uint8_t> f;
        kwWriteChunk(f, "FOBJ", "xy", 2, true);
        kwWriteChunk(f, "NPAL", "abcdef", 6, true);
        f.resize(f.size() - 3);  // payload runs past the frame
        cases.push_back({"payload past the frame", f, {"FOBJ"}, {0}, -1});
    }
    {
        std::vector<uint8_t> f;
        kwWriteChunk(f, "FOBJ", "xy", 2, true);
        f.insert(f.end(), {'N', 'P', 'A', 'L', 0, 0});  // header cut short
        cases.push_back({"header past the frame", f, {"FOBJ"}, {0}, -1});
    }
    {
        std::vector<uint8_t> f;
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

TEST(FrameWalker, ErrorLeavesPositionOnTheChunk) {
    std::vector<uint8_t> f;
    kwWriteChunk(f, "IACT", "abc", 3, true);
    kwWriteChunk(f, "NPAL", "abcdef", 6, true);
    f.resize(f.size() - 2);
    uint32_t pos = 0;
    tKwSubChunk c;
    ASSERT_EQ(kwFrameNextChunk(f.data(), uint32_t(f.size()), &pos, &c), 1);
    EXPECT_EQ(pos, 11u);  // past the payload, not the pad
    EXPECT_EQ(c.size, 3u);
    EXPECT_EQ(0, memcmp(c.payload, "abc", 3));
    ASSERT_EQ(kwFrameNextChunk(f.data(), uint32_t(f.size()), &pos, &c), -1);
    EXPECT_EQ(pos, 12u);
    EXPECT_EQ(c.offset, 12u);
    EXPECT_EQ(c.tag, KW_TAG_NPAL);
    EXPECT_EQ(kwFrameNextChunk(f.data(), uint32_t(f.size()), &pos, &c), -1);  // stays there
}

TEST(Tags, LegalRange) {
    EXPECT_TRUE(kwTagIsLegal(kwTag("ZZ99")));
    EXPECT_TRUE(kwTagIsLegal(kwTag("0000")));
    EXPECT_TRUE(kwTagIsLegal(kwTag("FOBJ")));
    EXPECT_FALSE(kwTagIsLegal(kwTag("abcd")));
    EXPECT_FALSE(kwTagIsLegal(kwTag("FOB/")));  // 0x2F
    EXPECT_FALSE(kwTagIsLegal(kwTag("[OBJ")));  // 0x5B
    EXPECT_FALSE(kwTagIsLegal(0));
    EXPECT_EQ(KW_TAG_FOBJ, 0x464F424Au);
}

}  // namespace
