#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include <emmintrin.h>

#include "movarek/verify.hpp"
#include "verify/outward.hpp"

namespace movarek {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr Ext kQuickSlack = 1.0L / 70368744177664.0L;  // 2^-46

bool finite(double v) { return std::fabs(v) <= kMax; }

bool all_finite(const std::vector<double>& v) {
  for (double e : v)
    if (!finite(e)) return false;
  return true;
}

// Two rows or two columns side by side in SSE2 registers (part of every
// x86-64 target). Each lane operation is the IEEE operation of the
// one-element code, so each lane computes exactly what a scalar pass would;
// selects are bit masks, so the passes have no branch on the data.
using Pair = __m128d;
using Mask = __m128d;  // all ones or zero per lane, as the comparisons give

// Elements i and i + 1 when kTwo, else element i in both lanes (a lane that
// repeats another changes no maximum, and its sums are not taken).
template <bool kTwo>
Pair load(const double* p, std::size_t i) {
  if constexpr (kTwo)
    return _mm_loadu_pd(p + i);
  else
    return _mm_set1_pd(p[i]);
}

Pair both(double v) { return _mm_set1_pd(v); }
Pair magnitude(Pair a) { return _mm_andnot_pd(both(-0.0), a); }
Mask is_finite(Pair a) { return _mm_cmple_pd(magnitude(a), both(kMax)); }
Mask positive(Pair a) { return _mm_cmpgt_pd(a, _mm_setzero_pd()); }
Mask negative(Pair a) { return _mm_cmplt_pd(a, _mm_setzero_pd()); }
Mask nonzero(Pair a) { return _mm_cmpneq_pd(a, _mm_setzero_pd()); }
Mask zero(Pair a) { return _mm_cmpeq_pd(a, _mm_setzero_pd()); }
Mask all_ones() { return _mm_cmpeq_pd(_mm_setzero_pd(), _mm_setzero_pd()); }
// a where m is set, +0 elsewhere; a where m is clear, +0 elsewhere.
Pair keep(Mask m, Pair a) { return _mm_and_pd(m, a); }
Pair keep_not(Mask m, Pair a) { return _mm_andnot_pd(m, a); }
// a where m is set, b elsewhere.
Pair select(Mask m, Pair a, Pair b) { return _mm_or_pd(keep(m, a), keep_not(m, b)); }
// std::max(a, b) and std::min(a, b) per lane, with the same choice on ties
// and NaN: the instructions return their second operand then.
Pair max2(Pair a, Pair b) { return _mm_max_pd(b, a); }
Pair min2(Pair a, Pair b) { return _mm_min_pd(b, a); }
double lane(Pair a, int l) { return a[l]; }
double lane_max(Pair a) { return std::max(a[0], a[1]); }
bool all_set(Mask m) { return _mm_movemask_pd(m) == 3; }
// |b| with the sign of a. Rounding to nearest is symmetric, so the
// extended product of a and with_sign_of(a, b) is |Ext(a) b|, except that a
// zero product may be -0, which adds nothing to a sum that starts at +0.
Pair with_sign_of(Pair a, Pair b) { return _mm_or_pd(magnitude(b), _mm_and_pd(both(-0.0), a)); }
// v - v is 0 for a finite v and NaN otherwise, and a NaN stays in a sum.
Pair not_finite_probe(Pair v) { return v - v; }
bool probe_finite(Pair probe) { return all_set(_mm_cmpord_pd(probe, probe)); }

// body(i, two) for i = 0, 2, 4, ... below count, with two a std::true_type
// when i + 1 is below count as well and a std::false_type for a last single
// element.
template <typename Body>
void for_each_pair(std::size_t count, Body&& body) {
  std::size_t i = 0;
  for (; i + 1 < count; i += 2) body(i, std::true_type{});
  if (i < count) body(i, std::false_type{});
}

// The rows of a matrix as offsets, column indices and values: A with 32- or
// 64-bit column indices, its transpose, or Q.
template <typename Index>
struct Rows {
  const std::int64_t* offsets;
  const Index* indices;
  const double* values;

  // Row i times v, accumulated left to right from 0.0 in storage order (the
  // order of Sparse::multiply).
  double times(const double* v, std::size_t i) const {
    double sum = 0.0;
    for (std::int64_t k = offsets[i]; k < offsets[i + 1]; ++k) sum += v[indices[k]] * values[k];
    return sum;
  }

