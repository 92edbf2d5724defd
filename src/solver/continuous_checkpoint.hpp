// The PDHG driver's checkpoint: its whole state as one compact JSON document
// (schema "movarek-continuous-1"), written on schedule and read on resume.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "movarek/model.hpp"
#include "movarek/options.hpp"
#include "solver/pdhg_driver.hpp"

namespace movarek {

// Finite values as JSON numbers, +inf as "inf", -inf as "-inf". Throws
// "NaN checkpoint state" for a NaN entry.
nlohmann::json continuous_array_json(const std::vector<double>& values);

// The inverse of continuous_array_json. null gives an empty vector, an
// object its member values in key order, any other single value a vector of
// one. Throws "NaN checkpoint value" for a NaN number and "Invalid
// checkpoint number" for any element that is neither a number, "inf" nor
// "-inf".
std::vector<double> read_continuous_array(const nlohmann::json& value);

// The sixteen options a resume must share with the run that wrote the
// checkpoint, with the backend the driver chose ("cpu" or "cuda").
nlohmann::json continuous_configuration(const Options& options, const std::string& backend);

// Writes the driver state to options.checkpoint_out (nothing when empty)
// through the safe file writer. Throws "NaN checkpoint state", "Cannot write
// continuous checkpoint" or "Continuous checkpoint write failed"; the
// previous checkpoint then stays whole and no temporary file is left.
void write_continuous_checkpoint(const Model& model, const Options& options, PdhgState& state);

// Reads options.resume into the engine, state.R and the driver state, after
// the engine exists. Throws, in the order of its checks: "Cannot open
// continuous checkpoint", the JSON library's errors, "Continuous checkpoint
// model/configuration mismatch", the engine's restore errors, "Continuous
// checkpoint solution dimensions", "Invalid continuous checkpoint
// candidate", "Continuous checkpoint controller dimensions", "Invalid
// continuous checkpoint controller" (for counts that are negative,
// fractional or beyond 2^53, a step other than the one this run computed, a
// primal weight outside [1e-4, 1e4], a negative restart reference or a PID
// state out of its range), "Continuous checkpoint epoch dimensions",
// "Nonfinite continuous checkpoint state" and "PID checkpoint dimensions".
// R and the driver state change only when every check passed (the engine is
// restored at its own check).
void read_continuous_checkpoint(const Model& model, const Options& options, PdhgState& state);

}  // namespace movarek
