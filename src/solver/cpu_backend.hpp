// The CPU PDHG engine behind cpu_backend().
#pragma once

#include <cstdint>
#include <vector>

#include "movarek/model.hpp"
#include "movarek/pdhg.hpp"
#include "solver/csr_kernels.hpp"

namespace movarek {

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
  struct DualSums {
    double D;
    double H;
  };

  template <class Index>
  int run(int n, double tau, double sigma);
  template <class Index, PrimalForm form>
  double primal_move(double tau_e);
  template <class Index>
  double primal_move(double tau_e);
  template <class Index>
  DualSums dual_move(double sigma_e);
  void update_averages(double eta);
  // Halpern step on the accepted point; true when it requests a restart.
  bool halpern_step(double l, double H);
  void recompute_ax();

  const Model* model_;
  GatherMatrix a_;   // A, the engine's own copy
  GatherMatrix at_;  // A transposed, built once
  std::vector<double> x_, y_;
  std::vector<double> primal_step_;  // last primal move; x0 before the first step
  std::vector<double> x_average_, y_average_;
  std::vector<double> x_next_, y_next_;  // trial point; the previous point after a step
  std::vector<double> ax_, ax_next_;
  bool adaptive_;
  bool halpern_;
  bool quadratic_;     // Q stores values
  bool has_diagonal_;  // some d_j is not 0
  double matrix_norm_bound_ = 0.0;
  double q_norm_bound_ = 0.0;
  std::vector<double> anchor_x_, anchor_y_, anchor_ax_;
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
};

}  // namespace movarek
