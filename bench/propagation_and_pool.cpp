// Speed of the per-node work of the integer search on the largest public
// MIPLIB models: row-bound propagation (against visiting every row in every
// pass, and against one product A x as the reference) and the cut pool's
// separation (against running the node cut families on a copy of the
// relaxation, as the plain road does). Rows per second count model rows per
// call; nodes fix or halve 8 random integer columns, separation points are
// random within the bounds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "best_time.hpp"
#include "mip/pool_separation.hpp"
#include "mip/propagation.hpp"
#include "movarek/formats.hpp"

namespace {

using movarek::Model;

using bench::best_seconds;

struct Node {
  std::vector<double> lb, ub;
};

// Root bounds (integer columns rounded inward) with a few integer columns
// fixed or halved at random, as nodes deep in a search look.
std::vector<Node> sample_nodes(const Model& model, int count, std::mt19937_64& rng) {
  std::vector<double> lb = model.col_lower, ub = model.col_upper;
  std::vector<std::size_t> integers;
  for (std::size_t j = 0; j < lb.size(); ++j) {
    if (model.var_types[j] == movarek::VarType::continuous) continue;
    lb[j] = std::ceil(lb[j]);
    ub[j] = std::floor(ub[j]);
    integers.push_back(j);
  }
  std::vector<Node> nodes;
  for (int k = 0; k < count; ++k) {
    Node node{lb, ub};
    for (int f = 0; f < 8 && !integers.empty(); ++f) {
      const std::size_t j = integers[rng() % integers.size()];
      const double hi = std::min(node.ub[j], node.lb[j] + 20.0);
      const double v = node.lb[j] + static_cast<double>(rng() % static_cast<unsigned>(hi - node.lb[j] + 1));
      if (rng() % 2) node.lb[j] = node.ub[j] = v;
      else (rng() % 2 ? node.lb[j] : node.ub[j]) = v;
    }
    nodes.push_back(node);
  }
  return nodes;
}

std::vector<std::vector<double>> sample_points(const Model& model, int count,
                                               std::mt19937_64& rng) {
  std::vector<std::vector<double>> points;
  for (int k = 0; k < count; ++k) {
    std::vector<double> x(model.c.size());
    for (std::size_t j = 0; j < x.size(); ++j) {
      const double lo = std::max(model.col_lower[j], -10.0);
      const double hi = std::min(model.col_upper[j], lo + 10.0);
      x[j] = lo + (hi - lo) * std::uniform_real_distribution<double>(0, 1)(rng);
    }
    points.push_back(x);
  }
  return points;
}

void measure(const std::string& path) {
  const Model model = movarek::read_model(path);
  const double rows = static_cast<double>(model.row_lower.size());
  std::mt19937_64 rng(7);
  const std::vector<Node> nodes = sample_nodes(model, 200, rng);
  const std::vector<std::vector<double>> points = sample_points(model, 50, rng);

  std::int64_t tightened = 0, plain_tightened = 0;
  int infeasible = 0;
  const double skipping = best_seconds(5, [&] {
    tightened = 0;
    infeasible = 0;
    for (Node node : nodes)
      if (!movarek::propagate_row_bounds(model, node.lb, node.ub, tightened)) ++infeasible;
  });
  const double every_row = best_seconds(5, [&] {
    plain_tightened = 0;
    for (Node node : nodes)
      movarek::propagate_row_bounds_every_row(model, node.lb, node.ub, plain_tightened);
  });
  double sink = 0;
  const double product = best_seconds(5, [&] {
    for (const Node& node : nodes) sink += model.A.multiply(node.lb)[0];
  });
  const double calls = static_cast<double>(nodes.size());

  std::vector<movarek::VarType> types = model.var_types;
  Model relaxation = model;
  relaxation.var_types.assign(model.c.size(), movarek::VarType::continuous);
  std::size_t cuts = 0;
  const double build = best_seconds(3, [&] { movarek::PoolSeparator s(relaxation, types); });
  const movarek::PoolSeparator separator(relaxation, types);
  const double precomputed = best_seconds(5, [&] {
    cuts = 0;
    for (const auto& x : points) cuts += separator.separate(x).size();
  });
  const double plain = best_seconds(5, [&] {
    for (const auto& x : points) sink += movarek::separate_on_copy(relaxation, types, x).size();
  });
  const double separations = static_cast<double>(points.size());

  std::printf("%s: %zu rows, %zu columns, %zu coefficients\n",
              std::filesystem::path(path).filename().c_str(), model.row_lower.size(),
              model.c.size(), model.A.values.size());
  std::printf("  propagation  %10.0f rows/s (every row each pass %10.0f rows/s, %.2fx), "
              "%.1f A x products per call, %lld tightenings, %d of %zu nodes infeasible%s\n",
              rows * calls / skipping, rows * calls / every_row, every_row / skipping,
              skipping / product, static_cast<long long>(tightened), infeasible, nodes.size(),
              tightened == plain_tightened ? "" : "  TIGHTENINGS DIFFER");
  std::printf("  separation   %10.0f rows/s (copy and families %10.0f rows/s, %.1fx), "
              "%.1f cuts per point, separator built once in %.1f us (%.2f plain separations)\n",
              rows * separations / precomputed, rows * separations / plain, plain / precomputed,
              static_cast<double>(cuts) / separations, build * 1e6,
              build / (plain / separations));
  if (sink == 0.12345) std::printf(" ");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> paths;
  for (int k = 1; k < argc; ++k) paths.push_back(argv[k]);
  if (paths.empty())
    // The five largest, then the small ones whose rows do yield lattice or
    // MIR cuts (the large ones' rows yield none, so their separation is
    // only the look-up).
    for (const char* name :
         {"fixnet6", "misc03", "p0201", "p0548", "blend2", "flugpl", "lseu", "p0033"})
      paths.push_back(std::string(PELMORIX_DATA_DIR) + "/miplib/" + name + ".mps");
  for (const std::string& path : paths) {
    if (!std::filesystem::exists(path)) {
      std::printf("%s not found; nothing measured\n", path.c_str());
      continue;
    }
    measure(path);
  }
  return 0;
}
