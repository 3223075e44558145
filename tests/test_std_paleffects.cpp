// Palette effects: requests combined into one effect and released again
// (whole palettes compared with the expected ones), the update that sets
// nothing while the combination stays the same, the limit of 32 requests,
// handles that name no active request, the enable flags, and the four kinds
// at their extremes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "std/General/std.h"
#include "std/General/stdPalEffects.h"
#include "std/System/stdPlatform.h"

namespace {

using Palette = std::array<uint8_t, 768>;

// What the host entries and the registered palette function were given.
std::vector<std::string> warnings;
std::vector<std::string> assertions;
std::vector<Palette> shown;

int recordWarning(const char *fmt, ...) {
    char text[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    warnings.push_back(text);
    return 1;
}
void recordAssert(const char *expression, const char *, int) { assertions.push_back(expression); }

int recordPalette(const uint8_t *pPalette) {
    Palette p;
    std::copy(pPalette, pPalette + 768, p.begin());
    shown.push_back(p);
    return 1;
}

// A base palette in which every channel takes each value 0..255 once:
// entry i is (i, 37i + 11 mod 256, 255 - i).
Palette basePalette() {
    Palette p;
    for (int i = 0; i < 256; i++) {
        p[i * 3 + 0] = uint8_t(i);
        p[i * 3 + 1] = uint8_t(i * 37 + 11);
        p[i * 3 + 2] = uint8_t(255 - i);
    }
    return p;
}

// The base palette with each component v of channel c replaced by f(c, v).
Palette mapped(const std::function<int(int, int)> &f) {
    Palette p = basePalette();
    for (int i = 0; i < 768; i++) p[i] = uint8_t(f(i % 3, p[i]));
    return p;
}

// The first component that differs, for readable failures.
std::string firstDifference(const Palette &got, const Palette &want) {
    const Palette base = basePalette();
    for (int i = 0; i < 768; i++)
        if (got[i] != want[i])
            return "entry " + std::to_string(i / 3) + " channel " + std::to_string(i % 3) + " base " +
                   std::to_string(base[i]) + ": got " + std::to_string(got[i]) + ", want " +
                   std::to_string(want[i]);
    return "";
}

int clamp255(int v) { return std::min(255, std::max(0, v)); }

// The integer forms of the effects used below, worked out by hand from the
// rounding rule c + trunc(c * f + 0.5):
// a factor of +0.5 adds (v + 1) / 2; a factor of -0.25 takes (v - 2) / 4
// away from values of 2 and above; a fade of 0.5 gives (v + 1) / 2.
int tintHalf(int v) { return clamp255(v + (v + 1) / 2); }
int tintMinusQuarter(int v) { return v < 2 ? v : v - (v - 2) / 4; }
int fadeHalf(int v) { return (v + 1) / 2; }

// One requester's effect, as the setters give it.
struct Request {
    int filter[3] = {0, 0, 0};
    float tint[3] = {0, 0, 0};
    int add[3] = {0, 0, 0};
    float fade = 1.0f;
};
Request filterReq(int r, int g, int b) {
    Request q;
    q.filter[0] = r, q.filter[1] = g, q.filter[2] = b;
    return q;
}
Request tintReq(float r, float g, float b) {
    Request q;
    q.tint[0] = r, q.tint[1] = g, q.tint[2] = b;
    return q;
}
Request addReq(int r, int g, int b) {
    Request q;
    q.add[0] = r, q.add[1] = g, q.add[2] = b;
    return q;
}
Request fadeReq(float fade) {
    Request q;
    q.fade = fade;
    return q;
}

int newRequest(const Request &q, int owner = 0) {
    const int h = stdPalEffects_NewRequest(owner);
    if (h < 0) return h;
    stdPalEffects_SetFilter(h, q.filter[0], q.filter[1], q.filter[2]);
    stdPalEffects_SetTint(h, q.tint[0], q.tint[1], q.tint[2]);
    stdPalEffects_SetAdd(h, q.add[0], q.add[1], q.add[2]);
    stdPalEffects_SetFade(h, q.fade);
    return h;
}

class PalEffects : public ::testing::Test {
protected:
    tHostServices hs{};
    Palette base = basePalette();

    void SetUp() override {
        stdPlatform_InitServices(&hs);
        hs.warningPrint = recordWarning;
        hs.assertFail = recordAssert;
        std_pHS = &hs;
        warnings.clear();
        assertions.clear();
        shown.clear();
        stdPalEffects_Open(recordPalette);
    }
    void TearDown() override {
        stdPalEffects_Close();
        std_pHS = nullptr;
        // The base palette is never written.
        EXPECT_EQ(base, basePalette());
    }

    void update() { stdPalEffects_UpdatePalette(base.data()); }

    // One update that must set exactly `want`.
    void expectShown(const Palette &want) {
        const size_t before = shown.size();
        update();
        ASSERT_EQ(shown.size(), before + 1) << "the palette was not set exactly once";
        EXPECT_EQ(firstDifference(shown.back(), want), "");
    }
    // One update that must set nothing.
    void expectNothingSet() {
        const size_t before = shown.size();
        update();
        EXPECT_EQ(shown.size(), before);
    }
};

// ---- combination ---------------------------------------------------------------

struct CombineCase {
    const char *name;
    std::vector<Request> requests;
    std::function<int(int, int)> expect;  // (channel, base value) -> shown value; null: nothing set
};

const std::vector<CombineCase> &combineCases() {
    static const std::vector<CombineCase> cases = {
        {"tints are summed",
         {tintReq(0.2f, 0, 0), tintReq(0.3f, 0, 0)},
         [](int c, int v) { return c == 0 ? tintHalf(v) : tintMinusQuarter(v); }},
        {"the smallest fade wins", {fadeReq(0.5f), fadeReq(0.8f)}, [](int, int v) { return fadeHalf(v); }},
        {"the smallest fade wins in any order", {fadeReq(0.8f), fadeReq(0.5f), fadeReq(0.9f)},
         [](int, int v) { return fadeHalf(v); }},
        {"adds are summed and clamped",
         {addReq(100, -20, 0), addReq(200, 0, 0)},
         [](int c, int v) { return c == 0 ? 255 : c == 1 ? clamp255(v - 20) : v; }},
        {"a red filter quarters green and blue",
         {filterReq(1, 0, 0)},
         [](int c, int v) { return c == 0 ? v : v >> 2; }},
        {"filter flags are united",
         {filterReq(1, 0, 0), filterReq(0, 0, 5)},
         [](int c, int v) { return c == 1 ? v >> 2 : v; }},
        {"filter, add and fade apply in that order",
         {filterReq(1, 0, 0), addReq(0, 10, 0), fadeReq(0.5f)},
         [](int c, int v) { return c == 0 ? fadeHalf(v) : c == 1 ? fadeHalf((v >> 2) + 10) : fadeHalf(v >> 2); }},
        {"the tint is clamped before the add",
         {tintReq(0.5f, 0, 0), addReq(-100, 0, 0)},
         [](int c, int v) { return c == 0 ? clamp255(tintHalf(v) - 100) : tintMinusQuarter(v); }},
        {"tint and fade",
         {fadeReq(0.5f), tintReq(0.5f, 0, 0)},
         [](int c, int v) { return fadeHalf(c == 0 ? tintHalf(v) : tintMinusQuarter(v)); }},
        {"a fade of 0 gives black", {fadeReq(0.0f), addReq(50, 50, 50)}, [](int, int) { return 0; }},
        {"opposite tints cancel: nothing to set", {tintReq(0.5f, 0, 0), tintReq(-0.5f, 0, 0)}, nullptr},
        {"opposite adds cancel: nothing to set", {addReq(7, -3, 0), addReq(-7, 3, 0)}, nullptr},
        {"neutral requests: nothing to set", {Request{}, fadeReq(1.0f), filterReq(0, 0, 0)}, nullptr},
        {"a fade above 1 is not applied", {fadeReq(1.5f)}, nullptr},
    };
    return cases;
}

TEST_F(PalEffects, RequestsCombineIntoOneEffect) {
    for (const CombineCase &tc : combineCases()) {
        SCOPED_TRACE(tc.name);
        stdPalEffects_Open(recordPalette);
        shown.clear();
        for (const Request &q : tc.requests) ASSERT_GE(newRequest(q), 0);
        if (tc.expect)
            expectShown(mapped(tc.expect));
        else
            expectNothingSet();
        // The same combination again: nothing to do.
        expectNothingSet();
    }
    EXPECT_TRUE(assertions.empty());
}

// The values the description works through, read off single components.
TEST_F(PalEffects, DescribedExamples) {
    struct Spot {
        const char *name;
        std::vector<Request> requests;
        int channel, in, out;
    };
    const Spot spots[] = {
        {"tint 0.2 + 0.3, red", {tintReq(0.2f, 0, 0), tintReq(0.3f, 0, 0)}, 0, 100, 150},
        {"tint 0.2 + 0.3, green", {tintReq(0.2f, 0, 0), tintReq(0.3f, 0, 0)}, 1, 100, 76},
        {"tint 0.2 + 0.3, blue", {tintReq(0.2f, 0, 0), tintReq(0.3f, 0, 0)}, 2, 100, 76},
        {"fades 0.5 and 0.8", {fadeReq(0.5f), fadeReq(0.8f)}, 1, 255, 128},
        {"add 300", {addReq(300, 0, 0)}, 0, 10, 255},
        {"add -20", {addReq(0, 0, -20)}, 2, 10, 0},
        {"red filter, green", {filterReq(1, 0, 0)}, 1, 255, 63},
        {"red filter, blue", {filterReq(1, 0, 0)}, 2, 255, 63},
        {"red filter, red", {filterReq(1, 0, 0)}, 0, 255, 255},
    };
    for (const Spot &s : spots) {
        SCOPED_TRACE(s.name);
        stdPalEffects_Open(recordPalette);
        shown.clear();
        for (const Request &q : s.requests) newRequest(q);
        update();
        ASSERT_EQ(shown.size(), 1u);
        int entry = 0;
        while (base[entry * 3 + s.channel] != s.in) entry++;
        EXPECT_EQ(shown[0][entry * 3 + s.channel], s.out);
    }
}

// Requests released one by one: each update shows what the rest combine to,
// the last release shows the base palette once and clears bModified.
TEST_F(PalEffects, ReleasedRequestsLeaveTheRest) {
    const int fade = newRequest(fadeReq(0.5f));
    const int tint = newRequest(tintReq(0.5f, 0, 0));
    const int add = newRequest(addReq(10, 10, 10));
    expectShown(mapped([](int c, int v) {
        return fadeHalf(clamp255((c == 0 ? tintHalf(v) : tintMinusQuarter(v)) + 10));
    }));
    EXPECT_EQ(stdPalEffects_curState.bModified, 1);

    stdPalEffects_FreeRequest(tint);
    expectShown(mapped([](int, int v) { return fadeHalf(clamp255(v + 10)); }));
    stdPalEffects_FreeRequest(fade);
    expectShown(mapped([](int, int v) { return clamp255(v + 10); }));
    stdPalEffects_FreeRequest(add);
    EXPECT_EQ(stdPalEffects_numEffectRequests, 0);
    expectShown(base);
    EXPECT_EQ(stdPalEffects_curState.bModified, 0);
    expectNothingSet();
    expectNothingSet();

    // Freeing again changes nothing.
    stdPalEffects_FreeRequest(add);
    EXPECT_EQ(stdPalEffects_numEffectRequests, 0);
    expectNothingSet();
}

TEST_F(PalEffects, FlushAllEffectsRestoresTheBase) {
    for (int i = 0; i < 5; i++) newRequest(addReq(i, 0, 0));
    update();
    stdPalEffects_FlushAllEffects();
    EXPECT_EQ(stdPalEffects_numEffectRequests, 0);
    for (const tPalEffectRequest &r : stdPalEffects_aEffectRequests) EXPECT_EQ(r.bActive, 0);
    expectShown(base);
    expectNothingSet();
}

// ---- the incremental update --------------------------------------------------------

TEST_F(PalEffects, NothingIsSetWhileTheCombinationStays) {
    // No request at all.
    expectNothingSet();
    const int a = newRequest(tintReq(0.2f, 0, 0));
    const int b = newRequest(tintReq(0.3f, 0, 0));
    update();
    ASSERT_EQ(shown.size(), 1u);
    expectNothingSet();

    // The same values set again.
    stdPalEffects_SetTint(a, 0.2f, 0, 0);
    expectNothingSet();
    // The two swap their shares: the sum stays.
    stdPalEffects_SetTint(a, 0.3f, 0, 0);
    stdPalEffects_SetTint(b, 0.2f, 0, 0);
    expectNothingSet();
    // Changed and changed back between two updates.
    stdPalEffects_SetFade(a, 0.25f);
    stdPalEffects_SetFade(a, 1.0f);
    expectNothingSet();
    // A new neutral request, and a fade above the smallest.
    const int c = newRequest(Request{});
    expectNothingSet();
    stdPalEffects_SetFade(c, 0.9f);
    const int d = newRequest(fadeReq(0.5f));
    update();  // fade 0.5 now
    const size_t count = shown.size();
    stdPalEffects_SetFade(c, 0.7f);
    expectNothingSet();
    // Direct changes through the effect pointer count like the setters'.
    stdPalEffects_GetEffectPointer(d)->fade = 0.5f;
    expectNothingSet();
    stdPalEffects_GetEffectPointer(d)->add[2] = 3;
    update();
    EXPECT_EQ(shown.size(), count + 1);
    EXPECT_TRUE(assertions.empty());
}

TEST_F(PalEffects, RefreshSetsThePaletteAgain) {
    // With no effect the base palette is set, once.
    stdPalEffects_RefreshPalette();
    expectShown(base);
    EXPECT_EQ(stdPalEffects_curState.bModified, 0);
    expectNothingSet();

    // With an effect, the effected palette.
    newRequest(fadeReq(0.5f));
    const Palette faded = mapped([](int, int v) { return fadeHalf(v); });
    expectShown(faded);
    stdPalEffects_RefreshPalette();
    expectShown(faded);
    expectNothingSet();
}

TEST_F(PalEffects, DisabledKindsAreLeftOut) {
    const int tint = newRequest(tintReq(0.5f, 0, 0));
    const int fade = newRequest(fadeReq(1.0f));
    update();
    // Switching the tint off shows the palette without it at once.
    stdPalEffects_SetEffects(1, 0, 1, 1);
    expectShown(base);
    expectNothingSet();
    stdPalEffects_SetFade(fade, 0.5f);
    expectShown(mapped([](int, int v) { return fadeHalf(v); }));

    // A tint change while disabled waits, without the palette being set
    // again on every update meanwhile.
    stdPalEffects_SetTint(tint, 0.0f, 0.0f, 0.5f);
    expectNothingSet();
    expectNothingSet();
    EXPECT_EQ(stdPalEffects_curState.bTintChanged, 1);
    stdPalEffects_SetEffects(1, 1, 1, 1);
    expectShown(mapped([](int c, int v) { return fadeHalf(c == 2 ? tintHalf(v) : tintMinusQuarter(v)); }));
    EXPECT_EQ(stdPalEffects_curState.bTintChanged, 0);
    expectNothingSet();
    // Setting the same flags again changes nothing.
    stdPalEffects_SetEffects(1, 1, 1, 1);
    expectNothingSet();

    // Every kind disabled: nothing is applied, nothing set.
    stdPalEffects_SetEffects(0, 0, 0, 0);
    stdPalEffects_SetFade(fade, 0.25f);
    expectNothingSet();
}

// A fade above 1.0 counts as 1.0: the combination starts from 1.0 and keeps
// the smallest fade.
TEST_F(PalEffects, FadeAboveOneCountsAsNeutral) {
    const int h = newRequest(fadeReq(0.5f));
    update();
    stdPalEffects_SetFade(h, 1.5f);
    expectShown(base);
    EXPECT_EQ(stdPalEffects_curState.effect.fade, 1.0f);
    EXPECT_EQ(stdPalEffects_curState.bModified, 0);
    stdPalEffects_SetFade(h, 1.0f);
    expectNothingSet();
}

// Without a palette function the update reports it and keeps the change
// pending; once a function is registered the change shows.
TEST_F(PalEffects, UpdateWithoutAPaletteFunction) {
    stdPalEffects_Open(nullptr);
    newRequest(fadeReq(0.5f));
    update();
    ASSERT_EQ(assertions, std::vector<std::string>{"setPalette!=((void *)0)"});
    EXPECT_TRUE(shown.empty());
    stdPalEffects_SetPaletteFunc(recordPalette);
    expectShown(mapped([](int, int v) { return fadeHalf(v); }));
}

// Open starts afresh: requests freed, kinds enabled, state reset.
TEST_F(PalEffects, OpenStartsAfresh) {
    newRequest(fadeReq(0.5f));
    stdPalEffects_SetEffects(0, 0, 0, 0);
    stdPalEffects_RefreshPalette();
    stdPalEffects_Open(recordPalette);
    EXPECT_EQ(stdPalEffects_numEffectRequests, 0);
    const tPalEffectsState &s = stdPalEffects_curState;
    EXPECT_EQ(s.bModified, 0);
    EXPECT_EQ(s.bEnableFilter + s.bEnableTint + s.bEnableAdd + s.bEnableFade, 4);
    EXPECT_EQ(s.bFilterChanged + s.bTintChanged + s.bAddChanged + s.bFadeChanged, 0);
    EXPECT_EQ(s.effect.fade, 1.0f);
    expectNothingSet();
}

// ---- requests --------------------------------------------------------------------

TEST_F(PalEffects, ThirtyThirdRequestIsRefused) {
    for (int i = 0; i < 32; i++) {
        ASSERT_EQ(stdPalEffects_NewRequest(1000 + i), i);
        stdPalEffects_SetAdd(i, 1, 0, 0);
    }
    EXPECT_EQ(stdPalEffects_numEffectRequests, 32);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(stdPalEffects_NewRequest(7), -1);
    ASSERT_EQ(warnings.size(), 1u);
    const std::string tail = "): Too many active palette effects.\n";
    EXPECT_EQ(warnings[0].rfind("stdPalEffects.cpp(", 0), 0u) << warnings[0];
    EXPECT_TRUE(warnings[0].size() > tail.size() &&
                warnings[0].compare(warnings[0].size() - tail.size(), tail.size(), tail) == 0)
        << warnings[0];
    EXPECT_EQ(stdPalEffects_numEffectRequests, 32);
    for (int i = 0; i < 32; i++) EXPECT_EQ(stdPalEffects_aEffectRequests[i].owner, 1000 + i);

    // All 32 count.
    expectShown(mapped([](int c, int v) { return c == 0 ? clamp255(v + 32) : v; }));

    // A freed slot is the next one taken, and comes back reset.
    stdPalEffects_FreeRequest(20);
    stdPalEffects_FreeRequest(9);
    EXPECT_EQ(stdPalEffects_NewRequest(55), 9);
    EXPECT_EQ(stdPalEffects_aEffectRequests[9].owner, 55);
    const tPalEffect *e = stdPalEffects_GetEffectPointer(9);
    EXPECT_EQ(e->add[0], 0);
    EXPECT_EQ(e->fade, 1.0f);
    EXPECT_EQ(stdPalEffects_NewRequest(56), 20);
    EXPECT_EQ(stdPalEffects_NewRequest(57), -1);
    expectShown(mapped([](int c, int v) { return c == 0 ? clamp255(v + 30) : v; }));
    EXPECT_TRUE(assertions.empty());
}

// Handles that name no active request: reported, and nothing else changes.
TEST_F(PalEffects, BadHandles) {
    const int live = newRequest(addReq(5, 0, 0));
    const int freed = stdPalEffects_NewRequest(0);
    stdPalEffects_FreeRequest(freed);
    update();
    const size_t setCount = shown.size();

    struct Bad {
        int handle;
        const char *assertion;
    };
    const Bad bads[] = {
        {-1, "handle!=-1"},
        {-2, "handle>=0 && handle<32"},
        {INT_MIN, "handle>=0 && handle<32"},
        {32, "handle>=0 && handle<32"},
        {1000, "handle>=0 && handle<32"},
        {freed, "stdPalEffects_aEffectRequests[handle].bActive"},
    };
    const std::function<void(int)> calls[] = {
        [](int h) { stdPalEffects_SetFilter(h, 1, 1, 1); },
        [](int h) { stdPalEffects_SetTint(h, 1.0f, 0, 0); },
        [](int h) { stdPalEffects_SetAdd(h, 9, 9, 9); },
        [](int h) { stdPalEffects_SetFade(h, 0.0f); },
        [](int h) { stdPalEffects_GetEffectPointer(h); },
    };
    for (const Bad &bad : bads) {
        SCOPED_TRACE(bad.handle);
        for (const auto &call : calls) {
            assertions.clear();
            call(bad.handle);
            EXPECT_EQ(assertions, std::vector<std::string>{bad.assertion});
        }
        // Freeing is quiet and harmless.
        assertions.clear();
        stdPalEffects_FreeRequest(bad.handle);
        EXPECT_TRUE(assertions.empty());
        EXPECT_EQ(stdPalEffects_numEffectRequests, 1);
    }
    EXPECT_EQ(stdPalEffects_GetEffectPointer(-1), nullptr);
    EXPECT_EQ(stdPalEffects_GetEffectPointer(32), nullptr);
    // The live request is as it was, and the shown palette needs no change.
    assertions.clear();
    EXPECT_EQ(stdPalEffects_GetEffectPointer(live)->add[0], 5);
    EXPECT_TRUE(assertions.empty());
    update();
    EXPECT_EQ(shown.size(), setCount);
}

TEST_F(PalEffects, NullRecordsAreReported) {
    stdPalEffects_ResetEffect(nullptr);
    stdPalEffects_ResetEffectsState(nullptr);
    newRequest(fadeReq(0.5f));
    stdPalEffects_UpdatePalette(nullptr);
    EXPECT_EQ(assertions, (std::vector<std::string>{"pEffect", "pState", "pBasePal"}));
    EXPECT_TRUE(shown.empty());
    // The change is still pending.
    expectShown(mapped([](int, int v) { return fadeHalf(v); }));
}

// ---- the kinds at their extremes ---------------------------------------------------

struct ExtremeCase {
    const char *name;
    std::function<void(uint8_t *)> apply;
    std::function<int(int, int)> expect;
};

TEST_F(PalEffects, KindsAtTheirExtremes) {
    const float inf = std::numeric_limits<float>::infinity();
    const ExtremeCase cases[] = {
        {"fade 1 keeps", [](uint8_t *p) { stdPalEffects_ApplyFade(p, 1.0f); }, [](int, int v) { return v; }},
        {"fade 0 blacks out", [](uint8_t *p) { stdPalEffects_ApplyFade(p, 0.0f); }, [](int, int) { return 0; }},
        {"fade below 0 stays black", [](uint8_t *p) { stdPalEffects_ApplyFade(p, -1.0f); },
         [](int, int) { return 0; }},
        {"fade 0.5 rounds halves up", [](uint8_t *p) { stdPalEffects_ApplyFade(p, 0.5f); },
         [](int, int v) { return fadeHalf(v); }},
        {"tint 1 doubles red, halves the rest", [](uint8_t *p) { stdPalEffects_ApplyTint(p, 1.0f, 0, 0); },
         [](int c, int v) { return c == 0 ? std::min(255, 2 * v) : v == 0 ? 0 : v - (v - 1) / 2; }},
        {"tint -1 on red only", [](uint8_t *p) { stdPalEffects_ApplyTint(p, -1.0f, 0, 0); },
         [](int c, int v) { return c == 0 ? (v ? 1 : 0) : tintHalf(v); }},
        {"equal tints cancel", [](uint8_t *p) { stdPalEffects_ApplyTint(p, 0.5f, 0.5f, 0.5f); },
         [](int, int v) { return v; }},
        {"huge tint saturates", [](uint8_t *p) { stdPalEffects_ApplyTint(p, 1e30f, 0, 0); },
         [](int c, int v) { return c == 0 ? (v ? 255 : 0) : 0; }},
        {"infinite tint saturates", [inf](uint8_t *p) { stdPalEffects_ApplyTint(p, 0, 0, inf); },
         [](int c, int v) { return c == 2 ? (v ? 255 : 0) : 0; }},
        {"add 255 whitens", [](uint8_t *p) { stdPalEffects_ApplyAdd(p, 255, 255, 255); }, [](int, int) { return 255; }},
        {"add -255 blacks out", [](uint8_t *p) { stdPalEffects_ApplyAdd(p, -255, -255, -255); },
         [](int, int) { return 0; }},
        {"adds at the integer limits", [](uint8_t *p) { stdPalEffects_ApplyAdd(p, INT_MAX, INT_MIN, 0); },
         [](int c, int v) { return c == 0 ? 255 : c == 1 ? 0 : v; }},
        {"filter on every channel keeps all", [](uint8_t *p) { stdPalEffects_ApplyFilter(p, 1, -1, 2); },
         [](int, int v) { return v; }},
        {"filter with no flag quarters all", [](uint8_t *p) { stdPalEffects_ApplyFilter(p, 0, 0, 0); },
         [](int, int v) { return v >> 2; }},
    };
    for (const ExtremeCase &tc : cases) {
        SCOPED_TRACE(tc.name);
        Palette p = basePalette();
        tc.apply(p.data());
        EXPECT_EQ(firstDifference(p, mapped(tc.expect)), "");
    }
}

// Adds summed beyond the 32-bit range saturate instead of wrapping.
TEST_F(PalEffects, AddsSaturateWhenSummed) {
    newRequest(addReq(INT_MAX, INT_MIN, INT_MIN));
    newRequest(addReq(INT_MAX, INT_MIN, 1));
    update();
    EXPECT_EQ(stdPalEffects_curState.effect.add[0], INT_MAX);
    EXPECT_EQ(stdPalEffects_curState.effect.add[1], INT_MIN);
    EXPECT_EQ(stdPalEffects_curState.effect.add[2], INT_MIN + 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(firstDifference(shown[0], mapped([](int c, int) { return c == 0 ? 255 : 0; })), "");
}

}  // namespace
