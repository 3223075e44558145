// The tools' top-level movie reader.
#include "tools/common/movie_reader.h"

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstring>

#include <sys/stat.h>

#include "tools/common/files.h"

// Walks the top-level chunks of a movie held in a FILE or in the caller's memory, checking each
// read against dataSize. Both open functions reset the reader, set its source and size, and hand
// over to openCommon, which checks the outer chunk and leaves pos 8 bytes past the offset.
// kwMovieNext then reads the chunk at pos and moves pos past it. Problems go through fail, which
// keeps the message and sets failed, so later calls stop at once. Call kwMovieClose at the end,
// also after a failed open, because openCommon leaves the file open.
static bool readAt(tKwMovieReader *r, uint64_t at, void *dst, size_t n) {
    // Comparing n with what is left after `at` avoids the sum at + n, which could wrap. With
    // dataSize 100 and at 96, n = 4 passes and n = 5 is refused.
    if (at > r->dataSize || n > r->dataSize - at) return false;
    // An empty read succeeds before dst is used, since data() of an empty vector may be null.
    if (n == 0) return true;
    if (r->file) {
        if (fseeko(r->file, off_t(at), SEEK_SET) != 0) return false;
        return fread(dst, 1, n, r->file) == n;
    }
    memcpy(dst, r->mem + at, n);
    return true;
}

