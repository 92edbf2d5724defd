// Reading speed of the MPS reader on the largest public model, set against
// plain line reading of the same file in the same run.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "best_time.hpp"
#include "movarek/formats.hpp"

using bench::best_seconds;

int main(int argc, char** argv) {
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
  const double read = best_seconds(3, [&] { columns = movarek::read_model(path).c.size(); });

  std::printf("read_mps: %s, %.1f MB, %zu lines, %zu columns\n", path.c_str(), megabytes, lines,
              columns);
  std::printf("  line scan   %8.3f s  %8.1f MB/s\n", scan, megabytes / scan);
  std::printf("  read_model  %8.3f s  %8.1f MB/s\n", read, megabytes / read);
  std::printf("  read_model / line scan time: %.2f\n", read / scan);
  return 0;
}
