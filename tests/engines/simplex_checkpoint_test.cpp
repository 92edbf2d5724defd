// The simplex checkpoint document: what it holds, and every refusal of the
// reader for a tampered file.
#include "engines/simplex_checkpoint.hpp"

#include <filesystem>
#include <fstream>
#include <functional>

#include "movarek/checkpoint.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

using nlohmann::json;
using testing::expect_error;

const SimplexCheckpointKey kKey{"f00d", "beef", "abc123"};

// Each test gets its own fresh temporary directory. The destructor removes it even when an ASSERT
// ends the test early. path() names the single checkpoint file inside it.
struct Files {
  std::filesystem::path dir = testing::fresh_temp_dir("simplex-checkpoint");
  ~Files() { std::filesystem::remove_all(dir); }
  std::string path() const { return (dir / "ck.json").string(); }
};

TEST(SimplexCheckpoint, DocumentHoldsTheStateAndReadsBack) {
  Files files;
  Options options;
  options.checkpoint_out = files.path();
  options.resume = files.path();
  // Fields in brace order: basis {3, 0, 2}, phase 2, degenerate pivots 7, iterations 41. The
  // expected document below holds them under those member names.
  const SimplexCheckpointState state{{3, 0, 2}, 2, 7, 41};
  // The write goes to checkpoint_out, and the read further down takes its file from resume. Both
  // point at the same file.
  write_simplex_checkpoint(kKey, options, state);

  std::ifstream in(files.path());
  const json document = json::parse(in);
  EXPECT_EQ(document, json({{"schema", "pelmorix-simplex-1"},
                            {"fingerprint", "f00d"},
                            {"prepared_fingerprint", "beef"},
                            {"configuration", checkpoint_configuration(options)},
                            {"basis_fingerprint", "abc123"},
                            {"basis", {3, 0, 2}},
                            {"phase", 2},
                            {"degenerate_pivots", 7},
                            {"iterations", 41}}));

  // The 3 and 4 are the basis length and the column count. The cases below show this: a basis of 2
  // or 4 entries is refused for its dimensions, and column 4 is past the end.
  const SimplexCheckpointState read = read_simplex_checkpoint(kKey, options, 3, 4);
  EXPECT_EQ(read.basis, state.basis);
  EXPECT_EQ(read.phase, 2);
  EXPECT_EQ(read.degenerate_pivots, 7);
  EXPECT_EQ(read.iterations, 41);

  // With checkpoint_out empty, writing is skipped. The file is removed first, so its absence
  // proves that nothing was written.
  Options silent = options;
  silent.checkpoint_out.clear();
  std::filesystem::remove(files.path());
  write_simplex_checkpoint(kKey, silent, state);
  EXPECT_FALSE(std::filesystem::exists(files.path()));
}

TEST(SimplexCheckpoint, TamperedFilesAreRefused) {
  Files files;
  Options options;
  options.resume = files.path();
  // A valid document with phase 1 and iterations 5, built in memory. Each case tampers with its
  // own copy, so only one member differs from a readable file.
  const json good = simplex_checkpoint_document(kKey, options, {{3, 0, 2}, 1, 0, 5});
  const char* mismatch = "Simplex checkpoint transformed model mismatch";
  const char* basis = "Invalid simplex checkpoint basis";
  const char* phase = "Invalid simplex checkpoint phase";
  struct Case {
    const char* label;
    std::function<void(json&)> tamper;
    const char* message;
  };
  // A changed input fingerprint gets the generic model/configuration message, while the prepared
  // and basis fingerprints get the simplex-specific one. Out-of-range degenerate pivot counts are
  // reported with the phase message. Columns at 2^32 and 2^64 - 1 cover values that would wrap if
  // narrowed.
  const Case cases[] = {
      {"input model", [](json& d) { d["fingerprint"] = "f00e"; },
       "Solver checkpoint model/configuration mismatch"},
      {"negative iterations", [](json& d) { d["iterations"] = -1; },
       "Invalid checkpoint iteration counter"},
      {"standard form", [](json& d) { d["basis_fingerprint"] = "abc124"; }, mismatch},
      {"prepared model", [](json& d) { d["prepared_fingerprint"] = "bee"; }, mismatch},
      {"short basis", [](json& d) { d["basis"] = {3, 0}; }, "Simplex checkpoint basis dimensions"},
      {"long basis", [](json& d) { d["basis"] = {3, 0, 2, 1}; }, "Simplex checkpoint basis dimensions"},
      {"column past the end", [](json& d) { d["basis"][1] = 4; }, basis},
      {"negative column", [](json& d) { d["basis"][1] = -1; }, basis},
      {"repeated column", [](json& d) { d["basis"][1] = 3; }, basis},
      {"column 2^32", [](json& d) { d["basis"][1] = 4294967296LL; }, basis},
      {"column 2^64 - 1", [](json& d) { d["basis"][1] = 18446744073709551615ULL; }, basis},
      {"fractional column", [](json& d) { d["basis"][1] = 1.5; }, basis},
      {"boolean column", [](json& d) { d["basis"][1] = true; }, basis},
      {"phase 3", [](json& d) { d["phase"] = 3; }, phase},
      {"phase -1", [](json& d) { d["phase"] = -1; }, phase},
      {"phase 2^32", [](json& d) { d["phase"] = 4294967296LL; }, phase},
      {"phase 1.0", [](json& d) { d["phase"] = 1.0; }, phase},
      {"negative degenerate pivots", [](json& d) { d["degenerate_pivots"] = -1; }, phase},
      {"degenerate pivots 2^32", [](json& d) { d["degenerate_pivots"] = 4294967296LL; }, phase},
  };
  for (const Case& c : cases) {
    json document = good;
    c.tamper(document);
    // The document goes to disk exactly as tampered, so the reader alone must reject it.
    write_engine_checkpoint(files.path(), document);
    expect_error([&] { read_simplex_checkpoint(kKey, options, 3, 4); }, c.message, c.label);
  }

  // Missing members and values of the wrong kind raise the JSON library's errors.
  const std::pair<const char*, std::function<void(json&)>> json_errors[] = {
      {"no phase", [](json& d) { d.erase("phase"); }},
      {"no basis", [](json& d) { d.erase("basis"); }},
      {"basis not an array", [](json& d) { d["basis"] = "3 0 2"; }},
      {"column as text", [](json& d) { d["basis"][1] = "0"; }},
      {"phase as text", [](json& d) { d["phase"] = "1"; }},
  };
  // Here the reader raises no message of its own. The JSON library throws when a member is missing
  // or cannot be converted.
  for (const auto& [label, tamper] : json_errors) {
    json document = good;
    tamper(document);
    write_engine_checkpoint(files.path(), document);
    EXPECT_THROW(read_simplex_checkpoint(kKey, options, 3, 4), json::exception) << label;
  }
  // Writing the untampered document back shows that the same path and arguments still read. Every
  // refusal above therefore came from its tampering.
  write_engine_checkpoint(files.path(), good);
  EXPECT_EQ(read_simplex_checkpoint(kKey, options, 3, 4).iterations, 5);
}

}  // namespace
}  // namespace movarek
