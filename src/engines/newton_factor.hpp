// The LU factors of the barrier's Newton matrix K, made on a worker thread
// of their own so that a solve can stop while a factorisation runs.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include <Eigen/Dense>

#include "engines/barrier_form.hpp"

namespace movarek {

// Factorisations whose elimination may take at most this many multiply-adds
// (a bound from K's pattern, lu_memory.hpp) run on the solve's own thread:
// they end within a fraction of a second, and handing every one to another
// thread costs a wake-up each way, which on a busy machine is a large part of
// a small model's iteration. On the netlib models from bandm up the
// factorisation took 0.06 to 0.8 ns per bounded multiply-add
// (bench/barrier_factor.cpp; 25fv47: 1e8 of them, 34 ms).
inline constexpr double kInlineFactorWork = 2.5e8;

// One per barrier solve. The worker thread starts at the first
// factorisation that needs it and lives until the object ends or leaves it.
class NewtonFactor {
 public:
  // `fresh_analysis`: analyse K's pattern before every factorisation
  // instead of at the first only. `before_factorization`, when set, is
  // called just before each numeric factorisation, which then always runs on
  // the worker and takes the slot (tests make the factorisation slow with
  // it).
  NewtonFactor(bool fresh_analysis, std::function<void()> before_factorization);
  // Ends the idle worker and waits for it.
  ~NewtonFactor();
  NewtonFactor(const NewtonFactor&) = delete;
  NewtonFactor& operator=(const NewtonFactor&) = delete;

  // Factorises K with Eigen's SparseLU (COLAMD ordering): the pattern analysis
  // at the first call (K's pattern must not change afterwards), the memory check
  // of lu_memory.hpp, then the numeric factorisation. The analysis runs here,
  // and so do the factorisations that are small by K's analysed pattern
  // (kInlineFactorWork), at once, whatever other solves do. The others run on
  // the worker, which works on its own copy of K and its own LU object, once
  // this thread has taken the process's one factor slot (factor_slot.hpp),
  // waiting for it while another worker factorisation holds it. Meanwhile this
  // thread waits and asks `stop` (when given) about every 10 ms, which must
  // answer at once (it is asked under the lock that the worker takes to start
  // and to end its job). Once it says yes during the factorisation, the worker
  // is left to finish and free its state on its own, touching nothing of the
  // caller's, and the slot is given back once that state is freed; factorize
  // returns false at once, and the object then holds no factors and a later call
  // throws. Returns true when the factors are there. Throws "Barrier Newton
  // factorization failed" when the analysis or the factorisation fails, and a
  // message that begins "Out of memory in barrier Newton factorization" when it
  // may not fit in the memory left or memory runs out (the worker reports that
  // without allocating; the message is made here).
  bool factorize(const BarrierMatrix& K, const std::function<bool()>& stop);

  // True when the last factorize returned false before its factorisation
  // began: it waited for the factor slot (factor_slot.hpp), which another
  // factorisation held, a stopped one left behind perhaps, until `stop`
  // said yes. The object is then unchanged and may factorise again.
  bool stopped_waiting() const { return stopped_waiting_; }

  // K^-1 b with the factors of the last factorisation that returned true.
  Eigen::VectorXd solve(const Eigen::VectorXd& b) const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::thread worker_;
  bool stopped_waiting_ = false;
};

}  // namespace movarek
