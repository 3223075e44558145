// The Kwint movie container: chunk tags, the header, picture-object and
// frame-lookup records and the walker over a frame's sub-chunks.
//
// A chunk is a four-character tag, a big-endian 32-bit payload size and the
// payload. Fields inside payloads are little-endian. Every reader here checks
// each size against the bytes that are left and never reads outside the data.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/byteorder.h"

// Tags, compared as big-endian numbers of their four characters.
constexpr uint32_t KW_TAG_ANIM = kwTag("ANIM");
constexpr uint32_t KW_TAG_AHDR = kwTag("AHDR");
constexpr uint32_t KW_TAG_FRME = kwTag("FRME");
constexpr uint32_t KW_TAG_FOBJ = kwTag("FOBJ");
constexpr uint32_t KW_TAG_IACT = kwTag("IACT");
constexpr uint32_t KW_TAG_NPAL = kwTag("NPAL");
constexpr uint32_t KW_TAG_XPAL = kwTag("XPAL");
constexpr uint32_t KW_TAG_STOR = kwTag("STOR");
constexpr uint32_t KW_TAG_FTCH = kwTag("FTCH");
constexpr uint32_t KW_TAG_SKIP = kwTag("SKIP");
constexpr uint32_t KW_TAG_GOST = kwTag("GOST");
constexpr uint32_t KW_TAG_VMSK = kwTag("VMSK");
constexpr uint32_t KW_TAG_TEXT = kwTag("TEXT");
constexpr uint32_t KW_TAG_TRES = kwTag("TRES");
constexpr uint32_t KW_TAG_LOAD = kwTag("LOAD");
constexpr uint32_t KW_TAG_PSAD = kwTag("PSAD");
constexpr uint32_t KW_TAG_SAUD = kwTag("SAUD");
constexpr uint32_t KW_TAG_FLUP = kwTag("FLUP");

constexpr uint32_t KW_CHUNK_HEADER_SIZE = 8;
constexpr uint32_t KW_AHDR_SIZE_V1 = 774;
constexpr uint32_t KW_AHDR_SIZE_V2 = 794;
constexpr uint32_t KW_FOBJ_HEADER_SIZE = 14;
constexpr uint32_t KW_PALETTE_SIZE = 768;
// The player's own movie starts this far into its executable.
constexpr uint32_t KW_EMBEDDED_MOVIE_OFFSET = 0x100000;

// The four tag characters, printable, NUL-terminated (non-printable bytes as '?').
struct tKwTagText { char s[5]; };
tKwTagText kwTagText(uint32_t tag);

// Each of the four characters lies in '0'..'Z' (0x30..0x5A).
bool kwTagIsLegal(uint32_t tag);

// ---- Frame sub-chunks ----

struct tKwSubChunk {
    uint32_t tag;
    const uint8_t *payload;
    uint32_t size;
    uint32_t offset;  // of the sub-chunk header from the frame payload start
};

// Walks a FRME payload. *pos starts at 0. Applies the odd-position zero pad skip
// and the "4 or fewer bytes left" tail rule. Returns 1 with the next sub-chunk
// (and advances *pos past it, without its pad), 0 at the end of the frame, -1
// when the sub-chunk header or payload runs past the frame (out->offset and
// out->tag are then filled, *pos is left on it). The tag is not judged here:
// callers end the frame on a tag that fails kwTagIsLegal, and check it first
// on -1 too, so that a bad tag is reported as such whatever its size field says.
// A zero pad byte that leaves 4 or fewer bytes behind it ends the frame (0).
int kwFrameNextChunk(const uint8_t *frame, uint32_t frameSize, uint32_t *pos, tKwSubChunk *out);

// Judges the answer of kwFrameNextChunk (1 or -1) and its sub-chunk. Returns
// false when the sub-chunk may be used. Otherwise writes the problem to msg:
// "Bad IFF Header found %lx at %lx" (the tag, and base + the chunk's offset as
// its address) for a tag outside "0".."Z", else that the sub-chunk's header or
// payload runs past its frame, naming base + offset. Either way the rest of
// the frame is not to be read.
bool kwFrameChunkProblem(int walkResult, const tKwSubChunk *c, uint32_t frameSize, uint64_t base,
                         char *msg, size_t msgSize);

// ---- Records ----

// The AHDR payload.
struct tKwHeader {
    uint16_t version;
    uint16_t frameCount;
    uint8_t palette[KW_PALETTE_SIZE];
    uint16_t frameRate;  // only written when hasFrameRate
    bool hasFrameRate;   // version low byte > 1
};
// Reads an AHDR payload field by field. A header without a frame rate leaves
// out->frameRate as it was. Returns false when the payload is too short for the
// fields its version calls for (774 bytes, or 776 with the frame rate).
bool kwParseHeader(const uint8_t *payload, uint32_t size, tKwHeader *out);

// The 14-byte FOBJ object header and the codec data after it.
struct tKwObject {
    uint16_t codec;
    int16_t x, y;
    uint16_t width, height;
    const uint8_t *data;  // codec data
    uint32_t dataSize;
};
bool kwParseObject(const uint8_t *payload, uint32_t size, tKwObject *out);

// The 26-byte header that starts codec 47's data (after the object header).
constexpr uint32_t KW_BLOCK_HEADER_SIZE = 26;
struct tKwBlockHeader {
    int16_t sequence;     // 0 starts a sequence and fills the buffers
    uint8_t method;       // 0 raw, 1 low-key, 2 blocks, 3 delta copy, 4 key copy, 5 run-length
    uint8_t rotation;     // how the three buffers turn after the frame; 0 none
    uint8_t flags;        // bit 0: a packed blending table follows the header
    uint8_t colors[4];    // the four colours of method 2's fills
    uint8_t keyFill;      // fill of the key buffer at sequence 0
    uint8_t deltaFill;    // fill of the delta buffer at sequence 0
    int32_t decodedSize;  // bytes the run-length data decodes to (method 5)
};
// Reads the header field by field; false when size is less than 26 bytes.
bool kwParseBlockHeader(const uint8_t *data, uint32_t size, tKwBlockHeader *out);
// Writes the 26 bytes, the unused ones zero.
void kwWriteBlockHeader(uint8_t out[KW_BLOCK_HEADER_SIZE], const tKwBlockHeader &header);

// A frame-lookup record: an optional "FLUP" chunk header, 2 unread bytes, a
// copy of the AHDR payload (774 or 794 bytes by its version), then one
// little-endian 32-bit file offset per frame (of that frame's chunk header).
struct tKwFrameLookup {
    tKwHeader header;
    const uint8_t *headerCopy;  // the AHDR copy inside the record
    uint32_t headerSize;        // 774 or 794
    const uint8_t *entries;     // the offset table
    uint32_t numEntries;        // whole entries present in the record
};
// size: the bytes available at rec. With a "FLUP" header, its size field also
// bounds the record. False when the record is too short for its header copy.
// A version 1 copy gives header.frameRate 0.
bool kwParseFrameLookup(const uint8_t *rec, uint32_t size, tKwFrameLookup *out);
// File offset of frame i's chunk header; false when i has no entry.
bool kwFrameLookupOffset(const tKwFrameLookup *lookup, uint32_t i, uint32_t *offset);
