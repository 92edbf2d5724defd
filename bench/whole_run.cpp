// The whole run on the public large models, stage by stage, side by side
// with Debian's Clp measured in the same run (when `clp` is on the path):
//
//   read      read_model: MB/s, peak resident memory
//   set-up    the PDHG set-up (presolve, scaling, starting point, engine,
//             the verifier of the original model): seconds, peak memory
//   iterate   seconds per iteration against one product with the prepared A
//             plus one with its transpose (Sparse::multiply), peak memory
//   solve     solve() with method "pdhg" and a one-second limit: peak memory
//   output    result_json + certificate_json of that result: seconds, peak
//   program   `pelmorix solve MODEL --method pdhg --time-limit 1 --json-out F
//             --certificate-out G` as a process, the best of three: wall time
//             after the solve (wall - end_to_end_seconds, the least of the
//             three) and peak memory; `pelmorix solve MODEL --dry-run` against
//             `clp MODEL -quit`; Clp's own solve (dual simplex, 20 s at most)
//
// Peak memory is the peak resident set of the stage (the high-water mark is
// reset before each stage), written as MB and as bytes per nonzero of A.
// Arguments: model paths (default: every .mps of the large folder).
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "movarek/certificate.hpp"
#include "movarek/documents.hpp"
#include "movarek/formats.hpp"
#include "movarek/solver.hpp"
#include "solver/pdhg_driver.hpp"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kInf = std::numeric_limits<double>::infinity();

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Returns freed heap to the system and restarts the high-water mark of the
// resident set, so that the next peak_bytes() is the peak of what follows.
void reset_peak() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

double status_kilobytes(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::string(key).size());
  return 0.0;
}

double peak_bytes() { return status_kilobytes("VmHWM:") * 1024.0; }

struct Process {
  double wall = kInf;
  double cpu = kInf;
  double peak = 0.0;  // bytes
  int exit_code = -1;
  double end_to_end = kInf;  // "end_to_end_seconds" of the printed document
};

// Runs a program with standard output to a file and standard error dropped;
// the output is scanned line by line, so this process stays small.
Process run(const std::vector<std::string>& args) {
  Process p;
  const std::string out_path = (fs::temp_directory_path() / ("whole_run_" +
                                std::to_string(getpid()) + ".out")).string();
  malloc_trim(0);
  std::fflush(stdout);
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    if (!std::freopen(out_path.c_str(), "w", stdout) || !std::freopen("/dev/null", "w", stderr) ||
        !std::freopen("/dev/null", "r", stdin))
      _exit(127);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return p;
  p.wall = seconds_since(start);
  p.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  p.peak = static_cast<double>(usage.ru_maxrss) * 1024.0;
  p.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  {
    std::ifstream in(out_path);
    const std::string key = "\"end_to_end_seconds\": ";
    std::string line;
    while (std::getline(in, line))
      if (const std::size_t at = line.find(key); at != std::string::npos)
        p.end_to_end = std::atof(line.c_str() + at + key.size());
  }
  fs::remove(out_path);
  return p;
}

// The best of `count` runs: the machine is shared.
Process best_of(int count, const std::vector<std::string>& args) {
  Process best;
  for (int k = 0; k < count; ++k) {
    Process p = run(args);
    if (p.wall < best.wall) best = std::move(p);
  }
  return best;
}

