// The envelope reader shared by the simplex, barrier and portfolio
// checkpoints, on any text.
#include <exception>

#include "fuzz_support.hpp"
#include "movarek/checkpoint.hpp"
#include "movarek/model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const movarek::Model model = movarek::fuzz::small_lp();
  static const std::string fingerprint = model.fingerprint();
  const std::string path = movarek::fuzz::scratch_file(data, size);
  try {
    movarek::read_engine_checkpoint(path, "pelmorix-portfolio-1", fingerprint, movarek::Options{});
  } catch (const std::exception&) {
  }
  return 0;
}
