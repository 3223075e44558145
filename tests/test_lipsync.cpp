// Lip-sync data: SYNC blocks made of small signals whose values are worked out
// by hand, the level masks, the limits of the analysis, the lookup at times
// before, on, between and after entries, and damaged blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audiolib/audiofile.h"
#include "audiolib/lipsync.h"
#include "audiolib/mcmp.h"
#include "audiolib/vima.h"
#include "base/byteorder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Samples = std::vector<int16_t>;

// A sound file of `kind` (WAVE, QSND or AIFF) holding `samples`, whose header
// states `stated` bytes of data (default: what it holds).
Bytes soundFile(int kind, uint32_t rate, const Samples &samples, uint32_t channels = 1, int64_t stated = -1) {
    Bytes b(AUDIOLIB_MAX_HEADER_SIZE);
    const uint32_t length = uint32_t(samples.size() * 2);
    b.resize(AudioLib_CreateWaveFileHeader(b.data(), kind, rate, 16, channels, stated < 0 ? length : uint32_t(stated)));
    const size_t at = b.size();
    b.resize(at + length);
    for (size_t i = 0; i < samples.size(); i++) {
        if (kind == AUDIOLIB_KIND_AIFF) wrBE16(&b[at + 2 * i], uint16_t(samples[i]));
        else wrLE16(&b[at + 2 * i], uint16_t(samples[i]));
    }
    return b;
}

Bytes wave(uint32_t rate, const Samples &samples) { return soundFile(AUDIOLIB_KIND_WAVE, rate, samples); }

// The block the generator makes, sized by its own bound (0 bytes if refused).
Bytes generate(const Bytes &image, uint32_t windowsPerSecond, int crossingLevels = 128, int loudnessLevels = 128) {
    const uint64_t bound = AudioLib_GetLipSynchBlockBound(image.data(), uint32_t(image.size()), windowsPerSecond);
    Bytes out(size_t(bound), 0xEE);
    const uint32_t n = AudioLib_GenerateLipSynchBlock(out.data(), uint32_t(out.size()), image.data(),
                                                      uint32_t(image.size()), windowsPerSecond, crossingLevels,
                                                      loudnessLevels);
    EXPECT_LE(n, bound);
    out.resize(n);
    return out;
}

// A block of these entries; `count` overrides the stated count.
Bytes syncBlock(const std::vector<uint32_t> &entries, int64_t count = -1) {
    Bytes b(8 + 4 * entries.size());
    wrBE32(b.data(), kwTag("SYNC"));
    wrBE32(b.data() + 4, count < 0 ? uint32_t(entries.size()) : uint32_t(count));
    for (size_t i = 0; i < entries.size(); i++) wrLE32(&b[8 + 4 * i], entries[i]);
    return b;
}

uint32_t entry(uint32_t units, uint32_t crossing, uint32_t loudness) { return units << 16 | crossing << 8 | loudness; }

std::vector<uint32_t> entriesOf(const Bytes &block) {
    std::vector<uint32_t> e;
    if (block.size() < 8) return e;
    for (uint32_t i = 0; i < rdBE32(block.data() + 4) && 8 + 4 * (i + 1) <= block.size(); i++)
        e.push_back(rdLE32(&block[8 + 4 * i]));
    return e;
}

// Square wave of period 4 (two samples up, two down): 16,384 for samples
// 0..19, 2,048 for 20..29, silence for 30..39.
Samples fadingSquare() {
    Samples s(40);
    for (int i = 0; i < 40; i++) {
        const int a = i < 20 ? 16384 : i < 30 ? 2048 : 0;
        s[i] = int16_t(i % 4 < 2 ? a : -a);
    }
    return s;
}

// A sine of period 8 at amplitude 20,000, 65 samples (the last 5 are not a
// whole window at 200 Hz and 10 windows per second).
Samples sine8() {
    const int16_t period[8] = {0, 14142, 20000, 14142, 0, -14142, -20000, -14142};
    Samples s(65);
    for (int i = 0; i < 65; i++) s[i] = period[i % 8];
    return s;
}

TEST(LipSync, LevelMasks) {
    const struct {
        int levels;
        uint8_t mask;
    } cases[] = {{2, 64}, {3, 96}, {4, 96}, {5, 112}, {8, 112}, {9, 120}, {64, 126}, {128, 127},
                 {1, 0},  {0, 127}, {256, 127}, {257, 0}, {-1, 127}};
    for (const auto &c : cases) EXPECT_EQ(audiolib_level_mask(c.levels), c.mask) << "levels " << c.levels;
}

