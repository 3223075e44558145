// The movie core's sound side: block decoding, reassembly across payloads,
// palette transitions, the device wrappers and the sound clock.
#include "kwint/vokaudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "base/byteorder.h"
#include "kwint/vokhost.h"
#include "port/clock.h"
#include "tests/captured_errors.h"

namespace {

// A reference, not a copy, so the clear in SetUp empties the store that kwtest::capturedErrors()
// itself returns.
std::vector<std::string> &errors = kwtest::capturedErrors();
using kwtest::captureError;

// Everything the observer saw, in order.
std::vector<int16_t> observed;
// Counts callbacks apart from the samples, because several tests clear `observed` alone and go on
// decoding.
int observedBlocks = 0;
// `bytes` is a byte count, so half of it is the number of samples: a 4096-byte block appends 2048.
// The samples are copied out, so later writes to the ring don't change what was recorded.
void observe(const int16_t *pcm, int bytes, void *) {
    observed.insert(observed.end(), pcm, pcm + bytes / 2);
    ++observedBlocks;
}

// A block: big-endian L, the shifts byte, the codes, then `trailing` zeros.
std::vector<uint8_t> makeBlock(uint8_t shifts, const std::vector<uint8_t> &codes, int trailing = 0) {
    // The length counts the shifts byte, the codes and the trailing zeros, but not its own two
    // bytes. A plain block of 2048 one-byte codes has L = 2049 and is 2051 bytes long.
    size_t length = 1 + codes.size() + size_t(trailing);
    std::vector<uint8_t> b(2 + length, 0);
    wrBE16(b.data(), uint16_t(length));
    b[2] = shifts;
    std::copy(codes.begin(), codes.end(), b.begin() + 3);
    return b;
}

// 2048 one-byte codes following a simple pattern, with an escape now and then.
std::vector<uint8_t> patternCodes(int seed) {
    // The loop counts codes, not bytes. Escapes fall on i = 5, 102, 199 and so on, 22 of them in
    // 2048 codes, and each adds two more bytes, so the result is 2092 bytes long and the block
    // made from it has L = 2093.
    std::vector<uint8_t> c;
    for (int i = 0; i < kSoundBlockCodes; ++i) {
        if (i % 97 == 5) {
            c.push_back(0x80);
            c.push_back(uint8_t(seed + i));
            c.push_back(uint8_t(i));
        } else {
            uint8_t v = uint8_t(seed * 7 + i * 3);
            // A plain code of 0x80 would be taken as an escape and swallow the two codes after it,
            // so it is moved to 0x81.
            c.push_back(v == 0x80 ? 0x81 : v);
        }
    }
    return c;
}

// Builds an IACT payload: a header of little-endian fields, unlike the big-endian length inside
// the block, then the body. Kind 0 carries sound and kinds 1 to 5 a palette. The header fields not
// written here stay zero.
std::vector<uint8_t> iact(int16_t kind, const std::vector<uint8_t> &body, uint16_t code = 8) {
    std::vector<uint8_t> p(kIactHeaderBytes + body.size(), 0);
    wrLE16(&p[0], code);
    wrLE16(&p[2], 46);
    wrLE16(&p[6], uint16_t(kind));
    std::copy(body.begin(), body.end(), p.begin() + kIactHeaderBytes);
    return p;
}

// The callback is expected to return 0 for ignored and malformed payloads as well, so a test has
// to look at the globals, the observer or the captured errors to learn what happened.
void send(const std::vector<uint8_t> &payload) {
    EXPECT_EQ(IACTCallback(nullptr, nullptr, 0, 0, payload.data(), int32_t(payload.size()), 0), 0);
}

// Reads through memcpy, which is valid at any byte offset. The offset is used as it stands,
// without wrapping at the ring's end.
int16_t sampleAt(const tSoundStream &s, int32_t byteOffset) {
    int16_t v;
    memcpy(&v, s.data + byteOffset, 2);
    return v;
}

// Gives each test fresh core state, a ring it owns and a virtual clock. The core's globals point
// into this object (the host services and the ring), so TearDown has to clear those pointers
// before the members are destroyed.
class Audio : public testing::Test {
  protected:
    void SetUp() override {
        HostServicesInitialize(&hs);
        hs.errorPrint = captureError;
        pVokKwintHS = &hs;
        errors.clear();
        observed.clear();
        observedBlocks = 0;
        vokhost_reset_state();
        vokaudio_reset_state();
        VokKwint_SysSetSoundCallbacks(nullptr);
        vokaudio_set_block_observer(observe, nullptr);
        // The 0xAA filler lets a test tell bytes that were never written from decoded silence,
        // which is zero.
        ring.assign(size_t(kSoundRingBytes), 0xAA);
        vokkwint_globals.streamBuffer = {};
        vokkwint_globals.streamBuffer.data = ring.data();
        vokkwint_globals.streamBuffer.size = kSoundRingBytes;
        vokkwint_globals.currentDecompFrame = 0;
        vokkwint_globals.currentVisibleFrame = 0;
        vokkwint_globals.totalFrames = 1;
        vokkwint_globals.transFrameCount = 0;
        vokkwint_globals.transFrameTotal = 1;
        // The clock stands at 10000 ms until a test advances it; the expected times in the clock
        // tests are worked out from this value.
        portClock_UseVirtual(10000);
    }
    void TearDown() override {
        vokaudio_set_block_observer(nullptr, nullptr);
        vokkwint_globals.streamBuffer = {};
        pVokKwintHS = nullptr;
        portClock_UseReal();
    }
    tHostServices hs;
    std::vector<uint8_t> ring;
};

// ---- Code rules ----

struct CodeCase {
    // The high four bits shift the left channel's codes and the low four the right's. With 0xF1
    // the left shift is 15 and the right 1, so a right code of 0x40 becomes 0x80.
    uint8_t shifts;
    std::vector<uint8_t> codes;  // the first codes of the block (rest zeros)
    int16_t left, right;         // the first stereo frame
};

TEST_F(Audio, CodeRules) {
    const CodeCase cases[] = {
        {0x40, {0xFF, 0xFF}, -16, -1},             // 0xFF with shift 4 is -16; shift 0 is -1
        {0x00, {0x80, 0x12, 0x34, 0x05}, 0x1234, 5},  // escape: big-endian literal
        {0x44, {0x80, 0xFF, 0xFE, 0x80, 0x00, 0x01}, -2, 1},  // escapes are not shifted
        {0x88, {0x7F, 0x01}, 0x7F00, 0x0100},
        {0xF1, {0x81, 0x40}, -32768, 0x80},         // -127 << 15 kept to 16 bits
        {0xFF, {0x01, 0xFF}, -32768, -32768},
    };
    for (const CodeCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "shifts " << int(c.shifts));
        std::vector<uint8_t> codes = c.codes;
        int count = 0;
        // Counts codes rather than bytes, stepping over the two literal bytes of an escape. {0x80,
        // 0x12, 0x34, 0x05} is two codes, so 2046 zeros are added to complete the block.
        for (size_t i = 0; i < codes.size(); ++i, ++count)
            if (codes[i] == 0x80) i += 2;
        codes.insert(codes.end(), size_t(kSoundBlockCodes - count), 0);
        std::vector<uint8_t> block = makeBlock(c.shifts, codes);
        // The cases are decoded one after another into the same ring, so each one is checked
        // relative to where the write position stood before it.
        int32_t before = vokkwint_globals.streamBufferNextIn;
        DecompressSoundBuffer(block.data(), &vokkwint_globals.streamBuffer);
        EXPECT_EQ(vokkwint_globals.streamBufferNextIn, before + kSoundBlockBytes);
        EXPECT_EQ(sampleAt(vokkwint_globals.streamBuffer, before), c.left);
        EXPECT_EQ(sampleAt(vokkwint_globals.streamBuffer, before + 2), c.right);
        // Offset 4094 is the block's last sample. It comes from a padding zero, so finding 0 there
        // instead of the filler shows that the block was written to its end.
        EXPECT_EQ(sampleAt(vokkwint_globals.streamBuffer, before + 4094), 0);
    }
}

