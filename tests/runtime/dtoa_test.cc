// Floating-point conversion: digit generation, the fixed and general
// front ends and the parser, checked on hand-picked cases and on a
// generated table of values against the C library and to_chars.
#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "runtime/nvsys.h"

namespace {

// These limits serve as expected values: the largest finite double, infinity, a quiet NaN, the
// smallest subnormal and the smallest normal.
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kDenormMin = std::numeric_limits<double>::denorm_min();
constexpr double kMinNormal = std::numeric_limits<double>::min();

// The value is 0.digits × 10^point, negated when sign is set. For example, "314" with point 1
// stands for 3.14.
struct digits_result {
  std::string digits;
  int point;
  int sign;
};

// The digits are copied out of [res, end) before dtoa_free, because res may point into pool or
// into the heap, and dtoa_free is handed pool so it can tell the two apart.
digits_result run_dtoa(double v, int mode, int ndigits) {
  char pool[DTOA_BUFF_SIZE];
  int point = 0, sign = 0;
  char *end = nullptr;
  char *res = dtoa(v, mode, ndigits, &point, &sign, &end, pool, sizeof pool);
  digits_result out{std::string(res, end), point, sign};
  dtoa_free(res, pool, sizeof pool);
  return out;
}

std::string fcvt(double v, int precision, bool *error = nullptr) {
  // A negative precision is clamped to 0 for sizing. Filling with 0x7f makes the terminator the
  // function writes the only zero byte, so strlen equal to len proves it ended exactly there.
  std::vector<char> buf(NV_FCVT_MAX_LEN(precision < 0 ? 0 : precision), '\x7f');
  bool err = false;
  size_t len = nv_fcvt(v, precision, buf.data(), &err);
  EXPECT_EQ(len, std::strlen(buf.data()));
  if (error) *error = err;
  return std::string(buf.data(), len);
}

std::string gcvt(double v, nv_gcvt_arg_type type, int width, bool *error = nullptr) {
  // The room is width plus a terminator, with at least 2 bytes so width 0 still has a buffer.
  std::vector<char> buf(width + 1 > 2 ? width + 1 : 2, '\x7f');
  bool err = false;
  size_t len = nv_gcvt(v, type, width, buf.data(), &err);
  EXPECT_EQ(len, std::strlen(buf.data()));
  if (error) *error = err;
  return std::string(buf.data(), len);
}

double strtod_all(const std::string &text, size_t *used = nullptr, int *error = nullptr) {
  // end starts at the string's end to bound the parse, and nv_strtod moves it past the last byte
  // it used. err starts at -1 so each call must set it.
  char *end = const_cast<char *>(text.data()) + text.size();
  int err = -1;
  double v = nv_strtod(text.data(), &end, &err);
  if (used) *used = static_cast<size_t>(end - text.data());
  if (error) *error = err;
  return v;
}

bool same_bits(double a, double b) {
  // Comparing bits tells -0.0 from 0.0, which == would treat as equal.
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// "0.DIGITSe<point>" reads back as the value the digits stand for.
std::string as_text(const digits_result &r) {
  // For example, digits "314", point 1 and sign 1 give "-0.314e1".
  return std::string(r.sign ? "-" : "") + "0." + r.digits + "e" + std::to_string(r.point);
}

// Doubles that exercise the corners: powers of ten and their neighbours,
// exact binary ties, subnormals, the range ends and random bit patterns.
const std::vector<double> &sample_values() {
  // Built once on first use; the fixed seed makes the list the same on every run.
  static const std::vector<double> values = [] {
    std::vector<double> v;
    // Adds x and the doubles just below and above it, skipping infinity, so kMax does not add its
    // upper neighbour and the smallest subnormal adds 0.
    auto with_neighbours = [&v](double x) {
      for (double y : {x, std::nextafter(x, 0.0), std::nextafter(x, kInf)})
        if (std::isfinite(y)) v.push_back(y);
    };
    // Parsing "1eN" gives the double nearest to 10^N.
    for (int e = -30; e <= 30; ++e) with_neighbours(std::strtod(("1e" + std::to_string(e)).c_str(), nullptr));
    for (int e = -323; e <= 308; e += 17) with_neighbours(std::strtod(("1e" + std::to_string(e)).c_str(), nullptr));
    // Powers of two from 2^-1074 upward in steps of 97 in the exponent.
    for (int e = -1074; e <= 1023; e += 97) with_neighbours(std::ldexp(1.0, e));
    for (int i = 0; i < 24; ++i) {
      // Halves, eighths and quarters are exact binary values that fall on ties when rounded to few
      // digits.
      v.push_back(i + 0.5);
      v.push_back(i / 8.0);
      v.push_back(-(i + 0.25));
    }
    for (double x : {0.1, 0.2, 0.3, 0.7, 1.005, 2.675, 1e23, 5e-324, 9007199254740993.0,
                     123456789012.0, 3.14159265358979, 0.000123, 1.5e-20})
      v.push_back(x);
    for (double x : {kDenormMin, 2 * kDenormMin, 3 * kDenormMin, 1000 * kDenormMin,
                     kMinNormal - kDenormMin, kMinNormal, kMax, -kMax})
      with_neighbours(x);
    std::mt19937_64 rng(20261215);
    // Random bit patterns fill the list up to 700 entries, and NaN and infinity patterns are
    // dropped.
    while (v.size() < 700) {
      double x = std::bit_cast<double>(rng());
      if (std::isfinite(x)) v.push_back(x);
    }
    std::uniform_real_distribution<double> moderate(-1e6, 1e6);
    for (int i = 0; i < 100; ++i) v.push_back(moderate(rng));
    return v;
  }();
  return values;
}

bool is_power_of_two(double v) {
  // True when the 52 fraction bits are zero, whatever the sign and exponent, which also covers 0.
  // At such values the gap below is half the gap above, so the rounding interval is lopsided.
  return (std::bit_cast<uint64_t>(v) & ((uint64_t{1} << 52) - 1)) == 0;
}

// Digits and point of the C library's "%.*e" or "%.*f" output.
digits_result digits_of_printf(const char *text, int places_if_empty) {
  digits_result r{"", 0, 0};
  const char *p = text;
  if (*p == '-') {
    r.sign = 1;
    ++p;
  }
  int before_point = 0;
  bool seen_point = false;
  int exponent = 0;
  for (; *p; ++p) {
    if (*p == '.') {
      seen_point = true;
    } else if (*p == 'e') {
      exponent = std::atoi(p + 1);
      break;
    } else {
      r.digits += *p;
      if (!seen_point) ++before_point;
    }
  }
  r.point = before_point + exponent;
  size_t lead = r.digits.find_first_not_of('0');
  // An all-zero fixed result means nothing survived at that many places. It is reported as empty
  // digits with point -places, the same form dtoa gives for 0.001 at two places.
  if (lead == std::string::npos) return digits_result{"", -places_if_empty, r.sign};
  r.digits.erase(0, lead);
  r.point -= static_cast<int>(lead);
  r.digits.erase(r.digits.find_last_not_of('0') + 1);
  return r;
}

digits_result shortest_reference(double v) {
  char text[64];
  // Scientific format without a precision gives the shortest digits that round-trip, so this
  // serves as the shortest reference.
  auto res = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific);
  *res.ptr = '\0';
  return digits_of_printf(text, 0);
}

// In the cases here, mode 4 takes ndigits significant digits and mode 5 takes ndigits places after
// the point, negative meaning before it. Each mode stops early when the shortest digits suffice,
// and non-finite values give words with point 9999.
TEST(Dtoa, SpecialValuesAndBothModes) {
  struct Case {
    double value;
    int mode, ndigits;
    const char *digits;
    int point, sign;
  } cases[] = {
      {0.0, 4, 5, "0", 1, 0},
      {-0.0, 5, 2, "0", 1, 1},
      {kInf, 4, 5, "Infinity", 9999, 0},
      {-kInf, 5, 5, "Infinity", 9999, 1},
      {kNan, 4, 5, "NaN", 9999, 0},
      {3.14159, 4, 3, "314", 1, 0},
      {3.14159, 4, 0, "3", 1, 0},           // no digits asked: one
      {-2.5, 4, 1, "2", 1, 1},              // tie to even on the exact value
      {9.96, 4, 2, "1", 2, 0},              // rounding carries into the point
      {0.1, 4, 20, "1", 0, 0},              // shortest wins over 20 digits
      {1.0 / 3, 4, 30, "3333333333333333", 0, 0},
      {0.001, 5, 2, "", -2, 0},             // rounds to nothing at two places
      {0.007, 5, 2, "1", -1, 0},
      {0.5, 5, 0, "", 0, 0},
      {0.7, 5, 0, "1", 1, 0},
      {1e23, 5, 6, "1", 24, 0},             // shortest, not the exact 99999999999999991611392
      {123.456, 5, 1, "1235", 3, 0},
      {1234.0, 5, -2, "12", 4, 0},          // places before the point
      {1250.0, 5, -2, "12", 4, 0},
      {960.0, 5, -3, "1", 4, 0},
      {400.0, 5, -3, "", 3, 0},
      {9.999999999999999e22, 5, -23, "1", 24, 0},
      {1e22, 5, -23, "", 23, 0},            // exactly a power of ten: its own magnitude
      {6e22, 5, -23, "1", 24, 0},
      {kDenormMin, 5, 400, "5", -323, 0},
  };
  for (const Case &c : cases) {
    digits_result r = run_dtoa(c.value, c.mode, c.ndigits);
    EXPECT_EQ(r.digits, c.digits) << c.value << " mode " << c.mode << " " << c.ndigits;
    EXPECT_EQ(r.point, c.point) << c.value << " mode " << c.mode << " " << c.ndigits;
    EXPECT_EQ(r.sign, c.sign) << c.value;
  }
}

// Four bytes cannot hold 17 digits and a terminator, so the result must lie outside small. "15"
// and its terminator fit, so the second call must return small itself.
TEST(Dtoa, ResultGoesToHeapOnlyWhenCallerBufferIsTooSmall) {
  char small[4];
  int point, sign;
  char *end;
  char *res = dtoa(0.1 + 0.2, 4, 17, &point, &sign, &end, small, sizeof small);
  ASSERT_NE(res, nullptr);
  EXPECT_TRUE(res < small || res >= small + sizeof small);
  EXPECT_STREQ(res, "30000000000000004");
  EXPECT_EQ(end, res + 17);
  dtoa_free(res, small, sizeof small);  // the leak checker catches a missed free

  res = dtoa(1.5, 4, 17, &point, &sign, &end, small, sizeof small);
  EXPECT_EQ(res, small);
  EXPECT_STREQ(res, "15");
  dtoa_free(res, small, sizeof small);  // must not free the caller's buffer
}

TEST(Fcvt, FixedNotationCases) {
  struct Case {
    double value;
    int precision;
    const char *text;
    bool error;
  } cases[] = {
      {3.14159, 2, "3.14", false},
      {0.001, 2, "0.00", false},
      {0.3, 0, "0", false},
      {0.7, 0, "1", false},
      {-1.5, 0, "-2", false},
      {2.5, 0, "2", false},
      {0.125, 2, "0.12", false},
      {0.375, 2, "0.38", false},
      {1e21, 1, "1000000000000000000000.0", false},
      {1e23, 2, "100000000000000000000000.00", false},
      {0.0, 3, "0.000", false},
      {-0.001, 2, "-0.00", false},
      {0.05, 3, "0.050", false},
      {123.0, 0, "123", false},
      {99.96, 1, "100.0", false},
      {0.1, 20, "0.10000000000000000000", false},
      {1234.5, -2, "1234", false},  // negative precision counts as none
      {kInf, 2, "0", true},
      {-kInf, 2, "0", true},
      {kNan, 2, "0", true},
  };
  for (const Case &c : cases) {
    // Starting from the opposite of the expected flag shows the call really set it.
    bool error = !c.error;
    EXPECT_EQ(fcvt(c.value, c.precision, &error), c.text) << c.value << " " << c.precision;
    EXPECT_EQ(error, c.error) << c.value;
  }
}

TEST(Fcvt, LargestDoubleFitsTheDocumentedRoom) {
  for (int precision : {0, 1, 17}) {
    // -kMax has 309 integer digits, so the text is a sign, 309 digits and, when precision is above
    // 0, a point and precision decimals.
    std::string text = fcvt(-kMax, precision);
    // Without decimals no point is written, so the room has a byte spare.
    EXPECT_EQ(text.size() + 1 + (precision == 0), NV_FCVT_MAX_LEN(precision));
    EXPECT_EQ(text.substr(0, 5), "-1797");
  }
}

TEST(Gcvt, GeneralNotationCases) {
  struct Case {
    double value;
    nv_gcvt_arg_type type;
    int width;
    const char *text;
  } cases[] = {
      {3.14159265358979, NV_GCVT_ARG_DOUBLE, 6, "3.1416"},
      {1e20, NV_GCVT_ARG_DOUBLE, 10, "1e20"},
      {0.000123, NV_GCVT_ARG_DOUBLE, 10, "0.000123"},
      {1.5e-20, NV_GCVT_ARG_DOUBLE, 10, "1.5e-20"},
      {123456789012.0, NV_GCVT_ARG_DOUBLE, 8, "1.235e11"},
      {static_cast<double>(0.1f), NV_GCVT_ARG_FLOAT, 20, "0.1"},
      {static_cast<double>(3.14159274f), NV_GCVT_ARG_FLOAT, 20, "3.14159"},
      {-3.14159265358979, NV_GCVT_ARG_DOUBLE, 6, "-3.142"},
      {0.0, NV_GCVT_ARG_DOUBLE, 5, "0"},
      {1e14, NV_GCVT_ARG_DOUBLE, 20, "100000000000000"},
      {1e15, NV_GCVT_ARG_DOUBLE, 20, "1e15"},          // 16 integer digits and more go exponential
      {1234567890123456.7, NV_GCVT_ARG_DOUBLE, 20, "1234567890123456.8"},
      {1e-15, NV_GCVT_ARG_DOUBLE, 20, "0.000000000000001"},
      {1e-16, NV_GCVT_ARG_DOUBLE, 20, "1e-16"},
      {9.96, NV_GCVT_ARG_DOUBLE, 3, "10"},
      {0.004, NV_GCVT_ARG_DOUBLE, 3, "0"},             // rounds to nothing in the room
      {-1e300, NV_GCVT_ARG_DOUBLE, 8, "-1e300"},
      {kDenormMin, NV_GCVT_ARG_DOUBLE, 10, "5e-324"},
      {1.0 / 3, NV_GCVT_ARG_DOUBLE, 25, "0.3333333333333333"},
  };
  // Each case must produce exactly its text, shortened, rounded or switched to exponent form
  // within width characters.
  for (const Case &c : cases) EXPECT_EQ(gcvt(c.value, c.type, c.width), c.text) << c.value << " width " << c.width;
}

TEST(Gcvt, NonFiniteAndTooNarrowReportAnError) {
  bool error = false;
  EXPECT_EQ(gcvt(kInf, NV_GCVT_ARG_DOUBLE, 10, &error), "0");
  EXPECT_TRUE(error);
  error = false;
  EXPECT_EQ(gcvt(kNan, NV_GCVT_ARG_DOUBLE, 10, &error), "0");
  EXPECT_TRUE(error);
  error = false;
  // 1e300 cannot be written in 3 characters, so the call fills the room and sets the error.
  EXPECT_EQ(gcvt(1e300, NV_GCVT_ARG_DOUBLE, 3, &error).size(), 3u);
  EXPECT_TRUE(error);
  error = false;
  EXPECT_EQ(gcvt(1.5, NV_GCVT_ARG_DOUBLE, 0, &error), "");
  EXPECT_TRUE(error);
}

TEST(Strtod, GrammarEndsAndLimits) {
  std::string tiny_with_capped_exponent = "0." + std::string(20000, '0') + "1e20005";
  struct Case {
    std::string text;
    double value;
    size_t used;
    int error;
  } cases[] = {
      {"  -1.5e3xyz", -1500.0, 8, 0},
      {"1e", 1.0, 1, 0},
      {"1e+", 1.0, 1, 0},
      {"1E-2", 0.01, 4, 0},
      {"abc", 0.0, 0, 0},
      {"   ", 0.0, 0, 0},
      {" -", 0.0, 0, 0},
      {".", 0.0, 0, 0},
      {"-.e5", 0.0, 0, 0},
      {"inf", 0.0, 0, 0},
      {"nan", 0.0, 0, 0},
      {"0x10", 0.0, 1, 0},
      {"+2.5", 2.5, 4, 0},
      {".5", 0.5, 2, 0},
      {"5.", 5.0, 2, 0},
      {"5.e1", 50.0, 4, 0},
      {"\t\n\v\f\r 7", 7.0, 7, 0},
      {"000120", 120.0, 6, 0},
      {"1e400", kMax, 5, EOVERFLOW},
      {"-1e400", -kMax, 6, EOVERFLOW},
      {"1e99999999999999999999", kMax, 22, EOVERFLOW},
      {"1.7976931348623158e308", kMax, 22, 0},
      {"1e-400", 0.0, 6, 0},
      {"-1e-400", -0.0, 7, 0},
      {"4.9e-324", kDenormMin, 8, 0},
      {"2.2250738585072011e-308", kMinNormal - kDenormMin, 23, 0},
      {"0e99999", 0.0, 7, 0},
      {tiny_with_capped_exponent, 0.01, tiny_with_capped_exponent.size(), 0},
  };
  // error starts at -1 so each case must see nv_strtod write a value.
  for (const Case &c : cases) {
    size_t used = 0;
    int error = -1;
    // Per the cases: leading whitespace counts as used, an exponent without digits is not
    // consumed, "inf", "nan" and hex are not read, overflow gives ±kMax with EOVERFLOW, and
    // underflow gives a signed zero with no error.
    double v = strtod_all(c.text, &used, &error);
    EXPECT_TRUE(same_bits(v, c.value)) << c.text.substr(0, 40) << " gave " << v;
    EXPECT_EQ(used, c.used) << c.text.substr(0, 40);
    EXPECT_EQ(error, c.error) << c.text.substr(0, 40);
  }
}

TEST(Strtod, StopsAtTheGivenEnd) {
  struct Case {
    const char *text;
    size_t bound;
    double value;
    size_t used;
  } cases[] = {
      {"12345", 2, 12.0, 2},
      {"1e5", 2, 1.0, 1},
      {"1.5", 2, 1.0, 2},
      {"  7", 2, 0.0, 0},
      {"7", 0, 0.0, 0},
  };
  for (const Case &c : cases) {
    // end bounds the input. "1e5" bounded at 2 reads only "1" because the exponent has no digit in
    // range, and "  7" bounded at 2 reads nothing, leaving end at the start.
    char *end = const_cast<char *>(c.text) + c.bound;
    int error = -1;
    EXPECT_EQ(nv_strtod(c.text, &end, &error), c.value) << c.text;
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.used) << c.text;
  }
  EXPECT_EQ(nv_atof(" 2.5e1 rest"), 25.0);
}

