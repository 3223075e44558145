// The std math layer: the sine and tangent tables, angle normalisation, the
// table-driven sine, cosine and tangent, the arc functions at each accuracy
// against the C library, floor division, the distance estimates and the
// small conversions, with the faults they guard against (NaN and extreme
// angles, divisors of 0 or less, arguments outside [-1, 1], conversions out
// of the 32-bit range).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "std/General/stdMath.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Works in double so that a float angle is widened exactly before conversion, and the library
// reference carries far less rounding error than the float results compared with it.
double radians(double degrees) { return degrees * kPi / 180.0; }

// ---- tables ------------------------------------------------------------------

TEST(StdMathTables, ListedValues) {
    struct Case {
        const float *table;
        int index;
        double value;
        // A tolerance of 0 demands equality, used only for 0 and 1, which a float holds exactly.
        // The other values differ slightly once stored as float.
        double tolerance;  // half a unit in the last listed decimal
    };
    const Case cases[] = {
        {aSinTable, 0, 0.0, 0.0},          {aSinTable, 1, 0.000383, 5e-7},
        {aSinTable, 2, 0.000767, 5e-7},    {aSinTable, 3, 0.00115, 5e-7},
        {aSinTable, 4093, 0.999999, 5e-7}, {aSinTable, 4094, 1.0, 0.0},
        {aSinTable, 4095, 1.0, 0.0},       {aTanTable, 0, 0.0, 0.0},
        {aTanTable, 1, 0.000383, 5e-7},    {aTanTable, 2, 0.000767, 5e-7},
        {aTanTable, 2000, 0.963846, 5e-7}, {aTanTable, 4000, 27.150114, 5e-7},
        {aTanTable, 4095, 2607.0725, 5e-5},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(c.table[c.index], c.value, c.tolerance)
            << (c.table == aSinTable ? "aSinTable[" : "aTanTable[") << c.index << "]";
}

// Entry i belongs to the angle i * pi / 8192 radians, one step of 16384 per turn. The assertions
// are fatal, so a damaged table reports its first bad index instead of thousands.
TEST(StdMathTables, EveryEntry) {
    for (int i = 0; i < STDMATH_TABLE_SIZE; i++) {
        // Sine: six decimals exactly.
        const double s = std::round(std::sin(i * kPi / 8192.0) * 1e6) / 1e6;
        // Rounding makes the end of the table flat: entry 4093 is three steps short of 90 degrees,
        // about 0.99999934, and is stored as 0.999999, while 4094 is about 0.9999997 and becomes
        // 1.
        ASSERT_EQ(aSinTable[i], float(s)) << i;
        // Tangent: single-precision sine over single-precision cosine, with
        // the table's pi of 3.1415925.
        const double x = i * 3.1415925 / 8192.0;
        // The shortened pi matters near the pole, where the cosine is tiny: entry 4095 is about
        // 2607.07 with it and would be about 2607.59 with full pi.
        const float t = float(std::sin(x)) / float(std::cos(x));
        // The tolerance is relative because entries run from 0.000383 to over 2607. At i = 0 it is
        // 0, so the first entry must be exactly 0.
        ASSERT_NEAR(aTanTable[i], t, std::fabs(t) * 2e-7) << i;
        if (i > 0) {
            // Sine may repeat a value, since six decimals cannot separate neighbours near 1, but
            // tangent must rise at every step.
            ASSERT_GE(aSinTable[i], aSinTable[i - 1]) << i;
            ASSERT_GT(aTanTable[i], aTanTable[i - 1]) << i;
        }
    }
}

// ---- angles ------------------------------------------------------------------

TEST(StdMathAngles, Normalize) {
    // The acute form is the normalised angle with 360 taken off when it is above 180, so 180.5
    // gives -179.5 while 180 stays. Hence -180 also comes out as +180.
    struct Case {
        float in, normalized, acute;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f},        {359.5f, 359.5f, -0.5f},  {360.0f, 0.0f, 0.0f},
        {720.0f, 0.0f, 0.0f},      {725.0f, 5.0f, 5.0f},     {-360.0f, 0.0f, 0.0f},
        {-90.0f, 270.0f, -90.0f},  {-720.0f, 0.0f, 0.0f},    {-370.0f, 350.0f, -10.0f},
        {180.0f, 180.0f, 180.0f},  {-180.0f, 180.0f, 180.0f}, {180.5f, 180.5f, -179.5f},
        {-0.0f, 0.0f, 0.0f},       {1e-10f, 1e-10f, 1e-10f},
        // 360 - 1e-10 rounds to 360 and so becomes 0.
        {-1e-10f, 0.0f, 0.0f},
    };
    for (const Case &c : cases) {
        EXPECT_FLOAT_EQ(stdMath_NormalizeAngle(c.in), c.normalized) << c.in;
        EXPECT_FLOAT_EQ(stdMath_NormalizeAngleAcute(c.in), c.acute) << c.in;
    }
}

