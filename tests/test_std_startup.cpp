// The front of the std library: start-up and shutdown in order, the entries
// it installs, the floating-point control words, the located messages, debug
// allocations, and the small utilities over the host services record.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <regex>
#include <string>
#include <vector>

#include "port/clock.h"
#include "port/port.h"
#include "std/General/lb83file.h"
#include "std/General/std.h"
#include "std/General/stdFile.h"
#include "std/General/stdMemory.h"
#include "std/System/stdPlatform.h"

namespace {

// What the record's print and assertion entries were given, in order.
struct Printed {
    std::string entry;
    std::string text;
};
std::vector<Printed> printed;
std::vector<std::string> assertions;  // "expression @ file"

int record(const char *entry, const char *fmt, va_list args) {
    char text[4096];
    int n = vsnprintf(text, sizeof text, fmt, args);
    printed.push_back({entry, text});
    return n;
}
#define KW_CAPTURE(name, entry)              \
    int name(const char *fmt, ...) {         \
        va_list args;                        \
        va_start(args, fmt);                 \
        int n = record(entry, fmt, args);    \
        va_end(args);                        \
        return n;                            \
    }
KW_CAPTURE(captureStatus, "status")
KW_CAPTURE(captureMessage, "message")
KW_CAPTURE(captureWarning, "warning")
KW_CAPTURE(captureError, "error")

// An assertion handler that records and lets the program go on.
void recordAssert(const char *expression, const char *sourceFile, int) {
    std::string file = sourceFile ? sourceFile : "";
    assertions.push_back(std::string(expression) + " @ " + file.substr(file.find_last_of("/\\") + 1));
}

// The library's own record with the print and assertion entries captured.
tHostServices capturingRecord() {
    tHostServices hs;
    memset(&hs, 0, sizeof hs);
    stdInitServices(&hs);
    hs.statusPrint = captureStatus;
    hs.messagePrint = captureMessage;
    hs.warningPrint = captureWarning;
    hs.errorPrint = captureError;
    hs.assertFail = recordAssert;
    return hs;
}

std::string tempPath(const char *name) { return testing::TempDir() + name; }

void writeFile(const std::string &path, const std::string &content) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
}

bool matches(const std::string &text, const char *pattern) {
    return std::regex_match(text, std::regex(pattern));
}

// Where the located message from the file `file` with text `text` is in
// `printed`, through `entry`; -1 when it is not there.
int findMessage(const char *entry, const char *file, const char *text) {
    const std::regex located(std::string("^") + file + "\\(([0-9]+)\\): (.*)$",
                             std::regex::extended);
    for (size_t i = 0; i < printed.size(); i++) {
        std::smatch m;
        // The texts end with a line end, which the pattern's '.' does not take.
        std::string body = printed[i].text;
        if (body.empty() || body.back() != '\n') continue;
        body.pop_back();
        if (printed[i].entry == entry && std::regex_match(body, m, located) && m[2] == text) return int(i);
    }
    return -1;
}

struct StdFront : testing::Test {
    tHostServices hs;
    bool started = false;

    void SetUp() override {
        port_Init(true);
        std_pHS = nullptr;
        printed.clear();
        assertions.clear();
        hs = capturingRecord();
    }
    void TearDown() override {
        if (started) stdShutdown();
        std_pHS = nullptr;
        portClock_UseReal();
    }
    int start() {
        int result = stdStartup(&hs);
        started = result == 1;
        return result;
    }
    void stop() {
        stdShutdown();
        started = false;
    }
};

// ---- services ------------------------------------------------------------------

