// Palette effects: colouring the whole screen of a palettized display
// without touching a pixel.
//
// Up to 32 independent requesters each hold an effect request: a filter that
// quarters the channels it does not keep, a tint toward red, green or blue,
// an additive shift per channel and a fade. Once per frame the application
// hands the unaltered base palette to stdPalEffects_UpdatePalette, which
// combines every active request into one effect, applies it to a working
// copy and passes the result to the palette-setting function registered with
// stdPalEffects_Open (typically stdDisplay_SetPalette). While the combined
// effect stays the same nothing is recomputed and nothing is set.
//
// The module knows nothing of the display itself: the registered function is
// its only way out, and there is no default one.
//
// A palette is 256 entries of red, green, blue bytes (768 bytes). Every call
// comes from the display's thread.
#pragma once
#include <cstdint>

// Requests held at once.
enum { STDPALEFFECTS_MAX_REQUESTS = 32 };

// One effect. Ten 32-bit fields; index 0, 1, 2 of each triple is red, green,
// blue.
struct tPalEffect {
    int32_t filter[3];  // nonzero keeps the channel; with any flag set, the others are divided by 4 (neutral 0)
    float tint[3];      // signed strength of a tint toward each colour (neutral 0.0)
    int32_t add[3];     // added to each channel (neutral 0)
    float fade;         // brightness factor, below 1.0 darkens (neutral 1.0)
};
static_assert(sizeof(tPalEffect) == 40);

// One requester's slot.
struct tPalEffectRequest {
    int32_t bActive;
    int32_t owner;  // the requester's tag, kept with the request
    tPalEffect effect;
};
static_assert(sizeof(tPalEffectRequest) == 48);

// What the update knows of the palette it last set.
struct tPalEffectsState {
    int32_t bModified;  // the shown palette differs from the base palette
    int32_t bEnableFilter;
    int32_t bEnableTint;
    int32_t bEnableAdd;
    int32_t bEnableFade;
    tPalEffect effect;  // the combination last gathered
    int32_t bFilterChanged;
    int32_t bTintChanged;
    int32_t bAddChanged;
    int32_t bFadeChanged;
};

// The function the effected palette goes to, called with 768 bytes.
typedef int (*tPalEffectsSetPaletteFunc)(const uint8_t *pPalette);

// The requests, by handle (the index; -1 means none), and how many are active.
extern tPalEffectRequest stdPalEffects_aEffectRequests[STDPALEFFECTS_MAX_REQUESTS];
extern int stdPalEffects_numEffectRequests;
// The update's state.
extern tPalEffectsState stdPalEffects_curState;

// ---- life cycle ----------------------------------------------------------------

// Registers the palette function (may be null until SetPaletteFunc), frees
// every request, resets the state and enables all four kinds of effect.
void stdPalEffects_Open(tPalEffectsSetPaletteFunc setPaletteFunc);
// Nothing to release.
void stdPalEffects_Close(void);
// Replaces the registered palette function.
void stdPalEffects_SetPaletteFunc(tPalEffectsSetPaletteFunc setPaletteFunc);

// ---- requests ------------------------------------------------------------------

// A reset request for the requester `owner`: the lowest free slot's handle,
// or -1 after "Too many active palette effects.\n" (warningPrint) when all
// 32 are active.
int stdPalEffects_NewRequest(int owner);
// An active request becomes free; a free one, or a handle outside 0..31
// (-1 among them), is left alone.
void stdPalEffects_FreeRequest(int handle);
// Frees every request.
void stdPalEffects_FlushAllEffects(void);

// The setters and stdPalEffects_GetEffectPointer want the handle of an
// active request: -1 is reported as the assertion "handle!=-1", another
// handle outside 0..31 as "handle>=0 && handle<32", a free slot as
// "stdPalEffects_aEffectRequests[handle].bActive". A setter then changes
// nothing.

// The request's effect, for direct changes; null for a handle outside 0..31.
tPalEffect *stdPalEffects_GetEffectPointer(int handle);
// Filter flags: nonzero keeps the channel.
void stdPalEffects_SetFilter(int handle, int r, int g, int b);
void stdPalEffects_SetTint(int handle, float r, float g, float b);
void stdPalEffects_SetAdd(int handle, int r, int g, int b);
// Fades are meant to lie in 0.0..1.0: one above 1.0 counts as 1.0 (the
// combination keeps the smallest fade, starting from 1.0); one below 0.0
// gives black.
void stdPalEffects_SetFade(int handle, float fade);

// ---- the update ----------------------------------------------------------------

// Which kinds the update applies (nonzero: applied). Switching a kind on or
// off makes the next update set the palette again without it or with it. A
// change of a disabled kind waits until the kind is enabled again.
void stdPalEffects_SetEffects(int bFilter, int bTint, int bAdd, int bFade);
// Makes the next update set the palette even when nothing changed: the
// effected palette when some effect is active, else the base palette.
void stdPalEffects_RefreshPalette(void);
// Gathers the requests and, when the combination changed, sets the base
// palette with the enabled effects applied (or the plain base palette when
// no effect is active any more). `pBasePal` is never modified. Without a
// registered palette function this is reported as the assertion
// "setPalette!=((void *)0)" and nothing else happens; the change stays
// pending for a later update. So is a null base palette ("pBasePal").
void stdPalEffects_UpdatePalette(const uint8_t *pBasePal);

// ---- steps of the update ---------------------------------------------------------

// Combines the active requests into the state's effect and raises the change
// flags of the kinds that differ from the last combination. Filter flags
// combine to 1 when any request's is set, tints and adds are summed (adds
// saturate at the 32-bit limits), the fade is the smallest one.
void stdPalEffects_GatherEffects(void);
// Zeroes the state and resets its effect. Asserts "pState".
void stdPalEffects_ResetEffectsState(tPalEffectsState *pState);
// Sets every field to its neutral value. Asserts "pEffect".
void stdPalEffects_ResetEffect(tPalEffect *pEffect);

// Each works in place over the 256 entries of `pPalette`.
// Every component whose flag is 0 is shifted right by 2.
void stdPalEffects_ApplyFilter(uint8_t *pPalette, int r, int g, int b);
// With factors f_r = r - (b/2 + g/2), f_g = g - (b/2 + r/2), f_b = b - (g/2 + r/2)
// (single precision), each component c becomes c + trunc(c * f + 0.5),
// clamped to 0..255.
void stdPalEffects_ApplyTint(uint8_t *pPalette, float r, float g, float b);
// Each component c becomes c + that channel's add, clamped to 0..255.
void stdPalEffects_ApplyAdd(uint8_t *pPalette, int r, int g, int b);
// Each component c becomes trunc(c * fade + 0.5), clamped to 0..255.
void stdPalEffects_ApplyFade(uint8_t *pPalette, float fade);
