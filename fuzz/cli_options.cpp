// The command line's option parsers on any argument list (the input split
// at NUL bytes, as the program receives its arguments).
#include <exception>
#include <string>
#include <vector>

#include "cli/cli_options.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = movarek::fuzz::text_of(data, size);
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t k = 0; k <= text.size(); ++k) {
    if (k < text.size() && text[k] != '\0') continue;
    args.push_back(text.substr(start, k - start));
    start = k + 1;
  }
  try {
    movarek::parse_solve_options(args);
  } catch (const std::exception&) {
  }
  try {
    movarek::parse_analyze_options(args);
  } catch (const std::exception&) {
  }
  return 0;
}