TEST_F(StdFront, InitServicesFillsEverySlot) {
    tHostServices filled;
    memset(&filled, 0xAB, sizeof filled);
    stdInitServices(&filled);
    EXPECT_EQ(filled.ticksPerSecond, 1000.0f);
    EXPECT_EQ(filled.statusPrint, &stdPlatform_Printf);
    EXPECT_EQ(filled.messagePrint, &stdPlatform_Printf);
    EXPECT_EQ(filled.warningPrint, &stdPlatform_Printf);
    EXPECT_EQ(filled.errorPrint, &stdPlatform_Printf);
    EXPECT_EQ(filled.debugPrint, nullptr);
    EXPECT_EQ(filled.assertFail, &stdPlatform_Assert);
    EXPECT_EQ(filled.atExit, nullptr);
    EXPECT_EQ(filled.malloc, &stdMemory_BlockAlloc);
    EXPECT_EQ(filled.free, &stdMemory_BlockFree);
    EXPECT_EQ(filled.realloc, &stdMemory_BlockRealloc);
    EXPECT_EQ(filled.getTimerTick, &stdPlatform_GetTimeMsec);
    EXPECT_EQ(filled.fileOpen, &stdFileOpen);
    EXPECT_EQ(filled.fileClose, &stdFileClose);
    EXPECT_EQ(filled.fileRead, &stdFileRead);
    EXPECT_EQ(filled.fileGets, &stdFileGets);
    EXPECT_EQ(filled.fileWrite, &stdFileWrite);
    EXPECT_EQ(filled.fileEOF, &stdFeof);
    EXPECT_EQ(filled.fileTell, &stdFtell);
    EXPECT_EQ(filled.fileSeek, &stdFseek);
    EXPECT_EQ(filled.fileSize, &stdFileSize);
    EXPECT_EQ(filled.filePrintf, &stdFilePrintf);
    EXPECT_EQ(filled.fileGetws, &stdFileGetws);
    EXPECT_EQ(filled.allocHandle, &stdPlatform_AllocHandle);
    EXPECT_EQ(filled.freeHandle, &stdPlatform_FreeHandle);
    EXPECT_EQ(filled.reallocHandle, &stdPlatform_ReallocHandle);
    EXPECT_EQ(filled.lockHandle, &stdPlatform_LockHandle);
    EXPECT_EQ(filled.unlockHandle, &stdPlatform_UnlockHandle);
}

TEST_F(StdFront, PlainFileServicesThroughTheRecord) {
    std::string dir = tempPath("std_startup_dir");
    mkdir(dir.c_str(), 0700);
    // The library names files with backslashes.
    std::string path = dir + "\\plain.txt";
    std::string native = dir + "/plain.txt";
    remove(native.c_str());

    tHostFile f = hs.fileOpen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(hs.fileWrite(f, "line one\n", 9), 9);
    EXPECT_EQ(hs.fileWrite(f, "x", 0), 0);
    EXPECT_EQ(hs.filePrintf(f, "n=%d\n", 42), 0);
    EXPECT_EQ(hs.fileClose(f), 0);
    EXPECT_EQ(hs.fileSize(path.c_str()), 14);
    EXPECT_EQ(hs.fileSize(native.c_str()), 14);

    f = hs.fileOpen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char line[32];
    ASSERT_EQ(hs.fileGets(f, line, sizeof line), line);
    EXPECT_STREQ(line, "line one\n");
    EXPECT_EQ(hs.fileTell(f), 9);
    EXPECT_EQ(hs.fileEOF(f), 0);
    char rest[32] = {};
    EXPECT_EQ(hs.fileRead(f, rest, sizeof rest), 5);
    EXPECT_STREQ(rest, "n=42\n");
    EXPECT_NE(hs.fileEOF(f), 0);
    EXPECT_EQ(hs.fileRead(f, rest, -3), 0);
    EXPECT_EQ(hs.fileSeek(f, -2, 2), 0);
    EXPECT_EQ(hs.fileTell(f), 12);
    EXPECT_EQ(hs.fileSeek(f, 1, 3), 1);  // no such origin: nothing moves
    EXPECT_EQ(hs.fileTell(f), 12);
    EXPECT_EQ(hs.fileSeek(f, 1, 1), 0);
    EXPECT_EQ(hs.fileTell(f), 13);
    EXPECT_EQ(hs.fileSeek(f, 0, 0), 0);
    EXPECT_EQ(hs.fileTell(f), 0);
    EXPECT_EQ(hs.fileClose(f), 0);

    f = hs.fileOpen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    wchar_t wide[16];
    EXPECT_EQ(hs.fileGetws(f, wide, 0), nullptr);
    ASSERT_EQ(hs.fileGetws(f, wide, 16), wide);
    EXPECT_EQ(std::wstring(wide), L"line one\n");
    hs.fileClose(f);

    // Missing files: no handle; the size is 0 with a message.
    std::string missing = tempPath("std_startup_no_such_file");
    EXPECT_EQ(hs.fileOpen(missing.c_str(), "rb"), nullptr);
    std_pHS = &hs;
    EXPECT_EQ(hs.fileSize(missing.c_str()), 0);
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed.back().entry, "error");
    EXPECT_TRUE(matches(printed.back().text, "stdFile\\.cpp\\([0-9]+\\): Error: Opening filename '.*std_startup_no_such_file'\\.\n"))
        << printed.back().text;
    writeFile(native, "");
    EXPECT_EQ(hs.fileSize(native.c_str()), 0);
    remove(native.c_str());
    rmdir(dir.c_str());
}

