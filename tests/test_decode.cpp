// The codec registry: registration rules, position rules and the low-byte
// codec lookup, with fake decoders that record their calls.
#include "kwint/decode.h"

#include <gtest/gtest.h>

#include <vector>

#include "tools/common/movie_writer.h"

namespace {

// One recorded call. a[0] is the decoder's a1 and a[8] its a9, so the indexes checked in the tests
// are one below the parameter numbers.
struct Call {
    int codec;
    int op;
    intptr_t a[9];
};
std::vector<Call> calls;
// Zero matches neither codec 47 nor 48, so by default both initialise calls succeed.
int failInit = 0;  // codec number whose initialise fails

// Each instantiation is a separate function with its number built in, so a record tells which
// function ran, whatever id it was registered under.
template <int Codec>
int fakeDecoder(int op, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5, intptr_t a6, intptr_t a7,
                intptr_t a8, intptr_t a9) {
    calls.push_back({Codec, op, {a1, a2, a3, a4, a5, a6, a7, a8, a9}});
    if (op == VOKFOB_OP_INIT) return Codec == failInit ? 1 : 0;
    // The high half is non-zero on purpose: a caller passing on the whole int would answer 65541,
    // not 5.
    if (op == VOKFOB_OP_RENDER) return Codec == 48 ? 0x10005 : 0;  // 48 answers 5 in its low 16 bits
    return 0;
}

class Registry : public testing::Test {
  protected:
    void SetUp() override {
        // The records and failInit are globals that outlive a test, so they are reset before each
        // one.
        calls.clear();
        failInit = 0;
    }
    // The registry also outlives a test. Ending it here keeps one test's decoders out of the next;
    // the END calls this records are cleared by SetUp.
    void TearDown() override { vokfob_decode_terminate(); }
    // Drops the two INIT records at the end, so a test that starts here counts only the calls it
    // causes itself.
    void registerBoth() {
        const tDecoderEntry entries[2] = {fakeDecoder<48>, fakeDecoder<47>};
        const uint8_t ids[2] = {48, 47};
        EXPECT_EQ(vokfob_decode_initialize(2, entries, ids, 640, 480), 0);
        calls.clear();
    }
};

TEST_F(Registry, InitialiseCallsEachDecoderWithTheFrameSize) {
    const tDecoderEntry entries[2] = {fakeDecoder<48>, fakeDecoder<47>};
    const uint8_t ids[2] = {48, 47};
    EXPECT_EQ(vokfob_decode_initialize(2, entries, ids, 320, 200), 0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].codec, 48);
    EXPECT_EQ(calls[1].codec, 47);
    for (const Call &c : calls) {
        EXPECT_EQ(c.op, VOKFOB_OP_INIT);
        EXPECT_EQ(c.a[0], 320);
        EXPECT_EQ(c.a[1], 200);
        for (int i = 2; i < 9; i++) EXPECT_EQ(c.a[i], 0);
    }
}

TEST_F(Registry, FailedInitialiseIsNotRegisteredAndStillReturnsZero) {
    failInit = 47;
    const tDecoderEntry entries[2] = {fakeDecoder<48>, fakeDecoder<47>};
    const uint8_t ids[2] = {48, 47};
    EXPECT_EQ(vokfob_decode_initialize(2, entries, ids, 640, 480), 0);
    // The failing decoder was called too, so its INIT record has to go before the checks below
    // count calls.
    calls.clear();
    std::vector<uint8_t> obj = kwMakeObject(47, 0, 0, 8, 8, {});
    EXPECT_EQ(vokfob_decode_render(nullptr, nullptr, 0, 0, 0, obj.data(), int32_t(obj.size()), 1, 0), -1);
    EXPECT_TRUE(calls.empty());
    // Terminating inside the test makes the END calls visible; TearDown's second call then finds
    // nothing registered.
    vokfob_decode_terminate();  // only 48 is ended
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].codec, 48);
    EXPECT_EQ(calls[0].op, VOKFOB_OP_END);
}

TEST_F(Registry, LaterEntryWithTheSameIdReplacesTheEarlier) {
    // Both ids are 47 but the second function is the 48 one. The answer 5 and the recorded codec
    // 48 show that the later entry took the slot.
    const tDecoderEntry entries[2] = {fakeDecoder<47>, fakeDecoder<48>};
    const uint8_t ids[2] = {47, 47};
    vokfob_decode_initialize(2, entries, ids, 640, 480);
    calls.clear();
    std::vector<uint8_t> obj = kwMakeObject(47, 0, 0, 8, 8, {});
    EXPECT_EQ(vokfob_decode_render(nullptr, nullptr, 0, 0, 0, obj.data(), int32_t(obj.size()), 1, 0), 5);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].codec, 48);
}

