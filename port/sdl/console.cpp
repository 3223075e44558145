// The real console: the terminal the program runs in. Cells are drawn with
// ANSI cursor addressing and colours, code page 437 characters (the box
// lines among them) are written in UTF-8, and nothing beyond the terminal's
// own size is drawn. Closing resets the colours, shows the cursor and leaves
// it on the line below the console.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "port/driver.h"

namespace {

// Code page 437 in Unicode; the control codes show as their pictures, and
// 0 as a space.
constexpr char16_t kCp437[] =
    u" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
    u" !\"#$%&'()*+,-./0123456789:;<=>?"
    u"@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    u"`abcdefghijklmnopqrstuvwxyz{|}~⌂"
    u"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    u"áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    u"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    u"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
static_assert(sizeof kCp437 / sizeof kCp437[0] == 257);

int term = -1;    // the terminal's output
int input = -1;   // its input, for discarding typed keys
bool ownTerm = false;  // term was opened here (else a copy of standard output)
int lastAttr = -1;     // the attribute the terminal is set to (-1: unknown)
std::string out;       // escapes and text waiting for the next cursor()

void appendChar(uint8_t ch) {
    const char16_t u = kCp437[ch];
    if (u < 0x80) {
        out += char(u);
    } else if (u < 0x800) {
        out += char(0xC0 | (u >> 6));
        out += char(0x80 | (u & 0x3F));
    } else {
        out += char(0xE0 | (u >> 12));
        out += char(0x80 | ((u >> 6) & 0x3F));
        out += char(0x80 | (u & 0x3F));
    }
}

// Console colour bits (1 blue, 2 green, 4 red, 8 bright) as an ANSI colour number.
int ansiColour(int nibble) { return ((nibble & 4) ? 1 : 0) | ((nibble & 2) ? 2 : 0) | ((nibble & 1) ? 4 : 0); }

void appendAttr(uint16_t attr) {
    const int fg = attr & 0xF, bg = (attr >> 4) & 0xF;
    char sgr[32];
    snprintf(sgr, sizeof sgr, "\x1b[0;%d;%dm", ((fg & 8) ? 90 : 30) + ansiColour(fg),
             ((bg & 8) ? 100 : 40) + ansiColour(bg));
    out += sgr;
    lastAttr = attr;
}

void appendMove(int column, int row) {
    char cup[32];
    snprintf(cup, sizeof cup, "\x1b[%d;%dH", row + 1, column + 1);
    out += cup;
}

void send() {
    size_t done = 0;
    while (term >= 0 && done < out.size()) {
        const ssize_t n = write(term, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    out.clear();
}

bool displaySize(int *columns, int *rows) {
    winsize ws{};
    const int fd = term >= 0 ? term : STDOUT_FILENO;
    if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
    *columns = ws.ws_col;
    *rows = ws.ws_row;
    return true;
}

// The terminal's size, or the grid's when the terminal does not say.
void termSize(int *columns, int *rows) {
    if (!displaySize(columns, rows)) {
        *columns = PORT_CONSOLE_COLUMNS;
        *rows = PORT_CONSOLE_ROWS;
    }
}

bool open() {
    if (isatty(STDOUT_FILENO)) {
        term = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        ownTerm = false;
    } else {
        term = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        ownTerm = true;
    }
    if (term < 0) return false;
    input = isatty(STDIN_FILENO) ? STDIN_FILENO : (ownTerm ? term : -1);
    lastAttr = -1;
    out = "\x1b[0m\x1b[H\x1b[2J";
    send();
    return true;
}

void close() {
    int columns, rows;
    termSize(&columns, &rows);
    out += "\x1b[0m\x1b[?25h";
    appendMove(0, (rows < PORT_CONSOLE_ROWS ? rows : PORT_CONSOLE_ROWS) - 1);
    out += "\r\n";
    send();
    ::close(term);
    term = input = -1;
}

void setTitle(const char *title) {
    out += "\x1b]0;";
    for (const char *p = title; *p; p++) appendChar(static_cast<uint8_t>(*p));
    out += '\a';
    send();
}

void minimize() {
    out += "\x1b[2t";
    send();
}

void draw(int column, int row, const portConsoleCell *cells, int count) {
    int columns, rows;
    termSize(&columns, &rows);
    if (row >= rows || column >= columns) return;
    if (count > columns - column) count = columns - column;
    appendMove(column, row);
    for (int i = 0; i < count; i++) {
        if (cells[i].attr != lastAttr) appendAttr(cells[i].attr);
        appendChar(cells[i].ch);
    }
}

void cursor(int column, int row, bool visible) {
    int columns, rows;
    termSize(&columns, &rows);
    if (column < columns && row < rows) appendMove(column, row);
    out += (visible && column < columns && row < rows) ? "\x1b[?25h" : "\x1b[?25l";
    send();
}

void flushInput() {
    if (input >= 0) tcflush(input, TCIFLUSH);
}

}  // namespace

const portConsoleDriver portsdl_console = {
    .open = open,
    .close = close,
    .setTitle = setTitle,
    .minimize = minimize,
    .draw = draw,
    .cursor = cursor,
    .flushInput = flushInput,
    .displaySize = displaySize,
};