// ---- start-up and shutdown -----------------------------------------------------

TEST_F(StdFront, StartupRunsInOrderAndShutdownUndoesIt) {
    ASSERT_EQ(start(), 1);
    EXPECT_EQ(std_pHS, &hs);
    EXPECT_TRUE(assertions.empty());
    // The memory manager started and opened before the library says it is up,
    // and the library's own message is the last one, located in std.cpp.
    int memoryUp = findMessage("status", "stdMemory\\.cpp", "System initialized.");
    int memoryOpen = findMessage("status", "stdMemory\\.cpp", "stdMemory opened.");
    int stdUp = findMessage("status", "std\\.cpp", "System initialized.");
    ASSERT_GE(memoryUp, 0);
    ASSERT_GE(memoryOpen, 0);
    ASSERT_GE(stdUp, 0);
    EXPECT_LT(memoryUp, memoryOpen);
    EXPECT_EQ(stdUp, int(printed.size()) - 1);
    // Memory works through the installed block allocator, and is tracked.
    void *p = stdMemory_Malloc(100, __FILE__, __LINE__);
    ASSERT_NE(p, nullptr);
    stdMemory_Free(p);

    printed.clear();
    stop();
    EXPECT_TRUE(assertions.empty());
    int closed = findMessage("status", "stdMemory\\.cpp", "stdMemory closed.");
    int memoryDown = findMessage("status", "stdMemory\\.cpp", "System shutdown.");
    int stdDown = findMessage("status", "std\\.cpp", "System shutdown.");
    ASSERT_GE(closed, 0);
    ASSERT_GE(memoryDown, 0);
    EXPECT_LT(closed, memoryDown);
    EXPECT_EQ(stdDown, int(printed.size()) - 1);
    EXPECT_EQ(findMessage("error", "stdMemory\\.cpp", "UNFREED MEMORY ALERT!"), -1);

    // And again: the library starts afresh.
    printed.clear();
    ASSERT_EQ(start(), 1);
    EXPECT_TRUE(assertions.empty());
    EXPECT_EQ(findMessage("status", "std\\.cpp", "System initialized."), int(printed.size()) - 1);
    stop();
    EXPECT_TRUE(assertions.empty());
}

TEST_F(StdFront, StartingTwiceAndStoppingWhileStoppedAreReported) {
    ASSERT_EQ(start(), 1);
    ASSERT_TRUE(assertions.empty());
    // Start-up goes on when the handler returns.
    EXPECT_EQ(stdStartup(&hs), 1);
    ASSERT_FALSE(assertions.empty());
    EXPECT_EQ(assertions[0], "bStdStartup == 0 @ std.cpp");
    stop();

    assertions.clear();
    printed.clear();
    stdShutdown();
    ASSERT_FALSE(assertions.empty());
    EXPECT_EQ(assertions[0], "bStdStartup == 1 @ std.cpp");
    // Shutdown went on too: its message is still the last.
    EXPECT_EQ(findMessage("status", "std\\.cpp", "System shutdown."), int(printed.size()) - 1);

    // Whatever the failed calls did, a clean start and stop still work.
    assertions.clear();
    ASSERT_EQ(start(), 1);
    stop();
    EXPECT_TRUE(assertions.empty());
}

TEST_F(StdFront, StartupForgetsLoadedBundles) {
    // A bundle with one member, "A.TXT" holding "hi": header, member, directory.
    std::vector<uint8_t> bundle = {'L', 'B', '8', '3', 0, 0, 0, 14, 0, 0, 0, 1, 'h', 'i'};
    const uint8_t entry[20] = {'A', 0, 0, 0, 0, 0, 0, 0, 'T', 'X', 'T', 0, 0, 0, 0, 12, 0, 0, 0, 2};
    bundle.insert(bundle.end(), entry, entry + 20);
    std::string path = tempPath("std_startup.lb83");
    writeFile(path, std::string(bundle.begin(), bundle.end()));

    ASSERT_EQ(start(), 1);
    tLb83Bundle *loaded = std_LoadBundle(path.c_str());
    ASSERT_NE(loaded, nullptr);
    FILE *member = bundFopen("A.TXT", "rb");
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(Lb83File_IsMemberHandle(member), 1);
    bundFclose(member);
    stop();

    // Start-up forgets the tables without closing the bundle's file.
    FILE *bundleFile = loaded->file;
    ASSERT_EQ(start(), 1);
    fclose(bundleFile);
    member = bundFopen("A.TXT", "rb");  // no bundle holds it now, and no loose file is named so
    EXPECT_EQ(member, nullptr);
    if (member) bundFclose(member);
    remove(path.c_str());
}

