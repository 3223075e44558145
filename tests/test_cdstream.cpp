// The file streamer: sector reads, in-place blocks, wrapped tails, restarts,
// whole-in-memory mode, errors, the end of the data, and a producer thread
// racing a consumer.
#include "kwint/cdstream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "kwint/vokhost.h"
#include "port/clock.h"
#include "port/thread.h"
#include "tests/captured_errors.h"

namespace {

namespace fs = std::filesystem;

// Messages reach the consumer's thread only.
using kwtest::captureError;

void *failingMalloc(size_t) { return nullptr; }

// A byte that differs from its neighbours and from the same byte a sector or
// a ring further on, so misplaced data shows.
uint8_t patternByte(uint32_t i, uint32_t seed) {
    uint32_t x = i * 2654435761u + seed * 40503u;
    return uint8_t((x >> 24) ^ (i >> 11) ^ (i >> 3));
}

std::vector<uint8_t> makeBytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; i++) v[i] = patternByte(uint32_t(i), seed);
    return v;
}

std::string writeFile(const std::string &name, const std::vector<uint8_t> &bytes) {
    std::string path = testing::TempDir() + "cdstream_" + name;
    FILE *f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    return path;
}

bool isAddress(const uint8_t *p) {
    return p != VOKFLE_NEW_STREAM && p != VOKFLE_NOT_READY && p != VOKFLE_TOO_LARGE;
}

// Calls the producer step until it stops adding data (it only sleeps then,
// and sleeping is free on the virtual clock).
void fillRing(int32_t chunk, int calls = 4096) {
    for (int i = 0; i < calls; i++) vokfle_streamer_acquire(chunk);
}

int handlerCalls[2];
std::string handlerName;
std::string handlerCreates;  // file the open handler creates before asking to retry
int handlerGiveUpAfter = 0;
int recordingHandler(int code, const char *name) {
    handlerCalls[code == 1]++;
    if (code == 1) {
        handlerName = name ? name : "(null)";
        if (!handlerCreates.empty()) {
            writeFile(handlerCreates, makeBytes(4096, 9));
            handlerCreates.clear();
            return 0;
        }
        return handlerCalls[1] >= handlerGiveUpAfter ? 1 : 0;
    }
    return 0;
}

class Streamer : public testing::Test {
  protected:
    void SetUp() override {
        HostServicesInitialize(&hs);
        hs.errorPrint = captureError;
        pVokKwintHS = &hs;
        kwtest::capturedErrors().clear();
        kwtest::capturedErrors().clear();
        handlerCalls[0] = handlerCalls[1] = 0;
        handlerName.clear();
        handlerCreates.clear();
        handlerGiveUpAfter = 0;
        portClock_UseVirtual(0);
    }
    void TearDown() override {
        // Drop whatever the test left behind: a handler, a start request.
        vokfle_streamer_set_error_handler(nullptr);
        vokfle_streamer_startcheck();
        vokfle_streamer_reset();
        while (vokfle_streamer_get_pointer()) vokfle_streamer_terminate();
        vokfle_streamer_terminate();  // a terminate too many is harmless
        portClock_UseReal();
        pVokKwintHS = nullptr;
    }
    // A streamer with a fresh ring, started on `path` at `offset` and read once.
    uint8_t *open(int32_t ring, int32_t maxBlock, const std::string &path, int32_t offset,
                  int32_t firstChunk = 0x20000) {
        EXPECT_EQ(vokfle_streamer_initialize(ring, maxBlock), 0);
        vokfle_streamer_reset();
        EXPECT_EQ(vokfle_streamer_start(path.c_str(), offset), offset);
        vokfle_streamer_acquire(firstChunk);
        return vokfle_streamer_get_pointer();
    }
    tHostServices hs;
};

TEST_F(Streamer, StartInsideTheFileReadsFromItsSectorAndSkipsTheRest) {
    struct Case {
        int32_t offset;
        int32_t skip;  // bytes into the first sector
    } cases[] = {{0x100008, 8}, {5, 5}, {0, 0}, {4096, 0}, {2047, 2047}};
    auto bytes = makeBytes(0x100000 + 0x30000, 1);
    std::string path = writeFile("start", bytes);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        uint8_t *buffer = open(0x40000, 0x10000, path, c.offset);
        int32_t sector = c.offset - c.skip;
        // The ring holds the file from the start of the sector.
        EXPECT_EQ(memcmp(buffer, bytes.data() + sector, 0x10000), 0);
        EXPECT_EQ(vokfle_streamer_check(), 1);
        EXPECT_EQ(vokfle_streamer_dispense(8), VOKFLE_NEW_STREAM);
        EXPECT_EQ(vokfle_streamer_check(), 0);
        EXPECT_EQ(vokfle_streamer_query(c.skip + 8), 1);
        uint8_t *p = vokfle_streamer_dispense(8);
        EXPECT_EQ(p, buffer + c.skip);
        // The next block follows the 8 bytes: the skip was released with them.
        uint8_t *q = vokfle_streamer_dispense(4);
        EXPECT_EQ(q, buffer + c.skip + 8);
        EXPECT_EQ(memcmp(q, bytes.data() + c.offset + 8, 4), 0);
        vokfle_streamer_terminate();
    }
}

