// The std memory manager, in two layers.
//
// Tracked blocks (stdMemory_Malloc, _Free, _Realloc) are std's own memory:
// each carries a header naming the source file and line that asked for it, a
// magic word and a guard word after the caller's bytes; all live blocks are
// in one list, usage is counted, and closing the tracking prints the peak
// and a table of every block still alive. Their memory comes from the host
// services' malloc, free and realloc.
//
// The block allocator (stdMemory_BlockAlloc, _BlockFree, _BlockRealloc) is
// what std installs in exactly those host entries. Requests up to 4,096
// bytes are carved best-fit out of zones of 31,744 bytes; larger ones, and
// any request no zone can serve, come from the C library with a header.
//
// Every pointer either layer hands out is aligned to 16 bytes. Both layers
// are safe to call from several threads.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- tracked blocks -------------------------------------------------------

constexpr uint32_t stdMemory_kMagic = 0x12345678;

// The header in front of every tracked block; 48 bytes, so that the
// caller's bytes keep the host allocator's 16-byte alignment. The guard word
// (stdMemory_kMagic) follows the caller's bytes directly, unaligned.
struct stdMemoryHeader {
    uint64_t id;  // the header's own address
    uint32_t number;  // live blocks when the block was made
    uint32_t size;    // bytes asked for
    const char *file;  // the caller's source file (a string that lives for the run)
    stdMemoryHeader *pPrev;  // the newer block, or the list head
    stdMemoryHeader *pNext;  // the older block, or null
    int line;
    uint32_t magic;  // stdMemory_kMagic, directly before the caller's bytes
};
static_assert(sizeof(stdMemoryHeader) == 48);
constexpr size_t stdMemory_kTrackedOverhead = sizeof(stdMemoryHeader) + 4;

struct stdMemoryState {
    uint32_t curBytes;   // sum of the sizes of live tracked blocks
    uint32_t numBlocks;  // live tracked blocks
    uint32_t maxBytes;   // the highest curBytes has been
    stdMemoryHeader head;  // never freed; head.pNext is the newest block
};
// Read it only while no other thread uses the tracked layer.
extern stdMemoryState stdMemory_curState;

// Starts the manager (1); asserts "bStartup == 0" when started already.
int stdMemory_Startup(void);
void stdMemory_Shutdown(void);
// Opens the tracking: 1, or 0 with a warning when it is open already.
int stdMemory_Open(void);
// Prints the peak usage and the table of blocks still alive.
void stdMemory_Close(void);

// The caller's bytes (filled with 0xCC), or null when the host allocator
// fails. sourceFile is kept by pointer.
void *stdMemory_Malloc(size_t size, const char *sourceFile, int line);
// Checks the block's header and guard, fills its bytes with 0xDD and frees it.
void stdMemory_Free(void *block);
// A null block is stdMemory_Malloc; size 0 frees and gives null. Otherwise
// the (possibly moved) block, keeping its number and contents, or null with
// the old block untouched.
void *stdMemory_Realloc(void *block, size_t size, const char *sourceFile, int line);

// ---- block allocator ------------------------------------------------------

constexpr int stdMemory_kNumZones = 1057;
constexpr uint32_t stdMemory_kZoneBytes = 31744;
constexpr size_t stdMemory_kMaxZoneRequest = 4096;

// A zone record of aZoneData.
struct stdMemoryZone {
    uint8_t *base;          // the zone's 31,744 bytes, or null once given back
    uint8_t *largestBlock;  // header of the largest free block, or null
    uint32_t largestFree;   // that block's capacity (size - 8), 0 when none
    int active;             // 1 once the record has held a zone; never cleared
};

void *stdMemory_BlockAlloc(size_t size);
// A pointer the allocator did not hand out, or one already freed, is
// reported ("Attempting to dispose a bogus or already-disposed-of block!")
// and left alone; stdMemory_last_reason says which it was.
void stdMemory_BlockFree(void *memory);
// A null block is stdMemory_BlockAlloc; size 0 frees and gives null.
// Otherwise a new block with the old contents (up to the smaller size), or
// null with the old block untouched.
void *stdMemory_BlockRealloc(void *memory, size_t size);
// A large block straight from the C library, or null.
void *stdMemory_AllocStandard(size_t size);

// Why the last free or realloc of either layer on this thread did nothing
// (or, for a write past a tracked block, what its free found): "" after one
// that worked. The checks below leave what they found here too.
const char *stdMemory_last_reason(void);

// ---- for tests and the fuzz target ----------------------------------------

// A copy of zone record `index`.
stdMemoryZone stdMemory_GetZone(int index);
// The zone index of a block the allocator handed out, -1 for a large block,
// -2 for anything else.
int stdMemory_BlockZone(const void *memory);
// Bytes the caller may use in a block the allocator handed out; 0 otherwise.
size_t stdMemory_BlockCapacity(const void *memory);
// Live large blocks.
int stdMemory_NumLargeBlocks(void);
// Walks every zone and large block and checks headers, neighbours, free
// lists and largest blocks; 1 when all hold, else 0 with the reason.
int stdMemory_BlockCheck(void);
// Walks the tracked list and checks every header, guard word and count;
// 1 when all hold, else 0 with the reason.
int stdMemory_TrackedCheck(void);
