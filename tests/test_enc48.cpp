// The enhanced-tile encoder: every coded frame goes through the real decoder
// and must give back the input exactly (lossless) or within the error bound
// (lossy), with disposable odd frames on and off, and with the disposable
// frames dropped by a late player.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "kwint/a_block.h"
#include "base/byteorder.h"
#include "kwint/d_entile.h"
#include "tools/common/movie_writer.h"
#include "kwint/vokhost.h"
#include "tools/make/enc47.h"
#include "tools/make/enc48.h"
#include "tests/enc_scenes.h"

namespace {

using namespace encscenes;

// The decoder as a player drives it, with a frame bitmap and the core's
// record of the hand-over.
class Player {
  public:
    Player(int w, int h) : w_(w), h_(h) {
        HostServicesInitialize(&hs_);
        pVokKwintHS = &hs_;
        vokhost_reset_state();
        EXPECT_EQ(vokvid_bitmap_alloc(&bitmap_, int16_t(w), int16_t(h), 0), 0);
        EXPECT_EQ(vokfob_decoder_enhanced_tile(1, w, h, 0, 0, 0, 0, 0, 0, 0), 0);
    }
    ~Player() {
        vokfob_decoder_enhanced_tile(2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        vokvid_bitmap_free(&bitmap_);
        pVokKwintHS = nullptr;
    }
    // The decoder's result; the shown picture in *shown when it drew one.
    int decode(const Bytes &codec, uint16_t flags, Bytes *shown) {
        Bytes obj = kwMakeObject(48, 0, 0, uint16_t(w_), uint16_t(h_), codec);
        vokkwint_globals.blitBitmap.pixels = nullptr;
        int r = vokfob_decoder_enhanced_tile(3, intptr_t(bitmap_), 0, 0, 0, intptr_t(obj.data()),
                                             intptr_t(obj.size()), flags, 0, 0);
        shown->clear();
        if (r != 0 || !vokkwint_globals.blitBitmap.pixels) return r;
        EXPECT_EQ(vokkwint_globals.blitClip.width, w_);
        EXPECT_EQ(vokkwint_globals.blitClip.height, h_);
        for (int y = 0; y < h_; y++) {
            const uint8_t *row = vokkwint_globals.blitBitmap.pixels + size_t(vokkwint_globals.blitClip.y + y) * vokkwint_globals.blitSourcePitch + vokkwint_globals.blitClip.x;
            shown->insert(shown->end(), row, row + w_);
        }
        return r;
    }

  private:
    int w_, h_;
    tHostServices hs_;
    tFrameBitmap *bitmap_ = nullptr;
};

// One segment of a movie: a scene for some frames, optionally starting with
// a forced key frame.
struct Segment {
    Scene scene;
    int frames;
    bool forceKey;
    bool newPalette = false;  // a palette change before the segment
};

// A palette unlike the grey ramp: its blending table differs everywhere.
const uint8_t *otherPalette() {
    static uint8_t p[768];
    for (int i = 0; i < 256; i++) {
        p[3 * i] = uint8_t(255 - i);
        p[3 * i + 1] = uint8_t((i * 3) & 0xff);
        p[3 * i + 2] = uint8_t((i * 7) & 0xff);
    }
    return p;
}

const std::vector<Segment> &movie() {
    static const std::vector<Segment> m = {
        {still, 4, false},
        {scroll(0, 1), 4, false},     // table 0 entry 136, table 1 entry 16
        {scroll(-3, -1), 4, false},   // a vector of table 0
        {scroll(13, 0), 4, false},    // a vector of table 1 only
        {scroll(4, 0), 3, false},     // in neither table: explicit offsets
        {objects, 6, false},
        // The new blending table reaches the player with the next key frame;
        // until then the tiles interpolate with the old one.
        {noise, 2, false, true},
        {interpolated, 2, false},
        {still, 3, true},             // scene change
        {objects, 3, false},
    };
    return m;
}

struct RoundTripCase {
    const char *name;
    bool droppable;
    uint16_t playerFlags;  // 0x0010: the player is late and drops what it may
    int keyInterval;
};

class Enc48RoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(Enc48RoundTrip, EveryFrameDecodesExactly) {
    const RoundTripCase &tc = GetParam();
    const int w = 96, h = 64;
    tEnc48Options o;
    o.droppable = tc.droppable;
    o.keyInterval = tc.keyInterval;
    tEnc48 *enc = enc48_create(w, h, o);
    ASSERT_NE(enc, nullptr);
    Player player(w, h);
    int n = 0, shownCount = 0, droppedCount = 0;
    for (const Segment &s : movie()) {
        if (s.newPalette) enc48_set_palette(enc, otherPalette());
        for (int f = 0; f < s.frames; f++, n++) {
            Bytes pic = s.scene(w, h, f);
            Bytes codec = enc48_encode(enc, pic.data(), s.forceKey && f == 0);
            ASSERT_GE(codec.size(), 16u);
            EXPECT_EQ(0, memcmp(enc48_reconstruction(enc), pic.data(), pic.size())) << "frame " << n;
            // A forced key frame starts a new sequence with a key method.
            if (s.forceKey && f == 0) {
                EXPECT_NE(codec[0], 3);
                EXPECT_EQ(rdLE16s(&codec[2]), 0);
            }
            EXPECT_EQ(codec[12] & 1, tc.droppable ? 1 : 0);
            Bytes shown;
            int r = player.decode(codec, tc.playerFlags, &shown);
            const int16_t sequence = rdLE16s(&codec[2]);
            if (r == 1) {
                // Only disposable odd frames may be dropped.
                EXPECT_TRUE(tc.droppable && (tc.playerFlags & 0x10) && (sequence & 1)) << "frame " << n;
                droppedCount++;
                continue;
            }
            ASSERT_EQ(r, 0) << "frame " << n;
            ASSERT_EQ(shown, pic) << "frame " << n << " sequence " << sequence;
            shownCount++;
        }
    }
    const tEnc48Stats &st = enc48_stats(enc);
    EXPECT_EQ(st.frames, n);
    // The movie needs every kind of tile beside the 1-byte copies.
    for (int code = 247; code < 256; code++) EXPECT_GT(st.codes[code], 0) << "code " << code;
    EXPECT_EQ(shownCount + droppedCount, n);
    EXPECT_EQ(st.dropped > 0, tc.droppable);
    EXPECT_EQ(droppedCount, tc.droppable && (tc.playerFlags & 0x10) ? st.dropped : 0);
    enc48_destroy(enc);
}

INSTANTIATE_TEST_SUITE_P(Cases, Enc48RoundTrip,
                         testing::Values(RoundTripCase{"Droppable", true, 0, 60},
                                         RoundTripCase{"DroppableLatePlayer", true, 0x10, 60},
                                         RoundTripCase{"NotDroppable", false, 0, 60},
                                         RoundTripCase{"NotDroppableLatePlayer", false, 0x10, 60},
                                         RoundTripCase{"ShortKeyInterval", true, 0x10, 6}),
                         [](const testing::TestParamInfo<RoundTripCase> &i) { return std::string(i.param.name); });

// Frames with content the vector tables reach cost one byte a tile; the
// frame takes the table that serves it.
TEST(Enc48, CheapFramesForStillAndTableMotion) {
    struct Case {
        const char *name;
        int dx, dy;  // how the view moves each frame
        int table;   // expected vector table; -1 either
    };
    const Case cases[] = {
        {"still", 0, 0, -1},
        {"down one", 0, 1, -1},
        {"table 0 vector", -3, -1, 0},
        {"table 1 vector", 13, 0, 1},
    };
    const int w = 128, h = 96;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tEnc48Options o;
        o.droppable = false;
        tEnc48 *enc = enc48_create(w, h, o);
        Player player(w, h);
        Scene scene = scroll(c.dx, c.dy);
        // Tiles whose source moved by the view stays inside the frame.
        long reachable = 0;
        for (int y = 0; y < h; y += 8)
            for (int x = 0; x < w; x += 8)
                reachable += x + c.dx >= 0 && x + c.dx + 8 <= w && y + c.dy >= 0 && y + c.dy + 8 <= h;
        for (int f = 0; f < 3; f++) {
            auto oneByteTiles = [&] {
                long n = 0;
                for (int code = 0; code < 247; code++) n += enc48_stats(enc).codes[code];
                return n;
            };
            const long before = oneByteTiles();
            Bytes pic = scene(w, h, f);
            Bytes codec = enc48_encode(enc, pic.data(), false);
            Bytes shown;
            ASSERT_EQ(player.decode(codec, 0, &shown), 0);
            ASSERT_EQ(shown, pic);
            if (f == 0) continue;
            ASSERT_EQ(codec[0], 3);
            EXPECT_GE(oneByteTiles() - before, reachable);
            if (c.dx == 0 && c.dy == 0) {
                EXPECT_EQ(codec.size(), size_t(16 + (w / 8) * (h / 8)));
            }
            if (c.table >= 0) {
                EXPECT_EQ(codec[1], c.table);
            }
        }
        enc48_destroy(enc);
    }
}

// Key frames take the smallest method that reproduces the picture.
TEST(Enc48, KeyFrameMethods) {
    const int w = 64, h = 48;
    Bytes grey(768);
    for (int i = 0; i < 768; i++) grey[size_t(i)] = uint8_t(i / 3);
    Bytes packed = kwMakeBlendTable(grey.data());
    Bytes table(65536);
    vokasm_smooth_table_load(table.data(), packed.data());
    Bytes half(size_t(w / 2) * (h / 2));
    for (size_t i = 0; i < half.size(); i++) half[i] = uint8_t(hash(uint32_t(i)) % 200);
    Bytes lowKeyPicture(size_t(w) * h);
    vokasm_lowkey_decompress(lowKeyPicture.data(), w, w, h, half.data(), int32_t(half.size()), table.data());

    struct Case {
        const char *name;
        Bytes picture;
        int method;
    };
    const Case cases[] = {
        {"noise is raw", noise(w, h, 0), 0},
        {"flat areas run-length", Bytes(size_t(w) * h, 77), 2},
        {"half resolution low-key", lowKeyPicture, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tEnc48 *enc = enc48_create(w, h, tEnc48Options{});
        Player player(w, h);
        Bytes codec = enc48_encode(enc, c.picture.data(), false);
        EXPECT_EQ(codec[0], c.method);
        EXPECT_EQ(rdLE16s(&codec[2]), 0);
        EXPECT_TRUE(codec[12] & 0x08);  // every key frame carries the blending table
        Bytes shown;
        ASSERT_EQ(player.decode(codec, 0, &shown), 0);
        EXPECT_EQ(shown, c.picture);
        EXPECT_EQ(enc48_stats(enc).methods[c.method], 1);
        enc48_destroy(enc);
    }
}

// The lossy mode keeps every tile within the mean squared error bound, and
// the reconstruction is what the player shows.
TEST(Enc48, LossyStaysWithinBound) {
    const int w = 96, h = 64;
    Bytes palette(768);
    for (int i = 0; i < 256; i++) {
        palette[size_t(3 * i)] = uint8_t(i);
        palette[size_t(3 * i + 1)] = uint8_t((i * 5) & 0xff);
        palette[size_t(3 * i + 2)] = uint8_t(255 - i);
    }
    auto dist = [&](uint8_t a, uint8_t b) {
        int d = 0;
        for (int k = 0; k < 3; k++) {
            int x = palette[size_t(3 * a + k)] - palette[size_t(3 * b + k)];
            d += x * x;
        }
        return d;
    };
    size_t losslessBytes = 0;
    for (int maxError : {0, 50, 400, 3000}) {
        SCOPED_TRACE(maxError);
        tEnc48Options o;
        o.maxError = maxError;
        tEnc48 *enc = enc48_create(w, h, o);
        enc48_set_palette(enc, palette.data());
        Player player(w, h);
        size_t bytes = 0;
        int n = 0;
        for (const Segment &s : movie()) {
            for (int f = 0; f < s.frames; f++, n++) {
                Bytes pic = s.scene(w, h, f);
                Bytes codec = enc48_encode(enc, pic.data(), s.forceKey && f == 0);
                bytes += codec.size();
                Bytes shown;
                ASSERT_EQ(player.decode(codec, 0, &shown), 0);
                ASSERT_EQ(0, memcmp(enc48_reconstruction(enc), shown.data(), shown.size())) << "frame " << n;
                for (int ty = 0; ty < h; ty += 8)
                    for (int tx = 0; tx < w; tx += 8) {
                        long sum = 0;
                        for (int y = ty; y < ty + 8; y++)
                            for (int x = tx; x < tx + 8; x++)
                                sum += dist(shown[size_t(y) * w + x], pic[size_t(y) * w + x]);
                        ASSERT_LE(sum, long(maxError) * 64) << "frame " << n << " tile " << tx << "," << ty;
                    }
            }
        }
        if (maxError == 0) losslessBytes = bytes;
        if (maxError == 3000) {
            EXPECT_LT(bytes, losslessBytes);
        }
        enc48_destroy(enc);
    }
}

// Large and lopsided frames: offsets of wide frames that do not fit 16 bits
// are never chosen, and a full-size frame round-trips too.
TEST(Enc48, FrameSizes) {
    const struct {
        int w, h;
    } sizes[] = {{2040, 24}, {16, 400}, {640, 480}};
    for (const auto &sz : sizes) {
        SCOPED_TRACE(testing::Message() << sz.w << "x" << sz.h);
        tEnc48 *enc = enc48_create(sz.w, sz.h, tEnc48Options{});
        ASSERT_NE(enc, nullptr);
        Player player(sz.w, sz.h);
        const Scene scenes[] = {scroll(0, 0), scroll(-2, 1), scroll(4, 2), objects};
        for (int f = 0; f < 4; f++) {
            Bytes pic = scenes[f](sz.w, sz.h, f);
            Bytes codec = enc48_encode(enc, pic.data(), false);
            Bytes shown;
            ASSERT_EQ(player.decode(codec, 0, &shown), 0);
            ASSERT_EQ(shown, pic) << "frame " << f;
        }
        enc48_destroy(enc);
    }
}

TEST(Enc48, RefusesUnsupportedSizes) {
    const struct {
        int w, h;
        bool ok;
    } cases[] = {{8, 8, true},     {640, 480, true}, {2040, 8, true}, {0, 8, false},   {8, 0, false},
                 {12, 8, false},   {8, 12, false},   {2048, 8, false}, {8, 2048, false}, {-8, 8, false}};
    for (const auto &c : cases) {
        tEnc48 *enc = enc48_create(c.w, c.h, tEnc48Options{});
        EXPECT_EQ(enc != nullptr, c.ok) << c.w << "x" << c.h;
        enc48_destroy(enc);
    }
}

// Over the still world, a third of the tiles take fresh noise every frame:
// a picture that changes much, yet starts no new scene.
Bytes flicker(int w, int h, int frame) {
    Bytes p = still(w, h, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (hash(uint32_t((y / 8) * 1000 + x / 8)) % 3 == 0)
                p[size_t(y) * w + x] = uint8_t(hash(uint32_t(y * w + x) * 31u + uint32_t(frame)));
    return p;
}

// Lossy, a new scene starts with a key frame, unless the picture is smaller
// than the blending table a key frame carries: then it starts with tiles,
// coded more carefully than the frames before. Either way the player shows
// what the encoder holds.
TEST(Enc48, SceneCutStartsAKeyFrame) {
    const struct {
        int w, h;
        bool key;
    } cases[] = {{96, 64, false}, {320, 240, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        tEnc48Options o;
        o.maxError = 400;
        tEnc48 *enc = enc48_create(c.w, c.h, o);
        Player player(c.w, c.h);
        const int cut = 4;
        for (int f = 0; f <= cut + 1; f++) {
            Bytes pic = f < cut ? flicker(c.w, c.h, f) : noise(c.w, c.h, f);
            Bytes codec = enc48_encode(enc, pic.data(), false);
            Bytes shown;
            ASSERT_EQ(player.decode(codec, 0, &shown), 0);
            ASSERT_EQ(0, memcmp(enc48_reconstruction(enc), shown.data(), shown.size())) << "frame " << f;
            const bool key = codec[0] != 3 && rdLE16s(&codec[2]) == 0;
            if (f == cut) {
                EXPECT_EQ(key, c.key);
            } else if (f < cut) {
                EXPECT_EQ(key, f == 0) << "frame " << f;
            }
        }
        enc48_destroy(enc);
    }
}

// Lossy key frames may run over colours that differ little: runs of two
// near-equal colours code as long runs, not as the exact picture.
TEST(Enc48, LossyKeyFramesRunOverSmallDifferences) {
    const int w = 128, h = 64;
    Bytes pic(size_t(w) * h);
    for (size_t i = 0; i < pic.size(); i++) pic[i] = uint8_t(100 + (hash(uint32_t(i)) & 1));
    tEnc48Options o;
    o.maxError = 50;
    tEnc48 *enc = enc48_create(w, h, o);  // the grey palette: 100 and 101 lie 3 apart
    Player player(w, h);
    Bytes codec = enc48_encode(enc, pic.data(), false);
    EXPECT_EQ(codec[0], 2);
    EXPECT_LT(codec.size(), 16u + 32896u + pic.size() / 16);
    Bytes shown;
    ASSERT_EQ(player.decode(codec, 0, &shown), 0);
    ASSERT_EQ(0, memcmp(enc48_reconstruction(enc), shown.data(), shown.size()));
    for (size_t i = 0; i < pic.size(); i++) ASSERT_LE(std::abs(shown[i] - pic[i]), 1) << i;
    enc48_destroy(enc);
}

// Lossy pictures that stay as they are repeat the picture on show: a frame
// that decodes nothing and switches no buffer, whether odd frames are
// disposable or not and whether the player drops what it may.
TEST(Enc48, StillLossyPicturesRepeat) {
    const struct {
        bool droppable;
        uint16_t playerFlags;
    } cases[] = {{true, 0}, {true, 0x10}, {false, 0}};
    const int w = 96, h = 64;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.droppable << " " << c.playerFlags);
        tEnc48Options o;
        o.maxError = 400;
        o.droppable = c.droppable;
        tEnc48 *enc = enc48_create(w, h, o);
        Player player(w, h);
        int repeats = 0;
        // A still picture, a move, and still again.
        for (int f = 0; f < 12; f++) {
            Bytes pic = f < 5 ? objects(w, h, 0) : objects(w, h, 1);
            Bytes codec = enc48_encode(enc, pic.data(), false);
            Bytes shown;
            const int r = player.decode(codec, c.playerFlags, &shown);
            if (r == 1) continue;  // a disposable frame the late player dropped
            ASSERT_EQ(r, 0);
            ASSERT_EQ(0, memcmp(enc48_reconstruction(enc), shown.data(), shown.size())) << "frame " << f;
            if (codec[0] == 4) {
                EXPECT_EQ(codec.size(), 16u);
                repeats++;
            }
            if (f == 5) {
                EXPECT_NE(codec[0], 4);  // the move is shown
            }
        }
        EXPECT_GE(repeats, 4);
        EXPECT_EQ(enc48_stats(enc).methods[4], repeats);
        enc48_destroy(enc);
    }
}

}  // namespace
