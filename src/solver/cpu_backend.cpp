#include "solver/cpu_backend.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "solver/norm_bounds.hpp"

namespace movarek {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kMaxTrials = 40;
// The adaptive step factor's range.
constexpr double kMinStepFactor = 1e-12;
constexpr double kMaxStepFactor = 1e12;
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

// A counter of a snapshot: a whole number from 0 to 2^53. Counters travel
// as doubles, which hold every count up to 2^53 exactly; no run comes near
// it, so a larger value is a damaged checkpoint, not a long run.
bool valid_count(double v) { return v >= 0.0 && v <= 0x1.0p53 && std::trunc(v) == v; }

bool all_finite(const std::vector<double>& values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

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
  at_ = gather_transpose(model.A, narrow);
  for (double dj : model.d) has_diagonal_ = has_diagonal_ || !(dj == 0.0);

  const std::size_t halpern_n = halpern_ ? n : 0;
  const std::size_t halpern_m = halpern_ ? m : 0;
  // Columns first, then rows; the Halpern vectors are empty in standard mode.
  const std::pair<Slice*, std::size_t> layout[] = {
      {&x_, n}, {&x_next_, n}, {&primal_step_, n}, {&x_average_, n}, {&c_, n}, {&d_, n},
      {&x_output_, halpern_n}, {&anchor_x_, halpern_n},
      {&y_, m}, {&y_next_, m}, {&ax_, m}, {&ax_next_, m}, {&y_average_, m},
      {&y_output_, halpern_m}, {&anchor_y_, halpern_m}, {&anchor_ax_, halpern_m}};
  std::vector<std::size_t> lengths;
  for (const auto& [slice, length] : layout) lengths.push_back(length);
  block_ = VectorBlock(lengths);
  for (std::size_t k = 0; k < lengths.size(); ++k) *layout[k].first = block_[k];
  x_.assign(x0);
  y_.assign(y0);
  primal_step_.assign(x0);
  c_.assign(model.c);
  d_.assign(model.d);
  column_bounds_ = BoundTable(model.col_lower, model.col_upper);
  row_bounds_ = BoundTable(model.row_lower, model.row_upper);
  recompute_ax();

  if (quadratic_) {
    adaptive_ = false;
    q_norm_bound_ = model.quadratic_norm_bound();
    matrix_norm_bound_ = row_column_norm_bound(model.A);
  }
  if (halpern_) {
    anchor_x_.assign(x0);
    anchor_y_.assign(y0);
    std::copy(ax_.begin(), ax_.end(), anchor_ax_.begin());
  }
}

std::unique_ptr<IterationBackend> cpu_backend(const Model& model, const std::vector<double>& x0,
                                              const std::vector<double>& y0, bool adaptive,
                                              bool halpern, double reflection, bool restart) {
  return std::make_unique<CpuBackend>(model, x0, y0, adaptive, halpern, reflection, restart);
}

void CpuBackend::recompute_ax() { gather_product(a_, x_.data(), ax_.data()); }

// ---- one PDHG step ----------------------------------------------------------------

namespace {

// Element-wise work runs on W entries at once: W = 2 for the body of a pass,
// W = 1 for an odd last entry. Each lane does the scalar arithmetic exactly,
// and sums take the lanes in index order, so the width changes no bit.
template <int W>
using Lanes = std::conditional_t<W == 2, Lanes2, double>;
template <int W>
using Width = std::integral_constant<int, W>;

template <int W>
Lanes<W> load(const double* p) {
  if constexpr (W == 2) {
    return load2(p);
  } else {
    return load1(p);
  }
}

template <int W>
void store(double* p, Lanes<W> a) {
  if constexpr (W == 2) {
    store2(p, a);
  } else {
    store1(p, a);
  }
}

template <int W>
Lanes<W> splat(double a) {
  if constexpr (W == 2) {
    return splat2(a);
  } else {
    return a;
  }
}

// sum += each lane of a, lowest index first.
template <int W>
void accumulate(double& sum, Lanes<W> a) {
  if constexpr (W == 2) {
    sum += lane_lo(a);
    sum += lane_hi(a);
  } else {
    sum += a;
  }
}

// f(k) for the W entries from k on, as lanes.
template <int W, class F>
Lanes<W> per_entry(std::int64_t k, F f) {
  if constexpr (W == 2) {
    const double first = f(k);
    return pack2(first, f(k + 1));
  } else {
    return f(k);
  }
}

// The two owed updates of an average, with the previous and then the current
// point: mean += (point - mean) * eta / total, each as the plain update does.
template <int W>
Lanes<W> fold_two(Lanes<W> mean, Lanes<W> previous, double eta_previous, double total_previous,
                  Lanes<W> current, double eta, double total) {
  mean = mean + (previous - mean) * splat<W>(eta_previous) / splat<W>(total_previous);
  return mean + (current - mean) * splat<W>(eta) / splat<W>(total);
}

}  // namespace

// Gradient g = c + A'y (plus d.x + Qx for a quadratic program) and the
// projected primal move, in one pass over the columns. Writes the move and the
// trial point (Halpern: the plain output to x_output_ and the blended point to
// x_next_); the weighted fold also brings x_average_ up to the current point,
// taking the previous one from x_next_ first. Returns the squared length of
// the move.
template <class Index, CpuBackend::PrimalForm form, CpuBackend::Fold fold, bool escapes>
double CpuBackend::primal_pass(double tau_e, const FoldScalars s) {
  const std::int64_t n = at_.rows;
  const Index* row_ptr = at_.ptr_as<Index>();
  const Index* cols = at_.cols_as<Index>();
  const double* values = at_.values.data();
  const double* y = y_.data();
  const double* x = x_.data();
  const double* c = c_.data();
  const double* d = d_.data();
  BoundTable::Cursor<escapes> bounds(column_bounds_);
  double* x_new = x_next_.data();
  double* move = primal_step_.data();
  double* average = x_average_.data();
  double* output = x_output_.data();
  const double* anchor = anchor_x_.data();
  const Sparse& q = model_->Q;
  const auto aty = [&](std::int64_t j) { return row_gather(row_ptr, cols, values, y, j); };
  const auto qx = [&](std::int64_t j) {
    double sum = 0.0;
    for (std::int64_t k = q.row_ptr[j]; k < q.row_ptr[j + 1]; ++k)
      sum += x[q.col_idx[k]] * q.values[k];
    return sum;
  };
  const auto columns = [&](auto width, std::int64_t j, double& sum) {
    constexpr int W = decltype(width)::value;
    using V = Lanes<W>;
    const V tau = splat<W>(tau_e);
    const V xj = load<W>(x + j);
    const V g = load<W>(c + j) + per_entry<W>(j, aty);
    V v;
    if constexpr (form == PrimalForm::quadratic) {
      v = xj - tau * (g + (load<W>(d + j) * xj + per_entry<W>(j, qx)));
    } else if constexpr (form == PrimalForm::diagonal) {
      v = (xj - tau * g) / (splat<W>(1.0) + tau * load<W>(d + j));
    } else {
      v = xj - tau * g;
    }
    V lower, upper;
    bounds.bounds(static_cast<std::size_t>(j), lower, upper);
    const V next = min_of(max_of(v, lower), upper);
    const V step = next - xj;
    if constexpr (fold == Fold::weighted) {
      // The previous point is read before the trial point takes its place.
      store<W>(average + j, fold_two<W>(load<W>(average + j), load<W>(x_new + j), s.eta_previous,
                                        s.total_previous, xj, s.eta, s.total));
    }
    store<W>(move + j, step);
    accumulate<W>(sum, step * step);
    if constexpr (fold == Fold::halpern) {
      store<W>(output + j, next);
      store<W>(x_new + j, (splat<W>(s.grow) * next - splat<W>(s.rho) * xj) * splat<W>(s.keep) +
                              splat<W>(s.omega) * load<W>(anchor + j));
    } else {
      store<W>(x_new + j, next);
    }
  };
  double sum = 0.0;
  std::int64_t j = 0;
  for (; j + 2 <= n; j += 2) columns(Width<2>{}, j, sum);
  if (j < n) columns(Width<1>{}, j, sum);
  return sum;
}

template <class Index, CpuBackend::PrimalForm form, CpuBackend::Fold fold>
double CpuBackend::primal_pass(double tau_e, const FoldScalars s) {
  if (column_bounds_.escaped_count() > 0) return primal_pass<Index, form, fold, true>(tau_e, s);
  return primal_pass<Index, form, fold, false>(tau_e, s);
}

template <class Index, CpuBackend::Fold fold>
double CpuBackend::primal_pass(double tau_e, const FoldScalars s) {
  if (quadratic_) return primal_pass<Index, PrimalForm::quadratic, fold>(tau_e, s);
  // With every d_j zero the divisor 1 + tau_e * d_j is exactly 1 for a finite
  // step, and dividing by 1 changes no bit.
  if (has_diagonal_ || !std::isfinite(tau_e))
    return primal_pass<Index, PrimalForm::diagonal, fold>(tau_e, s);
  return primal_pass<Index, PrimalForm::linear, fold>(tau_e, s);
}

// Dual move on A times the extrapolated point 2 x_new - x, with A x_new kept
// by increment. Returns D = |y_new - y|^2 and H = (y_new - y)' A (x_new - x).
// Writes the trial point and its A x (Halpern: the plain output to y_output_,
// the blended y and A x to y_next_ and ax_next_); the weighted fold also brings
// y_average_ up to the current point, taking the previous one from y_next_
// first.
// A non-finite v or y_new needs no test of its own: a non-finite v makes w
// and then y_new non-finite (the projections keep inf and NaN), and a
// non-finite y_new makes D non-finite, which is all the trial looks at.
template <class Index, CpuBackend::Fold fold, bool escapes>
CpuBackend::DualSums CpuBackend::dual_pass(double sigma_e, const FoldScalars s) {
  const std::int64_t m = a_.rows;
  const Index* row_ptr = a_.ptr_as<Index>();
  const Index* cols = a_.cols_as<Index>();
  const double* values = a_.values.data();
  const double* move = primal_step_.data();
  const double* y = y_.data();
  const double* ax = ax_.data();
  BoundTable::Cursor<escapes> bounds(row_bounds_);
  double* y_new = y_next_.data();
  double* ax_new = ax_next_.data();
  double* average = y_average_.data();
  double* output = y_output_.data();
  const double* anchor = anchor_y_.data();
  const double* anchor_ax = anchor_ax_.data();
  const auto a_move = [&](std::int64_t i) { return row_gather(row_ptr, cols, values, move, i); };
  const auto rows = [&](auto width, std::int64_t i, double& D, double& H) {
    constexpr int W = decltype(width)::value;
    using V = Lanes<W>;
    const V sigma = splat<W>(sigma_e);
    const V zero = splat<W>(0.0);
    const V a = per_entry<W>(i, a_move);
    const V yi = load<W>(y + i);
    const V axi = load<W>(ax + i);
    const V v = axi + splat<W>(2.0) * a;
    const V w = yi + sigma * v;
    V lower, upper;
    bounds.bounds(static_cast<std::size_t>(i), lower, upper);
    const V next = min_of(w - sigma * lower, zero) + max_of(w - sigma * upper, zero);
    const V delta = next - yi;
    accumulate<W>(D, delta * delta);
    accumulate<W>(H, delta * a);
    const V ax_next = axi + a;
    if constexpr (fold == Fold::weighted) {
      // The previous point is read before the trial point takes its place.
      store<W>(average + i, fold_two<W>(load<W>(average + i), load<W>(y_new + i), s.eta_previous,
                                        s.total_previous, yi, s.eta, s.total));
    }
    if constexpr (fold == Fold::halpern) {
      const V grow = splat<W>(s.grow);
      const V rho = splat<W>(s.rho);
      const V keep = splat<W>(s.keep);
      const V omega = splat<W>(s.omega);
      store<W>(output + i, next);
      store<W>(y_new + i, (grow * next - rho * yi) * keep + omega * load<W>(anchor + i));
      store<W>(ax_new + i, (grow * ax_next - rho * axi) * keep + omega * load<W>(anchor_ax + i));
    } else {
      store<W>(y_new + i, next);
      store<W>(ax_new + i, ax_next);
    }
  };
  double D = 0.0;
  double H = 0.0;
  std::int64_t i = 0;
  for (; i + 2 <= m; i += 2) rows(Width<2>{}, i, D, H);
  if (i < m) rows(Width<1>{}, i, D, H);
  return {std::isfinite(D) ? D : kInf, H};
}

template <class Index, CpuBackend::Fold fold>
CpuBackend::DualSums CpuBackend::dual_pass(double sigma_e, const FoldScalars s) {
  if (row_bounds_.escaped_count() > 0) return dual_pass<Index, fold, true>(sigma_e, s);
  return dual_pass<Index, fold, false>(sigma_e, s);
}

void CpuBackend::settle_averages() {
  const std::size_t n = x_.size();
  const std::size_t m = y_.size();
  // Oldest first: the previous point (in the trial vectors) when two are owed.
  for (int k = 0; k < averages_owed_; ++k) {
    const bool previous = averages_owed_ == 2 && k == 0;
    const double eta = owed_eta_[k];
    const double total = owed_total_[k];
    const double* x = previous ? x_next_.data() : x_.data();
    const double* y = previous ? y_next_.data() : y_.data();
    double* xa = x_average_.data();
    double* ya = y_average_.data();
    for (std::size_t j = 0; j < n; ++j) xa[j] += (x[j] - xa[j]) * eta / total;
    for (std::size_t i = 0; i < m; ++i) ya[i] += (y[i] - ya[i]) * eta / total;
  }
  averages_owed_ = 0;
}

bool CpuBackend::halpern_restart(double l, double H) {
  const std::int64_t j = halpern_iterations_;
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
    FoldScalars scalars;
    Fold fold = Fold::none;
    if (halpern_) {
      fold = Fold::halpern;
      const double omega = 1.0 / static_cast<double>(halpern_iterations_ + 2);
      scalars.grow = 1.0 + reflection_;
      scalars.rho = reflection_;
      scalars.keep = 1.0 - omega;
      scalars.omega = omega;
    } else if (averages_owed_ == 2) {
      fold = Fold::weighted;
      scalars.eta_previous = owed_eta_[0];
      scalars.total_previous = owed_total_[0];
      scalars.eta = owed_eta_[1];
      scalars.total = owed_total_[1];
    }
    double eta = step_factor_;
    double l = 0.0;
    double H = 0.0;
    for (int trial = 1;; ++trial) {
      eta = step_factor_;
      const double tau_e = tau * eta;
      const double sigma_e = sigma * eta;
      double P;
      DualSums dual;
      if (fold == Fold::halpern) {
        P = primal_pass<Index, Fold::halpern>(tau_e, scalars);
        dual = dual_pass<Index, Fold::halpern>(sigma_e, scalars);
      } else if (fold == Fold::weighted) {
        P = primal_pass<Index, Fold::weighted>(tau_e, scalars);
        dual = dual_pass<Index, Fold::weighted>(sigma_e, scalars);
        // Folded once: a retry of this step leaves the averages alone.
        averages_owed_ = 0;
        fold = Fold::none;
      } else {
        P = primal_pass<Index, Fold::none>(tau_e, scalars);
        dual = dual_pass<Index, Fold::none>(sigma_e, scalars);
      }
      H = dual.H;
      l = P / tau_e + dual.D / sigma_e;
      const double magnitude = std::fabs(H);
      const double t = magnitude > 0.0 ? l / (2.0 * magnitude) : kInf;
      if (std::isfinite(l) && std::isfinite(magnitude)) {
        if (!adaptive_) break;
        const double k2 = static_cast<double>(iterations_ + 2);
        double L = std::min(1.0 + std::pow(k2, -0.6), (1.0 - std::pow(k2, -0.3)) * t);
        if (!std::isfinite(L) || L <= 0.0) L = 0.5;
        step_factor_ = std::clamp(L * eta, kMinStepFactor, kMaxStepFactor);
        if (t >= 1.0) break;
      } else {
        if (!adaptive_) {
          ++rejected_;
          throw std::runtime_error("Nonfinite PDHG step");
        }
        step_factor_ = std::clamp(0.5 * eta, kMinStepFactor, kMaxStepFactor);
      }
      ++rejected_;
      if (trial == kMaxTrials) throw std::runtime_error("PDHG backtracking exhausted");
    }

    ++iterations_;
    std::swap(x_, x_next_);
    std::swap(y_, y_next_);
    std::swap(ax_, ax_next_);
    if (!halpern_) {
      // The averages take the new point within the next two steps. None or one
      // is owed here: a step that starts with two has folded them.
      weight_sum_ += eta;
      owed_eta_[averages_owed_] = eta;
      owed_total_[averages_owed_] = weight_sum_;
      ++averages_owed_;
    } else {
      // x, y, A x are the blended point now; the plain output becomes the averages.
      std::swap(x_average_, x_output_);
      std::swap(y_average_, y_output_);
      if (halpern_restart(l, H)) return done + 1;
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
  settle_averages();
  x.assign(x_.begin(), x_.end());
  y.assign(y_.begin(), y_.end());
  x_average.assign(x_average_.begin(), x_average_.end());
  y_average.assign(y_average_.begin(), y_average_.end());
  recompute_ax();  // the incremental A x must not drift
}

void CpuBackend::reset(const std::vector<double>& x, const std::vector<double>& y) {
  if (x.size() != x_.size() || y.size() != y_.size())
    throw std::runtime_error("CPU backend point dimensions");
  x_.assign(x);
  y_.assign(y);
  recompute_ax();
  averages_owed_ = 0;  // the averages start afresh
  if (halpern_) {
    anchor_x_.assign(x);
    anchor_y_.assign(y);
    std::copy(ax_.begin(), ax_.end(), anchor_ax_.begin());
    halpern_iterations_ = 0;
    restart_request_ = false;
    epoch_residual_ = kInf;
    last_residual_ = kInf;
  }
  weight_sum_ = 0.0;
  x_average_.fill(0.0);
  y_average_.fill(0.0);
}

std::vector<std::vector<double>> CpuBackend::snapshot() {
  settle_averages();
  return {x_.copy(),
          y_.copy(),
          primal_step_.copy(),
          x_average_.copy(),
          y_average_.copy(),
          ax_.copy(),
          anchor_x_.copy(),
          anchor_y_.copy(),
          anchor_ax_.copy(),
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
  // Iterates, steps, products and anchors are finite in every state a run
  // reaches.
  for (std::size_t k = 0; k + 1 < kStateCount; ++k)
    if (!all_finite(states[k])) throw std::runtime_error("Nonfinite CPU checkpoint state");
  const std::vector<double>& counters = states[9];
  // Counters that cannot be converted back (NaN, infinite, out of range) are
  // refused as well as negative ones; the step factor stays within the
  // bounds the steps clamp it to.
  if (!valid_count(counters[0]) || !valid_count(counters[3]) || !valid_count(counters[4]) ||
      !(counters[2] >= 0.0) || !std::isfinite(counters[2]) || !(counters[1] >= kMinStepFactor) ||
      !(counters[1] <= kMaxStepFactor))
    throw std::runtime_error("Invalid CPU checkpoint counters");

  averages_owed_ = 0;
  x_.assign(states[0]);
  y_.assign(states[1]);
  primal_step_.assign(states[2]);
  x_average_.assign(states[3]);
  y_average_.assign(states[4]);
  ax_.assign(states[5]);
  anchor_x_.assign(states[6]);
  anchor_y_.assign(states[7]);
  anchor_ax_.assign(states[8]);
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
