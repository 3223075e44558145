// LZSS decoding of any bytes. The first two bytes give the output capacity
// (little-endian), the rest is the stream. Every result must stay inside
// both buffers with a defined status, and a larger capacity must give the
// same bytes: the same end when the first run was not cut short by its
// capacity, at least as many otherwise.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "std/General/lzss.h"

namespace {

void check(bool ok, const char *what) {
    if (ok) return;
    fprintf(stderr, "fuzz_lzss: %s\n", what);
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const size_t capacity = size_t(data[0]) | size_t(data[1]) << 8;
    std::vector<uint8_t> stream(data + 2, data + size);  // exactly the stream, so overreads show
    std::vector<uint8_t> out(capacity);                  // exactly the capacity, so overwrites show
    tLzssDecodeResult r;
    const size_t n = LzssDecompress(out.data(), stream.data(), stream.size(), capacity, &r);
    check(n <= capacity, "more bytes than the capacity");
    check(r.inputBufferIndex <= stream.size(), "consumed more than the stream");
    check(r.status >= LZSS_OK && r.status <= LZSS_OUTPUT_FULL, "unknown status");

    // With room to spare: every token makes at most 256 bytes from 3.
    const size_t roomy = (stream.size() / 3 + 1) * 256;
    std::unique_ptr<uint8_t[]> again(new uint8_t[roomy]);
    tLzssDecodeResult r2;
    const size_t n2 = LzssDecompress(again.get(), stream.data(), stream.size(), roomy, &r2);
    check(n2 >= n && (n == 0 || memcmp(again.get(), out.data(), n) == 0), "a larger capacity changed the bytes");
    check(r2.status != LZSS_OUTPUT_FULL, "the most a stream makes did not fit");
    if (r.status != LZSS_OUTPUT_FULL) {
        check(n2 == n && r2.status == r.status && r2.inputBufferIndex == r.inputBufferIndex,
              "a larger capacity changed the result");
    }
    return 0;
}
