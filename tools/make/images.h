// Pictures for movie making: PNG files read with libpng, reduced to one
// 256-colour palette with libimagequant when they are not palettised already.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct tPicture {
    int width = 0, height = 0;
    bool indexed = false;
    std::vector<uint8_t> pixels;  // indices (indexed) or RGBA, rows without padding
    uint8_t palette[768] = {};    // indexed pictures only; unused entries 0
    int paletteSize = 0;
};

// Reads a PNG file; false with a message in `error` when it cannot be read.
bool kwReadPng(const std::string &path, tPicture *out, std::string *error);
// Writes an 8-bit palettised PNG.
bool kwWritePngIndexed(const std::string &path, const uint8_t *pixels, int width, int height,
                       const uint8_t palette[768], std::string *error);
// The picture as RGBA (indexed pictures through their palette).
std::vector<uint8_t> kwPictureRgba(const tPicture &p);

struct tQuantizer;
// Gathers colours of many pictures for one shared palette (maxColours <= 256).
tQuantizer *kwQuantizerCreate(int maxColours, int quality, bool dither);
void kwQuantizerAdd(tQuantizer *q, const uint8_t *rgba, int width, int height);
// Builds the palette from what was added; false when it could not.
bool kwQuantizerFinish(tQuantizer *q, uint8_t palette[768], std::string *error);
// Maps a picture onto the finished palette.
bool kwQuantizerRemap(tQuantizer *q, const uint8_t *rgba, int width, int height, uint8_t *indices);
void kwQuantizerDestroy(tQuantizer *q);
