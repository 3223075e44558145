// Pieces the image-format adapters share: reading a whole file through the
// host's file entries with a cap on its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "std/General/std.h"

namespace stdimageio {

// Files larger than this are not read whole (no picture in these formats
// needs it).
constexpr size_t kMaxFileBytes = size_t(256) << 20;

// The whole file through the host's file entries, appended to `out`; false
// when it is larger than kMaxFileBytes.
inline bool readWhole(tHostServices *hs, tHostFile file, std::vector<uint8_t> &out) {
    uint8_t chunk[65536];
    for (;;) {
        const int got = hs->fileRead ? hs->fileRead(file, chunk, int(sizeof chunk)) : 0;
        if (got <= 0) return true;
        if (out.size() + size_t(got) > kMaxFileBytes) return false;
        out.insert(out.end(), chunk, chunk + got);
        if (got < int(sizeof chunk)) return true;
    }
}

}  // namespace stdimageio