// Only the range is checked in the loop, because floats this large are too coarse for a meaningful
// exact angle: near 1e9 neighbouring values are 64 degrees apart. A NaN result would fail the
// bounds too, since comparisons with NaN are false.
TEST(StdMathAngles, ExtremeAnglesStayInRange) {
    // Large angles where the rounded quotient would be one off; every result
    // must still be in [0, 360). Non-finite angles give NaN.
    const float cases[] = {1e9f, -1e9f, 3.4e38f, -3.4e38f, 16777217.0f, -16777216.0f, 123456789.0f, -359.99997f, 359.99997f};
    for (float a : cases) {
        const float n = stdMath_NormalizeAngle(a);
        EXPECT_GE(n, 0.0f) << a;
        EXPECT_LT(n, 360.0f) << a;
        const float acute = stdMath_NormalizeAngleAcute(a);
        // The open and closed ends are swapped compared with the normalised range: -180 is
        // excluded and 180 is allowed.
        EXPECT_GT(acute, -180.0f) << a;
        EXPECT_LE(acute, 180.0f) << a;
    }
    EXPECT_FLOAT_EQ(stdMath_NormalizeAngle(36000.5f), 0.5f);
    // The quotient must round down, not towards zero: -36000.5 / 360 is just below -100, so 101
    // turns are added and 36360 - 36000.5 = 359.5.
    EXPECT_FLOAT_EQ(stdMath_NormalizeAngle(-36000.5f), 359.5f);
    for (float a : {kNaN, kInf, -kInf}) EXPECT_TRUE(std::isnan(stdMath_NormalizeAngle(a))) << a;
}

// The delta is the turn from a to b, taken between the normalised angles and wrapped only when it
// passes 180 either way. A half turn therefore keeps its sign: 0 to 180 is 180, but -90 to 90 is
// 90 - 270 = -180, unlike the acute form, which never gives -180.
TEST(StdMathAngles, DeltaAngle) {
    struct Case {
        float a, b, delta;
    };
    const Case cases[] = {
        {350.0f, 10.0f, 20.0f}, {10.0f, 350.0f, -20.0f}, {0.0f, 180.0f, 180.0f},
        {180.0f, 0.0f, -180.0f}, {-90.0f, 90.0f, -180.0f}, {45.0f, 45.0f, 0.0f},
        {720.0f, -30.0f, -30.0f}, {0.0f, 181.0f, -179.0f}, {181.0f, 0.0f, 179.0f},
    };
    for (const Case &c : cases) EXPECT_FLOAT_EQ(stdMath_NormalizeDeltaAngle(c.a, c.b), c.delta) << c.a << " to " << c.b;
}

// ---- sine, cosine, tangent -------------------------------------------------------

TEST(StdMathTrig, SinCosExactPoints) {
    float s, c;
    stdMath_SinCos(90.0f, &s, &c);
    EXPECT_EQ(s, 1.0f);
    EXPECT_EQ(c, 0.0f);
    // The equality check above cannot see this, because -0.0f == 0.0f, so the sign bit is tested
    // separately.
    EXPECT_TRUE(std::signbit(c)) << "cosine of 90 is a negative zero";
    stdMath_SinCos(0.0f, &s, &c);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(c, 1.0f);
    stdMath_SinCos(180.0f, &s, &c);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(c, -1.0f);
    stdMath_SinCos(270.0f, &s, &c);
    EXPECT_EQ(s, -1.0f);
    // -90 normalises to 270, so the sine must match the case above exactly.
    stdMath_SinCos(-90.0f, &s, &c);
    EXPECT_EQ(s, -1.0f);
}

