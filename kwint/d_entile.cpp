// The enhanced-tile decoder: state, set-up, the per-object decode with its
// buffer switching, and the hand-over of the finished picture to the core.
#include "kwint/d_entile.h"

#include <cstddef>
#include <cstring>

#include "kwint/a_block.h"
#include "kwint/a_entile.h"
#include "kwint/decode.h"
#include "base/byteorder.h"
#include "kwint/vokhost.h"

// Decodes enhanced-tile picture objects into one of two work buffers and hands the result to the
// core's blit. The registry entry turns a render call's rectangle into clip edges for
// elt_deltile_clipblit, which reads the headers, picks the offset table, decodes and draws. Set-up
// must succeed first, as fob_okay blocks decoding until then. The buffers, their current index and
// last_frame persist between objects, and a delta frame is decoded against the other buffer, so
// the order of objects matters.
uint8_t *elt_buffer = nullptr;
uint8_t *elt_work_buffer[2] = {nullptr, nullptr};
int16_t elt_current_buffer = 0;
int32_t elt_width = 0;
int32_t elt_height = 0;
int32_t elt_size = 0;
uint8_t elt_smooth_table[65536];
int16_t elt_dpix_table[2][255][2];
int32_t elt_delta_table[256];
int16_t elt_delta_modulus = -1;
int16_t elt_delta_index = -1;

static int32_t fob_okay = 0;
// Sequence number of the last object that got through the decode; a method 3 object is skipped
// unless it is numbered one higher or 0.
static int16_t last_frame = -1;
static int16_t last_w = 0;
static int16_t last_h = 0;

// Largest frame side: 255 blocks of 8.
static constexpr int ELT_MAX_SIDE = 255 * 8;

// Table 0 is the block codec's; table 1 pairs the values of V as
// (V[i mod 16], V[i div 16]).
static void elt_build_dpix_tables() {
    static const int16_t V[16] = {0, 1, 2, 3, 5, 8, 13, 21, -1, -2, -3, -5, -8, -13, -17, -21};
    for (int i = 0; i < 255; i++) {
        elt_dpix_table[0][i][0] = vokfob_blk_dpix_table[i][0];
        elt_dpix_table[0][i][1] = vokfob_blk_dpix_table[i][1];
        // The low four bits of i choose the horizontal step and the high four the vertical one: i
        // = 18 gives V[2] = 2 and V[1] = 1, the vector (2, 1).
        elt_dpix_table[1][i][0] = V[i & 15];
        elt_dpix_table[1][i][1] = V[i >> 4];
    }
}

int16_t elt_initialize(int width, int height) {
    vokmem_buffer_free(&elt_buffer);
    elt_work_buffer[0] = elt_work_buffer[1] = nullptr;
    fob_okay = 0;
    if (width < 1 || height < 1 || width > ELT_MAX_SIDE || height > ELT_MAX_SIDE) return 1;
    // Both sides are rounded up to whole tiles, so a 321 x 200 frame takes 328 x 200 = 65600 bytes
    // per buffer.
    const int32_t one = ((width + 7) & ~7) * ((height + 7) & ~7);
    // One row of slack past the second buffer: the frame bitmap the core
    // reports to a subtitle hook starts at the clip origin and spans pitch x
    // height bytes from there.
    if (vokmem_buffer_alloc(&elt_buffer, uint32_t(2 * one + ((width + 7) & ~7)))) return 1;
    elt_work_buffer[0] = elt_buffer;
    elt_work_buffer[1] = elt_buffer + one;
    elt_current_buffer = 0;
    elt_width = width;
    elt_height = height;
    elt_size = 2 * one;
    elt_build_dpix_tables();
    // A picture's pitch is a multiple of 8, so -1 never matches it and the next object refills
    // elt_delta_table.
    elt_delta_modulus = -1;
    elt_delta_index = -1;
    last_frame = -1;
    last_w = 0;
    last_h = 0;
    fob_okay = 1;
    return 0;
}

int16_t elt_terminate() {
    vokmem_buffer_free(&elt_buffer);
    elt_work_buffer[0] = elt_work_buffer[1] = nullptr;
    elt_size = 0;
    fob_okay = 0;
    return 0;
}

void elt_configure(int16_t pitch, int16_t table) {
    if (!fob_okay) return;
    if (pitch == elt_delta_modulus && table == elt_delta_index) return;
    elt_delta_modulus = pitch;
    elt_delta_index = table;
    const int t = table == 1 ? 1 : 0;  // unknown table numbers use table 0
    // With a pitch of 320 the vector (2, 1) becomes 1 * 320 + 2 = 322.
    for (int i = 0; i < 255; i++)
        elt_delta_table[i] = int32_t(elt_dpix_table[t][i][1]) * pitch + elt_dpix_table[t][i][0];
    elt_delta_table[255] = 0;
}

