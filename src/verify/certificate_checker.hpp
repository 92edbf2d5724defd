// Limits of the certificate checker on untrusted text.
#pragma once

#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

namespace movarek {

// Longest accepted text: 64 MiB.
inline constexpr std::size_t kCertificateSizeLimit = 67108864;
// Deepest accepted parse event: the top-level value is at depth 0, each
// member or element one deeper than its container.
inline constexpr int kCertificateDepthLimit = 32;
// Most memory a parsed certificate may be estimated to take (eight times the
// size limit). Well-formed certificates need about four times their text.
inline constexpr std::uint64_t kCertificateMemoryBudget = 8 * std::uint64_t{kCertificateSizeLimit};

// Parse callback: keeps every value up to kCertificateDepthLimit and throws
// "Certificate nesting limit" for a deeper event.
bool certificate_nesting_callback(int depth, nlohmann::json::parse_event_t event,
                                  nlohmann::json& value);

// Reads the text once without building anything, before it is parsed:
// throws the JSON library's parse error for malformed text, "Certificate
// nesting limit" for an event deeper than the limit, and "Certificate
// exceeds memory limit" when the parsed document is estimated to need more
// than kCertificateMemoryBudget. Uses memory for the longest token only.
void prescan_certificate(const std::string& text);

}  // namespace movarek
