// The debug console and its framed text windows, on the port's console
// service.
#include "std/System/stdConsole.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "std/General/stdMemory.h"
#include "std/System/stdPlatform.h"

namespace {

// Prints coloured text and draws framed windows on a fixed-size character screen, passing the
// output on to the port's console service. The colour is shared state: currentColor remembers the
// last one set, so the print functions can skip a change that is not needed. A window keeps its
// interior in its own text buffer; printing into it changes the buffer, and
// stdConsole_UpdateWindow then copies the rows to the screen. Drawing hides the cursor through a
// nested count, so drawing functions can call each other without the cursor showing in between.
struct tConsoleCursorInfo {
    int size;
    int visible;
};

// The console's input and output: the process's standard descriptors (0
// and 1) while the console is open, -1 otherwise.
int stdConsole_hStdin = -1;
int stdConsole_hStdout = -1;
// The default colour, which the clearing functions use; currentColor is the attribute last set,
// whatever set it.
uint16_t consoleColor = 7;
uint16_t currentColor = 7;
tConsoleCursorInfo cursorInfo = {8, 1};
// Hide requests not yet undone. It does not go below 0, because a show without a matching hide is
// ignored.
int cursorStack = 0;

constexpr int kCols = PORT_CONSOLE_COLUMNS;
constexpr int kRows = PORT_CONSOLE_ROWS;

// Box characters (code page 437) by style (0 single, 1 double).
constexpr uint8_t kHorizontal[2] = {196, 205};
constexpr uint8_t kVertical[2] = {179, 186};
constexpr uint8_t kBracketBefore[2] = {180, 181};
constexpr uint8_t kBracketAfter[2] = {195, 198};
// Corners by [vertical side's style][horizontal side's style].
constexpr uint8_t kTopLeft[2][2] = {{218, 213}, {214, 201}};
constexpr uint8_t kTopRight[2][2] = {{191, 184}, {183, 187}};
constexpr uint8_t kBottomLeft[2][2] = {{192, 212}, {211, 200}};
constexpr uint8_t kBottomRight[2][2] = {{217, 190}, {189, 188}};

// Styles other than single and double are drawn double.
int styleIndex(uint8_t style) { return style ? 1 : 0; }

void putChar(int column, int row, uint8_t ch) {
    const char c = char(ch);
    portConsole_Put(column, row, &c, 1);
}

// The interior's width and height when the record still agrees with its
// text; false when it has no text or was changed since it was made.
bool interior(const tConsoleWindow *window, int *columns, int *lines) {
    if (!window || !window->text) return false;
    const int64_t w = int64_t(window->width) - 2, h = int64_t(window->height) - 2;
    // The 64-bit product is compared before the text is indexed, so a record whose size was
    // enlarged later is turned away. An 80 by 25 window gives 78 * 23 = 1794. A window 2 cells
    // wide passes with 0 columns.
    if (w < 0 || h < 0 || w * h != window->textSize) return false;
    *columns = int(w);
    *lines = int(h);
    return true;
}

// The longest title that fits between the corners at its alignment.
int64_t titleRoom(const tConsoleWindow *window) {
    // Corners and brackets take 4 cells; the left alignment loses 2 more to its offset and the
    // right alignment 1. At width 20 the room is 14, 15 or 16 (left, right, centred). A left title
    // of 14 starts its bracket at l + 3 and closes it at l + 18, just inside the corner at l + 19.
    switch (window->titleAlign) {
    case STDCONSOLE_LEFT:
        return int64_t(window->width) - 6;
    case STDCONSOLE_RIGHT:
        return int64_t(window->width) - 5;
    default:
        return int64_t(window->width) - 4;
    }
}

}  // namespace

// ---- the console -----------------------------------------------------------

int stdConsole_Open(const char *title, uint16_t defaultColor, int minimize) {
    portConsole_Open(title);
    stdConsole_hStdin = 0;
    stdConsole_hStdout = 1;
    cursorInfo = {8, 1};
    // A hide left over from an earlier session must not keep the cursor hidden in this one.
    cursorStack = 0;
    portConsole_SetCursorVisible(true);
    // Has to be stored before the screen is cleared, since stdConsole_ClearScreen takes its
    // background from it.
    consoleColor = defaultColor;
    stdConsole_ClearScreen();
    if (minimize) portConsole_Minimize();
    return 1;
}

