// Platform services of the std library: debug output, the fatal assertion
// handler, the timer, memory handles, the date and time text, stdMemcpy,
// the installed host entries, and the located messages of stdPrintf.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "captured_errors.h"
#include "port/clock.h"
#include "port/debug.h"
#include "port/port.h"
#include "std/General/std.h"
#include "std/General/stdMemory.h"
#include "std/System/stdPlatform.h"

namespace {

std::vector<std::string> assertions;
void recordAssert(const char *expression, const char *, int) { assertions.push_back(expression); }

std::string readFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Platform : testing::Test {
    void SetUp() override {
        port_Init(true);
        std_pHS = nullptr;
        assertions.clear();
        kwtest::capturedErrors().clear();
    }
    void TearDown() override {
        std_pHS = nullptr;
        portDebug_SetLogFile(nullptr);
    }
};

TEST_F(Platform, StartupNeedsNothing) { EXPECT_EQ(stdPlatform_Startup(), 1); }

TEST_F(Platform, PrintfGoesToTheDebugChannelAndIsCut) {
    std::string log = testing::TempDir() + "std_platform_printf.log";
    remove(log.c_str());
    ASSERT_TRUE(portDebug_SetLogFile(log.c_str()));
    EXPECT_EQ(stdPlatform_Printf("frame %d of %s\n", 3, "movie"), 1);
    std::string longText(3000, 'x');
    EXPECT_EQ(stdPlatform_Printf("%s", longText.c_str()), 1);
    portDebug_SetLogFile(nullptr);
    EXPECT_EQ(readFile(log), "frame 3 of movie\n" + std::string(1023, 'x'));
    EXPECT_EQ(std::string(std_genBuffer), std::string(1023, 'x'));
    remove(log.c_str());
}

TEST_F(Platform, InitServicesInstallsTheLibrarysEntries) {
    tHostServices hs;
    memset(&hs, 0xAB, sizeof hs);
    tHostFile (*const fileOpenBefore)(const char *, const char *) = hs.fileOpen;
    stdPlatform_InitServices(&hs);
    EXPECT_EQ(hs.ticksPerSecond, 1000.0f);
    EXPECT_EQ(hs.statusPrint, &stdPlatform_Printf);
    EXPECT_EQ(hs.messagePrint, &stdPlatform_Printf);
    EXPECT_EQ(hs.warningPrint, &stdPlatform_Printf);
    EXPECT_EQ(hs.errorPrint, &stdPlatform_Printf);
    EXPECT_EQ(hs.debugPrint, nullptr);
    EXPECT_EQ(hs.assertFail, &stdPlatform_Assert);
    EXPECT_EQ(hs.atExit, nullptr);
    EXPECT_EQ(hs.malloc, &stdMemory_BlockAlloc);
    EXPECT_EQ(hs.free, &stdMemory_BlockFree);
    EXPECT_EQ(hs.realloc, &stdMemory_BlockRealloc);
    EXPECT_EQ(hs.getTimerTick, &stdPlatform_GetTimeMsec);
    EXPECT_EQ(hs.allocHandle, &stdPlatform_AllocHandle);
    EXPECT_EQ(hs.freeHandle, &stdPlatform_FreeHandle);
    EXPECT_EQ(hs.reallocHandle, &stdPlatform_ReallocHandle);
    EXPECT_EQ(hs.lockHandle, &stdPlatform_LockHandle);
    EXPECT_EQ(hs.unlockHandle, &stdPlatform_UnlockHandle);
    // The file entries are the file services' to fill.
    EXPECT_EQ(hs.fileOpen, fileOpenBefore);
}

TEST_F(Platform, ServicesBeforeStartupAreThePlatformsOwn) {
    tHostServices *own = stdplatform_Services();
    EXPECT_EQ(own->errorPrint, &stdPlatform_Printf);
    EXPECT_EQ(own->malloc, &stdMemory_BlockAlloc);
    tHostServices hs{};
    std_pHS = &hs;
    EXPECT_EQ(stdplatform_Services(), &hs);
}

TEST_F(Platform, TimerIsThePortClock) {
    portClock_UseVirtual(1234);
    EXPECT_EQ(stdPlatform_GetTimeMsec(), 1234);
    portClock_Advance(40);
    EXPECT_EQ(stdPlatform_GetTimeMsec(), 1274);
    portClock_UseReal();
    int32_t a = stdPlatform_GetTimeMsec();
    EXPECT_GE(stdPlatform_GetTimeMsec(), a);
}

TEST_F(Platform, HandlesArePlainBlocks) {
    tHostMemory h = stdPlatform_AllocHandle(100);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(stdPlatform_LockHandle(h), h);
    memset(stdPlatform_LockHandle(h), 7, 100);
    stdPlatform_UnlockHandle(h);
    EXPECT_EQ(static_cast<uint8_t *>(stdPlatform_LockHandle(h))[99], 7);  // still usable
    h = stdPlatform_ReallocHandle(h, 100000);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(static_cast<uint8_t *>(h)[0], 7);
    EXPECT_EQ(static_cast<uint8_t *>(h)[99], 7);
    stdPlatform_FreeHandle(h);
}

struct DateCase {
    int year, month, day, hour, minute;
    int size;
    const char *text;
};

TEST_F(Platform, DateTimeText) {
    const DateCase cases[] = {
        {1998, 7, 3, 14, 5, 64, "7/3/1998 2:05pm"},
        {1998, 7, 3, 14, 5, 5, "7/3/"},
        {1998, 7, 3, 14, 5, 16, "7/3/1998 2:05pm"},  // exactly the text and its terminator
        {1998, 7, 3, 14, 5, 15, "7/3/1998 2:05p"},
        {1998, 7, 3, 14, 5, 1, ""},
        {2023, 12, 31, 23, 59, 64, "12/31/2023 11:59pm"},
        {2001, 1, 9, 9, 3, 64, "1/9/2001 9:03am"},
        {2001, 1, 9, 12, 0, 64, "1/9/2001 12:00pm"},  // noon
        {2001, 1, 9, 0, 7, 64, "1/9/2001 12:07am"},   // after midnight
        {2001, 1, 9, 13, 0, 64, "1/9/2001 1:00pm"},
    };
    for (const DateCase &c : cases) {
        struct tm when = {};
        when.tm_year = c.year - 1900;
        when.tm_mon = c.month - 1;
        when.tm_mday = c.day;
        when.tm_hour = c.hour;
        when.tm_min = c.minute;
        char buffer[80];
        memset(buffer, '#', sizeof buffer);
        stdplatform_FormatDateTime(&when, buffer, c.size);
        EXPECT_STREQ(buffer, c.text) << c.hour << ":" << c.minute << " size " << c.size;
        for (int i = c.size; i < int(sizeof buffer); i++) ASSERT_EQ(buffer[i], '#');
    }
    char untouched[4] = {'#', '#', '#', '#'};
    struct tm when = {};
    stdplatform_FormatDateTime(&when, untouched, 0);
    EXPECT_EQ(untouched[0], '#');
}

TEST_F(Platform, DateTimeNow) {
    char buffer[64];
    stdPlatform_GetDateTime(buffer, sizeof buffer);
    EXPECT_TRUE(testing::internal::RE::FullMatch(
        buffer, testing::internal::RE("[0-9]+/[0-9]+/[0-9][0-9][0-9][0-9] [0-9]+:[0-9][0-9](am|pm)")))
        << buffer;
}

TEST_F(Platform, DateTimeWithoutBufferIsReported) {
    tHostServices hs{};
    hs.assertFail = recordAssert;
    std_pHS = &hs;
    stdPlatform_GetDateTime(nullptr, 10);
    ASSERT_EQ(assertions.size(), 1u);
    EXPECT_EQ(assertions[0], "pResult != ((void *)0)");
}

TEST_F(Platform, MemcpyCopiesEveryByteOnceWithAlignedMoves) {
    alignas(16) uint8_t source[96], dest[96];
    for (int offset = 0; offset < 16; offset++) {
        for (int length = -2; length <= 64; length++) {
            for (int i = 0; i < 96; i++) {
                source[i] = uint8_t(i * 7 + 1);
                dest[i] = 0xEE;
            }
            int moves[4] = {0, 0, 0, 0};
            stdplatform_Memcpy(dest + offset, source + 3, length, moves);
            for (int i = 0; i < 96; i++) {
                bool inside = i >= offset && i < offset + length;
                ASSERT_EQ(dest[i], inside ? source[3 + i - offset] : 0xEE)
                    << "offset " << offset << " length " << length << " byte " << i;
            }
            int copied = moves[0] + 2 * moves[1] + 4 * moves[2] + 8 * moves[3];
            EXPECT_EQ(copied, length > 0 ? length : 0);
            EXPECT_LE(moves[0], 2);
            EXPECT_LE(moves[1], 2);
            EXPECT_LE(moves[2], 2);
        }
    }
    // Seven bytes to 1 past an 8-byte boundary: one move of each small width.
    int moves[4] = {0, 0, 0, 0};
    stdplatform_Memcpy(dest + 1, source, 7, moves);
    EXPECT_EQ(moves[0], 1);
    EXPECT_EQ(moves[1], 1);
    EXPECT_EQ(moves[2], 1);
    EXPECT_EQ(moves[3], 0);
    // The public routine is the same copy.
    memset(dest, 0, sizeof dest);
    stdMemcpy(dest + 5, source, 50);
    EXPECT_EQ(memcmp(dest + 5, source, 50), 0);
    EXPECT_EQ(dest[4], 0);
    EXPECT_EQ(dest[55], 0);
    stdMemcpy(dest, source, 0);
    stdMemcpy(dest, source, -4);
    EXPECT_EQ(dest[0], 0);
}

TEST_F(Platform, StdPrintfPutsTheBareFileNameAndLineInFront) {
    struct PrintCase {
        const char *file;
        int line;
        const char *text;
    };
    const PrintCase cases[] = {
        {"C:\\SRC\\STD\\stdMemory.c", 179, "stdMemory.c(179): loaded 3 of 4\n"},
        {"/work/std/General/stdMemory.cpp", 179, "stdMemory.cpp(179): loaded 3 of 4\n"},
        {"std.cpp", 1, "std.cpp(1): loaded 3 of 4\n"},
    };
    for (const PrintCase &c : cases) {
        kwtest::capturedErrors().clear();
        EXPECT_EQ(stdPrintf(kwtest::captureError, c.file, c.line, "loaded %d of %d\n", 3, 4), 0);
        EXPECT_EQ(kwtest::lastError(), c.text);
    }
    // Printed verbatim: a '%' in the composed text stays.
    stdPrintf(kwtest::captureError, "a.c", 2, "%s", "100%s done");
    EXPECT_EQ(kwtest::lastError(), "a.c(2): 100%s done");
    // Cut to the 1024-byte buffer.
    std::string longText(2000, 'y');
    stdPrintf(kwtest::captureError, "a.c", 2, "%s", longText.c_str());
    EXPECT_EQ(kwtest::lastError().size(), 1023u);
    // No entry, nothing printed.
    int before = kwtest::errorCount();
    EXPECT_EQ(stdPrintf(nullptr, "a.c", 2, "x"), 0);
    EXPECT_EQ(kwtest::errorCount(), before);
}

// The fatal handler reports through errorPrint and the message box, then
// ends the process with status 1.
TEST(PlatformDeath, AssertReportsAndEnds) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            port_Init(true);
            std_pHS = nullptr;
            stdPlatform_Assert("frame != 0", "C:\\SRC\\KWINT\\vokkwint.c", 42);
        },
        testing::ExitedWithCode(1),
        "ASSERT: vokkwint\\.c\\(42\\):  frame != 0\n(.|\n)*Assert Handler: vokkwint\\.c\\(42\\):  frame != 0");
}

int assertAgain(const char *, ...) {
    stdPlatform_Assert("second", "b.c", 2);
    return 0;
}

TEST(PlatformDeath, AssertDuringAnAssertEndsAtOnce) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            port_Init(true);
            static tHostServices hs{};
            hs.errorPrint = assertAgain;
            std_pHS = &hs;
            fprintf(stderr, "start\n");
            stdPlatform_Assert("first", "a.c", 1);
        },
        testing::ExitedWithCode(1), "^start\n$");
}

}  // namespace
