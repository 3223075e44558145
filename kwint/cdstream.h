// The file streamer: a read-ahead copy of the movie file in one memory block,
// so that the animator can take each chunk as a contiguous run of bytes in
// place while a second thread keeps reading the file.
//
// One producer (the movie core's streamer thread, and the main thread for the
// first read before that thread exists) calls vokfle_streamer_acquire; one
// consumer (the main thread) calls dispense, switch, query, query_size,
// check, exhausted, start, reset and max_out. Reset, max_out and terminate
// are called only while the producer thread is not running.
//
// The block is a ring of `ringSize` bytes (a multiple of 2048) followed by an
// overflow area of `maxBlock` bytes: a block that wraps past the end of the
// ring has its wrapped tail copied there, so every block handed out is
// contiguous. The file is read in 2048-byte sectors; a start offset inside a
// sector is skipped on the first block handed out after the switch. Reads
// begin at sector offsets of both the file and the ring: a restart that
// follows a short last read (the end of a file) begins at the ring's next
// sector, and the consumer steps over the bytes in between.
#pragma once
#include <cstdint>

// Error handler. Code 0: a file read failed (name is null, the result is
// ignored). Code 1: the file `name` could not be opened; 0 asks for another
// attempt, anything else gives up.
typedef int (*tStreamerErrorHandler)(int code, const char *name);

// Answers of vokfle_streamer_dispense besides a block address.
// A new stream begins here: the consumer restarts its parsing.
inline uint8_t *const VOKFLE_NEW_STREAM = nullptr;
// Not available yet (try again later), or the answer of a release-only call.
inline uint8_t *const VOKFLE_NOT_READY = reinterpret_cast<uint8_t *>(intptr_t(-1));
// The block can never be handed out: larger than maxBlock, or larger than the
// ring can ever hold ("File Streamer:  Invalid frame size %ld" was shown).
inline uint8_t *const VOKFLE_TOO_LARGE = reinterpret_cast<uint8_t *>(intptr_t(-2));

// Reference-counted: only the first call works, later ones return 0 at once.
// Allocates ringBytes + maxBlock bytes (zero-filled) through vokmem_buffer_alloc
// and returns its status (nonzero = failure); the ring is ringBytes rounded
// down to a multiple of 2048. Negative sizes fail with a message.
int16_t vokfle_streamer_initialize(int32_t ringBytes, int32_t maxBlock);
// Reference-counted: the last call closes the file and frees the block.
void vokfle_streamer_terminate();
// Empties the ring, forgets any restart and closes the file. A pending start
// request is kept.
void vokfle_streamer_reset();
void vokfle_streamer_set_error_handler(tStreamerErrorHandler handler);
// Records a start request, performed by the producer at its next acquire. A
// null or empty name keeps reading the file already open, from `offset`.
// Returns offset; -1 when the request is refused (a name longer than 255
// characters, or a negative offset), with a message; the current stream
// then goes on.
int32_t vokfle_streamer_start(const char *name, int32_t offset);
// Performs a pending start request: 0 performed, -1 none pending, -2 the file
// could not be opened (the request is dropped; the previous file stays in use).
// Called by acquire; producer side.
int16_t vokfle_streamer_startcheck();
// Producer step: one read of at most chunkBytes (right after a start: maxBlock,
// rounded down to whole sectors) into the ring, or a 100 ms sleep when there is
// no room, no file, or the file has been read to its end.
void vokfle_streamer_acquire(int32_t chunkBytes);
// With wake set, the producer's waits end at once (the thread calling
// vokfle_streamer_acquire is being stopped); cleared, they last 100 ms.
void vokfle_streamer_wake(int wake);
// File offset of the block vokfle_streamer_dispense handed out last (from
// the start of the data for a movie in memory); -1 before the first block
// of a stream.
int64_t vokfle_streamer_block_offset();
// Consumer step: releases the block handed out last, then answers the address
// of `size` contiguous bytes, or VOKFLE_NEW_STREAM, VOKFLE_NOT_READY or
// VOKFLE_TOO_LARGE. size < 0 only releases (and follows a performed start to
// its data without handing anything out); it answers VOKFLE_NOT_READY.
// A block stays valid until the next dispense call.
uint8_t *vokfle_streamer_dispense(int32_t size);
// 1 when a (re)start is pending and its first read has completed.
int vokfle_streamer_check();
// Moves the consumer to the data of a pending restart: 0, or -1 when none.
int16_t vokfle_streamer_switch();
// 1 when `size` bytes are available from the consumer's position.
int vokfle_streamer_query(int32_t size);
// Fill level in percent; 100 when there is no file or the file has been read
// up to its last 2048 bytes.
int vokfle_streamer_query_size();
// Start of the block: where a caller puts a whole movie for vokfle_streamer_max_out.
uint8_t *vokfle_streamer_get_pointer();
// Whole-in-memory mode: the caller has put the movie (from the first chunk
// inside "ANIM" onward) at vokfle_streamer_get_pointer(); it must fit in the
// ring less one byte. The first dispense answers VOKFLE_NEW_STREAM, later ones
// hand out blocks from the start of the buffer. No acquire in this mode.
void vokfle_streamer_max_out();
// 1 when the last dispense answered VOKFLE_NOT_READY and no more data can ever
// arrive: no start request or restart is pending, and the producer has read
// the file to its end, or gave up after repeated read errors (then the
// message "File Streamer:  Read error at offset %ld" is shown once), or there
// is no file at all. Whatever was read before has been handed out by then,
// except a last block the file ends inside (it can never be completed). A
// consumer that gets "not ready" asks this to end a truncated movie instead of
// waiting for data that will never come. 0 otherwise.
int vokfle_streamer_exhausted();
