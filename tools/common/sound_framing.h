// The block framing of a movie's sound byte stream (the bodies of its sound
// IACT payloads, in frame order), followed across payloads the way the movie
// core gathers it: a block is a big-endian length L and L bytes, and decodes
// to 4096 bytes; a block whose 2 + L exceeds the core's 4096-byte gathering
// buffer is passed over whole and decodes to nothing.
#pragma once
#include <algorithm>
#include <cstdint>

#include "base/byteorder.h"
#include "kwint/vokaudio.h"

struct tSoundFramer {
    uint32_t have = 0;     // bytes of the current block gathered
    uint32_t length = 0;   // its L once both length bytes are in
    uint32_t discard = 0;  // bytes of a dropped block still to pass
    uint8_t lengthBytes[2] = {0, 0};
    uint64_t body = 0;     // body bytes passed so far
    uint64_t blocks = 0;   // whole blocks a player decodes
    uint64_t dropped = 0;  // blocks too long for the gathering buffer
};

// Between two blocks (nothing gathered, nothing to pass).
inline bool kwSoundAtBoundary(const tSoundFramer &s) { return s.have == 0 && s.discard == 0; }

// Feeds n body bytes. atBlockEnd(length, dropped) is called each time a block
// ends, after the framer has counted it.
template <class F> void kwSoundFeed(tSoundFramer &s, const uint8_t *body, uint32_t n, F &&atBlockEnd) {
    uint32_t i = 0;
    while (i < n) {
        if (s.discard) {
            uint32_t take = std::min(s.discard, n - i);
            s.discard -= take;
            i += take;
            s.body += take;
            if (!s.discard) atBlockEnd(s.length, true);
            continue;
        }
        if (s.have < 2) {
            s.lengthBytes[s.have++] = body[i++];
            s.body++;
            if (s.have < 2) continue;
            s.length = rdBE16(s.lengthBytes);
            if (s.length + 2 > uint32_t(kSoundBlockBytes)) {
                s.discard = s.length;
                s.have = 0;
                s.dropped++;
                continue;
            }
        }
        uint32_t take = std::min(s.length + 2 - s.have, n - i);
        s.have += take;
        i += take;
        s.body += take;
        if (s.have == s.length + 2) {
            s.have = 0;
            s.blocks++;
            atBlockEnd(s.length, false);
        }
    }
}