TEST_F(Streamer, BlockAcrossTheRingEndIsContiguous) {
    const int32_t ring = 16384, maxBlock = 6000;
    auto bytes = makeBytes(200000, 2);
    std::string path = writeFile("wrap", bytes);
    uint8_t *buffer = open(ring, maxBlock, path, 0);
    ASSERT_EQ(vokfle_streamer_dispense(0), VOKFLE_NEW_STREAM);
    // Walk forward to 1000 bytes before the ring's end.
    size_t pos = 0;
    while (pos + 5000 <= size_t(ring) - 1000) {
        fillRing(0x6000, 8);
        uint8_t *p = vokfle_streamer_dispense(5000);
        ASSERT_TRUE(isAddress(p));
        pos += 5000;
    }
    size_t rest = size_t(ring) - 1000 - pos;
    fillRing(0x6000, 8);
    ASSERT_TRUE(isAddress(vokfle_streamer_dispense(int32_t(rest))));
    pos += rest;
    // The producer can wrap only once the block before is released.
    uint8_t *p = nullptr;
    for (int i = 0; i < 16 && !isAddress(p); i++) {
        fillRing(0x6000, 8);
        p = vokfle_streamer_dispense(5000);
    }
    ASSERT_TRUE(isAddress(p));
    EXPECT_EQ(p, buffer + ring - 1000);
    EXPECT_EQ(memcmp(p, bytes.data() + pos, 5000), 0);
    // Its first 1000 bytes are in the ring, the rest was copied after ringEnd.
    EXPECT_EQ(memcmp(buffer + ring, buffer, 4000), 0);
    // The next block starts at the wrapped position inside the ring.
    fillRing(0x6000, 8);
    uint8_t *q = vokfle_streamer_dispense(100);
    EXPECT_EQ(q, buffer + 4000);
    EXPECT_EQ(memcmp(q, bytes.data() + pos + 5000, 100), 0);
}

TEST_F(Streamer, ProducerStopsOneSectorShortOfReadPosition) {
    const int32_t ring = 32768;
    auto bytes = makeBytes(100000, 3);
    std::string path = writeFile("short", bytes);
    uint8_t *buffer = open(ring, 8192, path, 0, 0x6000);
    fillRing(0x6000);
    // readPos is at the buffer's start: the ring stops 2048 bytes before its end.
    EXPECT_EQ(vokfle_streamer_query(ring - 2048), 1);
    EXPECT_EQ(vokfle_streamer_query(ring - 2047), 0);
    EXPECT_EQ(vokfle_streamer_query_size(), (ring - 2048) * 100 / ring);
    EXPECT_EQ(memcmp(buffer, bytes.data(), ring - 2048), 0);
    // With readPos at an unaligned place, the gap stays within a sector or two.
    ASSERT_EQ(vokfle_streamer_dispense(0), VOKFLE_NEW_STREAM);
    ASSERT_TRUE(isAddress(vokfle_streamer_dispense(4096 + 5)));
    ASSERT_TRUE(isAddress(vokfle_streamer_dispense(1)));  // releases 4101
    fillRing(0x6000);
    // The ring wrapped: 2048 + 5 bytes stay free in front of readPos.
    EXPECT_EQ(vokfle_streamer_query(ring - 2053), 1);
    EXPECT_EQ(vokfle_streamer_query(ring - 2052), 0);
}

TEST_F(Streamer, ReleaseOnlyDispenseFollowsAPerformedStart) {
    auto a = makeBytes(60000, 4), b = makeBytes(60000, 5);
    std::string pathA = writeFile("relA", a), pathB = writeFile("relB", b);
    uint8_t *buffer = open(65536, 8192, pathA, 0, 0x4000);
    ASSERT_EQ(vokfle_streamer_dispense(100), VOKFLE_NEW_STREAM);
    uint8_t *p = vokfle_streamer_dispense(100);
    ASSERT_EQ(p, buffer);
    // One read of maxBlock so far: the new stream begins right after it.
    EXPECT_EQ(vokfle_streamer_start(pathB.c_str(), 3000), 3000);
    vokfle_streamer_acquire(0x4000);  // performs the start, reads maxBlock
    EXPECT_EQ(vokfle_streamer_check(), 1);
    EXPECT_EQ(vokfle_streamer_dispense(-1), VOKFLE_NOT_READY);
    // The consumer now stands at the new data: exactly the maxBlock just read.
    EXPECT_EQ(vokfle_streamer_query(8192), 1);
    EXPECT_EQ(vokfle_streamer_query(8193), 0);
    // The in-band restart still comes, then the new file from its offset.
    EXPECT_EQ(vokfle_streamer_dispense(16), VOKFLE_NEW_STREAM);
    uint8_t *q = vokfle_streamer_dispense(16);
    ASSERT_TRUE(isAddress(q));
    EXPECT_EQ(q, buffer + 8192 + (3000 - 2048));
    EXPECT_EQ(memcmp(q, b.data() + 3000, 16), 0);
}

