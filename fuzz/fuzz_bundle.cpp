// Random files through the bundle loader: loaded twice (the lower slot must
// win), every member opened by name and read with seeks and reads chosen
// from the input, each read checked against the member's bytes in the input
// itself (never a byte outside the member, the position never past its
// end), the raw directory read too, and everything unloaded afterwards with
// no entries left allocated.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "std/General/lb83file.h"
#include "std/General/std.h"
#include "std/General/stdMemory.h"
#include "std/System/stdPlatform.h"

namespace {

int quiet(const char *, ...) { return 1; }

// The input as a file of this process: a memory file, rewritten per input.
const std::string &inputPath(const uint8_t *data, size_t size) {
    static int fd = -1;
    static std::string path;
    if (fd < 0) {
        fd = memfd_create("fuzz_bundle", MFD_CLOEXEC);
        if (fd < 0) abort();
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    if (ftruncate(fd, 0) != 0 || (size && pwrite(fd, data, size, 0) != ssize_t(size))) abort();
    return path;
}

struct Rng {
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33);
    }
};

void check(bool ok) {
    if (!ok) abort();
}

// Seeks and reads on one member handle, each read compared with the input.
void exercise(FILE *h, const tLb83Entry &entry, const uint8_t *data, size_t size, Rng &rng) {
    check(entry.offset + uint64_t(entry.length) <= size);
    const long length = long(entry.length);
    uint8_t buf[600];
    for (int op = 0; op < 12; op++) {
        const uint32_t r = rng.next();
        const long before = bundFtell(h);
        if (r & 1) {
            const int origin = int((r >> 1) % 4);  // 3 is not an origin
            long offset = long(int32_t(rng.next())) % (length + 64);
            if ((r >> 3) % 8 == 0) offset = (r & 16) ? 0x7FFFFFFFFFFFFFF0L : -0x7FFFFFFFFFFFFFF0L;
            const int result = bundFseek(h, offset, origin);
            const long base = origin == 0 ? 0 : origin == 1 ? before : length;
            long expected;
            if (origin == 3 || __builtin_add_overflow(base, offset, &expected))
                check(result == 1 && bundFtell(h) == before);
            else
                check(result == 0 && bundFtell(h) == expected);
            continue;
        }
        const size_t elementSize = 1 + (r >> 1) % 5;
        const size_t count = (r >> 4) % (sizeof buf / elementSize + 1);
        memset(buf, 0xA5, sizeof buf);
        const size_t got = bundFread(buf, elementSize, count, h);
        const long after = bundFtell(h);
        const long bytes = after - before;
        check(bytes >= 0 && size_t(bytes) <= elementSize * count && got == size_t(bytes) / elementSize);
        if (bytes > 0) {
            check(before >= 0 && after <= length);
            check(memcmp(buf, data + entry.offset + before, size_t(bytes)) == 0);
        }
        for (size_t i = size_t(bytes); i < sizeof buf; i++) check(buf[i] == 0xA5);
        if (before < 0 || before >= length) check(bytes == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1u << 20) return 0;
    static tHostServices hs = [] {
        tHostServices s{};
        stdPlatform_InitServices(&s);
        s.statusPrint = s.messagePrint = s.warningPrint = s.errorPrint = quiet;
        return s;
    }();
    std_pHS = &hs;
    const std::string &path = inputPath(data, size);
    const uint32_t blocks = stdMemory_curState.numBlocks;

    long listed = Lb83File_ReadDirectory(path.c_str(), nullptr, nullptr);
    Lb83File_Initialize();
    tLb83Bundle *first = std_LoadBundle(path.c_str());
    tLb83Bundle *second = std_LoadBundle(path.c_str());
    check((first == nullptr) == (second == nullptr));
    check((first == nullptr) == (listed < 0));
    if (first) {
        check(first->numEntries <= uint64_t(listed));
        Rng rng{size * 0x9E3779B97F4A7C15ull + (size ? data[size - 1] : 0)};
        for (uint32_t i = 0; i < first->numEntries; i++) {
            const tLb83Entry &entry = first->entries[i];
            check(entry.name[15] == 0 && strlen(entry.name) <= 12);
            if (i > 0) check(CompareFileNames(first->entries[i - 1].name, entry.name) <= 0);
            if (i >= 200) continue;  // keep each input cheap
            FILE *h = bundFopen(entry.name, "rb");
            if (!h) continue;  // all handles busy cannot happen: each is closed
            check(Lb83File_IsMemberHandle(h));
            const tLb83Handle *slot = reinterpret_cast<const tLb83Handle *>(h);
            check(slot->bundle == first);
            check(CompareFileNames(slot->entry->name, entry.name) == 0);
            exercise(h, *slot->entry, data, size, rng);
            check(bundFclose(h) == 0);
        }
        // Odd names: a member when some entry has them, else no file at all.
        for (const char *name : {"", "..", "ZZZZZZZZZZZZZZZZ"}) {
            if (FILE *h = bundFopen(name, "rb")) bundFclose(h);
        }
        check(std_UnloadBundle(second) == 0);
        check(std_UnloadBundle(first) == 0);
    }
    check(stdMemory_curState.numBlocks == blocks);
    std_pHS = nullptr;
    return 0;
}
