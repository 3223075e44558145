// The MCMP container: a sound file kept as a table of blocks, each stored
// plain ("NONE") or as one VIMA block ("VIMA"). The library wraps a RIFF WAVE
// or QSND file as two blocks, its header stored plain and its samples coded,
// and restores any MCMP image whole.
#pragma once
#include <cstdint>

// The two-block image: tag, count, two table entries, the name-area length
// and "NONE\0VIMA\0"; the file's header follows at this offset.
constexpr uint32_t MCMP_TWO_BLOCK_HEADER_SIZE = 36;
constexpr uint32_t MCMP_ENTRY_SIZE = 9;

// The container header of an MCMP image, checked to lie inside the image.
struct tMcmpImage {
    const uint8_t *image;
    uint32_t length;
    uint16_t numBlocks;
    const uint8_t *names;  // the codec-name area
    uint16_t namesLength;
    uint32_t dataOffset;   // where block 0's stored bytes begin
};

// One block-table entry and where its stored bytes begin.
struct tMcmpBlock {
    uint8_t codec;  // position of the codec's name in the name area
    uint32_t uncompressedLength;
    uint32_t storedLength;
    uint64_t offset;
};

// Reads the container header: 0; 1 when the image does not begin with
// "MCMP"; -1 when the table or the names run past its end (see
// AudioLib_last_reason).
int audiolib_mcmp_open(const uint8_t *image, uint32_t length, tMcmpImage *mcmp);
// Entry i (below numBlocks) with `offset` left for the caller: blocks lie one
// after another from dataOffset.
tMcmpBlock audiolib_mcmp_entry(const tMcmpImage *mcmp, uint16_t i);
// The name of codec number `codec` and its length (it need not be
// zero-terminated when it is the last); null when the area has no such name.
const char *audiolib_mcmp_codec_name(const tMcmpImage *mcmp, uint8_t codec, uint32_t *nameLength);

// The length of the MCMP image AudioLib_CompressFileBuffer makes of `image`
// at most, or 0 when it would refuse the image.
uint64_t AudioLib_GetCompressedFileBufferBound(const uint8_t *image, uint32_t length);

// Wraps a RIFF WAVE or QSND file of 16-bit mono or stereo samples: its header
// as block 0, its samples as one VIMA block begun from the current channel
// state. Returns the image's length, or 0 (writing nothing) when the file is
// refused, its header claims more samples than it holds or `outputSize` is
// below AudioLib_GetCompressedFileBufferBound.
uint32_t AudioLib_CompressFileBuffer(uint8_t *output, uint32_t outputSize, const uint8_t *image, uint32_t length);

// The sum of the blocks' uncompressed lengths (0 for no blocks); 0 when the
// image is not MCMP, its table runs past its end or the sum exceeds 32 bits.
uint32_t AudioLib_GetUncompressedFileBufferSize(const uint8_t *image, uint32_t length);

// Restores the file: every block in table order, "VIMA" blocks decoded to
// their uncompressed length, any other codec copied. Returns 0; 1 when the
// image is not MCMP or is damaged (a block outside the image, an unknown codec
// number, a VIMA block shorter than its codes need, an output smaller than
// the restored file); AudioLib_last_reason says which.
int AudioLib_UncompressFileBuffer(uint8_t *output, uint32_t outputSize, const uint8_t *image, uint32_t length);
