// Size and picture quality of lossy movies: 100 true-colour pictures of 640 x
// 480 made from ImageMagick's built-in images (a rose drifting over a plasma
// cloud that holds still, then pans; a slow zoom towards the wizard; a pan
// over the logo that comes to rest; hard cuts at pictures 40 and 70), reduced
// to one palette and coded as `kwint make` codes them, then decoded by the
// player's own decoders and compared with the true-colour pictures.
//
// Arguments: codec, quality (100 = lossless), dither. Counters: bytes (the
// movie's picture objects); psnr (mean over the frames, in dB against the
// true-colour pictures); psnr_min (the worst frame); cut_psnr (the worst of
// the five frames from each cut) and cut_drop (psnr - cut_psnr);
// palette_psnr (what the palettised pictures themselves score, the best any
// coding of them can do); bg_bytes (the mean frame while only the rose moves
// over the still cloud).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kwint/d_block.h"
#include "kwint/d_entile.h"
#include "kwint/vokhost.h"
#include "tools/common/movie_writer.h"
#include "tools/make/images.h"
#include "tools/make/video_enc.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int W = 640, H = 480, kFrames = 100;
constexpr int kCuts[] = {40, 70};
constexpr int kStillUntil = 15;  // the first scene's background holds still until here
constexpr int kRestFrom = 85;    // the last scene holds still from here

struct Image {
    int w = 0, h = 0;
    Bytes rgb;
    const uint8_t *at(int x, int y) const {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return &rgb[(size_t(y) * w + x) * 3];
    }
};

// A picture from ImageMagick as 8-bit RGB, through a binary PPM on a pipe.
bool magick(const std::string &args, Image *out) {
    FILE *p = popen(("convert " + args + " -depth 8 ppm:- 2>/dev/null").c_str(), "r");
    if (!p) return false;
    char magic[3] = {};
    int maxval = 0;
    bool ok = fscanf(p, "%2s %d %d %d", magic, &out->w, &out->h, &maxval) == 4 && !strcmp(magic, "P6") &&
              maxval == 255 && fgetc(p) != EOF;
    if (ok) {
        out->rgb.resize(size_t(out->w) * out->h * 3);
        ok = fread(out->rgb.data(), 1, out->rgb.size(), p) == out->rgb.size();
    }
    return pclose(p) == 0 && ok;
}

// The picture seen through a window of W x H whose top left is at (x0, y0)
// of the image and which covers `scale` image pixels per picture pixel
// (bilinear).
void view(const Image &img, double x0, double y0, double scale, uint8_t *rgba) {
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const double sx = x0 + x * scale, sy = y0 + y * scale;
            const int ix = int(std::floor(sx)), iy = int(std::floor(sy));
            const double fx = sx - ix, fy = sy - iy;
            uint8_t *o = rgba + (size_t(y) * W + x) * 4;
            for (int c = 0; c < 3; c++) {
                const double v = (1 - fy) * ((1 - fx) * img.at(ix, iy)[c] + fx * img.at(ix + 1, iy)[c]) +
                                 fy * ((1 - fx) * img.at(ix, iy + 1)[c] + fx * img.at(ix + 1, iy + 1)[c]);
                o[c] = uint8_t(std::lround(v));
            }
            o[3] = 255;
        }
}

// The image drawn over the picture with its top left at (x0, y0).
void paste(const Image &img, int x0, int y0, uint8_t *rgba) {
    for (int y = 0; y < img.h; y++)
        for (int x = 0; x < img.w; x++) {
            const int px = x0 + x, py = y0 + y;
            if (px >= 0 && py >= 0 && px < W && py < H) memcpy(&rgba[(size_t(py) * W + px) * 4], img.at(x, y), 3);
        }
}

