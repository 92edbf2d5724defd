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

  // The factor slot, taken for a job on the worker and given back by the
  // worker once the job has ended. Declared first, so destroyed last: for a
  // job left behind it is given back only after the matrix and factors
  // below are freed, by whichever owner lets go last.
  FactorSlotTurn turn;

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
  FactorOutcome outcome;   // of the last job

  bool analysis_due() const { return !lu || fresh_analysis; }

  // True when the next factorisations are small enough for the solve's own
  // thread.
  bool small() const {
    return !before_factorization && structure && structure->multiply_adds <= kInlineFactorWork;
  }

  // Runs `work`, turning every exception into an outcome.
  template <class Work>
  static FactorOutcome guarded(Work&& work) noexcept {
    try {
      return work();
    } catch (const std::bad_alloc&) {
      return {FactorOutcome::Kind::out_of_memory, {}};
    } catch (const std::length_error&) {
      return {FactorOutcome::Kind::out_of_memory, {}};
    } catch (...) {
      return {FactorOutcome::Kind::failed, {}};
    }
  }

  // The pattern analysis of K and the bound of its factorisation's work: the
  // dense bound when that is small already, else the bound from the pattern.
  FactorOutcome analyse() noexcept {
    return guarded([&]() -> FactorOutcome {
      lu.reset();
      held = 0;
      lu = std::make_unique<Factorization>();
      lu->analyzePattern(K);
      const LuStructureBound dense = dense_lu_structure_bound(K.cols());
      structure = dense.multiply_adds <= kInlineFactorWork
                      ? dense
                      : sparse_lu_structure_bound(K, lu->colsPermutation());
      return {};
    });
  }

  // One numeric factorisation after its memory check. On the worker
  // (`on_worker`) what it may take beyond the factors it frees first is
  // promised to it from the check until it ends.
  FactorOutcome factor(bool on_worker) noexcept {
    const FactorOutcome outcome = guarded([&]() -> FactorOutcome {
      const LuMemoryCheck check =
          sparse_lu_memory_check(K, lu->colsPermutation(), held, &structure);
      if (!check.fits) return {FactorOutcome::Kind::too_large, check};
      if (on_worker) promise_factor_bytes(check.need > held ? check.need - held : 0);
      if (before_factorization) before_factorization();
      held = 0;
      lu->factorize(K);
      if (lu->info() != Eigen::Success) return {FactorOutcome::Kind::failed, {}};
      // The values of L and U, which the next factorisation frees before it
      // reserves anew (the diagonal is in both counts).
      held = 8 * static_cast<std::uint64_t>(lu->nnzL() + lu->nnzU() - K.cols());
      return {};
    });
    // Ended, it takes nothing more; what it holds, the memory left counts.
    if (on_worker) promise_factor_bytes(0);
    return outcome;
  }

  static void work(std::shared_ptr<Shared> shared) {
    Shared& s = *shared;
    std::unique_lock lock(s.mutex);
    for (;;) {
      s.wake.wait(lock, [&] { return s.state == State::pending || s.state == State::ending; });
      if (s.state == State::ending) break;
      lock.unlock();
      const FactorOutcome outcome = s.factor(true);
      lock.lock();
      if (s.state == State::ending) break;  // the solve has stopped meanwhile
      s.turn.give_back();
      s.outcome = outcome;
      s.state = State::finished;
      s.done.notify_one();
    }
    // The end: the last owner frees the shared state, and with it gives back
    // the turn of a job left behind.
    lock.unlock();
    shared.reset();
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
  const auto raise_unless_success = [](const FactorOutcome& outcome) {
    if (outcome.kind != FactorOutcome::Kind::success)
      throw std::runtime_error(outcome_message(outcome));
  };
  std::unique_lock lock(s.mutex);
  if (s.K.nonZeros() == K.nonZeros() && s.K.rows() == K.rows())
    std::copy(K.valuePtr(), K.valuePtr() + K.nonZeros(), s.K.valuePtr());
  else
    s.K = K;
  // The worker is idle: nothing else touches the shared state until a job
  // is handed to it. The analysis runs here, so that only a factorisation
  // that is large by K's pattern takes the slot (or waits for it).
  lock.unlock();
  if (s.analysis_due()) raise_unless_success(s.analyse());
  if (s.small()) {
    raise_unless_success(s.factor(false));
    return true;
  }
  if (!s.turn.take(stop)) {
    stopped_waiting_ = true;
    return false;
  }
  lock.lock();
  s.state = Shared::State::pending;
  if (!worker_.joinable()) {
    try {
      worker_ = std::thread(Shared::work, shared_);
    } catch (...) {
      s.state = Shared::State::idle;
      s.turn.give_back();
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
  raise_unless_success(s.outcome);
  return true;
}

Eigen::VectorXd NewtonFactor::solve(const Eigen::VectorXd& b) const {
  return shared_->lu->solve(b);
}

}  // namespace movarek
