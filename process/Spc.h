// Statistical process control on the three colour coordinates: running mean and covariance,
// Hotelling's T² of one point against a reference, the multivariate EWMA (MEWMA) and the limits
// of both charts. Plain computation over fixed storage: evaluating a point allocates nothing.
//
// The charts and their limits:
// - T² for individual observations (here: the mean of a subgroup of readings) against a reference
//   of m points with mean x̄ and covariance S: T² = (x - x̄)' S⁻¹ (x - x̄). A point of the reference
//   itself is judged against the Phase I limit (m-1)²/m · Beta(1-α; p/2, (m-p-1)/2), a later point
//   against the Phase II limit p(m+1)(m-1)/(m² - mp) · F(1-α; p, m-p) (NIST/SEMATECH e-Handbook of
//   Statistical Methods, 6.5.4.3); with a known covariance the limit is the chi-square quantile.
// - MEWMA (Lowry, Woodall, Champ and Rigdon 1992): Z_i = λ (x_i - x̄) + (1-λ) Z_{i-1}, Z_0 = 0,
//   statistic Z_i' Σ_Zi⁻¹ Z_i with the exact covariance Σ_Zi = λ/(2-λ) (1 - (1-λ)^{2i}) S, against
//   a limit h. No formula gives h; MewmaLimit gives the value found by simulation for the default λ
//   (bench/ProcessWatchBench.cpp), which depends on how many points the reference has.
#pragma once

#include <array>
#include <cstdint>

namespace process {

// The number of coordinates of a point: the three colour values.
inline constexpr int kDims = 3;
using Vec3 = std::array<double, kDims>;

// A symmetric 3 x 3 matrix (a covariance): its upper triangle.
struct Sym3 {
    double xx = 0, xy = 0, xz = 0, yy = 0, yz = 0, zz = 0;
    double At(int r, int c) const;
};

// Running mean and covariance of points (Welford's update for vectors): no sum of squares, so a
// large offset costs no precision.
class MeanCov {
  public:
    void Add(const Vec3& x) noexcept;
    void Reset() noexcept { *this = MeanCov(); }
    std::uint64_t Count() const { return n_; }
    const Vec3& Mean() const { return mean_; }
    // The sample covariance (n - 1); zero below two points.
    Sym3 Covariance() const;

  private:
    std::uint64_t n_ = 0;
    Vec3 mean_{};
    Sym3 m2_{};
};

// d' S⁻¹ d for a positive definite S, through its Cholesky factor: S = L L', and d' S⁻¹ d is the
// squared length of L⁻¹ d. Set keeps L⁻¹ (lower triangular), so a point costs six multiplications
// and adds and three squares.
class InverseForm {
  public:
    // False (and the form unusable) when S is not positive definite.
    bool Set(const Sym3& s) noexcept;
    double Of(const Vec3& d) const noexcept {
        const double u = i00_ * d[0];
        const double v = i10_ * d[0] + i11_ * d[1];
        const double w = i20_ * d[0] + i21_ * d[1] + i22_ * d[2];
        return u * u + v * v + w * w;
    }
    bool Usable() const { return usable_; }

  private:
    double i00_ = 0, i10_ = 0, i11_ = 0, i20_ = 0, i21_ = 0, i22_ = 0;
    bool usable_ = false;
};

// A covariance that a chart can use: every variance at least its `floor` (a coordinate that did not
// move at all in the reference would make any later change infinitely unlikely), and positive
// definite (coordinates that moved in perfect step would make the matrix singular: the floor is
// then added to every variance). `changed` says whether anything had to be done.
Sym3 UsableCovariance(const Sym3& s, const Vec3& floor, bool* changed);

// The smallest variance a coordinate shown with `decimals` decimals is taken to have: that of a
// value rounded to its last digit, (10^-decimals)² / 12.
double VarianceFloor(int decimals);

// The limits of T² for p = 3 coordinates and a reference of m points (m > 3), for a false alarm
// probability alpha per point (0 < alpha < 1), from Boost.Math's F, beta and chi-square quantiles.
double TSquaredPhase2Limit(std::uint64_t m, double alpha);
double TSquaredPhase1Limit(std::uint64_t m, double alpha);
double TSquaredKnownLimit(double alpha);

// The MEWMA, one point after another.
class Mewma {
  public:
    explicit Mewma(double lambda = 0.1) : lambda_(lambda) {}
    void Reset(double lambda) noexcept;
    // Takes the next point's deviation from the reference mean and returns the statistic
    // Z' Σ_Z⁻¹ Z with the exact covariance of Z after this many points.
    double Add(const Vec3& deviation, const InverseForm& inverse) noexcept;
    const Vec3& Z() const { return z_; }
    double Lambda() const { return lambda_; }
    std::uint64_t Count() const { return count_; }

  private:
    double lambda_;
    Vec3 z_{};
    double decay_ = 1.0; // (1 - lambda)^(2i)
    std::uint64_t count_ = 0;
};

// The default charts: T² at this false alarm probability per point, MEWMA with this λ and the
// limit MewmaLimit(m), over a reference of this many points. bench/ProcessWatchBench.cpp measures
// them; README.md gives the figures.
inline constexpr double kDefaultAlpha = 1e-6;
inline constexpr double kDefaultLambda = 0.1;
inline constexpr int kDefaultReferencePoints = 200;
// The fewest points a reference may have: with p = 3 the Phase II limit needs m > p, and the
// covariance of fewer than about ten times p points is too loose to chart against.
inline constexpr int kMinReferencePoints = 30;
// Points of the reference that are kept one by one for the report's chart of the reference period.
inline constexpr int kMaxReferencePoints = 3600;

// The MEWMA limit h for λ = kDefaultLambda and a reference of m points: the value that keeps a
// process in control at about half a false process alarm (T² and MEWMA together) per 28,800
// points, found by simulation with the reference estimated from m points of the process; between
// the simulated m it is interpolated in 1/m, beyond the last it is that of a known covariance.
double MewmaLimit(std::uint64_t m);

// Colour values as the charts take them: for L*C*h* (C*, h* in degrees, L*) the rectangular a*, b*
// and L*, so that the hue's wrap at 0/360 does no harm; the other colour spaces as they are.
inline void ChartCoordinates(const double* colour, bool chromaHue, Vec3* out);

} // namespace process

#include <cmath>

namespace process {

inline void ChartCoordinates(const double* colour, bool chromaHue, Vec3* out) {
    if (!chromaHue) {
        (*out)[0] = colour[0];
        (*out)[1] = colour[1];
        (*out)[2] = colour[2];
        return;
    }
    constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
    const double h = colour[1] * kRadiansPerDegree;
    (*out)[0] = colour[0] * std::cos(h);
    (*out)[1] = colour[0] * std::sin(h);
    (*out)[2] = colour[2];
}

} // namespace process
