// PNG files in and out, the one place the tools read and write them (libpng):
// pictures for movie making, and exported frames.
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
    bool transparent = false;     // some pixel is not fully opaque (movies have no transparency)
};

// Reads a PNG file, interlaced or not; false with a message naming the file
// and the reason in `error` when it cannot be read. libpng's own warnings are
// not printed.
bool kwReadPng(const std::string &path, tPicture *out, std::string *error);
// Writes an 8-bit palettised PNG; false with a message naming the file and
// the reason in `error`.
bool kwWritePngIndexed(const std::string &path, const uint8_t *pixels, int width, int height,
                       const uint8_t palette[768], std::string *error);
