// The relaxation of a search node against solve_continuous: the simplex's
// uncertified Farkas ray comes back only here, and the automatic method's
// answer to a caller of solve_continuous stays what it was.
#include "solver/node_relaxation.hpp"

#include <gtest/gtest.h>

#include <string>

#include "mip/feasibility_tolerance.hpp"
#include "mip/propagation.hpp"
#include "mip/search_models.hpp"
#include "movarek/solver.hpp"
#include "movarek/verify.hpp"

namespace movarek {
namespace {

// The relaxation of the cut-down misc03 with z in [0, +inf) at a node with
// two binaries fixed to 0: infeasible, and the simplex's Farkas ray leaves
// z, basic and without an upper bound, a reduced cost enclosed around zero,
// so the verifier cannot certify it on these bounds. Over the box that
// propagation gives the node it is a proof.
Model infeasible_node(bool integer) {
  Model m = testing::objective_column_model(0.0);
  if (!integer) std::fill(m.var_types.begin(), m.var_types.end(), VarType::continuous);
  for (const std::size_t j : {10, 12}) m.col_lower[j] = m.col_upper[j] = 0.0;
  return m;
}

Model infeasible_node_lp() { return infeasible_node(false); }

Options method(const char* name) {
  Options o = testing::search_options();
  o.method = name;
  return o;
}

// The node's box as the search propagates it, over the integer model's
// widened rows.
bool proven_over_propagated_box(const Model& m, const Result& r, double tol) {
  std::vector<double> lb = m.col_lower, ub = m.col_upper;
  std::int64_t tightened = 0;
  const bool nonempty = propagate_row_bounds(widened_rows(infeasible_node(true), tol), lb, ub,
                                             tightened);
  // The rows alone do not empty the box: the ray is what proves it.
  EXPECT_TRUE(nonempty);
  EXPECT_FALSE(std::isinf(ub.back())) << "z is bounded over the box";
  return r.dual_ray.size() == m.row_lower.size() && infeasibility_proven(m, r, tol, lb, ub);
}

TEST(NodeRelaxation, TheUncertifiedRayReachesTheSearchAlone) {
  const Model m = infeasible_node_lp();
  for (const char* name : {"simplex", "auto"}) {
    SCOPED_TRACE(name);
    const Options o = method(name);
    const NodeRelaxation node = solve_node_relaxation(m, o);
    const Result& r = node.result;
    EXPECT_EQ(r.status, "UNKNOWN");
    EXPECT_NE(r.method.find("simplex"), std::string::npos);
    ASSERT_EQ(r.dual_ray.size(), m.row_lower.size());
    EXPECT_FALSE(Verifier(m).infeasibility_bound(r.dual_ray) > 0.0);
    EXPECT_TRUE(proven_over_propagated_box(m, r, o.tol));
    // Only the automatic method has a recovery to hold back.
    EXPECT_EQ(node.held.has_value(), std::string(name) == "auto");
  }
  // A stand-alone simplex run keeps its "UNKNOWN" without the ray.
  const Result alone = solve_continuous(m, method("simplex"));
  EXPECT_EQ(alone.status, "UNKNOWN");
  EXPECT_TRUE(alone.dual_ray.empty());
}

TEST(NodeRelaxation, TheHeldRecoveryIsTheStandAloneAnswer) {
  const Model m = infeasible_node_lp();
  const Options o = method("auto");
  const Result alone = solve_continuous(m, o);
  // The automatic method's own answer: PDHG's recovery proves the model
  // infeasible with a ray the verifier certifies.
  EXPECT_EQ(alone.status, "INFEASIBLE");
  EXPECT_NE(alone.reason.find("recovery to PDHG"), std::string::npos) << alone.reason;
  EXPECT_GT(Verifier(m).infeasibility_bound(alone.dual_ray), 0.0);

  const Result recovered = recover_node_relaxation(m, o, solve_node_relaxation(m, o));
  EXPECT_EQ(recovered.status, alone.status);
  EXPECT_EQ(recovered.iterations, alone.iterations);
  EXPECT_EQ(recovered.dual_ray, alone.dual_ray);
  EXPECT_EQ(recovered.primal, alone.primal);
  EXPECT_EQ(recovered.reason, alone.reason);
}

TEST(NodeRelaxation, OtherMethodsAndAnswersAreSolveContinuousOnes) {
  // A feasible LP: nothing held, the same answer as solve_continuous.
  Model feasible = testing::objective_column_model(0.0);
  std::fill(feasible.var_types.begin(), feasible.var_types.end(), VarType::continuous);
  for (const char* name : {"auto", "pdhg", "simplex"}) {
    SCOPED_TRACE(name);
    const Options o = method(name);
    const NodeRelaxation node = solve_node_relaxation(feasible, o);
    const Result alone = solve_continuous(feasible, o);
    EXPECT_FALSE(node.held.has_value());
    EXPECT_EQ(node.result.status, alone.status);
    EXPECT_EQ(node.result.primal, alone.primal);
    EXPECT_EQ(node.result.iterations, alone.iterations);
  }
  // PDHG on the infeasible node keeps its own verdict.
  const Model m = infeasible_node_lp();
  const Result pdhg = solve_node_relaxation(m, method("pdhg")).result;
  EXPECT_EQ(pdhg.status, solve_continuous(m, method("pdhg")).status);
}

}  // namespace
}  // namespace movarek
