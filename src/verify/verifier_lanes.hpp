// The passes of verifier_passes.hpp written once over a lane type L, for
// the source file of each instruction set to include. L gives:
//   V                       the register of kWidth doubles
//   load(p)                 p[0 .. kWidth - 1]
//   make(f)                 lanes f(0) .. f(kWidth - 1), each taken into its
//                           lane from a register (a wide load of narrow
//                           stores would stall on the store forwarding)
//   broadcast(v), zero()
//   and_(a, b), andnot(m, a) (~m & a), or_(a, b)
//   le(a, b), gt(a, b), lt(a, b), neq(a, b), eq(a, b): per-lane masks with the
//                           SSE2 predicates (neq is true for NaN, the others false)
//   max2(a, b), min2(a, b): std::max / std::min per lane (a on ties and NaN,
//                           as the instructions return their second operand)
//   all_set(m), all_ordered(a)
// Everything here has internal linkage and uses no library templates, so
// that no copy compiled for one instruction set can stand in for another's
// at link time. The helpers that fill a group's lanes, and the group bodies,
// are always inlined: called out of line, they leave the lanes in memory
// and the extended sums spilled, which doubles the cost of a pass.
#pragma once

#include <cstddef>
#include <cstdint>

#include "verify/verifier_passes.hpp"

namespace movarek {
namespace {

namespace lanes {

constexpr double kMax = 1.7976931348623157e308;

template <typename L>
struct Ops {
  using V = typename L::V;
  static constexpr int kWidth = L::kWidth;

  static V both(double v) { return L::broadcast(v); }
  static V magnitude(V a) { return L::andnot(both(-0.0), a); }
  static V is_finite(V a) { return L::le(magnitude(a), both(kMax)); }
  static V positive(V a) { return L::gt(a, L::zero()); }
  static V negative(V a) { return L::lt(a, L::zero()); }
  static V nonzero(V a) { return L::neq(a, L::zero()); }
  static V is_zero(V a) { return L::eq(a, L::zero()); }
  static V all_ones() { return L::eq(L::zero(), L::zero()); }
  // a where m is set, +0 elsewhere; a where m is clear, +0 elsewhere.
  static V keep(V m, V a) { return L::and_(m, a); }
  static V keep_not(V m, V a) { return L::andnot(m, a); }
  // a where m is set, b elsewhere.
  static V select(V m, V a, V b) { return L::or_(keep(m, a), keep_not(m, b)); }
  // |b| with the sign of a. Rounding to nearest is symmetric, so the
  // extended product of a and with_sign_of(a, b) is |Ext(a) b|, except that
  // a zero product may be -0, which adds nothing to a sum that starts at +0.
  static V with_sign_of(V a, V b) { return L::or_(magnitude(b), L::and_(both(-0.0), a)); }
  // v - v is 0 for a finite v and NaN otherwise, and a NaN stays in a sum.
  static V not_finite_probe(V v) { return v - v; }
  // The largest lane, folded as std::max folds.
  static double lane_max(V a) {
    double m = a[0];
    for (int l = 1; l < kWidth; ++l) m = m < a[l] ? a[l] : m;
    return m;
  }

  // p[i + l] for the count lanes l from i, the last of them repeated in the
  // lanes above count (a lane that repeats another changes no maximum, and
  // its sums are not taken).
  template <bool kFull>
  [[gnu::always_inline]] static V load(const double* p, std::size_t i, int count) {
    if constexpr (kFull)
      return L::load(p + i);
    else
      return L::make([&](int l) __attribute__((always_inline)) {
        return p[i + static_cast<std::size_t>(l < count ? l : count - 1)];
      });
  }

  // Row i times v, accumulated left to right from 0.0 in storage order (the
  // order of Sparse::multiply).
  template <typename Index>
  [[gnu::always_inline]] static double times(const PassRows<Index>& rows, const double* v,
                                             std::size_t i) {
    double sum = 0.0;
    for (std::int64_t k = rows.offsets[i]; k < rows.offsets[i + 1]; ++k)
      sum += v[rows.indices[k]] * rows.values[k];
    return sum;
  }

