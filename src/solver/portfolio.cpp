#include "solver/portfolio.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "formats/input_file.hpp"
#include "movarek/checkpoint.hpp"
#include "movarek/solver.hpp"
#include "movarek/stop.hpp"
#include "movarek/verify.hpp"
#include "model/out_of_memory.hpp"
#include "solver/elapsed.hpp"

namespace movarek {

namespace {

namespace fs = std::filesystem;
using Token = std::shared_ptr<std::atomic<bool>>;

constexpr const char* kSchema = "pelmorix-portfolio-1";
constexpr const char* kChildMissing = "Portfolio checkpoint child state missing";

// A name that stays inside the folder it is joined to.
bool plain_file_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// The child checkpoints named by a portfolio checkpoint at `resume`, checked
// before anything runs: one regular file per engine in the checkpoint's folder.
std::vector<std::string> resumed_children(const Model& model, const Options& options,
                                          const std::vector<std::string>& engines) {
  const nlohmann::json document =
      read_engine_checkpoint(options.resume, kSchema, model.fingerprint(), options);
  if (document.at("methods") != nlohmann::json(engines) ||
      document.at("threads") != options.threads)
    throw std::runtime_error("Portfolio checkpoint engine/thread configuration mismatch");
  const auto children = document.at("children").get<std::vector<std::string>>();
  if (children.size() != engines.size())
    throw std::runtime_error("Portfolio checkpoint child dimensions");
  const fs::path folder = fs::path(options.resume).parent_path();
  std::vector<std::string> paths;
  for (const std::string& name : children) {
    if (!plain_file_name(name)) throw std::runtime_error(kChildMissing);
    const fs::path path = folder / name;
    std::error_code ignored;
    if (!fs::is_regular_file(path, ignored)) throw std::runtime_error(kChildMissing);
    paths.push_back(path.string());
  }
  return paths;
}

// Where a file stands: its identity, or absent.
struct FileMark {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  timespec changed{};
};

FileMark mark_of(const std::string& path) {
  struct stat status {};
  FileMark mark;
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return mark;
  mark.exists = true;
  mark.device = status.st_dev;
  mark.inode = status.st_ino;
  mark.changed = status.st_ctim;
  return mark;
}

// True once the file at path is a regular file that is not the one marked
// before: the safe writer replaces a file with a new one, so an engine's
// first checkpoint shows as a file of another identity (or a new file).
bool written_since(const std::string& path, const FileMark& before) {
  const FileMark now = mark_of(path);
  if (!now.exists) return false;
  if (!before.exists) return true;
  return now.device != before.device || now.inode != before.inode ||
         now.changed.tv_sec != before.changed.tv_sec ||
         now.changed.tv_nsec != before.changed.tv_nsec;
}

// The portfolio checkpoint names child files that the engines write, so it
// may exist only while every child it names is whole: it is written once
// every engine has written its own first checkpoint. An earlier portfolio
// checkpoint at the same path that this run would write unchanged, with
// all its children present, stays valid while the engines replace the
// children; any other one would name children of another run and is
// removed before the engines start.
class ParentCheckpoint {
 public:
  ParentCheckpoint(std::string path, nlohmann::json document, std::vector<std::string> children)
      : path_(std::move(path)), document_(std::move(document)), children_(std::move(children)) {
    for (const std::string& child : children_) before_.push_back(mark_of(child));
    if (current()) {
      written_ = true;
      return;
    }
    std::error_code error;
    const fs::path target = fs::is_symlink(path_, error) ? fs::weakly_canonical(path_, error)
                                                        : fs::path(path_);
    if (fs::is_regular_file(target, error)) fs::remove(target, error);
  }

  // Writes the checkpoint once every child has been written by this run.
  void write_when_children_are_whole() {
    if (written_) return;
    for (std::size_t i = 0; i < children_.size(); ++i)
      if (!written_since(children_[i], before_[i])) return;
    write_engine_checkpoint(path_, document_);
    written_ = true;
  }