void stdConsole_Close(void) {
    portConsole_Close();
    stdConsole_hStdin = stdConsole_hStdout = -1;
    cursorStack = 0;
}

int stdConsolePrint(const char *format, ...) {
    // The lock is held until the text is printed, because another thread formatting into the
    // shared buffer would overwrite it. It is not recursive, so a caller must not hold it already.
    std::lock_guard<std::mutex> hold(std_genBufferLock);
    va_list args;
    va_start(args, format);
    vsnprintf(std_genBuffer, sizeof std_genBuffer, format, args);
    va_end(args);
    stdConsole_PrintStr(std_genBuffer, 7);
    // The size of the buffer, not the number of characters printed.
    return int(sizeof std_genBuffer);
}

int stdConsole_SetCursorPos(int column, int row) { return portConsole_SetCursorPos(column, row) ? 1 : 0; }

int stdConsole_GetCursorPos(int16_t *position) {
    int column = 0, row = 0;
    const bool open = portConsole_GetCursorPos(&column, &row);
    if (position) {
        position[0] = int16_t(column);
        position[1] = int16_t(row);
    }
    return open ? 1 : 0;
}

int stdConsole_SetCursorVisible(int show) {
    // Only the first hide and the last show reach the port. For hide, hide, show, show the count
    // runs 1, 2, 1, 0, and the calls in the middle return 0.
    if (!show) {
        int result = 0;
        if (cursorStack == 0) {
            cursorInfo.visible = 0;
            result = portConsole_SetCursorVisible(false) ? 1 : 0;
        }
        cursorStack++;
        return result;
    }
    if (cursorStack <= 0) return 0;
    if (--cursorStack > 0) return 0;
    cursorInfo.visible = 1;
    return portConsole_SetCursorVisible(true) ? 1 : 0;
}

int stdConsole_SetDefaultColor(uint16_t color) {
    consoleColor = color;
    return 1;
}

int stdConsole_SetColor(uint16_t color) {
    currentColor = color;
    return portConsole_SetAttribute(color) ? 1 : 0;
}

void stdConsole_FlushInput(void) { portConsole_FlushInput(); }

void stdConsole_ClearScreen(void) {
    // Keeps the background bits only: a default colour of 0x1E clears with 0x10.
    stdConsole_SetColor(consoleColor & 0xF0);
    portConsole_Fill(0, 0, ' ', kCols * kRows);
    stdConsole_SetColor(consoleColor);
}

void stdConsole_ClearLine(int row) {
    // The background-only colour stays current after this call, unlike after
    // stdConsole_ClearScreen, which sets the default colour again.
    stdConsole_SetColor(consoleColor & 0xF0);
    portConsole_Fill(0, row, ' ', kCols);
}

int stdConsole_PrintChar(char character, uint16_t color) {
    if (color != currentColor) stdConsole_SetColor(color);
    return portConsole_Write(&character, 1);
}

int stdConsole_PrintStr(const char *text, uint16_t color) {
    if (!text) return 0;
    if (color != currentColor) stdConsole_SetColor(color);
    return portConsole_Write(text, int(strlen(text)));
}

void stdConsole_TitleLine(int row, const char *text, uint16_t textColor, uint16_t fillColor) {
    if (row < 0 || row >= kRows) return;
    if (!text) text = "";
    const int64_t length = int64_t(strlen(text));
    // For 11 characters the text starts at 40 - 5 = 35 and ends at 45, with fill in columns 0 to
    // 34 and 46 to 79.
    int64_t start = kCols / 2 - length / 2;
    int64_t skip = 0;
    if (start < 0) {  // wider than the screen: its middle shows
        skip = -start;
        start = 0;
    }
    // With 100 characters the start is -10, so 10 are skipped and 80 of the remaining 90 are
    // shown. With 81 nothing is skipped and the last one is cut.
    const int shown = int(length - skip < kCols - start ? length - skip : kCols - start);
    text += skip;
    const int column = int(start);
    stdConsole_SetColor(fillColor);
    portConsole_Fill(0, row, ' ', column);
    stdConsole_SetColor(textColor);
    portConsole_Put(column, row, text, shown);
    stdConsole_SetColor(fillColor);
    portConsole_Fill(column + shown, row, ' ', kCols - column - shown);
}