  // Rows i .. i + count - 1 times v, lanes above count as load() fills them.
  template <bool kFull, typename Index>
  [[gnu::always_inline]] static V group_times(const PassRows<Index>& rows, const double* v,
                                              std::size_t i, int count) {
    return L::make([&](int l) __attribute__((always_inline)) {
      return times(rows, v, i + static_cast<std::size_t>(kFull || l < count ? l : count - 1));
    });
  }
};

// body(i, full, count) for i = 0, kWidth, 2 kWidth, ... below count: full is
// Full when the whole group lies below count, and Part for a last shorter
// group of count elements.
struct Full {
  static constexpr bool value = true;
};
struct Part {
  static constexpr bool value = false;
};

template <int kWidth, typename Body>
void for_each_group(std::size_t count, Body&& body) {
  std::size_t i = 0;
  for (; i + kWidth <= count; i += kWidth) body(i, Full{}, kWidth);
  if (i < count) body(i, Part{}, static_cast<int>(count - i));
}

// Running measures. The maxima are kept per lane and folded at the end:
// each starts at +0 and a candidate replaces it only when strictly greater
// (a NaN never does), so neither the lanes nor their order change the
// result. The extended sums and the objective are taken in row and column
// order, one lane after the other.
template <typename L>
struct Sums {
  using V = typename L::V;
  V primal_absolute = L::zero();
  V primal_residual = L::zero();
  V wrong_sign = L::zero();
  V stationarity = L::zero();  // scaled at the end, as division is monotone
  V probe = L::zero();         // NaN once an input or product is not finite
  long double N = 0.0L;
  long double C = 0.0L;
  long double W = 0.0L;
  double obj = 0.0;
  bool dual_ok = true;
};

// The row pass, each row of A x taken as the pass reaches it: nothing is
// stored between the product and the measures. The sums travel by value, so
// that they stay in registers through the pass.
template <typename L, typename Index>
Sums<L> row_pass(const PassInput<Index>& in, Sums<L> s) {
  using O = Ops<L>;
  using V = typename L::V;
  auto rows = [&](std::size_t i, auto full, int count) __attribute__((always_inline)) {
    constexpr bool kFull = decltype(full)::value;
    const V a = O::template group_times<kFull>(in.A, in.x, i, count);
    const V lo = O::template load<kFull>(in.row_lower, i, count);
    const V hi = O::template load<kFull>(in.row_upper, i, count);
    const V yi = O::template load<kFull>(in.y, i, count);
    s.probe = s.probe + (O::not_finite_probe(a) + O::not_finite_probe(yi));
    // An infinite bound gives -inf here, so it never counts as violated.
    const V below = lo - a;
    const V above = a - hi;
    const V v = L::max2(above, below);
    s.primal_absolute = L::max2(s.primal_absolute, v);
    // As lo <= hi, at most one side is violated, and v is then its
    // distance: one division by the scale of that side's bound gives its
    // ratio. Without a violation the ratio is <= 0 or NaN (an infinite
    // bound), which loses to the running maximum, as the other side's does.
    const V side = O::select(L::gt(below, above), lo, hi);
    s.primal_residual = L::max2(s.primal_residual, v / (O::magnitude(side) + O::both(1.0)));
    // A row that does not contribute adds 0; a nonzero dual on an infinite
    // active bound has the wrong sign.
    const V bound = O::select(O::positive(yi), hi, lo);
    const V bound_finite = O::is_finite(bound);
    const V active = L::and_(O::nonzero(yi), bound_finite);
    const V ya = O::keep(active, yi);
    const V ba = O::keep(active, bound);
    const V slack = O::with_sign_of(ya, ba - a);
    s.wrong_sign = L::max2(s.wrong_sign, O::keep_not(bound_finite, O::magnitude(yi)));
    for (int l = 0; l < (kFull ? L::kWidth : count); ++l) {
      s.N += static_cast<long double>(ya[l]) * ba[l];
      s.C += static_cast<long double>(ya[l]) * slack[l];
    }
  };
  for_each_group<L::kWidth>(in.m, rows);
  return s;
}

// The column pass, each element of A'y (and of Q x) taken as the pass
// reaches it. kHasQ: Q holds stored values (qx = Q x).
// kHasD: some d_j is not exactly +0; otherwise d drops out of r, of the
// objective term and of the term of W, each equal to the full expression
// with d_j = +0 up to the sign of a zero that no result can see (a zero r
// counts only through comparisons and magnitudes, and a zero added to a sum
// that starts at +0 changes nothing).
template <typename L, bool kHasQ, bool kHasD, typename Index>
Sums<L> column_pass(const PassInput<Index>& in, Sums<L> s) {
  using O = Ops<L>;
  using V = typename L::V;
  constexpr bool kLinear = !kHasQ && !kHasD;
  V usable_all = O::all_ones();
  auto columns = [&](std::size_t j, auto full, int count) __attribute__((always_inline)) {
    constexpr bool kFull = decltype(full)::value;
    const V t = O::template load<kFull>(in.x, j, count);
    const V lo = O::template load<kFull>(in.col_lower, j, count);
    const V hi = O::template load<kFull>(in.col_upper, j, count);
    const V cj = O::template load<kFull>(in.c, j, count);
    V dj = L::zero();
    if constexpr (kHasD) dj = O::template load<kFull>(in.d, j, count);
    V qx = L::zero();
    if constexpr (kHasQ) qx = O::template group_times<kFull>(in.Q, in.x, j, count);
    const V g = cj + O::template group_times<kFull>(in.At, in.y, j, count);
    V r = g;
    if constexpr (!kLinear) r = ((t * dj) + g) + qx;
    if constexpr (kLinear)
      s.probe = s.probe + (O::not_finite_probe(t) + O::not_finite_probe(g));
    else
      s.probe = s.probe + (O::not_finite_probe(t) +
                           (O::not_finite_probe(g) + O::not_finite_probe(r)));

    // v <= 0 leaves both maxima as they are, so no test is needed.
    const V to_lo = t - lo;
    const V to_hi = t - hi;
    const V v = L::max2(to_hi, L::max2(lo - t, L::zero()));
    s.primal_absolute = L::max2(s.primal_absolute, v);
    s.primal_residual = L::max2(s.primal_residual, v / (O::magnitude(t) + O::both(1.0)));
    // With d_j = +0 and no Q the full term is exactly t c_j + 0, which turns
    // a product of -0 into +0 as the full expression does.
    V term;
    if constexpr (kLinear)
      term = t * cj + L::zero();
    else
      term = (t * cj + ((O::both(0.5) * dj) * t) * t) + (O::both(0.5) * t) * qx;
    s.stationarity =
        L::max2(s.stationarity, O::magnitude(L::min2(to_lo, L::max2(to_hi, r))));

    // The bound that the sign of r makes active: lo for r > 0, hi for r < 0.
    // The complementarity term is |r| times the distance to it, 0 when it is
    // infinite or r = 0; the distance takes the sign of r, so that the
    // product is never negative.
    const V b = O::select(O::positive(r), lo, hi);
    const V b_finite = O::is_finite(b);
    const V moving = O::nonzero(r);
    const V distance = O::with_sign_of(r, O::keep(L::and_(b_finite, moving), t - b));

    // The column's term of W; an unusable one adds +0 and clears dual_ok.
    // For r = 0 the end nearest to zero would be taken: it is always finite,
    // and a zero r or g times it adds nothing.
    V w_left, w_right;
    if constexpr (kHasQ) {
      const V usable = L::or_(b_finite, O::is_zero(r));
      usable_all = L::and_(usable_all, usable);
      w_left = O::keep(b_finite, b);
      w_right = O::keep(usable, qx + t * dj);
    } else if constexpr (kHasD) {
      const V nearest = O::select(O::positive(lo), lo, O::keep(O::negative(hi), hi));
      V u = O::select(O::positive(g), lo, O::select(O::negative(g), hi, nearest));
      u = O::select(O::positive(dj), L::min2(hi, L::max2(lo, -g / dj)), u);
      const V usable = O::is_finite(u);
      usable_all = L::and_(usable_all, usable);
      w_left = O::keep(usable, ((O::both(0.5) * dj) * u) * u + u * g);
    } else {
      // Here r is g, and the minimiser over [lo, hi] is the end b.
      usable_all = L::and_(usable_all, L::or_(b_finite, O::is_zero(r)));
      w_left = O::keep(b_finite, b * g);
    }
    for (int l = 0; l < (kFull ? L::kWidth : count); ++l) {
      s.obj = term[l] + s.obj;
      s.C += static_cast<long double>(distance[l]) * r[l];
      if constexpr (kHasQ)
        s.W += static_cast<long double>(r[l]) * w_left[l] -
               (static_cast<long double>(w_right[l]) * t[l]) * 0.5L;
      else
        s.W += w_left[l];
    }
  };
  for_each_group<L::kWidth>(in.n, columns);
  s.dual_ok = L::all_set(usable_all);
  return s;
}

// Both passes, rows first: the complementarity sum takes the rows' terms
// before the columns'.
template <typename L, typename Index>
PassSums measure(const PassInput<Index>& in) {
  Sums<L> s;
  s.obj = in.offset;
  s = row_pass<L>(in, s);
  if (in.q_entries)
    s = in.has_d ? column_pass<L, true, true>(in, s) : column_pass<L, true, false>(in, s);
  else
    s = in.has_d ? column_pass<L, false, true>(in, s) : column_pass<L, false, false>(in, s);
  PassSums out;
  out.finite = L::all_ordered(s.probe);
  out.primal_absolute = Ops<L>::lane_max(s.primal_absolute);
  out.primal_residual = Ops<L>::lane_max(s.primal_residual);
  out.wrong_sign = Ops<L>::lane_max(s.wrong_sign);
  out.stationarity = Ops<L>::lane_max(s.stationarity);
  out.N = s.N;
  out.C = s.C;
  out.W = s.W;
  out.obj = s.obj;
  out.dual_ok = s.dual_ok;
  return out;
}

}  // namespace lanes

}  // namespace
}  // namespace movarek
