// The std memory manager: tracked blocks over the host's allocator, and the
// block allocator that std installs as that allocator.
//
// The layout was drawn for 32-bit pointers; on a 64-bit machine:
//  - Every pointer handed out is aligned to 16 bytes, as malloc's are. A zone
//    block keeps its 8-byte header, but blocks begin 8 bytes past a 16-byte
//    boundary and their sizes are multiples of 16. The first block starts at
//    offset 8 of the zone (its first 8 bytes are unused) and the end marker
//    stays at offset 31,736, so a new zone is one free block of 31,728 bytes
//    (capacity 31,720). A request is served with the next size of the form
//    16n + 8 (0 to 8 bytes: a 16-byte block; 4,096 bytes: 4,112), so every
//    free rest is at least 16 bytes and holds a whole header.
//  - The 32-bit zone word of a block header holds the zone's index in
//    aZoneData plus one, so that 0 still marks a large block.
//  - A large block's header is 16 bytes: 8 unused, then the 32-bit total
//    length and the zero zone word just before the caller's bytes. A request
//    whose length does not fit in 32 bits is refused.
//  - The tracked header is 48 bytes (a 64-bit id and pointers), so a tracked
//    block takes size + 52 bytes from the host.
//
// Misuse is caught before anything is followed: a pointer is taken as a
// zone block only when it lies on a block boundary of a live zone, as a
// large block or a tracked block only when it is in the set of live ones. So
// a foreign pointer, a second free or a damaged header is reported and left
// alone, and memory that is not the manager's is never read.
//
// Both layers are guarded by a lock each (tracked, then block, never the
// other way); reports and assertions are made with neither held, so a host's
// print or assertion entry may allocate.
#include "std/General/stdMemory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "std/General/std.h"
#include "std/System/stdPlatform.h"

stdMemoryState stdMemory_curState;

