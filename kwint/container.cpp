// Kwint movie container: tags, records, the frame walker and the top-level reader.
#include "kwint/container.h"

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstring>

#include <sys/stat.h>

tKwTagText kwTagText(uint32_t tag) {
    tKwTagText t;
    for (int i = 0; i < 4; i++) {
        uint8_t c = uint8_t(tag >> (24 - 8 * i));
        t.s[i] = (c >= 0x20 && c < 0x7F) ? char(c) : '?';
    }
    t.s[4] = 0;
    return t;
}

bool kwTagIsLegal(uint32_t tag) {
    for (int i = 0; i < 4; i++) {
        uint8_t c = uint8_t(tag >> (8 * i));
        if (c < 0x30 || c > 0x5A) return false;
    }
    return true;
}

int kwFrameNextChunk(const uint8_t *frame, uint32_t frameSize, uint32_t *pos, tKwSubChunk *out) {
    uint32_t p = *pos;
    // A tail of 4 or fewer bytes is ignored.
    if (p >= frameSize || frameSize - p <= 4) return 0;
    // The pad byte after an odd-sized sub-chunk: only at an odd position and only a zero.
    if ((p & 1) && frame[p] == 0) {
        p++;
        if (frameSize - p <= 4) {
            *pos = p;
            return 0;
        }
    }
    *pos = p;
    out->offset = p;
    out->tag = rdBE32(frame + p);  // more than 4 bytes are left here
    out->payload = nullptr;
    out->size = 0;
    if (frameSize - p < KW_CHUNK_HEADER_SIZE) return -1;
    uint32_t size = rdBE32(frame + p + 4);
    out->size = size;
    if (size > frameSize - p - KW_CHUNK_HEADER_SIZE) return -1;
    out->payload = frame + p + KW_CHUNK_HEADER_SIZE;
    *pos = p + KW_CHUNK_HEADER_SIZE + size;
    return 1;
}

bool kwFrameChunkProblem(int walkResult, const tKwSubChunk *c, uint32_t frameSize, uint64_t base,
                         char *msg, size_t msgSize) {
    if (walkResult != 1 && walkResult != -1) return false;
    const uint64_t at = base + c->offset;
    if (!kwTagIsLegal(c->tag)) {
        snprintf(msg, msgSize, "Bad IFF Header found %lx at %lx", (unsigned long)c->tag, (unsigned long)at);
        return true;
    }
    if (walkResult == 1) return false;
    const uint32_t left = c->offset < frameSize ? frameSize - c->offset : 0;
    if (left < KW_CHUNK_HEADER_SIZE)
        snprintf(msg, msgSize,
                 "sub-chunk header '%s' at offset %" PRIu64 " (0x%" PRIx64 ") runs past its frame: %" PRIu32
                 " of 8 bytes left",
                 kwTagText(c->tag).s, at, at, left);
    else
        snprintf(msg, msgSize,
                 "sub-chunk '%s' at offset %" PRIu64 " (0x%" PRIx64 ") runs past its frame: payload of %" PRIu32
                 " bytes, %" PRIu32 " left",
                 kwTagText(c->tag).s, at, at, c->size, left - KW_CHUNK_HEADER_SIZE);
    return true;
}

bool kwParseHeader(const uint8_t *payload, uint32_t size, tKwHeader *out) {
    if (size < 2) return false;
    uint16_t version = rdLE16(payload);
    bool hasRate = (version & 0xFF) > 1;
    if (size < (hasRate ? KW_AHDR_SIZE_V1 + 2 : KW_AHDR_SIZE_V1)) return false;
    out->version = version;
    out->frameCount = rdLE16(payload + 2);
    memcpy(out->palette, payload + 6, KW_PALETTE_SIZE);
    out->hasFrameRate = hasRate;
    if (hasRate) out->frameRate = rdLE16(payload + KW_AHDR_SIZE_V1);
    return true;
}

bool kwParseObject(const uint8_t *payload, uint32_t size, tKwObject *out) {
    if (size < KW_FOBJ_HEADER_SIZE) return false;
    out->codec = rdLE16(payload);
    out->x = rdLE16s(payload + 2);
    out->y = rdLE16s(payload + 4);
    out->width = rdLE16(payload + 6);
    out->height = rdLE16(payload + 8);
    out->data = payload + KW_FOBJ_HEADER_SIZE;
    out->dataSize = size - KW_FOBJ_HEADER_SIZE;
    return true;
}

