/*
 * Exercises run_heuristics, the per-node dispatcher of primal heuristics, and sub_search_options
 * on the ten-binary model. Each table row builds a fresh SearchFixture with one primal_heuristic
 * word, sets the node count, may install an incumbent, places the relaxation at a chosen point and
 * runs the heuristics once. The counters in the result (pump_rounds, rins_calls,
 * local_branching_calls, heuristic_nodes) then show which heuristics ran. Every row also checks
 * that sub-search nodes are added to the node count and that the node model's bounds, rows and
 * variable types are back as they were.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

#include "mip/heuristics/heuristic.hpp"
#include "mip/search_fixture.hpp"
#include "mip/search_models.hpp"

namespace movarek {
namespace {

using testing::SearchFixture;

const std::vector<double> kRoundsFeasible(10, 0.4);
const std::vector<double> kRoundsInfeasible(10, 0.6);
// Agrees with the incumbent below on columns 0-2 and 5-7 and 9.
const std::vector<double> kNearIncumbent = {1, 1, 1, 0.5, 0.5, 0, 0, 0, 0.5, 0};
// Accepted as the incumbent in the rows whose incumbent flag is set, before the heuristics run.
const std::vector<double> kIncumbent = {1, 1, 1, 1, 1, 0, 0, 0, 0, 0};

TEST(HeuristicSchedule, EachHeuristicOnItsNodeCounts) {
  struct Case {
    const char* label;
    // The node count before the heuristics run. The schedule reads it, so 1, 10, 20 and 30 pick
    // the first node, the RINS multiples and the local-branching multiples.
    std::int64_t k;
    const char* heuristic;
    bool incumbent;  // one exists before
    const std::vector<double>& x;
    // Applied to the fixture's live options after construction, for example to set a node limit
    // equal to the node count or a cancel token that is already set.
    std::function<void(Options&)> set;
    bool found;  // an incumbent exists afterwards
    bool pump;
    int rins;
    int local;  // -1: when the count after RINS is a multiple of 20
  };
  const auto none = [](Options&) {};
  const Case cases[] = {
      {"repair at the first node", 1, "repair", false, kRoundsFeasible, none, true, false, 0, 0},
      {"nothing between the counts", 5, "all", false, kRoundsFeasible, none, false, false, 0, 0},
      {"pump at the first node", 1, "pump", false, kRoundsInfeasible, none, true, true, 0, 0},
      {"no pump at another node", 10, "pump", false, kRoundsInfeasible, none, false, false, 0, 0},
      // RINS finds no agreement with the repaired point; local branching
      // runs at the first node.
      {"no pump with the repair's incumbent", 1, "all", false, kRoundsFeasible, none, true, false,
       0, 1},
      {"RINS at multiples of 10", 10, "all", true, kNearIncumbent, none, true, false, 1, -1},
      {"local branching at multiples of 20", 20, "local", true, kNearIncumbent, none, true, false,
       0, 1},
      {"RINS only when chosen", 20, "rins", true, kNearIncumbent, none, true, false, 1, 0},
      {"nothing at the node limit", 20, "all", true, kNearIncumbent,
       [](Options& o) { o.node_limit = 20; }, true, false, 0, 0},
      {"nothing after a stop", 20, "all", true, kNearIncumbent,
       [](Options& o) { o.cancel_token = std::make_shared<std::atomic<bool>>(true); }, true,
       false, 0, 0},
      {"no sub-search without an incumbent", 20, "all", false, kRoundsInfeasible, none, false,
       false, 0, 0},
      {"local branching only at multiples of 20", 30, "local", true, kNearIncumbent, none, true,
       false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Options o = testing::search_options();
    o.primal_heuristic = c.heuristic;
    SearchFixture f(testing::ten_binaries(), o);
    // The word set on o goes through construction, while this change reaches the options the
    // search actually reads.
    c.set(f.options);
    f.result.nodes = c.k;
    if (c.incumbent) {
      ASSERT_TRUE(accept_incumbent(f.incumbent, kIncumbent, {}));
    }
    f.relaxation_at(c.x);
    NodeContext node = f.at();
    run_heuristics(f.search, node);
    EXPECT_EQ(f.search.has_incumbent(), c.found);
    EXPECT_EQ(f.result.pump_rounds > 0, c.pump);
    EXPECT_EQ(f.result.rins_calls, c.rins);
    // With -1, the expectation follows the count after RINS has added its sub-search nodes. From k
    // = 10 local branching runs only if those nodes bring the total to a multiple of 20.
    const int local = c.local >= 0 ? c.local : (f.result.nodes % 20 == 0 ? 1 : 0);
    EXPECT_EQ(f.result.local_branching_calls, local);
    // Each node spent in a sub-search is charged to both counters, so the growth of nodes equals
    // heuristic_nodes, and both stay zero when nothing searched.
    EXPECT_EQ(f.result.nodes - c.k, f.result.heuristic_nodes);
    if (c.rins + local > 0) {
      EXPECT_GT(f.result.heuristic_nodes, 0);
    }
    // Whatever ran, the node model is as it was.
    EXPECT_EQ(f.node_model.col_lower, f.node.lb);
    EXPECT_EQ(f.node_model.col_upper, f.node.ub);
    // A row added for a sub-search and left behind would show up here as a third row.
    EXPECT_EQ(f.node_model.row_lower.size(), 2u);
    for (const VarType t : f.node_model.var_types) EXPECT_EQ(t, VarType::continuous);
  }
}

// The sub-search gets repair as its only heuristic, no cuts, no checkpoint or resume path, and a
// node limit of min(20, limit - nodes). With a limit of 30 that gives 30 - 11 = 19, 30 - 5 = 25
// capped to 20, and 30 - 29 = 1.
TEST(HeuristicSchedule, SubSearchOptions) {
  Options o = testing::search_options();
  o.primal_heuristic = "all";
  o.cuts = true;
  o.node_limit = 30;
  o.checkpoint_out = "tree.json";
  SearchFixture f(testing::ten_binaries(), o);
  f.node_options.checkpoint_out = "";
  f.node_options.resume = "";
  f.result.nodes = 11;
  Options sub = sub_search_options(f.search, f.at());
  EXPECT_EQ(sub.primal_heuristic, "repair");
  EXPECT_FALSE(sub.cuts);
  EXPECT_TRUE(sub.checkpoint_out.empty());
  EXPECT_TRUE(sub.resume.empty());
  EXPECT_EQ(sub.node_limit, 19);
  f.result.nodes = 5;
  EXPECT_EQ(sub_search_options(f.search, f.at()).node_limit, 20);
  f.result.nodes = 29;
  EXPECT_EQ(sub_search_options(f.search, f.at()).node_limit, 1);
}

}  // namespace
}  // namespace movarek
