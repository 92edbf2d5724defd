// The CPU PDHG engine behind cpu_backend().
#pragma once

#include <cstdint>
#include <vector>

#include "movarek/model.hpp"
#include "movarek/pdhg.hpp"
#include "solver/bound_table.hpp"
#include "solver/csr_kernels.hpp"
#include "solver/vector_block.hpp"

namespace movarek {

// A step is two passes: one over the columns (gradient from the A'y gather,
// projected primal move) and one over the rows (A gather of the move, dual
// move), each doing all element-wise work of its side, averages included, in
// the loop of its product and two entries at a time. Every operation and
// every sum keeps the order of the plain one-vector-at-a-time formulation, so
// the iterates are the same to the bit.
class CpuBackend final : public IterationBackend {
 public:
  // Same arguments, checks and messages as cpu_backend().
  CpuBackend(const Model& model, const std::vector<double>& x0, const std::vector<double>& y0,
             bool adaptive, bool halpern, double reflection, bool restart);

  int advance(int n, double tau, double sigma) override;
  std::vector<std::vector<double>> snapshot() override;
  void restore(const std::vector<std::vector<double>>& states) override;
  std::int64_t rejected_steps() const override { return rejected_; }
  bool restart_requested() const override { return restart_request_; }
  void candidates(std::vector<double>& x, std::vector<double>& y, std::vector<double>& x_average,
                  std::vector<double>& y_average) override;
  void reset(const std::vector<double>& x, const std::vector<double>& y) override;

 private:
  // How the primal move treats the objective's quadratic part.
  enum class PrimalForm { linear, diagonal, quadratic };
  // What a pass over the columns or rows does besides the trial step itself:
  // nothing; the two owed updates of the weighted averages, with the previous
  // point (read from the trial vector before the trial overwrites it) and then
  // with the current one; or the Halpern outputs of the trial (plain PDHG
  // point and blended point).
  enum class Fold { none, weighted, halpern };
  struct DualSums {
    double D;
    double H;
  };
  // Scalars of the fold: weight and weight sum of the previous and of the
  // current point for the weighted averages; grow = 1 + rho, rho,
  // keep = 1 - omega and omega for the Halpern blend.
  struct FoldScalars {
    double eta_previous = 0.0;
    double total_previous = 0.0;
    double eta = 0.0;
    double total = 0.0;
    double grow = 0.0;
    double rho = 0.0;
    double keep = 0.0;
    double omega = 0.0;
  };

  template <class Index>
  int run(int n, double tau, double sigma);
  // The passes, with the primal form and whether the bound tables hold
  // escaped pairs fixed at compile time; the shorter lists choose them.
  template <class Index, PrimalForm form, Fold fold, bool escapes>
  double primal_pass(double tau_e, FoldScalars s);
  template <class Index, PrimalForm form, Fold fold>
  double primal_pass(double tau_e, FoldScalars s);
  template <class Index, Fold fold>
  double primal_pass(double tau_e, FoldScalars s);
  template <class Index, Fold fold, bool escapes>
  DualSums dual_pass(double sigma_e, FoldScalars s);
  template <class Index, Fold fold>
  DualSums dual_pass(double sigma_e, FoldScalars s);
  // Applies the owed updates of the weighted averages (see averages_owed_).
  void settle_averages();
  // Restart test of an accepted Halpern step; true when it requests a restart.
  bool halpern_restart(double l, double H);
  void recompute_ax();

  const Model* model_;
  GatherMatrix a_;   // A, the engine's own copy
  GatherMatrix at_;  // A transposed, built once
  // Every vector of the step lives in one block; the slices below point into it
  // and change roles by swapping.
  VectorBlock block_;
  Slice x_, y_;
  Slice primal_step_;  // last primal move; x0 before the first step
  Slice x_average_, y_average_;
  Slice x_next_, y_next_;  // trial point; the previous point after a step
  Slice ax_, ax_next_;
  // Halpern mode: the plain PDHG output of the trial, which becomes the
  // averages when the trial is accepted; empty otherwise.
  Slice x_output_, y_output_;
  // The engine's copies of the model's vectors, streamed by every step.
  Slice c_, d_;
  BoundTable column_bounds_, row_bounds_;
  bool adaptive_;
  bool halpern_;
  bool quadratic_;     // Q stores values
  bool has_diagonal_;  // some d_j is not 0
  double matrix_norm_bound_ = 0.0;
  double q_norm_bound_ = 0.0;
  Slice anchor_x_, anchor_y_, anchor_ax_;  // empty unless Halpern
  std::int64_t halpern_iterations_ = 0;
  double reflection_;
  bool restart_;
  bool restart_request_ = false;
  double epoch_residual_;
  double last_residual_;
  double step_factor_ = 1.0;
  double weight_sum_ = 0.0;
  std::int64_t iterations_ = 0;
  std::int64_t rejected_ = 0;
  // Standard mode: the number of accepted points (0, 1 or 2) whose update the
  // weighted averages still owe, with their weights and weight sums, oldest
  // first. With one owed, it is the current point; with two, the previous
  // point (held in the trial vectors) and the current one. A step that starts
  // with two owed folds both into its first trial, one that starts with one
  // leaves it for the next step: the averages are read and written every
  // other step. Anything that shows the averages settles them first.
  int averages_owed_ = 0;
  double owed_eta_[2] = {0.0, 0.0};
  double owed_total_[2] = {0.0, 0.0};
};

}  // namespace movarek