bool kwParseFrameLookup(const uint8_t *rec, uint32_t size, tKwFrameLookup *out) {
    const uint8_t *p = rec;
    uint32_t n = size;
    if (n >= KW_CHUNK_HEADER_SIZE && rdBE32(p) == KW_TAG_FLUP) {
        uint32_t declared = rdBE32(p + 4);
        p += KW_CHUNK_HEADER_SIZE;
        n -= KW_CHUNK_HEADER_SIZE;
        if (declared < n) n = declared;
    }
    if (n < 4) return false;
    uint16_t version = rdLE16(p + 2);
    uint32_t headerSize = (version & 0xFF) <= 1 ? KW_AHDR_SIZE_V1 : KW_AHDR_SIZE_V2;
    if (n < 2 + headerSize) return false;
    if (!kwParseHeader(p + 2, headerSize, &out->header)) return false;
    if (!out->header.hasFrameRate) out->header.frameRate = 0;
    out->headerCopy = p + 2;
    out->headerSize = headerSize;
    out->entries = p + 2 + headerSize;
    out->numEntries = (n - 2 - headerSize) / 4;
    return true;
}

bool kwFrameLookupOffset(const tKwFrameLookup *lookup, uint32_t i, uint32_t *offset) {
    if (i >= lookup->numEntries) return false;
    *offset = rdLE32(lookup->entries + 4 * uint64_t(i));
    return true;
}

// ---- Top-level reader ----

static bool readAt(tKwMovieReader *r, uint64_t at, void *dst, size_t n) {
    if (at > r->dataSize || n > r->dataSize - at) return false;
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
    if (offset > r->dataSize || r->dataSize - offset < KW_CHUNK_HEADER_SIZE)
        return fail(r, KW_READ_DAMAGED,
                    "no movie at offset %" PRIu64 " (0x%" PRIx64 "): the data holds only %" PRIu64
                    " bytes",
                    offset, offset, r->dataSize);
    uint8_t h[8];
    if (!readAt(r, offset, h, 8))
        return fail(r, KW_READ_NO_FILE, "cannot read at offset %" PRIu64, offset);
    if (rdBE32(h) != KW_TAG_ANIM)
        return fail(r, KW_READ_DAMAGED,
                    "no \"ANIM\" chunk at offset %" PRIu64 " (0x%" PRIx64 "): found tag 0x%08" PRIx32
                    " '%s'",
                    offset, offset, rdBE32(h), kwTagText(rdBE32(h)).s);
    r->animSize = rdBE32(h + 4);
    return KW_READ_CHUNK;
}

static void resetReader(tKwMovieReader *r) { memset(r, 0, sizeof *r); }

int kwMovieOpenFile(tKwMovieReader *r, const char *path, uint64_t offset) {
    resetReader(r);
    r->file = fopen(path, "rb");
    if (!r->file) return fail(r, KW_READ_NO_FILE, "cannot open '%s': %s", path, strerror(errno));
    struct stat st;
    if (fstat(fileno(r->file), &st) == 0 && S_ISDIR(st.st_mode)) {
        kwMovieClose(r);
        return fail(r, KW_READ_NO_FILE, "cannot open '%s': %s", path, strerror(EISDIR));
    }
    if (fseeko(r->file, 0, SEEK_END) != 0) {
        kwMovieClose(r);
        return fail(r, KW_READ_NO_FILE, "cannot read '%s'", path);
    }
    off_t end = ftello(r->file);
    if (end < 0) {
        kwMovieClose(r);
        return fail(r, KW_READ_NO_FILE, "cannot read '%s'", path);
    }
    r->dataSize = uint64_t(end);
    return openCommon(r, offset);
}

int kwMovieOpenMemory(tKwMovieReader *r, const uint8_t *data, uint64_t size, uint64_t offset) {
    resetReader(r);
    r->mem = data;
    r->dataSize = data ? size : 0;
    return openCommon(r, offset);
}

int kwMovieNext(tKwMovieReader *r, tKwTopChunk *chunk, std::vector<uint8_t> &payload) {
    if (r->failed) return KW_READ_DAMAGED;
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
    } else {
        r->numFrames++;
    }
    r->pos = at + KW_CHUNK_HEADER_SIZE + chunk->size;
    return KW_READ_CHUNK;
}

void kwMovieClose(tKwMovieReader *r) {
    if (r->file) fclose(r->file);
    r->file = nullptr;
}
