/*
 * Writes and reads solver checkpoints as JSON documents. A read accepts a document only when its
 * schema and model fingerprint match the caller's and its configuration equals
 * checkpoint_configuration(options). Its iteration counter must also be a non-negative integer
 * within signed 64 bits.
 */
#include <cstdint>
#include <fstream>
#include <limits>
#include <stdexcept>

#include "movarek/checkpoint.hpp"
#include "formats/file_writer.hpp"
#include "formats/json_errors.hpp"

namespace movarek {

namespace {

// A JSON integer (no fraction, no exponent) that fits a signed 64-bit count.
bool valid_iteration_counter(const nlohmann::json& value) {
  // Unsigned values are compared with the int64 maximum, so 2^63 is refused; signed values need
  // only be non-negative. Floating values fail both tests.
  if (value.is_number_unsigned())
    return value.get<std::uint64_t>() <=
           static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return value.is_number_integer() && value.get<std::int64_t>() >= 0;
}

}  // namespace

nlohmann::json checkpoint_configuration(const Options& options) {
  return {{"device", options.device},
          {"presolve", options.presolve},
          {"scaling", options.scaling},
          {"scaling_passes", options.scaling_passes},
          {"tolerance", options.tol}};
}

void write_engine_checkpoint(const std::string& path, const nlohmann::json& document) {
  // An empty path turns checkpointing off: nothing is written and no error is raised.
  if (path.empty()) return;
  // Serialised first so that an encoding error leaves no file behind.
  const std::string text = document.dump();
  write_file(path, text, {"Cannot write solver checkpoint", "Solver checkpoint write failed"});
}

nlohmann::json read_engine_checkpoint(const std::string& path, const std::string& schema,
                                      const std::string& fingerprint, const Options& options) {
  const nlohmann::json document = read_json_file(path, "Cannot open solver checkpoint");
  const char* mismatch = "Solver checkpoint model/configuration mismatch";
  // at() throws when a key is absent, so a document missing any checked field fails before any
  // comparison.
  if (document.at("schema") != schema) throw std::runtime_error(mismatch);
  if (document.at("fingerprint") != fingerprint) throw std::runtime_error(mismatch);
  if (document.at("configuration") != checkpoint_configuration(options))
    throw std::runtime_error(mismatch);
  if (!valid_iteration_counter(document.at("iterations")))
    throw std::runtime_error("Invalid checkpoint iteration counter");
  return document;
}

}  // namespace movarek