TEST_F(Audio, TrailingBytesAreSkippedThroughTheLength) {
    std::vector<uint8_t> a = makeBlock(0x00, patternCodes(1), 200);
    // A different seed from the first block, so that reading the first block twice or starting at
    // the wrong byte gives other samples.
    std::vector<uint8_t> b = makeBlock(0x00, patternCodes(2));
    std::vector<uint8_t> body = a;
    body.insert(body.end(), b.begin(), b.end());
    send(iact(0, body));
    EXPECT_EQ(observedBlocks, 2);
    EXPECT_EQ(vokkwint_globals.streamBufferNextIn, 2 * kSoundBlockBytes);
    // The second block starts right after the first one's trailing zeros.
    std::vector<int16_t> firstAlone(observed.begin() + kSoundBlockCodes, observed.end());
    observed.clear();
    // Decoding the second block by itself gives the reference: what came out of the joined payload
    // must match it sample for sample.
    DecompressSoundBuffer(b.data(), &vokkwint_globals.streamBuffer);
    EXPECT_EQ(observed, firstAlone);
}

TEST_F(Audio, ShortBlockDecodesWhatItHoldsAndNeverReadsPast) {
    // Escapes make the codes run past 2 + L: each prefix of a block is decoded
    // from exactly its own bytes (the sanitizer build checks the reads).
    std::vector<uint8_t> codes;
    for (int i = 0; i < 40; ++i) {
        codes.push_back(0x80);
        codes.push_back(0x01);
        codes.push_back(uint8_t(i));
    }
    // Tries all 121 prefixes, from no code at all to 40 full escapes. At 4096 bytes each they come
    // to more than the ring's 491520 bytes, so the samples are checked through the observer and
    // not at ring offsets.
    for (size_t keep = 0; keep <= codes.size(); ++keep) {
        std::vector<uint8_t> part(codes.begin(), codes.begin() + long(keep));
        std::vector<uint8_t> block = makeBlock(0x00, part);
        std::vector<uint8_t> exact(block);  // exactly 2 + L bytes on the heap
        observed.clear();
        DecompressSoundBuffer(exact.data(), &vokkwint_globals.streamBuffer);
        ASSERT_EQ(observed.size(), size_t(kSoundBlockCodes));
        // An escape cut short yields silence, not half a value. With keep = 7 there are two whole
        // escapes, giving 0x0100 and 0x0101; the lone 0x80 after them and the rest of the block
        // decode to 0.
        size_t whole = keep / 3;
        for (size_t i = 0; i < whole; ++i) ASSERT_EQ(observed[i], int16_t(0x0100 + i));
        for (size_t i = whole; i < observed.size(); ++i) ASSERT_EQ(observed[i], 0) << keep;
    }
    // L = 0: not even a shifts byte; the block is silence.
    uint8_t empty[2] = {0, 0};
    observed.clear();
    DecompressSoundBuffer(empty, &vokkwint_globals.streamBuffer);
    EXPECT_EQ(observed, std::vector<int16_t>(kSoundBlockCodes, 0));
}

