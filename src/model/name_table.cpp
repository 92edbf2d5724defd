/*
 * Implements the name hash and an open-addressing table with linear probing whose slots live in
 * large-page memory. The caller hashes a name once with name_hash and passes that hash to find or
 * insert. Both probe from the slot picked by the hash's low 32 bits and stop at the first free
 * slot. insert doubles the table before it would pass half full, and grow rehashes from the stored
 * low hash without reading any name again.
 */
#include "model/name_table.hpp"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "model/large_pages.hpp"

namespace movarek {

namespace {

constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15ULL;

// Folds the high half down before and after a multiply, so that bits from the top of each product
// reach the low 32 bits the table indexes with.
std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 32;
  h *= 0xd6e8feb86659fd93ULL;
  h ^= h >> 32;
  return h;
}

// Slots for more than twice `count` names (a power of two, 16 at least).
std::size_t capacity_for(std::size_t count) {
  // Example: 7 names need 16 slots, which the start already gives; 8 names need 18, so the loop
  // doubles to 32.
  std::size_t capacity = 16;
  while (capacity < 2 * (count + 1)) capacity *= 2;
  return capacity;
}

}  // namespace

std::uint64_t name_hash(std::string_view name) {
  // The tail word is zero-padded, so without the length in the seed "a" and "a\0" would feed the
  // same words.
  std::uint64_t h = kMultiplier ^ name.size();
  const char* p = name.data();
  std::size_t left = name.size();
  for (; left >= 8; p += 8, left -= 8) {
    std::uint64_t word;
    // memcpy reads eight bytes from any alignment; the word's value follows the host byte order.
    std::memcpy(&word, p, 8);
    h = mix((h ^ word) * kMultiplier);
  }
  if (left > 0) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, left);
    h = mix((h ^ word) * kMultiplier);
  }
  return h;
}

void NameTable::Release::operator()(Slot* slots) const { release_large(slots); }

// A large table is touched all over at random: in 2 MiB pages it costs a
// handful of page faults and TLB entries instead of one per 4 KiB.
void NameTable::allocate(std::size_t capacity) {
  const std::size_t bytes = capacity * sizeof(Slot);
  void* memory = allocate_large(bytes);
  // Zeroed memory makes every slot free, since a free slot is recognised by position 0.
  std::memset(memory, 0, bytes);
  // reset hands any previous array to Release, which returns it through release_large.
  slots_.reset(static_cast<Slot*>(memory));
  capacity_ = capacity;
}

NameTable::NameTable(const std::vector<std::string>& names, std::size_t expected)
    : names_(&names), name_at_(&name_in<std::vector<std::string>>) {
  allocate(capacity_for(expected));
}

NameTable::NameTable(const NameList& names, std::size_t expected)
    : names_(&names), name_at_(&name_in<NameList>) {
  allocate(capacity_for(expected));
}

std::uint64_t NameTable::word_of(std::string_view name) {
  // Names of eight bytes or more all share kLong and are told apart by string comparison in holds.
  if (name.size() >= 8) return kLong;
  // The length goes in the top byte, which a name of at most seven bytes never overwrites, so "ab"
  // and "ab\0" give different words and no short word can equal kLong.
  std::uint64_t word = static_cast<std::uint64_t>(name.size()) << 56;
  std::memcpy(&word, name.data(), name.size());  // little-endian: the low bytes
  return word;
}

bool NameTable::holds(const Slot& slot, std::string_view name, std::uint32_t hash,
                      std::uint64_t word) const {
  if (slot.hash != hash || slot.word != word) return false;
  // For a short name, equal words already mean equal bytes and length; only a long name is read
  // from the list, at index position - 1.
  return word != kLong || name_at_(names_, slot.position - 1) == name;
}

std::int64_t NameTable::find(std::string_view name, std::uint64_t hash) const {
  const std::uint64_t word = word_of(name);
  const auto low = static_cast<std::uint32_t>(hash);
  const std::size_t mask = capacity_ - 1;
  for (std::size_t at = low & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    // Nothing is ever removed, so a free slot ends every probe chain for this hash.
    if (slot.position == 0) return -1;
    if (holds(slot, name, low, word)) return static_cast<std::int64_t>(slot.position) - 1;
  }
}

std::int64_t NameTable::insert(std::string_view name, std::uint64_t hash, std::size_t index) {
  // position stores index + 1 in 32 bits, which fits only for an index below the 32-bit maximum.
  if (index >= std::numeric_limits<std::uint32_t>::max())
    throw std::runtime_error("Too many names");
  // Growing before the probe keeps at least half the slots free, so each probe loop reaches a free
  // slot, and the slot written is in the current array.
  if (2 * (count_ + 1) > capacity_) grow();
  const std::uint64_t word = word_of(name);
  const auto low = static_cast<std::uint32_t>(hash);
  const std::size_t mask = capacity_ - 1;
  for (std::size_t at = low & mask;; at = (at + 1) & mask) {
    Slot& slot = slots_[at];
    if (slot.position == 0) {
      slot = {word, low, static_cast<std::uint32_t>(index + 1)};
      ++count_;
      return -1;
    }
    if (holds(slot, name, low, word)) return static_cast<std::int64_t>(slot.position) - 1;
  }
}

void NameTable::grow() {
  // The old array stays alive until the end of grow and is then freed by Release.
  std::unique_ptr<Slot[], Release> old = std::move(slots_);
  const std::size_t old_capacity = capacity_;
  allocate(2 * old_capacity);
  const std::size_t mask = capacity_ - 1;
  for (std::size_t k = 0; k < old_capacity; ++k) {
    const Slot& slot = old[k];
    if (slot.position == 0) continue;
    // Stored names are distinct, so reinsertion needs no comparison, only the first free slot.
    std::size_t at = slot.hash & mask;
    while (slots_[at].position != 0) at = (at + 1) & mask;
    slots_[at] = slot;
  }
}

}  // namespace movarek
