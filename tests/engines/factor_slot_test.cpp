#include "engines/factor_slot.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "engines/barrier_models.hpp"

namespace movarek {
namespace {

using Clock = std::chrono::steady_clock;

TEST(FactorSlot, OneHolderAtATimeAndAWaiterHonoursItsStop) {
  ASSERT_TRUE(testing::factor_slot_frees());
  ASSERT_TRUE(take_factor_slot({}));
  EXPECT_TRUE(factor_slot_taken());
  promise_factor_bytes(1000);
  EXPECT_EQ(promised_factor_bytes(), 1000u);

  // A waiter whose stop comes first gives up without the slot.
  const auto begin = Clock::now();
  std::atomic<int> asked{0};
  const bool stopped_waiter = take_factor_slot(
      [&] { return ++asked >= 5 || Clock::now() - begin > std::chrono::seconds(5); });
  EXPECT_FALSE(stopped_waiter);
  EXPECT_EQ(asked.load(), 5);
  EXPECT_TRUE(factor_slot_taken());

  // A waiter without a stop gets the slot once it is given back, and the
  // promise goes with the holder.
  std::future<bool> waiter = std::async(std::launch::async, [] { return take_factor_slot({}); });
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release_factor_slot();
  EXPECT_TRUE(waiter.get());
  EXPECT_EQ(promised_factor_bytes(), 0u);
  EXPECT_TRUE(factor_slot_taken());
  release_factor_slot();
  EXPECT_FALSE(factor_slot_taken());
}

TEST(FactorSlot, ATurnIsGivenBackOnceAndAtTheLatestWhenItEnds) {
  ASSERT_TRUE(testing::factor_slot_frees());
  {
    FactorSlotTurn turn;
    EXPECT_FALSE(turn.held());
    ASSERT_TRUE(turn.take({}));
    EXPECT_TRUE(turn.take({}));  // held already: no second take, no wait
    EXPECT_TRUE(factor_slot_taken());
    FactorSlotTurn waiter;
    EXPECT_FALSE(waiter.take([] { return true; }));
    EXPECT_FALSE(waiter.held());
    turn.give_back();
    turn.give_back();
    EXPECT_FALSE(factor_slot_taken());
    ASSERT_TRUE(waiter.take({}));
    promise_factor_bytes(1000);
  }
  EXPECT_FALSE(factor_slot_taken());
  EXPECT_EQ(promised_factor_bytes(), 0u);
}

}  // namespace
}  // namespace movarek