// ---- Reassembly ----

TEST_F(Audio, BlocksSplitAnywhereDecodeAsUnsplit) {
    std::vector<uint8_t> stream;
    for (int k = 0; k < 3; ++k) {
        // The blocks differ in shifts (0x00, 0x12, 0x24), in codes and in trailing bytes (0, 3,
        // 6), so data carried from one block into another would change the samples.
        std::vector<uint8_t> b = makeBlock(uint8_t(0x12 * k), patternCodes(k), k * 3);
        stream.insert(stream.end(), b.begin(), b.end());
    }
    send(iact(0, stream));
    ASSERT_EQ(observedBlocks, 3);
    const std::vector<int16_t> whole = observed;
    std::vector<uint8_t> ringWhole(ring);

    // Split points: inside the first length field, around each block border
    // (the second length field split one byte in each payload), and elsewhere.
    size_t middle = stream.size() / 2;
    // Offset of the second block: the first one's length plus its two length bytes, 2093 + 2 =
    // 2095. A split at b1 + 1 therefore leaves one byte of the next length field in each payload.
    size_t b1 = size_t(rdBE16(stream.data())) + 2;
    std::vector<size_t> splits = {0, 1, 2, 3, 100, b1 - 1, b1, b1 + 1, b1 + 2, middle, stream.size() - 1,
                                  stream.size()};
    for (size_t at : splits) {
        SCOPED_TRACE(testing::Message() << "split at " << at);
        // Besides dropping gathered bytes, the reset puts the write position back to the start.
        // Together with the refill below, that is what makes the ring comparable byte for byte
        // with the unsplit run.
        vokaudio_reset_state();
        observed.clear();
        observedBlocks = 0;
        ring.assign(ring.size(), 0xAA);
        send(iact(0, std::vector<uint8_t>(stream.begin(), stream.begin() + long(at))));
        send(iact(0, std::vector<uint8_t>(stream.begin() + long(at), stream.end())));
        EXPECT_EQ(observedBlocks, 3);
        EXPECT_EQ(observed, whole);
        EXPECT_EQ(ring, ringWhole);
    }
    // One byte per payload.
    vokaudio_reset_state();
    observed.clear();
    // Even the two bytes of a length field arrive in separate payloads here, so it has to be put
    // together from the gathered bytes.
    for (uint8_t byte : stream) send(iact(0, {byte}));
    EXPECT_EQ(observed, whole);
}