TEST(StdMathTrig, SinCosAgainstLibrary) {
    // The table has 16384 steps per turn and cosine reads one step off, so
    // both are within half a thousandth of the true values everywhere.
    for (int i = -3600; i <= 7200; i++) {
        // Covers three turns, from about -360 to 720 degrees, so negative angles and angles past a
        // full turn are normalised as well. The offset keeps the samples off the exact quadrant
        // points.
        const float a = i * 0.1f + 0.037f;
        float s, c;
        stdMath_SinCos(a, &s, &c);
        ASSERT_NEAR(s, std::sin(radians(a)), 5e-4) << a;
        ASSERT_NEAR(c, std::cos(radians(a)), 5e-4) << a;
    }
    // Just below a full turn the position rounds to 16384, which is 0.
    float s, c;
    // This is the largest float below 360, so normalising does not wrap it. Its position is
    // 359.99997 * 16384 / 360, about 16383.9986, which rounds one past the last step.
    stdMath_SinCos(359.99997f, &s, &c);
    EXPECT_NEAR(s, 0.0, 5e-4);
    EXPECT_NEAR(c, 1.0, 5e-4);
}

TEST(StdMathTrig, TanAgainstLibrary) {
    for (int i = 0; i < 3600; i++) {
        const float a = i * 0.1f + 0.05f;
        // Folds both poles onto 90, so that one test skips the neighbourhood of 90 and of 270:
        // 272.05 becomes 92.05 and is skipped.
        const double r = std::fmod(a, 180.0);
        if (std::fabs(r - 90.0) < 5.0) continue;  // steep: checked relatively below
        // Within a thousandth, plus one table step in the quadrants that
        // read the table backwards (4095 - k, one step below the mirror).
        const double t = std::tan(radians(a));
        // The slope of the tangent is 1 + t * t, and a table step is 2 * pi / 16384, about
        // 0.000383 radians, rounded up to 4e-4. At 80 degrees t is about 5.67, which allows about
        // 0.0057 + 0.0133 = 0.019.
        ASSERT_NEAR(stdMath_Tan(a), t, 1e-3 * std::max(1.0, std::fabs(t)) + (1.0 + t * t) * 4e-4) << a;
    }
    EXPECT_NEAR(stdMath_Tan(85.0f), std::tan(radians(85.0)), 0.01);
    EXPECT_NEAR(stdMath_Tan(-45.0f), -1.0, 1e-3);
    // At 90 and 270 the table's end stands in for infinity.
    EXPECT_FLOAT_EQ(stdMath_Tan(90.0f), -aTanTable[4095]);
    // Both poles take the sign the tangent has just above them, which is negative, so callers get
    // a large finite value and never the positive end.
    EXPECT_FLOAT_EQ(stdMath_Tan(270.0f), -aTanTable[4095]);
    EXPECT_FLOAT_EQ(stdMath_Tan(0.0f), 0.0f);
}

TEST(StdMathTrig, NonFiniteAnglesGiveNaN) {
    for (float a : {kNaN, kInf, -kInf}) {
        // Starting from 0 makes an output that was never written fail the NaN checks.
        float s = 0, c = 0;
        stdMath_SinCos(a, &s, &c);
        EXPECT_TRUE(std::isnan(s)) << a;
        EXPECT_TRUE(std::isnan(c)) << a;
        EXPECT_TRUE(std::isnan(stdMath_Tan(a))) << a;
    }
    // Huge finite angles read the table in range.
    for (float a : {3.4e38f, -3.4e38f, 1e20f}) {
        float s, c;
        stdMath_SinCos(a, &s, &c);
        EXPECT_LE(std::fabs(s), 1.0f) << a;
        EXPECT_LE(std::fabs(c), 1.0f) << a;
        EXPECT_TRUE(std::isfinite(stdMath_Tan(a))) << a;
    }
    float s = 0.5f;
    // A caller that wants only the sine may pass null for the cosine.
    stdMath_SinCos(30.0f, &s, nullptr);
    EXPECT_NEAR(s, 0.5, 5e-4);
}