TEST_F(Streamer, SecondStartBeforeTheSwitchWins) {
    auto a = makeBytes(60000, 6), b = makeBytes(60000, 7), c = makeBytes(60000, 8);
    std::string pathA = writeFile("twoA", a), pathB = writeFile("twoB", b), pathC = writeFile("twoC", c);
    // Both starts performed before the consumer switches.
    uint8_t *buffer = open(65536, 4096, pathA, 0, 0x2000);
    ASSERT_EQ(vokfle_streamer_dispense(4), VOKFLE_NEW_STREAM);
    ASSERT_EQ(memcmp(vokfle_streamer_dispense(4), a.data(), 4), 0);
    vokfle_streamer_start(pathB.c_str(), 10);
    vokfle_streamer_acquire(0x2000);
    vokfle_streamer_start(pathC.c_str(), 2048 + 7);
    vokfle_streamer_acquire(0x2000);
    EXPECT_EQ(vokfle_streamer_dispense(4), VOKFLE_NEW_STREAM);
    uint8_t *p = vokfle_streamer_dispense(4);
    EXPECT_EQ(p, buffer + 4096 + 4096 + 7);
    EXPECT_EQ(memcmp(p, c.data() + 2048 + 7, 4), 0);
    EXPECT_EQ(vokfle_streamer_switch(), -1);
    // Two requests before the producer looks: only the latter is performed.
    vokfle_streamer_start(pathA.c_str(), 1);
    vokfle_streamer_start(pathB.c_str(), 2);
    EXPECT_EQ(vokfle_streamer_startcheck(), 0);
    EXPECT_EQ(vokfle_streamer_startcheck(), -1);
    vokfle_streamer_acquire(0x2000);
    EXPECT_EQ(vokfle_streamer_switch(), 0);
    p = vokfle_streamer_dispense(4);
    ASSERT_TRUE(isAddress(p));
    EXPECT_EQ(memcmp(p, b.data() + 2, 4), 0);
}

TEST_F(Streamer, NullNameKeepsReadingTheOpenFile) {
    auto a = makeBytes(60000, 10);
    std::string path = writeFile("null", a);
    open(65536, 4096, path, 0, 0x2000);
    ASSERT_EQ(vokfle_streamer_dispense(4), VOKFLE_NEW_STREAM);
    vokfle_streamer_start(nullptr, 30000);
    vokfle_streamer_acquire(0x2000);
    EXPECT_EQ(vokfle_streamer_dispense(4), VOKFLE_NEW_STREAM);
    uint8_t *p = vokfle_streamer_dispense(4);
    ASSERT_TRUE(isAddress(p));
    EXPECT_EQ(memcmp(p, a.data() + 30000, 4), 0);
    // With no file open at all, an empty name has nothing to read.
    vokfle_streamer_reset();
    vokfle_streamer_start("", 0);
    EXPECT_EQ(vokfle_streamer_startcheck(), -2);
}

TEST_F(Streamer, WholeInMemoryMode) {
    ASSERT_EQ(vokfle_streamer_initialize(10000, 3000), 0);  // ring of 8192
    vokfle_streamer_reset();
    uint8_t *buffer = vokfle_streamer_get_pointer();
    auto movie = makeBytes(8191, 11);
    memcpy(buffer, movie.data(), movie.size());
    vokfle_streamer_max_out();
    EXPECT_EQ(vokfle_streamer_check(), 1);
    EXPECT_EQ(vokfle_streamer_query(8191), 1);
    EXPECT_EQ(vokfle_streamer_query(8192), 0);
    EXPECT_EQ(vokfle_streamer_query_size(), 8191 * 100 / 8192);
    EXPECT_EQ(vokfle_streamer_dispense(8), VOKFLE_NEW_STREAM);
    EXPECT_EQ(vokfle_streamer_dispense(8), buffer);
    // Blocks up to maxBlock, not limited by the ring's read-ahead reserve.
    EXPECT_EQ(vokfle_streamer_dispense(3000), buffer + 8);
    EXPECT_EQ(vokfle_streamer_dispense(3001), VOKFLE_TOO_LARGE);
    size_t pos = 3008;
    while (pos + 2000 <= 8191) {
        EXPECT_EQ(vokfle_streamer_dispense(2000), buffer + pos);
        pos += 2000;
    }
    // The rest is shorter than a block: nothing more can come.
    EXPECT_EQ(vokfle_streamer_dispense(2000), VOKFLE_NOT_READY);
    EXPECT_EQ(vokfle_streamer_exhausted(), 1);
    EXPECT_EQ(vokfle_streamer_dispense(int32_t(8191 - pos)), buffer + pos);
    EXPECT_EQ(vokfle_streamer_exhausted(), 0);
}

