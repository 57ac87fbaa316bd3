// Length-encoded integers: the shortest form on writing, every form on
// reading, and the bounded reader on truncated input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/norvik.h"

namespace {

// One row of the table: a value, the exact bytes its shortest encoding must take, and what the
// 32-bit reader returns for those bytes.
struct LengthCase {
  uint64_t value;
  std::vector<unsigned char> encoded;
  unsigned long short_value;  // what net_field_length gives
};

// Values up to 250 take a single byte; 251 to 65535 take marker 252 and two little-endian bytes
// (251 becomes 252, 251, 0); up to 16777215 take marker 253 and three bytes; anything larger takes
// marker 254 and eight bytes. All three readers must read each encoding back and stop exactly at
// its end.
TEST(LengthEncoding, ShortestFormRoundTrips) {
  const LengthCase cases[] = {
      {0, {0}, 0},
      {250, {250}, 250},
      {251, {252, 251, 0}, 251},
      {65535, {252, 0xff, 0xff}, 65535},
      {65536, {253, 0, 0, 1}, 65536},
      {16777215, {253, 0xff, 0xff, 0xff}, 16777215},
      {16777216, {254, 0, 0, 0, 1, 0, 0, 0, 0}, 16777216},
      // The short reader keeps the low 32 bits of the 8-byte form.
      {(1ULL << 32) + 5, {254, 5, 0, 0, 0, 1, 0, 0, 0}, 5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    // Sixteen bytes leave room past the longest form, which is nine bytes.
    unsigned char buf[16] = {};
    unsigned char *end = net_store_length(buf, c.value);
    ASSERT_EQ(static_cast<size_t>(end - buf), c.encoded.size());
    EXPECT_EQ(std::vector<unsigned char>(buf, end), c.encoded);
    EXPECT_EQ(net_length_size(c.value), c.encoded.size());

    unsigned char *p = buf;
    EXPECT_EQ(net_field_length(&p), c.short_value);
    EXPECT_EQ(p, end);
    p = buf;
    EXPECT_EQ(net_field_length_ll(&p), c.value);
    EXPECT_EQ(p, end);
    // The bounded reader takes a const cursor and an end pointer, and reports success apart from
    // the value.
    const unsigned char *q = buf;
    uint64_t v = 0;
    EXPECT_TRUE(net_field_length_safe(&q, end, &v));
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(q, end);
  }
}

// Byte 251 stands alone: exactly one byte is consumed, and the 7 after it is left unread.
TEST(LengthEncoding, NullMarkerReadsAsAllOnes) {
  unsigned char buf[] = {251, 7};
  unsigned char *p = buf;
  EXPECT_EQ(net_field_length(&p), NULL_LENGTH);
  EXPECT_EQ(p, buf + 1);
  p = buf;
  EXPECT_EQ(net_field_length_ll(&p), static_cast<uint64_t>(NULL_LENGTH));
}

// Each input is shorter than its first byte calls for: for example, 253 needs three more bytes and
// gets two. The empty input has no marker at all. On refusal, neither the cursor nor the output
// may move.
TEST(LengthEncoding, BoundedReaderRefusesTruncatedInput) {
  const std::vector<std::vector<unsigned char>> truncated = {
      {}, {252}, {252, 1}, {253, 1, 2}, {254, 1, 2, 3, 4, 5, 6, 7}, {255, 0, 0}};
  for (const auto &t : truncated) {
    SCOPED_TRACE(t.size());
    const unsigned char *p = t.data();
    // 99 is a sentinel that shows the output was left untouched.
    uint64_t v = 99;
    EXPECT_FALSE(net_field_length_safe(&p, t.data() + t.size(), &v));
    EXPECT_EQ(p, t.data());
    EXPECT_EQ(v, 99u);
  }
}

}  // namespace
