// Cost of Verifier::evaluate on the largest public LP, against one product
// with A and one with A transposed measured in the same run.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "movarek/formats.hpp"
#include "movarek/verify.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds per call of body, repeated until at least half a second has passed.
template <typename Body>
double per_call(Body&& body) {
  int calls = 0;
  const auto start = Clock::now();
  double elapsed = 0.0;
  do {
    body();
    ++calls;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < 0.5);
  return elapsed / calls;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path path =
      argc > 1 ? std::filesystem::path(argv[1])
               : std::filesystem::path(PELMORIX_DATA_DIR) / "large" / "ken-18.mps";
  if (!std::filesystem::exists(path)) {
    std::printf("model not found: %s\n", path.string().c_str());
    return 0;
  }
  const movarek::Model model = movarek::read_model(path.string());
  const std::size_t n = model.c.size();
  const std::size_t m = model.row_lower.size();
  // A point inside the column box and a dual of mixed signs, so that every
  // branch of the passes is taken.
  std::vector<double> x(n), y(m);
  for (std::size_t j = 0; j < n; ++j) {
    const double lo = model.col_lower[j], hi = model.col_upper[j];
    x[j] = std::isfinite(lo) ? (std::isfinite(hi) ? 0.5 * (lo + hi) : lo + 1.0)
                             : (std::isfinite(hi) ? hi - 1.0 : 0.0);
  }
  for (std::size_t i = 0; i < m; ++i) y[i] = (i % 3 == 0) ? 0.0 : (i % 3 == 1 ? 1.0 : -1.0);

  const movarek::Sparse At = model.A.transpose();
  std::vector<double> sink;
  const double ax = per_call([&] { sink = model.A.multiply(x); });
  const double aty = per_call([&] { sink = At.multiply(y); });
  movarek::Verifier verifier(model);
  double keep = 0.0;
  const double fast = per_call([&] { keep += verifier.evaluate(x, y, false).kkt_error; });
  const double full = per_call([&] { keep += verifier.evaluate(x, y, true).kkt_error; });

  std::printf("model %s: %zu rows, %zu columns, %zu nonzeros\n", path.filename().c_str(), m, n,
              model.A.values.size());
  std::printf("A x          %10.3f ms\n", ax * 1e3);
  std::printf("A'y          %10.3f ms\n", aty * 1e3);
  std::printf("evaluate fast %9.3f ms  = %.2f products (A x + A'y = 2)\n", fast * 1e3,
              2.0 * fast / (ax + aty));
  std::printf("evaluate full %9.3f ms  = %.2f products\n", full * 1e3, 2.0 * full / (ax + aty));
  return keep == 12345.0 ? 1 : 0;  // keeps the evaluations from being optimised away
}