TEST_F(Streamer, QuerySizeIsFullOnceTheLastSectorIsRead) {
    const int32_t sectors = 16;
    auto bytes = makeBytes(sectors * 2048, 12);
    std::string path = writeFile("qsize", bytes);
    ASSERT_EQ(vokfle_streamer_initialize(65536, 2048), 0);
    EXPECT_EQ(vokfle_streamer_query_size(), 100);  // no file
    vokfle_streamer_reset();
    vokfle_streamer_start(path.c_str(), 0);
    for (int32_t read = 1; read <= sectors; read++) {
        vokfle_streamer_acquire(2048);
        // Hand everything out, so the ring is nearly empty.
        if (read == 1) {
            ASSERT_EQ(vokfle_streamer_dispense(2040), VOKFLE_NEW_STREAM);
        }
        uint8_t *p = vokfle_streamer_dispense(2040);
        ASSERT_TRUE(isAddress(p)) << read;
        if (read >= sectors - 1) {
            EXPECT_EQ(vokfle_streamer_query_size(), 100) << read;
        } else {
            EXPECT_LT(vokfle_streamer_query_size(), 10) << read;
        }
    }
}

TEST_F(Streamer, BlocksThatCanNeverBeHandedOutAreRefused) {
    auto bytes = makeBytes(300000, 13);
    std::string path = writeFile("large", bytes);
    // The player's proportions, scaled: a ring smaller than maxBlock.
    const int32_t ring = 16384, maxBlock = 20000;
    struct Case {
        int32_t offset;
        int32_t size;
        long shown;  // size in the message; 0 = accepted
    } cases[] = {
        {0, maxBlock + 1, maxBlock + 1},      // beyond maxBlock
        {0, ring - 4095 + 1, ring - 4095 + 1},  // within maxBlock, beyond what the ring holds
        {0, ring - 4095, 0},                    // the largest block the ring always delivers
        {6, ring - 4095 - 5, ring - 4095 + 1},  // with the start skip it no longer fits
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        open(ring, maxBlock, path, c.offset);
        fillRing(0x6000);
        ASSERT_EQ(vokfle_streamer_dispense(0), VOKFLE_NEW_STREAM);
        kwtest::capturedErrors().clear();
        uint8_t *p = vokfle_streamer_dispense(c.size);
        if (c.shown) {
            EXPECT_EQ(p, VOKFLE_TOO_LARGE);
            EXPECT_EQ(kwtest::errorCount(), 1);
            EXPECT_EQ(kwtest::lastError(), "File Streamer:  Invalid frame size " + std::to_string(c.shown));
        } else {
            EXPECT_TRUE(isAddress(p));
            EXPECT_EQ(kwtest::errorCount(), 0);
        }
        vokfle_streamer_terminate();
    }
    // A refused size releases nothing: the held block stays and is released once.
    uint8_t *buffer = open(65536, 4096, path, 0);  // one read of 4096
    ASSERT_EQ(vokfle_streamer_dispense(0), VOKFLE_NEW_STREAM);
    ASSERT_EQ(vokfle_streamer_dispense(100), buffer);
    EXPECT_EQ(vokfle_streamer_dispense(4097), VOKFLE_TOO_LARGE);
    EXPECT_EQ(vokfle_streamer_dispense(10), buffer + 100);
    // "Not yet" releases once, however often it is answered.
    EXPECT_EQ(vokfle_streamer_dispense(4000), VOKFLE_NOT_READY);
    EXPECT_EQ(vokfle_streamer_dispense(4000), VOKFLE_NOT_READY);
    EXPECT_EQ(vokfle_streamer_dispense(10), buffer + 110);
}

TEST_F(Streamer, RefusedStartRequestsKeepTheCurrentStream) {
    auto bytes = makeBytes(60000, 14);
    std::string path = writeFile("refuse", bytes);
    open(65536, 4096, path, 0, 0x2000);
    ASSERT_EQ(vokfle_streamer_dispense(4), VOKFLE_NEW_STREAM);
    ASSERT_TRUE(isAddress(vokfle_streamer_dispense(4)));

    std::string longName(300, 'x');
    std::string name255(255, 'y');  // fits, but does not exist
    struct Case {
        const char *name;
        int32_t offset;
        int32_t result;
        const char *message;
    } cases[] = {
        {longName.c_str(), 0, -1, "File Streamer:  File name too long (more than 255 characters)"},
        {path.c_str(), -8, -1, "File Streamer:  Invalid start offset -8"},
        {name255.c_str(), 0, 0, ""},
    };
    for (const Case &c : cases) {
        kwtest::capturedErrors().clear();
        EXPECT_EQ(vokfle_streamer_start(c.name, c.offset), c.result);
        EXPECT_EQ(kwtest::lastError(), c.message);
        vokfle_streamer_acquire(0x2000);
        EXPECT_EQ(vokfle_streamer_check(), 0);
        uint8_t *p = vokfle_streamer_dispense(4);
        ASSERT_TRUE(isAddress(p));
    }
    // The old stream goes on where it was.
    uint8_t *p = vokfle_streamer_dispense(4);
    ASSERT_TRUE(isAddress(p));
    EXPECT_EQ(memcmp(p, bytes.data() + 16, 4), 0);
}

