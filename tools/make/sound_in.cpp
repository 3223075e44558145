/*
 * Loads a whole sound file into memory as float, folds it to two channels, resamples it when its
 * rate differs from the movie's, and rounds it to 16 bits last. The caller's pcm is touched only
 * in that last stage, so a failed read leaves it as it was.
 */
#include "tools/make/sound_in.h"

#include <sndfile.h>
#include <soxr.h>

#include <cmath>

#include "tools/make/enc_sound.h"

bool kwReadSound(const std::string &path, std::vector<int16_t> *pcm, std::string *error) {
    SF_INFO info{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
        *error = path + ": cannot read sound (" + sf_strerror(nullptr) + ")";
        return false;
    }
    // The limits, four hours of sound among them, are checked before the buffer is sized from
    // these fields.
    if (info.channels < 1 || info.samplerate < 1000 || info.samplerate > 768000 || info.frames < 0 ||
        info.frames > int64_t(info.samplerate) * 3600 * 4) {
        sf_close(f);
        *error = path + ": unsupported sound format";
        return false;
    }
    // Interleaved float, folded to stereo: mono is doubled, extra channels dropped.
    std::vector<float> in(size_t(info.frames) * info.channels);
    sf_count_t got = sf_readf_float(f, in.data(), info.frames);
    sf_close(f);
    if (got < 0) got = 0;
    std::vector<float> stereo(size_t(got) * 2);
    for (sf_count_t i = 0; i < got; i++) {
        const float *s = &in[size_t(i) * info.channels];
        stereo[2 * size_t(i)] = s[0];
        stereo[2 * size_t(i) + 1] = info.channels > 1 ? s[1] : s[0];
    }
    std::vector<float> out;
    if (info.samplerate == kSoundRate) {
        out.swap(stereo);
    } else {
        // One second at 44100 Hz asks for 22050 frames plus 16 spare; the resize below trims this
        // to what the resampler delivered.
        size_t outFrames = size_t(std::ceil(double(got) * kSoundRate / info.samplerate)) + 16;
        out.resize(outFrames * 2);
        size_t done = 0;
        soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t err = soxr_oneshot(double(info.samplerate), double(kSoundRate), 2, stereo.data(), size_t(got),
                                        nullptr, out.data(), outFrames, &done, &io, &q, nullptr);
        if (err) {
            *error = path + ": resampling failed (" + err + ")";
            return false;
        }
        out.resize(done * 2);
    }
    pcm->resize(out.size());
    for (size_t i = 0; i < out.size(); i++) {
        // Full scale 1.0 becomes 32767; louder samples are clamped, since the cast alone would
        // wrap them round.
        long v = std::lround(out[i] * 32767.0f);
        (*pcm)[i] = int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
    return true;
}
