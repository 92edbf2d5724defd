/*
 * Tests the two option parsers: parse_solve_options, which fills a CliSettings, and
 * parse_analyze_options, which fills an Options. Each test is driven by a table. A case pairs an
 * argument list either with a predicate on the parsed result or with the exact error text it must
 * raise. The loops run every case and label each one with its arguments, so one failing spelling
 * is reported without hiding the rest. The tables also fix the numeric conversion rules: the whole
 * value must convert, and it must fit its field's type.
 */
#include "cli/cli_options.hpp"

#include <cmath>
#include <cstdint>
#include <functional>
#include <sstream>

#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::expect_error;

// A predicate instead of an expected value lets one table check string, bool, integer and floating
// fields alike; each predicate looks only at the field its spelling should set.
struct SolveCase {
  std::vector<std::string> args;
  std::function<bool(const CliSettings&)> holds;
};

// Several spellings share a field: --json-out and --solution-out both set json_out_path, and
// --certificate and --certificate-out both set certificate_path. Flags such as --cuts take no
// value, and the --no- forms clear a setting. --auto overrides an earlier --method, and "+9" and
// "-3" are accepted sign forms. 12345678901 is larger than any 32-bit value, so iteration_limit
// must hold 64 bits.
TEST(SolveOptions, EverySpellingSetsItsField) {
  const SolveCase cases[] = {
      {{"--auto"}, [](const CliSettings& s) { return s.options.method == "auto"; }},
      {{"--method", "pdhg", "--auto"}, [](const CliSettings& s) { return s.options.method == "auto"; }},
      {{"--dry-run"}, [](const CliSettings& s) { return s.dry_run; }},
      {{"--device", "cuda"}, [](const CliSettings& s) { return s.options.device == "cuda"; }},
      {{"--tol", "1e-4"}, [](const CliSettings& s) { return s.options.tol == 1e-4; }},
      {{"--time-limit", "inf"}, [](const CliSettings& s) { return std::isinf(s.options.time_limit); }},
      {{"--iterations", "12345678901"},
       [](const CliSettings& s) { return s.options.iteration_limit == 12345678901; }},
      {{"--node-limit", "-3"}, [](const CliSettings& s) { return s.options.node_limit == -3; }},
      {{"--mip-gap", "0.5"}, [](const CliSettings& s) { return s.options.mip_gap == 0.5; }},
      {{"--integer-tol", "1e-9"}, [](const CliSettings& s) { return s.options.integer_tol == 1e-9; }},
      {{"--threads", "4"}, [](const CliSettings& s) { return s.options.threads == 4; }},
      {{"--check-every", "7"}, [](const CliSettings& s) { return s.options.check_every == 7; }},
      {{"--scaling-passes", "+9"}, [](const CliSettings& s) { return s.options.scaling_passes == 9; }},
      {{"--scaling", "combined"}, [](const CliSettings& s) { return s.options.scaling == "combined"; }},
      {{"--method", "barrier"}, [](const CliSettings& s) { return s.options.method == "barrier"; }},
      {{"--node-selection", "depth-first"},
       [](const CliSettings& s) { return s.options.node_selection == "depth-first"; }},
      {{"--branching", "reliability"},
       [](const CliSettings& s) { return s.options.branching == "reliability"; }},
      {{"--primal-weight", "pid"}, [](const CliSettings& s) { return s.options.primal_weight == "pid"; }},
      {{"--power-iterations", "30"}, [](const CliSettings& s) { return s.options.power_iterations == 30; }},
      {{"--cuda-graphs"}, [](const CliSettings& s) { return s.options.cuda_graphs; }},
      {{"--batch-strong-branching"}, [](const CliSettings& s) { return s.options.batch_strong_branching; }},
      {{"--gpu-presolve"}, [](const CliSettings& s) { return s.options.gpu_presolve; }},
      {{"--gpu-monitor"}, [](const CliSettings& s) { return s.options.gpu_monitor; }},
      {{"--gpu-indices", "32"}, [](const CliSettings& s) { return s.options.gpu_indices == "32"; }},
      {{"--matrix-precision", "mixed"},
       [](const CliSettings& s) { return s.options.matrix_precision == "mixed"; }},
      {{"--polishing"}, [](const CliSettings& s) { return s.options.polishing; }},
      {{"--primal-heuristic", "pump"}, [](const CliSettings& s) { return s.options.primal_heuristic == "pump"; }},
      {{"--cuts"}, [](const CliSettings& s) { return s.options.cuts; }},
      {{"--json-out", "a.json"}, [](const CliSettings& s) { return s.json_out_path == "a.json"; }},
      {{"--solution-out", "b.json"}, [](const CliSettings& s) { return s.json_out_path == "b.json"; }},
      {{"--certificate-out", "c.json"}, [](const CliSettings& s) { return s.certificate_path == "c.json"; }},
      {{"--certificate", "d.json"}, [](const CliSettings& s) { return s.certificate_path == "d.json"; }},
      {{"--checkpoint-out", "s.json"}, [](const CliSettings& s) { return s.options.checkpoint_out == "s.json"; }},
      {{"--resume", "r.json"}, [](const CliSettings& s) { return s.options.resume == "r.json"; }},
      {{"--checkpoint-nodes", "25"}, [](const CliSettings& s) { return s.options.checkpoint_nodes == 25; }},
      {{"--warm-start", "w.json"}, [](const CliSettings& s) { return s.warm_start_path == "w.json"; }},
      {{"--allow-model-change"}, [](const CliSettings& s) { return s.allow_model_change; }},
      {{"--verbose"}, [](const CliSettings& s) { return s.options.verbose; }},
      {{"--no-presolve"}, [](const CliSettings& s) { return !s.options.presolve; }},
      {{"--no-restart"}, [](const CliSettings& s) { return !s.options.restart; }},
      {{"--no-adaptive"}, [](const CliSettings& s) { return !s.options.adaptive; }},
      // A value is taken whatever it looks like; later occurrences win.
      {{"--json-out", "--verbose"},
       [](const CliSettings& s) { return s.json_out_path == "--verbose" && !s.options.verbose; }},
      {{"--method", "simplex", "--method", "pdhg"}, [](const CliSettings& s) { return s.options.method == "pdhg"; }},
      // The ends of each numeric type.
      {{"--iterations", "9223372036854775807"},
       [](const CliSettings& s) { return s.options.iteration_limit == INT64_MAX; }},
      {{"--threads", "-2147483648"}, [](const CliSettings& s) { return s.options.threads == INT32_MIN; }},
      {{"--tol", "1.7976931348623157e308"},
       [](const CliSettings& s) { return s.options.tol == 1.7976931348623157e308; }},
  };
  // EXPECT_TRUE does not stop the loop, so every failing case is reported, each followed by its
  // space-joined arguments.
  for (const auto& c : cases) {
    std::ostringstream label;
    for (const auto& a : c.args) label << a << ' ';
    EXPECT_TRUE(c.holds(parse_solve_options(c.args))) << label.str();
  }
}

