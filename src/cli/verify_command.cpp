/*
 * Reads a verification input once and tells a certificate document from any other document with a
 * streaming scan that builds no tree. A certificate's text goes to the certificate checker. Any
 * other document goes to the solution reader and then to verify_solution, which measures the
 * primal and dual vectors against the model again and picks the verified status word. run_verify
 * runs these steps in order and turns the outcome into exit status 0 or 2.
 */
#include "cli/verify_command.hpp"

#include <cmath>
#include <fstream>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "cli/output.hpp"
#include "formats/input_file.hpp"
#include "movarek/certificate.hpp"
#include "movarek/documents.hpp"
#include "movarek/verify.hpp"
#include "verify/certificate_checker.hpp"
#include "verify/depth_scan.hpp"
#include "verify/solution_file.hpp"

namespace movarek {

namespace {

using nlohmann::json;

// One absolute tolerance serves the residual, integrality and KKT checks; the objective check
// scales it by |measured| + 1.
constexpr double kVerifyTolerance = 1e-6;

[[noreturn]] void bad_input() {
  throw std::runtime_error("Invalid or oversized verification input");
}

// True for every finite value; false for both infinities and also for NaN, because a comparison
// with NaN is false.
bool finite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

// Notes whether the top-level value is an object with the member that marks
// a certificate; keeps nothing.
class InputScan final : public DepthScan {
 public:
  InputScan() : DepthScan(kCertificateDepthLimit, "Verification input nesting limit") {}
  bool certificate = false;

 private:
  void key_seen(const string_t& name) override {
    // A key enclosed by one container is a member of the top-level object.
    if (open() == 1 && name == "certificate_schema_version") certificate = true;
  }
};

}  // namespace

std::string read_verification_input(const std::string& path) {
  std::ifstream input;
  if (!open_input_file(input, path)) throw std::runtime_error("Cannot open solution: " + path);
  // Read in pieces rather than trusting a size taken beforehand, so a file
  // that grows, a pipe or a device is still cut off one byte past the limit.
  std::string text;
  // The size limit is checked after each 64 KiB piece is appended, so at most one piece past the
  // limit is held before the error is raised.
  char piece[1 << 16];
  // read() fails on a final short piece but still sets gcount(), so the loop appends that partial
  // piece too; it ends when a read yields no bytes.
  while (input.read(piece, sizeof piece) || input.gcount() > 0) {
    text.append(piece, static_cast<std::size_t>(input.gcount()));
    if (text.size() > kCertificateSizeLimit) bad_input();
  }
  if (input.bad()) bad_input();  // a read error
  return text;
}

bool is_certificate_document(const std::string& text) {
  InputScan scan;
  // Strict mode rejects any text after the value, and the final false keeps comments from being
  // ignored.
  json::sax_parse(text, &scan, json::input_format_t::json, true, false);
  return scan.certificate;
}

Result verify_solution(const Model& model, Result claimed) {
  Result result = std::move(claimed);
  // A dual ray claims infeasibility: only its Farkas margin is checked, and the primal and dual
  // vectors are not measured.
  if (!result.dual_ray.empty()) {
    const Verifier verifier(model);
    const double margin = verifier.infeasibility_bound(result.dual_ray);
    result.verified_margin = margin;
    result.status = margin > 0.0 && finite(margin) ? "VERIFIED_INFEASIBLE" : "VERIFICATION_FAILED";
    return result;
  }

  // The reported objective has to be read before `accuracy` is replaced by the measured one.
  const double reported = result.accuracy.objective;
  const Accuracy measured = verify(model, result.primal, result.dual);
  result.accuracy = measured;
  const bool integer = model.is_mip();
  // Every comparison is written so that a NaN fails it.
  const bool feasible = measured.finite && measured.primal_residual <= kVerifyTolerance &&
                        measured.integrality <= kVerifyTolerance;
  // An integer model never reaches VERIFIED_OPTIMAL here; for it, only the incumbent's feasibility
  // is judged.
  const bool optimal = feasible && !integer && measured.kkt_error <= kVerifyTolerance;
  // A non-finite reported objective never counts as a mismatch. For example, with measured 10 the
  // allowance is 1e-6 * 11 = 1.1e-5, so reported 10.00002 (a difference of 2e-5) is a mismatch.
  const bool mismatch =
      finite(reported) &&
      (!measured.finite || !(std::fabs(reported - measured.objective) <=
                             kVerifyTolerance * (std::fabs(measured.objective) + 1.0)));
  const bool claimed_optimal = result.status == "OPTIMAL";
  const char* const kkt_failure = "Claimed optimal solution fails independent KKT checks";

  if (mismatch) result.message = "Reported objective does not match independent calculation";
  if (mismatch || !feasible) {
    // For a continuous model claimed optimal, the KKT message overwrites the mismatch message.
    if (claimed_optimal && !integer) result.message = kkt_failure;
    result.status = "VERIFICATION_FAILED";
  } else if (claimed_optimal && !integer) {
    result.status = optimal ? "VERIFIED_OPTIMAL" : "VERIFICATION_FAILED";
    if (!optimal) result.message = kkt_failure;
  } else {
    result.status = optimal ? "VERIFIED_OPTIMAL" : "VERIFIED_FEASIBLE";
  }
  // For an integer model this note replaces any message set above.
  if (integer)
    result.message =
        "Standalone verification checks the incumbent; tree optimality is not independently "
        "replayed";
  return result;
}

int run_verify(const Model& model, const std::vector<std::string>& args, std::ostream& out) {
  if (args.size() != 1) throw std::runtime_error("verify MODEL SOLUTION");
  const std::string& path = args[0];
  const std::string text = read_verification_input(path);
  if (is_certificate_document(text)) {
    const json report = json::parse(verify_certificate_json(model, text));
    print_document(out, report);
    // The report is parsed again only to read "valid"; the exit status is 0 only when it is
    // exactly JSON true.
    return report.at("valid") == json(true) ? 0 : 2;
  }
  const Result verified = verify_solution(model, read_solution_text(model, text, false));
  print_text(out, result_json(model, verified) + "\n");
  // Every status other than VERIFICATION_FAILED, VERIFIED_INFEASIBLE included, exits 0.
  return verified.status == "VERIFICATION_FAILED" ? 2 : 0;
}

}  // namespace movarek
