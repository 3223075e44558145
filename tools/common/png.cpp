// PNG reading and writing with libpng.
#include "tools/common/png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/common/files.h"

namespace {

// Owns the handle, so the early returns in the functions below close the file without doing it
// themselves. Code that closes the file itself must null f first.
struct PngFile {
    FILE *f = nullptr;
    ~PngFile() {
        if (f) fclose(f);
    }
};

// libpng's errors end the read or write with their text kept for the
// message; its warnings (an interlaced file read row by row, an odd colour
// profile) change nothing about the picture and are not printed.
void pngError(png_structp png, png_const_charp text) {
    // The error pointer is the libpngSays string given when the png struct was created. libpng
    // does not allow this handler to return, so it jumps to the setjmp of the running read or
    // write.
    if (std::string *kept = static_cast<std::string *>(png_get_error_ptr(png))) *kept = text ? text : "";
    png_longjmp(png, 1);
}
void pngWarning(png_structp, png_const_charp) {}

}  // namespace

// Opens the file, checks its signature, reads the header, asks libpng for one of two row layouts,
// then reads the pixels and looks for transparency. The result is one byte per pixel for palette
// pictures and four, with alpha last, for the rest. *out is filled along the way, so after false
// its contents may be half set.
bool kwReadPng(const std::string &path, tPicture *out, std::string *error) {
    PngFile file;
    if (int err = kwReadableFileProblem(path.c_str())) {
        *error = "cannot open " + path + ": " + kwReason(err);
        return false;
    }
    file.f = fopen(path.c_str(), "rb");
    if (!file.f) {
        *error = "cannot open " + path + ": " + kwReason(errno);
        return false;
    }
    uint8_t sig[8];
    if (fread(sig, 1, 8, file.f) != 8 || png_sig_cmp(sig, 0, 8)) {
        *error = path + ": not a PNG file";
        return false;
    }
    std::string libpngSays;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &libpngSays, pngError, pngWarning);
    // info stays null when either creation fails, so the single test below covers both.
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        *error = path + ": out of memory";
        return false;
    }
    // Both vectors are declared ahead of setjmp so that a jump back does not skip their
    // destructors. Objects with destructors should not be created between setjmp and the last
    // libpng call.
    std::vector<png_bytep> rows;
    std::vector<bool> translucentEntries;
    // setjmp returns 0 at first; a libpng error below comes back here with a nonzero value. png
    // and info are not changed after this point, so they can still be used for the cleanup.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        *error = path + ": damaged PNG data" + (libpngSays.empty() ? "" : " (" + libpngSays + ")");
        return false;
    }
    png_init_io(png, file.f);
    // The signature check has already consumed 8 bytes, and libpng must be told or it would look
    // for them again.
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    int width = int(png_get_image_width(png, info));
    int height = int(png_get_image_height(png, info));
    int colorType = png_get_color_type(png, info);
    int depth = png_get_bit_depth(png, info);
    // The limit bounds the pixel buffer: 16384 x 16384 x 4 bytes is 1 GiB.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        png_destroy_read_struct(&png, &info, nullptr);
        *error = path + ": unsupported picture size";
        return false;
    }
    bool indexed = colorType == PNG_COLOR_TYPE_PALETTE;
    out->transparent = false;
    if (indexed) {
        png_colorp pal = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &pal, &count);
        // Palettes may hold fewer than 256 colours; the entries past count stay black.
        memset(out->palette, 0, sizeof out->palette);
        for (int i = 0; i < count && i < 256; i++) {
            out->palette[3 * i] = pal[i].red;
            out->palette[3 * i + 1] = pal[i].green;
            out->palette[3 * i + 2] = pal[i].blue;
        }
        out->paletteSize = count;
        // A palette entry less than opaque in use is looked for below.
        png_bytep alpha = nullptr;
        int numAlpha = 0;
        if (png_get_valid(png, info, PNG_INFO_tRNS)) png_get_tRNS(png, info, &alpha, &numAlpha, nullptr);
        // The alpha list may be shorter than the palette, and entries past its end are opaque. The
        // table has 256 places so that an index byte from the picture cannot fall outside it.
        translucentEntries.assign(256, false);
        for (int i = 0; i < numAlpha && i < 256; i++) translucentEntries[size_t(i)] = alpha && alpha[i] < 255;
        // Spreads indexes of 1, 2 or 4 bits to one byte each, as the row size check below expects.
        if (depth < 8) png_set_packing(png);
    } else {
        // These steps bring grey, RGB and 16-bit pictures to 8-bit RGBA: grey becomes RGB, a
        // transparent colour becomes alpha, and pixels without alpha get 255.
        if (depth == 16) png_set_strip_16(png);
        if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
        if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
        if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    // Interlaced files: libpng puts the passes together row by row.
    png_set_interlace_handling(png);
    // Must follow the conversions above, since the row size read next is the one they produce.
    png_read_update_info(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    size_t wantRow = size_t(width) * (indexed ? 1 : 4);
    // Guards the buffer: libpng writes rowBytes into each row, and the rows are spaced wantRow
    // apart. A width of 10 needs 10 bytes when indexed and 40 otherwise.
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
    // The row pointers point into out->pixels, which must not be resized until the reading is
    // done.
    for (int r = 0; r < height; r++) rows[size_t(r)] = &out->pixels[size_t(r) * wantRow];
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    if (indexed) {
        // Looks at the indexes in use, so a translucent palette entry that no pixel refers to does
        // not mark the picture transparent.
        for (uint8_t v : out->pixels)
            if (translucentEntries[v]) {
                out->transparent = true;
                break;
            }
    } else {
        // Alpha is the fourth byte of each pixel, hence the start at 3 and the step of 4.
        for (size_t i = 3; i < out->pixels.size(); i += 4)
            if (out->pixels[i] != 255) {
                out->transparent = true;
                break;
            }
    }
    return true;
}

bool kwWritePngIndexed(const std::string &path, const uint8_t *pixels, int width, int height,
                       const uint8_t palette[768], std::string *error) {
    PngFile file;
    file.f = fopen(path.c_str(), "wb");
    if (!file.f) {
        *error = "cannot create " + path + ": " + kwReason(errno);
        return false;
    }
    errno = 0;  // a failed write below names its reason
    std::string libpngSays;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &libpngSays, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        *error = path + ": out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        // errno was cleared before the first libpng call, so a nonzero value here is taken as the
        // reason; otherwise libpng's own text is used.
        png_destroy_write_struct(&png, &info);
        *error = "cannot write " + path + ": " + (errno ? kwReason(errno) : libpngSays);
        return false;
    }
    png_init_io(png, file.f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color pal[256];
    // Three bytes per colour: entry 2 comes from bytes 6 to 8. The full 256 entries are written,
    // whether or not the picture uses them.
    for (int i = 0; i < 256; i++) pal[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
    png_set_PLTE(png, info, pal, 256);
    png_set_compression_level(png, 3);  // many frames: speed over the last few bytes
    png_write_info(png, info);
    // Rows must lie back to back without padding: at width 320, row 2 starts at byte 640.
    for (int r = 0; r < height; r++) png_write_row(png, const_cast<png_bytep>(pixels + size_t(r) * width));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    FILE *f = file.f;
    // Cleared before the explicit fclose so that the destructor does not close the file again. The
    // close is done by hand because its result tells whether the buffered bytes were written.
    file.f = nullptr;
    if (fclose(f) != 0) {
        *error = "cannot write " + path + ": " + kwReason(errno);
        return false;
    }
    return true;
}
