// PNG reading and writing with libpng.
#include "tools/common/png.h"

#include <png.h>

#include <cstdio>
#include <cstring>

namespace {

struct PngFile {
    FILE *f = nullptr;
    ~PngFile() {
        if (f) fclose(f);
    }
};

}  // namespace

bool kwReadPng(const std::string &path, tPicture *out, std::string *error) {
    PngFile file;
    file.f = fopen(path.c_str(), "rb");
    if (!file.f) {
        *error = path + ": cannot open";
        return false;
    }
    uint8_t sig[8];
    if (fread(sig, 1, 8, file.f) != 8 || png_sig_cmp(sig, 0, 8)) {
        *error = path + ": not a PNG file";
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        *error = path + ": out of memory";
        return false;
    }
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        *error = path + ": damaged PNG data";
        return false;
    }
    png_init_io(png, file.f);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    int width = int(png_get_image_width(png, info));
    int height = int(png_get_image_height(png, info));
    int colorType = png_get_color_type(png, info);
    int depth = png_get_bit_depth(png, info);
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        png_destroy_read_struct(&png, &info, nullptr);
        *error = path + ": unsupported picture size";
        return false;
    }
    bool indexed = colorType == PNG_COLOR_TYPE_PALETTE;
    if (indexed) {
        png_colorp pal = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &pal, &count);
        memset(out->palette, 0, sizeof out->palette);
        for (int i = 0; i < count && i < 256; i++) {
            out->palette[3 * i] = pal[i].red;
            out->palette[3 * i + 1] = pal[i].green;
            out->palette[3 * i + 2] = pal[i].blue;
        }
        out->paletteSize = count;
        if (depth < 8) png_set_packing(png);
    } else {
        if (depth == 16) png_set_strip_16(png);
        if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
        if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
        if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_read_update_info(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    size_t wantRow = size_t(width) * (indexed ? 1 : 4);
    if (rowBytes != wantRow) {
        png_destroy_read_struct(&png, &info, nullptr);
        *error = path + ": unsupported PNG layout";
        return false;
    }
    out->width = width;
    out->height = height;
    out->indexed = indexed;
    out->pixels.assign(wantRow * height, 0);
    rows.resize(size_t(height));
    for (int r = 0; r < height; r++) rows[size_t(r)] = &out->pixels[size_t(r) * wantRow];
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool kwWritePngIndexed(const std::string &path, const uint8_t *pixels, int width, int height,
                       const uint8_t palette[768], std::string *error) {
    PngFile file;
    file.f = fopen(path.c_str(), "wb");
    if (!file.f) {
        *error = path + ": cannot create";
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        *error = path + ": out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        *error = path + ": write failed";
        return false;
    }
    png_init_io(png, file.f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color pal[256];
    for (int i = 0; i < 256; i++) pal[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
    png_set_PLTE(png, info, pal, 256);
    png_set_compression_level(png, 3);  // many frames: speed over the last few bytes
    png_write_info(png, info);
    for (int r = 0; r < height; r++) png_write_row(png, const_cast<png_bytep>(pixels + size_t(r) * width));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    FILE *f = file.f;
    file.f = nullptr;
    if (fclose(f) != 0) {
        *error = path + ": write failed";
        return false;
    }
    return true;
}