// Whole blocks, byte for byte. The values come from working the analysis
// through by hand (see each case's note).
TEST(LipSync, ExactBlocks) {
    Samples silence(40, 0), fullScale(20);
    for (int i = 0; i < 20; i++) fullScale[i] = int16_t(i < 10 ? 16384 : -32768);
    const struct {
        const char *name;
        Bytes image;
        uint32_t windowsPerSecond;
        int crossingLevels, loudnessLevels;
        uint32_t windows;
        std::vector<uint32_t> entries;
    } cases[] = {
        // Peak 0: avg 1, floor 0, loud 0, crossing blended to 37 -> 46; one
        // entry and the terminator at 4 x 409,600 -> unit 25.
        {"silence", wave(100, silence), 10, 128, 128, 4, {entry(0, 46, 0), entry(25, 0, 0)}},
        {"silence, 2 and 2 levels", wave(100, silence), 10, 2, 2, 4, {entry(0, 0, 0), entry(25, 0, 0)}},
        // Windows 0 and 1: 2 crossings against an average of 1 -> cross 50 ->
        // 63, loud 60 -> 76. Window 2: peak 2,048 of 16,384 -> loud 7, cross
        // blended (13 x 7 + 925) / 25 = 40 -> 50, loudness 8, at unit 12.
        // Window 3: silent -> 46, 0 at unit 18.
        {"fading square",
         wave(100, fadingSquare()),
         10,
         128,
         128,
         4,
         {entry(0, 63, 76), entry(12, 50, 8), entry(18, 46, 0), entry(25, 0, 0)}},
        // 8 crossings in 130 bytes -> 2 a window; each window has 2: cross
        // 33 -> 41; the peak is the negative one (high byte -79 -> 20,224).
        {"sine", wave(200, sine8()), 10, 128, 128, 3, {entry(0, 41, 76), entry(18, 0, 0)}},
        {"sine, 2 and 2 levels", wave(200, sine8()), 10, 2, 2, 3, {entry(0, 0, 64), entry(18, 0, 0)}},
        {"sine, 8 and 8 levels", wave(200, sine8()), 10, 8, 8, 3, {entry(0, 32, 64), entry(18, 0, 0)}},
        // High byte -128 counts as 32,768: window 0 at 16,384 is loud 30 ->
        // 38; window 1 against (16,384 + 29 x 32,768) / 30 = 32,221 is 61 -> 77.
        {"full-scale negative",
         wave(100, fullScale),
         10,
         128,
         128,
         2,
         {entry(0, 0, 38), entry(6, 0, 77), entry(12, 0, 0)}},
        // Shorter than a window: only the terminator, at time 0.
        {"shorter than a window", wave(100, Samples(9, 1000)), 10, 128, 128, 0, {entry(0, 0, 0)}},
        {"no samples", wave(100, Samples()), 10, 128, 128, 0, {entry(0, 0, 0)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AudioLib_GetLipSynchBlockBound(c.image.data(), uint32_t(c.image.size()), c.windowsPerSecond),
                  8 + 4 * (c.windows + 1));
        const Bytes block = generate(c.image, c.windowsPerSecond, c.crossingLevels, c.loudnessLevels);
        EXPECT_EQ(block, syncBlock(c.entries));
    }
}

// The same samples give the same block whichever header and byte order hold them.
TEST(LipSync, HeaderAndByteOrderDoNotMatter) {
    Samples s(11025 * 2);
    for (size_t i = 0; i < s.size(); i++) {
        const double t = double(i) / 11025;
        s[i] = int16_t(12000 * (0.6 + 0.4 * sin(6.0 * t)) * sin(2 * M_PI * (180 + 60 * sin(3 * t)) * t) +
                       3000 * sin(2 * M_PI * 1700 * t) * (sin(9 * t) > 0));
    }
    const Bytes fromWave = generate(soundFile(AUDIOLIB_KIND_WAVE, 11025, s), 30, 16, 16);
    ASSERT_GT(entriesOf(fromWave).size(), 10u);
    EXPECT_EQ(generate(soundFile(AUDIOLIB_KIND_AIFF, 11025, s), 30, 16, 16), fromWave);
    EXPECT_EQ(generate(soundFile(AUDIOLIB_KIND_QSND, 11025, s), 30, 16, 16), fromWave);
}

// 105 Hz at 10 windows per second: windows of 21 bytes. Each must still read
// high bytes: a steady signal with low bytes 0xFF gives a single entry.
TEST(LipSync, OddWindowsReadHighBytes) {
    const Bytes block = generate(wave(105, Samples(105, int16_t(0x10FF))), 10);
    EXPECT_EQ(block, syncBlock({entry(0, 0, 76), entry(62, 0, 0)}));
}

// 30 windows per second: a time step of 136,533, so window times go up by two
// or three 16 ms units. Windows alternate loud and quiet, so each writes.
TEST(LipSync, ThirtyWindowsPerSecondTimes) {
    Samples s(600);
    for (size_t i = 0; i < s.size(); i++) s[i] = int16_t((i / 10) % 2 ? 1024 : 16384);
    const std::vector<uint32_t> e = entriesOf(generate(wave(300, s), 30));
    ASSERT_EQ(e.size(), 61u);
    for (uint32_t k = 0; k < e.size(); k++) {
        EXPECT_EQ(e[k] >> 16, (k * 136533u) >> 16) << "entry " << k;
        if (k) {
            const uint32_t step = (e[k] >> 16) - (e[k - 1] >> 16);
            EXPECT_TRUE(step == 2 || step == 3) << "entry " << k << " step " << step;
        }
    }
    EXPECT_EQ(e.back() & 0xFFFF, 0u);
}

// The accumulator would wrap after 1,048,576 ms: the analysis stops at the
// last window whose end it can still stamp (1,048 windows at 1 a second).
TEST(LipSync, AnalysisStopsBeforeTimeWraps) {
    const Bytes image = wave(100, Samples(100 * 1100, 0));
    EXPECT_EQ(AudioLib_GetLipSynchBlockBound(image.data(), uint32_t(image.size()), 1), 8u + 4 * 1049);
    const Bytes block = generate(image, 1);
    EXPECT_EQ(block, syncBlock({entry(0, 46, 0), entry(65500, 0, 0)}));
    uint8_t c = 9, l = 9;
    EXPECT_EQ(AudioLib_GetMouthPosition(block.data(), uint32_t(block.size()), 1048575, &c, &l), 0);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(AudioLib_GetMouthPosition(block.data(), uint32_t(block.size()), 1000, &c, &l), 0);
    EXPECT_EQ(c, 46);
}

// A header that states more samples than the image holds: only what is
// there is analysed.
TEST(LipSync, HeaderClaimingMoreThanTheImageHolds) {
    const Bytes exact = wave(100, fadingSquare());
    const Bytes claiming = soundFile(AUDIOLIB_KIND_WAVE, 100, fadingSquare(), 1, 100000);
    EXPECT_EQ(generate(claiming, 10), generate(exact, 10));
    EXPECT_EQ(AudioLib_GetLipSynchBlockBound(claiming.data(), uint32_t(claiming.size()), 10), 8u + 4 * 5);
}

TEST(LipSync, RefusedImagesAndRates) {
    Bytes eightBit(AUDIOLIB_MAX_HEADER_SIZE);
    eightBit.resize(AudioLib_CreateWaveFileHeader(eightBit.data(), AUDIOLIB_KIND_WAVE, 100, 8, 1, 100));
    eightBit.resize(eightBit.size() + 100, 128);
    const Bytes stereo = soundFile(AUDIOLIB_KIND_WAVE, 100, Samples(80, 1000), 2);
    const Bytes mono = wave(100, fadingSquare());
    Bytes mcmp(size_t(AudioLib_GetCompressedFileBufferBound(mono.data(), uint32_t(mono.size()))));
    AudioLib_ResetCompressor();
    mcmp.resize(AudioLib_CompressFileBuffer(mcmp.data(), uint32_t(mcmp.size()), mono.data(), uint32_t(mono.size())));
    ASSERT_GT(mcmp.size(), 0u);
    Bytes floatWave = mono;
    wrLE16(&floatWave[20], 3);

    const struct {
        const char *name;
        const Bytes *image;
        uint32_t windowsPerSecond;
    } cases[] = {
        {"8-bit", &eightBit, 10},        {"stereo", &stereo, 10},
        {"MCMP-coded samples", &mcmp, 10}, {"not PCM", &floatWave, 10},
        {"no windows per second", &mono, 0},
        {"windows shorter than a sample", &mono, 101},  // 200 / 101 = 1 byte
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AudioLib_GetLipSynchBlockBound(c.image->data(), uint32_t(c.image->size()), c.windowsPerSecond), 0u);
        Bytes out(4096, 0xEE);
        EXPECT_EQ(AudioLib_GenerateLipSynchBlock(out.data(), uint32_t(out.size()), c.image->data(),
                                                 uint32_t(c.image->size()), c.windowsPerSecond, 128, 128),
                  0u);
        EXPECT_STRNE(AudioLib_last_reason(), "");
        EXPECT_EQ(out, Bytes(4096, 0xEE));  // nothing written
    }

    // One sample a window is the least that is analysed.
    EXPECT_EQ(AudioLib_GetLipSynchBlockBound(mono.data(), uint32_t(mono.size()), 100), 8u + 4 * 41);

    // An output one byte short of the bound is refused untouched.
    const uint64_t bound = AudioLib_GetLipSynchBlockBound(mono.data(), uint32_t(mono.size()), 10);
    Bytes shortOut(size_t(bound) - 1, 0xEE);
    EXPECT_EQ(AudioLib_GenerateLipSynchBlock(shortOut.data(), uint32_t(shortOut.size()), mono.data(),
                                             uint32_t(mono.size()), 10, 128, 128),
              0u);
    EXPECT_EQ(shortOut, Bytes(size_t(bound) - 1, 0xEE));
    EXPECT_EQ(AudioLib_GenerateLipSynchBlock(nullptr, 0, mono.data(), uint32_t(mono.size()), 10, 128, 128), 0u);
}

