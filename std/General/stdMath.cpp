// Fast single-precision math: angles, table-driven sine, cosine and tangent,
// polynomial arc functions, floor division and distance estimates.
//
// Rounding: the math layer was written to load the x87 control words saved at
// start-up (std.h) around its conversions: rounding toward minus infinity for
// floor, toward plus infinity for ceiling, and truncation. Here floorf, ceilf
// and a cast to an integer (which truncates) give the same results, so the
// floating-point unit's mode is never switched.
#include "std/General/stdMath.h"

#include <climits>
#include <cmath>

namespace {

// ---- the tables, made at compile time ------------------------------------------

constexpr double kPi = 3.14159265358979323846;
// The tangent table was made in single precision with pi taken as 3.1415925;
// its entries keep that (entry 4000 is 27.150114 and entry 4095 is
// 2607.0725, where the exact tangents are 27.150171 and 2607.5945).
constexpr double kTanTablePi = 3.1415925;

// Taylor series on [0, pi/2], far more precise than the float entries need.
constexpr double seriesSin(double x) {
    double term = x, sum = x;
    for (int n = 1; n < 16; n++) {
        term *= -x * x / double((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}
constexpr double seriesCos(double x) {
    double term = 1.0, sum = 1.0;
    for (int n = 1; n < 16; n++) {
        term *= -x * x / double((2 * n - 1) * (2 * n));
        sum += term;
    }
    return sum;
}

struct Table {
    float v[STDMATH_TABLE_SIZE];
};

constexpr Table makeSinTable() {
    Table t{};
    for (int i = 0; i < STDMATH_TABLE_SIZE; i++) {
        const double s = seriesSin(i * kPi / (2.0 * STDMATH_TABLE_SIZE));
        // Six decimals, halves rounded up (every value is at least 0).
        const long long micro = (long long)(s * 1e6 + 0.5);
        t.v[i] = float(double(micro) / 1e6);
    }
    return t;
}

constexpr Table makeTanTable() {
    Table t{};
    for (int i = 0; i < STDMATH_TABLE_SIZE; i++) {
        const double x = i * kTanTablePi / (2.0 * STDMATH_TABLE_SIZE);
        // Sine and cosine each taken to single precision, then divided.
        t.v[i] = float(seriesSin(x)) / float(seriesCos(x));
    }
    return t;
}

constexpr Table kSin = makeSinTable();
constexpr Table kTan = makeTanTable();

// ---- helpers ------------------------------------------------------------------

constexpr float kDegreesPerRadian = 57.295784f;
// Table positions per degree: 16384 per turn.
constexpr float kPositionsPerDegree = 45.511112f;
constexpr int kPositionsPerTurn = 4 * STDMATH_TABLE_SIZE;

// The position of a normalized angle split into its whole part (0..16384; the
// caller wraps 16384 to 0) and its fraction.
struct Position {
    int i;
    float f;
};
Position split(float p) {
    // p is in [0, 16384]: the cast truncates, as the truncating rounding
    // mode did.
    return Position{int(p), p - std::floor(p)};
}

float sinAt(int t) {
    t &= kPositionsPerTurn - 1;
    const int k = t % STDMATH_TABLE_SIZE;
    switch (t / STDMATH_TABLE_SIZE) {
    case 0: return aSinTable[k];
    case 1: return aSinTable[STDMATH_TABLE_SIZE - 1 - k];
    case 2: return -aSinTable[k];
    default: return -aSinTable[STDMATH_TABLE_SIZE - 1 - k];
    }
}

float cosAt(int t) {
    t &= kPositionsPerTurn - 1;
    const int k = t % STDMATH_TABLE_SIZE;
    switch (t / STDMATH_TABLE_SIZE) {
    case 0: return aSinTable[STDMATH_TABLE_SIZE - 1 - k];
    case 1: return -aSinTable[k];
    case 2: return -aSinTable[STDMATH_TABLE_SIZE - 1 - k];
    default: return aSinTable[k];
    }
}

float tanAt(int t) {
    t &= kPositionsPerTurn - 1;
    const int k = t % STDMATH_TABLE_SIZE;
    const int q = t / STDMATH_TABLE_SIZE;
    return (q == 0 || q == 2) ? aTanTable[k] : -aTanTable[STDMATH_TABLE_SIZE - 1 - k];
}

float interpolate(float v0, float v1, float f) { return v0 + (v1 - v0) * f; }

// The arc sine around a polynomial P on [0, 1]: above sin 45 degrees it works
// from the cosine side, where P is accurate.
template <typename P>
float arcSin(float x, P poly) {
    if (std::isnan(x)) return x;
    // Beyond [-1, 1] the square root below would be NaN: take the nearest end.
    float a = std::fabs(x);
    if (a > 1.0f) a = 1.0f;
    float r;
    if (a > 0.70710677f)
        r = 90.0f - poly(std::sqrt(1.0f - a * a)) * kDegreesPerRadian;
    else
        r = poly(a) * kDegreesPerRadian;
    return x < 0.0f ? -r : r;
}

// The arc tangent around a polynomial Q on [0, 1].
template <typename Q>
float arcTan(float x, float y, Q poly) {
    if (x == 0.0f && y == 0.0f) return 0.0f;
    const float ax = std::fabs(x), ay = std::fabs(y);
    // Equal magnitudes are 45 degrees; this also keeps two infinities from
    // giving NaN.
    const float r = ax == ay ? 1.0f : (ay > ax ? ax / ay : ay / ax);
    const float t = poly(r) * kDegreesPerRadian;
    float m = ay <= ax ? t : 90.0f - t;
    if (x < 0.0f) m = 180.0f - m;
    return y >= 0.0f ? -m : m;
}

// Absolute values ranked: hi >= mid >= lo, with strict comparisons as the
// estimates were tuned with.
struct Ranked {
    float hi, mid, lo;
};
Ranked rank(float x, float y, float z) {
    const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    float hi, lo;
    if (ay < ax) {
        hi = ax;
        lo = ay;
    } else {
        hi = ay;
        lo = ax;
    }
    if (hi < az) return Ranked{az, hi, lo};
    if (lo < az) return Ranked{hi, az, lo};
    return Ranked{hi, lo, az};
}

}  // namespace

// The tables as plain arrays, constant-initialized from the ones made above.
#define STDMATH_E1(t, i) t.v[i]
#define STDMATH_E4(t, i) STDMATH_E1(t, i), STDMATH_E1(t, i + 1), STDMATH_E1(t, i + 2), STDMATH_E1(t, i + 3)
#define STDMATH_E16(t, i) STDMATH_E4(t, i), STDMATH_E4(t, i + 4), STDMATH_E4(t, i + 8), STDMATH_E4(t, i + 12)
#define STDMATH_E64(t, i) STDMATH_E16(t, i), STDMATH_E16(t, i + 16), STDMATH_E16(t, i + 32), STDMATH_E16(t, i + 48)
#define STDMATH_E256(t, i) STDMATH_E64(t, i), STDMATH_E64(t, i + 64), STDMATH_E64(t, i + 128), STDMATH_E64(t, i + 192)
#define STDMATH_E1024(t, i) \
    STDMATH_E256(t, i), STDMATH_E256(t, i + 256), STDMATH_E256(t, i + 512), STDMATH_E256(t, i + 768)
#define STDMATH_E4096(t) \
    STDMATH_E1024(t, 0), STDMATH_E1024(t, 1024), STDMATH_E1024(t, 2048), STDMATH_E1024(t, 3072)

const float aSinTable[STDMATH_TABLE_SIZE] = {STDMATH_E4096(kSin)};
const float aTanTable[STDMATH_TABLE_SIZE] = {STDMATH_E4096(kTan)};

#undef STDMATH_E4096
#undef STDMATH_E1024
#undef STDMATH_E256
#undef STDMATH_E64
#undef STDMATH_E16
#undef STDMATH_E4
#undef STDMATH_E1

// ---- angles ------------------------------------------------------------------

float stdMath_NormalizeAngle(float angle) {
    if (!std::isfinite(angle)) return NAN;
    float n;
    if (angle >= 0.0f) {
        n = angle < 360.0f ? angle : angle - std::floor(angle / 360.0f) * 360.0f;
    } else {
        const float b = -angle;
        n = b < 360.0f ? 360.0f - b : 360.0f - (b - std::floor(b / 360.0f) * 360.0f);
    }
    // For large angles the rounded quotient can be one off, leaving n below
    // 0 or at 360 or more; the exact remainder puts it back in range.
    if (n < 0.0f || n > 360.0f) {
        n = std::fmod(angle, 360.0f);
        if (n < 0.0f) n += 360.0f;
    }
    if (n >= 360.0f) n = 0.0f;
    return n;
}

float stdMath_NormalizeAngleAcute(float angle) {
    const float n = stdMath_NormalizeAngle(angle);
    return n > 180.0f ? n - 360.0f : n;
}

float stdMath_NormalizeDeltaAngle(float a, float b) {
    float d = stdMath_NormalizeAngle(b) - stdMath_NormalizeAngle(a);
    if (d > 180.0f)
        d -= 360.0f;
    else if (d < -180.0f)
        d += 360.0f;
    return d;
}

// ---- trigonometry --------------------------------------------------------------

void stdMath_SinCos(float angle, float *pSin, float *pCos) {
    const float n = stdMath_NormalizeAngle(angle);
    float s = NAN, c = NAN;
    // A NaN would make a meaningless table position; it stays NaN instead.
    if (!std::isnan(n)) {
        const Position p = split(n * kPositionsPerDegree);
        s = interpolate(sinAt(p.i), sinAt(p.i + 1), p.f);
        c = interpolate(cosAt(p.i), cosAt(p.i + 1), p.f);
    }
    if (pSin) *pSin = s;
    if (pCos) *pCos = c;
}

float stdMath_Tan(float angle) {
    const float n = stdMath_NormalizeAngle(angle);
    if (std::isnan(n)) return n;
    const Position p = split(n / 360.0f * float(kPositionsPerTurn));
    return interpolate(tanAt(p.i), tanAt(p.i + 1), p.f);
}

float stdMath_ArcSin1(float x) {
    return arcSin(x, [](float u) { return u + 0.212749f * u * u * u; });
}

float stdMath_ArcSin2(float x) {
    return arcSin(x, [](float u) {
        const float u2 = u * u;
        return u + u * u2 / 6.0f + 0.105502f * u * u2 * u2;
    });
}

float stdMath_ArcSin3(float x) {
    return arcSin(x, [](float u) {
        const float u2 = u * u, u3 = u * u2, u5 = u3 * u2;
        return u + u3 / 6.0f + 0.075f * u5 + 0.066797f * u5 * u2;
    });
}

float stdMath_ArcTan1(float x, float y) {
    return arcTan(x, y, [](float r) { return r - 0.22629f * r * r * r; });
}

float stdMath_ArcTan2(float x, float y) {
    return arcTan(x, y, [](float r) {
        const float r2 = r * r, r3 = r * r2;
        return r - r3 / 3.0f + 0.12366f * r3 * r2;
    });
}

float stdMath_ArcTan3(float x, float y) {
    return arcTan(x, y, [](float r) {
        const float r2 = r * r, r3 = r * r2, r5 = r3 * r2;
        return r - r3 / 3.0f + r5 / 5.0f - 0.08392f * r5 * r2;
    });
}

float stdMath_ArcTan4(float x, float y) {
    return arcTan(x, y, [](float r) {
        const float r2 = r * r, r3 = r * r2, r5 = r3 * r2, r7 = r5 * r2;
        return r - r3 / 3.0f + r5 / 5.0f - r7 / 7.0f + 0.063235f * r7 * r2;
    });
}

// ---- integers ----------------------------------------------------------------

void stdMath_FloorDivMod(int32_t a, int32_t b, int32_t *pQuotient, int32_t *pRemainder) {
    int32_t q = 0, r = a;
    // A divisor of 0 or less has no answer here; 0 and a keep a = q b + r
    // true for 0 and never divide by it.
    if (b > 0) {
        q = a / b;
        if (a < 0) {
            // -a in 64 bits: the lowest 32-bit value has no 32-bit negation.
            r = int32_t(-int64_t(a) % b);
            if (r != 0) {
                r = b - r;
                q--;
            }
        } else {
            r = a % b;
        }
    }
    if (pQuotient) *pQuotient = q;
    if (pRemainder) *pRemainder = r;
}

// ---- distance estimates ------------------------------------------------------

namespace {
struct MaxMin {
    float hi, lo;
};
MaxMin maxMin(float x, float y) {
    const float ax = std::fabs(x), ay = std::fabs(y);
    return ay < ax ? MaxMin{ax, ay} : MaxMin{ay, ax};
}
}  // namespace

float stdMath_Dist2D1(float x, float y) {
    const MaxMin m = maxMin(x, y);
    return m.hi + m.lo * 0.5f;
}

float stdMath_Dist2D2(float x, float y) {
    const MaxMin m = maxMin(x, y);
    return m.hi + m.lo * 0.25f;
}

float stdMath_Dist2D3(float x, float y) {
    const MaxMin m = maxMin(x, y);
    return m.hi + m.lo * 0.375f;
}

float stdMath_Dist2D4(float x, float y) {
    const MaxMin m = maxMin(x, y);
    const float e = m.hi * 0.875f + m.lo * 0.5f;
    return e > m.hi ? e : m.hi;
}

float stdMath_Dist3D1(float x, float y, float z) {
    const Ranked r = rank(x, y, z);
    return r.hi + r.mid * 0.5f + r.lo * 0.5f;
}

float stdMath_Dist3D2(float x, float y, float z) {
    const Ranked r = rank(x, y, z);
    return r.hi + r.mid * 0.3125f + r.lo * 0.5f;
}

float stdMath_Dist3D3(float x, float y, float z) {
    const Ranked r = rank(x, y, z);
    return r.hi + r.mid * 0.34375f + r.lo * 0.5f;
}

// ---- other -------------------------------------------------------------------

float stdMath_FlexPower(float x, int n) {
    float r = x;
    for (int i = 1; i < n; i++) r *= x;
    return r;
}

float stdMath_FloatFloor(float x) { return std::floor(x); }

int32_t stdMath_FloatToInt(float x) {
    const float f = std::floor(x);
    // Converting a float outside the 32-bit range is undefined in C++; the
    // ends of the range stand in, and NaN is the x87's "integer indefinite".
    if (std::isnan(f)) return INT32_MIN;
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f < -2147483648.0f) return INT32_MIN;
    return int32_t(f);
}

float stdMath_Sqrt(float x) { return float(std::sqrt(double(x))); }
