// The file streamer: a single-producer, single-consumer ring over the movie
// file, read in 2048-byte sectors, with an overflow area that makes wrapped
// blocks contiguous and an in-band restart signal for switching streams.
//
// There is no lock. Every field one side writes and the other reads is an
// atomic: the producer publishes `writePos` (release) after the data is in the
// ring and `restartPending` (release) after the other start fields; the
// consumer publishes `readPos` (release) once it is done with a block; each
// side reads the other's fields with acquire.
#include "kwint/cdstream.h"

#include <atomic>
#include <cstring>

#include "kwint/vokhost.h"
#include "port/clock.h"
#include "port/thread.h"

namespace {

constexpr int32_t kSector = 2048;
constexpr uint32_t kIdleSleepMs = 100;
// After this many failed reads of the same sector run in a row the producer
// gives up on the file and the consumer learns so through exhausted().
constexpr int kReadAttempts = 5;
// With the producer keeping at least 2048 and less than 4096 bytes free, a
// block of up to ringSize - kRingReserve bytes always becomes available.
constexpr int32_t kRingReserve = 4095;
constexpr int kNameBytes = 256;

// Values of vokfle_start_flag.
enum : int32_t { kStartNone = 0, kStartRequested = 1, kStartTaking = 2, kStartWriting = 3 };

struct STREAMER_struct {
    uint8_t *buffer;
    uint8_t *ringEnd;
    int32_t ringSize;
    int32_t maxBlock;
    std::atomic<int32_t> restartPending;
    std::atomic<int32_t> restartReady;
    std::atomic<uint8_t *> switchPoint;
    std::atomic<int32_t> startSkip;  // skip published with the latest restart
    std::atomic<int32_t> startOffset;  // file offset of the latest restart's first byte
    std::atomic<uint8_t *> writePos;
    std::atomic<uint8_t *> readPos;
    int32_t lastSize;
    std::atomic<tHostFile> file;
    std::atomic<int32_t> fileOffset;
    std::atomic<int32_t> fileLength;
    std::atomic<tStreamerErrorHandler> errorHandler;
};

STREAMER_struct streamer;

int16_t vokfle_alloc_count = 0;
char vokfle_start_name[kNameBytes];
int32_t vokfle_start_offset = 0;
// 0 none, 1 requested; 2 while the producer copies the request, 3 while the
// consumer writes one. The name and offset are guarded by these states.
std::atomic<int32_t> vokfle_start_flag{kStartNone};
// 1 from taking a start request until its result is published (producer).
std::atomic<int32_t> startBusy{0};
// Counts restarts; odd while the producer writes switchPoint and startSkip,
// so the consumer reads the pair consistently.
std::atomic<uint32_t> restartSeq{0};
// The producer gave up on the file after repeated read errors.
std::atomic<int32_t> readFailed{0};

// Producer only.
int numReadFailures = 0;
int32_t producerPad = 0;  // ring bytes to pass over before the first read of a restart

// Consumer only.
int32_t incremented = 1;        // the previous block has been released
uint32_t switchedSeq = 0;       // restart the consumer last switched to
int32_t consumerPad = 0;        // ring bytes from the switch point to the new stream's first sector
int32_t consumerSkip = 0;       // bytes to skip in front of the next block
int64_t consumerOffset = 0;     // file offset of the next block
int64_t blockOffset = -1;       // file offset of the block handed out last; -1 none
int bExhausted = 0;             // last dispense can never be answered
int bReadErrorShown = 0;

// Marks whole-in-memory mode in `file`; never passed to the file services.
char memoryMarker;
tHostFile const kMemoryFile = &memoryMarker;

bool isRealFile(tHostFile f) { return f != nullptr && f != kMemoryFile; }

// Bytes available from r to w, going forward and wrapping at ringEnd.
int64_t availableBytes(const uint8_t *r, const uint8_t *w) {
    int64_t d = w - r;
    return d >= 0 ? d : d + streamer.ringSize;
}

bool blockAvailable(const uint8_t *r, const uint8_t *w, int32_t size) {
    return int64_t(size) <= availableBytes(r, w);
}

// The largest block this ring can be relied on to deliver, or maxBlock.
bool blockTooLarge(int64_t size, tHostFile f) {
    if (size > streamer.maxBlock) return true;
    return isRealFile(f) && size > int64_t(streamer.ringSize) - kRingReserve;
}

void refuseBlock(int64_t size) { vokmsc_error_show("File Streamer:  Invalid frame size %ld", long(size)); }

void closeFile() {
    tHostFile f = streamer.file.load(std::memory_order_relaxed);
    if (isRealFile(f)) vokHost()->fileClose(f);
    streamer.file.store(nullptr, std::memory_order_release);
}

// Ring bytes from `at` up to the next sector boundary of the ring. A stream
// restarted after a short last read begins there, so that every read stays
// whole sectors at sector offsets of both the file and the ring.
int32_t padToSector(const uint8_t *at) { return int32_t((kSector - (at - streamer.buffer) % kSector) % kSector); }

// Reads the latest restart's switch point and skip as a consistent pair.
uint32_t readRestart(uint8_t **point, int32_t *skip, int32_t *start = nullptr) {
    for (;;) {
        uint32_t s1 = restartSeq.load(std::memory_order_acquire);
        if (s1 & 1) {
            portThread_Yield();
            continue;
        }
        *point = streamer.switchPoint.load(std::memory_order_acquire);
        *skip = streamer.startSkip.load(std::memory_order_acquire);
        if (start) *start = streamer.startOffset.load(std::memory_order_acquire);
        if (restartSeq.load(std::memory_order_acquire) == s1) return s1;
    }
}

// Consumer: moves to the data of a pending restart. A restart already
// followed (its flag raised again while the consumer was reading it) is not
// followed twice, so the consumer never moves back over data it has used.
bool takeRestart() {
    if (!streamer.restartPending.exchange(0, std::memory_order_acq_rel)) return false;
    uint8_t *point;
    int32_t skip, start;
    uint32_t seq = readRestart(&point, &skip, &start);
    if (seq == switchedSeq) return false;
    consumerOffset = start;
    blockOffset = -1;
    switchedSeq = seq;
    streamer.lastSize = 0;
    consumerPad = padToSector(point);
    consumerSkip = skip;
    streamer.readPos.store(point, std::memory_order_release);
    return true;
}

// Consumer: after a refused request, decides whether data can still come.
void noteNoData(int32_t size) {
    if (vokfle_start_flag.load(std::memory_order_acquire) != kStartNone) return;
    if (startBusy.load(std::memory_order_acquire)) return;
    if (streamer.restartPending.load(std::memory_order_acquire)) return;
    tHostFile f = streamer.file.load(std::memory_order_acquire);
    bool failed = readFailed.load(std::memory_order_acquire) != 0;
    if (isRealFile(f) && !failed &&
        streamer.fileOffset.load(std::memory_order_acquire) < streamer.fileLength.load(std::memory_order_acquire))
        return;
    if (f != nullptr && size >= 0 &&
        blockAvailable(streamer.readPos.load(std::memory_order_relaxed),
                       streamer.writePos.load(std::memory_order_acquire), size))
        return;  // the last data arrived meanwhile; the next call takes it
    bExhausted = 1;
    if (failed && isRealFile(f) && !bReadErrorShown) {
        bReadErrorShown = 1;
        vokmsc_error_show("File Streamer:  Read error at offset %ld",
                          long(streamer.fileOffset.load(std::memory_order_acquire)));
    }
}

std::atomic<bool> wakeRequested{false};

// The producer's 100 ms wait; a stop of its thread cuts it short.
void idle() {
    portClock_SleepUnless(kIdleSleepMs, [] { return wakeRequested.load(std::memory_order_acquire); });
}

}  // namespace