namespace {

const char kBogusBlock[] = "Attempting to dispose a bogus or already-disposed-of block!";
const char kNotOurs[] = "pointer not handed out by the allocator";
const char kAlreadyFree[] = "block already freed";
const char kDamaged[] = "block header damaged";
thread_local const char *lastReason = "";

tHostServices *services() { return stdplatform_Services(); }

// ---- a set of live pointers ---------------------------------------------

// The blocks a layer handed out, each with its size as the layer recorded
// it: open addressing over the C library's memory; key 0 is an empty slot.
struct PtrEntry {
    uintptr_t key;
    uint32_t size;
};
struct PtrSet {
    PtrEntry *slots;
    uint32_t capacity;  // a power of two, or 0
    uint32_t shift;     // 64 - log2(capacity)
    uint32_t count;
};

uint32_t ptrsetHome(const PtrSet &set, uintptr_t key) {
    return uint32_t(((key >> 4) * 0x9E3779B97F4A7C15ull) >> set.shift);
}

// The entry of `key`, or null.
const PtrEntry *ptrsetFind(const PtrSet &set, uintptr_t key) {
    if (!set.count || !key) return nullptr;
    for (uint32_t i = ptrsetHome(set, key);; i = (i + 1) & (set.capacity - 1)) {
        if (set.slots[i].key == key) return &set.slots[i];
        if (!set.slots[i].key) return nullptr;
    }
}

bool ptrsetHas(const PtrSet &set, uintptr_t key) { return ptrsetFind(set, key) != nullptr; }

void ptrsetPlace(PtrSet &set, uintptr_t key, uint32_t size) {
    uint32_t i = ptrsetHome(set, key);
    while (set.slots[i].key) i = (i + 1) & (set.capacity - 1);
    set.slots[i] = {key, size};
}

// Room for `count` keys at half load at most; false when there is no memory.
bool ptrsetReserve(PtrSet &set, uint32_t count) {
    if (uint64_t(count) * 2 <= set.capacity) return true;
    uint32_t capacity = set.capacity ? set.capacity : 64;
    uint32_t shift = set.capacity ? set.shift : 58;
    while (uint64_t(count) * 2 > capacity) {
        capacity *= 2;
        shift--;
    }
    auto *slots = static_cast<PtrEntry *>(calloc(capacity, sizeof(PtrEntry)));
    if (!slots) return false;
    PtrSet grown = {slots, capacity, shift, set.count};
    for (uint32_t i = 0; i < set.capacity; i++)
        if (set.slots[i].key) ptrsetPlace(grown, set.slots[i].key, set.slots[i].size);
    free(set.slots);
    set = grown;
    return true;
}

bool ptrsetAdd(PtrSet &set, uintptr_t key, uint32_t size) {
    if (!ptrsetReserve(set, set.count + 1)) return false;
    ptrsetPlace(set, key, size);
    set.count++;
    return true;
}

void ptrsetRemove(PtrSet &set, uintptr_t key) {
    if (!set.count) return;
    const uint32_t mask = set.capacity - 1;
    uint32_t i = ptrsetHome(set, key);
    while (set.slots[i].key != key) {
        if (!set.slots[i].key) return;
        i = (i + 1) & mask;
    }
    // Shift back the keys that probed past the hole.
    for (uint32_t j = (i + 1) & mask; set.slots[j].key; j = (j + 1) & mask) {
        const uint32_t home = ptrsetHome(set, set.slots[j].key);
        const bool movable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
        if (movable) {
            set.slots[i] = set.slots[j];
            i = j;
        }
    }
    set.slots[i] = PtrEntry{};
    set.count--;
}

// ---- block allocator: layout --------------------------------------------

constexpr uint32_t kHeader = 8;       // zone block header
constexpr uint32_t kGrain = 16;       // block sizes and alignment
constexpr uint32_t kFirstBlock = 8;   // offset of the first block in a zone
constexpr uint32_t kEndMarker = 31736;
constexpr uint32_t kWholeZone = kEndMarker - kFirstBlock;  // 31,728
constexpr uint32_t kNumSlots = kWholeZone / kGrain;        // 1,983; the end marker's slot
constexpr uint16_t kInUse = 0x8000;
constexpr uint16_t kNone = 0xFFFF;
constexpr uint32_t kLargeHeader = 16;
// Free blocks are classed by exact size below 4,080 bytes (so that a class
// fits a byte); the larger ones (seven at most in a zone) share one class,
// kept as a list by size and address.
constexpr int kBigClass = 255;
constexpr int kNumClasses = kBigClass + 1;
constexpr int kClassWords = (kNumClasses + 63) / 64;
constexpr int kSlotWords = (kNumSlots + 1 + 63) / 64;
static_assert(kFirstBlock + kWholeZone + kHeader == stdMemory_kZoneBytes);
static_assert(kWholeZone % kGrain == 0 && kNumSlots < kNone);
static_assert(kSlotWords <= 32);

struct BlockHeader {
    uint16_t size;      // including the header; kInUse while in use
    uint16_t prevSize;  // of the block before; 0 for the first
    uint32_t zone;      // zone index + 1; 0 for a large block
};
// In the first bytes of a free block of the big class: its neighbours in
// that class's list.
struct FreeLinks {
    uint16_t next;
    uint16_t prev;
};

// What makes best fit and the checks of a free quick; beside each record.
// Best fit wants the smallest free block that is large enough and, among
// equals, the first in address order. A zone's free blocks are marked by
// their first slot with their class; each exact class notes which 64-slot
// words hold one of its blocks, so the first of a class is found in the
// first word noted.
struct ZoneIndex {
    uint64_t startBits[kSlotWords];   // slots where a block (or the end marker) begins
    uint64_t freeBits[kSlotWords];    // slots where a free block begins
    uint64_t classBits[kClassWords];  // classes that have a free block
    uint32_t classWords[kBigClass];   // per exact class: words of freeBits holding one
    uint16_t bigHead;                 // the big class's list, smallest first
    uint8_t freeClass[kNumSlots];     // the class of the free block at a slot marked free
};

// Which zones lie on each 32 KiB page of the address space: a zone touches
// one or two pages, a page holds parts of three zones at most. Open
// addressing by page number; page 0 (never the C library's) marks a free slot.
constexpr int kPageShift = 15;
constexpr uint32_t kPageSlots = 4096;  // over twice the pages 1,057 zones touch
struct PageZones {
    uintptr_t page;
    uint16_t zones[3];
    uint16_t count;
};
static_assert(stdMemory_kZoneBytes < (1u << kPageShift));

constexpr int kGroup = 32;  // records per group of the zone choice
constexpr int kNumGroups = (stdMemory_kNumZones + kGroup - 1) / kGroup;

std::mutex blockLock;
stdMemoryZone aZoneData[stdMemory_kNumZones];
ZoneIndex aZoneIndex[stdMemory_kNumZones];
int numActive;     // records 0 .. numActive-1 are active (they are taken in order)
int numGivenBack;  // active records whose zone was given back
int numWithMemory;
PageZones pageZones[kPageSlots];
// Each record's largest free (0 without a zone), and the greatest of each
// group of records, so that the zone choice skips full groups at once.
uint16_t zoneRoom[kNumGroups * kGroup];
uint16_t groupRoom[kNumGroups];
PtrSet largeBlocks;

// Mirrors record z's largest free into the zone choice's tables.
void noteRoom(int z) {
    const uint16_t room = aZoneData[z].base ? uint16_t(aZoneData[z].largestFree) : 0;
    const uint16_t old = zoneRoom[z];
    zoneRoom[z] = room;
    const int g = z / kGroup;
    if (room >= groupRoom[g]) {
        groupRoom[g] = room;
    } else if (old == groupRoom[g]) {
        uint16_t most = 0;
        for (int i = g * kGroup; i < (g + 1) * kGroup; i++)
            if (zoneRoom[i] > most) most = zoneRoom[i];
        groupRoom[g] = most;
    }
}

uint8_t *slotHeader(int z, uint32_t slot) { return aZoneData[z].base + kFirstBlock + slot * kGrain; }
BlockHeader *header(int z, uint32_t slot) { return reinterpret_cast<BlockHeader *>(slotHeader(z, slot)); }
FreeLinks *links(int z, uint32_t slot) { return reinterpret_cast<FreeLinks *>(slotHeader(z, slot) + kHeader); }
uint32_t slotOf(int z, const uint8_t *block) {
    return uint32_t(block - aZoneData[z].base - kFirstBlock) / kGrain;
}
uint32_t sizeOf(const BlockHeader *h) { return h->size & uint16_t(~kInUse); }
bool inUse(const BlockHeader *h) { return h->size & kInUse; }

bool startsAt(int z, uint32_t slot) { return aZoneIndex[z].startBits[slot / 64] >> (slot % 64) & 1; }
void markStart(int z, uint32_t slot) { aZoneIndex[z].startBits[slot / 64] |= 1ull << (slot % 64); }
void clearStart(int z, uint32_t slot) { aZoneIndex[z].startBits[slot / 64] &= ~(1ull << (slot % 64)); }

int classOf(uint32_t size) { return size < kBigClass * kGrain ? int(size / kGrain) : kBigClass; }

bool isFree(int z, uint32_t slot) { return aZoneIndex[z].freeBits[slot / 64] >> (slot % 64) & 1; }

// Whether `slot` is a free block of the big class, as its list links must be.
bool bigFreeAt(int z, uint32_t slot) {
    return slot < kNumSlots && isFree(z, slot) && aZoneIndex[z].freeClass[slot] == kBigClass;
}

void freeInsert(int z, uint32_t slot, uint32_t size) {
    ZoneIndex &ix = aZoneIndex[z];
    ix.freeBits[slot / 64] |= 1ull << (slot % 64);
    const int c = classOf(size);
    ix.freeClass[slot] = uint8_t(c);
    ix.classBits[c / 64] |= 1ull << (c % 64);
    if (c != kBigClass) {
        ix.classWords[c] |= 1u << (slot / 64);
        return;
    }
    // A link that is not a big free block (a write into freed memory) ends
    // the walk, so that a damaged list is never followed out of the zone.
    uint16_t prev = kNone, next = ix.bigHead;
    while (next != kNone && bigFreeAt(z, next)) {
        const uint32_t nextSize = sizeOf(header(z, next));
        if (nextSize > size || (nextSize == size && next > slot)) break;
        prev = next;
        next = links(z, next)->next;
    }
    if (next != kNone && !bigFreeAt(z, next)) next = kNone;
    FreeLinks *l = links(z, slot);
    l->prev = prev;
    l->next = next;
    if (prev == kNone)
        ix.bigHead = uint16_t(slot);
    else
        links(z, prev)->next = uint16_t(slot);
    if (next != kNone) links(z, next)->prev = uint16_t(slot);
}

void freeRemove(int z, uint32_t slot, uint32_t size) {
    ZoneIndex &ix = aZoneIndex[z];
    const int w = int(slot / 64);
    ix.freeBits[w] &= ~(1ull << (slot % 64));
    const int c = classOf(size);
    if (c != kBigClass) {
        // Keep the notes exact: the word, then the class, once none is left.
        for (uint64_t bits = ix.freeBits[w]; bits; bits &= bits - 1)
            if (ix.freeClass[w * 64 + __builtin_ctzll(bits)] == c) return;
        ix.classWords[c] &= ~(1u << w);
        if (!ix.classWords[c]) ix.classBits[c / 64] &= ~(1ull << (c % 64));
        return;
    }
    const FreeLinks *l = links(z, slot);
    if (l->prev == kNone)
        ix.bigHead = l->next;
    else
        links(z, l->prev)->next = l->next;
    if (l->next != kNone) links(z, l->next)->prev = l->prev;
    if (ix.bigHead == kNone) ix.classBits[kBigClass / 64] &= ~(1ull << (kBigClass % 64));
}

// The first free block of exact class c in address order (c has one).
uint32_t firstOfClass(int z, int c) {
    const ZoneIndex &ix = aZoneIndex[z];
    const int w = __builtin_ctz(ix.classWords[c]);
    for (uint64_t bits = ix.freeBits[w]; bits; bits &= bits - 1) {
        const uint32_t slot = uint32_t(w * 64 + __builtin_ctzll(bits));
        if (ix.freeClass[slot] == c) return slot;
    }
    return kNone;  // never: the notes are exact
}

// The first class at or above c that has a free block, or -1.
int firstClassFrom(const ZoneIndex &ix, int c) {
    int w = c / 64;
    uint64_t bits = ix.classBits[w] & (~0ull << (c % 64));
    for (;;) {
        if (bits) return w * 64 + __builtin_ctzll(bits);
        if (++w == kClassWords) return -1;
        bits = ix.classBits[w];
    }
}

// Best fit for `need` bytes: the slot of the smallest free block that large,
// the first in address order among equals; kNone when there is none.
uint32_t bestFit(int z, uint32_t need) {
    const ZoneIndex &ix = aZoneIndex[z];
    const int c = firstClassFrom(ix, classOf(need));
    if (c < 0) return kNone;
    if (c != kBigClass) return firstOfClass(z, c);
    // The big list runs by size, then address: its first block large enough.
    uint32_t slot = ix.bigHead;
    while (slot != kNone && bigFreeAt(z, slot) && sizeOf(header(z, slot)) < need) slot = links(z, slot)->next;
    return slot;
}

// Records the zone's largest free block: the first one, in address order,
// of the greatest size.
void findLargest(int z) {
    stdMemoryZone &zone = aZoneData[z];
    const ZoneIndex &ix = aZoneIndex[z];
    uint32_t slot = kNone, size = 0;
    if (ix.bigHead != kNone) {
        for (uint32_t s = ix.bigHead; s != kNone && bigFreeAt(z, s); s = links(z, s)->next) {
            const uint32_t n = sizeOf(header(z, s));
            if (n > size) {
                size = n;
                slot = s;
            }
        }
    } else {
        for (int w = kClassWords - 1; w >= 0 && slot == kNone; w--) {
            if (!ix.classBits[w]) continue;
            const int c = w * 64 + 63 - __builtin_clzll(ix.classBits[w]);
            slot = firstOfClass(z, c);
            size = uint32_t(c) * kGrain;
        }
    }
    zone.largestBlock = slot == kNone ? nullptr : slotHeader(z, slot);
    zone.largestFree = slot == kNone ? 0 : size - kHeader;
    noteRoom(z);
}

uint32_t pageHome(uintptr_t page) { return uint32_t((page * 0x9E3779B97F4A7C15ull) >> 52); }

// The slot of `page` in pageZones, or of the free slot where it would go.
uint32_t pageSlot(uintptr_t page) {
    uint32_t i = pageHome(page);
    while (pageZones[i].page && pageZones[i].page != page) i = (i + 1) % kPageSlots;
    return i;
}

int zoneOf(uintptr_t p) {
    const PageZones &entry = pageZones[pageSlot(p >> kPageShift)];
    if (!entry.page) return -1;
    for (int k = 0; k < entry.count; k++) {
        const int z = entry.zones[k];
        if (p - uintptr_t(aZoneData[z].base) < stdMemory_kZoneBytes) return z;
    }
    return -1;
}

void registerZone(int z) {
    const uintptr_t base = uintptr_t(aZoneData[z].base);
    for (uintptr_t page = base >> kPageShift; page <= (base + stdMemory_kZoneBytes - 1) >> kPageShift; page++) {
        PageZones &entry = pageZones[pageSlot(page)];
        if (!entry.page) entry = {page, {0, 0, 0}, 0};
        entry.zones[entry.count++] = uint16_t(z);
    }
    numWithMemory++;
}

void unregisterZone(int z) {
    const uintptr_t base = uintptr_t(aZoneData[z].base);
    for (uintptr_t page = base >> kPageShift; page <= (base + stdMemory_kZoneBytes - 1) >> kPageShift; page++) {
        uint32_t i = pageSlot(page);
        PageZones &entry = pageZones[i];
        int k = 0;
        while (entry.zones[k] != z) k++;
        entry.zones[k] = entry.zones[--entry.count];
        if (entry.count) continue;
        // Empty: shift back the entries that probed past it.
        for (uint32_t j = (i + 1) % kPageSlots; pageZones[j].page; j = (j + 1) % kPageSlots) {
            const uint32_t home = pageHome(pageZones[j].page);
            const bool movable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
            if (movable) {
                pageZones[i] = pageZones[j];
                i = j;
            }
        }
        pageZones[i] = PageZones{};
    }
    numWithMemory--;
}

// A fresh zone in record z: one free block and the end marker.
bool setupZone(int z) {
    auto *base = static_cast<uint8_t *>(malloc(stdMemory_kZoneBytes));
    if (!base) return false;
    if (uintptr_t(base) % kGrain) {  // the C library aligns to 16; make sure
        free(base);
        return false;
    }
    stdMemoryZone &zone = aZoneData[z];
    ZoneIndex &ix = aZoneIndex[z];
    if (zone.active)
        numGivenBack--;
    else
        numActive++;
    zone.base = base;
    zone.active = 1;
    memset(base, 0, kFirstBlock);
    memset(&ix, 0, sizeof ix);
    ix.bigHead = kNone;
    *header(z, 0) = {uint16_t(kWholeZone), 0, uint32_t(z + 1)};
    *header(z, kNumSlots) = {0, uint16_t(kWholeZone), uint32_t(z + 1)};
    markStart(z, 0);
    markStart(z, kNumSlots);
    freeInsert(z, 0, kWholeZone);
    zone.largestBlock = slotHeader(z, 0);
    zone.largestFree = kWholeZone - kHeader;
    registerZone(z);
    noteRoom(z);
    return true;
}

// The zone to carve `capacity` bytes from: the first with a free block that
// large, else a fresh one in the first record without a zone; -1 when no
// record or no memory is left.
int chooseZone(uint32_t capacity) {
    for (int g = 0; g * kGroup < numActive; g++) {
        if (groupRoom[g] < capacity) continue;
        for (int i = g * kGroup;; i++)
            if (zoneRoom[i] >= capacity) return i;
    }
    int z = numActive;
    if (numGivenBack)
        for (int i = 0; i < numActive; i++)
            if (!aZoneData[i].base) {
                z = i;
                break;
            }
    if (z == stdMemory_kNumZones || !setupZone(z)) return -1;
    return z;
}

bool blockConsistent(int z, uint32_t slot);
bool freeMarked(int z, uint32_t slot);

// Best fit: the smallest free block of at least `need` bytes, the first in
// address order among equals. Null when the zone has none, or when that
// block's header was damaged (it is then left alone).
uint8_t *carve(int z, uint32_t need) {
    const uint32_t slot = bestFit(z, need);
    if (slot == kNone) return nullptr;
    BlockHeader *h = header(z, slot);
    const uint32_t size = sizeOf(h);
    if (inUse(h) || size < need || !freeMarked(z, slot) || !blockConsistent(z, slot)) {
        lastReason = kDamaged;
        return nullptr;
    }
    freeRemove(z, slot, size);
    uint32_t used = size;
    if (size > need) {
        const uint32_t restSlot = slot + need / kGrain, rest = size - need;
        *header(z, restSlot) = {uint16_t(rest), uint16_t(need), uint32_t(z + 1)};
        markStart(z, restSlot);
        header(z, restSlot + rest / kGrain)->prevSize = uint16_t(rest);
        freeInsert(z, restSlot, rest);
        used = need;
    }
    h->size = uint16_t(used | kInUse);
    h->zone = uint32_t(z + 1);
    uint8_t *block = slotHeader(z, slot);
    if (block == aZoneData[z].largestBlock) findLargest(z);
    return block + kHeader;
}

// Whether the block at `slot` agrees with its neighbours: its size reaches
// the next block, which names it as previous, and its previous size reaches
// back to a block of that size.
bool blockConsistent(int z, uint32_t slot) {
    const BlockHeader *h = header(z, slot);
    const uint32_t size = sizeOf(h);
    if (h->zone != uint32_t(z + 1) || size < kGrain || size % kGrain ||
        slot + size / kGrain > kNumSlots)
        return false;
    const uint32_t nextSlot = slot + size / kGrain;
    const BlockHeader *next = header(z, nextSlot);
    if (!startsAt(z, nextSlot) || next->prevSize != size || next->zone != uint32_t(z + 1) ||
        (nextSlot == kNumSlots) != (next->size == 0))
        return false;
    if (slot == 0) return h->prevSize == 0;
    const uint32_t prevSize = h->prevSize;
    if (prevSize < kGrain || prevSize % kGrain || prevSize / kGrain > slot) return false;
    const uint32_t prevSlot = slot - prevSize / kGrain;
    const BlockHeader *prev = header(z, prevSlot);
    return startsAt(z, prevSlot) && sizeOf(prev) == prevSize && prev->zone == uint32_t(z + 1);
}

// Whether a block whose header says free is marked so and, in the big
// class, is where its list says.
bool freeMarked(int z, uint32_t slot) {
    const int c = classOf(sizeOf(header(z, slot)));
    if (!isFree(z, slot) || aZoneIndex[z].freeClass[slot] != c) return false;
    if (c != kBigClass) return true;
    // Its list neighbours must be big free blocks that name it back.
    const FreeLinks *l = links(z, slot);
    if (l->prev == kNone ? aZoneIndex[z].bigHead != slot
                         : !(bigFreeAt(z, l->prev) && links(z, l->prev)->next == slot))
        return false;
    return l->next == kNone || (bigFreeAt(z, l->next) && links(z, l->next)->prev == slot);
}

// The header of the in-use zone block at `p` in zone z, or null with the
// reason it cannot be one.
uint8_t *zoneBlock(int z, uintptr_t p, const char **reason) {
    const uintptr_t offset = p - uintptr_t(aZoneData[z].base);
    if (offset < kFirstBlock + kHeader || offset > kEndMarker ||
        (offset - kFirstBlock - kHeader) % kGrain) {
        *reason = kNotOurs;
        return nullptr;
    }
    const uint32_t slot = uint32_t(offset - kFirstBlock - kHeader) / kGrain;
    if (slot >= kNumSlots || !startsAt(z, slot)) {
        *reason = kNotOurs;
        return nullptr;
    }
    const BlockHeader *h = header(z, slot);
    if (!inUse(h)) {
        *reason = h->zone == uint32_t(z + 1) && isFree(z, slot) ? kAlreadyFree : kDamaged;
        return nullptr;
    }
    if (isFree(z, slot) || !blockConsistent(z, slot)) {
        *reason = kDamaged;
        return nullptr;
    }
    // The free neighbours that a free merges with must be sound too.
    const uint32_t nextSlot = slot + sizeOf(h) / kGrain;
    if (nextSlot < kNumSlots &&
        (inUse(header(z, nextSlot)) ? isFree(z, nextSlot)
                                    : !(blockConsistent(z, nextSlot) && freeMarked(z, nextSlot)))) {
        *reason = kDamaged;
        return nullptr;
    }
    if (slot) {
        const uint32_t prevSlot = slot - h->prevSize / kGrain;
        if (inUse(header(z, prevSlot)) ? isFree(z, prevSlot) : !freeMarked(z, prevSlot)) {
            *reason = kDamaged;
            return nullptr;
        }
    }
    return slotHeader(z, slot);
}

// Frees a checked zone block, merging it with free neighbours. Gives back
// the zone's memory (for the caller to free) when the zone became empty.
uint8_t *release(int z, uint8_t *block) {
    stdMemoryZone &zone = aZoneData[z];
    const uint32_t slot = slotOf(z, block);
    BlockHeader *h = header(z, slot);
    uint32_t start = slot, merged = sizeOf(h);
    const uint32_t nextSlot = slot + merged / kGrain;
    BlockHeader *next = header(z, nextSlot);
    if (!inUse(next) && next->size) {  // the end marker adds nothing
        freeRemove(z, nextSlot, next->size);
        clearStart(z, nextSlot);
        merged += next->size;
    }
    if (h->prevSize) {  // the first block has none and never merges backwards
        const uint32_t prevSlot = slot - h->prevSize / kGrain;
        BlockHeader *prev = header(z, prevSlot);
        if (!inUse(prev)) {
            freeRemove(z, prevSlot, prev->size);
            clearStart(z, slot);
            start = prevSlot;
            merged += prev->size;
        }
    }
    BlockHeader *m = header(z, start);
    m->size = uint16_t(merged);
    m->zone = uint32_t(z + 1);
    header(z, start + merged / kGrain)->prevSize = uint16_t(merged);
    if (merged - kHeader > zone.largestFree) {
        if (merged == kWholeZone) {
            uint8_t *memory = zone.base;
            unregisterZone(z);
            zone.base = nullptr;
            zone.largestBlock = nullptr;
            zone.largestFree = 0;
            numGivenBack++;
            noteRoom(z);
            return memory;
        }
        zone.largestBlock = slotHeader(z, start);
        zone.largestFree = merged - kHeader;
        noteRoom(z);
    }
    freeInsert(z, start, merged);
    return nullptr;
}

// A live large block's total length, or false when `p` is not one or its
// header no longer says what was written there.
bool largeBlock(uintptr_t p, uint32_t *length, const char **reason) {
    const PtrEntry *entry = ptrsetFind(largeBlocks, p);
    if (!entry) {
        *reason = kNotOurs;
        return false;
    }
    uint32_t zoneWord;
    memcpy(length, reinterpret_cast<const uint8_t *>(p) - 8, 4);
    memcpy(&zoneWord, reinterpret_cast<const uint8_t *>(p) - 4, 4);
    if (zoneWord != 0 || *length != entry->size) {
        *reason = kDamaged;
        return false;
    }
    return true;
}

// The usable bytes of a live block, or 0 with the reason (block lock held).
size_t capacityOf(uintptr_t p, const char **reason) {
    int z = zoneOf(p);
    if (z >= 0) {
        uint8_t *block = zoneBlock(z, p, reason);
        return block ? sizeOf(reinterpret_cast<BlockHeader *>(block)) - kHeader : 0;
    }
    uint32_t length;
    return largeBlock(p, &length, reason) ? length - kLargeHeader : 0;
}

void reportBogus(const char *reason) {
    lastReason = reason;
    stdPrintf(services()->warningPrint, __FILE__, __LINE__, "%s", kBogusBlock);
}

// ---- tracked blocks -------------------------------------------------------

std::mutex trackLock;
PtrSet liveTracked;
int bStartup;
int bOpen;

const char kIdFailed[] = "(DWORD)pHeader == pHeader->id";
const char kMagicFailed[] = "pHeader->magic==0x12345678";
const char kGuardFailed[] = "*(DWORD *)((BYTE *)pBytes+pHeader->size)==0x12345678";
const char kLinksFailed[] = "pHeader->pPrev";
const char kNotTracked[] = "block not handed out by the tracked layer, or already freed";
const char kWrittenPast[] = "written past the end of the block";
const char kLinksDamaged[] = "block links damaged";

void failAssert(const char *expression, int line) { services()->assertFail(expression, __FILE__, line); }

uint8_t *bytesOf(stdMemoryHeader *h) { return reinterpret_cast<uint8_t *>(h + 1); }

bool guardIntact(stdMemoryHeader *h) {
    uint32_t guard;
    memcpy(&guard, bytesOf(h) + h->size, 4);
    return guard == stdMemory_kMagic;
}

void setGuard(stdMemoryHeader *h) { memcpy(bytesOf(h) + h->size, &stdMemory_kMagic, 4); }

// Whether the block's links agree with its neighbours (track lock held).
bool linksIntact(stdMemoryHeader *h) {
    stdMemoryHeader *prev = h->pPrev, *next = h->pNext;
    if (!prev || (prev != &stdMemory_curState.head && !ptrsetHas(liveTracked, uintptr_t(prev))) ||
        prev->pNext != h)
        return false;
    return !next || (ptrsetHas(liveTracked, uintptr_t(next)) && next->pPrev == h);
}

// The header of a live tracked block, or null after naming the failed check
// in *failed (track lock held).
stdMemoryHeader *trackedHeader(void *block, const char **failed) {
    const uintptr_t address = uintptr_t(block) - sizeof(stdMemoryHeader);
    if (!block || !ptrsetHas(liveTracked, address)) {
        *failed = kIdFailed;
        lastReason = kNotTracked;
        return nullptr;
    }
    auto *h = reinterpret_cast<stdMemoryHeader *>(address);
    if (h->id != address) {
        *failed = kIdFailed;
        lastReason = kDamaged;
        return nullptr;
    }
    // A size that is not the one recorded would put the guard elsewhere.
    if (h->magic != stdMemory_kMagic || h->size != ptrsetFind(liveTracked, address)->size) {
        *failed = kMagicFailed;
        lastReason = kDamaged;
        return nullptr;
    }
    return h;
}

void countBytes(int64_t change) {
    stdMemoryState &s = stdMemory_curState;
    s.curBytes = uint32_t(int64_t(s.curBytes) + change);
    if (s.curBytes > s.maxBytes) s.maxBytes = s.curBytes;
}

}  // namespace

