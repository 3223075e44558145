// The debug console: a text screen of 80 columns by 25 rows beside the
// program, coloured text at any cell, and framed text windows inside it
// (single or double box lines, a title set into the top border, an interior
// that wraps at its right edge and scrolls up at its bottom). It stands on
// the port's console service, which keeps every write within the screen.
//
// Colours are console attributes: bits 0-3 the foreground, bits 4-7 the
// background (1 blue, 2 green, 4 red, 8 bright in each).
#pragma once
#include <cstdint>

#include "port/console.h"

// Border styles and title alignments of a window.
constexpr uint8_t STDCONSOLE_SINGLE = 0;
constexpr uint8_t STDCONSOLE_DOUBLE = 1;
constexpr uint8_t STDCONSOLE_CENTER = 0;
constexpr uint8_t STDCONSOLE_LEFT = 1;
constexpr uint8_t STDCONSOLE_RIGHT = 2;

constexpr int STDCONSOLE_TITLE_LENGTH = 80;

struct tConsoleWindow {
    int displayed;  // 0 when made, 1 once the frame has been drawn
    int left, top;  // the top-left border cell
    int right, bottom;  // left + width - 1, top + height - 1
    int width, height;  // outer size, border included
    // At most 80 characters, with room for the terminator after them.
    char title[STDCONSOLE_TITLE_LENGTH + 1];
    uint8_t topStyle, bottomStyle;  // STDCONSOLE_SINGLE or STDCONSOLE_DOUBLE
    uint8_t leftStyle, rightStyle;
    uint16_t textColor;    // the interior's text
    uint16_t borderColor;  // the frame and the brackets round the title
    uint16_t titleColor;
    uint8_t titleAlign;  // STDCONSOLE_CENTER, _LEFT or _RIGHT
    char *text;          // the interior, (width - 2) x (height - 2) characters, row after row
    int textSize;        // (width - 2) x (height - 2)
    int cellCount;       // width x height
    int column, line;    // where the next character goes in the interior
};

// ---- the console -----------------------------------------------------------

// Opens the console with its title, sets the cursor to size 8 and visible
// with no hide requests, keeps the default colour, clears the screen, and
// minimises the console's window when `minimize` is nonzero. Returns 1.
int stdConsole_Open(const char *title, uint16_t defaultColor, int minimize);
void stdConsole_Close(void);

// Formats into std_genBuffer (cut to 1024 bytes) and prints the text at the
// cursor in colour 7 (light grey on black). Returns 1024.
int stdConsolePrint(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Moves the cursor; 0 (cursor unchanged) outside the screen.
int stdConsole_SetCursorPos(int column, int row);
// Stores the cursor's column in position[0] and its row in position[1].
// Returns 1, or 0 (with 0, 0) while the console is closed.
int stdConsole_GetCursorPos(int16_t *position);
// Hides (show 0) or shows the cursor, nested: each hide must be undone by a
// show before the cursor shows again. The console call's result, or 0 when
// none was made.
int stdConsole_SetCursorVisible(int show);
// Keeps the default colour; returns 1.
int stdConsole_SetDefaultColor(uint16_t color);
// Keeps and sets the colour of what is written next.
int stdConsole_SetColor(uint16_t color);
void stdConsole_FlushInput(void);
// Writes spaces over the whole screen in the default colour's background
// (its foreground bits cleared), then sets the default colour.
void stdConsole_ClearScreen(void);
// Writes spaces over one row in the default colour's background.
void stdConsole_ClearLine(int row);
// Sets the colour when it differs from the current one and writes at the
// cursor: '\n' starts the next line, '\r', '\b' and '\t' move the cursor,
// other characters show as their code page 437 pictures.
int stdConsole_PrintChar(char character, uint16_t color);
int stdConsole_PrintStr(const char *text, uint16_t color);
// A full-width bar on `row`: spaces in the fill colour up to column
// 40 - length / 2, the text in its colour, spaces in the fill colour to
// column 79. Text wider than the screen is cut to its middle 80 characters.
void stdConsole_TitleLine(int row, const char *text, uint16_t textColor, uint16_t fillColor);

// ---- windows ---------------------------------------------------------------

// Makes a window (nothing is drawn). A window reaching past the left or top
// edge loses what lies beyond it, one reaching past the right or bottom edge
// is cut there. Null when memory runs out, or when what is left is narrower
// or lower than 2 cells (the window lies outside the screen or has no room
// for its frame). The title is cut at 80 characters.
tConsoleWindow *stdConsole_WindowNew(int left, int top, int width, int height, const char *title,
                                     uint8_t topStyle, uint8_t bottomStyle, uint8_t leftStyle,
                                     uint8_t rightStyle, uint16_t textColor, uint16_t borderColor,
                                     uint16_t titleColor, uint8_t titleAlign);
void stdConsole_WindowFree(tConsoleWindow *window);
// Draws the frame and the title (cut to fit between the corners), clears
// and redraws the interior, and marks the window displayed.
void stdConsole_DisplayWindow(tConsoleWindow *window);
// Fills the interior with spaces and puts the next character at its start;
// nothing is redrawn.
void stdConsole_ClearWindow(tConsoleWindow *window);
// Fills one interior line with spaces (nothing is redrawn).
void stdConsole_ClearWindowLine(tConsoleWindow *window, int line);
// Stores the text in the interior, wrapping at its right edge and scrolling
// at its bottom ('\n' starts a new line; every other character is stored as
// it is), then redraws the interior; with placeCursor the console cursor
// goes to the interior position after the text.
void stdConsole_WindowPrintStr(tConsoleWindow *window, const char *text, int placeCursor);
// Redraws the interior from its text.
void stdConsole_UpdateWindow(tConsoleWindow *window);

// ---- inside the library ------------------------------------------------------

// The number of outstanding requests to hide the cursor.
int stdconsole_CursorHideCount(void);
// The colour last set and the default colour.
uint16_t stdconsole_CurrentColor(void);
uint16_t stdconsole_DefaultColor(void);