// An empty sound payload decodes nothing but still records the frame as having sound. The silence
// fill and the sound clock both depend on that record.
TEST_F(Audio, ZeroLengthBodyStillMarksTheFrame) {
    vokkwint_globals.currentDecompFrame = 7;
    send(iact(0, {}));
    EXPECT_EQ(vokkwint_globals.lastSoundFrame, 7);
    EXPECT_EQ(observedBlocks, 0);
    EXPECT_EQ(vokkwint_globals.streamBufferNextIn, 0);
}

TEST_F(Audio, OversizedBlockIsDroppedAndTheStreamStaysInStep) {
    std::vector<uint8_t> big(2 + 5000, 0x11);
    wrBE16(big.data(), 5000);
    // The good block starts at byte 5002, two bytes into the sixth piece of 1000, so the skip has
    // to end inside a payload and decoding has to take up from there.
    std::vector<uint8_t> good = makeBlock(0x00, patternCodes(4));
    std::vector<uint8_t> stream = big;
    stream.insert(stream.end(), good.begin(), good.end());
    // Delivered in pieces of 1000 bytes, so the skip spans payloads.
    for (size_t at = 0; at < stream.size(); at += 1000)
        send(iact(0, std::vector<uint8_t>(stream.begin() + long(at),
                                          stream.begin() + long(std::min(stream.size(), at + 1000)))));
    // One report for the whole block, although its bytes are spread over six payloads.
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(observedBlocks, 1);
    std::vector<int16_t> got = observed;
    observed.clear();
    DecompressSoundBuffer(good.data(), &vokkwint_globals.streamBuffer);
    EXPECT_EQ(got, observed);
}

TEST_F(Audio, OtherCodesKindsAndShortPayloadsAreIgnored) {
    std::vector<uint8_t> block = makeBlock(0, patternCodes(0));
    vokkwint_globals.currentDecompFrame = 4;
    send(iact(0, block, 9));                 // another code
    send(iact(6, block));                    // kind outside 0..5
    // Stored as 0xFFFF in the header, so the kind has to be read back as a signed value to be seen
    // as below the range.
    send(iact(-1, block));
    std::vector<uint8_t> tiny = {8, 0, 46};  // too short to carry a kind
    send(tiny);
    send(iact(2, std::vector<uint8_t>(100)));  // palette payload missing its palette
    EXPECT_EQ(observedBlocks, 0);
    EXPECT_EQ(vokkwint_globals.lastSoundFrame, 0);
    EXPECT_EQ(vokkwint_globals.transFrameCount, 0);
    // Just one of the payloads above is reported; the others are dropped in silence.
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(IACTCallback(nullptr, nullptr, 0, 0, nullptr, 0, 0), 0);
}

