// Kwint movie writer.
#include "tools/common/movie_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/byteorder.h"
#include "kwint/container.h"
#include "tools/common/files.h"

// Builds movies as byte vectors from the inside out and puts finished bytes on disk. Header and
// object payloads are laid out first, then kwMakeMovie wraps them in top-level chunks and puts the
// result in one outer chunk. Two padding rules coexist: kwWriteChunk adds a pad byte that its size
// field leaves out, while writeTopLevel counts the added byte. On disk, kwWriteFile overwrites the
// target directly, whereas kwReplaceFile fills a temporary file and renames it.
void kwWriteChunk(std::vector<uint8_t> &out, const char *tag, const void *payload, size_t size,
                  bool pad) {
    uint8_t header[8];
    memcpy(header, tag, 4);
    // The field holds 32 bits, so the payload must be smaller than 4 GiB.
    wrBE32(header + 4, uint32_t(size));
    out.insert(out.end(), header, header + 8);
    if (size) {
        const uint8_t *p = static_cast<const uint8_t *>(payload);
        out.insert(out.end(), p, p + size);
    }
    // A 5-byte payload with pad set appends 8 + 5 + 1 = 14 bytes, and the size field says 5.
    if ((size & 1) && pad) out.push_back(0);
}

void kwWriteChunk(std::vector<uint8_t> &out, const char *tag, const std::vector<uint8_t> &payload,
                  bool pad) {
    kwWriteChunk(out, tag, payload.data(), payload.size(), pad);
}

std::vector<uint8_t> kwMakeHeader(int version, uint16_t frameCount, const uint8_t palette[768],
                                  uint16_t frameRate) {
    // Just the low byte decides: 0x0102 gets the rate fields, 0x0200 does not. The shorter length
    // is 6 bytes of fields plus the 768 of the palette.
    const bool hasRate = (version & 0xFF) > 1;
    std::vector<uint8_t> h(hasRate ? 794 : 774, 0);
    wrLE16(&h[0], uint16_t(version));
    wrLE16(&h[2], frameCount);
    if (palette) memcpy(&h[6], palette, 768);
    if (hasRate) {
        wrLE16(&h[774], frameRate);
        // Trailing fields no reader uses: a 16-bit 0, a 32-bit 0, the sound
        // rate, eight zero bytes.
        wrLE32(&h[782], 22050);
    }
    return h;
}

std::vector<uint8_t> kwMakeObject(uint16_t codec, int16_t x, int16_t y, uint16_t width,
                                  uint16_t height, const std::vector<uint8_t> &codecData) {
    // Sized once and filled in place: growing a vector after writing its
    // first bytes trips g++'s bounds analysis at -O3.
    std::vector<uint8_t> o(KW_FOBJ_HEADER_SIZE + codecData.size(), 0);
    wrLE16(&o[0], codec);
    // The casts keep the two's complement bits, so x = -1 is stored as 0xFFFF.
    wrLE16(&o[2], uint16_t(x));
    wrLE16(&o[4], uint16_t(y));
    wrLE16(&o[6], width);
    wrLE16(&o[8], height);
    // With no codec data the vector ends right after the object header, so indexing there would be
    // out of range.
    if (!codecData.empty()) memcpy(&o[KW_FOBJ_HEADER_SIZE], codecData.data(), codecData.size());
    return o;
}

// A top-level chunk with its payload made even inside the size.
static void writeTopLevel(std::vector<uint8_t> &out, const char *tag,
                          const std::vector<uint8_t> &payload) {
    size_t size = payload.size();
    // A 5-byte payload gets size field 6 and takes 14 bytes. Readers that step by 8 + size then
    // land on the next header.
    size_t even = size + (size & 1);
    uint8_t header[8];
    memcpy(header, tag, 4);
    wrBE32(header + 4, uint32_t(even));
    out.insert(out.end(), header, header + 8);
    out.insert(out.end(), payload.begin(), payload.end());
    if (even != size) out.push_back(0);
}

std::vector<uint8_t> kwMakeMovie(const std::vector<uint8_t> &headerPayload,
                                 const std::vector<std::vector<uint8_t>> &framePayloads) {
    // The body is built first because the outer size field needs its final length. A 774-byte
    // header with frames of 5 and 4 bytes gives 782 + 14 + 12 = 808, and a movie of 816 bytes.
    std::vector<uint8_t> body;
    writeTopLevel(body, "AHDR", headerPayload);
    for (const auto &f : framePayloads) writeTopLevel(body, "FRME", f);
    std::vector<uint8_t> out;
    out.reserve(body.size() + 8);
    kwWriteChunk(out, "ANIM", body, false);
    return out;
}

bool kwWriteFile(const char *path, const std::vector<uint8_t> &bytes, size_t leadingZeros) {
    FILE *f = fopen(path, "wb");
    if (!f) return false;
    bool ok = true;
    static const uint8_t zeros[4096] = {};
    // Zeros go out in blocks of up to 4096 bytes; 0x100000 of them take 256 writes.
    while (ok && leadingZeros) {
        size_t n = leadingZeros < sizeof zeros ? leadingZeros : sizeof zeros;
        ok = fwrite(zeros, 1, n, f) == n;
        leadingZeros -= n;
    }
    if (ok && !bytes.empty()) ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may reach the disk only here, so a failed close counts as a failed write.
    if (fclose(f) != 0) ok = false;
    return ok;
}

bool kwReplaceFile(const char *path, const std::vector<uint8_t> &bytes, bool executable, std::string *error) {
    const std::string target = path;
    struct stat st;
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
        *error = "cannot write " + target + ": " + kwReason(EISDIR);
        return false;
    }
    const size_t slash = target.rfind('/');
    // The temporary file shares the target's directory because rename cannot cross file systems.
    // "out/a.bin" gives "out/.a.bin.XXXXXX"; a bare name uses the current directory.
    const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp = dir + "." + base + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        *error = "cannot write " + target + ": " + kwReason(errno);
        return false;
    }
    // mkstemp makes the file private; give it what a plain create would.
    const mode_t mask = umask(0);
    umask(mask);
    int err = fchmod(fd, (executable ? 0777 : 0666) & ~mask) == 0 ? 0 : errno;
    // write may take part of the bytes, so the loop resumes at done. A return of 0 becomes EIO,
    // which keeps the loop from spinning.
    for (size_t done = 0; !err && done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) err = n < 0 ? errno : EIO;
        else done += size_t(n);
    }
    // The descriptor is closed even after an error, but the first error is the one reported. The
    // rename waits until everything before it has succeeded.
    if (close(fd) != 0 && !err) err = errno;
    if (!err && rename(temp.c_str(), path) != 0) err = errno;
    if (err) {
        unlink(temp.c_str());
        *error = "cannot write " + target + ": " + kwReason(err);
        return false;
    }
    return true;
}
