// Random FRME payloads through the frame processor and the display step, with
// the two real codec slots (47, 48) empty and a fake codec under every other
// number that checks its arguments and reads every byte of its object. The
// first bytes of the input also drive one copy of the frame blit with random
// sizes, clip origin, rectangle and doubling flags.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "kwint/anmglobals.h"
#include "base/byteorder.h"
#include "kwint/decode.h"
#include "kwint/frame.h"
#include "kwint/vokblit.h"
#include "kwint/vokhost.h"

namespace {

constexpr size_t kConfigBytes = 24;
const uint8_t *frameStart = nullptr;
size_t frameSize = 0;
volatile uint32_t sink;

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "fuzz_frame: %s\n", what);
    abort();
}

int fakeCodec(int op, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5, intptr_t a6, intptr_t a7,
              intptr_t a8, intptr_t a9) {
    if (op != VOKFOB_OP_RENDER) return 0;
    const uint8_t *object = reinterpret_cast<const uint8_t *>(a5);
    if (!a1 || !a2) fail("bitmap or rect missing");
    if (a3 < INT16_MIN || a3 > INT16_MAX || a4 < INT16_MIN || a4 > INT16_MAX) fail("position not 16-bit");
    if (a6 < 14) fail("object shorter than its header");
    if (a7 < 0 || a7 > 0xFFFF) fail("flags not 16-bit");
    if (a8 != 1 || a9 != 0) fail("fixed arguments wrong");
    if (object[0] == 47 || object[0] == 48) fail("empty slot dispatched");
    // An object from the frame lies wholly inside it; one from the overlay is
    // read in full so that the sanitizer checks it.
    if (object >= frameStart && object < frameStart + frameSize &&
        uint64_t(object - frameStart) + uint64_t(a6) > frameSize)
        fail("object runs past the frame");
    uint32_t sum = 0;
    for (intptr_t i = 0; i < a6; i++) sum += object[i];
    sink = sum;
    return int8_t(object[1]) % 3;  // 0 drawn, positive dropped, negative not decodable
}

int iact(tFrameBitmap *, tDisplayRect *, int16_t, int16_t, const void *payload, int32_t size, int16_t) {
    if (size < 0) fail("negative IACT size");
    const uint8_t *p = static_cast<const uint8_t *>(payload);
    uint32_t sum = 0;
    // A text record is made by the frame processor; an IACT payload lies in the frame.
    bool inFrame = p >= frameStart && p <= frameStart + frameSize;
    if (!inFrame) {
        if (size < 0 || static_cast<const tTextRecord *>(payload)->kind != 9) fail("bad text record");
        const tTextRecord *t = static_cast<const tTextRecord *>(payload);
        for (uint32_t i = 0; i < t->size; i++) sum += t->payload[i];
    } else {
        if (uint64_t(p - frameStart) + uint64_t(size) > frameSize) fail("IACT payload runs past the frame");
        for (int32_t i = 0; i < size; i++) sum += p[i];
    }
    sink = sum;
    return 0;
}

int display(tFrameBitmap *, tDisplayRect *, int16_t, int, int, int16_t) { return 0; }

int quietError(const char *, ...) { return 0; }

void setUp() {
    static bool done = false;
    if (done) return;
    done = true;
    static tHostServices hs;
    HostServicesInitialize(&hs);
    hs.errorPrint = quietError;
    pVokKwintHS = &hs;
    static tDecoderEntry entries[254];
    static uint8_t ids[254];
    int n = 0;
    for (int id = 0; id < 256; id++) {
        if (id == 47 || id == 48) continue;
        entries[n] = fakeCodec;
        ids[n] = uint8_t(id);
        n++;
    }
    vokfob_decode_initialize(int16_t(n), entries, ids, 64, 64);
    vokanm_frame_initialize(iact, 300, 2048);
    vokanm_frame_setdisplay(display);
}

void fuzzBlit(const uint8_t *c) {
    int w = c[0] % 80, h = c[1] % 80, clipX = c[2] % 4 == 0 ? c[3] % 24 : 0, clipY = c[2] % 4 == 0 ? c[4] % 24 : 0;
    int pitch = w + clipX + (c[5] % 3 == 0 ? -(c[5] % 5) : c[5] % 9);
    if (pitch < 1) pitch = 1;
    // A codec's buffer holds the cut-off rows and the visible ones, each at
    // least as long as the hand-over claims; a pitch too short for a clipped
    // object must make the copy step refuse it.
    int srcRows = h + clipY;
    size_t srcBytes = size_t(pitch > w + clipX ? pitch : w + clipX) * (srcRows ? srcRows : 1);
    std::unique_ptr<uint8_t[]> src(new uint8_t[srcBytes]);
    memset(src.get(), 1, srcBytes);
    vokgra_blit_rect_raw(nullptr, src.get(), 0, 0, int16_t(clipX), int16_t(clipY), int16_t(w), int16_t(h), pitch, pitch);
    int hostPitch = 1 + c[6] % 170, hostH = 1 + c[7] % 170;
    std::unique_ptr<uint8_t[]> host(new uint8_t[size_t(hostPitch) * hostH]);
    tMovieBitmap bm = {host.get(), hostPitch, hostH, 1};
    tMovieRect area = {int8_t(c[8]), int8_t(c[9]), c[10] * 2 - 60, c[11] * 2 - 60};
    uint32_t flags = c[12] & 0xF;
    vokkwint_blit_frame(&bm, &area, &flags);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    setUp();
    if (size < kConfigBytes) return 0;
    fuzzBlit(data);
    uint16_t flags = rdLE16(data + 13);
    vokanm_globals.pauseState = int16_t(data[15] & 3);
    vokanm_togglet_reset(0);
    for (int i = 0; i < 4; i++) vokanm_togglet_set(int16_t(data[16 + i] % 16));
    vokanm_togglet_setscroll(int8_t(data[20]), int8_t(data[21]));
    vokanm_frame_scroll(int8_t(data[22]), int8_t(data[23]));

    // The frame from a block of exactly its size.
    frameSize = size - kConfigBytes;
    std::unique_ptr<uint8_t[]> frame(new uint8_t[frameSize ? frameSize : 1]);
    memcpy(frame.get(), data + kConfigBytes, frameSize);
    frameStart = frame.get();
    tFrameBitmap bitmap = {};
    vokanm_frame_render(&bitmap, &vokanm_globals.displayRect, 0, 0, frame.get(), int32_t(frameSize), flags);
    vokanm_frame_display(&bitmap, &vokanm_globals.displayRect, flags);
    vokanm_frame_display(&bitmap, &vokanm_globals.displayRect, flags);

    // Whatever LOAD chunks preloaded is handed out inside the buffer.
    for (int32_t n : {0, 1, 7, 64, -3}) {
        const uint8_t *p = vokanm_preload_dispense(n);
        uint32_t sum = 0;
        if (p)
            for (int32_t i = 0; i < n; i++) sum += p[i];
        sink = sum;
    }
    frameStart = nullptr;
    return 0;
}
