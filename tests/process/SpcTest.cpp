// The charts' maths against a worked example computed independently.
//
// The example: twelve reference points (a*, b*, L*) drawn once from a normal distribution and
// rounded to two decimals, a new point (20.5, 9.6, 50.9), and three MEWMA points with lambda 0.2.
// Every expected figure below was computed with NumPy 1.24 and SciPy 1.10 (numpy.mean, numpy.cov,
// numpy.linalg.inv, scipy.stats.f.isf, scipy.stats.beta.isf, scipy.stats.chi2.isf) by the
// formulas of the NIST/SEMATECH e-Handbook, 6.5.4.3 (T²: Phase I and Phase II limits) and Lowry
// et al. 1992 (MEWMA with the exact covariance of Z), not by the code under test.
#include "process/Spc.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

constexpr std::array<process::Vec3, 12> kReference = {{
    {20.05, 10.43, 49.71},
    {20.28, 10.22, 49.85},
    {19.86, 9.96, 50.23},
    {19.73, 10.24, 50.21},
    {20.02, 10.88, 48.89},
    {20.19, 10.27, 50.95},
    {19.84, 9.64, 50.66},
    {19.83, 10.04, 49.67},
    {20.15, 9.92, 49.85},
    {20.26, 10.12, 49.79},
    {19.95, 10.09, 49.93},
    {19.8, 9.83, 50.02},
}};

process::MeanCov ReferenceStatistics() {
    process::MeanCov mc;
    for (const auto& x : kReference)
        mc.Add(x);
    return mc;
}

