/*
 * Turns the PDHG driver's state into one JSON document and back, refusing values no run could
 * produce. Vectors carry infinities as strings. The result counters travel as JSON integers and
 * the driver's marks as doubles in the control array; both are checked as whole counts up to 2^53.
 * Reading checks each member into locals and re-evaluates the stored best point with this run's
 * verifier, so writer and reader must agree on member names and array layouts.
 */
#include "solver/continuous_checkpoint.hpp"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>

#include "formats/file_writer.hpp"
#include "formats/json_errors.hpp"
#include "formats/input_file.hpp"

namespace movarek {

namespace {

// The reader refuses any document whose schema member is not exactly this string.
constexpr const char* kSchema = "movarek-continuous-1";
// One message for every refused counter, step, weight, restart reference or PID value.
constexpr const char* kBadController = "Invalid continuous checkpoint controller";

// A NaN gets its own message; strings other than "inf" and "-inf", and any other JSON type, fall
// through to the generic one.
double read_continuous_number(const nlohmann::json& element) {
  if (element.is_number()) {
    const double v = element.get<double>();
    if (std::isnan(v)) throw std::runtime_error("NaN checkpoint value");
    return v;
  }
  if (element.is_string()) {
    const auto& text = element.get_ref<const std::string&>();
    if (text == "inf") return std::numeric_limits<double>::infinity();
    if (text == "-inf") return -std::numeric_limits<double>::infinity();
  }
  throw std::runtime_error("Invalid checkpoint number");
}

// Counts travel as doubles, which hold every count up to 2^53 exactly; no
// run comes near it, so a larger count is a damaged checkpoint.
constexpr double kLargestCount = 0x1.0p53;

// A count stored as a floating-point number: integral, from 0 up to 2^53.
// A schedule mark may also be "never": the largest 64-bit value, which
// reads back from the 2^63 it rounds to when written.
std::int64_t count_from_double(double v, bool may_be_never = false) {
  constexpr double kNever = 0x1.0p63;
  // Tested before the range check, which would refuse 2^63 as beyond 2^53.
  if (may_be_never && v == kNever) return std::numeric_limits<std::int64_t>::max();
  // The range is negated so a NaN or infinity fails it too: 7.0 passes, 7.5 and -1.0 throw, and
  // -0.0 passes and converts to 0.
  if (!(v >= 0.0 && v <= kLargestCount) || std::trunc(v) != v)
    throw std::runtime_error(kBadController);
  return static_cast<std::int64_t>(v);
}

bool all_finite(const std::vector<double>& values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// A counter member: any JSON number that holds a count; other types raise the
// JSON library's type error.
std::int64_t count_from_json(const nlohmann::json& value) {
  // Unsigned first: nlohmann stores non-negative integer literals as unsigned, and
  // get<std::int64_t> on one beyond the int64 range would wrap instead of being refused.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(kLargestCount)) throw std::runtime_error(kBadController);
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v < 0 || v > static_cast<std::int64_t>(kLargestCount))
      throw std::runtime_error(kBadController);
    return v;
  }
  // A floating literal such as 12.0 reads as 12 and 12.5 is refused; a string or other type throws
  // from get<double>.
  return count_from_double(value.get<double>());
}

// Exact for every count up to 2^53. The never mark, the largest std::int64_t, becomes 2^63, which
// count_from_double maps back.
std::vector<double> as_doubles(const std::vector<std::int64_t>& counts) {
  std::vector<double> out;
  for (std::int64_t c : counts) out.push_back(static_cast<double>(c));
  return out;
}

}  // namespace

// JSON numbers cannot express infinity, so the two infinities become strings that
// read_continuous_number turns back.
nlohmann::json continuous_array_json(const std::vector<double>& values) {
  nlohmann::json out = nlohmann::json::array();
  for (double v : values) {
    if (std::isnan(v)) throw std::runtime_error("NaN checkpoint state");
    if (std::isinf(v))
      out.push_back(v > 0 ? "inf" : "-inf");
    else
      out.push_back(v);
  }
  return out;
}