// ---- arc functions -------------------------------------------------------------

TEST(StdMathArc, ArcSinWithinEachLevel) {
    struct Level {
        float (*fn)(float);
        double maxError;  // degrees
    };
    // The order matters: the loop requires each worst error to be strictly below that of the entry
    // before it, so a new level must be inserted by accuracy.
    const Level levels[] = {{stdMath_ArcSin1, 0.2}, {stdMath_ArcSin2, 0.05}, {stdMath_ArcSin3, 0.015}};
    double previous = 1e9;
    for (const Level &l : levels) {
        double worst = 0;
        for (int i = -20000; i <= 20000; i++) {
            // Samples 40001 points with both ends included, where the slope of the arc sine is
            // steepest. The reference uses the rounded float x, so the rounding of the input is
            // not counted as error.
            const float x = i / 20000.0f;
            const double e = std::fabs(l.fn(x) - std::asin(double(x)) * 180.0 / kPi);
            worst = std::max(worst, e);
        }
        EXPECT_LE(worst, l.maxError);
        EXPECT_LT(worst, previous) << "each level is more accurate than the one before";
        previous = worst;
        EXPECT_EQ(l.fn(0.0f), 0.0f);
        EXPECT_FLOAT_EQ(l.fn(1.0f), 90.0f);
        EXPECT_FLOAT_EQ(l.fn(-1.0f), -90.0f);
        // Outside [-1, 1]: the nearest end, never NaN from the square root.
        EXPECT_FLOAT_EQ(l.fn(1.5f), 90.0f);
        EXPECT_FLOAT_EQ(l.fn(-7.0f), -90.0f);
        EXPECT_FLOAT_EQ(l.fn(kInf), 90.0f);
        // NaN is passed through, not clamped to an end as infinity is.
        EXPECT_TRUE(std::isnan(l.fn(kNaN)));
    }
}

TEST(StdMathArc, ArcTanWithinEachLevel) {
    struct Level {
        // Takes x before y, the reverse of std::atan2.
        float (*fn)(float, float);
        double maxError;  // degrees
    };
    const Level levels[] = {
        {stdMath_ArcTan1, 0.7}, {stdMath_ArcTan2, 0.3}, {stdMath_ArcTan3, 0.16}, {stdMath_ArcTan4, 0.1}};
    double previous = 1e9;
    for (const Level &l : levels) {
        double worst = 0;
        for (int i = 0; i < 36000; i++) {
            const double a = radians(i * 0.01 + 0.003);
            // The angle depends only on the ratio of y to x, so the same bounds must hold for very
            // short and long vectors.
            for (double radius : {0.001, 1.0, 250.0}) {
                const float x = float(radius * std::cos(a)), y = float(radius * std::sin(a));
                // The functions return the negative of atan2, so the error is the sum, not the
                // difference: for (0, 1) it is -90 + 90 = 0.
                double e = std::fabs(l.fn(x, y) + std::atan2(double(y), double(x)) * 180.0 / kPi);
                // Near the negative x axis the two results may lie on different sides of the 180
                // degree seam: 180 against an atan2 of 179.99 sums to 359.99, which is really an
                // error of 0.01.
                if (e > 180.0) e = std::fabs(e - 360.0);
                worst = std::max(worst, e);
            }
        }
        EXPECT_LE(worst, l.maxError);
        EXPECT_LT(worst, previous) << "each level is more accurate than the one before";
        previous = worst;

        // The axes exactly; the diagonals (two infinities included) within
        // the level's accuracy.
        struct Point {
            float x, y, degrees;
            bool exact;
        };
        // Pins the choices the error loop cannot tell apart or does not reach: the negative x axis
        // gives -180 and not 180, and the origin gives 0.
        const Point points[] = {
            {1, 0, 0, true},        {0, 1, -90, true},        {-1, 0, -180, true},   {0, -1, 90, true},
            {0, 0, 0, true},        {-kInf, 0, -180, true},   {0, kInf, -90, true},  {5, 5, -45, false},
            {-5, 5, -135, false},   {-5, -5, 135, false},     {5, -5, 45, false},    {kInf, kInf, -45, false},
        };
        for (const Point &p : points)
            EXPECT_NEAR(l.fn(p.x, p.y), p.degrees, p.exact ? 1e-4 : l.maxError) << "(" << p.x << ", " << p.y << ")";
        EXPECT_TRUE(std::isnan(l.fn(kNaN, 1.0f)));
    }
}

