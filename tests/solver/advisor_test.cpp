/*
 * Checks how advise_model picks a solve method, a device and a reason string from a model's shape,
 * the options and the reported hardware. Table cases start from options with both choices on
 * "auto", apply one change to a fresh model and compare all three fields. The reason is a device
 * clause followed by an optional method clause that begins with "; ". A second table supplies a
 * GPU to test the device choice alone, and the last two tests pin the derived measures, the
 * reported hardware and the row limit.
 */
#include <functional>
#include <string>

#include "movarek/advisor.hpp"
#include "movarek/engines.hpp"
#include "solver/tiny_models.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::kInf;

// This is the device clause whenever the hardware has no GPU; the constants below begin with "; "
// so they can be appended as the method clause.
constexpr const char* kNoGpu = "CPU: no supported GPU available";
constexpr const char* kCompact = "; compact LP admits sparse basis factorization";
constexpr const char* kWarm = "; compatible basis can accelerate reoptimization";
constexpr const char* kControls = "; PDHG preserves checkpoints and requested first-order controls";
constexpr const char* kFirstOrder = "; matrix-free first-order iterations avoid basis/Newton fill";
constexpr const char* kBarrier = "; small coupled QP with strict tolerance admits sparse Newton steps";

// rows x cols with `per_row` unit entries in each row (cyclic columns),
// columns in [0, inf), rows <= 1.
Model lp(std::int64_t rows, std::int64_t cols, std::int64_t per_row) {
  // Row i holds columns i*per_row up to i*per_row+per_row-1, wrapped mod cols, so lp(100, 100, 10)
  // gives 10 distinct columns per row and 1000 entries.
  std::vector<Entry> entries;
  for (std::int64_t i = 0; i < rows; ++i)
    for (std::int64_t k = 0; k < per_row; ++k) entries.push_back({i, (i * per_row + k) % cols, 1.0});
  return testing::tiny_model(rows, cols, entries, std::vector<double>(cols, 1.0),
                             std::vector<double>(cols, 0.0), std::vector<double>(cols, kInf),
                             std::vector<double>(rows, -kInf), std::vector<double>(rows, 1.0));
}

// The same with a stored quadratic part (diagonal entries 1).
Model qp(std::int64_t rows, std::int64_t cols, std::int64_t per_row) {
  Model model = lp(rows, cols, per_row);
  std::vector<Entry> q;
  for (std::int64_t j = 0; j < cols; ++j) q.push_back({j, j, 1.0});
  model.Q = Sparse::build(cols, cols, q);
  return model;
}

// Leaves both the method and the device to the advisor; default Options already fix the method.
Options auto_options() {
  Options options;
  options.device = "auto";
  options.method = "auto";
  return options;
}

// One advisor scenario: model is a factory, so each case gets a fresh model, and change edits the
// auto options before advising.
struct Case {
  const char* label;
  std::function<Model()> model;
  std::function<void(Options&)> change;
  const char* method;
  const char* device;
  std::string reason;
};

