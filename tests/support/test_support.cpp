/*
 * Implements the shared test helpers: exact and partial checks of thrown messages, locating the
 * public models, running a body in a forked child with a capped address space, hashing a model,
 * listing model files and making temporary folders. describe_with_memory_limit forks a child,
 * which sets RLIMIT_AS to its current size plus the allowance, runs the body and writes the
 * outcome into a pipe. The parent reads that pipe to end-of-file and then waits for the child and
 * reports how it ended.
 */
#include "support/test_support.hpp"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <exception>
#include <fstream>
#include <random>

namespace movarek::testing {

// Only a std::exception is caught; an exception of any other type propagates, and a body that
// returns normally adds a failure.
void expect_error(const std::function<void()>& body, const std::string& message,
                  const std::string& label) {
  try {
    body();
  } catch (const std::exception& error) {
    EXPECT_EQ(std::string(error.what()), message) << label;
    return;
  }
  ADD_FAILURE() << "expected the error \"" << message << "\" " << label;
}

void expect_error_containing(const std::function<void()>& body, const std::string& fragment,
                             const std::string& label) {
  try {
    body();
  } catch (const std::exception& error) {
    EXPECT_NE(std::string(error.what()).find(fragment), std::string::npos)
        << "message \"" << error.what() << "\" lacks \"" << fragment << "\" " << label;
    return;
  }
  ADD_FAILURE() << "expected an error containing \"" << fragment << "\" " << label;
}

std::filesystem::path data_dir() {
  // PELMORIX_DATA_DIR is fixed at build time; the folder counts only if references.csv is a
  // regular file there, and the error_code overload keeps a missing path from throwing.
  const std::filesystem::path dir(PELMORIX_DATA_DIR);
  std::error_code ignored;
  if (std::filesystem::is_regular_file(dir / "references.csv", ignored)) return dir;
  return {};
}

namespace {

// The address space of this process now, in bytes.
std::size_t address_space() {
  // The first field of /proc/self/statm is the total program size in pages; if it cannot be read,
  // pages stays 0 and the result is 0.
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

std::string run_with_memory_limit(std::size_t bytes, const std::function<void()>& body) {
  // A void body is wrapped so that a normal return reads as the empty string.
  return describe_with_memory_limit(bytes, [&] {
    body();
    return std::string();
  });
}

std::string describe_with_memory_limit(std::size_t bytes,
                                      const std::function<std::string()>& body) {
  int channel[2];
  // Pipe or fork failures come back as a description, not as an exception.
  if (::pipe(channel) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no child process";
  if (child == 0) {
    ::close(channel[0]);
    std::string outcome;
    // One reading for both limits: the address space may change between two
    // readings, and a soft limit above the hard one is refused.
    const std::size_t cap = address_space() + bytes;
    const rlimit limit{cap, cap};
    // If the limit cannot be set, the body is not run at all and the outcome says so.
    if (::setrlimit(RLIMIT_AS, &limit) != 0) outcome = "setrlimit failed";
    // Threads started in the child share the main heap: a heap of their own
    // would reserve 64 MiB of address space each and leave the body less
    // than it was given.
    mallopt(M_ARENA_MAX, 1);
    try {
      if (outcome.empty()) outcome = body();
    } catch (const std::exception& error) {
      outcome = error.what();
    } catch (...) {
      outcome = "unknown exception";
    }
    // Outcomes are cut to 4096 bytes before the single write.
    if (outcome.size() > 4096) outcome.resize(4096);
    // The write's result is ignored; a short write leaves the parent a truncated outcome.
    ssize_t ignored = ::write(channel[1], outcome.data(), outcome.size());
    static_cast<void>(ignored);
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string outcome;
  char buffer[4096];
  // The parent closed its own write end above, so read returns 0 once the child exits; with that
  // end open, this loop would block forever.
  for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
    outcome.append(buffer, static_cast<std::size_t>(got));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal reports the signal number instead of any text it wrote.
  if (WIFSIGNALED(status)) return "child killed by signal " + std::to_string(WTERMSIG(status));
  if (WEXITSTATUS(status) != 0) return "child exited with " + std::to_string(WEXITSTATUS(status));
  // An empty outcome here means the body returned normally.
  return outcome;
}

std::uint64_t model_digest(const Model& model) {
  // The starting value and the multiplier are the FNV-1a 64-bit offset basis and prime, named in
  // the header.
  std::uint64_t h = 14695981039346656037ULL;
  const auto mix = [&h](const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t k = 0; k < size; ++k) h = (h ^ bytes[k]) * 1099511628211ULL;
  };
  const auto mix_vector = [&mix](const auto& v) {
    // Each vector's length is mixed after its bytes, so moving a value from the end of one vector
    // to the start of the next changes the hash.
    mix(v.data(), v.size() * sizeof(v[0]));
    const std::size_t size = v.size();
    mix(&size, sizeof size);
  };
  mix(model.name.data(), model.name.size());
  for (const auto* names : {&model.variable_names, &model.row_names})
    for (const std::string& name : *names) {
      mix(name.data(), name.size());
      // The '|' after each name keeps "ab", "c" and "a", "bc" from mixing the same byte stream.
      mix("|", 1);
    }
  mix_vector(model.c);
  mix_vector(model.d);
  mix_vector(model.col_lower);
  mix_vector(model.col_upper);
  mix_vector(model.row_lower);
  mix_vector(model.row_upper);
  mix_vector(model.var_types);
  for (const Sparse* matrix : {&model.A, &model.Q}) {
    mix_vector(matrix->row_ptr);
    mix_vector(matrix->col_idx);
    mix_vector(matrix->values);
  }
  const std::int64_t sizes[] = {model.A.rows, model.A.cols, model.Q.rows, model.Q.cols};
  mix(sizes, sizeof sizes);
  mix(&model.offset, sizeof model.offset);
  mix(&model.sense, sizeof model.sense);
  return h;
}

std::vector<std::string> public_model_files(const std::vector<std::string>& extensions) {
  std::vector<std::string> out;
  const std::filesystem::path dir = data_dir();
  if (dir.empty()) return out;
  // The walk is recursive, so the files come back with their subfolder, as in "netlib/afiro.mps".
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string ext = entry.path().extension().string();
    // The extension is compared exactly, leading dot and case included.
    if (!entry.is_regular_file() ||
        std::find(extensions.begin(), extensions.end(), ext) == extensions.end())
      continue;
    // generic_string uses '/' as the separator on every platform.
    const std::string relative = std::filesystem::relative(entry.path(), dir).generic_string();
#ifdef PELMORIX_SANITIZED
    if (relative.rfind("large/", 0) == 0) continue;
#endif
    out.push_back(relative);
  }
  // Sorting gives a stable test order, since the directory walk has no fixed order.
  std::sort(out.begin(), out.end());
  return out;
}

std::string model_test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

std::filesystem::path fresh_temp_dir(const std::string& tag) {
  // The counter keeps names distinct within this process, and the random value keeps them apart
  // across processes.
  static std::atomic<int> counter{0};
  std::random_device seed;
  const auto dir = std::filesystem::temp_directory_path() /
                   ("pelmorix-" + tag + "-" + std::to_string(seed()) + "-" +
                    std::to_string(counter++));
  // Any folder left over under the same name is removed first, so the caller always gets an empty
  // one.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace movarek::testing
