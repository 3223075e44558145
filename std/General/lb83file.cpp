// LB83 bundles: loading a bundle's directory, finding members by name and
// reading them through the bundle's one open stream.
//
// Laid out for 64 bits: a member handle slot holds two pointers and a long
// position (24 bytes), entry offsets and lengths are unsigned 32-bit as the
// file stores them, and positions are longs so that a member of up to 4 GiB
// is read whole.
#include "std/General/lb83file.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "base/byteorder.h"
#include "std/General/std.h"
#include "std/General/stdMemory.h"
#include "std/System/stdPlatform.h"

namespace {

struct tLb83PrivateData {
    tLb83Bundle aBundles[Lb83File_kNumBundles];
    tLb83Handle aHandles[Lb83File_kNumHandles];
    int nextHandle;  // where the next search for a free handle slot starts
};
tLb83PrivateData privateData;

// The tables, and each bundle's one stream (a member read is a seek and a
// read that must not be split), are shared by every thread that opens files:
// the movie streamer reads its movie while the main thread reads others.
// Plain streams are left to stdio, which locks each stream itself.
std::mutex bundleLock;

const char *lastReason = "";

// A damaged bundle with many bad members reports this many by name, then
// how many more there were.
constexpr uint32_t kMaxMemberMessages = 8;

tHostServices *services() { return stdplatform_Services(); }

// The bundle file's header as read.
struct tLb83Header {
    uint32_t directoryOffset;
    uint32_t numEntries;
};

// This system's name for a path written with backslashes.
std::string platformPath(const char *path) {
    std::string p(path);
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

int lowerAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// The handle slot `handle` points at, or null when it is not a pointer into
// the table (then it is a plain stream).
tLb83Handle *handleSlot(const FILE *handle) {
    const uintptr_t p = uintptr_t(handle);
    const uintptr_t first = uintptr_t(&privateData.aHandles[0]);
    const uintptr_t end = uintptr_t(&privateData.aHandles[Lb83File_kNumHandles]);
    if (p < first || p >= end || (p - first) % sizeof(tLb83Handle) != 0) return nullptr;
    return &privateData.aHandles[(p - first) / sizeof(tLb83Handle)];
}

// The loader's in-memory entry for a raw 20-byte directory entry.
void convertEntry(const uint8_t *raw, tLb83Entry *entry) {
    memset(entry->name, 0, sizeof entry->name);
    int n = 0;
    for (int i = 0; i < 8 && raw[i]; i++) entry->name[n++] = char(raw[i]);
    if (raw[8]) {
        entry->name[n++] = '.';
        for (int i = 8; i < 11 && raw[i]; i++) entry->name[n++] = char(raw[i]);
    }
    entry->offset = rdBE32(raw + 12);
    entry->length = rdBE32(raw + 16);
}

bool memberInFile(const tLb83Entry &entry, int64_t fileSize) {
    return int64_t(entry.offset) + int64_t(entry.length) <= fileSize;
}

// Reads the header of an open file. Files too short or without the magic
// are not bundles; nothing is reported (callers probe with this).
bool readHeader(FILE *file, tLb83Header *header) {
    uint8_t raw[Lb83File_kHeaderSize];
    if (fread(raw, 1, sizeof raw, file) != sizeof raw) {
        lastReason = "shorter than a bundle header";
        return false;
    }
    if (memcmp(raw, "LB83", 4) != 0) {
        lastReason = "not a bundle (no LB83 magic)";
        return false;
    }
    header->directoryOffset = rdBE32(raw + 4);
    header->numEntries = rdBE32(raw + 8);
    return true;
}

// The file's length in bytes, or -1.
int64_t fileLength(FILE *file) {
    if (fseeko(file, 0, SEEK_END) != 0) return -1;
    const off_t end = ftello(file);
    return end < 0 ? -1 : int64_t(end);
}

// Whether the directory the header describes lies inside the file; reports
// a directory that does not.
bool directoryInFile(const char *path, const tLb83Header &header, int64_t fileSize) {
    if (int64_t(header.directoryOffset) > fileSize) {
        stdPrintf(services()->errorPrint, __FILE__, __LINE__,
                  "Error: Bundle '%s': directory at %u lies past the end of the file (%lld bytes).\n", path,
                  header.directoryOffset, (long long)fileSize);
        lastReason = "directory lies past the end of the file";
        return false;
    }
    const int64_t room = fileSize - int64_t(header.directoryOffset);
    // The loader's room of count × 44 bytes must be addressable too (it
    // always is with a 64-bit size_t).
    bool tooMany = int64_t(header.numEntries) > room / int64_t(Lb83File_kRawEntrySize);
    if constexpr (sizeof(size_t) < sizeof(uint64_t))
        tooMany = tooMany || uint64_t(header.numEntries) * (sizeof(tLb83Entry) + Lb83File_kRawEntrySize) > SIZE_MAX;
    if (tooMany) {
        stdPrintf(services()->errorPrint, __FILE__, __LINE__,
                  "Error: Bundle '%s': %u entries at %u do not fit in the file (%lld bytes).\n", path,
                  header.numEntries, header.directoryOffset, (long long)fileSize);
        lastReason = "more entries than the file can hold";
        return false;
    }
    return true;
}

// The entry `path` names in a loaded bundle, or null: a halving search for
// the first entry not ordered before the name, so that of two entries with
// the same name the one earlier in the directory is found (the sort keeps
// their order).
tLb83Entry *findEntry(const tLb83Bundle &bundle, const char *path) {
    uint32_t lo = 0, hi = bundle.numEntries;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (CompareFileNames(bundle.entries[mid].name, path) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < bundle.numEntries && CompareFileNames(bundle.entries[lo].name, path) == 0) return &bundle.entries[lo];
    return nullptr;
}

FILE *openPlain(const char *path, const char *mode) { return fopen(platformPath(path).c_str(), mode); }

}  // namespace

int Lb83File_Initialize(void) {
    std::lock_guard<std::mutex> hold(bundleLock);
    memset(&privateData, 0, sizeof privateData);
    return 0;
}

int CompareFileNames(const char *a, const char *b) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *q = reinterpret_cast<const unsigned char *>(b);
    for (;; p++, q++) {
        const int d = lowerAscii(*p) - lowerAscii(*q);
        if (d != 0 || !*p) return d;
    }
}

