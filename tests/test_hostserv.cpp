/*
 * Checks the table of host callbacks that HostServicesInitialize fills, then the default functions
 * behind it, which are called directly. Printing is judged by captured standard output together
 * with the returned count, files by round trips through temporary files under /tmp, and the timer
 * by a clock the test moves by hand. That clock is shared by the process, so the timer test
 * switches back to the real one at its end.
 */
#include "player/hostserv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "port/clock.h"

namespace {

TEST(HostServices, InitializeCopiesEveryDefault) {
    // Zeroed first, so an entry the call left unset would compare as null and fail.
    tHostServices hs{};
    HostServicesInitialize(&hs);
    EXPECT_EQ(hs.ticksPerSecond, 1000.0f);
    EXPECT_EQ(hs.statusPrint, &defaultStatusPrint);
    EXPECT_EQ(hs.messagePrint, &defaultMessagePrint);
    EXPECT_EQ(hs.warningPrint, &defaultWarningPrint);
    EXPECT_EQ(hs.errorPrint, &defaultErrorPrint);
    EXPECT_EQ(hs.debugPrint, &defaultDebugPrint);
    EXPECT_EQ(hs.assertFail, &defaultAssert);
    EXPECT_EQ(hs.atExit, &defaultAtExit);
    EXPECT_EQ(hs.malloc, &defaultMalloc);
    EXPECT_EQ(hs.free, &defaultFree);
    EXPECT_EQ(hs.realloc, &defaultRealloc);
    EXPECT_EQ(hs.getTimerTick, &defaultGetTimerTick);
    EXPECT_EQ(hs.fileOpen, &defaultFileOpen);
    EXPECT_EQ(hs.fileClose, &defaultFileClose);
    EXPECT_EQ(hs.fileRead, &defaultFileRead);
    EXPECT_EQ(hs.fileGets, &defaultFileGets);
    EXPECT_EQ(hs.fileWrite, &defaultFileWrite);
    EXPECT_EQ(hs.fileEOF, &defaultFileEOF);
    EXPECT_EQ(hs.fileTell, &defaultFileTell);
    EXPECT_EQ(hs.fileSeek, &defaultFileSeek);
    EXPECT_EQ(hs.fileSize, &defaultFileSize);
    EXPECT_EQ(hs.filePrintf, &defaultFilePrintf);
    EXPECT_EQ(hs.fileGetws, &defaultFileGetws);
    EXPECT_EQ(hs.allocHandle, &defaultAllocHandle);
    EXPECT_EQ(hs.freeHandle, &defaultFreeHandle);
    EXPECT_EQ(hs.reallocHandle, &defaultReallocHandle);
    EXPECT_EQ(hs.lockHandle, &defaultLockHandle);
    EXPECT_EQ(hs.unlockHandle, &defaultUnlockHandle);
    // Every entry, debugPrint and atExit included, can be called.
    EXPECT_EQ(hs.debugPrint("%d", 42), 2);
}

// The returned count covers the formatted text without the prefix: "bad thing\n" is 10 characters,
// though 17 reach standard output. A status text gets no prefix, so its "s" follows the warning's
// "w" directly.
TEST(HostServices, PrintPrefixesAndResult) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(defaultErrorPrint("bad %s\n", "thing"), 10);
    EXPECT_EQ(defaultWarningPrint("w"), 1);
    EXPECT_EQ(defaultStatusPrint("s"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: bad thing\nWARNING: ws");
}

TEST(HostServices, LongTextIsCutToTheBuffer) {
    std::string longText(5000, 'x');
    testing::internal::CaptureStdout();
    int n = defaultMessagePrint("%s", longText.c_str());
    std::string out = testing::internal::GetCapturedStdout();
    // The count is of the characters printed, not the 5000 that the full text needs.
    EXPECT_EQ(n, 1023);
    EXPECT_EQ(out, std::string(1023, 'x'));
}

TEST(HostServices, FileSizeOfMissingEmptyAndFilledFiles) {
    // A missing file answers 0, just as an empty one does, so the size alone can't tell them
    // apart.
    EXPECT_EQ(defaultFileSize("/nonexistent/kwint/file"), 0);
    char path[] = "/tmp/kwint-hostserv-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(defaultFileSize(path), 0);
    tHostFile f = defaultFileOpen(path, "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(defaultFileWrite(f, "hello", 5), 5);
    EXPECT_EQ(defaultFileTell(f), 5);
    defaultFileClose(f);
    EXPECT_EQ(defaultFileSize(path), 5);

    f = defaultFileOpen(path, "rb");
    char buf[8] = {};
    // Offset 1 from the start skips the 'h'. The read asks for 8 bytes, gets the 4 that remain and
    // so meets the end of the file; the zeroed buffer ends the text for the compare.
    EXPECT_EQ(defaultFileSeek(f, 1, 0), 0);
    EXPECT_EQ(defaultFileRead(f, buf, 8), 4);
    EXPECT_STREQ(buf, "ello");
    EXPECT_NE(defaultFileEOF(f), 0);
    defaultFileClose(f);
    unlink(path);
}

// The timer counts elapsed milliseconds, also while the program waits: it
// follows the port clock (here the virtual one, moved by hand).
TEST(HostServices, TimerTicksAreElapsedMilliseconds) {
    portClock_UseVirtual(5000);
    int32_t start = defaultGetTimerTick();
    for (uint32_t step : {0u, 1u, 250u, 1000u, 60000u}) {
        SCOPED_TRACE(step);
        int32_t before = defaultGetTimerTick();
        portClock_Advance(step);
        EXPECT_EQ(defaultGetTimerTick() - before, int32_t(step));
    }
    portClock_Sleep(40);  // time asleep counts too
    // The steps add up to 0 + 1 + 250 + 1000 + 60000 = 61251 ms; the sleep adds 40.
    EXPECT_EQ(defaultGetTimerTick() - start, 61251 + 40);
    portClock_UseReal();
}

// Sizes up to 2 GiB - 1 fit the 32-bit result; a larger file is reported
// and answers -1 instead of a size cut to 32 bits.
TEST(HostServices, FileSizeBeyondThe32BitResult) {
    char path[] = "/tmp/kwint-hostserv-big-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The last size that fits is 2147483647; one byte more would turn negative as an int32_t. The
    // 4 GiB + 5 case matters most: cut to 32 bits it would read as a believable 5.
    struct Case {
        int64_t size;
        int32_t result;
    } cases[] = {
        {0, 0},
        {5, 5},
        {INT64_C(0x7FFFFFFF), INT32_C(0x7FFFFFFF)},
        {INT64_C(0x80000000), -1},
        {INT64_C(3) << 30, -1},
        {(INT64_C(4) << 30) + 5, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        ASSERT_EQ(ftruncate(fd, off_t(c.size)), 0);  // sparse: no disk space used
        testing::internal::CaptureStdout();
        EXPECT_EQ(defaultFileSize(path), c.result);
        std::string out = testing::internal::GetCapturedStdout();
        if (c.result >= 0) {
            EXPECT_EQ(out, "");
        } else {
            EXPECT_EQ(out, "ERROR: defaultFileSize: " + std::string(path) + " holds " + std::to_string(c.size) +
                               " bytes, more than a 32-bit file size can give\n");
        }
    }
    close(fd);
    unlink(path);
}

TEST(HostServices, HandlesArePlainBlocks) {
    tHostMemory h = defaultAllocHandle(16);
    ASSERT_NE(h, nullptr);
    // The handle is the block's own address: locking returns it unchanged, and what was written
    // stays readable through it after the unlock.
    EXPECT_EQ(defaultLockHandle(h), h);
    static_cast<char *>(defaultLockHandle(h))[0] = 'k';
    defaultUnlockHandle(h);
    EXPECT_EQ(static_cast<char *>(h)[0], 'k');
    h = defaultReallocHandle(h, 4096);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(static_cast<char *>(h)[0], 'k');
    defaultFreeHandle(h);
    EXPECT_EQ(defaultFileGetws(nullptr, nullptr, 0), nullptr);
}

// The statement runs in a child process, so redirecting descriptor 1 leaves the test program's own
// output alone.
TEST(HostServicesDeathTest, AssertPrintsAndExitsWithOne) {
    // The text goes to standard output without a line end; the death test
    // sends it to stderr so that the matcher sees it.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            defaultAssert("x && y", "vokkwint", 788);
        },
        testing::ExitedWithCode(1), "^ASSERT! \\(vokkwint:788\\) x && y$");
}

}  // namespace
