/*
 * Computes SHA-256 digests, either incrementally through Sha256 or in one call. update buffers
 * input until it holds whole 64-byte blocks, hands them to compress_blocks and keeps the remainder
 * in pending_. hex() then pads the tail into one or two final blocks through finish and prints the
 * eight state words. compress_blocks picks once per process between the portable rounds and the
 * x86 SHA-extension rounds. sha256_hex_portable forces the portable path so the two can be
 * compared.
 */
#include "verify/sha256.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "movarek/certificate.hpp"

namespace movarek {

namespace {

// Indexed by round number t: compress adds entry t in round t, and the extension path loads four
// entries per group of four rounds.
constexpr std::array<std::uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
    0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
    0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
    0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
    0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
    0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
    0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2};

// The state every digest starts from, used by Sha256() and by sha256_hex_portable.
constexpr std::array<std::uint32_t, 8> kInitialState = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must lie in 1..31, since a shift by 32 is undefined; every call below uses a constant in that
// range.
constexpr std::uint32_t rotr(std::uint32_t v, int n) { return (v >> n) | (v << (32 - n)); }

// One 64-byte block into the state.
void compress(std::array<std::uint32_t, 8>& h, const unsigned char* block) {
  // The first 16 schedule words are the block read four bytes at a time, most significant byte
  // first, and the other 48 are derived from earlier words.
  std::uint32_t w[64];
  for (int t = 0; t < 16; ++t)
    w[t] = (std::uint32_t{block[4 * t]} << 24) | (std::uint32_t{block[4 * t + 1]} << 16) |
           (std::uint32_t{block[4 * t + 2]} << 8) | std::uint32_t{block[4 * t + 3]};
  for (int t = 16; t < 64; ++t) {
    const std::uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
    const std::uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  // k stands for the eighth working variable, which is why it takes h[7] here and is added back
  // into h[7] at the end.
  std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
  for (int t = 0; t < 64; ++t) {
    const std::uint32_t t1 =
        k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[t] + w[t];
    const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    k = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // Adding the working variables back into the incoming state, modulo 2^32 through unsigned
  // wraparound, chains each block onto all the blocks before it.
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
  h[5] += f;
  h[6] += g;
  h[7] += k;
}

// The reference path: blocks are processed one after another, and a count of zero leaves h
// unchanged.
void compress_portable(std::array<std::uint32_t, 8>& h, const unsigned char* blocks,
                       std::size_t count) {
  for (std::size_t b = 0; b < count; ++b) compress(h, blocks + 64 * b);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same rounds on the processor's SHA extensions. The state is held as
// ABEF and CDGH, four rounds take one group of four message words, and the
// message schedule comes from the two message instructions.
__attribute__((target("sha,sse4.1,ssse3"))) void compress_extensions(
    std::array<std::uint32_t, 8>& h, const unsigned char* blocks, std::size_t count) {
  // Applied to each 16-byte load of the block so the lanes hold the same words that compress
  // builds with shifts.
  const __m128i big_endian = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  // The prologue rearranges h[0..7] into the ABEF and CDGH pairs the round instructions take; the
  // epilogue after the loop undoes it.
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&h[0]));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&h[4]));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (std::size_t b = 0; b < count; ++b) {
    const unsigned char* block = blocks + 64 * b;
    // Kept so that, after the 64 rounds, the block's result can be added to the state it started
    // from, as compress does.
    const __m128i abef_start = abef, cdgh_start = cdgh;
    __m128i w[4];
    // Sixteen groups of four rounds make the 64 rounds. w is a ring of the last four groups of
    // message words, with slot group % 4 holding the group being replaced.
    for (int group = 0; group < 16; ++group) {
      __m128i words;
      if (group < 4) {
        words = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * group)), big_endian);
      } else {
        const __m128i& oldest = w[group % 4];  // words 4 groups back
        const __m128i& older = w[(group + 1) % 4];
        const __m128i& previous_two = w[(group + 2) % 4];
        const __m128i& previous = w[(group + 3) % 4];
        const __m128i partial = _mm_add_epi32(_mm_sha256msg1_epu32(oldest, older),
                                              _mm_alignr_epi8(previous, previous_two, 4));
        words = _mm_sha256msg2_epu32(partial, previous);
      }
      // This overwrites the oldest group, which groups later than this one no longer need.
      w[group % 4] = words;
      __m128i message = _mm_add_epi32(
          words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRound[4 * group])));
      // Two rounds make the previous ABEF the new CDGH, so the two values
      // trade places twice and end under their own names.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
      // Moves the third and fourth scheduled words into the low half, the only part the second
      // rounds instruction reads.
      message = _mm_shuffle_epi32(message, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
    }
    // Added only after all 16 groups, mirroring the additions at the end of compress.
    abef = _mm_add_epi32(abef, abef_start);
    cdgh = _mm_add_epi32(cdgh, cdgh_start);
  }
  // Turns ABEF and CDGH back into the h[0..7] order so the portable path and finish read the same
  // layout.
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  dcba = _mm_blend_epi16(feba, dchg, 0xF0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&h[0]), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&h[4]), hgfe);
}

