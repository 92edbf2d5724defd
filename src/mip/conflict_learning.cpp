#include "mip/conflict_learning.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "mip/conflicts.hpp"
#include "mip/propagation.hpp"
#include "movarek/stop.hpp"

namespace movarek {

namespace {

constexpr std::size_t kBinaryQuickMatrix = 100000;  // stored coefficients
constexpr int kAttempts = 16;
constexpr int kAttemptsLargeBinary = 2;

bool finite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

void apply_literal(const BoundLiteral& l, std::vector<double>& lb, std::vector<double>& ub) {
  if (l.lower)
    lb[l.variable] = std::max(lb[l.variable], l.value);
  else
    ub[l.variable] = std::min(ub[l.variable], l.value);
}

void apply_literal(const BinaryLiteral& l, std::vector<double>& lb, std::vector<double>& ub) {
  lb[l.first] = ub[l.first] = static_cast<double>(l.second);
}

// True when propagation from the root bounds with every literal imposed
// proves the node infeasible (its tightenings are counted nowhere).
template <typename Literal>
bool proves_infeasible(const ConflictLearning& learning, const std::vector<Literal>& literals) {
  std::vector<double> lb = learning.root_lb;
  std::vector<double> ub = learning.root_ub;
  for (const Literal& l : literals) apply_literal(l, lb, ub);
  std::int64_t scratch = 0;
  return !propagate_row_bounds(learning.model, lb, ub, scratch);
}

bool must_stop(const ConflictLearning& learning) {
  return stop_requested(learning.options) ||
         seconds_since(learning.start) >= learning.options.time_limit;
}

// Deletion minimisation: drops the literal at position p while the rest is
// still proven infeasible, else moves on; at most `attempt_limit` attempts.
template <typename Literal>
void minimise(const ConflictLearning& learning, std::vector<Literal>& literals,
              int attempt_limit) {
  std::size_t p = 0;
  int attempts = 0;
  while (p < literals.size() && attempts < attempt_limit) {
    if (must_stop(learning)) return;
    std::vector<Literal> shorter = literals;
    shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(p));
    ++attempts;
    if (!shorter.empty() && proves_infeasible(learning, shorter))
      literals = std::move(shorter);
    else
      ++p;
  }
}

void learn_bound_conflict(const ConflictLearning& learning, const std::vector<double>& lb,
                          const std::vector<double>& ub) {
  const std::vector<double>& root_lb = learning.root_lb;
  const std::vector<double>& root_ub = learning.root_ub;
  BoundConflict literals;
  bool non_binary = false;
  for (std::size_t j = 0; j < lb.size(); ++j) {
    const auto column = static_cast<std::int64_t>(j);
    if (lb[j] > root_lb[j] && finite(lb[j])) literals.push_back({column, true, lb[j]});
    if (ub[j] < root_ub[j] && finite(ub[j])) literals.push_back({column, false, ub[j]});
    if (learning.model.var_types[j] != VarType::binary &&
        (lb[j] > root_lb[j] || ub[j] < root_ub[j]))
      non_binary = true;
  }
  if (!non_binary || literals.empty() || literals.size() > kBoundConflictMaxLiterals) return;
  if (!proves_infeasible(learning, literals)) return;
  minimise(learning, literals, kAttempts);
  std::sort(literals.begin(), literals.end(), bound_literal_before);
  if (file_bound_conflict(learning.pools.bound_conflicts, std::move(literals)))
    learning.result.bound_conflicts_learned += 1;
}

void learn_binary_conflict(const ConflictLearning& learning, const std::vector<double>& lb,
                           const std::vector<double>& ub) {
  BinaryConflict literals;
  // Binary fixings alone explain the infeasibility only when nothing else
  // differs from the root. A binary column whose bounds differ from the root
  // without being fixed (bounds crossed by a failed propagation) is such a
  // difference too: its fixing, which the infeasibility may rest on, is
  // missing from the literals.
  bool other_change = false;
  for (std::size_t j = 0; j < lb.size(); ++j) {
    const bool changed = lb[j] != learning.root_lb[j] || ub[j] != learning.root_ub[j];
    if (learning.model.var_types[j] == VarType::binary && lb[j] == ub[j] &&
        std::fabs(lb[j]) < 2147483648.0)
      literals.push_back({static_cast<std::int64_t>(j), static_cast<std::int32_t>(lb[j])});
    else if (changed)
      other_change = true;
  }
  if (literals.empty()) return;
  if (other_change && !proves_infeasible(learning, literals)) return;
  const int attempt_limit = learning.model.A.values.size() <= kBinaryQuickMatrix
                                ? kAttempts
                                : kAttemptsLargeBinary;
  minimise(learning, literals, attempt_limit);
  if (file_binary_conflict(learning.pools.binary_conflicts, std::move(literals)))
    learning.result.conflicts_learned += 1;
}

}  // namespace

void learn_node_conflict(const ConflictLearning& learning, const std::vector<double>& lb,
                         const std::vector<double>& ub) {
  const std::size_t n = learning.model.c.size();
  if (lb.size() != n || ub.size() != n || learning.root_lb.size() != n ||
      learning.root_ub.size() != n || learning.model.var_types.size() != n)
    throw std::runtime_error("Node bounds dimension mismatch");
  learn_bound_conflict(learning, lb, ub);
  learn_binary_conflict(learning, lb, ub);
}

}  // namespace movarek
