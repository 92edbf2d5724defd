#include "model/name_table.hpp"

#include <cstring>

namespace movarek {

namespace {

constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15ULL;

std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 32;
  h *= 0xd6e8feb86659fd93ULL;
  h ^= h >> 32;
  return h;
}

// Slots for more than twice `count` names (a power of two, 16 at least).
std::size_t capacity_for(std::size_t count) {
  std::size_t capacity = 16;
  while (capacity < 2 * (count + 1)) capacity *= 2;
  return capacity;
}

}  // namespace

std::uint64_t name_hash(std::string_view name) {
  std::uint64_t h = kMultiplier ^ name.size();
  const char* p = name.data();
  std::size_t left = name.size();
  for (; left >= 8; p += 8, left -= 8) {
    std::uint64_t word;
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

NameTable::NameTable(const std::vector<std::string>& names, std::size_t expected)
    : names_(&names), slots_(capacity_for(expected), Slot{0, 0, kEmpty}) {}

std::uint64_t NameTable::word_of(std::string_view name) {
  if (name.size() >= 8) return kLong;
  std::uint64_t word = static_cast<std::uint64_t>(name.size()) << 56;
  std::memcpy(&word, name.data(), name.size());  // little-endian: the low bytes
  return word;
}

bool NameTable::holds(const Slot& slot, std::string_view name, std::uint64_t hash,
                      std::uint64_t word) const {
  if (slot.hash != hash || slot.word != word) return false;
  return word != kLong ? true : (*names_)[slot.index] == name;
}

std::int64_t NameTable::find(std::string_view name, std::uint64_t hash) const {
  const std::uint64_t word = word_of(name);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.index == kEmpty) return -1;
    if (holds(slot, name, hash, word)) return static_cast<std::int64_t>(slot.index);
  }
}

std::int64_t NameTable::insert(std::string_view name, std::uint64_t hash, std::size_t index) {
  if (2 * (count_ + 1) > slots_.size()) grow();
  const std::uint64_t word = word_of(name);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    Slot& slot = slots_[at];
    if (slot.index == kEmpty) {
      slot = {hash, word, index};
      ++count_;
      return -1;
    }
    if (holds(slot, name, hash, word)) return static_cast<std::int64_t>(slot.index);
  }
}

void NameTable::grow() {
  std::vector<Slot> old(2 * slots_.size(), Slot{0, 0, kEmpty});
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.index == kEmpty) continue;
    std::size_t at = slot.hash & mask;
    while (slots_[at].index != kEmpty) at = (at + 1) & mask;
    slots_[at] = slot;
  }
}

}  // namespace movarek