  // Rows i and i + 1 times v when kTwo, else row i in both lanes.
  template <bool kTwo>
  Pair pair_times(const double* v, std::size_t i) const {
    if constexpr (kTwo) {
      const double first = times(v, i);
      return _mm_set_pd(times(v, i + 1), first);
    } else {
      return both(times(v, i));
    }
  }
};

template <typename Index>
Rows<Index> rows_of(const Sparse& matrix, const Index* indices) {
  return {matrix.row_ptr.data(), indices, matrix.values.data()};
}

// Running measures of one evaluation. The maxima are kept per lane and
// folded at the end: each starts at +0 and a candidate replaces it only when
// strictly greater (a NaN never does), so neither the lanes nor their order
// change the result. The extended sums and the objective are taken in row
// and column order, one lane after the other.
struct Sums {
  Pair primal_absolute = _mm_setzero_pd();
  Pair primal_residual = _mm_setzero_pd();
  Pair wrong_sign = _mm_setzero_pd();    // largest |y_i| on an infinite active bound
  Pair stationarity = _mm_setzero_pd();  // largest s_j; scaled at the end, as division is monotone
  Pair probe = _mm_setzero_pd();         // NaN once an input or product is not finite
  Ext N = 0.0L;                          // y'(active row bound)
  Ext C = 0.0L;                          // complementarity, rows then columns
  Ext W = 0.0L;                          // the column part of the Lagrangian bound
  double obj = 0.0;
  bool dual_ok = true;                   // every column term of W usable
};

// The row pass, each row of A x taken as the pass reaches it: nothing is
// stored between the product and the measures. The sums travel by value, so
// that they stay in registers through the pass.
template <typename Index>
Sums row_pass(const Model& mo, Rows<Index> A, const std::vector<double>& x,
              const std::vector<double>& y, Sums s) {
  const double* lower = mo.row_lower.data();
  const double* upper = mo.row_upper.data();
  const double* xv = x.data();
  const double* yv = y.data();
  auto rows = [&](std::size_t i, auto two) {
    constexpr bool kTwo = decltype(two)::value;
    const Pair a = A.template pair_times<kTwo>(xv, i);
    const Pair lo = load<kTwo>(lower, i);
    const Pair hi = load<kTwo>(upper, i);
    const Pair yi = load<kTwo>(yv, i);
    s.probe = s.probe + (not_finite_probe(a) + not_finite_probe(yi));
    // An infinite bound gives -inf here, so it never counts as violated.
    const Pair below = lo - a;
    const Pair above = a - hi;
    const Pair v = max2(above, below);
    s.primal_absolute = max2(s.primal_absolute, v);
    // As lo <= hi, at most one side is violated, and v is then its
    // distance: one division by the scale of that side's bound gives its
    // ratio. Without a violation the ratio is <= 0 or NaN (an infinite
    // bound), which loses to the running maximum, as the other side's does.
    const Pair side = select(_mm_cmpgt_pd(below, above), lo, hi);
    s.primal_residual = max2(s.primal_residual, v / (magnitude(side) + both(1.0)));
    // A row that does not contribute adds 0; a nonzero dual on an infinite
    // active bound has the wrong sign.
    const Pair bound = select(positive(yi), hi, lo);
    const Mask bound_finite = is_finite(bound);
    const Mask active = _mm_and_pd(nonzero(yi), bound_finite);
    const Pair ya = keep(active, yi);
    const Pair ba = keep(active, bound);
    const Pair slack = with_sign_of(ya, ba - a);
    s.wrong_sign = max2(s.wrong_sign, keep_not(bound_finite, magnitude(yi)));
    for (int l = 0; l < (kTwo ? 2 : 1); ++l) {
      s.N += static_cast<Ext>(lane(ya, l)) * lane(ba, l);
      s.C += static_cast<Ext>(lane(ya, l)) * lane(slack, l);
    }
  };
  for_each_pair(mo.row_lower.size(), rows);
  return s;
}

// The column pass, each element of A'y (and of Q x) taken as the pass
// reaches it. kHasQ: Q holds stored values (qx = Q x).
// kHasD: some d_j is not exactly +0; otherwise d drops out of r, of the
// objective term and of the term of W, each equal to the full expression
// with d_j = +0 up to the sign of a zero that no result can see (a zero r
// counts only through comparisons and magnitudes, and a zero added to a sum
// that starts at +0 changes nothing).
template <bool kHasQ, bool kHasD, typename Index>
Sums column_pass(const Model& mo, Rows<Index> At, Rows<std::int64_t> Q,
                 const std::vector<double>& x, const std::vector<double>& y, Sums s) {
  constexpr bool kLinear = !kHasQ && !kHasD;
  const double* xv = x.data();
  const double* yv = y.data();
  const double* lower = mo.col_lower.data();
  const double* upper = mo.col_upper.data();
  const double* cost = mo.c.data();
  const double* diag = mo.d.data();
  Mask usable_all = all_ones();
  auto columns = [&](std::size_t j, auto two) {
    constexpr bool kTwo = decltype(two)::value;
    const Pair t = load<kTwo>(xv, j);
    const Pair lo = load<kTwo>(lower, j);
    const Pair hi = load<kTwo>(upper, j);
    const Pair cj = load<kTwo>(cost, j);
    Pair dj = _mm_setzero_pd();
    if constexpr (kHasD) dj = load<kTwo>(diag, j);
    Pair qx = _mm_setzero_pd();
    if constexpr (kHasQ) qx = Q.template pair_times<kTwo>(xv, j);
    const Pair g = cj + At.template pair_times<kTwo>(yv, j);
    Pair r = g;
    if constexpr (!kLinear) r = ((t * dj) + g) + qx;
    if constexpr (kLinear)
      s.probe = s.probe + (not_finite_probe(t) + not_finite_probe(g));
    else
      s.probe = s.probe + (not_finite_probe(t) + (not_finite_probe(g) + not_finite_probe(r)));

    // v <= 0 leaves both maxima as they are, so no test is needed.
    const Pair to_lo = t - lo;
    const Pair to_hi = t - hi;
    const Pair v = max2(to_hi, max2(lo - t, _mm_setzero_pd()));
    s.primal_absolute = max2(s.primal_absolute, v);
    s.primal_residual = max2(s.primal_residual, v / (magnitude(t) + both(1.0)));
    // With d_j = +0 and no Q the full term is exactly t c_j + 0, which turns
    // a product of -0 into +0 as the full expression does.
    Pair term;
    if constexpr (kLinear)
      term = t * cj + _mm_setzero_pd();
    else
      term = (t * cj + ((both(0.5) * dj) * t) * t) + (both(0.5) * t) * qx;
    s.stationarity = max2(s.stationarity, magnitude(min2(to_lo, max2(to_hi, r))));

    // The bound that the sign of r makes active: lo for r > 0, hi for r < 0.
    // The complementarity term is |r| times the distance to it, 0 when it is
    // infinite or r = 0; the distance takes the sign of r, so that the
    // product is never negative.
    const Pair b = select(positive(r), lo, hi);
    const Mask b_finite = is_finite(b);
    const Mask moving = nonzero(r);
    const Pair distance = with_sign_of(r, keep(_mm_and_pd(b_finite, moving), t - b));

    // The column's term of W; an unusable one adds +0 and clears dual_ok.
    // For r = 0 the end nearest to zero would be taken: it is always finite,
    // and a zero r or g times it adds nothing.
    Pair w_left, w_right;
    if constexpr (kHasQ) {
      const Mask usable = _mm_or_pd(b_finite, zero(r));
      usable_all = _mm_and_pd(usable_all, usable);
      w_left = keep(b_finite, b);
      w_right = keep(usable, qx + t * dj);
    } else if constexpr (kHasD) {
      const Pair nearest = select(positive(lo), lo, keep(negative(hi), hi));
      Pair u = select(positive(g), lo, select(negative(g), hi, nearest));
      u = select(positive(dj), min2(hi, max2(lo, -g / dj)), u);
      const Mask usable = is_finite(u);
      usable_all = _mm_and_pd(usable_all, usable);
      w_left = keep(usable, ((both(0.5) * dj) * u) * u + u * g);
    } else {
      // Here r is g, and the minimiser over [lo, hi] is the end b.
      usable_all = _mm_and_pd(usable_all, _mm_or_pd(b_finite, zero(r)));
      w_left = keep(b_finite, b * g);
    }
    for (int l = 0; l < (kTwo ? 2 : 1); ++l) {
      s.obj = lane(term, l) + s.obj;
      s.C += static_cast<Ext>(lane(distance, l)) * lane(r, l);
      if constexpr (kHasQ)
        s.W += static_cast<Ext>(lane(r, l)) * lane(w_left, l) -
             (static_cast<Ext>(lane(w_right, l)) * lane(t, l)) * 0.5L;
      else
        s.W += lane(w_left, l);
    }
  };
  for_each_pair(mo.c.size(), columns);
  s.dual_ok = all_set(usable_all);
  return s;
}

// Both passes, rows first: the complementarity sum takes the rows' terms
// before the columns'.
template <typename Index>
Sums measure(const Model& mo, Rows<Index> A, Rows<Index> At, bool has_d,
             const std::vector<double>& x, const std::vector<double>& y) {
  Sums s;
  s.obj = mo.offset;
  s = row_pass(mo, A, x, y, s);
  const Rows<std::int64_t> Q = rows_of(mo.Q, mo.Q.col_idx.data());
  if (!mo.Q.values.empty())
    return has_d ? column_pass<true, true>(mo, At, Q, x, y, s)
                 : column_pass<true, false>(mo, At, Q, x, y, s);
  return has_d ? column_pass<false, true>(mo, At, Q, x, y, s)
               : column_pass<false, false>(mo, At, Q, x, y, s);
}

// Counting transpose of A with 32-bit column indices (A's row numbers):
// the entries of each column in increasing row order, as Sparse::transpose
// lists them, values copied bit for bit.
void narrow_transpose(const Sparse& A, std::vector<std::int64_t>& offsets,
                      std::vector<std::int32_t>& columns, std::vector<double>& values) {
  offsets.assign(static_cast<std::size_t>(A.cols) + 1, 0);
  for (std::size_t k = 0; k < A.values.size(); ++k) ++offsets[A.col_idx[k] + 1];
  for (std::int64_t j = 0; j < A.cols; ++j) offsets[j + 1] += offsets[j];
  columns.resize(A.values.size());
  values.resize(A.values.size());
  std::vector<std::int64_t> next(offsets.begin(), offsets.end() - 1);
  for (std::int64_t i = 0; i < A.rows; ++i)
    for (std::int64_t k = A.row_ptr[i]; k < A.row_ptr[i + 1]; ++k) {
      const std::int64_t at = next[A.col_idx[k]]++;
      columns[at] = static_cast<std::int32_t>(i);
      values[at] = A.values[k];
    }
}

}  // namespace

