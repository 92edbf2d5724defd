#include "model/excerpt.hpp"

namespace movarek {

std::size_t utf8_prefix_length(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  const auto continues = [&](std::size_t at) {
    return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;  // 10xxxxxx
  };
  std::size_t cut = limit;
  // Back up over continuation bytes to the start of the sequence they
  // belong to, at most three of them.
  for (int k = 0; k < 3 && cut > 0 && continues(cut); ++k) --cut;
  return continues(cut) ? limit : cut;
}

std::string excerpt(std::string_view text) {
  if (text.size() <= kExcerptBytes) return std::string(text);
  std::string out(text.substr(0, utf8_prefix_length(text, kExcerptBytes)));
  out += "...";
  return out;
}

}  // namespace movarek