 private:
  bool current() const {
    for (const FileMark& mark : before_)
      if (!mark.exists) return false;
    std::ifstream input;
    if (!open_input_file(input, path_)) return false;
    const std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    return text == document_.dump();
  }

  std::string path_;
  nlohmann::json document_;
  std::vector<std::string> children_;
  std::vector<FileMark> before_;
  bool written_ = false;
};

Options child_options(const Options& options, const std::string& engine, const Token& token,
                      std::int32_t threads) {
  Options child = options;
  child.method = engine;
  child.cancel_token = token;
  child.threads = threads;
  if (engine != "pdhg") {
    child.device = "cpu";
    child.cuda_graphs = false;
    child.matrix_precision = "fp64";
    child.gpu_presolve = false;
  }
  return child;
}

// Tells the engines to stop and waits for every one still running; on the
// way out of run_portfolio, whether it returns or throws.
struct EngineJoin {
  const Token& token;
  std::vector<std::future<Result>>& futures;
  EngineJoin(const Token& t, std::vector<std::future<Result>>& f) : token(t), futures(f) {}
  EngineJoin(const EngineJoin&) = delete;
  EngineJoin& operator=(const EngineJoin&) = delete;
  ~EngineJoin() {
    token->store(true);
    for (auto& future : futures)
      if (future.valid()) future.wait();
  }
};

// The answer kept so far and the order among collected answers.
class Collection {
 public:
  Collection(const Model& model, const Options& options) : model_(model), tol_(options.tol) {}

  bool has_winner() const { return winner_; }
  Result take() { return std::move(kept_); }

  // Judges one engine's result; true when it is the verified answer.
  bool judge(Result candidate) {
    if (winner_) return false;
    const bool sized = candidate.primal.size() == model_.c.size() &&
                       candidate.dual.size() == model_.row_lower.size();
    bool demoted = false;
    if (candidate.status == "OPTIMAL") {
      // The portfolio's own measure replaces the engine's, pass or fail.
      candidate.accuracy = sized ? verify(model_, candidate.primal, candidate.dual) : Accuracy{};
      if (candidate.accuracy.finite && candidate.accuracy.kkt_error <= tol_) return win(candidate);
      candidate.status = "NUMERICAL_ERROR";
      demoted = true;
    } else if (candidate.status == "INFEASIBLE" &&
               candidate.dual_ray.size() == model_.row_lower.size()) {
      const double margin = Verifier(model_).infeasibility_bound(candidate.dual_ray);
      if (margin > 0.0 && std::isfinite(margin)) {
        candidate.verified_margin = margin;
        return win(candidate);
      }
    }
    if (replaces_kept(candidate, demoted)) {
      kept_ = std::move(candidate);
      kept_demoted_ = demoted;
      placeholder_ = false;
    }
    return false;
  }

 private:
  bool win(Result& candidate) {
    kept_ = std::move(candidate);
    kept_demoted_ = false;
    placeholder_ = false;
    winner_ = true;
    return true;
  }

  // A claimed optimum that failed verification ranks below every other
  // answer; among equals the smaller reported KKT error wins (NaN never).
  bool replaces_kept(const Result& c, bool demoted) const {
    const bool smaller = kept_.accuracy.kkt_error > c.accuracy.kkt_error;
    if (demoted) return placeholder_ || (kept_demoted_ && smaller);
    if (kept_demoted_) return c.status != "UNSUPPORTED";
    return smaller || (kept_.status == "UNKNOWN" && c.status != "UNSUPPORTED");
  }

