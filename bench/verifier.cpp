// Cost of Verifier::evaluate on the public large LPs (or the models named on
// the command line), against one product with A and one with A transposed
// measured in the same round. Each model is measured in five rounds; the
// round with the smallest fast-mode ratio is printed.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "movarek/formats.hpp"
#include "movarek/verify.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds per call of body: the fastest of batches of about 10 ms, taken
// over 0.2 s. A batch that another process interrupted is slower and drops
// out, so the figure drifts less with the machine's load than a mean does.
template <typename Body>
double per_call(Body&& body) {
  const auto seconds_since = [](Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  int batch = 1;
  for (;;) {
    const auto start = Clock::now();
    for (int k = 0; k < batch; ++k) body();
    if (seconds_since(start) >= 0.01 || batch >= (1 << 20)) break;
    batch *= 2;
  }
  double fastest = std::numeric_limits<double>::infinity();
  const auto begin = Clock::now();
  do {
    const auto start = Clock::now();
    for (int k = 0; k < batch; ++k) body();
    fastest = std::min(fastest, seconds_since(start) / batch);
  } while (seconds_since(begin) < 0.2);
  return fastest;
}

struct Round {
  double ax = 0.0, aty = 0.0, fast = 0.0, full = 0.0;
  // Time as a number of products, where A x + A'y counts as two.
  double products(double t) const { return 2.0 * t / (ax + aty); }
};

// Measures one model; returns false when it cannot be read.
bool measure(const std::filesystem::path& path, double& keep) {
  movarek::Model model;
  try {
    model = movarek::read_model(path.string());
  } catch (const std::exception& refused) {
    std::printf("%-10s not read: %s\n", path.stem().c_str(), refused.what());
    return false;
  }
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
  movarek::Verifier verifier(model);
  Round best;
  for (int round = 0; round < 5; ++round) {
    Round r;
    r.ax = per_call([&] { sink = model.A.multiply(x); });
    r.aty = per_call([&] { sink = At.multiply(y); });
    r.fast = per_call([&] { keep += verifier.evaluate(x, y, false).kkt_error; });
    r.full = per_call([&] { keep += verifier.evaluate(x, y, true).kkt_error; });
    if (round == 0 || r.products(r.fast) < best.products(best.fast)) best = r;
  }
  std::printf("%-10s %8zu %8zu %9zu %8.3f %8.3f %8.3f %8.2f %8.3f %8.2f\n", path.stem().c_str(), m,
              n, model.A.values.size(), best.ax * 1e3, best.aty * 1e3, best.fast * 1e3,
              best.products(best.fast), best.full * 1e3, best.products(best.full));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> paths(argv + 1, argv + argc);
  if (paths.empty()) {
    const std::filesystem::path large = std::filesystem::path(PELMORIX_DATA_DIR) / "large";
    if (std::filesystem::is_directory(large))
      for (const auto& entry : std::filesystem::directory_iterator(large))
        if (entry.path().extension() == ".mps") paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
  }
  if (paths.empty()) {
    std::printf("no models found (expected %s/large)\n", PELMORIX_DATA_DIR);
    return 0;
  }
  std::printf(
      "Verifier::evaluate against one product (A x + A'y = 2 products), fastest 10 ms batches, "
      "best of 5 rounds\n");
  std::printf("%-10s %8s %8s %9s %8s %8s %8s %8s %8s %8s\n", "model", "rows", "columns",
              "nonzeros", "A x ms", "A'y ms", "fast ms", "products", "full ms", "products");
  double keep = 0.0;
  for (const auto& path : paths) measure(path, keep);
  return keep == 12345.0 ? 1 : 0;  // keeps the evaluations from being optimised away
}
