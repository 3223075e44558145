// The debug console on the headless grid: opening and clearing, frames of
// every style, titles at every alignment (cut when too long), windows
// clipped to the screen or refused, text that wraps and scrolls in a window
// and on the screen, the colour of each cell, the nested cursor, control
// characters; then the terminal back end's output through a pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "port/console.h"
#include "port/port.h"
#include "std/General/std.h"
#include "std/System/stdConsole.h"
#include "std/System/stdPlatform.h"

namespace {

std::string rowText(int column, int row, int count) {
    std::vector<char> out(size_t(count) + 1);
    portConsole_RowText(column, row, count, out.data());
    return out.data();
}

uint8_t ch(int column, int row) { return portConsole_Cell(column, row).ch; }
uint16_t attr(int column, int row) { return portConsole_Cell(column, row).attr; }

// Whether every cell outside the rectangle is still what Open left.
bool restUntouched(int left, int top, int right, int bottom, uint16_t blank) {
    for (int r = 0; r < PORT_CONSOLE_ROWS; r++)
        for (int c = 0; c < PORT_CONSOLE_COLUMNS; c++) {
            if (c >= left && c <= right && r >= top && r <= bottom) continue;
            if (ch(c, r) != ' ' || attr(c, r) != blank) return false;
        }
    return true;
}

class Console : public ::testing::Test {
protected:
    tHostServices hs{};
    static constexpr uint16_t kDefault = 0x1E;  // yellow on blue
    static constexpr uint16_t kBlank = 0x10;    // what clearing leaves

    void SetUp() override {
        port_Init(true);
        stdPlatform_InitServices(&hs);
        std_pHS = &hs;
        ASSERT_EQ(stdConsole_Open("Console test", kDefault, 0), 1);
    }
    void TearDown() override {
        stdConsole_Close();
        std_pHS = nullptr;
    }

