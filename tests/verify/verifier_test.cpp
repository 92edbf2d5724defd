/*
 * Checks that Verifier and verify measure a candidate primal x and dual y exactly as a plain
 * reference evaluation does, bit for bit in every Accuracy field, and that infeasibility_bound
 * matches a reference Farkas bound. plain::evaluate walks the rows and then the columns in
 * definition order with extended sums, and takes its certified bound from outward_dual_bound.
 * expect_same_bits compares bit patterns, and expect_paths_agree compares the baseline and AVX2
 * builds of the passes when the processor offers AVX2. Seeded random models and candidates, and
 * candidates for every public model file, drive those comparisons. Smaller tests pin exact values
 * for empty models, wrong-sign duals, overflow, integrality, quadratic and concave terms and
 * Farkas rays.
 */
#include "movarek/verify.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "movarek/formats.hpp"
#include "support/test_support.hpp"
#include "verify/outward.hpp"
#include "verify/test_models.hpp"
#include "verify/verifier_passes.hpp"

namespace movarek {
namespace {

using testing::at_least_one;
using testing::kInf;
using testing::make_model;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
// 2^-46 and 2^-45 are the slacks the quick bound subtracts in the empty and one-row tests below.
const double k2m46 = std::ldexp(1.0, -46);
const double k2m45 = std::ldexp(1.0, -45);

// Every measure is +inf, the dual bound is -inf and finite is false; the bad-candidate tests
// expect this from both modes.
void expect_unmeasurable(const Accuracy& a, const std::string& label) {
  for (double v : {a.objective, a.primal_residual, a.dual_residual, a.relative_gap, a.kkt_error,
                   a.integrality, a.primal_absolute, a.dual_absolute, a.complementarity})
    EXPECT_EQ(v, kInf) << label;
  EXPECT_EQ(a.dual_bound, -kInf) << label;
  EXPECT_FALSE(a.finite) << label;
}

// A plain evaluation, one row or column at a time in the order of the
// definition; the certified bound comes from outward_dual_bound, whose steps
// the outward tests hold to the library's nextafter. The verifier's passes
// must agree with it bit for bit.
namespace plain {

bool finite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

// The point of [lo, hi] nearest to zero.
double nearest_to_zero(double lo, double hi) { return lo > 0.0 ? lo : (hi < 0.0 ? hi : 0.0); }

Accuracy evaluate(const Model& mo, const std::vector<double>& x, const std::vector<double>& y,
                  bool full) {
  const std::size_t n = mo.c.size();
  const std::size_t m = mo.row_lower.size();
  // Wrong lengths, a non-finite entry of x or y, or an overflow in A x or A'y make the candidate
  // unmeasurable, and the function returns before measuring anything.
  if (x.size() != n || y.size() != m) return Accuracy{};
  for (double v : x)
    if (!finite(v)) return Accuracy{};
  for (double v : y)
    if (!finite(v)) return Accuracy{};
  const std::vector<double> ax = mo.A.multiply(x);
  const std::vector<double> aty = mo.A.transpose().multiply(y);
  for (double v : ax)
    if (!finite(v)) return Accuracy{};
  for (double v : aty)
    if (!finite(v)) return Accuracy{};

  // N sums y_i times the row bound its sign prices, C sums complementarity over rows and columns,
  // and W sums each column's share of the Lagrangian minimum; the last three use Ext.
  double primal_absolute = 0.0, primal_residual = 0.0, wrong_sign = 0.0;
  Ext N = 0.0L, C = 0.0L, W = 0.0L;
  bool dual_ok = true;
  for (std::size_t i = 0; i < m; ++i) {
    const double a = ax[i], lo = mo.row_lower[i], hi = mo.row_upper[i], yi = y[i];
    primal_absolute = std::max(primal_absolute, std::max(a - hi, std::max(lo - a, 0.0)));
    if (finite(lo))
      primal_residual = std::max(primal_residual, std::max(lo - a, 0.0) / (std::fabs(lo) + 1.0));
    if (finite(hi))
      primal_residual = std::max(primal_residual, std::max(a - hi, 0.0) / (std::fabs(hi) + 1.0));
    // A zero multiplier skips the row, so an infinite bound or an overflowing distance there never
    // counts, as ZeroMultipliersIgnoreOverflowingDistances expects.
    if (yi == 0.0) continue;
    // A positive y_i prices the upper bound and a negative one the lower bound; for at_least_one,
    // y = -1 picks lo = 1, so N = -1. An infinite priced bound makes |y_i| a wrong-sign violation
    // and loses the quick bound.
    const double bound = yi > 0.0 ? hi : lo;
    if (finite(bound)) {
      N += static_cast<Ext>(yi) * bound;
      C += std::fabs(static_cast<Ext>(yi) * (bound - a));
    } else {
      wrong_sign = std::max(wrong_sign, std::fabs(yi));
      dual_ok = false;
    }
  }
  const bool has_q = !mo.Q.values.empty();
  const std::vector<double> qx = has_q ? mo.Q.multiply(x) : std::vector<double>(n, 0.0);
  double largest_c = 0.0;
  for (double cj : mo.c) largest_c = std::max(largest_c, std::fabs(cj));
  // Always largest |c_j| + 1, at least 1, so dual violations are measured against the size of the
  // costs.
  const double scale = std::max(1.0, largest_c + 1.0);

  double obj = mo.offset, dual_absolute = wrong_sign, dual_residual = wrong_sign, integrality = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    const double t = x[j], lo = mo.col_lower[j], hi = mo.col_upper[j], dj = mo.d[j];
    const double g = mo.c[j] + aty[j];
    // r is the gradient of the Lagrangian for column j; the parentheses fix the order of
    // additions, which bit-for-bit agreement needs.
    const double r = ((t * dj) + g) + qx[j];
    const double v = std::max(t - hi, std::max(lo - t, 0.0));
    primal_absolute = std::max(primal_absolute, v);
    primal_residual = std::max(primal_residual, v / (std::fabs(t) + 1.0));
    if (mo.var_types[j] != VarType::continuous)
      integrality = std::max(integrality, std::fabs(t - std::round(t)));
    // Adds c_j t + d_j t^2 / 2 + t (Qx)_j / 2 to the running objective, which starts at the
    // offset, with the same grouping the verifier uses.
    obj = ((t * mo.c[j] + ((0.5 * dj) * t) * t) + (0.5 * t) * qx[j]) + obj;
    if (!finite(g) || !finite(r)) return Accuracy{};
    // The projected stationarity error: at t = lo with r > 0, min(0, max(t - hi, r)) is 0, so a
    // column held at its lower bound by a positive gradient counts nothing.
    const double s = std::fabs(std::min(t - lo, std::max(t - hi, r)));
    dual_absolute = std::max(dual_absolute, s);
    dual_residual = std::max(dual_residual, s / scale);
    // Positive r pairs with the distance above the lower bound and negative r with the distance
    // below the upper; r = 0 adds nothing even on a free column.
    if (r > 0.0 && finite(lo)) C += std::fabs(static_cast<Ext>(t - lo) * r);
    if (r < 0.0 && finite(hi)) C += std::fabs(static_cast<Ext>(r) * (hi - t));
    if (has_q) {
      // With Q, the bound uses x as the quadratic point: r times the bound its sign picks, less
      // (Qx + d x) x / 2; an infinite picked bound loses the quick bound.
      const double b = r > 0.0 ? lo : (r < 0.0 ? hi : nearest_to_zero(lo, hi));
      if (!finite(b))
        dual_ok = false;
      else
        W += static_cast<Ext>(r) * b - (static_cast<Ext>(qx[j] + t * dj) * t) * 0.5L;
    } else {
      // Without Q, each term d u^2 / 2 + g u is minimised over [lo, hi] directly: d > 0 clamps
      // -g/d into the box, otherwise the sign of g picks an end; d = 2, g = -2 on [0, 10] gives u
      // = 1 and a term of -1.
      const double u = dj > 0.0 ? std::min(hi, std::max(lo, -g / dj))
                                : (g > 0.0 ? lo : (g < 0.0 ? hi : nearest_to_zero(lo, hi)));
      if (!finite(u))
        dual_ok = false;
      else
        W += ((0.5 * dj) * u) * u + u * g;
    }
  }