// ---- floor division ------------------------------------------------------------

TEST(StdMathInt, FloorDivMod) {
    // For a positive divisor the quotient rounds towards minus infinity and the remainder lies in
    // [0, b): -7 / 2 gives -4 and 1, where the C++ operators give -3 and -1. Refusing divisors of
    // 0 or less also avoids INT32_MIN / -1, whose quotient does not fit in 32 bits.
    struct Case {
        int32_t a, b, quotient, remainder;
    };
    const Case cases[] = {
        {-7, 2, -4, 1},   {7, 2, 3, 1},     {-8, 2, -4, 0},  {8, 2, 4, 0},    {0, 5, 0, 0},
        {-1, 5, -1, 4},   {-5, 5, -1, 0},   {-6, 5, -2, 4},  {4, 5, 0, 4},    {-1, 1, -1, 0},
        {INT32_MIN, 1, INT32_MIN, 0},       {INT32_MIN, 3, -715827883, 1},
        {INT32_MIN, INT32_MAX, -2, INT32_MAX - 1}, {INT32_MAX, INT32_MAX, 1, 0},
        // A divisor of 0 or less: quotient 0, remainder a, no division.
        {7, 0, 0, 7},     {-7, 0, 0, -7},   {7, -2, 0, 7},   {INT32_MIN, -1, 0, INT32_MIN},
    };
    for (const Case &c : cases) {
        // No case expects 99, so an output left unwritten is caught.
        int32_t q = 99, r = 99;
        stdMath_FloorDivMod(c.a, c.b, &q, &r);
        EXPECT_EQ(q, c.quotient) << c.a << " / " << c.b;
        EXPECT_EQ(r, c.remainder) << c.a << " / " << c.b;
        if (c.b > 0) {
            // Needs 64 bits, since the product may leave the 32-bit range even when the sum fits:
            // -715827883 * 3 is -2147483649, and adding 1 gives INT32_MIN.
            EXPECT_EQ(int64_t(q) * c.b + r, c.a);
        }
    }
    int32_t q = 0;
    // The remainder pointer may be null when only the quotient is wanted.
    stdMath_FloorDivMod(-7, 2, &q, nullptr);
    EXPECT_EQ(q, -4);
}

// ---- distance estimates ------------------------------------------------------

TEST(StdMathDist, Estimates2D) {
    // With hi and lo the larger and smaller magnitudes, the expected values fit hi + lo/2, hi +
    // lo/4, hi + 3/8 lo, and the larger of hi and 7/8 hi + lo/2. For (3, 4) these are 5.5, 4.75,
    // 5.125 and 3.5 + 1.5 = 5.
    struct Case {
        float x, y, d1, d2, d3, d4;
    };
    const Case cases[] = {
        {3, 4, 5.5f, 4.75f, 5.125f, 5.0f},   {-4, 3, 5.5f, 4.75f, 5.125f, 5.0f},
        {0, 0, 0, 0, 0, 0},                   {10, 0, 10, 10, 10, 10},
        {0, -10, 10, 10, 10, 10},             {8, 8, 12, 10, 11, 11},
        {-1, 0.1f, 1.05f, 1.025f, 1.0375f, 1.0f},
    };
    for (const Case &c : cases) {
        EXPECT_FLOAT_EQ(stdMath_Dist2D1(c.x, c.y), c.d1) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(stdMath_Dist2D2(c.x, c.y), c.d2) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(stdMath_Dist2D3(c.x, c.y), c.d3) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(stdMath_Dist2D4(c.x, c.y), c.d4) << c.x << "," << c.y;
    }
}