    static tConsoleWindow *window(int left, int top, int width, int height, const char *title = "",
                                  uint8_t align = STDCONSOLE_CENTER, uint8_t styles = 0) {
        return stdConsole_WindowNew(left, top, width, height, title, styles & 1, (styles >> 1) & 1,
                                    (styles >> 2) & 1, (styles >> 3) & 1, 0x0F, 0x0E, 0x0A, align);
    }
};

TEST_F(Console, OpenClearsTheScreenInTheDefaultBackground) {
    EXPECT_TRUE(portConsole_IsOpen());
    EXPECT_STREQ(portConsole_Title(), "Console test");
    EXPECT_TRUE(restUntouched(0, 0, -1, -1, kBlank));
    EXPECT_EQ(stdconsole_CurrentColor(), kDefault);
    EXPECT_EQ(stdconsole_DefaultColor(), kDefault);
    EXPECT_TRUE(portConsole_CursorVisible());
    EXPECT_EQ(stdconsole_CursorHideCount(), 0);
    EXPECT_FALSE(portConsole_Minimized());
    int16_t pos[2] = {-1, -1};
    EXPECT_EQ(stdConsole_GetCursorPos(pos), 1);
    EXPECT_EQ(pos[0], 0);
    EXPECT_EQ(pos[1], 0);

    stdConsole_Close();
    EXPECT_FALSE(portConsole_IsOpen());
    EXPECT_EQ(stdConsole_Open("Small", 0x07, 1), 1);
    EXPECT_TRUE(portConsole_Minimized());
    EXPECT_TRUE(restUntouched(0, 0, -1, -1, 0x00));
}

TEST_F(Console, ClosedConsoleTakesNothing) {
    stdConsole_Close();
    EXPECT_EQ(stdConsole_PrintStr("text", 7), 0);
    EXPECT_EQ(stdConsole_SetCursorPos(1, 1), 0);
    int16_t pos[2] = {5, 5};
    EXPECT_EQ(stdConsole_GetCursorPos(pos), 0);
    EXPECT_EQ(pos[0], 0);
    EXPECT_EQ(portConsole_Fill(0, 0, 'x', 10), 0);
}

// Each frame style: the four corners and a cell of each side.
TEST_F(Console, FramesOfEveryStyle) {
    struct Case {
        uint8_t styles;  // bit 0 top, 1 bottom, 2 left, 3 right: 1 double
        uint8_t topLeft, topRight, bottomLeft, bottomRight, top, bottom, leftSide, rightSide;
    };
    const Case cases[] = {
        {0b0000, 218, 191, 192, 217, 196, 196, 179, 179},
        {0b1111, 201, 187, 200, 188, 205, 205, 186, 186},
        {0b0101, 201, 184, 211, 217, 205, 196, 186, 179},  // double top and left
        {0b0001, 213, 184, 192, 217, 205, 196, 179, 179},  // double top, single left
        {0b1010, 218, 183, 212, 188, 196, 205, 179, 186},
        {0b1100, 214, 183, 211, 189, 196, 196, 186, 186},
        {0b0011, 213, 184, 212, 190, 205, 205, 179, 179},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.styles));
        stdConsole_ClearScreen();
        tConsoleWindow *w = window(10, 5, 12, 6, "", STDCONSOLE_CENTER, c.styles);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->displayed, 0);
        EXPECT_TRUE(restUntouched(0, 0, -1, -1, kBlank));  // nothing drawn yet
        stdConsole_DisplayWindow(w);
        EXPECT_EQ(w->displayed, 1);
        EXPECT_EQ(ch(10, 5), c.topLeft);
        EXPECT_EQ(ch(21, 5), c.topRight);
        EXPECT_EQ(ch(10, 10), c.bottomLeft);
        EXPECT_EQ(ch(21, 10), c.bottomRight);
        for (int col = 11; col <= 20; col++) {
            EXPECT_EQ(ch(col, 5), c.top);
            EXPECT_EQ(ch(col, 10), c.bottom);
        }
        for (int row = 6; row <= 9; row++) {
            EXPECT_EQ(ch(10, row), c.leftSide);
            EXPECT_EQ(ch(21, row), c.rightSide);
            EXPECT_EQ(rowText(11, row, 10), std::string(10, ' '));
            EXPECT_EQ(attr(11, row), 0x0F);  // the interior in the text colour
        }
        EXPECT_EQ(attr(10, 5), 0x0E);
        EXPECT_EQ(attr(21, 10), 0x0E);
        EXPECT_TRUE(restUntouched(10, 5, 21, 10, kBlank));
        EXPECT_TRUE(portConsole_CursorVisible());
        EXPECT_EQ(stdconsole_CursorHideCount(), 0);
        stdConsole_WindowFree(w);
    }
}

