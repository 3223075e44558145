// Console windows under random calls: windows of any position and size
// (clipped or refused), any styles, alignments and colours, text with any
// bytes printed into them and onto the screen, lines cleared, title bars,
// cursor moves. Every window made must lie on the screen, and its interior
// position must stay within its text; the sanitizers catch any write
// outside the grid or a window's text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "port/console.h"
#include "port/port.h"
#include "std/General/std.h"
#include "std/System/stdConsole.h"
#include "std/System/stdPlatform.h"

namespace {

// Prints the broken rule, then aborts so that the fuzzer records the input as a crash.
void check(bool ok, const char *what) {
    if (ok) return;
    fprintf(stderr, "fuzz_console: %s\n", what);
    abort();
}

// Turns the input into call arguments. Reading past the end yields zeros rather than failing, so a
// call begun on the last bytes still gets all its arguments.
struct Reader {
    const uint8_t *data;
    size_t size, pos = 0;
    bool more() const { return pos < size; }
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    // Mostly small numbers round the screen, sometimes extreme ones.
    int number() {
        // Kinds below 200 give -128 to 190: a signed byte plus the kind's low six bits. Kind 70
        // and byte 0xF0 give -16 + 6 = -10.
        const uint8_t kind = byte();
        if (kind < 200) return int(int8_t(byte())) + (kind & 0x3F);
        int32_t v = 0;
        // Four bytes, high byte first, reach the whole int range: 80 00 00 00 is the smallest int.
        // The shift is done unsigned to avoid signed overflow.
        for (int i = 0; i < 4; i++) v = int32_t(uint32_t(v) << 8 | byte());
        return v;
    }
    std::string text() {
        const size_t n = byte();
        std::string s;
        while (s.size() < n && pos < size) {
            const char c = char(byte());
            // Zero bytes are dropped, since the text is passed on as a C string and would end
            // there. They don't count towards n.
            if (c) s += c;
        }
        return s;
    }
};

// Must stay at 8: the top three bits of an operation byte index the table unchecked.
constexpr int kMaxWindows = 8;

// The rules a window must keep after every step. Corners are inclusive: left 10 and width 5 give
// right 14.
void checkWindow(const tConsoleWindow *w) {
    check(w->left >= 0 && w->top >= 0, "window before the screen");
    check(w->right <= PORT_CONSOLE_COLUMNS - 1 && w->bottom <= PORT_CONSOLE_ROWS - 1, "window past the screen");
    check(w->width >= 2 && w->height >= 2, "window without room for its frame");
    check(w->right == w->left + w->width - 1 && w->bottom == w->top + w->height - 1, "corners disagree");
    // The frame takes one cell on each side, so a 10 by 4 window holds 8 * 2 = 16 characters.
    check(w->textSize == (w->width - 2) * (w->height - 2), "text size");
    check(strlen(w->title) <= size_t(STDCONSOLE_TITLE_LENGTH), "title too long");
    // The position may equal the interior size, one past the last cell, but not exceed it.
    check(w->column >= 0 && w->column <= w->width - 2 && w->line >= 0 && w->line <= w->height - 2,
          "interior position");
}

int quiet(const char *, ...) { return 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static tHostServices hs;
    static bool ready = false;
    // Set up once per process; later inputs reuse the services and only open and close the
    // console.
    if (!ready) {
        port_Init(true);
        stdPlatform_InitServices(&hs);
        hs.statusPrint = hs.warningPrint = hs.errorPrint = quiet;
        std_pHS = &hs;
        ready = true;
    }
    Reader in{data, size};
    stdConsole_Open("fuzz", uint16_t(in.byte()), 0);
    tConsoleWindow *windows[kMaxWindows] = {};
    int steps = 0;
    // The step limit bounds the time a long input can take.
    while (in.more() && steps++ < 256) {
        const uint8_t op = in.byte();
        // The low four bits choose the call and the top three the window: 0x43 clears window 2.
        // Being a reference, w lets a case replace the table's own entry.
        tConsoleWindow *&w = windows[op >> 5];
        switch (op & 0x0F) {
        case 0: {
            // The slot's old window goes first, or its only pointer would be lost.
            if (w) stdConsole_WindowFree(w);
            const int left = in.number(), top = in.number(), width = in.number(), height = in.number();
            const std::string title = in.text();
            const uint8_t styles = in.byte(), align = in.byte() % 4;
            // A refused window leaves null in the slot, and later window calls on it are skipped.
            w = stdConsole_WindowNew(left, top, width, height, title.c_str(), styles & 1, (styles >> 1) & 1,
                                     (styles >> 2) & 1, (styles >> 3) & 1, in.byte(), in.byte(), in.byte(),
                                     align);
            break;
        }
        case 1:
            if (w) stdConsole_DisplayWindow(w);
            break;
        case 2:
            if (w) stdConsole_WindowPrintStr(w, in.text().c_str(), in.byte() & 1);
            break;
        case 3:
            if (w) stdConsole_ClearWindow(w);
            break;
        case 4:
            if (w) stdConsole_ClearWindowLine(w, in.number());
            break;
        case 5:
            if (w) stdConsole_UpdateWindow(w);
            break;
        case 6:
            // Passed through "%s" so that percent signs in random text are not taken as a format.
            stdConsolePrint("%s", in.text().c_str());
            break;
        case 7:
            stdConsole_SetCursorPos(in.number(), in.number());
            break;
        case 8:
            stdConsole_SetCursorVisible(in.byte() & 1);
            break;
        case 9: {
            const int row = in.number();
            const std::string text = in.text();
            stdConsole_TitleLine(row, text.c_str(), in.byte(), in.byte());
            break;
        }
        case 10:
            stdConsole_ClearLine(in.number());
            break;
        case 11:
            stdConsole_ClearScreen();
            break;
        case 12:
            stdConsole_PrintChar(char(in.byte()), in.byte());
            break;
        case 13:
            stdConsole_SetDefaultColor(in.byte());
            break;
        default:
            if (w) {
                stdConsole_WindowFree(w);
                // Without this, checkWindow below would read freed memory and the final loop would
                // free the window twice.
                w = nullptr;
            }
        }
        if (w) checkWindow(w);
        // Starting at -1 makes the check fail if the call leaves either value unset.
        int column = -1, row = -1;
        portConsole_GetCursorPos(&column, &row);
        check(column >= 0 && column < PORT_CONSOLE_COLUMNS && row >= 0 && row < PORT_CONSOLE_ROWS,
              "cursor off the screen");
    }
    // Windows still held are released before the console closes.
    for (tConsoleWindow *w : windows) stdConsole_WindowFree(w);
    stdConsole_Close();
    return 0;
}
