// The portfolio resume on any checkpoint text: it refuses the text before
// any engine starts, or resumes each engine from its child file. The child
// the seeds name, "seed.json.pdhg.json", is a genuine checkpoint of the
// same options written beside the input once per process, so mutations of
// a seed reach the engine's own resume.
#include <exception>

#include "fuzz_support.hpp"
#include "movarek/solver.hpp"

namespace {

movarek::Options portfolio_options() {
  movarek::Options options;
  options.method = "concurrent";
  options.iteration_limit = 20;
  return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const movarek::Model model = movarek::fuzz::small_lp();
  static const bool seeded = [] {
    movarek::Options options = portfolio_options();
    options.checkpoint_out = movarek::fuzz::scratch_folder() + "/seed.json";
    movarek::solve_continuous(model, options);
    return true;
  }();
  (void)seeded;
  movarek::Options options = portfolio_options();
  options.resume = movarek::fuzz::scratch_file(data, size);
  try {
    movarek::solve_continuous(model, options);
  } catch (const std::exception&) {
  }
  return 0;
}
