/*
 * Checks that the SIGINT handler sets the interrupted flag on every Ctrl-C and stays installed
 * afterwards, so repeated Ctrl-C never reaches the default action that would end the process.
 */
#include "cli/interrupt.hpp"

#include <csignal>

#include <gtest/gtest.h>

#include "movarek/stop.hpp"

namespace movarek {
namespace {

// Puts the test process's SIGINT handling and the flag back as they were.
class InterruptHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    sigaction(SIGINT, nullptr, &saved_);
    interrupted.store(0);
  }
  void TearDown() override {
    sigaction(SIGINT, &saved_, nullptr);
    interrupted.store(0);
  }
  struct sigaction saved_ {};
};

TEST_F(InterruptHandler, EveryCtrlCOnlyRaisesTheFlag) {
  ASSERT_TRUE(install_interrupt_handler());
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(std::raise(SIGINT), 0);
    EXPECT_EQ(interrupted.load(), 1) << "after Ctrl-C number " << round + 1;
  }
  struct sigaction current {};
  sigaction(SIGINT, nullptr, &current);
  EXPECT_EQ(current.sa_handler, &handle_interrupt);
  // With SA_RESETHAND set, the first signal would restore the default action, and the second
  // Ctrl-C would then terminate the process.
  EXPECT_EQ(current.sa_flags & SA_RESETHAND, 0);
}

}  // namespace
}  // namespace movarek
