/*
 * Tests for the "verify" subcommand, which reads a model and a JSON document and prints a JSON
 * verdict on stdout, exiting 0 when the claim is verified and 2 when it is not. Each test builds a
 * Files fixture holding four model files in a fresh temporary directory. It then builds a result
 * document or certificate, either through the helpers below or by running "solve". The document is
 * written to disk, or fed through stdin or a named pipe, and the program is run. The printed
 * status, message and exit code are checked, along with the size and nesting limits on the input
 * and the errors reported on stderr for unusable input.
 */
#include "cli/verify_command.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "cli/cli_fixtures.hpp"
#include "movarek/documents.hpp"
#include "movarek/formats.hpp"
#include "verify/certificate_checker.hpp"

namespace movarek {
namespace {

using nlohmann::json;
using testing::expect_failure;
using testing::ProgramRun;
using testing::read_file;
using testing::run_program;
using testing::TempDir;
using testing::write_file;

// Infeasible: x + y >= 4 and x + y <= 2.
constexpr const char* kInfeasibleLp =
    "Minimize\n obj: x\nSubject To\n c1: x + y >= 4\n c2: x + y <= 2\nEnd\n";

// Expected verdict messages; in the table below an OPTIMAL claim whose objective disagrees reports
// kKktFailure, while kMismatch appears only for claims other than OPTIMAL.
constexpr const char* kKktFailure = "Claimed optimal solution fails independent KKT checks";
constexpr const char* kMismatch = "Reported objective does not match independent calculation";
// Message expected on every integer-model case, whether that case verifies or fails.
constexpr const char* kStandalone =
    "Standalone verification checks the incumbent; tree optimality is not independently "
    "replayed";

// Members are initialised in declaration order, so dir exists before the write_file calls below
// use dir.path; each write_file returns the written path, kept here as a string.
struct Files {
  TempDir dir{"verify"};
  std::string lp = write_file(dir.path / "small.lp", testing::kSmallLp).string();
  std::string milp = write_file(dir.path / "small_int.lp", testing::kSmallMilp).string();
  std::string infeasible = write_file(dir.path / "infeasible.lp", kInfeasibleLp).string();
  std::string qp = write_file(dir.path / "small.qps", testing::kSmallQp).string();
};

// A result document of the model as the solver writes it, with the claimed
// status, vectors and (when given) objective in the model's own sense.
json result_document(const std::string& model_path, const std::string& status,
                     const std::vector<double>& primal, const std::vector<double>& dual,
                     const json& objective) {
  // The model is read so that result_json can fill in the model-dependent fields; the result is
  // then parsed back into json so the tests can edit it.
  const Model model = read_model(model_path);
  Result result;
  result.status = status;
  result.primal = primal;
  result.dual = dual;
  json doc = json::parse(result_json(model, result));
  // A discarded value (the tests' "absent") drops the objective key entirely, while nullptr keeps
  // it as an explicit JSON null; the cases distinguish the two.
  if (objective.is_discarded())
    doc.erase("objective");
  else
    doc["objective"] = objective;
  return doc;
}

// An INFEASIBLE claim with empty vectors and a null objective, carrying a BOX_ROW_FARKAS
// certificate built from the given dual ray.
json ray_document(const std::string& model_path, const json& ray) {
  json doc = result_document(model_path, "INFEASIBLE", {}, {}, nullptr);
  doc["certificate"] = {{"kind", "BOX_ROW_FARKAS"}, {"dual_ray", ray}};
  return doc;
}

// Always writes to the same document.json, overwriting the previous one, so runs sharing a Files
// instance must be sequential.
ProgramRun verify_text(const Files& files, const std::string& model, const std::string& text) {
  const std::string path = write_file(files.dir.path / "document.json", text).string();
  return run_program({"verify", model, path});
}

// Serialised with an indent of 2 before being written.
ProgramRun verify_document(const Files& files, const std::string& model, const json& doc) {
  return verify_text(files, model, doc.dump(2));
}

// The decision table: what each claimed status and point verifies as.
TEST(VerifyCommand, ResultDocumentDecisions) {
  Files files;
  // Passed as the objective, this makes result_document erase the objective key.
  const json absent = json::value_t::discarded;
  // The small LP (maximise x + y): optimum 2.8 at (1.6, 1.2) with duals
  // (0.4, 0.2); (0, 0) is feasible but not optimal; (5, 5) is infeasible.
  const std::vector<double> best{1.6, 1.2}, duals{0.4, 0.2}, origin{0, 0}, outside{5, 5};
  // The small MILP (minimise x + y, x + y >= 1.5, x integer): (1, 0.5) is
  // optimal and integral, (0.5, 1) is not integral.
  const std::vector<double> integral{1, 0.5}, fractional{0.5, 1}, row_dual{-1};
  // label names the case in failure output, word is the expected printed status and message the
  // expected printed message, empty when none.
  struct Case {
    std::string label;
    std::string model;
    json doc;
    std::string word;
    std::string message;
  };
  // With objective 2.8, a gap of 3e-6 is accepted and a gap of 5e-6 is rejected, so the accepted
  // gap lies between those two values. A wrong-length primal fails with an empty message, while a
  // wrong-length dual under OPTIMAL fails the KKT check.
  const Case cases[] = {
      {"optimal", files.lp, result_document(files.lp, "OPTIMAL", best, duals, 2.8),
       "VERIFIED_OPTIMAL", ""},
      {"objective within 1e-6 relative", files.lp,
       result_document(files.lp, "OPTIMAL", best, duals, 2.8 + 3e-6), "VERIFIED_OPTIMAL", ""},
      {"optimal claim failing KKT", files.lp,
       result_document(files.lp, "OPTIMAL", origin, {0, 0}, 0.0), "VERIFICATION_FAILED",
       kKktFailure},
      {"optimal claim, objective mismatch", files.lp,
       result_document(files.lp, "OPTIMAL", best, duals, 2.8 + 5e-6), "VERIFICATION_FAILED",
       kKktFailure},
      {"optimal claim, objective with the wrong sign", files.lp,
       result_document(files.lp, "OPTIMAL", best, duals, -2.8), "VERIFICATION_FAILED", kKktFailure},
      {"optimal claim, infeasible point", files.lp,
       result_document(files.lp, "OPTIMAL", outside, duals, absent), "VERIFICATION_FAILED",
       kKktFailure},
      {"time limit, objective mismatch", files.lp,
       result_document(files.lp, "TIME_LIMIT", best, duals, 3.0), "VERIFICATION_FAILED", kMismatch},
      {"time limit, optimal point without objective", files.lp,
       result_document(files.lp, "TIME_LIMIT", best, duals, absent), "VERIFIED_OPTIMAL", ""},
      {"infeasible point under another claim", files.lp,
       result_document(files.lp, "INFEASIBLE", outside, {0, 0}, nullptr), "VERIFICATION_FAILED",
       ""},
      {"primal of the wrong length", files.lp,
       result_document(files.lp, "TIME_LIMIT", {1.6}, duals, nullptr), "VERIFICATION_FAILED", ""},
      {"dual of the wrong length", files.lp, result_document(files.lp, "OPTIMAL", best, {0.4}, 2.8),
       "VERIFICATION_FAILED", kKktFailure},
      {"integer optimal", files.milp,
       result_document(files.milp, "OPTIMAL", integral, row_dual, 1.5), "VERIFIED_FEASIBLE",
       kStandalone},
      {"integer incumbent under a limit", files.milp,
       result_document(files.milp, "NODE_LIMIT", integral, row_dual, 1.5), "VERIFIED_FEASIBLE",
       kStandalone},
      {"integer, not integral", files.milp,
       result_document(files.milp, "OPTIMAL", fractional, row_dual, 1.5), "VERIFICATION_FAILED",
       kStandalone},
      {"integer, objective mismatch", files.milp,
       result_document(files.milp, "TIME_LIMIT", integral, row_dual, 2.0), "VERIFICATION_FAILED",
       kStandalone},
  };
  for (const auto& c : cases) {
    const ProgramRun run = verify_document(files, c.model, c.doc);
    // Any status other than VERIFICATION_FAILED counts as verified and must exit 0; a failed
    // verification exits 2.
    const bool verified = c.word != "VERIFICATION_FAILED";
    EXPECT_EQ(run.exit_status, verified ? 0 : 2) << c.label << ": " << run.err;
    // Even a failed verification writes nothing to stderr; the verdict goes only to stdout as
    // JSON.
    EXPECT_EQ(run.err, "") << c.label;
    ASSERT_EQ(run.out.back(), '\n') << c.label;
    const json printed = json::parse(run.out);
    EXPECT_EQ(printed.at("status"), c.word) << c.label;
    EXPECT_EQ(printed.at("message"), c.message) << c.label;
    // The printed primal must echo the document's primal unchanged.
    EXPECT_EQ(printed.at("primal"), c.doc.at("primal")) << c.label;
  }
}

// A feasible point that is not optimal verifies as feasible under every
// claim but "OPTIMAL".
TEST(VerifyCommand, FeasibleButNotOptimalUnderEachClaim) {
  Files files;
  // The origin is feasible for the small LP but not optimal, so only the OPTIMAL claim is refused.
  for (const std::string claim : {"TIME_LIMIT", "ITERATION_LIMIT", "INTERRUPTED", "INFEASIBLE",
                                  "UNKNOWN", "NUMERICAL_ERROR", "OPTIMAL"}) {
    const ProgramRun run =
        verify_document(files, files.lp, result_document(files.lp, claim, {0, 0}, {0, 0}, 0.0));
    const json printed = json::parse(run.out);
    if (claim == "OPTIMAL") {
      EXPECT_EQ(run.exit_status, 2);
      EXPECT_EQ(printed.at("status"), "VERIFICATION_FAILED");
      EXPECT_EQ(printed.at("message"), kKktFailure);
    } else {
      EXPECT_EQ(run.exit_status, 0) << claim;
      EXPECT_EQ(printed.at("status"), "VERIFIED_FEASIBLE") << claim;
      EXPECT_EQ(printed.at("message"), "") << claim;
    }
    // The printed objective is the independent one, in the model's sense.
    EXPECT_EQ(printed.at("objective"), 0.0) << claim;
  }
}

// Infeasibility rays: the outward-rounded Farkas margin must be positive and
// finite. For the infeasible LP, (-1, 1.5) proves 4 > 3 with margin about 1.
TEST(VerifyCommand, InfeasibilityRays) {
  Files files;
  // margin holds the expected verified margin; nullopt covers both the minus-infinity margin and
  // rays of the wrong length, each printed as null.
  struct Case {
    std::string label;
    json ray;
    std::optional<double> margin;  // about; none: minus infinity, printed null
  };
  const Case cases[] = {
      {"positive margin", {-1, 1.5}, 1.0},
      {"zero margin", {0, 0}, 0.0},
      {"negative margin", {-1, 3}, -2.0},
      // Leans on row bounds that are infinite.
      {"infinite margin", {1, -1}, std::nullopt},
      {"too short", {-1}, std::nullopt},
      {"too long", {-1, 1.5, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    const ProgramRun run =
        verify_document(files, files.infeasible, ray_document(files.infeasible, c.ray));
    // The threshold 0.5 separates the expected margins 1, 0 and -2, so only the "positive margin"
    // case counts as proved.
    const bool proved = c.margin && *c.margin > 0.5;
    EXPECT_EQ(run.exit_status, proved ? 0 : 2) << c.label << run.err;
    const json printed = json::parse(run.out);
    EXPECT_EQ(printed.at("status"), proved ? "VERIFIED_INFEASIBLE" : "VERIFICATION_FAILED")
        << c.label;
    EXPECT_EQ(printed.at("message"), "") << c.label;
    const json& margin = printed.at("certificate").at("verified_margin");
    if (c.margin) {
      EXPECT_NEAR(margin.get<double>(), *c.margin, 1e-12) << c.label;
      // The verdict must agree with the sign of the printed margin: a zero margin proves nothing.
      EXPECT_EQ(margin.get<double>() > 0.0, proved) << c.label;
    } else {
      // Rays of the wrong length also print a null margin rather than being rejected as an error.
      EXPECT_TRUE(margin.is_null()) << c.label << margin;
    }
  }
  // A ray entry beyond the double range cannot be read at all.
  std::string huge = ray_document(files.infeasible, {-1, 12345}).dump();
  huge.replace(huge.find("12345"), 5, "1e999");
  expect_failure(verify_text(files, files.infeasible, huge),
                 "[json.exception.out_of_range.406] number overflow parsing '1e999'",
                 "ray entry beyond the double range");
}

// solve --json-out and --certificate-out, then verify what was written.
TEST(VerifyCommand, RoundTripsFromTheSolveCommand) {
  // Both models reuse the same two output paths, so the second solve overwrites the first one's
  // files.
  Files files;
  for (const std::string& model : {files.lp, files.qp}) {
    const std::string document = files.dir.file("result.json");
    const std::string certificate = files.dir.file("certificate.json");
    const ProgramRun solved =
        run_program({"solve", model, "--json-out", document, "--certificate-out", certificate});
    ASSERT_EQ(solved.exit_status, 0) << solved.err;

    const ProgramRun checked = run_program({"verify", model, document});
    EXPECT_EQ(checked.exit_status, 0) << checked.err;
    // A solver-written result document must verify as optimal, not merely feasible.
    EXPECT_EQ(json::parse(checked.out).at("status"), "VERIFIED_OPTIMAL") << model;

    const ProgramRun report = run_program({"verify", model, certificate});
    EXPECT_EQ(report.exit_status, 0) << report.err;
    EXPECT_EQ(report.err, "");
    const json printed = json::parse(report.out);
    EXPECT_EQ(printed.at("valid"), true) << report.out;
    // The report must be printed exactly as its JSON pretty-printed with an indent of 2, followed
    // by one newline.
    EXPECT_EQ(report.out, printed.dump(2) + "\n");
  }
}

// The document is read once, so standard input and named pipes (process
// substitution gives one of either) verify as a file does.
TEST(VerifyCommand, ReadsItsDocumentOnceFromPipes) {
  Files files;
  const std::string document = files.dir.file("result.json");
  const std::string certificate = files.dir.file("certificate.json");
  ASSERT_EQ(run_program({"solve", files.lp, "--json-out", document, "--certificate-out",
                         certificate})
                .exit_status,
            0);
  // The direct run on the file gives the reference output for both the result document and the
  // certificate.
  for (const std::string& path : {document, certificate}) {
    const std::string text = read_file(path);
    const ProgramRun direct = run_program({"verify", files.lp, path});
    ASSERT_EQ(direct.exit_status, 0) << direct.err;

    testing::RunningProgram piped({"verify", files.lp, "/dev/stdin"});
    ASSERT_TRUE(piped.write(text));
    const ProgramRun from_stdin = piped.finish(60);
    EXPECT_EQ(from_stdin.exit_status, 0) << from_stdin.err;
    // Reading from stdin must produce byte-for-byte the same output as reading the file.
    EXPECT_EQ(from_stdin.out, direct.out);

    // Opening a named pipe a second time would wait for a writer for ever.
    const std::string fifo = files.dir.file("pipe.json");
    // Recreated on each iteration; mkfifo fails if the path already exists, which is why it is
    // removed after each round.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening for writing blocks until a reader opens the pipe; the loop retries partial writes
    // and gives up on an error or a zero-byte write.
    std::thread writer([&] {
      const int fd = ::open(fifo.c_str(), O_WRONLY);
      if (fd < 0) return;
      for (std::size_t at = 0; at < text.size();) {
        const ssize_t put = ::write(fd, text.data() + at, text.size() - at);
        if (put <= 0) break;
        at += static_cast<std::size_t>(put);
      }
      ::close(fd);
    });
    testing::ProgramCall call;
    call.args = {"verify", files.lp, fifo};
    call.timeout_seconds = 60;
    const ProgramRun from_fifo = run_program(call);
    // Lets the writer finish should the program never have opened the pipe.
    const int unblock = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    ::close(unblock);
    std::filesystem::remove(fifo);
    // A timeout would mean the program reopened the pipe and waited for a second writer.
    EXPECT_FALSE(from_fifo.timed_out);
    EXPECT_EQ(from_fifo.exit_status, 0) << from_fifo.err;
    EXPECT_EQ(from_fifo.out, direct.out);
  }
}

// Editing the claimed status after the certificate was written must produce a negative report
// (exit 2, nothing on stderr), not an error.
TEST(VerifyCommand, TamperedCertificateIsANegativeReport) {
  Files files;
  const std::string certificate = files.dir.file("certificate.json");
  ASSERT_EQ(run_program({"solve", files.lp, "--certificate-out", certificate}).exit_status, 0);
  json doc = json::parse(read_file(certificate));
  doc["termination_status"] = "INFEASIBLE";
  const ProgramRun run = verify_document(files, files.lp, doc);
  EXPECT_EQ(run.exit_status, 2) << run.err;
  EXPECT_EQ(run.err, "");
  const json report = json::parse(run.out);
  EXPECT_EQ(report.at("valid"), false);
  EXPECT_EQ(report.at("status"), "INVALID");

  // A certificate of another model is refused by the report, not as an error.
  const ProgramRun other = run_program({"verify", files.qp, certificate});
  EXPECT_EQ(other.exit_status, 2) << other.err;
  EXPECT_EQ(json::parse(other.out).at("valid"), false);
}

// Exactly 64 MiB is read; one byte more is refused before anything is parsed.
TEST(VerifyCommand, SizeLimit) {
  Files files;
  const std::string certificate = files.dir.file("certificate.json");
  ASSERT_EQ(run_program({"solve", files.lp, "--certificate-out", certificate}).exit_status, 0);
  std::string text = read_file(certificate);
  // The certificate must be below the limit so that padding can bring it to exactly the limit.
  ASSERT_LT(text.size(), kCertificateSizeLimit);
  text.resize(kCertificateSizeLimit, ' ');  // trailing white space keeps it one JSON value
  const ProgramRun at_limit = verify_text(files, files.lp, text);
  EXPECT_EQ(at_limit.exit_status, 0) << at_limit.err;
  EXPECT_EQ(json::parse(at_limit.out).at("valid"), true);

  // One byte past the limit turns a valid report into a failed run.
  text.push_back(' ');
  expect_failure(verify_text(files, files.lp, text), "Invalid or oversized verification input",
                 "one byte over");
}

// nested(2, "0") gives "[[0]]": depth opening brackets, the inner text, then depth closing
// brackets.
std::string nested(int depth, const std::string& inner) {
  return std::string(static_cast<std::size_t>(depth), '[') + inner +
         std::string(static_cast<std::size_t>(depth), ']');
}

// nested_objects(2) gives {"a":{"a":0}}, nesting only objects.
std::string nested_objects(int depth) {
  std::string text;
  for (int k = 0; k < depth; ++k) text += "{\"a\":";
  text += "0";
  for (int k = 0; k < depth; ++k) text += "}";
  return text;
}

// A value or key enclosed by 32 arrays and objects parses; by 33 it is refused.
TEST(VerifyCommand, NestingLimit) {
  Files files;
  const auto certificate_with = [](const std::string& member) {
    return "{\"certificate_schema_version\": \"1.0\", \"deep\": " + member + "}";
  };
  // The top-level object encloses the member: 31 more levels reach 32.
  for (const std::string& text :
       {certificate_with(nested(31, "0")), certificate_with(nested(30, "{\"key\": 1}"))}) {
    const ProgramRun run = verify_text(files, files.lp, text);
    // At the limit these parse but are not valid certificates, so they get a negative report
    // rather than an error.
    EXPECT_EQ(run.exit_status, 2) << run.err;
    EXPECT_EQ(json::parse(run.out).at("valid"), false);
  }
  // One level deeper fails before any certificate check, whether the nesting is inside a
  // certificate, bare arrays or bare objects; the label is the first 60 characters of the text.
  for (const std::string& text :
       {certificate_with(nested(32, "0")), certificate_with(nested(31, "{\"key\": 1}")),
        nested(33, "0"), nested_objects(33)})
    expect_failure(verify_text(files, files.lp, text), "Verification input nesting limit",
                   text.substr(0, 60));

  // 32 arrays around a value parse; the array is no certificate, so the
  // result-document reader refuses it with the JSON library's type error.
  const std::string array = nested(32, "0");
  std::string message;
  // Calls read_solution directly to capture the exact message the verify command is expected to
  // repeat.
  try {
    read_solution(read_model(files.lp), write_file(files.dir.path / "a.json", array).string(),
                  false);
  } catch (const std::exception& error) {
    message = error.what();
  }
  // Guards that the captured message really is the JSON library's type error and not some other
  // failure.
  ASSERT_NE(message.find("cannot use at() with array"), std::string::npos) << message;
  expect_failure(verify_text(files, files.lp, array), message, "32 arrays");
}

TEST(VerifyCommand, Failures) {
  Files files;
  const json good = result_document(files.lp, "OPTIMAL", {1.6, 1.2}, {0.4, 0.2}, 2.8);
  const std::string document = write_file(files.dir.path / "good.json", good.dump()).string();
  // Returns the JSON library's own message for text it cannot parse, or an empty string if it
  // parses, so the expected errors match the library's wording exactly.
  const auto parse_message = [](const std::string& text) {
    try {
      const json parsed = json::parse(text);
    } catch (const std::exception& error) {
      return std::string(error.what());
    }
    return std::string();
  };
  json not_numeric = good;
  not_numeric["objective"] = "2.8";
  const std::string malformed = "{\"status\": ";
  // Valid JSON followed by extra text must still be rejected by the parser.
  const std::string trailing = good.dump() + " x";
  struct Case {
    std::string label;
    std::vector<std::string> args;
    std::string message;
  };
  // Wrong argument counts print the usage text; a missing file and a directory both fail at
  // opening. A result document of another model fails on its fingerprint, and an OPTIMAL claim
  // whose objective is a string is refused as non-numeric.
  const Case cases[] = {
      {"no document", {"verify", files.lp}, "verify MODEL SOLUTION"},
      {"two documents", {"verify", files.lp, document, document}, "verify MODEL SOLUTION"},
      {"missing document",
       {"verify", files.lp, files.dir.file("missing.json")},
       "Cannot open solution: " + files.dir.file("missing.json")},
      {"directory",
       {"verify", files.lp, files.dir.path.string()},
       "Cannot open solution: " + files.dir.path.string()},
      {"malformed",
       {"verify", files.lp, write_file(files.dir.path / "bad.json", malformed).string()},
       parse_message(malformed)},
      {"trailing text",
       {"verify", files.lp, write_file(files.dir.path / "trailing.json", trailing).string()},
       parse_message(trailing)},
      {"empty",
       {"verify", files.lp, write_file(files.dir.path / "empty.json", "").string()},
       parse_message("")},
      {"another model's document",
       {"verify", files.qp, document},
       "Solution/model fingerprint mismatch; parametric solves require --allow-model-change"},
      {"optimal claim with a text objective",
       {"verify", files.lp, write_file(files.dir.path / "text.json", not_numeric.dump()).string()},
       "Claimed optimal objective must be finite and numeric"},
  };
  for (const auto& c : cases) expect_failure(run_program(c.args), c.message, c.label);
}

}  // namespace
}  // namespace movarek
