// The movie core's implementation of the movie modules' host functions.
#include "kwint/vokhost.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

tHostServices *pVokKwintHS = nullptr;

tHostServices *vokHost() { return kwHostOrDefault(pVokKwintHS); }

// The core's shared state as a freshly started library has it.
tVokKwintGlobals vokkwint_globals = [] {
    tVokKwintGlobals g = {};
    g.totalFrames = 1;
    g.transFrameTotal = 1;
    g.framesPerSecond = 12;
    return g;
}();
static tVokKwintGlobals &K = vokkwint_globals;

void vokhost_reset_state() {
    K.currentTextId = 0;
    K.framesPerSecond = 12;
    K.blitBitmap = {nullptr, 0, 0, 0};
    K.blitClip = {0, 0, 0, 0};
    K.blitX = 0;
    K.blitY = 0;
    K.blitSourcePitch = 0;
}

int16_t vokmem_buffer_alloc(void **holder, uint32_t size) {
    void *block = vokHost()->malloc(size);
    *holder = block;
    if (!block) return 1;
    memset(block, 0, size);
    return 0;
}

void vokmem_buffer_free(void **holder) {
    if (*holder) vokHost()->free(*holder);
    *holder = nullptr;
}

int vokmsc_error_show(const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return vokHost()->errorPrint("%s", text);
}

int16_t vokvid_bitmap_alloc(tFrameBitmap **holder, int16_t width, int16_t height, int) {
    *holder = nullptr;
    if (width < 0 || height < 0) return 1;
    uint32_t size = uint32_t(width) * uint32_t(height);
    void *block = nullptr;
    // One row of slack past the pixels: a picture object blended into the
    // frame bitmap is handed over from its clip origin, and a subtitle hook
    // may touch pitch x height bytes from there.
    if (vokmem_buffer_alloc(&block, uint32_t(sizeof(tFrameBitmap)) + size + uint32_t(width))) return 1;
    tFrameBitmap *bitmap = static_cast<tFrameBitmap *>(block);
    bitmap->pixels = reinterpret_cast<uint8_t *>(bitmap + 1);
    bitmap->width = width;
    bitmap->height = height;
    bitmap->size = int32_t(size);
    *holder = bitmap;
    return 0;
}

void vokvid_bitmap_free(tFrameBitmap **holder) { vokmem_buffer_free(holder); }

// The core always installs a display callback and carries its sound in IACT
// payloads, so these four have nothing to do in this system.
void vokvid_bitmap_set(tFrameBitmap *, int) {}
void vokvid_bitmap_blit_rect(tFrameBitmap *, int, int, tDisplayRect *) {}
void vokvid_palette_show(const uint8_t *) {}
void voksou_engine_start(const uint8_t *, int, int, int, int) {}
int voksou_engine_query() { return 0; }

const char *voktxt_resource_getstring(int, int textId) {
    K.currentTextId = textId;
    return "";
}

void vokanm_play_setrate(int16_t rate) { K.framesPerSecond = rate; }

int16_t vokgra_blit_rect_raw(void *, uint8_t *pixels, int16_t x, int16_t y, int16_t clipX,
                             int16_t clipY, int16_t width, int16_t height, int, int sourcePitch) {
    K.blitBitmap.pixels = pixels;
    K.blitBitmap.width = width;
    K.blitBitmap.height = height;
    K.blitBitmap.size = int32_t(width) * int32_t(height);
    K.blitX = x;
    K.blitY = y;
    K.blitClip = {clipX, clipY, width, height};
    K.blitSourcePitch = sourcePitch;
    return 0;
}

#include "kwint/anmglobals.h"
tAnimatorGlobals vokanm_globals = {};
