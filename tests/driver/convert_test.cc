// One column value into a C type (sql_get_data): the value as the server
// sends it, the column's description and the application's request, and
// what comes out: the bytes written, the length, the return code and the
// SQLSTATE.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "driver/internal_statements.h"
#include "tests/driver/conv_handles.h"

namespace {

using nvtest::column;
using nvtest::ConvHandles;

// Copies the object representation of any value into a string, so an expected result is written in
// the same layout the driver writes into the target buffer. The test then compares the two byte
// for byte.
template <class T>
std::string raw(const T &value) {
  // sizeof value sets the length, so embedded zero bytes are kept. For example,
  // raw(int32_t{20010203}) is four bytes in host byte order, and raw(uint8_t{1}) is a single byte.
  return std::string(reinterpret_cast<const char *>(&value), sizeof value);
}

// Character targets receive a terminator after the data, so expected text carries one extra zero
// byte. The expected length does not count it: text("a?b") is four bytes, while the case's length
// is 3.
std::string text(const std::string &s) { return s + '\0'; }

// Builds the bytes of an SQL_DATE_STRUCT from plain ints. For example, date(0, 1, 1) is what a
// zero date becomes when kZeroDateToMin is set.
std::string date(int y, int m, int d) {
  // Value-initialised, so every member not set below starts at zero.
  SQL_DATE_STRUCT v{};
  v.year = static_cast<SQLSMALLINT>(y);
  v.month = static_cast<SQLUSMALLINT>(m);
  v.day = static_cast<SQLUSMALLINT>(d);
  return raw(v);
}

// Builds the bytes of an SQL_TIME_STRUCT. The casts to unsigned fields mean only non-negative
// times can be written as expectations; negative durations appear only as failing cases.
std::string time_of(int h, int m, int s) {
  SQL_TIME_STRUCT v{};
  v.hour = static_cast<SQLUSMALLINT>(h);
  v.minute = static_cast<SQLUSMALLINT>(m);
  v.second = static_cast<SQLUSMALLINT>(s);
  return raw(v);
}

// Builds the bytes of an SQL_TIMESTAMP_STRUCT. The fraction is in billionths of a second, as ODBC
// defines it, so ".5" is expected as 500000000 and ".123456789" as 123456789.
std::string stamp(int y, int mo, int d, int h, int mi, int s, SQLUINTEGER fraction = 0) {
  SQL_TIMESTAMP_STRUCT v{};
  v.year = static_cast<SQLSMALLINT>(y);
  v.month = static_cast<SQLUSMALLINT>(mo);
  v.day = static_cast<SQLUSMALLINT>(d);
  v.hour = static_cast<SQLUSMALLINT>(h);
  v.minute = static_cast<SQLUSMALLINT>(mi);
  v.second = static_cast<SQLUSMALLINT>(s);
  v.fraction = fraction;
  return raw(v);
}

// Builds the bytes of an SQL_NUMERIC_STRUCT. The unscaled magnitude is stored least significant
// byte first. As the cases use it, sign 1 is positive and 0 is negative: numeric(10, 2, 0, 150)
// stands for -1.50.
std::string numeric(int precision, int scale, int sign, uint64_t value) {
  SQL_NUMERIC_STRUCT v{};
  v.precision = static_cast<SQLCHAR>(precision);
  v.scale = static_cast<SQLSCHAR>(scale);
  v.sign = static_cast<SQLCHAR>(sign);
  // Fills only the low eight of the sixteen val bytes; the rest stay zero from the braces. For
  // example, 12345 is 0x3039, so val[0] = 0x39 and val[1] = 0x30.
  for (int i = 0; i < 8; ++i) v.val[i] = static_cast<SQLCHAR>(value >> (8 * i));
  return raw(v);
}

// Case options.
constexpr int kZeroDateToMin = 1;
// The options are bits and may be combined. For example, kNullValue | kNoIndicator is 6. This bit
// passes a null value pointer, which is how a NULL column reaches sql_get_data.
constexpr int kNullValue = 2;
// Passes no length/indicator pointer. A NULL or zero date then has nowhere to report SQL_NULL_DATA
// and fails with 22002.
constexpr int kNoIndicator = 4;
// Passes a null target buffer, so only the length is reported. The "no target" case expects 4 for
// a LONG into SQL_C_LONG.
constexpr int kNoTarget = 8;
// The record itself is always built in the test body; this bit only decides whether it is handed
// over.
constexpr int kNumericRecord = 16; // an ARD record of SQL_C_NUMERIC with precision 10, scale 2

// The indicator starts at this value. An expected length of kUntouched asserts that sql_get_data
// left the indicator alone, which every failing case requires.
constexpr SQLLEN kUntouched = -12345;
// Short names keep each table row readable.
constexpr SQLRETURN OK = SQL_SUCCESS, INFO = SQL_SUCCESS_WITH_INFO, FAIL = SQL_ERROR;
// Both flags together make a BLOB column binary. Such a column is read as SQL_C_CHAR in
// hexadecimal ("00FF10" for three bytes). A VAR_STRING with only NORVIK_FLAG_BINARY has its bytes
// copied unchanged instead.
constexpr uint32_t kBinaryBlob = NORVIK_FLAG_BLOB | NORVIK_FLAG_BINARY;

// 2021-06-15 12:00:00 UTC: the same date in every time zone.
time_t fixed_clock(void) { return 1623758400; }

// One conversion and its expected outcome. The first fields feed the column description and the
// sql_get_data call; those from rc on are checked after the call. A row may omit the message,
// which then defaults to null.
struct Case {
  // Becomes the test name through case_name. gtest rejects duplicate names, so two descriptions
  // must not coincide once every non-alphanumeric character becomes an underscore.
  const char *name;
  // The bytes exactly as the server would send them. Rows build it with an explicit length where
  // it holds a zero byte.
  std::string value;
  enum_field_types type;
  const char *charset; // the column's collation; null: one the client lacks
  // Column flags such as NORVIK_FLAG_BINARY or kBinaryBlob; 0 for a plain column.
  uint32_t flags;
  // The column's declared length. In the TIMESTAMP rows it equals the number of digits sent: 14, 6
  // or 12.
  uint64_t field_length;
  // The requested C type. This includes SQL_C_DEFAULT, which the "default C type of a LONG" row
  // expects to act as a 4-byte long, and SQL_ARD_TYPE, which needs kNumericRecord.
  SQLSMALLINT c_type;
  // The byte size offered to sql_get_data. It must stay within the 64-byte buffer in the test
  // body.
  SQLLEN buffer_length;
  // A bitwise OR of the k* option constants above, or 0.
  int options;
  const char *application; // null: utf8_general_ci
  // The SQLRETURN expected from the call.
  SQLRETURN rc;
  // When empty, the test checks that all 64 buffer bytes still hold their fill character.
  std::string bytes; // what the target holds; "" for nothing written
  // The expected indicator: a byte count, SQL_NULL_DATA, or kUntouched when nothing may be
  // written.
  SQLLEN length;
  const char *state;   // "" for no record
  // Matched as a substring of the diagnostic message, not the whole text.
  const char *message = nullptr; // null: not checked
};

// Also the application character set ConvHandles uses when a row leaves it null.
constexpr const char *utf8 = "utf8_general_ci";
// Used for the non-character column types and the binary columns.
constexpr const char *bin = "binary";

// Rows are grouped by target type. A row's name need not match its c_type exactly, for example
// "1e400 as a double" sends -1e400.
const Case kCases[] = {
    // Character data.
    {"e acute into latin1, 10 bytes", "\xC3\xA9", NORVIK_TYPE_VAR_STRING, utf8, 0, 30, SQL_C_CHAR, 10, 0,
     "latin1_swedish_ci", OK, text("\xE9"), 1, ""},
    {"e acute into latin1, 1 byte", "\xC3\xA9", NORVIK_TYPE_VAR_STRING, utf8, 0, 30, SQL_C_CHAR, 1, 0,
     "latin1_swedish_ci", INFO, text(""), 1, "01004"},
    {"gb18030 into utf8mb4", "\xD6\xD0\xCE\xC4\x94\x39\xFC\x36", NORVIK_TYPE_VAR_STRING,
     "gb18030_chinese_ci", 0, 40, SQL_C_CHAR, 32, 0, "utf8mb4_general_ci", OK,
     text("\xE4\xB8\xAD\xE6\x96\x87\xF0\x9F\x98\x80"), 10, ""},
    {"sjis into utf8", "\x93\xFA\x96\x7B\xB1", NORVIK_TYPE_STRING, "sjis_japanese_ci", 0, 10, SQL_C_CHAR,
     32, 0, nullptr, OK, text("\xE6\x97\xA5\xE6\x9C\xAC\xEF\xBD\xB1"), 9, ""},
    {"a character latin1 lacks becomes ?", "a\xE4\xB8\xAD" "b", NORVIK_TYPE_VAR_STRING, utf8, 0, 30,
     SQL_C_CHAR, 10, 0, "latin1_swedish_ci", INFO, text("a?b"), 3, "22018"},
    {"an undecodable byte becomes ?", "a\xFF" "b", NORVIK_TYPE_VAR_STRING, utf8, 0, 30, SQL_C_CHAR, 10, 0,
     "latin1_swedish_ci", INFO, text("a?b"), 3, "22018"},
    {"a character set the client lacks", "abc", NORVIK_TYPE_VAR_STRING, nullptr, 0, 30, SQL_C_CHAR, 10, 0,
     nullptr, FAIL, "", kUntouched, "07006", "Source character set not supported by client"},
    {"the same collation is copied byte for byte", "a\xFF", NORVIK_TYPE_VAR_STRING, utf8, 0, 30,
     SQL_C_CHAR, 10, 0, nullptr, OK, text("a\xFF"), 2, ""},
    {"the bytes of a binary column are copied", std::string("\x00\xFF", 2), NORVIK_TYPE_VAR_STRING, bin,
     NORVIK_FLAG_BINARY, 10, SQL_C_CHAR, 10, 0, nullptr, OK, text(std::string("\x00\xFF", 2)), 2, ""},
    {"a binary BLOB as hexadecimal", std::string("\x00\xFF\x10", 3), NORVIK_TYPE_BLOB, bin, kBinaryBlob,
     65535, SQL_C_CHAR, 16, 0, nullptr, OK, text("00FF10"), 6, ""},
    {"utf8mb4 into UTF-16", "\xC3\xA9\xF0\x9F\x98\x80", NORVIK_TYPE_VAR_STRING, "utf8mb4_general_ci", 0,
     40, SQL_C_WCHAR, 16, 0, nullptr, OK, std::string("\xE9\x00\x3D\xD8\x00\xDE\x00\x00", 8), 6, ""},

    // TIMESTAMP text.
    {"a TIMESTAMP(14) as text", "20010203040506", NORVIK_TYPE_TIMESTAMP, bin, 0, 14, SQL_C_CHAR, 32, 0,
     nullptr, OK, text("2001-02-03 04:05:06"), 19, ""},
    {"a TIMESTAMP(6) of 1999 as text", "991231", NORVIK_TYPE_TIMESTAMP, bin, 0, 6, SQL_C_CHAR, 32, 0,
     nullptr, OK, text("1999-12-31 00:00:00"), 19, ""},
    {"a TIMESTAMP(12) of 2010 as bytes", "101231235959", NORVIK_TYPE_TIMESTAMP, bin, 0, 12, SQL_C_BINARY,
     32, 0, nullptr, OK, "2010-12-31 23:59:59", 19, ""},
    {"a TIMESTAMP of month 00 as text is NULL", "000000", NORVIK_TYPE_TIMESTAMP, bin, 0, 6, SQL_C_CHAR,
     32, 0, nullptr, OK, "", SQL_NULL_DATA, ""},
    {"a TIMESTAMP with a fraction keeps it as text", "2001-02-03 04:05:06.123456",
     NORVIK_TYPE_TIMESTAMP, bin, 0, 26, SQL_C_CHAR, 32, 0, nullptr, OK,
     text("2001-02-03 04:05:06.123456"), 26, ""},

    // Timestamps.
    {"991231 as a timestamp", "991231", NORVIK_TYPE_TIMESTAMP, bin, 0, 6, SQL_C_TIMESTAMP, 16, 0, nullptr,
     OK, stamp(1999, 12, 31, 0, 0, 0), 16, ""},
    {"101231235959 as a timestamp", "101231235959", NORVIK_TYPE_TIMESTAMP, bin, 0, 12, SQL_C_TIMESTAMP,
     16, 0, nullptr, OK, stamp(2010, 12, 31, 23, 59, 59), 16, ""},
    {"a timestamp with a fraction", "2001-02-03 04:05:06.5", NORVIK_TYPE_DATETIME, bin, 0, 21,
     SQL_C_TYPE_TIMESTAMP, 16, 0, nullptr, OK, stamp(2001, 2, 3, 4, 5, 6, 500000000), 16, ""},
    {"a zero timestamp is NULL", "0000-00-00 00:00:00", NORVIK_TYPE_DATETIME, bin, 0, 19,
     SQL_C_TYPE_TIMESTAMP, 16, 0, nullptr, OK, "", SQL_NULL_DATA, ""},
    {"a zero timestamp with ZERO_DATE_TO_MIN", "0000-00-00 00:00:00", NORVIK_TYPE_DATETIME, bin, 0, 19,
     SQL_C_TYPE_TIMESTAMP, 16, kZeroDateToMin, nullptr, OK, stamp(0, 1, 1, 0, 0, 0), 16, ""},
    {"more than 14 digits are no timestamp", "2001-02-03 04:05:06 07", NORVIK_TYPE_DATETIME, bin, 0, 22,
     SQL_C_TIMESTAMP, 16, 0, nullptr, FAIL, "", kUntouched, "22018",
     "Data value is not a valid date/time(stamp) value"},
    {"a timestamp with a T and nine fraction digits", "2001-02-03T04:05:06.123456789",
     NORVIK_TYPE_VAR_STRING, utf8, 0, 29, SQL_C_TYPE_TIMESTAMP, 16, 0, nullptr, OK,
     stamp(2001, 2, 3, 4, 5, 6, 123456789), 16, ""},
    {"hour 24 is no timestamp", "2001-02-03 24:00:00", NORVIK_TYPE_VAR_STRING, utf8, 0, 19,
     SQL_C_TYPE_TIMESTAMP, 16, 0, nullptr, FAIL, "", kUntouched, "22018"},
    {"a time alone is no timestamp", "12:34:56", NORVIK_TYPE_VAR_STRING, utf8, 0, 8,
     SQL_C_TYPE_TIMESTAMP, 16, 0, nullptr, FAIL, "", kUntouched, "22018"},
    {"a TIME as a timestamp is today's", "12:34:56.5", NORVIK_TYPE_TIME, bin, 0, 10, SQL_C_TIMESTAMP, 16, 0,
     nullptr, OK, stamp(2021, 6, 15, 12, 34, 56, 500000000), 16, ""},

    // Dates.
    {"a date", "2001-02-03", NORVIK_TYPE_DATE, bin, 0, 10, SQL_C_DATE, 6, 0, nullptr, OK, date(2001, 2, 3),
     6, ""},
    {"a date of eight digits", "20010203", NORVIK_TYPE_VAR_STRING, utf8, 0, 8, SQL_C_TYPE_DATE, 6, 0,
     nullptr, OK, date(2001, 2, 3), 6, ""},
    {"a date with one-digit parts", "2001-2-3", NORVIK_TYPE_VAR_STRING, utf8, 0, 8, SQL_C_TYPE_DATE, 6, 0,
     nullptr, OK, date(2001, 2, 3), 6, ""},
    {"a two-digit year is widened as for a timestamp", "010203", NORVIK_TYPE_VAR_STRING, utf8, 0, 6,
     SQL_C_TYPE_DATE, 6, 0, nullptr, OK, date(2001, 2, 3), 6, ""},
    {"a date without a day is the first", "2001-02", NORVIK_TYPE_VAR_STRING, utf8, 0, 7, SQL_C_TYPE_DATE,
     6, 0, nullptr, OK, date(2001, 2, 1), 6, ""},
    {"a zero date is NULL", "0000-00-00", NORVIK_TYPE_DATE, bin, 0, 10, SQL_C_TYPE_DATE, 6, 0, nullptr, OK,
     "", SQL_NULL_DATA, ""},
    {"a zero date with ZERO_DATE_TO_MIN", "0000-00-00", NORVIK_TYPE_DATE, bin, 0, 10, SQL_C_TYPE_DATE, 6,
     kZeroDateToMin, nullptr, OK, date(0, 1, 1), 6, ""},
    {"a date with slashes and blanks", " 2001/2/3 ", NORVIK_TYPE_VAR_STRING, utf8, 0, 10,
     SQL_C_TYPE_DATE, 6, 0, nullptr, OK, date(2001, 2, 3), 6, ""},
    {"29 February of a leap year", "2024-02-29", NORVIK_TYPE_DATE, bin, 0, 10, SQL_C_TYPE_DATE, 6, 0,
     nullptr, OK, date(2024, 2, 29), 6, ""},
    {"29 February of another year is no date", "2023-02-29", NORVIK_TYPE_VAR_STRING, utf8, 0, 10,
     SQL_C_TYPE_DATE, 6, 0, nullptr, FAIL, "", kUntouched, "22018",
     "Data value is not a valid date value"},
    {"month 13 is no date", "2024-13-01", NORVIK_TYPE_VAR_STRING, utf8, 0, 10, SQL_C_DATE, 6, 0,
     nullptr, FAIL, "", kUntouched, "22018"},
    {"a date with trailing text is none", "2024-01-02x", NORVIK_TYPE_VAR_STRING, utf8, 0, 11,
     SQL_C_DATE, 6, 0, nullptr, FAIL, "", kUntouched, "22018"},
    {"a year of three digits is none", "202-01-02", NORVIK_TYPE_VAR_STRING, utf8, 0, 9, SQL_C_DATE, 6,
     0, nullptr, FAIL, "", kUntouched, "22018"},
    {"a timestamp as a date drops its time", "2001-02-03 04:05:06", NORVIK_TYPE_DATETIME, bin, 0, 19,
     SQL_C_TYPE_DATE, 6, 0, nullptr, INFO, date(2001, 2, 3), 6, "01S07", "Fractional truncation"},
    {"a fraction alone is a time lost", "2001-02-03 00:00:00.5", NORVIK_TYPE_VAR_STRING, utf8, 0, 21,
     SQL_C_TYPE_DATE, 6, 0, nullptr, INFO, date(2001, 2, 3), 6, "01S07"},
    {"midnight as a date loses nothing", "2001-02-03 00:00:00", NORVIK_TYPE_DATETIME, bin, 0, 19,
     SQL_C_TYPE_DATE, 6, 0, nullptr, OK, date(2001, 2, 3), 6, ""},
    {"a zero date without an indicator", "0000-00-00", NORVIK_TYPE_DATE, bin, 0, 10, SQL_C_TYPE_DATE, 6,
     kNoIndicator, nullptr, FAIL, "", kUntouched, "22002",
     "Indicator variable required but not supplied"},

    // Times.
    {"12:34:56.7 as a time drops the fraction", "12:34:56.7", NORVIK_TYPE_TIME, bin, 0, 10, SQL_C_TIME, 6,
     0, nullptr, INFO, time_of(12, 34, 56), 6, "01S07"},
    {"a zero fraction is no loss", "12:34:56.000", NORVIK_TYPE_TIME, bin, 0, 12, SQL_C_TYPE_TIME, 6, 0,
     nullptr, OK, time_of(12, 34, 56), 6, ""},
    {"the time of a timestamp", "2001-02-03 04:05:06.5", NORVIK_TYPE_DATETIME, bin, 0, 21,
     SQL_C_TYPE_TIME, 6, 0, nullptr, INFO, time_of(4, 5, 6), 6, "01S07"},
    {"the time of a date is midnight", "2001-02-03", NORVIK_TYPE_DATE, bin, 0, 10, SQL_C_TYPE_TIME, 6, 0,
     nullptr, OK, time_of(0, 0, 0), 6, ""},
    {"the time of a timestamp of 15 digits", "123456789012345", NORVIK_TYPE_DATETIME, bin, 0, 19,
     SQL_C_TYPE_TIME, 6, 0, nullptr, FAIL, "", kUntouched, "22018",
     "Data value is not a valid time(stamp) value"},
    // TIME columns hold durations: the hours are read whole, and one
    // beyond a day or below zero is no time of day.
    {"23:59:59 as a time", "23:59:59", NORVIK_TYPE_TIME, bin, 0, 10, SQL_C_TYPE_TIME, 6, 0, nullptr,
     OK, time_of(23, 59, 59), 6, ""},
    {"100:00:00 as a time overflows", "100:00:00", NORVIK_TYPE_TIME, bin, 0, 10, SQL_C_TYPE_TIME, 6, 0,
     nullptr, FAIL, "", kUntouched, "22008", "Datetime field overflow"},
    {"838:59:59 as a time overflows", "838:59:59", NORVIK_TYPE_TIME, bin, 0, 10, SQL_C_TIME, 6, 0,
     nullptr, FAIL, "", kUntouched, "22008"},
    {"24:00:00 as a time overflows", "24:00:00", NORVIK_TYPE_TIME, bin, 0, 10, SQL_C_TIME, 6, 0,
     nullptr, FAIL, "", kUntouched, "22008"},
    {"-01:00:00 as a time overflows", "-01:00:00", NORVIK_TYPE_TIME, bin, 0, 10, SQL_C_TYPE_TIME, 6, 0,
     nullptr, FAIL, "", kUntouched, "22008"},
    {"-00:00:00.5 as a time overflows", "-00:00:00.5", NORVIK_TYPE_TIME, bin, 0, 10, SQL_C_TYPE_TIME,
     6, 0, nullptr, FAIL, "", kUntouched, "22008"},
    {"5:06:07 as a time", "5:06:07", NORVIK_TYPE_TIME, bin, 0, 10, SQL_C_TYPE_TIME, 6, 0, nullptr, OK,
     time_of(5, 6, 7), 6, ""},
    {"the time of a timestamp text", "2001-02-03 04:05:06", NORVIK_TYPE_VAR_STRING, utf8, 0, 19,
     SQL_C_TYPE_TIME, 6, 0, nullptr, OK, time_of(4, 5, 6), 6, ""},
    {"a date alone has no time", "2001-02-03", NORVIK_TYPE_VAR_STRING, utf8, 0, 10, SQL_C_TYPE_TIME, 6,
     0, nullptr, FAIL, "", kUntouched, "22018", "Data value is not a valid time(stamp) value"},
    {"a compact time of 61 minutes is none", "126100", NORVIK_TYPE_VAR_STRING, utf8, 0, 6,
     SQL_C_TYPE_TIME, 6, 0, nullptr, FAIL, "", kUntouched, "22018"},
    {"a compact time text", "123456", NORVIK_TYPE_VAR_STRING, utf8, 0, 6, SQL_C_TYPE_TIME, 6, 0,
     nullptr, OK, time_of(12, 34, 56), 6, ""},
    {"100:00:00 as a timestamp overflows", "100:00:00", NORVIK_TYPE_TIME, bin, 0, 10,
     SQL_C_TYPE_TIMESTAMP, 16, 0, nullptr, FAIL, "", kUntouched, "22008"},
    {"-01:00:00 as a timestamp overflows", "-01:00:00", NORVIK_TYPE_TIME, bin, 0, 10, SQL_C_TIMESTAMP,
     16, 0, nullptr, FAIL, "", kUntouched, "22008"},
    {"100:00:00 as text is unchanged", "100:00:00", NORVIK_TYPE_TIME, bin, 0, 10, SQL_C_CHAR, 16, 0,
     nullptr, OK, text("100:00:00"), 9, ""},
    {"-838:59:59 as text is unchanged", "-838:59:59", NORVIK_TYPE_TIME, bin, 0, 10, SQL_C_CHAR, 16, 0,
     nullptr, OK, text("-838:59:59"), 10, ""},

    // Integers.
    {"2001-02-03 as a long", "2001-02-03", NORVIK_TYPE_DATE, bin, 0, 10, SQL_C_LONG, 4, 0, nullptr, OK,
     raw(int32_t{20010203}), 4, ""},
    {"blanks and a sign", " +42\t", NORVIK_TYPE_VAR_STRING, utf8, 0, 10, SQL_C_SLONG, 4, 0, nullptr,
     OK, raw(int32_t{42}), 4, ""},
    {"a number with trailing text is none", " +42xyz", NORVIK_TYPE_VAR_STRING, utf8, 0, 10, SQL_C_SLONG,
     4, 0, nullptr, FAIL, "", kUntouched, "22018", "Invalid character value for cast specification"},
    {"a text without digits is no number", "abc", NORVIK_TYPE_VAR_STRING, utf8, 0, 10, SQL_C_LONG, 4, 0,
     nullptr, FAIL, "", kUntouched, "22018"},
    {"a date that is no date is no number", "2001-0a-03", NORVIK_TYPE_VAR_STRING, utf8, 0, 10,
     SQL_C_LONG, 4, 0, nullptr, FAIL, "", kUntouched, "22018"},
    {"70000 as a short", "70000", NORVIK_TYPE_LONG, bin, 0, 11, SQL_C_SHORT, 2, 0, nullptr, FAIL, "",
     kUntouched, "22003", "Numeric value out of range"},
    {"-32768 as a signed short", "-32768", NORVIK_TYPE_LONG, bin, 0, 11, SQL_C_SSHORT, 2, 0, nullptr, OK,
     raw(int16_t{-32768}), 2, ""},
    {"65535 as an unsigned short", "65535", NORVIK_TYPE_LONG, bin, 0, 11, SQL_C_USHORT, 2, 0, nullptr, OK,
     raw(uint16_t{65535}), 2, ""},
    {"-1 as an unsigned short", "-1", NORVIK_TYPE_LONG, bin, 0, 11, SQL_C_USHORT, 2, 0, nullptr, FAIL, "",
     kUntouched, "22003"},
    {"-1 as an unsigned long", "-1", NORVIK_TYPE_LONG, bin, 0, 11, SQL_C_ULONG, 4, 0, nullptr, FAIL, "",
     kUntouched, "22003"},
    {"4294967295 as an unsigned long", "4294967295", NORVIK_TYPE_LONGLONG, bin, 0, 20, SQL_C_ULONG, 4, 0,
     nullptr, OK, raw(uint32_t{4294967295u}), 4, ""},
    {"2147483648 as a long", "2147483648", NORVIK_TYPE_LONGLONG, bin, 0, 20, SQL_C_LONG, 4, 0, nullptr,
     FAIL, "", kUntouched, "22003"},
    {"256 as an unsigned tinyint", "256", NORVIK_TYPE_SHORT, bin, 0, 6, SQL_C_UTINYINT, 1, 0, nullptr,
     FAIL, "", kUntouched, "22003"},
    {"-128 as a tinyint", "-128", NORVIK_TYPE_TINY, bin, 0, 4, SQL_C_TINYINT, 1, 0, nullptr, OK,
     raw(int8_t{-128}), 1, ""},
    {"the smallest bigint", "-9223372036854775808", NORVIK_TYPE_LONGLONG, bin, 0, 20, SQL_C_SBIGINT, 8, 0,
     nullptr, OK, raw(std::numeric_limits<int64_t>::min()), 8, ""},
    {"one past the largest bigint", "9223372036854775808", NORVIK_TYPE_LONGLONG, bin, 0, 20,
     SQL_C_SBIGINT, 8, 0, nullptr, FAIL, "", kUntouched, "22003"},
    {"a number beyond 64 bits", "18446744073709551616", NORVIK_TYPE_NEWDECIMAL, bin, 0, 21,
     SQL_C_UBIGINT, 8, 0, nullptr, FAIL, "", kUntouched, "22003"},
    {"no target: only the length", "7", NORVIK_TYPE_LONG, bin, 0, 11, SQL_C_LONG, 4, kNoTarget, nullptr,
     OK, "", 4, ""},
    {"the default C type of a LONG", "-7", NORVIK_TYPE_LONG, bin, 0, 11, SQL_C_DEFAULT, 0, 0, nullptr, OK,
     raw(int32_t{-7}), 4, ""},
    // The whole number is read: its fraction and its exponent count.
    {"1e20 as a long is out of range", "1e20", NORVIK_TYPE_DOUBLE, bin, 0, 22, SQL_C_SLONG, 4, 0,
     nullptr, FAIL, "", kUntouched, "22003", "Numeric value out of range"},
    {"1e20 as a bigint is out of range", "1e+20", NORVIK_TYPE_DOUBLE, bin, 0, 22, SQL_C_SBIGINT, 8, 0,
     nullptr, FAIL, "", kUntouched, "22003"},
    {"1.5e3 as a long", "1.5e3", NORVIK_TYPE_DOUBLE, bin, 0, 22, SQL_C_LONG, 4, 0, nullptr, OK,
     raw(int32_t{1500}), 4, ""},
    {"2.9 as a long drops the fraction", "2.9", NORVIK_TYPE_NEWDECIMAL, bin, 0, 5, SQL_C_SLONG, 4, 0,
     nullptr, INFO, raw(int32_t{2}), 4, "01S07", "Fractional truncation"},
    {"-2.9 as a short drops the fraction", "-2.9", NORVIK_TYPE_NEWDECIMAL, bin, 0, 5, SQL_C_SHORT, 2, 0,
     nullptr, INFO, raw(int16_t{-2}), 2, "01S07"},
    {"2.000 as a tinyint loses nothing", "2.000", NORVIK_TYPE_NEWDECIMAL, bin, 0, 5, SQL_C_TINYINT, 1, 0,
     nullptr, OK, raw(int8_t{2}), 1, ""},
    {"1.5e-3 as a long is 0 and a loss", "1.5e-3", NORVIK_TYPE_DOUBLE, bin, 0, 22, SQL_C_LONG, 4, 0,
     nullptr, INFO, raw(int32_t{0}), 4, "01S07"},
    {"-0.5 as an unsigned long", "-0.5", NORVIK_TYPE_NEWDECIMAL, bin, 0, 5, SQL_C_ULONG, 4, 0, nullptr,
     INFO, raw(uint32_t{0}), 4, "01S07"},
    {"-1.5 as an unsigned long is out of range", "-1.5", NORVIK_TYPE_NEWDECIMAL, bin, 0, 5, SQL_C_ULONG,
     4, 0, nullptr, FAIL, "", kUntouched, "22003"},
    {"255.9 as an unsigned tinyint", "255.9", NORVIK_TYPE_NEWDECIMAL, bin, 0, 5, SQL_C_UTINYINT, 1, 0,
     nullptr, INFO, raw(uint8_t{255}), 1, "01S07"},
    {"0e999999 as a bigint is 0", "0e999999", NORVIK_TYPE_DOUBLE, bin, 0, 22, SQL_C_UBIGINT, 8, 0,
     nullptr, OK, raw(uint64_t{0}), 8, ""},

    // BIT columns.
    {"BIT(1) as a bit", "\x01", NORVIK_TYPE_BIT, bin, 0, 1, SQL_C_BIT, 1, 0, nullptr, OK, raw(uint8_t{1}),
     1, ""},
    {"BIT(16) as a long", "\x01\x02", NORVIK_TYPE_BIT, bin, 0, 16, SQL_C_LONG, 4, 0, nullptr, OK,
     raw(int32_t{258}), 4, ""},
    {"BIT(16) as bytes", "\x01\x02", NORVIK_TYPE_BIT, bin, 0, 16, SQL_C_BINARY, 4, 0, nullptr, OK,
     "\x01\x02", 2, ""},
    {"BIT(16) as a numeric", "\x01\x02", NORVIK_TYPE_BIT, bin, 0, 16, SQL_C_NUMERIC, 19, 0, nullptr, OK,
     numeric(38, 0, 1, 258), 19, ""},
    {"BIT(1) as a date is not possible", "\x01", NORVIK_TYPE_BIT, bin, 0, 1, SQL_C_DATE, 6, 0, nullptr,
     FAIL, "", kUntouched, "07009", "Conversion is not possible"},
    {"BINARY(4) as a long is not possible", "abcd", NORVIK_TYPE_STRING, bin, NORVIK_FLAG_BINARY, 4,
     SQL_C_LONG, 4, 0, nullptr, FAIL, "", kUntouched, "07009", "Conversion is not possible"},

    // Floating point.
    {"3.5 as a float", "3.5", NORVIK_TYPE_DOUBLE, bin, 0, 22, SQL_C_FLOAT, 4, 0, nullptr, OK, raw(3.5f),
     4, ""},
    {"1e39 as a float is out of range", "1e39", NORVIK_TYPE_DOUBLE, bin, 0, 22, SQL_C_FLOAT, 4, 0,
     nullptr, FAIL, "", kUntouched, "22003", "Numeric value out of range"},
    {"just above the largest float rounds to it", "3.4028235e38", NORVIK_TYPE_DOUBLE, bin, 0, 22,
     SQL_C_FLOAT, 4, 0, nullptr, OK, raw(std::numeric_limits<float>::max()), 4, ""},
    {"the lowest float", "-3.4028234663852886e38", NORVIK_TYPE_DOUBLE, bin, 0, 22, SQL_C_FLOAT, 4, 0,
     nullptr, OK, raw(std::numeric_limits<float>::lowest()), 4, ""},
    {"1e400 as a double is out of range", "-1e400", NORVIK_TYPE_VAR_STRING, utf8, 0, 10, SQL_C_DOUBLE,
     8, 0, nullptr, FAIL, "", kUntouched, "22003"},
    {"hexadecimal is no number", "0x1p3", NORVIK_TYPE_VAR_STRING, utf8, 0, 10, SQL_C_DOUBLE, 8, 0,
     nullptr, FAIL, "", kUntouched, "22018"},
    {"infinity is no number", "inf", NORVIK_TYPE_VAR_STRING, utf8, 0, 10, SQL_C_DOUBLE, 8, 0, nullptr,
     FAIL, "", kUntouched, "22018"},

    // A bit takes 0 and 1, drops the fraction of what lies between 0 and
    // 2, and refuses the rest.
    {"0 as a bit", "0", NORVIK_TYPE_LONG, bin, 0, 11, SQL_C_BIT, 1, 0, nullptr, OK, raw(uint8_t{0}), 1,
     ""},
    {"1.000 as a bit loses nothing", "1.000", NORVIK_TYPE_NEWDECIMAL, bin, 0, 5, SQL_C_BIT, 1, 0, nullptr,
     OK, raw(uint8_t{1}), 1, ""},
    {"0.5 as a bit is 0 and a loss", "0.5", NORVIK_TYPE_DOUBLE, bin, 0, 22, SQL_C_BIT, 1, 0, nullptr, INFO,
     raw(uint8_t{0}), 1, "01S07", "Fractional truncation"},
    {"1.5 as a bit is 1 and a loss", "1.5", NORVIK_TYPE_NEWDECIMAL, bin, 0, 5, SQL_C_BIT, 1, 0, nullptr,
     INFO, raw(uint8_t{1}), 1, "01S07"},
    {"2 as a bit is out of range", "2", NORVIK_TYPE_LONG, bin, 0, 11, SQL_C_BIT, 1, 0, nullptr, FAIL, "",
     kUntouched, "22003", "Numeric value out of range"},
    {"2.9 as a bit is out of range", "2.9", NORVIK_TYPE_NEWDECIMAL, bin, 0, 5, SQL_C_BIT, 1, 0, nullptr,
     FAIL, "", kUntouched, "22003"},
    {"-1 as a bit is out of range", "-1", NORVIK_TYPE_LONG, bin, 0, 11, SQL_C_BIT, 1, 0, nullptr, FAIL, "",
     kUntouched, "22003"},
    {"-0.5 as a bit is out of range", "-0.5", NORVIK_TYPE_NEWDECIMAL, bin, 0, 5, SQL_C_BIT, 1, 0, nullptr,
     FAIL, "", kUntouched, "22003"},
    {"1e20 as a bit is out of range", "1e20", NORVIK_TYPE_DOUBLE, bin, 0, 22, SQL_C_BIT, 1, 0, nullptr,
     FAIL, "", kUntouched, "22003"},
    {"BIT(8) 0x05 as a bit is out of range", "\x05", NORVIK_TYPE_BIT, bin, 0, 8, SQL_C_BIT, 1, 0, nullptr,
     FAIL, "", kUntouched, "22003"},

    // NUMERIC.
    {"123.456 as NUMERIC(10,2)", "123.456", NORVIK_TYPE_NEWDECIMAL, bin, 0, 8, SQL_C_NUMERIC, 19,
     kNumericRecord, nullptr, INFO, numeric(10, 2, 1, 12345), 19, "01S07", "Fractional truncation"},
    {"123.450 as NUMERIC(10,2) loses nothing", "123.450", NORVIK_TYPE_NEWDECIMAL, bin, 0, 8,
     SQL_C_NUMERIC, 19, kNumericRecord, nullptr, OK, numeric(10, 2, 1, 12345), 19, ""},
    {"1.2345 at the default scale 0", "1.2345", NORVIK_TYPE_NEWDECIMAL, bin, 0, 8, SQL_C_NUMERIC, 19, 0,
     nullptr, INFO, numeric(38, 0, 1, 1), 19, "01S07"},
    {"the ARD type", "-1.5", NORVIK_TYPE_NEWDECIMAL, bin, 0, 8, SQL_ARD_TYPE, 19, kNumericRecord, nullptr,
     OK, numeric(10, 2, 0, 150), 19, ""},
    {"too many digits for NUMERIC(10,2)", "1234567890.5", NORVIK_TYPE_NEWDECIMAL, bin, 0, 12,
     SQL_C_NUMERIC, 19, kNumericRecord, nullptr, FAIL, "", kUntouched, "22003",
     "Numeric value out of range"},

    // NULL and the requests that cannot be met.
    {"NULL", "", NORVIK_TYPE_LONG, bin, 0, 11, SQL_C_LONG, 4, kNullValue, nullptr, OK, "", SQL_NULL_DATA,
     ""},
    {"NULL without an indicator", "", NORVIK_TYPE_LONG, bin, 0, 11, SQL_C_LONG, 4,
     kNullValue | kNoIndicator, nullptr, FAIL, "", kUntouched, "22002",
     "Indicator variable required but not supplied"},
    {"a C type not handled", "7", NORVIK_TYPE_LONG, bin, 0, 11, SQL_C_GUID, 16, 0, nullptr, FAIL, "",
     kUntouched, "07006", "Restricted data type attribute violation"},
    {"the ARD type without a record", "7", NORVIK_TYPE_LONG, bin, 0, 11, SQL_ARD_TYPE, 4, 0, nullptr, FAIL,
     "", kUntouched, "07009", "Invalid descriptor index"},
};

// Replaces the driver's clock function pointer with fixed_clock for each case. A TIME read as a
// timestamp takes today's date, and "today" is then always 2021-06-15.
class Conversion : public ::testing::TestWithParam<Case> {
 protected:
  // The current clock must be saved before it is replaced; otherwise TearDown would restore null
  // and later tests would read a wrong clock.
  void SetUp() override { saved_clock_ = nvodbc_clock; nvodbc_clock = fixed_clock; }
  void TearDown() override { nvodbc_clock = saved_clock_; }
  // Holds the clock in use before SetUp, from SetUp until TearDown.
  time_t (*saved_clock_)(void) = nullptr;
};

// Runs one row of kCases through a fresh statement and checks the return code, indicator, written
// bytes and diagnostic record.
TEST_P(Conversion, ValueIntoCType) {
  const Case &c = GetParam();
  // A fresh handle set per row, so no getdata position or diagnostic record from an earlier row
  // carries over.
  ConvHandles h(c.application ? c.application : utf8);
  Stmt *stmt = h.s();
  // The zero-date setting lives on the connection's data source record, which the ConvHandles
  // constructor creates. It turns a zero date into 0000-01-01 instead of NULL.
  stmt->dbc->ds->zero_date_to_min = (c.options & kZeroDateToMin) ? 1 : 0;
  // A null charset in the row yields the collation number kMissingCharset, which drives the 07006
  // case.
  const NorvikField field = column(c.type, c.charset, c.flags, c.field_length);
  // Built for every row but passed only with kNumericRecord. Precision 10 and scale 2 make
  // "123.456" arrive as 12345, with 01S07 for the dropped 6.
  DescRec ard{};
  ard.concise_type = SQL_C_NUMERIC;
  ard.precision = 10;
  ard.scale = 2;

  // Aligned to 8 so that the 8-byte integers, doubles and ODBC structs can be written through it.
  // 64 bytes covers every buffer_length in the table, the largest being 32.
  alignas(8) char buffer[64];
  // The fill lets the checks below tell written bytes from untouched ones.
  std::memset(buffer, '~', sizeof buffer);
  SQLLEN length = kUntouched;
  // Each run gets its own copy of the value, and its data() is what the call receives.
  std::string value = c.value;
  // Each option bit swaps one argument for null: the target, the indicator or the value. The value
  // length is still value.size(), which is 0 for the NULL rows.
  const SQLRETURN rc = sql_get_data(
      stmt, c.c_type, &field, (c.options & kNoTarget) ? nullptr : buffer, c.buffer_length,
      (c.options & kNoIndicator) ? nullptr : &length,
      (c.options & kNullValue) ? nullptr : value.data(), value.size(),
      (c.options & kNumericRecord) ? &ard : nullptr);

  EXPECT_EQ(rc, c.rc);
  EXPECT_EQ(length, c.length);
  // An empty expectation means the whole buffer must be untouched, including a partial write
  // before a failure.
  if (c.bytes.empty()) {
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '~'));
  } else {
    // Only the expected prefix is compared; bytes beyond it may hold anything.
    EXPECT_EQ(std::string(buffer, c.bytes.size()), c.bytes);
  }
  // Reads the statement's diagnostics after the call. A result of SQL_NO_DATA means no record
  // exists, which the table writes as "".
  const nvtest::Diag diag = nvtest::diag_of(SQL_HANDLE_STMT, h.stmt);
  EXPECT_EQ(diag.rc == SQL_NO_DATA ? std::string() : diag.state, c.state);
  // Rows without a message check only the SQLSTATE.
  if (c.message) {
    EXPECT_NE(diag.message.find(c.message), std::string::npos) << diag.message;
  }
}

