// Feeds the enhanced-tile decoder a run of picture objects cut from the input:
// each record is a 16-bit length and that many object bytes (the 14-byte
// object header, the codec header, data). The first byte picks render flags.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/byteorder.h"
#include "kwint/d_entile.h"
#include "kwint/vokhost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static tHostServices hs;
    static tFrameBitmap *bitmap = nullptr;
    static bool ready = false;
    if (!ready) {
        HostServicesInitialize(&hs);
        pVokKwintHS = &hs;
        vokvid_bitmap_alloc(&bitmap, 48, 40, 0);
        ready = true;
    }
    if (size < 1) return 0;
    vokhost_reset_state();
    // A fresh decoder for 40 x 32 frames (objects up to that size decode).
    if (vokfob_decoder_enhanced_tile(1, 40, 32, 0, 0, 0, 0, 0, 0, 0) != 0) return 0;
    const uint16_t flags = data[0] & 0x10;
    tDisplayRect rect = {int16_t(data[0] >> 5), 2, 44, 50};  // may reach past the bitmap
    tDisplayRect *r = (data[0] & 1) ? &rect : nullptr;
    size_t pos = 1;
    while (size - pos >= 2) {
        size_t n = rdLE16(data + pos);
        pos += 2;
        if (n > size - pos) n = size - pos;
        // Copy the object so that reads past its end are caught.
        std::vector<uint8_t> obj(data + pos, data + pos + n);
        pos += n;
        int x = obj.size() > 3 ? int8_t(obj[2]) : 0;
        int y = obj.size() > 5 ? int8_t(obj[4]) : 0;
        vokfob_decoder_enhanced_tile(3, intptr_t(bitmap), intptr_t(r), x, y, intptr_t(obj.data()),
                                     intptr_t(obj.size()), flags, 1, 0);
    }
    vokfob_decoder_enhanced_tile(2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    return 0;
}