std::vector<double> read_continuous_array(const nlohmann::json& value) {
  std::vector<double> out;
  if (value.is_null()) return out;
  if (value.is_array() || value.is_object()) {
    out.reserve(value.size());
    for (const auto& element : value) out.push_back(read_continuous_number(element));
    return out;
  }
  out.push_back(read_continuous_number(value));
  return out;
}

// The reader compares this object as a whole with the one the resuming driver built, so one
// changed option or a different backend refuses the resume.
nlohmann::json continuous_configuration(const Options& options, const std::string& backend) {
  return {{"backend", backend},
          {"method", options.method},
          {"tol", options.tol},
          {"presolve", options.presolve},
          {"scaling", options.scaling},
          {"scaling_passes", options.scaling_passes},
          {"adaptive", options.adaptive},
          {"restart", options.restart},
          {"primal_weight", options.primal_weight},
          {"power_iterations", options.power_iterations},
          {"polishing", options.polishing},
          {"check_every", options.check_every},
          {"graphs", options.cuda_graphs},
          {"precision", options.matrix_precision},
          {"indices", options.gpu_indices},
          {"monitor", options.gpu_monitor}};
}

void write_continuous_checkpoint(const Model& model, const Options& options, PdhgState& s) {
  // With no path nothing is serialised, so a NaN in the state raises nothing here.
  if (options.checkpoint_out.empty()) return;
  nlohmann::json backend_state = nlohmann::json::array();
  // Each vector of the engine's snapshot becomes one array, in snapshot order, as the engine's
  // restore expects it back.
  for (const auto& vector : s.engine->snapshot())
    backend_state.push_back(continuous_array_json(vector));
  // Control layout, read back by index: step, primal weight and restart reference, then
  // since_restart, next_polish, last_rejected and next_host_check, eight entries in all.
  std::vector<double> control = {s.step, s.weight, s.restart_reference};
  const auto counts = as_doubles({s.since_restart, s.next_polish, s.last_rejected,
                                  s.next_host_check, 0});
  control.insert(control.end(), counts.begin(), counts.end());
  const nlohmann::json document = {
      {"schema", kSchema},
      {"fingerprint", model.fingerprint()},
      {"configuration", s.configuration},
      {"backend_state", std::move(backend_state)},
      {"best_x", continuous_array_json(s.R.primal)},
      {"best_y", continuous_array_json(s.R.dual)},
      {"epoch_x", continuous_array_json(s.epoch_x)},
      {"epoch_y", continuous_array_json(s.epoch_y)},
      {"pid", continuous_array_json({s.controller.integral, s.controller.previous_error,
                                     s.controller.has_previous ? 1.0 : 0.0})},
      {"control", continuous_array_json(control)},
      {"iterations", s.R.iterations},
      {"restarts", s.R.restarts},
      {"rejected_steps", s.R.rejected_steps},
      {"weight_updates", s.R.weight_updates}};
  write_file(options.checkpoint_out, document.dump(),
             {"Cannot write continuous checkpoint", "Continuous checkpoint write failed"});
}