void vokfle_streamer_wake(int wake) { wakeRequested.store(wake != 0, std::memory_order_release); }

int16_t vokfle_streamer_initialize(int32_t ringBytes, int32_t maxBlock) {
    if (vokfle_alloc_count++ > 0) return 0;
    STREAMER_struct &s = streamer;
    s.errorHandler.store(nullptr, std::memory_order_relaxed);
    if (ringBytes < 0 || maxBlock < 0) {
        vokmsc_error_show("File Streamer:  Invalid buffer sizes %ld, %ld", long(ringBytes), long(maxBlock));
        return 1;
    }
    uint8_t *block = nullptr;
    int16_t status = vokmem_buffer_alloc(&block, uint32_t(ringBytes) + uint32_t(maxBlock));
    if (status) return status;
    s.buffer = block;
    s.ringSize = ringBytes & ~(kSector - 1);
    s.ringEnd = block + s.ringSize;
    s.maxBlock = maxBlock;
    s.file.store(nullptr, std::memory_order_relaxed);
    s.writePos.store(block, std::memory_order_relaxed);
    s.readPos.store(block, std::memory_order_relaxed);
    s.switchPoint.store(block, std::memory_order_relaxed);
    s.lastSize = 0;
    return 0;
}

void vokfle_streamer_terminate() {
    if (vokfle_alloc_count <= 0) return;
    if (--vokfle_alloc_count > 0) return;
    closeFile();
    vokmem_buffer_free(&streamer.buffer);
    streamer.ringEnd = nullptr;
    streamer.ringSize = 0;
    streamer.maxBlock = 0;
    streamer.writePos.store(nullptr, std::memory_order_relaxed);
    streamer.readPos.store(nullptr, std::memory_order_relaxed);
    streamer.switchPoint.store(nullptr, std::memory_order_relaxed);
}

