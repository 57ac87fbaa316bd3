/*
  sha1 - the SHA-1 digest (FIPS 180-1, in the context layout of RFC 3174),
  used by the password scrambles of the client library.  Input is not
  checked: the context never becomes corrupted.
*/
#include <cstring>

#include "runtime/nvsys.h"

namespace {

// Initial chaining words of SHA-1, copied into the context by norvik_sha1_reset.
constexpr uint32_t initial_hash[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                      0xC3D2E1F0};
// One constant per stage of twenty rounds, picked in the round loop by t / 20.
constexpr uint32_t round_constant[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};

// Callers pass only 1, 5 and 30; a count of 0 would shift a 32-bit word by 32, which C++ leaves
// undefined.
constexpr uint32_t rotl(uint32_t word, int bits) {
  return (word << bits) | (word >> (32 - bits));
}

}  // namespace

// Must run before the first input: it zeroes the bit count and the block fill and clears both
// flags.
int norvik_sha1_reset(sha1_context *context) {
  context->length_bits = 0;
  context->block_index = 0;
  context->computed = 0;
  context->corrupted = 0;
  std::memcpy(context->intermediate_hash, initial_hash, sizeof initial_hash);
  return 0;
}

int norvik_sha1_input(sha1_context *context, const uint8_t *bytes, uint32_t count) {
  while (count--) {
    context->message_block[context->block_index++] = *bytes++;
    context->length_bits += 8;
    // Compressing a full block resets block_index to 0, so the index stays below 64 between calls.
    if (context->block_index == 64) SHA1ProcessMessageBlock(context);
  }
  return 0;
}

void SHA1ProcessMessageBlock(sha1_context *context) {
  uint32_t w[80];
  for (int t = 0; t < 16; t++) {
    const uint8_t *p = context->message_block + t * 4;
    // Words are read most significant byte first, so bytes 01 02 03 04 give 0x01020304.
    w[t] = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
  }
  for (int t = 16; t < 80; t++) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

  uint32_t a = context->intermediate_hash[0], b = context->intermediate_hash[1],
           c = context->intermediate_hash[2], d = context->intermediate_hash[3],
           e = context->intermediate_hash[4];
  for (int t = 0; t < 80; t++) {
    uint32_t f;
    if (t < 20)
      f = (b & c) | (~b & d);
    else if (t < 40)
      f = b ^ c ^ d;
    else if (t < 60)
      f = (b & c) | (b & d) | (c & d);
    else
      f = b ^ c ^ d;
    uint32_t temp = rotl(a, 5) + f + e + w[t] + round_constant[t / 20];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = temp;
  }
  // The compressed values are added to the previous chaining words, not stored over them.
  context->intermediate_hash[0] += a;
  context->intermediate_hash[1] += b;
  context->intermediate_hash[2] += c;
  context->intermediate_hash[3] += d;
  context->intermediate_hash[4] += e;
  // The input loop and the padding both rely on this reset to start a fresh block.
  context->block_index = 0;
}

int norvik_sha1_result(sha1_context *context, uint8_t digest[SHA1_HASH_SIZE]) {
  if (!context->computed) {
    /* 0x80, zeros to byte 56 (in a further block when the length no longer
       fits), then the length in bits, most significant byte first. */
    const uint64_t length_bits = context->length_bits;
    int index = context->block_index;
    context->message_block[index++] = 0x80;
    // With 56 bytes already in the block, 0x80 lands at byte 56 and index becomes 57, leaving no
    // room for the 8 length bytes, so the rest is zeroed and compressed and the length goes into a
    // second block; with 55 bytes, index becomes 56 and one block suffices.
    if (index > 56) {
      std::memset(context->message_block + index, 0, 64 - index);
      SHA1ProcessMessageBlock(context);
      index = 0;
    }
    std::memset(context->message_block + index, 0, 56 - index);
    for (int i = 0; i < 8; i++)
      context->message_block[56 + i] = static_cast<uint8_t>(length_bits >> (56 - 8 * i));
    SHA1ProcessMessageBlock(context);
    std::memset(context->message_block, 0, sizeof context->message_block);
    context->length_bits = 0;
    // Once computed is set, later calls skip padding and return the same digest again.
    context->computed = 1;
  }
  // Byte i comes from word i / 4, shifted by 24, 16, 8, then 0.
  for (size_t i = 0; i < SHA1_HASH_SIZE; i++)
    digest[i] = static_cast<uint8_t>(context->intermediate_hash[i / 4] >> (8 * (3 - i % 4)));
  return 0;
}
