/*
 * Checks analysis_json, which reports a model's structure counts, coefficient figures, storage
 * estimate, problem class, solver selection, hardware and configuration. The selection must agree
 * with advise_model called on the same model, options and hardware_info. Small hand-built models
 * pin each figure to a traced number. Invalid options must throw before any figure is reported.
 */
#include "cli/analysis.hpp"

#include "movarek/advisor.hpp"
#include "solver/tiny_models.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

using nlohmann::json;
using testing::kInf;
using testing::tiny_model;

// Default Options with only the method set to "auto", so the selection is left to the advisor.
Options automatic() {
  Options options;
  options.method = "auto";
  return options;
}

// Four columns: free, one-sided, fixed at 5, boxed; four rows: equality,
// one-sided, ranged, free. Row 0 joins columns 0 and 2; row 1 holds column 1
// alone; column 3 appears nowhere.
Model mixed_model() {
  // The arguments are rows, columns, (row, column, value) entries, objective, column lower and
  // upper bounds, then row lower and upper bounds; row 2 also holds column 2.
  return tiny_model(4, 4, {{0, 0, 2.0}, {0, 2, -0.5}, {1, 1, 4.0}, {2, 2, 1.0}},
                    {1, 1, 1, 1}, {-kInf, 0, 5, -1}, {kInf, kInf, 5, 1}, {3, 1, -2, -kInf},
                    {3, kInf, 2, kInf});
}

TEST(Analysis, StructureFigures) {
  const json report = analysis_json(mixed_model(), automatic());
  const json& m = report.at("model");
  EXPECT_EQ(m.at("variables"), 4);
  EXPECT_EQ(m.at("constraints"), 4);
  EXPECT_EQ(m.at("nonzeros"), 4);
  // Columns 2 and 3 have both bounds finite, so 2 are bounded; column 2 alone is fixed, and it is
  // counted under both.
  EXPECT_EQ(m.at("bounded_variables"), 2);
  EXPECT_EQ(m.at("fixed_variables"), 1);
  EXPECT_EQ(m.at("equality_constraints"), 1);
  EXPECT_EQ(m.at("ranged_constraints"), 1);
  EXPECT_EQ(m.at("integer_variables"), 0);
  EXPECT_EQ(m.at("continuous_variables"), 4);
  // Rows 0 and 2 join columns 0 and 2; column 1 and column 3 stand alone, which gives 3
  // components.
  EXPECT_EQ(m.at("incidence_components"), 3);
  EXPECT_EQ(m.at("incidence_components_are_solver_decomposition"), false);
  // 4 entries over 4 × 4 cells gives 0.25.
  EXPECT_EQ(m.at("matrix_density"), 0.25);
  // The entries' absolute values run from 0.5 to 4.0, so the range is 4 / 0.5 = 8.
  EXPECT_EQ(m.at("matrix_coefficients"),
            json({{"minimum_absolute", 0.5}, {"maximum_absolute", 4.0}, {"range", 8.0}}));
  // 16 * 4 + 8 * 5 = 104 bytes against 8 * 16 = 128.
  EXPECT_EQ(m.at("csr_uses_less_estimated_storage_than_dense"), true);
  EXPECT_EQ(report.at("problem_class"), "LP");
  // Only the LP class is shown here, and it reports no runtime estimate.
  EXPECT_EQ(report.at("runtime_estimate"), nullptr);
  EXPECT_EQ(report.at("verification_path"),
            "original-model feasibility, objective consistency, stationarity and KKT checks");
}

TEST(Analysis, ModelWithoutRows) {
  const Model model = tiny_model(0, 3, {}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {}, {});
  const json m = analysis_json(model, automatic()).at("model");
  EXPECT_EQ(m.at("constraints"), 0);
  EXPECT_EQ(m.at("nonzeros"), 0);
  // With no rows the density is reported as 0.0 rather than divided by zero cells.
  EXPECT_EQ(m.at("matrix_density"), 0.0);
  EXPECT_EQ(m.at("csr_uses_less_estimated_storage_than_dense"), true);
  // With no coefficients the minimum is null, the maximum 0 and the range 1.0; each of the 3
  // columns is its own component.
  EXPECT_EQ(m.at("matrix_coefficients"),
            json({{"minimum_absolute", nullptr}, {"maximum_absolute", 0.0}, {"range", 1.0}}));
  EXPECT_EQ(m.at("incidence_components"), 3);
}

TEST(Analysis, DenseStorageWinsOnAFullSmallMatrix) {
  // One row, two entries: 16 * 2 + 8 * 2 = 48 bytes against 8 * 2 = 16.
  const Model model = tiny_model(1, 2, {{0, 0, 1}, {0, 1, 1}}, {1, 1}, {0, 0}, {1, 1}, {0}, {1});
  EXPECT_EQ(analysis_json(model, automatic()).at("model").at(
                "csr_uses_less_estimated_storage_than_dense"),
            false);
}

TEST(Analysis, StoredZeroCountsOnlyAsNonzero) {
  Model model = tiny_model(1, 3, {{0, 0, 2}, {0, 1, 1}, {0, 2, 1}}, {1, 1, 1}, {0, 0, 0},
                           {1, 1, 1}, {0}, {1});
  // The stored zero still counts among the 3 nonzeros but is left out of the minimum, so the
  // minimum is 1 and the range 2 / 1 = 2.
  model.A.values[1] = 0.0;  // an explicitly stored zero
  const json m = analysis_json(model, automatic()).at("model");
  EXPECT_EQ(m.at("nonzeros"), 3);
  EXPECT_EQ(m.at("matrix_coefficients").at("minimum_absolute"), 1.0);
  EXPECT_EQ(m.at("matrix_coefficients").at("range"), 2.0);
}

