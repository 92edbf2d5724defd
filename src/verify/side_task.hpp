// A task run on a thread of its own beside the caller's own work.
#pragma once

#include <future>
#include <system_error>
#include <utility>

namespace movarek {

// Starts `task` on a thread of its own or, when no thread can be had, leaves
// it to run in the first get() or wait(). The last copy of the returned
// future waits for the thread, so the task never outlives the scope that
// holds it, also when an exception leaves that scope. The task's exception
// is raised by get().
//
// Best for work that allocates little: a new thread allocates from a heap
// of its own, whose pages are all touched for the first time.
template <typename Task>
auto run_beside(Task task) -> std::shared_future<decltype(task())> {
  try {
    return std::async(std::launch::async, std::move(task)).share();
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, std::move(task)).share();
  }
}

}  // namespace movarek
