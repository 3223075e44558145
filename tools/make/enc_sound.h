// Sound for movies: 22050 Hz 16-bit stereo PCM coded into the compressed
// blocks that IACT payloads carry, and the payloads themselves.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kwint/vokaudio.h"

constexpr int kBlockFrames = kSoundBlockCodes / 2;  // stereo frames per block

// Codes one block of 1024 interleaved stereo frames (2048 samples). Each
// channel gets the shift that keeps its error smallest; samples the shifted
// code cannot reach are sent whole behind the 0x80 escape. When `decoded` is
// given it receives what a player decodes from the block.
std::vector<uint8_t> kwEncodeSoundBlock(const int16_t *pcm, int16_t *decoded = nullptr);

// An IACT payload of the given kind (0 sound, 1..5 palette transition) around a body.
std::vector<uint8_t> kwMakeIactPayload(int16_t kind, const uint8_t *body, size_t size);