// ---- windows ---------------------------------------------------------------

tConsoleWindow *stdConsole_WindowNew(int left, int top, int width, int height, const char *title,
                                     uint8_t topStyle, uint8_t bottomStyle, uint8_t leftStyle,
                                     uint8_t rightStyle, uint16_t textColor, uint16_t borderColor,
                                     uint16_t titleColor, uint8_t titleAlign) {
    // Clipped to the screen in 64 bits, so that no size overflows on the way.
    int64_t l = left, t = top, w = width, h = height;
    // Moving the edge to 0 takes the hidden part off the size: left -3 with width 10 becomes left
    // 0 with width 7.
    if (l < 0) {
        w += l;
        l = 0;
    }
    if (t < 0) {
        h += t;
        t = 0;
    }
    // A window starting beyond the right edge gets a width of 0 or less here and is refused by the
    // test for 2 cells.
    if (l + w - 1 > kCols - 1) w = kCols - l;
    if (t + h - 1 > kRows - 1) h = kRows - t;
    if (w < 2 || h < 2) return nullptr;

    auto *window = static_cast<tConsoleWindow *>(stdMemory_Malloc(sizeof(tConsoleWindow), __FILE__, __LINE__));
    if (!window) return nullptr;
    memset(window, 0, sizeof *window);
    window->left = int(l);
    window->top = int(t);
    window->width = int(w);
    window->height = int(h);
    window->right = int(l + w - 1);
    window->bottom = int(t + h - 1);
    window->textSize = int((w - 2) * (h - 2));
    window->cellCount = int(w * h);
    // A frame without an interior still gets one byte, since interior() takes a null text to mean
    // that the record is unusable.
    window->text = static_cast<char *>(stdMemory_Malloc(size_t(window->textSize > 0 ? window->textSize : 1), __FILE__, __LINE__));
    if (!window->text) {
        stdMemory_Free(window);
        return nullptr;
    }
    memset(window->text, ' ', size_t(window->textSize));
    if (title) {
        strncpy(window->title, title, STDCONSOLE_TITLE_LENGTH);
        // strncpy writes no terminator when the title has 80 characters or more.
        window->title[STDCONSOLE_TITLE_LENGTH] = 0;
    }
    window->topStyle = topStyle;
    window->bottomStyle = bottomStyle;
    window->leftStyle = leftStyle;
    window->rightStyle = rightStyle;
    window->textColor = textColor;
    window->borderColor = borderColor;
    window->titleColor = titleColor;
    window->titleAlign = titleAlign;
    return window;
}

// Releases the memory only; what was drawn stays on the screen.
void stdConsole_WindowFree(tConsoleWindow *window) {
    if (!window) return;
    if (window->text) stdMemory_Free(window->text);
    stdMemory_Free(window);
}

void stdConsole_DisplayWindow(tConsoleWindow *window) {
    if (!window) return;
    const int l = window->left, t = window->top, r = window->right, b = window->bottom;
    const int top = styleIndex(window->topStyle), bottom = styleIndex(window->bottomStyle);
    const int lside = styleIndex(window->leftStyle), rside = styleIndex(window->rightStyle);

    stdConsole_SetCursorVisible(0);
    stdConsole_SetColor(window->borderColor);
    // The top and bottom lines whole, corners included, then the sides.
    char line[PORT_CONSOLE_COLUMNS];
    const int64_t across = int64_t(r) - l + 1;
    const int width = int(across);
    // The line buffer holds one screen row, so a record changed to a greater width gets no
    // horizontal borders.
    if (across >= 2 && across <= PORT_CONSOLE_COLUMNS) {
        memset(line, kHorizontal[top], size_t(width));
        line[0] = char(kTopLeft[lside][top]);
        line[width - 1] = char(kTopRight[rside][top]);
        portConsole_Put(l, t, line, width);
        memset(line, kHorizontal[bottom], size_t(width));
        line[0] = char(kBottomLeft[lside][bottom]);
        line[width - 1] = char(kBottomRight[rside][bottom]);
        portConsole_Put(l, b, line, width);
    }
    // The rows are limited to the screen, so a changed record cannot make the loop run far beyond
    // it.
    const int firstRow = t + 1 > 0 ? t + 1 : 0, lastRow = b - 1 < kRows - 1 ? b - 1 : kRows - 1;
    for (int row = firstRow; row <= lastRow; row++) {
        putChar(l, row, kVertical[lside]);
        putChar(r, row, kVertical[rside]);
    }

    // The title, cut to fit between the corners.
    const int64_t room = titleRoom(window);
    const int length = room > 0 ? int(strnlen(window->title, size_t(room))) : 0;
    if (length > 0) {
        int start;
        switch (window->titleAlign) {
        case STDCONSOLE_LEFT:
            start = l + 3;
            break;
        case STDCONSOLE_RIGHT:
            start = r - length - 3;
            break;
        default:
            // With l = 0, width 20 and a title of 4 the start is 10 - 2 - 1 = 7: brackets at 7 and
            // 12, title in 8 to 11.
            start = l + window->width / 2 - length / 2 - 1;
        }
        putChar(start, t, kBracketBefore[top]);
        stdConsole_SetColor(window->titleColor);
        portConsole_Put(start + 1, t, window->title, length);
        stdConsole_SetColor(window->borderColor);
        putChar(start + length + 1, t, kBracketAfter[top]);
    }

    // Text printed before the window is displayed is lost here, so display first and print
    // afterwards.
    stdConsole_ClearWindow(window);
    stdConsole_UpdateWindow(window);
    stdConsole_SetCursorVisible(1);
    window->displayed = 1;
}

