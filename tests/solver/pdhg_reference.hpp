// A plain PDHG engine for the tests: the same arithmetic as the CPU engine,
// written step by step with whole-vector passes and Sparse::multiply, so that
// every iterate of the tuned engine can be compared with it bit for bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "movarek/model.hpp"
#include "solver/norm_bounds.hpp"

namespace movarek::testing {

// Holds the state for one run. advance takes whole steps and returns how many it took, candidates
// copies the current and averaged points out, reset starts a new epoch from a given point, and
// snapshot lists every field so another engine's state can be compared element by element.
// step_factor_, iterations_ and rejected_ are kept across resets.
class ReferencePdhg {
 public:
  using State = std::vector<std::vector<double>>;

  // A nonempty Q makes the model quadratic, and a quadratic model never takes the adaptive step,
  // whatever adaptive says.
  ReferencePdhg(const Model& model, std::vector<double> x0, std::vector<double> y0, bool adaptive,
                bool halpern, double reflection, bool restart)
      : model_(model),
        at_(model.A.transpose()),
        quadratic_(!model.Q.values.empty()),
        adaptive_(adaptive && !quadratic_),
        halpern_(halpern),
        reflection_(reflection),
        restart_(restart) {
    x_ = std::move(x0);
    y_ = std::move(y0);
    primal_step_ = x_;
    x_average_.assign(x_.size(), 0.0);
    y_average_.assign(y_.size(), 0.0);
    // Caching A x means each trial needs only A times the primal step. From that one product it
    // gets both A(2 x_new - x) and A x_new.
    ax_ = model_.A.multiply(x_);
    if (quadratic_) {
      q_norm_bound_ = model_.quadratic_norm_bound();
      matrix_norm_bound_ = row_column_norm_bound(model_.A);
    }
    if (halpern_) {
      anchor_x_ = x_;
      anchor_y_ = y_;
      anchor_ax_ = ax_;
    }
  }

  // Returns the number of steps taken, which is below n only when a Halpern step asks for a
  // restart. For quadratic models both step sizes are scaled by one factor, never above 1, so that
  // sqrt(tau sigma) times the matrix bound plus tau times the Q bound is at most 0.9. With tau =
  // sigma = 1 and bounds 2 and 1, s = 3, and the factor 0.3 gives 0.3*2 + 0.3 = 0.9.
  int advance(int n, double tau, double sigma) {
    if (n <= 0) return n;
    if (quadratic_) {
      const double s = std::sqrt(tau * sigma) * matrix_norm_bound_ + q_norm_bound_ * tau;
      if (s > 0.0) {
        const double factor = std::min(0.9 / s, 1.0);
        tau *= factor;
        sigma *= factor;
      }
    }
    for (int done = 0; done < n; ++done)
      if (step(tau, sigma)) return done + 1;
    return n;
  }

  void candidates(std::vector<double>& x, std::vector<double>& y, std::vector<double>& x_average,
                  std::vector<double>& y_average) {
    x = x_;
    y = y_;
    x_average = x_average_;
    y_average = y_average_;
    ax_ = model_.A.multiply(x_);
  }

  // With weight_sum_ at zero, the next step's average is exactly that step's iterate, because its
  // weight eta is divided by itself.
  void reset(const std::vector<double>& x, const std::vector<double>& y) {
    x_ = x;
    y_ = y;
    ax_ = model_.A.multiply(x_);
    if (halpern_) {
      anchor_x_ = x_;
      anchor_y_ = y_;
      anchor_ax_ = ax_;
      halpern_iterations_ = 0;
      restart_request_ = false;
      epoch_residual_ = kInfinity;
      last_residual_ = kInfinity;
    }
    weight_sum_ = 0.0;
    std::fill(x_average_.begin(), x_average_.end(), 0.0);
    std::fill(y_average_.begin(), y_average_.end(), 0.0);
  }

