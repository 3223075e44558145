#include "tools/make/video_enc.h"

#include <cstdio>

#include "tools/make/enc47.h"

struct tVideoEncoder {
    int codec = 47;
    tEnc47 *e47 = nullptr;
};

tVideoEncoder *kwVideoEncoderCreate(int codec, int width, int height, const tVideoEncoderOptions &options) {
    tVideoEncoder *v = new tVideoEncoder;
    v->codec = codec;
    if (codec == 47) {
        tEnc47Options o;
        o.maxError = options.maxError;
        o.keyInterval = options.keyInterval;
        o.droppable = options.droppable;
        v->e47 = enc47_create(width, height, o);
        if (v->e47) return v;
    }
    delete v;
    return nullptr;
}

void kwVideoEncoderDestroy(tVideoEncoder *v) {
    if (!v) return;
    enc47_destroy(v->e47);
    delete v;
}

void kwVideoEncoderSetPalette(tVideoEncoder *v, const uint8_t palette[768]) { enc47_set_palette(v->e47, palette); }

std::vector<uint8_t> kwVideoEncoderEncode(tVideoEncoder *v, const uint8_t *picture, bool forceKey) {
    return enc47_encode(v->e47, picture, forceKey);
}

void kwVideoEncoderForceKeyMethod(tVideoEncoder *v, int method) {
    if (v->e47) enc47_force_key_method(v->e47, method);
}

const uint8_t *kwVideoEncoderReconstruction(const tVideoEncoder *v) { return enc47_reconstruction(v->e47); }

std::string kwVideoEncoderSummary(const tVideoEncoder *v) {
    static const char *names[6] = {"raw", "low-key", "block delta", "copy delta", "copy key", "run-length"};
    const tEnc47Stats &s = enc47_stats(v->e47);
    std::string out;
    char buf[96];
    for (int m = 0; m < 6; m++) {
        if (!s.methods[m]) continue;
        snprintf(buf, sizeof buf, "%s%s %ld", out.empty() ? "" : ", ", names[m], s.methods[m]);
        out += buf;
    }
    snprintf(buf, sizeof buf, "; %ld droppable", s.dropped);
    return out + buf;
}

int kwQualityToError(int quality) {
    if (quality >= 100) return 0;
    if (quality < 0) quality = 0;
    double step = (100 - quality) * 0.8;  // RGB units per component at quality 0: 80
    return int(step * step * 3) + 1;
}
