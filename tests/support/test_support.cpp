#include "support/test_support.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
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

std::vector<std::string> public_model_files(const std::vector<std::string>& extensions) {
  namespace fs = std::filesystem;
  std::vector<std::string> out;
  const fs::path dir = data_dir();
  if (dir.empty()) return out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() ||
        std::find(extensions.begin(), extensions.end(), ext) == extensions.end())
      continue;
    const std::string relative = fs::relative(entry.path(), dir).generic_string();
#ifdef PELMORIX_SANITIZED
    if (relative.rfind("large/", 0) == 0) continue;
#endif
    out.push_back(relative);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string parameter_name(const std::string& path) {
  std::string name = path;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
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
