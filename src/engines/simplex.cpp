#include "engines/simplex.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "engines/basis_factor.hpp"
#include "engines/simplex_checkpoint.hpp"
#include "engines/simplex_form.hpp"
#include "movarek/stop.hpp"
#include "movarek/verify.hpp"
#include "model/out_of_memory.hpp"
#include "solver/elapsed.hpp"

namespace movarek {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPricingTolerance = 1e-10;  // reduced costs below -1e-10 improve
constexpr double kPivotTolerance = 1e-12;    // ratio-test pivots and ties
constexpr double kDriveOutPivot = 1e-10;
constexpr std::int32_t kBlandAfter = 19;     // degenerate pivots before Bland's rule
constexpr std::int64_t kProgressEvery = 100;  // iterations between verbose progress lines

bool finite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

// One run: the form, its basis state and the result under construction.
class SimplexRun {
 public:
  SimplexRun(const Model& model, const Options& options, const std::string& fingerprint,
             UncertifiedRay rays)
      : model_(model), options_(options), rays_(rays), start_(SolveClock::now()) {
    key_.fingerprint = fingerprint;
  }

  Result run() {
    // The schedule divides by it; solve refuses such options before any engine.
    if (options_.checkpoint_nodes < 1)
      throw std::runtime_error("Checkpoint node interval must be positive");
    result_.method = "revised-primal-simplex";
    result_.reason = options_.method == "auto" ? "Compact CPU LP selected by automatic method policy"
                                               : "Explicit CPU simplex request";
    result_.backend = "cpu";
    result_.device = "CPU";
    result_.status = "UNKNOWN";
    result_.message =
        "Revised primal simplex; own pivot/search logic with Eigen sparse LU numerical basis kernel";
    if (model_.is_qp() || gpu_request(options_)) {
      result_.status = "UNSUPPORTED";
      result_.message = "CPU simplex supports LP relaxations only";
      return timed();
    }
    try {
      form_ = build_standard_form(model_);
    } catch (const std::exception& error) {
      result_.status = "UNSUPPORTED";
      result_.message = failure_message(error, "simplex standard form");
      return timed();
    }
    result_.preprocess_seconds = seconds_since(start_);
    key_.basis_fingerprint = standard_form_fingerprint(form_);
    result_.basis_fingerprint = key_.basis_fingerprint;
    set_up_basis();
    try {
      if (dual_mode_ && run_dual()) return timed();
      run_primal();
    } catch (const std::exception& error) {
      result_.status = "NUMERICAL_ERROR";
      result_.message = failure_message(error, "simplex iteration");
    }
    return timed();
  }

 private:
  // Warm basis, resume and the first factorisation.
  void set_up_basis() {
    b_scale_ = 1.0;
    for (double v : form_.b) b_scale_ = std::max(b_scale_, std::fabs(v));
    cold_basis_ = form_.basis;
    if (warm_basis_fits()) {
      for (std::size_t i = 0; i < form_.basis.size(); ++i)
        form_.basis[i] = static_cast<std::int32_t>(options_.warm_start_basis[i]);
      dual_mode_ = true;
    }
    bool resumed = false;
    if (!options_.resume.empty()) {
      complete_key();
      const SimplexCheckpointState saved =
          read_simplex_checkpoint(key_, options_, form_.b.size(), form_.c.size());
      form_.basis = saved.basis;
      phase_ = saved.phase;
      resumed_phase_ = saved.phase;
      restored_degenerate_ = saved.degenerate_pivots;
      result_.iterations = saved.iterations;
      dual_mode_ = saved.phase == 0;
      resumed = true;
    }
    state_.emplace(form_);
    if (resumed) {
      state_->refactorize();
      // The primal phases go on only from bases that pass this test (their
      // iterations end in a numerical error otherwise), so a resumed basis
      // that fails it is refused here, naming the checkpoint.
      if (phase_ != 0 && !primal_feasible(state_->basic_values()))
        throw std::runtime_error("Simplex checkpoint basis not primal feasible");
    } else if (dual_mode_) {
      try {
        state_->refactorize();
      } catch (const std::exception&) {
        restore_cold_basis();
        dual_mode_ = false;
      }
    }
  }

  bool warm_basis_fits() const {
    const std::vector<std::int64_t>& warm = options_.warm_start_basis;
    if (warm.size() != form_.basis.size() ||
        options_.warm_start_basis_fingerprint != key_.basis_fingerprint)
      return false;
    std::vector<char> seen(form_.c.size(), 0);
    for (std::int64_t k : warm) {
      if (k < 0 || k >= static_cast<std::int64_t>(form_.c.size()) || seen[k]) return false;
      seen[k] = 1;
    }
    return true;
  }

  void restore_cold_basis() {
    form_.basis = cold_basis_;
    state_->reset_basic_flags();
  }