struct Lookup {
    uint32_t ms;
    int result;
    uint8_t crossing, loudness;
};

void expectLookups(const Bytes &block, const std::vector<Lookup> &lookups) {
    for (const Lookup &q : lookups) {
        uint8_t c = 0x55, l = 0x55;
        EXPECT_EQ(AudioLib_GetMouthPosition(block.data(), uint32_t(block.size()), q.ms, &c, &l), q.result)
            << q.ms << " ms";
        EXPECT_EQ(c, q.crossing) << q.ms << " ms";
        EXPECT_EQ(l, q.loudness) << q.ms << " ms";
    }
}

// The fading square's block: entries at units 0, 12, 18 and 25.
TEST(LipSync, LookupBeforeOnBetweenAndAfterEntries) {
    const Bytes block = generate(wave(100, fadingSquare()), 10);
    expectLookups(block, {{0, 0, 63, 76},      {15, 0, 63, 76},       {16, 0, 63, 76},   {191, 0, 63, 76},
                          {192, 0, 50, 8},     {287, 0, 50, 8},       {288, 0, 46, 0},   {399, 0, 46, 0},
                          {400, 0, 0, 0},      {100000, 0, 0, 0},     {1048575, 0, 0, 0}, {1048576, 1, 0, 0},
                          {0xFFFFFFFF, 1, 0, 0}});
    // Either output may be left out.
    uint8_t c = 0, l = 0;
    EXPECT_EQ(AudioLib_GetMouthPosition(block.data(), uint32_t(block.size()), 200, &c, nullptr), 0);
    EXPECT_EQ(c, 50);
    EXPECT_EQ(AudioLib_GetMouthPosition(block.data(), uint32_t(block.size()), 200, nullptr, &l), 0);
    EXPECT_EQ(l, 8);
    EXPECT_EQ(AudioLib_GetMouthPosition(block.data(), uint32_t(block.size()), 200, nullptr, nullptr), 0);
}

