// Pictures for movie making: PNG files (tools/common/png.h) reduced to one
// 256-colour palette with libimagequant when they are not palettised already.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/common/png.h"

// The picture as RGBA (indexed pictures through their palette).
std::vector<uint8_t> kwPictureRgba(const tPicture &p);

struct tQuantizer;
// Gathers colours of many pictures for one shared palette (maxColours <= 256).
// With dither the pictures are mapped with an ordered dither, which keeps
// what stays still in them still.
tQuantizer *kwQuantizerCreate(int maxColours, int quality, bool dither);
void kwQuantizerAdd(tQuantizer *q, const uint8_t *rgba, int width, int height);
// Builds the palette from what was added; false when it could not.
bool kwQuantizerFinish(tQuantizer *q, uint8_t palette[768], std::string *error);
// Maps a picture onto the finished palette.
bool kwQuantizerRemap(tQuantizer *q, const uint8_t *rgba, int width, int height, uint8_t *indices);
void kwQuantizerDestroy(tQuantizer *q);
// Colour reduction called from the calling thread keeps to that thread
// instead of starting helpers of its own: for threads that already share the
// cores with other work. What is mapped is the same either way; palettes are
// best built where this was not asked (their colours may depend on it).
void kwQuantizerSingleThreadHere();