void read_continuous_checkpoint(const Model& model, const Options& options, PdhgState& s) {
  std::ifstream input;
  if (!open_input_file(input, options.resume))
    throw std::runtime_error("Cannot open continuous checkpoint");
  const nlohmann::json document =
      parse_json_quoting_briefly([&] { return nlohmann::json::parse(input); });
  // at throws the JSON library's out_of_range error for a missing member. Whole JSON values are
  // compared, so a fingerprint of another JSON type also counts as a mismatch.
  if (document.at("schema") != kSchema || document.at("fingerprint") != model.fingerprint() ||
      document.at("configuration") != s.configuration)
    throw std::runtime_error("Continuous checkpoint model/configuration mismatch");

  std::vector<std::vector<double>> states;
  for (const auto& element : document.at("backend_state"))
    states.push_back(read_continuous_array(element));
  // The engine takes its state here, ahead of the remaining checks, so a later throw leaves the
  // engine restored while the rest of the PdhgState keeps its values.
  s.engine->restore(states);

  std::vector<double> best_x = read_continuous_array(document.at("best_x"));
  std::vector<double> best_y = read_continuous_array(document.at("best_y"));
  if (best_x.size() != model.c.size() || best_y.size() != model.row_lower.size())
    throw std::runtime_error("Continuous checkpoint solution dimensions");
  // No accuracy is stored. It is recomputed from the stored point with this run's verifier, and R
  // later takes this value together with the point.
  const Accuracy accuracy = s.verifier.evaluate(best_x, best_y, true);
  if (!accuracy.finite) throw std::runtime_error("Invalid continuous checkpoint candidate");

  const std::vector<double> control = read_continuous_array(document.at("control"));
  if (control.size() != 8) throw std::runtime_error("Continuous checkpoint controller dimensions");
  const double step = control[0];
  const double weight = control[1];
  const double restart_reference = control[2];
  const std::int64_t since_restart = count_from_double(control[3]);
  // Only the polish mark may be never; the other marks must be ordinary counts.
  const std::int64_t next_polish = count_from_double(control[4], true);
  const std::int64_t last_rejected = count_from_double(control[5]);
  const std::int64_t next_host_check = count_from_double(control[6]);

  const std::int64_t iterations = count_from_json(document.at("iterations"));
  const std::int64_t restarts = count_from_json(document.at("restarts"));
  const std::int64_t rejected_steps = count_from_json(document.at("rejected_steps"));
  const std::int64_t weight_updates = count_from_json(document.at("weight_updates"));
  // The step comes from the model and options alone, so a resume computes
  // the same one; the primal weight stays within [1e-4, 1e4] (allowing the
  // rounding of the exponential that keeps it there).
  if (step != s.step || !(weight >= 0.99e-4 && weight <= 1.01e4) ||
      !(restart_reference >= 0.0))
    throw std::runtime_error(kBadController);

  std::vector<double> epoch_x = read_continuous_array(document.at("epoch_x"));
  std::vector<double> epoch_y = read_continuous_array(document.at("epoch_y"));
  // The expected sizes are those of the epoch vectors the driver already holds, so the driver must
  // size them before this call.
  if (epoch_x.size() != s.epoch_x.size() || epoch_y.size() != s.epoch_y.size())
    throw std::runtime_error("Continuous checkpoint epoch dimensions");
  // The best point is judged by the verifier, but the epoch points must hold no infinity at all.
  if (!all_finite(epoch_x) || !all_finite(epoch_y))
    throw std::runtime_error("Nonfinite continuous checkpoint state");

  const std::vector<double> pid = read_continuous_array(document.at("pid"));
  if (pid.size() != 3) throw std::runtime_error("PID checkpoint dimensions");
  // The controller keeps its integral within [-100, 100] and its error
  // within [-10, 10].
  if (!(std::fabs(pid[0]) <= 100.0) || !(std::fabs(pid[1]) <= 10.0) ||
      (pid[2] != 0.0 && pid[2] != 1.0))
    throw std::runtime_error(kBadController);

  s.R.primal = std::move(best_x);
  s.R.dual = std::move(best_y);
  s.R.accuracy = accuracy;
  s.R.iterations = iterations;
  s.R.restarts = restarts;
  s.R.rejected_steps = rejected_steps;
  s.R.weight_updates = weight_updates;
  s.step = step;
  s.weight = weight;
  s.restart_reference = restart_reference;
  s.since_restart = since_restart;
  s.next_polish = next_polish;
  s.last_rejected = last_rejected;
  s.next_host_check = next_host_check;
  s.epoch_x = std::move(epoch_x);
  s.epoch_y = std::move(epoch_y);
  s.controller.integral = pid[0];
  s.controller.previous_error = pid[1];
  s.controller.has_previous = pid[2] != 0.0;
}

}  // namespace movarek