// An entry stamped with the requested unit is found wherever the search
// happens to probe; of two with the same unit, the first.
TEST(LipSync, LookupFindsEntriesAtTheirOwnTime) {
    expectLookups(syncBlock({entry(0, 10, 20), entry(5, 30, 40), entry(9, 50, 60)}),
                  {{79, 0, 10, 20}, {80, 0, 30, 40}, {143, 0, 30, 40}, {144, 0, 50, 60}, {5000, 0, 50, 60}});
    expectLookups(syncBlock({entry(0, 10, 20), entry(5, 30, 40), entry(9, 0, 0)}), {{144, 0, 0, 0}, {143, 0, 30, 40}});
    expectLookups(syncBlock({entry(0, 1, 2), entry(0, 3, 4), entry(1, 5, 6), entry(1, 7, 8), entry(2, 0, 0)}),
                  {{0, 0, 1, 2}, {15, 0, 1, 2}, {16, 0, 5, 6}, {31, 0, 5, 6}, {32, 0, 0, 0}});
    // A block whose first entry comes late: entry 0 stands before it.
    expectLookups(syncBlock({entry(5, 9, 9), entry(6, 0, 0)}), {{0, 0, 9, 9}, {79, 0, 9, 9}, {96, 0, 0, 0}});
    // Every generated entry is found at its own time.
    Samples s(11025 * 3);
    for (size_t i = 0; i < s.size(); i++)
        s[i] = int16_t(15000 * sin(double(i) / 900) * sin(2 * M_PI * (200 + 150 * sin(double(i) / 3000)) * i / 11025));
    const Bytes block = generate(wave(11025, s), 30, 8, 4);
    const std::vector<uint32_t> e = entriesOf(block);
    ASSERT_GT(e.size(), 20u);
    for (size_t i = 0; i < e.size(); i++) {
        EXPECT_EQ(e[i] & 0x808F, 0u) << "entry " << i << " keeps only the masked bits";  // masks 112 and 96
        if (i) {
            EXPECT_GT(e[i] >> 16, e[i - 1] >> 16) << "entry " << i;
        }
        uint8_t c, l;
        for (uint32_t ms : {(e[i] >> 16) * 16, (e[i] >> 16) * 16 + 15}) {
            ASSERT_EQ(AudioLib_GetMouthPosition(block.data(), uint32_t(block.size()), ms, &c, &l), 0);
            EXPECT_EQ(c, (e[i] >> 8) & 0x7F) << ms << " ms";
            EXPECT_EQ(l, e[i] & 0x7F) << ms << " ms";
        }
    }
    EXPECT_EQ(e.back() & 0xFFFF, 0u);
}

