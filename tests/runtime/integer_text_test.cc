// Integers as text and back: int2str with its radixes, signs and letter
// case, int10_to_str, nv_strtoll10's boundaries, errors and given end, and
// str2int's bounds, radixes and errno.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "runtime/nvsys.h"

namespace {

TEST(Int2Str, RadixSignAndCase) {
  struct Case {
    int64_t value;
    int radix;
    int upcase;
    const char *expected;
  } cases[] = {
      {255, 16, 1, "FF"},
      {-255, -16, 0, "-ff"},
      {-1, 16, 0, "ffffffffffffffff"},
      {-1, 2, 0, nullptr},
      {INT64_MIN, -10, 0, "-9223372036854775808"},
      {35, 36, 1, "Z"},
      {0, -2, 0, "0"},
  };
  // The binary form of -1 is built here because a 64-digit literal is unwieldy; case 3 holds null
  // until this line, so the expectation must be set before the loop compares against it.
  std::string ones(64, '1');
  cases[3].expected = ones.c_str();
  // A negative radix makes int2str treat the value as signed, so -255 in radix -16 gives "-ff". A
  // positive radix reads the same bits as unsigned, so -1 gives sixteen f's. The upcase flag picks
  // the letter case for digits above 9.
  for (const auto &c : cases) {
    char buf[80];
    char *end = int2str(c.value, buf, c.radix, c.upcase);
    ASSERT_NE(end, nullptr);
    EXPECT_STREQ(buf, c.expected);
    // The returned pointer is the terminator, one past the last digit written.
    EXPECT_EQ(end, buf + strlen(c.expected));
  }
}

TEST(Int2Str, RadixOutOfRangeWritesNothing) {
  // Radixes whose magnitude lies outside 2 to 36 make int2str return null, and the buffer keeps
  // its old text.
  for (int radix : {37, 1, 0, -1, -37}) {
    char buf[8] = "keep";
    EXPECT_EQ(int2str(10, buf, radix, 0), nullptr) << radix;
    EXPECT_STREQ(buf, "keep");
  }
}

TEST(Int10ToStr, SignedAndUnsigned) {
  struct Case {
    int64_t value;
    int radix;
    const char *expected;
  } cases[] = {
      {-1, -10, "-1"},
      {-1, 10, "18446744073709551615"},
      {INT64_MIN, -10, "-9223372036854775808"},
      {INT64_MAX, -10, "9223372036854775807"},
      {0, 10, "0"},
  };
  // As with int2str, radix -10 prints signed and radix 10 unsigned, so -1 becomes 2^64-1.
  for (const auto &c : cases) {
    char buf[32];
    char *end = int10_to_str(c.value, buf, c.radix);
    EXPECT_STREQ(buf, c.expected);
    EXPECT_EQ(end, buf + strlen(c.expected));
  }
}

TEST(Strtoll10, BoundariesAndErrors) {
  struct Case {
    const char *text;
    uint64_t value;
    int error;
    size_t end; /* offset of the end set */
  } cases[] = {
      {" -12x", static_cast<uint64_t>(-12), -1, 4},
      {"+", 0, 33, 0},
      {"-", 0, 33, 0},
      {"  ", 0, 33, 0},
      {"x1", 0, 33, 0},
      {"000", 0, 0, 3},
      {"-00", 0, -1, 3},
      {"007", 7, 0, 3},
      {"\t999999999999999999", 999999999999999999ULL, 0, 19},
      {"9999999999999999999", 9999999999999999999ULL, 0, 19},
      {"18446744073709551615", UINT64_MAX, 0, 20},
      {"18446744073709551616", UINT64_MAX, 34, 20},
      {"18446744073709551700", UINT64_MAX, 34, 20},
      {"18446744083709551615", UINT64_MAX, 34, 20},
      {"100000000000000000000", UINT64_MAX, 34, 21},
      {"-9223372036854775808", 1ULL << 63, -1, 20},
      {"-9223372036854775809", 1ULL << 63, 34, 20},
      {"-10000000000000000000", 1ULL << 63, 34, 21},
      {"00000000000000000000000042", 42, 0, 26},
  };
  // A negative result comes back in two's complement with error -1. A string with no digits gives
  // 33 and end at the start. Overflow saturates to UINT64_MAX, or to 2^63 for negatives, with
  // error 34.
  for (const auto &c : cases) {
    // Presetting 99 shows that every outcome, success included, writes the error.
    int error = 99;
    // The end pointer is an in/out limit: reading stops there, and the stopping point is written
    // back.
    char *end = const_cast<char *>(c.text) + strlen(c.text);
    EXPECT_EQ(nv_strtoll10(c.text, &end, &error), c.value) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_EQ(end - c.text, static_cast<ptrdiff_t>(c.end)) << c.text;
    // With a null end pointer, reading runs to the terminator and must match the bounded result.
    error = 99;
    EXPECT_EQ(nv_strtoll10(c.text, nullptr, &error), c.value) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(Strtoll10, GivenEndStopsReadingInsideDigits) {
  const char text[] = "12345";
  char *end = const_cast<char *>(text) + 3;
  int error;
  // Only the digits before the given end are read, so "12345" limited to three characters yields
  // 123.
  EXPECT_EQ(nv_strtoll10(text, &end, &error), 123u);
  EXPECT_EQ(end, text + 3);
}

TEST(Str2Int, BoundsRadixAndErrno) {
  struct Case {
    const char *text;
    int radix;
    int64_t lower, upper;
    int64_t value;
    int err;
    size_t end;
  } cases[] = {
      {" 0755", 8, 0, 4095, 493, 0, 5},
      {"z", 10, 0, 4095, 0, EDOM, 0},
      {"-", 10, -5, 5, 0, EDOM, 0},
      {"5000", 10, 0, 4095, 0, ERANGE, 0},
      {"4095", 10, 0, 4095, 4095, 0, 4},
      {"-1", 10, 0, 4095, 0, ERANGE, 0},
      {"-4095", 10, -4095, 0, -4095, 0, 5},
      {"0", 10, 0, 0, 0, 0, 1},
      {"ff;", 16, 0, 255, 255, 0, 2},
      {"\xA0+Zz", 36, 0, 2000, 35 * 36 + 35, 0, 4},
      {"-9223372036854775808", 10, INT64_MIN, INT64_MAX, INT64_MIN, 0, 20},
      {"9223372036854775808", 10, INT64_MIN, INT64_MAX, 0, ERANGE, 0},
      {"9223372036854775807", 10, INT64_MIN, INT64_MAX, INT64_MAX, 0, 19},
      {"99999999999999999999", 10, INT64_MIN, INT64_MAX, 0, ERANGE, 0},
      /* 24 octal digits: too long for 64 bits even though only the first
         digits would fit a short read */
      {"777777777777777777777777", 8, INT64_MIN, INT64_MAX, 0, ERANGE, 0},
      {"1000000000000000000000", 2, 0, INT64_MAX, 1 << 21, 0, 22},
  };
  // In base 36, letters count regardless of case, so "Zz" is 35*36+35 = 1295. A value outside
  // lower..upper gives ERANGE, and a string with no digits gives EDOM.
  for (const auto &c : cases) {
    // The presets 77 and 99 prove that value and errno are always written: a failure stores 0, and
    // a success clears errno.
    int64_t value = 77;
    errno = 99;
    const char *end = str2int(c.text, c.radix, c.lower, c.upper, &value);
    EXPECT_EQ(errno, c.err) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
    // A failure returns null, so the end offset is checked only on success.
    if (c.err == 0)
      EXPECT_EQ(end, c.text + c.end) << c.text;
    else
      EXPECT_EQ(end, nullptr) << c.text;
  }
}

}  // namespace
