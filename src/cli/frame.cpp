/*
 * Dispatches one command line. run_cli turns argv into words and run_command picks the command,
 * reading the model first for every command except devices and session. Any exception from either
 * becomes a single JSON error line on the error stream with exit status 1.
 */
#include "cli/frame.hpp"

#include <exception>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "cli/cli_options.hpp"
#include "cli/session_command.hpp"
#include "cli/commands.hpp"
#include "cli/explain.hpp"
#include "cli/solve_command.hpp"
#include "cli/verify_command.hpp"
#include "movarek/formats.hpp"
#include "solver/elapsed.hpp"
#include "model/excerpt.hpp"
#include "model/out_of_memory.hpp"

namespace movarek {

namespace {

int run_command(const std::vector<std::string>& args, std::ostream& out) {
  const std::string& command = args[0];
  if (command == "devices") return run_devices(out);
  // Devices needs no model. Every other command, session included, needs the path in args[1].
  if (args.size() < 2) throw std::runtime_error("Model path required");
  if (command == "session") {
    run_session(args[1], out);
    return 0;
  }

  // The clock brackets only read_model, and the resulting parse_seconds is passed to the solve
  // command alone.
  const auto start = SolveClock::now();
  const Model model = read_model(args[1]);
  const double parse_seconds = seconds_since(start);

  // These are the words after the model path, handed to each command's own parser.
  const std::vector<std::string> rest(args.begin() + 2, args.end());
  if (command == "inspect") return run_inspect(model, out);
  if (command == "explain") return run_explain(model, explain_options(), out);
  if (command == "analyze") return run_explain(model, parse_analyze_options(rest), out);
  if (command == "convert") return run_convert(model, rest);
  if (command == "verify") return run_verify(model, rest, out);
  if (command == "solve") return run_solve(model, parse_seconds, parse_solve_options(rest), out);
  // An unknown command word is reported only after the model has been read successfully.
  throw std::runtime_error("Unknown command: " + excerpt(command));
}

}  // namespace

std::string error_line(const std::string& message) {
  const nlohmann::json line = {{"message", message}, {"status", "ERROR"}};
  // The line is dumped compactly without escaping non-ASCII, and the replace handler substitutes
  // invalid UTF-8 instead of throwing.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    out << usage_text() << std::flush;
    return 0;
  }
  try {
    return run_command(args, out);
  } catch (const std::exception& failure) {
    err << error_line(failure_message(failure, "pelmorix " + excerpt(args[0]))) << std::flush;
    return 1;
  }
}

int run_cli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return run_cli(args, out, err);
}

}  // namespace movarek
