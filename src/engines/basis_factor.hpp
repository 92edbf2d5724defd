// The basis of one simplex run: a sparse LU factorisation of the basis
// matrix at the last refactorisation, the product-form eta file of the
// basis changes since, and the solves, exchanges and reduced costs built on
// them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engines/simplex_form.hpp"

namespace movarek {

// LU factors of B0, the basis matrix at the last successful factorisation
// (Eigen's SparseLU with COLAMD ordering). Until the first success it stands
// for the identity matrix.
struct BasisFactor {
  struct Lu;  // the dependency's factorisation object

  std::int32_t dimension = 0;
  bool factorized = false;
  std::shared_ptr<Lu> lu;
};

// Factorises B = [a_basis[0], ..., a_basis[m-1]] from scratch, the columns
// read from form.At. m = 0 does nothing. Throws "Sparse simplex basis
// factorization failed" when the factorisation does not succeed, and a
// message that begins "Out of memory in simplex basis factorization" when it
// may not fit in the memory left (lu_memory.hpp); the factor then keeps its
// previous state and meaning.
void factorize_basis(BasisFactor& factor, const StandardForm& form,
                     const std::vector<std::int32_t>& basis);

// v with B0 v = r (transposed false) or B0' v = r (transposed true); a copy
// of r while nothing is factorised or the dimension is 0. Throws
// "Nonfinite sparse simplex basis solve" when an entry of v is NaN or
// infinite. r must have `dimension` entries once factorised.
std::vector<double> lu_solve(const BasisFactor& factor, const std::vector<double>& r,
                             bool transposed);

// One basis change: B_new = B_old E, E the identity with column `row`
// replaced by the FTRAN of the entering column. Only the nonzero entries
// other than the pivot are kept.
struct EtaRecord {
  std::int32_t row = 0;
  double pivot = 0.0;
  std::vector<std::int32_t> index;
  std::vector<double> value;
};

// The basis state of one run: form.basis (changed in place), which columns
// are basic, the factor, the eta file and the duals of the last reduced-cost
// pass. The form must outlive the state. Dense work vectors have m entries.
class BasisState {
 public:
  // Starts unfactorised (identity) with an empty eta file; marks the columns
  // of form.basis basic.
  explicit BasisState(StandardForm& form);

  std::int32_t rows() const { return m_; }
  std::int32_t columns() const { return n_; }
  const std::vector<char>& is_basic() const { return is_basic_; }
  std::size_t eta_count() const { return etas_.size(); }
  const BasisFactor& factor() const { return factor_; }

  // Marks exactly the columns of form.basis basic (after the basis was
  // replaced from outside).
  void reset_basic_flags();

  // Factorises form.basis and empties the eta file (only on success).
  void refactorize();

  // FTRAN (v = B^-1 r) or BTRAN (v = B^-T r) with the current basis, into
  // `out` (m entries; may not alias r).
  void solve(const std::vector<double>& r, std::vector<double>& out, bool transposed);
  std::vector<double> solve(const std::vector<double>& r, bool transposed);

  // FTRAN of form.b, kept between calls: the LU solve of b once per
  // factorisation and each eta record applied once.
  const std::vector<double>& basic_values();

  // FTRAN of the dense standard column q into `out`.
  void ftran_column(std::int32_t q, std::vector<double>& out);

  // Column `entering` replaces the basic column of `row`; alpha is the FTRAN
  // of the entering column. At 40 records the basis is refactorised and the
  // eta file emptied; a failed refactorisation throws and leaves the file as
  // it is (the new record included).
  void replace_basis_column(std::int32_t entering, std::int32_t row,
                            const std::vector<double>& alpha);

  // duals = B^-T c_B with c_B[i] = form.c[basis[i]]; returns d = c - A'y
  // for every column (basic ones included), each d_j formed as c_j minus the
  // sum of y_i a_ij in storage order. Clears dual_feasible when a column that
  // is neither basic nor artificial has d_j < -1e-10; never sets it.
  const std::vector<double>& compute_reduced_costs();

  // Column k of the form as 32-bit row indices and values: entries
  // [column_start(k), column_start(k + 1)) of column_rows() and column_values().
  std::int64_t column_start(std::int32_t k) const { return form_.At.row_ptr[k]; }
  const std::vector<std::int32_t>& column_rows() const { return rows32_; }
  const std::vector<double>& column_values() const { return form_.At.values; }
  bool is_artificial(std::int32_t k) const { return artificial_[k] != 0; }

  std::vector<double> duals;
  bool dual_feasible = true;

 private:
  void apply_etas_forward(std::vector<double>& v, std::size_t from) const;

  StandardForm& form_;
  std::int32_t m_;
  std::int32_t n_;
  std::vector<char> is_basic_;
  std::vector<char> artificial_;
  std::vector<std::int32_t> rows32_;  // form.At.col_idx narrowed
  BasisFactor factor_;
  std::vector<EtaRecord> etas_;
  std::vector<double> xb_;          // FTRAN(b) with the first xb_etas_ records applied
  std::size_t xb_etas_ = 0;
  bool xb_valid_ = false;
  std::vector<double> work_;        // m, BTRAN scratch
  std::vector<double> scatter_;     // m, all zero between calls
  std::vector<double> cb_;          // m
  std::vector<double> reduced_;     // n
};

}  // namespace movarek
