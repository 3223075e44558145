// Image files by extension: the table of readers and the table of writers.
#include "std/General/stdImage.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "std/General/std.h"
#include "std/General/stdBmp.h"
#include "std/General/stdFnames.h"
#include "std/General/stdGif.h"
#include "std/General/stdLbm.h"
#include "std/General/stdPcx.h"
#include "std/General/stdPic.h"
#include "std/General/stdPng.h"
#include "std/System/stdPlatform.h"

namespace {

// Matches a path's extension, case-insensitively, against one table of readers and one of writers,
// then hands the path to the function found. The _Buf functions do the work and may append the
// default extension in the buffer they are given; the plain ones run them on a private, slightly
// larger copy of the path. Loading with decompression is plain loading followed by one more step.
// Failures are reported through the host's errorPrint and end in null or 0, so a failed reader or
// writer is followed by a message from here too.
tHostServices *services() { return stdplatform_Services(); }

void failAssert(const char *expression, int line) {
    tHostServices *hs = services();
    // The handler is optional and may return, so callers must be ready to carry on after a failed
    // assertion.
    if (hs->assertFail) hs->assertFail(expression, __FILE__, line);
}

// This has to be a macro: __LINE__ then gives the line of the failing call rather than that of a
// shared helper.
#define IMAGE_ERROR(...) stdPrintf(services()->errorPrint, __FILE__, __LINE__, __VA_ARGS__)

// Extensions are compared on their first 4 characters.
constexpr size_t kExtChars = 4;

struct Reader {
    const char *ext;  // with its '.'
    tBitmap *(*load)(const char *path, int useSurface, int allowVideoMemory);
};

// The whole cut extension is compared, not a prefix, so ".bm" and ".bmp" stay apart and the order
// of the entries does not matter.
const Reader kReaders[] = {
    {".lbm", stdLbm_Load}, {".pcx", stdPcx_Load}, {".gif", stdGif_Load}, {".bm", stdBitmap_Load},
    {".zbm", stdBitmap_Load}, {".png", stdPng_Load}, {".pnz", stdPng_Load}, {".pic", stdPic_Load},
    {".bmp", stdBmp_Load},
};

struct Writer {
    const char *ext;  // without its '.'
    int (*write)(const char *path, tBitmap *pBitmap);
};

// "zbm" is written by writeZbm.
const Writer kWriters[] = {
    {"lbm", stdLbm_Write}, {"pcx", stdPcx_Write}, {"gif", stdGif_Write}, {"bm", stdBitmap_Write},
    {"png", stdPng_Write}, {"pnz", stdPng_Write}, {"bmp", stdBmp_Write},
};

constexpr char kDefaultExt[] = ".lbm";

// Appends ".lbm" to the path when its buffer has room: false after a
// message when it has not (nothing is written then).
bool addDefaultExt(char *path, size_t pathSize) {
    // The search stops at pathSize, so a buffer without a terminator gives length == pathSize and
    // is refused. sizeof kDefaultExt is 5, counting the NUL: "pic" in a buffer of 8 leaves exactly
    // 5 bytes and fits, in a buffer of 7 it does not.
    const size_t length = strnlen(path, pathSize);
    if (length >= pathSize || pathSize - length < sizeof kDefaultExt) {
        IMAGE_ERROR("Error: No room to add '%s' to '%.*s'.\n", kDefaultExt, int(length), path);
        return false;
    }
    memcpy(path + length, kDefaultExt, sizeof kDefaultExt);
    return true;
}

// A copy of the caller's path with room for the default extension: the
// plain forms never write into the caller's string.
std::vector<char> withRoom(const char *path) {
    if (!path) return {};
    const size_t length = strlen(path);
    // The zero fill supplies the terminator that memcpy leaves out. The 5 spare bytes are just
    // what addDefaultExt asks for, so the plain forms cannot fail for lack of room.
    std::vector<char> copy(length + sizeof kDefaultExt, '\0');
    memcpy(copy.data(), path, length);
    return copy;
}

// The first kExtChars characters of `ext`, NUL-terminated.
void cutExt(char out[kExtChars + 1], const char *ext) {
    const size_t n = strnlen(ext, kExtChars);
    memcpy(out, ext, n);
    out[n] = '\0';
}

// A BM file whose format says colour mode 5: the bitmap must be 16-bit.
int writeZbm(const char *path, tBitmap *pBitmap) {
    if (pBitmap->colorInfo.bpp != 16) failAssert("pBitmap->colorInfo.bpp == 16", __LINE__);
    // The change is made on the caller's bitmap and is not undone after the write. The frames
    // carry their own colour format, so they are changed along with the record; empty frame slots
    // are skipped.
    pBitmap->colorInfo.colorMode = 5;
    if (pBitmap->apFrames)
        for (uint32_t i = 0; i < pBitmap->numFrames; i++)
            if (tVBuffer *frame = pBitmap->apFrames[i]) frame->rasterInfo.colorInfo.colorMode = 5;
    return stdBitmap_Write(path, pBitmap);
}

}  // namespace

