/*
 * Checks write_text_file against real files in a fresh temporary directory. A new file is created,
 * and an existing one is replaced with its permission bits kept and no temporary file left behind.
 * Symbolic links are written through to their target. Failed writes raise "Cannot write" with the
 * path while leaving the existing file or directory as it was, and device files are written in
 * place.
 */
#include "formats/text_file.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/test_support.hpp"

namespace movarek {
namespace {

namespace fs = std::filesystem;
using testing::expect_error;

// Reads in binary mode so embedded NUL bytes and line endings compare exactly.
std::string contents(const fs::path& path) {
  std::ifstream input(path, std::ios::binary);
  std::ostringstream text;
  text << input.rdbuf();
  return text.str();
}

void put(const fs::path& path, const std::string& text) {
  std::ofstream output(path, std::ios::binary);
  output << text;
}

// Counts directory entries, used to show that no stray file remains after a write.
std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(TextFile, WritesNewAndReplacesExistingFiles) {
  const fs::path dir = testing::fresh_temp_dir("text-file");
  const fs::path target = dir / "model.mps";
  write_text_file(target.string(), "first\n");
  EXPECT_EQ(contents(target), "first\n");

  // Unusual permission bits on the existing file, checked after the rewrite to show they are kept.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Eleven bytes with an embedded NUL: the whole string must be written, not cut at the NUL.
  write_text_file(target.string(), std::string("second\0line", 11));
  EXPECT_EQ(contents(target), std::string("second\0line", 11));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(entries(dir), 1u);  // no temporary file left behind
  fs::remove_all(dir);
}

TEST(TextFile, FollowsSymbolicLinks) {
  const fs::path dir = testing::fresh_temp_dir("text-file-link");
  put(dir / "real.json", "old");
  fs::create_symlink(dir / "real.json", dir / "link.json");
  write_text_file((dir / "link.json").string(), "new");
  // The link itself stays a link; only the file it points to changes.
  EXPECT_TRUE(fs::is_symlink(dir / "link.json"));
  EXPECT_EQ(contents(dir / "real.json"), "new");
  fs::remove_all(dir);
}

TEST(TextFile, FailuresLeaveExistingFilesAlone) {
  const fs::path dir = testing::fresh_temp_dir("text-file-fail");
  const std::string missing = (dir / "no" / "such" / "x.mps").string();
  // A missing parent directory and a directory as target both fail with the path in the message.
  expect_error([&] { write_text_file(missing, "text"); }, "Cannot write " + missing);
  fs::create_directory(dir / "folder.mps");
  const std::string folder = (dir / "folder.mps").string();
  expect_error([&] { write_text_file(folder, "text"); }, "Cannot write " + folder);
  EXPECT_TRUE(fs::is_directory(folder));

  // A folder that refuses new files: the existing file keeps its content.
  // (Permission bits do not stop the superuser.)
  if (::geteuid() != 0) {
    const fs::path locked = dir / "locked";
    fs::create_directory(locked);
    put(locked / "m.mps", "kept");
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    const std::string path = (locked / "m.mps").string();
    expect_error([&] { write_text_file(path, "lost?"); }, "Cannot write " + path);
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(contents(locked / "m.mps"), "kept");
    EXPECT_EQ(entries(locked), 1u);
  }
  fs::remove_all(dir);
}

TEST(TextFile, NonRegularTargetsAreWrittenInPlace) {
  EXPECT_NO_THROW(write_text_file("/dev/null", "discarded"));
  // A device that fails every write: the failure is reported, not lost.
  if (std::filesystem::exists("/dev/full"))
    expect_error([] { write_text_file("/dev/full", "text"); }, "Cannot write /dev/full");
}

}  // namespace
}  // namespace movarek
