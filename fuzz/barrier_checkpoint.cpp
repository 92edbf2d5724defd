// The barrier resume on any checkpoint text for maros' qafiro (a convex QP):
// the engine refuses the text, or resumes from the stored iterate and best
// candidate and ends with a status of its own; an "OPTIMAL" answer is
// qafiro's optimum.
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const movarek::fuzz::ResumeTarget target("read_mps/qafiro.qps", "barrier", 30, -1.5907818,
                                                  1e-5);
  return target.run(data, size);
}
