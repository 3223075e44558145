// One face for the picture encoders of both codecs, as the movie-making
// tools use them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct tVideoEncoderOptions {
    int maxError = 0;       // largest mean squared RGB error per pixel; 0 = lossless
    int keyInterval = 60;   // a key frame at least this often; 0 = only when asked
    bool droppable = true;  // mark frames a late player may drop
    int threads = 0;        // threads that code each picture; 0 = one per core (the output is the same)
};

struct tVideoEncoder;

// Null when the codec cannot code pictures of that size (width a multiple of 8).
tVideoEncoder *kwVideoEncoderCreate(int codec, int width, int height, const tVideoEncoderOptions &options);
void kwVideoEncoderDestroy(tVideoEncoder *enc);
void kwVideoEncoderSetPalette(tVideoEncoder *enc, const uint8_t palette[768]);
// The codec data of the next picture's FOBJ; forceKey starts a new sequence.
std::vector<uint8_t> kwVideoEncoderEncode(tVideoEncoder *enc, const uint8_t *picture, bool forceKey);
// Codes the next key frame of codec 47 with this method (0 raw, 1 low-key,
// 2 block data, 5 run-length) instead of the smallest.
void kwVideoEncoderForceKeyMethod(tVideoEncoder *enc, int method);
// "method 2: 120 frames, ..." for the summary.
std::string kwVideoEncoderSummary(const tVideoEncoder *enc);
// The error bound for a quality of 0..100 (100 = lossless).
int kwQualityToError(int quality);
