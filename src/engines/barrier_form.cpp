/*
 * Turns a prepared model into the barrier form in two passes, model rows first and then columns.
 * Each pass appends triplets and right-hand sides to the E or G collections in FormRows, plus one
 * RowMapEntry per row. A row's number is the length of its block when it is appended, so triplets,
 * right-hand sides and row maps stay aligned. H is collected in the column pass. Sizes are checked
 * before collecting and fill after; the Eigen matrices and vectors are built only when both checks
 * pass.
 */
#include "engines/barrier_form.hpp"

#include <cmath>
#include <limits>

namespace movarek {

namespace {

using Triplet = Eigen::Triplet<double, int>;

// fabs is not <= max for either infinity or for NaN, so such a bound is treated as absent and
// gives no row.
bool finite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

// The form's rows while they are collected.
struct FormRows {
  const Model& model;
  BarrierForm& form;
  std::vector<Triplet> e_entries, g_entries;
  std::vector<double> e, g;

  // Appends the form row made from prepared model row `index`, with its
  // entries multiplied by `sign`.
  void barrier_add_row(std::int32_t index, bool equality, double sign) {
    const Sparse& A = model.A;
    std::vector<Triplet>& entries = equality ? e_entries : g_entries;
    // The new row's index is the current size of its block; for example, after three G rows the
    // next G row is row 3.
    const auto r = static_cast<int>(equality ? e.size() : g.size());
    for (std::int64_t k = A.row_ptr[index]; k < A.row_ptr[index + 1]; ++k)
      entries.emplace_back(r, static_cast<int>(A.col_idx[k]), sign * A.values[k]);
    if (equality) {
      e.push_back(model.row_lower[index]);
      form.equality_rows.push_back({index, 1.0});
      return;
    }
    // With sign -1 the row reads -a'x <= -l, so a lower bound of 2 stores -2.
    g.push_back(sign > 0 ? model.row_upper[index] : -model.row_lower[index]);
    form.inequality_rows.push_back({index, sign});
    // Only G rows made from model rows add to the estimate, each by its squared entry count: a row
    // with 3 entries adds 9.
    const auto length = static_cast<long double>(A.row_ptr[index + 1] - A.row_ptr[index]);
    form.fill_estimate += length * length;
  }

  // A row with the single entry (j, sign) made from a column bound.
  void add_bound_row(std::int32_t j, bool equality, double sign, double rhs) {
    if (equality) {
      e_entries.emplace_back(static_cast<int>(e.size()), j, sign);
      e.push_back(rhs);
      form.equality_rows.push_back({-1, 0.0});
    } else {
      g_entries.emplace_back(static_cast<int>(g.size()), j, sign);
      g.push_back(rhs);
      form.inequality_rows.push_back({-1, 0.0});
    }
  }
};

BarrierMatrix from_triplets(std::int64_t rows, std::int64_t cols,
                            const std::vector<Triplet>& entries) {
  BarrierMatrix matrix(static_cast<int>(rows), static_cast<int>(cols));
  // Duplicate (row, column) triplets are summed. This merges a Q diagonal entry with the d entry
  // pushed for the same position.
  matrix.setFromTriplets(entries.begin(), entries.end());
  return matrix;
}

Eigen::VectorXd dense(const std::vector<double>& v) {
  return Eigen::Map<const Eigen::VectorXd>(v.data(), static_cast<Eigen::Index>(v.size()));
}

}  // namespace

BarrierForm build_barrier_form(const Model& prepared) {
  BarrierForm form;
  const auto n = static_cast<std::int64_t>(prepared.c.size());
  const auto m = static_cast<std::int64_t>(prepared.row_lower.size());
  // This runs before anything is collected, so a refused form keeps n = 0 and empty row maps.
  if (n > kBarrierDimensionLimit || m > kBarrierDimensionLimit) {
    form.refusal = kBarrierDimensionGuard;
    return form;
  }
  form.n = static_cast<std::int32_t>(n);

  FormRows rows{prepared, form, {}, {}, {}, {}};
  for (std::int32_t k = 0; k < m; ++k) {
    const double lo = prepared.row_lower[k], hi = prepared.row_upper[k];
    // Equal bounds give exactly one E row and no G rows.
    if (lo == hi) {
      rows.barrier_add_row(k, true, 1.0);
      continue;
    }
    if (finite(hi)) rows.barrier_add_row(k, false, 1.0);
    if (finite(lo)) rows.barrier_add_row(k, false, -1.0);
  }

  std::vector<Triplet> h_entries;
  const Sparse& Q = prepared.Q;
  // An empty row_ptr means there is no Q; otherwise row j of Q spans row_ptr[j] to row_ptr[j + 1].
  const bool has_q = !Q.row_ptr.empty();
  for (std::int32_t j = 0; j < n; ++j) {
    // This is pushed even when d[j] is zero, so every (j, j) stays in H's pattern, which the
    // Newton matrix layout depends on.
    h_entries.emplace_back(j, j, prepared.d[j]);
    if (has_q)
      for (std::int64_t k = Q.row_ptr[j]; k < Q.row_ptr[j + 1]; ++k)
        h_entries.emplace_back(j, static_cast<int>(Q.col_idx[k]), Q.values[k]);
    const double lo = prepared.col_lower[j], hi = prepared.col_upper[j];
    if (lo == hi) {
      rows.add_bound_row(j, true, 1.0, lo);
      continue;
    }
    if (finite(hi)) rows.add_bound_row(j, false, 1.0, hi);
    // Stored as -x_j <= -lo, mirroring the model-row case.
    if (finite(lo)) rows.add_bound_row(j, false, -1.0, -lo);
  }

  const auto mE = static_cast<std::int64_t>(rows.e.size());
  // n + mE is the order of the Newton matrix, and mE includes E rows made from fixed columns. On
  // refusal n stays set but the row maps are emptied.
  if (form.fill_estimate > kBarrierFillLimit || n + mE > kBarrierDimensionLimit) {
    form.refusal = kBarrierFillGuard;
    form.equality_rows.clear();
    form.inequality_rows.clear();
    return form;
  }
  form.E = from_triplets(mE, n, rows.e_entries);
  form.G = from_triplets(static_cast<std::int64_t>(rows.g.size()), n, rows.g_entries);
  form.H = from_triplets(n, n, h_entries);
  // The Map is read into a new VectorXd, so the form owns its copy and does not depend on the
  // collected vectors.
  form.e = dense(rows.e);
  form.g = dense(rows.g);
  form.c = dense(prepared.c);
  return form;
}

}  // namespace movarek
