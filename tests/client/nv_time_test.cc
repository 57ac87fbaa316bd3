// Dates and times: the text and number parsers with their warnings, the
// date check, the time range, formatting round trips, packing and the
// local-time conversion.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "client/norvik.h"
#include "tests/common/test_util.h"

namespace {

// Expected values in the order year, month, day, hour, minute, second, fraction; the case tables'
// brace lists and make_time both rely on this order, and an empty {} means every field is 0.
struct Fields {
  uint32_t year, month, day, hour, minute, second;
  uint64_t second_part;
};

// Compares field by field so that a failure names the wrong field; neg and time_type are checked
// by the callers, because their expected values differ from test to test.
void expect_fields(const NorvikTime &t, const Fields &f) {
  EXPECT_EQ(t.year, f.year);
  EXPECT_EQ(t.month, f.month);
  EXPECT_EQ(t.day, f.day);
  EXPECT_EQ(t.hour, f.hour);
  EXPECT_EQ(t.minute, f.minute);
  EXPECT_EQ(t.second, f.second);
  EXPECT_EQ(t.second_part, f.second_part);
}

// Texts are parsed from a heap block of exactly their size, so that the
// sanitizer sees any read past the given length.
using ExactText = nvtest::ExactBuffer;

constexpr auto NONE = NORVIK_TIMESTAMP_NONE;
constexpr auto ERR = NORVIK_TIMESTAMP_ERROR;
constexpr auto DATE = NORVIK_TIMESTAMP_DATE;
constexpr auto DATETIME = NORVIK_TIMESTAMP_DATETIME;
constexpr auto TIME = NORVIK_TIMESTAMP_TIME;

// One str_to_datetime input with its flags, the type it must return and also store in time_type,
// and the exact warning bits expected.
struct DatetimeCase {
  const char *text;
  unsigned long flags;
  enum_norvik_timestamp_type type;
  int warning;
  Fields fields;  // all 0 for NONE and ERROR: the record is zeroed
};

// The cases trace the rules the parser keeps. "2023-02-29" is refused because 2023 is not a leap
// year, and NV_TIME_INVALID_DATES lets it through. Two-digit years split at 70, so "700102" is
// 1970 and "691231" is 2069, while a four-digit "0024" stays year 24. A seventh fraction digit is
// cut with NV_TIME_CUT, and "12" after fourteen digits becomes 120000 microseconds.
TEST(StrToDatetime, DatesTimesFractionsAndWarnings) {
  // FUZZY lets a zero month or day through, as in "2024-00-10"; adding NV_TIME_NO_ZERO_IN_DATE
  // refuses them again.
  const unsigned long FUZZY = NV_TIME_FUZZY_DATE;
  const DatetimeCase cases[] = {
      {"2024-02-29", 0, DATE, 0, {2024, 2, 29, 0, 0, 0, 0}},
      {"2023-02-29", 0, ERR, NV_TIME_DATE_REFUSED, {}},
      {"2023-02-29", NV_TIME_INVALID_DATES, DATE, 0, {2023, 2, 29, 0, 0, 0, 0}},
      {"2024-04-31", 0, ERR, NV_TIME_DATE_REFUSED, {}},
      {"2000-02-29", 0, DATE, 0, {2000, 2, 29, 0, 0, 0, 0}},
      {"1900-02-29", 0, ERR, NV_TIME_DATE_REFUSED, {}},
      // Zero dates and zero parts.
      {"0000-00-00", 0, DATE, 0, {}},
      {"0000-00-00", NV_TIME_NO_ZERO_DATE, ERR, 0, {}},
      {"2024-00-10", 0, ERR, NV_TIME_DATE_REFUSED, {}},
      {"2024-00-10", FUZZY, DATE, 0, {2024, 0, 10, 0, 0, 0, 0}},
      {"2024-10-00", FUZZY | NV_TIME_NO_ZERO_IN_DATE, ERR, NV_TIME_DATE_REFUSED, {}},
      // Compact forms and two-digit years.
      {"20240102", 0, DATE, 0, {2024, 1, 2, 0, 0, 0, 0}},
      {"240102", 0, DATE, 0, {2024, 1, 2, 0, 0, 0, 0}},
      {"700102", 0, DATE, 0, {1970, 1, 2, 0, 0, 0, 0}},
      {"691231", 0, DATE, 0, {2069, 12, 31, 0, 0, 0, 0}},
      {"20240102030405", 0, DATETIME, 0, {2024, 1, 2, 3, 4, 5, 0}},
      {"20240102T030405", 0, DATETIME, 0, {2024, 1, 2, 3, 4, 5, 0}},
      {"2024010203040512", 0, DATETIME, 0, {2024, 1, 2, 3, 4, 5, 120000}},
      {"20240102030405.000007", 0, DATETIME, 0, {2024, 1, 2, 3, 4, 5, 7}},
      {"2401020304", 0, DATETIME, 0, {2024, 1, 2, 3, 4, 0, 0}},
      {"70-01-01", 0, DATE, 0, {1970, 1, 1, 0, 0, 0, 0}},
      {"0024-01-02", 0, DATE, 0, {24, 1, 2, 0, 0, 0, 0}},
      // Delimited forms.
      {"2024-01-02T03:04:05.5", 0, DATETIME, 0, {2024, 1, 2, 3, 4, 5, 500000}},
      {"  2024-1-2 3:4:5  ", 0, DATETIME, 0, {2024, 1, 2, 3, 4, 5, 0}},
      {"2024/01/02 -- 03.04.05", 0, DATETIME, 0, {2024, 1, 2, 3, 4, 5, 0}},
      {"2024-01-02 10", 0, DATETIME, 0, {2024, 1, 2, 10, 0, 0, 0}},
      {"2024-01-02 03:04:05.1234567", 0, DATETIME, NV_TIME_CUT, {2024, 1, 2, 3, 4, 5, 123456}},
      {"2024-01-02 03:04:05.5 ", 0, DATETIME, 0, {2024, 1, 2, 3, 4, 5, 500000}},
      {"2024-01-02x", 0, DATE, NV_TIME_CUT, {2024, 1, 2, 0, 0, 0, 0}},
      {"2024-01-02 03:04:05 PM", 0, DATETIME, NV_TIME_CUT, {2024, 1, 2, 3, 4, 5, 0}},
      // Datetime only: delimiters without a space cannot be a datetime.
      {"2024-01-02", NV_TIME_DATETIME_ONLY, NONE, NV_TIME_CUT, {}},
      {"2024-01-02 03:04:05", NV_TIME_DATETIME_ONLY, DATETIME, 0, {2024, 1, 2, 3, 4, 5, 0}},
      // Not dates.
      {"", 0, NONE, NV_TIME_CUT, {}},
      {"   ", 0, NONE, NV_TIME_CUT, {}},
      {"x2024-01-02", 0, NONE, NV_TIME_CUT, {}},
      {"2024 -01-02", 0, NONE, NV_TIME_CUT, {}},
      {"1234567-01-01", 0, NONE, NV_TIME_CUT, {}},
      // A year that overflows 64 bits must not wrap round to 5.
      {"18446744073709551621-01-01", 0, NONE, NV_TIME_CUT, {}},
      // Out-of-range fields and too few parts.
      {"2024-13-01", 0, ERR, NV_TIME_CUT, {}},
      {"2024-01-32", 0, ERR, NV_TIME_CUT, {}},
      {"2024-01-02 24:00:00", 0, ERR, NV_TIME_CUT, {}},
      {"2024-01-02 23:60:00", 0, ERR, NV_TIME_CUT, {}},
      {"10000-01-01", 0, ERR, NV_TIME_CUT, {}},
      {"2024-01", 0, ERR, NV_TIME_CUT, {}},
      {"00-00", 0, ERR, 0, {}},
      {"00-00x", 0, ERR, NV_TIME_CUT, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" flags " + std::to_string(c.flags));
    ExactText text(c.text);
    NorvikTime t;
    // A nonzero fill pattern: any field the parser leaves unwritten fails the check. The all-zero
    // expectations for NONE and ERR therefore prove that the record is cleared.
    memset(&t, 0x5a, sizeof t);
    // Starting at -1 shows that the parser stores a warning of 0 rather than leaving the variable
    // untouched.
    int warning = -1;
    // The length comes from the exact-size block, so the parser works from that length and not
    // from a terminator.
    EXPECT_EQ(str_to_datetime(text.chars(), text.size(), &t, c.flags, &warning), c.type);
    EXPECT_EQ(warning, c.warning);
    EXPECT_EQ(t.time_type, c.type);
    EXPECT_EQ(t.neg, 0);
    expect_fields(t, c.fields);
  }
}

// error is str_to_time's return value, true on failure. type is the value left in time_type, which
// is DATETIME when a text of twelve or more characters parses as a whole datetime.
struct TimeCase {
  const char *text;
  bool error;
  int warning;
  enum_norvik_timestamp_type type;
  uint8_t neg;
  Fields fields;
};

// Whole days stay in day: "1 10:00:00" keeps day 1 and hour 10. "34 10:00:00" is 34*24+10 = 826
// hours and fits. "35 00:00:00" is 840 hours, past 838, so the parser clamps it to 838:59:59 with
// NV_TIME_WARN_OUT_OF_RANGE instead of refusing it. A bare trailing "e" is only truncated, but an
// exponent with digits such as "12.5e3" is an error. Minutes or seconds of 60 are errors, not
// clamps.
TEST(StrToTime, DaysClampsFractionsAndErrors) {
  const TimeCase cases[] = {
      {"1 10:00:00", false, 0, TIME, 0, {0, 0, 1, 10, 0, 0, 0}},
      {"34 10:00:00", false, 0, TIME, 0, {0, 0, 34, 10, 0, 0, 0}},
      {"123456", false, 0, TIME, 0, {0, 0, 0, 12, 34, 56, 0}},
      {"10:20", false, 0, TIME, 0, {0, 0, 0, 10, 20, 0, 0}},
      {"  -10:20:30.5  ", false, 0, TIME, 1, {0, 0, 0, 10, 20, 30, 500000}},
      {"1.1234567", false, NV_TIME_WARN_TRUNCATED, TIME, 0, {0, 0, 0, 0, 0, 1, 123456}},
      {"12:34:56:78", false, NV_TIME_WARN_TRUNCATED, TIME, 0, {0, 0, 0, 12, 34, 56, 0}},
      {"1 1", false, NV_TIME_WARN_TRUNCATED, TIME, 0, {0, 0, 0, 0, 0, 1, 0}},
      {"12.5e", false, NV_TIME_WARN_TRUNCATED, TIME, 0, {0, 0, 0, 0, 0, 12, 500000}},
      // The largest time, and one step past it in every way.
      {"838:59:59", false, 0, TIME, 0, {0, 0, 0, 838, 59, 59, 0}},
      {"839:00:00", false, NV_TIME_WARN_OUT_OF_RANGE, TIME, 0, {0, 0, 0, 838, 59, 59, 0}},
      {"838:59:59.000001", false, NV_TIME_WARN_OUT_OF_RANGE, TIME, 0, {0, 0, 0, 838, 59, 59, 0}},
      {"35 00:00:00", false, NV_TIME_WARN_OUT_OF_RANGE, TIME, 0, {0, 0, 0, 838, 59, 59, 0}},
      // Days times 24 overflow 32 bits (178956971 * 24 = 2^32 + 8).
      {"178956971 00:00:00", false, NV_TIME_WARN_OUT_OF_RANGE, TIME, 0, {0, 0, 0, 838, 59, 59, 0}},
      // Twelve characters or more may be a whole datetime.
      {"2024-01-02 10:20:30", false, 0, DATETIME, 0, {2024, 1, 2, 10, 20, 30, 0}},
      {"2024-00-02 10:20:30", false, 0, DATETIME, 0, {2024, 0, 2, 10, 20, 30, 0}},
      {"100:20:30.123", false, 0, TIME, 0, {0, 0, 0, 100, 20, 30, 123000}},
      {"1234.5678901", false, NV_TIME_WARN_TRUNCATED, TIME, 0, {0, 0, 0, 0, 12, 34, 567890}},
      // Errors.
      {"2024-13-02 10:20:30", true, NV_TIME_WARN_TRUNCATED, ERR, 0, {}},
      {"10:60:00", true, 0, ERR, 0, {}},
      {"10:00:60", true, 0, ERR, 0, {}},
      {"12.5e3", true, 0, ERR, 0, {}},
      {"12.5E-3", true, 0, ERR, 0, {}},
      {"", true, 0, ERR, 0, {}},
      {"   ", true, 0, ERR, 0, {}},
      {" -", true, 0, ERR, 0, {}},
      {"4294967296:00:00", true, 0, ERR, 0, {}},
      // 2^64 + 5 hours must not wrap round to 5.
      {"18446744073709551621:00:00", true, 0, ERR, 0, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    ExactText text(c.text);
    NorvikTime t;
    memset(&t, 0x5a, sizeof t);
    int warning = -1;
    // Returns true on error, and each case must then also leave time_type at ERR and all fields at
    // 0.
    EXPECT_EQ(str_to_time(text.chars(), text.size(), &t, &warning), c.error);
    EXPECT_EQ(warning, c.warning);
    EXPECT_EQ(t.time_type, c.type);
    EXPECT_EQ(t.neg, c.neg);
    expect_fields(t, c.fields);
  }
}

// Every prefix of texts that stop inside each construct, in exact-size
// blocks: a parser that looks one byte past the length is caught here.
TEST(DateTimeParsers, NeverReadPastTheGivenLength) {
  // Each text stops inside a different construct: a long fraction, compact digits, a sign with
  // days, an exponent, a leftover delimiter and a fourth colon part.
  const char *texts[] = {
      "2024-01-02T03:04:05.123456789 ", "20240102030405.5", "2024010203040512", " -1 10:20:30.5e+3",
      "-838:59:59.999999e-1",           "123456.7E9",       "00-00 x",          "12:34:56:78",
  };
  for (const char *full : texts) {
    const std::string s(full);
    // len runs from 0 through the full size, so the empty text and the whole text are both
    // included.
    for (size_t len = 0; len <= s.size(); len++) {
      SCOPED_TRACE(s.substr(0, len));
      ExactText text(s.substr(0, len));
      NorvikTime t;
      // Left unset: this test checks only that the outputs agree with each other, not their
      // values.
      int warning;
      enum_norvik_timestamp_type type = str_to_datetime(text.chars(), text.size(), &t, 0, &warning);
      // For every prefix, the returned type must be the one stored, and str_to_time's result must
      // agree with an ERR type.
      EXPECT_EQ(t.time_type, type);
      bool error = str_to_time(text.chars(), text.size(), &t, &warning);
      EXPECT_EQ(error, t.time_type == ERR);
    }
  }
}

// result is the packed YYYYMMDDhhmmss value that number_to_datetime returns, or -1 when it
// refuses. type is the time_type it sets, even on refusal.
struct NumberCase {
  int64_t number;
  unsigned long flags;
  int64_t result;
  int warning;
  enum_norvik_timestamp_type type;
};

// The table shows numbers of up to eight digits read as dates and longer ones as datetimes.
// Six-digit dates take two-digit years: 691231 gives 2069-12-31 and 700101 gives 1970-01-01. 101
// reads as 000101, which is 2000-01-01, while 100 just below it is refused. 0 is the zero datetime
// unless NV_TIME_NO_ZERO_DATE is set.
TEST(NumberToDatetime, RangesOfEachForm) {
  const NumberCase cases[] = {
      {0, 0, 0, 0, DATETIME},
      {0, NV_TIME_NO_ZERO_DATE, -1, 0, DATETIME},
      {-5, 0, -1, NV_TIME_CUT, DATE},
      {100, 0, -1, NV_TIME_CUT, DATE},
      {101, 0, 20000101000000, 0, DATE},
      {691231, 0, 20691231000000, 0, DATE},
      {691232, 0, -1, NV_TIME_CUT, DATE},
      {700100, 0, -1, NV_TIME_CUT, DATE},
      {700101, 0, 19700101000000, 0, DATE},
      {991231, 0, 19991231000000, 0, DATE},
      {991232, 0, -1, NV_TIME_CUT, DATE},
      {20240102, 0, 20240102000000, 0, DATE},
      {20230229, 0, -1, NV_TIME_CUT, DATE},  // the date check's 2 becomes 1
      {20230229, NV_TIME_INVALID_DATES, 20230229000000, 0, DATE},
      {99991231, 0, 99991231000000, 0, DATE},
      {100000000, 0, -1, NV_TIME_CUT, DATE},
      {101000000, 0, 20000101000000, 0, DATETIME},
      {691231235959, 0, 20691231235959, 0, DATETIME},
      {691231235960, 0, -1, NV_TIME_CUT, DATETIME},
      {700101000000, 0, 19700101000000, 0, DATETIME},
      {991231235959, 0, 19991231235959, 0, DATETIME},
      {20240102030405, 0, 20240102030405, 0, DATETIME},
      {10000101000000, 0, 10000101000000, 0, DATETIME},
      {99991231235960, 0, -1, NV_TIME_CUT, DATETIME},
      {INT64_MAX, 0, -1, NV_TIME_CUT, DATETIME},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.number);
    NorvikTime t;
    int warning = -1;
    EXPECT_EQ(number_to_datetime(c.number, &t, c.flags, &warning), c.result);
    EXPECT_EQ(warning, c.warning);
    EXPECT_EQ(t.time_type, c.type);
    // Only accepted non-zero results are repacked from the fields, to prove that the fields agree
    // with the returned number.
    if (c.result > 0) {
      EXPECT_EQ(TIME_to_ulonglong_datetime(&t), static_cast<uint64_t>(c.result));
    }
  }
}

// check_date returns true when it refuses a date. Every month past 12, up to UINT32_MAX, must be
// refused with NV_TIME_DATE_REFUSED unless NV_TIME_INVALID_DATES is given.
TEST(CheckDate, MonthsPastDecemberHaveNoDays) {
  NorvikTime t{};
  t.year = 2024;
  t.day = 1;
  for (uint32_t month : {13u, 14u, 200u, UINT32_MAX}) {
    SCOPED_TRACE(month);
    t.month = month;
    int warning = 0;
    EXPECT_TRUE(check_date(&t, true, 0, &warning));
    EXPECT_EQ(warning, NV_TIME_DATE_REFUSED);
    EXPECT_FALSE(check_date(&t, true, NV_TIME_INVALID_DATES, &warning));
  }
}

// Leap years follow the table: 2024 and 4 have 366 days, and 1900 and 2023 have 365. Day numbers
// count from 0-1-1 as 1, so 2000-02-29 (730544) and 2000-03-01 (730545) are consecutive.
TEST(Calendar, LeapYearsAndDayNumbers) {
  const struct {
    unsigned year;
    unsigned days;
  } years[] = {{2024, 366}, {2023, 365}, {2000, 366}, {1900, 365}, {0, 365}, {4, 366}};
  for (const auto &y : years) EXPECT_EQ(calc_days_in_year(y.year), y.days) << y.year;

  const struct {
    unsigned year, month, day;
    long daynr;
  } days[] = {{0, 0, 0, 0}, {1970, 1, 1, 719528}, {2000, 3, 1, 730545}, {2000, 2, 29, 730544}, {0, 1, 1, 1}};
  for (const auto &d : days) EXPECT_EQ(calc_daynr(d.year, d.month, d.day), d.daynr) << d.year << "-" << d.month;

  const struct {
    unsigned two_digit, full;
  } centuries[] = {{0, 2000}, {69, 2069}, {70, 1970}, {99, 1999}};
  // Two-digit years below 70 map into the 2000s, and years from 70 to 99 map into the 1900s.
  for (const auto &c : centuries) EXPECT_EQ(year_2000_handling(c.two_digit), c.full) << c.two_digit;
}

// Starts from a value-initialized record, so every member not set here is 0.
NorvikTime make_time(enum_norvik_timestamp_type type, Fields f, uint8_t neg = 0) {
  NorvikTime t{};
  t.year = f.year;
  t.month = f.month;
  t.day = f.day;
  t.hour = f.hour;
  t.minute = f.minute;
  t.second = f.second;
  t.second_part = f.second_part;
  t.neg = neg;
  t.time_type = type;
  return t;
}

// Fractions are neither printed nor packed: the 999999 and the 5 are dropped. Text folds days into
// hours (day 1 hour 10 prints as 34), but packing keeps only the hour, which gives 100000. The
// sign is printed but not packed. NONE and ERR print "" and pack 0.
TEST(Formatting, TextsAndPackedValues) {
  const struct {
    NorvikTime t;
    const char *text;
    uint64_t packed;
  } cases[] = {
      {make_time(DATE, {2024, 1, 2, 0, 0, 0, 0}), "2024-01-02", 20240102},
      {make_time(DATETIME, {24, 1, 2, 3, 4, 5, 999999}), "0024-01-02 03:04:05", 240102030405},
      {make_time(TIME, {0, 0, 0, 838, 59, 59, 0}, 1), "-838:59:59", 8385959},
      {make_time(TIME, {0, 0, 0, 0, 0, 7, 5}), "00:00:07", 7},
      // Whole days are printed as hours.
      {make_time(TIME, {0, 0, 1, 10, 0, 0, 0}), "34:00:00", 100000},
      {make_time(NONE, {2024, 1, 2, 3, 4, 5, 0}), "", 0},
      {make_time(ERR, {2024, 1, 2, 3, 4, 5, 0}), "", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    char buf[NV_TIME_STR_SIZE];
    // The 'x' fill makes a missing terminator show up as extra characters in the STREQ check.
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(nv_TIME_to_str(&c.t, buf), strlen(c.text));
    EXPECT_STREQ(buf, c.text);
    EXPECT_EQ(TIME_to_ulonglong(&c.t), c.packed);
  }
}

// The worst case for text length, with every field at UINT32_MAX and a sign. The heap block of
// exactly NV_TIME_STR_SIZE bytes lets a sanitizer catch any write past the declared room.
TEST(Formatting, LargestFieldsFitTheDeclaredRoom) {
  const Fields max = {UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, 0};
  for (auto type : {DATE, DATETIME, TIME}) {
    SCOPED_TRACE(type);
    NorvikTime t = make_time(type, max, 1);
    std::unique_ptr<char[]> buf(new char[NV_TIME_STR_SIZE]);
    size_t len = nv_TIME_to_str(&t, buf.get());
    EXPECT_EQ(len, strlen(buf.get()));
    EXPECT_LT(len, NV_TIME_STR_SIZE);
  }
  char buf[NV_TIME_STR_SIZE];
  NorvikTime t = make_time(DATETIME, max);
  EXPECT_STREQ((nv_datetime_to_str(&t, buf), buf),
               "4294967295-4294967295-4294967295 4294967295:4294967295:4294967295");
  // Hours are day*24+hour computed without 32-bit wrap: 4294967295*24 + 4294967295 = 4294967295*25
  // = 107374182375.
  t = make_time(TIME, max, 1);
  EXPECT_STREQ((nv_time_to_str(&t, buf), buf), "-107374182375:4294967295:4294967295");
}

// Canonical datetime texts must print back unchanged. Times print with days folded into hours: "2
// 03:04:05" is 2*24+3 = 51 hours, and a lone "5" is 5 seconds.
TEST(Formatting, ParsedValuesPrintBackTheSameValue) {
  const char *datetimes[] = {"2024-02-29", "1970-01-01 00:00:00", "9999-12-31 23:59:59", "0000-00-00"};
  for (const char *text : datetimes) {
    SCOPED_TRACE(text);
    NorvikTime t;
    int warning;
    ASSERT_GE(str_to_datetime(text, strlen(text), &t, 0, &warning), DATE);
    char buf[NV_TIME_STR_SIZE];
    EXPECT_EQ(nv_TIME_to_str(&t, buf), strlen(text));
    EXPECT_STREQ(buf, text);
  }
  const struct {
    const char *text, *printed;
  } times[] = {{"-12:34:56", "-12:34:56"}, {"838:59:59", "838:59:59"}, {"2 03:04:05", "51:04:05"}, {"5", "00:00:05"}};
  for (const auto &c : times) {
    SCOPED_TRACE(c.text);
    NorvikTime t, again;
    int warning;
    ASSERT_FALSE(str_to_time(c.text, strlen(c.text), &t, &warning));
    char buf[NV_TIME_STR_SIZE];
    EXPECT_EQ(nv_TIME_to_str(&t, buf), strlen(c.printed));
    EXPECT_STREQ(buf, c.printed);
    // The printed time is parsed again and must give no warning. It holds 51 in hour rather than
    // day 2, so the comparison below uses hour+24*day.
    ASSERT_FALSE(str_to_time(buf, strlen(buf), &again, &warning));
    EXPECT_EQ(warning, 0);
    EXPECT_EQ(again.neg, t.neg);
    EXPECT_EQ(uint64_t{again.hour} + 24 * uint64_t{again.day}, uint64_t{t.hour} + 24 * uint64_t{t.day});
    EXPECT_EQ(again.minute, t.minute);
    EXPECT_EQ(again.second, t.second);
  }
}

// Runs under a fixed POSIX zone rule (no zone files needed) and puts the
// process's zone back afterwards.
class LocalTime : public ::testing::Test {
 protected:
  // Saves TZ, and whether it was set at all, before a test changes it.
  void SetUp() override {
    const char *tz = getenv("TZ");
    had_tz_ = tz != nullptr;
    if (had_tz_) saved_tz_ = tz;
  }
  // Restores TZ or removes it, then calls tzset so that the C library rereads the zone for later
  // tests.
  void TearDown() override {
    if (had_tz_)
      setenv("TZ", saved_tz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  // tzset is needed because the C library takes up a new TZ value only when it is called.
  static void use_zone(const char *tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

 private:
  // Tells an unset TZ apart from an empty one, so that TearDown can unset it.
  bool had_tz_ = false;
  std::string saved_tz_;
};

TEST_F(LocalTime, SecondsSinceEpochFromLocalTime) {
  // POSIX offsets are written west-positive, so -2 means UTC+2.
  use_zone("XST-2");  // two hours east of UTC
  // Local 2024-01-02 03:04:05 is 01:04:05 UTC, which is 1704157445. The accepted range ends
  // between 1969-12-30 12:00 and 1969-12-31 02:00, and between 2038-01-19 and 2038-01-20. Outside
  // it the result is 0, the same as the epoch.
  const struct {
    Fields local;
    int64_t seconds;
  } cases[] = {
      {{1970, 1, 1, 2, 0, 0, 0}, 0},
      {{2024, 1, 2, 3, 4, 5, 0}, 1704157445},
      {{2038, 1, 19, 0, 0, 0, 0}, 2147464800},
      {{1969, 12, 31, 2, 0, 0, 0}, -86400},
      // Outside what the conversion takes.
      {{1969, 12, 30, 12, 0, 0, 0}, 0},
      {{2038, 1, 20, 0, 0, 0, 0}, 0},
      {{2039, 1, 1, 0, 0, 0, 0}, 0},
      {{1968, 6, 1, 0, 0, 0, 0}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.seconds);
    NorvikTime t = make_time(DATETIME, c.local);
    long zone = 3600;
    // gap starts true, so the call must store false for a time that exists.
    bool gap = true;
    EXPECT_EQ(nv_system_gmt_sec(&t, &zone, &gap), c.seconds);
    EXPECT_FALSE(gap);
  }
}

TEST_F(LocalTime, TimeInTheSpringGapIsMarked) {
  // US rules: on 2024-03-10, clocks jump from 02:00 to 03:00. 01:30 EST is 06:30 UTC, which is
  // 1710052200. 02:30 never occurs locally, so gap must be set.
  use_zone("EST5EDT,M3.2.0,M11.1.0");
  NorvikTime before = make_time(DATETIME, {2024, 3, 10, 1, 30, 0, 0});
  NorvikTime gap_time = make_time(DATETIME, {2024, 3, 10, 2, 30, 0, 0});
  long zone = 3600;
  bool gap = true;
  EXPECT_EQ(nv_system_gmt_sec(&before, &zone, &gap), 1710052200);
  EXPECT_FALSE(gap);
  // Reset so that the second call starts from the same zone value as the first.
  zone = 3600;
  nv_system_gmt_sec(&gap_time, &zone, &gap);
  EXPECT_TRUE(gap);
}

TEST_F(LocalTime, InitTimeKeepsTheOffsetUnderUtc) {
  use_zone("UTC0");
  // Starting from 0 shows that nv_init_time writes the 3600, even though UTC's own offset is 0.
  nv_time_zone = 0;
  nv_init_time();
  EXPECT_EQ(nv_time_zone, 3600);
}

}  // namespace