tLb83Bundle *std_LoadBundle(const char *path) {
    std::lock_guard<std::mutex> hold(bundleLock);
    lastReason = "";
    if (!path) return nullptr;
    FILE *file = fopen(platformPath(path).c_str(), "rb");
    if (!file) {
        lastReason = "cannot open the file";
        return nullptr;
    }
    tLb83Header header;
    if (!readHeader(file, &header)) {
        fclose(file);
        return nullptr;
    }
    tLb83Bundle *slot = nullptr;
    for (tLb83Bundle &b : privateData.aBundles)
        if (!b.file) {
            slot = &b;
            break;
        }
    if (!slot) {
        fclose(file);
        lastReason = "all 16 bundle slots are in use";
        return nullptr;
    }
    const int64_t fileSize = fileLength(file);
    if (fileSize < 0) {
        fclose(file);
        lastReason = "cannot find the file's length";
        return nullptr;
    }
    if (!directoryInFile(path, header, fileSize)) {
        fclose(file);
        return nullptr;
    }

    // Room for the 24-byte entries followed by the raw 20-byte directory;
    // entries are converted in place (entry i never reaches raw entry i).
    const uint32_t count = header.numEntries;
    tLb83Entry *entries = nullptr;
    uint32_t kept = 0;
    if (count > 0) {
        const size_t rawOffset = size_t(count) * sizeof(tLb83Entry);
        auto *room = static_cast<uint8_t *>(
            stdMemory_Malloc(size_t(count) * (sizeof(tLb83Entry) + Lb83File_kRawEntrySize), __FILE__, __LINE__));
        if (!room) {
            fclose(file);
            lastReason = "out of memory";
            return nullptr;
        }
        const size_t rawBytes = size_t(count) * Lb83File_kRawEntrySize;
        if (fseeko(file, off_t(header.directoryOffset), SEEK_SET) != 0 ||
            fread(room + rawOffset, 1, rawBytes, file) != rawBytes) {
            stdMemory_Free(room);
            fclose(file);
            lastReason = "the directory cannot be read";
            return nullptr;
        }
        entries = reinterpret_cast<tLb83Entry *>(room);
        uint32_t refused = 0;
        for (uint32_t i = 0; i < count; i++) {
            uint8_t raw[Lb83File_kRawEntrySize];
            memcpy(raw, room + rawOffset + size_t(i) * Lb83File_kRawEntrySize, sizeof raw);
            tLb83Entry entry;
            convertEntry(raw, &entry);
            if (!memberInFile(entry, fileSize)) {
                // A member reaching past the end would read what is not its own.
                if (refused < kMaxMemberMessages)
                    stdPrintf(services()->errorPrint, __FILE__, __LINE__,
                              "Error: Bundle '%s': member '%s' (offset %u, length %u) lies outside the file "
                              "(%lld bytes); refused.\n",
                              path, entry.name, entry.offset, entry.length, (long long)fileSize);
                refused++;
                continue;
            }
            memcpy(&entries[kept++], &entry, sizeof entry);
        }
        if (refused > kMaxMemberMessages)
            stdPrintf(services()->errorPrint, __FILE__, __LINE__,
                      "Error: Bundle '%s': %u more members lie outside the file; refused.\n", path,
                      refused - kMaxMemberMessages);
        if (refused) lastReason = "members outside the file were refused";
        if (kept == 0) {
            stdMemory_Free(room);
            entries = nullptr;
        } else if (void *shrunk = stdMemory_Realloc(room, size_t(kept) * sizeof(tLb83Entry), __FILE__, __LINE__)) {
            entries = static_cast<tLb83Entry *>(shrunk);
        }
        std::stable_sort(entries, entries + kept,
                  [](const tLb83Entry &a, const tLb83Entry &b) { return CompareFileNames(a.name, b.name) < 0; });
    }
    slot->file = file;
    slot->numEntries = kept;
    slot->entries = entries;
    return slot;
}