bool on_path(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

struct Figures {
  std::string name;
  double megabytes = 0.0, nonzeros = 1.0;
  double read_seconds = 0.0, read_peak = 0.0;
  double setup_seconds = 0.0, setup_peak = 0.0;
  double iteration = 0.0, product_pair = 0.0, iterate_peak = 0.0;
  double solve_peak = 0.0;
  double output_seconds = 0.0, output_peak = 0.0;
  Process program, dry_run, clp_read, clp_solve;
  double program_output = kInf;  // program wall time after the solve
};

movarek::Options pdhg_options(double time_limit) {
  movarek::Options options;
  options.method = "pdhg";
  options.time_limit = time_limit;
  return options;
}

// Seconds per iteration of the engine set up by setup_pdhg, the best of
// blocks of steps.
double seconds_per_iteration(movarek::PdhgState& s) {
  double step = kInf;
  const int block = 20;
  const auto start = Clock::now();
  for (int round = 0; round < 200 && (round < 5 || seconds_since(start) < 2.0); ++round) {
    const auto rejected = s.engine->rejected_steps();
    const auto t = Clock::now();
    s.engine->advance(block, s.step / s.weight, s.step * s.weight);
    const double trials = block + static_cast<double>(s.engine->rejected_steps() - rejected);
    step = std::min(step, seconds_since(t) / trials);
  }
  return step;
}

// One product with the prepared A plus one with its transpose
// (Sparse::multiply), the best of a few rounds.
double product_pair(const movarek::Model& model, const movarek::Options& options) {
  const movarek::Sparse A = movarek::prepare(model, options).model.A;
  const movarek::Sparse At = A.transpose();
  const std::vector<double> x(static_cast<std::size_t>(A.cols), 1.0);
  const std::vector<double> y(static_cast<std::size_t>(A.rows), 0.5);
  double pair = kInf, sink = 0.0;
  const auto start = Clock::now();
  for (int round = 0; round < 200 && (round < 5 || seconds_since(start) < 1.0); ++round) {
    const auto t = Clock::now();
    const std::vector<double> p = A.multiply(x);
    const std::vector<double> q = At.multiply(y);
    pair = std::min(pair, seconds_since(t));
    sink += (p.empty() ? 0.0 : p[0]) + (q.empty() ? 0.0 : q[0]);
  }
  return sink == 12345.0 ? 0.0 : pair;  // keeps the products from being dropped
}

// The programs run first, while this process is still small: a child's
// peak resident set counts what it inherited before its exec.
void measure_processes(const fs::path& path, const std::string& program, bool clp, Figures& f) {
  f.name = path.stem().string();
  f.megabytes = static_cast<double>(fs::file_size(path)) / 1e6;
  if (!program.empty()) {
    // Both files a solve writes, synced, beside the printed document.
    const fs::path out = fs::temp_directory_path() / ("whole_run_" + std::to_string(getpid()));
    const std::string document = out.string() + ".json", certificate = out.string() + ".cert";
    for (int k = 0; k < 3; ++k) {
      const Process p = run({program, "solve", path.string(), "--method", "pdhg", "--time-limit",
                             "1", "--json-out", document, "--certificate-out", certificate});
      if (p.wall < f.program.wall) f.program = p;
      f.program_output = std::min(f.program_output, p.wall - p.end_to_end);
    }
    fs::remove(document);
    fs::remove(certificate);
    f.dry_run = best_of(3, {program, "solve", path.string(), "--dry-run"});
  }
  if (clp) {
    f.clp_read = best_of(3, {"clp", path.string(), "-quit"});
    f.clp_solve = run({"clp", path.string(), "-sec", "20", "-dualsimplex", "-quit"});
  }
}

void measure_in_process(const fs::path& path, Figures& f) {
  reset_peak();
  auto start = Clock::now();
  movarek::Model model = movarek::read_model(path.string());
  f.read_seconds = seconds_since(start);
  f.read_peak = peak_bytes();
  f.nonzeros = static_cast<double>(std::max<std::size_t>(model.A.values.size(), 1));

  {
    const movarek::Options options = pdhg_options(3600.0);
    reset_peak();
    start = Clock::now();
    movarek::PdhgState state(model);
    const bool decided = movarek::setup_pdhg(model, options, state);
    f.setup_seconds = seconds_since(start);
    f.setup_peak = peak_bytes();
    if (!decided) {
      reset_peak();
      f.iteration = seconds_per_iteration(state);
      f.iterate_peak = peak_bytes();
    }
  }
  f.product_pair = product_pair(model, pdhg_options(3600.0));

  const movarek::Options options = pdhg_options(1.0);
  reset_peak();
  const movarek::Result result = movarek::solve(model, options);
  f.solve_peak = peak_bytes();

  reset_peak();
  start = Clock::now();
  {
    const std::string document = movarek::result_json(model, result);
    const std::string certificate = movarek::certificate_json(model, result, options);
    f.output_seconds = seconds_since(start);
  }
  f.output_peak = peak_bytes();
}

double per_nonzero(double bytes, const Figures& f) { return bytes / f.nonzeros; }

void print(const std::vector<Figures>& all, bool clp) {
  std::printf("\nreading, set-up, iterations, output (in process)\n");
  std::printf("%-10s %7s %8s %8s %9s %9s %7s %9s\n", "model", "MB", "read MB/s", "setup s",
              "iter ms", "pair ms", "ratio", "output s");
  for (const Figures& f : all)
    std::printf("%-10s %7.1f %8.1f %8.3f %9.3f %9.3f %7.2f %9.3f\n", f.name.c_str(), f.megabytes,
                f.megabytes / f.read_seconds, f.setup_seconds, f.iteration * 1e3,
                f.product_pair * 1e3, f.iteration / f.product_pair, f.output_seconds);

  std::printf("\npeak resident memory per stage, MB (bytes per nonzero of A)\n");
  std::printf("%-10s %8s %16s %16s %16s %16s %16s %16s\n", "model", "nnz", "read", "set-up",
              "iterate", "pdhg solve", "output", "clp solve");
  for (const Figures& f : all) {
    auto cell = [&](double bytes) {
      char text[64];
      std::snprintf(text, sizeof text, "%.1f (%.0f)", bytes / 1e6, per_nonzero(bytes, f));
      return std::string(text);
    };
    std::printf("%-10s %8.0f %16s %16s %16s %16s %16s %16s\n", f.name.c_str(), f.nonzeros,
                cell(f.read_peak).c_str(), cell(f.setup_peak).c_str(),
                cell(f.iterate_peak).c_str(), cell(f.solve_peak).c_str(),
                cell(f.output_peak).c_str(), clp ? cell(f.clp_solve.peak).c_str() : "-");
  }

  std::printf("\nprocesses: wall s (cpu s), peak MB\n");
  std::printf("%-10s %22s %9s %20s %20s %8s %8s %18s %8s %9s\n", "model", "solve pdhg 1s",
              "after", "dry-run", "clp -quit", "wall", "cpu", "clp solve", "peak",
              "clp MB/s");
  for (const Figures& f : all) {
    auto cell = [](const Process& p) {
      char text[64];
      std::snprintf(text, sizeof text, "%.2f (%.2f) %.0f", p.wall, p.cpu, p.peak / 1e6);
      return std::string(text);
    };
    std::printf("%-10s %22s %9.3f %20s %20s %8.2f %8.2f %18s %8.2f %9.1f\n", f.name.c_str(),
                cell(f.program).c_str(), f.program_output, cell(f.dry_run).c_str(),
                clp ? cell(f.clp_read).c_str() : "-", clp ? f.dry_run.wall / f.clp_read.wall : 0.0,
                clp ? f.dry_run.cpu / f.clp_read.cpu : 0.0, clp ? cell(f.clp_solve).c_str() : "-",
                clp ? f.program.peak / f.clp_solve.peak : 0.0,
                clp ? f.megabytes / f.clp_read.wall : 0.0);
  }
  std::printf("\nratio: iteration / product pair; after: program wall time after the solve;\n"
              "wall, cpu: dry-run process / clp -quit process; peak: pdhg solve process / clp "
              "solve process\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> paths;
  for (int k = 1; k < argc; ++k) paths.emplace_back(argv[k]);
  if (paths.empty()) {
    const fs::path large = fs::path(PELMORIX_DATA_DIR) / "large";
    if (fs::is_directory(large))
      for (const auto& entry : fs::directory_iterator(large))
        if (entry.path().extension() == ".mps") paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
  }
  if (paths.empty()) {
    std::printf("whole_run: no models found; nothing measured\n");
    return 0;
  }
  const std::string program = PELMORIX_PROGRAM;
  const bool clp = on_path("clp");
  if (!clp) std::printf("whole_run: clp not found (bench/whole_run.sh installs it); Clp columns left out\n");
  std::vector<Figures> all(paths.size());
  for (std::size_t k = 0; k < paths.size(); ++k) measure_processes(paths[k], program, clp, all[k]);
  std::vector<Figures> measured;
  for (std::size_t k = 0; k < paths.size(); ++k) {
    try {
      measure_in_process(paths[k], all[k]);
      measured.push_back(all[k]);
      std::printf("measured %s\n", paths[k].filename().c_str());
      std::fflush(stdout);
    } catch (const std::exception& error) {
      std::printf("%s: skipped (%s)\n", paths[k].string().c_str(), error.what());
    }
  }
  all = measured;
  print(all, clp);
  return 0;
}
