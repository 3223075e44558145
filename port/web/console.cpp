// Browser console: the page has no terminal, so the grid works unseen.
#include "port/driver.h"

namespace {
bool open() { return false; }
void close() {}
void setTitle(const char *) {}
void minimize() {}
void draw(int, int, const portConsoleCell *, int) {}
void cursor(int, int, bool) {}
void flushInput() {}
bool displaySize(int *, int *) { return false; }
}  // namespace

const portConsoleDriver portweb_console = {
    .open = open,
    .close = close,
    .setTitle = setTitle,
    .minimize = minimize,
    .draw = draw,
    .cursor = cursor,
    .flushInput = flushInput,
    .displaySize = displaySize,
};
