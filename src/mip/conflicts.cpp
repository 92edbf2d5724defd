/*
 * Keeps the two learned-conflict pools free of weaker entries and enforces their conflicts on a
 * node's bounds. A conflict is a list of literals, sorted in its conflict order, that must not all
 * hold at once. The inclusion tests walk two such lists together. Filing uses them to turn away a
 * conflict that a pooled one makes redundant and to drop pooled ones the new conflict makes
 * redundant. Both propagation entry points first check every literal's column and then share one
 * unit-propagation loop, driven by per-kind classify and negate callbacks.
 */
#include "mip/conflicts.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <type_traits>

namespace movarek {

namespace {

// Below this magnitude an integral double stays exact after adding or subtracting 1, so the strict
// bound of an integer column can be stepped without rounding.
constexpr double kIntegerLimit = 4503599627370496.0;  // 2^52

bool binary_literal_before(const BinaryLiteral& a, const BinaryLiteral& b) { return a < b; }
bool same_bound_literal(const BoundLiteral& a, const BoundLiteral& b) {
  return a.variable == b.variable && a.lower == b.lower && a.value == b.value;
}

// Merge walk over two lists sorted by `before`: true when each element of a
// is found in b.
template <typename Literal, typename Before, typename Same>
bool all_found(const std::vector<Literal>& a, const std::vector<Literal>& b, Before before,
              Same same) {
  // k only moves forward, so the walk is linear in the two sizes. A literal repeated in a needs as
  // many copies in b. For example, a = {1, 3} and b = {1, 2, 3}: 1 matches at k = 0, then 2 is
  // skipped and 3 matches at k = 2, so the result is true.
  std::size_t k = 0;
  for (const Literal& literal : a) {
    while (k < b.size() && before(b[k], literal)) ++k;
    if (k == b.size() || !same(b[k], literal)) return false;
    ++k;
  }
  return true;
}

template <typename Conflict, typename Includes>
bool file_conflict(std::vector<Conflict>& pool, Conflict c, Includes included) {
  // A pooled conflict whose literals all occur in c is violated wherever c is, so c adds nothing.
  // An equal conflict is caught here too, so duplicates are never filed.
  for (const Conflict& e : pool)
    if (included(e, c)) return false;
  // Pooled conflicts that contain every literal of c are now redundant and go before the capacity
  // check, which can leave room without an eviction.
  pool.erase(std::remove_if(pool.begin(), pool.end(),
                            [&](const Conflict& e) { return included(c, e); }),
             pool.end());
  // Conflicts are appended at the back, so the front is the oldest survivor.
  if (pool.size() >= kConflictPoolCapacity) pool.erase(pool.begin());
  pool.push_back(std::move(c));
  return true;
}

// Checks the shapes before anything changes: equal vector lengths and every
// literal's column inside them.
template <typename Conflict>
void check_conflicts(const std::vector<Conflict>& conflicts, std::size_t n, bool lengths_equal) {
  // The lengths are checked before any literal, so a length mismatch is reported first and no
  // bound has been touched when either error is thrown.
  if (!lengths_equal) throw std::runtime_error("Conflict bound vectors dimension mismatch");
  for (const Conflict& c : conflicts)
    for (const auto& literal : c) {
      const auto j = [&] {
        if constexpr (std::is_same_v<Conflict, BoundConflict>)
          return literal.variable;
        else
          return literal.first;
      }();
      // Negative columns are rejected as well as those past the end.
      if (j < 0 || static_cast<std::size_t>(j) >= n)
        throw std::runtime_error("Conflict variable out of range");
    }
}

enum class State { open, satisfied, falsified };

// The passes shared by both kinds: `classify` tells a literal's state under
// the current bounds, `negate` imposes the negation of the one open literal
// and returns false when the node became infeasible.
template <typename Conflict, typename Classify, typename Negate>
bool unit_propagate(const std::vector<Conflict>& conflicts, Classify classify, Negate negate,
                    bool& changed) {
  // With no conflicts the bounds and `changed` are left exactly as the caller passed them.
  if (conflicts.empty()) return true;
  // The loop stops after conflicts.size() + 1 passes even if bounds still move (3 conflicts give
  // at most 4 passes), and earlier after a pass that moves nothing.
  const std::size_t passes = conflicts.size() + 1;
  for (std::size_t pass = 0; pass < passes; ++pass) {
    changed = false;
    for (const Conflict& c : conflicts) {
      // An empty conflict is violated by every node.
      if (c.empty()) return false;
      const typename Conflict::value_type* open = nullptr;
      std::size_t open_count = 0;
      bool falsified = false;
      for (const auto& literal : c) {
        const State s = classify(literal);
        if (s == State::falsified) {
          falsified = true;
          break;
        }
        if (s == State::open) {
          ++open_count;
          open = &literal;
        }
      }
      // A falsified literal means the conflict cannot be violated here; two or more open literals
      // leave it undecided.
      if (falsified || open_count > 1) continue;
      // Every literal already holds, so the node lies inside the conflict.
      if (open_count == 0) return false;
      // With exactly one open literal, only its negation keeps the conflict from being violated.
      if (!negate(*open)) return false;
    }
    if (!changed) break;
  }
  return true;
}

}  // namespace

bool bound_literal_before(const BoundLiteral& a, const BoundLiteral& b) {
  if (a.variable != b.variable) return a.variable < b.variable;
  if (a.lower != b.lower) return !a.lower;
  return a.value < b.value;
}

bool bound_conflict_includes(const BoundConflict& a, const BoundConflict& b) {
  return all_found(a, b, bound_literal_before, same_bound_literal);
}

bool binary_conflict_includes(const BinaryConflict& a, const BinaryConflict& b) {
  return all_found(a, b, binary_literal_before,
                  [](const BinaryLiteral& x, const BinaryLiteral& y) { return x == y; });
}

bool file_bound_conflict(std::vector<BoundConflict>& pool, BoundConflict c) {
  return file_conflict(pool, std::move(c), bound_conflict_includes);
}

bool file_binary_conflict(std::vector<BinaryConflict>& pool, BinaryConflict c) {
  return file_conflict(pool, std::move(c), binary_conflict_includes);
}

bool propagate_bound_conflicts(const std::vector<BoundConflict>& conflicts,
                               const std::vector<VarType>& types, std::vector<double>& lb,
                               std::vector<double>& ub, std::int64_t& tightened) {
  check_conflicts(conflicts, lb.size(), lb.size() == ub.size() && types.size() == lb.size());
  bool changed = false;
  const auto classify = [&](const BoundLiteral& l) {
    if (l.lower) {
      // A lower literal asserts x_j >= value, and an upper literal asserts x_j <= value; each is
      // judged against the whole interval [lb, ub].
      if (l.value > ub[l.variable]) return State::falsified;
      if (l.value <= lb[l.variable]) return State::satisfied;
    } else {
      if (l.value < lb[l.variable]) return State::falsified;
      if (l.value >= ub[l.variable]) return State::satisfied;
    }
    return State::open;
  };
  const auto negate = [&](const BoundLiteral& l) {
    const std::int64_t j = l.variable;
    double value = l.value;
    // On an integer column the negation of x_j >= 3 is x_j <= 2. For example, lb = 0 and ub = 5
    // become ub = 2. A fractional value, or any value on a continuous column, is imposed unchanged
    // as the new bound.
    if (types[j] != VarType::continuous && std::fabs(value) < kIntegerLimit &&
        std::floor(value) == value)
      value = l.lower ? value - 1.0 : value + 1.0;
    // Bounds only move inward, and `tightened` and `changed` count only real moves.
    if (l.lower && value < ub[j]) {
      ub[j] = value;
      ++tightened;
      changed = true;
    } else if (!l.lower && value > lb[j]) {
      lb[j] = value;
      ++tightened;
      changed = true;
    }
    // Crossed bounds after the step report the node infeasible.
    return !(lb[j] > ub[j]);
  };
  return unit_propagate(conflicts, classify, negate, changed);
}

bool propagate_binary_conflicts(const std::vector<BinaryConflict>& conflicts,
                                std::vector<double>& lb, std::vector<double>& ub,
                                std::int64_t& tightened) {
  check_conflicts(conflicts, lb.size(), lb.size() == ub.size());
  bool changed = false;
  const auto classify = [&](const BinaryLiteral& l) {
    const double v = static_cast<double>(l.second);
    // A binary literal (j, v) holds when the column is fixed at v and fails when v lies outside
    // [lb, ub].
    if (lb[l.first] > v || v > ub[l.first]) return State::falsified;
    if (lb[l.first] == v && ub[l.first] == v) return State::satisfied;
    return State::open;
  };
  const auto negate = [&](const BinaryLiteral& l) {
    // The negation fixes the column to the other value. This callback never reports infeasibility
    // itself and counts every call as a change.
    if (l.second == 0)
      lb[l.first] = 1.0;
    else
      ub[l.first] = 0.0;
    ++tightened;
    changed = true;
    return true;
  };
  return unit_propagate(conflicts, classify, negate, changed);
}

}  // namespace movarek
