#include "engines/newton_factor.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include <Eigen/SparseLU>

#include "engines/factor_slot.hpp"
#include "engines/lu_memory.hpp"
#include "model/out_of_memory.hpp"

namespace movarek {

namespace {

constexpr const char* kFailed = "Barrier Newton factorization failed";
constexpr const char* kWhere = "barrier Newton factorization";
constexpr auto kPoll = std::chrono::milliseconds(10);

using Factorization = Eigen::SparseLU<BarrierMatrix, Eigen::COLAMDOrdering<int>>;

// How a factorisation ended, in a record that needs no memory of its own:
// a worker that runs out of memory must be able to say so. The solve makes
// the message from it.
struct FactorOutcome {
  enum class Kind { success, failed, out_of_memory, too_large };
  Kind kind = Kind::success;
  LuMemoryCheck check;  // the refused check, for too_large
};

std::string outcome_message(const FactorOutcome& outcome) {
  switch (outcome.kind) {
    case FactorOutcome::Kind::success:
      return {};
    case FactorOutcome::Kind::out_of_memory:
      return out_of_memory_message(kWhere);
    case FactorOutcome::Kind::too_large:
      return lu_memory_message(outcome.check, kWhere);
    case FactorOutcome::Kind::failed:
      break;
  }
  return kFailed;
}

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
  // The factor slot is taken for the pending or running job; the worker
  // gives it back once the job has ended and, for a job left behind, once
  // everything here is freed.
  bool holds_slot = false;

  bool fresh_analysis = false;
  std::function<void()> before_factorization;
  BarrierMatrix K;
  std::unique_ptr<Factorization> lu;
  std::optional<LuStructureBound> structure;  // from K's pattern, once analysed
  std::uint64_t held = 0;  // bytes of factors that the next factorisation frees first
  FactorOutcome outcome;   // of the last job

  // True when the next factorisations are small enough for the solve's own
  // thread.
  bool small() const {
    return !before_factorization && structure && structure->multiply_adds <= kInlineFactorWork;
  }

  // One factorisation: analysis when due, memory check, numeric work. On
  // the worker (`on_worker`) the memory it may take is promised to it from
  // the check on, until it gives the factor slot back.
  FactorOutcome run(bool on_worker) noexcept {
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
      const LuMemoryCheck check =
          sparse_lu_memory_check(K, lu->colsPermutation(), held, &structure);
      if (!check.fits) return {FactorOutcome::Kind::too_large, check};
      if (on_worker) promise_factor_bytes(check.need);
      if (before_factorization) before_factorization();
      held = 0;
      lu->factorize(K);
      if (lu->info() != Eigen::Success) return {FactorOutcome::Kind::failed, {}};
      // The values of L and U, which the next factorisation frees before it
      // reserves anew (the diagonal is in both counts).
      held = 8 * static_cast<std::uint64_t>(lu->nnzL() + lu->nnzU() - K.cols());
      return {};
    } catch (const std::bad_alloc&) {
      return {FactorOutcome::Kind::out_of_memory, {}};
    } catch (const std::length_error&) {
      return {FactorOutcome::Kind::out_of_memory, {}};
    } catch (...) {
      return {FactorOutcome::Kind::failed, {}};
    }
  }

  static void work(std::shared_ptr<Shared> shared) {
    Shared& s = *shared;
    std::unique_lock lock(s.mutex);
    for (;;) {
      s.wake.wait(lock, [&] { return s.state == State::pending || s.state == State::ending; });
      if (s.state == State::ending) break;
      lock.unlock();
      const FactorOutcome outcome = s.run(true);
      lock.lock();
      if (s.state == State::ending) break;  // the solve has stopped meanwhile
      s.holds_slot = false;
      release_factor_slot();
      s.outcome = outcome;
      s.state = State::finished;
      s.done.notify_one();
    }
    // The end: a job left behind gives the slot back only once its matrix
    // and factors are freed (with the last owner of the shared state).
    const bool holds_slot = s.holds_slot;
    lock.unlock();
    shared.reset();
    if (holds_slot) release_factor_slot();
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
  stopped_waiting_ = false;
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
    const FactorOutcome outcome = s.run(false);
    if (outcome.kind != FactorOutcome::Kind::success)
      throw std::runtime_error(outcome_message(outcome));
    return true;
  }
  // The worker is idle: nothing else touches the shared state meanwhile.
  lock.unlock();
  if (!take_factor_slot(stop)) {
    stopped_waiting_ = true;
    return false;
  }
  lock.lock();
  s.state = Shared::State::pending;
  s.holds_slot = true;
  if (!worker_.joinable()) {
    try {
      worker_ = std::thread(Shared::work, shared_);
    } catch (...) {
      s.state = Shared::State::idle;
      s.holds_slot = false;
      release_factor_slot();
      throw;
    }
  }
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
  if (s.outcome.kind != FactorOutcome::Kind::success)
    throw std::runtime_error(outcome_message(s.outcome));
  return true;
}

Eigen::VectorXd NewtonFactor::solve(const Eigen::VectorXd& b) const {
  return shared_->lu->solve(b);
}

}  // namespace movarek