Verifier::Verifier(const Model& model_to_check)
    : model(&model_to_check),
      narrow(false),
      is_qp(model_to_check.is_qp()),
      certifiable(true),
      has_d(false),
      scale(1.0) {
  const Model& mo = model_to_check;
  double largest_c = 0.0;
  for (double cj : mo.c) largest_c = std::max(largest_c, std::fabs(cj));
  scale = std::max(1.0, largest_c + 1.0);
  // Validation proves convexity only of a stored Q; a negative d entry on its
  // own is concave, and the Lagrangian bounds below would not hold.
  if (mo.Q.values.empty())
    certifiable = std::none_of(mo.d.begin(), mo.d.end(), [](double v) { return v < 0.0; });
  has_d = std::any_of(mo.d.begin(), mo.d.end(), [](double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits != 0;
  });
  // Column indices in 32 bits when both dimensions allow: the products then
  // read a third less, and the transpose takes 12 bytes per entry.
  constexpr std::int64_t kNarrowLimit = std::numeric_limits<std::int32_t>::max();
  narrow = mo.A.rows <= kNarrowLimit && mo.A.cols <= kNarrowLimit;
  if (narrow) {
    a_columns.assign(mo.A.col_idx.begin(), mo.A.col_idx.end());
    narrow_transpose(mo.A, at_offsets, at_columns, at_values);
  } else {
    At = mo.A.transpose();
  }
  for (std::size_t j = 0; j < mo.var_types.size(); ++j)
    if (mo.var_types[j] != VarType::continuous)
      integer_columns.push_back(static_cast<std::int64_t>(j));
}

