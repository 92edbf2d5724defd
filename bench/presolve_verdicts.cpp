// Verdicts on random small LPs with decimal data (fixed and tight columns,
// rows written as decimals that doubles miss by round-off): how each road
// ends, and whether every "INFEASIBLE" holds up: confirmed (infeasible
// beyond the tolerance, by a certified ray or the violation LP's certified
// bound), wrong (a point within the bounds misses no row by more than the
// tolerance) or unresolved; the other statuses split by what the model is.
// Usage: bench_presolve_verdicts [models] [seed].
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <random>
#include <string>

#include "movarek/solver.hpp"
#include "solver/decimal_lps.hpp"

namespace {

using movarek::testing::InfeasibleCheck;

struct Road {
  const char* method;
  bool presolve;
};

}  // namespace

int main(int argc, char** argv) {
  const int models = argc > 1 ? std::atoi(argv[1]) : 400;
  const unsigned long long seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 26;
  const Road roads[] = {{"auto", true}, {"pdhg", true}, {"simplex", true}, {"auto", false}};
  std::map<std::string, int> counts[std::size(roads)];
  for (std::size_t k = 0; k < std::size(roads); ++k) {
    std::mt19937_64 rng(seed);
    for (int i = 0; i < models; ++i) {
      const movarek::Model model = movarek::testing::random_decimal_lp(rng);
      movarek::Options o;
      o.method = roads[k].method;
      o.device = "cpu";
      o.presolve = roads[k].presolve;
      movarek::Result r;
      try {
        r = movarek::solve(model, o);
      } catch (const std::exception& error) {
        r.status = std::string("error ") + error.what();
      }
      std::string outcome = r.status;
      if (r.status == "INFEASIBLE") {
        const InfeasibleCheck check = movarek::testing::check_infeasible(model, r, o.tol);
        outcome += check == InfeasibleCheck::confirmed ? " confirmed"
                   : check == InfeasibleCheck::wrong   ? " WRONG"
                                                       : " unresolved";
        if (check == InfeasibleCheck::wrong) outcome += " (" + r.message.substr(0, 30) + ")";
      } else if (r.status != "OPTIMAL") {
        // What the model is, by the same checks.
        const InfeasibleCheck check =
            movarek::testing::check_infeasible(model, movarek::Result(), o.tol);
        outcome += check == InfeasibleCheck::confirmed ? " on an infeasible model"
                   : check == InfeasibleCheck::wrong   ? " on a feasible model"
                                                       : " on an undecided model";
      }
      ++counts[k][outcome];
    }
  }
  std::printf("%d random decimal LPs (seed %llu), tolerance 1e-6\n", models, seed);
  for (std::size_t k = 0; k < std::size(roads); ++k) {
    std::printf("\nmethod %s, presolve %s\n", roads[k].method, roads[k].presolve ? "on" : "off");
    for (const auto& [outcome, count] : counts[k])
      std::printf("  %-60s %5d\n", outcome.c_str(), count);
  }
  return 0;
}
