/*
 * Measures and repairs UTF-8 for message text. utf8_prefix_length picks a cut that splits no
 * sequence, and utf8_sequence_length validates one sequence. copy_valid_utf8 walks the text with
 * utf8_sequence_length, replacing each invalid run by U+FFFD, and excerpt shortens long text at
 * the prefix cut.
 */
#include "model/excerpt.hpp"

#include <cstring>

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
  // Still a continuation byte after three steps means no valid lead, so the limit stands. Example:
  // "ab" then E2 82 AC with limit 3: text[3] = 0x82 continues, the cut backs up to 2 at E2, and
  // "ab" is kept.
  return continues(cut) ? limit : cut;
}

std::size_t utf8_sequence_length(std::string_view text, std::size_t at, std::size_t* prefix) {
  const auto byte = [&](std::size_t k) -> unsigned {
    // Past the end the byte reads as 0, which fails every continuation range, so a sequence cut
    // short yields 0 while prefix counts the bytes present.
    return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0u;
  };
  if (prefix) *prefix = 1;
  const unsigned lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned low = 0x80;  // bounds of the second byte
  unsigned high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong below U+10000
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned next = byte(k);
    if (next < (k == 1 ? low : 0x80u) || next > (k == 1 ? high : 0xBFu)) return 0;
    if (prefix) *prefix = k + 1;
  }
  return length;
}

std::size_t copy_valid_utf8(std::string_view text, char* out, std::size_t capacity) {
  constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::size_t written = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t prefix = 0;
    const std::size_t length = utf8_sequence_length(text, at, &prefix);
    const char* from = length > 0 ? text.data() + at : kReplacement;
    const std::size_t size = length > 0 ? length : 3;
    if (written + size > capacity) break;
    std::memcpy(out + written, from, size);
    written += size;
    // An invalid start advances by prefix (at least 1), so each broken run becomes one U+FFFD.
    // Example: E2 82 41 gives prefix 2, one U+FFFD, then 'A'.
    at += length > 0 ? length : prefix;
  }
  return written;
}

std::string excerpt(std::string_view text) {
  // The result may exceed kExcerptBytes by the three bytes of "...".
  if (text.size() <= kExcerptBytes) return std::string(text);
  std::string out(text.substr(0, utf8_prefix_length(text, kExcerptBytes)));
  out += "...";
  return out;
}

}  // namespace movarek
