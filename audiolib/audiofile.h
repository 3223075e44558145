// Sound-file headers: RIFF WAVE, AIFF and QSND read and written, headerless
// 16-bit PCM recognised by how smooth it looks, and the size a converted file
// will have. Everything works on file images in memory; nothing allocates or
// prints.
#pragma once
#include <cstdint>

// Sound-file kinds, as the parser reports them and the writer and the size
// estimate take them.
enum {
    AUDIOLIB_KIND_UNKNOWN = 0,
    AUDIOLIB_KIND_RAW_LE = 1,  // headerless 16-bit little-endian
    AUDIOLIB_KIND_RAW_BE = 2,  // headerless 16-bit big-endian
    AUDIOLIB_KIND_QSND = 3,
    AUDIOLIB_KIND_QSND_MCMP = 4,
    AUDIOLIB_KIND_WAVE = 5,
    AUDIOLIB_KIND_WAVE_MCMP = 6,
    AUDIOLIB_KIND_AIFF = 7,
};

// Header lengths as written; the writer's output must hold the largest.
constexpr uint32_t AUDIOLIB_WAVE_HEADER_SIZE = 44;
constexpr uint32_t AUDIOLIB_AIFF_HEADER_SIZE = 54;
constexpr uint32_t AUDIOLIB_QSND_HEADER_SIZE = 80;
constexpr uint32_t AUDIOLIB_MAX_HEADER_SIZE = 80;
// How much of a headerless image the layout guess examines.
constexpr uint32_t AUDIOLIB_RAW_PROBE_SIZE = 8192;
// The rate reported for headerless PCM.
constexpr uint32_t AUDIOLIB_RAW_RATE = 44100;

// The three AIFF rates as 80-bit extended numbers, as stored in COMM.
extern const uint8_t aAIFF11k[10];
extern const uint8_t aAIFF22k[10];
extern const uint8_t aAIFF44k[10];

int AudioLib_GetVersion();

// Recognises the image of `length` bytes and returns a pointer to its first
// byte of sample data, or null (AudioLib_last_reason says why). Each output
// given is written; `kind` is set to 0 first. An MCMP image is parsed by the
// header stored in its first block (kinds 4 and 6): the data length is then
// that of the uncompressed samples and the pointer points at the stored
// samples. The data length of a header is reported as the header states it
// (callers compare it with what the image holds); for headerless PCM it is
// the image's length.
const uint8_t *AudioLib_ParseWaveFileHeader(const uint8_t *image, uint32_t length, int *kind, uint32_t *rate,
                                            uint32_t *bits, uint32_t *channels, int *littleEndian,
                                            uint32_t *dataLength);

// Guesses the layout of headerless PCM from the first n bytes of `buffer`:
// the reading that gives the smoothest signal wins. Outputs may be null.
void AudioLib_DetectRawFormat(const uint8_t *buffer, uint32_t n, uint32_t *bits, uint32_t *channels,
                              int *littleEndian);

// Writes the header of `kind` (3, 5 or 7) for `dataLength` bytes of samples
// into `output` (room for AUDIOLIB_MAX_HEADER_SIZE bytes) and returns its
// length; any other kind writes nothing and returns 0.
uint32_t AudioLib_CreateWaveFileHeader(uint8_t *output, int kind, uint32_t rate, uint32_t bits,
                                       uint32_t channels, uint32_t dataLength);

// Estimated length of `source` (sourceLength bytes) converted to the target
// kind, rate, bits and channels (0: as the source), or 0 when the source is not
// recognised, the target kind is unknown or the estimate exceeds 32 bits.
uint32_t AudioLib_EstimateConversionSize(int targetKind, uint32_t targetRate, uint32_t targetBits,
                                         uint32_t targetChannels, const uint8_t *source, uint32_t sourceLength);

// Writes `rate` as an 80-bit extended number (the AIFF COMM field), and reads
// one back rounded to whole hertz (0 when it is not a rate a 32-bit field holds).
void audiolib_write_extended(uint8_t *out, uint32_t rate);
uint32_t audiolib_read_extended(const uint8_t *in);