  // The stop status, or "" to go on.
  const char* stop_status(bool with_iteration_limit) const {
    if (stop_requested(options_)) return "INTERRUPTED";
    if (seconds_since(start_) >= options_.time_limit) return "TIME_LIMIT";
    if (with_iteration_limit && result_.iterations >= options_.iteration_limit)
      return "ITERATION_LIMIT";
    return "";
  }

  // The model fingerprints of the checkpoint key, taken when first needed:
  // the input model's defaults to the driver's own.
  void complete_key() {
    if (!key_.prepared_fingerprint.empty()) return;
    key_.prepared_fingerprint = model_.fingerprint();
    if (key_.fingerprint.empty()) key_.fingerprint = key_.prepared_fingerprint;
  }

  void checkpoint_on_schedule() {
    if (result_.iterations % options_.checkpoint_nodes == 0) write_checkpoint();
  }

  // With options.verbose, one progress line on standard error every
  // kProgressEvery iterations (the first before any pivot).
  void report_progress() const {
    if (!options_.verbose || result_.iterations % kProgressEvery != 0) return;
    std::ostringstream line;
    line << "simplex_iter=" << result_.iterations << " phase=" << phase_ << '\n';
    std::cerr << line.str();
  }

  void write_checkpoint() {
    if (options_.checkpoint_out.empty()) return;
    complete_key();
    SimplexCheckpointState state;
    state.basis = form_.basis;
    state.phase = phase_;
    state.degenerate_pivots = degenerate_;
    state.iterations = result_.iterations;
    write_simplex_checkpoint(key_, options_, state);
  }

  Verifier& verifier() {
    if (!verifier_) verifier_.emplace(model_);
    return *verifier_;
  }

  // Last checkpoint, basis, the basic solution mapped to the model, and its
  // verification.
  void finish(const std::vector<double>& basic_values) {
    write_checkpoint();
    result_.basis.assign(form_.basis.begin(), form_.basis.end());
    ModelSolution solution = map_basic_solution(form_, basic_values, state_->duals,
                                                model_.row_lower, model_.row_upper);
    result_.primal = std::move(solution.primal);
    result_.dual = std::move(solution.dual);
    const auto t = SolveClock::now();
    result_.accuracy = verifier().evaluate(result_.primal, result_.dual, true);
    result_.verification_seconds += seconds_since(t);
  }

  void finish_optimal(const std::vector<double>& basic_values) {
    finish(basic_values);
    result_.status = result_.accuracy.finite && result_.accuracy.kkt_error <= options_.tol
                         ? "OPTIMAL"
                         : "NUMERICAL_ERROR";
  }

  // Finishes a stopped primal run with the values of the basis it stopped
  // in, not those of the iteration before.
  void finish_primal_stop(const char* status) {
    result_.status = status;
    phase_duals();
    finish(state_->basic_values());
  }

  // Ends with "INFEASIBLE" when the verifier certifies `ray`, else
  // "UNKNOWN", with the ray kept beside it only where the caller asked.
  void certify(std::vector<double> ray) {
    const double margin = verifier().infeasibility_bound(ray);
    result_.status = margin > 0.0 ? "INFEASIBLE" : "UNKNOWN";
    if (margin > 0.0 || rays_ == UncertifiedRay::kept) {
      result_.dual_ray = std::move(ray);
      result_.verified_margin = margin;
    }
  }

  Result timed() {
    result_.total_seconds = seconds_since(start_);
    result_.iteration_seconds = std::max(
        0.0, result_.total_seconds - result_.preprocess_seconds - result_.verification_seconds);
    return std::move(result_);
  }

