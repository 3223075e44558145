// LZSS round trip: LzssCompress, output limited to the input's length, then
// LzssDecompress with exactly that capacity gives the input back and
// consumes the whole stream. The unlimited coder writes the same stream when
// the limited one succeeds, and a stream that decodes in every case.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "std/General/lzss.h"

namespace {

void check(bool ok, const char *what) {
    if (ok) return;
    fprintf(stderr, "fuzz_lzss_roundtrip: %s\n", what);
    abort();
}

// Decodes into exactly `size` bytes and checks the input comes back.
void decodesTo(const std::vector<uint8_t> &stream, const uint8_t *data, size_t size) {
    std::vector<uint8_t> back(size);
    tLzssDecodeResult r;
    const size_t n = LzssDecompress(back.data(), stream.data(), stream.size(), size, &r);
    check(r.status == LZSS_OK, "the stream did not decode");
    check(n == size, "the stream decoded to another length");
    check(r.inputBufferIndex == stream.size(), "the stream was not consumed to its end");
    check(size == 0 || memcmp(back.data(), data, size) == 0, "the stream decoded to other bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1u << 16) return 0;
    std::vector<uint8_t> input(data, data + size);
    std::vector<uint8_t> limited(size);  // the limit: exactly the input's length
    const size_t n = LzssCompress(limited.data(), input.data(), size);
    std::vector<uint8_t> all(LzssCompressBound(size));
    all.resize(LzssCompressUnlimited(all.data(), input.data(), size));
    check(all.size() <= LzssCompressBound(size), "the unlimited stream passed its bound");
    if (n <= size) {
        check(n < size || size == 0, "a stream as long as the input was kept");
        limited.resize(n);
        check(limited == all, "the limit changed the stream");
        decodesTo(limited, data, size);
    } else {
        check(n == size + 1, "giving up returned another length");
        check(all.size() >= size, "gave up on a stream smaller than the input");
    }
    decodesTo(all, data, size);
    return 0;
}
