// The std file services: plain files, bundle members and MCMP files read as
// their decoded content.
#include "std/General/stdFile.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "audiolib/vima.h"
#include "base/byteorder.h"
#include "std/General/lb83file.h"
#include "std/General/std.h"
#include "std/General/stdMemory.h"
#include "std/System/stdPlatform.h"

tStdMcmpFile aMcmpFileHandles[stdFile_kNumMcmpFiles];
int nextToAllocate;

namespace {

// Guards which records are in use and nextToAllocate: taken to claim a record
// at open and to give it back at close.
std::mutex mcmpTableLock;
// The VIMA decoder keeps its channel state in one process-wide record: one
// block decode at a time.
std::mutex vimaLock;

std::atomic<uint32_t> blockLoads{0};  // blocks decoded or copied into a cache

constexpr uint32_t kMcmpEntrySize = 9;
// A VIMA code is at least 4 bits a sample, so a block's stored bytes decode
// to at most about 4 bytes each; a length beyond this cannot be decoded from
// them and is damage, found before the cache is grown to it.
constexpr uint64_t kVimaSlack = 64;

tHostServices *services() { return stdplatform_Services(); }

// The MCMP record `handle` points at, or null for the other kinds: a range
// test on the address, without a lookup.
tStdMcmpFile *mcmpRecord(tHostFile handle) {
    const uintptr_t p = uintptr_t(handle);
    const uintptr_t first = uintptr_t(&aMcmpFileHandles[0]);
    const uintptr_t end = uintptr_t(&aMcmpFileHandles[stdFile_kNumMcmpFiles]);
    if (p < first || p >= end || (p - first) % sizeof(tStdMcmpFile) != 0) return nullptr;
    return &aMcmpFileHandles[(p - first) / sizeof(tStdMcmpFile)];
}

FILE *asFile(tHostFile handle) { return static_cast<FILE *>(handle); }

bool isPlain(tHostFile handle) { return !mcmpRecord(handle) && !Lb83File_IsMemberHandle(asFile(handle)); }

// Reads exactly `length` bytes from the underlying handle at `offset`.
bool readAt(tHostFile file, uint32_t offset, void *buffer, uint32_t length) {
    if (bundFseek(asFile(file), long(offset), SEEK_SET) != 0) return false;
    if (length == 0) return true;
    return bundFread(buffer, 1, length, asFile(file)) == length;
}

// The underlying file's length, or 0xFFFFFFFF when it cannot be measured or
// is longer (a block is then only judged by whether its bytes can be read).
uint32_t underlyingLength(tHostFile file) {
    if (bundFseek(asFile(file), 0, SEEK_END) != 0) return 0xFFFFFFFFu;
    const long end = bundFtell(asFile(file));
    if (end < 0 || end > long(0xFFFFFFFFu)) return 0xFFFFFFFFu;
    return uint32_t(end);
}

void freeRecordMemory(tStdMcmpFile *r) {
    if (r->tableMemory) stdMemory_Free(r->tableMemory);
    if (r->cache) stdMemory_Free(r->cache);
}

// Hands a record back: cleared under the table lock.
void releaseRecord(tStdMcmpFile *r) {
    std::lock_guard<std::mutex> hold(mcmpTableLock);
    memset(r, 0, sizeof *r);
}

// Claims a free record, searching from nextToAllocate; null when all 32 are
// in use. The record is marked used by storing the underlying handle.
tStdMcmpFile *claimRecord(tHostFile file) {
    std::lock_guard<std::mutex> hold(mcmpTableLock);
    const int start = nextToAllocate;
    int i = start;
    while (aMcmpFileHandles[i].file) {
        i = (i + 1) % stdFile_kNumMcmpFiles;
        if (i == start) return nullptr;
    }
    nextToAllocate = i;  // the slot itself, not the one after it
    memset(&aMcmpFileHandles[i], 0, sizeof aMcmpFileHandles[i]);
    aMcmpFileHandles[i].file = file;
    return &aMcmpFileHandles[i];
}

// Fills a claimed record from the container header: false when the header
// or the block table cannot be read, memory runs out or the content would be
// longer than 32 bits can say.
bool fillRecord(tStdMcmpFile *r, const char *path) {
    r->position = 0;
    r->cachedBlock = -1;
    r->damagedBlock = -1;
    snprintf(r->name, sizeof r->name, "%s", path);
    uint8_t count[2];
    if (!readAt(r->file, 4, count, 2)) return false;
    const uint32_t n = rdBE16(count);
    r->numBlocks = n;
    uint8_t names[2];
    if (!readAt(r->file, 6 + kMcmpEntrySize * n, names, 2)) return false;
    const uint32_t nameLength = rdBE16(names);

    // The name area (and a zero after it), then the five arrays. The pointer
    // array comes first after the names, rounded up so it is aligned.
    const size_t nameRoom = (size_t(nameLength) + 1 + 7) & ~size_t(7);
    const size_t entries = size_t(n) + 1;
    const size_t bytes = nameRoom + entries * sizeof(const char *) + 4 * entries * sizeof(uint32_t);
    auto *memory = static_cast<uint8_t *>(stdMemory_Malloc(bytes, __FILE__, __LINE__));
    if (!memory) return false;
    r->tableMemory = memory;
    memset(memory, 0, nameRoom);
    r->codecNames = reinterpret_cast<const char **>(memory + nameRoom);
    auto *arrays = reinterpret_cast<uint32_t *>(memory + nameRoom + entries * sizeof(const char *));
    r->uncompressedLengths = arrays;
    r->startOffsets = arrays + entries;
    r->storedLengths = arrays + 2 * entries;
    r->fileOffsets = arrays + 3 * entries;
    if (!readAt(r->file, 8 + kMcmpEntrySize * n, memory, nameLength)) return false;

    const size_t tableBytes = size_t(kMcmpEntrySize) * n;
    auto *table = static_cast<uint8_t *>(stdMemory_Malloc(tableBytes ? tableBytes : 1, __FILE__, __LINE__));
    if (!table) return false;
    if (!readAt(r->file, 6, table, uint32_t(tableBytes))) {
        stdMemory_Free(table);
        return false;
    }
    const char *area = reinterpret_cast<const char *>(memory);
    uint64_t start = 0;
    uint64_t offset = 8 + uint64_t(kMcmpEntrySize) * n + nameLength;
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t *e = table + size_t(kMcmpEntrySize) * i;
        // Skip as many names as the codec number; past the area there is none.
        uint32_t at = 0;
        for (unsigned k = 0; k < e[0] && at < nameLength; k++) at += uint32_t(strlen(area + at)) + 1;
        r->codecNames[i] = at < nameLength ? area + at : nullptr;
        r->uncompressedLengths[i] = rdBE32(e + 1);
        r->storedLengths[i] = rdBE32(e + 5);
        r->startOffsets[i] = uint32_t(start);
        // Offsets past 32 bits lie outside any file this layer reads: such a
        // block is kept at the largest offset, where reading it fails.
        r->fileOffsets[i] = uint32_t(std::min<uint64_t>(offset, 0xFFFFFFFFu));
        start += r->uncompressedLengths[i];
        offset += r->storedLengths[i];
    }
    stdMemory_Free(table);
    // The content's length must fit the record's size (and, for stdFtell,
    // a signed 32-bit position).
    if (start > uint64_t(INT32_MAX)) {
        stdPrintf(services()->errorPrint, __FILE__, __LINE__,
                  "Error: MCMP file '%s' claims %llu bytes of content, more than a file position can reach.\n",
                  r->name, (unsigned long long)start);
        return false;
    }
    r->codecNames[n] = nullptr;
    r->uncompressedLengths[n] = 0;
    r->storedLengths[n] = 0;
    r->startOffsets[n] = uint32_t(start);
    r->fileOffsets[n] = uint32_t(std::min<uint64_t>(offset, 0xFFFFFFFFu));
    r->size = uint32_t(start);
    r->fileLength = underlyingLength(r->file);
    r->cacheCapacity = 0;
    r->cache = nullptr;
    return true;
}