  // The dual simplex method; false when the basis is not dual feasible and
  // the run goes on cold in the primal simplex.
  bool run_dual() {
    phase_ = 0;
    state_->dual_feasible = true;
    const std::vector<double>* d = &state_->compute_reduced_costs();
    if (!state_->dual_feasible) {
      restore_cold_basis();
      state_->refactorize();
      return false;
    }
    result_.method = "revised-dual-simplex";
    result_.message = "Explicit compatible basis; revised dual ratio tests and product-form updates";
    const std::int32_t m = state_->rows();
    const std::int32_t n = state_->columns();
    std::vector<double> unit(static_cast<std::size_t>(m), 0.0);
    std::vector<double> rho;
    std::vector<double> alpha;
    const std::vector<char>& is_basic = state_->is_basic();
    const std::vector<std::int32_t>& rows = state_->column_rows();
    const std::vector<double>& values = state_->column_values();
    for (;;) {
      checkpoint_on_schedule();
      report_progress();
      if (const char* stop = stop_status(true); *stop) {
        result_.status = stop;
        finish(state_->basic_values());
        return true;
      }
      const std::vector<double>& x = state_->basic_values();
      std::int32_t r = -1;
      for (std::int32_t i = 0; i < m; ++i)
        if (x[i] < -kPricingTolerance && (r < 0 || form_.basis[i] < form_.basis[r])) r = i;
      if (r < 0) {
        finish_optimal(x);
        return true;
      }
      unit[r] = 1.0;
      state_->solve(unit, rho, true);
      unit[r] = 0.0;
      std::int32_t q = -1;
      double best = kInf;
      for (std::int32_t j = 0; j < n; ++j) {
        const std::int64_t begin = state_->column_start(j), end = state_->column_start(j + 1);
        if (is_basic[j] || state_->is_artificial(j) || begin == end) continue;
        double a = 0.0;
        for (std::int64_t e = begin; e < end; ++e) a += rho[rows[e]] * values[e];
        if (!(a < -kPivotTolerance)) continue;
        const double dj = (*d)[j];
        const double ratio = dj > 0.0 ? -dj / a : -0.0 / a;
        if (q < 0 || ratio < best - kPivotTolerance) {
          q = j;
          best = ratio;
        }
      }
      if (q < 0) {
        // Row r of B^-1 proves the standard form infeasible: rho'A >= 0 on
        // every usable column while rho'b = x_r < 0. As duals (reduced costs
        // c - A'y) it enters with y = -rho, which maps to a model ray with a
        // positive Farkas margin.
        for (std::int32_t i = 0; i < m; ++i) state_->duals[i] = -rho[i];
        finish(x);
        certify(result_.dual);
        return true;
      }
      state_->ftran_column(q, alpha);
      state_->replace_basis_column(q, r, alpha);
      ++result_.iterations;
      state_->dual_feasible = true;
      d = &state_->compute_reduced_costs();
      if (!state_->dual_feasible) throw std::runtime_error("Dual simplex lost dual feasibility");
    }
  }

  void enter_phase() {
    const std::size_t n = form_.c.size();
    costs_.resize(n);
    for (std::size_t j = 0; j < n; ++j)
      costs_[j] = phase_ == 1 ? (form_.artificial[j] ? 1.0 : 0.0) : form_.c[j];
    degenerate_ = resumed_phase_ == phase_ ? restored_degenerate_ : 0;
    resumed_phase_ = -1;
  }

  // duals = B^-T c_B with the costs of the current phase.
  void phase_duals() {
    const std::size_t m = form_.b.size();
    cb_.resize(m);
    for (std::size_t i = 0; i < m; ++i) cb_[i] = costs_[static_cast<std::size_t>(form_.basis[i])];
    state_->solve(cb_, state_->duals, true);
  }

  // Basic values the primal simplex can go on from: finite, and at or above
  // zero within the drift of the factorisation.
  bool primal_feasible(const std::vector<double>& x) const {
    return std::all_of(x.begin(), x.end(),
                       [&](double v) { return finite(v) && v >= -1e-8 * b_scale_; });
  }

  // FTRAN(b), refactorising once when the values have drifted below zero.
  const std::vector<double>& guarded_basic_values() {
    if (primal_feasible(state_->basic_values())) return state_->basic_values();
    state_->refactorize();
    if (!primal_feasible(state_->basic_values()))
      throw std::runtime_error("Simplex basis lost primal feasibility after refactorization");
    return state_->basic_values();
  }

  // Dantzig pricing (Bland's rule after a run of degenerate pivots) with the
  // current phase costs; -1 when no column improves.
  std::int32_t price() const {
    const std::int32_t n = state_->columns();
    const std::vector<char>& is_basic = state_->is_basic();
    const std::vector<std::int32_t>& rows = state_->column_rows();
    const double* values = state_->column_values().data();
    const double* y = state_->duals.data();
    const bool bland = degenerate_ > kBlandAfter;
    const bool skip_artificial = phase_ == 2;
    double threshold = -kPricingTolerance;
    std::int32_t q = -1;
    for (std::int32_t j = 0; j < n; ++j) {
      if (is_basic[j] || (skip_artificial && state_->is_artificial(j))) continue;
      double d = costs_[j];
      for (std::int64_t e = state_->column_start(j); e < state_->column_start(j + 1); ++e)
        d = d - y[rows[e]] * values[e];
      if (d < threshold) {
        q = j;
        if (bland) break;
        threshold = d;
      }
    }
    return q;
  }