TEST_F(Streamer, OpenFailureAsksTheHandler) {
    auto bytes = makeBytes(60000, 15);
    std::string path = writeFile("handler", bytes);
    open(65536, 4096, path, 0, 0x2000);
    ASSERT_EQ(vokfle_streamer_dispense(4), VOKFLE_NEW_STREAM);
    std::string missing = testing::TempDir() + "cdstream_missing";
    fs::remove(missing);
    // No handler: given up at once.
    vokfle_streamer_start(missing.c_str(), 0);
    EXPECT_EQ(vokfle_streamer_startcheck(), -2);
    // A handler asked again until it gives up.
    vokfle_streamer_set_error_handler(recordingHandler);
    handlerGiveUpAfter = 3;
    vokfle_streamer_start(missing.c_str(), 0);
    EXPECT_EQ(vokfle_streamer_startcheck(), -2);
    EXPECT_EQ(handlerCalls[1], 3);
    EXPECT_EQ(handlerName, missing);
    EXPECT_EQ(memcmp(vokfle_streamer_dispense(4), bytes.data(), 4), 0);
    // A handler that makes the file appear: the retry opens it.
    handlerCalls[1] = 0;
    handlerCreates = "missing";
    vokfle_streamer_start(missing.c_str(), 100);
    EXPECT_EQ(vokfle_streamer_startcheck(), 0);
    EXPECT_EQ(handlerCalls[1], 1);
    vokfle_streamer_acquire(0x2000);
    EXPECT_EQ(vokfle_streamer_dispense(4), VOKFLE_NEW_STREAM);
    uint8_t *p = vokfle_streamer_dispense(4);
    ASSERT_TRUE(isAddress(p));
    EXPECT_EQ(memcmp(p, makeBytes(4096, 9).data() + 100, 4), 0);
    fs::remove(missing);
}

int failReads = 0;
int flakyRead(tHostFile file, void *buffer, int length) {
    if (failReads > 0) {
        failReads--;
        return 0;
    }
    return defaultFileRead(file, buffer, length);
}

TEST_F(Streamer, ReadErrorsAreRetriedThenEndTheData) {
    auto bytes = makeBytes(40000, 16);
    std::string path = writeFile("readerr", bytes);
    hs.fileRead = flakyRead;
    failReads = 0;
    uint8_t *buffer = open(65536, 4096, path, 0, 0x2000);
    vokfle_streamer_set_error_handler(recordingHandler);
    ASSERT_EQ(vokfle_streamer_dispense(4), VOKFLE_NEW_STREAM);
    // A passing failure: the same sectors are read again.
    failReads = 2;
    fillRing(0x2000, 2);
    EXPECT_EQ(handlerCalls[0], 2);
    EXPECT_EQ(vokfle_streamer_query(4096 + 1), 0);
    fillRing(0x2000, 1);
    EXPECT_EQ(vokfle_streamer_query(4096 + 0x2000), 1);
    EXPECT_EQ(memcmp(buffer, bytes.data(), 4096 + 0x2000), 0);
    EXPECT_EQ(vokfle_streamer_exhausted(), 0);
    // The file is cut short: the reads keep failing and the producer gives up.
    fs::resize_file(path, 20000);
    handlerCalls[0] = 0;
    fillRing(0x2000, 20);
    EXPECT_EQ(handlerCalls[0], 5);  // then it stops trying
    int32_t got = 0;
    uint8_t *p;
    kwtest::capturedErrors().clear();
    while (isAddress(p = vokfle_streamer_dispense(1000))) {
        EXPECT_EQ(memcmp(p, bytes.data() + got, 1000), 0);
        got += 1000;
        EXPECT_EQ(vokfle_streamer_exhausted(), 0);
    }
    EXPECT_EQ(got, 12000);  // 4096 + 0x2000 read before the cut
    EXPECT_EQ(p, VOKFLE_NOT_READY);
    EXPECT_EQ(vokfle_streamer_exhausted(), 1);
    EXPECT_EQ(kwtest::lastError(), "File Streamer:  Read error at offset 12288");
    // Shown once only.
    kwtest::capturedErrors().clear();
    EXPECT_EQ(vokfle_streamer_dispense(1000), VOKFLE_NOT_READY);
    EXPECT_EQ(vokfle_streamer_exhausted(), 1);
    EXPECT_EQ(kwtest::errorCount(), 0);
    // A new start brings the stream back.
    vokfle_streamer_start(path.c_str(), 0);
    EXPECT_EQ(vokfle_streamer_dispense(1000), VOKFLE_NOT_READY);
    EXPECT_EQ(vokfle_streamer_exhausted(), 0);
    vokfle_streamer_acquire(0x2000);
    EXPECT_EQ(vokfle_streamer_dispense(1000), VOKFLE_NEW_STREAM);
    p = vokfle_streamer_dispense(1000);
    ASSERT_TRUE(isAddress(p));
    EXPECT_EQ(memcmp(p, bytes.data(), 1000), 0);
}