int std_UnloadBundle(tLb83Bundle *bundle) {
    std::lock_guard<std::mutex> hold(bundleLock);
    const uintptr_t p = uintptr_t(bundle);
    const uintptr_t first = uintptr_t(&privateData.aBundles[0]);
    if (!bundle || p < first || p >= uintptr_t(&privateData.aBundles[Lb83File_kNumBundles]) ||
        (p - first) % sizeof(tLb83Bundle) != 0 || !bundle->file)
        return 1;
    // A handle left open would otherwise read freed entries.
    for (tLb83Handle &h : privateData.aHandles)
        if (h.bundle == bundle) memset(&h, 0, sizeof h);
    fclose(bundle->file);
    if (bundle->entries) stdMemory_Free(bundle->entries);
    memset(bundle, 0, sizeof *bundle);
    return 0;
}

FILE *bundFopen(const char *path, const char *mode) {
    if (!path || !mode) return nullptr;
    const bool writing = mode[0] == 'w' || mode[0] == 'a' || (mode[0] && mode[1] == '+');
    if (writing) return openPlain(path, mode);

    std::unique_lock<std::mutex> hold(bundleLock);
    for (tLb83Bundle &bundle : privateData.aBundles) {
        if (!bundle.file) continue;
        tLb83Entry *entry = findEntry(bundle, path);
        if (!entry) continue;
        const int start = privateData.nextHandle;
        int i = start;
        while (privateData.aHandles[i].bundle) {
            i = (i + 1) % Lb83File_kNumHandles;
            if (i == start) return nullptr;  // all busy: no plain stream either
        }
        privateData.nextHandle = (i + 1) % Lb83File_kNumHandles;
        tLb83Handle &h = privateData.aHandles[i];
        h.bundle = &bundle;
        h.entry = entry;
        h.position = 0;
        return reinterpret_cast<FILE *>(&h);
    }
    hold.unlock();
    return openPlain(path, mode);
}

