// LB83 bundles: one file holding many named member files.
//
// A bundle file begins with "LB83", the file offset of its directory and the
// number of entries (big-endian 32-bit). The directory holds one 20-byte
// entry per member: an 8-character base name and a 3-character extension,
// both padded with zero bytes, one byte that is not read, and the member's
// offset and length in the file (big-endian).
//
// Up to 16 bundles are loaded at a time. Opening a file for reading looks its
// name up in the loaded bundles first (without regard to case, the whole
// name: no directory part is stripped; the first bundle holding it wins, and
// within a bundle the first entry of the directory by that name) and
// gives a member handle that reads inside the bundle; names no bundle holds,
// and every write mode, open a plain stdio stream. A member handle is a
// pointer into this module's table of 64 member handles, passed around as a
// FILE * that only these functions may use; any other handle is a plain
// stream and goes to stdio unchanged.
//
// A bundle whose directory lies outside the file, or has more entries than
// the file can hold, is refused with a message; so is each member whose
// bytes lie outside the file (the rest of the bundle loads). Reading a member
// never reads outside the member.
//
// One lock guards the tables and the bundles' streams, so that members and
// plain files may be opened, read and closed from several threads (each
// handle used by one thread at a time). Plain streams are stdio's own.
#pragma once
#include <cstdint>
#include <cstdio>

constexpr int Lb83File_kNumBundles = 16;
constexpr int Lb83File_kNumHandles = 64;
constexpr uint32_t Lb83File_kHeaderSize = 12;
constexpr uint32_t Lb83File_kRawEntrySize = 20;

// A member as the loader keeps it: 24 bytes. The name is the base name, then
// "." and the extension when there is one (at most 12 characters), zero
// filled. Offset and length are those of the directory.
struct tLb83Entry {
    char name[16];
    uint32_t offset;
    uint32_t length;
};
static_assert(sizeof(tLb83Entry) == 24);

// A bundle slot: free while `file` is null. Entries are sorted by name,
// without regard to case.
struct tLb83Bundle {
    FILE *file;
    uint32_t numEntries;
    tLb83Entry *entries;
};

// A member handle slot: free while `bundle` is null. The position may be
// set before the member's start or past its end; reads there read nothing.
struct tLb83Handle {
    tLb83Bundle *bundle;
    tLb83Entry *entry;
    long position;
};

// Forgets every bundle and member handle (files are not closed). Returns 0.
int Lb83File_Initialize(void);

// Loads the bundle at `path` (backslashes are read as '/') into the first
// free slot; null when the file cannot be read, is not a bundle, no slot is
// free, memory runs out or its directory lies outside it.
tLb83Bundle *std_LoadBundle(const char *path);
// Closes the bundle's file, frees its entries and frees the slot. Member
// handles still open into it are closed too. Returns 0; 1 for a pointer that
// is not a loaded slot.
int std_UnloadBundle(tLb83Bundle *bundle);

// Opens `path` with stdio `mode`. A mode beginning with 'w' or 'a', or with
// '+' as its second character, opens a plain stream at once. Otherwise a
// member of a loaded bundle by that name gives a member handle (null when all
// 64 are in use), and any other name a plain stream. A plain stream's path is
// opened with its backslashes turned into '/'.
FILE *bundFopen(const char *path, const char *mode);
// A member handle is freed (0; EOF for one already free); a plain stream is
// closed (fclose's result).
int bundFclose(FILE *handle);
// Reads up to elementSize × count bytes, cut to what is left of a member,
// and returns the number of whole elements read (the bytes of a last, partial
// element are in the buffer too). Every member read seeks the bundle's file
// first, so members of one bundle may be read in turns.
size_t bundFread(void *buffer, size_t elementSize, size_t count, FILE *handle);
// The position in the member, or ftell of a plain stream.
long bundFtell(FILE *handle);
// Origin 0 sets a member's position to offset, 1 adds offset to it, 2 sets
// it to the member's length + offset: 0. Any other origin (or a position that
// would overflow) returns 1 and changes nothing. A plain stream goes to fseek.
int bundFseek(FILE *handle, long offset, int origin);

// Compares two names without regard to (ASCII) case, as strcmp does.
int CompareFileNames(const char *a, const char *b);

// ---- for tools and tests ---------------------------------------------------

// 1 when `handle` is a member handle in use, else 0.
int Lb83File_IsMemberHandle(const FILE *handle);

// One directory entry in the order of the file's own directory.
struct tLb83RawEntry {
    char name[16];   // named as the loader names it
    uint32_t offset;
    uint32_t length;
    int inFile;      // 1 when the member's bytes lie inside the file; else the loader refuses it
};

// Reads the directory of the bundle at `path` without loading it and calls
// `visit` for each entry, in the file's order. Returns the number of entries,
// or -1 (Lb83File_last_reason says why) when the file cannot be read, is not
// a bundle or its directory lies outside it.
long Lb83File_ReadDirectory(const char *path, void (*visit)(const tLb83RawEntry *entry, void *context),
                            void *context);

// Why the last std_LoadBundle or Lb83File_ReadDirectory failed or refused
// members ("" after one that loaded everything).
const char *Lb83File_last_reason(void);
