// The std memory manager: the block allocator's zones, best fit, large
// blocks, merging and giving zones back; the tracked layer's headers, guard,
// list, counts and leak table; and the misuse both exist to catch (foreign
// pointers, double frees, writes past the end, damaged headers), each
// reported and never followed.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "port/port.h"
#include "std/General/std.h"
#include "std/General/stdMemory.h"
#include "std/System/stdPlatform.h"

namespace {

// Text of the warning printed when a block is refused. The comparison in located() is exact, so a
// changed message in the library must be changed here too.
const char kBogus[] = "Attempting to dispose a bogus or already-disposed-of block!";
// This and the next two are reasons read back through stdMemory_last_reason(), which tell apart
// refusals that print the same warning.
const char kNotOurs[] = "pointer not handed out by the allocator";
const char kAlreadyFree[] = "block already freed";
const char kDamaged[] = "block header damaged";
// Asserted expressions arrive as source text, so these three must match the library's assertions
// character for character, spaces included.
const char kIdFailed[] = "(DWORD)pHeader == pHeader->id";
const char kMagicFailed[] = "pHeader->magic==0x12345678";
const char kGuardFailed[] = "*(DWORD *)((BYTE *)pBytes+pHeader->size)==0x12345678";

// A zone spans 31,744 bytes, of which 16 lie outside its blocks. That leaves a block of 31,728,
// and taking off its 8-byte header gives 31,720 usable bytes.
constexpr uint32_t kNewZoneCapacity = 31720;  // one free block of 31,728 bytes

// What the host entries were given: prints as "kind:text", assertions as
// their expression.
std::vector<std::string> prints;
// Kept in the order of arrival. Several tests compare the whole vector, so one assertion too many
// fails them just as a missing one does.
std::vector<std::string> assertions;

// Text beyond 4,095 characters is cut, since vsnprintf keeps room for the terminating zero. The
// messages tested here are far shorter.
std::string format(const char *fmt, va_list args) {
    char text[4096];
    vsnprintf(text, sizeof text, fmt, args);
    return text;
}

// Defines a variadic function that can stand in a host services slot. The kind must be a
// std::string, not a literal, so that its + joins it to the formatted text.
#define RECORDING_PRINT(name, kind)              \
    int name(const char *fmt, ...) {             \
        va_list args;                            \
        va_start(args, fmt);                     \
        prints.push_back(kind + format(fmt, args)); \
        va_end(args);                            \
        return 1;                                \
    }
RECORDING_PRINT(recordStatus, std::string("status:"))
RECORDING_PRINT(recordError, std::string("error:"))
RECORDING_PRINT(recordWarning, std::string("warning:"))

void recordAssert(const char *expression, const char *, int) { assertions.push_back(expression); }

// Searching backwards from position 0 can match at the very start alone, which makes rfind a
// prefix test. Each true result adds 1 to the count.
int numWarnings() {
    int n = 0;
    for (const std::string &p : prints) n += p.rfind("warning:", 0) == 0;
    return n;
}

// The length test has to come first: the subtraction is unsigned and would wrap when the end is
// longer than the text, and compare would then throw.
bool endsWith(const std::string &text, const std::string &end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A located message from stdMemory: "stdMemory.cpp(<line>): <text>".
::testing::AssertionResult located(const std::string &print, const std::string &kind, const std::string &text) {
    // The line number between the opening bracket and the text is not compared, so editing the
    // library does not break these tests. A match looks like "warning:stdMemory.cpp(123): text".
    const std::string start = kind + ":stdMemory.cpp(";
    if (print.rfind(start, 0) == 0 && endsWith(print, "): " + text)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got \"" << print << "\"";
}

// Reads the raw 16-bit size word at the start of the 8-byte header in front of a zone block. The
// top bit, 0x8000, marks the block in use and the rest is its length with the header, so a
// 112-byte block in use reads 0x8070. memcpy avoids reading through a wrongly typed pointer.
uint16_t blockSize(const void *p) {
    uint16_t v;
    memcpy(&v, static_cast<const uint8_t *>(p) - 8, 2);
    return v;
}

uint8_t *bytes(void *p) { return static_cast<uint8_t *>(p); }

// The tracked header lies directly before the caller's bytes, so one step back from them reaches
// it. It is also the address the block allocator knows: block functions take this pointer for a
// tracked block, not the caller's.
stdMemoryHeader *trackedHeader(void *block) { return reinterpret_cast<stdMemoryHeader *>(block) - 1; }

// Routes the library's host services into the recorders and the block allocator, and checks before
// and after each test that nothing is left allocated. Allocator state is global, so a leak in one
// test would otherwise upset the zone and count expectations of the next.
struct Memory : testing::Test {
    tHostServices hs{};

    void SetUp() override {
        port_Init(true);
        // The recorders write to globals that outlive the fixture, so what an earlier test left
        // has to go first.
        prints.clear();
        assertions.clear();
        hs.ticksPerSecond = 1000.0f;
        hs.statusPrint = recordStatus;
        hs.messagePrint = recordStatus;
        hs.warningPrint = recordWarning;
        hs.errorPrint = recordError;
        // The recorder returns, so library code runs on past a failed assertion. The tests rely on
        // this to see what is done afterwards; the library's own handler ends the process instead,
        // as the death tests show.
        hs.assertFail = recordAssert;
        // The tracked layer gets its memory through these three entries. Pointing them at the
        // block allocator lets a test look up a tracked block's zone, and replace one entry to
        // watch or fail a call.
        hs.malloc = stdMemory_BlockAlloc;
        hs.free = stdMemory_BlockFree;
        hs.realloc = stdMemory_BlockRealloc;
        std_pHS = &hs;
        ASSERT_TRUE(stdMemory_BlockCheck()) << stdMemory_last_reason();
        ASSERT_EQ(stdMemory_curState.numBlocks, 0u);
    }
    void TearDown() override {
        EXPECT_TRUE(stdMemory_BlockCheck()) << stdMemory_last_reason();
        EXPECT_TRUE(stdMemory_TrackedCheck()) << stdMemory_last_reason();
        // Every test gives back what it took.
        EXPECT_EQ(stdMemory_NumLargeBlocks(), 0);
        // A zone whose blocks have been freed is given back and its base becomes null, so a base
        // still set here means a block was left behind.
        for (int z = 0; z < stdMemory_kNumZones; z++) ASSERT_EQ(stdMemory_GetZone(z).base, nullptr) << z;
        // The services struct is a member of the fixture and dies with it, so the global pointer
        // must not keep its address.
        std_pHS = nullptr;
    }
};

// ---- block allocator ---------------------------------------------------------

TEST_F(Memory, SizesAndAlignment) {
    struct SizeCase {
        size_t size;
        bool large;
        size_t capacity;
    };
    // A zone block is the request plus an 8-byte header, rounded up to a multiple of 16, and its
    // capacity is that length less 8. For 9 bytes, 17 rounds to 32 and leaves 24; for 4,095, 4,103
    // rounds to 4,112 and leaves 4,104. Above 4,096 the block is large and its capacity is the
    // exact request.
    const SizeCase cases[] = {
        {0, false, 8},       {1, false, 8},       {8, false, 8},       {9, false, 24},
        {24, false, 24},     {25, false, 40},     {100, false, 104},   {1000, false, 1000},
        {4095, false, 4104}, {4096, false, 4104}, {4097, true, 4097},  {100000, true, 100000},
    };
    std::vector<void *> blocks;
    for (const SizeCase &c : cases) {
        void *p = stdMemory_BlockAlloc(c.size);
        ASSERT_NE(p, nullptr);
        blocks.push_back(p);
        EXPECT_EQ(uintptr_t(p) % 16, 0u) << c.size;
        EXPECT_EQ(stdMemory_BlockZone(p) == -1, c.large) << c.size;
        EXPECT_EQ(stdMemory_BlockCapacity(p), c.capacity) << c.size;
        memset(p, 0x5A, stdMemory_BlockCapacity(p));  // all of it is the caller's
        // Checking after each fill ties damage to the size that caused it. A capacity reported too
        // high would let the fill run over the next header.
        ASSERT_TRUE(stdMemory_BlockCheck()) << stdMemory_last_reason();
    }
    // A large block's header: total length, then a zero zone word.
    uint32_t words[2];
    // Index 10 is the 4,097-byte case, the first large one in the table.
    memcpy(words, bytes(blocks[10]) - 8, 8);
    EXPECT_EQ(words[0], 4097u + 16u);
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(stdMemory_NumLargeBlocks(), 2);
    for (void *p : blocks) stdMemory_BlockFree(p);
    EXPECT_EQ(numWarnings(), 0);
}

// Follows one zone record through its life: made by the first request, emptied by the last free,
// then filled again by a later request.
TEST_F(Memory, OneBlockMakesAZoneAndGivesItBack) {
    void *p = stdMemory_BlockAlloc(10);
    const int z = stdMemory_BlockZone(p);
    ASSERT_GE(z, 0);
    stdMemoryZone zone = stdMemory_GetZone(z);
    EXPECT_NE(zone.base, nullptr);
    EXPECT_EQ(zone.active, 1);
    EXPECT_EQ(bytes(p), zone.base + 16);  // the first block, at offset 8
    // Capacity drops by the whole block length, not by the request: 10 bytes take 32, and 31,720 -
    // 32 = 31,688.
    EXPECT_EQ(zone.largestFree, kNewZoneCapacity - 32);  // a 32-byte block went
    stdMemory_BlockFree(p);
    zone = stdMemory_GetZone(z);
    EXPECT_EQ(zone.base, nullptr);
    EXPECT_EQ(zone.largestBlock, nullptr);
    EXPECT_EQ(zone.largestFree, 0u);
    EXPECT_EQ(zone.active, 1);  // stays active
    void *q = stdMemory_BlockAlloc(4096);
    EXPECT_EQ(stdMemory_BlockZone(q), z);  // the record is used again
    EXPECT_EQ(stdMemory_GetZone(z).largestFree, kNewZoneCapacity - 4112);
    stdMemory_BlockFree(q);
    EXPECT_EQ(numWarnings(), 0);
}

TEST_F(Memory, NeighboursMergeWhateverTheOrder) {
    // These are the six possible orders of freeing three neighbours, so merging is tried with the
    // block before, the block after, both and neither free.
    const int orders[][3] = {{0, 2, 1}, {0, 1, 2}, {2, 1, 0}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}};
    for (const auto &order : orders) {
        void *b[4];
        // The fourth block stays in use as a wall. Without it the three would also merge with the
        // free rest of the zone, and the exact fit below would prove nothing.
        for (void *&p : b) p = stdMemory_BlockAlloc(100);  // 112-byte blocks, side by side
        for (int i = 1; i < 4; i++) ASSERT_EQ(bytes(b[i]) - bytes(b[i - 1]), 112);
        for (int i : order) {
            stdMemory_BlockFree(b[i]);
            ASSERT_TRUE(stdMemory_BlockCheck()) << stdMemory_last_reason();
        }
        // One free block of 336 bytes where the three were: an exact fit.
        void *merged = stdMemory_BlockAlloc(336 - 8);
        EXPECT_EQ(merged, b[0]);
        // The top bit marks it in use, and the length of exactly 336 shows that nothing was split
        // off.
        EXPECT_EQ(blockSize(merged), 0x8000 | 336);
        stdMemory_BlockFree(merged);
        stdMemory_BlockFree(b[3]);
    }
}

// The 10-byte blocks between a, b and c stay in use, so each freed block remains a separate hole
// of 112, 208 and 112 bytes, next to the large rest of the zone.
TEST_F(Memory, BestFitTakesTheSmallestAndTheFirstOfEquals) {
    void *a = stdMemory_BlockAlloc(100);  // 112
    void *x = stdMemory_BlockAlloc(10);
    void *b = stdMemory_BlockAlloc(200);  // 208
    void *y = stdMemory_BlockAlloc(10);
    void *c = stdMemory_BlockAlloc(100);  // 112
    void *z = stdMemory_BlockAlloc(10);
    // Freed from back to front, so a result that followed the order of freeing would give c first.
    // The expected order is that of the addresses.
    stdMemory_BlockFree(c);
    stdMemory_BlockFree(b);
    stdMemory_BlockFree(a);
    EXPECT_EQ(stdMemory_BlockAlloc(90), a);   // 112 fits; a comes first
    EXPECT_EQ(stdMemory_BlockAlloc(100), c);  // then c
    void *d = stdMemory_BlockAlloc(150);      // 160: the 208 block, split
    EXPECT_EQ(d, b);
    EXPECT_EQ(blockSize(d), 0x8000 | 160);
    // 208 - 160 leaves a hole of 48. A request of 20 needs 28 with its header, rounded to 32, and
    // the hole is a closer fit than the zone's rest.
    void *e = stdMemory_BlockAlloc(20);  // 32 of the 48-byte rest of b
    EXPECT_EQ(bytes(e), bytes(b) + 160);
    for (void *p : {a, x, c, y, d, z, e}) stdMemory_BlockFree(p);
    EXPECT_EQ(numWarnings(), 0);
}

// The largest free value has to follow the biggest hole, not the latest one. After two 4,112-byte
// blocks it is 31,720 - 8,224 = 23,496, and freeing the front block opens a hole too small to
// change it.
TEST_F(Memory, LargestFreeFollowsAllocationsAndFrees) {
    void *a = stdMemory_BlockAlloc(4096);
    void *b = stdMemory_BlockAlloc(4096);
    const int z = stdMemory_BlockZone(a);
    EXPECT_EQ(stdMemory_GetZone(z).largestFree, kNewZoneCapacity - 2 * 4112);
    stdMemory_BlockFree(a);  // 4,112 free in front, the rest stays larger
    EXPECT_EQ(stdMemory_GetZone(z).largestFree, kNewZoneCapacity - 2 * 4112);
    EXPECT_TRUE(stdMemory_BlockCheck()) << stdMemory_last_reason();
    stdMemory_BlockFree(b);
    EXPECT_EQ(stdMemory_GetZone(z).base, nullptr);
}

TEST_F(Memory, ZonesFillInOrderAndLargeBlocksTakeOver) {
    // 4,096-byte requests take 4,112 bytes: seven to a zone.
    std::vector<void *> blocks;
    // Seven blocks use 7 x 4,112 = 28,784 of the 31,728 bytes. The 2,944 left cannot hold an
    // eighth, so each zone is made exactly when i / 7 steps up.
    for (int i = 0; i < stdMemory_kNumZones * 7; i++) {
        void *p = stdMemory_BlockAlloc(4096);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(stdMemory_BlockZone(p), i / 7) << i;
        blocks.push_back(p);
    }
    // Every record holds a zone: the next request is a large block...
    void *large = stdMemory_BlockAlloc(4096);
    EXPECT_EQ(stdMemory_BlockZone(large), -1);
    // ...while a small one still fits in the first zone's rest.
    void *small = stdMemory_BlockAlloc(1000);
    EXPECT_EQ(stdMemory_BlockZone(small), 0);
    EXPECT_TRUE(stdMemory_BlockCheck()) << stdMemory_last_reason();
    stdMemory_BlockFree(large);
    stdMemory_BlockFree(small);
    for (void *p : blocks) stdMemory_BlockFree(p);
    EXPECT_EQ(numWarnings(), 0);
}

// Moves one block through each change of home: within zones, zone to large, large to large, and
// large back to a zone. Each byte holds its own index modulo 256, so a copy that is shifted or cut
// short shows up.
TEST_F(Memory, ReallocKeepsTheContents) {
    uint8_t *p = bytes(stdMemory_BlockRealloc(nullptr, 10));  // a new block
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 10; i++) p[i] = uint8_t(i);
    struct Step {
        size_t size;
        int zone;  // -1 large, 0 a zone
    };
    const Step steps[] = {{3000, 0}, {8000, -1}, {9000, -1}, {20, 0}, {0, 0}};
    size_t kept = 10;
    for (const Step &s : steps) {
        uint8_t *q = bytes(stdMemory_BlockRealloc(p, s.size));
        if (s.size == 0) {  // frees
            EXPECT_EQ(q, nullptr);
            break;
        }
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(stdMemory_BlockZone(q) == -1, s.zone == -1);
        // Only the smaller of the old and new sizes has to survive. From 9,000 down to 20, for
        // instance, 20 bytes are compared.
        if (s.size < kept) kept = s.size;
        for (size_t i = 0; i < kept; i++) ASSERT_EQ(q[i], uint8_t(i)) << s.size;
        // Extends the pattern over the new tail, so the next step can check the full length.
        for (size_t i = kept; i < s.size; i++) q[i] = uint8_t(i);
        kept = s.size;
        p = q;
    }
    EXPECT_EQ(numWarnings(), 0);
}

// Lengths that do not fit the headers' 32-bit fields are refused, not cut.
TEST_F(Memory, HugeRequestsAreRefused) {
    // The middle value is the smallest whose large-block total overflows: UINT32_MAX - 15 plus the
    // 16 header bytes is 2^32, which a 32-bit field would store as 0. The tiny block this would
    // give is what the refusal prevents.
    const size_t sizes[] = {size_t(UINT32_MAX), size_t(UINT32_MAX) - 15, SIZE_MAX};
    void *keep = stdMemory_BlockAlloc(10);
    void *tracked = stdMemory_Malloc(10, "a.c", 1);
    for (size_t n : sizes) {
        EXPECT_EQ(stdMemory_BlockAlloc(n), nullptr) << n;
        EXPECT_EQ(stdMemory_AllocStandard(n), nullptr) << n;
        // A refused realloc must leave the old block alive, since the caller still holds it. The
        // capacity and count checks after the loop, and the plain frees, confirm it.
        EXPECT_EQ(stdMemory_BlockRealloc(keep, n), nullptr) << n;
        EXPECT_EQ(stdMemory_Malloc(n, "a.c", 2), nullptr) << n;
        EXPECT_EQ(stdMemory_Realloc(tracked, n, "a.c", 3), nullptr) << n;
    }
    EXPECT_EQ(stdMemory_BlockCapacity(keep), 24u);  // both still there
    EXPECT_EQ(stdMemory_curState.numBlocks, 1u);
    stdMemory_BlockFree(keep);
    stdMemory_Free(tracked);
    EXPECT_TRUE(assertions.empty());
    EXPECT_EQ(numWarnings(), 0);
}

// Pointers the allocator never handed out: reported, nothing freed, nothing
// of theirs read.
TEST_F(Memory, ForeignPointersAreReported) {
    // One zone block and one large block are kept alive, so that pointers into the middle of real
    // blocks can be tried as well as memory from elsewhere.
    void *keep = stdMemory_BlockAlloc(100);
    void *large = stdMemory_BlockAlloc(10000);
    void *cMalloc = malloc(64);
    static uint64_t staticWords[8];
    uint64_t stackWords[8] = {};
    const int z = stdMemory_BlockZone(keep);
    const stdMemoryZone before = stdMemory_GetZone(z);
    struct ForeignCase {
        const char *what;
        void *p;
    };
    // The cases go from memory the allocator has no part in to addresses within its own ranges.
    // The latter show that lying inside a zone or a large block is not enough: the pointer must be
    // the start of a block's bytes.
    const ForeignCase cases[] = {
        {"C library block", cMalloc},
        {"static array", &staticWords[4]},
        {"stack array", &stackWords[4]},
        {"inside a zone block", bytes(keep) + 16},
        {"unaligned inside a zone block", bytes(keep) + 3},
        {"zone's first bytes", before.base},
        {"just past the zone", before.base + 31744},
        {"inside a large block", bytes(large) + 16},
    };
    for (const ForeignCase &c : cases) {
        prints.clear();
        stdMemory_BlockFree(c.p);
        ASSERT_EQ(prints.size(), 1u) << c.what;
        EXPECT_TRUE(located(prints[0], "warning", kBogus)) << c.what;
        EXPECT_STREQ(stdMemory_last_reason(), kNotOurs) << c.what;
        EXPECT_EQ(stdMemory_BlockRealloc(c.p, 10), nullptr) << c.what;
        EXPECT_STREQ(stdMemory_last_reason(), kNotOurs) << c.what;
        // A third answer besides a zone index and -1 for a large block: -2 means the pointer
        // belongs to no block.
        EXPECT_EQ(stdMemory_BlockZone(c.p), -2) << c.what;
    }
    const stdMemoryZone after = stdMemory_GetZone(z);
    EXPECT_EQ(after.largestFree, before.largestFree);
    EXPECT_EQ(stdMemory_NumLargeBlocks(), 1);
    free(cMalloc);
    stdMemory_BlockFree(keep);
    stdMemory_BlockFree(large);
    // Null is treated differently from a foreign pointer: it raises an assertion. The count of one
    // also shows that none of the foreign pointers above asserted.
    stdMemory_BlockFree(nullptr);
    ASSERT_EQ(assertions.size(), 1u);
    EXPECT_EQ(assertions[0], "pMemory");
}

// The reason given for a second free depends on what became of the block. While its header still
// starts a free block it reads as already freed; once the header is merged away, or the large
// block is gone, the pointer is simply unknown.
TEST_F(Memory, SecondFreeIsReportedAndChangesNothing) {
    void *a = stdMemory_BlockAlloc(100);
    void *b = stdMemory_BlockAlloc(100);
    void *c = stdMemory_BlockAlloc(100);
    void *large = stdMemory_BlockAlloc(5000);
    // With a and c in use on both sides, b cannot merge and its header stays a valid free block.
    // That is what the second free is recognised by.
    stdMemory_BlockFree(b);
    EXPECT_STREQ(stdMemory_last_reason(), "");
    const stdMemoryZone before = stdMemory_GetZone(stdMemory_BlockZone(a));
    prints.clear();
    stdMemory_BlockFree(b);
    ASSERT_EQ(prints.size(), 1u);
    EXPECT_TRUE(located(prints[0], "warning", kBogus));
    EXPECT_STREQ(stdMemory_last_reason(), kAlreadyFree);
    const stdMemoryZone after = stdMemory_GetZone(stdMemory_BlockZone(a));
    EXPECT_EQ(after.largestFree, before.largestFree);
    EXPECT_EQ(after.largestBlock, before.largestBlock);
    EXPECT_TRUE(stdMemory_BlockCheck()) << stdMemory_last_reason();
    // A block merged into its neighbour is no block any more.
    stdMemory_BlockFree(c);
    stdMemory_BlockFree(c);
    EXPECT_STREQ(stdMemory_last_reason(), kNotOurs);
    stdMemory_BlockFree(large);
    stdMemory_BlockFree(large);
    EXPECT_STREQ(stdMemory_last_reason(), kNotOurs);
    // The prints were cleared before the second free of b, so the three are the repeated frees of
    // b, c and the large block.
    EXPECT_EQ(numWarnings(), 3);
    stdMemory_BlockFree(a);
}

// A damaged header in the zone is reported, not followed: the free leaves
// the zone as it was.
TEST_F(Memory, DamagedZoneHeadersAreReported) {
    // One byte to overwrite near a block that is then freed. Bytes 0-1 of the header hold the size
    // with the in-use bit, 2-3 the previous block's size and 4-7 the zone word. The offsets assume
    // little-endian order, where byte 1 carries the in-use bit.
    struct DamageCase {
        const char *what;
        int block;      // whose header (0, 1, 2 of three neighbours)
        int offset;     // byte of the header (0-7) or, 8 and up, of a free block's links
        uint8_t value;
        bool freeFirst;  // block 0 is free while the damage is made
        const char *reason;
    };
    // A 112-byte block has 0x70 as the low byte of its size, so 0x30 makes it read 48 and 0x40
    // makes it read 64. Some cases damage a neighbour rather than the freed block, because a free
    // relies on the headers on both sides when it merges.
    const DamageCase cases[] = {
        {"zone word", 1, 4, 0x77, false, kDamaged},
        {"zone word of a large-block look", 1, 4, 0x00, false, kDamaged},
        {"size", 1, 0, 0x30, false, kDamaged},
        {"previous size", 1, 2, 0x20, false, kDamaged},
        {"next block's previous size", 2, 2, 0x40, false, kDamaged},
        {"in-use bit cleared", 1, 1, 0x00, false, kDamaged},
        {"free neighbour's size", 0, 0, 0x40, true, kDamaged},
        {"free neighbour's zone word", 0, 4, 0x55, true, kDamaged},
        {"free neighbour marked in use", 0, 1, 0x80, true, kDamaged},
    };
    for (const DamageCase &c : cases) {
        void *b[4];
        for (void *&p : b) p = stdMemory_BlockAlloc(100);
        if (c.freeFirst) stdMemory_BlockFree(b[0]);
        uint8_t *at = bytes(b[c.block]) - 8 + c.offset;
        const uint8_t saved = *at;
        *at = c.value;
        // The zone is looked up through b[3], whose own header no case touches.
        const stdMemoryZone before = stdMemory_GetZone(stdMemory_BlockZone(b[3]));
        prints.clear();
        stdMemory_BlockFree(b[1]);
        ASSERT_EQ(prints.size(), 1u) << c.what;
        EXPECT_TRUE(located(prints[0], "warning", kBogus)) << c.what;
        EXPECT_STREQ(stdMemory_last_reason(), c.reason) << c.what;
        const stdMemoryZone after = stdMemory_GetZone(stdMemory_BlockZone(b[3]));
        EXPECT_EQ(after.largestFree, before.largestFree) << c.what;
        *at = saved;
        ASSERT_TRUE(stdMemory_BlockCheck()) << c.what << ": " << stdMemory_last_reason();
        for (int i = c.freeFirst ? 1 : 0; i < 4; i++) stdMemory_BlockFree(b[i]);
    }
    // A free neighbour over 4,112 bytes is in a list; a damaged link is caught.
    {
        // Each 4,000-byte request takes 4,016 bytes, so the two merge into 8,032. Freeing b1 then
        // has to take that block out of its list, which is where the bad link would be followed.
        void *a1 = stdMemory_BlockAlloc(4000), *a2 = stdMemory_BlockAlloc(4000);
        void *b1 = stdMemory_BlockAlloc(100), *b2 = stdMemory_BlockAlloc(100);
        stdMemory_BlockFree(a1);
        stdMemory_BlockFree(a2);  // one free block of 8,032 bytes before b1
        // Once a block is free, its first bytes belong to the allocator, so a late write by the
        // old owner lands on the links.
        uint8_t *link = bytes(a1);  // the first bytes of the free block: its links
        const uint8_t saved = *link;
        *link = 0x33;
        prints.clear();
        stdMemory_BlockFree(b1);
        EXPECT_EQ(prints.size(), 1u);
        EXPECT_STREQ(stdMemory_last_reason(), kDamaged);
        *link = saved;
        ASSERT_TRUE(stdMemory_BlockCheck()) << stdMemory_last_reason();
        stdMemory_BlockFree(b1);
        stdMemory_BlockFree(b2);
    }
    // A free block damaged before it is handed out again: not carved, but
    // reported ("pBest"), and the request served as a large block.
    {
        void *a = stdMemory_BlockAlloc(100), *b = stdMemory_BlockAlloc(100), *c = stdMemory_BlockAlloc(100);
        stdMemory_BlockFree(b);
        // The low size byte was 0x70, for 112. The damaged value no longer agrees with what the
        // neighbouring blocks say.
        bytes(b)[-8] = 0x30;  // its size now reads 48
        assertions.clear();
        void *again = stdMemory_BlockAlloc(100);
        EXPECT_EQ(assertions, std::vector<std::string>{"pBest"});
        EXPECT_EQ(stdMemory_BlockZone(again), -1);
        // The true size goes back before anything is freed: a and c merge with b, and damaged
        // bytes there would make both frees fail.
        bytes(b)[-8] = 112;
        ASSERT_TRUE(stdMemory_BlockCheck()) << stdMemory_last_reason();
        for (void *p : {a, c, again}) stdMemory_BlockFree(p);
        assertions.clear();
    }
    // A large block whose header was overwritten is left alone too.
    void *large = stdMemory_BlockAlloc(6000);
    // On a little-endian machine this is the top byte of the zone word, which has to be zero in a
    // large block.
    bytes(large)[-1] = 0x12;
    stdMemory_BlockFree(large);
    EXPECT_STREQ(stdMemory_last_reason(), kDamaged);
    bytes(large)[-1] = 0;
    stdMemory_BlockFree(large);
    // A free that succeeds clears the reason, so an empty text here shows that the block was
    // accepted once its header was whole again.
    EXPECT_STREQ(stdMemory_last_reason(), "");
}

TEST_F(Memory, RandomTrafficKeepsTheZonesSound) {
    // The seed is fixed, so a failure comes back with the same steps. mt19937 gives the same
    // numbers on each platform.
    std::mt19937 rng(7);
    // What the test believes about each block: where it is, how long, and the one byte value that
    // fills it.
    struct Live {
        uint8_t *p;
        size_t size;
        uint8_t fill;
    };
    std::vector<Live> live;
    for (int step = 0; step < 3000; step++) {
        const int what = int(rng() % 4);
        // Half the values allocate and a quarter each free and realloc, so the number of live
        // blocks tends to grow and the zones get crowded.
        if (what < 2 || live.empty()) {
            // Roughly one request in eight may reach 11,999 bytes, which mixes large blocks in
            // with the small ones.
            size_t size = rng() % 8 == 0 ? rng() % 12000 : rng() % 600;
            auto *p = bytes(stdMemory_BlockAlloc(size));
            ASSERT_NE(p, nullptr);
            uint8_t fill = uint8_t(rng());
            memset(p, fill, size);
            live.push_back({p, size, fill});
        } else {
            size_t i = rng() % live.size();
            // The contents are checked before the block is freed or moved, so an overwrite by
            // another block's traffic is noticed when this one is next picked.
            for (size_t k = 0; k < live[i].size; k++) ASSERT_EQ(live[i].p[k], live[i].fill);
            if (what == 2) {
                stdMemory_BlockFree(live[i].p);
                // The last entry fills the gap, which avoids shifting the vector. Order does not
                // matter, as the picks are random.
                live[i] = live.back();
                live.pop_back();
            } else {
                // At least 1, because a realloc to 0 frees the block and returns null, which the
                // next assertion would take for a failure.
                size_t size = 1 + rng() % 6000;
                auto *p = bytes(stdMemory_BlockRealloc(live[i].p, size));
                ASSERT_NE(p, nullptr);
                // Growth leaves the new tail without a defined value, so it is filled to keep the
                // whole block uniform for the next check.
                if (size > live[i].size) memset(p + live[i].size, live[i].fill, size - live[i].size);
                live[i] = {p, size, live[i].fill};
            }
        }
        if (step % 50 == 0) {
            ASSERT_TRUE(stdMemory_BlockCheck()) << step << ": " << stdMemory_last_reason();
        }
    }
    for (const Live &l : live) stdMemory_BlockFree(l.p);
    EXPECT_EQ(numWarnings(), 0);
}

// ---- tracked blocks ------------------------------------------------------------

TEST_F(Memory, TrackedBlockHeaderGuardAndCounts) {
    // Each block is a header, the caller's bytes and a 4-byte guard straight after them. The guard
    // follows the requested size, not the rounded one, so even a one-byte overrun hits it.
    auto *a = bytes(stdMemory_Malloc(10, "a.c", 11));
    auto *b = bytes(stdMemory_Malloc(20, "b.c", 22));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(uintptr_t(a) % 16, 0u);
    EXPECT_EQ(uintptr_t(b) % 16, 0u);
    // New bytes are filled with 0xCC, so code that reads them before writing sees a recognisable
    // value.
    for (int i = 0; i < 20; i++) ASSERT_EQ(b[i], 0xCC);
    stdMemoryHeader *ha = trackedHeader(a), *hb = trackedHeader(b);
    // Numbers count up from 0, so these two expectations also need the counter to start afresh for
    // the test.
    EXPECT_EQ(ha->number, 0u);
    EXPECT_EQ(hb->number, 1u);
    EXPECT_EQ(ha->id, uintptr_t(ha));
    EXPECT_EQ(hb->size, 20u);
    EXPECT_STREQ(hb->file, "b.c");
    EXPECT_EQ(hb->line, 22);
    EXPECT_EQ(hb->magic, stdMemory_kMagic);
    uint32_t guard;
    memcpy(&guard, b + 20, 4);
    EXPECT_EQ(guard, stdMemory_kMagic);
    // Newest first.
    EXPECT_EQ(stdMemory_curState.head.pNext, hb);
    // The list's head is itself a header inside the state. The newest block's pPrev therefore
    // points at the head and is not null, which the links case in the misuse test relies on.
    EXPECT_EQ(hb->pNext, ha);
    EXPECT_EQ(hb->pPrev, &stdMemory_curState.head);
    EXPECT_EQ(ha->pPrev, hb);
    EXPECT_EQ(stdMemory_curState.numBlocks, 2u);
    // The count takes the caller's sizes, 10 + 20, without headers, guards or rounding.
    EXPECT_EQ(stdMemory_curState.curBytes, 30u);
    EXPECT_GE(stdMemory_curState.maxBytes, 30u);
    EXPECT_TRUE(stdMemory_TrackedCheck()) << stdMemory_last_reason();
    stdMemory_Free(b);
    stdMemory_Free(a);
    EXPECT_EQ(stdMemory_curState.numBlocks, 0u);
    EXPECT_EQ(stdMemory_curState.curBytes, 0u);
    EXPECT_EQ(stdMemory_curState.head.pNext, nullptr);
    EXPECT_TRUE(assertions.empty());
}

std::vector<int> freedFills;  // per block given back: 1 when its bytes read 0xDD
// Takes the place of the host's free to look at a block at the last moment its bytes may be read.
// It receives the tracked header, whose size field is still valid then, and passes the block on so
// that it is really freed.
void checkingFree(void *h) {
    auto *header = static_cast<stdMemoryHeader *>(h);
    const uint8_t *p = reinterpret_cast<const uint8_t *>(header + 1);
    bool filled = true;
    for (uint32_t i = 0; i < header->size; i++) filled = filled && p[i] == 0xDD;
    freedFills.push_back(filled);
    stdMemory_BlockFree(h);
}

TEST_F(Memory, TrackedFreeFillsTheBytes) {
    hs.free = checkingFree;
    freedFills.clear();
    void *a = stdMemory_Malloc(300, __FILE__, __LINE__);
    stdMemory_Free(a);
    EXPECT_EQ(freedFills, std::vector<int>{1});
}

TEST_F(Memory, TrackedBlocksFitAZoneUpTo4044Bytes) {
    // The 52 extra bytes are the 48-byte header and the 4-byte guard. One byte more gives 4,097,
    // past the largest request a zone serves.
    void *fits = stdMemory_Malloc(4044, __FILE__, __LINE__);  // 4,044 + 52 = 4,096
    void *large = stdMemory_Malloc(4045, __FILE__, __LINE__);
    EXPECT_GE(stdMemory_BlockZone(trackedHeader(fits)), 0);
    EXPECT_EQ(stdMemory_BlockZone(trackedHeader(large)), -1);
    stdMemory_Free(fits);
    stdMemory_Free(large);
}

// The assertion is a report, not a refusal: since the recorder returns, a valid tracked block
// still comes back and has to be freed.
TEST_F(Memory, TrackedZeroBytesAssertsAndGoesOn) {
    void *p = stdMemory_Malloc(0, __FILE__, __LINE__);
    ASSERT_EQ(assertions, std::vector<std::string>{"size > 0"});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(stdMemory_curState.numBlocks, 1u);
    stdMemory_Free(p);
    EXPECT_EQ(assertions.size(), 1u);
}

TEST_F(Memory, WritingPastATrackedBlockIsCaughtAtFree) {
    auto *p = bytes(stdMemory_Malloc(16, __FILE__, __LINE__));
    // The guard begins right after the 16 bytes. Its first byte in memory is 0x78 on a
    // little-endian machine, so writing 0 there changes it.
    p[16] = 0;  // one byte past the end
    stdMemory_Free(p);
    ASSERT_EQ(assertions, std::vector<std::string>{kGuardFailed});
    // Freed all the same.
    EXPECT_EQ(stdMemory_curState.numBlocks, 0u);
    EXPECT_EQ(stdMemory_curState.curBytes, 0u);
}

TEST_F(Memory, TrackedMisuseIsReportedAndLeftAlone) {
    struct MisuseCase {
        const char *what;
        int damage;  // 0 foreign, 1 second free, 2 magic, 3 id, 4 links, 5 null, 6 size
        const char *expression;
    };
    // The expected expression shows which check stops first. Each case must raise exactly one
    // assertion, so the checks after a failed one may not run on the same header.
    const MisuseCase cases[] = {
        {"foreign C library block", 0, kIdFailed},
        {"second free", 1, kIdFailed},
        {"magic overwritten", 2, kMagicFailed},
        {"id overwritten", 3, kIdFailed},
        {"links overwritten", 4, "pHeader->pPrev"},
        {"null", 5, kIdFailed},
        {"size overwritten", 6, kMagicFailed},  // the guard is not looked for elsewhere
    };
    for (const MisuseCase &c : cases) {
        assertions.clear();
        auto *keep = bytes(stdMemory_Malloc(40, "keep.c", 1));
        auto *p = bytes(stdMemory_Malloc(40, "p.c", 2));
        void *foreign = malloc(64);
        stdMemoryHeader *h = trackedHeader(p);
        // A full copy of the good header, so that damaged blocks can be repaired and freed after
        // the misuse has been observed.
        const stdMemoryHeader saved = *h;
        void *target = p;
        switch (c.damage) {
            case 0: target = foreign; break;
            case 1: stdMemory_Free(p); break;
            case 2: h->magic = 0; break;
            case 3: h->id = 0; break;
            case 4: h->pPrev = nullptr; break;
            case 5: target = nullptr; break;
            // A guard looked up at this size would lie 1 GiB past the block, far outside its
            // memory, so the size has to be found wrong before it is used.
            case 6: h->size = 1u << 30; break;
        }
        // Read after the damage is done, because the second-free case has already lowered the
        // count by one.
        const uint32_t numBlocks = stdMemory_curState.numBlocks;
        stdMemory_Free(target);
        ASSERT_EQ(assertions.size(), 1u) << c.what;
        EXPECT_EQ(assertions[0], c.expression) << c.what;
        EXPECT_EQ(stdMemory_curState.numBlocks, numBlocks) << c.what;
        // The refused realloc is tried on the same target, which shows that the failed free left
        // it in the state it had.
        if (target) {  // (a null block is a new one to realloc)
            assertions.clear();
            EXPECT_EQ(stdMemory_Realloc(target, 100, "r.c", 3), nullptr) << c.what;
            ASSERT_EQ(assertions.size(), 1u) << c.what;
            EXPECT_EQ(assertions[0], c.expression) << c.what;
        }
        // In the foreign and null cases p was not the target, so it is still alive. In the
        // second-free case it is already gone, and the rest are repaired first.
        if (c.damage == 0 || c.damage == 5) stdMemory_Free(p);
        if (c.damage >= 2 && c.damage != 5) {
            *h = saved;
            EXPECT_TRUE(stdMemory_TrackedCheck()) << c.what << ": " << stdMemory_last_reason();
            stdMemory_Free(p);
        }
        free(foreign);
        stdMemory_Free(keep);
        EXPECT_TRUE(stdMemory_TrackedCheck()) << c.what << ": " << stdMemory_last_reason();
    }
}

TEST_F(Memory, TrackedReallocKeepsNumberAndContents) {
    auto *a = bytes(stdMemory_Malloc(8, "a.c", 1));
    auto *b = bytes(stdMemory_Malloc(10, "b.c", 2));
    auto *c = bytes(stdMemory_Malloc(12, "c.c", 3));
    for (int i = 0; i < 10; i++) b[i] = uint8_t(i);
    // 5,000 bytes plus 52 exceed what a zone block can hold, so the block has to move. Its
    // neighbours' list pointers must then be set to the new address.
    auto *grown = bytes(stdMemory_Realloc(b, 5000, "grow.c", 9));
    ASSERT_NE(grown, nullptr);
    stdMemoryHeader *h = trackedHeader(grown);
    EXPECT_EQ(h->number, 1u);
    EXPECT_EQ(h->size, 5000u);
    EXPECT_STREQ(h->file, "grow.c");
    EXPECT_EQ(h->line, 9);
    for (int i = 0; i < 10; i++) ASSERT_EQ(grown[i], i);
    EXPECT_EQ(stdMemory_curState.curBytes, 8u + 5000u + 12u);
    EXPECT_GE(stdMemory_curState.maxBytes, 8u + 5000u + 12u);
    // Its place in the list is kept: c, then it, then a.
    EXPECT_EQ(trackedHeader(c)->pNext, h);
    EXPECT_EQ(h->pNext, trackedHeader(a));
    EXPECT_TRUE(stdMemory_TrackedCheck()) << stdMemory_last_reason();
    auto *shrunk = bytes(stdMemory_Realloc(grown, 4, "s.c", 4));
    EXPECT_EQ(stdMemory_curState.curBytes, 8u + 4u + 12u);
    // The peak does not fall with a shrink: the current total is now 24 bytes, while the maximum
    // stays at 5,020 or more.
    EXPECT_GE(stdMemory_curState.maxBytes, 8u + 5000u + 12u);
    for (int i = 0; i < 4; i++) ASSERT_EQ(shrunk[i], i);
    // Null is a new block, size 0 frees.
    void *fresh = stdMemory_Realloc(nullptr, 30, "n.c", 5);
    EXPECT_EQ(stdMemory_curState.numBlocks, 4u);
    EXPECT_EQ(stdMemory_Realloc(fresh, 0, "n.c", 6), nullptr);
    EXPECT_EQ(stdMemory_curState.numBlocks, 3u);
    EXPECT_TRUE(assertions.empty());
    for (void *p : {static_cast<void *>(a), static_cast<void *>(shrunk), static_cast<void *>(c)})
        stdMemory_Free(p);
}

// Stands in for a host that is out of memory. It leaves the old block untouched, as a failed
// realloc must.
void *failingRealloc(void *, size_t) { return nullptr; }

// The tracked layer may not leave its header, list or counts half changed when the host refuses,
// because the caller goes on using the old block.
TEST_F(Memory, TrackedReallocFailureKeepsTheOldBlock) {
    hs.realloc = failingRealloc;
    auto *p = bytes(stdMemory_Malloc(10, "a.c", 1));
    p[0] = 42;
    EXPECT_EQ(stdMemory_Realloc(p, 100, "a.c", 2), nullptr);
    EXPECT_EQ(p[0], 42);
    EXPECT_EQ(stdMemory_curState.numBlocks, 1u);
    EXPECT_EQ(stdMemory_curState.curBytes, 10u);
    EXPECT_TRUE(stdMemory_TrackedCheck()) << stdMemory_last_reason();
    stdMemory_Free(p);
}

TEST_F(Memory, WritingPastATrackedBlockIsCaughtAtRealloc) {
    auto *p = bytes(stdMemory_Malloc(16, "a.c", 1));
    // The second guard byte this time: a single wrong byte anywhere in the four makes the
    // comparison fail.
    p[17] = 0;
    auto *q = bytes(stdMemory_Realloc(p, 32, "a.c", 2));
    ASSERT_EQ(assertions, std::vector<std::string>{kGuardFailed});
    ASSERT_NE(q, nullptr);  // and goes on, as a free does
    // The check passes again because the resized block has a new guard at its new end, 32 bytes
    // in.
    EXPECT_TRUE(stdMemory_TrackedCheck()) << stdMemory_last_reason();
    stdMemory_Free(q);
}

// Walks through the valid order, startup, open, close and shutdown, and repeats each step once.
// Repeating open or close prints an error, while repeating startup or shutdown raises an
// assertion.
TEST_F(Memory, StartOpenCloseMessages) {
    EXPECT_EQ(stdMemory_Startup(), 1);
    ASSERT_EQ(prints.size(), 1u);
    EXPECT_TRUE(located(prints[0], "status", "System initialized.\n"));
    EXPECT_EQ(stdMemory_Startup(), 1);
    EXPECT_EQ(assertions, std::vector<std::string>{"bStartup == 0"});
    prints.clear();
    EXPECT_EQ(stdMemory_Open(), 1);
    EXPECT_EQ(stdMemory_Open(), 0);
    ASSERT_EQ(prints.size(), 2u);
    EXPECT_TRUE(located(prints[0], "status", "stdMemory opened.\n"));
    EXPECT_TRUE(located(prints[1], "error", "Warning: System already open!\n"));
    prints.clear();
    stdMemory_Close();
    stdMemory_Close();
    // The first close prints the peak and the closing message, the second just the error, which
    // makes three.
    ASSERT_EQ(prints.size(), 3u);
    EXPECT_TRUE(located(prints[0], "status", "Maximum dynamic memory used: 0 bytes.\n"));
    EXPECT_TRUE(located(prints[1], "status", "stdMemory closed.\n"));
    EXPECT_TRUE(located(prints[2], "error", "Warning: System already closed!\n"));
    prints.clear();
    assertions.clear();
    stdMemory_Shutdown();
    ASSERT_EQ(prints.size(), 1u);
    EXPECT_TRUE(located(prints[0], "status", "System shutdown.\n"));
    stdMemory_Shutdown();
    stdMemory_Open();  // not started
    // One assertion comes from the second shutdown, the other from opening a system that is not
    // started.
    EXPECT_EQ(assertions, (std::vector<std::string>{"bStartup == 1", "bStartup == 1"}));
    stdMemory_Close();
}

TEST_F(Memory, CloseListsTheBlocksStillAlive) {
    stdMemory_Startup();
    stdMemory_Open();
    void *a = stdMemory_Malloc(10, "a.c", 11);
    void *b = stdMemory_Malloc(20, "b.c", 22);
    prints.clear();
    stdMemory_Close();
    ASSERT_EQ(prints.size(), 6u);
    EXPECT_TRUE(located(prints[0], "status", "Maximum dynamic memory used: 30 bytes.\n"));
    EXPECT_TRUE(located(prints[1], "error", "UNFREED MEMORY ALERT!\n\n"));
    EXPECT_EQ(prints[2], "error:File\tLine\tSize\tNumber\n\n");
    // Rows follow the list, newest first, with file, line, size and number. They carry no source
    // position, unlike the alert above them, so they are compared whole.
    EXPECT_EQ(prints[3], "error:b.c\t22\t20\t1\n\n");
    EXPECT_EQ(prints[4], "error:a.c\t11\t10\t0\n\n");
    EXPECT_TRUE(located(prints[5], "status", "stdMemory closed.\n"));
    stdMemory_Shutdown();
    // Started again with blocks alive: they stay tracked and freeable.
    stdMemory_Startup();
    // Shutdown and startup must not reset the list or the peak while blocks are alive, or the two
    // frees below would meet headers the state no longer knows.
    EXPECT_EQ(stdMemory_curState.numBlocks, 2u);
    EXPECT_EQ(stdMemory_curState.maxBytes, 30u);
    EXPECT_TRUE(stdMemory_TrackedCheck()) << stdMemory_last_reason();
    stdMemory_Free(a);
    stdMemory_Free(b);
    stdMemory_Open();
    prints.clear();
    stdMemory_Close();
    // The peak and the closing message; a leak table would add more.
    ASSERT_EQ(prints.size(), 2u);  // no alert
    stdMemory_Shutdown();
    EXPECT_TRUE(assertions.empty());
}

// ---- with the library's own fatal handler --------------------------------------

TEST(MemoryDeath, WritePastATrackedBlockEndsTheProcess) {
    // In this style the child process starts the test program afresh and runs just this test,
    // instead of continuing from a fork. That is why the statement calls port_Init itself, and
    // what it changes stays in the child.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            port_Init(true);
            std_pHS = nullptr;  // the platform's own services
            auto *p = static_cast<uint8_t *>(stdMemory_Malloc(24, __FILE__, __LINE__));
            p[24] = 1;
            stdMemory_Free(p);
        },
        testing::ExitedWithCode(1),
        "ASSERT: stdMemory\\.cpp\\([0-9]+\\):  \\*\\(DWORD \\*\\)\\(\\(BYTE \\*\\)pBytes\\+pHeader->size\\)==0x12345678");
}

