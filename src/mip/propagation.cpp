#include "mip/propagation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "verify/outward.hpp"

namespace movarek {

namespace {

constexpr Ext kLargestExt = std::numeric_limits<Ext>::max();
constexpr Ext kIntegerLimit = 4503599627370496.0L;  // 2^52
constexpr double kInf = std::numeric_limits<double>::infinity();

bool finite_ext(Ext v) { return std::fabs(v) <= kLargestExt; }
bool finite_double(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

// The least (lo) and largest (hi) value of a * x over x in [lower, upper],
// each stepped outward.
struct Contribution {
  Ext lo;
  Ext hi;
};
Contribution contribution(double a, double lower, double upper) {
  if (a > 0.0)
    return {down(static_cast<Ext>(a) * lower), up(static_cast<Ext>(a) * upper)};
  return {down(static_cast<Ext>(a) * upper), up(static_cast<Ext>(a) * lower)};
}

// The bound state of the node: the two vectors, the column kinds, and for
// each column the number of the last change, so that a row whose columns are
// unchanged since its last visit is known to give nothing new.
class NodeBounds {
 public:
  NodeBounds(const Model& model, std::vector<double>& lb, std::vector<double>& ub,
             std::int64_t& tightened)
      : types_(model.var_types), lb_(lb), ub_(ub), tightened_(tightened),
        changed_at_(lb.size(), 0) {}

  double lb(std::int64_t j) const { return lb_[j]; }
  double ub(std::int64_t j) const { return ub_[j]; }
  std::uint64_t changes() const { return changes_; }
  bool changed_since(std::int64_t j, std::uint64_t mark) const { return changed_at_[j] > mark; }

  // Raises lb[j] to the candidate l when that is strictly tighter.
  void raise_lower(std::int64_t j, Ext l) {
    double value;
    if (types_[j] != VarType::continuous) {
      if (!(std::fabs(l) < kIntegerLimit)) return;
      value = static_cast<double>(std::ceil(l));
    } else {
      value = std::nextafter(static_cast<double>(l), -kInf);
    }
    if (value > lb_[j]) {
      lb_[j] = value;
      record(j);
    }
  }
  // Lowers ub[j] to the candidate u when that is strictly tighter.
  void lower_upper(std::int64_t j, Ext u) {
    double value;
    if (types_[j] != VarType::continuous) {
      if (!(std::fabs(u) < kIntegerLimit)) return;
      value = static_cast<double>(std::floor(u));
    } else {
      value = std::nextafter(static_cast<double>(u), kInf);
    }
    if (value < ub_[j]) {
      ub_[j] = value;
      record(j);
    }
  }

 private:
  void record(std::int64_t j) {
    ++tightened_;
    changed_at_[j] = ++changes_;
  }

  const std::vector<VarType>& types_;
  std::vector<double>& lb_;
  std::vector<double>& ub_;
  std::int64_t& tightened_;
  std::vector<std::uint64_t> changed_at_;
  std::uint64_t changes_ = 0;
};

// Work arrays of one row visit, sized for the longest row.
struct RowWork {
  std::vector<Ext> pmin, pmax;  // prefix sums, entries + 1 values
  std::vector<Contribution> own;
  explicit RowWork(std::size_t longest) : pmin(longest + 1), pmax(longest + 1), own(longest) {}
};

// One visit of row i: false when the row proves the node infeasible.
bool tighten_row(const Sparse& A, std::int64_t i, double row_lower, double row_upper,
                 NodeBounds& bounds, RowWork& work) {
  const std::int64_t begin = A.row_ptr[i];
  const std::int64_t length = A.row_ptr[i + 1] - begin;
  const std::int64_t* cols = A.col_idx.data() + begin;
  const double* values = A.values.data() + begin;
  Ext* pmin = work.pmin.data();
  Ext* pmax = work.pmax.data();

  // In a row of distinct columns an entry's bounds are still those of the
  // row's start when the backward walk reaches it, so its contributions are
  // those of the forward sweep.
  bool distinct = true;
  pmin[0] = pmax[0] = 0.0L;
  for (std::int64_t k = 0; k < length; ++k) {
    const Contribution c = contribution(values[k], bounds.lb(cols[k]), bounds.ub(cols[k]));
    work.own[k] = c;
    distinct = distinct && (k == 0 || cols[k] > cols[k - 1]);
    pmin[k + 1] = down(pmin[k] + c.lo);
    pmax[k + 1] = up(pmax[k] + c.hi);
  }
  if (pmin[length] > static_cast<Ext>(row_upper) || pmax[length] < static_cast<Ext>(row_lower))
    return false;

  const bool lower_finite = finite_double(row_lower);
  const bool upper_finite = finite_double(row_upper);
  Ext smin = 0.0L;
  Ext smax = 0.0L;
  for (std::int64_t k = length - 1; k >= 0; --k) {
    const std::int64_t j = cols[k];
    const double a = values[k];
    const Contribution own = distinct ? work.own[k] : contribution(a, bounds.lb(j), bounds.ub(j));
    const Ext others_min = down(pmin[k] + smin);
    const Ext others_max = up(smax + pmax[k]);

    bool has_lower = false;
    bool has_upper = false;
    Ext l = 0.0L;
    Ext u = 0.0L;
    if (lower_finite && finite_ext(others_max)) {
      const Ext g = down(row_lower - others_max);
      if (a > 0.0) {
        l = down(g / a);
        has_lower = true;
      } else {
        u = up(g / a);
        has_upper = true;
      }
    }
    if (upper_finite && finite_ext(others_min)) {
      const Ext r = up(row_upper - others_min);
      if (a > 0.0) {
        u = up(r / a);
        has_upper = true;
      } else {
        l = down(r / a);
        has_lower = true;
      }
    }
    if (has_lower && finite_ext(l)) bounds.raise_lower(j, l);
    if (has_upper && finite_ext(u)) bounds.lower_upper(j, u);
    if (bounds.ub(j) < bounds.lb(j)) return false;

    smin = down(own.lo + smin);
    smax = up(smax + own.hi);
  }
  return true;
}

bool propagate(const Model& model, std::vector<double>& lb, std::vector<double>& ub,
               std::int64_t& tightened, bool skip_unchanged_rows) {
  const std::size_t n = model.c.size();
  if (lb.size() != n || ub.size() != n || model.var_types.size() != n)
    throw std::runtime_error("Node bounds dimension mismatch");
  const std::size_t m = model.row_lower.size();
  if (m == 0) return true;
  const Sparse& A = model.A;

  std::int64_t longest = 0;
  for (std::size_t i = 0; i < m; ++i)
    longest = std::max(longest, A.row_ptr[i + 1] - A.row_ptr[i]);
  RowWork work(static_cast<std::size_t>(longest));

  NodeBounds bounds(model, lb, ub, tightened);
  // The change count at the start of each row's last visit. A later pass
  // visits a row again only when one of its columns changed since then (also
  // during that visit itself): with the same bounds it would find the same
  // candidates, which are already applied.
  std::vector<std::uint64_t> visited_at(m, 0);
  for (int pass = 0; pass < 5; ++pass) {
    const std::uint64_t changes_before = bounds.changes();
    for (std::size_t i = 0; i < m; ++i) {
      if (pass > 0 && skip_unchanged_rows) {
        bool dirty = false;
        for (std::int64_t k = A.row_ptr[i]; k < A.row_ptr[i + 1] && !dirty; ++k)
          dirty = bounds.changed_since(A.col_idx[k], visited_at[i]);
        if (!dirty) continue;
      }
      visited_at[i] = bounds.changes();
      if (!tighten_row(A, static_cast<std::int64_t>(i), model.row_lower[i], model.row_upper[i],
                       bounds, work))
        return false;
    }
    if (bounds.changes() == changes_before) break;
  }
  return true;
}

}  // namespace

bool propagate_row_bounds(const Model& model, std::vector<double>& lb, std::vector<double>& ub,
                          std::int64_t& tightened) {
  return propagate(model, lb, ub, tightened, true);
}

bool propagate_row_bounds_every_row(const Model& model, std::vector<double>& lb,
                                    std::vector<double>& ub, std::int64_t& tightened) {
  return propagate(model, lb, ub, tightened, false);
}

}  // namespace movarek
