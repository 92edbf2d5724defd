// The command line's settings: the usage text and the option sets of the
// solve and analyze commands with their conversions.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "movarek/options.hpp"

namespace movarek {

// The record's defaults with the method set to "auto".
Options cli_default_options();

// What one solve run is asked to do: the solver options (method "auto"
// unless named) and the command line's own settings.
struct CliSettings {
  Options options = cli_default_options();
  std::string json_out_path;     // copy of the solve document; empty: none
  std::string certificate_path;  // the certificate document; empty: none
  std::string warm_start_path;   // result document to warm-start from; empty: none
  bool allow_model_change = false;
  bool dry_run = false;
};

// The method words the analyze command accepts, in this order.
inline constexpr std::array<std::string_view, 9> cli_method_names = {
    "auto", "simplex", "dual-simplex", "barrier", "concurrent",
    "pdhg", "halpern", "rhpdhg",       "r2hpdhg"};

// The 17-line usage text, each line ending with a newline.
const std::string& usage_text();

// Advances index by one and returns that argument, whatever it looks like.
// Raises "Missing option value for " + option when no argument is left.
std::string next_option_value(std::size_t& index, const std::vector<std::string>& args,
                              const std::string& option);

// Reads the solve options (the arguments after the model path) in order; a
// later occurrence overrides an earlier one. A number must convert as a
// whole token: integers are decimal digits with an optional sign, within the
// option's type (32 or 64 bits); floating values are decimal (no
// hexadecimal form) and within the double range. Otherwise raises "Invalid
// value for " + option + ": " + value, or "Value out of range for " + option
// + ": " + value. Raises "Unknown option: " + argument for any other argument
// and the missing-value error above. Words and the options' own ranges are
// not checked here.
CliSettings parse_solve_options(const std::vector<std::string>& args);

// Reads the analyze options (the arguments after the model path) onto the
// record's defaults with method and device "auto". "--auto", "--cuts" and
// "--no-presolve" stand alone; every other argument takes the next one as
// its value ("Missing option value for " + argument when it is the last,
// tested before the spelling; "Unsupported analyze option: " + argument
// for a spelling outside the set); numbers convert as for the solve
// options. Afterwards the device must be auto, cpu,
// cuda or hip ("Unknown device") and the method one of cli_method_names
// ("Unknown method"); nothing else is checked.
Options parse_analyze_options(const std::vector<std::string>& args);

}  // namespace movarek