// For each sample, mode 4 with 17 digits must give at most 17 digits, no trailing zero unless the
// value is zero, and digits that parse back to the same bits.
TEST(DtoaValues, ShortestDigitsReadBackAndCannotBeShortened) {
  for (double v : sample_values()) {
    digits_result r = run_dtoa(v, 4, 17);
    ASSERT_FALSE(r.digits.empty()) << v;
    EXPECT_LE(r.digits.size(), 17u) << v;
    if (v != 0) {
      EXPECT_NE(r.digits.back(), '0') << v;
    }
    EXPECT_TRUE(same_bits(strtod_all(as_text(r)), v)) << as_text(r);
    // Away from a power of two the rounding interval is symmetric, so the
    // nearest string one digit shorter is the only candidate to try.
    if (r.digits.size() > 1 && !is_power_of_two(v)) {
      // These are the correctly rounded digits one shorter. If they still parse back to v, the
      // first answer was not the shortest.
      digits_result shorter = run_dtoa(v, 4, static_cast<int>(r.digits.size()) - 1);
      int error = 0;
      double back = strtod_all(as_text(shorter), nullptr, &error);
      EXPECT_FALSE(same_bits(back, v) && error == 0) << as_text(shorter) << " for " << as_text(r);
    }
  }
}

// Each reference is the shortest digits when they fit the request, otherwise the C library's
// rounding.
TEST(DtoaValues, ModesGiveCorrectlyRoundedDigitsUnlessShortestIsShorter) {
  char text[512];
  for (double v : sample_values()) {
    if (v == 0) continue;
    digits_result s = shortest_reference(v);
    for (int n : {1, 2, 3, 5, 8, 12, 15, 16, 17}) {
      digits_result expect = s;
      // For example, 0.1 has the shortest digits "1", so every n expects "1", while 1/3 needs 16
      // digits and uses "%.*e" for n up to 15.
      if (static_cast<int>(s.digits.size()) > n) {
        std::snprintf(text, sizeof text, "%.*e", n - 1, v);
        expect = digits_of_printf(text, 0);
      }
      digits_result got = run_dtoa(v, 4, n);
      EXPECT_EQ(got.digits, expect.digits) << v << " mode 4 " << n;
      EXPECT_EQ(got.point, expect.point) << v << " mode 4 " << n;
    }
    for (int n : {0, 1, 2, 3, 6, 10, 20}) {
      digits_result expect = s;
      // s.point minus the digit count is the exponent of the last shortest digit. For example,
      // 0.125 gives 0 - 3 = -3, which is below -2, so two places take "%.2f".
      if (s.point - static_cast<int>(s.digits.size()) < -n) {
        std::snprintf(text, sizeof text, "%.*f", n, v);
        expect = digits_of_printf(text, n);
      }
      digits_result got = run_dtoa(v, 5, n);
      EXPECT_EQ(got.digits, expect.digits) << v << " mode 5 " << n;
      EXPECT_EQ(got.point, expect.point) << v << " mode 5 " << n;
    }
  }
}

