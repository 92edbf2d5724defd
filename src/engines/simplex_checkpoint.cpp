/*
 * Turns a simplex run's basis, phase, count of degenerate pivots and iteration count into a
 * versioned JSON checkpoint, and reads one back for resuming. Writing does nothing without an
 * output path. Reading first lets read_engine_checkpoint check the schema, the input fingerprint
 * and the options. It then requires matching basis and prepared-model fingerprints and validates
 * every field before any of them reaches the caller.
 */
#include "engines/simplex_checkpoint.hpp"

#include <limits>
#include <optional>
#include <stdexcept>

#include "movarek/checkpoint.hpp"

namespace movarek {

namespace {

using nlohmann::json;

// Written into each document and required of any document read back.
constexpr const char* kSchema = "pelmorix-simplex-1";
constexpr const char* kPhase = "Invalid simplex checkpoint phase";
constexpr const char* kBasis = "Invalid simplex checkpoint basis";

// `value` when it is a JSON integer within [low, high] (low <= 0);
// nothing for a fraction, a boolean or an integer out of range. Other kinds
// raise the JSON library's type error.
std::optional<std::int64_t> bounded_integer(const json& value, std::int64_t low,
                                            std::int64_t high) {
  // Unsigned JSON integers are compared as uint64, so a value above the int64 range is refused
  // rather than wrapped. A negative `high` admits no unsigned value.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (high < 0 || u > static_cast<std::uint64_t>(high)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) {
    const auto s = value.get<std::int64_t>();
    if (s < low || s > high) return std::nullopt;
    return s;
  }
  if (value.is_number_float() || value.is_boolean()) return std::nullopt;
  (void)value.get<std::int64_t>();
  return std::nullopt;
}

// Turns a refused value into a runtime_error carrying `message`.
std::int32_t checked(const json& value, std::int64_t low, std::int64_t high, const char* message) {
  const std::optional<std::int64_t> v = bounded_integer(value, low, high);
  if (!v) throw std::runtime_error(message);
  return static_cast<std::int32_t>(*v);
}

}  // namespace

json simplex_checkpoint_document(const SimplexCheckpointKey& key, const Options& options,
                                 const SimplexCheckpointState& state) {
  return {{"schema", kSchema},
          {"fingerprint", key.fingerprint},
          {"prepared_fingerprint", key.prepared_fingerprint},
          {"configuration", checkpoint_configuration(options)},
          {"basis_fingerprint", key.basis_fingerprint},
          {"basis", state.basis},
          {"phase", state.phase},
          {"degenerate_pivots", state.degenerate_pivots},
          {"iterations", state.iterations}};
}

void write_simplex_checkpoint(const SimplexCheckpointKey& key, const Options& options,
                              const SimplexCheckpointState& state) {
  if (options.checkpoint_out.empty()) return;
  write_engine_checkpoint(options.checkpoint_out, simplex_checkpoint_document(key, options, state));
}

SimplexCheckpointState read_simplex_checkpoint(const SimplexCheckpointKey& key,
                                               const Options& options, std::size_t rows,
                                               std::size_t columns) {
  const json document = read_engine_checkpoint(options.resume, kSchema, key.fingerprint, options);
  const char* mismatch = "Simplex checkpoint transformed model mismatch";
  // A different standard form or prepared model means the saved column indices would name other
  // columns, so the resume is refused.
  if (document.at("basis_fingerprint") != key.basis_fingerprint) throw std::runtime_error(mismatch);
  if (document.at("prepared_fingerprint") != key.prepared_fingerprint)
    throw std::runtime_error(mismatch);

  const auto& basis = document.at("basis").get_ref<const json::array_t&>();
  if (basis.size() != rows) throw std::runtime_error("Simplex checkpoint basis dimensions");
  SimplexCheckpointState state;
  state.basis.reserve(rows);
  // Each basic column must be distinct and lie in [0, columns-1]. For example, with 2 rows and 3
  // columns, [0, 2] passes, [2, 2] throws as a repeat, and [0, 3] throws as out of range.
  std::vector<char> seen(columns, 0);
  const auto last = static_cast<std::int64_t>(columns) - 1;
  for (const json& entry : basis) {
    const std::int32_t k = checked(entry, 0, last, kBasis);
    if (seen[static_cast<std::size_t>(k)]) throw std::runtime_error(kBasis);
    seen[static_cast<std::size_t>(k)] = 1;
    state.basis.push_back(k);
  }
  // The driver resumes phase 0 in the dual simplex and phases 1 and 2 in the primal.
  state.phase = checked(document.at("phase"), 0, 2, kPhase);
  state.degenerate_pivots =
      checked(document.at("degenerate_pivots"), 0, std::numeric_limits<std::int32_t>::max(), kPhase);
  state.iterations = document.at("iterations").get<std::int64_t>();
  return state;
}

}  // namespace movarek
