#include "engines/lu_memory.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "engines/factor_slot.hpp"
#include "engines/memory_headroom.hpp"
#include "model/out_of_memory.hpp"

namespace movarek {

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
// Factorisations that may take at most this much are checked against the
// process's limits only (where allocations fail); the system's memory is
// read for larger ones.
constexpr std::uint64_t kSmallFactors = 64 * kMiB;

// Eigen's settings that size its storage: the fill ratio of its first
// reservation, the panel width and the widest supernode.
constexpr std::uint64_t kFillRatio = 20;
constexpr std::uint64_t kPanel = 16;
constexpr std::uint64_t kMaxSuper = 128;

constexpr std::uint64_t kSaturated = UINT64_MAX;

// Sums and products of counts that stop at UINT64_MAX instead of wrapping: a
// bound that wrapped would look small and let a factorisation start that
// cannot fit.
std::uint64_t plus(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? kSaturated : sum;
}

std::uint64_t times(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? kSaturated : product;
}

// The length a vector reaches when it grows by 1.5 from `first` until it
// holds `need` entries (float rounding of the factor included).
std::uint64_t grown(std::uint64_t need, std::uint64_t first) {
  return need <= first ? first : plus(plus(need, need / 2), need / 1024 + 2);
}

// Root of x's set, with path compression.
int find_root(std::vector<int>& ancestor, int x) {
  int root = x;
  while (ancestor[root] != root) root = ancestor[root];
  while (ancestor[x] != root) {
    const int up = ancestor[x];
    ancestor[x] = root;
    x = up;
  }
  return root;
}

// The rows of A Q: row r holds positions[start[r] .. start[r + 1]), its
// columns' positions in A Q in increasing order. `at` is the column of A at
// each position.
struct PermutedRows {
  std::vector<int> start;
  std::vector<int> positions;
};

PermutedRows permuted_rows(const LuMatrix& A, const std::vector<int>& at) {
  const int n = static_cast<int>(A.cols());
  PermutedRows rows;
  rows.start.assign(static_cast<std::size_t>(n) + 1, 0);
  for (int j = 0; j < n; ++j)
    for (LuMatrix::InnerIterator it(A, j); it; ++it) ++rows.start[it.row() + 1];
  for (int r = 0; r < n; ++r) rows.start[r + 1] += rows.start[r];
  rows.positions.resize(static_cast<std::size_t>(rows.start[n]));
  std::vector<int> fill(rows.start.begin(), rows.start.end() - 1);
  for (int p = 0; p < n; ++p)
    for (LuMatrix::InnerIterator it(A, at[p]); it; ++it) rows.positions[fill[it.row()]++] = p;
  return rows;
}

// The column elimination tree of A Q (the elimination tree of
// (A Q)'(A Q)), with a postorder of it and, per node, the postorder position
// of the first node of its subtree.
struct ColumnTree {
  std::vector<int> parent;  // -1 for a root; otherwise above the node
  std::vector<int> post;
  std::vector<int> first;
  std::vector<char> leaf;
};

ColumnTree column_tree(const LuMatrix& A, const std::vector<int>& at) {
  const int n = static_cast<int>(A.cols());
  ColumnTree tree;
  // Each row joins the columns it met before to the next one it meets.
  tree.parent.assign(n, -1);
  std::vector<int> ancestor(n, -1), previous(n, -1);
  for (int p = 0; p < n; ++p) {
    for (LuMatrix::InnerIterator it(A, at[p]); it; ++it) {
      for (int i = previous[it.row()]; i != -1 && i < p;) {
        const int up = ancestor[i];
        ancestor[i] = p;
        if (up == -1) {
          tree.parent[i] = p;
          break;
        }
        i = up;
      }
      previous[it.row()] = p;
    }
  }
  std::vector<int> child(n, -1), sibling(n, -1), stack;
  for (int j = n - 1; j >= 0; --j)
    if (tree.parent[j] != -1) {
      sibling[j] = child[tree.parent[j]];
      child[tree.parent[j]] = j;
    }
  tree.leaf.resize(n);
  for (int j = 0; j < n; ++j) tree.leaf[j] = child[j] == -1;
  tree.post.reserve(static_cast<std::size_t>(n));
  for (int root = 0; root < n; ++root) {
    if (tree.parent[root] != -1) continue;
    stack.push_back(root);
    while (!stack.empty()) {
      const int top = stack.back();
      const int next = child[top];
      if (next == -1) {
        tree.post.push_back(top);
        stack.pop_back();
      } else {
        child[top] = sibling[next];
        stack.push_back(next);
      }
    }
  }
  tree.first.assign(n, -1);
  for (int k = 0; k < n; ++k)
    for (int j = tree.post[k]; j != -1 && tree.first[j] == -1; j = tree.parent[j])
      tree.first[j] = k;
  return tree;
}

// Entries of each row of R, (A Q)'(A Q) = R'R. Row j of R reaches node i
// exactly when j lies in the row subtree of i, the union of the tree paths
// up to i from the lowest column of every row of A Q that holds i; counted
// per node with the subtrees' leaves and their least common ancestors.
// `entering` lists, per node, the rows whose lowest column it is.
std::vector<std::int64_t> cholesky_row_counts(const ColumnTree& tree, const PermutedRows& rows,
                                              const std::vector<std::vector<int>>& entering) {
  const int n = static_cast<int>(tree.parent.size());
  std::vector<std::int64_t> count(n, 0);
  std::vector<int> max_first(n, -1), previous_leaf(n, -1), root(n);
  for (int j = 0; j < n; ++j) {
    root[j] = j;
    count[j] = tree.leaf[j] ? 1 : 0;
  }
  for (int k = 0; k < n; ++k) {
    const int j = tree.post[k];
    if (tree.parent[j] != -1) --count[tree.parent[j]];
    for (int r : entering[j]) {
      for (int q = rows.start[r] + 1; q < rows.start[r + 1]; ++q) {
        const int i = rows.positions[q];
        if (tree.first[j] <= max_first[i]) continue;  // j is no leaf of the subtree of i
        max_first[i] = tree.first[j];
        ++count[j];
        const int before = previous_leaf[i];
        previous_leaf[i] = j;
        if (before != -1) --count[find_root(root, before)];
      }
    }
    if (tree.parent[j] != -1) root[j] = tree.parent[j];
  }
  for (int k = 0; k < n; ++k) {
    const int j = tree.post[k];
    if (tree.parent[j] != -1) count[tree.parent[j]] += count[j];
  }
  return count;
}

}  // namespace

