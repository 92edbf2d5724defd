// Small models and options shared by the barrier tests.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include "engines/factor_slot.hpp"
#include "movarek/model.hpp"
#include "movarek/options.hpp"
#include "solver/model_builder.hpp"

namespace movarek::testing {

// min -x - y subject to x + 2y <= 4, 3x + y <= 6, x, y >= 0: -2.8 at (1.6, 1.2).
inline Model worked_lp() {
  ModelBuilder b;
  b.column(-1, 0, kInf);
  b.column(-1, 0, kInf);
  b.row({{0, 1}, {1, 2}}, -kInf, 4);
  b.row({{0, 3}, {1, 1}}, -kInf, 6);
  return b.build();
}

// Options that run the barrier on the CPU.
inline Options barrier_options() {
  Options o;
  o.method = "barrier";
  o.device = "cpu";
  return o;
}

// n columns in [0, 1] with cost `cost`, and n rows x_a + x_b + x_c <= 1 over
// random columns: the barrier's Newton matrix holds about 7 n entries, and
// its sparse LU fills in to about n^2 / 4 entries (some 9 million, well over
// 100 MiB, at n = 6000). With cost 1 the origin is the optimum.
inline Model random_fill_lp(int n, double cost) {
  std::mt19937 gen(29);
  std::uniform_int_distribution<std::int64_t> column(0, n - 1);
  ModelBuilder b;
  for (int j = 0; j < n; ++j) b.column(cost, 0, 1);
  for (int i = 0; i < n; ++i) {
    std::int64_t a = column(gen), c = column(gen), d = column(gen);
    while (c == a) c = column(gen);
    while (d == a || d == c) d = column(gen);
    b.row({{a, 1}, {c, 1}, {d, 1}}, -kInf, 1);
  }
  return b.build();
}

// n columns in [0, 1] with cost -1 and the rows x_j + x_(j+1) <= 1.5: the
// barrier's Newton matrix has order n and is tridiagonal, so its
// factorisation is small whatever n.
inline Model chain_lp(int n) {
  ModelBuilder b;
  for (int j = 0; j < n; ++j) b.column(-1, 0, 1);
  for (int j = 0; j + 1 < n; ++j) b.row({{j, 1}, {j + 1, 1}}, -kInf, 1.5);
  return b.build();
}

// Holds whatever waits on it until it opens (when it goes out of scope, at
// the latest a minute on), the way a factorisation far longer than any limit
// in the tests would.
class Gate {
 public:
  Gate() = default;
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  ~Gate() { open_->store(true); }

  // Marks the gate reached, then waits there.
  std::function<void()> hold() const {
    return [open = open_, reached = reached_] {
      reached->store(true);
      const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      while (!open->load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
  }
  // True once something holds at the gate.
  bool reached() const { return reached_->load(); }
  // Waits (at most a minute) until something holds at the gate.
  void wait_until_reached() const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!reached_->load() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

 private:
  std::shared_ptr<std::atomic<bool>> open_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> reached_ = std::make_shared<std::atomic<bool>>(false);
};

// Waits (at most ten seconds) until no factorisation holds the factor
// slot; true when none does.
inline bool factor_slot_frees() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (factor_slot_taken() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return !factor_slot_taken();
}

}  // namespace movarek::testing
