// The relaxation of a search node: solve_continuous, except that a Farkas
// ray the simplex found but could not certify on the model's own bounds
// comes back for the search to prove over the node's box, and that under
// method "auto" such an answer comes back before the PDHG recovery, which
// the search runs only where its own proof fails.
//
// The kept ray is a candidate, not a certificate: it comes with status
// "UNKNOWN" (never "INFEASIBLE") and is for the search's own proof alone.
// Nothing that reaches a result document, a certificate or a caller of
// solve_continuous carries it.
#pragma once

#include <optional>
#include <string>

#include "movarek/model.hpp"
#include "movarek/options.hpp"
#include "movarek/result.hpp"
#include "solver/elapsed.hpp"

namespace movarek {

// The automatic method's advised first run, as its PDHG recovery needs it
// beside the run's answer.
struct AdvisedRun {
  std::string advice;  // the advisor's reason
  bool armed = false;  // the advised engine is one whose failure PDHG recovers
  SolveClock::time_point start;  // when the automatic method started
};

struct NodeRelaxation {
  Result result;
  // Set when `result` came back before the automatic method's PDHG
  // recovery because it carries a candidate ray: recover_node_relaxation
  // runs that recovery.
  std::optional<AdvisedRun> held;
};

// Methods "simplex" and "dual-simplex" keep the candidate ray (status
// "UNKNOWN"); method "auto" without a checkpoint to resume returns an
// advised simplex answer with a candidate ray held (`held` set), and
// otherwise the answer solve_continuous would give. Every other method is
// solve_continuous's. Throws what solve_continuous throws.
NodeRelaxation solve_node_relaxation(const Model& model, const Options& options);

// The answer of solve_continuous for a held answer: the PDHG recovery with
// the time that remains of options.time_limit since the first run started,
// or the first answer where solve_auto would keep it; the candidate ray is
// left out. An answer without a held recovery is returned as it is.
Result recover_node_relaxation(const Model& model, const Options& options,
                               NodeRelaxation answer);

}  // namespace movarek
