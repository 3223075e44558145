// The console service: the grid of cells, the cursor and the attribute,
// kept here for every back end, with all the bounds checks; the back end
// only shows what changed.
#include "port/console.h"

#include <cstring>
#include <mutex>

#include "port/driver.h"

namespace {

// Holds a character grid, a cursor and a current attribute in file-wide state and passes changes
// to a back end through its driver record. Writing goes through setCell or scrollUp, which widen a
// dirty span for each row they touch; flush then draws those spans and places the cursor. The
// helpers take no lock and rely on the calling public function holding consoleLock.
// portConsole_Open has to come first, since a null driver makes the writing calls refuse.
constexpr int kCols = PORT_CONSOLE_COLUMNS;
constexpr int kRows = PORT_CONSOLE_ROWS;
constexpr uint16_t kInitialAttr = 7;

// Not recursive: a public function that holds it must not call another one that takes it.
std::mutex consoleLock;
const portConsoleDriver *driver = nullptr;  // the back end while open
// True only with a non-null driver, so code that tests this flag may call through the record. An
// open console can still have it false.
bool shown = false;                         // the back end has a display
portConsoleCell grid[kRows][kCols];
int cursorCol = 0, cursorRow = 0;
// While set, cursorCol stays at 79, so the cursor is always a real cell. A character in the bottom
// right corner therefore does not scroll the screen until another one follows.
bool pendingWrap = false;  // a character went into the last column
bool cursorShown = true;
uint16_t attribute = kInitialAttr;
char title[256];
bool minimized = false;

// Changed spans of each row since the last flush (first > last: none).
int dirtyFirst[kRows], dirtyLast[kRows];

// These values lose every comparison in markDirty, so the first mark sets both ends: columns 5 to
// 7 give exactly 5 and 7.
void clearDirty() {
    for (int r = 0; r < kRows; r++) {
        dirtyFirst[r] = kCols;
        dirtyLast[r] = -1;
    }
}

// Each row has one span, so marks at columns 3 and 70 merge into 3 to 70 and the cells between are
// drawn again. The row is not checked here.
void markDirty(int col, int row, int count) {
    if (count <= 0) return;
    if (col < dirtyFirst[row]) dirtyFirst[row] = col;
    if (col + count - 1 > dirtyLast[row]) dirtyLast[row] = col + count - 1;
}

// Hands the changed spans and the cursor to the back end.
void flush() {
    // Spans can be dropped without a display, because portConsole_Open marks the whole grid once
    // it gets one.
    if (!shown) {
        clearDirty();
        return;
    }
    for (int r = 0; r < kRows; r++) {
        if (dirtyFirst[r] <= dirtyLast[r])
            driver->draw(dirtyFirst[r], r, &grid[r][dirtyFirst[r]], dirtyLast[r] - dirtyFirst[r] + 1);
    }
    clearDirty();
    // Sent even when no row is dirty, since moving or hiding the cursor changes no cell.
    driver->cursor(cursorCol, cursorRow, cursorShown);
}

void setCell(int col, int row, uint8_t ch) {
    grid[row][col] = {ch, attribute};
    markDirty(col, row, 1);
}

// Moves every row up by one; the last row becomes spaces in the current attribute.
void scrollUp() {
    // Rows 1 to 24 move onto rows 0 to 23; the ranges overlap, which memmove allows and memcpy
    // does not.
    memmove(&grid[0][0], &grid[1][0], sizeof(grid[0]) * (kRows - 1));
    for (int c = 0; c < kCols; c++) grid[kRows - 1][c] = {' ', attribute};
    for (int r = 0; r < kRows; r++) markDirty(0, r, kCols);
}

// Clearing the waiting wrap keeps 80 characters followed by '\n' from leaving a blank line: the
// cursor goes down one row, not two.
void newLine() {
    cursorCol = 0;
    pendingWrap = false;
    if (cursorRow == kRows - 1)
        scrollUp();
    else
        cursorRow++;
}

// One printable character at the cursor; a wrap waiting from the last
// column happens first.
void putAtCursor(uint8_t ch) {
    if (pendingWrap) newLine();
    setCell(cursorCol, cursorRow, ch);
    if (cursorCol == kCols - 1)
        pendingWrap = true;
    else
        cursorCol++;
}

// Copies `text` without control characters, cut to the buffer.
void copyTitle(const char *text) {
    size_t n = 0;
    if (text) {
        for (; text[n] && n < sizeof title - 1; n++) {
            // Unsigned, so that bytes from 0x80 up are kept; as negative chars they would pass the
            // test below 0x20 and become spaces.
            const auto ch = static_cast<unsigned char>(text[n]);
            title[n] = (ch < 0x20 || ch == 0x7F) ? ' ' : char(ch);
        }
    }
    title[n] = 0;
}

bool inGrid(int col, int row) { return col >= 0 && col < kCols && row >= 0 && row < kRows; }

}  // namespace

bool portConsole_Open(const char *text) {
    std::lock_guard<std::mutex> hold(consoleLock);
    // The old display is closed through its own record, before the next line replaces the pointer.
    if (driver && shown) driver->close();
    driver = port_Drivers().console;
    for (auto &row : grid)
        for (auto &cell : row) cell = {' ', kInitialAttr};
    cursorCol = cursorRow = 0;
    pendingWrap = false;
    cursorShown = true;
    attribute = kInitialAttr;
    minimized = false;
    copyTitle(text);
    clearDirty();
    shown = driver->open();
    if (shown) {
        driver->setTitle(title);
        // Marks blank cells too, so the flush below paints the full screen.
        for (int r = 0; r < kRows; r++) markDirty(0, r, kCols);
    }
    flush();
    return true;
}