TEST_F(Streamer, EndOfFileIsExactAndReported) {
    auto bytes = makeBytes(10000, 17);
    std::string path = writeFile("eof", bytes);
    open(65536, 4096, path, 0, 0x2000);
    ASSERT_EQ(vokfle_streamer_dispense(0), VOKFLE_NEW_STREAM);
    uint8_t *first = vokfle_streamer_dispense(4000);
    ASSERT_TRUE(isAddress(first));
    EXPECT_EQ(memcmp(first, bytes.data(), 4000), 0);
    // Data still coming: "not yet" is not the end.
    EXPECT_EQ(vokfle_streamer_dispense(4000), VOKFLE_NOT_READY);
    EXPECT_EQ(vokfle_streamer_exhausted(), 0);
    fillRing(0x2000);
    EXPECT_EQ(vokfle_streamer_query_size(), 100);
    uint8_t *second = vokfle_streamer_dispense(4000);
    ASSERT_TRUE(isAddress(second));
    EXPECT_EQ(memcmp(second, bytes.data() + 4000, 4000), 0);
    // The file ends inside the next block: nothing past its end is handed out.
    EXPECT_EQ(vokfle_streamer_dispense(4000), VOKFLE_NOT_READY);
    EXPECT_EQ(vokfle_streamer_exhausted(), 1);
    uint8_t *p = vokfle_streamer_dispense(2000);
    ASSERT_TRUE(isAddress(p));
    EXPECT_EQ(memcmp(p, bytes.data() + 8000, 2000), 0);
    EXPECT_EQ(vokfle_streamer_dispense(1), VOKFLE_NOT_READY);
    EXPECT_EQ(vokfle_streamer_exhausted(), 1);
    // No file and no request: nothing can come. A request changes that.
    vokfle_streamer_reset();
    EXPECT_EQ(vokfle_streamer_dispense(8), VOKFLE_NOT_READY);
    EXPECT_EQ(vokfle_streamer_exhausted(), 1);
    vokfle_streamer_start(path.c_str(), 0);
    EXPECT_EQ(vokfle_streamer_dispense(8), VOKFLE_NOT_READY);
    EXPECT_EQ(vokfle_streamer_exhausted(), 0);
}

// Every read of the producer, as the file services saw it.
struct ReadAt {
    int32_t fileOffset;
    int64_t ringOffset;
    int length;
};
std::vector<ReadAt> readsSeen;
const uint8_t *readsRing = nullptr;
int recordingRead(tHostFile file, void *buffer, int length) {
    readsSeen.push_back({defaultFileTell(file), static_cast<uint8_t *>(buffer) - readsRing, length});
    return defaultFileRead(file, buffer, length);
}

