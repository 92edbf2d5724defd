#include "model/excerpt.hpp"

namespace movarek {

std::string excerpt(std::string_view text) {
  if (text.size() <= kExcerptBytes) return std::string(text);
  std::size_t cut = kExcerptBytes;
  // Back up over continuation bytes (10xxxxxx) to the start of the sequence
  // they belong to, at most three of them.
  for (int k = 0; k < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++k) --cut;
  if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut = kExcerptBytes;
  std::string out(text.substr(0, cut));
  out += "...";
  return out;
}

}  // namespace movarek
