/*
 * Keeps one process-wide slot: a flag under a mutex, with a condition variable to wake waiters and
 * an atomic promise of bytes. take_factor_slot waits for the flag to clear, and
 * release_factor_slot clears it and the promise. FactorSlotTurn calls each at most once per turn.
 */
#include "engines/factor_slot.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace movarek {

namespace {

constexpr auto kPoll = std::chrono::milliseconds(10);

struct Slot {
  std::mutex mutex;
  std::condition_variable freed;
  bool taken = false;
  std::atomic<std::uint64_t> promised{0};
};

// Never destroyed: a worker left behind may end after the process has begun
// to destroy its statics.
Slot& slot() {
  static Slot* const the_slot = new Slot;
  return *the_slot;
}

}  // namespace

bool take_factor_slot(const std::function<bool()>& stop) {
  Slot& s = slot();
  std::unique_lock lock(s.mutex);
  while (s.taken) {
    // The timed wait lets `stop` be asked every 10 ms even when no release comes.
    s.freed.wait_for(lock, kPoll);
    if (!s.taken || !stop) continue;
    // `stop` runs unlocked, so a slow callback never holds up a release.
    lock.unlock();
    const bool stopped = stop();
    lock.lock();
    if (stopped) return false;
  }
  s.taken = true;
  return true;
}

void release_factor_slot() {
  Slot& s = slot();
  {
    const std::lock_guard lock(s.mutex);
    s.taken = false;
    // The flag and the promise are cleared under one lock.
    s.promised.store(0);
  }
  s.freed.notify_all();
}

void promise_factor_bytes(std::uint64_t bytes) { slot().promised.store(bytes); }

std::uint64_t promised_factor_bytes() { return slot().promised.load(); }

bool factor_slot_taken() {
  Slot& s = slot();
  const std::lock_guard lock(s.mutex);
  return s.taken;
}

bool FactorSlotTurn::take(const std::function<bool()>& stop) {
  // Once held, another take returns at once instead of waiting on its own slot.
  if (!held_) held_ = take_factor_slot(stop);
  return held_;
}

void FactorSlotTurn::give_back() {
  if (!held_) return;
  held_ = false;
  release_factor_slot();
}

}  // namespace movarek