#if defined(__i386__) || defined(__x86_64__)
uint16_t fpuControl() {
    uint16_t word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}
void setFpuControl(uint16_t word) { __asm__ volatile("fldcw %0" : : "m"(word)); }
#endif

TEST_F(StdFront, ControlWordsAreSavedAndDerivedWithoutChangingTheMode) {
#if defined(__i386__) || defined(__x86_64__)
    const uint16_t before = fpuControl();
    // A mode other than the usual one (53-bit precision, all exceptions
    // masked), so that the saved word is seen to be read.
    const uint16_t words[] = {before, 0x027F, 0x0F7F};
    for (uint16_t word : words) {
        setFpuControl(word);
        ASSERT_EQ(start(), 1);
        const uint16_t after = fpuControl();
        stop();
        setFpuControl(before);
        EXPECT_EQ(after, word) << "the mode was changed";
        EXPECT_EQ(stdMath_oldFPUControl, word);
        EXPECT_EQ(stdMath_ceilFPUControl, (word & 0xFF) | 0x0B00);
        EXPECT_EQ(stdMath_floorFPUControl, (word & 0xFF) | 0x0700);
        EXPECT_EQ(stdMath_lowFPUControl, (word & 0xFF) | 0x0C00);
    }
#else
    ASSERT_EQ(start(), 1);
    stop();
    EXPECT_EQ(stdMath_oldFPUControl, 0x037F);
    EXPECT_EQ(stdMath_ceilFPUControl, 0x0B7F);
    EXPECT_EQ(stdMath_floorFPUControl, 0x077F);
    EXPECT_EQ(stdMath_lowFPUControl, 0x0C7F);
#endif
}

// ---- messages ----------------------------------------------------------------

TEST_F(StdFront, LocatedMessagesAndTheReturningAssertion) {
    stdPrintf(captureError, "C:\\VOK\\STD\\std.c", 179, "loaded %s\n", "foo");
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].text, "std.c(179): loaded foo\n");

    testing::internal::CaptureStdout();
    stdAssert("pData", "C:\\VOK\\STD\\std.c", 42);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[ASSERT] C:\\VOK\\STD\\std.c(42): pData\n");
}

// ---- debug allocations -------------------------------------------------------

int32_t sizeWord(void *block) {
    int32_t size;
    memcpy(&size, static_cast<uint8_t *>(block) - 4, 4);
    return size;
}
void setSizeWord(void *block, int32_t size) { memcpy(static_cast<uint8_t *>(block) - 4, &size, 4); }

