#include "verify/sha256.hpp"

#include "support/test_support.hpp"
#include "movarek/certificate.hpp"

namespace movarek {
namespace {

TEST(Sha256, StandardVectors) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
       "opqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(sha256_hex(c.message), c.digest) << c.message.size();
}

TEST(Sha256, BlockBoundariesAndEmbeddedZeros) {
  // Lengths around the one- and two-block padding split; the pointer form and
  // the string form agree and stop at the given length, zero bytes included.
  for (std::size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u}) {
    const std::string message(length, '\0');
    const std::string digest = sha256_hex(message.data(), message.size());
    EXPECT_EQ(digest.size(), 64u);
    EXPECT_EQ(digest, sha256_hex(message));
    EXPECT_NE(digest, sha256_hex(message.data(), length - 1));
  }
}

TEST(Sha256, PiecesSplitAnywhereGiveTheDigestOfTheWhole) {
  std::string message;
  for (int i = 0; i < 1000; ++i) message += static_cast<char>(i * 37 % 256);
  for (std::size_t piece : {1u, 3u, 63u, 64u, 65u, 200u, 1000u}) {
    Sha256 digest;
    digest.update("", 0);
    for (std::size_t at = 0; at < message.size(); at += piece)
      digest.update(std::string_view(message).substr(at, piece));
    EXPECT_EQ(digest.hex(), sha256_hex(message)) << piece;
  }
}

TEST(Sha256, ProcessorExtensionsMatchThePortableRounds) {
  // Whichever rounds sha256_hex takes on this processor, they agree with the
  // portable ones on every length around the block and padding boundaries.
  std::string message;
  for (int i = 0; i < 4200; ++i) message += static_cast<char>((i * 131 + 7) % 256);
  for (std::size_t length = 0; length <= message.size(); length += length < 200 ? 1 : 61) {
    const std::string_view piece(message.data(), length);
    EXPECT_EQ(sha256_hex(piece.data(), piece.size()), sha256_hex_portable(piece)) << length;
  }
  EXPECT_EQ(sha256_hex_portable("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace movarek