// The 100 pictures as RGBA, made once.
const std::vector<Bytes> *pictures(std::string *error) {
    static std::vector<Bytes> frames;
    static std::string failed;
    if (!frames.empty() || !failed.empty()) {
        *error = failed;
        return failed.empty() ? &frames : nullptr;
    }
    Image plasma, rose, wizard, logo;
    if (!magick("-seed 7 -size 1000x700 plasma:fuchsia-olive -blur 0x2", &plasma) ||
        !magick("rose: -resize 300%", &rose) || !magick("wizard:", &wizard) || !magick("logo: -resize 160%", &logo)) {
        *error = failed = "ImageMagick's convert is not available";
        return nullptr;
    }
    for (int f = 0; f < kFrames; f++) {
        Bytes rgba(size_t(W) * H * 4);
        if (f < kCuts[0]) {
            // The camera pans over the cloud while a rose drifts the other way.
            // The rose drifts over the cloud, which holds still at first,
            // then the camera pans.
            const int t = std::max(f - kStillUntil, 0);
            view(plasma, 40 + 4 * t, 30 + 2 * t, 1.0, rgba.data());
            paste(rose, 480 - 8 * f, 120 + 2 * f, rgba.data());
        } else if (f < kCuts[1]) {
            // A slow zoom towards the wizard's face.
            const double scale = 0.75 * std::pow(0.985, f - kCuts[0]);
            view(wizard, 240 - W * scale / 2, 200 - H * scale / 3, scale, rgba.data());
        } else {
            // A pan over the logo that comes to rest.
            const int t = std::min(f, kRestFrom) - kCuts[1];
            view(logo, 100 + 6 * t, 80 + 3 * t, 1.0, rgba.data());
        }
        frames.push_back(std::move(rgba));
    }
    return &frames;
}

// The palette and the palettised pictures as `kwint make` makes them for a
// quality (100 = lossless) with or without dithering; made once for each.
struct Reduced {
    uint8_t palette[768];
    std::vector<Bytes> indices;
};

const Reduced *reduce(const std::vector<Bytes> &rgba, int quality, bool dither, std::string *error) {
    static std::map<std::pair<int, bool>, Reduced> made;
    const int liqQuality = quality < 100 ? std::max(quality, 30) : 100;
    auto key = std::make_pair(liqQuality, dither);
    auto it = made.find(key);
    if (it != made.end()) return &it->second;
    tQuantizer *q = kwQuantizerCreate(256, liqQuality, dither);
    for (const Bytes &p : rgba) kwQuantizerAdd(q, p.data(), W, H);
    Reduced r;
    if (!kwQuantizerFinish(q, r.palette, error)) {
        kwQuantizerDestroy(q);
        return nullptr;
    }
    for (const Bytes &p : rgba) {
        Bytes idx(size_t(W) * H);
        kwQuantizerRemap(q, p.data(), W, H, idx.data());
        r.indices.push_back(std::move(idx));
    }
    kwQuantizerDestroy(q);
    return &made.emplace(key, std::move(r)).first->second;
}

// The player's decoder of a codec, fed one object at a time.
class Decoder {
  public:
    explicit Decoder(int codec) : codec_(codec) {
        HostServicesInitialize(&hs_);
        pVokKwintHS = &hs_;
        vokhost_reset_state();
        screen_.assign(size_t(W) * H, 0);
        bitmap_ = {screen_.data(), W, H, W * H};
        entry(1, W, H, 0, 0, 0, 0);
    }
    ~Decoder() {
        entry(2, 0, 0, 0, 0, 0, 0);
        pVokKwintHS = nullptr;
    }
    // The picture the player shows after this object.
    const uint8_t *decode(const Bytes &object) {
        entry(3, intptr_t(&bitmap_), 0, 0, 0, intptr_t(object.data()), intptr_t(object.size()));
        return vokkwint_globals.blitBitmap.pixels;
    }
    int pitch() const { return vokkwint_globals.blitSourcePitch; }

  private:
    int entry(int op, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5, intptr_t a6) {
        return codec_ == 47 ? vokfob_decoder_blocky(op, a1, a2, a3, a4, a5, a6, 0, 0, 0)
                            : vokfob_decoder_enhanced_tile(op, a1, a2, a3, a4, a5, a6, 0, 0, 0);
    }
    int codec_;
    tHostServices hs_;
    Bytes screen_;
    tFrameBitmap bitmap_{};
};