void vokfle_streamer_reset() {
    STREAMER_struct &s = streamer;
    s.writePos.store(s.buffer, std::memory_order_release);
    s.readPos.store(s.buffer, std::memory_order_release);
    s.restartPending.store(0, std::memory_order_release);
    s.restartReady.store(0, std::memory_order_release);
    s.lastSize = 0;
    s.startSkip.store(0, std::memory_order_release);
    s.startOffset.store(0, std::memory_order_release);
    consumerPad = 0;
    consumerSkip = 0;
    consumerOffset = 0;
    blockOffset = -1;
    closeFile();
    readFailed.store(0, std::memory_order_release);
    numReadFailures = 0;
    producerPad = 0;
    bExhausted = 0;
    bReadErrorShown = 0;
}

void vokfle_streamer_set_error_handler(tStreamerErrorHandler handler) {
    streamer.errorHandler.store(handler, std::memory_order_release);
}

int32_t vokfle_streamer_start(const char *name, int32_t offset) {
    if (!name) name = "";
    size_t length = strnlen(name, kNameBytes);
    if (length >= size_t(kNameBytes)) {
        vokmsc_error_show("File Streamer:  File name too long (more than %d characters)", kNameBytes - 1);
        return -1;
    }
    if (offset < 0) {
        vokmsc_error_show("File Streamer:  Invalid start offset %ld", long(offset));
        return -1;
    }
    // Take the request slot; the producer holds it only while copying.
    for (;;) {
        int32_t flag = vokfle_start_flag.load(std::memory_order_acquire);
        if (flag == kStartTaking) {
            portThread_Yield();
            continue;
        }
        if (vokfle_start_flag.compare_exchange_weak(flag, kStartWriting, std::memory_order_acquire)) break;
    }
    memcpy(vokfle_start_name, name, length + 1);
    vokfle_start_offset = offset;
    vokfle_start_flag.store(kStartRequested, std::memory_order_release);
    return offset;
}

int16_t vokfle_streamer_startcheck() {
    STREAMER_struct &s = streamer;
    int32_t expected = kStartRequested;
    if (!vokfle_start_flag.compare_exchange_strong(expected, kStartTaking, std::memory_order_acquire))
        return -1;
    char name[kNameBytes];
    memcpy(name, vokfle_start_name, sizeof name);
    name[kNameBytes - 1] = 0;
    int32_t offset = vokfle_start_offset;
    startBusy.store(1, std::memory_order_relaxed);
    vokfle_start_flag.store(kStartNone, std::memory_order_release);

    tHostServices *host = vokHost();
    tHostFile current = s.file.load(std::memory_order_relaxed);
    if (name[0]) {
        tHostFile opened;
        while ((opened = host->fileOpen(name, "rb")) == nullptr) {
            tStreamerErrorHandler handler = s.errorHandler.load(std::memory_order_acquire);
            if (!handler || handler(1, name) != 0) {
                startBusy.store(0, std::memory_order_release);
                return -2;
            }
        }
        if (isRealFile(current)) host->fileClose(current);
        current = opened;
        int32_t length = -1;
        if (host->fileSeek(current, 0, 2) == 0) length = host->fileTell(current);
        // A length the 32-bit offsets cannot express reads as empty.
        s.fileLength.store(length < 0 ? 0 : length, std::memory_order_relaxed);
        s.file.store(current, std::memory_order_release);
    } else if (!isRealFile(current)) {
        startBusy.store(0, std::memory_order_release);
        return -2;
    }
    int32_t sectorOffset = offset & ~(kSector - 1);
    host->fileSeek(current, sectorOffset, 0);

    uint32_t seq = restartSeq.load(std::memory_order_relaxed);
    restartSeq.store(seq + 1, std::memory_order_relaxed);
    uint8_t *point = s.writePos.load(std::memory_order_relaxed);
    producerPad = padToSector(point);
    s.switchPoint.store(point, std::memory_order_release);
    s.startSkip.store(offset - sectorOffset, std::memory_order_release);
    s.startOffset.store(offset, std::memory_order_release);
    restartSeq.store(seq + 2, std::memory_order_release);
    s.fileOffset.store(sectorOffset, std::memory_order_release);
    s.restartReady.store(0, std::memory_order_release);
    readFailed.store(0, std::memory_order_release);
    numReadFailures = 0;
    s.restartPending.store(1, std::memory_order_release);
    startBusy.store(0, std::memory_order_release);
    return 0;
}