// Leaves the grid and title as they were; the next open resets them.
void portConsole_Close() {
    std::lock_guard<std::mutex> hold(consoleLock);
    if (!driver) return;
    if (shown) driver->close();
    driver = nullptr;
    shown = false;
}

bool portConsole_IsOpen() {
    std::lock_guard<std::mutex> hold(consoleLock);
    return driver != nullptr;
}

bool portConsole_SetTitle(const char *text) {
    std::lock_guard<std::mutex> hold(consoleLock);
    if (!driver) return false;
    copyTitle(text);
    if (shown) driver->setTitle(title);
    return true;
}

bool portConsole_Minimize() {
    std::lock_guard<std::mutex> hold(consoleLock);
    if (!driver) return false;
    minimized = true;
    if (shown) driver->minimize();
    return true;
}

bool portConsole_SetCursorPos(int column, int row) {
    std::lock_guard<std::mutex> hold(consoleLock);
    if (!driver || !inGrid(column, row)) return false;
    cursorCol = column;
    cursorRow = row;
    // Otherwise the next character would start a new row instead of landing at the position just
    // set.
    pendingWrap = false;
    flush();
    return true;
}

bool portConsole_GetCursorPos(int *column, int *row) {
    std::lock_guard<std::mutex> hold(consoleLock);
    const bool open = driver != nullptr;
    if (column) *column = open ? cursorCol : 0;
    if (row) *row = open ? cursorRow : 0;
    return open;
}

bool portConsole_SetCursorVisible(bool visible) {
    std::lock_guard<std::mutex> hold(consoleLock);
    if (!driver) return false;
    cursorShown = visible;
    flush();
    return true;
}

bool portConsole_CursorVisible() {
    std::lock_guard<std::mutex> hold(consoleLock);
    return driver && cursorShown;
}

bool portConsole_SetAttribute(uint16_t attr) {
    std::lock_guard<std::mutex> hold(consoleLock);
    if (!driver) return false;
    // No flush is needed: cells already written keep the attribute stored with them.
    attribute = attr;
    return true;
}

uint16_t portConsole_Attribute() {
    std::lock_guard<std::mutex> hold(consoleLock);
    return attribute;
}

// Flushes once at the end, so text that scrolls many times draws only its final state. The length
// alone ends the text; a zero byte takes a cell like any other.
int portConsole_Write(const char *text, int length) {
    std::lock_guard<std::mutex> hold(consoleLock);
    if (!driver || !text || length <= 0) return 0;
    for (int i = 0; i < length; i++) {
        const auto ch = static_cast<uint8_t>(text[i]);
        switch (ch) {
        case '\n':
            newLine();
            break;
        case '\r':
            cursorCol = 0;
            pendingWrap = false;
            break;
        case '\b':
            // With a wrap waiting, the cursor is still on the last column, so cancelling the wrap
            // is the whole step back.
            if (pendingWrap)
                pendingWrap = false;
            else if (cursorCol > 0)
                cursorCol--;
            break;
        case '\t':
            // Writes at least one space: column 5 moves to 8, and column 8 to 16. The wrap test
            // stops a tab from column 77 at the right edge; without it the spaces would run on
            // into the next row.
            do putAtCursor(' ');
            while (!pendingWrap && cursorCol % 8 != 0);
            break;
        case '\a':
            break;
        default:
            putAtCursor(ch);
        }
    }
    flush();
    return length;
}

int portConsole_Put(int column, int row, const char *text, int length) {
    std::lock_guard<std::mutex> hold(consoleLock);
    if (!driver || !text || length <= 0 || !inGrid(column, row)) return 0;
    const int n = length < kCols - column ? length : kCols - column;
    for (int i = 0; i < n; i++) setCell(column + i, row, static_cast<uint8_t>(text[i]));
    flush();
    return n;
}

int portConsole_Fill(int column, int row, uint8_t ch, int count) {
    std::lock_guard<std::mutex> hold(consoleLock);
    if (!driver || count <= 0 || !inGrid(column, row)) return 0;
    const int start = row * kCols + column;
    // Comparing count with the room left avoids overflow in start + count. From column 70 of row
    // 24, start is 1990, so a count of 50 ends at 2000 and 10 is returned.
    const int end = count < kCols * kRows - start ? start + count : kCols * kRows;
    for (int i = start; i < end; i++) setCell(i % kCols, i / kCols, ch);
    flush();
    return end - start;
}

bool portConsole_FlushInput() {
    std::lock_guard<std::mutex> hold(consoleLock);
    if (!driver) return false;
    if (shown) driver->flushInput();
    return true;
}

bool portConsole_DisplaySize(int *columns, int *rows) {
    std::lock_guard<std::mutex> hold(consoleLock);
    // Also answers while closed, by asking the chosen driver set.
    const portConsoleDriver *d = driver ? driver : port_Drivers().console;
    int c = 0, r = 0;
    const bool known = d->displaySize(&c, &r);
    if (columns) *columns = known ? c : 0;
    if (rows) *rows = known ? r : 0;
    return known;
}

portConsoleCell portConsole_Cell(int column, int row) {
    std::lock_guard<std::mutex> hold(consoleLock);
    if (!inGrid(column, row)) return {' ', 0};
    return grid[row][column];
}

// `out` needs room for the characters copied plus the ending zero; a start outside the grid gives
// an empty string.
void portConsole_RowText(int column, int row, int count, char *out) {
    std::lock_guard<std::mutex> hold(consoleLock);
    int n = 0;
    if (inGrid(column, row))
        for (; n < count && column + n < kCols; n++) out[n] = char(grid[row][column + n].ch);
    out[n] = 0;
}

const char *portConsole_Title() { return title; }

bool portConsole_Minimized() {
    std::lock_guard<std::mutex> hold(consoleLock);
    return minimized;
}
