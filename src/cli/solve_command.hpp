// The solve command: solves the model with the command line's settings and
// prints the solve document (or, for a dry run, the analysis document).
#pragma once

#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/cli_options.hpp"
#include "movarek/model.hpp"
#include "movarek/result.hpp"

namespace movarek {

// The solve document and the certificate, each indented by two spaces with a
// final newline. The document is result_json of the model and result with
// the parse and end-to-end times, what was requested, the options in force,
// the verification evidence and the certificate of certificate_json added.
// Expects a model that solve() has validated (it is not validated again).
struct SolveTexts {
  std::string document;
  std::string certificate;
};
SolveTexts solve_texts(const Model& model, const Result& result, const Options& options,
                       double parse_seconds);

// Runs the solve command on a model read in parse_seconds and returns the
// exit status: 0 when the solve ended "OPTIMAL", 2 for every other status.
// A dry run prints the analysis document and returns 0 without reading the
// warm start, solving or writing a file. Otherwise it reads the warm start
// (when named), solves, writes the certificate file and the document file
// (when named) together with write_files, so that neither is replaced unless
// both can be written, and prints the document last, each document indented
// by two spaces with a newline. Every failure raises before anything reaches `out`:
// "Cannot write certificate" and "Cannot write " + path for the files (a
// failed open, write, flush or close), and the messages of read_solution and
// solve. Raises "Cannot write standard output" when printing fails.
int run_solve(const Model& model, double parse_seconds, const CliSettings& settings,
              std::ostream& out);

}  // namespace movarek
