#include "process/Spc.h"

#include <boost/math/distributions/beta.hpp>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/special_functions/beta.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace process {

namespace {

constexpr double kP = kDims;

// Boost.Math throws on a domain error or an overflow by default; the arguments are checked first,
// and a quantile that cannot be had gives a value instead (an infinite limit: no alarm).
namespace bp = boost::math::policies;
using Policy = bp::policy<bp::domain_error<bp::errno_on_error>, bp::overflow_error<bp::errno_on_error>,
                          bp::evaluation_error<bp::errno_on_error>, bp::pole_error<bp::errno_on_error>>;

} // namespace

double Sym3::At(int r, int c) const {
    if (r > c) std::swap(r, c);
    if (r == 0) return c == 0 ? xx : c == 1 ? xy : xz;
    if (r == 1) return c == 1 ? yy : yz;
    return zz;
}

void MeanCov::Add(const Vec3& x) noexcept {
    ++n_;
    const double inv = 1.0 / double(n_);
    const Vec3 before = {x[0] - mean_[0], x[1] - mean_[1], x[2] - mean_[2]};
    for (int k = 0; k < kDims; ++k)
        mean_[std::size_t(k)] += before[std::size_t(k)] * inv;
    const Vec3 after = {x[0] - mean_[0], x[1] - mean_[1], x[2] - mean_[2]};
    m2_.xx += before[0] * after[0];
    m2_.xy += before[0] * after[1];
    m2_.xz += before[0] * after[2];
    m2_.yy += before[1] * after[1];
    m2_.yz += before[1] * after[2];
    m2_.zz += before[2] * after[2];
}

Sym3 MeanCov::Covariance() const {
    if (n_ < 2) return {};
    const double d = double(n_ - 1);
    return {m2_.xx / d, m2_.xy / d, m2_.xz / d, m2_.yy / d, m2_.yz / d, m2_.zz / d};
}

bool InverseForm::Set(const Sym3& s) noexcept {
    usable_ = false;
    // Cholesky: S = L L'.
    const double l00sq = s.xx;
    if (!(l00sq > 0) || !std::isfinite(l00sq)) return false;
    const double l00 = std::sqrt(l00sq);
    const double l10 = s.xy / l00;
    const double l20 = s.xz / l00;
    const double l11sq = s.yy - l10 * l10;
    if (!(l11sq > 0) || !std::isfinite(l11sq)) return false;
    const double l11 = std::sqrt(l11sq);
    const double l21 = (s.yz - l20 * l10) / l11;
    const double l22sq = s.zz - l20 * l20 - l21 * l21;
    if (!(l22sq > 0) || !std::isfinite(l22sq)) return false;
    const double l22 = std::sqrt(l22sq);
    // L⁻¹, lower triangular.
    i00_ = 1.0 / l00;
    i11_ = 1.0 / l11;
    i22_ = 1.0 / l22;
    i10_ = -l10 * i00_ / l11;
    i21_ = -l21 * i11_ / l22;
    i20_ = -(l20 * i00_ + l21 * i10_) / l22;
    usable_ = std::isfinite(i20_) && std::isfinite(i21_) && std::isfinite(i10_);
    return usable_;
}

double VarianceFloor(int decimals) {
    const double step = std::pow(10.0, -double(std::clamp(decimals, 0, 15)));
    return step * step / 12.0;
}

Sym3 UsableCovariance(const Sym3& s, const Vec3& floor, bool* changed) {
    Sym3 out = s;
    bool any = false;
    double* diag[kDims] = {&out.xx, &out.yy, &out.zz};
    for (int k = 0; k < kDims; ++k) {
        const double f = floor[std::size_t(k)];
        if (!(*diag[k] >= f)) { // also a NaN
            *diag[k] = f;
            any = true;
        }
    }
    InverseForm probe;
    for (int tries = 0; tries < 8 && !probe.Set(out); ++tries) {
        for (int k = 0; k < kDims; ++k)
            *diag[k] += floor[std::size_t(k)] * double(1 << tries);
        any = true;
    }
    if (changed) *changed = any;
    return out;
}

