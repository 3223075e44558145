// Pieces the image-format readers and writers share: reading a whole file
// through the host's file entries with a cap on its size, a new bitmap
// record filled by a loader, the bitmap's name from its path, and the raw
// rows of a frame to write from. Messages stay with the callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "std/General/std.h"
#include "std/General/stdBitmap.h"
#include "std/General/stdMemory.h"
#include "std/System/stdDisplay.h"

namespace stdimageio {

// Files larger than this are not read whole (no picture in these formats
// needs it).
constexpr size_t kMaxFileBytes = size_t(256) << 20;

// The whole file through the host's file entries, appended to `out`; false
// when it is larger than kMaxFileBytes.
inline bool readWhole(tHostServices *hs, tHostFile file, std::vector<uint8_t> &out) {
    uint8_t chunk[65536];
    for (;;) {
        const int got = hs->fileRead ? hs->fileRead(file, chunk, int(sizeof chunk)) : 0;
        if (got <= 0) return true;
        if (out.size() + size_t(got) > kMaxFileBytes) return false;
        out.insert(out.end(), chunk, chunk + got);
        if (got < int(sizeof chunk)) return true;
    }
}

// Why a file could not be read whole.
enum class ReadFile {
    kOk,
    kNoFile,   // it could not be opened
    kTooBig,   // it is larger than kMaxFileBytes
};

// The file at `path` through the host's file entries, appended to `out`.
inline ReadFile readFile(tHostServices *hs, const char *path, std::vector<uint8_t> &out) {
    tHostFile file = hs->fileOpen && path ? hs->fileOpen(path, "rb") : nullptr;
    if (!file) return ReadFile::kNoFile;
    const bool whole = readWhole(hs, file, out);
    if (hs->fileClose) hs->fileClose(file);
    return whole ? ReadFile::kOk : ReadFile::kTooBig;
}

// The bitmap's name: the file-name part of its path, cut to the record.
inline void nameBitmap(tBitmap *bm, const char *path) {
    strncpy(bm->name, stdFileFromPath(path), sizeof bm->name - 1);
    bm->name[sizeof bm->name - 1] = '\0';
}

// A new zeroed bitmap record filled by `loadEntry` (a format's *_LoadEntry):
// null when the record cannot be had (*noMemory set; the caller says so) or
// the load fails (the record is freed again).
inline tBitmap *loadIntoNew(int (*loadEntry)(const char *, tBitmap *, int, int), const char *path, int useSurface,
                            int allowVideoMemory, bool *noMemory) {
    auto *bm = static_cast<tBitmap *>(stdMemory_Malloc(sizeof(tBitmap), __FILE__, __LINE__));
    *noMemory = !bm;
    if (!bm) return nullptr;
    memset(bm, 0, sizeof *bm);
    if (!loadEntry(path, bm, useSurface, allowVideoMemory)) {
        stdMemory_Free(bm);
        return nullptr;
    }
    return bm;
}

// Why a frame's rows could not be reached.
enum class RawView {
    kReady,
    kNoMemory,  // the decompressed copy of a compressed frame could not be made
    kNoLock,    // the frame could not be locked
};

// The frame's pixels as raw rows, whatever kind of buffer holds them: *view
// is the frame itself, locked, or a raw copy of a compressed frame. Each
// writer reports a failure in its own words. Undo with closeRawView.
inline RawView openRawView(tVBuffer *frame, tVBuffer **view) {
    *view = nullptr;
    if (frame->type != STDDISPLAY_VBUFFER_COMPRESSED) {
        if (!stdDisplay_VBufferLock(frame)) return RawView::kNoLock;
        *view = frame;
        return RawView::kReady;
    }
    tRasterInfo info = frame->rasterInfo;
    *view = stdDisplay_VBufferNew(&info, 0, 0, nullptr);
    if (!*view) return RawView::kNoMemory;
    stdDisplay_VBufferDeCompressTo(frame, *view);
    return RawView::kReady;
}
inline void closeRawView(tVBuffer *frame, tVBuffer *view) {
    if (view == frame)
        stdDisplay_VBufferUnlock(frame);
    else if (view)
        stdDisplay_VBufferFree(view);
}

}  // namespace stdimageio
