#include "engines/newton_factor.hpp"

#include <gtest/gtest.h>

#include <Eigen/SparseLU>

#include <atomic>
#include <chrono>
#include <memory>
#include <utility>
#include <thread>
#include <vector>

#include "engines/barrier_models.hpp"
#include "engines/factor_slot.hpp"

namespace movarek {
namespace {

// Order n, entries within `width` of the diagonal, diagonally dominant. Its
// dense bound of work exceeds kInlineFactorWork from order 910 on; the
// bound from its pattern does only when the band is wide.
BarrierMatrix banded(int n, int width) {
  std::vector<Eigen::Triplet<double>> entries;
  for (int j = 0; j < n; ++j)
    for (int i = std::max(0, j - width); i <= std::min(n - 1, j + width); ++i)
      entries.emplace_back(i, j, i == j ? 4.0 * width + 4.0 : 1.0 / (1 + i + j % 7));
  BarrierMatrix K(n, n);
  K.setFromTriplets(entries.begin(), entries.end());
  return K;
}

double residual(const BarrierMatrix& K, const NewtonFactor& factor) {
  const Eigen::VectorXd b = Eigen::VectorXd::LinSpaced(K.rows(), -1.0, 2.0);
  return (K * factor.solve(b) - b).cwiseAbs().maxCoeff();
}

// What the last owner of a factorisation's state saw when it freed the
// state: a hook capturing a Sentinel is freed with the matrix and factors.
struct Freed {
  std::atomic<bool> done{false};
  std::atomic<bool> slot_taken{false};
  std::atomic<std::uint64_t> promised{0};
};

struct Sentinel {
  explicit Sentinel(std::shared_ptr<Freed> freed) : freed(std::move(freed)) {}
  Sentinel(const Sentinel&) = delete;
  Sentinel& operator=(const Sentinel&) = delete;
  // Runs where the hook is freed, with the matrix and factors.
  ~Sentinel() {
    freed->slot_taken.store(factor_slot_taken());
    freed->promised.store(promised_factor_bytes());
    freed->done.store(true);
  }

  std::shared_ptr<Freed> freed;
};

bool wait_for(const std::atomic<bool>& flag) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!flag.load() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return flag.load();
}

// While another factorisation holds the slot, a factorisation that is
// small by K's analysed pattern runs at once, whatever K's order; only one
// that is large by its pattern waits (and here stops waiting).
TEST(NewtonFactor, OnlyAFactorisationLargeByItsPatternWaitsForTheSlot) {
  ASSERT_TRUE(testing::factor_slot_frees());
  FactorSlotTurn other;
  ASSERT_TRUE(other.take({}));
  struct Case {
    const char* label;
    BarrierMatrix K;
    bool waits;
  };
  const Case cases[] = {
      {"order 909, tridiagonal", banded(909, 1), false},
      {"order 910, tridiagonal", banded(910, 1), false},
      {"order 6000, band of 5", banded(6000, 5), false},
      {"order 1000, dense", banded(1000, 999), true},
  };
  for (const Case& c : cases) {
    NewtonFactor factor(false, {});
    int asked = 0;
    const bool factorised = factor.factorize(c.K, [&] { return ++asked >= 3; });
    EXPECT_EQ(factorised, !c.waits) << c.label;
    EXPECT_EQ(factor.stopped_waiting(), c.waits) << c.label;
    EXPECT_EQ(asked, c.waits ? 3 : 0) << c.label;
    if (factorised) {
      EXPECT_LT(residual(c.K, factor), 1e-9) << c.label;
    }
  }
  EXPECT_TRUE(factor_slot_taken());
}

// A job left behind gives the slot back only once its state is freed, and
// promises nothing more once its factorisation has ended: whether the
// worker or the solve's thread lets go of the state last.
TEST(NewtonFactor, AJobLeftBehindGivesTheSlotBackAfterItsStateIsFreed) {
  ASSERT_TRUE(testing::factor_slot_frees());
  const BarrierMatrix K = banded(400, 3);
  const auto check = [](const Freed& freed, const char* label) {
    ASSERT_TRUE(wait_for(freed.done)) << label;
    EXPECT_TRUE(freed.slot_taken.load()) << label;
    EXPECT_EQ(freed.promised.load(), 0u) << label;
    EXPECT_TRUE(testing::factor_slot_frees()) << label;
  };
  {
    // Stopped while the worker factorises: the worker frees the state last.
    auto freed = std::make_shared<Freed>();
    {
      const testing::Gate gate;
      NewtonFactor factor(false, [sentinel = std::make_shared<Sentinel>(freed),
                                  hold = gate.hold()] { hold(); });
      // The stop test is asked under the job's mutex, which the worker needs
      // to take up the job: it says no, without waiting, until the worker
      // holds at the gate.
      EXPECT_FALSE(factor.factorize(K, [&] { return gate.reached(); }));
      EXPECT_FALSE(factor.stopped_waiting());
      EXPECT_FALSE(freed->done.load());
    }
    check(*freed, "left behind");
  }
  // Stopped the moment the factorisation ends (the stop is asked during the
  // hook, and says yes once the factorisation has ended): either side may
  // let go last.
  for (int round = 0; round < 25; ++round) {
    auto freed = std::make_shared<Freed>();
    auto began = std::make_shared<std::atomic<bool>>(false);
    {
      NewtonFactor factor(false, [sentinel = std::make_shared<Sentinel>(freed), began] {
        began->store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
      });
      EXPECT_FALSE(factor.factorize(K, [&] {
        if (!began->load()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return true;
      }));
    }
    check(*freed, "stopped as it ends");
  }
}

// The promise leaves out the factors of the previous factorisation, which
// the factorisation frees first and the memory left counts as taken.
TEST(NewtonFactor, PromiseCountsOnlyWhatTheHolderMayStillTake) {
  ASSERT_TRUE(testing::factor_slot_frees());
  const BarrierMatrix K = banded(500, 4);
  std::vector<std::uint64_t> promised;
  NewtonFactor factor(false, [&] { promised.push_back(promised_factor_bytes()); });
  ASSERT_TRUE(factor.factorize(K, {}));
  EXPECT_EQ(promised_factor_bytes(), 0u);
  ASSERT_TRUE(factor.factorize(K, {}));
  EXPECT_EQ(promised_factor_bytes(), 0u);
  ASSERT_EQ(promised.size(), 2u);

  Eigen::SparseLU<BarrierMatrix, Eigen::COLAMDOrdering<int>> lu;
  lu.compute(K);
  const auto factors = 8 * static_cast<std::uint64_t>(lu.nnzL() + lu.nnzU() - K.cols());
  EXPECT_GT(promised[0], factors);
  EXPECT_EQ(promised[1], promised[0] - factors);
  EXPECT_LT(residual(K, factor), 1e-9);
}

}  // namespace
}  // namespace movarek
