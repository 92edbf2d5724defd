// The MPS reader on any text: a model or a clean error, nothing else.
#include "fuzz_support.hpp"
#include "movarek/formats.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return movarek::fuzz::read_text(movarek::read_mps, data, size);
}