// Muting drops a payload whole: no bytes are gathered, no transition starts and the frame isn't
// recorded. Since nothing was kept, the block sent after unmuting decodes from its own first byte.
TEST_F(Audio, MutedPayloadsHaveNoEffect) {
    std::vector<uint8_t> pal(kIactPaletteBytes, 9);
    vokkwint_globals.currentDecompFrame = 3;
    vokaudio_set_muted(1);
    EXPECT_EQ(vokaudio_muted(), 1);
    send(iact(0, makeBlock(0, patternCodes(0))));
    send(iact(3, pal));
    EXPECT_EQ(observedBlocks, 0);
    EXPECT_EQ(vokkwint_globals.lastSoundFrame, 0);
    EXPECT_EQ(vokkwint_globals.transFrameCount, 0);
    EXPECT_EQ(vokkwint_globals.compSoundBufferOffset, 0);
    vokaudio_set_muted(0);
    send(iact(0, makeBlock(0, patternCodes(0))));
    EXPECT_EQ(observedBlocks, 1);
    EXPECT_EQ(vokkwint_globals.lastSoundFrame, 3);
}

// ---- Palette transitions ----

TEST_F(Audio, KindThreeStartsAFifteenStepTransition) {
    // Entry i holds i in all three colour bytes, so the saved source palette can be checked by
    // index: entry 7 must be 0x070707.
    for (int i = 0; i < 256; ++i) vokkwint_globals.pPalette[i] = uint32_t(i * 0x010101);
    std::vector<uint8_t> pal(kIactPaletteBytes);
    for (int i = 0; i < 256; ++i) {
        // The payload holds three bytes per entry, and the first ends up in the lowest byte of the
        // packed colour. 0x12, 0x34, 0xFF for entry 255 becomes 0xFF3412.
        pal[size_t(3 * i)] = 0x12;
        pal[size_t(3 * i + 1)] = 0x34;
        pal[size_t(3 * i + 2)] = uint8_t(i);
    }
    vokkwint_globals.currentVisibleFrame = 42;
    vokkwint_globals.currentDecompFrame = 44;
    send(iact(3, pal));
    EXPECT_EQ(vokkwint_globals.transFrameTotal, 15);
    EXPECT_EQ(vokkwint_globals.transFrameCount, 15);
    // The transition starts from the frame on screen (42), not from the one being decoded (44).
    EXPECT_EQ(vokkwint_globals.transStartFrame, 42);
    EXPECT_EQ(vokkwint_globals.pTransSrcPalette[7], 0x070707u);
    EXPECT_EQ(vokkwint_globals.pTransDstPalette[0], 0x003412u);
    EXPECT_EQ(vokkwint_globals.pTransDstPalette[255], 0xFF3412u);
    EXPECT_EQ(vokkwint_globals.lastSoundFrame, 0);  // not a sound payload
    // The kind sets the length at five steps each, so kind 1 gives 5 and kind 5 gives 25. A new
    // transition replaces the total of one still under way.
    for (int speed = 1; speed <= 5; ++speed) {
        send(iact(int16_t(speed), pal));
        EXPECT_EQ(vokkwint_globals.transFrameTotal, 5 * speed);
    }
}

// ---- Device wrappers ----

struct FakeDevice {
    // The counters show which wrappers reached the device. The two results can be set to non-zero
    // to act out a refused pause or resume.
    int starts = 0, stops = 0, pauses = 0, resumes = 0, processes = 0;
    int pauseResult = 0, resumeResult = 0;
    uint32_t time = 0;
} dev;
// Counts the call and returns 0 for success. It leaves the stream's data alone, so the stream in
// the tests that use it has no memory to free.
int fakeStart(int, int, int, tSoundStream *) { return ++dev.starts, 0; }
int fakeStop(tSoundStream *) { return ++dev.stops, 0; }
int fakePause(tSoundStream *) { return ++dev.pauses, dev.pauseResult; }
int fakeResume(tSoundStream *) { return ++dev.resumes, dev.resumeResult; }
int fakeProcess(tSoundStream *) { return ++dev.processes, 0; }
uint32_t fakeTime(tSoundStream *) { return dev.time; }
const tSoundCallbacks fakeSet = {fakeStart, fakeStop, fakePause, fakeResume, fakeProcess, fakeTime};

