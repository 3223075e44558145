// MD5 for the browser build, under the names of the desktop's libmd that
// tools/common/checksum.h uses (the browser has no libmd). RFC 1321.
#pragma once
#include <cstddef>
#include <cstdint>

struct MD5_CTX {
    uint32_t state[4];
    uint64_t bytes;     // bytes taken so far
    uint8_t block[64];  // the block being filled
};

void MD5Init(MD5_CTX *ctx);
void MD5Update(MD5_CTX *ctx, const uint8_t *data, size_t bytes);
// The digest as 32 lower-case hex characters and a NUL, into `out` (33
// bytes); returns `out`.
char *MD5End(MD5_CTX *ctx, char *out);
char *MD5Data(const uint8_t *data, size_t bytes, char *out);
