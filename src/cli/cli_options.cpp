/*
 * Turns command-line words into settings for the solve and analyze commands. Solve arguments are
 * looked up in a table that maps each spelling to a flag or to a setter fed by the following
 * argument. Analyze arguments use a smaller table of function pointers, handle three flags inline,
 * and then check device and method against fixed word lists. Numbers pass through strict
 * converters that accept only the whole text, and every error message quotes the offending word
 * through excerpt. Word values for solve are stored as given, without checks here.
 */
#include "cli/cli_options.hpp"
#include "model/excerpt.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>

namespace movarek {

namespace {

// Both helpers throw std::runtime_error naming the option and an excerpt of the text. bad_value
// covers malformed text; value_out_of_range covers well-formed numbers outside the allowed range.
[[noreturn]] void bad_value(const char* option, const std::string& text) {
  throw std::runtime_error(std::string("Invalid value for ") + option + ": " + excerpt(text));
}

[[noreturn]] void value_out_of_range(const char* option, const std::string& text) {
  throw std::runtime_error(std::string("Value out of range for ") + option + ": " + excerpt(text));
}

// A decimal integer written whole: an optional sign and digits, nothing else.
std::int64_t whole_integer(const char* option, const std::string& text, std::int64_t lowest,
                           std::int64_t highest) {
  // digits is where the digits start: 1 after a sign, else 0. An empty text or a lone sign fails
  // the size test, while "1e3", " 5" and "0x10" fail the digit test.
  const std::size_t digits = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (text.size() == digits ||
      text.find_first_not_of("0123456789", digits) != std::string::npos)
    bad_value(option, text);
  // errno is cleared because strtoll sets it only on overflow. ERANGE catches values beyond long
  // long, and the bounds catch those beyond the requested type, so "3000000000" for an int32
  // option is out of range.
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE || value < lowest || value > highest) value_out_of_range(option, text);
  return value;
}

std::int64_t int64_value(const char* option, const std::string& text) {
  return whole_integer(option, text, std::numeric_limits<std::int64_t>::min(),
                       std::numeric_limits<std::int64_t>::max());
}

std::int32_t int32_value(const char* option, const std::string& text) {
  // The bounds passed make whole_integer return only values that fit int32_t, so the cast keeps
  // the value.
  return static_cast<std::int32_t>(whole_integer(option, text,
                                                 std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
}

// A decimal number written whole (infinity and NaN words included, as the
// standard conversion reads them; hexadecimal forms refused). A value beyond
// the double range, or too small to hold, is out of range.
double double_value(const char* option, const std::string& text) {
  // Leading white space is refused here because strtod would skip it, and any x or X refuses
  // hexadecimal forms such as 0x1p3; words like inf and nan still pass.
  if (text.empty() || text.find_first_of("xX") != std::string::npos ||
      std::isspace(static_cast<unsigned char>(text[0])))
    bad_value(option, text);
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  // The whole text must be consumed: "1.5s" stops at s and "2 " at the space, so both are invalid.
  if (end != text.c_str() + text.size()) bad_value(option, text);
  if (errno == ERANGE) value_out_of_range(option, text);
  return value;
}

// One spelling of the solve command: whether it takes a value and what it sets.
struct SolveOption {
  // Decides whether the parser consumes the next argument as this option's value; flags receive an
  // empty string and ignore it.
  bool takes_value;
  std::function<void(CliSettings&, const std::string&)> apply;
};

using Apply = std::function<void(CliSettings&, const std::string&)>;

// Adapts a setter without a value to the common apply shape, discarding the string argument.
SolveOption flag(std::function<void(CliSettings&)> set) {
  return {false, [set = std::move(set)](CliSettings& s, const std::string&) { set(s); }};
}
SolveOption value(Apply set) { return {true, std::move(set)}; }

const std::map<std::string, SolveOption>& solve_option_table() {
  // Built once, on first call, as a function-local static. Pairs of spellings share a target:
  // --json-out and --solution-out set json_out_path, --certificate-out and --certificate set
  // certificate_path, and --auto and --method set method. Arguments apply in order, so the last
  // one given wins.
  static const std::map<std::string, SolveOption> table = {
      {"--auto", flag([](CliSettings& s) { s.options.method = "auto"; })},
      {"--dry-run", flag([](CliSettings& s) { s.dry_run = true; })},
      {"--device", value([](CliSettings& s, const std::string& v) { s.options.device = v; })},
      {"--tol", value([](CliSettings& s, const std::string& v) { s.options.tol = double_value("--tol", v); })},
      {"--time-limit",
       value([](CliSettings& s, const std::string& v) { s.options.time_limit = double_value("--time-limit", v); })},
      {"--iterations", value([](CliSettings& s, const std::string& v) {
         // Numeric values are converted inside the setter, so a bad number throws during parsing
         // with this option's name in the message.
         s.options.iteration_limit = int64_value("--iterations", v);
       })},
      {"--node-limit",
       value([](CliSettings& s, const std::string& v) { s.options.node_limit = int64_value("--node-limit", v); })},
      {"--mip-gap",
       value([](CliSettings& s, const std::string& v) { s.options.mip_gap = double_value("--mip-gap", v); })},
      {"--integer-tol",
       value([](CliSettings& s, const std::string& v) { s.options.integer_tol = double_value("--integer-tol", v); })},
      {"--threads",
       value([](CliSettings& s, const std::string& v) { s.options.threads = int32_value("--threads", v); })},
      {"--check-every",
       value([](CliSettings& s, const std::string& v) { s.options.check_every = int32_value("--check-every", v); })},
      {"--scaling-passes", value([](CliSettings& s, const std::string& v) {
         s.options.scaling_passes = int32_value("--scaling-passes", v);
       })},
      {"--scaling", value([](CliSettings& s, const std::string& v) { s.options.scaling = v; })},
      {"--method", value([](CliSettings& s, const std::string& v) { s.options.method = v; })},
      {"--node-selection",
       value([](CliSettings& s, const std::string& v) { s.options.node_selection = v; })},
      {"--branching", value([](CliSettings& s, const std::string& v) { s.options.branching = v; })},
      {"--primal-weight",
       value([](CliSettings& s, const std::string& v) { s.options.primal_weight = v; })},
      {"--power-iterations", value([](CliSettings& s, const std::string& v) {
         s.options.power_iterations = int32_value("--power-iterations", v);
       })},
      {"--cuda-graphs", flag([](CliSettings& s) { s.options.cuda_graphs = true; })},
      {"--batch-strong-branching",
       flag([](CliSettings& s) { s.options.batch_strong_branching = true; })},
      {"--gpu-presolve", flag([](CliSettings& s) { s.options.gpu_presolve = true; })},
      {"--gpu-monitor", flag([](CliSettings& s) { s.options.gpu_monitor = true; })},
      {"--gpu-indices",
       value([](CliSettings& s, const std::string& v) { s.options.gpu_indices = v; })},
      {"--matrix-precision",
       value([](CliSettings& s, const std::string& v) { s.options.matrix_precision = v; })},
      {"--polishing", flag([](CliSettings& s) { s.options.polishing = true; })},
      {"--primal-heuristic",
       value([](CliSettings& s, const std::string& v) { s.options.primal_heuristic = v; })},
      {"--cuts", flag([](CliSettings& s) { s.options.cuts = true; })},
      {"--json-out", value([](CliSettings& s, const std::string& v) { s.json_out_path = v; })},
      {"--solution-out", value([](CliSettings& s, const std::string& v) { s.json_out_path = v; })},
      {"--certificate-out",
       value([](CliSettings& s, const std::string& v) { s.certificate_path = v; })},
      {"--certificate",
       value([](CliSettings& s, const std::string& v) { s.certificate_path = v; })},
      {"--checkpoint-out",
       value([](CliSettings& s, const std::string& v) { s.options.checkpoint_out = v; })},
      {"--resume", value([](CliSettings& s, const std::string& v) { s.options.resume = v; })},
      {"--checkpoint-nodes", value([](CliSettings& s, const std::string& v) {
         s.options.checkpoint_nodes = int64_value("--checkpoint-nodes", v);
       })},
      {"--warm-start", value([](CliSettings& s, const std::string& v) { s.warm_start_path = v; })},
      {"--allow-model-change", flag([](CliSettings& s) { s.allow_model_change = true; })},
      {"--verbose", flag([](CliSettings& s) { s.options.verbose = true; })},
      {"--no-presolve", flag([](CliSettings& s) { s.options.presolve = false; })},
      {"--no-restart", flag([](CliSettings& s) { s.options.restart = false; })},
      {"--no-adaptive", flag([](CliSettings& s) { s.options.adaptive = false; })},
  };
  return table;
}

using AnalyzeApply = void (*)(Options&, const std::string&);

const std::map<std::string, AnalyzeApply>& analyze_option_table() {
  // Captureless lambdas convert to plain function pointers. Only value-taking options appear,
  // because the flags are handled in parse_analyze_options itself.
  static const std::map<std::string, AnalyzeApply> table = {
      {"--device", [](Options& o, const std::string& v) { o.device = v; }},
      {"--method", [](Options& o, const std::string& v) { o.method = v; }},
      {"--scaling", [](Options& o, const std::string& v) { o.scaling = v; }},
      {"--branching", [](Options& o, const std::string& v) { o.branching = v; }},
      {"--node-selection", [](Options& o, const std::string& v) { o.node_selection = v; }},
      {"--primal-heuristic", [](Options& o, const std::string& v) { o.primal_heuristic = v; }},
      {"--matrix-precision", [](Options& o, const std::string& v) { o.matrix_precision = v; }},
      {"--tol", [](Options& o, const std::string& v) { o.tol = double_value("--tol", v); }},
      {"--time-limit", [](Options& o, const std::string& v) { o.time_limit = double_value("--time-limit", v); }},
      {"--iterations", [](Options& o, const std::string& v) { o.iteration_limit = int64_value("--iterations", v); }},
      {"--node-limit", [](Options& o, const std::string& v) { o.node_limit = int64_value("--node-limit", v); }},
      {"--scaling-passes", [](Options& o, const std::string& v) { o.scaling_passes = int32_value("--scaling-passes", v); }},
  };
  return table;
}

}  // namespace

Options cli_default_options() {
  // The command line starts every solve and analysis with method auto; every other field keeps the
  // Options default.
  Options options;
  options.method = "auto";
  return options;
}

const std::string& usage_text() {
  // Built once as a function-local static; the returned reference stays valid for the rest of the
  // program.
  static const std::string text =
      "PELMORIX 0.2 \u2014 sparse LP, QP and mixed-integer optimisation with verified answers\n"
      "Commands: solve MODEL, analyze MODEL, inspect MODEL, explain MODEL, session MODEL, "
      "verify MODEL SOLUTION, convert INPUT OUTPUT, devices\n"
      "Solve: --device cpu|cuda|auto --tol 1e-6 --time-limit 60 --iterations 100000\n"
      "       --json-out result.json --warm-start result.json --threads 1 --verbose\n"
      "       --no-presolve --scaling-passes 5 --no-restart --no-adaptive\n"
      "       --node-limit 10000 --mip-gap 1e-4 --check-every 100\n"
      "       --scaling ruiz|combined --method "
      "auto|simplex|dual-simplex|barrier|concurrent|pdhg|halpern|rhpdhg|r2hpdhg\n"
      "       --primal-weight displacement|pid --power-iterations 0 --polishing\n"
      "       --cuda-graphs --gpu-indices auto|32|64 --matrix-precision fp64|mixed\n"
      "       --gpu-monitor --certificate-out certificate.json\n"
      "       --node-selection best-bound|depth-first|best-estimate\n"
      "       --branching fractional|reliability --cuts\n"
      "       --primal-heuristic repair|pump|rins|local|all\n"
      "       --checkpoint-out state.json --checkpoint-nodes 100 --resume state.json\n"
      "       --gpu-presolve --batch-strong-branching\n"
      "       --auto (alias for --method auto) --dry-run\n"
      "       halpern: experimental CPU/CUDA LP, requires --no-adaptive\n";
  return text;
}

std::string next_option_value(std::size_t& index, const std::vector<std::string>& args,
                              const std::string& option) {
  // The value is the next argument whatever it looks like, and index is advanced onto it so the
  // caller's loop steps past it. For args {"--tol"}, index 0 + 1 >= 1 throws Missing option value.
  if (index + 1 >= args.size()) throw std::runtime_error("Missing option value for " + excerpt(option));
  ++index;
  return args[index];
}

CliSettings parse_solve_options(const std::vector<std::string>& args) {
  CliSettings settings;
  const auto& table = solve_option_table();
  // Every argument must be a known spelling. A value-taking option swallows the next word even
  // when it starts with --, so {"--tol", "--verbose"} fails as an invalid --tol value.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto found = table.find(args[i]);
    if (found == table.end()) throw std::runtime_error("Unknown option: " + excerpt(args[i]));
    const SolveOption& option = found->second;
    option.apply(settings, option.takes_value ? next_option_value(i, args, args[i]) : "");
  }
  return settings;
}

Options parse_analyze_options(const std::vector<std::string>& args) {
  Options options = cli_default_options();
  // Analysis starts with device auto as well as method auto, so an analysis without options
  // reports mode auto.
  options.device = "auto";
  const auto& table = analyze_option_table();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& argument = args[i];
    // The three flags are matched before the table because they take no value.
    if (argument == "--auto") {
      options.method = "auto";
    } else if (argument == "--cuts") {
      options.cuts = true;
    } else if (argument == "--no-presolve") {
      options.presolve = false;
    } else {
      // The value is taken before the lookup. An unknown option given last therefore reports a
      // missing value rather than Unsupported analyze option, and an unknown option in the middle
      // consumes its neighbour before throwing.
      const std::string text = next_option_value(i, args, argument);
      const auto found = table.find(argument);
      if (found == table.end())
        throw std::runtime_error("Unsupported analyze option: " + excerpt(argument));
      found->second(options, text);
    }
  }
  // Device is checked here against four exact, case-sensitive words, hip included.
  static const std::array<std::string_view, 4> devices = {"auto", "cpu", "cuda", "hip"};
  if (std::find(devices.begin(), devices.end(), options.device) == devices.end())
    throw std::runtime_error("Unknown device");
  // Checked after all arguments, so a later --auto can still replace an earlier unknown --method.
  if (std::find(cli_method_names.begin(), cli_method_names.end(), options.method) ==
      cli_method_names.end())
    throw std::runtime_error("Unknown method");
  return options;
}

}  // namespace movarek