TEST_F(StdFront, DebugBlocksCarryTheirSizeAndFills) {
    std_pHS = &hs;
    auto *block = static_cast<uint8_t *>(stdDebugMalloc(10));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(uintptr_t(block) % 16, 0u);
    EXPECT_EQ(sizeWord(block), 10);
    for (int i = 0; i < 10; i++) ASSERT_EQ(block[i], 0xDD);
    for (int i = 0; i < 10; i++) block[i] = uint8_t(i);

    // Growing keeps the contents and fills the new bytes.
    block = static_cast<uint8_t *>(stdDebugRealloc(block, 100));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(sizeWord(block), 100);
    for (int i = 0; i < 10; i++) ASSERT_EQ(block[i], i);
    for (int i = 10; i < 100; i++) ASSERT_EQ(block[i], 0xDD) << i;
    // Shrinking keeps what is left.
    block = static_cast<uint8_t *>(stdDebugRealloc(block, 4));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(sizeWord(block), 4);
    for (int i = 0; i < 4; i++) ASSERT_EQ(block[i], i);
    stdDebugFree(block);

    // A null block: realloc allocates, free does nothing.
    void *fresh = stdDebugRealloc(nullptr, 3);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(sizeWord(fresh), 3);
    stdDebugFree(fresh);
    stdDebugFree(nullptr);

    void *empty = stdDebugMalloc(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(sizeWord(empty), 0);
    stdDebugFree(empty);

    // The largest size a free accepts is handed out.
    void *large = stdDebugMalloc(4096 * 1024 - 1);
    ASSERT_NE(large, nullptr);
    stdDebugFree(large);
    EXPECT_TRUE(assertions.empty());
}

TEST_F(StdFront, DebugSizesOutsideTheLimitAreReported) {
    std_pHS = &hs;
    const std::string limit = "size >= 0 && size < 4096L * 1024L @ std.cpp";
    // Damaged size words: reported, and the block is still freed (the leak
    // checker of the sanitizer build sees it otherwise).
    const int32_t damaged[] = {4194304, INT32_MAX, -1, INT32_MIN};
    for (int32_t word : damaged) {
        assertions.clear();
        void *block = stdDebugMalloc(32);
        ASSERT_NE(block, nullptr);
        setSizeWord(block, word);
        stdDebugFree(block);
        ASSERT_EQ(assertions.size(), 1u) << word;
        EXPECT_EQ(assertions[0], limit);
    }
    // A damaged block is not resized: null, and the block stays as it is.
    assertions.clear();
    void *block = stdDebugMalloc(8);
    ASSERT_NE(block, nullptr);
    setSizeWord(block, -5);
    EXPECT_EQ(stdDebugRealloc(block, 16), nullptr);
    ASSERT_EQ(assertions.size(), 1u);
    EXPECT_EQ(assertions[0], limit);
    setSizeWord(block, 8);
    // Sizes a free would refuse are never handed out.
    assertions.clear();
    EXPECT_EQ(stdDebugRealloc(block, 4096 * 1024), nullptr);
    EXPECT_EQ(sizeWord(block), 8);
    stdDebugFree(block);
    EXPECT_EQ(stdDebugMalloc(4096 * 1024), nullptr);
    EXPECT_EQ(stdDebugMalloc(SIZE_MAX), nullptr);
    ASSERT_EQ(assertions.size(), 3u);
    for (const std::string &a : assertions) EXPECT_EQ(a, limit);
}

// ---- utilities -----------------------------------------------------------------

uint32_t timerNow;
int timerCalls;
int32_t steppingTimer() {
    timerCalls++;
    return int32_t(timerNow++);
}

TEST_F(StdFront, DelayWaitsForTheRoundedNumberOfTicks) {
    struct DelayCase {
        float ticksPerSecond;
        float seconds;
        uint32_t start;
        int calls;  // the first reading and one per tick waited (at least one)
    };
    const DelayCase cases[] = {
        {1000.0f, 0.25f, 0, 1 + 250},
        {10.0f, 0.25f, 0, 1 + 3},  // 2.5 ticks round to 3
        {10.0f, 0.2f, 0, 1 + 2},
        {1000.0f, 0.0f, 0, 2},
        {1000.0f, -1.0f, 0, 2},
        {1000.0f, NAN, 0, 2},
        {0.0f, 5.0f, 0, 2},
        {1000.0f, 0.01f, 0x7FFFFFFAu, 1 + 10},  // the timer passes 2^31 on the way
        {1000.0f, 0.01f, 0xFFFFFFFAu, 1 + 10},  // and wraps
    };
    std_pHS = &hs;
    hs.getTimerTick = steppingTimer;
    for (const DelayCase &c : cases) {
        hs.ticksPerSecond = c.ticksPerSecond;
        timerNow = c.start;
        timerCalls = 0;
        stdDelay(c.seconds);
        EXPECT_EQ(timerCalls, c.calls) << c.ticksPerSecond << " " << c.seconds;
    }
    // No timer: nothing to wait on.
    hs.getTimerTick = nullptr;
    stdDelay(10.0f);
    // The platform timer on the virtual clock: the clock moves by the delay.
    hs.getTimerTick = stdPlatform_GetTimeMsec;
    hs.ticksPerSecond = 1000.0f;
    portClock_UseVirtual(5000);
    stdDelay(0.25f);
    EXPECT_EQ(stdPlatform_GetTimeMsec(), 5250);
}

TEST_F(StdFront, ReadLineSkipsBlankAndCommentLines) {
    struct LineCase {
        const char *content;
        int size;
        std::vector<std::string> lines;
    };
    const LineCase cases[] = {
        {"  # comment\n\nload foo\n", 64, {"LOAD FOO"}},
        {"\t#x\n \t\nMixed Case 1  \r\n# end", 64, {"MIXED CASE 1  "}},
        {"  indented\nlast", 64, {"  INDENTED", "LAST"}},
        {"#only\n\n\r\n   ", 64, {}},
        {"", 64, {}},
        {"abcdefghij\n", 8, {"ABCDEFG", "HIJ"}},  // a long line comes in pieces
        {"a\n", 1, {}},                            // no room for a character
    };
    std_pHS = &hs;
    std::string path = tempPath("std_startup_lines.txt");
    for (const LineCase &c : cases) {
        writeFile(path, c.content);
        tHostFile f = hs.fileOpen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::vector<std::string> got;
        char buffer[64];
        while (stdReadLine(f, buffer, c.size)) got.push_back(buffer);
        hs.fileClose(f);
        EXPECT_EQ(got, c.lines) << c.content;
    }
    remove(path.c_str());
}

TEST_F(StdFront, ReturnStringsFileNamesAndBitPositions) {
    const tStdReturnString table[] = {{0, "OK"}, {-5, "No device"}, {7, "Busy"}, {7, "Later"}};
    EXPECT_STREQ(stdGetReturnString(0, table, 4), "OK");
    EXPECT_STREQ(stdGetReturnString(-5, table, 4), "No device");
    EXPECT_STREQ(stdGetReturnString(7, table, 4), "Busy");  // the first pair wins
    EXPECT_STREQ(stdGetReturnString(3, table, 4), "Unknown Error");
    EXPECT_STREQ(stdGetReturnString(7, table, 2), "Unknown Error");  // only `count` pairs are read
    EXPECT_STREQ(stdGetReturnString(0, nullptr, 0), "Unknown Error");

    struct NameCase {
        const char *path, *name;
    };
    const NameCase names[] = {
        {"C:\\GAME\\ART\\TITLE.BMP", "TITLE.BMP"}, {"TITLE.BMP", "TITLE.BMP"},
        {"ART\\", ""},                             {"", ""},
        {"art/title.bmp", "title.bmp"},
    };
    for (const NameCase &c : names) EXPECT_STREQ(stdFileFromPath(c.path), c.name) << c.path;
    char path[] = "A\\B";
    EXPECT_EQ(stdFileFromPath(path), path + 2);

    struct BitCase {
        int32_t value;
        int position;
    };
    const BitCase bits[] = {{0, 0},  {1, 0},  {2, 1},  {3, 1},          {8, 3},  {15, 3},
                            {16, 4}, {17, 4}, {-1, 0}, {INT32_MIN, 0}, {INT32_MAX, 30}, {0x40000000, 30}};
    for (const BitCase &c : bits) EXPECT_EQ(stdCalcBitPos(c.value), c.position) << c.value;
}

TEST_F(StdFront, RawReadsAndSingleBytesGoThroughTheRecord) {
    std_pHS = &hs;
    std::string path = tempPath("std_startup_raw.bin");
    writeFile(path, "hello world");
    char buffer[32];
    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(stdReadRaw(path.c_str(), buffer, 5), 1);
    EXPECT_EQ(std::string(buffer, 6), "hello#");
    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(stdReadRaw(path.c_str(), buffer, sizeof buffer), 1);  // up to the end
    EXPECT_EQ(std::string(buffer, 12), "hello world#");
    EXPECT_TRUE(printed.empty());

    std::string missing = tempPath("std_startup_missing.bin");
    EXPECT_EQ(stdReadRaw(missing.c_str(), buffer, 5), 0);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].entry, "error");
    EXPECT_TRUE(matches(printed[0].text, "std\\.cpp\\([0-9]+\\): Error: Opening filename '.*std_startup_missing\\.bin'\\.\n"))
        << printed[0].text;

    tHostFile f = hs.fileOpen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(stdFPutc('A', f), 'A');
    EXPECT_EQ(stdFPutc(0x1FF, f), 0xFF);  // the low byte
    EXPECT_EQ(stdFPutc(0, f), 0);
    hs.fileClose(f);
    f = hs.fileOpen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(stdFGetc(f), 'A');
    EXPECT_EQ(stdFGetc(f), 0xFF);
    EXPECT_EQ(stdFGetc(f), 0);
    EXPECT_EQ(stdFGetc(f), -1);
    hs.fileClose(f);
    remove(path.c_str());
}

}  // namespace
