// The two readers of decimal text, side by side over the same texts: the
// whole-number reader for integer targets (parse_c_number) and the reader
// into SQL_NUMERIC_STRUCT (sqlnum_from_str, here at scale 2).  Both share
// one scanner, so a text that one reads differently from the other shows
// up here as a mismatch in one column only.
#include <gtest/gtest.h>

#include <string>

#include "driver/convert.h"
#include "driver/driver.h"
#include "driver/numeric.h"

namespace {

// The 128-bit value of the structure in decimal digits.
std::string digits_of(const SQL_NUMERIC_STRUCT &numeric) {
  unsigned __int128 value = 0;
  for (int i = 15; i >= 0; --i) value = value << 8 | numeric.val[i];
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return digits;
}

struct ScanCase {
  std::string text;
  // parse_c_number: the whole part, its sign, overflow, a dropped fraction.
  uint64_t whole;
  bool negative, whole_overflow, fraction;
  // sqlnum_from_str at precision 38, scale 2: the value (ignored on
  // overflow), the sign byte, overflow, a dropped digit below the scale.
  std::string scaled;
  int sign, overflow, lost;
};

const ScanCase kScanCases[] = {
    // Blanks and signs.
    {"", 0, false, false, false, "0", 1, 0, 0},
    {"   ", 0, false, false, false, "0", 1, 0, 0},
    {"+", 0, false, false, false, "0", 1, 0, 0},
    {"-", 0, true, false, false, "0", 0, 0, 0},
    {" \t\n12", 12, false, false, false, "1200", 1, 0, 0},
    {"\v-3 ", 3, true, false, false, "300", 0, 0, 0},
    {"+-1", 0, false, false, false, "0", 1, 0, 0},
    {"- 1", 0, true, false, false, "0", 0, 0, 0},
    {"-0.0", 0, true, false, false, "0", 0, 0, 0},
    // Leading zeros and the point.
    {"007", 7, false, false, false, "700", 1, 0, 0},
    {"-007.50", 7, true, false, true, "750", 0, 0, 0},
    {"1.", 1, false, false, false, "100", 1, 0, 0},
    {".5", 0, false, false, true, "50", 1, 0, 0},
    {".", 0, false, false, false, "0", 1, 0, 0},
    {"1.005", 1, false, false, true, "100", 1, 0, 1},
    {"1.2.3", 1, false, false, true, "120", 1, 0, 0},
    {std::string(42, '0') + "1", 1, false, false, false, "100", 1, 0, 0},
    // Exponents, with and without digits.
    {"1e5", 100000, false, false, false, "10000000", 1, 0, 0},
    {"1E+5", 100000, false, false, false, "10000000", 1, 0, 0},
    {"1e", 1, false, false, false, "100", 1, 0, 0},
    {"1e+", 1, false, false, false, "100", 1, 0, 0},
    {"1e-", 1, false, false, false, "100", 1, 0, 0},
    {"1ex", 1, false, false, false, "100", 1, 0, 0},
    {"1e 5", 1, false, false, false, "100", 1, 0, 0},
    {"1 e5", 1, false, false, false, "100", 1, 0, 0},
    {"e5", 0, false, false, false, "0", 1, 0, 0},
    {".e5", 0, false, false, false, "0", 1, 0, 0},
    {"1.25e1", 12, false, false, true, "1250", 1, 0, 0},
    {"125e-2", 1, false, false, true, "125", 1, 0, 0},
    {"1e-3", 0, false, false, true, "0", 1, 0, 1},
    {"1e-9999999", 0, false, false, true, "0", 1, 0, 1},
    {"1e9999999", 0, false, true, false, "", 1, 1, 0},
    {"0e9999999", 0, false, false, false, "0", 1, 0, 0},
    // Overlong digits: 64 bits for one reader, 39 digits for the other.
    {"18446744073709551615", UINT64_MAX, false, false, false, "1844674407370955161500", 1, 0, 0},
    {"18446744073709551616", 0, false, true, false, "1844674407370955161600", 1, 0, 0},
    {std::string(39, '9'), 0, false, true, false, "", 1, 1, 0},
    // What follows the number is not read.
    {"12abc", 12, false, false, false, "1200", 1, 0, 0},
    {"1,5", 1, false, false, false, "100", 1, 0, 0},
    {"0x10", 0, false, false, false, "0", 1, 0, 0},
    {"abc", 0, false, false, false, "0", 1, 0, 0},
};

class DecimalScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(DecimalScan, BothReadersAgreeOnTheText) {
  const ScanCase &c = GetParam();
  SCOPED_TRACE(c.text);
  const CNumber n = parse_c_number(c.text.data(), c.text.data() + c.text.size());
  EXPECT_EQ(n.whole.negative, c.negative);
  EXPECT_EQ(n.whole.overflow, c.whole_overflow);
  if (!c.whole_overflow) {
    EXPECT_EQ(n.whole.magnitude, c.whole);
  }
  EXPECT_EQ(n.fraction, c.fraction);

  SQL_NUMERIC_STRUCT numeric{};
  numeric.precision = 38;
  numeric.scale = 2;
  int overflow = -1, lost = -1;
  sqlnum_from_str(c.text.data(), c.text.size(), &numeric, &overflow, &lost);
  EXPECT_EQ(overflow, c.overflow);
  EXPECT_EQ(lost, c.lost);
  EXPECT_EQ(numeric.sign, c.sign);
  if (!c.overflow) {
    EXPECT_EQ(digits_of(numeric), c.scaled);
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, DecimalScan, ::testing::ValuesIn(kScanCases));

}  // namespace
