// Names of one list found by their position in it: open addressing over
// (hash, index) pairs, with the names themselves left in the list (a vector
// of strings or a NameList). A name is
// hashed once by the caller and that hash serves both the lookup and the
// insertion; names are compared only when their full hashes agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/name_list.hpp"

namespace movarek {

// A 64-bit hash of a name, eight bytes at a time.
std::uint64_t name_hash(std::string_view name);

class NameTable {
 public:
  // A table over `names`, which must outlive it; it starts empty and holds
  // the indices given to insert(). Room for `expected` names is made at once.
  explicit NameTable(const std::vector<std::string>& names, std::size_t expected = 0);
  explicit NameTable(const NameList& names, std::size_t expected = 0);

  // Starts loading the slot where a name of this hash is looked for first,
  // so that several lookups can wait for memory at once. Only a hint.
  void prefetch(std::uint64_t hash) const {
    __builtin_prefetch(&slots_[static_cast<std::size_t>(hash) & (capacity_ - 1)]);
  }

  // The index of an inserted name equal to `name` (whose name_hash is
  // `hash`), or -1.
  std::int64_t find(std::string_view name, std::uint64_t hash) const;

  // Records that names[index] is `name` (hash `hash`) unless an equal name
  // was inserted before: returns that earlier index, or -1 when recorded.
  // names[index] itself is not read, so it may be appended afterwards.
  // Throws "Too many names" for an index from 2^32 - 1 on, which no list
  // that fits in memory reaches.
  std::int64_t insert(std::string_view name, std::uint64_t hash, std::size_t index);

 private:
  // 16 bytes: a name of up to seven bytes is held in the slot itself (its
  // bytes and, in the top byte, its length), so that finding it reads no
  // string; longer names hold kLong there and are compared in the list. An
  // all-zero slot is free.
  struct Slot {
    std::uint64_t word;
    std::uint32_t hash;       // the low half of the name's hash
    std::uint32_t position;   // index + 1; 0 for a free slot
  };
  struct Release {
    void operator()(Slot* slots) const;
  };
  static constexpr std::uint64_t kLong = ~std::uint64_t{0};
  static std::uint64_t word_of(std::string_view name);
  bool holds(const Slot& slot, std::string_view name, std::uint32_t hash,
             std::uint64_t word) const;
  void allocate(std::size_t capacity);
  void grow();

  // names[index] of the list the table is over.
  using NameAt = std::string_view (*)(const void* names, std::size_t index);
  template <typename List>
  static std::string_view name_in(const void* names, std::size_t index) {
    return (*static_cast<const List*>(names))[index];
  }

  const void* names_;
  NameAt name_at_;
  std::unique_ptr<Slot[], Release> slots_;
  std::size_t capacity_ = 0;  // a power of two
  std::size_t count_ = 0;
};

}  // namespace movarek