// In the QP cases, barrier comes only with tol 1e-7 on a model of at most 512 rows and 512 columns
// whose fill stays within 1e6. qp(512, 512, 2) has fill 512 * 2^2 = 2048. With 513 rows, 513
// columns, 45 entries per row, the default tolerance, or a quadratic part held only in d, the
// method is PDHG.
TEST(Advisor, MethodAndDeviceRoads) {
  const auto none = [](Options&) {};
  const auto compact = [] { return lp(100, 100, 10); };
  // Setting both device and method leaves only the explicit clause. A device alone still adds the
  // first-order clause. A method alone is kept, with only the device clause. On the compact LP, a
  // warm basis turns simplex into dual-simplex, and any checkpoint, resume or first-order control
  // turns it into PDHG.
  const Case cases[] = {
      {"explicit", compact, [](Options& o) { o.device = "cpu"; o.method = "pdhg"; }, "pdhg", "cpu",
       "Explicit backend request"},
      {"explicit hip", compact, [](Options& o) { o.device = "hip"; }, "pdhg", "hip",
       std::string("Explicit backend request") + kFirstOrder},
      {"kept method", compact, [](Options& o) { o.method = "barrier"; }, "barrier", "cpu", kNoGpu},
      {"compact LP", compact, none, "simplex", "cpu", std::string(kNoGpu) + kCompact},
      {"warm basis", compact, [](Options& o) { o.warm_start_basis = {0, 1}; }, "dual-simplex",
       "cpu", std::string(kNoGpu) + kWarm},
      {"checkpoint", compact, [](Options& o) { o.checkpoint_out = "c.json"; }, "pdhg", "cpu",
       std::string(kNoGpu) + kControls},
      {"resume", compact, [](Options& o) { o.resume = "c.json"; }, "pdhg", "cpu",
       std::string(kNoGpu) + kControls},
      {"power", compact, [](Options& o) { o.power_iterations = 1; }, "pdhg", "cpu",
       std::string(kNoGpu) + kControls},
      {"polishing", compact, [](Options& o) { o.polishing = true; }, "pdhg", "cpu",
       std::string(kNoGpu) + kControls},
      {"pid", compact, [](Options& o) { o.primal_weight = "pid"; }, "pdhg", "cpu",
       std::string(kNoGpu) + kControls},
      {"fixed steps", compact, [](Options& o) { o.adaptive = false; }, "pdhg", "cpu",
       std::string(kNoGpu) + kControls},
      // 4096 transformed rows: 4096 rows with one finite bound, free columns.
      {"row limit", [] { Model m = lp(4096, 10, 1);
                         // Free columns add no transformed rows and each upper-only row adds one,
                         // so this sits exactly at the 4096 limit and stays on simplex.
                         m.col_lower.assign(10, -kInf); return m; },
       none, "simplex", "cpu", std::string(kNoGpu) + kCompact},
      {"past row limit", [] { Model m = lp(4097, 10, 1);
                              // One row past the limit moves the same LP to PDHG.
                              m.col_lower.assign(10, -kInf); return m; },
       none, "pdhg", "cpu", std::string(kNoGpu) + kFirstOrder},
      {"many columns", [] { Model m = lp(1, 50001, 1);
                            // A single transformed row with 50001 columns still gives PDHG.
                            m.col_lower.assign(50001, -kInf); return m; },
       none, "pdhg", "cpu", std::string(kNoGpu) + kFirstOrder},
      {"many entries", [] { Model m = lp(43, 7001, 7001);
                            // Since (i*7001+k) mod 7001 is k, each of the 43 rows covers all 7001
                            // columns: 301043 entries over only 43 transformed rows.
                            m.col_lower.assign(7001, -kInf); return m; },
       none, "pdhg", "cpu", std::string(kNoGpu) + kFirstOrder},
      {"small QP", [] { return qp(512, 512, 2); }, [](Options& o) { o.tol = 1e-7; }, "barrier",
       "cpu", std::string(kNoGpu) + kBarrier},
      {"QP loose tol", [] { return qp(512, 512, 2); }, none, "pdhg", "cpu",
       std::string(kNoGpu) + kFirstOrder},
      {"QP too wide", [] { return qp(10, 513, 2); }, [](Options& o) { o.tol = 1e-7; }, "pdhg",
       "cpu", std::string(kNoGpu) + kFirstOrder},
      {"QP too tall", [] { return qp(513, 10, 2); }, [](Options& o) { o.tol = 1e-7; }, "pdhg",
       "cpu", std::string(kNoGpu) + kFirstOrder},
      // 512 rows of 45 entries: fill 512 * 45^2 > 1e6.
      {"QP fill", [] { return qp(512, 512, 45); }, [](Options& o) { o.tol = 1e-7; }, "pdhg", "cpu",
       std::string(kNoGpu) + kFirstOrder},
      {"diagonal QP", [] { Model m = lp(10, 10, 2); m.d.assign(10, 1.0); return m; },
       [](Options& o) { o.tol = 1e-7; }, "pdhg", "cpu", std::string(kNoGpu) + kFirstOrder},
  };
  // hardware_info reports no GPU here, so every reason that is not an explicit request starts with
  // kNoGpu.
  for (const Case& c : cases) {
    Options options = auto_options();
    c.change(options);
    const Advice advice = advise_model(c.model(), options, hardware_info());
    EXPECT_EQ(advice.method, c.method) << c.label;
    EXPECT_EQ(advice.device, c.device) << c.label;
    EXPECT_EQ(advice.reason, c.reason) << c.label;
  }
}