// ---- tracked layer: start, open, close ------------------------------------

int stdMemory_Startup(void) {
    if (bStartup) failAssert("bStartup == 0", __LINE__);
    {
        std::lock_guard<std::mutex> hold(trackLock);
        stdMemoryState &s = stdMemory_curState;
        // Blocks still alive from an earlier start stay tracked (and stay
        // in the next report); only the peak starts afresh.
        if (s.numBlocks == 0)
            s = stdMemoryState{};
        else
            s.maxBytes = s.curBytes;
    }
    bStartup = 1;
    tHostServices *hs = services();
    stdPrintf(hs->statusPrint, __FILE__, __LINE__, "System initialized.\n");
    return 1;
}

void stdMemory_Shutdown(void) {
    if (!bStartup) failAssert("bStartup == 1", __LINE__);
    tHostServices *hs = services();
    stdPrintf(hs->statusPrint, __FILE__, __LINE__, "System shutdown.\n");
    bStartup = 0;
}

int stdMemory_Open(void) {
    if (!bStartup) failAssert("bStartup == 1", __LINE__);
    tHostServices *hs = services();
    if (bOpen) {
        stdPrintf(hs->errorPrint, __FILE__, __LINE__, "Warning: System already open!\n");
        return 0;
    }
    stdPrintf(hs->statusPrint, __FILE__, __LINE__, "stdMemory opened.\n");
    bOpen = 1;
    return 1;
}

