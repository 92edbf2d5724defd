/*
 * Tests stop_requested, which reports a stop when the library-wide interrupted value is nonzero or
 * the options' cancel token is set, and gpu_request, which accepts only the exact words "cuda" and
 * "hip".
 */
#include "movarek/stop.hpp"

#include "support/test_support.hpp"

namespace movarek {
namespace {

// Restores the library-wide flag whatever the test does.
struct FlagGuard {
  // The destructor resets the flag even when a failed assertion ends the test early.
  ~FlagGuard() { interrupted.store(0); }
};

TEST(StopRequested, FlagAndToken) {
  FlagGuard guard;
  Options options;
  EXPECT_FALSE(stop_requested(options));
  // Any nonzero value counts, a negative one included.
  for (std::int32_t value : {1, 2, -7}) {
    interrupted.store(value);
    EXPECT_TRUE(stop_requested(options)) << value;
  }
  interrupted.store(0);

  options.cancel_token = std::make_shared<std::atomic<bool>>(false);
  EXPECT_FALSE(stop_requested(options));
  // Copies of Options share one token through the shared_ptr, so setting it through one copy stops
  // every copy.
  const Options holder = options;
  Options other_copy = options;
  other_copy.cancel_token->store(true);
  EXPECT_TRUE(stop_requested(options));
  EXPECT_TRUE(stop_requested(holder));
}

TEST(GpuRequest, OnlyTheExactDeviceWords) {
  const std::pair<const char*, bool> cases[] = {
      {"cuda", true}, {"hip", true}, {"auto", false}, {"cpu", false}, {"CUDA", false}, {"Hip", false}};
  for (const auto& [device, expected] : cases) {
    Options options;
    options.device = device;
    EXPECT_EQ(gpu_request(options), expected) << device;
  }
}

}  // namespace
}  // namespace movarek
