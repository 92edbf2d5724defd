// The barrier method's Newton system: the augmented matrix
//   K = [ H + G'WG + delta I    E'          ]
//       [ E                     -1e-12 I    ]
// with W = diag(z / s), its factorisation, and the Newton direction.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <Eigen/Dense>

#include "engines/barrier_form.hpp"
#include "engines/newton_factor.hpp"
#include "movarek/options.hpp"
#include "solver/elapsed.hpp"

namespace movarek {

// x (n), y (mE, duals of E), z (mG, duals of G, kept > 0), s (mG, slacks, kept > 0).
struct BarrierIterate {
  Eigen::VectorXd x, y, z, s;
};

// r_d = c + H x + E'y + G'z, r_E = E x - e, r_G = s + G x - g.
struct BarrierResiduals {
  Eigen::VectorXd r_d, r_E, r_G;
};

struct NewtonStep {
  Eigen::VectorXd dx, dy, ds, dz;
};

// Computes the three residuals of `it` on `form` into `out`.
void barrier_residuals(const BarrierForm& form, const BarrierIterate& it, BarrierResiduals& out);

// Where the Newton solves go on a GPU run: the options (their time limit is
// shortened by the time spent since `start` before each solve).
struct NewtonGpu {
  Options options;
  SolveClock::time_point start;
};

// K for one problem form. Its sparsity pattern is the same in every
// iteration, so it is laid out once, the values are refilled in place each
// iteration, and the pattern analysis (column ordering and elimination tree)
// runs once; each iteration only factorises numerically. The ordering
// depends on the pattern alone, so the factors equal those of a fresh
// analysis bit for bit; `fresh_analysis` repeats the analysis anyway (kept
// to prove exactly that). The factorisation runs on a worker thread that a
// stop can leave behind, or here when it is small (NewtonFactor), with
// `before_factorization` called before each one.
// With `gpu` set nothing is factorised and the solves go to
// cuda_linear_solve.
class NewtonSystem {
 public:
  NewtonSystem(const BarrierForm& form, bool fresh_analysis = false,
               std::unique_ptr<NewtonGpu> gpu = nullptr,
               std::function<void()> before_factorization = {});

  // Fills K for the iterate's z and s (mG entries each, s > 0) and, on the
  // CPU path, factorises it, asking `stop` (when given) about every 10 ms
  // while the factorisation runs. Returns false when `stop` said so before
  // the factors were there: the factorisation is abandoned and the system
  // has no factors any more. Throws "Barrier Newton factorization failed",
  // and a message that begins "Out of memory in barrier Newton
  // factorization" when the factorisation may not fit in the memory left.
  bool assemble_and_factorize(const Eigen::VectorXd& z, const Eigen::VectorXd& s,
                              const std::function<bool()>& stop = {});

  // True when the last assemble_and_factorize returned false while it
  // waited for another factorisation to end (NewtonFactor::stopped_waiting).
  bool stopped_waiting() const { return factor_ && factor_->stopped_waiting(); }

  const BarrierMatrix& matrix() const { return K_; }
  // The regularisation of the last assembly: 1e-12 max(1, max |K11(i,i)|).
  double delta() const { return delta_; }
  // Refinement steps taken since construction.
  std::int64_t refinements() const { return refinements_; }

  // One Newton direction for the complementarity target rc (mG entries), on
  // the last factorisation; residuals `r` belong to iterate `it`. Solves
  // K v = b, b = [-r_d + G'((rc - z r_G) / s); -r_E], checks that v is finite
  // ("Nonfinite barrier Newton direction") and that max |K v - b| <=
  // (max |b| + 1) 1e-7; if not, one refinement step with the same factors,
  // after which 1e-6 must hold ("Barrier Newton solve residual too large").
  // On the GPU path a failed check raises "GPU Newton direction residual
  // exceeds barrier threshold" (a vector of the wrong length counts as
  // failed). Then dx = v[0, n), dy = v[n, n + mE), ds = -r_G - G dx,
  // dz = (-rc - z ds) / s.
  void direction(const BarrierIterate& it, const BarrierResiduals& r, const Eigen::VectorXd& rc,
                 NewtonStep& out) const;

 private:
  Eigen::VectorXd solve(const Eigen::VectorXd& b) const;

  const BarrierForm& form_;
  BarrierMatrix Gt_;  // G' (columns are the rows of G)
  BarrierMatrix K_;
  std::vector<int> k11_end_;     // per column j < n: end of its K11 entries in K's values
  std::vector<int> diagonal_;    // per column j < n: position of (j, j)
  std::vector<int> h_position_;  // per stored entry of H: its position in K
  std::vector<int> scatter_;     // row -> position in the current column
  Eigen::VectorXd w_;            // z / s
  double delta_ = 0.0;
  std::unique_ptr<NewtonGpu> gpu_;
  std::unique_ptr<NewtonFactor> factor_;  // on the CPU path for K of order > 0
  mutable std::int64_t refinements_ = 0;
};

}  // namespace movarek
