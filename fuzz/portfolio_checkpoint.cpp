// The portfolio resume on any checkpoint text: it refuses the text before
// any engine starts, or resumes each engine from its child file (the seeds
// name children that exist beside the scratch file only by chance; the
// engines then refuse them as their own results).
#include <exception>

#include "fuzz_support.hpp"
#include "movarek/solver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const movarek::Model model = movarek::fuzz::small_lp();
  movarek::Options options;
  options.method = "concurrent";
  options.iteration_limit = 20;
  options.resume = movarek::fuzz::scratch_file(data, size);
  try {
    movarek::solve_continuous(model, options);
  } catch (const std::exception&) {
  }
  return 0;
}