TEST(StdMathDist, Estimates3D) {
    // With the magnitudes sorted as hi, mid and lo, the expected values fit hi + lo/2 plus mid
    // times 1/2, 5/16 or 11/32. For (1, 2, 4) that is 4.5 plus 1, 0.625 or 0.6875. Sign and
    // argument order must not change the result.
    struct Case {
        float x, y, z, d1, d2, d3;
    };
    const Case cases[] = {
        // Each component in turn the largest, the middle and the smallest.
        {0, 0, 5, 5, 5, 5},            {3, 4, 0, 5.5f, 4.9375f, 5.03125f},
        {4, 0, 3, 5.5f, 4.9375f, 5.03125f}, {0, 3, -4, 5.5f, 4.9375f, 5.03125f},
        {1, 2, 4, 5.5f, 5.125f, 5.1875f},   {4, 1, 2, 5.5f, 5.125f, 5.1875f},
        {2, 4, 1, 5.5f, 5.125f, 5.1875f},   {-2, -2, -2, 4, 3.625f, 3.6875f},
        {2, 2, 5, 7, 6.625f, 6.6875f},      {0, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_FLOAT_EQ(stdMath_Dist3D1(c.x, c.y, c.z), c.d1) << c.x << "," << c.y << "," << c.z;
        EXPECT_FLOAT_EQ(stdMath_Dist3D2(c.x, c.y, c.z), c.d2) << c.x << "," << c.y << "," << c.z;
        EXPECT_FLOAT_EQ(stdMath_Dist3D3(c.x, c.y, c.z), c.d3) << c.x << "," << c.y << "," << c.z;
    }
}

// ---- other -------------------------------------------------------------------

TEST(StdMathOther, PowerFloorSqrt) {
    EXPECT_FLOAT_EQ(stdMath_FlexPower(2.0f, 10), 1024.0f);
    EXPECT_FLOAT_EQ(stdMath_FlexPower(-3.0f, 3), -27.0f);
    EXPECT_FLOAT_EQ(stdMath_FlexPower(5.0f, 1), 5.0f);
    // Exponents below 1 return the base unchanged, so power 0 gives 5 and not 1, and a negative
    // exponent gives no reciprocal. Callers must not expect the usual power rules there.
    EXPECT_FLOAT_EQ(stdMath_FlexPower(5.0f, 0), 5.0f);
    EXPECT_FLOAT_EQ(stdMath_FlexPower(5.0f, -4), 5.0f);

    // The integer conversion rounds down like the floor, unlike a cast, which drops the fraction:
    // -2.5 gives -3 and -0.0001 gives -1. The last case, 2147483520, is the largest float below
    // 2^31.
    struct Case {
        float x, floor;
        int32_t asInt;
    };
    const Case cases[] = {
        {2.5f, 2, 2},       {-2.5f, -3, -3},  {-0.0001f, -1, -1}, {7, 7, 7},
        {-7, -7, -7},       {0.9999f, 0, 0},  {-2147483648.0f, -2147483648.0f, INT32_MIN},
        {2147483520.0f, 2147483520.0f, 2147483520},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(stdMath_FloatFloor(c.x), c.floor) << c.x;
        EXPECT_EQ(stdMath_FloatToInt(c.x), c.asInt) << c.x;
    }
    // Beyond the 32-bit range: the nearest end; NaN is INT32_MIN.
    EXPECT_EQ(stdMath_FloatToInt(3e9f), INT32_MAX);
    // A plain cast of an infinity, a NaN or an out-of-range float to int32_t is undefined in C++,
    // so these results rely on the function handling such inputs itself.
    EXPECT_EQ(stdMath_FloatToInt(kInf), INT32_MAX);
    EXPECT_EQ(stdMath_FloatToInt(-3e9f), INT32_MIN);
    EXPECT_EQ(stdMath_FloatToInt(kNaN), INT32_MIN);

    EXPECT_EQ(stdMath_Sqrt(16.0f), 4.0f);
    // Exact equality is intended: the result must be the double-precision root rounded once to
    // float.
    EXPECT_EQ(stdMath_Sqrt(2.0f), float(std::sqrt(2.0)));
    EXPECT_EQ(stdMath_Sqrt(0.0f), 0.0f);
}

}  // namespace
