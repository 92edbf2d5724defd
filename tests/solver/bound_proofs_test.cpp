#include <cmath>
#include <memory>
#include <vector>

#include "movarek/bound_proofs.hpp"
#include "movarek/stop.hpp"
#include "solver/tiny_models.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::kInf;

// x0 + x1 <= 4, x0 in [0, 10], x1 in [1, 10].
Model one_row() {
  return testing::tiny_model(1, 2, {{0, 0, 1.0}, {0, 1, 1.0}}, {0.0, 0.0}, {0.0, 1.0},
                             {10.0, 10.0}, {-kInf}, {4.0});
}

void expect_untouched(const BoundPostsolve& out, const Model& model) {
  EXPECT_EQ(out.col_lower, model.col_lower);
  EXPECT_EQ(out.col_upper, model.col_upper);
  for (std::size_t j = 0; j < model.c.size(); ++j) {
    EXPECT_EQ(out.lower_proof[j], static_cast<std::int64_t>(2 * j));
    EXPECT_EQ(out.upper_proof[j], static_cast<std::int64_t>(2 * j + 1));
  }
  EXPECT_TRUE(out.proofs.empty());
  EXPECT_TRUE(out.At.row_ptr.empty());
}

TEST(BoundProofs, WrongProposalLengthsTightenNothing) {
  const Model model = one_row();
  expect_untouched(prove_gpu_bounds(model, {0.0}, {3.0, 10.0}, Options{}), model);
  expect_untouched(prove_gpu_bounds(model, {0.0, 1.0}, {}, Options{}), model);
}

TEST(BoundProofs, OneRowExample) {
  const Model model = one_row();
  // 4 - 1 with outward rounding lands one double above 3; a proposal of 2 is
  // tightened only as far as the row allows.
  for (double proposal : {3.0, 2.0}) {
    const BoundPostsolve out = prove_gpu_bounds(model, {0.0, 1.0}, {proposal, 10.0}, Options{});
    ASSERT_EQ(out.proofs.size(), 1u) << proposal;  // the second pass adds nothing
    EXPECT_EQ(out.col_upper[0], std::nextafter(3.0, kInf));
    EXPECT_EQ(out.col_upper[1], 10.0);
    EXPECT_EQ(out.col_lower, model.col_lower);
    EXPECT_EQ(out.upper_proof[0], 4);
    EXPECT_EQ(out.lower_proof[0], 0);
    const BoundProof& record = out.proofs[0];
    EXPECT_EQ(record.column, 0);
    EXPECT_EQ(record.row, 0);
    EXPECT_FALSE(record.lower);
    EXPECT_EQ(record.multiplier, 1.0);
    ASSERT_EQ(record.terms.size(), 1u);
    EXPECT_EQ(record.terms[0].proof, 2);  // the model's lower bound of x1
    EXPECT_EQ(record.terms[0].coefficient, 1.0);
    EXPECT_EQ(out.At.rows, 2);
    EXPECT_EQ(out.At.cols, 1);
  }
}

TEST(BoundProofs, LongRowsAreNeverUsed) {
  for (std::int64_t cols : {4096, 4097}) {
    std::vector<Entry> entries;
    for (std::int64_t j = 0; j < cols; ++j) entries.push_back({0, j, 1.0});
    const auto n = static_cast<std::size_t>(cols);
    const Model model = testing::tiny_model(1, cols, entries, std::vector<double>(n, 0.0),
                                            std::vector<double>(n, 0.0),
                                            std::vector<double>(n, 10.0), {-kInf}, {1.0});
    std::vector<double> upper(n, 10.0);
    upper[0] = 0.5;
    const BoundPostsolve out = prove_gpu_bounds(model, model.col_lower, upper, Options{});
    EXPECT_EQ(out.proofs.size(), cols == 4096 ? 1u : 0u) << cols;
  }
}

