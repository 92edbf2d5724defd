/*
 * Turns the barrier state into a checkpoint document and reads it back. The iterate vectors x, y,
 * z and slack belong to the barrier form's space, while best_x and best_y hold the best verified
 * candidate in the original model's space. resume_barrier reads and checks every piece into locals
 * before it assigns anything to the caller's iterate and result.
 */
#include "engines/barrier_checkpoint.hpp"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "movarek/checkpoint.hpp"
#include "movarek/verify.hpp"

namespace movarek {

namespace {

nlohmann::json array(const Eigen::VectorXd& v) {
  // Copies the Eigen vector into a std::vector so the JSON library can turn it into an array.
  return std::vector<double>(v.data(), v.data() + v.size());
}

}  // namespace

nlohmann::json barrier_checkpoint_document(const std::string& fingerprint, const Options& options,
                                           const Result& result, const BarrierIterate& it) {
  return {{"schema", kBarrierSchema},
          {"fingerprint", fingerprint},
          {"configuration", checkpoint_configuration(options)},
          {"iterations", result.iterations},
          {"best_x", result.primal},
          {"best_y", result.dual},
          {"x", array(it.x)},
          {"y", array(it.y)},
          {"z", array(it.z)},
          {"slack", array(it.s)}};
}

void write_barrier_checkpoint(const std::string& fingerprint, const Options& options,
                              const Result& result, const BarrierIterate& it) {
  if (options.checkpoint_out.empty()) return;
  write_engine_checkpoint(options.checkpoint_out,
                          barrier_checkpoint_document(fingerprint, options, result, it));
}

void read_barrier_vector(const nlohmann::json& document, const std::string& key,
                         Eigen::VectorXd& target, bool positive) {
  // The expected length is target's current size, so the caller must size target before the call.
  const auto values = document.at(key).get<std::vector<double>>();
  if (values.size() != static_cast<std::size_t>(target.size()))
    throw std::runtime_error("Barrier checkpoint dimensions");
  for (double v : values)
    if (!std::isfinite(v) || (positive && !(v > 0.0)))
      throw std::runtime_error("Invalid barrier checkpoint vector");
  target = Eigen::Map<const Eigen::VectorXd>(values.data(), target.size());
}

void resume_barrier(const Model& model, const std::string& fingerprint, const Options& options,
                    BarrierIterate& it, Result& result) {
  const nlohmann::json document =
      read_engine_checkpoint(options.resume, kBarrierSchema, fingerprint, options);
  // The vectors are read into a copy whose lengths come from the starting point.
  BarrierIterate read = it;
  read_barrier_vector(document, "x", read.x, false);
  read_barrier_vector(document, "y", read.y, false);
  read_barrier_vector(document, "z", read.z, true);
  read_barrier_vector(document, "slack", read.s, true);
  // read_engine_checkpoint has checked that the counter is an integer from
  // 0 to 2^63 - 1.
  const auto iterations = document.at("iterations").get<std::int64_t>();
  auto primal = document.at("best_x").get<std::vector<double>>();
  auto dual = document.at("best_y").get<std::vector<double>>();
  Accuracy accuracy = result.accuracy;
  // When both vectors are empty no candidate was stored, and the caller's accuracy is kept.
  if (!primal.empty() || !dual.empty()) {
    if (primal.size() != model.c.size() || dual.size() != model.row_lower.size())
      throw std::runtime_error("Barrier checkpoint best-candidate dimensions");
    // The stored candidate is verified again on the model rather than taken as it stands.
    accuracy = verify(model, primal, dual);
    if (!accuracy.finite) throw std::runtime_error("Invalid barrier checkpoint candidate");
  }
  // All checks have passed at this point, so the caller's iterate and result are changed only from
  // here on.
  it = std::move(read);
  result.iterations = iterations;
  result.primal = std::move(primal);
  result.dual = std::move(dual);
  result.accuracy = accuracy;
}

}  // namespace movarek