// A restart after the last, short read of a file still reads whole sectors
// at sector offsets of the file into sector offsets of the ring, and the
// consumer gets the new stream byte for byte from its start offset.
TEST_F(Streamer, RestartsAfterAShortLastReadStayOnSectors) {
    struct Case {
        int32_t firstSize;  // the file read to its end first
        bool sameFile;      // the restart keeps reading it (null name)
        int32_t offset;     // where the restart begins
    } cases[] = {
        {5000, false, 3000}, {5000, false, 0}, {2047, false, 2049}, {4096, false, 5},
        {6001, true, 100},   {1, false, 4095},
    };
    const int32_t ring = 16384, maxBlock = 8192;
    auto second = makeBytes(60000, 31);
    std::string secondPath = writeFile("restart2", second);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstSize << (c.sameFile ? " same file " : " other file ") << c.offset);
        // The same file is first read over its last firstSize bytes.
        const int32_t firstOffset = c.sameFile ? int32_t(second.size()) - c.firstSize : 0;
        const std::vector<uint8_t> first = c.sameFile ? std::vector<uint8_t>(second.begin() + firstOffset, second.end())
                                                      : makeBytes(size_t(c.firstSize), 30);
        std::string firstPath = c.sameFile ? secondPath : writeFile("restart1", first);
        hs.fileRead = recordingRead;
        readsSeen.clear();
        readsRing = open(ring, maxBlock, firstPath, firstOffset);
        fillRing(0x6000, 8);
        ASSERT_EQ(vokfle_streamer_dispense(0), VOKFLE_NEW_STREAM);
        uint8_t *p = vokfle_streamer_dispense(c.firstSize);
        ASSERT_TRUE(isAddress(p));
        EXPECT_EQ(memcmp(p, first.data(), size_t(c.firstSize)), 0);
        EXPECT_EQ(vokfle_streamer_dispense(1), VOKFLE_NOT_READY);  // the end of the first file

        readsSeen.clear();
        vokfle_streamer_start(c.sameFile ? nullptr : secondPath.c_str(), c.offset);
        size_t pos = size_t(c.offset);
        bool switched = false;
        for (int i = 0; i < 2000 && pos < second.size(); i++) {
            fillRing(0x6000, 2);
            int32_t n = int32_t(std::min<size_t>(1500, second.size() - pos));
            p = vokfle_streamer_dispense(n);
            if (p == VOKFLE_NEW_STREAM) {
                switched = true;
                continue;
            }
            if (p == VOKFLE_NOT_READY) continue;
            ASSERT_TRUE(switched);
            ASSERT_TRUE(isAddress(p)) << pos;
            ASSERT_EQ(memcmp(p, second.data() + pos, size_t(n)), 0) << pos;
            pos += size_t(n);
        }
        EXPECT_EQ(pos, second.size());
        ASSERT_GT(readsSeen.size(), 8u);
        for (size_t i = 0; i < readsSeen.size(); i++) {
            const ReadAt &r = readsSeen[i];
            EXPECT_EQ(r.fileOffset % 2048, 0) << "read " << i << " at file offset " << r.fileOffset;
            EXPECT_EQ(r.ringOffset % 2048, 0) << "read " << i << " at ring offset " << r.ringOffset;
            if (r.fileOffset + r.length < int32_t(second.size())) {
                EXPECT_EQ(r.length % 2048, 0) << "read " << i << " of " << r.length << " bytes";
            }
        }
        hs.fileRead = defaultFileRead;
        vokfle_streamer_terminate();
    }
}

// The producer's 100 ms wait with nothing to read is cut short once its
// thread is being stopped, so that stopping a movie does not wait on it.
TEST_F(Streamer, AWakeCutsTheProducersWaitShort) {
    portClock_UseReal();
    ASSERT_EQ(vokfle_streamer_initialize(16384, 4096), 0);
    vokfle_streamer_reset();  // no file: every acquire waits
    const uint32_t start = portClock_Ms();
    vokfle_streamer_acquire(4096);
    EXPECT_GE(portClock_Ms() - start, 95u) << "a wait without a wake lasts its 100 ms";
    vokfle_streamer_wake(1);
    const uint32_t woken = portClock_Ms();
    for (int i = 0; i < 20; i++) vokfle_streamer_acquire(4096);  // 2 s of waits without the wake
    EXPECT_LT(portClock_Ms() - woken, 1000u);
    vokfle_streamer_wake(0);
}

TEST_F(Streamer, InitialiseAndTerminateAreReferenceCounted) {
    EXPECT_EQ(vokfle_streamer_initialize(10000, 3000), 0);
    uint8_t *buffer = vokfle_streamer_get_pointer();
    ASSERT_NE(buffer, nullptr);
    for (int i = 0; i < 10000 + 3000; i++) ASSERT_EQ(buffer[i], 0);
    EXPECT_EQ(vokfle_streamer_initialize(50000, 3000), 0);  // does nothing
    EXPECT_EQ(vokfle_streamer_get_pointer(), buffer);
    vokfle_streamer_terminate();
    EXPECT_EQ(vokfle_streamer_get_pointer(), buffer);
    vokfle_streamer_terminate();
    EXPECT_EQ(vokfle_streamer_get_pointer(), nullptr);
    // A failed allocation returns the allocator's status and still counts.
    hs.malloc = failingMalloc;
    EXPECT_NE(vokfle_streamer_initialize(10000, 3000), 0);
    EXPECT_EQ(vokfle_streamer_initialize(10000, 3000), 0);
    EXPECT_EQ(vokfle_streamer_get_pointer(), nullptr);
    // Without a block nothing is read or handed out.
    vokfle_streamer_start("anything", 0);
    vokfle_streamer_acquire(0x2000);
    EXPECT_EQ(vokfle_streamer_dispense(8), VOKFLE_NOT_READY);
    EXPECT_EQ(vokfle_streamer_query(0), 0);
    vokfle_streamer_terminate();
    vokfle_streamer_terminate();
    hs.malloc = defaultMalloc;
    // Sizes that make no block are refused.
    EXPECT_EQ(vokfle_streamer_initialize(-5, 3000), 1);
    EXPECT_EQ(kwtest::lastError(), "File Streamer:  Invalid buffer sizes -5, 3000");
    vokfle_streamer_terminate();
    // The request made above is still pending; it names no file that exists.
    EXPECT_EQ(vokfle_streamer_startcheck(), -2);
    EXPECT_EQ(vokfle_streamer_startcheck(), -1);
}

