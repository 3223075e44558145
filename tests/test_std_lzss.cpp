// The LZSS coder: the exact streams it writes for small inputs (token
// choice, flag words arriving in the middle of a token, the end token),
// decoding of hand-made streams, round trips over a table of inputs, and
// damaged streams refused without reading or writing outside the buffers.
#include "std/General/lzss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// ---- a token-level model of the stream, written independently of the coder

struct Token {
    enum Kind { kLiteral, kShort, kLong, kEnd } kind;
    unsigned value;     // literal byte
    unsigned distance;  // matches
    unsigned length;
    bool operator==(const Token &) const = default;
};

Token Lit(unsigned b) { return {Token::kLiteral, b, 0, 0}; }
// A match in the form the coder would choose for it.
Token Match(unsigned distance, unsigned length) {
    if (distance < 256 && length >= 3 && length <= 6) return {Token::kShort, 0, distance, length};
    return {Token::kLong, 0, distance, length};
}
Token End() { return {Token::kEnd, 0, 0, 0}; }

std::string Describe(const Token &t) {
    switch (t.kind) {
    case Token::kLiteral: return "L" + std::to_string(t.value);
    case Token::kShort: return "S(" + std::to_string(t.distance) + "," + std::to_string(t.length) + ")";
    case Token::kLong: return "M(" + std::to_string(t.distance) + "," + std::to_string(t.length) + ")";
    case Token::kEnd: return "END";
    }
    return "?";
}

std::string Describe(const std::vector<Token> &tokens) {
    std::string s;
    for (const Token &t : tokens) s += Describe(t) + " ";
    return s;
}

// Writes tokens as the stream format lays them out: a flag word, then the
// data bytes read while it is current; after the 16th bit the next word.
class StreamWriter {
  public:
    void Bit(unsigned b) {
        word_ |= (b & 1) << used_;
        if (++used_ == 16) Flush();
    }
    void Byte(unsigned b) { pending_.push_back(uint8_t(b)); }
    void Put(const Token &t) {
        switch (t.kind) {
        case Token::kLiteral:
            Bit(1);
            Byte(t.value);
            break;
        case Token::kShort:
            Bit(0);
            Bit(0);
            Bit((t.length - 3) >> 1);
            Bit((t.length - 3) & 1);
            Byte(256 - t.distance);
            break;
        case Token::kLong: {
            const unsigned v = 4096 - t.distance;
            Bit(0);
            Bit(1);
            Byte(v & 0xFF);
            if (t.length >= 4 && t.length <= 18) {
                Byte(((v >> 8) << 4) | (t.length - 3));
            } else {
                Byte((v >> 8) << 4);
                Byte(t.length - 1);
            }
            break;
        }
        case Token::kEnd:
            Bit(0);
            Bit(1);
            Byte(0);
            Byte(0);
            Byte(0);
            break;
        }
    }
    // The stream so far; the current word is written when it holds bits or
    // when a reader would load it (right after a full word).
    Bytes Finish() {
        if (used_ || !pending_.empty() || out_.empty()) Flush();
        return out_;
    }

  private:
    void Flush() {
        out_.push_back(uint8_t(word_));
        out_.push_back(uint8_t(word_ >> 8));
        out_.insert(out_.end(), pending_.begin(), pending_.end());
        pending_.clear();
        word_ = 0;
        used_ = 0;
    }
    Bytes out_;
    Bytes pending_;
    unsigned word_ = 0;
    unsigned used_ = 0;
};

Bytes Stream(const std::vector<Token> &tokens) {
    StreamWriter w;
    for (const Token &t : tokens) w.Put(t);
    return w.Finish();
}

