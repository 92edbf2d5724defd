/*
 * Checks a primal/dual pair against a model and reports residuals, gaps and a dual bound as an
 * Accuracy. Verifier's constructor does the per-model work once: it derives the cost scale and
 * decides whether the bound can be certified. It also builds A's transpose, with 32-bit indices
 * when both dimensions fit. evaluate then runs the measuring passes (AVX2 or the SSE2 lanes) over
 * x and y, turns their sums into relative measures, and optionally computes an outward-rounded
 * dual bound. infeasibility_bound reuses the same transpose for a Farkas ray, and verify is a
 * one-shot wrapper.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <emmintrin.h>

#include "movarek/verify.hpp"
#include "verify/outward.hpp"
#include "verify/verifier_lanes.hpp"
#include "verify/verifier_passes.hpp"

namespace movarek {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr Ext kQuickSlack = 1.0L / 70368744177664.0L;  // 2^-46

// NaN fails the comparison, so NaN and both infinities count as not finite.
bool finite(double v) { return std::fabs(v) <= kMax; }

bool all_finite(const std::vector<double>& v) {
  for (double e : v)
    if (!finite(e)) return false;
  return true;
}

// Two lanes in SSE2 registers (part of every x86-64 target).
struct Sse2 {
  using V = __m128d;
  // The interface lanes::measure expects of a lane type, here two doubles per register.
  static constexpr int kWidth = 2;
  static V load(const double* p) { return _mm_loadu_pd(p); }
  // f(0) is evaluated before f(1) is passed on, because the order in which function arguments are
  // evaluated is unspecified; _mm_set_pd puts its last argument in lane 0.
  template <typename F>
  [[gnu::always_inline]] static V make(F&& f) {
    const double first = f(0);
    return _mm_set_pd(f(1), first);
  }
  static V broadcast(double v) { return _mm_set1_pd(v); }
  static V zero() { return _mm_setzero_pd(); }
  static V and_(V a, V b) { return _mm_and_pd(a, b); }
  static V andnot(V m, V a) { return _mm_andnot_pd(m, a); }
  static V or_(V a, V b) { return _mm_or_pd(a, b); }
  static V le(V a, V b) { return _mm_cmple_pd(a, b); }
  static V gt(V a, V b) { return _mm_cmpgt_pd(a, b); }
  static V lt(V a, V b) { return _mm_cmplt_pd(a, b); }
  static V neq(V a, V b) { return _mm_cmpneq_pd(a, b); }
  static V eq(V a, V b) { return _mm_cmpeq_pd(a, b); }
  // The swapped operands make max2 and min2 return a whenever either lane value is NaN or the two
  // compare equal, as in -0 against +0.
  static V max2(V a, V b) { return _mm_max_pd(b, a); }
  static V min2(V a, V b) { return _mm_min_pd(b, a); }
  // Both mask bits must be set, so one failing lane makes the whole test false.
  static bool all_set(V m) { return _mm_movemask_pd(m) == 3; }
  // A NaN in either lane compares unordered with itself, which fails all_set.
  static bool all_ordered(V a) { return all_set(_mm_cmpord_pd(a, a)); }
};

// The 64-bit index view of a stored CSR matrix, with no copying.
PassRows<std::int64_t> rows_of(const Sparse& matrix) {
  return {matrix.row_ptr.data(), matrix.col_idx.data(), matrix.values.data()};
}

// Counting transpose of A with 32-bit column indices (A's row numbers):
// the entries of each column in increasing row order, as Sparse::transpose
// lists them, values copied bit for bit.
void narrow_transpose(const Sparse& A, std::vector<std::int64_t>& offsets,
                      std::vector<std::int32_t>& columns, std::vector<double>& values) {
  // Counting sort: each column's count is stored one slot ahead, and the prefix sum then turns
  // counts into start offsets. For rows {cols 1,0} and {col 1}, counts [0,1,2] become offsets
  // [0,1,3].
  offsets.assign(static_cast<std::size_t>(A.cols) + 1, 0);
  for (std::size_t k = 0; k < A.values.size(); ++k) ++offsets[A.col_idx[k] + 1];
  for (std::int64_t j = 0; j < A.cols; ++j) offsets[j + 1] += offsets[j];
  columns.resize(A.values.size());
  values.resize(A.values.size());
  // next[j] is the next free slot of column j. Walking rows in increasing order is what leaves
  // each column's entries in increasing row order.
  std::vector<std::int64_t> next(offsets.begin(), offsets.end() - 1);
  for (std::int64_t i = 0; i < A.rows; ++i)
    for (std::int64_t k = A.row_ptr[i]; k < A.row_ptr[i + 1]; ++k) {
      const std::int64_t at = next[A.col_idx[k]]++;
      columns[at] = static_cast<std::int32_t>(i);
      values[at] = A.values[k];
    }
}

}  // namespace

PassPath fastest_pass_path() {
  // Static, so the CPU is queried once and every call reports the same path.
  static const PassPath path =
      __builtin_cpu_supports("avx2") ? PassPath::avx2 : PassPath::baseline;
  return path;
}

PassSums measure_passes(const PassInput<std::int32_t>& in, PassPath path) {
  // Only the 32-bit index form has an AVX2 kernel.
  return path == PassPath::avx2 ? measure_passes_avx2(in) : lanes::measure<Sse2>(in);
}

// The 64-bit index form always uses the SSE2 lanes.
PassSums measure_passes(const PassInput<std::int64_t>& in) { return lanes::measure<Sse2>(in); }

// Gathers pointers into mo, x and y without copying, so all three must outlive every pass run on
// the result.
template <typename Index>
PassInput<Index> pass_input(const Model& mo, PassRows<Index> A, PassRows<Index> At, bool has_d,
                            const double* x, const double* y) {
  PassInput<Index> in{};
  in.m = mo.row_lower.size();
  in.n = mo.c.size();
  in.A = A;
  in.At = At;
  in.Q = rows_of(mo.Q);
  // When Q has no stored entries, the passes can skip the quadratic product.
  in.q_entries = !mo.Q.values.empty();
  in.has_d = has_d;
  in.row_lower = mo.row_lower.data();
  in.row_upper = mo.row_upper.data();
  in.col_lower = mo.col_lower.data();
  in.col_upper = mo.col_upper.data();
  in.c = mo.c.data();
  in.d = mo.d.data();
  in.offset = mo.offset;
  in.x = x;
  in.y = y;
  return in;
}

// Explicit instantiations for the two index widths that evaluate and other translation units use.
template PassInput<std::int32_t> pass_input(const Model&, PassRows<std::int32_t>,
                                            PassRows<std::int32_t>, bool, const double*,
                                            const double*);
template PassInput<std::int64_t> pass_input(const Model&, PassRows<std::int64_t>,
                                            PassRows<std::int64_t>, bool, const double*,
                                            const double*);

// The test is on bits, not values, so -0.0 and NaN entries count as nonzero; only +0.0 is treated
// as zero.
bool has_nonzero_d(const Model& model) {
  return std::any_of(model.d.begin(), model.d.end(), [](double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits != 0;
  });
}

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
  // Stationarity is judged relative to the costs. A largest |c_j| of 4 gives scale 5, and all-zero
  // costs give 1, so dual_residual never exceeds dual_absolute.
  scale = std::max(1.0, largest_c + 1.0);
  // Validation proves convexity only of a stored Q; a negative d entry on its
  // own is concave, and the Lagrangian bounds below would not hold.
  if (mo.Q.values.empty())
    certifiable = std::none_of(mo.d.begin(), mo.d.end(), [](double v) { return v < 0.0; });
  // Lets the passes skip the diagonal term when no entry of d has any bit set.
  has_d = has_nonzero_d(mo);
  // Column indices in 32 bits when both dimensions allow: the products then
  // read a third less, and the transpose takes 12 bytes per entry.
  constexpr std::int64_t kNarrowLimit = std::numeric_limits<std::int32_t>::max();
  // When the limit holds, A's column indices are copied to 32 bits and the transpose is built
  // narrow. Otherwise the 64-bit transpose At is kept, and the narrow arrays stay empty.
  narrow = mo.A.rows <= kNarrowLimit && mo.A.cols <= kNarrowLimit;
  if (narrow) {
    a_columns.assign(mo.A.col_idx.begin(), mo.A.col_idx.end());
    narrow_transpose(mo.A, at_offsets, at_columns, at_values);
  } else {
    At = mo.A.transpose();
  }
  // Lists every column that is not continuous; evaluate measures integrality over these alone.
  for (std::size_t j = 0; j < mo.var_types.size(); ++j)
    if (mo.var_types[j] != VarType::continuous)
      integer_columns.push_back(static_cast<std::int64_t>(j));
}

Accuracy Verifier::evaluate(const std::vector<double>& x, const std::vector<double>& y,
                            bool full) {
  const Model& mo = *model;
  const std::size_t n = mo.c.size();
  const std::size_t m = mo.row_lower.size();
  // A length mismatch gives a default-constructed Accuracy, without reading x or y.
  if (x.size() != n || y.size() != m) return Accuracy{};

  // The passes check x, y and the products as they go: a non-finite element
  // anywhere gives the unmeasurable record.
  const PassSums sums =
      narrow ? measure_passes(
                   pass_input(mo, PassRows<std::int32_t>{mo.A.row_ptr.data(), a_columns.data(),
                                                         mo.A.values.data()},
                              {at_offsets.data(), at_columns.data(), at_values.data()}, has_d,
                              x.data(), y.data()),
                   fastest_pass_path())
             : measure_passes(
                   pass_input(mo, rows_of(mo.A), rows_of(At), has_d, x.data(), y.data()));
  if (!sums.finite) return Accuracy{};

  // The largest distance of an integer column from its nearest integer; it stays 0 for a model
  // with no integer columns.
  double integrality = 0.0;
  for (std::int64_t j : integer_columns)
    integrality = std::max(integrality, std::fabs(x[j] - std::round(x[j])));

  const double wrong_sign = sums.wrong_sign;
  const double primal_absolute = sums.primal_absolute;
  const double primal_residual = sums.primal_residual;
  const double largest_s = sums.stationarity;
  // The absolute measure takes raw stationarity, while the residual divides it by scale. For
  // example, stationarity 10 with scale 5 gives 2, unless wrong_sign is larger.
  const double dual_absolute = std::max(wrong_sign, largest_s);
  const double dual_residual = std::max(wrong_sign, largest_s / scale);
  // A positive wrong_sign means a dual on an infinite active row bound.
  const bool dual_ok = wrong_sign == 0.0 && sums.dual_ok;
  const Ext N = sums.N;
  const Ext W = sums.W;
  const double obj = sums.obj;

  Accuracy acc;
  acc.complementarity = static_cast<double>(sums.C);
  // Complementarity relative to the objective without its offset. For example, complementarity 0.5
  // with obj - offset = 3 gives 0.125.
  double gap = acc.complementarity / (std::fabs(obj - mo.offset) + 1.0);
  double quick = -kInf;
  if (dual_ok) {
    // Computed in Ext and lowered by a slack proportional to the magnitudes involved, so the
    // rounding in the sum can only make quick smaller.
    const Ext D = (static_cast<Ext>(mo.offset) - N) + W;
    const Ext slack = (std::fabs(static_cast<Ext>(mo.offset)) + 1.0L + std::fabs(N) + std::fabs(W)) *
                      kQuickSlack;
    quick = static_cast<double>(D - slack);
    // The gap between obj and quick is measured relative to both magnitudes, and the larger of
    // this and the complementarity gap is kept.
    gap = std::max(gap, std::fabs(obj - quick) / (1.0 + std::fabs(obj) + std::fabs(quick)));
  }
  double dual_bound;
  // An uncertifiable model gets -infinity, so no finite bound is ever reported for it.
  if (!certifiable) {
    dual_bound = -kInf;
  } else if (full) {
    dual_bound = narrow ? outward_dual_bound(mo, at_offsets.data(), at_columns.data(),
                                             at_values.data(), y, false, is_qp ? &x : nullptr)
                        : outward_dual_bound(mo, At, y, false, is_qp ? &x : nullptr);
  } else {
    // Without the full check, only a QP reuses quick as its bound; a linear model gets -infinity.
    dual_bound = is_qp ? quick : -kInf;
  }
  // An infinite bound adds nothing to the gap, which then rests on complementarity and quick
  // alone.
  if (finite(dual_bound))
    gap = std::max(gap, std::fabs(obj - dual_bound) / (1.0 + std::fabs(obj) + std::fabs(dual_bound)));

  acc.objective = obj;
  acc.primal_residual = primal_residual;
  acc.dual_residual = dual_residual;
  acc.relative_gap = gap;
  // kkt_error is the worst of the relative gap and the two relative residuals.
  acc.kkt_error = std::max(gap, std::max(dual_residual, primal_residual));
  acc.integrality = integrality;
  acc.primal_absolute = primal_absolute;
  acc.dual_absolute = dual_absolute;
  acc.dual_bound = dual_bound;
  acc.finite = finite(obj) && finite(acc.kkt_error) && finite(integrality) && finite(gap) &&
               finite(primal_residual) && finite(dual_residual);
  // When any measure is infinite or NaN, kkt_error and dual_bound are forced to their worst
  // values, whatever was computed above.
  if (!acc.finite) {
    acc.kkt_error = kInf;
    acc.dual_bound = -kInf;
  }
  return acc;
}

// The ray goes through the same outward bound as a dual vector, with the ray flag set and no x. A
// wrong length or a non-finite entry gives -infinity.
double Verifier::infeasibility_bound(const std::vector<double>& ray) const {
  if (ray.size() != model->row_lower.size() || !all_finite(ray)) return -kInf;
  return narrow ? outward_dual_bound(*model, at_offsets.data(), at_columns.data(),
                                     at_values.data(), ray, true, nullptr)
                : outward_dual_bound(*model, At, ray, true, nullptr);
}

// Each call builds a Verifier, including its transpose, and runs the full check. Checking many
// points against one model is cheaper with a single Verifier kept between calls.
Accuracy verify(const Model& model, const std::vector<double>& x, const std::vector<double>& y) {
  Verifier verifier(model);
  return verifier.evaluate(x, y, true);
}

}  // namespace movarek