void vokfle_streamer_acquire(int32_t chunkBytes) {
    STREAMER_struct &s = streamer;
    if (!s.buffer) {
        idle();
        return;
    }
    bool started = vokfle_streamer_startcheck() == 0;
    tHostFile f = s.file.load(std::memory_order_relaxed);
    int32_t offset = s.fileOffset.load(std::memory_order_relaxed);
    int32_t length = s.fileLength.load(std::memory_order_relaxed);
    if (!isRealFile(f) || offset >= length || readFailed.load(std::memory_order_relaxed)) {
        idle();
        return;
    }

    uint8_t *const B = s.buffer;
    uint8_t *const E = s.ringEnd;
    uint8_t *W = s.writePos.load(std::memory_order_relaxed);
    uint8_t *R = s.readPos.load(std::memory_order_acquire);
    // A restart after a short last read begins at the next sector of the
    // ring (the consumer steps over the bytes in between, see padToSector).
    // That never reaches R, which lies a sector or more ahead of W or at or
    // behind it.
    if (producerPad) {
        W += producerPad;
        if (W == E) W = B;
        if (W == R) {
            idle();
            return;
        }
    }
    int64_t space;
    if (R <= W && R != B) {
        space = E - W;  // up to the end of the ring
    } else if (R == B && E - W > kSector) {
        space = E - W - kSector;  // one sector short, so W does not wrap onto R
    } else {
        int64_t gap = R - W - kSector;
        if (gap < kSector) {
            idle();
            return;
        }
        space = gap & ~int64_t(kSector - 1);
    }
    // Right after a start up to maxBlock, kept to whole sectors so that the
    // following reads stay sector-aligned.
    int64_t cap = chunkBytes;
    if (started) cap = s.maxBlock >= kSector ? (s.maxBlock & ~(kSector - 1)) : s.maxBlock;
    if (space > cap) space = cap;
    if (space <= 0) {
        idle();
        return;
    }
    int32_t n = int32_t(space < int64_t(length) - offset ? space : int64_t(length) - offset);

    if (vokHost()->fileRead(f, W, n) == n) {
        // Positions move by what was read, so the end of the file is exact.
        W += n;
        if (W == E) W = B;
        producerPad = 0;
        numReadFailures = 0;
        s.writePos.store(W, std::memory_order_release);
        s.fileOffset.store(offset + n, std::memory_order_release);
        if (s.restartPending.load(std::memory_order_acquire)) s.restartReady.store(1, std::memory_order_release);
        return;
    }
    // The same sectors are read again at the next call; a file that keeps
    // failing is given up, and the consumer sees it as the end of the data.
    vokHost()->fileSeek(f, offset, 0);
    tStreamerErrorHandler handler = s.errorHandler.load(std::memory_order_acquire);
    if (handler) handler(0, nullptr);
    if (++numReadFailures >= kReadAttempts) readFailed.store(1, std::memory_order_release);
    idle();
}

