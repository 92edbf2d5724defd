#include "solver/cpu_backend.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "solver/norm_bounds.hpp"

namespace movarek {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kMaxTrials = 40;
constexpr std::size_t kStateCount = 10;
constexpr std::size_t kCounterCount = 8;

bool model_consistent(const Model& model) {
  const auto n = static_cast<std::size_t>(model.A.cols);
  const auto m = static_cast<std::size_t>(model.A.rows);
  if (model.A.rows < 0 || model.A.cols < 0 || model.A.row_ptr.size() != m + 1 ||
      model.A.col_idx.size() != model.A.values.size() ||
      model.A.row_ptr[m] != static_cast<std::int64_t>(model.A.values.size()))
    return false;
  if (model.c.size() != n || model.d.size() != n || model.col_lower.size() != n ||
      model.col_upper.size() != n || model.row_lower.size() != m || model.row_upper.size() != m)
    return false;
  if (!model.Q.values.empty() &&
      (model.Q.rows != model.A.cols || model.Q.row_ptr.size() != n + 1 ||
       model.Q.col_idx.size() != model.Q.values.size()))
    return false;
  return true;
}

// A counter of a snapshot that converts back to int64 unchanged: a whole
// number, not negative, not NaN, below 2^63.
bool valid_count(double v) { return v >= 0.0 && v < 0x1.0p63 && std::trunc(v) == v; }

}  // namespace

CpuBackend::CpuBackend(const Model& model, const std::vector<double>& x0,
                       const std::vector<double>& y0, bool adaptive, bool halpern,
                       double reflection, bool restart)
    : model_(&model),
      adaptive_(adaptive),
      halpern_(halpern),
      quadratic_(!model.Q.values.empty()),
      has_diagonal_(false),
      reflection_(reflection),
      restart_(restart),
      epoch_residual_(kInf),
      last_residual_(kInf) {
  if (adaptive && halpern) throw std::runtime_error("Halpern requires a fixed PDHG operator");
  if (!(reflection >= 0.0 && reflection <= 1.0))
    throw std::runtime_error("Invalid Halpern reflection");
  if (!model_consistent(model)) throw std::runtime_error("CPU backend model dimensions");
  const auto n = static_cast<std::size_t>(model.A.cols);
  const auto m = static_cast<std::size_t>(model.A.rows);
  if (x0.size() != n || y0.size() != m) throw std::runtime_error("CPU backend point dimensions");

  const bool narrow = narrow_fits(model.A);
  a_ = gather_matrix(model.A, narrow);
  at_ = gather_matrix(model.A.transpose(), narrow);
  for (double dj : model.d) has_diagonal_ = has_diagonal_ || !(dj == 0.0);

  x_ = x0;
  y_ = y0;
  primal_step_ = x0;
  x_average_.assign(n, 0.0);
  y_average_.assign(m, 0.0);
  x_next_.assign(n, 0.0);
  y_next_.assign(m, 0.0);
  ax_.assign(m, 0.0);
  ax_next_.assign(m, 0.0);
  recompute_ax();

  if (quadratic_) {
    adaptive_ = false;
    q_norm_bound_ = model.quadratic_norm_bound();
    matrix_norm_bound_ = row_column_norm_bound(model.A);
  }
  if (halpern_) {
    anchor_x_ = x_;
    anchor_y_ = y_;
    anchor_ax_ = ax_;
  }
}

std::unique_ptr<IterationBackend> cpu_backend(const Model& model, const std::vector<double>& x0,
                                              const std::vector<double>& y0, bool adaptive,
                                              bool halpern, double reflection, bool restart) {
  return std::make_unique<CpuBackend>(model, x0, y0, adaptive, halpern, reflection, restart);
}

void CpuBackend::recompute_ax() { gather_product(a_, x_.data(), ax_.data()); }

// ---- one PDHG step ----------------------------------------------------------------

// Gradient g = c + A'y (plus d.x + Qx for a quadratic program) and the
// projected primal move, in one pass over the columns. Writes the trial point
// and the move; returns the squared length of the move.
template <class Index, CpuBackend::PrimalForm form>
double CpuBackend::primal_move(double tau_e) {
  const std::int64_t n = at_.rows;
  const Index* row_ptr = at_.ptr_as<Index>();
  const Index* cols = at_.cols_as<Index>();
  const double* values = at_.values.data();
  const double* y = y_.data();
  const double* x = x_.data();
  const double* c = model_->c.data();
  const double* d = model_->d.data();
  const double* lower = model_->col_lower.data();
  const double* upper = model_->col_upper.data();
  double* x_new = x_next_.data();
  double* move = primal_step_.data();
  double sum = 0.0;
  for (std::int64_t j = 0; j < n; ++j) {
    const double g = c[j] + row_gather(row_ptr, cols, values, y, j);
    double v;
    if constexpr (form == PrimalForm::quadratic) {
      const Sparse& q = model_->Q;
      double qx = 0.0;
      for (std::int64_t k = q.row_ptr[j]; k < q.row_ptr[j + 1]; ++k)
        qx += x[q.col_idx[k]] * q.values[k];
      v = x[j] - tau_e * (g + (d[j] * x[j] + qx));
    } else if constexpr (form == PrimalForm::diagonal) {
      v = (x[j] - tau_e * g) / (1.0 + tau_e * d[j]);
    } else {
      v = x[j] - tau_e * g;
    }
    const double next = min_of(max_of(v, lower[j]), upper[j]);
    const double step = next - x[j];
    x_new[j] = next;
    move[j] = step;
    sum += step * step;
  }
  return sum;
}

