// The certificate checker on any text against a small LP: it always answers
// with a report and never throws.
#include "fuzz_support.hpp"
#include "movarek/certificate.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const movarek::Model model = movarek::fuzz::small_lp();
  movarek::verify_certificate_json(model, movarek::fuzz::text_of(data, size));
  return 0;
}
