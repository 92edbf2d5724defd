/*
 * Pins the behaviour of a build without CUDA. cuda_available is false, cuda_description is a fixed
 * string, and each GPU entry point called here throws its own error message. The arguments are
 * small placeholders, because only the thrown text is checked.
 */
#include "movarek/gpu.hpp"

#include "movarek/pdhg.hpp"

#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::expect_error;

TEST(GpuEntryPoints, ThisBuildHasNoGpu) {
  EXPECT_FALSE(cuda_available());
  EXPECT_EQ(cuda_description(), "CUDA backend not compiled");
  EXPECT_EQ(cuda_description().size(), 25u);

  const Model model;
  const Sparse matrix = Sparse::build(1, 1, {{0, 0, 1}});
  const Options options;
  std::vector<double> lower{0}, upper{1};
  expect_error([&] { cuda_backend(model, {}, {}, true, false, 0.0, false, false, "auto", "fp64"); },
               "CUDA backend not compiled; rebuild with -DMOVAREK_CUDA=ON");
  expect_error([&] { cuda_compact_matrix(matrix, {0}, {0}, 1); },
               "GPU matrix compaction requires a CUDA build");
  expect_error([&] { cuda_propagate_integer_bounds(model, lower, upper, 5); },
               "GPU propagation requires a CUDA build");
  expect_error([&] { cuda_batch_relaxations(model, {lower}, {upper}, options); },
               "Batched relaxations require a CUDA build");
  expect_error([&] { cuda_linear_solve(matrix, {1}, options); }, "GPU Newton solve requires CUDA");
}

}  // namespace
}  // namespace movarek