  Accuracy acc;
  acc.complementarity = static_cast<double>(C);
  // Complementarity relative to the objective less its offset, plus one.
  double gap = acc.complementarity / (std::fabs(obj - mo.offset) + 1.0);
  double quick = -kInf;
  if (dual_ok) {
    // Quick bound D = offset - N + W, lowered by 2^-46 times the sum of magnitudes; for the empty
    // model D = 0 and the slack is 2^-46, so the gap is 2^-46 / (1 + 2^-46), the value EmptyModel
    // expects.
    const Ext D = (static_cast<Ext>(mo.offset) - N) + W;
    const Ext slack =
        (std::fabs(static_cast<Ext>(mo.offset)) + 1.0L + std::fabs(N) + std::fabs(W)) *
        std::ldexp(1.0L, -46);
    quick = static_cast<double>(D - slack);
    gap = std::max(gap, std::fabs(obj - quick) / (1.0 + std::fabs(obj) + std::fabs(quick)));
  }
  // Without a stored Q, a negative d entry makes the model concave: no bound.
  bool certifiable = true;
  // Only d is checked; -0.0 passes because it is not less than zero, which the signed-zero random
  // models exercise.
  if (!has_q)
    for (double dj : mo.d) certifiable = certifiable && !(dj < 0.0);
  double dual_bound = -kInf;
  // Full mode takes the outward bound, passing x only for quadratic models; fast mode offers the
  // quick bound only for quadratic models, so a linear fast evaluation reports -inf.
  if (certifiable && full)
    dual_bound = outward_dual_bound(mo, mo.A.transpose(), y, false, mo.is_qp() ? &x : nullptr);
  else if (certifiable && mo.is_qp())
    dual_bound = quick;
  if (finite(dual_bound))
    gap = std::max(gap,
                   std::fabs(obj - dual_bound) / (1.0 + std::fabs(obj) + std::fabs(dual_bound)));
  acc.objective = obj;
  acc.primal_residual = primal_residual;
  acc.dual_residual = dual_residual;
  acc.relative_gap = gap;
  // The KKT error is the largest of gap, dual residual and primal residual.
  acc.kkt_error = std::max(gap, std::max(dual_residual, primal_residual));
  acc.integrality = integrality;
  acc.primal_absolute = primal_absolute;
  acc.dual_absolute = dual_absolute;
  acc.dual_bound = dual_bound;
  acc.finite = finite(obj) && finite(acc.kkt_error) && finite(integrality) && finite(gap) &&
               finite(primal_residual) && finite(dual_residual);
  // If any measure is not finite, the KKT error and dual bound are forced to their unmeasurable
  // values while the other fields keep what was computed.
  if (!acc.finite) {
    acc.kkt_error = kInf;
    acc.dual_bound = -kInf;
  }
  return acc;
}

double farkas(const Model& mo, const std::vector<double>& ray) {
  // A ray of the wrong length or with a non-finite entry gives -inf; any other ray goes to
  // outward_dual_bound in ray mode with no primal point.
  if (ray.size() != mo.row_lower.size()) return -kInf;
  for (double v : ray)
    if (!finite(v)) return -kInf;
  return outward_dual_bound(mo, mo.A.transpose(), ray, true, nullptr);
}

}  // namespace plain

// Comparing bit patterns tells -0.0 from 0.0 and lets a NaN equal the same NaN, which comparing
// doubles with == cannot do.
std::uint64_t bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

void expect_same_bits(const Accuracy& got, const Accuracy& want, const std::string& label) {
  // Member pointers let one loop check all ten double fields, and the field index in the message
  // names the one that differs.
  const double Accuracy::*fields[] = {
      &Accuracy::objective,   &Accuracy::primal_residual, &Accuracy::dual_residual,
      &Accuracy::relative_gap, &Accuracy::kkt_error,      &Accuracy::integrality,
      &Accuracy::primal_absolute, &Accuracy::dual_absolute, &Accuracy::complementarity,
      &Accuracy::dual_bound};
  for (std::size_t f = 0; f < std::size(fields); ++f)
    EXPECT_EQ(bits(got.*fields[f]), bits(want.*fields[f])) << label << " field " << f;
  EXPECT_EQ(got.finite, want.finite) << label;
}

// The baseline and AVX2 builds of the passes on the same candidate give
// the same bits (the verifier itself runs the AVX2 build on a processor
// that has it, and the tests compare that with the plain evaluation).
void expect_paths_agree(const Model& mo, const std::vector<double>& x,
                        const std::vector<double>& y, const std::string& label) {
  // Returns without checking when the processor lacks AVX2 or the candidate's lengths do not fit
  // the model.
  if (fastest_pass_path() != PassPath::avx2 || x.size() != mo.c.size() ||
      y.size() != mo.row_lower.size())
    return;
  const Sparse At = mo.A.transpose();
  // The passes take 32-bit column indices, so both index arrays are copied into int32 vectors
  // first.
  const std::vector<std::int32_t> a_columns(mo.A.col_idx.begin(), mo.A.col_idx.end());
  const std::vector<std::int32_t> at_columns(At.col_idx.begin(), At.col_idx.end());
  const PassInput<std::int32_t> in = pass_input(
      mo, PassRows<std::int32_t>{mo.A.row_ptr.data(), a_columns.data(), mo.A.values.data()},
      PassRows<std::int32_t>{At.row_ptr.data(), at_columns.data(), At.values.data()},
      has_nonzero_d(mo), x.data(), y.data());
  const PassSums base = measure_passes(in, PassPath::baseline);
  const PassSums wide = measure_passes(in, PassPath::avx2);
  EXPECT_EQ(base.finite, wide.finite) << label;
  if (!base.finite) return;
  for (const auto& [a, b] : {std::pair{base.primal_absolute, wide.primal_absolute},
                             {base.primal_residual, wide.primal_residual},
                             {base.wrong_sign, wide.wrong_sign},
                             {base.stationarity, wide.stationarity},
                             {base.obj, wide.obj}})
    EXPECT_EQ(bits(a), bits(b)) << label;
  // The extended sums are compared over their first ten bytes only, so bytes beyond them in the
  // type's storage take no part.
  for (const auto& [a, b] : {std::pair{base.N, wide.N}, {base.C, wide.C}, {base.W, wide.W}})
    EXPECT_EQ(std::memcmp(&a, &b, 10), 0) << label << ": " << static_cast<double>(a) << " "
                                          << static_cast<double>(b);
  EXPECT_EQ(base.dual_ok, wide.dual_ok) << label;
}

// Small random models of every kind the passes tell apart (linear, with d,
// with Q, with a concave d, integer columns, infinite and equal bounds,
// signed zeros) and random candidates on and off their bounds.
struct RandomCase {
  Model model;
  std::vector<std::vector<double>> xs, ys;
};

RandomCase random_case(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  // Draws below count; every call passes a count of at least two or a row or column count already
  // checked to be positive.
  const auto pick = [&](std::size_t count) { return static_cast<std::size_t>(rng() % count); };
  const auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  const auto value = [&] {
    // One value in three comes from the special list of signed zeros, a subnormal, tiny and huge
    // magnitudes and small integers; the rest are uniform in [-10, 10).
    static const double kSpecial[] = {0.0, -0.0, 1.0, -1.0, 0.5, 3.0, 1e-300, -1e300, 1e8, 5e-324};
    return pick(3) == 0 ? kSpecial[pick(std::size(kSpecial))] : uniform(-10.0, 10.0);
  };
  const std::size_t n = pick(7);
  const std::size_t m = pick(6);
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = 0; j < n; ++j)
      if (pick(2) == 0) {
        double a = value();
        // A zero coefficient, signed or not, becomes 2, so every entry picked is a nonzero.
        if (a == 0.0) a = 2.0;
        entries.push_back({static_cast<std::int64_t>(i), static_cast<std::int64_t>(j), a});
      }
  const auto bounds = [&](std::vector<double>& lower, std::vector<double>& upper, std::size_t k) {
    for (std::size_t e = 0; e < k; ++e) {
      double lo = uniform(-5.0, 5.0);
      // One pair in four has equal bounds; the switch then may make the lower, the upper or both
      // infinite, or move the lower to a signed zero and raise the upper to at least zero.
      double hi = lo + (pick(4) == 0 ? 0.0 : uniform(0.0, 5.0));
      switch (pick(6)) {
        case 0: lo = -kInf; break;
        case 1: hi = kInf; break;
        case 2: lo = -kInf, hi = kInf; break;
        case 3: lo = pick(2) ? 0.0 : -0.0; hi = std::max(hi, 0.0); break;
        default: break;
      }
      lower.push_back(lo);
      upper.push_back(hi);
    }
  };
  std::vector<double> c, col_lower, col_upper, row_lower, row_upper;
  for (std::size_t j = 0; j < n; ++j) c.push_back(value());
  bounds(col_lower, col_upper, n);
  bounds(row_lower, row_upper, m);
  RandomCase out{make_model(c, col_lower, col_upper, row_lower, row_upper, entries), {}, {}};
  Model& model = out.model;
  // One offset in three is -0.0, so a signed-zero objective offset is compared too.
  model.offset = pick(3) == 0 ? -0.0 : value();
  // Picks the quadratic kind: d alone with an occasional -1 (concave), a diagonal Q with d at
  // times, d of all -0.0, or a linear model in the other two cases.
  switch (pick(5)) {
    case 0:  // separable: d only, sometimes with a negative (concave) entry
      for (double& dj : model.d) dj = pick(2) ? uniform(0.0, 3.0) : (pick(4) ? 0.0 : -1.0);
      break;
    case 1: {  // diagonal Q, with d as well at times
      std::vector<Entry> q;
      for (std::size_t j = 0; j < n; ++j)
        if (pick(2)) {
          const auto k = static_cast<std::int64_t>(j);
          q.push_back({k, k, uniform(0.1, 4.0)});
        }
      model.Q = Sparse::build(static_cast<std::int64_t>(n), static_cast<std::int64_t>(n), q);
      if (pick(2))
        for (double& dj : model.d) dj = uniform(0.0, 1.0);
      break;
    }
    case 2:  // signed zeros in d (a maximisation model stores -0)
      for (double& dj : model.d) dj = -0.0;
      break;
    default:
      break;
  }
  for (auto& t : model.var_types)
    if (pick(3) == 0) t = VarType::integer;
  // Six candidates, each column at its lower bound, its upper bound (-2 or 2 when that bound is
  // infinite), a signed zero or a random value; one dual in three is zero.
  for (int k = 0; k < 6; ++k) {
    std::vector<double> x(n), y(m);
    for (std::size_t j = 0; j < n; ++j) {
      const double lo = model.col_lower[j], hi = model.col_upper[j];
      switch (pick(5)) {
        case 0: x[j] = std::isfinite(lo) ? lo : -2.0; break;
        case 1: x[j] = std::isfinite(hi) ? hi : 2.0; break;
        case 2: x[j] = pick(2) ? 0.0 : -0.0; break;
        default: x[j] = value(); break;
      }
    }
    for (std::size_t i = 0; i < m; ++i) y[i] = pick(3) == 0 ? 0.0 : value();
    out.xs.push_back(x);
    out.ys.push_back(y);
  }
  // Candidates that are not measurable or overflow on the way.
  if (n > 0) {
    std::vector<double> x = out.xs[0];
    x[pick(n)] = pick(2) ? kInf : kNaN;
    out.xs.push_back(x);
    out.ys.push_back(out.ys[0]);
    x = out.xs[0];
    x[pick(n)] = 1e308;
    out.xs.push_back(x);
    out.ys.push_back(out.ys[0]);
  }
  if (m > 0) {
    std::vector<double> y = out.ys[0];
    y[pick(m)] = pick(2) ? -kInf : -1e308;
    out.xs.push_back(out.xs[0]);
    out.ys.push_back(y);
  }
  return out;
}