  State snapshot() const {
    return {x_,
            y_,
            primal_step_,
            x_average_,
            y_average_,
            ax_,
            anchor_x_,
            anchor_y_,
            anchor_ax_,
            {static_cast<double>(halpern_iterations_), step_factor_, weight_sum_,
             static_cast<double>(iterations_), static_cast<double>(rejected_), epoch_residual_,
             last_residual_, restart_request_ ? 1.0 : 0.0}};
  }

  std::int64_t rejected() const { return rejected_; }
  bool restart_requested() const { return restart_request_; }

 private:
  static constexpr double kInfinity = std::numeric_limits<double>::infinity();

  // One accepted step (after up to 40 trials); true when it requests a restart.
  bool step(double tau, double sigma) {
    const std::size_t n = x_.size();
    const std::size_t m = y_.size();
    // gradient = c + A^T y, plus d x + Q x for a quadratic model. For a linear model d enters
    // instead through the division when x_new is formed.
    std::vector<double> gradient = at_.multiply(y_);
    for (std::size_t j = 0; j < n; ++j) gradient[j] = model_.c[j] + gradient[j];
    if (quadratic_) {
      const std::vector<double> qx = model_.Q.multiply(x_);
      for (std::size_t j = 0; j < n; ++j)
        gradient[j] = gradient[j] + (model_.d[j] * x_[j] + qx[j]);
    }

    std::vector<double> x_new(n), y_new(m), ax_new(m);
    double eta = step_factor_;
    double l = 0.0;
    double H = 0.0;
    for (int trial = 1;; ++trial) {
      eta = step_factor_;
      const double tau_e = tau * eta;
      const double sigma_e = sigma * eta;
      double P = 0.0;
      for (std::size_t j = 0; j < n; ++j) {
        const double v = quadratic_ ? x_[j] - tau_e * gradient[j]
                                    : (x_[j] - tau_e * gradient[j]) / (1.0 + tau_e * model_.d[j]);
        x_new[j] = std::min(std::max(v, model_.col_lower[j]), model_.col_upper[j]);
        primal_step_[j] = x_new[j] - x_[j];
        P += primal_step_[j] * primal_step_[j];
      }
      const std::vector<double> a = model_.A.multiply(primal_step_);
      double D = 0.0;
      bool finite = true;
      H = 0.0;
      for (std::size_t i = 0; i < m; ++i) {
        const double v = ax_[i] + 2.0 * a[i];
        const double w = y_[i] + sigma_e * v;
        // Projects the dual step against the row bounds. With sigma_e = 1 and bounds [1, 3], w = 2
        // gives 0 and w = 5 gives max(5 - 3, 0) = 2. An infinite lower bound makes its term
        // min(+inf, 0) = 0.
        y_new[i] = std::min(w - sigma_e * model_.row_lower[i], 0.0) +
                   std::max(w - sigma_e * model_.row_upper[i], 0.0);
        const double delta = y_new[i] - y_[i];
        D += delta * delta;
        if (!std::isfinite(v) || !std::isfinite(y_new[i])) finite = false;
        ax_new[i] = ax_[i] + a[i];
        H += delta * a[i];
      }
      if (!finite) D = kInfinity;
      // Any non-finite entry makes D, and so l, infinite. t = l / (2|H|) is infinite when H is 0,
      // and an adaptive trial is accepted once t >= 1.
      l = P / tau_e + D / sigma_e;
      const double magnitude = std::fabs(H);
      const double t = magnitude > 0.0 ? l / (2.0 * magnitude) : kInfinity;
      if (std::isfinite(l) && std::isfinite(magnitude)) {
        if (!adaptive_) break;
        // The new factor is eta times min(1 + k^-0.6, (1 - k^-0.3) t), with k = iterations + 2. At
        // the first step k = 2 gives about min(1.66, 0.19 t), so t = 10 grows the factor by 1.66.
        // It is updated on acceptance too, so the accepted step used the old eta.
        const double k2 = static_cast<double>(iterations_ + 2);
        double L = std::min(1.0 + std::pow(k2, -0.6), (1.0 - std::pow(k2, -0.3)) * t);
        if (!std::isfinite(L) || L <= 0.0) L = 0.5;
        step_factor_ = std::clamp(L * eta, 1e-12, 1e12);
        if (t >= 1.0) break;
      } else {
        // A non-adaptive run cannot retry with a smaller factor, so a non-finite step throws at
        // once.
        if (!adaptive_) {
          ++rejected_;
          throw std::runtime_error("Nonfinite PDHG step");
        }
        step_factor_ = std::clamp(0.5 * eta, 1e-12, 1e12);
      }
      ++rejected_;
      if (trial == 40) throw std::runtime_error("PDHG backtracking exhausted");
    }

    ++iterations_;
    std::vector<double> x_previous = std::exchange(x_, x_new);
    std::vector<double> y_previous = std::exchange(y_, y_new);
    std::vector<double> ax_previous = std::exchange(ax_, ax_new);
    // The running average is weighted by eta. For example, eta 1 at x = 2 and then eta 3 at x = 6
    // gives 2 + 4 * 3/4 = 5, which equals (2 + 18)/4.
    if (!halpern_) {
      weight_sum_ += eta;
      for (std::size_t j = 0; j < n; ++j)
        x_average_[j] += (x_[j] - x_average_[j]) * eta / weight_sum_;
      for (std::size_t i = 0; i < m; ++i)
        y_average_[i] += (y_[i] - y_average_[i]) * eta / weight_sum_;
      return false;
    }

    x_average_ = x_;
    y_average_ = y_;
    const std::int64_t j = halpern_iterations_;
    // omega = 1/(j+2) gives the anchor a weight of 1/2 on an epoch's first step and 1/10 on its
    // ninth.
    const double omega = 1.0 / static_cast<double>(j + 2);
    const auto blend = [&](std::vector<double>& z, const std::vector<double>& previous,
                           const std::vector<double>& anchor) {
      for (std::size_t k = 0; k < z.size(); ++k)
        z[k] = ((1.0 + reflection_) * z[k] - reflection_ * previous[k]) * (1.0 - omega) +
               omega * anchor[k];
    };
    blend(x_, x_previous, anchor_x_);
    blend(y_, y_previous, anchor_y_);
    blend(ax_, ax_previous, anchor_ax_);
    const double r = std::sqrt(std::max(l - 2.0 * H, 0.0));
    if (j == 0) {
      halpern_iterations_ = 1;
      epoch_residual_ = r;
    } else {
      halpern_iterations_ = j + 1;
      // A restart needs at least 10 steps in the epoch and one of these: the residual down to 20%
      // of the epoch's first, down to 80% while rising from the last step, the epoch reaching half
      // of all iterations, or at most 21 iterations in all. The first residual is recorded at j =
      // 0, which comes again only after reset.
      if (restart_ && j + 1 >= 10 &&
          (r <= 0.2 * epoch_residual_ || (r <= 0.8 * epoch_residual_ && r > last_residual_) ||
           j + 1 >= iterations_ / 2 || iterations_ <= 21)) {
        restart_request_ = true;
        last_residual_ = r;
        return true;
      }
    }
    restart_request_ = false;
    last_residual_ = r;
    return false;
  }

  const Model& model_;
  Sparse at_;
  bool quadratic_;
  bool adaptive_;
  bool halpern_;
  double reflection_;
  bool restart_;
  double matrix_norm_bound_ = 0.0;
  double q_norm_bound_ = 0.0;
  std::vector<double> x_, y_, primal_step_, x_average_, y_average_, ax_;
  std::vector<double> anchor_x_, anchor_y_, anchor_ax_;
  std::int64_t halpern_iterations_ = 0;
  bool restart_request_ = false;
  double epoch_residual_ = kInfinity;
  double last_residual_ = kInfinity;
  double step_factor_ = 1.0;
  double weight_sum_ = 0.0;
  std::int64_t iterations_ = 0;
  std::int64_t rejected_ = 0;
};

}  // namespace movarek::testing