uint8_t *elt_backdoor() { return elt_smooth_table; }

void elt_mix_blit(uint8_t *dest, const uint8_t *previous, const uint8_t *current, int x, int y,
                  int sourceX, int sourceY, int width, int height, int destPitch, int sourcePitch,
                  const uint8_t *table) {
    if (!dest || !previous || !current || width <= 0 || height <= 0) return;
    const ptrdiff_t src = ptrdiff_t(sourceY) * sourcePitch + sourceX;
    vokasm_elt_mix_blit(dest + ptrdiff_t(y) * destPitch + x, previous + src, current + src, width,
                        height, destPitch, sourcePitch, table);
}

int16_t elt_deltile_clipblit(uint8_t *pixels, const uint8_t *hdr, int x, int y, const uint8_t *object,
                             int32_t objectSize, int clipLeft, int clipTop, int clipRight,
                             int clipBottom, int destPitch, uint16_t flags) {
    if (!fob_okay || !object || !hdr || objectSize < ELT_OBJECT_HEADER_SIZE + ELT_HDR_SIZE) return -1;
    const int32_t w = rdLE16(object + 6);
    const int32_t h = rdLE16(object + 8);
    // Rounding up to tiles cannot lift a smaller picture above the allocated size, so this test
    // keeps the tiled picture within one work buffer.
    if (w > elt_width || h > elt_height) return -1;

    const int16_t bw = int16_t((w + 7) >> 3);
    const int16_t bh = int16_t((h + 7) >> 3);
    const int32_t pitch = bw * 8;
    const uint8_t compression = hdr[ELT_HDR_COMPRESSION];
    const int16_t sequence = rdLE16s(hdr + ELT_HDR_SEQUENCE);
    const uint8_t eltFlags = hdr[ELT_HDR_FLAGS];
    elt_configure(int16_t(pitch), hdr[ELT_HDR_VECTOR_TABLE]);

    if (sequence == 0) {
        // A sequence 0 object with fewer tile columns or rows than the one before clears both
        // buffers, so no pixels of the larger picture are left over.
        if (bw < last_w || bh < last_h) memset(elt_buffer, 0, size_t(elt_size));
        last_w = bw;
        last_h = bh;
    }

    const uint8_t *data = hdr + ELT_HDR_SIZE;
    int32_t dataLen = objectSize - (ELT_OBJECT_HEADER_SIZE + ELT_HDR_SIZE);
    // The packed blending table precedes the pixel data, so data and dataLen must move past it.
    // Once loaded it also serves later objects without the flag.
    if (eltFlags & ELT_HAS_TABLE) {
        if (dataLen >= VOKASM_SMOOTH_PACKED_SIZE) {
            vokasm_smooth_table_load(elt_smooth_table, data);
            data += VOKASM_SMOOTH_PACKED_SIZE;
            dataLen -= VOKASM_SMOOTH_PACKED_SIZE;
        } else {
            dataLen = 0;  // a cut-off table: keep the old one, decode nothing
        }
    }

    // Methods 0 and 2 produce dataSize bytes, never more than one work buffer.
    const int32_t bufferBytes = elt_size / 2;
    const uint32_t dataSize = rdLE32(hdr + ELT_HDR_DATA_SIZE);
    // Compared as unsigned, so a dataSize of 0x80000000 or more is cut to bufferBytes instead of
    // turning negative.
    const int32_t produce = dataSize < uint32_t(bufferBytes) ? int32_t(dataSize) : bufferBytes;

    switch (compression) {
    case 0:
        // Short data fills only the start of the buffer; the rest keeps its earlier pixels.
        memcpy(elt_work_buffer[elt_current_buffer], data, size_t(produce < dataLen ? produce : dataLen));
        break;
    case 2:
        vokasm_elt_rle_key_decompress(elt_work_buffer[elt_current_buffer], produce, data, dataLen);
        break;
    case 3: {
        // The cast lets the expected number wrap like the 16-bit field: after 32767 comes -32768.
        // Leaving here skips the buffer switch, so the current picture stays as it was.
        if (sequence != 0 && sequence != int16_t(last_frame + 1)) break;  // out of sequence
        const bool odd = (sequence & 1) != 0;
        const bool disposable = (eltFlags & ELT_ODD_DISPOSABLE) != 0;
        // With disposable odd frames and no mixing, frame 1 switches and is decoded against frame
        // 0; frame 2 does not switch, so it overwrites frame 1 and also refers to frame 0. Frame 3
        // switches again and refers to frame 2. Otherwise each delta frame switches.
        if (odd || !disposable || (eltFlags & ELT_MIX)) elt_current_buffer ^= 1;
        // Dropping comes after the switch, so the next even frame lands in the same buffer as if
        // this one had been decoded; last_frame moves on so that frame passes the sequence test.
        if (odd && (flags & VOKANM_FLAG_DROP_OK) && disposable && !(eltFlags & (ELT_MIX | ELT_KEEP))) {
            last_frame = sequence;
            return 1;
        }
        vokasm_elt_raw_delta_decompress(elt_work_buffer[elt_current_buffer], data, dataLen,
                                        elt_work_buffer[elt_current_buffer ^ 1], bw, bh, pitch,
                                        elt_delta_table, elt_smooth_table);
        break;
    }
    case 5:
        vokasm_elt_low_key_decompress(elt_work_buffer[elt_current_buffer], pitch, pitch, bh * 8, data,
                                      dataLen, elt_smooth_table);
        break;
    default:
        break;
    }
    // Set for key frames too, so a delta after a method 0, 2 or 5 object numbered 7 must be
    // numbered 8 (or 0).
    last_frame = sequence;

    tDisplayRect clip = {int16_t(clipLeft), int16_t(clipTop), int16_t(clipRight - clipLeft),
                         int16_t(clipBottom - clipTop)};
    tBlockClip c;
    const bool visible = vokfob_clip_object(x, y, w, h, &clip, 0, 0, &c);
    if (!visible) c.width = c.height = 0;  // hand over an empty picture, not a strip

    // The decode has already taken place, so an undrawn picture can still be the reference for the
    // next delta frame.
    if (eltFlags & ELT_NO_DRAW) return 0;
    uint8_t *current = elt_work_buffer[elt_current_buffer];
    if ((eltFlags & ELT_MIX) && pixels) {
        // The blend lands in the frame bitmap, so that is what the core shows.
        if (visible)
            elt_mix_blit(pixels, elt_work_buffer[elt_current_buffer ^ 1], current, c.x, c.y, c.srcX,
                         c.srcY, c.width, c.height, destPitch, pitch, elt_smooth_table);
        vokgra_blit_rect_raw(pixels, pixels, c.x, c.y, c.x, c.y, c.width, c.height, destPitch, destPitch);
        return 0;
    }
    vokgra_blit_rect_raw(pixels, current, c.x, c.y, c.srcX, c.srcY, c.width, c.height, destPitch, pitch);
    return 0;
}

