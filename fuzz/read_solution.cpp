// The solution-file reader (warm starts) on any text, against a small LP,
// with and without model changes allowed.
#include <exception>

#include "fuzz_support.hpp"
#include "movarek/documents.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const movarek::Model model = movarek::fuzz::small_lp();
  const std::string path = movarek::fuzz::scratch_file(data, size);
  for (bool allow : {false, true}) {
    try {
      movarek::read_solution(model, path, allow);
    } catch (const std::exception&) {
    }
  }
  return 0;
}