LuStructureBound dense_lu_structure_bound(std::int64_t order) {
  const auto n = static_cast<std::uint64_t>(std::max<std::int64_t>(order, 0));
  if (n == 0) return {};
  // Each product divided by its factor that is a multiple of 2 (and of 3).
  const std::uint64_t full = n % 2 == 0 ? times(n / 2, n + 1) : times(n, (n + 1) / 2);
  std::uint64_t a = n - 1, b = n, c = 2 * n - 1;
  (a % 2 == 0 ? a : b) /= 2;
  (a % 3 == 0 ? a : b % 3 == 0 ? b : c) /= 3;
  return {full, full, times(times(a, b), c)};
}

LuStructureBound sparse_lu_structure_bound(const LuMatrix& A, const LuColumnOrder& order) {
  const int n = static_cast<int>(A.cols());
  LuStructureBound bound;
  if (n == 0) return bound;
  std::vector<int> at(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) at[static_cast<std::size_t>(order.indices()(j))] = j;
  const PermutedRows rows = permuted_rows(A, at);
  const ColumnTree tree = column_tree(A, at);
  // A row's columns lie on one path of the tree; its lowest column, its first
  // position, is where the row enters the elimination.
  std::vector<std::vector<int>> entering(n);
  for (int r = 0; r < n; ++r)
    if (rows.start[r] < rows.start[r + 1]) entering[rows.positions[rows.start[r]]].push_back(r);
  const std::vector<std::int64_t> u_counts = cholesky_row_counts(tree, rows, entering);

  // The rows that reach step p: those entering there, and of every child's
  // merged rows all but its pivot row.
  std::vector<std::int64_t> l_counts(n, 0);
  for (int p = 0; p < n; ++p) {
    l_counts[p] += static_cast<std::int64_t>(entering[p].size());
    if (tree.parent[p] != -1)
      l_counts[tree.parent[p]] += std::max<std::int64_t>(l_counts[p] - 1, 0);
    const std::int64_t below = n - p;
    const auto l = static_cast<std::uint64_t>(std::clamp<std::int64_t>(l_counts[p], 1, below));
    const auto u = static_cast<std::uint64_t>(std::clamp<std::int64_t>(u_counts[p], 1, below));
    bound.l_entries += l;
    bound.u_entries += u;
    bound.multiply_adds = plus(bound.multiply_adds, (l - 1) * (u - 1));
  }
  return bound;
}