TEST_F(Audio, NoSoundEntriesAtAll) {
    tSoundStream s = {};
    s.size = kSoundRingBytes;
    // Without a start entry the wrapper allocates the buffer itself from s.size, so size must be
    // set first. SoundStopStream later frees it and nulls the pointer, which makes a second stop
    // harmless.
    EXPECT_EQ(SoundStartStream(22050, 2, 16, &s), 0);
    ASSERT_NE(s.data, nullptr);
    // With no pause entry the result is 1 and the stopped flag stays clear, as nothing was paused.
    EXPECT_EQ(SoundPauseStream(&s), 1);
    EXPECT_EQ(vokkwint_globals.bSoundIsStopped, 0);
    EXPECT_EQ(SoundResumeStream(&s), 1);
    // readPosition trails writePosition by 1024 bytes, never below 0.
    const int32_t cases[][2] = {{0, 0}, {1024, 0}, {1000, 0}, {4096, 3072}, {8192, 7168}};
    for (const auto &c : cases) {
        s.writePosition = c[0];
        EXPECT_EQ(SoundProcessStream(&s), 0);
        EXPECT_EQ(s.readPosition, c[1]) << c[0];
    }
    // The clock is the system time.
    EXPECT_EQ(SoundGetStreamTime(&s), 10000u);
    portClock_Advance(250);
    EXPECT_EQ(SoundGetStreamTime(&s), 10250u);
    EXPECT_EQ(SoundStopStream(&s), 0);
    EXPECT_EQ(s.data, nullptr);
    EXPECT_EQ(SoundStopStream(&s), 0);  // nothing left to free
}

TEST_F(Audio, PresentEntriesAreCalledAndPauseStateFollowsSuccess) {
    // The fake device is shared by the whole file, so counts and results left by an earlier test
    // are wiped first.
    dev = FakeDevice();
    VokKwint_SysSetSoundCallbacks(&fakeSet);
    tSoundStream s = {};
    EXPECT_EQ(SoundStartStream(22050, 2, 16, &s), 0);
    EXPECT_EQ(dev.starts, 1);
    dev.pauseResult = 5;
    EXPECT_EQ(SoundPauseStream(&s), 5);
    // The device's own error code is passed back and the flag keeps its old value; it changes only
    // when the device returns 0. Resume follows the same rule below.
    EXPECT_EQ(vokkwint_globals.bSoundIsStopped, 0);
    dev.pauseResult = 0;
    EXPECT_EQ(SoundPauseStream(&s), 0);
    EXPECT_EQ(vokkwint_globals.bSoundIsStopped, 1);
    dev.resumeResult = 2;
    EXPECT_EQ(SoundResumeStream(&s), 2);
    EXPECT_EQ(vokkwint_globals.bSoundIsStopped, 1);
    dev.resumeResult = 0;
    EXPECT_EQ(SoundResumeStream(&s), 0);
    EXPECT_EQ(vokkwint_globals.bSoundIsStopped, 0);
    EXPECT_EQ(SoundStopStream(&s), 0);
    EXPECT_EQ(dev.stops, 1);
}

