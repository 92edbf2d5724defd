// The PDHG resume on any checkpoint text: it refuses the text or resumes and
// runs a few iterations.
#include <exception>

#include "fuzz_support.hpp"
#include "movarek/solver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const movarek::Model model = movarek::fuzz::small_lp();
  movarek::Options options;
  options.method = "pdhg";
  options.primal_weight = "pid";
  options.tol = 1e-10;
  options.iteration_limit = 20;
  options.check_every = 10;
  options.resume = movarek::fuzz::scratch_file(data, size);
  try {
    movarek::solve_continuous(model, options);
  } catch (const std::exception&) {
  }
  return 0;
}
