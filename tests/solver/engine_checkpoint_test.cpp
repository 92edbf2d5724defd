/*
 * Exercises the engine checkpoint writer and reader on JSON documents holding a schema, a
 * fingerprint, the resume configuration, an iteration counter and a basis. The writer must produce
 * exactly the compact dump, leave no ".tmp" file and keep an earlier checkpoint when a write
 * fails. The reader must return the stored document when schema, fingerprint and configuration
 * match the caller's. Otherwise it must refuse with fixed messages or library exceptions. Each
 * test uses its own fresh temporary directory and removes it at the end.
 */
#include <filesystem>
#include <fstream>

#include "movarek/checkpoint.hpp"
#include "solver/checkpoint_documents.hpp"

namespace movarek {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::expect_error;

// Only the configuration depends on the options, so two envelopes from equal options compare
// equal.
json envelope(const Options& options) {
  return {{"schema", "pelmorix-simplex-1"},
          {"fingerprint", "abc"},
          {"configuration", checkpoint_configuration(options)},
          {"iterations", 7},
          {"basis", {1, 2, 3}}};
}

TEST(EngineCheckpoint, ConfigurationHoldsTheFiveResumeSettings) {
  Options o;
  o.device = "cpu";
  o.scaling = "combined";
  o.scaling_passes = 3;
  o.presolve = false;
  o.tol = 1e-7;
  // Exactly these five keys are expected; tol is stored under "tolerance", and any other option
  // stays out of the configuration.
  EXPECT_EQ(checkpoint_configuration(o),
            json({{"device", "cpu"}, {"presolve", false}, {"scaling", "combined"},
                  {"scaling_passes", 3}, {"tolerance", 1e-7}}));
}

TEST(EngineCheckpoint, WritesCompactTextAndReadsItBack) {
  const fs::path dir = testing::fresh_temp_dir("engine-checkpoint");
  const std::string path = (dir / "ck.json").string();
  Options o;
  write_engine_checkpoint(path, envelope(o));
  const std::string text = testing::file_text(path);
  // dump() without indent gives one line, and the file must match it exactly, with no trailing
  // newline.
  EXPECT_EQ(text, envelope(o).dump());
  EXPECT_NE(text.back(), '\n');
  EXPECT_FALSE(fs::exists(path + ".tmp"));

  // Limits, threads and the method may change between a run and its resume.
  Options resumed = o;
  resumed.iteration_limit = 5;
  resumed.threads = 4;
  resumed.method = "barrier";
  EXPECT_EQ(read_engine_checkpoint(path, "pelmorix-simplex-1", "abc", resumed), envelope(o));

  // Text after the first document is not examined.
  std::ofstream(path, std::ios::app) << " trailing words {";
  // Appended text, even an unbalanced brace, is ignored once the first document has been read.
  EXPECT_EQ(read_engine_checkpoint(path, "pelmorix-simplex-1", "abc", o), envelope(o));

  // An empty path is accepted without an error and leaves no ".tmp" in the working directory.
  write_engine_checkpoint("", envelope(o));
  EXPECT_FALSE(fs::exists(".tmp"));
  fs::remove_all(dir);
}

TEST(EngineCheckpoint, FailedWritesKeepThePreviousCheckpoint) {
  const fs::path dir = testing::fresh_temp_dir("engine-checkpoint-write");
  const Options o;
  // The parent directory "no" does not exist, so the write fails with this message.
  expect_error([&] { write_engine_checkpoint((dir / "no" / "ck.json").string(), envelope(o)); },
               "Cannot write solver checkpoint");

  const std::string path = (dir / "ck.json").string();
  write_engine_checkpoint(path, envelope(o));
  json bad_text = envelope(o);
  // The note holds bytes that dump() cannot serialize, so serializing throws json::type_error. The
  // file must then still hold the earlier text.
  bad_text["note"] = std::string("\xff\xfe");
  EXPECT_THROW(write_engine_checkpoint(path, bad_text), json::type_error);
  EXPECT_EQ(testing::file_text(path), envelope(o).dump());
  // Exactly one entry remains in the directory, so the failed write left no temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

TEST(EngineCheckpoint, ReaderRefusesTamperedDocuments) {
  const fs::path dir = testing::fresh_temp_dir("engine-checkpoint-read");
  const std::string path = (dir / "ck.json").string();
  const Options o;
  const char* mismatch = "Solver checkpoint model/configuration mismatch";
  const char* counter = "Invalid checkpoint iteration counter";
  // Each case edits one part of a valid envelope and names the message required. A wrong type, an
  // extra key or a missing key in the configuration counts as a mismatch. Non-integer, negative or
  // 2^64 - 1 counters are refused.
  const std::vector<testing::Tamper> cases = {
      {"barrier schema", [](json& d) { d["schema"] = "pelmorix-barrier-1"; }, mismatch},
      {"schema number", [](json& d) { d["schema"] = 1; }, mismatch},
      {"fingerprint", [](json& d) { d["fingerprint"] = "abd"; }, mismatch},
      {"tolerance", [](json& d) { d["configuration"]["tolerance"] = 1e-7; }, mismatch},
      {"presolve", [](json& d) { d["configuration"]["presolve"] = false; }, mismatch},
      {"scaling", [](json& d) { d["configuration"]["scaling"] = "combined"; }, mismatch},
      {"passes", [](json& d) { d["configuration"]["scaling_passes"] = 4; }, mismatch},
      {"device", [](json& d) { d["configuration"]["device"] = "cpu"; }, mismatch},
      {"extra key", [](json& d) { d["configuration"]["threads"] = 1; }, mismatch},
      {"missing key", [](json& d) { d["configuration"].erase("device"); }, mismatch},
      {"negative", [](json& d) { d["iterations"] = -1; }, counter},
      {"floating", [](json& d) { d["iterations"] = 3.0; }, counter},
      {"text", [](json& d) { d["iterations"] = "3"; }, counter},
      {"beyond 64 bits", [](json& d) { d["iterations"] = 18446744073709551615ull; }, counter},
  };
  testing::expect_refusals(envelope(o), path, cases,
                           [&] { read_engine_checkpoint(path, "pelmorix-simplex-1", "abc", o); });

  // Zero is a valid counter and comes back unchanged.
  json zero = envelope(o);
  zero["iterations"] = 0;
  std::ofstream(path) << zero.dump();
  EXPECT_EQ(read_engine_checkpoint(path, "pelmorix-simplex-1", "abc", o)["iterations"], 0);
  zero.erase("iterations");
  std::ofstream(path) << zero.dump();
  // A missing counter surfaces as the library's out_of_range, not as the counter message.
  EXPECT_THROW(read_engine_checkpoint(path, "pelmorix-simplex-1", "abc", o), json::out_of_range);
  // Truncated text gives a parse error. A top-level array, which is not an object, gives some
  // other json exception.
  std::ofstream(path) << "{\"schema\":";
  EXPECT_THROW(read_engine_checkpoint(path, "pelmorix-simplex-1", "abc", o), json::parse_error);
  std::ofstream(path) << "[1, 2]";
  EXPECT_THROW(read_engine_checkpoint(path, "pelmorix-simplex-1", "abc", o), json::exception);
  expect_error(
      [&] { read_engine_checkpoint((dir / "none.json").string(), "pelmorix-simplex-1", "abc", o); },
      "Cannot open solver checkpoint");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace movarek
