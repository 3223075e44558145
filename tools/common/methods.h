// The compression methods of the two picture codecs by name, so that every
// command says them the same way: "block delta [2]" (the number is what the
// codec data holds).
#pragma once
#include <cstdint>
#include <string>

#include "kwint/container.h"

// The name of `method` of codec `codec` (its low byte); "unknown" for a
// number the codec does nothing with.
inline const char *kwMethodName(int codec, int method) {
    static const char *const names47[6] = {"raw", "low-key", "block delta", "copy delta", "copy key", "run-length"};
    static const char *const names48[6] = {"raw", nullptr, "run-length", "tile delta", "repeat", "low-key"};
    const char *const *names = (codec & 0xFF) == 47 ? names47 : (codec & 0xFF) == 48 ? names48 : nullptr;
    const char *name = names && method >= 0 && method < 6 ? names[method] : nullptr;
    return name ? name : "unknown";
}

// "block delta [2]".
inline std::string kwMethodLabel(int codec, int method) {
    return std::string(kwMethodName(codec, method)) + " [" + std::to_string(method) + "]";
}

// The method of a picture object: codec 47 keeps it at codec-data offset 2
// (after the sequence number), codec 48 at offset 0. -1 when the data is too
// short to hold it, -2 for a codec without methods known here.
inline int kwObjectMethod(const tKwObject &o) {
    const int codec = o.codec & 0xFF;
    if (codec == 47) return o.dataSize >= KW_BLOCK_HEADER_SIZE ? o.data[2] : -1;
    if (codec == 48) return o.dataSize > 0 ? o.data[0] : -1;
    return -2;
}