TEST_F(Console, TitlesAtEachAlignmentAndCutToTheWindow) {
    const std::string longTitle(100, 'T'), cutTitle(76, 'T');
    struct Case {
        uint8_t align;
        int left, width;
        const char *title;
        int bracket;        // column of the bracket before the title
        const char *shown;  // what stands between the brackets
    };
    const Case cases[] = {
        {STDCONSOLE_CENTER, 10, 20, "Title", 17, "Title"},
        {STDCONSOLE_LEFT, 10, 20, "Title", 13, "Title"},
        {STDCONSOLE_RIGHT, 10, 20, "Title", 21, "Title"},
        {STDCONSOLE_CENTER, 0, 10, "ABCDEFGHIJKLMN", 1, "ABCDEF"},
        {STDCONSOLE_LEFT, 0, 10, "ABCDEFGHIJKLMN", 3, "ABCD"},
        {STDCONSOLE_RIGHT, 0, 10, "ABCDEFGHIJKLMN", 1, "ABCDE"},
        {STDCONSOLE_CENTER, 0, 80, longTitle.c_str(), 1, cutTitle.c_str()},
        {7, 10, 20, "Title", 17, "Title"},  // an unknown alignment centres
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.title) + " align " + std::to_string(c.align));
        stdConsole_ClearScreen();
        tConsoleWindow *w = window(c.left, 2, c.width, 4, c.title, c.align, 0b0001);
        ASSERT_NE(w, nullptr);
        EXPECT_LE(strlen(w->title), size_t(STDCONSOLE_TITLE_LENGTH));
        stdConsole_DisplayWindow(w);
        const int length = int(strlen(c.shown));
        EXPECT_EQ(ch(c.bracket, 2), 181);
        EXPECT_EQ(rowText(c.bracket + 1, 2, length), c.shown);
        EXPECT_EQ(ch(c.bracket + length + 1, 2), 198);
        EXPECT_EQ(attr(c.bracket, 2), 0x0E);
        EXPECT_EQ(attr(c.bracket + 1, 2), 0x0A);
        EXPECT_EQ(attr(c.bracket + length + 1, 2), 0x0E);
        // The corners stay corners.
        EXPECT_EQ(ch(c.left, 2), 213);
        EXPECT_EQ(ch(c.left + c.width - 1, 2), 184);
        stdConsole_WindowFree(w);
    }

    // No title, or no room for one: the top border is whole.
    for (int width : {5, 20}) {
        stdConsole_ClearScreen();
        tConsoleWindow *w = window(0, 0, width, 3, width == 5 ? "Title" : "", STDCONSOLE_LEFT);
        ASSERT_NE(w, nullptr);
        stdConsole_DisplayWindow(w);
        for (int col = 1; col < width - 1; col++) EXPECT_EQ(ch(col, 0), 196) << width << " " << col;
        stdConsole_WindowFree(w);
    }
}

TEST_F(Console, WindowsAreClippedToTheScreenOrRefused) {
    struct Case {
        int left, top, width, height;
        bool made;
        int wantLeft, wantTop, wantWidth, wantHeight;
    };
    const Case cases[] = {
        {-3, 0, 20, 5, true, 0, 0, 17, 5},
        {0, -2, 10, 10, true, 0, 0, 10, 8},
        {5, 0, 82, 5, true, 5, 0, 75, 5},
        {0, 20, 10, 10, true, 0, 20, 10, 5},
        {-10, -10, 200, 200, true, 0, 0, 80, 25},
        {78, 23, 2, 2, true, 78, 23, 2, 2},
        {79, 0, 5, 5, false, 0, 0, 0, 0},   // one column left
        {80, 0, 5, 5, false, 0, 0, 0, 0},   // beyond the right edge
        {0, 25, 5, 5, false, 0, 0, 0, 0},   // below the bottom
        {-30, 0, 20, 5, false, 0, 0, 0, 0}, // wholly left of the screen
        {0, 0, 1, 5, false, 0, 0, 0, 0},
        {0, 0, 0, 0, false, 0, 0, 0, 0},
        {0, 0, -5, 5, false, 0, 0, 0, 0},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX, false, 0, 0, 0, 0},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, false, 0, 0, 0, 0},  // one cell short of the edge
        {INT_MIN + 100, 0, INT_MAX, 5, true, 0, 0, 80, 5},
        {10, 10, INT_MAX, INT_MAX, true, 10, 10, 70, 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + "," + std::to_string(c.top) + " " +
                     std::to_string(c.width) + "x" + std::to_string(c.height));
        tConsoleWindow *w = window(c.left, c.top, c.width, c.height, "A title");
        ASSERT_EQ(w != nullptr, c.made);
        if (!w) continue;
        EXPECT_EQ(w->left, c.wantLeft);
        EXPECT_EQ(w->top, c.wantTop);
        EXPECT_EQ(w->width, c.wantWidth);
        EXPECT_EQ(w->height, c.wantHeight);
        EXPECT_EQ(w->right, c.wantLeft + c.wantWidth - 1);
        EXPECT_EQ(w->bottom, c.wantTop + c.wantHeight - 1);
        EXPECT_EQ(w->textSize, (c.wantWidth - 2) * (c.wantHeight - 2));
        EXPECT_EQ(w->cellCount, c.wantWidth * c.wantHeight);
        stdConsole_ClearScreen();
        stdConsole_DisplayWindow(w);
        stdConsole_WindowPrintStr(w, "some text\nmore", 1);
        EXPECT_TRUE(restUntouched(w->left, w->top, w->right, w->bottom, kBlank));
        stdConsole_WindowFree(w);
    }
}

