// The revised simplex driver: dual simplex from a dual-feasible warm or
// resumed basis, two-phase primal simplex otherwise, on the standard form of
// the model it is given.
#pragma once

#include <string>

#include "movarek/model.hpp"
#include "movarek/options.hpp"
#include "movarek/result.hpp"

namespace movarek {

// Solves the linear program `model` (in practice the presolved model) and
// returns primal and dual vectors of `model`, verified on it. `fingerprint`
// is the input model's fingerprint written to and checked against
// checkpoints (empty: model.fingerprint()). A quadratic model or a GPU
// device gives "UNSUPPORTED" ("CPU simplex supports LP relaxations only"),
// and so does a model whose standard form cannot be built (the builder's
// message). Errors reading options.resume, a resumed basis that cannot be
// factorised, and one resumed in a primal phase (1 or 2) whose basic values
// are not all at or above zero within the factorisation's drift ("Simplex
// checkpoint basis not primal feasible") are thrown; from the first
// iteration on every exception becomes "NUMERICAL_ERROR" with its text. An
// improving ray gives "UNKNOWN", never "UNBOUNDED"; "INFEASIBLE" comes with
// a Farkas ray that the verifier certifies on `model`. Reads device,
// method, tol, time_limit, iteration_limit, the warm-start basis and its
// fingerprint, the stop state,
// resume, checkpoint_out and checkpoint_nodes (below 1: "Checkpoint node
// interval must be positive" is thrown before anything runs).
Result run_simplex(const Model& model, const Options& options, const std::string& fingerprint);

}  // namespace movarek
