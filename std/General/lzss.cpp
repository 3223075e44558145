// LZSS coder: match search through binary trees over the ring of the last
// 4,096 positions, one tree per first byte; decoder straight out of the
// output already produced.
#include "std/General/lzss.h"

#include <bit>
#include <cstring>

namespace {

constexpr int kRing = 4096;             // window, a power of two
constexpr int kMaxMatch = 18;           // longest match
constexpr int kThreshold = 2;           // matches this long or shorter go as literals
constexpr int kNone = kRing;            // "no node" in the trees
constexpr int kRoots = kRing + 1;       // the root of first byte c is kRoots + c
constexpr int kShortDistance = 256;     // short matches reach below this distance
constexpr int kShortMaxLength = 6;

// The coder's work areas. The node indices fit 16 bits (at most
// kRoots + 255), which keeps the trees in the first-level cache. A node's
// two children sit side by side, `son`[2p] the left one (`lson`) and
// `son`[2p + 1] the right one (`rson`), so that the search picks one
// without a branch.
struct tLzssCoder {
    // The ring; its first kMaxMatch - 1 bytes are mirrored after the end so
    // that an 18-byte key never wraps.
    uint8_t text_buf[kRing + kMaxMatch - 1];
    uint16_t son[2 * (kRing + 257)];
    uint16_t dad[kRing + 257];
    // For each byte value, the node whose key is 18 times that byte, if
    // one is in the trees (flat picture areas give many).
    uint16_t runNode[256];
    int match_position;
    int match_length;
    // The flag word being filled from the top, its free bits, and the data
    // bytes gathered since the last flag word was written.
    uint32_t bitMask;
    int bitCount;
    uint8_t codeBuffer[64];
    int codeBufferSize;
    const uint8_t *inputBuffer;
    size_t inputBufferIndex;
    size_t inputBufferMax;
    uint8_t *outputBuffer;
    size_t outputBufferIndex;
    size_t outputBufferMax;  // exceeded (limit + 1) once the coder gave up
};

// Eight key bytes as a big-endian number: comparing two such numbers
// compares the bytes in order, unsigned.
inline uint64_t loadKey8(const uint8_t *p) {
    uint64_t v;
    memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

inline uint16_t &lson(tLzssCoder &c, int p) { return c.son[2 * p]; }
inline uint16_t &rson(tLzssCoder &c, int p) { return c.son[2 * p + 1]; }

// A key from its second byte on, as numbers that compare like the bytes.
struct tKeyTail {
    uint64_t first;   // bytes 1..8
    uint64_t second;  // bytes 9..16
    unsigned last;    // byte 17
};

inline tKeyTail keyTail(const uint8_t *key) { return {loadKey8(key + 1), loadKey8(key + 9), key[17]}; }

// Compares key r (its tail `a`) with the key at `other`, from the second
// byte on: the number of equal leading bytes (the first counted), and
// whether key r >= key p.
inline int compareKeys(const tKeyTail &a, const uint8_t *other, unsigned *greaterOrEqual) {
    const uint64_t b1 = loadKey8(other + 1);
    if (a.first != b1) {
        *greaterOrEqual = a.first > b1;
        return 1 + (std::countl_zero(a.first ^ b1) >> 3);
    }
    const uint64_t b2 = loadKey8(other + 9);
    if (a.second != b2) {
        *greaterOrEqual = a.second > b2;
        return 9 + (std::countl_zero(a.second ^ b2) >> 3);
    }
    *greaterOrEqual = a.last >= other[17];
    return a.last != other[17] ? 17 : kMaxMatch;
}

// The key is 18 times the same byte.
inline bool IsRun(const uint8_t *key) {
    uint64_t a, b;
    uint16_t t;
    memcpy(&a, key, 8);
    memcpy(&b, key + 8, 8);
    memcpy(&t, key + 16, 2);
    const uint64_t all = key[0] * 0x0101010101010101u;
    return ((a ^ all) | (b ^ all) | (t ^ uint16_t(all))) == 0;
}

// r takes p's place in the tree; p leaves it.
void ReplaceNode(tLzssCoder &c, int p, int r) {
    c.dad[r] = c.dad[p];
    lson(c, r) = lson(c, p);
    rson(c, r) = rson(c, p);
    c.dad[lson(c, p)] = uint16_t(r);
    c.dad[rson(c, p)] = uint16_t(r);
    if (rson(c, c.dad[p]) == p)
        rson(c, c.dad[p]) = uint16_t(r);
    else
        lson(c, c.dad[p]) = uint16_t(r);
    c.dad[p] = kNone;
}

// Enters position r in the tree of its first byte and finds the longest
// match among the positions there (the first met of the longest). A node
// whose whole key equals r's is replaced by r.
void InsertNode(tLzssCoder &c, int r) {
    const uint8_t *key = &c.text_buf[r];
    if (IsRun(key)) {
        // The walk would meet the node with this key on its way, and no
        // other node matches all 18 bytes: go there at once.
        const int q = c.runNode[key[0]];
        c.runNode[key[0]] = uint16_t(r);
        if (q != kNone) {
            c.match_position = q;
            c.match_length = kMaxMatch;
            ReplaceNode(c, q, r);
            return;
        }
    }
    const tKeyTail tail = keyTail(key);
    unsigned right = 1;  // the start goes to the root's right child
    int p = kRoots + key[0];
    lson(c, r) = rson(c, r) = kNone;
    int best = 0, bestPosition = c.match_position;
    // Both children of the current node are read at once, so that the
    // next node is known as soon as the comparison is.
    constexpr unsigned kLeftHigh = std::endian::native == std::endian::little ? 0 : 1;
    uint32_t children;
    memcpy(&children, &c.son[2 * p], 4);
    for (;;) {
        const int child = int((children >> (16 * (right ^ kLeftHigh))) & 0xFFFF);
        if (child == kNone) {
            c.son[2 * p + right] = uint16_t(r);
            c.dad[r] = uint16_t(p);
            c.match_length = best;
            c.match_position = bestPosition;
            return;
        }
        p = child;
        memcpy(&children, &c.son[2 * p], 4);
        const int i = compareKeys(tail, &c.text_buf[p], &right);
        if (i > best) {
            bestPosition = p;
            best = i;
            if (i >= kMaxMatch) break;
        }
    }
    c.match_length = best;
    c.match_position = bestPosition;
    ReplaceNode(c, p, r);
}

// Removes position p from its tree; a node with two children is replaced by
// the rightmost node of its left subtree.
void DeleteNode(tLzssCoder &c, int p) {
    if (c.dad[p] == kNone) return;  // not in a tree
    if (c.runNode[c.text_buf[p]] == p) c.runNode[c.text_buf[p]] = kNone;
    int q;
    if (rson(c, p) == kNone) {
        q = lson(c, p);
    } else if (lson(c, p) == kNone) {
        q = rson(c, p);
    } else {
        q = lson(c, p);
        if (rson(c, q) != kNone) {
            do q = rson(c, q);
            while (rson(c, q) != kNone);
            rson(c, c.dad[q]) = lson(c, q);
            c.dad[lson(c, q)] = c.dad[q];
            lson(c, q) = lson(c, p);
            c.dad[lson(c, p)] = uint16_t(q);
        }
        rson(c, q) = rson(c, p);
        c.dad[rson(c, p)] = uint16_t(q);
    }
    c.dad[q] = c.dad[p];
    if (rson(c, c.dad[p]) == p)
        rson(c, c.dad[p]) = uint16_t(q);
    else
        lson(c, c.dad[p]) = uint16_t(q);
    c.dad[p] = kNone;
}

// Writes the full flag word and after it the data bytes gathered for it,
// unless that would reach the output limit: then the coder gives up and
// writes nothing more.
void FlushFlagWord(tLzssCoder &c) {
    const size_t limit = c.outputBufferMax;
    if (c.outputBufferIndex <= limit) {
        if (c.outputBufferIndex + 2 >= limit) {
            c.outputBufferIndex = limit + 1;
        } else {
            c.outputBuffer[c.outputBufferIndex] = uint8_t(c.bitMask);
            c.outputBuffer[c.outputBufferIndex + 1] = uint8_t(c.bitMask >> 8);
            c.outputBufferIndex += 2;
            if (c.outputBufferIndex + size_t(c.codeBufferSize) >= limit) {
                c.outputBufferIndex = limit + 1;
            } else {
                memcpy(c.outputBuffer + c.outputBufferIndex, c.codeBuffer, size_t(c.codeBufferSize));
                c.outputBufferIndex += size_t(c.codeBufferSize);
            }
        }
    }
    c.bitMask = 0;
    c.bitCount = 16;
    c.codeBufferSize = 0;
}

// A flag bit enters the word at the top while the earlier ones move down.
inline void PutBit(tLzssCoder &c, unsigned bit) {
    c.bitMask = (c.bitMask >> 1) | (bit << 15);
    if (--c.bitCount == 0) FlushFlagWord(c);
}

inline void PutByte(tLzssCoder &c, uint8_t byte) { c.codeBuffer[c.codeBufferSize++] = byte; }

void PutMatch(tLzssCoder &c, int distance, int length) {
    if (distance < kShortDistance && length <= kShortMaxLength) {
        const unsigned code = unsigned(length - 3);
        PutBit(c, 0);
        PutBit(c, 0);
        PutBit(c, code >> 1);
        PutBit(c, code & 1);
        PutByte(c, uint8_t(kShortDistance - distance));
        return;
    }
    const unsigned position = unsigned(kRing - distance);
    PutBit(c, 0);
    PutBit(c, 1);
    PutByte(c, uint8_t(position));
    if (length == 3) {
        // The length nibble starts at 4; length 3 goes as nibble 0 with x = 2.
        PutByte(c, uint8_t((position >> 8) << 4));
        PutByte(c, 2);
    } else {
        PutByte(c, uint8_t(((position >> 8) << 4) | unsigned(length - 3)));
    }
}

// Runs the coder with the output limited to `limit` bytes: the stream's
// length, or limit + 1 when it would not fit below the limit.
size_t Compress(uint8_t *output, size_t limit, const uint8_t *input, size_t length) {
    tLzssCoder c;
    // The ring starts zero-filled on every call. Its bytes past the end of
    // the input take part in key comparisons (never in a match's length), so
    // the starting contents decide between equally long matches there.
    memset(c.text_buf, 0, sizeof c.text_buf);
    for (int i = kRoots; i < kRoots + 256; i++) lson(c, i) = rson(c, i) = kNone;
    for (int i = 0; i < kRing; i++) c.dad[i] = kNone;
    for (auto &node : c.runNode) node = kNone;
    c.match_position = 0;
    c.match_length = 0;
    c.bitMask = 0;
    c.bitCount = 16;
    c.codeBufferSize = 0;
    c.inputBuffer = input;
    c.inputBufferIndex = 0;
    c.inputBufferMax = length;
    c.outputBuffer = output;
    c.outputBufferIndex = 0;
    c.outputBufferMax = limit;

    // The first lookahead is not mirrored: keys reach past the ring's end
    // only once these bytes have been written again, or the input ended.
    int len = 0;
    while (len < kMaxMatch && c.inputBufferIndex < c.inputBufferMax)
        c.text_buf[len++] = c.inputBuffer[c.inputBufferIndex++];
    if (len == 0) return 0;

    int r = 0;
    int s = kMaxMatch;
    InsertNode(c, r);
    while (len > 0) {
        if (c.match_length > len) c.match_length = len;
        int step;
        if (c.match_length <= kThreshold) {
            PutBit(c, 1);
            PutByte(c, c.text_buf[r]);
            step = 1;
        } else {
            const int distance = r > c.match_position ? r - c.match_position : r + kRing - c.match_position;
            PutMatch(c, distance, c.match_length);
            step = c.match_length;
        }
        int i = 0;
        for (; i < step && c.inputBufferIndex < c.inputBufferMax; i++) {
            const uint8_t byte = c.inputBuffer[c.inputBufferIndex++];
            DeleteNode(c, s);
            c.text_buf[s] = byte;
            if (s < kMaxMatch - 1) c.text_buf[s + kRing] = byte;
            s = (s + 1) & (kRing - 1);
            r = (r + 1) & (kRing - 1);
            InsertNode(c, r);
        }
        for (; i < step; i++) {
            DeleteNode(c, s);
            s = (s + 1) & (kRing - 1);
            r = (r + 1) & (kRing - 1);
            if (--len) InsertNode(c, r);
        }
        if (c.outputBufferIndex > c.outputBufferMax) return length + 1;
    }

    // The end token; a flag word always follows it, so that a reader that
    // loads the next word after the 16th bit finds one.
    PutBit(c, 0);
    PutBit(c, 1);
    PutByte(c, 0);
    PutByte(c, 0);
    PutByte(c, 0);
    if (c.bitCount == 16) PutBit(c, 0);
    c.bitMask >>= c.bitCount;
    FlushFlagWord(c);
    if (c.outputBufferIndex > c.outputBufferMax) return length + 1;
    return c.outputBufferIndex;
}

}  // namespace

size_t LzssCompress(uint8_t *output, const uint8_t *input, size_t length) {
    return Compress(output, length, input, length);
}

size_t LzssCompressBound(size_t length) {
    // At worst every byte is a literal: length data bytes and length + 2
    // flag bits with the end token, whose 3 bytes and final word add to it.
    return length + length / 8 + 8;
}

size_t LzssCompressUnlimited(uint8_t *output, const uint8_t *input, size_t length) {
    return Compress(output, LzssCompressBound(length), input, length);
}

// ---- decoding -------------------------------------------------------------

namespace {

struct tLzssDecoder {
    const uint8_t *ip;
    const uint8_t *ipEnd;
    uint8_t *op;
    uint8_t *opStart;
    uint8_t *opEnd;
    uint32_t flags;  // the bits left of the current word, above them a marker bit
};

constexpr int kContinue = -1;

// One token. kRoomy: the input holds at least 5 more bytes, as much as one
// token reads (a flag word and three data bytes; a token has at most 4
// bits, so it crosses at most one word boundary). Returns kContinue or the
// status that ends decoding.
template <bool kRoomy>
inline __attribute__((always_inline)) int DecodeToken(tLzssDecoder &d) {
    // Takes the next flag bit; false when the next word is missing.
    auto bit = [&d](unsigned *b) -> bool {
        *b = d.flags & 1;
        d.flags >>= 1;
        if (d.flags == 1) {
            if (!kRoomy && d.ipEnd - d.ip < 2) return false;
            d.flags = 0x10000u | d.ip[0] | (unsigned(d.ip[1]) << 8);
            d.ip += 2;
        }
        return true;
    };
    auto byte = [&d](unsigned *b) -> bool {
        if (!kRoomy && d.ip == d.ipEnd) return false;
        *b = *d.ip++;
        return true;
    };

    unsigned b;
    if (!bit(&b)) return LZSS_TRUNCATED;
    if (b) {
        unsigned literal;
        if (!byte(&literal)) return LZSS_TRUNCATED;
        if (d.op == d.opEnd) return LZSS_OUTPUT_FULL;
        *d.op++ = uint8_t(literal);
        return kContinue;
    }
    size_t distance, length;
    if (!bit(&b)) return LZSS_TRUNCATED;
    if (!b) {
        unsigned l1, l0, lo;
        if (!bit(&l1) || !bit(&l0) || !byte(&lo)) return LZSS_TRUNCATED;
        length = 3 + 2 * l1 + l0;
        distance = kShortDistance - lo;
    } else {
        unsigned lo, hi;
        if (!byte(&lo) || !byte(&hi)) return LZSS_TRUNCATED;
        distance = kRing - (((hi >> 4) << 8) | lo);
        if (hi & 0x0F) {
            length = (hi & 0x0F) + 3;
        } else {
            unsigned x;
            if (!byte(&x)) return LZSS_TRUNCATED;
            if (x == 0) return LZSS_OK;
            length = x + 1;
        }
    }
    if (distance > size_t(d.op - d.opStart)) return LZSS_BAD_DISTANCE;
    const size_t room = size_t(d.opEnd - d.op);
    if (length > room) return LZSS_OUTPUT_FULL;
    uint8_t *out = d.op;
    const uint8_t *from = out - distance;
    if (distance >= 8 && room >= length + 7) {
        // Whole 8-byte groups, each from bytes already written.
        for (size_t k = 0; k < length; k += 8) memcpy(out + k, from + k, 8);
    } else if (distance == 1) {
        memset(out, out[-1], length);
    } else {
        for (size_t k = 0; k < length; k++) out[k] = from[k];
    }
    d.op = out + length;
    return kContinue;
}

}  // namespace

size_t LzssDecompress(uint8_t *output, const uint8_t *input, size_t length, size_t outputSize,
                      tLzssDecodeResult *result) {
    tLzssDecoder d;
    d.ip = input;
    d.ipEnd = input + length;
    d.op = d.opStart = output;
    d.opEnd = output + outputSize;
    int status;
    if (length == 0) {
        status = LZSS_OK;
    } else if (length < 2) {
        status = LZSS_TRUNCATED;
    } else {
        d.flags = 0x10000u | input[0] | (unsigned(input[1]) << 8);
        d.ip += 2;
        for (;;) {
            status = d.ipEnd - d.ip >= 5 ? DecodeToken<true>(d) : DecodeToken<false>(d);
            if (status != kContinue) break;
        }
    }
    if (result) {
        result->status = status;
        result->inputBufferIndex = size_t(d.ip - input);
    }
    return size_t(d.op - output);
}