// Damaged blocks are refused without reading past their length; a block
// whose entries are out of order still gives one of its entries.
TEST(LipSync, DamagedBlocks) {
    const std::vector<uint32_t> two = {entry(0, 10, 20), entry(3, 0, 0)};
    Bytes badTag = syncBlock(two);
    badTag[3] = 'X';
    const Bytes whole = syncBlock(two);
    const struct {
        const char *name;
        Bytes block;
        int result;
    } cases[] = {
        {"empty", Bytes(), 1},
        {"header cut short", Bytes(whole.begin(), whole.begin() + 7), 1},
        {"wrong tag", badTag, 1},
        {"no entries", syncBlock(two, 0), 1},
        {"one entry more than it holds", syncBlock(two, 3), 1},
        {"count whose byte size wraps 32 bits", syncBlock(two, 0x40000000), 1},
        {"count of all ones", syncBlock(two, 0xFFFFFFFF), 1},
        {"fewer entries than it holds", syncBlock(two, 1), 0},
        {"exactly its entries", syncBlock(two), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // An exactly sized copy, so that any read past the end is caught.
        std::unique_ptr<uint8_t[]> copy(new uint8_t[c.block.empty() ? 1 : c.block.size()]);
        if (!c.block.empty()) memcpy(copy.get(), c.block.data(), c.block.size());
        uint8_t cr = 0x55, lo = 0x55;
        EXPECT_EQ(AudioLib_GetMouthPosition(c.block.empty() ? nullptr : copy.get(), uint32_t(c.block.size()), 20, &cr,
                                            &lo),
                  c.result);
        EXPECT_EQ(cr, c.result ? 0 : 10);
        EXPECT_EQ(lo, c.result ? 0 : 20);
        if (c.result) {
            EXPECT_STRNE(AudioLib_last_reason(), "");
        }
    }

    const Bytes backwards = syncBlock({entry(9, 1, 1), entry(5, 2, 2), entry(0, 3, 3), entry(7, 4, 4)});
    for (uint32_t ms = 0; ms < 300; ms += 7) {
        uint8_t c = 0, l = 0;
        ASSERT_EQ(AudioLib_GetMouthPosition(backwards.data(), uint32_t(backwards.size()), ms, &c, &l), 0);
        EXPECT_TRUE(c >= 1 && c <= 4 && c == l) << ms << " ms";
    }
}

}  // namespace
