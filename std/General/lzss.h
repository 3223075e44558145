// LZSS: a byte-oriented LZ77 coder with a 4,096-byte window and matches of
// 3 to 18 bytes. The video buffers keep pictures compressed in memory with
// it, and the BM image format stores frames with it.
//
// The stream is a sequence of tokens. Flag bits come from 16-bit
// little-endian flag words, used from bit 0 upward; the first word is the
// first two bytes of the stream, and as soon as the 16th bit of a word has
// been used the next two bytes are the next word, even in the middle of a
// token. Data bytes follow in token order, each after the flag word that was
// current when the reader needed it. d is the distance back into the output:
//
//   1             b            literal byte b
//   0 0 l1 l0     b            match of 3 + 2*l1 + l0 bytes, d = 256 - b
//   0 1           lo hi        hi & 15 nonzero: match of (hi & 15) + 3 bytes,
//                              d = 4096 - ((hi >> 4) * 256 + lo)
//   0 1           lo hi x      hi & 15 zero: x = 0 ends the stream,
//                              otherwise a match of x + 1 bytes at that d
//
// A match copies byte by byte, so it may overlap what it produces.
//
// Both functions are reentrant: the coder's work areas live on the caller's
// stack (about 30 KB for LzssCompress).
#pragma once
#include <cstddef>
#include <cstdint>

// Compresses `length` bytes of `input` into `output`, which has room for
// `length` bytes: the output is limited to the input's length. Returns the
// stream's length when it is smaller than `length`; otherwise `length` + 1,
// and the output holds nothing usable. Empty input writes nothing and
// returns 0.
size_t LzssCompress(uint8_t *output, const uint8_t *input, size_t length);

// The room LzssCompressUnlimited needs for `length` input bytes.
size_t LzssCompressBound(size_t length);

// The same coder with no output limit: writes the complete stream, whatever
// its length, into `output` (LzssCompressBound(length) bytes) and returns
// its length. When LzssCompress succeeds on the same input, both write the
// same bytes.
size_t LzssCompressUnlimited(uint8_t *output, const uint8_t *input, size_t length);

// How a decompression ended.
enum {
    LZSS_OK = 0,            // at the end token
    LZSS_TRUNCATED = 1,     // the input ended before the end token
    LZSS_BAD_DISTANCE = 2,  // a match reaches back before the start of the output
    LZSS_OUTPUT_FULL = 3,   // the stream makes more than outputSize bytes
};

struct tLzssDecodeResult {
    int status;                // LZSS_OK or the damage found
    size_t inputBufferIndex;   // input bytes consumed: with LZSS_OK, the whole
                               // stream through its end token; bytes after it
                               // are not read
};

// Decompresses the stream of `length` bytes at `input` into `output`, which
// has room for `outputSize` bytes, and returns the number of bytes produced.
// The decoder never reads past the input nor writes past outputSize: a
// stream that ends early, reaches before the start of the output or makes
// more than outputSize bytes stops at the token where that shows (earlier
// tokens' bytes stay produced) with the reason in `result` (may be null).
// A caller that knows the expected size passes it as outputSize and compares
// it with the result. An empty input is the stream LzssCompress writes for
// empty input: nothing produced, LZSS_OK. Bytes of `output` after those
// produced, within outputSize, may be overwritten.
size_t LzssDecompress(uint8_t *output, const uint8_t *input, size_t length, size_t outputSize,
                      tLzssDecodeResult *result = nullptr);