// With no arguments, method must come out as "auto". device, tol and iteration_limit must equal
// those of a default-constructed Options.
TEST(SolveOptions, DefaultsAreTheRecordsWithAutomaticMethod) {
  const CliSettings s = parse_solve_options({});
  const Options record;
  EXPECT_EQ(s.options.method, "auto");
  EXPECT_EQ(s.options.device, record.device);
  EXPECT_EQ(s.options.tol, record.tol);
  EXPECT_EQ(s.options.iteration_limit, record.iteration_limit);
  // All three paths start empty and both flags start false, so nothing is written or skipped
  // unless it is asked for.
  EXPECT_TRUE(s.json_out_path.empty() && s.certificate_path.empty() && s.warm_start_path.empty());
  EXPECT_FALSE(s.allow_model_change || s.dry_run);
}

// message is the full text the parser must raise for args.
struct ErrorCase {
  std::vector<std::string> args;
  const char* message;
};

// A trailing option with no value fails as missing. A flag followed by a word reports that word as
// an unknown option, so flags consume nothing. Matching is case-sensitive, so --TOL is unknown.
// Leading spaces, trailing spaces, trailing letters, hex floats and empty strings are all invalid.
// Magnitudes a double cannot hold, in either direction (1e999, 1e-400), are out of range. Integer
// fields reject exponent and decimal forms, and a lone sign is invalid.
TEST(SolveOptions, Errors) {
  const ErrorCase cases[] = {
      {{"--tol"}, "Missing option value for --tol"},
      {{"--frobnicate"}, "Unknown option: --frobnicate"},
      {{"--verbose", "yes"}, "Unknown option: yes"},
      {{"--TOL", "1"}, "Unknown option: --TOL"},
      // A number converts whole, in its type's range, or names the option and the value.
      {{"--tol", "abc"}, "Invalid value for --tol: abc"},
      {{"--tol", "1e-6abc"}, "Invalid value for --tol: 1e-6abc"},
      {{"--tol", "0x1p-20"}, "Invalid value for --tol: 0x1p-20"},
      {{"--tol", " 1e-6"}, "Invalid value for --tol:  1e-6"},
      {{"--tol", "1e999"}, "Value out of range for --tol: 1e999"},
      {{"--mip-gap", "1e-400"}, "Value out of range for --mip-gap: 1e-400"},
      {{"--time-limit", ""}, "Invalid value for --time-limit: "},
      {{"--threads", "4294967296"}, "Value out of range for --threads: 4294967296"},
      {{"--threads", "1e9"}, "Invalid value for --threads: 1e9"},
      {{"--threads", "3.9"}, "Invalid value for --threads: 3.9"},
      {{"--threads", "x"}, "Invalid value for --threads: x"},
      {{"--check-every", "2147483648"}, "Value out of range for --check-every: 2147483648"},
      {{"--iterations", "1e300"}, "Invalid value for --iterations: 1e300"},
      {{"--iterations", "0x10"}, "Invalid value for --iterations: 0x10"},
      {{"--iterations", "99999999999999999999"},
       "Value out of range for --iterations: 99999999999999999999"},
      {{"--node-limit", "-9223372036854775809"},
       "Value out of range for --node-limit: -9223372036854775809"},
      {{"--checkpoint-nodes", "-"}, "Invalid value for --checkpoint-nodes: -"},
      {{"--power-iterations", "12 "}, "Invalid value for --power-iterations: 12 "},
      {{"--scaling-passes", "+"}, "Invalid value for --scaling-passes: +"},
  };
  // The first argument of each case is passed to expect_error as its label.
  for (const auto& c : cases)
    expect_error([&] { parse_solve_options(c.args); }, c.message, c.args.front());
}

