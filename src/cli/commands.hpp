// The inspect, convert and devices commands: a short description of the
// model, the model written in another format, and the compute devices.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "movarek/model.hpp"

namespace movarek {

// The inspect document of a validated model: "name", "type" (LP, QP, MILP or
// MIQP), "rows" and "columns" of the constraint matrix, its stored entries as
// "nonzeros", "fingerprint", and "gpu_storage_estimate_bytes" = 48 x (stored
// entries of A and Q) + 240 x (rows + columns + 2), the advisor's estimate.
nlohmann::json inspect_json(const Model& model);

// "CPU: available\nCUDA: " + cuda_description() + "\n".
std::string devices_text();

// Prints the inspect document; returns 0.
int run_inspect(const Model& model, std::ostream& out);

// Prints the devices text; returns 0.
int run_devices(std::ostream& out);

// Writes the model to the one output path after the input path with
// write_model (format by the output's extension) and prints nothing; returns
// 0. Raises "convert INPUT OUTPUT" unless exactly one argument is given, and
// write_model's errors; a refused write leaves an existing output untouched.
int run_convert(const Model& model, const std::vector<std::string>& args);

}  // namespace movarek