void stdMemory_Close(void) {
    tHostServices *hs = services();
    if (!bOpen) {
        stdPrintf(hs->errorPrint, __FILE__, __LINE__, "Warning: System already closed!\n");
        return;
    }
    struct Row {
        const char *file;
        int line;
        uint32_t size;
        uint32_t number;
    };
    std::vector<Row> rows;
    uint32_t maxBytes, curBytes, numBlocks;
    {
        std::lock_guard<std::mutex> hold(trackLock);
        const stdMemoryState &s = stdMemory_curState;
        maxBytes = s.maxBytes;
        curBytes = s.curBytes;
        numBlocks = s.numBlocks;
        // Newest first; a damaged link ends the walk rather than being followed.
        rows.reserve(numBlocks);
        for (stdMemoryHeader *h = s.head.pNext; h && rows.size() < numBlocks; h = h->pNext) {
            if (!ptrsetHas(liveTracked, uintptr_t(h))) break;
            rows.push_back({h->file, h->line, h->size, h->number});
        }
    }
    stdPrintf(hs->statusPrint, __FILE__, __LINE__, "Maximum dynamic memory used: %d bytes.\n",
              int(maxBytes));
    if (numBlocks || curBytes) {
        stdPrintf(hs->errorPrint, __FILE__, __LINE__, "UNFREED MEMORY ALERT!\n\n");
        if (hs->errorPrint) {
            hs->errorPrint("File\tLine\tSize\tNumber\n\n");
            for (const Row &r : rows)
                hs->errorPrint("%s\t%d\t%d\t%d\n\n", r.file ? r.file : "", r.line, int(r.size),
                               int(r.number));
        }
    }
    stdPrintf(hs->statusPrint, __FILE__, __LINE__, "stdMemory closed.\n");
    bOpen = 0;
}

