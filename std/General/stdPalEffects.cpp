// Palette effects: requests, their combination, and the incremental update
// that sets the effected palette through the registered function.
#include "std/General/stdPalEffects.h"

#include <cstring>

#include "std/General/std.h"
#include "std/System/stdPlatform.h"

tPalEffectRequest stdPalEffects_aEffectRequests[STDPALEFFECTS_MAX_REQUESTS];
int stdPalEffects_numEffectRequests;
tPalEffectsState stdPalEffects_curState;

namespace {

constexpr int kPalBytes = 768;

// The function the effected palette goes to; none until one is registered.
tPalEffectsSetPaletteFunc setPalette;
// The palette the effects are applied to; the base palette is never touched.
uint8_t aWorkPal[kPalBytes];

void failAssert(const char *expression, int line) {
    tHostServices *hs = stdplatform_Services();
    if (hs->assertFail) hs->assertFail(expression, __FILE__, line);
}

// The slot of an active request, or null after the assertion that fits.
tPalEffectRequest *activeRequest(int handle, int line) {
    if (handle == -1) {
        failAssert("handle!=-1", line);
        return nullptr;
    }
    // Any other handle outside the table would index memory that is not a
    // request at all.
    if (handle < 0 || handle >= STDPALEFFECTS_MAX_REQUESTS) {
        failAssert("handle>=0 && handle<32", line);
        return nullptr;
    }
    tPalEffectRequest *request = &stdPalEffects_aEffectRequests[handle];
    if (!request->bActive) {
        failAssert("stdPalEffects_aEffectRequests[handle].bActive", line);
        return nullptr;
    }
    return request;
}

// A component after an effect: values outside 0..255 end at the nearest
// limit, never wrapped.
inline uint8_t clampComponent(int value) { return uint8_t(value < 0 ? 0 : value > 255 ? 255 : value); }

// trunc(c * factor + 0.5) as the effects round it: the product in single
// precision, + 0.5 in double, truncated toward zero. Results beyond +-1024
// (any factor, infinite ones included) stop there, and a NaN (0 times an
// infinite factor) gives -1024: either way the clamped component is the
// same, and no value too large for an integer is ever converted.
inline int roundedProduct(int c, float factor) {
    const double x = double(float(c) * factor) + 0.5;
    if (!(x > -1024.0)) return -1024;
    if (x > 1024.0) return 1024;
    return int(x);
}

// Sum of two adds, held within the 32-bit range.
inline int32_t saturatedSum(int32_t a, int32_t b) {
    const int64_t sum = int64_t(a) + int64_t(b);
    if (sum > INT32_MAX) return INT32_MAX;
    if (sum < INT32_MIN) return INT32_MIN;
    return int32_t(sum);
}

bool filterActive(const tPalEffect &e) { return e.filter[0] || e.filter[1] || e.filter[2]; }
bool tintActive(const tPalEffect &e) { return e.tint[0] != 0.0f || e.tint[1] != 0.0f || e.tint[2] != 0.0f; }
bool addActive(const tPalEffect &e) { return e.add[0] || e.add[1] || e.add[2]; }
bool fadeActive(const tPalEffect &e) { return e.fade < 1.0f; }

}  // namespace

// ---- life cycle ----------------------------------------------------------------

void stdPalEffects_Open(tPalEffectsSetPaletteFunc setPaletteFunc) {
    setPalette = setPaletteFunc;
    stdPalEffects_FlushAllEffects();
    stdPalEffects_ResetEffectsState(&stdPalEffects_curState);
    tPalEffectsState &state = stdPalEffects_curState;
    state.bEnableFilter = state.bEnableTint = state.bEnableAdd = state.bEnableFade = 1;
}

void stdPalEffects_Close(void) {}

void stdPalEffects_SetPaletteFunc(tPalEffectsSetPaletteFunc setPaletteFunc) { setPalette = setPaletteFunc; }

// ---- requests ------------------------------------------------------------------

int stdPalEffects_NewRequest(int owner) {
    if (stdPalEffects_numEffectRequests >= STDPALEFFECTS_MAX_REQUESTS) {
        stdPrintf(stdplatform_Services()->warningPrint, __FILE__, __LINE__,
                  "Too many active palette effects.\n");
        return -1;
    }
    int index = 0;
    while (index < STDPALEFFECTS_MAX_REQUESTS && stdPalEffects_aEffectRequests[index].bActive) index++;
    if (index >= STDPALEFFECTS_MAX_REQUESTS) {
        // The count disagrees with the table; refuse rather than run past it.
        failAssert("index<32", __LINE__);
        return -1;
    }
    tPalEffectRequest *request = &stdPalEffects_aEffectRequests[index];
    stdPalEffects_ResetEffect(&request->effect);
    request->bActive = 1;
    request->owner = owner;
    stdPalEffects_numEffectRequests++;
    return index;
}

