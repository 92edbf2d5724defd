// Runs the built program as a user would: its own process, arguments as
// given, standard input empty, standard output and error captured.
#pragma once

#include <string>
#include <vector>

namespace movarek::testing {

struct ProgramRun {
  int exit_status = -1;  // the exit status, or -1 when the program did not exit normally
  int term_signal = 0;   // the signal that ended the program, 0 when it exited
  bool timed_out = false;
  std::string out;
  std::string err;
};

struct ProgramCall {
  std::vector<std::string> args;  // after the program name
  double timeout_seconds = 300;   // the program is killed after this
  // When not empty: as soon as standard error holds this text, SIGINT is
  // sent `interrupts` times, 20 ms apart.
  std::string interrupt_on_err;
  int interrupts = 1;
  // When not empty, standard output goes to this file instead of being captured.
  std::string stdout_file;
};

// The path of the program under test; empty when it was not built.
std::string program_path();

ProgramRun run_program(const ProgramCall& call);
ProgramRun run_program(const std::vector<std::string>& args);

}  // namespace movarek::testing
