/*
 * Installs a SIGINT handler that only raises the shared stop flag, leaving the running solve to
 * notice it.
 */
#include "cli/interrupt.hpp"

#include <csignal>

#include "movarek/stop.hpp"

namespace movarek {

void handle_interrupt(int /*signal_number*/) {
  interrupted.store(1, std::memory_order_relaxed);
}

bool install_interrupt_handler() {
  struct sigaction action {};
  action.sa_handler = handle_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return sigaction(SIGINT, &action, nullptr) == 0;
}

}  // namespace movarek