void stdPalEffects_FreeRequest(int handle) {
    if (handle < 0 || handle >= STDPALEFFECTS_MAX_REQUESTS) return;
    tPalEffectRequest *request = &stdPalEffects_aEffectRequests[handle];
    if (!request->bActive) return;
    request->bActive = 0;
    stdPalEffects_numEffectRequests--;
}

void stdPalEffects_FlushAllEffects(void) {
    for (tPalEffectRequest &request : stdPalEffects_aEffectRequests) request.bActive = 0;
    stdPalEffects_numEffectRequests = 0;
}

tPalEffect *stdPalEffects_GetEffectPointer(int handle) {
    tPalEffectRequest *request = activeRequest(handle, __LINE__);
    if (request) return &request->effect;
    // A free slot still has its record: handing it out harms nothing, as
    // free slots are never gathered and are reset when taken again.
    if (handle >= 0 && handle < STDPALEFFECTS_MAX_REQUESTS) return &stdPalEffects_aEffectRequests[handle].effect;
    return nullptr;
}

void stdPalEffects_SetFilter(int handle, int r, int g, int b) {
    tPalEffectRequest *request = activeRequest(handle, __LINE__);
    if (!request) return;
    request->effect.filter[0] = r;
    request->effect.filter[1] = g;
    request->effect.filter[2] = b;
}

void stdPalEffects_SetTint(int handle, float r, float g, float b) {
    tPalEffectRequest *request = activeRequest(handle, __LINE__);
    if (!request) return;
    request->effect.tint[0] = r;
    request->effect.tint[1] = g;
    request->effect.tint[2] = b;
}

void stdPalEffects_SetAdd(int handle, int r, int g, int b) {
    tPalEffectRequest *request = activeRequest(handle, __LINE__);
    if (!request) return;
    request->effect.add[0] = r;
    request->effect.add[1] = g;
    request->effect.add[2] = b;
}

void stdPalEffects_SetFade(int handle, float fade) {
    tPalEffectRequest *request = activeRequest(handle, __LINE__);
    if (!request) return;
    request->effect.fade = fade;
}

// ---- the update ----------------------------------------------------------------

void stdPalEffects_SetEffects(int bFilter, int bTint, int bAdd, int bFade) {
    tPalEffectsState &state = stdPalEffects_curState;
    // A kind switched on or off changes the palette to show even though no
    // request changed: every kind is looked at again by the next update.
    if (!state.bEnableFilter != !bFilter || !state.bEnableTint != !bTint || !state.bEnableAdd != !bAdd ||
        !state.bEnableFade != !bFade) {
        state.bFilterChanged = 1;
        state.bTintChanged = 1;
        state.bAddChanged = 1;
        state.bFadeChanged = 1;
    }
    state.bEnableFilter = bFilter;
    state.bEnableTint = bTint;
    state.bEnableAdd = bAdd;
    state.bEnableFade = bFade;
}

void stdPalEffects_RefreshPalette(void) {
    tPalEffectsState &state = stdPalEffects_curState;
    state.bModified = 1;
    state.bFilterChanged = 1;
    state.bTintChanged = 1;
    state.bAddChanged = 1;
    state.bFadeChanged = 1;
}

void stdPalEffects_GatherEffects(void) {
    tPalEffect total;
    stdPalEffects_ResetEffect(&total);

    int seen = 0;
    for (int i = 0; i < STDPALEFFECTS_MAX_REQUESTS && seen < stdPalEffects_numEffectRequests; i++) {
        const tPalEffectRequest &request = stdPalEffects_aEffectRequests[i];
        if (!request.bActive) continue;
        seen++;
        const tPalEffect &e = request.effect;
        for (int c = 0; c < 3; c++) {
            if (e.filter[c]) total.filter[c] = 1;
            total.tint[c] += e.tint[c];
            total.add[c] = saturatedSum(total.add[c], e.add[c]);
        }
        if (e.fade < total.fade) total.fade = e.fade;
    }

    tPalEffectsState &state = stdPalEffects_curState;
    for (int c = 0; c < 3; c++) {
        if (total.filter[c] != state.effect.filter[c]) state.bFilterChanged = 1;
        if (total.tint[c] != state.effect.tint[c]) state.bTintChanged = 1;
        if (total.add[c] != state.effect.add[c]) state.bAddChanged = 1;
    }
    if (total.fade != state.effect.fade) state.bFadeChanged = 1;
    state.effect = total;
}