TEST(BoundProofs, StopsKeepWhatWasAccepted) {
  const Model model = one_row();
  Options zero_time;
  zero_time.time_limit = 0.0;
  expect_untouched(prove_gpu_bounds(model, {0.0, 1.0}, {3.0, 10.0}, zero_time), model);

  Options cancelled;
  cancelled.cancel_token = std::make_shared<std::atomic<bool>>(true);
  expect_untouched(prove_gpu_bounds(model, {0.0, 1.0}, {3.0, 10.0}, cancelled), model);

  interrupted.store(1);
  const BoundPostsolve out = prove_gpu_bounds(model, {0.0, 1.0}, {3.0, 10.0}, Options{});
  interrupted.store(0);
  expect_untouched(out, model);
}

// x1 - x2 >= 0 proves x1 >= 1 from x2 >= 1; then x0 + x1 <= 4 proves x0 <= 3
// from that derived bound, so the second proof rests on the first.
Model chain() {
  return testing::tiny_model(2, 3, {{0, 1, 1.0}, {0, 2, -1.0}, {1, 0, 1.0}, {1, 1, 1.0}},
                             {-2.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, {10.0, 10.0, 10.0}, {0.0, -kInf},
                             {kInf, 4.0});
}

TEST(BoundProofs, LiftDualOntoProvingRows) {
  const Model model = chain();
  const BoundPostsolve out = prove_gpu_bounds(model, {0.0, 1.0, 1.0}, {3.0, 10.0, 10.0}, Options{});
  ASSERT_FALSE(out.proofs.empty());
  EXPECT_LT(out.col_upper[0], 3.0 + 1e-12);
  EXPECT_GT(out.col_lower[1], 1.0 - 1e-12);
  const BoundProof& last = out.proofs[static_cast<std::size_t>(out.upper_proof[0] - 6)];
  ASSERT_EQ(last.terms.size(), 1u);
  EXPECT_EQ(last.terms[0].proof, out.lower_proof[1]);  // rests on the derived bound of x1

  // Reduced cost -2 of x0 rests on its derived upper bound: 2 moves to row 1,
  // and through x1's derived lower bound -2 to row 0. The lifted dual leaves
  // x0 and x1 with reduced cost 0 and x2 with +2 at its own lower bound.
  const std::vector<double> x{3.0, 1.0, 1.0};
  EXPECT_EQ(out.lift_dual(model, x, {0.0, 0.0}, true), (std::vector<double>{-2.0, 2.0}));
  // A ray ignores the objective: nothing rests on the derived bounds here.
  EXPECT_EQ(out.lift_dual(model, x, {0.0, 0.0}, false), (std::vector<double>{0.0, 0.0}));
}

TEST(BoundProofs, LiftDualExampleAndRefusals) {
  Model model = one_row();
  model.c = {-2.0, 0.0};
  const BoundPostsolve out = prove_gpu_bounds(model, {0.0, 1.0}, {3.0, 10.0}, Options{});
  EXPECT_EQ(out.lift_dual(model, {3.0, 1.0}, {0.0}, true), std::vector<double>{2.0});
  testing::expect_error([&] { out.lift_dual(model, {3.0}, {0.0}, true); },
                        "Bound postsolve dimensions");
  testing::expect_error([&] { out.lift_dual(model, {3.0, 1.0}, {0.0, 0.0}, true); },
                        "Bound postsolve dimensions");
  const Model other = chain();
  testing::expect_error([&] { out.lift_dual(other, {0.0, 0.0, 0.0}, {0.0, 0.0}, true); },
                        "Bound postsolve dimensions");

  const BoundPostsolve empty = prove_gpu_bounds(model, {}, {}, Options{});
  EXPECT_EQ(empty.lift_dual(model, {}, {7.0, 8.0, 9.0}, true), (std::vector<double>{7.0, 8.0, 9.0}));
}

}  // namespace
}  // namespace movarek
