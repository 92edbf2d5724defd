#include <iostream>

#include "cli/frame.hpp"
#include "cli/interrupt.hpp"

int main(int argc, char** argv) {
  movarek::install_interrupt_handler();
  return movarek::run_cli(argc, argv, std::cout, std::cerr);
}