// Reads a well-formed stream back into tokens (the coder's own forms).
std::vector<Token> Tokens(const Bytes &s) {
    std::vector<Token> out;
    size_t at = 0;
    if (s.size() < 2) return out;
    unsigned word = s[0] | (s[1] << 8), left = 16;
    at = 2;
    auto bit = [&]() -> unsigned {
        unsigned b = word & 1;
        word >>= 1;
        if (--left == 0 && at + 2 <= s.size()) {
            word = s[at] | (s[at + 1] << 8);
            at += 2;
            left = 16;
        }
        return b;
    };
    auto byte = [&]() -> unsigned { return at < s.size() ? s[at++] : 0x100; };
    // Each token reads a data byte; a stream without its end token stops
    // at its end.
    for (size_t guard = 0; guard <= s.size(); guard++) {
        if (bit()) {
            out.push_back(Lit(byte()));
        } else if (!bit()) {
            unsigned l1 = bit(), l0 = bit();
            out.push_back({Token::kShort, 0, 256 - byte(), 3 + 2 * l1 + l0});
        } else {
            unsigned lo = byte(), hi = byte();
            unsigned distance = 4096 - (((hi >> 4) << 8) | lo);
            if (hi & 15) {
                out.push_back({Token::kLong, 0, distance, (hi & 15) + 3});
            } else {
                unsigned x = byte();
                if (x == 0 || x == 0x100) {
                    out.push_back(End());
                    break;
                }
                out.push_back({Token::kLong, 0, distance, x + 1});
            }
        }
    }
    return out;
}

Bytes Compress(const Bytes &in) {
    Bytes out(in.size() + 1);
    out.resize(LzssCompress(out.data(), in.data(), in.size()));
    return out;
}

Bytes CompressAll(const Bytes &in) {
    Bytes out(LzssCompressBound(in.size()));
    out.resize(LzssCompressUnlimited(out.data(), in.data(), in.size()));
    return out;
}

struct Decoded {
    Bytes out;
    tLzssDecodeResult result;
};

// Decodes into a buffer of exactly `capacity` bytes (so that the address
// sanitizer sees any write past it).
Decoded Decode(const Bytes &stream, size_t capacity) {
    Decoded d;
    d.out.resize(capacity);
    std::vector<uint8_t> in(stream);  // exactly the stream's bytes on the heap
    d.result = {-1, size_t(-1)};
    const size_t n = LzssDecompress(d.out.data(), in.data(), in.size(), capacity, &d.result);
    EXPECT_LE(n, capacity);
    EXPECT_LE(d.result.inputBufferIndex, stream.size());
    d.out.resize(n);
    return d;
}

Bytes Text(const std::string &s) { return Bytes(s.begin(), s.end()); }

Bytes Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &x : b) x = uint8_t(rng());
    return b;
}

