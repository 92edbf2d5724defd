/*
 * Checks that write_checkpoint_file writes the text to "<target>.tmp" and then renames it onto the
 * target. A failed open or write throws the caller's message and leaves the old file in place,
 * while a failed rename surfaces as filesystem_error.
 */
#include "solver/checkpoint_file.hpp"

#include <filesystem>

#include "solver/checkpoint_documents.hpp"

namespace movarek {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
  write_checkpoint_file(path.string(), text, "cannot open", "write failed");
}

TEST(CheckpointFile, ReplacesTheTargetThroughItsTemporaryFile) {
  const fs::path dir = testing::fresh_temp_dir("checkpoint-file");
  const fs::path target = dir / "state.json";
  write(target, "{\"a\":1}");
  write(target, "{\"a\":2}");
  EXPECT_EQ(testing::file_text(target), "{\"a\":2}");
  EXPECT_FALSE(fs::exists(dir / "state.json.tmp"));
  fs::remove_all(dir);
}

TEST(CheckpointFile, FailuresLeaveThePreviousCheckpoint) {
  const fs::path dir = testing::fresh_temp_dir("checkpoint-file-fail");
  // The parent folder does not exist, so the open fails.
  testing::expect_error([&] { write(dir / "no" / "state.json", "x"); }, "cannot open");

  const fs::path target = dir / "state.json";
  write(target, "previous");
  // The temporary name leads to a device that refuses every byte.
  if (fs::exists("/dev/full")) {
    fs::create_symlink("/dev/full", dir / "state.json.tmp");
    testing::expect_error([&] { write(target, std::string(1 << 16, 'x')); }, "write failed");
    EXPECT_EQ(testing::file_text(target), "previous");
    fs::remove(dir / "state.json.tmp");
  }
  // A rename onto a folder fails with the filesystem's own error.
  fs::create_directory(dir / "folder");
  // The target is a folder, so the final rename fails.
  EXPECT_THROW(write(dir / "folder", "x"), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace movarek