// A producer thread filling the ring while the consumer takes blocks of
// random sizes and checks every byte in order, across a switch to another
// offset of the file.
struct ProducerArgs {
    std::atomic<int> stop{0};
    int32_t chunk = 0x6000;
};

void producerBody(void *arg) {
    auto *a = static_cast<ProducerArgs *>(arg);
    while (!a->stop.load(std::memory_order_acquire)) vokfle_streamer_acquire(a->chunk);
}

// Stops and joins the producer however the test leaves its scope.
struct ProducerGuard {
    ProducerArgs *args;
    portThread *thread;
    ~ProducerGuard() {
        args->stop.store(1, std::memory_order_release);
        portThread_Join(thread);
    }
};

// Takes a block, waiting while the producer catches up; null at the end.
uint8_t *take(int32_t size, bool *newStream) {
    for (;;) {
        uint8_t *p = vokfle_streamer_dispense(size);
        if (p == VOKFLE_NEW_STREAM) {
            *newStream = true;
            return nullptr;
        }
        if (p == VOKFLE_TOO_LARGE) {
            ADD_FAILURE() << "refused " << size;
            return nullptr;
        }
        if (p != VOKFLE_NOT_READY) return p;
        if (vokfle_streamer_exhausted()) return nullptr;
        portThread_Yield();
    }
}

// One run: a producer thread fills the ring while this thread reads the file
// from `firstOffset`, switches to `secondOffset` half way and reads to the end.
void streamOnce(const std::vector<uint8_t> &bytes, int32_t chunk, int32_t maxSize, int32_t firstOffset,
                int32_t secondOffset, std::mt19937 &rng) {
    const size_t fileSize = bytes.size();
    std::uniform_int_distribution<int32_t> blockSize(0, maxSize);
    ProducerArgs args;
    args.chunk = chunk;
    portThread *producer = portThread_Start(producerBody, &args);
    ASSERT_NE(producer, nullptr);
    ProducerGuard guard{&args, producer};

    bool fresh = false;
    ASSERT_EQ(take(8, &fresh), nullptr);
    ASSERT_TRUE(fresh);
    // First stream: read about half the file, then ask for the second offset
    // and keep checking the old data until the switch arrives.
    size_t pos = size_t(firstOffset);
    bool requested = false;
    for (;;) {
        int32_t n = blockSize(rng);
        if (pos + size_t(n) > fileSize) n = int32_t(fileSize - pos);
        fresh = false;
        uint8_t *p = take(n, &fresh);
        if (fresh) break;
        ASSERT_NE(p, nullptr) << pos;
        ASSERT_EQ(memcmp(p, bytes.data() + pos, size_t(n)), 0) << pos;
        pos += size_t(n);
        if (!requested && pos >= fileSize / 2) {
            EXPECT_EQ(vokfle_streamer_start(nullptr, secondOffset), secondOffset);
            requested = true;
        }
        ASSERT_LT(pos, fileSize) << "the switch never came";
    }
    ASSERT_TRUE(requested);
    // Second stream: to the end of the file, exactly.
    pos = size_t(secondOffset);
    while (pos < fileSize) {
        int32_t n = blockSize(rng);
        if (pos + size_t(n) > fileSize) n = int32_t(fileSize - pos);
        fresh = false;
        uint8_t *p = take(n, &fresh);
        ASSERT_FALSE(fresh);
        ASSERT_NE(p, nullptr) << pos;
        ASSERT_EQ(memcmp(p, bytes.data() + pos, size_t(n)), 0) << pos;
        pos += size_t(n);
    }
    fresh = false;
    EXPECT_EQ(take(1, &fresh), nullptr);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(vokfle_streamer_exhausted(), 1);
}

TEST_F(Streamer, ProducerThreadAndConsumerAgreeOnEveryByte) {
    const size_t fileSize = 3 * 1024 * 1024 + 777;
    auto bytes = makeBytes(fileSize, 18);
    std::string path = writeFile("stress", bytes);
    struct Ring {
        int32_t ring;
        int32_t maxBlock;
        int32_t chunk;
    } rings[] = {{16384, 9000, 0x2000}, {65536 + 1000, 60000, 0x6000}, {487424, 512000, 0x6000}};
    std::mt19937 rng(1234);
    for (const Ring &r : rings) {
        SCOPED_TRACE(r.ring);
        // Leave room for the start skip on the first block.
        int32_t limit = std::min(r.maxBlock, (r.ring & ~2047) - 4095) - 2047;
        int32_t firstOffset = int32_t(rng() % 5000);
        int32_t secondOffset = int32_t(fileSize / 3 + rng() % 5000);
        open(r.ring, r.maxBlock, path, firstOffset);
        streamOnce(bytes, r.chunk, limit, firstOffset, secondOffset, rng);
        vokfle_streamer_terminate();
        if (HasFatalFailure()) return;
    }
}

}  // namespace
