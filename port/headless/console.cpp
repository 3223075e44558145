// Headless console: the grid the service keeps is the whole console; nothing
// is shown, and tests read the cells back.
#include "port/driver.h"

namespace {
bool open() { return false; }
void close() {}
void setTitle(const char *) {}
void minimize() {}
void draw(int, int, const portConsoleCell *, int) {}
void cursor(int, int, bool) {}
void flushInput() {}
bool displaySize(int *columns, int *rows) {
    *columns = PORT_CONSOLE_COLUMNS;
    *rows = PORT_CONSOLE_ROWS;
    return true;
}
}  // namespace

const portConsoleDriver portheadless_console = {
    .open = open,
    .close = close,
    .setTitle = setTitle,
    .minimize = minimize,
    .draw = draw,
    .cursor = cursor,
    .flushInput = flushInput,
    .displaySize = displaySize,
};
