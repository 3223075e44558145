// Random bytes through the container readers: the top-level reader from
// memory, the frame walker over every frame (and over the raw bytes), the
// header, object and frame-lookup records.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kwint/container.h"
#include "tools/common/movie_reader.h"

static uint32_t walkFrame(const uint8_t *frame, uint32_t size) {
    uint32_t pos = 0, sum = 0;
    tKwSubChunk c;
    int r;
    char msg[256];
    while ((r = kwFrameNextChunk(frame, size, &pos, &c)) != 0) {
        if (kwFrameChunkProblem(r, &c, size, 0, msg, sizeof msg)) break;
        // Touch the first and last payload bytes: they must lie inside the frame.
        if (c.size) sum += c.payload[0] + c.payload[c.size - 1];
        if (c.tag == KW_TAG_FOBJ) {
            tKwObject o;
            if (kwParseObject(c.payload, c.size, &o) && o.dataSize) sum += o.data[o.dataSize - 1];
        }
    }
    return sum + uint32_t(r);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    volatile uint32_t sink = 0;
    // At offset 0 and at an offset into the data, as for a movie inside a larger file.
    for (uint64_t offset : {uint64_t(0), uint64_t(2)}) {
        tKwMovieReader r;
        if (kwMovieOpenMemory(&r, data, size, offset) != KW_READ_CHUNK) continue;
        tKwTopChunk c;
        std::vector<uint8_t> payload;
        while (kwMovieNext(&r, &c, payload) == KW_READ_CHUNK) {
            if (c.kind == 'F') {
                sink = sink + walkFrame(payload.data(), c.size);
            } else {
                tKwHeader h;
                if (kwParseHeader(payload.data(), c.size, &h)) sink = sink + h.palette[767];
            }
        }
        kwMovieClose(&r);
    }
    // The same bytes as a frame payload and as a frame-lookup record.
    uint32_t n = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(size);
    sink = sink + walkFrame(data, n);
    tKwFrameLookup lk;
    if (kwParseFrameLookup(data, n, &lk)) {
        uint32_t off;
        for (uint32_t i = 0; i < lk.numEntries + 1; i++)
            if (kwFrameLookupOffset(&lk, i, &off)) sink = sink + off;
    }
    (void)sink;
    return 0;
}