// Every seed compares both modes and the Farkas bound, with the dual vector reused as the ray, and
// stops at the first seed with a failure to keep the output short.
TEST(Verifier, MatchesPlainEvaluationBitForBit) {
  for (std::uint64_t seed = 1; seed <= 3000; ++seed) {
    const RandomCase rc = random_case(seed);
    Verifier verifier(rc.model);
    for (std::size_t k = 0; k < rc.xs.size(); ++k) {
      const std::string label = "seed " + std::to_string(seed) + " candidate " + std::to_string(k);
      for (bool full : {false, true})
        expect_same_bits(verifier.evaluate(rc.xs[k], rc.ys[k], full),
                         plain::evaluate(rc.model, rc.xs[k], rc.ys[k], full),
                         label + (full ? " full" : " fast"));
      EXPECT_EQ(bits(verifier.infeasibility_bound(rc.ys[k])),
                bits(plain::farkas(rc.model, rc.ys[k])))
          << label;
      expect_paths_agree(rc.model, rc.xs[k], rc.ys[k], label);
    }
    if (::testing::Test::HasFailure()) break;
  }
}

// Candidates for a public model: inside the column box with duals of mixed
// signs; on the bounds (or zero where a column has none) with random duals;
// random values that violate bounds and rows; and inside the box with
// random duals that sit on finite row bounds only.
std::vector<std::pair<std::vector<double>, std::vector<double>>> model_candidates(
    const Model& model, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  const auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  const std::size_t n = model.c.size(), m = model.row_lower.size();
  std::vector<std::pair<std::vector<double>, std::vector<double>>> out(
      4, {std::vector<double>(n), std::vector<double>(m)});
  for (std::size_t j = 0; j < n; ++j) {
    const double lo = model.col_lower[j], hi = model.col_upper[j];
    const bool has_lo = std::isfinite(lo), has_hi = std::isfinite(hi);
    // Candidate 0 lies inside the box: the midpoint when both bounds are finite, one unit inside a
    // single bound, zero when free.
    out[0].first[j] = has_lo ? (has_hi ? 0.5 * (lo + hi) : lo + 1.0) : (has_hi ? hi - 1.0 : 0.0);
    // Candidate 1 sits on a bound: the lower when only it is finite, a coin flip when both are,
    // the upper when only it is finite, zero when free.
    out[1].first[j] = has_lo && (!has_hi || rng() % 2) ? lo : (has_hi ? hi : 0.0);
    out[2].first[j] = uniform(-10.0, 10.0);
  }
  out[3].first = out[0].first;
  for (std::size_t i = 0; i < m; ++i) {
    // Duals cycle 0, 1, -1 over the rows, so both signs appear whatever the bounds.
    out[0].second[i] = i % 3 == 0 ? 0.0 : (i % 3 == 1 ? 1.0 : -1.0);
    out[1].second[i] = rng() % 3 == 0 ? 0.0 : uniform(-5.0, 5.0);
    out[2].second[i] = uniform(-1e3, 1e3);
    const double u = uniform(0.0, 2.0);
    const bool has_hi = std::isfinite(model.row_upper[i]);
    // Candidate 3's duals are positive on rows with a finite upper bound, negative on rows with
    // only a finite lower and zero on free rows, so each nonzero dual prices a finite bound.
    out[3].second[i] = has_hi ? u : (std::isfinite(model.row_lower[i]) ? -u : 0.0);
  }
  return out;
}

