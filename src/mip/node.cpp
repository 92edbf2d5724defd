/*
 * Converts branch nodes between expanded per-column bounds and compressed change lists measured
 * against the root bounds, and builds the shared warm-start records. compress_node counts the
 * differing columns, fills exact-size lists and then releases lb and ub. expand_node checks the
 * lists completely before it rebuilds the bounds. Both calls must receive the same root pair, so
 * that compressing and then expanding gives back the first n entries of lb and ub.
 */
#include "mip/node.hpp"

#include <stdexcept>
#include <utility>

namespace movarek {

std::shared_ptr<const WarmStart> make_warm_start(std::vector<double> x, std::vector<double> y,
                                                 std::vector<std::int64_t> basis,
                                                 std::string basis_fingerprint) {
  // With no data, the node holds null and warm_start_of hands it the one shared empty record.
  if (x.empty() && y.empty() && basis.empty() && basis_fingerprint.empty()) return nullptr;
  return std::make_shared<const WarmStart>(
      WarmStart{std::move(x), std::move(y), std::move(basis), std::move(basis_fingerprint)});
}

const WarmStart& warm_start_of(const BranchNode& node) {
  // Built once on first use and kept for the program's life, so the returned reference stays
  // valid.
  static const WarmStart none;
  return node.warm_start ? *node.warm_start : none;
}

void compress_node(BranchNode& node, const std::vector<double>& root_lb,
                   const std::vector<double>& root_ub, bool keep_warm_start) {
  const std::size_t n = root_lb.size();
  // The check runs before anything is written, so a throw leaves the node whole.
  if (node.lb.size() < n || node.ub.size() < n || root_ub.size() < n)
    throw std::runtime_error("Node bounds shorter than the root bounds");
  // Counted first so that the lists get exactly the storage they keep while
  // the node waits.
  std::size_t k = 0;
  // != is true for a NaN on either side.
  for (std::size_t i = 0; i < n; ++i) k += (node.lb[i] != root_lb[i] || node.ub[i] != root_ub[i]);
  std::vector<std::int64_t> changed;
  std::vector<double> changed_lb;
  std::vector<double> changed_ub;
  changed.reserve(k);
  changed_lb.reserve(k);
  changed_ub.reserve(k);
  // The test matches the counting loop, so exactly k columns are found and the scan stops at the
  // last one. With n = 5 and differences at 1 and 3, it stops after i = 3.
  for (std::size_t i = 0; changed.size() < k; ++i) {
    if (node.lb[i] != root_lb[i] || node.ub[i] != root_ub[i]) {
      changed.push_back(static_cast<std::int64_t>(i));
      changed_lb.push_back(node.lb[i]);
      changed_ub.push_back(node.ub[i]);
    }
  }
  node.changed = std::move(changed);
  node.changed_lb = std::move(changed_lb);
  node.changed_ub = std::move(changed_ub);
  // Swapping with an empty temporary frees the capacity, which clear would keep.
  std::vector<double>().swap(node.lb);
  std::vector<double>().swap(node.ub);
  if (n > kWarmStartColumnLimit && !keep_warm_start) node.warm_start.reset();
}

void expand_node(BranchNode& node, const std::vector<double>& root_lb,
                 const std::vector<double>& root_ub) {
  const std::size_t n = root_lb.size();
  const std::size_t k = node.changed.size();
  // All checks precede any write, so a throw leaves the node unchanged.
  if (node.changed_lb.size() != k || node.changed_ub.size() != k || root_ub.size() != n)
    throw std::runtime_error("Node bound changes do not fit the root bounds");
  // The sign is tested before the unsigned comparison, which would otherwise turn -1 into a huge
  // index.
  for (const std::int64_t j : node.changed)
    if (j < 0 || static_cast<std::uint64_t>(j) >= n)
      throw std::runtime_error("Node bound changes do not fit the root bounds");
  // assign reuses existing capacity when the node already holds enough.
  node.lb.assign(root_lb.begin(), root_lb.end());
  node.ub.assign(root_ub.begin(), root_ub.end());
  // Later entries overwrite earlier ones: changed [2, 2] with changed_lb [1, 3] leaves lb[2] = 3.
  for (std::size_t p = 0; p < k; ++p) {
    const auto j = static_cast<std::size_t>(node.changed[p]);
    node.lb[j] = node.changed_lb[p];
    node.ub[j] = node.changed_ub[p];
  }
}

}  // namespace movarek
