// Every writer, then its reader: a model read from any text (the first
// byte picks the reader) and written as JSON and as MPS reads back
// bit-identical (names, kinds, bounds, matrices, fingerprint), unless the
// writer refuses it with its error.
#include <cstdlib>
#include <exception>
#include <sstream>

#include "formats/mps_writer.hpp"
#include "fuzz_support.hpp"
#include "movarek/formats.hpp"

namespace {

using movarek::Model;

void expect_same(const Model& a, const Model& b) {
  const bool same = a.fingerprint() == b.fingerprint() && a.variable_names == b.variable_names &&
                    a.row_names == b.row_names && a.var_types == b.var_types &&
                    a.col_lower == b.col_lower && a.col_upper == b.col_upper &&
                    a.row_lower == b.row_lower && a.row_upper == b.row_upper;
  if (!same) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::istringstream input(movarek::fuzz::text_of(data + 1, size - 1));
  Model model;
  try {
    switch (data[0] % 4) {
      case 0: model = movarek::read_mps(input); break;
      case 1: model = movarek::read_lp(input); break;
      case 2: model = movarek::read_qplib(input); break;
      default: model = movarek::model_from_json(input); break;
    }
  } catch (const std::exception&) {
    return 0;
  }
  std::string json_text;
  try {
    json_text = movarek::model_json(model).dump();
  } catch (const std::exception&) {
    // Names that are not UTF-8: the JSON writer refuses them.
  }
  if (!json_text.empty()) {
    std::istringstream back(json_text);
    expect_same(model, movarek::model_from_json(back));
  }
  std::string mps;
  try {
    mps = movarek::mps_text(model);
  } catch (const std::exception&) {
    return 0;  // a refusal of the MPS writer
  }
  std::istringstream back(mps);
  expect_same(model, movarek::read_mps(back));
  return 0;
}
