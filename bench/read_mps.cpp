// Reading speed of the MPS reader on the largest public model, set against
// plain line reading of the same file in the same run: first with the
// allocator's defaults (as a host of the library may run it), then in a
// fresh process of this program with the memory settings the program makes
// first thing in main. Each prints the best of three reads and the first
// one, which meets memory the process has never used (a host that reads one
// model).
//
//   bench_read_mps [model.mps]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "best_time.hpp"
#include "movarek/formats.hpp"
#if PELMORIX_HAS_CLI
#include <spawn.h>
#include <sys/wait.h>

#include "cli/process_memory.hpp"
#endif

using bench::best_seconds;

namespace {

constexpr const char* kProgramMemory = "--program-memory";

struct ReadTimes {
  double first = 0.0, best = 0.0;
};

ReadTimes read_times(const std::string& path, std::size_t& columns) {
  ReadTimes times;
  times.first = best_seconds(1, [&] { columns = movarek::read_model(path).c.size(); });
  times.best = std::min(times.first,
                        best_seconds(2, [&] { columns = movarek::read_model(path).c.size(); }));
  return times;
}

void print_read(const char* label, double megabytes, const ReadTimes& times) {
  std::printf("  %s %8.3f s  %8.1f MB/s  (first read %.3f s, %.1f MB/s)\n", label, times.best,
              megabytes / times.best, times.first, megabytes / times.first);
}

#if PELMORIX_HAS_CLI
// This program again, reading `path` with the program's memory settings.
void run_with_program_memory(const std::string& path) {
  std::fflush(stdout);
  std::string self = "/proc/self/exe", flag = kProgramMemory, file = path;
  char* arguments[] = {self.data(), flag.data(), file.data(), nullptr};
  pid_t child = 0;
  if (::posix_spawn(&child, self.c_str(), nullptr, nullptr, arguments, environ) == 0)
    ::waitpid(child, nullptr, 0);
}
#endif

}  // namespace

int main(int argc, char** argv) {
#if PELMORIX_HAS_CLI
  if (argc == 3 && std::strcmp(argv[1], kProgramMemory) == 0) {
    movarek::tune_process_memory();
    const double megabytes = static_cast<double>(std::filesystem::file_size(argv[2])) / 1e6;
    std::size_t columns = 0;
    print_read("read_model with the program's memory settings", megabytes,
               read_times(argv[2], columns));
    return 0;
  }
#endif
  const std::string path =
      argc > 1 ? argv[1] : std::string(PELMORIX_DATA_DIR) + "/large/ken-18.mps";
  std::error_code error;
  const auto bytes = std::filesystem::file_size(path, error);
  if (error) {
    std::printf("read_mps: %s not found; nothing measured\n", path.c_str());
    return 0;
  }
  const double megabytes = static_cast<double>(bytes) / 1e6;

  std::size_t lines = 0;
  const double scan = best_seconds(3, [&] {
    std::ifstream input(path);
    std::string line;
    lines = 0;
    while (std::getline(input, line)) ++lines;
  });
  std::size_t columns = 0;
  const ReadTimes read = read_times(path, columns);

  std::printf("read_mps: %s, %.1f MB, %zu lines, %zu columns\n", path.c_str(), megabytes, lines,
              columns);
  std::printf("  line scan   %8.3f s  %8.1f MB/s\n", scan, megabytes / scan);
  print_read("read_model ", megabytes, read);
  std::printf("  read_model / line scan time: %.2f\n", read.best / scan);
#if PELMORIX_HAS_CLI
  run_with_program_memory(path);
#endif
  return 0;
}
