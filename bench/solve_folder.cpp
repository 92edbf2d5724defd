// Solves every model file of a folder and prints one row per model against
// the reference objectives of references.csv, then totals.
//
//   bench_solve_folder [folder] [--method M] [--tol T] [--time-limit S]
//                      [--iteration-limit N] [--no-presolve]
//
// The folder defaults to the public netlib set; references.csv is looked up
// in the folder's parent (the layout of ../shared/data).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "movarek/formats.hpp"
#include "movarek/solver.hpp"

namespace fs = std::filesystem;

namespace {

// The objective stays NaN when the csv gives none, which makes rel.diff NaN and keeps the model
// out of the off-reference count.
struct Reference {
  double objective = std::nan("");
};

std::map<std::string, Reference> read_references(const fs::path& csv) {
  std::map<std::string, Reference> out;
  std::ifstream in(csv);
  std::string line;
  std::getline(in, line);  // header
  // Rows are split on every comma. Rows with fewer than 10 cells are skipped, cell 9 is the
  // objective, and a later row with the same key replaces an earlier one.
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream row(line);
    std::string cell;
    while (std::getline(row, cell, ',')) cells.push_back(cell);
    if (cells.size() < 10) continue;
    Reference r;
    if (!cells[9].empty()) r.objective = std::stod(cells[9]);
    out[cells[0]] = r;
  }
  return out;
}

bool is_model_file(const fs::path& p) {
  const std::string ext = p.extension().string();
  // The comparison is case-sensitive, so a file ending in ".MPS" is not picked up.
  return ext == ".mps" || ext == ".qps" || ext == ".lp" || ext == ".qplib" || ext == ".json";
}

}  // namespace

int main(int argc, char** argv) {
  fs::path folder = fs::path(PELMORIX_DATA_DIR) / "netlib";
  movarek::Options options;
  options.method = "pdhg";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as this flag's value and advances i past it. A flag in last position
    // exits with status 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "missing value for " << arg << "\n";
        std::exit(2);
      }
      return argv[++i];
    };
    // Any argument that is not a known flag becomes the folder, and the last such argument wins.
    if (arg == "--method") options.method = value();
    else if (arg == "--tol") options.tol = std::stod(value());
    else if (arg == "--time-limit") options.time_limit = std::stod(value());
    else if (arg == "--iteration-limit") options.iteration_limit = std::stoll(value());
    else if (arg == "--no-presolve") options.presolve = false;
    else folder = arg;
  }
  const fs::path data = folder.parent_path();
  const auto references = read_references(data / "references.csv");

  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file() && is_model_file(e.path())) files.push_back(e.path());
  std::sort(files.begin(), files.end());

  std::printf("%-22s %7s %7s %8s %-16s %16s %16s %9s %9s %8s %8s\n", "model", "rows", "cols",
              "nnz", "status", "objective", "reference", "rel.diff", "kkt", "iters", "seconds");
  int optimal = 0, off_reference = 0, failed = 0;
  double total_seconds = 0.0;
  std::map<std::string, int> statuses;
  for (const auto& file : files) {
    // The key has the form "folder name/file name", for example "netlib/x.mps", and must match
    // cell 0 of references.csv.
    const std::string key = folder.filename().string() + "/" + file.filename().string();
    movarek::Model model;
    try {
      model = movarek::read_model(file.string());
    } catch (const std::exception& error) {
      std::printf("%-22s read error: %s\n", file.filename().string().c_str(), error.what());
      // Models that fail to read or solve are counted only here; they add nothing to statuses or
      // total_seconds.
      ++failed;
      continue;
    }
    movarek::Result r;
    try {
      r = movarek::solve(model, options);
    } catch (const std::exception& error) {
      std::printf("%-22s solve error: %s\n", file.filename().string().c_str(), error.what());
      ++failed;
      continue;
    }
    const double objective = r.accuracy.objective * model.sense;
    const auto ref = references.find(key);
    const double reference = ref == references.end() ? std::nan("") : ref->second.objective;
    // The denominator is at least 1, so small references give an absolute difference. For example,
    // objective 0.5 against reference 0.4 gives 0.1, and 1001 against 1000 gives 0.001.
    const double diff = std::fabs(objective - reference) / std::max(1.0, std::fabs(reference));
    ++statuses[r.status];
    if (r.status == "OPTIMAL") {
      ++optimal;
      // Only OPTIMAL results with a finite reference can count as off the reference.
      if (std::isfinite(reference) && diff > 1e-5) ++off_reference;
    }
    total_seconds += r.total_seconds;
    std::printf("%-22s %7zu %7zu %8zu %-16s %16.9g %16.9g %9.2e %9.2e %8lld %8.2f\n",
                file.filename().string().c_str(), model.row_lower.size(), model.c.size(),
                model.A.values.size(), r.status.c_str(), objective, reference, diff,
                r.accuracy.kkt_error, static_cast<long long>(r.iterations), r.total_seconds);
    std::fflush(stdout);
  }
  std::printf("\ntotal: %zu models, %d OPTIMAL (%d off the reference by more than 1e-5 relative), "
              "%d errors, %.1f seconds\n",
              files.size(), optimal, off_reference, failed, total_seconds);
  // std::map keeps the statuses in alphabetical order.
  for (const auto& [status, count] : statuses) std::printf("  %-16s %d\n", status.c_str(), count);
  return 0;
}
