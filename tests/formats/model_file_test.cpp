/*
 * Tests the model file layer. read_model picks a reader from the file extension, write_model
 * writes only .json or .mps and checks the model before touching an existing file, and the readers
 * refuse oversized or hostile input with named errors within a memory budget. Two streambuf
 * classes make huge inputs as they are read, so the tests never hold that input themselves. The
 * public model tests read each MPS, QPS or QPLIB file listed for a folder in references.csv and
 * compare its sizes with the reference. They then write it to MPS and check that reading it back
 * gives the same model.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "movarek/formats.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

namespace fs = std::filesystem;
using testing::expect_error;

// Small valid inputs: kMps has one column x and one row r, and kQplib is a one-column model named
// box. The extension tests expect one column from each.
const char* const kMps = "NAME m\nROWS\n N obj\n L r\nCOLUMNS\n x obj 1 r 1\nRHS\n B r 4\nENDATA\n";
const char* const kQplib = "box\nLCB\nmin\n1\n1 0\n0\n1e30\n0 0\n1e30 0\n0 0\n0 0\n0\n0\n";

void put(const fs::path& path, const std::string& text) {
  // Binary mode with default truncation, so the file holds exactly text afterwards.
  std::ofstream output(path, std::ios::binary);
  output << text;
}

std::string contents(const fs::path& path) {
  std::ifstream input(path, std::ios::binary);
  std::ostringstream text;
  text << input.rdbuf();
  return text.str();
}

// Returns the message of any std::exception the body throws, or an empty string if it returns
// normally. This lets a test tell some failure apart from one specific refusal.
std::string error_of(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

// `count` copies of one byte, made as they are read.
class RepeatedBytes : public std::streambuf {
 public:
  // A 64 KiB block is filled once and handed out again on each refill. left_ counts the bytes
  // still to serve, so memory stays fixed whatever count is.
  RepeatedBytes(char byte, std::size_t count) : block_(std::size_t{1} << 16, byte), left_(count) {}

 protected:
  // Each refill serves min(left_, 65536) bytes, so 2 GiB takes 32768 refills before eof.
  int_type underflow() override {
    if (left_ == 0) return traits_type::eof();
    const std::size_t n = std::min(left_, block_.size());
    left_ -= n;
    setg(block_.data(), block_.data(), block_.data() + n);
    return traits_type::to_int_type(block_[0]);
  }

 private:
  std::string block_;
  std::size_t left_;
};

// Inputs far larger than any model they could hold, or declaring far more
// than they hold, are refused within a small, fixed amount of memory.
TEST(ModelFile, HostileInputsAreRefusedWithinBoundedMemory) {
  // 2 GiB of input against a 512 MiB budget: a reader that kept the whole input could not stay
  // within the budget.
  constexpr std::size_t kTwoGiB = std::size_t{1} << 31;
  constexpr std::size_t kBudget = std::size_t{512} << 20;
  using Reader = Model (*)(std::istream&);
  struct Case {
    const char* label;
    Reader read;
    char byte;
    const char* text;  // read instead of the repeated bytes when not null
    const char* message;
  };
  // The line-based readers must stop at the first line longer than 16777216 bytes. The last case
  // declares a large size in a few bytes but supplies no data, and must end with the
  // incomplete-input error inside the budget.
  const Case cases[] = {
      {"mps zero bytes", read_mps, '\0', nullptr, "MPS line 1: Line longer than 16777216 bytes"},
      {"lp zero bytes", read_lp, '\0', nullptr, "LP line 1: Line longer than 16777216 bytes"},
      {"qplib letters", read_qplib, 'x', nullptr, "QPLIB line 1: Line longer than 16777216 bytes"},
      {"qplib declared size", read_qplib, 0, "big\nQCB\nmin\n100000000\n0\n0 0\n0\n1e30\n",
       "Incomplete QPLIB input"},
  };
  for (const Case& c : cases) {
    // The outcome text is compared whole with the expected message.
    const std::string outcome = testing::run_with_memory_limit(kBudget, [&] {
      if (c.text != nullptr) {
        std::istringstream input(c.text);
        c.read(input);
      } else {
        RepeatedBytes bytes(c.byte, kTwoGiB);
        std::istream input(&bytes);
        c.read(input);
      }
    });
    EXPECT_EQ(outcome, c.message) << c.label;
  }
}

// The head, then `count` lines made from `pattern`, line k with every '#'
// of the pattern replaced by k. The text is made as it is read, in a buffer
// of its own: the stream never allocates, so running out of memory is never
// its fault.
class GeneratedLines : public std::streambuf {
 public:
  GeneratedLines(const char* head, const char* pattern, std::size_t count)
      : head_(head), pattern_(pattern), count_(count) {}

 protected:
  // A refill first copies what is left of the head, then whole pattern lines while 256 bytes are
  // still free. The headroom is checked per line, not per character, so a pattern plus its numbers
  // must stay below 256 bytes. A refill that copies nothing ends the stream.
  int_type underflow() override {
    std::size_t size = 0;
    for (; *head_ != '\0' && size < sizeof buffer_; ++head_) buffer_[size++] = *head_;
    for (; next_ <= count_ && size + 256 <= sizeof buffer_; ++next_)
      for (const char* p = pattern_; *p != '\0'; ++p)
        if (*p == '#')
          size = static_cast<std::size_t>(
              std::to_chars(buffer_ + size, buffer_ + sizeof buffer_, next_).ptr - buffer_);
        else
          buffer_[size++] = *p;
    if (size == 0) return traits_type::eof();
    setg(buffer_, buffer_, buffer_ + size);
    return traits_type::to_int_type(buffer_[0]);
  }

 private:
  const char* head_;
  const char* pattern_;
  std::size_t count_;
  // Lines are numbered from 1 up to count_, inclusive.
  std::size_t next_ = 1;
  char buffer_[1 << 16];
};

// A model that does not fit in memory is refused by name, with its format and
// what the reader knew of its size, never as a bare allocation failure: a
// few bytes that declare a huge model, or text that goes on and on.
TEST(ModelFile, ModelBeyondMemoryIsRefusedByName) {
#ifdef PELMORIX_SANITIZED
  GTEST_SKIP() << "a sanitizer's allocator ends the process on a refused block";
#else
  // 32 MiB against ten million generated lines, or a declared size of ten million by ten million.
  // Either way the model cannot fit.
  constexpr std::size_t kBudget = std::size_t{32} << 20;
  using Reader = Model (*)(std::istream&);
  struct Case {
    const char* label;
    Reader read;
    const char* head;
    const char* line;  // repeated far beyond the budget when not empty
    const char* message;  // a regular expression
  };
  // Most messages are regular expressions because the counts reached before memory runs out vary.
  // The QPLIB case names the exact sizes it declares.
  const Case cases[] = {
      {"qplib declared size", read_qplib,
       "big\nQCL\nmin\n10000000\n10000000\n0\n0 0\n0\n0\n1e30\n-1e30 0\n1e30 0\n0 0\n1e30 0\n"
       "0 0\n0 0\n0 0\n0\n0\n",
       "",
       "Model too large for available memory: QPLIB file declares 10000000 columns and 10000000 "
       "rows"},
      {"mps columns", read_mps, "NAME big\nROWS\n N obj\nCOLUMNS\n", " x# obj 1\n",
       "Model too large for available memory: MPS file with [1-9][0-9]* columns and 0 rows read "
       "by line [1-9][0-9]*"},
      {"lp rows", read_lp, "Minimize\n obj: x0\nSubject To\n", " c#: x# >= 1\n",
       "Model too large for available memory: LP file with [1-9][0-9]* columns and [1-9][0-9]* "
       "rows read by line [1-9][0-9]*"},
      {"json variables", model_from_json, "{\"variables\": [", "{\"name\": \"x#\"},\n",
       "Model too large for available memory: JSON file"},
  };
  for (const Case& c : cases) {
    const std::string outcome = testing::run_with_memory_limit(kBudget, [&] {
      // An empty pattern gives a count of 0, so only the head is read, as the QPLIB case needs.
      GeneratedLines text(c.head, c.line, *c.line == '\0' ? 0 : 10000000);
      std::istream input(&text);
      c.read(input);
    });
    EXPECT_TRUE(std::regex_match(outcome, std::regex(c.message))) << c.label << ": " << outcome;
  }
#endif
}

TEST(ModelFile, ReaderChosenByExtension) {
  const fs::path dir = testing::fresh_temp_dir("model-file-read");
  struct Case {
    const char* name;
    const char* text;
    std::int64_t columns;
  };
  // Extensions ignore case and only the last one counts, so a.lp.mps reads as MPS. .QPS also goes
  // to the MPS reader.
  const Case cases[] = {{"a.MpS", kMps, 1},
                        {"a.mps", kMps, 1},
                        {"a.QPS", kMps, 1},
                        {"a.qplib", kQplib, 1},
                        {"a.lp.mps", kMps, 1}};
  for (const auto& c : cases) {
    put(dir / c.name, c.text);
    EXPECT_EQ(read_model((dir / c.name).string()).c.size(), static_cast<std::size_t>(c.columns))
        << c.name;
  }
  put(dir / "a.txt", kMps);
  expect_error([&] { read_model((dir / "a.txt").string()); },
               "Supported formats: .mps .qps .lp .json");
  // A dot in a directory name gives no extension to the file inside, so folder.d/mps is refused.
  fs::create_directory(dir / "folder.d");
  put(dir / "folder.d" / "mps", kMps);
  expect_error([&] { read_model((dir / "folder.d" / "mps").string()); },
               "Supported formats: .mps .qps .lp .json");

  // The open comes first: a missing file is reported whatever its extension.
  for (const char* name : {"missing.txt", "missing.mps", "folder.d"}) {
    const std::string path = (dir / name).string();
    // A directory fails at the open step as well, with the same message as a missing file.
    expect_error([&] { read_model(path); }, "Cannot open model: " + path, name);
  }

  // LP and JSON files reach their own readers (an empty file is no model in
  // either format), never the format refusal.
  for (const char* name : {"empty.lp", "empty.LP", "empty.json"}) {
    put(dir / name, "");
    const std::string message = error_of([&] { read_model((dir / name).string()); });
    EXPECT_FALSE(message.empty()) << name;
    EXPECT_NE(message, "Supported formats: .mps .qps .lp .json") << name;
  }
  fs::remove_all(dir);
}

// A bare name without a dot is compared whole with the format names, so files called mps, qplib
// and json reach those readers.
TEST(ModelFile, PathWithoutDotIsComparedWhole) {
  const fs::path dir = testing::fresh_temp_dir("model-file-nodot");
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  put("mps", kMps);
  put("qplib", kQplib);
  put("json", "");
  EXPECT_EQ(read_model("mps").row_names, (std::vector<std::string>{"r"}));
  EXPECT_EQ(read_model("qplib").name, "box");
  EXPECT_NE(error_of([] { read_model("json"); }), "Supported formats: .mps .qps .lp .json");
  // The old working directory is restored before the one in use is removed.
  fs::current_path(previous);
  fs::remove_all(dir);
}

TEST(ModelFile, WriteRefusalsLeaveExistingFilesUntouched) {
  const fs::path dir = testing::fresh_temp_dir("model-file-write");
  std::istringstream input(kMps);
  const Model model = read_mps(input);

  // .lp, .QPS and a name with no extension are refused for output even though .lp and .qps are
  // read. The old contents must survive.
  for (const char* name : {"out.lp", "out.QPS", "out"}) {
    put(dir / name, "keep");
    expect_error([&] { write_model(model, (dir / name).string()); },
                 "Convert output must be .json or .mps", name);
    EXPECT_EQ(contents(dir / name), "keep") << name;
  }

  Model invalid = model;
  // A lower bound of 5 above an upper of 1 is refused before the file is created.
  invalid.col_lower = {5};
  invalid.col_upper = {1};
  expect_error([&] { write_model(invalid, (dir / "new.mps").string()); }, "Invalid bounds for x");
  EXPECT_FALSE(fs::exists(dir / "new.mps"));

  Model spaced = model;
  spaced.row_names = {"a row"};
  put(dir / "old.mps", "keep");
  expect_error([&] { write_model(spaced, (dir / "old.mps").string()); },
               "MPS export with whitespace in names requires fixed-format output; use JSON");
  EXPECT_EQ(contents(dir / "old.mps"), "keep");

  Model free_row = model;
  free_row.row_upper = {std::numeric_limits<double>::infinity()};
  free_row.row_lower = {-std::numeric_limits<double>::infinity()};
  expect_error([&] { write_model(free_row, (dir / "old.mps").string()); },
               "Cannot serialize fully free row to supported MPS subset");
  EXPECT_EQ(contents(dir / "old.mps"), "keep");

  // Text that no JSON document can hold fails before the file is touched.
  Model bad_text = model;
  bad_text.name = "\xff";
  put(dir / "old.json", "keep");
  EXPECT_FALSE(error_of([&] { write_model(bad_text, (dir / "old.json").string()); }).empty());
  EXPECT_EQ(contents(dir / "old.json"), "keep");

  // The parent directory does not exist, so the open fails and is reported with the path.
  const std::string unreachable = (dir / "no" / "dir.mps").string();
  expect_error([&] { write_model(model, unreachable); }, "Cannot write " + unreachable);
  fs::remove_all(dir);
}

TEST(ModelFile, MpsRoundTripThroughFiles) {
  const fs::path dir = testing::fresh_temp_dir("model-file-trip");
  std::istringstream input(kMps);
  const Model model = read_mps(input);
  for (const char* name : {"out.mps", "OUT.MPS"}) {
    const std::string path = (dir / name).string();
    // The long prior contents check that writing truncates rather than overlays.
    put(path, std::string(100000, 'x'));  // a longer file is replaced whole
    write_model(model, path);
    const Model back = read_model(path);
    EXPECT_EQ(back.fingerprint(), model.fingerprint()) << name;
    EXPECT_EQ(back.name, "m") << name;
  }
  fs::remove_all(dir);
}

// ---- the public models -----------------------------------------------------

struct Reference {
  // One line of references.csv: the file path under the data folder, the sense word, and counts of
  // rows, columns, constraint nonzeros, integer variables and quadratic nonzeros.
  std::string file, sense;
  std::int64_t rows = 0, cols = 0, nnz_a = 0, int_vars = 0, nnz_q = 0;
};

std::vector<Reference> references(const std::string& folder) {
  std::vector<Reference> found;
  std::ifstream csv(testing::data_dir() / "references.csv");
  std::string line;
  std::getline(csv, line);  // header
  while (std::getline(csv, line)) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
    // Field 1 is not used. Lines with fewer than 8 fields, or paths outside folder/, are skipped.
    // Fields are split on every comma.
    if (f.size() < 8 || f[0].rfind(folder + "/", 0) != 0) continue;
    // Only MPS, QPS and QPLIB files are kept, whatever their case, so references in other formats
    // are left out.
    const std::string extension = to_upper(f[0].substr(f[0].rfind('.') + 1));
    if (extension != "MPS" && extension != "QPS" && extension != "QPLIB") continue;
    found.push_back({f[0], f[2], std::stoll(f[3]), std::stoll(f[4]), std::stoll(f[5]),
                     std::stoll(f[6]), std::stoll(f[7])});
  }
  return found;
}

// Quadratic entries a QPS file lists with the value 0: the reference counts
// them as stored, the sparse matrix drops them.
std::int64_t listed_zero_quadratic_entries(const fs::path& path) {
  std::ifstream input(path);
  std::int64_t zeros = 0;
  bool quadratic = false;
  for (std::string line; std::getline(input, line);) {
    // A non-empty line starting with neither a space nor '*' opens a section. Data lines count
    // only while that section is QUADOBJ.
    if (!line.empty() && line[0] != ' ' && line[0] != '*')
      quadratic = to_upper(line).rfind("QUADOBJ", 0) == 0;
    const auto words = split_tokens(line);
    // Three words imply a non-empty line, so line[0] is safe to read. Data lines are indented. A
    // zero on the diagonal counts 1 and an off-diagonal zero counts 2.
    if (quadratic && words.size() == 3 && line[0] == ' ' && parse_finite_token(words[2]) == 0.0)
      zeros += words[0] == words[1] ? 1 : 2;
  }
  return zeros;
}

// Models whose Hessian the validation's convexity proof cannot settle: they
// are positive semidefinite but singular, and the exact elimination meets a
// tiny negative remainder or its fill guard.
const std::pair<const char*, const char*> kConvexityRefusals[] = {
    {"maros/cvxqp1_s.qps", "UNSUPPORTED: quadratic objective is not PSD"},
    {"maros/cvxqp2_s.qps", "UNSUPPORTED: quadratic objective is not PSD"},
    {"maros/cvxqp3_s.qps", "UNSUPPORTED: quadratic objective is not PSD"},
    {"maros/dualc2.qps", "UNSUPPORTED: quadratic objective is not PSD"},
    {"qplib/QPLIB_8845.qplib", "UNSUPPORTED: sparse PSD validation fill guard"},
    {"qplib/QPLIB_8845.qps", "UNSUPPORTED: sparse PSD validation fill guard"},
};

// Everything comes back bit for bit, the bounds of ranged rows included.
void expect_same_after_round_trip(const Model& model, const Model& back, const std::string& file) {
  EXPECT_EQ(back.name, model.name) << file;
  EXPECT_EQ(back.variable_names, model.variable_names) << file;
  EXPECT_EQ(back.row_names, model.row_names) << file;
  EXPECT_EQ(back.row_lower, model.row_lower) << file;
  EXPECT_EQ(back.row_upper, model.row_upper) << file;
  EXPECT_EQ(back.fingerprint(), model.fingerprint()) << file;
}

void check_public_models(const std::string& folder) {
  const auto models = references(folder);
  ASSERT_FALSE(models.empty()) << folder;
  const fs::path dir = testing::fresh_temp_dir("public-" + folder);
  for (const auto& ref : models) {
    const fs::path path = testing::data_dir() / ref.file;
    bool refused = false;
    // Files in kConvexityRefusals must fail read_model with their message and are not checked
    // further.
    for (const auto& [file, message] : kConvexityRefusals) {
      if (ref.file != file) continue;
      expect_error([&] { read_model(path.string()); }, message, ref.file);
      refused = true;
    }
    if (refused) continue;

    const Model model = read_model(path.string());
    std::int64_t int_vars = 0;
    // Both binary and integer columns count as integer variables.
    for (VarType t : model.var_types) int_vars += t != VarType::continuous;
    // Stored Q entries plus the nonzero entries of d, plus for QPS files the listed zeros the
    // sparse matrix drops.
    std::int64_t nnz_q = static_cast<std::int64_t>(model.Q.values.size());
    for (double v : model.d) nnz_q += v != 0.0;
    if (to_upper(path.extension().string()) == ".QPS") nnz_q += listed_zero_quadratic_entries(path);
    EXPECT_EQ(model.A.rows, ref.rows) << ref.file;
    EXPECT_EQ(static_cast<std::int64_t>(model.c.size()), ref.cols) << ref.file;
    EXPECT_EQ(static_cast<std::int64_t>(model.A.values.size()), ref.nnz_a) << ref.file;
    EXPECT_EQ(int_vars, ref.int_vars) << ref.file;
    EXPECT_EQ(nnz_q, ref.nnz_q) << ref.file;
    // "max" maps to sense -1; any other word maps to 1.
    EXPECT_EQ(model.sense, ref.sense == "max" ? -1.0 : 1.0) << ref.file;

    // One copy path is reused and overwritten for each model.
    const std::string copy = (dir / "copy.mps").string();
    write_model(model, copy);
    expect_same_after_round_trip(model, read_model(copy), ref.file);
  }
  fs::remove_all(dir);
}

TEST(PublicModels, Netlib) {
  PELMORIX_REQUIRE_DATA();
  check_public_models("netlib");
}

TEST(PublicModels, Miplib) {
  PELMORIX_REQUIRE_DATA();
  check_public_models("miplib");
}

TEST(PublicModels, Maros) {
  PELMORIX_REQUIRE_DATA();
  check_public_models("maros");
}

TEST(PublicModels, Qplib) {
  PELMORIX_REQUIRE_DATA();
  check_public_models("qplib");
}

TEST(PublicModels, Lp) {
  PELMORIX_REQUIRE_DATA();
  check_public_models("lp");
}

TEST(PublicModels, Large) {
  PELMORIX_REQUIRE_DATA();
#ifdef PELMORIX_SANITIZED
  GTEST_SKIP() << "the 90 MB of large/ are left to the optimised build";
#else
  check_public_models("large");
#endif
}

}  // namespace
}  // namespace movarek