// ---- tracked layer: blocks ---------------------------------------------------

void *stdMemory_Malloc(size_t size, const char *sourceFile, int line) {
    tHostServices *hs = services();
    if (size == 0) failAssert("size > 0", __LINE__);
    if (size > UINT32_MAX - stdMemory_kTrackedOverhead) return nullptr;  // its size must fit 32 bits
    auto *h = static_cast<stdMemoryHeader *>(hs->malloc(size + stdMemory_kTrackedOverhead));
    if (!h) return nullptr;
    h->size = uint32_t(size);
    memset(bytesOf(h), 0xCC, size);
    setGuard(h);
    {
        std::lock_guard<std::mutex> hold(trackLock);
        if (ptrsetAdd(liveTracked, uintptr_t(h), uint32_t(size))) {
            stdMemoryState &s = stdMemory_curState;
            h->number = s.numBlocks;
            h->id = uintptr_t(h);
            h->file = sourceFile;
            h->line = line;
            h->pPrev = &s.head;
            h->pNext = s.head.pNext;
            if (h->pNext) h->pNext->pPrev = h;
            s.head.pNext = h;
            h->magic = stdMemory_kMagic;
            s.numBlocks++;
            countBytes(int64_t(size));
            return bytesOf(h);
        }
    }
    hs->free(h);  // no room to track it
    return nullptr;
}