double psnrOf(double squaredError, size_t samples) {
    const double mse = squaredError / double(samples);
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

// PSNR of the shown picture (indices through the palette, rows `pitch` apart)
// against the true-colour picture.
double framePsnr(const uint8_t *shown, int pitch, const uint8_t palette[768], const Bytes &rgba) {
    double sum = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const uint8_t *c = &palette[3 * shown[size_t(y) * pitch + x]];
            const uint8_t *s = &rgba[(size_t(y) * W + x) * 4];
            for (int k = 0; k < 3; k++) sum += double(c[k] - s[k]) * (c[k] - s[k]);
        }
    return psnrOf(sum, size_t(W) * H * 3);
}

// Codes the pictures reduced for `paletteQuality` with the error bound
// maxError (0 = lossless) and sets the counters.
void measure(benchmark::State &state, int codec, int paletteQuality, bool dither, int maxError) {
    std::string error;
    const std::vector<Bytes> *rgba = pictures(&error);
    const Reduced *reduced = rgba ? reduce(*rgba, paletteQuality, dither, &error) : nullptr;
    if (!reduced) {
        state.SkipWithError(error.c_str());
        return;
    }
    size_t bytes = 0, stillBytes = 0;
    std::vector<double> psnr(kFrames), palettePsnr(kFrames);
    for (auto _ : state) {
        tVideoEncoderOptions o;
        o.maxError = maxError;
        tVideoEncoder *enc = kwVideoEncoderCreate(codec, W, H, o);
        kwVideoEncoderSetPalette(enc, reduced->palette);
        Decoder player(codec);
        bytes = stillBytes = 0;
        for (int f = 0; f < kFrames; f++) {
            Bytes data = kwVideoEncoderEncode(enc, reduced->indices[size_t(f)].data(), f == 0);
            Bytes object = kwMakeObject(uint16_t(codec), 0, 0, W, H, data);
            bytes += object.size();
            if (f >= 3 && f < kStillUntil) stillBytes += object.size();
            const uint8_t *shown = player.decode(object);
            psnr[size_t(f)] = framePsnr(shown, player.pitch(), reduced->palette, (*rgba)[size_t(f)]);
            palettePsnr[size_t(f)] = framePsnr(reduced->indices[size_t(f)].data(), W, reduced->palette, (*rgba)[size_t(f)]);
        }
        kwVideoEncoderDestroy(enc);
    }
    double mean = 0, worst = 99, cut = 99, paletteMean = 0;
    for (int f = 0; f < kFrames; f++) {
        mean += psnr[size_t(f)] / kFrames;
        paletteMean += palettePsnr[size_t(f)] / kFrames;
        worst = std::min(worst, psnr[size_t(f)]);
    }
    for (int c : kCuts)
        for (int f = c; f < c + 5; f++) cut = std::min(cut, psnr[size_t(f)]);
    state.counters["bytes"] = double(bytes);
    state.counters["psnr"] = mean;
    state.counters["psnr_min"] = worst;
    state.counters["cut_psnr"] = cut;
    state.counters["cut_drop"] = mean - cut;
    state.counters["palette_psnr"] = paletteMean;
    state.counters["bg_bytes"] = double(stillBytes) / (kStillUntil - 3);
}

void BM_Quality(benchmark::State &state) {
    const int quality = int(state.range(1));
    measure(state, int(state.range(0)), quality, state.range(2) != 0, quality < 100 ? kwQualityToError(quality) : 0);
}

// Codec, quality (100 = lossless), dither.
BENCHMARK(BM_Quality)
    ->ArgsProduct({{47, 48}, {0, 25, 50, 75, 90, 100}, {0}})
    ->Args({47, 100, 1})
    ->Args({48, 100, 1})
    ->Args({47, 75, 1})
    ->Args({48, 75, 1})
    ->ArgNames({"codec", "quality", "dither"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Size against quality for one palette (the lossless one): the error bound
// itself as the argument, from about quality 95 to below quality 0, so that
// the two codecs can be compared at equal size.
void BM_Curve(benchmark::State &state) {
    measure(state, int(state.range(0)), 100, false, int(state.range(1)));
}
BENCHMARK(BM_Curve)
    ->ArgsProduct({{47, 48}, {50, 200, 800, 3200, 12800, 19200, 25600, 51200}})
    ->ArgNames({"codec", "error"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
