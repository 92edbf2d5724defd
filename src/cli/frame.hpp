// The program's frame: choosing the command, reading the model, the single
// error path and the exit statuses.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace movarek {

// The compact error line {"message": message, "status": "ERROR"} with a
// newline. Bytes of the message that are not valid UTF-8 become U+FFFD, so
// the line can always be written.
std::string error_line(const std::string& message);

// Runs one command given the arguments after the program name and returns
// the exit status: 0 success, 2 a command that ran with a negative outcome
// (a solve that did not end "OPTIMAL"), 1 any failure, reported as exactly
// one error line on `err`. Without arguments the usage text goes to `out`.
// The model is read (and its read timed) before the command word is checked
// beyond "devices" and "session", so an unreadable model is reported first.
// The session command reads its requests from standard input.
int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The same for main's argument vector (argv[0] is the program name).
int run_cli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace movarek
