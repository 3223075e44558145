// Lip-sync data: a "SYNC" block of two 7-bit mouth values over time, one from
// how often a mono 16-bit sound crosses zero, one from how loud it is against
// its recent past. A player looks the values up for the current playback
// time. Both functions work on caller memory; neither allocates nor prints.
//
// SYNC block: "SYNC", the entry count (32-bit big-endian), then the entries,
// each 32-bit little-endian: bits 31..16 the time in 16 ms units, bits 14..8
// the crossing value, bits 6..0 the loudness value. Entries are in time order
// and hold until the next; the last one is a terminator with both values 0.
#pragma once
#include <cstdint>

constexpr uint32_t AUDIOLIB_SYNC_HEADER_SIZE = 8;
constexpr uint32_t AUDIOLIB_SYNC_ENTRY_SIZE = 4;
// Entry times count 16 ms units in 16 bits: lookups stop below this.
constexpr uint32_t AUDIOLIB_SYNC_TIME_LIMIT_MS = 1048576;
// The time accumulator's units per second (its top 16 bits are 16 ms units).
constexpr uint32_t AUDIOLIB_SYNC_UNITS_PER_SECOND = 4096000;

// The 7-bit mask that keeps the top bits of a value for `levels` levels:
// 2 levels keep the top bit (64), 8 the top three (112), 128 all seven; a
// count that is not a power of two keeps as many bits as levels - 1 has; 1
// gives 0 and 0 (levels - 1 taken as the byte 255) gives 127.
uint8_t audiolib_level_mask(int levels);

// The output size AudioLib_GenerateLipSynchBlock needs for `image` at
// `windowsPerSecond`: 8 + 4 x (windows + 1), windows being the whole analysis
// windows it will look at; 0 when it would refuse the image or the rate.
uint64_t AudioLib_GetLipSynchBlockBound(const uint8_t *image, uint32_t length, uint32_t windowsPerSecond);

// Builds the SYNC block of the sound file `image` (`length` bytes) in
// `output`, analysing `windowsPerSecond` windows per second of sound and
// reducing the values to `crossingLevels` and `loudnessLevels` levels.
// Returns the block's length (8 + 4 x count), or 0, writing nothing, when the
// parser does not recognise the image, it is not 16-bit mono PCM (MCMP-coded
// samples are refused: they must be restored first), the rate gives a window
// under one sample, or `outputSize` is below AudioLib_GetLipSynchBlockBound.
// AudioLib_last_reason says why.
//
// Only the samples the image really holds are analysed, whatever its header
// states; windows begin on whole samples; the analysis stops before the time
// accumulator would wrap (about 17.5 minutes), so entry times always ascend.
uint32_t AudioLib_GenerateLipSynchBlock(uint8_t *output, uint32_t outputSize, const uint8_t *image, uint32_t length,
                                        uint32_t windowsPerSecond, int crossingLevels, int loudnessLevels);

// Looks up the mouth values at `timeMs` in the SYNC block `block` of
// `blockLength` bytes: the first entry stamped with that 16 ms unit, else the
// last entry before it (entry 0 for times before every entry; the
// terminator's zero values after the end). Returns 0 and writes the outputs
// given; returns 1 with both given outputs 0 when the block lacks the "SYNC"
// tag, has no entries or states more entries than `blockLength` holds, or
// the time is AUDIOLIB_SYNC_TIME_LIMIT_MS or more.
int AudioLib_GetMouthPosition(const uint8_t *block, uint32_t blockLength, uint32_t timeMs, uint8_t *crossing,
                              uint8_t *loudness);