// The block holding content offset `at`: the last block whose start is at
// or before it (blocks of length 0 hold nothing); -1 at or past the end.
int32_t blockHolding(const tStdMcmpFile *r, uint32_t at) {
    if (at >= r->size) return -1;
    const uint32_t *begin = r->startOffsets;
    const uint32_t *end = r->startOffsets + r->numBlocks + 1;
    return int32_t(std::upper_bound(begin, end, at) - begin) - 1;
}

// Says once per file why reading stopped.
void reportDamage(tStdMcmpFile *r, int32_t block, const char *why) {
    if (r->damagedBlock < 0 || block < r->damagedBlock) r->damagedBlock = block;
    if (r->damageReported) return;
    r->damageReported = 1;
    stdPrintf(services()->errorPrint, __FILE__, __LINE__,
              "Error: MCMP file '%s' is damaged at block %d (%s); it reads short from there.\n", r->name, block,
              why);
}

bool growBuffer(uint8_t **buffer, uint32_t *capacity, uint32_t need) {
    if (need <= *capacity && *buffer) return true;
    void *grown = stdMemory_Realloc(*buffer, need ? need : 1, __FILE__, __LINE__);
    if (!grown) return false;
    *buffer = static_cast<uint8_t *>(grown);
    *capacity = need;
    return true;
}