class PublicModelVerifier : public ::testing::TestWithParam<std::string> {};

// The model as read, and with every column boxed (an infinite column bound
// moved to a finite one), where the candidates with duals on finite row
// bounds give finite Lagrangian bounds.
TEST_P(PublicModelVerifier, MatchesPlainEvaluationBitForBit) {
  Model model;
  // A file that cannot be read or fails validation is skipped, not failed.
  try {
    model = read_model((testing::data_dir() / GetParam()).string());
    model.validate();
  } catch (const std::exception& refused) {
    GTEST_SKIP() << GetParam() << " is refused: " << refused.what();
  }
  Model boxed = model;
  for (std::size_t j = 0; j < boxed.c.size(); ++j) {
    double& lo = boxed.col_lower[j];
    double& hi = boxed.col_upper[j];
    // The upper fix uses the lower bound as already fixed: a free column becomes [-1000, 1000],
    // and [5, +inf) becomes [5, 1005].
    if (!std::isfinite(lo)) lo = std::min(hi, 0.0) - 1e3;
    if (!std::isfinite(hi)) hi = std::max(lo, 0.0) + 1e3;
  }
  for (const Model* mo : {&model, &boxed}) {
    Verifier verifier(*mo);
    // The seed is the hash of the file name, so each model gets its own candidates, stable within
    // one build.
    const auto candidates = model_candidates(*mo, std::hash<std::string>{}(GetParam()));
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      const auto& [x, y] = candidates[k];
      const std::string label = GetParam() + (mo == &boxed ? " boxed" : "") + " candidate " +
                                std::to_string(k);
      for (bool full : {false, true})
        expect_same_bits(verifier.evaluate(x, y, full), plain::evaluate(*mo, x, y, full),
                         label + (full ? " full" : " fast"));
      expect_paths_agree(*mo, x, y, label);
    }
  }
}