// The window in the bottom-right corner leaves the screen where it is.
TEST_F(Console, WindowInTheLastCellDoesNotScrollTheScreen) {
    tConsoleWindow *w = window(70, 20, 10, 5, "End");
    ASSERT_NE(w, nullptr);
    stdConsole_DisplayWindow(w);
    EXPECT_EQ(ch(79, 24), 217);
    EXPECT_EQ(ch(70, 20), 218);
    EXPECT_TRUE(restUntouched(70, 20, 79, 24, kBlank));
    stdConsole_WindowFree(w);
}

TEST_F(Console, WindowTextWrapsAndScrolls) {
    struct Case {
        const char *text;
        const char *line0, *line1;
        int column, line;
    };
    const Case cases[] = {
        {"0123456789ABC", "01234567", "89ABC   ", 5, 1},
        {"0123456789ABC\nX", "89ABC   ", "X       ", 1, 1},
        {"ab\ncd", "ab      ", "cd      ", 2, 1},
        {"ab\n", "ab      ", "        ", 0, 1},
        {"a\nb\n", "a       ", "b       ", 0, 2},      // the scroll waits for a character
        {"a\nb\nc", "b       ", "c       ", 1, 1},
        {"01234567\n8", "        ", "8       ", 1, 1},  // a full line then '\n' leaves a blank one
        {"\t\x1b\x01!", "\t\x1b\x01!    ", "        ", 4, 0},  // control bytes are stored
        {"", "        ", "        ", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        tConsoleWindow *w = window(3, 4, 10, 4);
        ASSERT_NE(w, nullptr);
        stdConsole_DisplayWindow(w);
        stdConsole_SetCursorPos(50, 20);
        stdConsole_WindowPrintStr(w, c.text, 0);
        EXPECT_EQ(rowText(4, 5, 8), c.line0);
        EXPECT_EQ(rowText(4, 6, 8), c.line1);
        EXPECT_EQ(w->column, c.column);
        EXPECT_EQ(w->line, c.line);
        int16_t pos[2];
        stdConsole_GetCursorPos(pos);
        EXPECT_EQ(pos[0], 50);  // put back after the redraw
        EXPECT_EQ(pos[1], 20);
        stdConsole_WindowPrintStr(w, "", 1);
        stdConsole_GetCursorPos(pos);
        EXPECT_EQ(pos[0], 3 + c.column + 1);
        EXPECT_EQ(pos[1], 4 + c.line + 1);
        EXPECT_EQ(ch(3, 5), 179);  // the frame is left alone
        EXPECT_EQ(ch(12, 6), 179);
        EXPECT_TRUE(restUntouched(3, 4, 12, 7, kBlank));
        stdConsole_WindowFree(w);
    }
}

TEST_F(Console, WindowLinesAndClearing) {
    tConsoleWindow *w = window(0, 0, 6, 5);
    ASSERT_NE(w, nullptr);
    stdConsole_WindowPrintStr(w, "aaa\nbbb\nccc", 0);
    EXPECT_EQ(rowText(1, 2, 4), "bbb ");
    stdConsole_ClearWindowLine(w, 1);
    stdConsole_ClearWindowLine(w, 3);   // no such line
    stdConsole_ClearWindowLine(w, -1);
    EXPECT_EQ(rowText(1, 2, 4), "bbb ");  // not redrawn yet
    stdConsole_UpdateWindow(w);
    EXPECT_EQ(rowText(1, 1, 4), "aaa ");
    EXPECT_EQ(rowText(1, 2, 4), "    ");
    EXPECT_EQ(rowText(1, 3, 4), "ccc ");
    stdConsole_ClearWindow(w);
    EXPECT_EQ(w->column, 0);
    EXPECT_EQ(w->line, 0);
    EXPECT_EQ(rowText(1, 1, 4), "aaa ");
    stdConsole_UpdateWindow(w);
    EXPECT_EQ(rowText(1, 1, 4), "    ");
    // Displaying clears what was printed before.
    stdConsole_WindowPrintStr(w, "dddd", 0);
    stdConsole_DisplayWindow(w);
    EXPECT_EQ(rowText(1, 1, 4), "    ");
    stdConsole_WindowFree(w);

    // Windows without an interior take no text.
    for (auto [width, height] : {std::pair{2, 5}, std::pair{5, 2}}) {
        tConsoleWindow *flat = window(20, 10, width, height);
        ASSERT_NE(flat, nullptr);
        EXPECT_EQ(flat->textSize, 0);
        stdConsole_ClearScreen();
        stdConsole_DisplayWindow(flat);
        stdConsole_WindowPrintStr(flat, "text", 1);
        EXPECT_EQ(flat->column, 0);
        EXPECT_TRUE(restUntouched(20, 10, 20 + width - 1, 10 + height - 1, kBlank));
        stdConsole_WindowFree(flat);
    }
}

TEST_F(Console, PrintingOnTheScreen) {
    struct Case {
        const char *text;
        int column, row;      // the cursor after it
        const char *line0;    // the first 10 cells of row 0
        const char *line1;
    };
    const Case cases[] = {
        {"Hello", 5, 0, "Hello     ", "          "},
        {"ab\ncd", 2, 1, "ab        ", "cd        "},
        {"abcd\rX", 1, 0, "Xbcd      ", "          "},
        {"abc\b\bX", 2, 0, "aXc       ", "          "},
        {"a\tb", 9, 0, "a       b ", "          "},
        {"\x1b[31m\a", 5, 0, "\x1b[31m     ", "          "},  // no escape reaches the screen
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        stdConsole_ClearScreen();
        stdConsole_SetCursorPos(0, 0);
        EXPECT_EQ(stdConsolePrint("%s", c.text), 1024);
        int16_t pos[2];
        stdConsole_GetCursorPos(pos);
        EXPECT_EQ(pos[0], c.column);
        EXPECT_EQ(pos[1], c.row);
        EXPECT_EQ(rowText(0, 0, 10), c.line0);
        EXPECT_EQ(rowText(0, 1, 10), c.line1);
        EXPECT_EQ(attr(0, 0), 7);
        EXPECT_EQ(stdconsole_CurrentColor(), 7);
    }

    // A full row wraps only when the next character comes; the bottom row scrolls.
    stdConsole_ClearScreen();
    stdConsole_SetCursorPos(0, 24);
    stdConsole_PrintStr(std::string(80, 'z').c_str(), 0x2F);
    EXPECT_EQ(rowText(0, 24, 80), std::string(80, 'z'));
    EXPECT_EQ(rowText(0, 23, 80), std::string(80, ' '));
    stdConsole_PrintChar('!', 0x2F);
    EXPECT_EQ(rowText(0, 23, 80), std::string(80, 'z'));
    EXPECT_EQ(ch(0, 24), '!');
    EXPECT_EQ(attr(0, 24), 0x2F);
    EXPECT_EQ(attr(1, 24), 0x2F);  // the new row takes the current colour
    stdConsole_PrintChar('\n', 0x2F);
    EXPECT_EQ(rowText(0, 22, 80), std::string(80, 'z'));
}

TEST_F(Console, CursorPositionsAndTheNestedCursor) {
    EXPECT_EQ(stdConsole_SetCursorPos(79, 24), 1);
    for (auto [column, row] : {std::pair{80, 0}, std::pair{0, 25}, std::pair{-1, 3}, std::pair{3, -1}}) {
        EXPECT_EQ(stdConsole_SetCursorPos(column, row), 0);
        int16_t pos[2];
        stdConsole_GetCursorPos(pos);
        EXPECT_EQ(pos[0], 79);
        EXPECT_EQ(pos[1], 24);
    }

    struct Step {
        int show;
        int result;
        bool visible;
        int hides;
    };
    const Step steps[] = {
        {1, 0, true, 0},   // showing with nothing hidden does nothing
        {0, 1, false, 1},
        {0, 0, false, 2},
        {1, 0, false, 1},  // two hides and one show: still hidden
        {1, 1, true, 0},
        {1, 0, true, 0},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(stdConsole_SetCursorVisible(s.show), s.result);
        EXPECT_EQ(portConsole_CursorVisible(), s.visible);
        EXPECT_EQ(stdconsole_CursorHideCount(), s.hides);
    }
    // Drawing a window keeps the count.
    stdConsole_SetCursorVisible(0);
    tConsoleWindow *w = window(0, 0, 10, 5);
    stdConsole_DisplayWindow(w);
    stdConsole_WindowPrintStr(w, "x", 1);
    EXPECT_FALSE(portConsole_CursorVisible());
    EXPECT_EQ(stdconsole_CursorHideCount(), 1);
    stdConsole_SetCursorVisible(1);
    EXPECT_TRUE(portConsole_CursorVisible());
    stdConsole_WindowFree(w);
}

TEST_F(Console, TitleLinesAndClearedLines) {
    struct Case {
        int length;
        int start;  // column of the text
        int shown;
    };
    for (const Case &c : {Case{10, 35, 10}, Case{0, 40, 0}, Case{79, 1, 79}, Case{81, 0, 80},
                          Case{100, 0, 80}}) {
        SCOPED_TRACE(c.length);
        std::string text;
        for (int i = 0; i < c.length; i++) text += char('A' + i % 26);
        stdConsole_TitleLine(3, text.c_str(), 0x4F, 0x70);
        const int skip = c.length / 2 - 40 > 0 ? c.length / 2 - 40 : 0;
        EXPECT_EQ(rowText(c.start, 3, c.shown), text.substr(size_t(skip), size_t(c.shown)));
        for (int col = 0; col < 80; col++) {
            const bool inText = col >= c.start && col < c.start + c.shown;
            EXPECT_EQ(attr(col, 3), inText ? 0x4F : 0x70) << col;
            if (!inText) {
                EXPECT_EQ(ch(col, 3), ' ') << col;
            }
        }
        EXPECT_TRUE(restUntouched(0, 3, 79, 3, kBlank));
    }
    stdConsole_TitleLine(25, "away", 0x4F, 0x70);
    stdConsole_TitleLine(-1, "away", 0x4F, 0x70);
    EXPECT_TRUE(restUntouched(0, 3, 79, 3, kBlank));

    stdConsole_SetDefaultColor(0x5A);
    stdConsole_ClearLine(3);
    EXPECT_EQ(rowText(0, 3, 80), std::string(80, ' '));
    EXPECT_EQ(attr(0, 3), 0x50);
    EXPECT_EQ(attr(79, 3), 0x50);
    stdConsole_ClearLine(40);
    EXPECT_TRUE(restUntouched(0, 3, 79, 3, kBlank));
    stdConsole_ClearScreen();
    EXPECT_TRUE(restUntouched(0, 0, -1, -1, 0x50));
    EXPECT_EQ(stdconsole_CurrentColor(), 0x5A);
}

TEST_F(Console, GridEdges) {
    portConsole_SetAttribute(0x21);
    EXPECT_EQ(portConsole_Fill(75, 24, '#', 100), 5);
    EXPECT_EQ(portConsole_Fill(0, 25, '#', 1), 0);
    EXPECT_EQ(portConsole_Put(78, 0, "abcd", 4), 2);
    EXPECT_EQ(portConsole_Put(-1, 0, "abcd", 4), 0);
    EXPECT_EQ(rowText(75, 24, 5), "#####");
    EXPECT_EQ(rowText(78, 0, 2), "ab");
    EXPECT_EQ(portConsole_Cell(80, 0).attr, 0);
    EXPECT_EQ(rowText(80, 0, 3), "");
}

// ---- the terminal back end -------------------------------------------------------

// Runs `draw` on the terminal back end with standard output on a
// pseudo-terminal of 100 x 30 and returns what the terminal was sent.
template <typename F> std::string onTerminal(F draw) {
    int master = -1, slave = -1;
    winsize ws{};
    ws.ws_col = 100;
    ws.ws_row = 30;
    termios raw{};
    cfmakeraw(&raw);  // bytes pass as they are sent
    if (openpty(&master, &slave, nullptr, &raw, &ws) != 0) return "no pty";
    // Read while drawing, so that a full pty buffer never holds the writer up.
    std::string sent;
    std::thread reader([&] {
        char buf[4096];
        ssize_t n;
        while ((n = read(master, buf, sizeof buf)) > 0) sent.append(buf, size_t(n));
    });
    fflush(stdout);
    const int savedOut = dup(STDOUT_FILENO);
    dup2(slave, STDOUT_FILENO);
    port_Init(false);
    draw();
    port_Init(true);
    dup2(savedOut, STDOUT_FILENO);
    close(savedOut);
    close(slave);  // the last end of the terminal: the reader sees the end
    reader.join();
    close(master);
    return sent;
}

TEST_F(Console, TerminalGetsEscapesAndUtf8Boxes) {
    stdConsole_Close();
    port_Init(false);
    const bool forcedHeadless = port_IsHeadless();
    port_Init(true);
    if (forcedHeadless) GTEST_SKIP() << "KWINT_HEADLESS keeps the terminal back end away";
    const std::string sent = onTerminal([] {
        stdConsole_Open("Term \x1b]title", 0x1E, 0);
        tConsoleWindow *w = stdConsole_WindowNew(2, 3, 12, 4, "Box", 1, 1, 1, 1, 0x0F, 0x4E, 0x0A, 0);
        stdConsole_DisplayWindow(w);
        stdConsole_WindowPrintStr(w, "hi\x1b[2J", 0);
        stdConsole_PrintStr("end\x07", 0x09);
        stdConsole_SetCursorVisible(0);
        stdConsole_WindowFree(w);
        stdConsole_Close();
    });
    auto has = [&](const std::string &piece) { return sent.find(piece) != std::string::npos; };
    EXPECT_TRUE(has("\x1b]0;Term  ]title\a"));   // the title without its escape
    EXPECT_TRUE(has("\x1b[4;3H"));               // the frame's top-left cell
    EXPECT_TRUE(has("\x1b[0;93;41m"));           // bright yellow on red
    EXPECT_TRUE(has("╔══════════╗"));
    EXPECT_TRUE(has("╚══════════╝"));
    EXPECT_TRUE(has("\x1b[0;92;40mBox"));  // the title in bright green on black
    EXPECT_TRUE(has("╡"));
    EXPECT_TRUE(has("╞"));
    EXPECT_TRUE(has("hi←[2J"));
    EXPECT_TRUE(has("\x1b[0;94;40mend"));        // bright blue on black
    EXPECT_FALSE(has("\x1b[2J\x1b[0;"));         // the printed escape stays a picture
    // Closing resets the colours, shows the cursor and leaves it below the console.
    EXPECT_TRUE(has("\x1b[0m\x1b[?25h\x1b[25;1H\r\n"));
    EXPECT_EQ(sent.compare(sent.size() - 2, 2, "\r\n"), 0);
}

}  // namespace