void stdMemory_Free(void *block) {
    tHostServices *hs = services();
    const char *failed = nullptr;
    bool guardOk = true;
    stdMemoryHeader *h;
    {
        std::lock_guard<std::mutex> hold(trackLock);
        h = trackedHeader(block, &failed);
        if (h) {
            guardOk = guardIntact(h);
            if (!linksIntact(h)) {
                failed = kLinksFailed;
                lastReason = kLinksDamaged;
                h = nullptr;
            }
        }
        if (h) {
            memset(bytesOf(h), 0xDD, h->size);
            h->pPrev->pNext = h->pNext;
            if (h->pNext) h->pNext->pPrev = h->pPrev;
            ptrsetRemove(liveTracked, uintptr_t(h));
            stdMemory_curState.numBlocks--;
            countBytes(-int64_t(h->size));
            lastReason = guardOk ? "" : kWrittenPast;
        }
    }
    if (!h) {  // left alone
        failAssert(failed, __LINE__);
        return;
    }
    if (!guardOk) failAssert(kGuardFailed, __LINE__);  // freed all the same
    hs->free(h);
}

void *stdMemory_Realloc(void *block, size_t size, const char *sourceFile, int line) {
    if (!block) return stdMemory_Malloc(size, sourceFile, line);
    if (size == 0) {
        stdMemory_Free(block);
        return nullptr;
    }
    if (size > UINT32_MAX - stdMemory_kTrackedOverhead) return nullptr;
    tHostServices *hs = services();
    const char *failed = nullptr;
    bool guardOk = true;
    stdMemoryHeader *moved = nullptr;
    {
        std::lock_guard<std::mutex> hold(trackLock);
        stdMemoryHeader *h = trackedHeader(block, &failed);
        if (h && !linksIntact(h)) {
            failed = kLinksFailed;
            lastReason = kLinksDamaged;
            h = nullptr;
        }
        // The set must take the new address whatever the host does.
        if (h && !ptrsetReserve(liveTracked, liveTracked.count + 1)) {
            lastReason = "out of memory";
            return nullptr;
        }
        if (h) {
            guardOk = guardIntact(h);
            const uint32_t oldSize = h->size;
            moved = static_cast<stdMemoryHeader *>(hs->realloc(h, size + stdMemory_kTrackedOverhead));
            if (!moved) {
                lastReason = "out of memory";
            } else {
                ptrsetRemove(liveTracked, uintptr_t(h));
                ptrsetPlace(liveTracked, uintptr_t(moved), uint32_t(size));
                liveTracked.count++;
                moved->id = uintptr_t(moved);
                moved->size = uint32_t(size);
                moved->file = sourceFile;
                moved->line = line;
                moved->pPrev->pNext = moved;
                if (moved->pNext) moved->pNext->pPrev = moved;
                moved->magic = stdMemory_kMagic;
                setGuard(moved);
                countBytes(int64_t(size) - int64_t(oldSize));
                lastReason = guardOk ? "" : kWrittenPast;
            }
        }
    }
    if (failed) {
        failAssert(failed, __LINE__);
        return nullptr;
    }
    if (!guardOk) failAssert(kGuardFailed, __LINE__);
    return moved ? bytesOf(moved) : nullptr;
}

