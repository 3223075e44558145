// Assembles a movie: per-frame picture objects and palette changes, plus one
// sound track that is cut into blocks and interleaved so that it runs a steady
// lead ahead of the pictures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct tMuxFrame {
    std::vector<uint8_t> object;       // FOBJ payload (object header + codec data)
    std::vector<uint8_t> newPalette;   // 768 bytes for an NPAL before the object, or empty
    std::vector<std::vector<uint8_t>> xpal;  // XPAL payloads before the object
    int transitionKind = 0;            // 1..5: an IACT palette transition to transitionPalette
    std::vector<uint8_t> transitionPalette;
};

struct tMuxStats {
    long soundBlocks = 0;
    long soundBytes = 0;     // compressed block bytes carried in IACT payloads
    double snrDb = 0;        // signal-to-noise ratio of the coded sound
};

// Sound that the blocks decode to is kept this far ahead of the pictures.
constexpr double kSoundLeadSeconds = 1.0;

// Builds the whole "ANIM" chunk. pcm is interleaved 22050 Hz stereo; sound past
// the end of the pictures is dropped.
std::vector<uint8_t> kwMuxMovie(const uint8_t headerPalette[768], int fps,
                                const std::vector<tMuxFrame> &frames, const std::vector<int16_t> &pcm,
                                tMuxStats *stats);

// XPAL payloads of a fade from `from` towards `to` over `steps` frames:
// out[0] sets the starting palette and the per-component steps (command
// 0x200), out[1..steps] each advance one step. The first frame of the fade
// carries out[0] and out[1], frame k of it out[k + 1]. Follow the fade with an
// NPAL of `to` to land on it exactly.
std::vector<std::vector<uint8_t>> kwMakeFade(const uint8_t from[768], const uint8_t to[768], int steps);
