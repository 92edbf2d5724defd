#include "verify/certificate_checker.hpp"

#include <exception>
#include <stdexcept>
#include <string>

#include "movarek/certificate.hpp"
#include "verify/certificate_replay.hpp"
#include "verify/certificate_writer.hpp"
#include "verify/depth_scan.hpp"

namespace movarek {

namespace {

using nlohmann::json;

// Estimated bytes of the parsed form: a value slot with room for its
// container to grow and for its compact re-serialisation, a container's own
// allocation, an object member's tree node, and string bytes.
constexpr std::uint64_t kValueCost = 56;
constexpr std::uint64_t kContainerCost = 64;
constexpr std::uint64_t kMemberCost = 96;
constexpr std::uint64_t kStringCost = 48;

constexpr const char* kTooDeep = "Certificate nesting limit";

// Counts what the parser would build; keeps nothing.
class Prescan final : public DepthScan {
 public:
  Prescan() : DepthScan(kCertificateDepthLimit, kTooDeep) {}

 private:
  void value_seen(ValueKind kind, std::size_t string_bytes) override {
    std::uint64_t extra = 0;
    if (kind == ValueKind::string) extra = kStringCost + string_bytes;
    if (kind == ValueKind::container) extra = kContainerCost;
    charge(kValueCost + extra);
  }
  void key_seen(const string_t& name) override { charge(kMemberCost + name.size()); }
  void charge(std::uint64_t bytes) {
    estimate += bytes;
    if (estimate > kCertificateMemoryBudget)
      throw std::runtime_error("Certificate exceeds memory limit");
  }

  std::uint64_t estimate = 0;
};

// payload_digest without copying the document: the two excluded members
// are moved out for the digest and put back.
std::string digest_in_place(json& doc) {
  json held[2];
  bool present[2] = {false, false};
  const char* const excluded[2] = {"payload_sha256", "timestamp"};
  for (int k = 0; k < 2; ++k) {
    const auto at = doc.find(excluded[k]);
    if (at == doc.end()) continue;
    held[k] = std::move(*at);
    doc.erase(at);
    present[k] = true;
  }
  const std::string digest = sha256_hex(doc.dump());
  for (int k = 0; k < 2; ++k)
    if (present[k]) doc[excluded[k]] = std::move(held[k]);
  return digest;
}

std::string reason_for_digest_mismatch(const Model& model, const json& doc) {
  if (!doc.contains("kind") || !doc.contains("model_fingerprint") ||
      doc.at("model_fingerprint") != json(certificate_fingerprint(model)))
    return "Certificate payload integrity mismatch";
  const json report = replay_verification(model, doc);
  const json& checks = report.at("checks");
  for (const char* name : {"objective_consistency", "primal_feasibility", "integrality",
                           "stationarity_and_dual_feasibility", "complementarity",
                           "reported_gap_consistency", "farkas"}) {
    if (!checks.contains(name) || checks.at(name).at("pass").get<bool>()) continue;
    if (std::string(name) == "objective_consistency") return "objective mismatch";
    std::string reason = name;
    for (char& ch : reason)
      if (ch == '_') ch = ' ';
    return reason;
  }
  return "Certificate payload integrity mismatch";
}

json check(const Model& model, const std::string& text) {
  if (text.size() > kCertificateSizeLimit)
    throw std::runtime_error("Certificate exceeds 64 MiB limit");
  prescan_certificate(text);
  json doc = json::parse(text, certificate_nesting_callback, true, false);

  if (doc.at("certificate_schema_version") != json("1.0"))
    throw std::runtime_error("Unsupported certificate schema");
  // The digest takes the stored digest out of the document and puts it back:
  // read the stored one only after that, never through a reference taken
  // before it.
  const json digest(digest_in_place(doc));
  if (doc.at("payload_sha256") != digest)
    return {{"valid", false}, {"status", "INVALID"}, {"reason", reason_for_digest_mismatch(model, doc)}};

  for (const char* name : {"solver", "solver_version", "dimensions", "problem_type",
                           "objective_sense", "termination_status", "configuration"})
    static_cast<void>(doc.at(name));
  for (const char* name :
       {"solver", "solver_version", "problem_type", "objective_sense", "termination_status"})
    if (!doc.at(name).is_string()) throw std::runtime_error("Invalid metadata type");
  if (doc.at("solver") != json("PELMORIX") || !doc.at("configuration").is_object())
    throw std::runtime_error("Invalid solver metadata");
  json report = replay_verification(model, doc);
  if (doc.at("verification") != report)
    throw std::runtime_error("Stored verification claims differ from independent replay");
  return report;
}

}  // namespace

bool certificate_nesting_callback(int depth, json::parse_event_t, json&) {
  if (depth > kCertificateDepthLimit) throw std::runtime_error(kTooDeep);
  return true;
}

void prescan_certificate(const std::string& text) {
  Prescan counter;
  json::sax_parse(text, &counter, json::input_format_t::json, true, false);
}

std::string verify_certificate_json(const Model& model, const std::string& text) {
  json report;
  try {
    report = check(model, text);
  } catch (const std::exception& error) {
    report = {{"valid", false}, {"status", "INVALID"}, {"reason", error.what()}};
  }
  // A reason may quote bytes of the text that are not UTF-8.
  return report.dump(2, ' ', false, json::error_handler_t::replace);
}

}  // namespace movarek
