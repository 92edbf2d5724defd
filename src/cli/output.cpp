/*
 * Writes command output to a stream and turns a failed stream into an exception after each flush.
 */
#include "cli/output.hpp"

#include <stdexcept>

namespace movarek {

void print_text(std::ostream& out, const std::string& text) {
  out << text;
  out.flush();
  if (!out) throw std::runtime_error("Cannot write standard output");
}

void print_document(std::ostream& out, const nlohmann::json& document) {
  print_text(out, document.dump(2) + "\n");
}

}  // namespace movarek