// ---- block allocator -------------------------------------------------------

void *stdMemory_AllocStandard(size_t size) {
    if (size > UINT32_MAX - kLargeHeader) return nullptr;  // its length must fit 32 bits
    auto *raw = static_cast<uint8_t *>(malloc(size + kLargeHeader));
    if (!raw) return nullptr;
    const uint32_t length = uint32_t(size + kLargeHeader), zoneWord = 0;
    memset(raw, 0, kLargeHeader - 8);
    memcpy(raw + kLargeHeader - 8, &length, 4);
    memcpy(raw + kLargeHeader - 4, &zoneWord, 4);
    uint8_t *memory = raw + kLargeHeader;
    bool tracked;
    {
        std::lock_guard<std::mutex> hold(blockLock);
        tracked = ptrsetAdd(largeBlocks, uintptr_t(memory), length);
    }
    if (!tracked) {
        free(raw);
        return nullptr;
    }
    return memory;
}

void *stdMemory_BlockAlloc(size_t size) {
    if (size > stdMemory_kMaxZoneRequest) return stdMemory_AllocStandard(size);
    const uint32_t need = (uint32_t(size) + kHeader + kGrain - 1) / kGrain * kGrain;
    bool noFit = false;
    {
        std::lock_guard<std::mutex> hold(blockLock);
        int z = chooseZone(need - kHeader);
        if (z >= 0) {
            if (uint8_t *memory = carve(z, need)) return memory;
            noFit = true;  // the zone promised a block it does not have, or its header is damaged
        }
    }
    if (noFit) failAssert("pBest", __LINE__);
    return stdMemory_AllocStandard(size);
}

void stdMemory_BlockFree(void *memory) {
    if (!memory) {
        lastReason = "null pointer";
        failAssert("pMemory", __LINE__);
        return;
    }
    const uintptr_t p = uintptr_t(memory);
    const char *reason = nullptr;
    void *giveBack = nullptr;
    {
        std::lock_guard<std::mutex> hold(blockLock);
        int z = zoneOf(p);
        uint32_t length;
        if (z >= 0) {
            if (uint8_t *block = zoneBlock(z, p, &reason)) giveBack = release(z, block);
        } else if (largeBlock(p, &length, &reason)) {
            ptrsetRemove(largeBlocks, p);
            giveBack = static_cast<uint8_t *>(memory) - kLargeHeader;
        }
    }
    if (reason) {
        reportBogus(reason);
        return;
    }
    lastReason = "";
    free(giveBack);
}

void *stdMemory_BlockRealloc(void *memory, size_t size) {
    if (!memory) return stdMemory_BlockAlloc(size);
    if (size == 0) {
        stdMemory_BlockFree(memory);
        return nullptr;
    }
    const char *reason = nullptr;
    size_t capacity;
    {
        std::lock_guard<std::mutex> hold(blockLock);
        capacity = capacityOf(uintptr_t(memory), &reason);
    }
    if (reason) {  // not a block to copy from, nor to dispose of
        reportBogus(reason);
        return nullptr;
    }
    void *moved = stdMemory_BlockAlloc(size);
    if (!moved) {
        lastReason = "out of memory";
        return nullptr;
    }
    memcpy(moved, memory, size < capacity ? size : capacity);
    stdMemory_BlockFree(memory);
    return moved;
}

const char *stdMemory_last_reason(void) { return lastReason; }

// ---- for tests and the fuzz target -----------------------------------------

stdMemoryZone stdMemory_GetZone(int index) {
    std::lock_guard<std::mutex> hold(blockLock);
    if (index < 0 || index >= stdMemory_kNumZones) return stdMemoryZone{};
    return aZoneData[index];
}

int stdMemory_BlockZone(const void *memory) {
    std::lock_guard<std::mutex> hold(blockLock);
    const char *reason = nullptr;
    const uintptr_t p = uintptr_t(memory);
    int z = zoneOf(p);
    if (z >= 0) return zoneBlock(z, p, &reason) ? z : -2;
    uint32_t length;
    return largeBlock(p, &length, &reason) ? -1 : -2;
}

size_t stdMemory_BlockCapacity(const void *memory) {
    std::lock_guard<std::mutex> hold(blockLock);
    const char *reason = nullptr;
    return capacityOf(uintptr_t(memory), &reason);
}

int stdMemory_NumLargeBlocks(void) {
    std::lock_guard<std::mutex> hold(blockLock);
    return int(largeBlocks.count);
}