// Bytes with no 3-byte sequence repeated and none of 'A', 'B', 'C', 'E':
// 100, 101, 101, 102, 102, ...
Bytes NoRepeats(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = uint8_t(100 + (i + 1) / 2);
    return b;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// ---- the streams the coder writes -------------------------------------------

TEST(LzssCompress, EmptyInputWritesNothing) {
    uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(LzssCompress(out, nullptr, 0), 0u);
    EXPECT_EQ(LzssCompressUnlimited(out, nullptr, 0), 0u);
    EXPECT_EQ(out[0], 0xAA);
}

TEST(LzssCompress, RunOfZeroBytesIsALiteralThenMatchesAtDistanceOne) {
    // One literal, five matches of 18 in the long form (lo 0xFF, hi 0xF0 |
    // 15), the rest (9) also at distance 1, then the end token. Flag bits
    // 1 01 01 01 01 01 01 01: 15 bits, one word.
    const Bytes expected = {0x55, 0x55, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                            0xFF, 0xFF, 0xFF, 0xF6, 0x00, 0x00, 0x00};
    EXPECT_EQ(Compress(Bytes(100, 0)), expected);
    EXPECT_EQ(Stream({Lit(0), Match(1, 18), Match(1, 18), Match(1, 18), Match(1, 18), Match(1, 18),
                      Match(1, 9), End()}),
              expected);
}

TEST(LzssCompress, RunOfOtherBytesEndsOnTheZeroFilledRing) {
    // The same tokens up to the last: there the keys reach past the input
    // into the ring's zero bytes, so every candidate matches 9 bytes and the
    // first one met in the tree, at distance 9, is taken.
    const Bytes run(100, 'a');
    const Bytes s = Compress(run);
    EXPECT_EQ(Tokens(s), (std::vector<Token>{Lit('a'), Match(1, 18), Match(1, 18), Match(1, 18), Match(1, 18),
                                              Match(1, 18), Match(9, 9), End()}))
        << Describe(Tokens(s));
    const Bytes expected = {0x55, 0x55, 'a',  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                            0xFF, 0xFF, 0xF7, 0xF6, 0x00, 0x00, 0x00};
    EXPECT_EQ(s, expected);
}

TEST(LzssCompress, LongMatchOfThreeUsesTheExtraByte) {
    // "ABC", 300 bytes without a repeated 3-byte sequence, "ABC" again 303
    // bytes later: a match of 3 beyond the short form's reach, written as
    // lo, hi with a zero length nibble, then x = 2.
    const Bytes in = Concat({Text("ABC"), NoRepeats(300), Text("ABCE")});
    std::vector<Token> want;
    for (size_t i = 0; i < 303; i++) want.push_back(Lit(in[i]));
    want.push_back(Match(303, 3));
    want.push_back(Lit('E'));
    want.push_back(End());
    const Bytes s = CompressAll(in);
    EXPECT_EQ(s, Stream(want));
    // The match's bytes: 4096 - 303 = 0xED1 -> lo 0xD1, hi 0xE0, x 2.
    const Bytes matchBytes = {0xD1, 0xE0, 0x02};
    EXPECT_NE(std::search(s.begin(), s.end(), matchBytes.begin(), matchBytes.end()), s.end());
    // All those literals do not compress: the library call gives up.
    EXPECT_EQ(Compress(in).size(), in.size() + 1);
}

TEST(LzssCompress, TokenForms) {
    struct Case {
        const char *name;
        Bytes input;
        std::vector<Token> tokens;
    };
    const std::vector<Case> cases = {
        // Short form: lengths 3..6 at distances below 256.
        {"short 3", Text("abcXabc"), {Lit('a'), Lit('b'), Lit('c'), Lit('X'), Match(4, 3), End()}},
        {"short 6", Text("abcdefXabcdef"),
         {Lit('a'), Lit('b'), Lit('c'), Lit('d'), Lit('e'), Lit('f'), Lit('X'), Match(7, 6), End()}},
        // Long form with a length nibble from 7 on.
        {"long 7", Text("abcdefgXabcdefg"),
         {Lit('a'), Lit('b'), Lit('c'), Lit('d'), Lit('e'), Lit('f'), Lit('g'), Lit('X'), Match(8, 7), End()}},
        // Overlapping matches: distance 2 and 3 repeating a pattern.
        {"overlap 2", Text("ababababab"), {Lit('a'), Lit('b'), Match(2, 8), End()}},
        {"overlap 3", Text("xyzxyzxyzxyzx"), {Lit('x'), Lit('y'), Lit('z'), Match(3, 10), End()}},
        // Two bytes repeated stay literals.
        {"pair", Text("abXab"), {Lit('a'), Lit('b'), Lit('X'), Lit('a'), Lit('b'), End()}},
    };
    for (const Case &c : cases) {
        const Bytes s = CompressAll(c.input);
        EXPECT_EQ(Tokens(s), c.tokens) << c.name << ": " << Describe(Tokens(s));
        EXPECT_EQ(s, Stream(c.tokens)) << c.name;
    }
}

TEST(LzssCompress, ShortMatchAtDistanceAboveTwoHundredFiftyFiveGoesLong) {
    // A 4-byte repeat at distance 260: beyond the short form.
    const Bytes in = Concat({Text("WXYZ"), NoRepeats(256), Text("WXYZ")});
    const std::vector<Token> t = Tokens(CompressAll(in));
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[t.size() - 2], Match(260, 4));
    EXPECT_EQ(t[t.size() - 2].kind, Token::kLong);
    // The same at distance 255 is short.
    const Bytes near = Concat({Text("WXYZ"), NoRepeats(251), Text("WXYZ")});
    const std::vector<Token> n = Tokens(CompressAll(near));
    ASSERT_GE(n.size(), 2u);
    EXPECT_EQ(n[n.size() - 2], Match(255, 4));
    EXPECT_EQ(n[n.size() - 2].kind, Token::kShort);
}

TEST(LzssCompress, FlagWordArrivesInTheMiddleOfAToken) {
    // 15 literals, then a long match whose first flag bit is the word's
    // 16th: the word goes out with the 15 literal bytes, the match's second
    // bit opens the next word, and its data bytes follow that word.
    const Bytes letters = Text("abcdefghijklmno");
    const Bytes in = Concat({letters, Text("abcdefghij")});
    const Bytes expected = Concat({{0xFF, 0x7F}, letters, {0x05, 0x00, 0xF1, 0xF7, 0x00, 0x00, 0x00}});
    EXPECT_EQ(Compress(in), expected);  // 24 bytes for 25: compressed

    // 14 literals, then a short match whose second bit is the 16th: its
    // length bits and distance byte come after the next word.
    const Bytes fourteen = Text("abcdefghijklmn");
    const Bytes in2 = Concat({fourteen, Text("abcd")});
    const Bytes expected2 = Concat({{0xFF, 0x3F}, fourteen, {0x0A, 0x00, 0xF2, 0x00, 0x00, 0x00}});
    EXPECT_EQ(CompressAll(in2), expected2);
    EXPECT_EQ(Compress(in2).size(), in2.size() + 1);
}

