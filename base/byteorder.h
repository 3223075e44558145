// The one set of byte-order helpers every reader and writer of outside data
// uses. Chunk sizes of a movie are big-endian, fields inside payloads are
// little-endian. Callers check lengths before reading.
#pragma once
#include <cstdint>

inline uint16_t rdLE16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline int16_t rdLE16s(const uint8_t *p) { return int16_t(rdLE16(p)); }
inline uint32_t rdLE32(const uint8_t *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline int32_t rdLE32s(const uint8_t *p) { return int32_t(rdLE32(p)); }
inline uint16_t rdBE16(const uint8_t *p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t rdBE32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void wrLE16(uint8_t *p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void wrLE32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
inline void wrBE16(uint8_t *p, uint16_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
inline void wrBE32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}

// A chunk tag as the code compares it: the four characters as a big-endian number.
constexpr uint32_t kwTag(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}