// In the analyze parser the free-form words (scaling, branching, node selection, heuristic and
// precision) are stored unchecked here, so "anything" and single letters pass. Device and method
// are checked.
TEST(AnalyzeOptions, SpellingsAndChecks) {
  const Options o = parse_analyze_options(
      {"--cuts", "--no-presolve", "--device", "hip", "--method", "concurrent", "--scaling",
       "anything", "--tol", "1e-3", "--time-limit", "5", "--iterations", "7", "--node-limit",
       "8", "--scaling-passes", "2", "--branching", "b", "--node-selection", "n",
       "--primal-heuristic", "p", "--matrix-precision", "m"});
  EXPECT_TRUE(o.cuts);
  EXPECT_FALSE(o.presolve);
  EXPECT_EQ(o.device, "hip");
  EXPECT_EQ(o.method, "concurrent");
  EXPECT_EQ(o.scaling, "anything");
  EXPECT_EQ(o.tol, 1e-3);
  EXPECT_EQ(o.time_limit, 5.0);
  EXPECT_EQ(o.iteration_limit, 7);
  EXPECT_EQ(o.node_limit, 8);
  EXPECT_EQ(o.scaling_passes, 2);
  // Concatenating the four fields checks in one assertion that each letter landed in its own
  // field: "b" + "n" + "p" + "m" gives "bnpm".
  EXPECT_EQ(o.branching + o.node_selection + o.primal_heuristic + o.matrix_precision, "bnpm");
  EXPECT_EQ(parse_analyze_options({"--method", "pdhg", "--auto"}).method, "auto");
  // Every name in cli_method_names must be accepted as a method and stored exactly as given.
  for (const auto word : cli_method_names)
    EXPECT_EQ(parse_analyze_options({"--method", std::string(word)}).method, word);
}

// A lone "--bogus" reports a missing value before any check that the option is supported, so
// arguments are read as option-value pairs. --verbose is rejected here even though the solve
// parser accepts it. With both device and method bad in this order, the device error is the one
// raised.
TEST(AnalyzeOptions, Errors) {
  const ErrorCase cases[] = {
      {{"--bogus"}, "Missing option value for --bogus"},
      {{"--tol"}, "Missing option value for --tol"},
      {{"--bogus", "1"}, "Unsupported analyze option: --bogus"},
      {{"--verbose", "1"}, "Unsupported analyze option: --verbose"},
      {{"--device", "gpu"}, "Unknown device"},
      {{"--method", "fast"}, "Unknown method"},
      {{"--device", "gpu", "--method", "fast"}, "Unknown device"},
      {{"--iterations", "many"}, "Invalid value for --iterations: many"},
      {{"--tol", "1e-6abc"}, "Invalid value for --tol: 1e-6abc"},
      {{"--scaling-passes", "1e9"}, "Invalid value for --scaling-passes: 1e9"},
  };
  for (const auto& c : cases)
    expect_error([&] { parse_analyze_options(c.args); }, c.message, c.args.front());
}

}  // namespace
}  // namespace movarek
