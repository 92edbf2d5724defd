#include "formats/file_writer.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "mip/tree_checkpoint.hpp"
#include "engines/simplex_checkpoint.hpp"
#include "movarek/checkpoint.hpp"
#include "movarek/documents.hpp"
#include "movarek/formats.hpp"
#include "movarek/solver.hpp"
#include "solver/model_builder.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

namespace fs = std::filesystem;
using testing::expect_error;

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

std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

Model small_lp() {
  return testing::tiny_model(1, 2, {{0, 0, 1.0}, {0, 1, 1.0}}, {1.0, 1.0}, {0.0, 0.0},
                             {10.0, 10.0}, {1.0}, {testing::kInf});
}

// Every writer of the system with the file name it wants and the messages
// it raises: cannot create or open, and write failed.
struct Writer {
  const char* label;
  const char* file_name;
  std::function<void(const std::string&)> write;
  std::function<std::string(const std::string&)> cannot_open;
  std::function<std::string(const std::string&)> write_failed;
};

std::vector<Writer> writers() {
  const auto cannot_write = [](const std::string& path) { return "Cannot write " + path; };
  const auto fixed = [](const char* text) {
    return [text](const std::string&) { return std::string(text); };
  };
  return {
      {"text file", "out.txt",
       [](const std::string& path) { write_text_file(path, "text of the file\n"); }, cannot_write,
       cannot_write},
      {"model file", "out.json", [](const std::string& path) { write_model(small_lp(), path); },
       cannot_write, cannot_write},
      {"solution", "out.json",
       [](const std::string& path) {
         Result result;
         result.primal = {1.0, 0.0};
         result.dual = {1.0};
         write_solution(small_lp(), result, path);
       },
       fixed("Cannot write solution"), cannot_write},
      {"engine checkpoint", "ck.json",
       [](const std::string& path) { write_engine_checkpoint(path, {{"schema", "x"}}); },
       fixed("Cannot write solver checkpoint"), fixed("Solver checkpoint write failed")},
      {"simplex checkpoint", "ck.json",
       [](const std::string& path) {
         Options options;
         options.checkpoint_out = path;
         write_simplex_checkpoint({"f", "p", "b"}, options, {{0, 1}, 1, 0, 3});
       },
       fixed("Cannot write solver checkpoint"), fixed("Solver checkpoint write failed")},
      {"continuous checkpoint", "ck.json",
       [](const std::string& path) {
         Options options;
         options.iteration_limit = 5;
         options.checkpoint_out = path;
         solve_continuous(small_lp(), options);
       },
       fixed("Cannot write continuous checkpoint"), fixed("Continuous checkpoint write failed")},
      {"tree checkpoint", "tree.json",
       [](const std::string& path) {
         Options options;
         options.checkpoint_out = path;
         const Model model = small_lp();
         const nlohmann::json configuration = tree_checkpoint_configuration(options);
         SearchValues values;
         SearchPools pools;
         PseudocostTables pseudocosts;
         Result result;
         NodeQueue queue(options.node_selection);
         queue.push(BranchNode{});
         write_tree_checkpoint({options, model, configuration, model.col_lower, model.col_upper,
                                1, values, pools, pseudocosts, result, queue});
       },
       fixed("Cannot create tree checkpoint"), fixed("Failed writing tree checkpoint")},
  };
}

// Runs body with files limited to `bytes`, so that a regular file's write
// fails part way (EFBIG) as on a full disk.
void with_file_size_limit(rlim_t bytes, const std::function<void()>& body) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  limited.rlim_cur = bytes;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  body();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
}

TEST(FileWriter, RegularFilesAreReplacedWholeWithTheirPermissions) {
  const fs::path dir = testing::fresh_temp_dir("file-writer");
  const fs::path target = dir / "model.mps";
  write_text_file(target.string(), "first\n");
  EXPECT_EQ(contents(target), "first\n");

  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  write_text_file(target.string(), std::string("second\0line", 11));
  EXPECT_EQ(contents(target), std::string("second\0line", 11));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(entries(dir), 1u);  // no temporary file left behind

  // A fixed "path.tmp" (another run's temporary name) is neither used nor touched.
  put(dir / "model.mps.tmp", "someone else's");
  write_text_file(target.string(), "third");
  EXPECT_EQ(contents(target), "third");
  EXPECT_EQ(contents(dir / "model.mps.tmp"), "someone else's");
  fs::remove_all(dir);
}

