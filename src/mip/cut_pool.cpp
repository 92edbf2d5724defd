/*
 * Keeps a pool of globally valid cuts across the search and turns it into extra node rows. After
 * each node LP, maintain_cut_pool re-scores and ages every pooled cut at the LP point, drops stale
 * ones, then offers the separator's new candidates. The efficacy stored by ageing is what later
 * eviction and node-row selection read, so ageing must run before them to rank cuts at the latest
 * point. select_node_rows adds one covering row per binary conflict, and append_pool_rows writes
 * the chosen rows into a node model.
 */
#include "mip/cut_pool.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "mip/pool_separation.hpp"
#include "mip/row_append.hpp"
#include "verify/outward.hpp"

namespace movarek {

namespace {

// Efficacy as an order key: NaN (only from outside, e.g. a restored pool)
// sorts as the least value so the orders stay strict weak orders.
double efficacy_key(const PoolCut& cut) {
  return std::isnan(cut.efficacy) ? -std::numeric_limits<double>::infinity() : cut.efficacy;
}

bool same_cut(const PoolCut& a, const PoolCut& b) {
  // Terms, order and bounds are compared exactly, so equal cuts with their terms in another order
  // count as different.
  if (a.terms.size() != b.terms.size() || a.lower != b.lower || a.upper != b.upper) return false;
  for (std::size_t k = 0; k < a.terms.size(); ++k)
    if (a.terms[k].first != b.terms[k].first || a.terms[k].second != b.terms[k].second)
      return false;
  return true;
}

}  // namespace

double cut_efficacy(const PoolCut& cut, const std::vector<double>& x) {
  // Extended precision keeps cancellation in long sums from hiding small violations.
  Ext activity = 0.0L;
  Ext squares = 0.0L;
  for (const auto& [j, a] : cut.terms) {
    if (j < 0 || static_cast<std::size_t>(j) >= x.size())
      throw std::runtime_error("Pool cut column out of range");
    activity += static_cast<Ext>(a) * x[j];
    squares += static_cast<Ext>(a) * a;
  }
  Ext violation = 0.0L;
  // An infinite bound gives an infinite negative difference and never counts. For example, terms
  // (0, 3) and (1, 4) at x = (1, 1) with upper 5 give activity 7, violation 2, norm 5 and efficacy
  // 0.4.
  if (cut.lower - activity > violation) violation = cut.lower - activity;
  if (activity - cut.upper > violation) violation = activity - cut.upper;
  const Ext norm = std::sqrt(squares);
  // The norm is floored at 1, so a cut with tiny coefficients is not magnified and a cut without
  // terms divides by 1.
  return static_cast<double>(violation / std::max<Ext>(norm, 1.0L));
}

void age_cut_pool(std::vector<PoolCut>& pool, const std::vector<double>& x) {
  for (PoolCut& cut : pool) {
    cut.efficacy = cut_efficacy(cut, x);
    // The age saturates at the int32 maximum instead of overflowing.
    if (cut.efficacy > kEfficacyThreshold)
      cut.age = 0;
    else if (cut.age < std::numeric_limits<std::int32_t>::max())
      cut.age += 1;
  }
  pool.erase(std::remove_if(pool.begin(), pool.end(),
                            [](const PoolCut& cut) { return cut.age > kPoolAgeLimit; }),
             pool.end());
}

bool offer_pool_cut(std::vector<PoolCut>& pool, PoolCut candidate) {
  for (const PoolCut& cut : pool)
    if (same_cut(cut, candidate)) return false;
  // Eviction ranks cuts by their stored efficacy; nothing is recomputed here.
  if (pool.size() >= kCutPoolCapacity) {
    // min_element returns the first of equal minima, and a NaN efficacy keys as -inf, so such a
    // cut goes first.
    const auto least = std::min_element(pool.begin(), pool.end(), [](const auto& a, const auto& b) {
      return efficacy_key(a) < efficacy_key(b);
    });
    pool.erase(least);
  }
  pool.push_back(std::move(candidate));
  return true;
}

void maintain_cut_pool(std::vector<PoolCut>& pool, const PoolSeparator& separator,
                       const std::vector<double>& x, std::int64_t& cuts_added) {
  age_cut_pool(pool, x);
  for (PoolCut& candidate : separator.separate(x))
    if (offer_pool_cut(pool, std::move(candidate))) cuts_added += 1;
}

std::vector<PoolCut> select_node_rows(std::vector<PoolCut>& pool,
                                      const std::vector<BinaryConflict>& conflicts) {
  // The pool itself is reordered. The stable sort keeps the existing order among equal efficacies.
  std::stable_sort(pool.begin(), pool.end(), [](const PoolCut& a, const PoolCut& b) {
    return efficacy_key(a) > efficacy_key(b);
  });
  std::vector<PoolCut> rows;
  const std::size_t selected = std::min(kPoolRowsPerNode, pool.size());
  rows.reserve(selected + conflicts.size());
  for (std::size_t k = 0; k < selected; ++k) {
    rows.push_back(pool[k]);
    if (pool[k].uses < std::numeric_limits<std::int32_t>::max()) pool[k].uses += 1;
  }
  for (const BinaryConflict& conflict : conflicts) {
    PoolCut row;
    double ones = 0.0;
    row.terms.reserve(conflict.size());
    for (const auto& [j, v] : conflict) {
      // The row forces at least one literal to fail. For example, literals (2, 0) and (5, 1) give
      // x2 - x5 >= 1 - 1 = 0, which is x2 + (1 - x5) >= 1.
      row.terms.emplace_back(j, v == 0 ? 1.0 : -1.0);
      ones += static_cast<double>(v);
    }
    row.lower = 1.0 - ones;
    rows.push_back(std::move(row));
  }
  return rows;
}

void append_pool_rows(Model& node_model, const std::vector<PoolCut>& rows) {
  if (rows.empty()) return;
  GeneratedNames names(node_model.row_names, "pelmorix_pool_");
  RowAppender appender(node_model);
  for (const PoolCut& row : rows)
    appender.add(row.terms, row.lower, row.upper,
                 names.take(static_cast<std::int64_t>(node_model.row_lower.size())));
  appender.finish();
}

}  // namespace movarek