// The id check is what stops the second free, and with the library's own handler the process exits
// with code 1 at that point.
TEST(MemoryDeath, SecondTrackedFreeEndsTheProcess) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            port_Init(true);
            std_pHS = nullptr;
            void *p = stdMemory_Malloc(24, __FILE__, __LINE__);
            stdMemory_Free(p);
            stdMemory_Free(p);
        },
        testing::ExitedWithCode(1), "ASSERT: stdMemory\\.cpp\\([0-9]+\\):  \\(DWORD\\)pHeader == pHeader->id");
}

// Unlike the tracked layer, the block allocator prints a warning and returns. The child must reach
// its own _exit(0) after a foreign pointer and a double free. The warning text has no newline, so
// the pattern expects the two messages back to back, and the newline before the last line comes
// from the test.
TEST(MemoryDeath, BogusBlockFreeOnlyWarns) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            port_Init(true);
            std_pHS = nullptr;
            void *foreign = malloc(32);
            stdMemory_BlockFree(foreign);
            void *p = stdMemory_BlockAlloc(32);
            stdMemory_BlockFree(p);
            stdMemory_BlockFree(p);
            fprintf(stderr, "\nstill running\n");
            fflush(stderr);
            _exit(0);
        },
        testing::ExitedWithCode(0),
        "stdMemory\\.cpp\\([0-9]+\\): Attempting to dispose a bogus or already-disposed-of block!"
        "stdMemory\\.cpp\\([0-9]+\\): Attempting to dispose a bogus or already-disposed-of block!\n"
        "still running");
}

}  // namespace