// Makes the cache hold block i decoded; false (after the message) when the
// block is damaged or memory runs out.
bool loadBlock(tStdMcmpFile *r, int32_t i, uint8_t **stored, uint32_t *storedCapacity) {
    if (r->cachedBlock == i) return true;
    if (r->damagedBlock >= 0 && i >= r->damagedBlock) return false;
    const uint32_t length = r->uncompressedLengths[i];
    const uint32_t storedLength = r->storedLengths[i];
    const char *name = r->codecNames[i];
    if (!name) {
        reportDamage(r, i, "a codec number its name list lacks");
        return false;
    }
    const bool vima = strncmp(name, "VIMA", 4) == 0;
    if (uint64_t(r->fileOffsets[i]) + storedLength > r->fileLength) {
        reportDamage(r, i, "its stored bytes lie past the end of the file");
        return false;
    }
    if (!vima && storedLength != length) {
        reportDamage(r, i, "a plain block whose stored length differs from its length");
        return false;
    }
    if (vima && uint64_t(length) > 4 * uint64_t(storedLength) + kVimaSlack) {
        reportDamage(r, i, "more content than its stored bytes can code");
        return false;
    }
    if (!growBuffer(stored, storedCapacity, storedLength)) {
        reportDamage(r, i, "out of memory");
        return false;
    }
    if (!readAt(r->file, r->fileOffsets[i], *stored, storedLength)) {
        reportDamage(r, i, "its stored bytes cannot be read");
        return false;
    }
    // The cache is about to change: until the block is whole it holds none.
    r->cachedBlock = -1;
    if (!growBuffer(&r->cache, &r->cacheCapacity, length)) {
        reportDamage(r, i, "out of memory");
        return false;
    }
    if (vima) {
        int bad;
        {
            std::lock_guard<std::mutex> hold(vimaLock);
            bad = AudioLib_UncompressBlock(r->cache, *stored, storedLength, length);
        }
        blockLoads.fetch_add(1, std::memory_order_relaxed);
        if (bad) {
            reportDamage(r, i, "a VIMA block shorter than its codes need");
            return false;
        }
    } else {
        if (length) memcpy(r->cache, *stored, length);
        blockLoads.fetch_add(1, std::memory_order_relaxed);
    }
    r->cachedBlock = i;
    return true;
}

