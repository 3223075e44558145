// The console: a text screen of 80 columns by 25 rows with cursor
// addressing and colour attributes, for the std library's debug console.
//
// The screen is a grid of cells, each a code page 437 character and an
// attribute (bits 0-3 the foreground, bits 4-7 the background; within each
// nibble 1 blue, 2 green, 4 red, 8 bright). Every call keeps to the grid:
// positions outside it are refused and text is cut at its edges, so nothing
// is ever written outside it. The back end shows the grid: the SDL back end
// on the terminal the program runs in (ANSI escapes, box characters in
// UTF-8), the headless one nowhere (tests read the grid with
// portConsole_Cell).
//
// Every call but portConsole_Open fails (false, 0) while no console is open.
#pragma once
#include <cstdint>

constexpr int PORT_CONSOLE_COLUMNS = 80;
constexpr int PORT_CONSOLE_ROWS = 25;

struct portConsoleCell {
    uint8_t ch;     // code page 437
    uint16_t attr;  // colour attribute
};

// Opens the console with `title` (null for none): every cell a space in
// attribute 7, the cursor visible at the top-left cell, attribute 7 current.
// The SDL back end takes the terminal (standard output when it is one, else
// the process's controlling terminal); without one the grid still works but
// nothing is shown. Opening an open console starts it afresh. Returns true.
bool portConsole_Open(const char *title);
// Closes the console; the SDL back end gives the terminal back with its
// colours reset and its cursor shown, below the console's rows.
void portConsole_Close();
bool portConsole_IsOpen();

// The console's title (control characters become spaces; cut at 255 bytes).
bool portConsole_SetTitle(const char *title);
// Asks for the console's window to be minimised (the terminal may ignore it).
bool portConsole_Minimize();

// Moves the cursor; false (cursor unchanged) outside the grid.
bool portConsole_SetCursorPos(int column, int row);
// The cursor's column and row (0, 0 while closed).
bool portConsole_GetCursorPos(int *column, int *row);
bool portConsole_SetCursorVisible(bool visible);
bool portConsole_CursorVisible();

// The attribute that written text takes.
bool portConsole_SetAttribute(uint16_t attr);
uint16_t portConsole_Attribute();

// Writes `length` bytes at the cursor in the current attribute, as a console
// does: '\n' goes to the start of the next line, '\r' to the start of the
// line, '\b' one column back (not past the first), '\t' on to the next
// multiple of 8 columns, '\a' does nothing, and any other byte is shown as
// its code page 437 character. Text wraps at the right edge, once the next
// character arrives, and the screen scrolls up one line when the text goes
// past the bottom row. Returns the number of bytes taken.
int portConsole_Write(const char *text, int length);
// Puts `length` characters as they are (control bytes as their code page 437
// pictures) from (column, row) in the current attribute, cut at the end of
// the row; the cursor does not move. Returns the number of cells written.
int portConsole_Put(int column, int row, const char *text, int length);
// Fills `count` cells with `ch` in the current attribute from (column, row)
// on, row after row, stopping at the last cell; the cursor does not move.
// Returns the number of cells filled.
int portConsole_Fill(int column, int row, uint8_t ch, int count);

// Discards keys typed at the console and not yet read.
bool portConsole_FlushInput();

// The size of what shows the console: the terminal's columns and rows for
// the SDL back end (false without a terminal), the grid's for the headless one.
bool portConsole_DisplaySize(int *columns, int *rows);

// ---- for tests ------------------------------------------------------------

// The cell at (column, row); a space in attribute 0 outside the grid.
portConsoleCell portConsole_Cell(int column, int row);
// The characters of `count` cells of a row from `column` (cut at the row's end).
void portConsole_RowText(int column, int row, int count, char *out);
const char *portConsole_Title();
bool portConsole_Minimized();