// One test per public model file with these extensions; the line after it lets the suite have no
// instances when no such files are found.
INSTANTIATE_TEST_SUITE_P(
    EveryPublicModel, PublicModelVerifier,
    ::testing::ValuesIn(testing::public_model_files({".mps", ".qps", ".lp", ".qplib"})),
    testing::model_test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PublicModelVerifier);

TEST(Verifier, BadCandidatesAreUnmeasurable) {
  const Model model = at_least_one();
  Verifier verifier(model);
  struct Case {
    std::vector<double> x, y;
    const char* label;
  };
  const Case cases[] = {
      {{}, {-1.0}, "x one short"},
      {{1.0}, {}, "y one short"},
      {{1.0}, {kNaN}, "NaN dual"},
      {{kInf}, {-1.0}, "infinite primal"},
  };
  for (const auto& c : cases) {
    expect_unmeasurable(verifier.evaluate(c.x, c.y, true), c.label);
    expect_unmeasurable(verifier.evaluate(c.x, c.y, false), c.label);
  }
  // A coefficient of 10 makes 1e308 overflow in A x, and -1e308 overflow in A'y.
  const Model steep = make_model({1.0}, {0.0}, {kInf}, {1.0}, {kInf}, {{0, 0, 10.0}});
  expect_unmeasurable(verify(steep, {1e308}, {-1.0}), "A x overflows");
  expect_unmeasurable(verify(steep, {1.0}, {-1e308}), "A'y overflows");
}