  const Model& model_;
  double tol_;
  Result kept_;
  bool placeholder_ = true;
  bool kept_demoted_ = false;
  bool winner_ = false;
};

}  // namespace

std::vector<std::string> portfolio_engines(const Model& model, std::int32_t threads) {
  std::vector<std::string> engines = {"pdhg", "barrier"};
  if (!model.is_qp()) engines.push_back("simplex");
  const auto cut = static_cast<std::size_t>(std::max<std::int32_t>(threads, 1));
  if (engines.size() > cut) engines.resize(cut);
  return engines;
}

std::int32_t portfolio_engine_threads(std::int32_t threads, std::size_t engines, std::size_t i) {
  const std::int64_t budget = std::max<std::int32_t>(threads, 1);
  const auto n = static_cast<std::int64_t>(engines);
  const auto index = static_cast<std::int64_t>(i);
  return static_cast<std::int32_t>(budget / n + (index < budget % n ? 1 : 0));
}

Result run_portfolio_engine(const Model& model, const Options& options) {
  try {
    return solve_continuous(model, options);
  } catch (const std::exception& error) {
    Result failed;
    failed.status = "NUMERICAL_ERROR";
    failed.message = failure_message(error, options.method + " engine");
    return failed;
  }
}

std::future<Result> launch_portfolio_engine(const Model& model, const Options& options) {
  return std::async(std::launch::async,
                    [&model, options] { return run_portfolio_engine(model, options); });
}

Result run_portfolio(const Model& model, const Options& options, const PortfolioLauncher& launch) {
  const auto start = SolveClock::now();
  const Token token = std::make_shared<std::atomic<bool>>(false);
  const std::vector<std::string> engines = portfolio_engines(model, options.threads);
  const std::size_t n = engines.size();

  std::vector<std::string> resume_paths;
  if (!options.resume.empty()) resume_paths = resumed_children(model, options, engines);

  std::vector<std::string> checkpoint_paths(n);
  std::optional<ParentCheckpoint> parent;
  if (!options.checkpoint_out.empty()) {
    nlohmann::json children = nlohmann::json::array();
    for (std::size_t i = 0; i < n; ++i) {
      checkpoint_paths[i] =
          fs::absolute(options.checkpoint_out + "." + engines[i] + ".json").string();
      children.push_back(fs::path(checkpoint_paths[i]).filename().string());
    }
    parent.emplace(options.checkpoint_out,
                   nlohmann::json{{"schema", kSchema},
                                  {"fingerprint", model.fingerprint()},
                                  {"configuration", checkpoint_configuration(options)},
                                  {"iterations", 0},
                                  {"methods", engines},
                                  {"threads", options.threads},
                                  {"children", std::move(children)}},
                   checkpoint_paths);
  }

  std::vector<std::future<Result>> futures;
  futures.reserve(n);
  const EngineJoin join(token, futures);
  for (std::size_t i = 0; i < n; ++i) {
    Options child =
        child_options(options, engines[i], token, portfolio_engine_threads(options.threads, n, i));
    child.checkpoint_out = checkpoint_paths[i];
    if (!resume_paths.empty()) child.resume = resume_paths[i];
    futures.push_back(launch(model, child));
  }

  Collection collection(model, options);
  std::vector<bool> collected(n, false);
  std::size_t remaining = n;
  while (remaining > 0) {
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (collected[i] ||
          futures[i].wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        continue;
      collected[i] = true;
      --remaining;
      any = true;
      if (collection.judge(futures[i].get())) token->store(true);
    }
    if (parent) parent->write_when_children_are_whole();
    if (stop_requested(options)) token->store(true);
    if (!any && remaining > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(1000000));
  }

  Result result = collection.take();
  result.total_seconds = seconds_since(start);
  result.reason = "Concurrent portfolio selected " + result.method + "; " + result.reason;
  result.message = std::to_string(n) +
                   " portfolio engines within requested CPU thread budget; sibling cancellation "
                   "uses local tokens. " +
                   result.message;
  return result;
}

Result solve_portfolio(const Model& model, const Options& options) {
  return run_portfolio(model, options, launch_portfolio_engine);
}

}  // namespace movarek
