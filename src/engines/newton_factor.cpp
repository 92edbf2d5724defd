#include "engines/newton_factor.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include <Eigen/SparseLU>

#include "engines/lu_memory.hpp"
#include "model/out_of_memory.hpp"

namespace movarek {

namespace {

constexpr const char* kFailed = "Barrier Newton factorization failed";
constexpr const char* kWhere = "barrier Newton factorization";
constexpr auto kPoll = std::chrono::milliseconds(10);

using Factorization = Eigen::SparseLU<BarrierMatrix, Eigen::COLAMDOrdering<int>>;

}  // namespace

// Owned jointly by the solve and the worker. The state word, under the
// mutex, says whose turn it is: the worker touches the other members only
// between `pending` and `finished`, the solve only outside that span; a solve
// that stops sets `ending` and lets go.
struct NewtonFactor::Shared {
  enum class State { idle, pending, finished, ending };

  std::mutex mutex;
  std::condition_variable wake;  // to the worker: a job, or the end
  std::condition_variable done;  // to the solve: the job has finished
  State state = State::idle;

  bool fresh_analysis = false;
  std::function<void()> before_factorization;
  BarrierMatrix K;
  std::unique_ptr<Factorization> lu;
  std::optional<LuStructureBound> structure;  // from K's pattern, once analysed
  std::uint64_t held = 0;  // bytes of factors that the next factorisation frees first
  std::string error;       // of the last job; empty on success

  // True when the next factorisations are small enough for the solve's own
  // thread.
  bool small() const {
    return !before_factorization && structure && structure->multiply_adds <= kInlineFactorWork;
  }

  // One factorisation: analysis when due, memory check, numeric work.
  std::string run() noexcept {
    try {
      if (!lu || fresh_analysis) {
        lu.reset();
        held = 0;
        lu = std::make_unique<Factorization>();
        lu->analyzePattern(K);
        const LuStructureBound dense = dense_lu_structure_bound(K.cols());
        structure = dense.multiply_adds <= kInlineFactorWork
                        ? dense
                        : sparse_lu_structure_bound(K, lu->colsPermutation());
      }
      check_sparse_lu_memory(K, lu->colsPermutation(), kWhere, held, &structure);
      if (before_factorization) before_factorization();
      held = 0;
      lu->factorize(K);
      if (lu->info() != Eigen::Success) return kFailed;
      // The values of L and U, which the next factorisation frees before it
      // reserves anew (the diagonal is in both counts).
      held = 8 * static_cast<std::uint64_t>(lu->nnzL() + lu->nnzU() - K.cols());
      return {};
    } catch (const std::exception& error) {
      return failure_message(error, kWhere);
    } catch (...) {
      return kFailed;
    }
  }

  static void work(std::shared_ptr<Shared> shared) {
    Shared& s = *shared;
    std::unique_lock lock(s.mutex);
    for (;;) {
      s.wake.wait(lock, [&] { return s.state == State::pending || s.state == State::ending; });
      if (s.state == State::ending) return;
      lock.unlock();
      std::string error = s.run();
      lock.lock();
      if (s.state == State::ending) return;  // the solve has stopped meanwhile
      s.error = std::move(error);
      s.state = State::finished;
      s.done.notify_one();
    }
  }
};

NewtonFactor::NewtonFactor(bool fresh_analysis, std::function<void()> before_factorization)
    : shared_(std::make_shared<Shared>()) {
  shared_->fresh_analysis = fresh_analysis;
  shared_->before_factorization = std::move(before_factorization);
}

NewtonFactor::~NewtonFactor() {
  if (!shared_) return;
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->state = Shared::State::ending;
  }
  shared_->wake.notify_one();
  if (worker_.joinable()) worker_.join();
}

bool NewtonFactor::factorize(const BarrierMatrix& K, const std::function<bool()>& stop) {
  if (!shared_) throw std::runtime_error(kFailed);
  Shared& s = *shared_;
  std::unique_lock lock(s.mutex);
  if (s.K.nonZeros() == K.nonZeros() && s.K.rows() == K.rows())
    std::copy(K.valuePtr(), K.valuePtr() + K.nonZeros(), s.K.valuePtr());
  else
    s.K = K;
  // The first time, before K's pattern is analysed, the dense bound judges.
  if (!s.structure && !s.before_factorization) {
    const LuStructureBound dense = dense_lu_structure_bound(K.cols());
    if (dense.multiply_adds <= kInlineFactorWork) s.structure = dense;
  }
  if (s.small()) {
    lock.unlock();
    const std::string error = s.run();
    if (!error.empty()) throw std::runtime_error(error);
    return true;
  }
  s.state = Shared::State::pending;
  if (!worker_.joinable()) worker_ = std::thread(Shared::work, shared_);
  s.wake.notify_one();
  while (!s.done.wait_for(lock, kPoll, [&] { return s.state == Shared::State::finished; })) {
    if (!stop || !stop()) continue;
    s.state = Shared::State::ending;
    lock.unlock();
    worker_.detach();
    shared_.reset();
    return false;
  }
  s.state = Shared::State::idle;
  if (!s.error.empty()) throw std::runtime_error(s.error);
  return true;
}

Eigen::VectorXd NewtonFactor::solve(const Eigen::VectorXd& b) const {
  return shared_->lu->solve(b);
}

}  // namespace movarek