TEST(LzssCompress, EndTokenFillingTheWordIsFollowedByAnotherWord) {
    // 14 literals and the end token's two bits fill the word exactly; a
    // zero bit starts the next word, written before the end token's bytes.
    const Bytes in = Text("abcdefghijklmn");
    const Bytes expected = Concat({{0xFF, 0xBF}, in, {0x00, 0x00, 0x00, 0x00, 0x00}});
    const Bytes s = CompressAll(in);
    EXPECT_EQ(s, expected);
    const Decoded d = Decode(s, in.size());
    EXPECT_EQ(d.result.status, LZSS_OK);
    EXPECT_EQ(d.out, in);
    EXPECT_EQ(d.result.inputBufferIndex, s.size());
}

TEST(LzssCompress, InputThatDoesNotShrinkGivesUp) {
    struct Case {
        const char *name;
        Bytes input;
    };
    Bytes distinct16(16);
    for (int i = 0; i < 16; i++) distinct16[i] = uint8_t(i * 7);
    const std::vector<Case> cases = {
        {"one byte", {42}},
        {"16 distinct", distinct16},
        {"random 5000", Random(5000, 1)},
        {"ring size random", Random(4096, 2)},
    };
    for (const Case &c : cases) {
        // The output is limited to the input's length: a buffer that size,
        // with a guard after it that must stay untouched.
        Bytes out(c.input.size() + 16, 0xEE);
        EXPECT_EQ(LzssCompress(out.data(), c.input.data(), c.input.size()), c.input.size() + 1) << c.name;
        for (size_t i = c.input.size(); i < out.size(); i++) ASSERT_EQ(out[i], 0xEE) << c.name;
    }
}

TEST(LzssCompress, ResultJustBelowTheLimitIsKept) {
    // Find inputs whose complete stream is exactly length - 1 and length:
    // the first is kept, the second refused.
    bool sawBelow = false, sawEqual = false;
    for (size_t literals = 0; literals < 40 && !(sawBelow && sawEqual); literals++)
        for (size_t run = 3; run < 40; run++) {
            Bytes in = Random(literals, uint32_t(literals));
            in.insert(in.end(), run, 0x5A);
            const Bytes all = CompressAll(in);
            const size_t got = Compress(in).size();
            if (all.size() + 1 == in.size()) {
                sawBelow = true;
                EXPECT_EQ(got, all.size());
            } else if (all.size() == in.size()) {
                sawEqual = true;
                EXPECT_EQ(got, in.size() + 1);
            }
        }
    EXPECT_TRUE(sawBelow);
    EXPECT_TRUE(sawEqual);
}

// Random bytes of which no 3-byte sequence appears twice.
Bytes UniqueTriples(size_t n) {
    for (uint32_t seed = 1;; seed++) {
        Bytes b = Random(n, seed);
        std::vector<bool> seen(1 << 24);
        bool unique = true;
        for (size_t i = 0; i + 2 < n && unique; i++) {
            const uint32_t t = (uint32_t(b[i]) << 16) | (uint32_t(b[i + 1]) << 8) | b[i + 2];
            unique = !seen[t];
            seen[t] = true;
        }
        if (unique) return b;
    }
}

TEST(LzssCompress, MatchesReachBackAtMost4078Bytes) {
    // The window holds the last 4,078 positions before the current one.
    const Bytes head = UniqueTriples(4078);
    const Bytes in = Concat({head, Bytes(head.begin(), head.begin() + 40)});
    const std::vector<Token> t = Tokens(CompressAll(in));
    ASSERT_GT(t.size(), 4078u);
    EXPECT_EQ(t[4078], Match(4078, 18));

    // The same bytes 4,079 back are out of reach: all literals.
    const Bytes head2 = UniqueTriples(4079);
    const Bytes in2 = Concat({head2, Bytes(head2.begin(), head2.begin() + 40)});
    const std::vector<Token> t2 = Tokens(CompressAll(in2));
    ASSERT_EQ(t2.size(), in2.size() + 1);
    for (size_t k = 0; k < 40; k++) EXPECT_EQ(t2[4079 + k], Lit(head2[k])) << k;
}

