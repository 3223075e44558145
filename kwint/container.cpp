// Kwint movie container: tags, records and the frame walker.
#include "kwint/container.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

// Turns the bytes of movie chunks into plain structs, and writes the block header back, keeping no
// state between calls. To walk a frame, call kwFrameNextChunk with one running position and pass
// each answer to kwFrameChunkProblem before using the payload. The pointers handed out lie inside
// the caller's bytes, so those must outlive the structs.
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
        // The range also admits the signs from ':' to '@', while a space or a lower-case letter
        // fails.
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
        // A sub-chunk at 0 with 5 payload bytes ends at 13; a zero there moves the next header to
        // 14. A nonzero byte is taken as the start of an unpadded tag.
        p++;
        // The skip used up a byte, so the tail is measured again before the tag's four bytes are
        // read.
        if (frameSize - p <= 4) {
            *pos = p;
            return 0;
        }
    }
    *pos = p;
    out->offset = p;
    out->tag = rdBE32(frame + p);  // more than 4 bytes are left here
    // Cleared first, so that a -1 answer never leaves the previous sub-chunk's payload in out.
    out->payload = nullptr;
    out->size = 0;
    if (frameSize - p < KW_CHUNK_HEADER_SIZE) return -1;
    uint32_t size = rdBE32(frame + p + 4);
    out->size = size;
    // Comparing with what is left avoids p + size, which could wrap in 32 bits. With frameSize 100
    // and p 20, at most 72 passes.
    if (size > frameSize - p - KW_CHUNK_HEADER_SIZE) return -1;
    out->payload = frame + p + KW_CHUNK_HEADER_SIZE;
    *pos = p + KW_CHUNK_HEADER_SIZE + size;
    return 1;
}

bool kwFrameChunkProblem(int walkResult, const tKwSubChunk *c, uint32_t frameSize, uint64_t base,
                         char *msg, size_t msgSize) {
    // At the end of a frame c may not have been filled, so it is not looked at.
    if (walkResult != 1 && walkResult != -1) return false;
    const uint64_t at = base + c->offset;
    if (!kwTagIsLegal(c->tag)) {
        snprintf(msg, msgSize, "Bad IFF Header found %lx at %lx", (unsigned long)c->tag, (unsigned long)at);
        return true;
    }
    if (walkResult == 1) return false;
    // Zero for an offset past the frame, where the subtraction would wrap.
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
    // Only the low byte counts: 0x0102 has a rate, 0x0201 has none.
    bool hasRate = (version & 0xFF) > 1;
    if (size < (hasRate ? KW_AHDR_SIZE_V1 + 2 : KW_AHDR_SIZE_V1)) return false;
    out->version = version;
    out->frameCount = rdLE16(payload + 2);
    // Bytes 4 and 5 are not read; the palette ends at 774, where the rate begins.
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
    // With exactly 14 bytes this points at the end of the payload and dataSize is 0.
    out->data = payload + KW_FOBJ_HEADER_SIZE;
    out->dataSize = size - KW_FOBJ_HEADER_SIZE;
    return true;
}

bool kwParseBlockHeader(const uint8_t *data, uint32_t size, tKwBlockHeader *out) {
    if (!data || size < KW_BLOCK_HEADER_SIZE) return false;
    out->sequence = rdLE16s(data + 0);
    out->method = data[2];
    out->rotation = data[3];
    out->flags = data[4];
    memcpy(out->colors, data + 8, 4);
    out->keyFill = data[12];
    out->deltaFill = data[13];
    out->decodedSize = rdLE32s(data + 14);
    return true;
}

void kwWriteBlockHeader(uint8_t out[KW_BLOCK_HEADER_SIZE], const tKwBlockHeader &header) {
    // Bytes 5 to 7 and 18 to 25 have no field, so parsing and rewriting a header zeroes them.
    memset(out, 0, KW_BLOCK_HEADER_SIZE);
    wrLE16(out + 0, uint16_t(header.sequence));
    out[2] = header.method;
    out[3] = header.rotation;
    out[4] = header.flags;
    memcpy(out + 8, header.colors, 4);
    out[12] = header.keyFill;
    out[13] = header.deltaFill;
    wrLE32(out + 14, uint32_t(header.decodedSize));
}

bool kwParseFrameLookup(const uint8_t *rec, uint32_t size, tKwFrameLookup *out) {
    const uint8_t *p = rec;
    uint32_t n = size;
    if (n >= KW_CHUNK_HEADER_SIZE && rdBE32(p) == KW_TAG_FLUP) {
        uint32_t declared = rdBE32(p + 4);
        p += KW_CHUNK_HEADER_SIZE;
        n -= KW_CHUNK_HEADER_SIZE;
        // The declared size can only shrink the record: 92 bytes left stay 92 when it claims 500.
        if (declared < n) n = declared;
    }
    if (n < 4) return false;
    uint16_t version = rdLE16(p + 2);
    uint32_t headerSize = (version & 0xFF) <= 1 ? KW_AHDR_SIZE_V1 : KW_AHDR_SIZE_V2;
    if (n < 2 + headerSize) return false;
    if (!kwParseHeader(p + 2, headerSize, &out->header)) return false;
    // kwParseHeader leaves the rate untouched here, so an old value would survive.
    if (!out->header.hasFrameRate) out->header.frameRate = 0;
    out->headerCopy = p + 2;
    out->headerSize = headerSize;
    out->entries = p + 2 + headerSize;
    // A partial last entry is dropped: 786 bytes with a 774-byte copy leave 10, giving 2 entries.
    out->numEntries = (n - 2 - headerSize) / 4;
    return true;
}

bool kwFrameLookupOffset(const tKwFrameLookup *lookup, uint32_t i, uint32_t *offset) {
    // The bound is the entries present, not header.frameCount, which may differ.
    if (i >= lookup->numEntries) return false;
    *offset = rdLE32(lookup->entries + 4 * uint64_t(i));
    return true;
}
