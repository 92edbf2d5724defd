#include "movarek/presolve.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "movarek/gpu.hpp"
#include "model/validation.hpp"
#include "movarek/stop.hpp"
#include "movarek/verify.hpp"
#include "solver/elapsed.hpp"
#include "solver/scaling.hpp"
#include "model/excerpt.hpp"

namespace movarek {

namespace {

using Ext = long double;

constexpr std::int64_t kCheckPeriod = 1024;
const Ext kTwoPowMinus60 = std::ldexp(1.0L, -60);

bool finite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

// Stops presolve when a stop is requested or the time limit is reached,
// recording the verdict in the record.
class StopCheck {
 public:
  StopCheck(const Options& options, Prepared& record)
      : options_(options), record_(record), start_(SolveClock::now()) {}

  bool operator()() const {
    if (stop_requested(options_)) return stop("INTERRUPTED");
    if (options_.time_limit > seconds_since(start_)) return false;
    return stop(stop_requested(options_) ? "INTERRUPTED" : "TIME_LIMIT");
  }

 private:
  bool stop(const char* status) const {
    record_.status = status;
    record_.message = "Stopped during presolve/scaling before iteration work";
    return true;
  }

  const Options& options_;
  Prepared& record_;
  SolveClock::time_point start_;
};

// Value an unused column takes at the minimiser of c x + d x^2 / 2 on its bounds.
double isolated_value(double c, double d, double lo, double hi) {
  if (d > 0) return std::min(hi, std::max(lo, -c / d));
  if (c > 0) return lo;
  if (c < 0) return hi;
  return std::min(hi, lo > 0 ? lo : 0.0);
}

using RowKey = std::vector<std::pair<std::int64_t, double>>;

// Least and largest activity of input row r over the input column bounds,
// in long double, with the round-off slack of their sums; not finite when
// either overflows (or an unbounded column makes it infinite).
struct Activity {
  Ext low = 0.0L;
  Ext high = 0.0L;
  Ext slack = 0.0L;
  bool finite = false;
};

Activity activity_bounds(const Model& input, std::int64_t r) {
  const Sparse& A = input.A;
  Activity out;
  Ext magnitude = 0.0L;
  for (std::int64_t k = A.row_ptr[r]; k < A.row_ptr[r + 1]; ++k) {
    const std::int64_t j = A.col_idx[k];
    const Ext a = A.values[k];
    const Ext at_lo = a * input.col_lower[j], at_hi = a * input.col_upper[j];
    if (a > 0) {
      out.low += at_lo;
      out.high += at_hi;
    } else {
      out.low += at_hi;
      out.high += at_lo;
    }
    magnitude += std::fabs(at_lo) + std::fabs(at_hi);
  }
  const Ext big = std::numeric_limits<Ext>::max();
  out.finite = std::fabs(out.low) <= big && std::fabs(out.high) <= big;
  const auto count = static_cast<Ext>(A.row_ptr[r + 1] - A.row_ptr[r]);
  out.slack = (count + 1.0L) * kTwoPowMinus60 * (magnitude + 1.0L);
  return out;
}

// True when every activity in [low, high] misses the row bounds [lo, hi] by
// more than the feasibility tolerance, measured as the verifier measures a
// row: the distance to the missed bound over 1 + its magnitude. A row that
// misses by less is one the engines may satisfy within tol, as the answers
// the solve accepts do, so it proves nothing.
bool misses_beyond_tolerance(Ext low, Ext high, double lo, double hi, double tol) {
  return lo - high > tol * (std::fabs(static_cast<Ext>(lo)) + 1.0L) ||
         low - hi > tol * (std::fabs(static_cast<Ext>(hi)) + 1.0L);
}

// Merges input row r into prepared row p, whose coefficients it shares, all
// of them retained (so both rows keep their own bounds): p takes the tighter
// of each bound. Bounds that would cross by no more than the tolerance
// allows (rows written as decimals, 0.3 against 0.1 + 0.2) prove nothing:
// then p stays as it was and false says that row r stays apart for the
// engines, the verifier measuring both rows as it measures any answer.
// Bounds that cross by more make the record "INFEASIBLE".
bool merge_identical(const Model& input, std::int64_t p, std::int64_t r, double tol,
                     Prepared& out) {
  Model& pm = out.model;
  const double lo = input.row_lower[r], hi = input.row_upper[r];
  const bool raises = lo > pm.row_lower[p];
  const bool lowers = hi < pm.row_upper[p];
  const Ext merged_lo = raises ? lo : pm.row_lower[p];
  const Ext merged_hi = lowers ? hi : pm.row_upper[p];
  const bool crossing = merged_lo > merged_hi;
  if (crossing) {
    // The least largest scaled violation of the two rows is the gap over
    // (1 + |lower|) + (1 + |upper|).
    const Ext magnitude = std::fabs(merged_lo) + std::fabs(merged_hi);
    if (!(merged_lo - merged_hi - kTwoPowMinus60 * magnitude > tol * (magnitude + 2.0L)))
      return false;
  }
  if (raises) {
    pm.row_lower[p] = lo;
    out.lower_row_map[p] = r;
  }
  if (lowers) {
    pm.row_upper[p] = hi;
    out.upper_row_map[p] = r;
  }
  if (crossing) {
    out.status = "INFEASIBLE";
    out.message = "Disjoint bounds on identical constraint rows";
    // A ray with -1 on the row holding the lower bound and +1 on the one
    // holding the upper bound, kept only when the verifier certifies it on
    // the input model.
    out.ray.assign(input.row_lower.size(), 0.0);
    out.ray[out.lower_row_map[p]] = -1.0;
    out.ray[out.upper_row_map[p]] += 1.0;
    if (!(Verifier(input).infeasibility_bound(out.ray) > 0.0)) out.ray.clear();
  }
  return true;
}

}  // namespace

std::vector<double> Prepared::restore_x(const std::vector<double>& x) const {
  std::vector<double> out = fixed_values;
  for (std::size_t i = 0; i < column_map.size(); ++i) out[column_map[i]] = x[i] * column_scale[i];
  return out;
}

std::vector<double> Prepared::restore_y(const std::vector<double>& y, std::size_t m) const {
  std::vector<double> out(m, 0.0);
  for (std::size_t i = 0; i < row_map.size(); ++i) {
    const double v = row_scale[i] * y[i] * objective_scale;
    out[y[i] >= 0 ? upper_row_map[i] : lower_row_map[i]] += v;
  }
  return out;
}

Prepared prepare(const Model& input, const Options& options) {
  Prepared out;
  const StopCheck stopped(options, out);
  if (stopped()) return out;

  const auto n = static_cast<std::int64_t>(input.c.size());
  const auto m = static_cast<std::int64_t>(input.row_lower.size());
  const Sparse& A = input.A;
  const Sparse& Q = input.Q;
  const bool has_q = !Q.values.empty();
  Model& pm = out.model;
  out.fixed_values.assign(static_cast<std::size_t>(n), 0.0);
  pm.name = input.name;
  pm.offset = input.offset;
  pm.sense = input.sense;
  std::vector<std::int64_t> renumber(static_cast<std::size_t>(n), -1);

  std::vector<char> used(static_cast<std::size_t>(n), 0);
  for (std::int64_t col : A.col_idx) used[col] = 1;
  if (has_q) {
    for (std::int64_t j = 0; j < n; ++j)
      if (Q.row_ptr[j + 1] > Q.row_ptr[j]) used[j] = 1;
    for (std::int64_t col : Q.col_idx) used[col] = 1;
  }

  for (std::int64_t j = 0; j < n; ++j) {
    if (j % kCheckPeriod == 0 && stopped()) return out;
    const double lo = input.col_lower[j], hi = input.col_upper[j];
    const double c = input.c[j], d = input.d[j];
    double value;
    bool removable;
    if (used[j]) {
      value = lo;
      removable = lo == hi;
    } else {
      value = isolated_value(c, d, lo, hi);
      removable = finite(value);
    }
    if (options.presolve && removable) {
      out.fixed_values[j] = value;
      pm.offset += 0.5 * d * value * value + value * c;
      continue;
    }
    renumber[j] = static_cast<std::int64_t>(out.column_map.size());
    out.column_map.push_back(j);
    pm.c.push_back(c);
    pm.d.push_back(d);
    pm.col_lower.push_back(lo);
    pm.col_upper.push_back(hi);
    pm.variable_names.push_back(input.variable_names[j]);
    pm.var_types.push_back(VarType::continuous);
  }
  const auto n_kept = static_cast<std::int64_t>(out.column_map.size());

  std::vector<Entry> q_triplets;
  if (has_q) {
    for (std::int64_t i = 0; i < n; ++i) {
      for (std::int64_t k = Q.row_ptr[i]; k < Q.row_ptr[i + 1]; ++k) {
        const std::int64_t j = Q.col_idx[k];
        const double q = Q.values[k];
        const bool keep_i = renumber[i] >= 0, keep_j = renumber[j] >= 0;
        if (!keep_i && !keep_j)
          pm.offset += q * 0.5 * out.fixed_values[i] * out.fixed_values[j];
        else if (keep_i && !keep_j)
          pm.c[renumber[i]] += q * out.fixed_values[j];
        else if (keep_i && keep_j)
          q_triplets.push_back({renumber[i], renumber[j], q});
      }
    }
    pm.Q = Sparse::build(n_kept, n_kept, std::move(q_triplets));
  }

  const bool gpu_compaction = options.gpu_presolve && cuda_available();
  std::vector<Entry> triplets;
  std::map<RowKey, std::int64_t> identical;
  RowKey key;
  for (std::int64_t r = 0; r < m; ++r) {
    if (r % kCheckPeriod == 0 && stopped()) return out;
    const std::int64_t begin = A.row_ptr[r], end = A.row_ptr[r + 1];
    const std::int64_t k_all = end - begin;
    const double lo = input.row_lower[r], hi = input.row_upper[r];
    Ext s = 0.0L, s_abs = 0.0L;
    std::int64_t kept = 0;
    for (std::int64_t k = begin; k < end; ++k) {
      const std::int64_t j = A.col_idx[k];
      if (renumber[j] >= 0) {
        ++kept;
        continue;
      }
      const Ext term = static_cast<Ext>(A.values[k]) * out.fixed_values[j];
      s += term;
      s_abs += std::fabs(term);
    }
    const double shift = static_cast<double>(s);
    double lo_shifted = lo - shift, hi_shifted = hi - shift;

    if (options.presolve) {
      if (kept == 0) {
        const Ext t = static_cast<Ext>(k_all + 1) * kTwoPowMinus60 * (s_abs + 1.0L);
        if (misses_beyond_tolerance(s - t, s + t, lo, hi, options.tol)) {
          out.status = "INFEASIBLE";
          out.message = "Empty row after fixed-variable substitution: " + excerpt(input.row_names[r]);
          return out;
        }
        // Its activity is fixed at the removed columns' values, which the
        // restored point takes exactly, so the verifier finds this row
        // within tol whatever the engines do: it is dropped (dual 0).
        continue;
      }
      const Activity activity = activity_bounds(input, r);
      if (activity.finite) {
        // Disjoint within the tolerance, the row stays for the engines:
        // dropped, it would let them leave its bound for good.
        if (misses_beyond_tolerance(activity.low - activity.slack, activity.high + activity.slack,
                                    lo, hi, options.tol)) {
          out.status = "INFEASIBLE";
          out.message = "Verified disjoint row activity bounds: " + excerpt(input.row_names[r]);
          return out;
        }
        if (lo <= activity.low - activity.slack && hi >= activity.high + activity.slack) continue;
      }
      if (kept == k_all) {
        key.clear();
        for (std::int64_t k = begin; k < end; ++k)
          key.emplace_back(renumber[A.col_idx[k]], A.values[k]);
        const auto next = static_cast<std::int64_t>(out.row_map.size());
        const auto [pos, inserted] = identical.emplace(key, next);
        if (!inserted && merge_identical(input, pos->second, r, options.tol, out)) {
          if (!out.status.empty()) return out;
          continue;
        }
      }
    }

    out.row_map.push_back(r);
    out.lower_row_map.push_back(r);
    out.upper_row_map.push_back(r);
    pm.row_lower.push_back(lo_shifted);
    pm.row_upper.push_back(hi_shifted);
    pm.row_names.push_back(input.row_names[r]);
    if (gpu_compaction) continue;
    const auto row = static_cast<std::int64_t>(out.row_map.size()) - 1;
    for (std::int64_t k = begin; k < end; ++k)
      if (renumber[A.col_idx[k]] >= 0) triplets.push_back({row, renumber[A.col_idx[k]], A.values[k]});
  }
  const auto m_kept = static_cast<std::int64_t>(out.row_map.size());
  pm.A = gpu_compaction ? cuda_compact_matrix(A, out.row_map, renumber, n_kept)
                        : Sparse::build(m_kept, n_kept, std::move(triplets));

  out.column_scale.assign(static_cast<std::size_t>(n_kept), 1.0);
  out.row_scale.assign(static_cast<std::size_t>(m_kept), 1.0);
  if (!scale_prepared(out, options, stopped)) return out;
  // The input's Hessian is proven convex; the prepared one is a scaled
  // principal part of it, so only its structure is checked again (a second
  // exact proof would fail on the rounding of the scaling alone).
  validate_structure(pm);
  return out;
}

}  // namespace movarek
