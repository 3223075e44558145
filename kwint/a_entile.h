// Inner decoders of the enhanced-tile codec: the block delta of 8 x 8 tiles,
// the key-frame methods (run-length, low-key) and the blended copy. They work
// on one frame of bw x bh blocks whose rows are pitch bytes apart and never
// read or write outside the sizes they are given.
#pragma once
#include <cstdint>

// Block delta: bh rows of bw 8 x 8 blocks decoded from data into cur, copying
// from ref (the other work buffer, same layout). Both buffers hold at least
// pitch x bh x 8 bytes. deltaTable has 256 entries, entry 255 being 0; a source
// that would lie outside ref is taken from the co-located place instead.
// Neighbours above the top row and left of the first pixel count as colour 0.
// Decoding stops at the first block whose bytes are not all in data. Returns
// the number of data bytes used.
int32_t vokasm_elt_raw_delta_decompress(uint8_t *cur, const uint8_t *data, int32_t dataSize,
                                        const uint8_t *ref, int32_t bw, int32_t bh, int32_t pitch,
                                        const int32_t deltaTable[256], const uint8_t *smooth);

// Run-length key frame: fills dst to exactly dstSize bytes unless data ends
// first. Returns the bytes written.
int32_t vokasm_elt_rle_key_decompress(uint8_t *dst, int32_t dstSize, const uint8_t *data,
                                      int32_t dataSize);

// Low-key key frame of width x height at the given pitch, blended through
// smooth. Missing data counts as colour 0. Returns the data bytes used.
int32_t vokasm_elt_low_key_decompress(uint8_t *dst, int32_t pitch, int32_t width, int32_t height,
                                      const uint8_t *data, int32_t dataSize, const uint8_t *smooth);

// dest = table[current][previous] for width x height pixels.
void vokasm_elt_mix_blit(uint8_t *dest, const uint8_t *previous, const uint8_t *current, int32_t width,
                         int32_t height, int32_t destPitch, int32_t sourcePitch, const uint8_t *table);
