// The std file services: the functions stdInitServices puts in the file
// entries of the host services record. They open plain files, members of
// loaded LB83 bundles and MCMP block-compressed sound files, and read the
// last transparently: a reader of an MCMP file sees its decoded content,
// decoded one block at a time into a per-file cache.
//
// A handle is one of three kinds, told apart by its address: a pointer to one
// of the 32 MCMP records below, a pointer to one of the bundle layer's member
// handles, or a plain stdio stream. Every function decides the kind first.
//
// Damage. An MCMP file whose block table cannot be read, whose content would
// be longer than 4 GiB, or whose blocks lie outside the file is still opened
// when its header can be read; a read that reaches a damaged block (stored
// bytes cut short or outside the file, a codec number the name area lacks, a
// plain block whose stored length differs from its length, a VIMA block
// shorter than its codes need) delivers the bytes before that block and
// stops there: fewer bytes than asked, with one message per file through
// errorPrint. Bytes from outside a block are never delivered.
//
// Threads. The movie core's streamer thread opens and reads its movie through
// these entries while the main thread may open and read other files. Each
// layer guards its own shared state with one lock, held briefly: the bundle
// layer its tables and the bundles' shared streams (lb83file.cpp), this layer
// the MCMP record table and `nextToAllocate` (taken to open and close an MCMP
// file) and the VIMA decoder, whose channel state is process-wide (taken
// around each block decode). An open MCMP record, like any handle, belongs to
// the thread using it: two threads never read one handle at once. Plain
// streams are stdio's, which locks each stream itself.
#pragma once
#include <cstdint>
#include <cwchar>

#include "base/hostserv.h"

constexpr int stdFile_kNumMcmpFiles = 32;

// One open MCMP file. Free while `file` is null. The table memory holds the
// codec-name area (with a zero added after it, so that the last name always
// ends) followed by the five per-block arrays of numBlocks + 1 entries; codec
// names are pointers into the name area (null for a codec number the area
// lacks). On this 64-bit system the name pointers take 8 bytes each, so the
// table memory is 24 x (N + 1) + L + 1 bytes rather than 20 x N + 20 + L.
struct tStdMcmpFile {
    tHostFile file;  // the underlying bundle-member or plain handle
    uint32_t size;      // total uncompressed length
    uint32_t position;  // read position in the uncompressed content
    uint32_t numBlocks;
    void *tableMemory;
    const char **codecNames;
    uint32_t *uncompressedLengths;
    uint32_t *startOffsets;  // entry numBlocks is the total
    uint32_t *storedLengths;
    uint32_t *fileOffsets;   // entry numBlocks is the end of the last block
    int32_t cachedBlock;     // -1 for none
    uint32_t cacheCapacity;
    uint8_t *cache;
    // Added here: the underlying file's length, the block index from which
    // reading is known to fail, and whether the damage has been reported.
    uint32_t fileLength;
    int32_t damagedBlock;  // -1 while no damage has been met
    int damageReported;
    char name[64];  // the path it was opened by, cut, for the damage message
};

extern tStdMcmpFile aMcmpFileHandles[stdFile_kNumMcmpFiles];
extern int nextToAllocate;

// Clears the 32 MCMP records (stdStartup does, before the bundle tables).
void stdFile_Initialize(void);

// A mode beginning with 'w' or 'a', or with '+' second, opens a plain stream
// (backslashes read as '/'). Otherwise the file opens through the bundle
// layer, and a file beginning with "MCMP" becomes an MCMP record; any other
// is returned positioned at 0. Null when the file cannot be opened, when all
// 32 MCMP records are in use (the underlying handle is then closed), or when
// its MCMP header or block table cannot be read.
tHostFile stdFileOpen(const char *path, const char *mode);
// 0 for an MCMP file; otherwise the bundle layer's result.
int stdFileClose(tHostFile handle);
// Bytes delivered, at most length (0 for a length of 0 or less).
int stdFileRead(tHostFile handle, void *buffer, int length);
// Plain streams only: fgets; null on the other kinds.
char *stdFileGets(tHostFile handle, char *buffer, int size);
// Plain streams only: bytes written; 0 on the other kinds.
int stdFileWrite(tHostFile handle, const void *data, int length);
int stdFeof(tHostFile handle);
int32_t stdFtell(tHostFile handle);
// Origin 0 (start), 1 (current), 2 (end): 0. Any other origin returns 1 and
// changes nothing; so does, on an MCMP file or a member, a position that
// would lie before the start or beyond 2^31 - 1 (what stdFtell can give).
// A position past the end is kept: reads there deliver 0 bytes.
int stdFseek(tHostFile handle, int32_t offset, int origin);
// The length of the file as stdFileOpen reads it (the decoded length of an
// MCMP file, a member's length); 0 after "Error: Opening filename '%s'."
// (errorPrint) when it cannot be opened.
int32_t stdFileSize(const char *path);
// Formats into 1024 bytes at most and writes them with stdFileWrite. 0.
int stdFilePrintf(tHostFile handle, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Plain streams only: fgetws; null on the other kinds.
wchar_t *stdFileGetws(tHostFile handle, wchar_t *buffer, int count);

// ---- for tools and tests ---------------------------------------------------

enum { STDFILE_PLAIN = 0, STDFILE_MEMBER = 1, STDFILE_MCMP = 2 };
// The kind of an open handle.
int stdFile_Kind(tHostFile handle);
// How many times the MCMP layer has decoded or copied a block into a cache
// since start-up (for tests of the cache).
uint32_t stdFile_BlockLoads(void);