void stdPalEffects_UpdatePalette(const uint8_t *pBasePal) {
    if (!setPalette) {
        // Nothing to show the palette with: the gathered change stays
        // pending until a function is registered.
        failAssert("setPalette!=((void *)0)", __LINE__);
        return;
    }
    if (!pBasePal) {
        failAssert("pBasePal", __LINE__);
        return;
    }
    stdPalEffects_GatherEffects();

    // Only the enabled kinds count: a disabled kind keeps its change until it
    // is enabled again, and must not make every update set the palette.
    tPalEffectsState &state = stdPalEffects_curState;
    if (!(state.bEnableFilter && state.bFilterChanged) && !(state.bEnableTint && state.bTintChanged) &&
        !(state.bEnableAdd && state.bAddChanged) && !(state.bEnableFade && state.bFadeChanged))
        return;

    const tPalEffect &e = state.effect;
    bool bCopied = false;   // aWorkPal holds this update's copy of the base
    bool bApplied = false;  // some kind was applied to aWorkPal
    bool bRestore = false;  // the base palette has to be shown again

    // One kind: applied when enabled and active, else a restore is noted
    // while the shown palette is an effected one.
    auto step = [&](int32_t bEnabled, int32_t &bChanged, bool bActive, auto apply) {
        if (!bEnabled) return;
        if (bActive) {
            if (!bCopied) {
                memcpy(aWorkPal, pBasePal, kPalBytes);
                bCopied = true;
            }
            apply();
            state.bModified = 1;
            bApplied = true;
        } else if (state.bModified) {
            bRestore = true;
        }
        bChanged = 0;
    };
    step(state.bEnableFilter, state.bFilterChanged, filterActive(e),
         [&] { stdPalEffects_ApplyFilter(aWorkPal, e.filter[0], e.filter[1], e.filter[2]); });
    step(state.bEnableTint, state.bTintChanged, tintActive(e),
         [&] { stdPalEffects_ApplyTint(aWorkPal, e.tint[0], e.tint[1], e.tint[2]); });
    step(state.bEnableAdd, state.bAddChanged, addActive(e),
         [&] { stdPalEffects_ApplyAdd(aWorkPal, e.add[0], e.add[1], e.add[2]); });
    step(state.bEnableFade, state.bFadeChanged, fadeActive(e), [&] { stdPalEffects_ApplyFade(aWorkPal, e.fade); });

    if (bApplied)
        setPalette(aWorkPal);
    else if (bRestore)
        setPalette(pBasePal);

    if (!filterActive(e) && !tintActive(e) && !addActive(e) && e.fade == 1.0f) state.bModified = 0;
}

// ---- steps of the update ---------------------------------------------------------

void stdPalEffects_ResetEffectsState(tPalEffectsState *pState) {
    if (!pState) {
        failAssert("pState", __LINE__);
        return;
    }
    memset(pState, 0, sizeof *pState);
    stdPalEffects_ResetEffect(&pState->effect);
}

void stdPalEffects_ResetEffect(tPalEffect *pEffect) {
    if (!pEffect) {
        failAssert("pEffect", __LINE__);
        return;
    }
    for (int c = 0; c < 3; c++) {
        pEffect->filter[c] = 0;
        pEffect->tint[c] = 0.0f;
        pEffect->add[c] = 0;
    }
    pEffect->fade = 1.0f;
}

void stdPalEffects_ApplyFilter(uint8_t *pPalette, int r, int g, int b) {
    const int shift[3] = {r ? 0 : 2, g ? 0 : 2, b ? 0 : 2};
    for (int i = 0; i < kPalBytes; i += 3)
        for (int c = 0; c < 3; c++) pPalette[i + c] = uint8_t(pPalette[i + c] >> shift[c]);
}

void stdPalEffects_ApplyTint(uint8_t *pPalette, float r, float g, float b) {
    const float factor[3] = {r - (b / 2 + g / 2), g - (b / 2 + r / 2), b - (g / 2 + r / 2)};
    for (int i = 0; i < kPalBytes; i += 3)
        for (int c = 0; c < 3; c++) {
            const int v = pPalette[i + c];
            pPalette[i + c] = clampComponent(v + roundedProduct(v, factor[c]));
        }
}

void stdPalEffects_ApplyAdd(uint8_t *pPalette, int r, int g, int b) {
    // Beyond +-256 every component ends at a limit anyway.
    auto limit = [](int a) { return a < -256 ? -256 : a > 256 ? 256 : a; };
    const int add[3] = {limit(r), limit(g), limit(b)};
    for (int i = 0; i < kPalBytes; i += 3)
        for (int c = 0; c < 3; c++) pPalette[i + c] = clampComponent(pPalette[i + c] + add[c]);
}

void stdPalEffects_ApplyFade(uint8_t *pPalette, float fade) {
    // One factor for all three channels: the 256 results once, then a look-up
    // per component.
    uint8_t table[256];
    for (int v = 0; v < 256; v++) table[v] = clampComponent(roundedProduct(v, fade));
    for (int i = 0; i < kPalBytes; i++) pPalette[i] = table[pPalette[i]];
}