Accuracy Verifier::evaluate(const std::vector<double>& x, const std::vector<double>& y,
                            bool full) {
  const Model& mo = *model;
  const std::size_t n = mo.c.size();
  const std::size_t m = mo.row_lower.size();
  if (x.size() != n || y.size() != m) return Accuracy{};

  // The passes check x, y and the products as they go: a non-finite element
  // anywhere gives the unmeasurable record.
  const Sums sums =
      narrow ? measure(mo, rows_of(mo.A, a_columns.data()),
                       Rows<std::int32_t>{at_offsets.data(), at_columns.data(), at_values.data()},
                       has_d, x, y)
             : measure(mo, rows_of(mo.A, mo.A.col_idx.data()), rows_of(At, At.col_idx.data()),
                       has_d, x, y);
  if (!probe_finite(sums.probe)) return Accuracy{};

  double integrality = 0.0;
  for (std::int64_t j : integer_columns)
    integrality = std::max(integrality, std::fabs(x[j] - std::round(x[j])));

  const double wrong_sign = lane_max(sums.wrong_sign);
  const double primal_absolute = lane_max(sums.primal_absolute);
  const double primal_residual = lane_max(sums.primal_residual);
  const double largest_s = lane_max(sums.stationarity);
  const double dual_absolute = std::max(wrong_sign, largest_s);
  const double dual_residual = std::max(wrong_sign, largest_s / scale);
  // A positive wrong_sign means a dual on an infinite active row bound.
  const bool dual_ok = wrong_sign == 0.0 && sums.dual_ok;
  const Ext N = sums.N;
  const Ext W = sums.W;
  const double obj = sums.obj;

  Accuracy acc;
  acc.complementarity = static_cast<double>(sums.C);
  double gap = acc.complementarity / (std::fabs(obj - mo.offset) + 1.0);
  double quick = -kInf;
  if (dual_ok) {
    const Ext D = (static_cast<Ext>(mo.offset) - N) + W;
    const Ext slack = (std::fabs(static_cast<Ext>(mo.offset)) + 1.0L + std::fabs(N) + std::fabs(W)) *
                      kQuickSlack;
    quick = static_cast<double>(D - slack);
    gap = std::max(gap, std::fabs(obj - quick) / (1.0 + std::fabs(obj) + std::fabs(quick)));
  }
  double dual_bound;
  if (!certifiable) {
    dual_bound = -kInf;
  } else if (full) {
    dual_bound = narrow ? outward_dual_bound(mo, at_offsets.data(), at_columns.data(),
                                             at_values.data(), y, false, is_qp ? &x : nullptr)
                        : outward_dual_bound(mo, At, y, false, is_qp ? &x : nullptr);
  } else {
    dual_bound = is_qp ? quick : -kInf;
  }
  if (finite(dual_bound))
    gap = std::max(gap, std::fabs(obj - dual_bound) / (1.0 + std::fabs(obj) + std::fabs(dual_bound)));

  acc.objective = obj;
  acc.primal_residual = primal_residual;
  acc.dual_residual = dual_residual;
  acc.relative_gap = gap;
  acc.kkt_error = std::max(gap, std::max(dual_residual, primal_residual));
  acc.integrality = integrality;
  acc.primal_absolute = primal_absolute;
  acc.dual_absolute = dual_absolute;
  acc.dual_bound = dual_bound;
  acc.finite = finite(obj) && finite(acc.kkt_error) && finite(integrality) && finite(gap) &&
               finite(primal_residual) && finite(dual_residual);
  if (!acc.finite) {
    acc.kkt_error = kInf;
    acc.dual_bound = -kInf;
  }
  return acc;
}

double Verifier::infeasibility_bound(const std::vector<double>& ray) const {
  if (ray.size() != model->row_lower.size() || !all_finite(ray)) return -kInf;
  return narrow ? outward_dual_bound(*model, at_offsets.data(), at_columns.data(),
                                     at_values.data(), ray, true, nullptr)
                : outward_dual_bound(*model, At, ray, true, nullptr);
}

Accuracy verify(const Model& model, const std::vector<double>& x, const std::vector<double>& y) {
  Verifier verifier(model);
  return verifier.evaluate(x, y, true);
}

}  // namespace movarek