TEST_F(Audio, SilenceFillOnlyAfterTheSoundHasEnded) {
    dev = FakeDevice();
    VokKwint_SysSetSoundCallbacks(&fakeSet);
    vokkwint_globals.framesPerSecond = 15;
    struct Case {
        int decomp, lastSound, total;
        int32_t write, read;
        int32_t expectWrite;
    };
    // Free space is the ring size less the bytes between read and write. In the third row it is
    // 491520 - 8192 = 483328, and (483328 - 1) / 4096 gives 117 blocks, which leaves 4096 bytes
    // free. The first two rows differ from it by one condition each: at most 5 frames without
    // sound, or a longer movie.
    const Case cases[] = {
        {10, 5, 2, 8192, 0, 8192},                 // sound seen 5 frames ago: no fill
        {10, 4, 300, 8192, 0, 8192},               // the written sound does not reach the end
        {10, 4, 2, 8192, 0, 8192 + 117 * 4096},    // fills (free - 1) / 4096 blocks
        {10, 4, 2, 8192 + 491520 - 4096, 8192, 8192 + 491520 - 4096},  // free = 4096: none
        {10, 4, 2, 8192 + 491520 - 8192, 8192, 8192 + 491520 - 4096},  // free = 8192: one
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.decomp << " " << c.lastSound << " " << c.write);
        // Earlier rows leave zeros in the ring, which would hide a missing or misplaced fill in
        // this one.
        ring.assign(ring.size(), 0xAA);
        vokkwint_globals.currentDecompFrame = c.decomp;
        vokkwint_globals.lastSoundFrame = c.lastSound;
        vokkwint_globals.totalFrames = c.total;
        vokkwint_globals.streamBuffer.writePosition = c.write;
        vokkwint_globals.streamBuffer.readPosition = c.read;
        int before = dev.processes;
        SoundProcessStream(&vokkwint_globals.streamBuffer);
        // The device is called once per pass, whether or not silence was added.
        EXPECT_EQ(dev.processes, before + 1);
        EXPECT_EQ(vokkwint_globals.streamBuffer.writePosition, c.expectWrite);
        // The filled bytes are zero, the rest untouched.
        for (int32_t pos = c.write; pos < c.expectWrite; pos += 997)
            ASSERT_EQ(ring[size_t(pos % kSoundRingBytes)], 0);
        if (c.expectWrite == c.write) {
            EXPECT_EQ(ring[size_t(c.write % kSoundRingBytes)], 0xAA);
        }
    }
}

TEST_F(Audio, ClockRunsOnSystemTimeWithoutSoundFromFrameThree) {
    dev = FakeDevice();
    VokKwint_SysSetSoundCallbacks(&fakeSet);
    vokkwint_globals.framesPerSecond = 15;
    // The device's time stands still through the whole test, so any increase in the result comes
    // from the system clock.
    dev.time = 500;
    vokkwint_globals.currentDecompFrame = 2;
    EXPECT_EQ(SoundGetStreamTime(&vokkwint_globals.streamBuffer), 500u);  // frames 0..2: the device
    EXPECT_EQ(vokkwint_globals.noSoundStartTimeSystem, 0u);
    vokkwint_globals.currentDecompFrame = 3;
    // Origin: now - 3 * 1000 / 15 = 10000 - 200.
    EXPECT_EQ(SoundGetStreamTime(&vokkwint_globals.streamBuffer), 500u + 200u);
    EXPECT_EQ(vokkwint_globals.noSoundStartTimeSystem, 9800u);
    portClock_Advance(300);
    vokkwint_globals.currentDecompFrame = 8;
    // The origin stays at 9800 although the frame has moved on to 8: 10300 - 9800 = 500, added to
    // the device's 500.
    EXPECT_EQ(SoundGetStreamTime(&vokkwint_globals.streamBuffer), 500u + 500u);
    // Once sound has been seen the device's time is used again.
    vokkwint_globals.lastSoundFrame = 8;
    EXPECT_EQ(SoundGetStreamTime(&vokkwint_globals.streamBuffer), 500u);
}

TEST_F(Audio, ResetClearsTheHalfGatheredBlock) {
    std::vector<uint8_t> b = makeBlock(0, patternCodes(3));
    send(iact(0, std::vector<uint8_t>(b.begin(), b.begin() + 1000)));
    // The offset counts the bytes gathered so far, including the block's two length bytes.
    EXPECT_EQ(vokkwint_globals.compSoundBufferOffset, 1000);
    vokaudio_reset_state();
    EXPECT_EQ(vokkwint_globals.compSoundBufferOffset, 0);
    send(iact(0, b));
    EXPECT_EQ(observedBlocks, 1);
}

}  // namespace
