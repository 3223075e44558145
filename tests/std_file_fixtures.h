// Fixtures for the std file services, made in code: sound files, MCMP images
// made by the audio library or laid out by hand, LB83 bundles, and the whole
// decode the file services must agree with.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "audiolib/audiofile.h"
#include "audiolib/mcmp.h"
#include "audiolib/vima.h"
#include "base/byteorder.h"

namespace stdfiletest {

using Bytes = std::vector<uint8_t>;

// A 16-bit RIFF WAVE file of `frames` frames of a two-tone signal.
inline Bytes waveFile(uint32_t rate, int channels, size_t frames) {
    Bytes image(AUDIOLIB_MAX_HEADER_SIZE);
    const uint32_t dataLength = uint32_t(frames * size_t(channels) * 2);
    image.resize(AudioLib_CreateWaveFileHeader(image.data(), AUDIOLIB_KIND_WAVE, rate, 16, uint32_t(channels),
                                               dataLength));
    image.reserve(image.size() + dataLength);
    for (size_t f = 0; f < frames; f++)
        for (int c = 0; c < channels; c++) {
            const double t = double(f) / rate;
            const int16_t v =
                int16_t(lrint(8000 * sin(6.2831853 * 440 * t + c) + 3000 * sin(6.2831853 * 1250 * t)));
            image.push_back(uint8_t(v));
            image.push_back(uint8_t(uint16_t(v) >> 8));
        }
    return image;
}

// The MCMP image the audio library makes of a sound file.
inline Bytes compressFile(const Bytes &file) {
    AudioLib_ResetCompressor();
    const uint64_t bound = AudioLib_GetCompressedFileBufferBound(file.data(), uint32_t(file.size()));
    if (!bound) return {};
    Bytes out(static_cast<size_t>(bound));
    out.resize(AudioLib_CompressFileBuffer(out.data(), uint32_t(out.size()), file.data(), uint32_t(file.size())));
    return out;
}

// The whole decode of an MCMP image; ok is false when the library finds it damaged.
inline Bytes wholeDecode(const Bytes &image, bool *ok = nullptr) {
    Bytes out(AudioLib_GetUncompressedFileBufferSize(image.data(), uint32_t(image.size())));
    const int r = AudioLib_UncompressFileBuffer(out.data(), uint32_t(out.size()), image.data(), uint32_t(image.size()));
    if (ok) *ok = r == 0;
    return out;
}

// An MCMP image laid out by hand from (codec, uncompressed length, stored
// bytes) and a name area.
inline Bytes mcmpImage(const std::vector<std::tuple<uint8_t, uint32_t, Bytes>> &blocks, const Bytes &names) {
    Bytes b = {'M', 'C', 'M', 'P', 0, 0};
    wrBE16(&b[4], uint16_t(blocks.size()));
    for (const auto &[codec, length, stored] : blocks) {
        uint8_t e[9];
        e[0] = codec;
        wrBE32(e + 1, length);
        wrBE32(e + 5, uint32_t(stored.size()));
        b.insert(b.end(), e, e + 9);
    }
    b.push_back(uint8_t(names.size() >> 8));
    b.push_back(uint8_t(names.size()));
    b.insert(b.end(), names.begin(), names.end());
    for (const auto &block : blocks) b.insert(b.end(), std::get<2>(block).begin(), std::get<2>(block).end());
    return b;
}

inline const Bytes kNames = {'N', 'O', 'N', 'E', 0, 'V', 'I', 'M', 'A', 0};

// One VIMA block of `frames` mono or stereo frames of the two-tone signal.
inline Bytes vimaBlock(int channels, size_t frames, uint32_t *length) {
    const Bytes wave = waveFile(22050, channels, frames);
    const uint32_t data = uint32_t(frames * size_t(channels) * 2);
    Bytes out(size_t(AudioLib_GetCompressBound(data, channels)));
    AudioLib_ResetCompressor();
    out.resize(AudioLib_CompressBlock(out.data(), wave.data() + wave.size() - data, data, channels));
    *length = data;
    return out;
}

inline Bytes ramp(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = uint8_t(seed + i * 13 + (i >> 7));
    return b;
}

// One bundle member: an 8.3 name and its bytes.
struct Member {
    std::string base;
    std::string ext;
    Bytes data;
};

// A bundle: header, members, then the directory; `unread` fills the byte
// after each entry's name, which the reader passes over.
inline Bytes bundleImage(const std::vector<Member> &members, uint8_t unread = 0) {
    Bytes b(12);
    memcpy(b.data(), "LB83", 4);
    std::vector<uint32_t> offsets;
    for (const Member &m : members) {
        offsets.push_back(uint32_t(b.size()));
        b.insert(b.end(), m.data.begin(), m.data.end());
    }
    const uint32_t directory = uint32_t(b.size());
    for (size_t i = 0; i < members.size(); i++) {
        uint8_t e[20] = {};
        memcpy(e, members[i].base.data(), std::min<size_t>(members[i].base.size(), 8));
        memcpy(e + 8, members[i].ext.data(), std::min<size_t>(members[i].ext.size(), 3));
        e[11] = unread;
        wrBE32(e + 12, offsets[i]);
        wrBE32(e + 16, uint32_t(members[i].data.size()));
        b.insert(b.end(), e, e + 20);
    }
    wrBE32(b.data() + 4, directory);
    wrBE32(b.data() + 8, uint32_t(members.size()));
    return b;
}

inline bool writeBytes(const std::string &path, const Bytes &b) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = b.empty() || fwrite(b.data(), 1, b.size(), f) == b.size();
    return fclose(f) == 0 && ok;
}

}  // namespace stdfiletest
