/*
 * Proves tighter column bounds from single rows using outward-rounded arithmetic, and later turns
 * row duals of the tightened problem into row duals for the original one. prove_gpu_bounds runs up
 * to kMaxPasses passes; each reads a PassSnapshot, asks derive for a bound implied by one row
 * entry, and keeps it as a BoundProof whose terms name the bound indices it used. Index 2j is
 * column j's model lower bound, 2j + 1 its upper bound, and 2n + k the k-th record. lift_dual
 * charges each reduced cost to the index carrying the active bound and unwinds the records newest
 * first onto the rows.
 */
#include "movarek/bound_proofs.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "movarek/stop.hpp"

namespace movarek {

namespace {

using Extended = long double;
constexpr Extended kExtendedInf = std::numeric_limits<Extended>::infinity();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Rows with more entries than this are skipped, which bounds the work and the length of any
// record.
constexpr std::int64_t kMaxRowEntries = 4096;
constexpr int kMaxPasses = 5;
// Caps on records and on the terms summed over all records, which bound the memory held by the
// proofs.
constexpr std::size_t kMaxRecords = 200000;
constexpr std::size_t kMaxTerms = 2000000;

// One step outward in extended precision, applied after each operation so that a rounding error
// never tightens a bound.
Extended down(Extended v) { return std::nextafter(v, -kExtendedInf); }
Extended up(Extended v) { return std::nextafter(v, kExtendedInf); }
bool finite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

// The stop test of this step: interrupt flag, stop token or time limit.
class Budget {
 public:
  explicit Budget(const Options& options)
      : options_(options), start_(std::chrono::steady_clock::now()) {}
  bool exhausted() const {
    if (stop_requested(options_)) return true;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    // Written as a negated < so that a NaN time limit counts as exhausted; time runs from
    // construction.
    return !(elapsed.count() < options_.time_limit);
  }