// ---- decoding hand-made streams -----------------------------------------------

TEST(LzssDecompress, HandMadeStreams) {
    struct Case {
        const char *name;
        std::vector<Token> tokens;
        Bytes expected;
    };
    Bytes longRun(1 + 256, 'q');
    Bytes far = NoRepeats(300);
    Bytes farCopy = Concat({far, Bytes(far.begin(), far.begin() + 5)});
    std::vector<Token> farTokens;
    for (uint8_t b : far) farTokens.push_back(Lit(b));
    farTokens.push_back({Token::kLong, 0, 300, 5});
    farTokens.push_back(End());
    const std::vector<Case> cases = {
        {"literals", {Lit('h'), Lit('i'), End()}, Text("hi")},
        {"overlap distance 1", {Lit('z'), Match(1, 5), End()}, Text("zzzzzz")},
        {"overlap distance 2", {Lit('a'), Lit('b'), Match(2, 7), End()}, Text("ababababa")},
        {"overlap distance 5", {Lit('1'), Lit('2'), Lit('3'), Lit('4'), Lit('5'), Match(5, 12), End()},
         Text("12345123451234512")},
        // x forms the coder never writes: length 256 and length 2.
        {"x 255", {Lit('q'), {Token::kLong, 0, 1, 256}, End()}, longRun},
        {"x 1", {Lit('a'), Lit('b'), {Token::kLong, 0, 2, 2}, End()}, Text("abab")},
        {"long distance 300", farTokens, farCopy},
        {"empty stream with end token", {End()}, Bytes()},
    };
    for (const Case &c : cases) {
        const Bytes s = Stream(c.tokens);
        const Decoded d = Decode(s, c.expected.size());
        EXPECT_EQ(d.result.status, LZSS_OK) << c.name;
        EXPECT_EQ(d.out, c.expected) << c.name;
        EXPECT_EQ(d.result.inputBufferIndex, s.size()) << c.name;
        // With room to spare the result is the same.
        const Decoded roomy = Decode(s, c.expected.size() + 1000);
        EXPECT_EQ(roomy.result.status, LZSS_OK) << c.name;
        EXPECT_EQ(roomy.out, c.expected) << c.name;
    }
    // A short match with byte 0 reaches 256 back.
    Bytes base = NoRepeats(256);
    std::vector<Token> t;
    for (uint8_t b : base) t.push_back(Lit(b));
    t.push_back({Token::kShort, 0, 256, 3});
    t.push_back(End());
    const Bytes s = Stream(t);
    EXPECT_EQ(s[s.size() - 4], 0x00);  // the distance byte, before the end token's three
    const Decoded d = Decode(s, 259);
    EXPECT_EQ(d.result.status, LZSS_OK);
    EXPECT_EQ(d.out, Concat({base, Bytes(base.begin(), base.begin() + 3)}));
}

TEST(LzssDecompress, EndTokenWithOtherDistanceBytesEnds) {
    // x = 0 ends the stream whatever lo and hi say.
    StreamWriter w;
    w.Put(Lit('k'));
    w.Bit(0);
    w.Bit(1);
    w.Byte(0x34);
    w.Byte(0x50);
    w.Byte(0);
    const Bytes s = w.Finish();
    const Decoded d = Decode(s, 10);
    EXPECT_EQ(d.result.status, LZSS_OK);
    EXPECT_EQ(d.out, Text("k"));
}

TEST(LzssDecompress, BytesAfterTheEndTokenAreNotRead) {
    const Bytes in = Text("hello hello hello");
    const Bytes s = CompressAll(in);
    const Bytes withTail = Concat({s, Text("trailing bytes")});
    const Decoded d = Decode(withTail, in.size());
    EXPECT_EQ(d.result.status, LZSS_OK);
    EXPECT_EQ(d.out, in);
    EXPECT_EQ(d.result.inputBufferIndex, s.size());
}

TEST(LzssDecompress, NullResultAndEmptyInput) {
    uint8_t out[8];
    EXPECT_EQ(LzssDecompress(out, nullptr, 0, sizeof out), 0u);
    tLzssDecodeResult r;
    EXPECT_EQ(LzssDecompress(out, nullptr, 0, sizeof out, &r), 0u);
    EXPECT_EQ(r.status, LZSS_OK);
    EXPECT_EQ(r.inputBufferIndex, 0u);
    const Bytes s = CompressAll(Text("abcabcabcabc"));
    // a, b, c, then a match of 9 that does not fit: it stops before it.
    EXPECT_EQ(LzssDecompress(out, s.data(), s.size(), sizeof out, &r), 3u);
    EXPECT_EQ(r.status, LZSS_OUTPUT_FULL);
}

