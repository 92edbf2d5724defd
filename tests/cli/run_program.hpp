// Runs the built program as a user would: its own process, arguments as
// given, standard input empty, standard output and error captured.
#pragma once

#include <sys/types.h>

#include <optional>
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

// The program started with a pipe on each standard stream, fed and read
// while it runs (for the session command). Its output is read whenever this
// side waits, so neither side ever blocks the other.
class RunningProgram {
 public:
  explicit RunningProgram(const std::vector<std::string>& args);
  ~RunningProgram();  // kills the program if it still runs
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // Writes all of text to the program's standard input; false when the
  // program stopped reading (closed its input or ended) first.
  bool write(const std::string& text);
  void close_input();
  // The next line of standard output without its line end, or nothing when
  // the output ended or timeout_seconds passed first.
  std::optional<std::string> read_line(double timeout_seconds = 300);
  void signal(int signal_number);
  // Closes standard input, reads both outputs to their end and waits for the
  // program. `out` holds the output that read_line has not returned.
  ProgramRun finish(double timeout_seconds = 300);

 private:
  // Waits up to timeout_ms for one of the pipes, then moves what is there.
  void pump(int timeout_ms, bool want_input);

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string out_text_;
  std::string err_text_;
};

}  // namespace movarek::testing
