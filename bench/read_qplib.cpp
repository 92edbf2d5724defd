// Reading cost of a QPLIB file that declares a large model in a few bytes
// (every value, name and bound the format's default), set against the bytes
// of the model it returns and against touching that many bytes of fresh
// memory once, measured in the same run; then the public QPLIB models
// against a plain line scan of their files. Each read runs in a child
// process of its own, so that its peak memory is its own.
//
//   bench_read_qplib [columns [rows]]   (10000000 of each by default)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "best_time.hpp"
#include "movarek/formats.hpp"

namespace fs = std::filesystem;
using bench::best_seconds;

namespace {

// Outcome of one in_child run: wall time runs from just before the fork to the reaping, cpu is the
// child's user plus system time, and peak is the child's largest resident size. The ok flag is
// true only when the whole double came through the pipe and the child exited with status 0.
struct Child {
  double wall = 0.0;
  double cpu = 0.0;
  double peak = 0.0;  // bytes
  double value = 0.0;  // what the child reported
  bool ok = false;
};

// Runs body in a child process; body's result comes back through a pipe.
Child in_child(const std::function<double()>& body) {
  Child result;
  int channel[2];
  if (::pipe(channel) != 0) return result;
  // Flushed before the fork so that text still buffered here is not copied into the child and
  // printed a second time when the child flushes.
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    double value = 0.0;
    try {
      value = body();
    } catch (const std::exception& error) {
      std::printf("  child: %s\n", error.what());
      std::fflush(stdout);
      ::_exit(1);
    }
    // The child leaves through _exit, which skips stdio flushing and exit handlers, so buffers
    // inherited from the parent are never written again.
    const ssize_t written = ::write(channel[1], &value, sizeof value);
    ::_exit(written == sizeof value ? 0 : 1);
  }
  ::close(channel[1]);
  // The parent closed its write end first, so this read returns 0 when the child exits without
  // writing, for example after an exception, instead of blocking forever.
  const ssize_t got = child > 0 ? ::read(channel[0], &result.value, sizeof result.value) : 0;
  ::close(channel[0]);
  int status = 0;
  rusage usage{};
  // wait4 reaps this one child and fills usage with its resource figures alone.
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return result;
  result.wall = bench::seconds_since(start);
  // Seconds and microseconds are added separately; for example 1 s 500000 us of user time and 0 s
  // 250000 us of system time give 1.75.
  result.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  // Linux reports ru_maxrss in kilobytes, so multiplying by 1024 gives bytes.
  result.peak = static_cast<double>(usage.ru_maxrss) * 1024.0;
  result.ok = got == sizeof result.value && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

template <typename T, typename A>
double bytes_of(const std::vector<T, A>& v) {
  // Uses capacity rather than size, so space reserved but not yet filled is counted as well.
  return static_cast<double>(v.capacity() * sizeof(T));
}

double bytes_of(const std::vector<std::string>& names) {
  double bytes = bytes_of<std::string, std::allocator<std::string>>(names);
  for (const std::string& name : names)
    if (name.capacity() > 15) bytes += static_cast<double>(name.capacity() + 1);
  return bytes;
}

// The heap bytes the model's arrays hold.
double model_bytes(const movarek::Model& model) {
  // Sums the reserved bytes of the name, bound, cost and type arrays and of the three arrays of
  // both A and Q.
  double bytes = bytes_of(model.variable_names) + bytes_of(model.row_names);
  for (const auto* values : {&model.c, &model.d, &model.col_lower, &model.col_upper,
                             &model.row_lower, &model.row_upper})
    bytes += bytes_of(*values);
  bytes += bytes_of(model.var_types);
  for (const movarek::Sparse* matrix : {&model.A, &model.Q})
    bytes += bytes_of(matrix->row_ptr) + bytes_of(matrix->col_idx) + bytes_of(matrix->values);
  return bytes;
}

void declared_size(long long columns, long long rows) {
  // The process id in the file name keeps two runs at the same time from writing the same file.
  const fs::path path = fs::temp_directory_path() /
                        ("bench_read_qplib_" + std::to_string(::getpid()) + ".qplib");
  {
    std::ofstream file(path);
    file << "declared\nLCL\nmin\n" << columns << "\n" << rows
         << "\n0 0\n0\n0\n1e30\n-1e30 0\n1e30 0\n0 0\n1e30 0\n0 0\n0 0\n0 0\n0\n0\n";
  }
  std::printf("read_qplib: %lld columns and %lld rows declared in %ju bytes\n", columns, rows,
              static_cast<std::uintmax_t>(fs::file_size(path)));
  // The read runs in its own child so that the reported peak belongs to this read alone. The
  // model's array bytes come back through the pipe.
  const Child read = in_child([&] { return model_bytes(movarek::read_model(path.string())); });
  fs::remove(path);
  if (!read.ok) {
    std::printf("  the read failed\n");
    return;
  }
  const double bytes = read.value;
  // Allocates exactly the model's array bytes and writes each byte once. It returns the middle
  // byte so that the memset has a visible use.
  const Child touch = in_child([&] {
    auto* block = static_cast<char*>(std::malloc(static_cast<std::size_t>(bytes)));
    if (block == nullptr) throw std::bad_alloc();
    std::memset(block, 1, static_cast<std::size_t>(bytes));
    const double sum = block[static_cast<std::size_t>(bytes) / 2];
    std::free(block);
    return sum;
  });
  std::printf("  model arrays      %10.1f MB\n", bytes / 1e6);
  std::printf("  read_model        %10.3f s wall %8.3f s cpu %10.1f MB peak\n", read.wall, read.cpu,
              read.peak / 1e6);
  std::printf("  touch once        %10.3f s wall %8.3f s cpu %10.1f MB peak\n", touch.wall,
              touch.cpu, touch.peak / 1e6);
  // For example, 2.0 s of read cpu against 0.5 s of touch cpu prints 4.00, and a 1600 MB peak over
  // 800 MB of arrays prints 2.00.
  std::printf("  read / touch cpu: %.2f   read peak / model arrays: %.2f\n",
              read.cpu / touch.cpu, read.peak / bytes);
}

void public_models() {
  const fs::path dir = fs::path(PELMORIX_DATA_DIR) / "qplib";
  std::error_code error;
  if (!fs::is_directory(dir, error)) {
    std::printf("read_qplib: %s not found; public models not measured\n", dir.c_str());
    return;
  }
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".qplib") files.push_back(entry.path());
  // Sorted so that the rows come out in the same order on every run.
  std::sort(files.begin(), files.end());
  std::printf("read_qplib: public models, best of 5 reads against a line scan\n");
  for (const fs::path& file : files) {
    std::size_t lines = 0;
    const double scan = best_seconds(5, [&] {
      std::ifstream input(file);
      std::string line;
      for (lines = 0; std::getline(input, line);) ++lines;
    });
    std::string outcome = "read";
    // A read that throws is still timed. Its message replaces "read" in the outcome column, and
    // the last message of the five reads is the one that remains.
    const double read = best_seconds(5, [&] {
      try {
        movarek::read_model(file.string());
      } catch (const std::exception& e) {
        outcome = e.what();
      }
    });
    std::printf("  %-18s %8zu lines  scan %7.4f s  read %7.4f s  read / scan %5.2f  (%s)\n",
                file.filename().c_str(), lines, scan, read, read / scan, outcome.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // atoll gives 0 for text that is not a number. The rows default to the column count.
  const long long columns = argc > 1 ? std::atoll(argv[1]) : 10000000;
  const long long rows = argc > 2 ? std::atoll(argv[2]) : columns;
  declared_size(columns, rows);
  public_models();
  return 0;
}
