// Host functions of the movie modules. The streamer, animator, frame
// processor and codecs allocate, report and hand over pictures only through
// these fixed names; the movie core supplies them and keeps the state two of
// them write.
#pragma once
#include <cstdint>

#include "kwint/kwglobals.h"
#include "base/lifecycle.h"
#include "player/hostserv.h"

// The movie core's stored host services pointer (set by VokKwint_SysInitialize).
extern tHostServices *pVokKwintHS;
// The record the movie modules reach: the stored pointer, or the defaults
// when no host has been given yet.
tHostServices *vokHost();

int16_t vokmem_buffer_alloc(void **holder, uint32_t size);
void vokmem_buffer_free(void **holder);
template <class T> inline int16_t vokmem_buffer_alloc(T **holder, uint32_t size) {
    void *p = nullptr;
    int16_t r = vokmem_buffer_alloc(&p, size);
    *holder = static_cast<T *>(p);
    return r;
}
template <class T> inline void vokmem_buffer_free(T **holder) {
    void *p = const_cast<void *>(static_cast<const void *>(*holder));
    vokmem_buffer_free(&p);
    *holder = nullptr;
}

int vokmsc_error_show(const char *format, ...) __attribute__((format(printf, 1, 2)));

int16_t vokvid_bitmap_alloc(tFrameBitmap **holder, int16_t width, int16_t height, int unused);
void vokvid_bitmap_free(tFrameBitmap **holder);
void vokvid_bitmap_set(tFrameBitmap *bitmap, int colour);
void vokvid_bitmap_blit_rect(tFrameBitmap *bitmap, int x, int y, tDisplayRect *rect);
void vokvid_palette_show(const uint8_t *palette);
void voksou_engine_start(const uint8_t *chunk, int zero, int volume, int pan, int zero2);
int voksou_engine_query();
const char *voktxt_resource_getstring(int table, int textId);
void vokanm_play_setrate(int16_t rate);
int16_t vokgra_blit_rect_raw(void *destination, uint8_t *pixels, int16_t x, int16_t y,
                             int16_t clipX, int16_t clipY, int16_t width, int16_t height,
                             int destinationPitch, int sourcePitch);

// Back to the state of a freshly opened movie: no text, 12 frames a second,
// no frame bitmap handed over.
void vokhost_reset_state();
