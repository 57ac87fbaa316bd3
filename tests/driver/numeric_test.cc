// Decimal text into SQL_NUMERIC_STRUCT at a requested precision and
// scale: the 128-bit value, the sign and the overflow flag.
#include <gtest/gtest.h>

#include <string>

#include "driver/convert.h"
#include "driver/driver.h"
#include "driver/render.h"

namespace {

using u128 = unsigned __int128;

u128 parse_u128(const std::string &digits) {
  u128 v = 0;
  for (char c : digits) v = v * 10 + static_cast<unsigned>(c - '0');
  return v;
}

struct NumericCase {
  std::string text;
  int precision, scale;
  std::string value;  // decimal digits of the 128-bit value; ignored on overflow
  int sign;
  int overflow;
};

const std::string k38Nines(38, '9');
const std::string kMax128 = "340282366920938463463374607431768211455";

const NumericCase kNumericCases[] = {
    {"123.456", 10, 2, "12345", 1, 0},
    {"-123.456", 10, 2, "12345", 0, 0},
    {"123.4", 10, 3, "123400", 1, 0},
    {"0.000", 1, 0, "0", 1, 0},
    {"-0", 5, 0, "0", 0, 0},
    {" +7 apples", 5, 0, "7", 1, 0},
    {"abc", 5, 0, "0", 1, 0},
    // Negative scales: whole digits dropped must be zeros.
    {"12300", 10, -2, "123", 1, 0},
    {"12345", 10, -2, "", 1, 1},
    {"120.5", 10, -1, "12", 1, 0},
    {"123.45", 10, -1, "", 1, 1},
    // 38 digits, and the limits of 128 bits.
    {k38Nines, 38, 0, k38Nines, 1, 0},
    {"0." + k38Nines, 38, 38, k38Nines, 1, 0},
    {kMax128, 39, 0, kMax128, 1, 0},
    {"340282366920938463463374607431768211456", 39, 0, "", 1, 1},
    {"1" + std::string(40, '0'), 38, 0, "", 1, 1},
    // Fraction digits beyond the scale are dropped before they can
    // overflow.
    {"1." + std::string(60, '7'), 38, 2, "177", 1, 0},
    // Precision: the digits without the trailing zeros count.
    {"12345", 4, 0, "", 1, 1},
    {"1000", 1, 0, "1000", 1, 0},
    {"99.99", 4, 2, "9999", 1, 0},
    {"99.99", 3, 2, "", 1, 1},
    // Exponents, as floating-point columns print them.
    {"1e+20", 38, 0, "100000000000000000000", 1, 0},
    {"1.5E-1", 10, 2, "15", 1, 0},
    {"-2.5e3", 10, 1, "25000", 0, 0},
    {"1e99", 38, 0, "", 1, 1},
    {"0e99", 38, 0, "0", 1, 0},
};

class NumericFromText : public ::testing::TestWithParam<NumericCase> {};

TEST_P(NumericFromText, ValueSignAndOverflow) {
  const NumericCase &c = GetParam();
  SQL_NUMERIC_STRUCT numeric{};
  numeric.precision = static_cast<SQLCHAR>(c.precision);
  numeric.scale = static_cast<SQLSCHAR>(c.scale);
  int overflow = -1;
  sqlnum_from_str(c.text.data(), c.text.size(), &numeric, &overflow);
  EXPECT_EQ(overflow, c.overflow) << c.text;
  EXPECT_EQ(numeric.precision, c.precision);
  EXPECT_EQ(numeric.scale, c.scale);
  if (c.overflow) return;
  EXPECT_EQ(numeric.sign, c.sign) << c.text;
  u128 value = 0;
  for (int i = 15; i >= 0; --i) value = value << 8 | numeric.val[i];
  EXPECT_TRUE(value == parse_u128(c.value)) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, NumericFromText, ::testing::ValuesIn(kNumericCases));

// Fraction digits beyond the scale are dropped; a non-zero one is a loss
// the reader reports.
TEST(NumericFromTextLoss, NonZeroDroppedDigitsAreReported) {
  const struct {
    std::string text;
    int scale;
    int lost;
  } cases[] = {
      {"1.2345", 2, 1}, {"1.2300", 2, 0}, {"1.2345", 0, 1}, {"1.5e-3", 2, 1},
      {"15e-1", 1, 0},  {"7", 0, 0},      {"12345", -2, 0}, {"1." + std::string(60, '0') + "1", 2, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    SQL_NUMERIC_STRUCT numeric{};
    numeric.precision = 38;
    numeric.scale = static_cast<SQLSCHAR>(c.scale);
    int overflow = -1, lost = -1;
    sqlnum_from_str(c.text.data(), c.text.size(), &numeric, &overflow, &lost);
    EXPECT_EQ(lost, c.lost);
  }
}

// A value read from text and written back as a parameter comes out as the
// same number: the two directions agree on the word order, the sign and
// the scale.
TEST(NumericRoundTrip, TextToStructAndBack) {
  const struct {
    std::string text;
    int scale;
    std::string back;
  } cases[] = {
      {"123.45", 2, "123.45"},   {"-123.45", 2, "-123.45"}, {"7", 0, "7"},
      {"0.5", 3, "0.500"},       {k38Nines, 0, k38Nines},   {"-0." + k38Nines, 38, "-0." + k38Nines},
      {"12300", -2, "12300"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    SQL_NUMERIC_STRUCT numeric{};
    numeric.precision = 38;
    numeric.scale = static_cast<SQLSCHAR>(c.scale);
    int overflow = -1;
    sqlnum_from_str(c.text.data(), c.text.size(), &numeric, &overflow);
    ASSERT_EQ(overflow, 0);
    SQLCHAR buffer[NVODBC_SQLNUM_TEXT_SIZE + 1];
    SQLCHAR *end = buffer + NVODBC_SQLNUM_TEXT_SIZE, *text = nullptr;
    int truncated = -1;
    sqlnum_to_str(&numeric, end, &text, 38, static_cast<SQLSCHAR>(c.scale), &truncated);
    EXPECT_EQ(truncated, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(text)), c.back);
  }
}

}  // namespace
