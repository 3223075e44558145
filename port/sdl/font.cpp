// The font service's TrueType renderer: SDL2_ttf, which renders into memory
// and needs no video device, so both desktop back ends draw with it.
#include <SDL_ttf.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "port/driver.h"

struct portFontFace {
    TTF_Font *font;
};

namespace {

// SDL2_ttf is started once and left running: fonts may be closed at any
// time up to the end of the process.
bool ready(const char **why) {
    static const bool started = TTF_Init() == 0;
    if (!started) *why = "the TrueType renderer did not start";
    return started;
}

// Sets the largest size whose line is at most `cell` pixels high.
void fitCell(TTF_Font *font, int cell) {
    const int first = TTF_FontHeight(font);
    int size = first > cell ? std::max(1, int(int64_t(cell) * cell / first)) : cell;
    TTF_SetFontSize(font, size);
    while (size > 1 && TTF_FontHeight(font) > cell) TTF_SetFontSize(font, --size);
    while (true) {
        TTF_SetFontSize(font, size + 1);
        if (TTF_FontHeight(font) > cell) break;
        size++;
    }
    TTF_SetFontSize(font, size);
}

}  // namespace

portFontFace *portfont_OpenFace(const char *path, int height, bool bold, bool italic, const char **why) {
    if (!ready(why)) return nullptr;
    if (height == 0) {
        *why = "no height";
        return nullptr;
    }
    TTF_Font *font = TTF_OpenFont(path, height > 0 ? height : -height);
    if (!font) {
        *why = "cannot open the file";
        return nullptr;
    }
    if (height > 0) fitCell(font, height);
    TTF_SetFontStyle(font, (bold ? TTF_STYLE_BOLD : 0) | (italic ? TTF_STYLE_ITALIC : 0));
    portFontFace *face = new (std::nothrow) portFontFace{font};
    if (!face) {
        TTF_CloseFont(font);
        *why = "no memory";
    }
    return face;
}

void portfont_CloseFace(portFontFace *face) {
    if (!face) return;
    TTF_CloseFont(face->font);
    delete face;
}

int portfont_FaceHeight(const portFontFace *face) { return face ? TTF_FontHeight(face->font) : 0; }

bool portfont_RenderFace(portFontFace *face, const char *text, portFontMask *mask) {
    mask->width = mask->height = mask->left = mask->top = 0;
    mask->coverage.clear();
    if (!face || !text || !*text) return false;
    // Only what starts within the widest picture is rendered.
    int extent = 0, count = 0;
    std::string shortened;
    if (TTF_MeasureText(face->font, text, kPortFontMaxWidth, &extent, &count) == 0 && count >= 0 &&
        size_t(count) < strlen(text)) {
        if (count == 0) return false;
        shortened.assign(text, size_t(count));
        text = shortened.c_str();
    }
    // The glyphs in palette index 1 on 0: only covered or not.
    SDL_Surface *line = TTF_RenderText_Solid(face->font, text, SDL_Color{255, 255, 255, 255});
    if (!line) return false;
    bool ok = line->format->BytesPerPixel == 1 && line->w > 0 && line->h > 0 && SDL_LockSurface(line) == 0;
    if (ok) {
        mask->width = line->w;
        mask->height = line->h;
        mask->coverage.resize(size_t(line->w) * size_t(line->h));
        for (int y = 0; y < line->h; y++) {
            const uint8_t *in = static_cast<const uint8_t *>(line->pixels) + size_t(y) * size_t(line->pitch);
            uint8_t *out = mask->coverage.data() + size_t(y) * size_t(line->w);
            for (int x = 0; x < line->w; x++) out[x] = in[x] ? 255 : 0;
        }
        SDL_UnlockSurface(line);
    }
    SDL_FreeSurface(line);
    return ok;
}
