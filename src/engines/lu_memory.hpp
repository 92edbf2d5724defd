// What Eigen's SparseLU (COLAMD ordering, default settings) may hold while
// it factorises, and the check made before every factorisation.
//
// The dependency does not survive a failed allocation: its dense vectors
// free their block before they allocate the new one (DenseStorage::resize),
// so a std::bad_alloc leaves a vector pointing at the freed block, and the
// factorisation's memory expansion (which retries with a smaller size) or
// the destructor frees that block a second time: the process crashes. So a
// factorisation starts only when the process has room for all it may take.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <Eigen/SparseCore>

namespace movarek {

using LuMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
using LuColumnOrder = Eigen::PermutationMatrix<Eigen::Dynamic, Eigen::Dynamic, int>;

// Bounds on the entries of the factors of P A Q = L U (diagonals included),
// for every row order P that partial pivoting may choose. Every count here
// and every byte count below stops at UINT64_MAX instead of wrapping.
struct LuStructureBound {
  std::uint64_t l_entries = 0;  // sum over columns k of |L(:, k)|
  std::uint64_t u_entries = 0;  // sum over rows k of |U(k, :)|
  // Sum over k of (|L(:, k)| - 1)(|U(k, :)| - 1): the multiply-adds of the
  // elimination, a measure of its time.
  std::uint64_t multiply_adds = 0;
};

// Every column of L and every row of U full: (N + 1) N / 2 entries each,
// (N - 1) N (2 N - 1) / 6 multiply-adds.
LuStructureBound dense_lu_structure_bound(std::int64_t order);

// The bound from the pattern of the square matrix A (values not read) in
// the column order Q (column j of A is column order.indices()(j) of A Q).
// Step k of the elimination chooses its pivot among the rows that have an
// entry in column k, and every other such row takes on the union of their
// patterns. So row k of U lies within row k of R, the Cholesky factor of
// (A Q)'(A Q), and column k of L within those rows; row-merge counting gives
// both (column elimination tree, row counts of R by row subtrees), in time
// and memory linear in the entries of A. Neither bound exceeds the dense one.
LuStructureBound sparse_lu_structure_bound(const LuMatrix& A, const LuColumnOrder& order);

// Bytes SparseLU::factorize may hold at once for a matrix of this order and
// stored entry count whose factors fit `structure`: its first reservation,
// its growth of full vectors by 1.5 with the copy it makes while one grows,
// its work arrays and its copy of the matrix, with a margin for the heap.
std::uint64_t sparse_lu_peak_bytes(std::int64_t order, std::int64_t entries,
                                   const LuStructureBound& structure);

// The memory check of one factorisation, in a record that holds no memory
// of its own (a worker reports it without allocating).
struct LuMemoryCheck {
  bool fits = true;
  std::int64_t order = 0;
  std::uint64_t need = 0;       // bytes the factorisation may hold at once, by the bound used
  std::uint64_t available = 0;  // bytes it was checked against
};

// Whether the factorisation of A (after its pattern analysis chose `order`)
// fits in memory_headroom() plus `reclaimed`, the bytes the factorisation
// frees before it allocates (the factors of an earlier factorisation by the
// same object), less promised_factor_bytes() (factor_slot.hpp), what the
// factorisation on a worker may still take. A dense bound of at most 64 MiB
// is checked against allocation_headroom() alone (where the dependency's
// allocations would fail; reading the system's memory costs more than such
// a factorisation). The bound from the pattern is used only when the dense
// bound does not fit: the one in `structure` when it holds one, else
// computed (and kept there when `structure` is not null). Throws only
// std::bad_alloc (computing the bound from the pattern).
LuMemoryCheck sparse_lu_memory_check(const LuMatrix& A, const LuColumnOrder& order,
                                     std::uint64_t reclaimed,
                                     std::optional<LuStructureBound>* structure);

// out_of_memory_message(where) followed by ": " and the figures of a check
// that did not fit.
std::string lu_memory_message(const LuMemoryCheck& check, std::string_view where);

// Throws std::runtime_error with lu_memory_message(check, where) when
// sparse_lu_memory_check does not fit.
void check_sparse_lu_memory(const LuMatrix& A, const LuColumnOrder& order, std::string_view where,
                            std::uint64_t reclaimed, std::optional<LuStructureBound>* structure);

}  // namespace movarek
