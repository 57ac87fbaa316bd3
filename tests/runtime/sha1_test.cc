// SHA-1 against the published test vectors, fed whole and in pieces.
#include <gtest/gtest.h>

#include <string>

#include "runtime/nvsys.h"
#include "tests/common/test_util.h"

namespace {

using nvtest::hex;
using nvtest::unhex;

// Feeds the message `repeat` times, cut into pieces of `piece` bytes.
std::string digest_of(const std::string &message, size_t repeat, size_t piece) {
  sha1_context context;
  norvik_sha1_reset(&context);
  std::string all;
  for (size_t i = 0; i < repeat; i++) all += message;
  // The last piece is shorter when the total length is not a multiple of piece.
  for (size_t at = 0; at < all.size(); at += piece) {
    size_t n = std::min(piece, all.size() - at);
    norvik_sha1_input(&context, reinterpret_cast<const uint8_t *>(all.data() + at),
                      static_cast<uint32_t>(n));
  }
  uint8_t digest[SHA1_HASH_SIZE];
  norvik_sha1_result(&context, digest);
  return hex(digest, SHA1_HASH_SIZE);
}

struct Vector {
  std::string message;
  size_t repeat;
  const char *digest;
};

// The 64-byte message fills exactly one block, so all of its padding goes in a second one.
const Vector vectors[] = {
    {"abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {"0123456701234567012345670123456701234567012345670123456701234567", 10,
     "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
    {"", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    // 55 bytes pad in one final block, 56 need a second one.
    {std::string(55, 'a'), 1, "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
    {std::string(56, 'a'), 1, "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
    {std::string(64, 'a'), 1, "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
};

TEST(Sha1, MatchesPublishedVectorsWholeAndInPieces) {
  for (const Vector &v : vectors) {
    for (size_t piece : {size_t{1000000}, size_t{1}, size_t{7}, size_t{63}, size_t{64}, size_t{65}}) {
      // The million-byte message skips pieces of 1 and 7, which would mean a million separate
      // input calls.
      if (v.repeat > 1000 && piece < 63) continue;  // keep the million-byte case quick
      // Round-tripping the expected digest through unhex and hex puts it in the same letter case
      // as digest_of's output.
      EXPECT_EQ(digest_of(v.message, v.repeat, piece), hex(unhex(v.digest)))
          << v.message.substr(0, 20) << " x" << v.repeat << " in pieces of " << piece;
    }
  }
}

TEST(Sha1, SecondResultRepeatsTheDigest) {
  sha1_context context;
  norvik_sha1_reset(&context);
  norvik_sha1_input(&context, reinterpret_cast<const uint8_t *>("abc"), 3);
  uint8_t first[SHA1_HASH_SIZE], second[SHA1_HASH_SIZE];
  norvik_sha1_result(&context, first);
  // After the first result, computed is set and length_bits is cleared. The second call must
  // return the stored digest rather than pad the message again.
  EXPECT_EQ(context.computed, 1);
  EXPECT_EQ(context.length_bits, 0u);
  norvik_sha1_result(&context, second);
  EXPECT_EQ(hex(first, SHA1_HASH_SIZE), hex(second, SHA1_HASH_SIZE));
  EXPECT_EQ(hex(second, SHA1_HASH_SIZE), hex(unhex("a9993e364706816aba3e25717850c26c9cd0d89d")));
}

}  // namespace
