// Writes Kwint movies: chunks with the odd-size pad, the AHDR header, picture
// objects, whole movies, and movie files (optionally at an offset into the file).
// Used by the tests and the movie-making tool.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Appends a chunk: the four tag characters, the big-endian payload size, the
// payload, and one zero pad byte when the size is odd and pad is set. The size
// field never counts the pad.
void kwWriteChunk(std::vector<uint8_t> &out, const char *tag, const void *payload, size_t size,
                  bool pad = true);
void kwWriteChunk(std::vector<uint8_t> &out, const char *tag, const std::vector<uint8_t> &payload,
                  bool pad = true);

// The AHDR payload: 774 bytes when the version's low byte is 0 or 1 (no frame
// rate), 794 bytes otherwise. A null palette writes 768 zero bytes.
std::vector<uint8_t> kwMakeHeader(int version, uint16_t frameCount, const uint8_t palette[768],
                                  uint16_t frameRate);

// A FOBJ payload: the 14-byte object header followed by the codec data.
std::vector<uint8_t> kwMakeObject(uint16_t codec, int16_t x, int16_t y, uint16_t width,
                                  uint16_t height, const std::vector<uint8_t> &codecData);

// A whole "ANIM" chunk: one AHDR chunk and one FRME chunk per frame payload.
// The top level has no pad skip, so odd top-level payloads are made even with a
// zero byte counted in their size.
std::vector<uint8_t> kwMakeMovie(const std::vector<uint8_t> &headerPayload,
                                 const std::vector<std::vector<uint8_t>> &framePayloads);

// Writes the bytes to a file, after leadingZeros zero bytes (0x100000 puts the
// movie where an executable carries it). False when the file cannot be written.
bool kwWriteFile(const char *path, const std::vector<uint8_t> &bytes, size_t leadingZeros = 0);

// Writes the bytes as `path` safely: into a new file beside it, renamed over
// it once whole, so that a failed or interrupted run leaves an existing file
// as it was. The file gets the usual permissions (the umask's), executable
// ones when asked. False with a message naming the file and the reason.
bool kwReplaceFile(const char *path, const std::vector<uint8_t> &bytes, bool executable, std::string *error);
