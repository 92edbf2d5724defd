// Cover and clique cuts of binary knapsack rows: one pass over the rows, each
// qualifying row giving its minimal cover and then its clique.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "mip/cuts/cut_family.hpp"
#include "mip/cuts/cut_rows.hpp"
#include "mip/row_append.hpp"

namespace movarek {

namespace {

constexpr double kKnapsackLimit = 4503599627370496.0;  // 2^52

// A cut (sorted columns, right-hand side) as the duplicate set keeps it.
using CutKey = std::pair<std::vector<std::int64_t>, std::int64_t>;
struct CutKeyHash {
  std::size_t operator()(const CutKey& key) const {
    std::size_t h = std::hash<std::int64_t>{}(key.second);
    for (std::int64_t j : key.first) h = h * 1000003u ^ std::hash<std::int64_t>{}(j);
    return h;
  }
};

// The running call: where cut rows go and what was added already.
struct CoverContext {
  int limit;
  int count = 0;
  std::unordered_set<CutKey, CutKeyHash> added;
  GeneratedNames names;
  RowAppender rows;
};

// Adds sum(x_j, j in columns) <= rhs unless the limit is reached, the cut is
// empty or this call added it already.
void emit_cover_cut(CoverContext& context, std::vector<std::int64_t> columns, std::int64_t rhs,
                    const Model& model) {
  std::sort(columns.begin(), columns.end());
  if (context.count >= context.limit || columns.empty()) return;
  if (!context.added.emplace(columns, rhs).second) return;
  const auto r = static_cast<std::int64_t>(model.row_lower.size());
  std::vector<RowTerm> terms;
  terms.reserve(columns.size());
  for (std::int64_t j : columns) terms.emplace_back(j, 1.0);
  context.rows.add(terms, -std::numeric_limits<double>::infinity(), static_cast<double>(rhs),
                   context.names.take(r));
  ++context.count;
}

// The knapsack items (weight, column) of row `row` with capacity b, or
// nothing when the row is not a knapsack over distinct binary columns.
// seen_in holds, per column, the last row in which it occurred.
bool knapsack_items(RowView row, std::int64_t i, const std::vector<VarType>& types,
                    std::vector<std::int64_t>& seen_in,
                    std::vector<std::pair<std::uint64_t, std::int64_t>>& items) {
  items.clear();
  for (std::int64_t k = 0; k < row.length; ++k) {
    const std::int64_t j = row.cols[k];
    const double a = row.values[k];
    if (types[j] != VarType::binary || !(a > 0.0 && a <= kKnapsackLimit) ||
        std::floor(a) != a || seen_in[j] == i)
      return false;
    seen_in[j] = i;
    items.emplace_back(static_cast<std::uint64_t>(a), j);
  }
  return true;
}

void row_cuts(CoverContext& context, std::vector<std::pair<std::uint64_t, std::int64_t>>& items,
              std::uint64_t b, const Model& model) {
  std::sort(items.begin(), items.end(), std::greater<>());

  // Cover: the heaviest items until their weight exceeds b, then minimised
  // from the last item back.
  std::vector<std::pair<std::uint64_t, std::int64_t>> cover;
  std::uint64_t sum = 0;
  for (const auto& item : items) {
    cover.push_back(item);
    sum += item.first;
    if (sum > b) break;
  }
  if (sum > b) {
    for (std::size_t k = cover.size(); k-- > 0;) {
      if (sum - cover[k].first > b) {
        sum -= cover[k].first;
        cover.erase(cover.begin() + static_cast<std::ptrdiff_t>(k));
      }
    }
    std::vector<std::int64_t> columns;
    for (const auto& item : cover) columns.push_back(item.second);
    emit_cover_cut(context, std::move(columns), static_cast<std::int64_t>(cover.size()) - 1,
                   model);
  }

  // Clique: consecutive heaviest items whose neighbouring pairs exceed b.
  if (items.size() < 2) return;
  std::vector<std::int64_t> clique{items[0].second};
  for (std::size_t t = 0; t + 1 < items.size(); ++t) {
    if (items[t].first + items[t + 1].first > b)
      clique.push_back(items[t + 1].second);
    else
      break;
  }
  if (clique.size() >= 2) emit_cover_cut(context, std::move(clique), 1, model);
}

}  // namespace

int add_binary_cuts(Model& model, int limit) {
  if (limit < 1) return 0;
  CoverContext context{limit, 0, {}, GeneratedNames(model.row_names, "movarek_cut_"),
                       RowAppender(model)};
  const auto m = static_cast<std::int64_t>(model.row_lower.size());
  const Sparse& A = model.A;
  std::vector<std::pair<std::uint64_t, std::int64_t>> items;
  std::vector<std::int64_t> seen_in(model.var_types.size(), -1);
  for (std::int64_t i = 0; i < m && i < A.rows; ++i) {
    if (context.count >= limit) break;
    const double b = model.row_upper[i];
    if (!(b >= 0.0 && b <= kKnapsackLimit) || std::floor(b) != b) continue;
    const RowView row = row_view(A, i);
    if (row.length == 0 || !knapsack_items(row, i, model.var_types, seen_in, items)) continue;
    row_cuts(context, items, static_cast<std::uint64_t>(b), model);
  }
  if (context.count == 0) return 0;
  context.rows.finish();
  model.validate();
  return context.count;
}

int binary_cut_family(Model& model, int limit, const std::vector<double>*) {
  return add_binary_cuts(model, limit);
}

}  // namespace movarek