// Small sparse models stay on the CPU unless cuda_graphs, mixed precision, gpu_presolve or
// batch_strong_branching is set; each of these gives cuda with the large-workload reason.
TEST(Advisor, DeviceTableWithAGpu) {
  const Hardware gpu{true, 16e9, 16e9};
  const Model small = lp(100, 100, 10);
  // At 48 bytes per entry and at least 240 per row or column, as Measures shows, this needs at
  // least 100000*48 + 20000*240 = 9.6e6 bytes, more than the 1e6 free below.
  const Model large = lp(10000, 10000, 10);  // 100000 stored entries
  struct DeviceCase {
    const char* label;
    const Model* model;
    Hardware hardware;
    std::function<void(Options&)> change;
    const char* device;
    const char* reason;
  };
  const DeviceCase cases[] = {
      {"large", &large, gpu, [](Options&) {}, "cuda",
       "GPU: large sparse workload fits the available-memory guard"},
      {"small", &small, gpu, [](Options&) {}, "cpu",
       "CPU: small sparse workload; transfer/launch costs dominate"},
      {"small graphs", &small, gpu, [](Options& o) { o.cuda_graphs = true; }, "cuda",
       "GPU: large sparse workload fits the available-memory guard"},
      {"small mixed", &small, gpu, [](Options& o) { o.matrix_precision = "mixed"; }, "cuda",
       "GPU: large sparse workload fits the available-memory guard"},
      {"small gpu presolve", &small, gpu, [](Options& o) { o.gpu_presolve = true; }, "cuda",
       "GPU: large sparse workload fits the available-memory guard"},
      {"small batched", &small, gpu, [](Options& o) { o.batch_strong_branching = true; }, "cuda",
       "GPU: large sparse workload fits the available-memory guard"},
      {"no memory", &large, Hardware{true, 0.0, 16e9}, [](Options&) {}, "cpu",
       "CPU: estimated device storage exceeds the available-memory guard"},
      {"too little memory", &large, Hardware{true, 1e6, 16e9}, [](Options&) {}, "cpu",
       "CPU: estimated device storage exceeds the available-memory guard"},
  };
  for (const DeviceCase& c : cases) {
    Options options;  // method "pdhg": no method reason
    c.change(options);
    const Advice advice = advise_model(*c.model, options, c.hardware);
    EXPECT_EQ(advice.device, c.device) << c.label;
    EXPECT_EQ(advice.reason, c.reason) << c.label;
    EXPECT_EQ(advice.method, "pdhg") << c.label;
  }
  // The GPU road of "auto" always uses PDHG.
  const Advice on_gpu = advise_model(large, auto_options(), gpu);
  EXPECT_EQ(on_gpu.method, "pdhg");
  EXPECT_EQ(on_gpu.reason,
            std::string("GPU: large sparse workload fits the available-memory guard") + kFirstOrder);
}

// The model is small enough that every measure can be worked out by hand.
TEST(Advisor, Measures) {
  // Column 0 free, column 1 fixed, column 2 in [0, 5], column 3 integer in [0, inf);
  // row 0 equality, row 1 range, row 2 upper only.
  Model model = testing::tiny_model(
      3, 4, {{0, 0, 2.0}, {0, 1, -0.5}, {1, 2, 1.0}, {2, 0, 4.0}, {2, 2, 1.0}, {2, 3, 1.0}},
      {1, 1, 1, 1}, {-kInf, 2.0, 0.0, 0.0}, {kInf, 2.0, 5.0, kInf}, {1.0, -1.0, -kInf},
      {1.0, 3.0, 7.0});
  model.var_types[3] = VarType::integer;
  model.Q = Sparse::build(4, 4, {{0, 0, 1.0}});
  const Advice advice = advise_model(model, Options{}, hardware_info());
  // Six constraint entries plus the one Q entry.
  EXPECT_EQ(advice.sparse_nonzeros, 7);
  // A column counts 0 when free or fixed, 2 with both bounds finite and 1 with one; a row counts 1
  // when it is an equality or one-sided and 2 when it is a range.
  EXPECT_EQ(advice.transformed_rows, (0 + 0 + 2 + 1) + (1 + 2 + 1));
  EXPECT_EQ(advice.integer_variables, 1);
  // Seven stored nonzeros at 48 bytes each, plus nine size units at 240 bytes each: 3 rows, 4
  // columns and 2 more.
  EXPECT_EQ(advice.estimated_gpu_bytes, 7 * 48.0 + (3 + 4 + 2) * 240.0);
  // The largest absolute entry over the smallest, 4.0 / 0.5.
  EXPECT_EQ(advice.coefficient_range, 8.0);
  // Rows of A with 2, 1 and 3 entries square to 4 + 1 + 9; the Q entry adds nothing.
  EXPECT_EQ(advice.newton_fill_estimate, 4.0 + 1.0 + 9.0);

  const Model empty = testing::tiny_model(2, 2, {}, {0, 0}, {0, 0}, {1, 1}, {0, 0}, {1, 1});
  // With no entries, the range is reported as 1.
  EXPECT_EQ(advise_model(empty, Options{}, hardware_info()).coefficient_range, 1.0);
}

// The no-GPU reasons in the first test depend on this report.
TEST(Advisor, HardwareReportAndRowLimit) {
  const Hardware hardware = hardware_info();
  EXPECT_FALSE(hardware.cuda_available);
  EXPECT_EQ(hardware.free_gpu_bytes, 0.0);
  EXPECT_EQ(hardware.total_gpu_bytes, 0.0);
  EXPECT_EQ(simplex_row_limit(), 4096);
}

}  // namespace
}  // namespace movarek
