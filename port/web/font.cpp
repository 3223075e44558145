// The browser build has no TrueType renderer: every face fails to open, so
// the font service draws with its built-in font.
#include "port/driver.h"

struct portFontFace {
    int unused;
};

portFontFace *portfont_OpenFace(const char *, int, bool, bool, const char **why) {
    *why = "no TrueType renderer in the browser build";
    return nullptr;
}

void portfont_CloseFace(portFontFace *) {}

int portfont_FaceHeight(const portFontFace *) { return 0; }

bool portfont_RenderFace(portFontFace *, const char *, portFontMask *mask) {
    mask->coverage.clear();
    mask->width = mask->height = mask->left = mask->top = 0;
    return false;
}