// ---- damaged streams ------------------------------------------------------------

TEST(LzssDecompress, TruncatedStreamsAreRefused) {
    struct Case {
        const char *name;
        Bytes input;
    };
    const std::vector<Case> cases = {
        {"text", Text("the cat sat on the mat with the other cat, the end")},
        {"run", Bytes(300, 7)},
        {"random", Random(100, 5)},
        {"end fills word", Text("abcdefghijklmn")},
    };
    for (const Case &c : cases) {
        const Bytes s = CompressAll(c.input);
        for (size_t cut = 1; cut < s.size(); cut++) {
            const Decoded d = Decode(Bytes(s.begin(), s.begin() + cut), c.input.size());
            EXPECT_EQ(d.result.status, LZSS_TRUNCATED) << c.name << " cut at " << cut;
            // What was produced is a prefix of the input.
            ASSERT_LE(d.out.size(), c.input.size());
            EXPECT_TRUE(std::equal(d.out.begin(), d.out.end(), c.input.begin())) << c.name << " cut at " << cut;
        }
    }
}

TEST(LzssDecompress, MatchBeforeTheStartIsRefused) {
    struct Case {
        const char *name;
        std::vector<Token> tokens;
        size_t produced;
    };
    const std::vector<Case> cases = {
        {"match first", {Match(1, 3), End()}, 0},
        {"long match first", {Match(1, 18), End()}, 0},
        {"one too far", {Lit('a'), Lit('b'), Match(3, 3), End()}, 2},
        {"x form too far", {Lit('a'), {Token::kLong, 0, 2, 40}, End()}, 1},
        {"short distance 256 after 255", {Lit('a'), {Token::kShort, 0, 256, 3}, End()}, 1},
    };
    for (const Case &c : cases) {
        const Decoded d = Decode(Stream(c.tokens), 1000);
        EXPECT_EQ(d.result.status, LZSS_BAD_DISTANCE) << c.name;
        EXPECT_EQ(d.out.size(), c.produced) << c.name;
    }
}

TEST(LzssDecompress, OutputLongerThanTheCapacityIsRefused) {
    const Bytes inputs[] = {Text("literal only, no repeats?"), Bytes(5000, 9), Random(3000, 6),
                            Concat({Random(100, 7), Bytes(700, 1), Random(100, 8)})};
    for (const Bytes &in : inputs) {
        const Bytes s = CompressAll(in);
        for (size_t capacity : {size_t(0), size_t(1), in.size() / 2, in.size() - 1}) {
            // A plain buffer with a guard, for builds without the sanitizer.
            Bytes buffer(capacity + 64, 0xC5);
            tLzssDecodeResult r;
            const size_t n = LzssDecompress(buffer.data(), s.data(), s.size(), capacity, &r);
            EXPECT_EQ(r.status, LZSS_OUTPUT_FULL) << "capacity " << capacity;
            EXPECT_LE(n, capacity);
            EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + n, in.begin()));
            for (size_t i = capacity; i < buffer.size(); i++) ASSERT_EQ(buffer[i], 0xC5) << "capacity " << capacity;
            // And in a buffer of exactly that size.
            const Decoded d = Decode(s, capacity);
            EXPECT_EQ(d.result.status, LZSS_OUTPUT_FULL);
        }
    }
}

TEST(LzssDecompress, RandomStreamsStayInBounds) {
    // Random bytes as streams, with several capacities: every result is a
    // defined status with the counts inside the buffers.
    std::mt19937 rng(11);
    for (int i = 0; i < 2000; i++) {
        const Bytes s = Random(1 + rng() % 200, uint32_t(i));
        const size_t capacity = rng() % 600;
        const Decoded d = Decode(s, capacity);
        EXPECT_TRUE(d.result.status >= LZSS_OK && d.result.status <= LZSS_OUTPUT_FULL);
    }
}

// ---- round trips ----------------------------------------------------------------

