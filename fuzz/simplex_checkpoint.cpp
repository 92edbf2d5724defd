// The simplex resume on any checkpoint text for netlib's afiro: the engine
// refuses the text, or resumes from the stored basis and phase and ends with
// a status of its own; an "OPTIMAL" answer is afiro's optimum.
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const movarek::fuzz::ResumeTarget target("read_mps/afiro.mps", "simplex", 200,
                                                  -464.75314286, 1e-6);
  return target.run(data, size);
}
