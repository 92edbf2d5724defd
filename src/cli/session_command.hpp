// The session command: one model in memory, answering session requests read
// line by line, so a script can solve, update and solve again without
// reading the model again.
#pragma once

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>

namespace movarek {

// Longest request line the session command reads: 64 MiB.
inline constexpr std::size_t kSessionLineLimit = std::size_t{64} << 20;

// Reads the model at model_path (its errors pass on before anything is
// written), writes the ready line {"fingerprint", "status": "READY"}, then
// answers each line of `in` with one line on `out`: the compact answer of
// Session::request, or the compact error line {"message", "status":
// "ERROR"} when the line fails (a parse error, a nesting limit, a refused
// request, a line over kSessionLineLimit bytes, which is skipped without
// being kept). Error messages that are not valid UTF-8 are written with
// U+FFFD. Every line is flushed as it is written. Returns at the end of
// input (a last line without a line end is still answered) or at a request
// whose "action" is "close", reading nothing after it. Throws "Cannot write
// standard output" when `out` fails.
void run_session(const std::string& model_path, std::istream& in, std::ostream& out);

// The same reading standard input (file descriptor 0) in blocks of its own,
// each served as soon as the input holds it.
void run_session(const std::string& model_path, std::ostream& out);

}  // namespace movarek