Bytes Frame(int width, int height) {
    // A palettised picture: a sky gradient, flat blocks, a dithered ground.
    std::mt19937 rng(9);
    Bytes b(size_t(width) * height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint8_t v = uint8_t(16 + y * 32 / height);
            if (x > width / 4 && x < width / 2 && y > height / 3) v = 200;
            if (y > height * 3 / 4) v = uint8_t(100 + rng() % 6);
            b[size_t(y) * width + x] = v;
        }
    return b;
}

Bytes Prose(size_t n) {
    static const char *words[] = {"the ", "movie ", "player ", "reads ", "frames ", "and ", "sound ",
                                  "from ", "a ", "file, ", "then ", "shows ", "them. "};
    std::mt19937 rng(10);
    Bytes b;
    while (b.size() < n) {
        const char *w = words[rng() % 13];
        b.insert(b.end(), w, w + strlen(w));
    }
    b.resize(n);
    return b;
}

TEST(LzssRoundTrip, TableOfInputs) {
    struct Case {
        std::string name;
        Bytes input;
        bool shrinks;
    };
    std::vector<Case> cases = {
        {"one byte", {1}, false},
        {"two bytes", {1, 1}, false},
        {"three equal", {5, 5, 5}, false},
        {"17 equal", Bytes(17, 3), true},
        {"18 equal", Bytes(18, 3), true},
        {"19 equal", Bytes(19, 3), true},
        {"zeros 4095", Bytes(4095, 0), true},
        {"zeros 4096", Bytes(4096, 0), true},
        {"zeros 4097", Bytes(4097, 0), true},
        {"zeros 4113", Bytes(4113, 0), true},
        {"ones 4114", Bytes(4114, 1), true},
        {"run 70000", Bytes(70000, 0xAB), true},
        {"pattern abc", {}, true},
        {"prose 4095", Prose(4095), true},
        {"prose 4096", Prose(4096), true},
        {"prose 4113", Prose(4113), true},
        {"prose 50000", Prose(50000), true},
        {"random 4096", Random(4096, 12), false},
        {"random 4113", Random(4113, 13), false},
        {"random 20000", Random(20000, 14), false},
        {"frame 640x480", Frame(640, 480), true},
        {"frame 64x64", Frame(64, 64), true},
    };
    for (int i = 0; i < 9000; i++) cases[12].input.push_back(uint8_t("abc"[i % 3]));
    // Sizes around the ring's, mixed data: a random head, then repeats of it
    // from further and further back.
    for (size_t size : {4078u, 4079u, 4094u, 4095u, 4096u, 4097u, 4112u, 4113u, 4114u, 8192u, 8209u}) {
        Bytes b = Random(size / 3, uint32_t(size));
        while (b.size() < size) b.push_back(b[b.size() - b.size() / 3 - 1] ^ uint8_t(b.size() % 97 == 0));
        cases.push_back({"mixed " + std::to_string(size), b, true});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes all = CompressAll(c.input);
        const Bytes s = Compress(c.input);
        EXPECT_EQ(s.size() <= c.input.size(), c.shrinks) << s.size() << " for " << c.input.size();
        if (s.size() <= c.input.size()) {
            EXPECT_LT(s.size(), c.input.size());
            EXPECT_EQ(s, all);  // the limit changes nothing when it is not reached
        } else {
            EXPECT_EQ(s.size(), c.input.size() + 1);
            EXPECT_GE(all.size(), c.input.size());
        }
        EXPECT_LE(all.size(), LzssCompressBound(c.input.size()));
        const Decoded d = Decode(all, c.input.size());
        EXPECT_EQ(d.result.status, LZSS_OK);
        EXPECT_EQ(d.result.inputBufferIndex, all.size());
        EXPECT_TRUE(d.out == c.input);
        // Every match the coder writes lies in its window.
        for (const Token &t : Tokens(all))
            if (t.kind == Token::kShort || t.kind == Token::kLong) {
                ASSERT_GE(t.distance, 1u);
                ASSERT_LE(t.distance, 4078u);
                ASSERT_GE(t.length, 3u);
                ASSERT_LE(t.length, 18u);
            }
    }
}

TEST(LzssRoundTrip, CompressionIsRepeatable) {
    // Each call starts afresh: the same input gives the same stream after
    // other inputs went through the coder.
    const Bytes a = Prose(10000);
    const Bytes first = Compress(a);
    Compress(Random(9000, 15));
    Compress(Bytes(5000, 0xFF));
    EXPECT_EQ(Compress(a), first);
}

}  // namespace