TEST_F(Registry, PositionRules) {
    registerBoth();
    // Flag bit 0 leaves out the object's own position and bit 1 takes off half its size. For the
    // fifth row, x is 0 + -5 - (9 >> 1) = -9 and y is 0 + -7 - (11 >> 1) = -12. In the last, 32767
    // + 1 wraps to -32768.
    struct Case {
        int16_t objX, objY;
        uint16_t w, h;
        int16_t x, y;
        uint16_t flags;
        intptr_t wantX, wantY;
    } cases[] = {
        {10, 20, 640, 480, 100, 50, 0x0000, 110, 70},   // the object's own position is added
        {10, 20, 640, 480, 100, 50, 0x0001, 100, 50},   // drawn at the given position
        {0, 0, 640, 480, 320, 240, 0x0002, 0, 0},       // centred on the position
        {10, 20, 640, 480, 320, 240, 0x0003, 0, 0},     // centred, own position ignored
        {-5, -7, 9, 11, 0, 0, 0x0002, -5 - 4, -7 - 5},  // odd sizes: arithmetic shift
        {32767, 0, 8, 8, 1, 0, 0x0000, -32768, 0},      // 16-bit wrap-around
    };
    for (const Case &c : cases) {
        calls.clear();
        std::vector<uint8_t> obj = kwMakeObject(47, c.objX, c.objY, c.w, c.h, {1, 2, 3});
        EXPECT_EQ(vokfob_decode_render(nullptr, nullptr, c.x, c.y, c.flags, obj.data(), int32_t(obj.size()), 1, 0), 0);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].a[2], c.wantX) << "flags " << c.flags;
        EXPECT_EQ(calls[0].a[3], c.wantY) << "flags " << c.flags;
    }
}

TEST_F(Registry, RenderPassesTheArgumentsInOrder) {
    registerBoth();
    tFrameBitmap bitmap = {};
    tDisplayRect rect = {};
    // The low byte 0x2F is 47; the high byte 0x01 must not disturb the lookup.
    std::vector<uint8_t> obj = kwMakeObject(0x012F, 0, 0, 8, 8, {9, 9});
    // Flags 0x8010 have bits 0 and 1 clear and the object lies at 0, 0, so the position 3, 4
    // reaches the decoder unchanged.
    EXPECT_EQ(vokfob_decode_render(&bitmap, &rect, 3, 4, 0x8010, obj.data(), int32_t(obj.size()), 1, 0), 0);
    ASSERT_EQ(calls.size(), 1u);  // 0x012F goes to codec 47
    const Call &c = calls[0];
    EXPECT_EQ(c.codec, 47);
    EXPECT_EQ(c.op, VOKFOB_OP_RENDER);
    EXPECT_EQ(c.a[0], reinterpret_cast<intptr_t>(&bitmap));
    EXPECT_EQ(c.a[1], reinterpret_cast<intptr_t>(&rect));
    EXPECT_EQ(c.a[2], 3);
    EXPECT_EQ(c.a[3], 4);
    EXPECT_EQ(c.a[4], reinterpret_cast<intptr_t>(obj.data()));
    EXPECT_EQ(c.a[5], intptr_t(obj.size()));
    // The flags arrive zero-extended: as a signed 16-bit value 0x8010 would be negative here.
    EXPECT_EQ(c.a[6], 0x8010);
    EXPECT_EQ(c.a[7], 1);
    EXPECT_EQ(c.a[8], 0);
}

TEST_F(Registry, ResultIsSixteenBit) {
    registerBoth();
    std::vector<uint8_t> obj = kwMakeObject(48, 0, 0, 8, 8, {});
    // The fake returned 0x10005, and only its low 16 bits come back.
    EXPECT_EQ(vokfob_decode_render(nullptr, nullptr, 0, 0, 0, obj.data(), int32_t(obj.size()), 1, 0), 5);
}

TEST_F(Registry, UnknownCodecShortObjectAndTerminateAnswerMinusOne) {
    registerBoth();
    std::vector<uint8_t> unknown = kwMakeObject(46, 0, 0, 8, 8, {});
    EXPECT_EQ(vokfob_decode_render(nullptr, nullptr, 0, 0, 0, unknown.data(), int32_t(unknown.size()), 1, 0), -1);
    std::vector<uint8_t> obj = kwMakeObject(47, 0, 0, 8, 8, {});
    // The pointer is good and codec 47 is registered, so the size alone causes the refusal.
    for (int32_t size : {0, 1, 13})
        EXPECT_EQ(vokfob_decode_render(nullptr, nullptr, 0, 0, 0, obj.data(), size, 1, 0), -1) << size;
    EXPECT_EQ(vokfob_decode_render(nullptr, nullptr, 0, 0, 0, nullptr, 100, 1, 0), -1);
    // The refusals happen before a decoder is reached.
    EXPECT_TRUE(calls.empty());

    vokfob_decode_terminate();
    ASSERT_EQ(calls.size(), 2u);
    for (const Call &c : calls) EXPECT_EQ(c.op, VOKFOB_OP_END);
    calls.clear();
    EXPECT_EQ(vokfob_decode_render(nullptr, nullptr, 0, 0, 0, obj.data(), int32_t(obj.size()), 1, 0), -1);
    vokfob_decode_terminate();  // nothing registered: nothing called
    EXPECT_TRUE(calls.empty());
}

TEST_F(Registry, InitialiseEmptiesEverySlot) {
    registerBoth();
    const tDecoderEntry entries[1] = {fakeDecoder<48>};
    const uint8_t ids[1] = {48};
    // The second call names only codec 48, so the slot that registerBoth filled for 47 must be
    // empty afterwards.
    vokfob_decode_initialize(1, entries, ids, 640, 480);
    calls.clear();
    std::vector<uint8_t> obj = kwMakeObject(47, 0, 0, 8, 8, {});
    EXPECT_EQ(vokfob_decode_render(nullptr, nullptr, 0, 0, 0, obj.data(), int32_t(obj.size()), 1, 0), -1);
}

}  // namespace