 private:
  const Options& options_;
  std::chrono::steady_clock::time_point start_;
};

// The bounds and proof indices every derivation of one pass reads.
struct PassSnapshot {
  std::vector<double> lower, upper;
  std::vector<std::int64_t> lower_proof, upper_proof;
};

struct Candidate {
  std::int64_t row = 0;
  std::int64_t column = 0;
  std::int64_t entry = 0;  // position of a_ij in A
  bool upper_side = false;  // derived from the row's upper bound
};

// Derives the bound of one candidate into `terms`; returns the derived value
// d (NaN when the candidate is abandoned).
double derive(const Model& model, const PassSnapshot& snap, const Candidate& cand, bool lower,
              double proposal, std::vector<ProofTerm>& terms, double& multiplier) {
  const Sparse& A = model.A;
  const double a = A.values[cand.entry];
  multiplier = lower ? -1.0 / a : 1.0 / a;
  terms.clear();
  Extended e = 0.0L;
  for (std::int64_t k = A.row_ptr[cand.row]; k < A.row_ptr[cand.row + 1]; ++k) {
    const std::int64_t col = A.col_idx[k];
    const double coef = A.values[k];
    if (col == cand.column || coef == 0.0) continue;
    // Upper side: the bound minimising coef * x_k; lower side: maximising it.
    const bool use_lower = (coef > 0.0) == cand.upper_side;
    const double bound = use_lower ? snap.lower[col] : snap.upper[col];
    // An infinite bound on any other column makes the row imply nothing.
    if (!finite(bound)) return std::nan("");
    const Extended product = static_cast<Extended>(coef) * static_cast<Extended>(bound);
    e = cand.upper_side ? down(down(product) + e) : up(up(product) + e);
    const double scaled = coef * multiplier;
    if (!finite(std::fabs(scaled)) || scaled == 0.0) return std::nan("");
    // Each term records which bound index was used and its weight |coef * multiplier| for
    // lift_dual.
    terms.push_back({use_lower ? snap.lower_proof[col] : snap.upper_proof[col], std::fabs(scaled)});
  }
  const Extended r = cand.upper_side ? up(static_cast<Extended>(model.row_upper[cand.row]) - e)
                                     : down(static_cast<Extended>(model.row_lower[cand.row]) - e);
  if (lower) {
    // Rounded down once in extended precision and once more after the conversion to double.
    const double v = std::nextafter(static_cast<double>(down(r / a)), -kInf);
    // The result never passes the proposal: with proposal 2, a derived 2.5 gives 2 (still proven,
    // as it is looser) and a derived 1.7 gives 1.7.
    return std::min(proposal, v);
  }
  const double v = std::nextafter(static_cast<double>(up(r / a)), kInf);
  return std::max(proposal, v);
}

}  // namespace

BoundPostsolve::BoundPostsolve() = default;
BoundPostsolve::BoundPostsolve(const BoundPostsolve& other) = default;
BoundPostsolve::~BoundPostsolve() = default;

BoundPostsolve prove_gpu_bounds(const Model& model, const std::vector<double>& lower,
                                const std::vector<double>& upper, const Options& options) {
  const std::size_t n = model.col_lower.size();
  BoundPostsolve out;
  out.col_lower = model.col_lower;
  out.col_upper = model.col_upper;
  out.lower_proof.resize(n);
  out.upper_proof.resize(n);
  for (std::size_t j = 0; j < n; ++j) {
    // Each column starts with its model bounds as the carriers, indices 2j and 2j + 1.
    out.lower_proof[j] = 2 * static_cast<std::int64_t>(j);
    out.upper_proof[j] = 2 * static_cast<std::int64_t>(j) + 1;
  }
  const Sparse& A = model.A;
  // On inconsistent sizes the model bounds come back unchanged with no records.
  if (lower.size() != n || upper.size() != n || model.col_upper.size() != n ||
      A.cols != static_cast<std::int64_t>(n) || A.row_ptr.size() != static_cast<std::size_t>(A.rows) + 1 ||
      model.row_lower.size() != static_cast<std::size_t>(A.rows) ||
      model.row_upper.size() != static_cast<std::size_t>(A.rows))
    return out;

  const Budget budget(options);
  const auto base = 2 * static_cast<std::int64_t>(n);
  std::size_t term_count = 0;
  std::vector<ProofTerm> terms;
  PassSnapshot snap;
  bool stopped = false;
  for (int pass = 0; pass < kMaxPasses && !stopped; ++pass) {
    if (budget.exhausted()) break;
    // Every derivation of a pass reads the bounds from its start, so each term names only records
    // made before the one being added, as lift_dual's check requires.
    snap.lower = out.col_lower;
    snap.upper = out.col_upper;
    snap.lower_proof = out.lower_proof;
    snap.upper_proof = out.upper_proof;
    bool accepted = false;
    for (std::int64_t i = 0; i < A.rows && !stopped; ++i) {
      if (budget.exhausted()) {
        stopped = true;
        break;
      }
      if (A.row_ptr[i + 1] - A.row_ptr[i] > kMaxRowEntries) continue;
      for (std::int64_t p = A.row_ptr[i]; p < A.row_ptr[i + 1] && !stopped; ++p) {
        const double a = A.values[p];
        // A coefficient whose reciprocal overflows would give an infinite multiplier, so it is
        // skipped.
        if (a == 0.0 || !std::isfinite(1.0 / a)) continue;
        const auto j = static_cast<std::size_t>(A.col_idx[p]);
        for (const bool upper_side : {false, true}) {
          const double row_bound = upper_side ? model.row_upper[i] : model.row_lower[i];
          if (!finite(row_bound)) continue;
          if (budget.exhausted()) {
            stopped = true;
            break;
          }
          const bool derive_lower = upper_side ? a < 0.0 : a > 0.0;
          // derive is tried only when the proposed bound is tighter than the current one.
          const bool tighter =
              derive_lower ? lower[j] > out.col_lower[j] : out.col_upper[j] > upper[j];
          if (!tighter) continue;
          double multiplier = 0.0;
          const Candidate cand{i, static_cast<std::int64_t>(j), p, upper_side};
          const double d = derive(model, snap, cand, derive_lower,
                                  derive_lower ? lower[j] : upper[j], terms, multiplier);
          // A derived bound is kept only if it lies inside the model's bounds, strictly tightens
          // its side and does not cross the opposite bound.
          const bool within_model = model.col_lower[j] <= d && d <= model.col_upper[j];
          const bool improves = derive_lower
                                    ? d > out.col_lower[j] && d <= out.col_upper[j]
                                    : d < out.col_upper[j] && d >= out.col_lower[j];
          if (!finite(d) || !within_model || !improves || out.proofs.size() >= kMaxRecords ||
              term_count + terms.size() > kMaxTerms)
            continue;
          // Records are numbered after the 2n model bounds.
          const auto index = base + static_cast<std::int64_t>(out.proofs.size());
          out.proofs.push_back({static_cast<std::int64_t>(j), i, derive_lower, multiplier, terms});
          term_count += terms.size();
          if (derive_lower) {
            out.col_lower[j] = d;
            out.lower_proof[j] = index;
          } else {
            out.col_upper[j] = d;
            out.upper_proof[j] = index;
          }
          accepted = true;
        }
      }
    }
    // A pass that accepted nothing would repeat itself exactly, so the loop ends.
    if (!accepted) break;
  }
  // At is built only when there are records; lift_dual returns y unchanged without them.
  if (!out.proofs.empty()) out.At = A.transpose();
  return out;
}

std::vector<double> BoundPostsolve::lift_dual(const Model& model, const std::vector<double>& x,
                                              const std::vector<double>& y, bool objective) const {
  if (proofs.empty()) return y;
  const std::size_t n = model.c.size();
  const std::size_t m = model.row_lower.size();
  const auto base = 2 * static_cast<std::int64_t>(n);
  const auto total = base + static_cast<std::int64_t>(proofs.size());
  bool fits = x.size() == n && y.size() == m && model.d.size() == n &&
              lower_proof.size() == n && upper_proof.size() == n &&
              At.rows == static_cast<std::int64_t>(n) && At.cols == static_cast<std::int64_t>(m);
  // Every carrier index must name a model bound or an existing record.
  for (std::size_t j = 0; fits && j < n; ++j)
    fits = lower_proof[j] >= 0 && lower_proof[j] < total && upper_proof[j] >= 0 &&
           upper_proof[j] < total;
  for (std::size_t k = 0; fits && k < proofs.size(); ++k) {
    const BoundProof& record = proofs[k];
    fits = record.row >= 0 && record.row < static_cast<std::int64_t>(m);
    for (const ProofTerm& term : record.terms)
      fits = fits && term.proof >= 0 && term.proof < base + static_cast<std::int64_t>(k);
  }
  if (!fits) throw std::runtime_error("Bound postsolve dimensions");

  std::vector<double> z = At.multiply(y);
  if (objective) {
    const std::vector<double> qx =
        model.Q.values.empty() ? std::vector<double>(n, 0.0) : model.Q.multiply(x);
    // z_j = d_j x_j + c_j + (Qx)_j + (A^T y)_j, summed in this order.
    for (std::size_t j = 0; j < n; ++j) z[j] = ((x[j] * model.d[j] + model.c[j]) + qx[j]) + z[j];
  }

  std::vector<Extended> w(static_cast<std::size_t>(total), 0.0L);
  for (std::size_t j = 0; j < n; ++j) {
    // A nonnegative reduced cost is charged to the lower-bound carrier, a negative one to the
    // upper: z_j = -3 adds 3 to upper_proof[j]'s weight.
    const std::int64_t carrier = z[j] >= 0.0 ? lower_proof[j] : upper_proof[j];
    w[static_cast<std::size_t>(carrier)] += std::fabs(static_cast<Extended>(z[j]));
  }
  std::vector<Extended> lifted(y.begin(), y.end());
  // Newest first, since a record's weight grows from every later record whose terms name it.
  for (std::size_t k = proofs.size(); k-- > 0;) {
    const BoundProof& record = proofs[k];
    const Extended f = w[static_cast<std::size_t>(base) + k];
    // The record's weight moves onto its row's dual, scaled by the signed multiplier, and onto the
    // bounds it used through the term coefficients.
    lifted[static_cast<std::size_t>(record.row)] += f * static_cast<Extended>(record.multiplier);
    for (const ProofTerm& term : record.terms)
      w[static_cast<std::size_t>(term.proof)] += f * static_cast<Extended>(term.coefficient);
  }
  // Weights and duals are summed in extended precision and rounded to double only here.
  return std::vector<double>(lifted.begin(), lifted.end());
}

}  // namespace movarek
