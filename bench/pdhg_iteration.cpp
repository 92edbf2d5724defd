// Time of one PDHG iteration of the CPU engine against one product with A
// plus one with A transposed on the same matrix, measured in the same run.
// Runs on the largest public LPs (raw matrices as read, before presolve and
// scaling) and on a synthetic sparse LP built in code; model paths given as
// arguments replace the public ones. Target: iteration / products <= 1.5.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "movarek/formats.hpp"
#include "movarek/pdhg.hpp"
#include "solver/csr_kernels.hpp"
#include "solver/norm_bounds.hpp"

namespace {

using movarek::Entry;
using movarek::Model;
using movarek::Sparse;
using Clock = std::chrono::steady_clock;

constexpr double kInf = std::numeric_limits<double>::infinity();

Model synthetic_lp(std::int64_t rows, std::int64_t cols, int per_column) {
  std::mt19937_64 random(20240611);
  std::uniform_int_distribution<std::int64_t> pick_row(0, rows - 1);
  std::uniform_real_distribution<double> coefficient(0.5, 2.0);
  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(cols) * per_column);
  for (std::int64_t j = 0; j < cols; ++j)
    for (int k = 0; k < per_column; ++k)
      entries.push_back({pick_row(random), j, (k % 2 ? -1.0 : 1.0) * coefficient(random)});
  Model model;
  model.A = Sparse::build(rows, cols, std::move(entries));
  model.c.resize(cols);
  model.d.assign(cols, 0.0);
  model.col_lower.assign(cols, 0.0);
  model.col_upper.resize(cols);
  for (std::int64_t j = 0; j < cols; ++j) {
    model.c[j] = coefficient(random) - 1.0;
    model.col_upper[j] = j % 3 == 0 ? kInf : 10.0;
  }
  model.row_lower.resize(rows);
  model.row_upper.resize(rows);
  for (std::int64_t i = 0; i < rows; ++i) {
    const double b = coefficient(random);
    switch (i % 3) {
      case 0: model.row_lower[i] = b; model.row_upper[i] = b; break;
      case 1: model.row_lower[i] = -kInf; model.row_upper[i] = b; break;
      default: model.row_lower[i] = -b; model.row_upper[i] = 2.0 * b; break;
    }
  }
  return model;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void measure(const std::string& name, const Model& model, int repeats) {
  const std::int64_t n = model.A.cols;
  const std::int64_t m = model.A.rows;
  const Sparse at = model.A.transpose();
  const std::vector<double> x(n, 1.0), y(m, 0.5);
  std::vector<double> ax(m), aty(n);
  // The engine's own kind of copy: 32-bit offsets and columns, no allocation.
  const bool narrow = movarek::narrow_fits(model.A);
  const movarek::GatherMatrix ga = movarek::gather_matrix(model.A, narrow);
  const movarek::GatherMatrix gat = movarek::gather_matrix(at, narrow);

  // The driver's default step: 0.9 over the row/column bound of the norm.
  const double step = 0.9 / movarek::row_column_norm_bound(model.A);
  std::unique_ptr<movarek::IterationBackend> engines[2];
  for (int k = 0; k < 2; ++k) {
    engines[k] = movarek::cpu_backend(model, std::vector<double>(n, 0.0),
                                      std::vector<double>(m, 0.0), k == 0, false, 0.0, false);
    engines[k]->advance(5, step, step);
  }

  // Rounds interleave all measurements so that drift of a shared machine hits
  // them alike; each figure is the best round.
  const int block = 20;
  double sparse_pair = kInf, gather_pair = kInf, iteration[2] = {kInf, kInf};
  double sink = 0.0;
  for (int r = 0; r < repeats; ++r) {
    // Each product pair runs a few times in a row, like the steps of a block,
    // so that both are timed with the caches in the same steady state.
    for (int again = 0; again < 4; ++again) {
      auto start = Clock::now();
      const std::vector<double> p = model.A.multiply(x);
      const std::vector<double> q = at.multiply(y);
      sparse_pair = std::min(sparse_pair, seconds_since(start));
      sink += p.empty() ? 0.0 : p[0];
      sink += q.empty() ? 0.0 : q[0];
      start = Clock::now();
      movarek::gather_product(ga, x.data(), ax.data());
      movarek::gather_product(gat, y.data(), aty.data());
      gather_pair = std::min(gather_pair, seconds_since(start));
    }
    for (int k = 0; k < 2; ++k) {
      const auto before = engines[k]->rejected_steps();
      const auto start = Clock::now();
      engines[k]->advance(block, step, step);
      const double t = seconds_since(start);
      // Rejected trials are PDHG steps too: count them.
      const auto trials = block + engines[k]->rejected_steps() - before;
      iteration[k] = std::min(iteration[k], t / static_cast<double>(trials));
    }
  }
  std::printf("%s: rows %lld, cols %lld, nnz %zu (checksum %g)\n", name.c_str(),
              static_cast<long long>(m), static_cast<long long>(n), model.A.values.size(), sink);
  std::printf("  A x + A'y: %.3f ms with Sparse::multiply, %.3f ms with the engine's gathers\n",
              sparse_pair * 1e3, gather_pair * 1e3);
  for (int k = 0; k < 2; ++k)
    std::printf("  PDHG iteration (%s steps): %.3f ms  ratio %.2f (Sparse::multiply pair), %.2f "
                "(gather pair)\n",
                k == 0 ? "adaptive" : "fixed", iteration[k] * 1e3, iteration[k] / sparse_pair,
                iteration[k] / gather_pair);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> paths;
  for (int k = 1; k < argc; ++k) paths.push_back(argv[k]);
  if (paths.empty()) {
    const std::string large = std::string(PELMORIX_DATA_DIR) + "/large/";
    for (const char* name : {"ken-18", "osa-30", "pds-20", "cre-b", "ken-13"})
      paths.push_back(large + name + ".mps");
  }
  for (const std::string& path : paths) {
    try {
      const Model model = movarek::read_model(path);
      measure(path.substr(path.find_last_of('/') + 1), model, 40);
    } catch (const std::exception& error) {
      std::printf("%s: skipped (%s)\n", path.c_str(), error.what());
    }
  }
  measure("synthetic LP", synthetic_lp(200000, 400000, 6), 25);
  return 0;
}