tBitmap *stdLoadImageData_Buf(char *path, size_t pathSize, int useSurface, int allowVideoMemory) {
    if (!path || !pathSize) {
        IMAGE_ERROR("Error: Image file type '%s' not supported.\n", "");
        return nullptr;
    }
    const char *dot = strrchr(path, '.');
    if (!dot) {
        // Appending happens in place, so the reader below opens the path with ".lbm" on it. The
        // search is repeated because the first one found nothing to point at.
        if (!addDefaultExt(path, pathSize)) return nullptr;
        dot = strrchr(path, '.');
    }
    char ext[kExtChars + 1];
    cutExt(ext, dot);
    for (const Reader &r : kReaders) {
        if (strcasecmp(ext, r.ext) != 0) continue;
        tBitmap *bitmap = r.load(path, useSurface, allowVideoMemory);
        if (!bitmap) IMAGE_ERROR("Error: Opening file '%s'.\n", path);
        return bitmap;
    }
    IMAGE_ERROR("Error: Image file type '%s' not supported.\n", path);
    return nullptr;
}

tBitmap *stdLoadImageData(const char *path, int useSurface, int allowVideoMemory) {
    std::vector<char> copy = withRoom(path);
    return stdLoadImageData_Buf(path ? copy.data() : nullptr, copy.size(), useSurface, allowVideoMemory);
}

tBitmap *stdLoadImage_Buf(char *path, size_t pathSize, int useSurface, int allowVideoMemory) {
    tBitmap *bitmap = stdLoadImageData_Buf(path, pathSize, useSurface, allowVideoMemory);
    // Decompression works on the bitmap just loaded, and a failed load is passed on as null
    // without touching it.
    if (bitmap) stdBitmap_DeCompress(bitmap);
    return bitmap;
}

tBitmap *stdLoadImage(const char *path, int useSurface, int allowVideoMemory) {
    std::vector<char> copy = withRoom(path);
    // An empty vector's data() need not be null, so a null path is passed on explicitly and
    // reaches the check in the _Buf form.
    return stdLoadImage_Buf(path ? copy.data() : nullptr, copy.size(), useSurface, allowVideoMemory);
}

int stdWriteImage_Buf(char *path, size_t pathSize, tBitmap *pBitmap) {
    if (!path || !pathSize) {
        IMAGE_ERROR("Error: Image file type '%s' not supported.\n", "");
        return 0;
    }
    const char *found = stdFnames_FindExt(path);
    if (!found) {
        if (!addDefaultExt(path, pathSize)) return 0;
        found = stdFnames_FindExt(path);
    }
    char ext[kExtChars + 1];
    cutExt(ext, found);
    // The bitmap is checked only after the path is complete, so the message names the file with
    // its default extension.
    if (!pBitmap) {
        IMAGE_ERROR("Error: Writing file '%s'.\n", path);
        return 0;
    }
    const bool bm = strcasecmp(ext, "bm") == 0;
    const bool zbm = strcasecmp(ext, "zbm") == 0;
    // BM output receives the frames as they are, compressed or not. For the other formats the
    // caller's own bitmap is decompressed, and it stays so after the call.
    if (!bm && !zbm) stdBitmap_DeCompress(pBitmap);

    // Starting with writeZbm for "zbm" makes the table loop a no-op, since the loop only fills an
    // empty pointer. Extensions here have no '.', so the 4-character cut keeps "bmpx" whole and it
    // matches nothing, while the loader takes ".bmpx" as ".bmp".
    int (*write)(const char *, tBitmap *) = zbm ? writeZbm : nullptr;
    for (const Writer &w : kWriters)
        if (!write && strcasecmp(ext, w.ext) == 0) write = w.write;
    if (!write) {
        IMAGE_ERROR("Error: Image file type '%s' not supported.\n", path);
        return 0;
    }
    if (!write(path, pBitmap)) {
        IMAGE_ERROR("Error: Writing file '%s'.\n", path);
        return 0;
    }
    return 1;
}

int stdWriteImage(const char *path, tBitmap *pBitmap) {
    std::vector<char> copy = withRoom(path);
    return stdWriteImage_Buf(path ? copy.data() : nullptr, copy.size(), pBitmap);
}