template <class Index>
double CpuBackend::primal_move(double tau_e) {
  if (quadratic_) return primal_move<Index, PrimalForm::quadratic>(tau_e);
  // With every d_j zero the divisor 1 + tau_e * d_j is exactly 1 for a finite
  // step, and dividing by 1 changes no bit.
  if (has_diagonal_ || !std::isfinite(tau_e))
    return primal_move<Index, PrimalForm::diagonal>(tau_e);
  return primal_move<Index, PrimalForm::linear>(tau_e);
}

// Dual move on A times the extrapolated point 2 x_new - x, with A x_new kept
// by increment. Returns D = |y_new - y|^2 and H = (y_new - y)' A (x_new - x).
// A non-finite v or y_new needs no test of its own: a non-finite v makes w
// and then y_new non-finite (the projections keep inf and NaN), and a
// non-finite y_new makes D non-finite, which is all the trial looks at.
template <class Index>
CpuBackend::DualSums CpuBackend::dual_move(double sigma_e) {
  const std::int64_t m = a_.rows;
  const Index* row_ptr = a_.ptr_as<Index>();
  const Index* cols = a_.cols_as<Index>();
  const double* values = a_.values.data();
  const double* move = primal_step_.data();
  const double* y = y_.data();
  const double* ax = ax_.data();
  const double* lower = model_->row_lower.data();
  const double* upper = model_->row_upper.data();
  double* y_new = y_next_.data();
  double* ax_new = ax_next_.data();
  double D = 0.0;
  double H = 0.0;
  for (std::int64_t i = 0; i < m; ++i) {
    const double a = row_gather(row_ptr, cols, values, move, i);
    const double v = ax[i] + 2.0 * a;
    const double w = y[i] + sigma_e * v;
    const double next = min_of(w - sigma_e * lower[i], 0.0) + max_of(w - sigma_e * upper[i], 0.0);
    const double delta = next - y[i];
    D += delta * delta;
    ax_new[i] = ax[i] + a;
    H += delta * a;
    y_new[i] = next;
  }
  return {std::isfinite(D) ? D : kInf, H};
}

void CpuBackend::update_averages(double eta) {
  weight_sum_ += eta;
  const double total = weight_sum_;
  const std::size_t n = x_.size();
  const std::size_t m = y_.size();
  const double* x = x_.data();
  const double* y = y_.data();
  double* xa = x_average_.data();
  double* ya = y_average_.data();
  for (std::size_t j = 0; j < n; ++j) xa[j] += (x[j] - xa[j]) * eta / total;
  for (std::size_t i = 0; i < m; ++i) ya[i] += (y[i] - ya[i]) * eta / total;
}

namespace {

// z = ((1 + rho) z - rho z_prev) (1 - omega) + omega anchor, element-wise.
void halpern_blend(std::vector<double>& z, const std::vector<double>& previous,
                   const std::vector<double>& anchor, double rho, double omega) {
  const double grow = 1.0 + rho;
  const double keep = 1.0 - omega;
  const std::size_t size = z.size();
  double* out = z.data();
  const double* prev = previous.data();
  const double* base = anchor.data();
  for (std::size_t k = 0; k < size; ++k)
    out[k] = (grow * out[k] - rho * prev[k]) * keep + omega * base[k];
}

}  // namespace