int readMcmp(tStdMcmpFile *r, void *buffer, int length) {
    if (length <= 0) return 0;
    const int32_t first = blockHolding(r, r->position);
    if (first < 0) return 0;
    uint32_t want = uint32_t(length);
    int32_t last = blockHolding(r, uint32_t(std::min<uint64_t>(uint64_t(r->position) + want - 1, 0xFFFFFFFFu)));
    if (last < 0) {
        last = int32_t(r->numBlocks) - 1;
        want = r->size - r->position;
    }
    if (want == 0) return 0;
    auto *out = static_cast<uint8_t *>(buffer);
    uint8_t *stored = nullptr;  // lives for this call only
    uint32_t storedCapacity = 0;
    const uint32_t begin = r->position, end = r->position + want;
    uint32_t delivered = 0;
    for (int32_t i = first; i <= last; i++) {
        const uint32_t blockStart = r->startOffsets[i];
        const uint32_t blockEnd = r->startOffsets[i + 1];
        if (blockStart == blockEnd) continue;  // holds nothing
        if (!loadBlock(r, i, &stored, &storedCapacity)) break;
        const uint32_t from = std::max(begin, blockStart);
        const uint32_t to = std::min(end, blockEnd);
        memcpy(out + (from - begin), r->cache + (from - blockStart), to - from);
        delivered = to - begin;
    }
    if (stored) stdMemory_Free(stored);
    r->position += delivered;
    return int(delivered);
}

}  // namespace

void stdFile_Initialize(void) {
    std::lock_guard<std::mutex> hold(mcmpTableLock);
    memset(aMcmpFileHandles, 0, sizeof aMcmpFileHandles);
    nextToAllocate = 0;
}

tHostFile stdFileOpen(const char *path, const char *mode) {
    if (!path || !mode) return nullptr;
    const bool writing = mode[0] == 'w' || mode[0] == 'a' || (mode[0] && mode[1] == '+');
    if (writing) {
        std::string native(path);
        std::replace(native.begin(), native.end(), '\\', '/');
        return fopen(native.c_str(), mode);
    }
    FILE *file = bundFopen(path, mode);
    if (!file) return nullptr;
    // A plain stream's first bytes are read from its descriptor, so that the
    // stream itself stays untouched: positioned at 0 and without an
    // orientation, which a byte read would fix and which fgetws needs free.
    uint8_t tag[4];
    bool mcmp;
    if (Lb83File_IsMemberHandle(file)) {
        mcmp = bundFread(tag, 1, 4, file) == 4 && memcmp(tag, "MCMP", 4) == 0;
        bundFseek(file, 0, SEEK_SET);
    } else {
        mcmp = pread(fileno(file), tag, 4, 0) == 4 && memcmp(tag, "MCMP", 4) == 0;
    }
    if (!mcmp) return file;
    tStdMcmpFile *r = claimRecord(file);
    if (!r) {
        bundFclose(file);
        return nullptr;
    }
    if (!fillRecord(r, path)) {
        freeRecordMemory(r);
        releaseRecord(r);
        bundFclose(file);
        return nullptr;
    }
    return r;
}

int stdFileClose(tHostFile handle) {
    if (!handle) return EOF;
    if (tStdMcmpFile *r = mcmpRecord(handle)) {
        if (!r->file) return EOF;
        tHostFile file = r->file;
        freeRecordMemory(r);
        releaseRecord(r);
        bundFclose(asFile(file));
        return 0;
    }
    return bundFclose(asFile(handle));
}

int stdFileRead(tHostFile handle, void *buffer, int length) {
    if (!handle || length <= 0) return 0;
    if (tStdMcmpFile *r = mcmpRecord(handle)) return r->file ? readMcmp(r, buffer, length) : 0;
    return int(bundFread(buffer, 1, size_t(length), asFile(handle)));
}

char *stdFileGets(tHostFile handle, char *buffer, int size) {
    if (!handle || size <= 0 || !isPlain(handle)) return nullptr;
    return fgets(buffer, size, asFile(handle));
}

