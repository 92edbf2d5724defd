// The integer search on random small convex MILPs and MIQPs (3 to 10
// columns; free, one-sided and boxed; integer and continuous; and the same
// with every column boxed) against the enumeration of their integer points:
// per class, how the searches end, how many end "UNKNOWN" while holding the
// optimum, and how many are wrong (which must be none).
//
// Usage: bench_enumerated_search [models per class, default 300] [seed]
//        [directory: writes there each model that ends "UNKNOWN" holding the
//        optimum or wrong]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <random>
#include <string>

#include "mip/enumerated_models.hpp"
#include "mip/search_models.hpp"
#include "movarek/formats.hpp"
#include "movarek/mip.hpp"

namespace {

using namespace movarek;
using testing::EnumeratedAnswer;

// Per-class counters; one Tally per class name is filled by main, and print_row turns each into a
// table row.
struct Tally {
  int models = 0, feasible = 0, infeasible = 0, unbounded = 0, undecided = 0;
  // other counts any status besides OPTIMAL, UNKNOWN and INFEASIBLE, including the "ERROR" set
  // when solve throws; wrong counts models whose verdict carries a non-empty message.
  int optimal = 0, unknown = 0, unknown_feasible = 0, unknown_holding = 0, other = 0, wrong = 0;
  // Feasible models with a column without a finite bound on some side.
  int open_feasible = 0, open_unknown_holding = 0;
  // Summed over the class's searches; print_row divides it by models to give the mean nodes per
  // search.
  std::int64_t nodes = 0;

  // Builds the "all" row field by field, so a field added to Tally but not here is left out of
  // that total.
  Tally& operator+=(const Tally& t) {
    models += t.models;
    feasible += t.feasible;
    infeasible += t.infeasible;
    unbounded += t.unbounded;
    undecided += t.undecided;
    optimal += t.optimal;
    unknown += t.unknown;
    unknown_feasible += t.unknown_feasible;
    unknown_holding += t.unknown_holding;
    other += t.other;
    wrong += t.wrong;
    open_feasible += t.open_feasible;
    open_unknown_holding += t.open_unknown_holding;
    nodes += t.nodes;
    return *this;
  }
};

void print_row(const char* name, const Tally& t) {
  // Holding as a percentage of the feasible models, e.g. 12 of 240 gives 5.0%; a class with no
  // feasible model prints 0.0 instead of dividing by zero.
  const double share = t.feasible ? 100.0 * t.unknown_holding / t.feasible : 0.0;
  std::printf("%-10s %6d %8d %6d %7d %8d | %7d %7d %7d %8d %6.1f%% %6d %6d | %7d %8d | %6.1f\n",
              name, t.models, t.feasible, t.infeasible, t.unbounded, t.undecided, t.optimal,
              t.unknown, t.unknown_feasible, t.unknown_holding, share, t.other, t.wrong,
              t.open_feasible, t.open_unknown_holding,
              t.models ? static_cast<double>(t.nodes) / t.models : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  // atoi yields 0 for a non-numeric argument, which runs no models.
  const int per_class = argc > 1 ? std::atoi(argv[1]) : 300;
  const unsigned long long seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 20261215ULL;
  const std::string keep = argc > 3 ? argv[3] : "";
  std::map<std::string, Tally> tallies;
  std::mt19937_64 rng(seed);
  const Options options = testing::search_options();
  // k mod 4 picks the class (0 MILP, 1 MIQP, 2 MILP boxed, 3 MIQP boxed), so each class gets
  // per_class models, all drawn in turn from the one generator.
  for (int k = 0; k < 4 * per_class; ++k) {
    const bool quadratic = k % 2 == 1;
    const bool boxed = k % 4 >= 2;
    const testing::MixedModel s = testing::random_mixed_model(rng, quadratic, boxed);
    const std::string name = std::string(quadratic ? "MIQP" : "MILP") + (boxed ? " boxed" : "");
    Tally& t = tallies[name];
    // The enumeration runs on the same model before the search, giving the reference that judge
    // checks the result against.
    const EnumeratedAnswer answer = testing::enumerated_answer(s);
    Result r;
    // A throwing solve still gets judged and counted, with status "ERROR" and its message kept in
    // the result.
    try {
      r = solve(s.model, options);
    } catch (const std::exception& error) {
      r.status = "ERROR";
      r.message = error.what();
      std::printf("model %d (%s): error: %s\n", k, name.c_str(), error.what());
    }
    t.nodes += r.nodes;
    const testing::Verdict v = testing::judge(s, answer, r, options);
    // A model is open when any integer or continuous column lacks a finite bound on some side.
    const bool open = s.unbounded_integer || s.unbounded_continuous;
    t.models += 1;
    t.feasible += answer.kind == EnumeratedAnswer::feasible;
    t.infeasible += answer.kind == EnumeratedAnswer::infeasible;
    t.unbounded += answer.kind == EnumeratedAnswer::unbounded;
    t.undecided += answer.kind == EnumeratedAnswer::undecided;
    t.optimal += r.status == "OPTIMAL";
    t.unknown += r.status == "UNKNOWN";
    t.unknown_feasible += r.status == "UNKNOWN" && answer.kind == EnumeratedAnswer::feasible;
    t.unknown_holding += v.unknown_holding;
    t.other += r.status != "OPTIMAL" && r.status != "UNKNOWN" && r.status != "INFEASIBLE";
    t.wrong += !v.wrong.empty();
    t.open_feasible += open && answer.kind == EnumeratedAnswer::feasible;
    t.open_unknown_holding += open && v.unknown_holding;
    // Each wrong model is printed with its index, so it can be found again from the seed and the
    // model count.
    if (!v.wrong.empty())
      std::printf("model %d (%s): WRONG: %s (status %s, objective %.9g, bound %.9g, "
                  "optimum %.9g)\n",
                  k, name.c_str(), v.wrong.c_str(), r.status.c_str(),
                  r.accuracy.objective, r.best_bound, answer.optimum);
    // Models are written only when a directory was given, and only for UNKNOWN-holding or wrong
    // outcomes, named by index k.
    if (!keep.empty() && (v.unknown_holding || !v.wrong.empty()))
      write_model(s.model, keep + "/model_" + std::to_string(k) + ".json");
  }
  std::printf("seed %llu, %d models per class, options of the command line (method auto)\n", seed,
              per_class);
  std::printf("%-10s %6s %8s %6s %7s %8s | %7s %7s %7s %8s %7s %6s %6s | %7s %8s | %6s\n",
              "class", "models", "feasible", "infeas", "unbound", "undecid", "OPTIMAL", "UNKNOWN",
              "unk_f", "holding", "of feas", "other", "wrong", "open_f", "open_hld", "nodes");
  Tally all;
  // The map orders classes by name, so rows print as MILP, MILP boxed, MIQP, MIQP boxed.
  for (const auto& [name, t] : tallies) {
    print_row(name.c_str(), t);
    all += t;
  }
  print_row("all", all);
  std::printf("unk_f: UNKNOWN of a feasible model (not unbounded); holding: of those, with an "
              "incumbent within the gap of the optimum (also as a share of the feasible models); "
              "open_f, open_hld: feasible and holding among models with a column without a "
              "finite bound on some side; nodes: mean per search\n");
  // Exits with 1 when any model in any class was judged wrong.
  return all.wrong == 0 ? 0 : 1;
}
