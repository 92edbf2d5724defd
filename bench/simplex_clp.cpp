// The revised simplex engine on a folder of LPs (default: the public netlib
// set) against Clp's primal simplex run as an outside program on the same
// files in the same run: status, objective against references.csv,
// iterations, time, and time per iteration as a ratio to Clp's, with the
// geometric mean of the ratios over all models and over the medium ones
// (1000 to 4000 rows).
//
//   bench_simplex_clp [folder] [--clp PATH] [--time-limit S] [--repeat N]
//
// Each side runs N times (default 3) and its shortest time counts, since the
// machines these run on are shared.
//
// bench/simplex_vs_clp.sh installs Debian's coinor-clp when it is missing and
// runs this program; without a clp on the PATH only our own figures print.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engines/simplex_form.hpp"
#include "movarek/engines.hpp"
#include "movarek/formats.hpp"
#include "movarek/presolve.hpp"

namespace fs = std::filesystem;

namespace {

std::map<std::string, double> read_references(const fs::path& csv) {
  std::map<std::string, double> out;
  std::ifstream in(csv);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream row(line);
    std::string cell;
    while (std::getline(row, cell, ',')) cells.push_back(cell);
    if (cells.size() >= 10 && !cells[9].empty()) out[cells[0]] = std::stod(cells[9]);
  }
  return out;
}

struct ClpRun {
  bool ran = false;
  std::string status = "-";
  long long iterations = 0;
  double seconds = NAN;
};

// Runs `clp file -primalsimplex` and reads its closing line, e.g.
// "Optimal objective 5501.845888 - 1828 iterations time 0.192, Presolve 0.01".
ClpRun run_clp(const std::string& clp, const fs::path& file) {
  ClpRun out;
  const std::string command = "'" + clp + "' '" + file.string() + "' -primalsimplex 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::string text;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  if (pclose(pipe) != 0 && text.empty()) return out;
  static const std::regex closing(R"((\w[\w ]*?) objective [^\n]*? - (\d+) iterations time ([0-9.eE+-]+))");
  std::smatch match;
  std::string::const_iterator from = text.begin();
  while (std::regex_search(from, text.cend(), match, closing)) {
    out.ran = true;
    out.status = match[1];
    out.iterations = std::stoll(match[2]);
    out.seconds = std::stod(match[3]);
    from = match[0].second;
  }
  return out;
}

// Rows of the standard form of the presolved model, or -1 over the limit.
long long standard_rows(const movarek::Model& model, const movarek::Options& options) {
  try {
    const movarek::Prepared prepared = movarek::prepare(model, options);
    if (!prepared.status.empty()) return 0;
    return static_cast<long long>(movarek::build_standard_form(prepared.model).b.size());
  } catch (const std::exception&) {
    return -1;
  }
}

bool on_path(const std::string& program) {
  return std::system(("command -v '" + program + "' > /dev/null 2>&1").c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path folder = fs::path(PELMORIX_DATA_DIR) / "netlib";
  std::string clp = "clp";
  int repeat = 3;
  movarek::Options options;
  options.method = "simplex";
  options.device = "cpu";
  options.time_limit = 600;
  options.iteration_limit = 100000000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--clp" && i + 1 < argc) clp = argv[++i];
    else if (arg == "--time-limit" && i + 1 < argc) options.time_limit = std::stod(argv[++i]);
    else if (arg == "--repeat" && i + 1 < argc) repeat = std::max(1, std::stoi(argv[++i]));
    else folder = arg;
  }
  const bool with_clp = on_path(clp);
  if (!with_clp)
    std::printf("clp not found (bench/simplex_vs_clp.sh installs coinor-clp); own figures only\n");
  const auto references = read_references(folder.parent_path() / "references.csv");
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file() && e.path().extension() == ".mps") files.push_back(e.path());
  std::sort(files.begin(), files.end());

  std::printf("%-13s %5s %6s %-16s %15s %9s %7s %8s %8s | %-9s %6s %7s %7s | %6s\n", "model", "rows",
              "std", "status", "objective", "rel.diff", "iters", "seconds", "us/iter", "clp", "iters",
              "seconds", "us/iter", "ratio");
  double log_all = 0.0, log_medium = 0.0;
  int count_all = 0, count_medium = 0;
  for (const fs::path& file : files) {
    const movarek::Model model = movarek::read_model(file.string());
    const std::string key = folder.filename().string() + "/" + file.filename().string();
    const long long std_rows = standard_rows(model, options);
    movarek::Result r = movarek::solve_simplex(model, options);
    for (int k = 1; k < repeat; ++k)
      r.total_seconds = std::min(r.total_seconds, movarek::solve_simplex(model, options).total_seconds);
    const double objective = r.accuracy.objective * model.sense;
    const auto ref = references.find(key);
    const double diff = ref == references.end()
                            ? NAN
                            : std::fabs(objective - ref->second) / std::max(1.0, std::fabs(ref->second));
    const double ours = r.iterations > 0 ? 1e6 * r.total_seconds / static_cast<double>(r.iterations) : NAN;
    ClpRun c = with_clp ? run_clp(clp, file) : ClpRun{};
    for (int k = 1; k < repeat && c.ran; ++k) c.seconds = std::min(c.seconds, run_clp(clp, file).seconds);
    const double theirs = c.iterations > 0 ? 1e6 * c.seconds / static_cast<double>(c.iterations) : NAN;
    const double ratio = ours / theirs;
    const auto rows = model.row_lower.size();
    char std_text[16];
    std::snprintf(std_text, sizeof std_text, std_rows < 0 ? ">4096" : "%lld", std_rows);
    std::printf("%-13s %5zu %6s %-16s %15.9g %9.1e %7lld %8.3f %8.1f | %-9.9s %6lld %7.3f %7.1f | %6.2f\n",
                file.stem().string().c_str(), rows, std_text, r.status.c_str(), objective, diff,
                static_cast<long long>(r.iterations), r.total_seconds, ours, c.status.c_str(),
                c.iterations, c.seconds, theirs, ratio);
    std::fflush(stdout);
    if (std::isfinite(ratio) && ratio > 0.0) {
      log_all += std::log(ratio);
      ++count_all;
      if (rows >= 1000 && rows <= 4000) {
        log_medium += std::log(ratio);
        ++count_medium;
      }
    }
  }
  if (count_all > 0)
    std::printf("\ngeometric mean of the time-per-iteration ratio to Clp: %.2f over %d models\n",
                std::exp(log_all / count_all), count_all);
  if (count_medium > 0)
    std::printf("medium models (1000 to 4000 rows): %.2f over %d models\n",
                std::exp(log_medium / count_medium), count_medium);
  else
    std::printf("medium models (1000 to 4000 rows): no model with iterations on both sides\n");
  return 0;
}