bool CpuBackend::halpern_step(double l, double H) {
  std::copy(x_.begin(), x_.end(), x_average_.begin());
  std::copy(y_.begin(), y_.end(), y_average_.begin());
  const std::int64_t j = halpern_iterations_;
  const double omega = 1.0 / static_cast<double>(j + 2);
  halpern_blend(x_, x_next_, anchor_x_, reflection_, omega);
  halpern_blend(y_, y_next_, anchor_y_, reflection_, omega);
  halpern_blend(ax_, ax_next_, anchor_ax_, reflection_, omega);
  const double r = std::sqrt(std::max(l - 2.0 * H, 0.0));
  if (j == 0) {
    halpern_iterations_ = 1;
    epoch_residual_ = r;
  } else {
    halpern_iterations_ = j + 1;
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

template <class Index>
int CpuBackend::run(int n, double tau, double sigma) {
  for (int done = 0; done < n; ++done) {
    double eta = step_factor_;
    double l = 0.0;
    double H = 0.0;
    for (int trial = 1;; ++trial) {
      eta = step_factor_;
      const double tau_e = tau * eta;
      const double sigma_e = sigma * eta;
      const double P = primal_move<Index>(tau_e);
      const DualSums dual = dual_move<Index>(sigma_e);
      H = dual.H;
      l = P / tau_e + dual.D / sigma_e;
      const double magnitude = std::fabs(H);
      const double t = magnitude > 0.0 ? l / (2.0 * magnitude) : kInf;
      if (std::isfinite(l) && std::isfinite(magnitude)) {
        if (!adaptive_) break;
        const double k2 = static_cast<double>(iterations_ + 2);
        double L = std::min(1.0 + std::pow(k2, -0.6), (1.0 - std::pow(k2, -0.3)) * t);
        if (!std::isfinite(L) || L <= 0.0) L = 0.5;
        step_factor_ = std::clamp(L * eta, 1e-12, 1e12);
        if (t >= 1.0) break;
      } else {
        if (!adaptive_) {
          ++rejected_;
          throw std::runtime_error("Nonfinite PDHG step");
        }
        step_factor_ = std::clamp(0.5 * eta, 1e-12, 1e12);
      }
      ++rejected_;
      if (trial == kMaxTrials) throw std::runtime_error("PDHG backtracking exhausted");
    }

    ++iterations_;
    std::swap(x_, x_next_);
    std::swap(y_, y_next_);
    std::swap(ax_, ax_next_);
    if (!halpern_) {
      update_averages(eta);
    } else if (halpern_step(l, H)) {
      return done + 1;
    }
  }
  return n;
}

int CpuBackend::advance(int n, double tau, double sigma) {
  if (n <= 0) return n;
  if (quadratic_) {
    const double s = std::sqrt(tau * sigma) * matrix_norm_bound_ + q_norm_bound_ * tau;
    if (s > 0.0) {
      const double factor = std::min(0.9 / s, 1.0);
      tau *= factor;
      sigma *= factor;
    }
  }
  return a_.narrow ? run<std::int32_t>(n, tau, sigma) : run<std::int64_t>(n, tau, sigma);
}

// ---- iterates, restarts and state ---------------------------------------------------

void CpuBackend::candidates(std::vector<double>& x, std::vector<double>& y,
                            std::vector<double>& x_average, std::vector<double>& y_average) {
  x = x_;
  y = y_;
  x_average = x_average_;
  y_average = y_average_;
  recompute_ax();  // the incremental A x must not drift
}

void CpuBackend::reset(const std::vector<double>& x, const std::vector<double>& y) {
  if (x.size() != x_.size() || y.size() != y_.size())
    throw std::runtime_error("CPU backend point dimensions");
  x_ = x;
  y_ = y;
  recompute_ax();
  if (halpern_) {
    anchor_x_ = x_;
    anchor_y_ = y_;
    anchor_ax_ = ax_;
    halpern_iterations_ = 0;
    restart_request_ = false;
    epoch_residual_ = kInf;
    last_residual_ = kInf;
  }
  weight_sum_ = 0.0;
  std::fill(x_average_.begin(), x_average_.end(), 0.0);
  std::fill(y_average_.begin(), y_average_.end(), 0.0);
}

std::vector<std::vector<double>> CpuBackend::snapshot() {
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

void CpuBackend::restore(const std::vector<std::vector<double>>& states) {
  const std::size_t n = x_.size();
  const std::size_t m = y_.size();
  const std::size_t anchors_n = halpern_ ? n : 0;
  const std::size_t anchors_m = halpern_ ? m : 0;
  const std::size_t lengths[kStateCount] = {n, m, n, n, m, m, anchors_n, anchors_m, anchors_m,
                                            kCounterCount};
  if (states.size() != kStateCount) throw std::runtime_error("CPU checkpoint state count");
  for (std::size_t k = 0; k < kStateCount; ++k)
    if (states[k].size() != lengths[k]) throw std::runtime_error("CPU checkpoint state dimensions");
  const std::vector<double>& counters = states[9];
  // Counters that cannot be converted back (NaN, infinite, out of range) are
  // refused as well as negative ones.
  if (!valid_count(counters[0]) || !valid_count(counters[3]) || !valid_count(counters[4]) ||
      !(counters[2] >= 0.0) || !std::isfinite(counters[2]) || !(counters[1] > 0.0) ||
      !std::isfinite(counters[1]))
    throw std::runtime_error("Invalid CPU checkpoint counters");

  x_ = states[0];
  y_ = states[1];
  primal_step_ = states[2];
  x_average_ = states[3];
  y_average_ = states[4];
  ax_ = states[5];
  anchor_x_ = states[6];
  anchor_y_ = states[7];
  anchor_ax_ = states[8];
  halpern_iterations_ = static_cast<std::int64_t>(counters[0]);
  step_factor_ = counters[1];
  weight_sum_ = counters[2];
  iterations_ = static_cast<std::int64_t>(counters[3]);
  rejected_ = static_cast<std::int64_t>(counters[4]);
  epoch_residual_ = counters[5];
  last_residual_ = counters[6];
  restart_request_ = counters[7] != 0.0;
}

}  // namespace movarek
