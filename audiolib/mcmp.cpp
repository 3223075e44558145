// The MCMP container: wrapping a sound file, measuring and restoring it.
#include "audiolib/mcmp.h"

#include <cstring>

#include "audiolib/audiofile.h"
#include "audiolib/reason.h"
#include "audiolib/vima.h"
#include "base/byteorder.h"

namespace {

// Packs a WAVE or QSND file into a two-block MCMP image and restores images of any number of
// blocks. Packing checks the source, compares the output size with the worst case, then writes the
// table, the untouched file header and the samples coded as VIMA. Reading starts with the open
// call, which checks the table and name list and fills the view that the entry and name lookups
// use without further checks. A codec number is a position in the zero-separated name list, so
// here 0 is NONE and 1 is VIMA.
constexpr uint8_t kCodecNames[10] = {'N', 'O', 'N', 'E', 0, 'V', 'I', 'M', 'A', 0};

// The header and samples of a file the coder accepts.
struct Source {
    uint32_t headerLength;
    uint32_t dataLength;
    uint32_t channels;
};

// Kinds already wrapped in MCMP, AIFF and headerless data are all refused here. The structure is
// filled completely only on success.
bool acceptSource(const uint8_t *image, uint32_t length, Source *s) {
    int kind = 0;
    uint32_t bits = 0, channels = 0, dataLength = 0;
    const uint8_t *data =
        AudioLib_ParseWaveFileHeader(image, length, &kind, nullptr, &bits, &channels, nullptr, &dataLength);
    if (!data) return false;
    if ((kind != AUDIOLIB_KIND_WAVE && kind != AUDIOLIB_KIND_QSND) || bits != 16)
        return audiolib_fail("only RIFF WAVE and QSND files of 16-bit samples are compressed", false);
    if (channels != 1 && channels != 2) return audiolib_fail("only mono and stereo sound is compressed", false);
    // Everything before the first sample counts as header, including extra chunks. The parser
    // returns a pointer inside the image or at its end, so the subtraction in the next test cannot
    // wrap.
    s->headerLength = uint32_t(data - image);
    if (dataLength > length - s->headerLength)
        return audiolib_fail("header claims more sample data than the file holds", false);
    s->dataLength = dataLength;
    s->channels = channels;
    return true;
}

// The sum is 64-bit so that a large source cannot wrap to a small bound and pass the output size
// test.
uint64_t boundOf(const Source &s) {
    return MCMP_TWO_BLOCK_HEADER_SIZE + uint64_t(s.headerLength) + AudioLib_GetCompressBound(s.dataLength, int(s.channels));
}

}  // namespace

// Returns 1 when the tag is absent and -1 when the tag is there but the table or names are cut
// short. The view is written only after every check and points into the caller's image, which must
// outlive it. Block lengths are not compared with the image here.
int audiolib_mcmp_open(const uint8_t *image, uint32_t length, tMcmpImage *mcmp) {
    if (!image || length < 4 || rdBE32(image) != kwTag("MCMP")) return audiolib_fail("not an MCMP image", 1);
    if (length < 8) return audiolib_fail("MCMP header cut short", -1);
    const uint16_t numBlocks = rdBE16(image + 4);
    const uint64_t namesAt = 6 + uint64_t(MCMP_ENTRY_SIZE) * numBlocks;
    if (namesAt + 2 > length) return audiolib_fail("MCMP block table runs past the end of the image", -1);
    const uint16_t namesLength = rdBE16(image + namesAt);
    if (namesAt + 2 + namesLength > length) return audiolib_fail("MCMP codec names run past the end of the image", -1);
    mcmp->image = image;
    mcmp->length = length;
    mcmp->numBlocks = numBlocks;
    mcmp->names = image + namesAt + 2;
    mcmp->namesLength = namesLength;
    mcmp->dataOffset = uint32_t(namesAt + 2 + namesLength);
    return 0;
}

// The index is not checked and must be below numBlocks. An entry is one codec byte followed by the
// uncompressed and stored lengths.
tMcmpBlock audiolib_mcmp_entry(const tMcmpImage *mcmp, uint16_t i) {
    const uint8_t *e = mcmp->image + 6 + size_t(MCMP_ENTRY_SIZE) * i;
    return tMcmpBlock{e[0], rdBE32(e + 1), rdBE32(e + 5), 0};
}

// Counts names from the start of the list. In the list written here, codec 1 starts at byte 5 with
// length 4, and codec 2 gives null. The last name may lack its zero, so callers must use the
// returned length and not search for a terminator.
const char *audiolib_mcmp_codec_name(const tMcmpImage *mcmp, uint8_t codec, uint32_t *nameLength) {
    uint32_t at = 0;
    for (unsigned n = 0; at < mcmp->namesLength; n++) {
        uint32_t end = at;
        while (end < mcmp->namesLength && mcmp->names[end]) end++;
        if (n == codec) {
            if (nameLength) *nameLength = end - at;
            return reinterpret_cast<const char *>(mcmp->names + at);
        }
        at = end + 1;
    }
    return nullptr;
}

uint64_t AudioLib_GetCompressedFileBufferBound(const uint8_t *image, uint32_t length) {
    audiolib_clear_reason();
    Source s;
    return acceptSource(image, length, &s) ? boundOf(s) : 0;
}

