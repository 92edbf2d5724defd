/*
 * Checks the answers IterationBackend gives when a subclass overrides only five methods. These are
 * no rejected steps, no restart request, an infinite monitor value, and no reset candidate for
 * either argument.
 */
#include <limits>

#include "movarek/pdhg.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

// An engine that overrides only what it must.
class MinimalEngine final : public IterationBackend {
 public:
  // advance returns its count unchanged, and the other overrides do nothing.
  int advance(int n, double, double) override { return n; }
  std::vector<std::vector<double>> snapshot() override { return {}; }
  void restore(const std::vector<std::vector<double>>&) override {}
  void candidates(std::vector<double>&, std::vector<double>&, std::vector<double>&,
                  std::vector<double>&) override {}
  void reset(const std::vector<double>&, const std::vector<double>&) override {}
};

TEST(IterationBackend, BaseAnswers) {
  MinimalEngine engine;
  // Calls go through a base reference, so these answers come from IterationBackend itself.
  IterationBackend& base = engine;
  EXPECT_EQ(base.rejected_steps(), 0);
  EXPECT_FALSE(base.restart_requested());
  EXPECT_EQ(base.monitor(), std::numeric_limits<double>::infinity());
  EXPECT_FALSE(base.reset_candidate(true));
  EXPECT_FALSE(base.reset_candidate(false));
}

}  // namespace
}  // namespace movarek