TEST(DtoaValues, StrtodAgreesWithCLibrary) {
  char text[1024];
  for (double v : sample_values()) {
    std::vector<std::string> texts;
    // Each value is tried as 17 significant digits, as 26 digits, and as this parser's own
    // shortest output.
    std::snprintf(text, sizeof text, "%.17g", v);
    texts.push_back(text);
    std::snprintf(text, sizeof text, "%.25e", v);
    texts.push_back(text);
    texts.push_back(as_text(run_dtoa(v, 4, 17)));
    double next = std::nextafter(v, kInf);
    if (std::isfinite(next)) {
      // The exact midpoint to the next double and a truncation just below
      // or above it: the hardest inputs for correct rounding.
      long double mid = (static_cast<long double>(v) + next) / 2;
      std::snprintf(text, sizeof text, "%.800Le", mid);
      texts.push_back(text);
      std::snprintf(text, sizeof text, "%.20Le", mid);
      texts.push_back(text);
    }
    for (const std::string &t : texts) {
      char *c_end = nullptr;
      double expect = std::strtod(t.c_str(), &c_end);
      size_t used = 0;
      double got = strtod_all(t, &used);
      EXPECT_TRUE(same_bits(got, expect)) << t.substr(0, 60) << " gave " << got;
      EXPECT_EQ(used, static_cast<size_t>(c_end - t.c_str())) << t.substr(0, 60);
    }
  }
}

