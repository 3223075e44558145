// Fast single-precision math for games: angles in degrees, table-driven sine,
// cosine and tangent with linear interpolation, polynomial arc sine and arc
// tangent of selectable accuracy, integer floor division and cheap distance
// estimates.
//
// The x87 rounding modes the math layer was written around (the control words
// saved at start-up in std.h) are not loaded: floor, ceiling and truncation
// are done with standard C++ (floorf, ceilf, a cast), which gives the same
// results without touching the floating-point unit.
#pragma once
#include <cstdint>

// Entries in each table: one quadrant, 90 degrees in 4096 steps.
constexpr int STDMATH_TABLE_SIZE = 4096;

// Entry i is sin(i x 90 / 4096 degrees) rounded to six decimals; entry 4095
// is 1.0.
extern const float aSinTable[STDMATH_TABLE_SIZE];
// Entry i is tan(i x 90 / 4096 degrees) as a float (entry 4095 is 2607.0725).
extern const float aTanTable[STDMATH_TABLE_SIZE];

// ---- angles ------------------------------------------------------------------

// The angle in [0, 360). A result of exactly 360 is 0. Infinities and NaN
// give NaN.
float stdMath_NormalizeAngle(float angle);
// The angle in (-180, 180].
float stdMath_NormalizeAngleAcute(float angle);
// The turn from a to b in [-180, 180] (350 to 10 is 20, 10 to 350 is -20).
float stdMath_NormalizeDeltaAngle(float a, float b);

// ---- trigonometry --------------------------------------------------------------

// Sine and cosine read from aSinTable at 16384 positions per turn, linearly
// interpolated. 90 gives 1.0 and -0.0. An infinite or NaN angle gives NaN for
// both. Either output may be null.
void stdMath_SinCos(float angle, float *pSin, float *pCos);
// Tangent read from aTanTable in the same way (at 90 and 270 it is minus the
// table's end, about -2607, not infinite). Infinities and NaN give NaN.
float stdMath_Tan(float angle);

// Arc sine in degrees, from a polynomial of degree 3, 5 or 7 (the larger the
// number, the more accurate). x outside [-1, 1] counts as -1 or 1; NaN gives
// NaN.
float stdMath_ArcSin1(float x);
float stdMath_ArcSin2(float x);
float stdMath_ArcSin3(float x);

// Arc tangent of the point (x, y) in degrees, from a polynomial of degree 3,
// 5, 7 or 9: -atan2(y, x), so (0, 1) is -90 and (0, -1) is 90, with -180 for
// y = 0 and x < 0 and 0 for the origin. Equal magnitudes give 45 degrees
// turns even when both are infinite; NaN gives NaN.
float stdMath_ArcTan1(float x, float y);
float stdMath_ArcTan2(float x, float y);
float stdMath_ArcTan3(float x, float y);
float stdMath_ArcTan4(float x, float y);

// ---- integers ----------------------------------------------------------------

// Division rounding toward minus infinity: a = quotient x b + remainder with
// 0 <= remainder < b (-7 by 2 is -4 and 1). b must be above 0: a b of 0 or
// less gives quotient 0 and remainder a. Either output may be null.
void stdMath_FloorDivMod(int32_t a, int32_t b, int32_t *pQuotient, int32_t *pRemainder);

// ---- distance estimates ------------------------------------------------------

// From the absolute values of the components, max and min (and mid in 3D):
// max + min/2
float stdMath_Dist2D1(float x, float y);
// max + min/4
float stdMath_Dist2D2(float x, float y);
// max + 0.375 min
float stdMath_Dist2D3(float x, float y);
// the larger of max and 0.875 max + min/2
float stdMath_Dist2D4(float x, float y);
// max + mid/2 + min/2
float stdMath_Dist3D1(float x, float y, float z);
// max + 0.3125 mid + min/2
float stdMath_Dist3D2(float x, float y, float z);
// max + 0.34375 mid + min/2
float stdMath_Dist3D3(float x, float y, float z);

// ---- other -------------------------------------------------------------------

// x to the power n by repeated multiplication; x itself for n <= 1.
float stdMath_FlexPower(float x, int n);
// floor(x).
float stdMath_FloatFloor(float x);
// floor(x) as a 32-bit integer. Beyond the 32-bit range the result is the
// nearest end of it; NaN gives INT32_MIN (as the x87 unit gives).
int32_t stdMath_FloatToInt(float x);
// The square root computed in double precision, as a float.
float stdMath_Sqrt(float x);