double TSquaredPhase2Limit(std::uint64_t m, double alpha) {
    if (m <= std::uint64_t(kDims) || !(alpha > 0 && alpha < 1)) return HUGE_VAL;
    const double md = double(m);
    // The upper quantile of F(p, m - p) through the beta distribution it comes from: with x the
    // upper alpha quantile of Beta(p/2, (m-p)/2) and y = 1 - x (kept apart, so that x near 1 loses
    // nothing), F = (m - p) x / (p y).
    const double d1 = kP, d2 = md - kP;
    double y = 0.0;
    const double x = boost::math::ibetac_inv(d1 / 2.0, d2 / 2.0, alpha, &y, Policy());
    if (!(y > 0)) return HUGE_VAL;
    const double q = d2 * x / (d1 * y);
    return kP * (md + 1.0) * (md - 1.0) / (md * md - md * kP) * q;
}

double TSquaredPhase1Limit(std::uint64_t m, double alpha) {
    if (m <= std::uint64_t(kDims) + 1 || !(alpha > 0 && alpha < 1)) return HUGE_VAL;
    const double md = double(m);
    const boost::math::beta_distribution<double, Policy> b(kP / 2.0, (md - kP - 1.0) / 2.0);
    const double q = boost::math::quantile(boost::math::complement(b, alpha));
    return (md - 1.0) * (md - 1.0) / md * q;
}

double TSquaredKnownLimit(double alpha) {
    if (!(alpha > 0 && alpha < 1)) return HUGE_VAL;
    const boost::math::chi_squared_distribution<double, Policy> c(kP);
    return boost::math::quantile(boost::math::complement(c, alpha));
}

void Mewma::Reset(double lambda) noexcept {
    *this = Mewma(lambda);
}

double Mewma::Add(const Vec3& d, const InverseForm& inverse) noexcept {
    const double keep = 1.0 - lambda_;
    for (int k = 0; k < kDims; ++k)
        z_[std::size_t(k)] = lambda_ * d[std::size_t(k)] + keep * z_[std::size_t(k)];
    ++count_;
    decay_ *= keep * keep;
    const double scale = lambda_ / (2.0 - lambda_) * (1.0 - decay_);
    return scale > 0 ? inverse.Of(z_) / scale : 0.0;
}

namespace {

// h for λ = 0.1 by the number of reference points, from bench/ProcessWatchBench.cpp --calibrate
// (the target: 0.5 false process alarms per 28,800 points, T² at kDefaultAlpha and MEWMA
// together, the reference estimated from m points of the process each time).
struct LimitAt {
    double m;
    double h;
};
constexpr LimitAt kMewmaLimits[] = {
    {60, 39.0}, {100, 31.6}, {150, 29.1}, {200, 27.9}, {300, 26.7}, {500, 25.7}, {1000, 24.9}, {3000, 24.3},
};
// A known covariance (m without end).
constexpr double kMewmaLimitKnown = 24.0;

} // namespace

double MewmaLimit(std::uint64_t m) {
    const double md = double(std::max<std::uint64_t>(m, 1));
    if (md <= kMewmaLimits[0].m) return kMewmaLimits[0].h;
    // Linear in 1/m between the simulated points, and towards the known-covariance limit beyond.
    for (std::size_t i = 1; i < std::size(kMewmaLimits); ++i) {
        const LimitAt& a = kMewmaLimits[i - 1];
        const LimitAt& b = kMewmaLimits[i];
        if (md <= b.m) {
            const double t = (1.0 / a.m - 1.0 / md) / (1.0 / a.m - 1.0 / b.m);
            return a.h + t * (b.h - a.h);
        }
    }
    const LimitAt& last = kMewmaLimits[std::size(kMewmaLimits) - 1];
    const double t = 1.0 - last.m / md; // 0 at the last point, 1 at m without end
    return last.h + t * (kMewmaLimitKnown - last.h);
}

} // namespace process
