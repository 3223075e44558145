// The memory manager under a random sequence of allocations, reallocations
// and frees through both layers, with foreign pointers, second frees and
// writes past tracked blocks mixed in. After every step the counts must match
// what was done, every block must hold what was written to it, and every
// zone, large block, header and guard word must check out.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "std/General/std.h"
#include "std/General/stdMemory.h"
#include "std/System/stdPlatform.h"

namespace {

// Both counters only grow for the life of the process, so each step compares them with copies
// taken at its start, not with fixed values.
int numWarnings;
int numAssertions;
const char *lastAssertion;
int quiet(const char *, ...) { return 1; }
int countWarning(const char *, ...) {
    numWarnings++;
    return 1;
}
// Returns to the caller, so a step that provokes a failed assertion can look at the result
// afterwards. Only the pointer to the text is kept.
void recordAssert(const char *expression, const char *, int) {
    numAssertions++;
    lastAssertion = expression;
}

// The model of one allocated block: all size bytes at p must hold fill, and tracked tells which
// layer has to free it.
struct Live {
    uint8_t *p;
    size_t size;
    bool tracked;
    uint8_t fill;
};

void check(bool ok, const char *what) {
    if (ok) return;
    fprintf(stderr, "%s: %s\n", what, stdMemory_last_reason());
    abort();
}

// Compares the manager with the model. Only tracked blocks enter the two totals, so both must stay
// unchanged by block allocator steps.
void checkAll(const std::vector<Live> &live) {
    uint32_t numTracked = 0, trackedBytes = 0;
    for (const Live &l : live) {
        for (size_t i = 0; i < l.size; i++) check(l.p[i] == l.fill, "block contents changed");
        if (l.tracked) {
            numTracked++;
            trackedBytes += uint32_t(l.size);
        } else {
            check(stdMemory_BlockCapacity(l.p) >= l.size, "block smaller than asked");
            check(uintptr_t(l.p) % 16 == 0, "block not aligned");
        }
    }
    check(stdMemory_curState.numBlocks == numTracked, "tracked block count");
    check(stdMemory_curState.curBytes == trackedBytes, "tracked byte count");
    check(stdMemory_TrackedCheck(), "tracked check");
    check(stdMemory_BlockCheck(), "block check");
}

void release(const Live &l) {
    if (l.tracked)
        stdMemory_Free(l.p);
    else
        stdMemory_BlockFree(l.p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Static, because std_pHS still points here after the call returns.
    static tHostServices hs = [] {
        tHostServices s{};
        stdPlatform_InitServices(&s);
        s.statusPrint = quiet;
        s.errorPrint = quiet;
        s.warningPrint = countWarning;
        s.assertFail = recordAssert;
        return s;
    }();
    std_pHS = &hs;
    if (size > 900) return 0;  // at most 300 steps
    static uint64_t foreign[8];
    std::vector<Live> live;
    // One step takes three bytes, and one or two left over are ignored: 7 bytes give the steps at
    // 0 and 3.
    for (size_t at = 0; at + 3 <= size; at += 3) {
        const uint8_t op = data[at], a = data[at + 1], b = data[at + 2];
        // The byte a serves twice: with a = 2, b = 5 and three live blocks, amount is 517 and pick
        // is the block at index 2.
        const size_t amount = size_t(a) << 8 | b;
        const int warningsBefore = numWarnings, assertionsBefore = numAssertions;
        // Points into live, so it must not be used after a push_back or for the removed block
        // after a pop_back.
        Live *pick = live.empty() ? nullptr : &live[a % live.size()];
        switch (op % 9) {
            case 0:
            case 1: {  // block allocator: mostly zone sizes, some large
                if (live.size() >= 48) break;
                // The op byte also selects the range: 9 and 135 both reach case 0, but only 135
                // has the top bit set and goes up to 11999. Size 0 is possible and must still give
                // a pointer.
                const size_t n = op & 0x80 ? amount % 12000 : amount % 4200;
                auto *p = static_cast<uint8_t *>(stdMemory_BlockAlloc(n));
                check(p != nullptr, "block allocation failed");
                memset(p, op, n);
                live.push_back({p, n, false, op});
                break;
            }
            case 2: {  // tracked
                if (live.size() >= 48) break;
                // From 1 to 5000, never 0.
                const size_t n = 1 + amount % 5000;
                auto *p = static_cast<uint8_t *>(stdMemory_Malloc(n, "fuzz.c", int(at)));
                check(p != nullptr, "tracked allocation failed");
                memset(p, op, n);
                live.push_back({p, n, true, op});
                break;
            }
            case 3:
            case 4:  // free
                if (!pick) break;
                // Release must come first, since the last entry then overwrites this one to close
                // the gap.
                release(*pick);
                *pick = live.back();
                live.pop_back();
                break;
            case 5: {  // resize
                if (!pick) break;
                const size_t n = 1 + (op & 0x80 ? amount % 10000 : amount % 2000);
                auto *p = static_cast<uint8_t *>(pick->tracked ? stdMemory_Realloc(pick->p, n, "fuzz.c", 1)
                                                               : stdMemory_BlockRealloc(pick->p, n));
                check(p != nullptr, "resize failed");
                // Only the new tail is filled. The old bytes are left alone so that checkAll shows
                // whether the resize kept them.
                if (n > pick->size) memset(p + pick->size, pick->fill, n - pick->size);
                pick->p = p;
                pick->size = n;
                break;
            }
            case 6: {  // a pointer never handed out: inside a block, or elsewhere
                void *bogus = &foreign[a % 8];
                // The inner pointer is 16-aligned like a real block's. The block itself stays in
                // live, so checkAll also proves that the refused free left it intact.
                if (pick && !pick->tracked && pick->size >= 24) bogus = pick->p + 16;
                stdMemory_BlockFree(bogus);
                check(numWarnings == warningsBefore + 1, "bogus free not reported");
                break;
            }
            case 7: {  // freed twice in a row
                if (!pick) break;
                // A copy, since the entry is overwritten before the releases. No allocation comes
                // between the two, so the address cannot belong to a newer block.
                const Live l = *pick;
                *pick = live.back();
                live.pop_back();
                release(l);
                release(l);
                // The layers report differently: an assertion whose text must match exactly, or
                // one warning.
                if (l.tracked)
                    check(numAssertions == assertionsBefore + 1 &&
                              !strcmp(lastAssertion, "(DWORD)pHeader == pHeader->id"),
                          "second tracked free not caught");
                else
                    check(numWarnings == warningsBefore + 1, "second free not reported");
                break;
            }
            case 8: {  // one byte written past a tracked block, caught at its free
                if (!pick || !pick->tracked) break;
                // The XOR value runs from 1 to 128, never 0, so the byte just past the block
                // always changes. The block is freed in this same step, before checkAll examines
                // the guards.
                pick->p[pick->size] ^= uint8_t(1 + (b & 0x7F));
                const Live l = *pick;
                *pick = live.back();
                live.pop_back();
                release(l);
                check(numAssertions == assertionsBefore + 1 &&
                          !strcmp(lastAssertion, "*(DWORD *)((BYTE *)pBytes+pHeader->size)==0x12345678"),
                      "write past the end not caught");
                break;
            }
        }
        checkAll(live);
    }
    for (const Live &l : live) release(l);
    check(stdMemory_curState.numBlocks == 0 && stdMemory_NumLargeBlocks() == 0, "blocks left");
    for (int z = 0; z < stdMemory_kNumZones; z++) check(!stdMemory_GetZone(z).base, "zone not given back");
    // An empty model makes both tracked totals expect zero.
    checkAll({});
    return 0;
}