void stdConsole_ClearWindow(tConsoleWindow *window) {
    int columns, lines;
    if (!interior(window, &columns, &lines)) return;
    memset(window->text, ' ', size_t(window->textSize));
    window->column = 0;
    window->line = 0;
}

void stdConsole_ClearWindowLine(tConsoleWindow *window, int line) {
    int columns, lines;
    if (!interior(window, &columns, &lines) || line < 0 || line >= lines) return;
    memset(window->text + line * columns, ' ', size_t(columns));
}

void stdConsole_WindowPrintStr(tConsoleWindow *window, const char *text, int placeCursor) {
    int columns, lines;
    if (!text || !interior(window, &columns, &lines) || columns <= 0 || lines <= 0) return;
    // A position left out of range by a changed record starts afresh.
    if (window->column < 0 || window->column > columns || window->line < 0 || window->line > lines) {
        window->column = 0;
        window->line = 0;
    }
    for (const char *p = text; *p; p++) {
        // The wrap waits for the next character, so a row filled exactly causes no new line by
        // itself. A '\n' right after a full row first wraps and then moves on, which leaves an
        // empty row.
        if (window->column >= columns) {
            window->line++;
            window->column = 0;
        }
        if (window->line >= lines) {
            // Every row moves up by one and the last is blanked. With a single line nothing is
            // moved and that line is just cleared.
            memmove(window->text, window->text + columns, size_t(columns) * size_t(lines - 1));
            memset(window->text + columns * (lines - 1), ' ', size_t(columns));
            window->line--;
        }
        if (*p == '\n') {
            window->line++;
            window->column = 0;
        } else {
            window->text[window->line * columns + window->column] = *p;
            window->column++;
        }
    }
    stdConsole_UpdateWindow(window);
    // The added 1 steps over the border cell.
    if (placeCursor)
        stdConsole_SetCursorPos(window->left + window->column + 1, window->top + window->line + 1);
}

void stdConsole_UpdateWindow(tConsoleWindow *window) {
    int columns, lines;
    if (!interior(window, &columns, &lines)) return;
    int16_t position[2];
    // The cursor is put back after the rows are drawn, so a redraw does not move the place where
    // console printing goes on. The colour is not put back: textColor stays current.
    stdConsole_GetCursorPos(position);
    stdConsole_SetCursorVisible(0);
    stdConsole_SetColor(window->textColor);
    for (int n = 0; n < lines; n++)
        portConsole_Put(window->left + 1, window->top + 1 + n, window->text + n * columns, columns);
    stdConsole_SetCursorPos(position[0], position[1]);
    stdConsole_SetCursorVisible(1);
}

// ---- inside the library ------------------------------------------------------

int stdconsole_CursorHideCount(void) { return cursorStack; }
uint16_t stdconsole_CurrentColor(void) { return currentColor; }
uint16_t stdconsole_DefaultColor(void) { return consoleColor; }