// Only the header and the stated samples go into the image; bytes after the samples in the source
// are not stored.
uint32_t AudioLib_CompressFileBuffer(uint8_t *output, uint32_t outputSize, const uint8_t *image, uint32_t length) {
    audiolib_clear_reason();
    Source s;
    if (!acceptSource(image, length, &s)) return 0;
    if (outputSize < boundOf(s)) return audiolib_fail("output smaller than the largest image the file can make", 0u);
    const uint32_t h = s.headerLength;
    uint8_t *o = output;
    wrBE32(o, kwTag("MCMP"));
    wrBE16(o + 4, 2);
    o[6] = 0;  // block 0: the header, stored as it is
    wrBE32(o + 7, h);
    wrBE32(o + 11, h);
    o[15] = 1;  // block 1: the samples as one VIMA block
    wrBE32(o + 16, s.dataLength);
    wrBE32(o + 20, 0);  // the stored length, known once coded
    // The names run from 26 to 36, and the parser looks for block 0 directly after them, so the
    // header size constant must match the table and this list.
    wrBE16(o + 24, sizeof kCodecNames);
    memcpy(o + 26, kCodecNames, sizeof kCodecNames);
    memcpy(o + MCMP_TWO_BLOCK_HEADER_SIZE, image, h);
    // The channel state is not reset: the block records whatever state it begins with.
    const uint32_t vima = AudioLib_CompressBlock(o + MCMP_TWO_BLOCK_HEADER_SIZE + h, image + h, s.dataLength,
                                                 int(s.channels));
    wrBE32(o + 20, vima);
    return MCMP_TWO_BLOCK_HEADER_SIZE + h + vima;
}

// Adds up the lengths the table states without looking at the blocks, so a result does not prove
// that the image can be restored.
uint32_t AudioLib_GetUncompressedFileBufferSize(const uint8_t *image, uint32_t length) {
    audiolib_clear_reason();
    tMcmpImage mcmp;
    if (audiolib_mcmp_open(image, length, &mcmp)) return 0;
    uint64_t sum = 0;
    for (uint16_t i = 0; i < mcmp.numBlocks; i++) sum += audiolib_mcmp_entry(&mcmp, i).uncompressedLength;
    if (sum > 0xFFFFFFFFu) return audiolib_fail("restored file longer than 4 GiB", 0u);
    return uint32_t(sum);
}

// The first pass refuses with nothing written. The second can meet damage inside a block, and then
// returns 1 with output already written.
int AudioLib_UncompressFileBuffer(uint8_t *output, uint32_t outputSize, const uint8_t *image, uint32_t length) {
    audiolib_clear_reason();
    tMcmpImage mcmp;
    if (audiolib_mcmp_open(image, length, &mcmp)) return 1;
    // Check the whole table before writing: every block inside the image,
    // every codec named, the output large enough.
    uint64_t offset = mcmp.dataOffset, total = 0;
    for (uint16_t i = 0; i < mcmp.numBlocks; i++) {
        const tMcmpBlock b = audiolib_mcmp_entry(&mcmp, i);
        if (!audiolib_mcmp_codec_name(&mcmp, b.codec, nullptr))
            return audiolib_fail("MCMP block with a codec number the name list lacks", 1);
        offset += b.storedLength;
        total += b.uncompressedLength;
        if (offset > length) return audiolib_fail("MCMP block runs past the end of the image", 1);
    }
    if (total > outputSize) return audiolib_fail("output smaller than the restored file", 1);

    // Only the first damage is remembered. The loop carries on, so later blocks still land at
    // their proper offsets.
    const char *damage = nullptr;
    offset = mcmp.dataOffset;
    uint8_t *o = output;
    for (uint16_t i = 0; i < mcmp.numBlocks; i++) {
        const tMcmpBlock b = audiolib_mcmp_entry(&mcmp, i);
        uint32_t nameLength = 0;
        const char *name = audiolib_mcmp_codec_name(&mcmp, b.codec, &nameLength);
        const uint8_t *stored = image + offset;
        if (nameLength == 4 && !memcmp(name, "VIMA", 4)) {
            // The decode call must stay first in this condition; with the damage test ahead of it,
            // blocks after a damaged one would not be decoded.
            if (AudioLib_UncompressBlock(o, stored, b.storedLength, b.uncompressedLength) && !damage)
                damage = AudioLib_last_reason();
        } else {
            // Stored as it is; a stored length that differs gives the shorter
            // of the two, and zeros after it.
            const uint32_t n = b.storedLength < b.uncompressedLength ? b.storedLength : b.uncompressedLength;
            if (n) memcpy(o, stored, n);
            if (b.uncompressedLength > n) memset(o + n, 0, b.uncompressedLength - n);
            if (b.storedLength != b.uncompressedLength && !damage)
                damage = "plain MCMP block whose stored length differs from its length";
        }
        // Both positions advance by the table's lengths, whatever the block produced, in step with
        // the sums checked in the first pass.
        o += b.uncompressedLength;
        offset += b.storedLength;
    }
    if (damage) return audiolib_fail(damage, 1);
    audiolib_clear_reason();
    return 0;
}
