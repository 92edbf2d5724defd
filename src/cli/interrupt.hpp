// The program's SIGINT handling: Ctrl-C asks the running solve to stop and
// lets it finish its documents.
#pragma once

namespace movarek {

// The SIGINT handler: stores 1 into the library-wide flag `interrupted` and
// does nothing else (no allocation, no lock, no output).
void handle_interrupt(int signal_number);

// Installs handle_interrupt for SIGINT with sigaction. The handler stays
// installed for the whole run, so a second Ctrl-C while a solve winds down
// only stores 1 again instead of ending the process before its documents are
// written. System calls interrupted by it are restarted. Returns false when
// the handler could not be installed (the program then runs without it).
bool install_interrupt_handler();

}  // namespace movarek