std::uint64_t sparse_lu_peak_bytes(std::int64_t order, std::int64_t entries,
                                   const LuStructureBound& structure) {
  if (order <= 0) return 0;
  const auto n = static_cast<std::uint64_t>(order);
  const auto e = static_cast<std::uint64_t>(std::max<std::int64_t>(entries, 0));
  // The first reservation: L and U values and U indices, then L indices.
  const std::uint64_t first_lu = times(std::min(times(kFillRatio, e + 1) / n, n), n);
  const std::uint64_t first_l = times(kFillRatio, e + 1) / 4;
  // L is stored by supernodes of at most 128 columns, each column as long as
  // the supernode's first one: column k holds at most min(k, 127) entries
  // above its own.
  const std::uint64_t above =
      n <= kMaxSuper ? n * (n - 1) / 2
                     : kMaxSuper * (kMaxSuper - 1) / 2 + times(n - kMaxSuper, kMaxSuper - 1);
  const std::uint64_t l_values = plus(structure.l_entries, above);
  const std::uint64_t l_indices = structure.l_entries;
  const std::uint64_t u_entries = structure.u_entries > n ? structure.u_entries - n : 0;
  const std::uint64_t factors =
      plus(plus(times(8, grown(l_values, first_lu)), times(12, grown(u_entries, first_lu))),
           times(4, grown(l_indices, first_l)));
  // A vector that grows is copied aside first.
  const std::uint64_t copy =
      std::max({times(8, l_values), times(8, u_entries), times(4, l_indices)});
  // Index arrays of the factors, integer and double work arrays (panel-wide
  // ones included), and the column-permuted copy of the matrix.
  constexpr std::uint64_t kPerColumn = 20 + (11 + 2 * kPanel) * 4 + 2 * kPanel * 8 + 8;
  const std::uint64_t work =
      plus(plus(times(kPerColumn, n), 20 + kPanel * kMaxSuper * 8), times(12, e));
  const std::uint64_t total = plus(plus(factors, copy), work);
  return plus(total, plus(total / 32, 8 * kMiB));
}

LuMemoryCheck sparse_lu_memory_check(const LuMatrix& A, const LuColumnOrder& order,
                                     std::uint64_t reclaimed,
                                     std::optional<LuStructureBound>* structure) {
  LuMemoryCheck check;
  check.order = A.cols();
  const std::int64_t entries = A.nonZeros();
  // What the factorisation on the worker may still take is taken already.
  const std::uint64_t promised = promised_factor_bytes();
  const auto room = [&](std::uint64_t headroom) {
    const std::uint64_t total = plus(headroom, reclaimed);
    return total > promised ? total - promised : 0;
  };
  check.need = sparse_lu_peak_bytes(check.order, entries, dense_lu_structure_bound(check.order));
  check.available = room(allocation_headroom());
  if (check.need <= kSmallFactors && check.need <= check.available) return check;
  check.available = room(memory_headroom());
  if (check.need <= check.available) return check;
  std::optional<LuStructureBound> computed;
  if (structure == nullptr) structure = &computed;
  if (!structure->has_value()) *structure = sparse_lu_structure_bound(A, order);
  check.need = sparse_lu_peak_bytes(check.order, entries, **structure);
  check.fits = check.need <= check.available;
  return check;
}

std::string lu_memory_message(const LuMemoryCheck& check, std::string_view where) {
  return out_of_memory_message(where) + ": the sparse LU factors of order " +
         std::to_string(check.order) + " may need up to " +
         std::to_string(check.need / kMiB + (check.need % kMiB != 0)) + " MiB, " +
         std::to_string(check.available / kMiB) + " MiB available";
}

void check_sparse_lu_memory(const LuMatrix& A, const LuColumnOrder& order, std::string_view where,
                            std::uint64_t reclaimed, std::optional<LuStructureBound>* structure) {
  const LuMemoryCheck check = sparse_lu_memory_check(A, order, reclaimed, structure);
  if (!check.fits) throw std::runtime_error(lu_memory_message(check, where));
}

}  // namespace movarek
