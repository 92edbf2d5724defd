#include "mip/driver.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "mip/search_models.hpp"
#include "movarek/mip.hpp"
#include "movarek/solver.hpp"
#include "movarek/stop.hpp"
#include "movarek/verify.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::SmallModel;

constexpr double kInf = std::numeric_limits<double>::infinity();

// One configuration of the search per model, rotating through every
// branching rule, node selection, heuristic choice and cut setting.
struct Configuration {
  const char* branching;
  const char* node_selection;
  const char* heuristic;
  bool cuts;
};

Configuration configuration(std::size_t k) {
  static const char* const kBranching[] = {"fractional", "reliability"};
  static const char* const kSelection[] = {"best-bound", "depth-first", "best-estimate"};
  static const char* const kHeuristic[] = {"repair", "pump", "rins", "local", "all"};
  return {kBranching[k % 2], kSelection[(k / 2) % 3], kHeuristic[(k / 6) % 5], (k / 30) % 2 == 1};
}

// The check against listing: best bound <= optimum <= incumbent objective,
// "OPTIMAL" only within the gap, "INFEASIBLE" only when no point exists, and
// every incumbent verified on the model.
TEST(SolveMip, AgreesWithListingOnRandomSmallModels) {
#ifdef PELMORIX_SANITIZED
  constexpr std::size_t kModels = 300;
#else
  constexpr std::size_t kModels = 1200;
#endif
  std::mt19937_64 rng(20240611);
  std::map<std::string, int> statuses;
  std::int64_t total_nodes = 0;
  int deep = 0;
  int feasible = 0, infeasible = 0, proven_optimal = 0, proven_infeasible = 0;
  for (std::size_t k = 0; k < kModels; ++k) {
    const SmallModel s = k % 3 == 2 ? testing::random_knapsack_model(rng)
                                    : testing::random_search_model(rng);
    const Configuration c = configuration(k);
    Options o = testing::search_options();
    o.branching = c.branching;
    o.node_selection = c.node_selection;
    o.primal_heuristic = c.heuristic;
    o.cuts = c.cuts;
    const Result r = solve(s.model, o);
    const std::optional<double> optimum = testing::listed_optimum(s);
    std::ostringstream label;
    label << "model " << k << " (" << c.branching << ", " << c.node_selection << ", "
          << c.heuristic << (c.cuts ? ", cuts" : "") << "): status " << r.status;
    SCOPED_TRACE(label.str());
    statuses[r.status] += 1;
    total_nodes += r.nodes;
    deep += r.nodes > 10;
    EXPECT_TRUE(r.status == "OPTIMAL" || r.status == "INFEASIBLE" || r.status == "UNKNOWN" ||
                r.status == "NODE_LIMIT" || r.status == "TIME_LIMIT");
    EXPECT_EQ(r.method, c.cuts ? "branch-and-cut" : "branch-and-bound");

    if (!r.primal.empty()) {
      const Accuracy a = verify(s.model, r.primal, std::vector<double>(s.model.row_lower.size()));
      EXPECT_TRUE(a.finite);
      EXPECT_LE(a.primal_residual, o.tol);
      EXPECT_LE(a.integrality, o.integer_tol);
      EXPECT_EQ(a.objective, r.accuracy.objective);
    }
    if (!optimum) {
      ++infeasible;
      proven_infeasible += r.status == "INFEASIBLE";
      EXPECT_NE(r.status, "OPTIMAL");
      EXPECT_TRUE(r.primal.empty());
      continue;
    }
    ++feasible;
    const double opt = *optimum;
    EXPECT_NE(r.status, "INFEASIBLE");
    EXPECT_LE(r.best_bound, opt + 1e-9 * (1 + std::fabs(opt)));
    if (!r.primal.empty()) {
      // Incumbents meet the rows within the tolerance; only a continuous
      // column can use that room to come below the optimum.
      const double slack = s.has_continuous ? 1e-4 * (1 + std::fabs(opt)) : 1e-9;
      EXPECT_GE(r.accuracy.objective, opt - slack);
      EXPECT_LE(r.best_bound, r.accuracy.objective);
    }
    if (r.status == "OPTIMAL") {
      ++proven_optimal;
      ASSERT_FALSE(r.primal.empty());
      const double incumbent = r.accuracy.objective;
      EXPECT_LE(r.relative_gap, o.mip_gap);
      EXPECT_LE(incumbent - opt, o.mip_gap * std::max(std::fabs(incumbent), 1.0) + 1e-9);
    }
  }
  // The check means something only when most answers are decided.
  EXPECT_GT(feasible, static_cast<int>(kModels) / 3);
  EXPECT_GT(infeasible, static_cast<int>(kModels) / 20);
  EXPECT_GE(proven_optimal, feasible * 9 / 10);
  EXPECT_GE(proven_infeasible, infeasible * 9 / 10);
  std::ostringstream seen;
  for (const auto& [status, count] : statuses) seen << status << " " << count << "; ";
  seen << "nodes " << total_nodes << ", models past 10 nodes " << deep;
  RecordProperty("statuses", seen.str());
  EXPECT_GT(deep, static_cast<int>(kModels) / 10);
}

}  // namespace
}  // namespace movarek
