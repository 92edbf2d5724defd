/*
 * Builds the inspect document and the devices text, and runs the inspect, devices and convert
 * commands. Inspect and devices print through the output helpers, while convert only writes the
 * model. Each returns 0 and lets failures pass on as exceptions.
 */
#include "cli/commands.hpp"

#include <cstdint>
#include <stdexcept>

#include "cli/analysis.hpp"
#include "cli/output.hpp"
#include "movarek/formats.hpp"
#include "movarek/gpu.hpp"

namespace movarek {

nlohmann::json inspect_json(const Model& model) {
  // The same arithmetic as the advisor's estimate, so the two agree exactly.
  const auto stored = static_cast<std::int64_t>(model.A.values.size() + model.Q.values.size());
  // Example: 10 stored entries in A and Q, 3 rows and 4 columns give 10 x 48 + (3 + 4 + 2) x 240 =
  // 480 + 2160 = 2640 bytes.
  const double storage = static_cast<double>(stored) * 48.0 +
                         static_cast<double>(model.A.rows + model.A.cols + 2) * 240.0;
  return {{"name", model.name},
          {"type", problem_class(model)},
          {"rows", model.A.rows},
          {"columns", model.A.cols},
          {"nonzeros", static_cast<std::uint64_t>(model.A.values.size())},
          {"fingerprint", model.fingerprint()},
          {"gpu_storage_estimate_bytes", storage}};
}

std::string devices_text() { return "CPU: available\nCUDA: " + cuda_description() + "\n"; }

int run_inspect(const Model& model, std::ostream& out) {
  print_document(out, inspect_json(model));
  return 0;
}

int run_devices(std::ostream& out) {
  print_text(out, devices_text());
  return 0;
}

int run_convert(const Model& model, const std::vector<std::string>& args) {
  // args holds only the words after the input path, so exactly one word must be the output path.
  if (args.size() != 1) throw std::runtime_error("convert INPUT OUTPUT");
  write_model(model, args[0]);
  return 0;
}

}  // namespace movarek