// One test per row. Case values are copied into the parameter, so kCases must outlive nothing
// beyond the suite.
INSTANTIATE_TEST_SUITE_P(Cases, Conversion, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &param_info) {
                           // Example: "e acute into latin1, 10 bytes" becomes
                           // "e_acute_into_latin1__10_bytes", since the comma and each blank each
                           // become an underscore.
                           return nvtest::case_name(param_info.param.name);
                         });

// A value delivered whole as a fixed-size type has nothing left: a
// second read answers SQL_NO_DATA, as a text read to its end does.
TEST(Conversion, SecondFixedSizeReadHasNoData) {
  // One statement serves all three reads, so the position left by the first read is what the later
  // reads see.
  ConvHandles h;
  // "binary" resolves to a real collation, so conversion is not refused for an unknown character
  // set.
  const NorvikField field = column(NORVIK_TYPE_LONG, "binary", 0, 11);
  std::string value = "12345";
  int32_t number = 0;
  SQLLEN length = 0;
  EXPECT_EQ(sql_get_data(h.s(), SQL_C_LONG, &field, &number, 4, &length, value.data(), value.size(),
                         nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(number, 12345);
  // Cleared so the final check shows that the SQL_NO_DATA reads wrote nothing into the target.
  number = 0;
  // The same LONG read again finds the column already consumed.
  EXPECT_EQ(sql_get_data(h.s(), SQL_C_LONG, &field, &number, 4, &length, value.data(), value.size(),
                         nullptr),
            SQL_NO_DATA);
  // Changing the C type does not restart the column either.
  char piece[8];
  EXPECT_EQ(sql_get_data(h.s(), SQL_C_CHAR, &field, piece, sizeof piece, &length, value.data(),
                         value.size(), nullptr),
            SQL_NO_DATA);
  EXPECT_EQ(number, 0);
}

// A column read in pieces has nothing left for a fixed-size read of it.
TEST(Conversion, FixedSizeReadAfterPieces) {
  // The value "12345" into three bytes gives "12" and a terminator, with SQL_SUCCESS_WITH_INFO for
  // the truncation.
  ConvHandles h;
  const NorvikField field = column(NORVIK_TYPE_LONG, "binary", 0, 11);
  std::string value = "12345";
  char piece[3];
  SQLLEN length = 0;
  EXPECT_EQ(sql_get_data(h.s(), SQL_C_CHAR, &field, piece, sizeof piece, &length, value.data(),
                         value.size(), nullptr),
            SQL_SUCCESS_WITH_INFO);
  int32_t number = 0;
  // After a partial text read, a fixed-size read of the same column is refused with SQL_NO_DATA
  // rather than converting the rest.
  EXPECT_EQ(sql_get_data(h.s(), SQL_C_LONG, &field, &number, 4, &length, value.data(), value.size(),
                         nullptr),
            SQL_NO_DATA);
  // Resetting the position restarts the column, so the whole value converts to 12345.
  reset_getdata_position(h.s());
  EXPECT_EQ(sql_get_data(h.s(), SQL_C_LONG, &field, &number, 4, &length, value.data(), value.size(),
                         nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(number, 12345);
}

// A longer BIT as text comes in pieces of whole digit pairs, each
// terminated, with the length still to come in bytes: wide units count
// two bytes each.
TEST(Conversion, LongBitTextInPieces) {
  // A BIT(10) of bytes 02 01 gives the text "0201", four digits. The target holds three units,
  // room for one digit pair and its terminator.
  ConvHandles h;
  const NorvikField field = column(NORVIK_TYPE_BIT, "binary", NORVIK_FLAG_UNSIGNED, 10);
  // Built with an explicit length because the value is raw bytes, not text.
  std::string value("\x02\x01", 2);
  for (const SQLSMALLINT c_type : {SQL_C_CHAR, SQL_C_WCHAR}) {
    SCOPED_TRACE(c_type);
    const SQLLEN unit = c_type == SQL_C_WCHAR ? 2 : 1;
    // Both C types read the same column on the same statement, so the position is reset before
    // each pass; otherwise the wide pass would start at SQL_NO_DATA.
    reset_getdata_position(h.s());
    // The expected sequence per pass. The first piece reports all four digits still to come and is
    // truncated; the second reports the two left and completes; the third finds nothing.
    const struct {
      SQLRETURN rc;
      const char *digits;
      SQLLEN length;
    } calls[] = {{SQL_SUCCESS_WITH_INFO, "02", 4 * unit}, {SQL_SUCCESS, "01", 2 * unit},
                 {SQL_NO_DATA, "", 0}};
    for (const auto &call : calls) {
      // Declared as wide units so the buffer can serve both passes. The buffer_length passed is 3
      // * unit bytes.
      SQLWCHAR buffer[4];
      std::memset(buffer, '~', sizeof buffer);
      SQLLEN length = 0;
      EXPECT_EQ(sql_get_data(h.s(), c_type, &field, buffer, 3 * unit, &length, value.data(),
                             value.size(), nullptr),
                call.rc);
      // A SQL_NO_DATA call is checked only for its return code; its length and buffer are not
      // compared.
      if (call.rc == SQL_NO_DATA) continue;
      EXPECT_EQ(length, call.length);
      std::string text;
      // Reads three units: the narrow pass reads a byte each, and the wide pass reads each unit's
      // value narrowed to char. The digits are ASCII, so "02" and its terminator compare equally
      // both ways.
      for (SQLLEN i = 0; i < 3; ++i) {
        const char *at = reinterpret_cast<const char *>(buffer) + i * unit;
        text += unit == 2 ? static_cast<char>(buffer[i]) : *at;
      }
      EXPECT_EQ(text, std::string(call.digits) + '\0');
    }
  }
}

}  // namespace
