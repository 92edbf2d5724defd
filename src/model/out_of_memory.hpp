// The one wording of a solve, an engine or a command that ran out of memory.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace movarek {

// "Out of memory in " followed by `where`, the work that needed the memory
// ("barrier iteration", "simplex iteration", ...).
std::string out_of_memory_message(std::string_view where);

// The text a caught exception leaves in a status message or an error line:
// out_of_memory_message(where) for a std::bad_alloc (whose own text,
// "std::bad_alloc", says neither what happened nor where), the exception's
// own message otherwise.
std::string failure_message(const std::exception& error, std::string_view where);

}  // namespace movarek