namespace {

int checkFailed(const char *reason) {
    lastReason = reason;
    return 0;
}

int checkZone(int z) {
    const stdMemoryZone &zone = aZoneData[z];
    const ZoneIndex &ix = aZoneIndex[z];
    int numFree = 0, numUsed = 0;
    uint32_t largest = 0, prevSize = 0;
    bool prevFree = false;
    uint32_t slot = 0;
    while (slot < kNumSlots) {
        const BlockHeader *h = header(z, slot);
        const uint32_t size = sizeOf(h);
        if (h->zone != uint32_t(z + 1) || h->prevSize != prevSize || size < kGrain ||
            size % kGrain || slot + size / kGrain > kNumSlots || !startsAt(z, slot))
            return checkFailed("zone block header wrong");
        for (uint32_t s = slot + 1; s < slot + size / kGrain; s++)
            if (startsAt(z, s)) return checkFailed("block start marked inside a block");
        if (!inUse(h)) {
            if (prevFree) return checkFailed("two free blocks side by side");
            if (!isFree(z, slot)) return checkFailed("free block not marked free");
            const int c = classOf(size);
            if (ix.freeClass[slot] != c) return checkFailed("free block's class wrong");
            if (!(ix.classBits[c / 64] >> (c % 64) & 1)) return checkFailed("free block's class not noted");
            if (c != kBigClass && !(ix.classWords[c] >> (slot / 64) & 1))
                return checkFailed("free block's word not noted");
            numFree++;
            if (size > largest) largest = size;
        } else {
            if (isFree(z, slot)) return checkFailed("block in use marked free");
            numUsed++;
        }
        for (uint32_t s = slot + 1; s < slot + size / kGrain; s++)
            if (isFree(z, s)) return checkFailed("free mark inside a block");
        prevFree = !inUse(h);
        prevSize = size;
        slot += size / kGrain;
    }
    const BlockHeader *end = header(z, kNumSlots);
    if (end->size != 0 || end->prevSize != prevSize || end->zone != uint32_t(z + 1) ||
        !startsAt(z, kNumSlots) || isFree(z, kNumSlots))
        return checkFailed("zone end marker wrong");
    if (!numUsed) return checkFailed("empty zone not given back");
    // The big class's list: every big free block, by size, then address.
    int numBig = 0;
    uint32_t prev = kNone, prevListSize = 0;
    for (uint32_t s = ix.bigHead; s != kNone; s = links(z, s)->next) {
        if (s >= kNumSlots || !isFree(z, s) || classOf(sizeOf(header(z, s))) != kBigClass ||
            links(z, s)->prev != prev || ++numBig > numFree)
            return checkFailed("big free list wrong");
        const uint32_t size = sizeOf(header(z, s));
        if (prev != kNone && (size < prevListSize || (size == prevListSize && s < prev)))
            return checkFailed("big free list out of order");
        prev = s;
        prevListSize = size;
    }
    uint32_t words[kBigClass] = {};
    int bigFree = 0;
    for (uint32_t s = 0; s < kNumSlots; s++) {
        if (!isFree(z, s)) continue;
        if (ix.freeClass[s] == kBigClass)
            bigFree++;
        else
            words[ix.freeClass[s]] |= 1u << (s / 64);
    }
    for (int c = 1; c < kBigClass; c++) {
        if (ix.classWords[c] != words[c]) return checkFailed("class words wrong");
        if (bool(words[c]) != bool(ix.classBits[c / 64] >> (c % 64) & 1)) return checkFailed("class mark wrong");
    }
    if (numBig != bigFree) return checkFailed("big free block missing from its list");
    if ((ix.bigHead != kNone) != bool(ix.classBits[kBigClass / 64] >> (kBigClass % 64) & 1))
        return checkFailed("big class mark wrong");
    if (zone.largestFree != (largest ? largest - kHeader : 0)) return checkFailed("largest free wrong");
    if (largest) {
        if (!zone.largestBlock) return checkFailed("largest block missing");
        const uint32_t s = slotOf(z, zone.largestBlock);
        if (!startsAt(z, s) || inUse(header(z, s)) || sizeOf(header(z, s)) != largest)
            return checkFailed("largest block wrong");
    }
    return 1;
}

}  // namespace

int stdMemory_BlockCheck(void) {
    std::lock_guard<std::mutex> hold(blockLock);
    int withMemory = 0, givenBack = 0;
    for (int z = 0; z < stdMemory_kNumZones; z++) {
        const stdMemoryZone &zone = aZoneData[z];
        if (z >= numActive) {
            if (zone.active || zone.base) return checkFailed("zone record beyond the active ones");
            continue;
        }
        if (!zone.active) return checkFailed("inactive zone record among the active ones");
        if (!zone.base) {
            givenBack++;
            if (zone.largestBlock || zone.largestFree) return checkFailed("given-back zone has a largest block");
            continue;
        }
        withMemory++;
        if (zoneOf(uintptr_t(zone.base)) != z || zoneOf(uintptr_t(zone.base) + stdMemory_kZoneBytes - 1) != z)
            return checkFailed("zone not registered");
        if (zoneRoom[z] != zone.largestFree) return checkFailed("zone room wrong");
        if (!checkZone(z)) return 0;
    }
    if (givenBack != numGivenBack || withMemory != numWithMemory) return checkFailed("zone counts wrong");
    for (int g = 0; g < kNumGroups; g++) {
        uint16_t most = 0;
        for (int i = g * kGroup; i < (g + 1) * kGroup; i++)
            if (zoneRoom[i] > most) most = zoneRoom[i];
        if (groupRoom[g] != most) return checkFailed("zone group room wrong");
    }
    int numPaged = 0;
    for (const PageZones &entry : pageZones) {
        if (!entry.page) continue;
        if (pageZones[pageSlot(entry.page)].page != entry.page) return checkFailed("page table out of place");
        for (int k = 0; k < entry.count; k++) {
            const uintptr_t base = uintptr_t(aZoneData[entry.zones[k]].base);
            if (!base || base >> kPageShift > entry.page ||
                (base + stdMemory_kZoneBytes - 1) >> kPageShift < entry.page)
                return checkFailed("page table names a zone not on the page");
            numPaged++;
        }
    }
    int numPages = 0;
    for (int z = 0; z < numActive; z++)
        if (uintptr_t base = uintptr_t(aZoneData[z].base))
            numPages += int(((base + stdMemory_kZoneBytes - 1) >> kPageShift) - (base >> kPageShift)) + 1;
    if (numPaged != numPages) return checkFailed("page table count wrong");
    uint32_t numLarge = 0;
    for (uint32_t i = 0; i < largeBlocks.capacity; i++) {
        if (!largeBlocks.slots[i].key) continue;
        numLarge++;
        const char *reason = nullptr;
        uint32_t length;
        if (!largeBlock(largeBlocks.slots[i].key, &length, &reason)) return checkFailed("large block header wrong");
    }
    if (numLarge != largeBlocks.count) return checkFailed("large block count wrong");
    lastReason = "";
    return 1;
}

int stdMemory_TrackedCheck(void) {
    std::lock_guard<std::mutex> hold(trackLock);
    const stdMemoryState &s = stdMemory_curState;
    uint32_t count = 0;
    uint64_t bytes = 0;
    const stdMemoryHeader *prev = &s.head;
    for (stdMemoryHeader *h = s.head.pNext; h; h = h->pNext) {
        if (++count > s.numBlocks) return checkFailed("more tracked blocks listed than counted");
        const PtrEntry *entry = ptrsetFind(liveTracked, uintptr_t(h));
        if (!entry || h->id != uintptr_t(h) || h->pPrev != prev || h->size != entry->size)
            return checkFailed("tracked block header wrong");
        if (h->magic != stdMemory_kMagic) return checkFailed("tracked block magic wrong");
        if (!guardIntact(h)) return checkFailed(kWrittenPast);
        bytes += h->size;
        prev = h;
    }
    if (count != s.numBlocks || count != liveTracked.count) return checkFailed("tracked block count wrong");
    if (bytes != s.curBytes) return checkFailed("tracked byte count wrong");
    if (s.maxBytes < s.curBytes) return checkFailed("tracked peak below the current bytes");
    lastReason = "";
    return 1;
}