int vokfob_decoder_enhanced_tile(int op, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                                 intptr_t a5, intptr_t a6, intptr_t a7, intptr_t, intptr_t) {
    switch (op) {
    case VOKFOB_OP_INIT:
        return elt_initialize(int(a1), int(a2));
    case VOKFOB_OP_END:
        return elt_terminate();
    case VOKFOB_OP_RENDER: {
        tFrameBitmap *bitmap = reinterpret_cast<tFrameBitmap *>(a1);
        const tDisplayRect *rect = reinterpret_cast<const tDisplayRect *>(a2);
        uint8_t *pixels = bitmap ? bitmap->pixels : nullptr;
        const int bmw = bitmap ? bitmap->width : 0;
        const int bmh = bitmap ? bitmap->height : 0;
        int left = 0, top = 0, right = bmw, bottom = bmh;
        if (rect) {
            left = rect->x;
            top = rect->y;
            // The far edges come from the unclamped origin: x = -10 with width 100 gives right =
            // 90, and left is then raised to 0 without shifting the rectangle.
            right = left + rect->width;
            bottom = top + rect->height;
            // Never draw outside the bitmap, whatever the rectangle says.
            if (bitmap) {
                if (left < 0) left = 0;
                if (top < 0) top = 0;
                if (right > bmw) right = bmw;
                if (bottom > bmh) bottom = bmh;
            }
        }
        const uint8_t *object = reinterpret_cast<const uint8_t *>(a5);
        return int16_t(elt_deltile_clipblit(pixels, object ? object + ELT_OBJECT_HEADER_SIZE : nullptr,
                                            int16_t(a3), int16_t(a4), object, int32_t(a6), left, top,
                                            right, bottom, bmw, uint16_t(a7)));
    }
    default:
        return 0;
    }
}
