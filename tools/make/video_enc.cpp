/*
 * Passes each call on to one of two codec encoders behind a common handle. Creation sets exactly
 * one of the two pointers or returns null, and the other functions tell the codec by which pointer
 * is set. Only destruction accepts a null handle.
 */
#include "tools/make/video_enc.h"

#include <cstdio>

#include "tools/make/enc47.h"
#include "tools/make/enc48.h"

struct tVideoEncoder {
    tEnc47 *e47 = nullptr;
    tEnc48 *e48 = nullptr;
};

tVideoEncoder *kwVideoEncoderCreate(int codec, int width, int height, const tVideoEncoderOptions &options) {
    tVideoEncoder *v = new tVideoEncoder;
    if (codec == 47) {
        tEnc47Options o;
        o.maxError = options.maxError;
        o.keyInterval = options.keyInterval;
        o.droppable = options.droppable;
        o.threads = options.threads;
        v->e47 = enc47_create(width, height, o);
    } else if (codec == 48) {
        // Filled by position: droppable comes before keyInterval here, unlike in the shared
        // options.
        v->e48 = enc48_create(width, height, tEnc48Options{options.maxError, options.droppable, options.keyInterval, options.threads});
    }
    if (v->e47 || v->e48) return v;
    delete v;
    return nullptr;
}

void kwVideoEncoderDestroy(tVideoEncoder *v) {
    if (!v) return;
    if (v->e47) enc47_destroy(v->e47);
    if (v->e48) enc48_destroy(v->e48);
    delete v;
}

void kwVideoEncoderSetPalette(tVideoEncoder *v, const uint8_t palette[768]) {
    if (v->e47) enc47_set_palette(v->e47, palette);
    if (v->e48) enc48_set_palette(v->e48, palette);
}

std::vector<uint8_t> kwVideoEncoderEncode(tVideoEncoder *v, const uint8_t *picture, bool forceKey) {
    return v->e47 ? enc47_encode(v->e47, picture, forceKey) : enc48_encode(v->e48, picture, forceKey);
}

void kwVideoEncoderForceKeyMethod(tVideoEncoder *v, int method) {
    // For codec 48 the request is ignored.
    if (v->e47) enc47_force_key_method(v->e47, method);
}

std::string kwVideoEncoderSummary(const tVideoEncoder *v) {
    static const char *names47[6] = {"raw", "low-key", "block delta", "copy delta", "copy key", "run-length"};
    static const char *names48[6] = {"raw", "", "run-length", "tile delta", "repeat", "low-key"};
    const long *methods = v->e47 ? enc47_stats(v->e47).methods : enc48_stats(v->e48).methods;
    long dropped = v->e47 ? enc47_stats(v->e47).dropped : enc48_stats(v->e48).dropped;
    const char *const *names = v->e47 ? names47 : names48;
    std::string out;
    char buf[96];
    // The method number indexes both the counts and the names, so the tables must follow the
    // encoders' numbering. Unused methods are skipped, giving for example "raw 2, block delta 118;
    // 40 droppable".
    for (int m = 0; m < 6; m++) {
        if (!methods[m]) continue;
        snprintf(buf, sizeof buf, "%s%s %ld", out.empty() ? "" : ", ", names[m], methods[m]);
        out += buf;
    }
    snprintf(buf, sizeof buf, "; %ld droppable", dropped);
    return out + buf;
}

int kwQualityToError(int quality) {
    if (quality >= 100) return 0;
    if (quality < 0) quality = 0;
    double step = (100 - quality) * 0.8;  // RGB units per component at quality 0: 80
    // The squared step is summed over three components: quality 90 gives a step of 8, so 8 * 8 * 3
    // + 1 = 193, and quality 0 gives 19201. The added 1 keeps the bound above 0, which means
    // lossless, for qualities below 100.
    return int(step * step * 3) + 1;
}
