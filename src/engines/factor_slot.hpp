// The one factorisation per process that may run on a worker thread, and
// the memory it may still take.
//
// A solve that stops while its worker factorises leaves the worker to finish
// on its own (NewtonFactor), and a process that goes on solving would
// otherwise gather such workers, each holding cores and the memory it was
// promised, until together they exhaust the process. So a worker
// factorisation first takes this slot and gives it back only once it has
// ended and freed what it held: at most one is alive in the process at any
// time, left behind or not, and another solve's worker factorisation waits
// for it. Only factorisations that are large by their analysed pattern go to
// a worker; the others never touch the slot.
#pragma once

#include <cstdint>
#include <functional>

namespace movarek {

// Takes the slot, waiting while another factorisation holds it and asking
// `stop` (when given) about every 10 ms. Returns true with the slot taken;
// false, without it, once `stop` said yes first.
bool take_factor_slot(const std::function<bool()>& stop);

// Gives the slot back (to be called once per successful take) and withdraws
// its promise of memory.
void release_factor_slot();

// The holder's promise: the bytes its factorisation may still take beyond
// what it holds already (which the memory left counts as taken), from its
// memory check on until the factorisation ends (0 withdraws it) or the
// holder gives the slot back.
void promise_factor_bytes(std::uint64_t bytes);

// What the holder was promised (0 while the slot is free). A memory check
// of any other factorisation counts it as taken.
std::uint64_t promised_factor_bytes();

// True while the slot is taken.
bool factor_slot_taken();

// One turn at the slot, given back by give_back or, at the latest, when the
// object ends. An owner of a factorisation's matrix and factors declares it
// as its first member, so that a turn still held at its end is given back
// only after they are freed, by whichever thread lets go of them last. Not
// safe for use by two threads at once.
class FactorSlotTurn {
 public:
  FactorSlotTurn() = default;
  ~FactorSlotTurn() { give_back(); }
  FactorSlotTurn(const FactorSlotTurn&) = delete;
  FactorSlotTurn& operator=(const FactorSlotTurn&) = delete;

  // take_factor_slot(stop) unless the turn is held already; true when held.
  bool take(const std::function<bool()>& stop);
  // release_factor_slot() when the turn is held; nothing otherwise.
  void give_back();
  bool held() const { return held_; }

 private:
  bool held_ = false;
};

}  // namespace movarek