// Checks the SSSE3 and SSE4.1 bits of CPUID leaf 1 and the SHA bit of leaf 7. If either leaf is
// unavailable, the answer is false and the portable rounds are used.
bool has_extensions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool ssse3 = (c >> 9) & 1, sse41 = (c >> 19) & 1;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  const bool sha = (b >> 29) & 1;
  return ssse3 && sse41 && sha;
}
#endif

// Whole 64-byte blocks into the state, on the SHA extensions when the
// processor has them.
void compress_blocks(std::array<std::uint32_t, 8>& h, const unsigned char* blocks,
                     std::size_t count) {
#if defined(__x86_64__) && defined(__GNUC__)
  // Function-local static, so CPUID is queried once, on the first call, and every later call
  // reuses the answer.
  static const bool extensions = has_extensions();
  if (extensions) return compress_extensions(h, blocks, count);
#endif
  compress_portable(h, blocks, count);
}

}  // namespace

Sha256::Sha256() : state_(kInitialState) {}

// total_ counts every byte, including those still pending, because the padding in finish needs the
// full message length.
void Sha256::update(const void* data, std::size_t size) {
  if (size == 0) return;
  const auto* bytes = static_cast<const unsigned char*>(data);
  total_ += size;
  // The pending block is filled first, so input split anywhere hashes as one stream. For example,
  // with 60 bytes pending and 10 arriving, 4 complete the block and the remaining 6 become the new
  // pending bytes.
  if (pending_size_ > 0) {
    const std::size_t take = std::min(size, 64 - pending_size_);
    std::memcpy(pending_ + pending_size_, bytes, take);
    pending_size_ += take;
    bytes += take;
    size -= take;
    // The input did not fill the block, so nothing is compressed yet.
    if (pending_size_ < 64) return;
    compress_blocks(state_, pending_, 1);
    pending_size_ = 0;
  }
  // Whole blocks are compressed straight from the caller's buffer, without copying; only a final
  // partial block is copied into pending_.
  const std::size_t whole = size / 64;
  compress_blocks(state_, bytes, whole);
  bytes += 64 * whole;
  size -= 64 * whole;
  if (size > 0) std::memcpy(pending_, bytes, size);
  pending_size_ = size;
}

namespace {

// The padding and length of a message whose last pending_size bytes are in
// pending, then the digest as text.
std::string finish(std::array<std::uint32_t, 8>& state, const unsigned char* pending,
                   std::size_t pending_size, std::uint64_t total, bool portable) {
  // The tail, the 0x80 marker, zeros and the bit length in one or two blocks.
  unsigned char last[128] = {};
  // last is zero-initialised, so the zero padding after the 0x80 marker needs no separate fill.
  std::memcpy(last, pending, pending_size);
  last[pending_size] = 0x80;
  // The marker and the 8-byte length must fit after the tail. A tail of 55 bytes fits in one block
  // (55+1+8=64), while 56 needs a second block.
  const std::size_t blocks = pending_size + 1 + 8 <= 64 ? 1 : 2;
  const std::uint64_t bits = total * 8;
  // The bit length goes into the final 8 bytes of the last block, most significant byte first.
  for (int i = 0; i < 8; ++i)
    last[blocks * 64 - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  // The portable flag lets sha256_hex_portable keep even the padding blocks off the extension
  // path.
  if (portable)
    compress_portable(state, last, blocks);
  else
    compress_blocks(state, last, blocks);

  static const char kHex[] = "0123456789abcdef";
  std::string out(64, '0');
  // Each state word gives eight hex digits, most significant nibble first.
  for (int i = 0; i < 8; ++i)
    for (int nibble = 0; nibble < 8; ++nibble)
      out[8 * i + nibble] = kHex[(state[i] >> (28 - 4 * nibble)) & 0xF];
  return out;
}

}  // namespace

// finish compresses the padding into state_ itself, so a second call would pad an already finished
// state.
std::string Sha256::hex() { return finish(state_, pending_, pending_size_, total_, false); }

// This does the same work as Sha256 without the pending buffer: whole blocks are compressed from
// the string directly, and the tail is handed straight to finish.
std::string sha256_hex_portable(std::string_view bytes) {
  std::array<std::uint32_t, 8> state = kInitialState;
  const std::size_t whole = bytes.size() / 64;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  compress_portable(state, data, whole);
  return finish(state, data + 64 * whole, bytes.size() - 64 * whole, bytes.size(), true);
}

std::string sha256_hex(const void* data, std::size_t size) {
  Sha256 digest;
  digest.update(data, size);
  return digest.hex();
}

std::string sha256_hex(const std::string& bytes) { return sha256_hex(bytes.data(), bytes.size()); }

}  // namespace movarek
