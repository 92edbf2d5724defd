// The revised simplex driver: dual simplex from a dual-feasible warm or
// resumed basis, two-phase primal simplex otherwise, on the standard form of
// the model it is given.
#pragma once

#include <string>

#include "movarek/model.hpp"
#include "movarek/options.hpp"
#include "movarek/result.hpp"

namespace movarek {

// What becomes of a Farkas ray that the simplex found but that is not
// certified on the model's own bounds: a basic column without a finite bound
// whose reduced cost is only known to be near zero makes the verifier's
// bound -inf, although over a box that bounds the column the same ray may
// prove the model infeasible.
enum class UncertifiedRay { dropped, kept };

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
// a Farkas ray that the verifier certifies on `model`; with
// UncertifiedRay::kept a ray it refuses comes back in dual_ray under
// "UNKNOWN". Reads device, method, tol, time_limit, iteration_limit, the
// warm-start basis and its fingerprint, the stop state, resume,
// checkpoint_out and checkpoint_nodes (below 1: "Checkpoint node interval
// must be positive" is thrown before anything runs).
Result run_simplex(const Model& model, const Options& options, const std::string& fingerprint,
                   UncertifiedRay rays = UncertifiedRay::dropped);

// solve_simplex with the ray policy given: with UncertifiedRay::kept, a
// Farkas ray that the verifier or the row check refuses comes back in
// dual_ray under status "UNKNOWN" (never "INFEASIBLE"), for a caller that
// proves it over bounds of its own (the integer search over a node's
// propagated box). solve_simplex drops such rays.
Result solve_simplex_with(const Model& model, const Options& options, UncertifiedRay rays);

}  // namespace movarek