TEST(Analysis, QuadraticTermsAndJoins) {
  // Columns 0..3, no rows. d = (1, 0, 2, 0); Q has (0,0) = -1 cancelling d[0],
  // (1,1) = 3, and the symmetric pair (1,3)/(3,1) joining columns 1 and 3.
  Model model = tiny_model(0, 4, {}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {}, {});
  model.d = {1, 0, 2, 0};
  model.Q = Sparse::build(4, 4, {{0, 0, -1}, {1, 1, 3}, {1, 3, 0.5}, {3, 1, 0.5}});
  const json report = analysis_json(model, automatic());
  const json& m = report.at("model");
  // Column 0 nets 1 - 1 = 0; columns 1 (0 + 3) and 2 (2 + 0) remain, so 2 diagonal terms.
  EXPECT_EQ(m.at("quadratic_diagonal_terms"), 2);
  // The symmetric pair counts as 1 off-diagonal term, and it joins columns 1 and 3, leaving 3
  // components.
  EXPECT_EQ(m.at("quadratic_off_diagonal_terms"), 1);
  EXPECT_EQ(m.at("incidence_components"), 3);
  EXPECT_EQ(report.at("problem_class"), "QP");
}

TEST(Analysis, IntegerModelTexts) {
  Model model = mixed_model();
  model.var_types[1] = VarType::integer;
  model.var_types[3] = VarType::binary;
  // The binary column's lower bound moves from -1 to 0 to match a binary range.
  model.col_lower[3] = 0;
  Options options = automatic();
  options.method = "pdhg";
  const json report = analysis_json(model, options);
  EXPECT_EQ(report.at("problem_class"), "MILP");
  // The binary column counts among the integer ones, so 2 integer, 1 binary and 2 continuous.
  EXPECT_EQ(report.at("model").at("integer_variables"), 2);
  EXPECT_EQ(report.at("model").at("binary_variables"), 1);
  EXPECT_EQ(report.at("model").at("continuous_variables"), 2);
  EXPECT_EQ(report.at("selection").at("algorithm"), "branch-and-bound with pdhg relaxations");
  EXPECT_EQ(report.at("verification_path"),
            "original-model incumbent feasibility, integrality, objective, and available "
            "replayable relaxation bound");
  // Turning cuts on changes only the algorithm text, from branch-and-bound to branch-and-cut.
  options.cuts = true;
  EXPECT_EQ(analysis_json(model, options).at("selection").at("algorithm"),
            "branch-and-cut with pdhg relaxations");
}

TEST(Analysis, SelectionHardwareAndConfigurationFollowTheirSources) {
  const Model model = mixed_model();
  Options options = automatic();
  options.scaling = "combined";
  options.node_limit = 17;
  options.presolve = false;
  const json report = analysis_json(model, options);
  const Advice advice = advise_model(model, options, hardware_info());
  // For this LP the algorithm is the advised method itself, and the profile is "none".
  EXPECT_EQ(report.at("selection"),
            json({{"device", advice.device},
                  {"method", advice.method},
                  {"algorithm", advice.method},
                  {"reason", advice.reason},
                  {"estimated_gpu_bytes", advice.estimated_gpu_bytes},
                  {"profile", "none"}}));
  EXPECT_EQ(report.at("reasons"), json::array({advice.reason}));
  // The expected hardware report has no CUDA backend compiled in.
  EXPECT_EQ(report.at("hardware"), json({{"cpu", "available"},
                                         {"cuda_available", false},
                                         {"cuda_description", "CUDA backend not compiled"},
                                         {"free_gpu_bytes", 0.0},
                                         {"total_gpu_bytes", 0.0}}));
  const json& config = report.at("configuration");
  // The configuration has 12 members and takes scaling, node_limit and presolve straight from the
  // options.
  EXPECT_EQ(config.size(), 12u);
  EXPECT_EQ(config.at("scaling"), "combined");
  EXPECT_EQ(config.at("node_limit"), 17);
  EXPECT_EQ(config.at("presolve"), false);
  EXPECT_TRUE(config.at("tolerance").is_number_float());
  EXPECT_TRUE(config.at("iteration_limit").is_number_integer());
}

TEST(Analysis, Mode) {
  struct Case {
    const char* method;
    const char* device;
    const char* mode;
  };
  // The mode is "auto" when either the method or the device is "auto", and "explicit" only when
  // both are named.
  const Case cases[] = {{"auto", "cpu", "auto"},
                        {"simplex", "auto", "auto"},
                        {"simplex", "cpu", "explicit"},
                        {"pdhg", "cpu", "explicit"}};
  for (const auto& c : cases) {
    Options options;
    options.method = c.method;
    options.device = c.device;
    EXPECT_EQ(analysis_json(mixed_model(), options).at("mode"), c.mode) << c.method << c.device;
  }
}

TEST(Analysis, InvalidOptionsFailBeforeAnyFigure) {
  // The unknown method is refused with the same message that a session solve gives, before any
  // figure is reported.
  Options options = automatic();
  options.method = "fast";
  testing::expect_error([&] { analysis_json(mixed_model(), options); },
                        "Unknown method: use pdhg, halpern, rhpdhg or r2hpdhg");
}

}  // namespace
}  // namespace movarek
