/*
 * Tunes the allocator and installs the interrupt handler before running the command on the
 * standard streams.
 */
#include <iostream>

#include "cli/frame.hpp"
#include "cli/interrupt.hpp"
#include "cli/process_memory.hpp"

int main(int argc, char** argv) {
  movarek::tune_process_memory();
  movarek::install_interrupt_handler();
  return movarek::run_cli(argc, argv, std::cout, std::cerr);
}