process::Vec3 Minus(const process::Vec3& a, const process::Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

TEST(Spc, MeanAndCovarianceOfTheWorkedExample) {
    const process::MeanCov mc = ReferenceStatistics();
    EXPECT_EQ(mc.Count(), 12u);
    EXPECT_NEAR(mc.Mean()[0], 19.996666666666666, 1e-12);
    EXPECT_NEAR(mc.Mean()[1], 10.136666666666668, 1e-12);
    EXPECT_NEAR(mc.Mean()[2], 49.98, 1e-12);
    const process::Sym3 s = mc.Covariance();
    EXPECT_NEAR(s.xx, 0.03607878787878806, 1e-12);
    EXPECT_NEAR(s.xy, 0.017978787878787917, 1e-12);
    EXPECT_NEAR(s.xz, -0.010454545454545222, 1e-12);
    EXPECT_NEAR(s.yy, 0.10042424242424247, 1e-12);
    EXPECT_NEAR(s.yz, -0.0979727272727271, 1e-12);
    EXPECT_NEAR(s.zz, 0.2681636363636361, 1e-12);
}

TEST(Spc, TSquaredOfTheWorkedExample) {
    const process::MeanCov mc = ReferenceStatistics();
    process::InverseForm inv;
    ASSERT_TRUE(inv.Set(mc.Covariance()));
    EXPECT_NEAR(inv.Of(Minus({20.5, 9.6, 50.9}, mc.Mean())), 14.21936968016417, 1e-9);
    // Each reference point against the reference (the Phase I chart).
    const double expected[12] = {0.8583257507849086, 2.3280705818552003,  0.7053568468411442,
                                 3.4807585739342577, 6.54900441159125,    7.663547979829873,
                                 2.8540129513526917, 1.5813912587255403,  2.44741982493149,
                                 2.567627184685,     0.11087479999349424, 1.8536098354751442};
    for (std::size_t i = 0; i < kReference.size(); ++i)
        EXPECT_NEAR(inv.Of(Minus(kReference[i], mc.Mean())), expected[i], 1e-9) << "point " << i;
}

TEST(Spc, LimitsOfTheWorkedExample) {
    // m = 12, p = 3, alpha = 0.01.
    EXPECT_NEAR(process::TSquaredPhase2Limit(12, 0.01), 27.773448966094033, 1e-8);
    EXPECT_NEAR(process::TSquaredPhase1Limit(12, 0.01), 7.461985723704953, 1e-8);
    EXPECT_NEAR(process::TSquaredKnownLimit(0.01), 11.344866730144368, 1e-8);
    // The default rules' limits: alpha 1e-6, m = 60, 200, 3600 (SciPy as above).
    EXPECT_NEAR(process::TSquaredPhase2Limit(60, 1e-6), 42.285782276773816, 1e-6);
    EXPECT_NEAR(process::TSquaredPhase2Limit(200, 1e-6), 33.594042396388076, 1e-6);
    EXPECT_NEAR(process::TSquaredPhase2Limit(3600, 1e-6), 30.817316491435584, 1e-6);
    EXPECT_NEAR(process::TSquaredPhase1Limit(200, 1e-6), 28.610373129003392, 1e-6);
    EXPECT_NEAR(process::TSquaredKnownLimit(1e-6), 30.664849706213598, 1e-6);
    // No limit without enough points or with an impossible probability: no alarm, never a throw.
    EXPECT_TRUE(std::isinf(process::TSquaredPhase2Limit(3, 0.01)));
    EXPECT_TRUE(std::isinf(process::TSquaredPhase2Limit(100, 0.0)));
    EXPECT_TRUE(std::isinf(process::TSquaredPhase1Limit(4, 0.01)));
}

TEST(Spc, MewmaRecursionOfTheWorkedExample) {
    const process::MeanCov mc = ReferenceStatistics();
    process::InverseForm inv;
    ASSERT_TRUE(inv.Set(mc.Covariance()));
    process::Mewma mewma(0.2);
    struct Step {
        process::Vec3 x, z;
        double statistic;
    };
    const Step steps[] = {
        {{20.3, 10.1, 50.2},
         {0.06066666666666692, -0.0073333333333337695, 0.0440000000000012},
         3.0165652103035008},
        {{20.4, 10.3, 50.6},
         {0.12920000000000004, 0.026799999999999432, 0.15920000000000187},
         9.527775339986139},
        {{20.6, 10.2, 50.9},
         {0.2240266666666671, 0.0341066666666657, 0.31136000000000186},
         24.086467809939084},
    };
    for (const Step& s : steps) {
        const double statistic = mewma.Add(Minus(s.x, mc.Mean()), inv);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(mewma.Z()[std::size_t(k)], s.z[std::size_t(k)], 1e-12);
        EXPECT_NEAR(statistic, s.statistic, 1e-8);
    }
    EXPECT_EQ(mewma.Count(), 3u);
    // With lambda 1 the MEWMA is T² itself.
    process::Mewma one(1.0);
    const process::Vec3 d = Minus({20.5, 9.6, 50.9}, mc.Mean());
    EXPECT_NEAR(one.Add(d, inv), inv.Of(d), 1e-9);
}

TEST(Spc, CovarianceThatCannotBeUsedIsMadeUsable) {
    // A coordinate that never moved: its variance is raised to the floor, nothing else changes.
    bool changed = false;
    const process::Sym3 flat{0.04, 0.01, 0.0, 0.09, 0.0, 0.0};
    const process::Vec3 floor = {process::VarianceFloor(2), process::VarianceFloor(2),
                                 process::VarianceFloor(2)};
    EXPECT_DOUBLE_EQ(floor[0], 0.0001 / 12.0);
    const process::Sym3 raised = process::UsableCovariance(flat, floor, &changed);
    EXPECT_TRUE(changed);
    EXPECT_DOUBLE_EQ(raised.zz, floor[2]);
    EXPECT_DOUBLE_EQ(raised.xx, 0.04);
    process::InverseForm inv;
    EXPECT_FALSE(inv.Set(flat));
    EXPECT_TRUE(inv.Set(raised));
    // Two coordinates in perfect step: singular, made positive definite.
    const process::Sym3 lockstep{1.0, 1.0, 0.0, 1.0, 0.0, 1.0};
    EXPECT_FALSE(inv.Set(lockstep));
    EXPECT_TRUE(inv.Set(process::UsableCovariance(lockstep, floor, &changed)));
    EXPECT_TRUE(changed);
    // A good one is left as it is.
    const process::Sym3 good = ReferenceStatistics().Covariance();
    const process::Sym3 same = process::UsableCovariance(good, floor, &changed);
    EXPECT_FALSE(changed);
    EXPECT_DOUBLE_EQ(same.yz, good.yz);
}

TEST(Spc, ChromaAndHueAreChartedAsRectangularCoordinates) {
    // 359 and 1 degrees lie 2 degrees apart, not 358.
    const double a[3] = {10.0, 359.0, 50.0}, b[3] = {10.0, 1.0, 50.0};
    process::Vec3 pa, pb;
    process::ChartCoordinates(a, true, &pa);
    process::ChartCoordinates(b, true, &pb);
    EXPECT_NEAR(std::hypot(pa[0] - pb[0], pa[1] - pb[1]), 2 * 10 * std::sin(3.14159265358979 / 180), 1e-9);
    EXPECT_DOUBLE_EQ(pa[2], 50.0);
    process::Vec3 plain;
    process::ChartCoordinates(a, false, &plain);
    EXPECT_DOUBLE_EQ(plain[1], 359.0);
}

TEST(Spc, MewmaLimitFollowsTheReferenceLength) {
    // Fewer reference points, a wider limit; a long reference comes near the known covariance's.
    EXPECT_GT(process::MewmaLimit(60), process::MewmaLimit(200));
    EXPECT_GT(process::MewmaLimit(200), process::MewmaLimit(3600));
    EXPECT_GT(process::MewmaLimit(3600), process::MewmaLimit(1000000));
    EXPECT_GE(process::MewmaLimit(10), process::MewmaLimit(60));
    // Continuous between the simulated points.
    EXPECT_NEAR(process::MewmaLimit(199), process::MewmaLimit(201), 0.05);
}

} // namespace
