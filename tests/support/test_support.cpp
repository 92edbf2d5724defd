#include "support/test_support.hpp"

#include <atomic>
#include <exception>
#include <random>

namespace movarek::testing {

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
  const std::filesystem::path dir(PELMORIX_DATA_DIR);
  std::error_code ignored;
  if (std::filesystem::is_regular_file(dir / "references.csv", ignored)) return dir;
  return {};
}

std::filesystem::path fresh_temp_dir(const std::string& tag) {
  static std::atomic<int> counter{0};
  std::random_device seed;
  const auto dir = std::filesystem::temp_directory_path() /
                   ("pelmorix-" + tag + "-" + std::to_string(seed()) + "-" +
                    std::to_string(counter++));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace movarek::testing
