// MCMP files read through the std file services: the input's first 32 bytes
// choose the reads (position and size, and whether the file is read loose or
// as a member of a bundle), the rest is the file. Each read must deliver no
// more than asked and leave the position where it says; when the audio
// library restores the image whole without finding damage, every read must
// give exactly the bytes of that restoration.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audiolib/mcmp.h"
#include "base/byteorder.h"
#include "fuzz/fuzz_file.h"
#include "std/General/lb83file.h"
#include "std/General/std.h"
#include "std/General/stdFile.h"

namespace {

constexpr size_t kControl = 32;
constexpr uint32_t kMaxRestored = 1u << 22;

// Whether every codec name the blocks use reads the same in the library
// (exactly "VIMA" decodes) and in the file services (any name beginning
// with "VIMA" decodes).
bool namesAgree(const uint8_t *image, uint32_t length) {
    tMcmpImage m;
    if (audiolib_mcmp_open(image, length, &m) != 0) return false;
    for (uint16_t i = 0; i < m.numBlocks; i++) {
        uint32_t n = 0;
        const char *name = audiolib_mcmp_codec_name(&m, audiolib_mcmp_entry(&m, i).codec, &n);
        if (name && n > 4 && !memcmp(name, "VIMA", 4)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < kControl + 4 || size > (1u << 18)) return 0;
    fuzzfile::startQuiet();
    const uint8_t *control = data;
    const uint8_t *image = data + kControl;
    const uint32_t length = uint32_t(size - kControl);

    // The restoration to compare with, when the library finds it sound.
    std::vector<uint8_t> expected;
    bool exact = false;
    const uint32_t restored = AudioLib_GetUncompressedFileBufferSize(image, length);
    if (restored <= kMaxRestored && namesAgree(image, length)) {
        expected.resize(restored);
        exact = AudioLib_UncompressFileBuffer(expected.data(), restored, image, length) == 0;
    }

    static const std::string loose = fuzzfile::tempPath("fuzz_std_file", ".mcp");
    static const std::string bundlePath = fuzzfile::tempPath("fuzz_std_file", ".lb");
    const bool asMember = control[0] & 1;
    tLb83Bundle *bundle = nullptr;
    const char *name = loose.c_str();
    if (asMember) {
        // The file as the only member of a bundle.
        std::vector<uint8_t> b(12);
        memcpy(b.data(), "LB83", 4);
        b.insert(b.end(), image, image + length);
        wrBE32(&b[4], uint32_t(b.size()));
        wrBE32(&b[8], 1);
        uint8_t e[20] = {'F', 'U', 'Z', 'Z', 0, 0, 0, 0, 'M', 'C', 'P', 0};
        wrBE32(e + 12, 12);
        wrBE32(e + 16, length);
        b.insert(b.end(), e, e + 20);
        if (!fuzzfile::writeFile(bundlePath, b.data(), b.size())) abort();
        bundle = std_LoadBundle(bundlePath.c_str());
        if (!bundle) abort();
        name = "FUZZ.MCP";
    } else if (!fuzzfile::writeFile(loose, image, length)) {
        abort();
    }

    tHostFile f = stdFileOpen(name, "rb");
    if (f) {
        const bool mcmp = stdFile_Kind(f) == STDFILE_MCMP;
        std::vector<uint8_t> buf;
        for (size_t i = 1; i + 5 <= kControl; i += 5) {
            const uint32_t word = rdBE32(control + i);
            const int origin = control[i + 4] % 3;
            const int32_t offset = int32_t(word % 70000) - (origin == 0 ? 0 : 35000);
            const int want = int((word >> 16) ^ (uint32_t(control[i + 4]) << 8)) % 70000;
            const int32_t before = stdFtell(f);
            const int sought = stdFseek(f, offset, origin);
            const int32_t at = stdFtell(f);
            if (sought != 0 && at != before) abort();  // a refused seek moves nothing
            if (at < 0) abort();
            buf.assign(size_t(want) + 1, 0xA5);
            const int got = stdFileRead(f, buf.data(), want);
            if (got < 0 || got > want || buf[size_t(want)] != 0xA5) abort();
            if (stdFtell(f) != at + got) abort();
            if (mcmp && exact) {
                const int64_t left = int64_t(expected.size()) - at;
                const int64_t should = left <= 0 ? 0 : (left < want ? left : want);
                if (got != should) abort();
                if (got && memcmp(buf.data(), expected.data() + at, size_t(got)) != 0) abort();
            }
        }
        stdFileClose(f);
    }
    if (bundle) std_UnloadBundle(bundle);
    return 0;
}
