// The row and column passes of Verifier::evaluate over plain arrays, in two
// builds of one code: the baseline for every x86-64 processor (two lanes in
// SSE2 registers) and a four-lane build for processors with AVX2. Both give
// the same bits: every lane operation is the IEEE operation of the
// one-element code, no multiply-add is fused, and the extended sums are
// taken one element after the other in row and column order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace movarek {

// Plain aggregates without default member values: the AVX2 source file
// uses them too, and no constructor compiled there may be the copy the
// linker keeps for the baseline code.

// Compressed rows: row i holds entries offsets[i] .. offsets[i + 1] - 1.
template <typename Index>
struct PassRows {
  const std::int64_t* offsets;
  const Index* indices;
  const double* values;
};

// Everything the passes read. A (m rows) and its transpose At (n rows) in
// the same index width; Q (n rows) may have no entries (q_entries false),
// and d is read only when has_d (some d_j is not exactly +0).
template <typename Index>
struct PassInput {
  std::size_t m, n;
  PassRows<Index> A, At;
  PassRows<std::int64_t> Q;
  bool q_entries;
  bool has_d;
  const double* row_lower;
  const double* row_upper;
  const double* col_lower;
  const double* col_upper;
  const double* c;
  const double* d;
  double offset;
  const double* x;
  const double* y;
};

// The measures of one evaluation. finite is false once an entry of x, y,
// A x, A'y or Q x (or a column's reduced cost) is not finite; the other
// fields are then meaningless.
struct PassSums {
  bool finite;
  double primal_absolute;
  double primal_residual;
  double wrong_sign;    // largest |y_i| on an infinite active row bound
  double stationarity;  // largest unscaled stationarity violation
  long double N;        // y'(active row bound)
  long double C;        // complementarity, rows then columns
  long double W;        // the column part of the Lagrangian bound
  double obj;           // offset, then the columns' terms in order
  bool dual_ok;         // every column term of W usable
};

struct Model;

// The input for the model's rows and columns, with A and At as given and x,
// y of the model's lengths.
template <typename Index>
PassInput<Index> pass_input(const Model& model, PassRows<Index> A, PassRows<Index> At, bool has_d,
                            const double* x, const double* y);

// Some d_j is not exactly +0 (a -0 counts).
bool has_nonzero_d(const Model& model);

enum class PassPath { baseline, avx2 };

// The fastest path this processor runs: avx2 when it has AVX2.
PassPath fastest_pass_path();

// Both passes on the given path. The avx2 path must only be asked for when
// the processor has AVX2.
PassSums measure_passes(const PassInput<std::int32_t>& in, PassPath path);
PassSums measure_passes(const PassInput<std::int64_t>& in);

// The four-lane build (verifier_avx2.cpp, compiled for AVX2).
PassSums measure_passes_avx2(const PassInput<std::int32_t>& in);

}  // namespace movarek
