/*
 * Drives verify_certificate_json, which takes certificate text and returns report text, against
 * certificates made by certificate_json and then edited, padded, nested or replaced with other
 * text. Each refusal comes back as a report of exactly three members: valid false, status INVALID
 * and a reason. A certificate that gets through to replay instead gets the replay's own report, so
 * a check that fails there carries no reason. Edits meant to get past the payload digest are
 * resealed with payload_digest before checking. The limits on size, nesting depth and parsed
 * memory are probed at their exact edges, and names that differ only in bytes that are not UTF-8
 * are shown to tell models apart.
 */
#include "verify/certificate_checker.hpp"

#include "movarek/certificate.hpp"
#include "support/test_support.hpp"
#include "verify/certificate_replay.hpp"
#include "verify/certificate_writer.hpp"
#include "verify/test_models.hpp"

namespace movarek {
namespace {

using nlohmann::json;
using testing::at_least_one;
using testing::kInf;
using testing::make_model;
using testing::solved;

// Parses the checker's answer so that tests can read its members. The answer is JSON text even
// when the input does not parse, as the last test shows.
json check(const Model& model, const std::string& text) {
  return json::parse(verify_certificate_json(model, text));
}

// The whole report for a refusal: these three members and nothing else. The size and nesting tests
// compare answers against it as a whole.
json invalid(const std::string& reason) {
  return {{"valid", false}, {"status", "INVALID"}, {"reason", reason}};
}

// min x0 subject to x0 >= 1, with x1 in [0, 1] in no row and costing
// nothing, so moving x1 keeps the objective.
Model two_columns() {
  return make_model({1.0, 0.0}, {0.0, 0.0}, {kInf, 1.0}, {1.0}, {kInf}, {{0, 0, 1.0}});
}

// Recomputes payload_sha256 over the edited document, so the change is not caught as an integrity
// mismatch and the case reaches a later check. The text is indented by two spaces, like the
// writer's output.
std::string resealed(json doc) {
  doc["payload_sha256"] = payload_digest(doc);
  return doc.dump(2);
}

TEST(CertificateChecker, IntactCertificates) {
  const Model model = two_columns();
  const std::string text = certificate_json(model, solved(model, {1.0, 0.0}, {-1.0}), Options{});
  const std::string answer = verify_certificate_json(model, text);
  // For an intact certificate the answer is the stored verification block, byte for byte and in
  // the same two-space layout.
  EXPECT_EQ(answer, json::parse(text)["verification"].dump(2));
  EXPECT_EQ(json::parse(answer)["status"], "OPTIMAL");

  // A TIME_LIMIT stop at a feasible but costlier point is still valid and is graded FEASIBLE. A
  // passing report has no reason member.
  const json feasible = check(
      model, certificate_json(model, solved(model, {2.0, 0.0}, {0.0}, "TIME_LIMIT"), Options{}));
  EXPECT_EQ(feasible["valid"], true);
  EXPECT_EQ(feasible["status"], "FEASIBLE");
  EXPECT_FALSE(feasible.contains("reason"));

  // An infeasible point intact in every other way: the replay's own verdict.
  const json violated = check(model, certificate_json(model, solved(model, {0.0, 0.0}, {0.0}), Options{}));
  // The document is intact, so the checker hands back the replay's report: INVALID with a failed
  // check but no reason, unlike a refusal.
  EXPECT_EQ(violated["status"], "INVALID");
  EXPECT_FALSE(violated.contains("reason"));
  EXPECT_EQ(violated["checks"]["primal_feasibility"]["pass"], false);
}

TEST(CertificateChecker, TamperedCertificates) {
  const Model model = two_columns();
  const json doc =
      json::parse(certificate_json(model, solved(model, {1.0, 0.0}, {-1.0}), Options{}));
  Model other = two_columns();
  other.c = {2.0, 0.0};
  const json foreign = json::parse(certificate_json(other, solved(other, {1.0, 0.0}, {-2.0}), Options{}));
  Model concave = at_least_one();
  concave.d = {-1.0};
  const std::string embedded_refusal =
      certificate_json(concave, solved(concave, {1.0}, {-1.0}), Options{});

  struct Case {
    const Model* model;
    std::string text;
    const char* reason;
    bool exact;
  };
  // Builds a case from the intact document. The reseal flag decides whether the digest is
  // recomputed after the change, so the unsealed cases show which reason is given while the digest
  // is stale.
  const auto edit = [&](void (*change)(json&), bool reseal) {
    json edited = doc;
    change(edited);
    return reseal ? resealed(edited) : edited.dump(2);
  };
  // Reasons marked exact must match whole; the others are library or parser messages matched by
  // substring. The foreign certificate is intact but belongs to a model with another objective, so
  // only the comparison against replay refuses it.
  const Case cases[] = {
      {&model, edit([](json& d) { d["objective"] = 5.0; }, false), "objective mismatch", true},
      {&model, edit([](json& d) { d["primal"]["x1"] = 3.0; }, false), "primal feasibility", true},
      {&model, edit([](json& d) { d["primal"]["x0"] = 1.5; }, false), "objective mismatch", true},
      {&model, edit([](json& d) { d["dual"]["r0"] = 1.0; }, false), "stationarity and dual feasibility", true},
      {&model,
       edit([](json& d) { d["verification"]["checks"]["kkt"]["explanation"] = "Trust me."; }, false),
       "Certificate payload integrity mismatch", true},
      {&model, edit([](json& d) { d.erase("kind"); }, false), "Certificate payload integrity mismatch", true},
      {&model, edit([](json& d) { d["dimensions"]["variables"] = 3; }, false), "Model dimensions mismatch", true},
      {&other, edit([](json& d) { d["objective"] = 5.0; }, false),
       "Certificate payload integrity mismatch", true},
      {&model, edit([](json& d) { d["certificate_schema_version"] = 1.0; }, true),
       "Unsupported certificate schema", true},
      {&model, edit([](json& d) { d.erase("certificate_schema_version"); }, true),
       "key 'certificate_schema_version' not found", false},
      {&model, edit([](json& d) { d.erase("payload_sha256"); }, false), "key 'payload_sha256' not found", false},
      {&model, edit([](json& d) { d.erase("termination_status"); }, true), "key 'termination_status' not found", false},
      {&model, edit([](json& d) { d.erase("configuration"); }, true), "key 'configuration' not found", false},
      {&model, edit([](json& d) { d["termination_status"] = 1; }, true), "Invalid metadata type", true},
      {&model, edit([](json& d) { d["solver_version"] = nullptr; }, true), "Invalid metadata type", true},
      {&model, edit([](json& d) { d["solver"] = "OTHER"; }, true), "Invalid solver metadata", true},
      {&model, edit([](json& d) { d["configuration"] = json::array(); }, true), "Invalid solver metadata", true},
      {&model, edit([](json& d) { d["verification"]["checks"]["kkt"]["pass"] = false; }, true),
       "Stored verification claims differ from independent replay", true},
      {&model, edit([](json& d) { d["verification"]["metrics"]["kkt"] = 0.0; }, true),
       "Stored verification claims differ from independent replay", true},
      {&model, edit([](json& d) { d.erase("verification"); }, true), "key 'verification' not found", false},
      {&model, edit([](json& d) { d["tolerances"]["gap"] = 1.0; }, true), "Tolerance exceeds verifier policy", true},
      {&model, edit([](json& d) { d["primal"].erase("x1"); }, true), "Candidate dimensions mismatch", true},
      {&model, foreign.dump(2), "Stored verification claims differ from independent replay", true},
      {&concave, embedded_refusal, "Nonconvex quadratic certificate unsupported", true},
      {&model, "[1, 2]", "[json.exception.type_error.304] cannot use at() with array", true},
      {&model, "42", "[json.exception.type_error.304] cannot use at() with number", true},
      {&model, "{\"a\": 1} x", "parse_error", false},
      {&model, "", "parse_error", false},
      {&model, "{\"a\": 1, /* note */ \"b\": 2}", "parse_error", false},
  };
  // Every case must be refused with the three-member report, whatever stage catches it.
  for (const auto& c : cases) {
    const json report = check(*c.model, c.text);
    EXPECT_EQ(report.size(), 3u) << c.reason;
    EXPECT_EQ(report["valid"], false) << c.reason;
    EXPECT_EQ(report["status"], "INVALID") << c.reason;
    // An absent reason reads as an empty string, which fails both kinds of comparison because no
    // expected reason is empty.
    const std::string reason = report.value("reason", "");
    if (c.exact)
      EXPECT_EQ(reason, c.reason);
    else
      EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
}

TEST(CertificateChecker, OverflowingNumberText) {
  const Model model = at_least_one();
  std::string text = certificate_json(model, solved(model, {1.0}, {-1.0}), Options{});
  // Sixteen characters are exactly the quoted key, colon, space and 1.0 as the writer emits them.
  // 1e999 lies beyond the double range, and the parser's overflow message is passed back as the
  // reason.
  text.replace(text.find("\"objective\": 1.0"), 16, "\"objective\": 1e999");
  const json report = check(model, text);
  EXPECT_EQ(report["status"], "INVALID");
  EXPECT_NE(report.value("reason", "").find("number overflow parsing '1e999'"), std::string::npos);
}

TEST(CertificateChecker, SizeLimitBoundary) {
  const Model model = at_least_one();
  const std::string text = certificate_json(model, solved(model, {1.0}, {-1.0}), Options{});
  // Trailing spaces are legal JSON, so only the length changes. Padded to exactly the limit, 64
  // MiB or 67108864 bytes, the text is accepted; one byte more and it is refused.
  std::string padded = text + std::string(kCertificateSizeLimit - text.size(), ' ');
  ASSERT_EQ(padded.size(), 67108864u);
  EXPECT_EQ(check(model, padded)["status"], "OPTIMAL");
  padded.push_back(' ');
  EXPECT_EQ(check(model, padded), invalid("Certificate exceeds 64 MiB limit"));
}

TEST(CertificateChecker, NestingLimitBoundary) {
  const Model model = at_least_one();
  const auto nested = [](int levels, const std::string& inner) {
    return std::string(levels, '[') + inner + std::string(levels, ']');
  };
  // Arrays 33 deep put the innermost at depth 32; an element inside it is at 33.
  EXPECT_EQ(check(model, nested(33, ""))["reason"],
            "[json.exception.type_error.304] cannot use at() with array");
  // Depth 32 is allowed and anything at 33 is refused, whether it is an element or a deeper array.
  // 100000 levels are refused the same way.
  EXPECT_EQ(check(model, nested(33, "1")), invalid("Certificate nesting limit"));
  EXPECT_EQ(check(model, nested(34, "")), invalid("Certificate nesting limit"));
  EXPECT_EQ(check(model, nested(40, "")), invalid("Certificate nesting limit"));
  EXPECT_EQ(check(model, nested(100000, "")), invalid("Certificate nesting limit"));

  // An extra member nested within the limit leaves an intact certificate valid;
  // one level more is refused before anything else is looked at.
  json doc = json::parse(certificate_json(model, solved(model, {1.0}, {-1.0}), Options{}));
  doc["extra"] = json::parse(nested(31, "1"));  // the 1 sits at depth 1 + 31
  // The extra member is resealed so that only its depth matters. An unknown member within the
  // limit still allows an OPTIMAL answer.
  EXPECT_EQ(check(model, resealed(doc))["status"], "OPTIMAL");
  doc["extra"] = json::parse(nested(32, "1"));
  EXPECT_EQ(check(model, resealed(doc)), invalid("Certificate nesting limit"));
  // The nesting callback itself throws at depth 33 and accepts an element at 32, matching the
  // boundary seen in the checks above.
  EXPECT_THROW(certificate_nesting_callback(33, json::parse_event_t::value, doc), std::runtime_error);
  EXPECT_TRUE(certificate_nesting_callback(32, json::parse_event_t::value, doc));
}

TEST(CertificateChecker, MemoryLimitBeforeParsing) {
  // Many empty arrays: small text, large parsed form.
  std::string text = "[";
  // Each empty array costs three bytes of text. With count taken from the memory budget, the text
  // stays under the size limit, as the assertion checks, so the refusal has to come from the
  // memory limit.
  const std::size_t count = kCertificateMemoryBudget / 100;
  text.reserve(3 * count + 2);
  for (std::size_t i = 0; i < count; ++i) text += "[],";
  text += "[]]";
  ASSERT_LT(text.size(), kCertificateSizeLimit);
  EXPECT_EQ(check(at_least_one(), text), invalid("Certificate exceeds memory limit"));
}

// Names that differ only in bytes that are not UTF-8 look alike in the
// documents (U+FFFD), but the models have fingerprints of their own: a
// certificate of one fails the fingerprint test against the others.
TEST(CertificateChecker, NamesThatAreNotUtf8TellModelsApart) {
  std::vector<Model> models;
  // Two of the names carry bytes that are not UTF-8 and the third holds a real U+FFFD, so all
  // three would be written alike in a document.
  for (const char* name : {"a\xff", "a\xfe", "a\xef\xbf\xbd"}) {
    models.push_back(at_least_one());
    models.back().variable_names = {name};
  }
  for (std::size_t i = 0; i < models.size(); ++i) {
    const std::string text =
        certificate_json(models[i], solved(models[i], {1.0}, {-1.0}), Options{});
    for (std::size_t j = 0; j < models.size(); ++j) {
      // Replay alone passes the fingerprint check only when the certificate meets its own model,
      // and the full checker agrees on validity.
      const json replayed = replay_verification(models[j], json::parse(text));
      EXPECT_EQ(replayed["checks"]["model_fingerprint"]["pass"], i == j) << i << " on " << j;
      EXPECT_EQ(check(models[j], text)["valid"], i == j) << i << " on " << j;
    }
  }
}

TEST(CertificateChecker, InvalidUtf8IsAnsweredNotThrown) {
  // The string value holds bytes that are not UTF-8. The parse error comes back as a report whose
  // reason shows U+FFFD in their place, so the answer itself still parses.
  const std::string answer = verify_certificate_json(at_least_one(), "{\"a\": \"\xff\xfe\"}");
  const json report = json::parse(answer);
  EXPECT_EQ(report["valid"], false);
  const std::string reason = report["reason"];
  EXPECT_NE(reason.find("parse_error"), std::string::npos);
  EXPECT_NE(reason.find("\xEF\xBF\xBD"), std::string::npos);  // U+FFFD in place of the bytes
}

}  // namespace
}  // namespace movarek
