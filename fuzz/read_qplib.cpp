// The QPLIB reader on any text: a model or a clean error, nothing else.
#include <exception>
#include <sstream>

#include "fuzz_support.hpp"
#include "movarek/formats.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream input(movarek::fuzz::text_of(data, size));
  try {
    movarek::read_qplib(input);
  } catch (const std::exception&) {
  }
  return 0;
}
