// MD5 of byte streams for the checksum lines (libmd), with the digest as the
// lines print it: 32 lower-case hex characters and a NUL.
#pragma once
#include <md5.h>

#include <cstddef>
#include <cstdint>

typedef MD5_CTX tMd5;

inline void md5_init(tMd5 *md5) { MD5Init(md5); }
inline void md5_update(tMd5 *md5, const void *data, size_t bytes) {
    MD5Update(md5, static_cast<const uint8_t *>(data), bytes);
}
inline void md5_hex(tMd5 *md5, char out[33]) { MD5End(md5, out); }
inline void md5_of(const void *data, size_t bytes, char out[33]) {
    MD5Data(static_cast<const uint8_t *>(data), bytes, out);
}
