// The movie core's implementation of the movie modules' host functions.
#include "kwint/vokhost.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

tHostServices *pVokKwintHS = nullptr;

tHostServices *vokHost() { return kwHostOrDefault(pVokKwintHS); }

int currentTextId = 0;
int framesPerSecond = 12;
tFrameBitmap blitBitmap = {nullptr, 0, 0, 0};
tBlitClip blitClip = {0, 0, 0, 0};
int blitX = 0;
int blitY = 0;
int blitSourcePitch = 0;

void vokhost_reset_state() {
    currentTextId = 0;
    framesPerSecond = 12;
    blitBitmap = {nullptr, 0, 0, 0};
    blitClip = {0, 0, 0, 0};
    blitX = 0;
    blitY = 0;
    blitSourcePitch = 0;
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
    if (vokmem_buffer_alloc(&block, uint32_t(sizeof(tFrameBitmap)) + size)) return 1;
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
    currentTextId = textId;
    return "";
}

void vokanm_play_setrate(int16_t rate) { framesPerSecond = rate; }

int16_t vokgra_blit_rect_raw(void *, uint8_t *pixels, int16_t x, int16_t y, int16_t clipX,
                             int16_t clipY, int16_t width, int16_t height, int, int sourcePitch) {
    blitBitmap.pixels = pixels;
    blitBitmap.width = width;
    blitBitmap.height = height;
    blitBitmap.size = int32_t(width) * int32_t(height);
    blitX = x;
    blitY = y;
    blitClip = {clipX, clipY, width, height};
    blitSourcePitch = sourcePitch;
    return 0;
}

#include "kwint/anmglobals.h"
tAnimatorGlobals vokanm_globals = {};
