// Reading speed of the MPS reader on the largest public model, set against
// plain line reading of the same file in the same run: first with the
// allocator's defaults (as a host of the library may run it), then in a
// fresh process of this program with the memory settings the program makes
// first thing in main.
//
//   bench_read_mps [model.mps]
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

double read_seconds(const std::string& path, std::size_t& columns) {
  return best_seconds(3, [&] { columns = movarek::read_model(path).c.size(); });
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
    const double read = read_seconds(argv[2], columns);
    std::printf("  read_model with the program's memory settings %8.3f s  %8.1f MB/s\n", read,
                megabytes / read);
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
  const double read = read_seconds(path, columns);

  std::printf("read_mps: %s, %.1f MB, %zu lines, %zu columns\n", path.c_str(), megabytes, lines,
              columns);
  std::printf("  line scan   %8.3f s  %8.1f MB/s\n", scan, megabytes / scan);
  std::printf("  read_model  %8.3f s  %8.1f MB/s\n", read, megabytes / read);
  std::printf("  read_model / line scan time: %.2f\n", read / scan);
#if PELMORIX_HAS_CLI
  run_with_program_memory(path);
#endif
  return 0;
}