uint8_t *vokfle_streamer_dispense(int32_t size) {
    STREAMER_struct &s = streamer;
    bExhausted = 0;
    tHostFile f = s.file.load(std::memory_order_acquire);
    if (!f) {
        noteNoData(-1);
        return VOKFLE_NOT_READY;
    }
    if (blockTooLarge(size, f)) {
        refuseBlock(size);
        return VOKFLE_TOO_LARGE;
    }
    // Release the block handed out last (once, however often -1 is answered).
    if (!incremented) {
        uint8_t *r = s.readPos.load(std::memory_order_relaxed) + s.lastSize;
        if (r >= s.ringEnd) r -= s.ringSize;
        s.readPos.store(r, std::memory_order_release);
        s.lastSize = 0;
        incremented = 1;
    }
    // The write position is taken before looking for a restart: data up to it
    // belongs to the current stream, whatever start the producer performs next.
    uint8_t *w = s.writePos.load(std::memory_order_acquire);
    if (size < 0) {
        if (s.restartPending.load(std::memory_order_acquire)) {
            uint8_t *point;
            int32_t skip;
            uint32_t seq = readRestart(&point, &skip);
            if (seq != switchedSeq) {
                s.lastSize = 0;
                s.readPos.store(point, std::memory_order_release);
            }
        }
        incremented = 0;
        return VOKFLE_NOT_READY;
    }
    if (takeRestart()) {
        incremented = 0;
        return VOKFLE_NEW_STREAM;
    }
    int64_t total = int64_t(size) + consumerSkip;
    if (blockTooLarge(total, f)) {
        refuseBlock(total);
        return VOKFLE_TOO_LARGE;
    }
    uint8_t *r = s.readPos.load(std::memory_order_relaxed);
    if (consumerPad) {
        // Step over the bytes before the new stream's first sector once the
        // producer has written past them.
        if (availableBytes(r, w) < consumerPad) {
            noteNoData(int32_t(total + consumerPad));
            return VOKFLE_NOT_READY;
        }
        r += consumerPad;
        if (r >= s.ringEnd) r -= s.ringSize;
        consumerPad = 0;
        s.readPos.store(r, std::memory_order_release);
    }
    if (!blockAvailable(r, w, int32_t(total))) {
        noteNoData(int32_t(total));
        return VOKFLE_NOT_READY;
    }
    s.lastSize = int32_t(total);
    incremented = 0;
    if (r + total > s.ringEnd) memcpy(s.ringEnd, s.buffer, size_t(r + total - s.ringEnd));
    if (consumerSkip) {
        r += consumerSkip;
        consumerSkip = 0;
    }
    blockOffset = consumerOffset;
    consumerOffset += size;
    return r;
}

int64_t vokfle_streamer_block_offset() { return blockOffset; }

int vokfle_streamer_check() {
    return streamer.restartPending.load(std::memory_order_acquire) &&
           streamer.restartReady.load(std::memory_order_acquire);
}

int16_t vokfle_streamer_switch() { return takeRestart() ? 0 : -1; }

int vokfle_streamer_query(int32_t size) {
    if (!streamer.buffer) return 0;
    return blockAvailable(streamer.readPos.load(std::memory_order_relaxed),
                          streamer.writePos.load(std::memory_order_acquire), int32_t(int64_t(size) + consumerPad));
}

int vokfle_streamer_query_size() {
    STREAMER_struct &s = streamer;
    if (!s.file.load(std::memory_order_acquire) || s.ringSize <= 0) return 100;
    if (int64_t(s.fileOffset.load(std::memory_order_acquire)) >=
        int64_t(s.fileLength.load(std::memory_order_acquire)) - kSector)
        return 100;
    int64_t available = availableBytes(s.readPos.load(std::memory_order_relaxed),
                                       s.writePos.load(std::memory_order_acquire));
    return int(available * 100 / s.ringSize);
}

uint8_t *vokfle_streamer_get_pointer() { return streamer.buffer; }

void vokfle_streamer_max_out() {
    STREAMER_struct &s = streamer;
    if (!s.buffer || s.ringSize <= 0) return;
    uint32_t seq = restartSeq.load(std::memory_order_relaxed);
    restartSeq.store(seq + 1, std::memory_order_relaxed);
    s.switchPoint.store(s.buffer, std::memory_order_release);
    s.startSkip.store(0, std::memory_order_release);
    restartSeq.store(seq + 2, std::memory_order_release);
    s.writePos.store(s.ringEnd - 1, std::memory_order_release);
    s.readPos.store(s.buffer, std::memory_order_release);
    s.lastSize = 0;
    consumerPad = 0;
    consumerSkip = 0;
    s.fileOffset.store(0, std::memory_order_release);
    // No file end to reach: the fill level follows the positions.
    s.fileLength.store(INT32_MAX, std::memory_order_release);
    closeFile();
    s.file.store(kMemoryFile, std::memory_order_release);
    readFailed.store(0, std::memory_order_release);
    bExhausted = 0;
    s.restartReady.store(1, std::memory_order_release);
    s.restartPending.store(1, std::memory_order_release);
}

int vokfle_streamer_exhausted() { return bExhausted; }