// Each writer against each kind of target.
TEST(FileWriter, EveryWriterHoldsTheContractForEveryKindOfTarget) {
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.label);
    const fs::path dir = testing::fresh_temp_dir("file-writer-kinds");
    const fs::path target = dir / w.file_name;

    // A new file, then a replaced one.
    w.write(target.string());
    const std::string written = contents(target);
    ASSERT_FALSE(written.empty());
    put(target, "previous");
    w.write(target.string());
    EXPECT_EQ(contents(target), written);
    EXPECT_EQ(entries(dir), 1u);

    // A symbolic link stays a link; the file it names is replaced.
    fs::remove(target);
    fs::create_directory(dir / "real");
    put(dir / "real" / "file", "previous");
    fs::create_symlink(dir / "real" / "file", target);
    w.write(target.string());
    EXPECT_TRUE(fs::is_symlink(target));
    EXPECT_EQ(contents(dir / "real" / "file"), written);
    EXPECT_EQ(entries(dir / "real"), 1u);
    fs::remove(target);

    // A dangling link, here a chain of relative ones read from the folder
    // that holds them, is written through: the file it names is created and
    // every link stays a link.
    fs::create_symlink("hop", target);
    fs::create_symlink(fs::path("real") / "new", dir / "hop");
    w.write(target.string());
    EXPECT_TRUE(fs::is_symlink(target));
    EXPECT_TRUE(fs::is_symlink(dir / "hop"));
    EXPECT_EQ(contents(dir / "real" / "new"), written);
    fs::remove(target);
    fs::remove(dir / "hop");
    // One whose file cannot be created is refused and stays as it was.
    fs::create_symlink(dir / "no" / "file", target);
    expect_error([&] { w.write(target.string()); }, w.cannot_open(target.string()));
    EXPECT_EQ(fs::read_symlink(target), dir / "no" / "file");
    fs::remove(target);

    // A device is written in place and stays a device.
    fs::create_symlink("/dev/null", target);
    EXPECT_NO_THROW(w.write(target.string()));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    fs::remove(target);

    // A named pipe with a reader receives the bytes and stays a pipe.
    ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
    const int reader = ::open(target.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    w.write(target.string());
    std::string received;
    char buffer[4096];
    for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;)
      received.append(buffer, static_cast<std::size_t>(got));
    ::close(reader);
    // A checkpointing solve writes more than once; the last text comes last.
    EXPECT_TRUE(received.ends_with(written)) << received;
    EXPECT_TRUE(fs::is_fifo(target));
    // Without a reader the pipe is refused rather than waited on for ever.
    expect_error([&] { w.write(target.string()); }, w.cannot_open(target.string()));
    fs::remove(target);

    // A directory is refused with the caller's message and stays.
    fs::create_directory(target);
    expect_error([&] { w.write(target.string()); }, w.cannot_open(target.string()));
    EXPECT_TRUE(fs::is_directory(target));
    fs::remove(target);

    // A missing folder.
    const fs::path nowhere = dir / "no" / w.file_name;
    expect_error([&] { w.write(nowhere.string()); }, w.cannot_open(nowhere.string()));

    // A device that refuses every byte reports the failure.
    fs::create_symlink("/dev/full", target);
    expect_error([&] { w.write(target.string()); }, w.write_failed(target.string()));
    fs::remove(target);

    // A folder that refuses new files keeps the existing file (permission
    // bits do not stop the superuser).
    if (::geteuid() != 0) {
      const fs::path locked = dir / "locked";
      fs::create_directory(locked);
      put(locked / w.file_name, "kept");
      fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
      const std::string path = (locked / w.file_name).string();
      expect_error([&] { w.write(path); }, w.cannot_open(path));
      fs::permissions(locked, fs::perms::owner_all);
      EXPECT_EQ(contents(locked / w.file_name), "kept");
      EXPECT_EQ(entries(locked), 1u);
    }

    // A write that fails part way (the disk is full) leaves the previous
    // file byte for byte and no temporary file.
    const std::string previous(4096, 'p');
    put(target, previous);
    with_file_size_limit(8, [&] {
      expect_error([&] { w.write(target.string()); }, w.write_failed(target.string()));
    });
    EXPECT_EQ(contents(target), previous);
    EXPECT_EQ(entries(dir), 2u);  // the target and the folder "real"
    fs::remove_all(dir);
  }
}

TEST(FileWriter, DirectTargetsThatAreNotRegularFiles) {
  EXPECT_NO_THROW(write_text_file("/dev/null", "discarded"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  expect_error([] { write_text_file("/dev/full", "text"); }, "Cannot write /dev/full");
  const fs::path dir = testing::fresh_temp_dir("file-writer-loop");
  fs::create_symlink(dir / "b", dir / "a");
  fs::create_symlink(dir / "a", dir / "b");
  expect_error([&] { write_text_file((dir / "a").string(), "x"); },
               "Cannot write " + (dir / "a").string());
  EXPECT_TRUE(fs::is_symlink(dir / "a"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace movarek
