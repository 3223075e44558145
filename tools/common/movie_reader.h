// A top-level reader of a Kwint movie held in a file (at any byte offset) or
// in memory, for the tools: it walks the header and frame chunks one by one,
// checking each size against the data, and names the offset of the first
// problem. The player itself reads through the file streamer instead; the
// reader can be told to read exactly as far as the player does.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "kwint/container.h"

// ---- Top-level reader ----

enum {
    KW_READ_CHUNK = 1,      // a chunk was read
    KW_READ_END = 0,        // the data ended exactly after the previous chunk
    KW_READ_DAMAGED = -1,   // the movie is damaged; error holds the message
    KW_READ_NO_FILE = -2,   // the file cannot be opened or read
};

struct tKwMovieReader {
    FILE *file;              // file source, or null
    const uint8_t *mem;      // memory source (when file is null)
    uint64_t dataSize;       // bytes of the file or memory
    uint64_t animOffset;     // where the "ANIM" chunk header is
    uint32_t animSize;       // its size field (not used for reading)
    uint64_t pos;            // absolute offset of the next top-level chunk header
    uint32_t numFrames;      // "F" chunks read so far
    uint32_t numHeaders;     // "A" chunks read so far
    bool failed;             // a damaged chunk was met; reading stops there
    char error[256];         // the first problem, naming its byte offset
    // The player never reads the outer chunk's tag: a file whose outer tag is
    // not "ANIM" but whose first inner chunk is a header is read all the
    // same, and this says so (empty otherwise).
    char warning[256];
    // Reading as the player does (kwMovieReadAsPlayer): the frame count in
    // force (of the latest header; 1 before any, as the animator starts), and
    // whether its last frame has been read.
    bool asPlayer;
    int32_t playerFrames;
    bool atPlayerEnd;
};

// A top-level chunk. offset is absolute (in the file or memory).
struct tKwTopChunk {
    uint32_t tag;
    uint32_t size;
    uint64_t offset;
    char kind;  // 'A' header, 'F' frame
};

// Opens a movie whose "ANIM" chunk header is at the given byte offset. Returns
// KW_READ_CHUNK (1) on success, KW_READ_NO_FILE when the file cannot be opened
// (error names the file and the reason), KW_READ_DAMAGED when the offset lies
// outside the data, or the outer chunk is not "ANIM" and no header chunk
// follows it. Reading starts 8 bytes after the offset.
int kwMovieOpenFile(tKwMovieReader *r, const char *path, uint64_t offset);
int kwMovieOpenMemory(tKwMovieReader *r, const uint8_t *data, uint64_t size, uint64_t offset);
// Reads the next top-level chunk: exactly 8 + size bytes, no pad skip. The
// payload goes into the vector (resized to the size). A tag whose first
// character is neither 'A' nor 'F', a chunk header cut short, or a payload
// running past the end of the data gives KW_READ_DAMAGED with the message; the
// reader then stays failed.
int kwMovieNext(tKwMovieReader *r, tKwTopChunk *chunk, std::vector<uint8_t> &payload);
void kwMovieClose(tKwMovieReader *r);

// From now on kwMovieNext ends (KW_READ_END) after the frame the player ends
// on: the one that reaches the frame count of the header in force (read as a
// signed 16-bit number, as the animator does; at least one frame). What lies
// after it, more frames or anything else, the player never reads.
void kwMovieReadAsPlayer(tKwMovieReader *r);
// Bytes from the next chunk to the end of the data: after the player's last
// frame (atPlayerEnd), the bytes the player does not read.
uint64_t kwMovieBytesLeft(const tKwMovieReader *r);
