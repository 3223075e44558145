// The codec registry: 256 slots indexed by the low byte of a picture
// object's codec number.
#include "kwint/decode.h"

#include "base/byteorder.h"
#include "kwint/container.h"

namespace {
// Keeps one decoder entry per codec byte and sends render calls to it. Initialising comes first:
// it offers the frame size to the listed decoders and keeps those that accept it. Rendering works
// out the object's position and calls the slot, and terminating ends the kept decoders and empties
// their slots.
constexpr int kNumSlots = 256;
}  // namespace

static tDecoderEntry vokfob_decoders[kNumSlots];

int16_t vokfob_decode_initialize(int16_t count, const tDecoderEntry entries[], const uint8_t ids[],
                                 int width, int height) {
    for (tDecoderEntry &slot : vokfob_decoders) slot = nullptr;
    if (!entries || !ids) return 0;
    for (int i = 0; i < count; i++) {
        tDecoderEntry entry = entries[i];
        if (!entry) continue;
        // A decoder whose set-up fails does not enter the table. When an id is listed twice, the
        // last entry that succeeds takes the slot.
        if (entry(VOKFOB_OP_INIT, width, height, 0, 0, 0, 0, 0, 0, 0) == 0) vokfob_decoders[ids[i]] = entry;
    }
    return 0;
}

void vokfob_decode_terminate() {
    for (tDecoderEntry &slot : vokfob_decoders) {
        if (!slot) continue;
        tDecoderEntry entry = slot;
        slot = nullptr;
        entry(VOKFOB_OP_END, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    }
}

int16_t vokfob_decode_render(tFrameBitmap *bitmap, tDisplayRect *rect, int16_t x, int16_t y,
                             uint16_t flags, const uint8_t *object, int32_t size, int a8, int a9) {
    if (!object || size < int32_t(KW_FOBJ_HEADER_SIZE)) return -1;
    if (!(flags & VOKFOB_FLAG_NO_OBJECT_POS)) {
        x = int16_t(x + rdLE16s(object + 2));
        y = int16_t(y + rdLE16s(object + 4));
    }
    if (flags & VOKFOB_FLAG_CENTRE) {
        // Applied after the object's own offset, so the two can add up; an object 101 wide moves
        // left by 50.
        x = int16_t(x - (rdLE16s(object + 6) >> 1));
        y = int16_t(y - (rdLE16s(object + 8) >> 1));
    }
    tDecoderEntry entry = vokfob_decoders[object[0]];
    if (!entry) return -1;
    int result = entry(VOKFOB_OP_RENDER, reinterpret_cast<intptr_t>(bitmap), reinterpret_cast<intptr_t>(rect),
                       x, y, reinterpret_cast<intptr_t>(object), size, flags, a8, a9);
    return int16_t(result);
}