  // The leaving row of the textbook ratio test, ties to the smallest basic
  // column; -1 when no entry of alpha counts.
  std::int32_t ratio_test(const std::vector<double>& x, const std::vector<double>& alpha,
                          double& best) const {
    std::int32_t r = -1;
    best = kInf;
    for (std::size_t i = 0; i < alpha.size(); ++i) {
      if (!(alpha[i] > kPivotTolerance)) continue;
      const double ratio = std::max(x[i], 0.0) / alpha[i];
      const auto row = static_cast<std::int32_t>(i);
      if (r < 0 || ratio < best - kPivotTolerance ||
          (std::fabs(ratio - best) <= kPivotTolerance && form_.basis[i] < form_.basis[r])) {
        r = row;
        best = ratio;
      }
    }
    return r;
  }

  void run_primal() {
    if (options_.method == "dual-simplex")
      result_.message = "Dual simplex cold start uses independent primal two-phase basis initialization";
    phase_ = std::max(phase_, 1);
    enter_phase();
    std::vector<double> alpha;
    for (;;) {
      checkpoint_on_schedule();
      report_progress();
      if (const char* stop = stop_status(true); *stop) return finish_primal_stop(stop);
      const std::vector<double>& x = guarded_basic_values();
      phase_duals();
      const std::int32_t q = state_->columns() == 0 ? -1 : price();
      if (q < 0) {
        if (phase_ == 2) return finish_optimal(x);
        if (!end_phase_one(x)) return;
        continue;
      }
      state_->ftran_column(q, alpha);
      double best = kInf;
      const std::int32_t r = ratio_test(x, alpha, best);
      if (r < 0) {
        result_.status = "UNKNOWN";
        result_.message = "Improving ray found; general recession certification required";
        return finish(x);
      }
      degenerate_ = best <= kPivotTolerance ? degenerate_ + 1 : 0;
      state_->replace_basis_column(q, r, alpha);
      ++result_.iterations;
    }
  }

  // Decides infeasibility or drives the artificial columns out and enters
  // phase two; false when the run has ended.
  bool end_phase_one(const std::vector<double>& x) {
    long double s = 0.0L;
    for (std::size_t i = 0; i < x.size(); ++i)
      if (form_.artificial[static_cast<std::size_t>(form_.basis[i])]) s += std::max(x[i], 0.0);
    if (s > 1e-8L) {
      finish(x);
      std::vector<double> ray = result_.dual;
      double largest = 0.0;
      for (double v : ray) largest = std::max(largest, std::fabs(v));
      if (largest > 0.0)
        for (double& v : ray) v /= largest;
      certify(std::move(ray));
      return false;
    }
    if (!drive_out_artificials()) return false;
    phase_ = 2;
    enter_phase();
    return true;
  }

  // Pivots each basic artificial column out on the first column with a
  // usable pivot in its row; rows without one keep it. The pivot of column j
  // in row r is rho'a_j with rho = row r of B^-1, formed once per row.
  bool drive_out_artificials() {
    const std::int32_t m = state_->rows();
    const std::int32_t n = state_->columns();
    const std::vector<char>& is_basic = state_->is_basic();
    const std::vector<std::int32_t>& rows = state_->column_rows();
    const std::vector<double>& values = state_->column_values();
    std::vector<double> unit(static_cast<std::size_t>(m), 0.0);
    std::vector<double> rho;
    std::vector<double> alpha;
    for (std::int32_t r = 0; r < m; ++r) {
      if (!state_->is_artificial(form_.basis[r])) continue;
      unit[r] = 1.0;
      state_->solve(unit, rho, true);
      unit[r] = 0.0;
      for (std::int32_t j = 0; j < n; ++j) {
        if (is_basic[j] || state_->is_artificial(j)) continue;
        if (const char* stop = stop_status(false); *stop) {
          finish_primal_stop(stop);
          return false;
        }
        double a = 0.0;
        for (std::int64_t e = state_->column_start(j); e < state_->column_start(j + 1); ++e)
          a += rho[rows[e]] * values[e];
        if (!(std::fabs(a) > kDriveOutPivot)) continue;
        state_->ftran_column(j, alpha);
        state_->replace_basis_column(j, r, alpha);
        break;
      }
    }
    return true;
  }

  const Model& model_;
  const Options& options_;
  const UncertifiedRay rays_;
  const SolveClock::time_point start_;
  Result result_;
  StandardForm form_;
  SimplexCheckpointKey key_;
  std::vector<std::int32_t> cold_basis_;
  std::optional<BasisState> state_;
  std::optional<Verifier> verifier_;
  bool dual_mode_ = false;
  std::int32_t phase_ = 1;
  std::int32_t resumed_phase_ = -1;
  std::int32_t restored_degenerate_ = 0;
  std::int32_t degenerate_ = 0;
  std::vector<double> costs_;
  std::vector<double> cb_;
  double b_scale_ = 1.0;
};

}  // namespace

Result run_simplex(const Model& model, const Options& options, const std::string& fingerprint,
                   UncertifiedRay rays) {
  return SimplexRun(model, options, fingerprint, rays).run();
}

}  // namespace movarek
