#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "formats/mps_writer.hpp"
#include "formats/file_writer.hpp"
#include "movarek/formats.hpp"

namespace movarek {

namespace {

// The text after the last '.' of the whole path (directories included), or
// the whole path when it holds no '.', upper-cased.
std::string extension_of(const std::string& path) {
  std::size_t k = path.size();
  while (k > 0 && path[k - 1] != '.') --k;
  return to_upper(path.substr(k));
}

}  // namespace

Model read_model(const std::string& path) {
  // A directory opens as a stream that reads nothing; say so plainly instead
  // of letting a reader complain about an empty file.
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored))
    throw std::runtime_error("Cannot open model: " + path);
  std::ifstream input(path);
  if (!input) throw std::runtime_error("Cannot open model: " + path);

  const std::string extension = extension_of(path);
  if (extension == "QPLIB") return read_qplib(input);
  if (extension == "JSON") return model_from_json(input);
  if (extension == "MPS" || extension == "QPS") return read_mps(input);
  if (extension == "LP") return read_lp(input);
  throw std::runtime_error("Supported formats: .mps .qps .lp .json");
}

void write_model(const Model& model, const std::string& path) {
  model.validate();
  const std::string extension = extension_of(path);
  // The whole text exists before the file is touched: a refusal of the
  // writer, or a failure while writing, leaves an existing file as it was.
  std::string text;
  if (extension == "JSON") {
    text = model_json(model).dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
    text += '\n';
  } else if (extension == "MPS") {
    text = mps_text(model);
  } else {
    throw std::runtime_error("Convert output must be .json or .mps");
  }
  write_text_file(path, text);
}

}  // namespace movarek