TEST(DtoaValues, FcvtMatchesFixedRoundingBelowOneBillion) {
  // Below 1e9 a double's spacing is finer than 1e-6, so the shortest
  // string never differs from the rounded one at six places or fewer.
  for (double v : sample_values()) {
    // Values of magnitude 1e9 or more are skipped.
    if (!(std::fabs(v) < 1e9)) continue;
    for (int precision = 0; precision <= 6; ++precision) {
      char expect[64];
      // A fixed format with a precision rounds like printf's "%.*f", which gives the expected
      // text.
      auto r = std::to_chars(expect, expect + sizeof expect, v, std::chars_format::fixed, precision);
      EXPECT_EQ(fcvt(v, precision), std::string(expect, r.ptr)) << v << " " << precision;
    }
  }
}

TEST(DtoaValues, GcvtStaysWithinWidthAndReadsBackWhenRoomy) {
  for (double v : sample_values()) {
    // The output must never exceed the width for any width from 1 to 24.
    for (int width = 1; width <= 24; ++width) EXPECT_LE(gcvt(v, NV_GCVT_ARG_DOUBLE, width).size(), static_cast<size_t>(width)) << v;
    bool error = true;
    // At width 25 the call must report no error and the text must parse back, wholly consumed, to
    // the same bits.
    std::string text = gcvt(v, NV_GCVT_ARG_DOUBLE, 25, &error);
    EXPECT_FALSE(error) << v;
    size_t used = 0;
    EXPECT_TRUE(same_bits(strtod_all(text, &used), v)) << text << " for " << v;
    EXPECT_EQ(used, text.size()) << text;
  }
}

}  // namespace