TEST(Verifier, EmptyModel) {
  const Model model = make_model({}, {}, {}, {}, {}, {});
  Verifier verifier(model);
  const Accuracy fast = verifier.evaluate({}, {}, false);
  EXPECT_EQ(fast.objective, 0.0);
  EXPECT_EQ(fast.primal_residual, 0.0);
  EXPECT_EQ(fast.dual_residual, 0.0);
  EXPECT_EQ(fast.relative_gap, k2m46 / (1.0 + k2m46));
  EXPECT_EQ(fast.kkt_error, fast.relative_gap);
  EXPECT_EQ(fast.dual_bound, -kInf);  // linear model, fast mode
  EXPECT_TRUE(fast.finite);
  const Accuracy full = verify(model, {}, {});
  // Full mode on the empty model gives the outward bound -denorm_min, just below zero.
  EXPECT_EQ(full.dual_bound, -std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(full.kkt_error, fast.kkt_error);
}

TEST(Verifier, OneRowOptimalPoint) {
  const Accuracy a = verify(at_least_one(), {1.0}, {-1.0});
  EXPECT_EQ(a.primal_residual, 0.0);
  EXPECT_EQ(a.dual_residual, 0.0);
  EXPECT_EQ(a.complementarity, 0.0);
  EXPECT_EQ(a.objective, 1.0);
  // y = -1 prices lo = 1, so N = -1, and g = 0 gives W = 0; D = 1 and the slack is (0 + 1 + 1 + 0)
  // 2^-46 = 2^-45, giving the gap 2^-45 / (3 - 2^-45).
  EXPECT_EQ(a.relative_gap, k2m45 / (3.0 - k2m45));
  EXPECT_EQ(a.kkt_error, a.relative_gap);
  EXPECT_EQ(a.dual_bound, -kInf);  // the column enclosure straddles zero on [0, +inf)
  EXPECT_TRUE(a.finite);
}

TEST(Verifier, OneRowWrongSignDual) {
  // y = +1 prices the infinite upper bound, so wrong_sign is 1 and the quick bound is lost; the
  // gap is then C over |1 - 0| + 1.
  const Accuracy a = verify(at_least_one(), {1.0}, {1.0});
  EXPECT_GE(a.dual_residual, 1.0);
  EXPECT_GE(a.dual_absolute, 1.0);
  EXPECT_GE(a.kkt_error, 1.0);
  EXPECT_EQ(a.dual_bound, -kInf);
  // Only complementarity enters the gap once the quick bound is lost.
  EXPECT_EQ(a.relative_gap, a.complementarity / 2.0);
}

TEST(Verifier, ViolationsAreScaled) {
  // Row 2 <= x0 + x1 <= 3 and columns in [0, 1]; x = (2, 2) exceeds the row
  // by 1 and the first column by 1.
  const Model model = make_model({0.0, 0.0}, {0.0, 0.0}, {1.0, 4.0}, {2.0}, {3.0},
                                  {{0, 0, 1.0}, {0, 1, 1.0}});
  const Accuracy a = verify(model, {2.0, 2.0}, {0.0});
  EXPECT_EQ(a.primal_absolute, 1.0);
  EXPECT_EQ(a.primal_residual, 1.0 / 3.0);  // row: 1 / (|hi| + 1) beats column: 1 / (|x| + 1)
}

TEST(Verifier, ZeroMultipliersIgnoreOverflowingDistances) {
  // y = 0 on a row whose lower bound is 2e308 away from A x, and r = 0 on a
  // column 2e308 away from its upper bound: neither distance counts.
  const Model model = make_model({0.0, 0.0}, {-1e308, -1e308}, {1e308, 1e308}, {-1e308},
                                  {1e308}, {{0, 0, 1.0}});
  for (bool full : {false, true}) {
    const Accuracy a = Verifier(model).evaluate({1e308, -1e308}, {0.0}, full);
    EXPECT_EQ(a.complementarity, 0.0) << full;
    EXPECT_TRUE(a.finite) << full;
  }
}

TEST(Verifier, Integrality) {
  Model model = make_model({0.0, 0.0}, {0.0, 0.0}, {10.0, 10.0}, {}, {}, {});
  model.var_types[0] = VarType::integer;
  const Accuracy a = verify(model, {2.5, 3.25}, {});
  // round(2.5) is 3, so the integer column is off by 0.5.
  EXPECT_EQ(a.integrality, 0.5);  // the continuous column does not count
}

TEST(Verifier, FullModeCertifiesLinearBound) {
  // min x subject to x >= 1 with x in [0, 10]: every row and column allows a bound.
  const Model model = make_model({1.0}, {0.0}, {10.0}, {1.0}, {kInf}, {{0, 0, 1.0}});
  Verifier verifier(model);
  const Accuracy fast = verifier.evaluate({1.0}, {-1.0}, false);
  EXPECT_EQ(fast.dual_bound, -kInf);
  const Accuracy full = verifier.evaluate({1.0}, {-1.0}, true);
  EXPECT_LT(full.dual_bound, 1.0);
  EXPECT_GT(full.dual_bound, 1.0 - 1e-12);
  EXPECT_TRUE(full.finite);
}

TEST(Verifier, FreeColumnWithCostHasNoBound) {
  const Model model = make_model({1.0}, {-kInf}, {kInf}, {}, {}, {});
  // Cost 1 picks the lower bound -inf, so no finite bound exists in either mode.
  EXPECT_EQ(verify(model, {0.0}, {}).dual_bound, -kInf);
}

TEST(Verifier, QuadraticBounds) {
  // min x^2 - 2x over [0, 10] with Q = [2]: optimum -1 at x = 1.
  Model model = make_model({-2.0}, {0.0}, {10.0}, {}, {}, {});
  model.Q = Sparse::build(1, 1, {{0, 0, 2.0}});
  Verifier verifier(model);
  const Accuracy fast = verifier.evaluate({1.0}, {}, false);
  EXPECT_EQ(fast.objective, -1.0);
  // r = 0 picks the nearest-to-zero point 0, so W = -(2)(1)/2 = -1 and D = -1; the slack is (0 + 1
  // + 0 + 1) 2^-46, giving -1 - 2 × 2^-46.
  EXPECT_EQ(fast.dual_bound, -1.0 - 2.0 * k2m46);  // the quick bound
  const Accuracy full = verifier.evaluate({1.0}, {}, true);
  EXPECT_LT(full.dual_bound, -1.0);
  EXPECT_GT(full.dual_bound, -1.0 - 1e-12);
  EXPECT_LT(full.kkt_error, 1e-12);
}

TEST(Verifier, NegativeDiagonalWithoutQCertifiesNoBound) {
  // min -x^2/2 over [0, 1] is -1/2 at x = 1; a Lagrangian bound that treats
  // the term as convex would claim 0.
  Model model = make_model({0.0}, {0.0}, {1.0}, {}, {}, {});
  model.d = {-1.0};
  Verifier verifier(model);
  for (bool full : {false, true}) {
    const Accuracy a = verifier.evaluate({1.0}, {}, full);
    // The objective is (0.5)(-1)(1)(1) = -0.5, while the bound is withheld because d is negative
    // and there is no Q.
    EXPECT_EQ(a.objective, -0.5);
    EXPECT_EQ(a.dual_bound, -kInf) << full;
    EXPECT_TRUE(a.finite) << full;
  }
  model.d = {1.0};  // convex: min x^2/2 is 0 at x = 0, and a bound is certified
  Verifier convex(model);
  EXPECT_TRUE(std::isfinite(convex.evaluate({0.0}, {}, true).dual_bound));
  EXPECT_TRUE(std::isfinite(convex.evaluate({0.0}, {}, false).dual_bound));
}

TEST(Verifier, FarkasMargin) {
  // x <= -1 with x in [0, 1] is infeasible; the ray [1] certifies it.
  const Model model = make_model({0.0}, {0.0}, {1.0}, {-kInf}, {-1.0}, {{0, 0, 1.0}});
  const Verifier verifier(model);
  // The certified margin of the ray [1] is the double just below 1; a ray of the wrong length, a
  // NaN or a negative entry that prices the infinite lower bound gives -inf.
  EXPECT_EQ(verifier.infeasibility_bound({1.0}), std::nextafter(1.0, 0.0));
  EXPECT_EQ(verifier.infeasibility_bound({1.0, 0.0}), -kInf);
  EXPECT_EQ(verifier.infeasibility_bound({kNaN}), -kInf);
  EXPECT_EQ(verifier.infeasibility_bound({-1.0}), -kInf);  // wrong side: no finite lower bound
}

}  // namespace
}  // namespace movarek