static int fail(tKwMovieReader *r, int status, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
static int fail(tKwMovieReader *r, int status, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(r->error, sizeof r->error, fmt, ap);
    va_end(ap);
    r->failed = true;
    return status;
}

static int openCommon(tKwMovieReader *r, uint64_t offset) {
    r->animOffset = offset;
    r->pos = offset + KW_CHUNK_HEADER_SIZE;
    r->playerFrames = 1;
    if (offset > r->dataSize || r->dataSize - offset < KW_CHUNK_HEADER_SIZE)
        return fail(r, KW_READ_DAMAGED,
                    "no movie at offset %" PRIu64 " (0x%" PRIx64 "): the data holds only %" PRIu64
                    " bytes",
                    offset, offset, r->dataSize);
    uint8_t h[8];
    if (!readAt(r, offset, h, 8))
        return fail(r, KW_READ_NO_FILE, "cannot read at offset %" PRIu64, offset);
    r->animSize = rdBE32(h + 4);
    if (rdBE32(h) == KW_TAG_ANIM) return KW_READ_CHUNK;
    // The player starts reading 8 bytes in, whatever the outer tag: a header
    // chunk there (a tag beginning with "A", a size that can hold a header
    // and lies within the data) makes the file a movie.
    uint8_t inner[8];
    const uint64_t at = offset + KW_CHUNK_HEADER_SIZE;
    // The last subtraction cannot go below zero: it is reached only when readAt has already found
    // 8 bytes at `at`.
    const bool header = readAt(r, at, inner, 8) && inner[0] == 'A' && rdBE32(inner + 4) >= KW_AHDR_SIZE_V1 &&
                        rdBE32(inner + 4) <= r->dataSize - at - KW_CHUNK_HEADER_SIZE;
    if (!header)
        return fail(r, KW_READ_DAMAGED,
                    "no \"ANIM\" chunk at offset %" PRIu64 " (0x%" PRIx64 "): found tag 0x%08" PRIx32
                    " '%s', and no movie header after it",
                    offset, offset, rdBE32(h), kwTagText(rdBE32(h)).s);
    snprintf(r->warning, sizeof r->warning,
             "the outer chunk at offset %" PRIu64 " is '%s', not \"ANIM\"; the player does not read it "
             "and starts at the header after it",
             offset, kwTagText(rdBE32(h)).s);
    return KW_READ_CHUNK;
}

// Clears the handle without closing it, so a reader that still holds a file must be closed before
// it is opened again.
static void resetReader(tKwMovieReader *r) { memset(r, 0, sizeof *r); }

int kwMovieOpenFile(tKwMovieReader *r, const char *path, uint64_t offset) {
    resetReader(r);
    r->file = fopen(path, "rb");
    if (!r->file) return fail(r, KW_READ_NO_FILE, "cannot open %s: %s", path, kwReason(errno).c_str());
    struct stat st;
    // fopen in read mode can succeed on a directory, so that case is refused here by its own
    // check.
    if (fstat(fileno(r->file), &st) == 0 && S_ISDIR(st.st_mode)) {
        kwMovieClose(r);
        return fail(r, KW_READ_NO_FILE, "cannot open %s: %s", path, kwReason(EISDIR).c_str());
    }
    if (fseeko(r->file, 0, SEEK_END) != 0) {
        // errno is saved first because the fclose inside kwMovieClose may change it.
        int err = errno;
        kwMovieClose(r);
        return fail(r, KW_READ_NO_FILE, "cannot read %s: %s", path, kwReason(err).c_str());
    }
    off_t end = ftello(r->file);
    if (end < 0) {
        int err = errno;
        kwMovieClose(r);
        return fail(r, KW_READ_NO_FILE, "cannot read %s: %s", path, kwReason(err).c_str());
    }
    r->dataSize = uint64_t(end);
    return openCommon(r, offset);
}

int kwMovieOpenMemory(tKwMovieReader *r, const uint8_t *data, uint64_t size, uint64_t offset) {
    resetReader(r);
    r->mem = data;
    // A null block counts as empty, so openCommon reports it as damaged and mem is not read.
    r->dataSize = data ? size : 0;
    return openCommon(r, offset);
}

int kwMovieNext(tKwMovieReader *r, tKwTopChunk *chunk, std::vector<uint8_t> &payload) {
    if (r->failed) return KW_READ_DAMAGED;
    // atPlayerEnd is kept up to date even when asPlayer is off, so kwMovieReadAsPlayer also takes
    // effect in the middle of a movie.
    if (r->asPlayer && r->atPlayerEnd) return KW_READ_END;
    if (r->pos >= r->dataSize) return KW_READ_END;
    uint64_t at = r->pos;
    uint64_t left = r->dataSize - at;
    uint8_t h[8];
    if (left < KW_CHUNK_HEADER_SIZE)
        return fail(r, KW_READ_DAMAGED,
                    "truncated chunk header at offset %" PRIu64 " (0x%" PRIx64 "): %" PRIu64
                    " of 8 bytes left",
                    at, at, left);
    if (!readAt(r, at, h, 8))
        return fail(r, KW_READ_NO_FILE, "cannot read at offset %" PRIu64, at);
    chunk->tag = rdBE32(h);
    chunk->size = rdBE32(h + 4);
    chunk->offset = at;
    char first = char(h[0]);
    if (first != 'A' && first != 'F')
        return fail(r, KW_READ_DAMAGED,
                    "Read invalid frame header -- CD may be dirty or damaged. (tag 0x%08" PRIx32
                    " '%s' at offset %" PRIu64 " (0x%" PRIx64 "))",
                    chunk->tag, kwTagText(chunk->tag).s, at, at);
    chunk->kind = first;
    // Checked before the resize, so a damaged size field cannot ask for more memory than the data
    // holds. With 20 bytes left, a size of 12 fits and 13 is refused.
    if (chunk->size > left - KW_CHUNK_HEADER_SIZE)
        return fail(r, KW_READ_DAMAGED,
                    "chunk '%s' at offset %" PRIu64 " (0x%" PRIx64 ") runs past the end of the data:"
                    " payload of %" PRIu32 " bytes, %" PRIu64 " left",
                    kwTagText(chunk->tag).s, at, at, chunk->size, left - KW_CHUNK_HEADER_SIZE);
    payload.resize(chunk->size);
    if (!readAt(r, at + KW_CHUNK_HEADER_SIZE, payload.data(), chunk->size))
        return fail(r, KW_READ_NO_FILE, "cannot read %" PRIu32 " bytes at offset %" PRIu64,
                    chunk->size, at + KW_CHUNK_HEADER_SIZE);
    if (first == 'A') {
        tKwHeader hdr;
        if (!kwParseHeader(payload.data(), chunk->size, &hdr))
            return fail(r, KW_READ_DAMAGED,
                        "truncated header '%s' at offset %" PRIu64 " (0x%" PRIx64 "): %" PRIu32
                        " bytes, version %u needs %u",
                        kwTagText(chunk->tag).s, at, at, chunk->size,
                        chunk->size >= 2 ? unsigned(rdLE16(payload.data())) : 0u,
                        chunk->size >= 2 && (payload[0] > 1) ? KW_AHDR_SIZE_V1 + 2 : KW_AHDR_SIZE_V1);
        r->numHeaders++;
        // The signed reading matters: a stored count of 40000 becomes -25536, and like 0 it ends
        // the player's reading after one frame.
        r->playerFrames = int16_t(hdr.frameCount);
    } else {
        r->numFrames++;
        // The animator ends after the frame whose number reaches the count less one.
        if (int64_t(r->numFrames) >= int64_t(r->playerFrames)) r->atPlayerEnd = true;
    }
    // Moves on only after success, so after a failure pos still names the bad chunk. A 5-byte
    // payload at 100 puts the next header at 113, with no pad skipped.
    r->pos = at + KW_CHUNK_HEADER_SIZE + chunk->size;
    return KW_READ_CHUNK;
}

void kwMovieReadAsPlayer(tKwMovieReader *r) { r->asPlayer = true; }

uint64_t kwMovieBytesLeft(const tKwMovieReader *r) { return r->pos < r->dataSize ? r->dataSize - r->pos : 0; }

void kwMovieClose(tKwMovieReader *r) {
    if (r->file) fclose(r->file);
    // Nulling the handle makes a second close do nothing. The memory block stays the caller's, and
    // error and the counts remain readable.
    r->file = nullptr;
}