int stdFileWrite(tHostFile handle, const void *data, int length) {
    if (!handle || length <= 0 || !isPlain(handle)) return 0;
    return int(fwrite(data, 1, size_t(length), asFile(handle)));
}

int stdFeof(tHostFile handle) {
    if (!handle) return 1;
    if (tStdMcmpFile *r = mcmpRecord(handle)) return r->position >= r->size ? 1 : 0;
    if (Lb83File_IsMemberHandle(asFile(handle))) {
        // At the end when the position reaches the member's length.
        const long position = bundFtell(asFile(handle));
        if (bundFseek(asFile(handle), 0, SEEK_END) != 0) return 1;
        const long length = bundFtell(asFile(handle));
        bundFseek(asFile(handle), position, SEEK_SET);
        return position >= length ? 1 : 0;
    }
    return feof(asFile(handle));
}

int32_t stdFtell(tHostFile handle) {
    if (!handle) return -1;
    if (tStdMcmpFile *r = mcmpRecord(handle)) return int32_t(r->position);
    const long position = bundFtell(asFile(handle));
    return position > INT32_MAX ? -1 : int32_t(position);
}

int stdFseek(tHostFile handle, int32_t offset, int origin) {
    if (!handle || origin < 0 || origin > 2) return 1;
    if (tStdMcmpFile *r = mcmpRecord(handle)) {
        const int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(r->position) : int64_t(r->size);
        const int64_t target = base + offset;
        // A position before the start, or one stdFtell could not give back,
        // is refused; one past the end is kept (reads there deliver nothing).
        if (target < 0 || target > INT32_MAX) return 1;
        r->position = uint32_t(target);
        return 0;
    }
    if (Lb83File_IsMemberHandle(asFile(handle))) {
        const long before = bundFtell(asFile(handle));
        if (bundFseek(asFile(handle), long(offset), origin) != 0) return 1;
        const long after = bundFtell(asFile(handle));
        if (after < 0 || after > INT32_MAX) {
            bundFseek(asFile(handle), before, SEEK_SET);
            return 1;
        }
        return 0;
    }
    static const int origins[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    return fseek(asFile(handle), long(offset), origins[origin]);
}

int32_t stdFileSize(const char *path) {
    tHostFile file = stdFileOpen(path, "rb");
    if (!file) {
        stdPrintf(services()->errorPrint, __FILE__, __LINE__, "Error: Opening filename '%s'.\n", path ? path : "");
        return 0;
    }
    int32_t size = 0;
    if (stdFseek(file, 0, 2) == 0) size = stdFtell(file);
    stdFileClose(file);
    if (size < 0) {
        // A plain file longer than a 32-bit size can give.
        stdPrintf(services()->errorPrint, __FILE__, __LINE__,
                  "Error: '%s' is longer than a file size can give.\n", path);
        return -1;
    }
    return size;
}

int stdFilePrintf(tHostFile handle, const char *format, ...) {
    char printBuffer[1024];  // per call, so that two threads never share it
    va_list args;
    va_start(args, format);
    int n = vsnprintf(printBuffer, sizeof printBuffer, format, args);
    va_end(args);
    if (n < 0) return 0;
    if (n > int(sizeof printBuffer) - 1) n = int(sizeof printBuffer) - 1;
    stdFileWrite(handle, printBuffer, n);
    return 0;
}

wchar_t *stdFileGetws(tHostFile handle, wchar_t *buffer, int count) {
    if (!handle || count <= 0 || !isPlain(handle)) return nullptr;
    return fgetws(buffer, count, asFile(handle));
}

int stdFile_Kind(tHostFile handle) {
    if (mcmpRecord(handle)) return STDFILE_MCMP;
    if (Lb83File_IsMemberHandle(asFile(handle))) return STDFILE_MEMBER;
    return STDFILE_PLAIN;
}

uint32_t stdFile_BlockLoads(void) { return blockLoads.load(std::memory_order_relaxed); }
