// Small public LPs and QPs solved with PDHG, and others with the barrier
// or the simplex engine alone, compared with their reference objectives.
// Runs as its own ctest label "real_models".
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "movarek/formats.hpp"
#include "movarek/solver.hpp"
#include "movarek/verify.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

// file -> reference objective, from references.csv.
std::map<std::string, double> reference_objectives() {
  // Parses references.csv into a map from model file to reference objective.
  std::map<std::string, double> out;
  // If the file cannot be opened, the first getline fails, the loop never runs and the map comes
  // back empty.
  std::ifstream in(testing::data_dir() / "references.csv");
  std::string line;
  // The first line is a header and is read and dropped before the data rows.
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream row(line);
    // Cells are split at every comma; column 0 holds the file and column 9 the reference
    // objective.
    std::string cell;
    while (std::getline(row, cell, ',')) cells.push_back(cell);
    // A row with fewer than ten cells or an empty tenth cell gives no entry, so that file fails
    // the ASSERT in expect_reference_objective; std::stod throws on a cell that does not start
    // with a number.
    if (cells.size() >= 10 && !cells[9].empty()) out[cells[0]] = std::stod(cells[9]);
  }
  return out;
}

// Turns a path such as "netlib/afiro.mps" into "netlib_afiro_mps", because gtest accepts only
// letters, digits and underscores in parameterised test names.
std::string test_name(const ::testing::TestParamInfo<const char*>& info) {
  std::string name = info.param;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

// Solves `file` with `method` through solve() and checks the answer on the
// model and against the reference objective within `relative`.
void expect_reference_objective(const std::string& file, const char* method, double relative) {
  // The CSV is read again for every test case.
  const auto references = reference_objectives();
  ASSERT_TRUE(references.count(file)) << file;
  const Model model = read_model((testing::data_dir() / file).string());
  Options options;
  options.method = method;
  const Result r = solve(model, options);
  // ASSERT ends the test here, so verify only ever runs on an answer reported OPTIMAL.
  ASSERT_EQ(r.status, "OPTIMAL") << file << ": " << r.message;
  // The answer is checked against the model itself, not against the accuracy the solver reports.
  const Accuracy check = verify(model, r.primal, r.dual);
  EXPECT_LE(check.kkt_error, options.tol);
  // Multiplying by model.sense brings verify's objective back to the model's own sense, which the
  // references use.
  const double objective = check.objective * model.sense;
  const double reference = references.at(file);
  // The error is relative to max(1, |reference|), so it is absolute for references under 1 in
  // magnitude; a reference of -500 with relative 1e-5 allows a gap of 0.005.
  EXPECT_LE(std::fabs(objective - reference) / std::max(1.0, std::fabs(reference)), relative)
      << file << ": " << objective << " vs " << reference;
}

class RealModels : public ::testing::TestWithParam<const char*> {};

TEST_P(RealModels, PdhgReachesTheReferenceObjective) {
  // Skips the test when the public models are absent, before references.csv is read.
  PELMORIX_REQUIRE_DATA();
  // PDHG gets the looser tolerance 1e-5; the barrier and simplex cases use 1e-6.
  expect_reference_objective(GetParam(), "pdhg", 1e-5);
}

// Each file becomes one test case, named through test_name.
INSTANTIATE_TEST_SUITE_P(
    Public, RealModels,
    ::testing::Values("netlib/afiro.mps", "netlib/adlittle.mps", "netlib/blend.mps",
                      "netlib/brandy.mps", "netlib/degen2.mps", "netlib/grow7.mps",
                      "netlib/israel.mps", "netlib/kb2.mps", "netlib/sc105.mps",
                      "netlib/sc205.mps", "netlib/sc50a.mps", "netlib/sc50b.mps",
                      "netlib/scagr7.mps", "netlib/scfxm1.mps", "netlib/scsd1.mps",
                      "netlib/sctap1.mps", "netlib/share2b.mps", "netlib/stocfor1.mps",
                      "maros/aug3dc.qps", "maros/genhs28.qps", "maros/hs118.qps",
                      "maros/hs21.qps", "maros/hs35.qps", "maros/hs35mod.qps", "maros/hs51.qps",
                      "maros/hs53.qps", "maros/hs76.qps", "maros/laser.qps", "maros/primal1.qps",
                      "maros/qadlittl.qps", "maros/qafiro.qps", "maros/qpcblend.qps",
                      "maros/qptest.qps", "maros/qscsd1.qps", "maros/tame.qps",
                      "maros/zecevic2.qps", "lp/plan.lp", "lp/plan.mps",
                      "lp/highs_simple_lp.lp"),
    test_name);

class BarrierRealModels : public ::testing::TestWithParam<const char*> {};

TEST_P(BarrierRealModels, ReachesTheReferenceObjective) {
  PELMORIX_REQUIRE_DATA();
  expect_reference_objective(GetParam(), "barrier", 1e-6);
}

// Barrier runs on a separate list of files, which includes maros/dual1.qps and leaves out several
// of the PDHG files.
INSTANTIATE_TEST_SUITE_P(
    Public, BarrierRealModels,
    ::testing::Values("netlib/afiro.mps", "netlib/blend.mps", "netlib/kb2.mps",
                      "netlib/israel.mps", "netlib/sc50a.mps", "netlib/sc50b.mps",
                      "netlib/sc105.mps", "netlib/grow7.mps", "netlib/sctap1.mps",
                      "netlib/stocfor1.mps", "maros/genhs28.qps", "maros/hs118.qps",
                      "maros/hs21.qps", "maros/hs35.qps", "maros/hs51.qps", "maros/hs53.qps",
                      "maros/hs76.qps", "maros/dual1.qps", "maros/primal1.qps",
                      "maros/qafiro.qps", "maros/qpcblend.qps", "maros/qptest.qps",
                      "maros/tame.qps", "maros/zecevic2.qps", "maros/aug3dc.qps"),
    test_name);

class SimplexRealModels : public ::testing::TestWithParam<const char*> {};

// The netlib models whose standard form the simplex engine takes and whose
// path its textbook pivot rules survive; the others end "NUMERICAL_ERROR",
// "UNKNOWN" or, over 4096 standard rows, "UNSUPPORTED".
TEST_P(SimplexRealModels, SimplexReachesTheReferenceObjective) {
  PELMORIX_REQUIRE_DATA();
  expect_reference_objective(GetParam(), "simplex", 1e-6);
}

// Only netlib LP files are listed here; the simplex engine gets no QP.
INSTANTIATE_TEST_SUITE_P(
    Netlib, SimplexRealModels,
    ::testing::Values("netlib/adlittle.mps", "netlib/afiro.mps", "netlib/agg.mps",
                      "netlib/capri.mps", "netlib/finnis.mps", "netlib/grow7.mps",
                      "netlib/israel.mps", "netlib/sc105.mps", "netlib/sc205.mps",
                      "netlib/sc50a.mps", "netlib/sc50b.mps", "netlib/scagr25.mps",
                      "netlib/scagr7.mps", "netlib/sctap1.mps", "netlib/seba.mps",
                      "netlib/share1b.mps", "netlib/share2b.mps", "netlib/ship04s.mps",
                      "netlib/ship08s.mps", "netlib/standata.mps", "netlib/standmps.mps",
                      "netlib/stocfor1.mps", "netlib/vtp.base.mps"),
    test_name);

}  // namespace
}  // namespace movarek
