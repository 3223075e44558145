// VIMA: the audio library's variable-bit-rate ADPCM codec for signed 16-bit
// PCM, mono or stereo. Each sample's code is 4 to 7 bits wide, following the
// step index, and the largest magnitude code is an escape followed by the
// sample itself as 16 bits. A block starts with the channel state it was begun
// with, so every block decodes on its own.
//
// The channel state is one process-wide record: coding is not re-entrant and
// callers serialise.
#pragma once
#include <cstdint>

constexpr int VIMA_NUM_STEPS = 89;
constexpr int VIMA_MAX_STEP_INDEX = 88;

// Step index and predictor of each channel, carried from call to call.
struct tVimaState {
    uint8_t stepIndex[2];
    int16_t predictor[2];
};
extern tVimaState compressorState;

// The format's constant tables.
extern const uint16_t aStepTable[VIMA_NUM_STEPS];
extern const uint8_t aStepBits[VIMA_NUM_STEPS];
extern const int8_t aIndex2Bit[4];
extern const int8_t aIndex3Bit[8];
extern const int8_t aIndex4Bit[16];
extern const int8_t aIndex5Bit[32];
extern const int8_t aIndex6Bit[64];
extern const int8_t aIndex7Bit[128];
// Indexed by code width; widths 0 and 1 have no table.
extern const int8_t *const aIndexTableTable[8];

// Delta of each step index for a six-bit magnitude (top bit first), built by
// the first decode.
extern uint16_t aDeltaTable[VIMA_NUM_STEPS][64];
extern bool bDeltaTableInitialized;

// Codes `frames` frames of interleaved signed 16-bit samples (little-endian
// when littleEndian is nonzero, else big-endian) into `output`, channel 0's
// codes first, then channel 1's. A zero keepState first zeroes the channel
// state. Returns the bytes written. Channel counts other than 1 and 2 write
// nothing. `output` must hold AudioLib_GetCompressBound(frames * channels * 2, channels)
// less the 3 x channels header bytes.
uint32_t VbrAdpcm_Compress(uint8_t *output, const void *input, uint32_t frames, int channels, int littleEndian,
                           int keepState);

// Decodes `frames` frames of `channels` channels from `stream` (streamLength
// bytes; bytes past its end read as zero) into `output` as native-order
// interleaved int16 values (`output` need not be aligned). A zero keepState
// first zeroes the channel state. Returns 0, or 1 when the codes ran past the
// end of the stream (the output then is what the zero bytes decode to).
int VbrAdpcm_Uncompress(void *output, const uint8_t *stream, uint32_t streamLength, uint32_t frames,
                        int channels, int keepState);

// Compresses `length` bytes of little-endian 16-bit PCM (whole frames; a
// remainder is ignored) into one VIMA block: the header from the current
// channel state, then the codes. Returns the block's length, 3 x channels +
// the bitstream; 0 (writing nothing) for a channel count other than 1 or 2.
uint32_t AudioLib_CompressBlock(uint8_t *output, const void *pcm, uint32_t length, int channels);

// Decodes one VIMA block of blockLength bytes into `length` bytes of PCM
// (native order): the channel count and starting state come from the block's
// header, which is left in the channel state, and length / (2 x channels)
// frames are decoded; bytes of `output` after the last whole frame are set
// to 0. Returns 0; 1 when the block is shorter than its header or its codes
// need (AudioLib_last_reason says which; the missing bytes read as zero, so
// the output is still fully written).
int AudioLib_UncompressBlock(void *output, const uint8_t *block, uint32_t blockLength, uint32_t length);

// Zeroes the channel state: the next block starts a new signal. Returns 0.
int AudioLib_ResetCompressor();

// The largest block AudioLib_CompressBlock can make of `length` bytes:
// every sample an escape (23 bits) after the header.
uint64_t AudioLib_GetCompressBound(uint64_t length, int channels);

// Why the last failing call of the audio library failed ("" after a success).
const char *AudioLib_last_reason();
