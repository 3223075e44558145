// Feeds sequences of IACT payloads through the movie core's callback: sound
// blocks split anywhere across payloads, oversized and truncated blocks,
// palette transitions and payloads of other codes and kinds.
//
// Input: records of [control byte][16-bit little-endian length][bytes].
// Control bit 0 puts an 18-byte header of code 8 in front of the bytes, with
// the kind in bits 1..3; otherwise the bytes are the whole payload. Bit 4 lets
// the sound device take what was decoded. Each payload is copied to a block of
// exactly its size, so any read past it is caught.
//
// The host services and the ring are set up once per process; each input
// starts from the sound state of a freshly opened movie.
#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/byteorder.h"
#include "kwint/vokaudio.h"
#include "kwint/vokhost.h"

namespace {

int quietPrint(const char *, ...) { return 0; }

tHostServices hs;
std::vector<uint8_t> ring(kSoundRingBytes);
uint64_t observedBytes = 0;

void observe(const int16_t *pcm, int bytes, void *) {
    // Every decoded block must be whole: the sanitizer checks all of it in
    // one look instead of sample by sample.
    if (bytes != kSoundBlockBytes || __asan_region_is_poisoned(const_cast<int16_t *>(pcm), size_t(bytes)))
        abort();
    observedBytes += uint64_t(bytes) + uint64_t(pcm[0] & 1) + uint64_t(pcm[bytes / 2 - 1] & 1);
}

void setUpOnce() {
    HostServicesInitialize(&hs);
    hs.errorPrint = quietPrint;
    pVokKwintHS = &hs;
    VokKwint_SysSetSoundCallbacks(nullptr);
    vokaudio_set_block_observer(observe, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = false;
    if (!started) {
        setUpOnce();
        started = true;
    }
    vokaudio_reset_state();
    vokkwint_globals.streamBuffer = {};
    vokkwint_globals.streamBuffer.data = ring.data();
    vokkwint_globals.streamBuffer.size = kSoundRingBytes;
    vokkwint_globals.currentDecompFrame = 0;
    vokkwint_globals.currentVisibleFrame = 0;

    size_t pos = 0;
    while (pos + 3 <= size) {
        uint8_t control = data[pos];
        size_t n = rdLE16(data + pos + 1);
        pos += 3;
        if (n > size - pos) n = size - pos;
        size_t header = (control & 1) ? 18 : 0;
        size_t total = header + n;
        uint8_t *payload = static_cast<uint8_t *>(malloc(total ? total : 1));
        if (header) {
            memset(payload, 0, header);
            wrLE16(payload, 8);
            wrLE16(payload + 2, 46);
            wrLE16(payload + 6, uint16_t((control >> 1) & 7));
        }
        if (n) memcpy(payload + header, data + pos, n);
        pos += n;
        IACTCallback(nullptr, nullptr, 0, 0, payload, int32_t(total), 0);
        free(payload);
        vokkwint_globals.currentDecompFrame++;
        vokkwint_globals.streamBuffer.writePosition = vokkwint_globals.streamBufferNextIn;
        if (control & 0x10) SoundProcessStream(&vokkwint_globals.streamBuffer);
    }
    vokkwint_globals.streamBuffer = {};
    return 0;
}