int bundFclose(FILE *handle) {
    if (!handle) return EOF;
    if (tLb83Handle *h = handleSlot(handle)) {
        std::lock_guard<std::mutex> hold(bundleLock);
        if (!h->bundle) return EOF;
        memset(h, 0, sizeof *h);
        return 0;
    }
    return fclose(handle);
}

size_t bundFread(void *buffer, size_t elementSize, size_t count, FILE *handle) {
    if (!handle) return 0;
    tLb83Handle *h = handleSlot(handle);
    if (!h) return fread(buffer, elementSize, count, handle);
    std::lock_guard<std::mutex> hold(bundleLock);
    if (!h->bundle || elementSize == 0 || count == 0) return 0;
    size_t request;
    if (__builtin_mul_overflow(elementSize, count, &request)) request = SIZE_MAX;
    const long length = long(h->entry->length);
    // Before the start or at or past the end: nothing to read.
    if (h->position < 0 || h->position >= length) return 0;
    const size_t left = size_t(length - h->position);
    if (request > left) request = left;
    FILE *file = h->bundle->file;
    if (fseeko(file, off_t(h->entry->offset) + off_t(h->position), SEEK_SET) != 0) return 0;
    const size_t got = fread(buffer, 1, request, file);
    h->position += long(got);
    return got / elementSize;
}

long bundFtell(FILE *handle) {
    if (!handle) return -1;
    tLb83Handle *h = handleSlot(handle);
    if (!h) return ftell(handle);
    std::lock_guard<std::mutex> hold(bundleLock);
    return h->bundle ? h->position : -1;
}

int bundFseek(FILE *handle, long offset, int origin) {
    if (!handle) return 1;
    tLb83Handle *h = handleSlot(handle);
    if (!h) return fseek(handle, offset, origin);
    std::lock_guard<std::mutex> hold(bundleLock);
    if (!h->bundle) return 1;
    long base;
    switch (origin) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = h->position; break;
    case SEEK_END: base = long(h->entry->length); break;
    default: return 1;
    }
    long position;
    if (__builtin_add_overflow(base, offset, &position)) return 1;
    h->position = position;
    return 0;
}

int Lb83File_IsMemberHandle(const FILE *handle) {
    const tLb83Handle *h = handleSlot(handle);
    if (!h) return 0;
    std::lock_guard<std::mutex> hold(bundleLock);
    return h->bundle ? 1 : 0;
}

long Lb83File_ReadDirectory(const char *path, void (*visit)(const tLb83RawEntry *entry, void *context),
                            void *context) {
    lastReason = "";
    if (!path) return -1;
    FILE *file = fopen(platformPath(path).c_str(), "rb");
    if (!file) {
        lastReason = "cannot open the file";
        return -1;
    }
    tLb83Header header;
    const int64_t fileSize = readHeader(file, &header) ? fileLength(file) : -2;
    if (fileSize == -1) lastReason = "cannot find the file's length";
    if (fileSize < 0 || !directoryInFile(path, header, fileSize) ||
        fseeko(file, off_t(header.directoryOffset), SEEK_SET) != 0) {
        fclose(file);
        return -1;
    }
    uint8_t chunk[256 * Lb83File_kRawEntrySize];
    uint32_t done = 0;
    while (done < header.numEntries) {
        const uint32_t n = std::min<uint32_t>(header.numEntries - done, 256);
        if (fread(chunk, Lb83File_kRawEntrySize, n, file) != n) {
            fclose(file);
            lastReason = "the directory cannot be read";
            return -1;
        }
        for (uint32_t i = 0; i < n; i++) {
            tLb83Entry entry;
            convertEntry(chunk + i * Lb83File_kRawEntrySize, &entry);
            tLb83RawEntry raw;
            memcpy(raw.name, entry.name, sizeof raw.name);
            raw.offset = entry.offset;
            raw.length = entry.length;
            raw.inFile = memberInFile(entry, fileSize) ? 1 : 0;
            if (visit) visit(&raw, context);
        }
        done += n;
    }
    fclose(file);
    return long(header.numEntries);
}

const char *Lb83File_last_reason(void) { return lastReason; }
