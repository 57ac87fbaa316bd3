// Parameter rendering: the literal of every C type and SQL type, the
// session variables of CALL parameters, row addressing of parameter
// arrays, the scratch buffer's growth and its limit, the text of
// SQL_NUMERIC_STRUCT values, and the locale-free number routines.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <atomic>
#include <locale.h>
#include <thread>
#include <unistd.h>
#include <string>
#include <vector>

#include "driver/numeric.h"
#include "driver/render.h"
#include "tests/common/test_util.h"
#include "tests/driver/private_locale.h"
#include "tests/driver/statement_fixture.h"

namespace {

using nvtest::TestStatement;

// Copies the object representation of `value`, all `sizeof value` bytes including any padding,
// into a string. Integers and ODBC structs can then be bound as a parameter buffer and dumped by
// the trace like any text.
template <class T>
std::string raw(const T &value) {
  return std::string(reinterpret_cast<const char *>(&value), sizeof value);
}

// Reinterprets the UTF-16 code units as bytes, two per unit in host byte order, with no
// terminator. `render_case` appends the two zero bytes that an SQL_NTS wide value needs.
std::string wide(std::u16string_view text) {
  return std::string(reinterpret_cast<const char *>(text.data()), text.size() * 2);
}

// Builds an SQL_NUMERIC_STRUCT whose 128-bit magnitude is stored little-endian: `low` fills
// val[0..7] and `high` fills val[8..15]. For example, numeric(12345) gives val[0]=0x39 and
// val[1]=0x30, with the rest zero. The `n{}` zero-initialises precision and scale, so the bind's
// column size and digits supply them.
SQL_NUMERIC_STRUCT numeric(uint64_t low, uint64_t high = 0, bool negative = false) {
  SQL_NUMERIC_STRUCT n{};
  // ODBC's sign convention is 1 for positive and 0 for negative, the reverse of a "negative" flag.
  n.sign = negative ? 0 : 1;
  for (int i = 0; i < 8; ++i) {
    // Shifting by 8*i brings byte i to the bottom, and the cast keeps only that low byte.
    n.val[i] = static_cast<SQLCHAR>(low >> (8 * i));
    n.val[8 + i] = static_cast<SQLCHAR>(high >> (8 * i));
  }
  return n;
}

// A fraction of 7 nanoseconds renders as ".000000007". kWholeStamp has no fraction, and
// kFractionStamp's 789000000 nanoseconds is .789 of a second.
constexpr SQL_TIMESTAMP_STRUCT kStamp = {2001, 2, 3, 4, 5, 6, 7};
constexpr SQL_TIMESTAMP_STRUCT kWholeStamp = {2001, 2, 3, 4, 5, 6, 0};
constexpr SQL_TIMESTAMP_STRUCT kFractionStamp = {2001, 2, 3, 4, 5, 6, 789000000};
// The cases expect this GUID as '12345678-9abc-def0-0123-456789abcdef': Data1, Data2 and Data3 in
// hex, then the eight Data4 bytes split as four and twelve digits.
constexpr SQLGUID kGuid = {0x12345678, 0x9abc, 0xdef0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};

// Length cell values of the table besides real lengths.
constexpr SQLLEN kSize = -1000;   // the value's byte count
// Both sentinels lie outside the length codes the table passes through unchanged (SQL_NTS,
// SQL_NULL_DATA, SQL_COLUMN_IGNORE, SQL_DATA_AT_EXEC, SQL_LEN_DATA_AT_EXEC(5) and -7). With
// kNoCell, a null pointer is bound as the length cell.
constexpr SQLLEN kNoCell = -1001; // no length cell bound

// Connection settings of a case.
constexpr unsigned kNoBackslash = 1;  // the server runs with NO_BACKSLASH_ESCAPES
// With this flag, a date whose year is 0 (month and day 1) renders as '0000-00-00'; without it, as
// '0000-01-01'. The flags are bits that a case combines with |.
constexpr unsigned kMinDateToZero = 2;
// Selects the "9.0.4-nvserver" version string instead of "8.3.0-nvserver" for the test connection.
constexpr unsigned kNewServer = 4;    // a server that takes 4-byte UTF-8

// One row of the literal table. The fields after `expected` have defaults, so a row written by
// position can stop early. The order length, ansi, cxn, flags, column_size, digits, octet must
// therefore be kept when adding a field.
struct Literal {
  // The C type, the SQL type and the raw bytes of `value` go straight to nv_SQLBindParameter.
  SQLSMALLINT c_type;
  SQLSMALLINT sql_type;
  std::string value;
  std::string expected;  // the literal, or "!" and the SQLSTATE
  // What the length cell holds: kSize writes value.size(), kNoCell binds no cell, and any other
  // number (SQL_NTS, SQL_NULL_DATA, -7…) is written as it is.
  SQLLEN length = kSize;
  // The collation given as TestStatement's first argument. With latin1 here and utf8 in `cxn`, the
  // cases expect a `_latin1` introducer on text and `_binary` on binary data.
  const char *ansi = "utf8_general_ci";
  const char *cxn = nullptr;
  unsigned flags = 0;
  // The column size and decimal digits of the bind. For NUMERIC they are the precision and scale
  // (10 and 2 turn 12345 into 123.45). For TIME, the digits are how many fraction digits are
  // written.
  SQLULEN column_size = 0;
  SQLSMALLINT digits = 0;
  SQLLEN octet = -1;  // the bound buffer length; -1: the value's size
};

// The literal of one parameter "?" bound as the case says.
std::string render_case(const Literal &c) {
  // A fresh statement per case, so the connection state set below never leaks into the next row.
  TestStatement t(c.ansi, c.cxn, c.flags & kNewServer ? "9.0.4-nvserver" : "8.3.0-nvserver");
  // Sets the server-status bit on the connection handle. Quotes are then doubled ('O''Neil') and
  // binary goes as X'…' hexadecimal instead of backslash escapes.
  if (c.flags & kNoBackslash) t.dbc()->handle.server_status |= SERVER_STATUS_NO_BACKSLASH_ESCAPES;
  // Set both ways on every case, so the outcome does not depend on the fixture's default.
  t.ds()->min_date_to_zero = (c.flags & kMinDateToZero) ? 1 : 0;
  // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
  // returns a string.
  EXPECT_EQ(t.prepare("?"), SQL_SUCCESS);
  std::string buffer = c.value + std::string(2, '\0');  // terminated, also as wide text
  // The length cell lives on this stack frame; it stays valid through `render` below, which reads
  // it.
  SQLLEN cell = c.length == kSize ? static_cast<SQLLEN>(c.value.size()) : c.length;
  // The buffer length bound for the value. In the "abcdef" case with octet 3 and no length cell,
  // the expected literal 'abc' is cut to these three bytes.
  SQLLEN octet = c.octet >= 0 ? c.octet : static_cast<SQLLEN>(c.value.size());
  // A null length pointer is passed only for kNoCell. Every other case points at `cell`.
  EXPECT_EQ(nv_SQLBindParameter(t.stmt(), 1, SQL_PARAM_INPUT, c.c_type, c.sql_type, c.column_size,
                                c.digits, buffer.data(), octet,
                                c.length == kNoCell ? nullptr : &cell),
            SQL_SUCCESS);
  // Returns the rendered statement text, or "!" followed by the SQLSTATE when rendering fails.
  return t.render();
}

TEST(Rendering, LiteralOfEveryCAndSqlType) {
  // A 200-digit number with a fraction, longer than any fixed double text, which an SQL_DOUBLE
  // parameter must pass through digit for digit.
  const std::string big_number = std::string(200, '7') + ".5";
  // 300 characters, so the character literal is longer than a small fixed buffer.
  const std::string long_text(300, 'x');
  const Literal cases[] = {
      // character SQL types: introducer and quoted form
      {SQL_C_CHAR, SQL_VARCHAR, "O'Neil", "'O\\'Neil'"},
      {SQL_C_CHAR, SQL_VARCHAR, "O'Neil", "_latin1'O\\'Neil'", kSize, "latin1_swedish_ci",
       "utf8_general_ci"},
      {SQL_C_CHAR, SQL_CHAR, "O'Neil", "'O''Neil'", kSize, "utf8_general_ci", nullptr,
       kNoBackslash},
      {SQL_C_CHAR, SQL_WLONGVARCHAR, "a\nb", "'a\\nb'"},
      {SQL_C_CHAR, SQL_VARCHAR, "O'Neil", "'O\\'Neil'", SQL_NTS},
      {SQL_C_CHAR, SQL_VARCHAR, "abcdef", "'abc'", kNoCell, "utf8_general_ci", nullptr, 0, 0, 0,
       3},
      {SQL_C_CHAR, SQL_VARCHAR, long_text, "'" + long_text + "'"},
      {SQL_C_LONG, SQL_VARCHAR, raw(SQLINTEGER{-5}), "'-5'"},
      {SQL_C_WCHAR, SQL_VARCHAR, wide(u"\u00E9'"), "'\xC3\xA9\\''"},
      {SQL_C_WCHAR, SQL_WVARCHAR, wide(u"\u00E9"), "_utf8'\xC3\xA9'", kSize,
       "latin1_swedish_ci"},
      {SQL_C_WCHAR, SQL_VARCHAR, wide(u"\u00E9"), "'\xC3\xA9'", SQL_NTS},
      {SQL_C_WCHAR, SQL_VARCHAR, wide(u"ab"), "''", 1},
      {SQL_C_WCHAR, SQL_VARCHAR, wide(u"a\U0001F600"), "!HY000"},
      // utf8 holds no four-byte character: such a value is utf8mb4 text.
      {SQL_C_WCHAR, SQL_VARCHAR, wide(u"a\U0001F600"), "_utf8mb4'a\xF0\x9F\x98\x80'", kSize,
       "utf8_general_ci", nullptr, kNewServer},
      {SQL_C_WCHAR, SQL_VARCHAR, wide(u"a\U0001F600'"), "_utf8mb4'a\xF0\x9F\x98\x80\\''", kSize,
       "utf8mb4_general_ci", nullptr, kNewServer},
      {SQL_C_WCHAR, SQL_VARCHAR, wide(u"\u00E9"), "_utf8mb4'\xC3\xA9'", kSize,
       "utf8mb4_general_ci"},
      {SQL_C_WCHAR, SQL_VARCHAR, wide(u"\u00E9"), "_utf8'\xC3\xA9'", kSize, "utf8_bin"},
      {SQL_C_WCHAR, SQL_VARCHAR, wide(std::u16string{u'a', char16_t(0xD800), u'b'}), "!22018"},
      {SQL_C_WCHAR, SQL_VARCHAR, wide(std::u16string{u'a', char16_t(0xDC00)}), "!22018"},
      {SQL_C_WCHAR, SQL_INTEGER, wide(u"1 OR 1=1"), "!22018"},
      // binary SQL types: quoted, or hexadecimal without backslash escapes
      {SQL_C_BINARY, SQL_VARBINARY, std::string("\0\xFF", 2), "X'00FF'"},  // FF is no utf8
      {SQL_C_BINARY, SQL_VARBINARY, std::string("\0\xFF", 2), std::string("'\\0\xFF'"), kSize,
       "latin1_swedish_ci"},
      {SQL_C_BINARY, SQL_VARBINARY, std::string("\0\xFF", 2), "X'00FF'", kSize,
       "utf8_general_ci", nullptr, kNoBackslash},
      {SQL_C_BINARY, SQL_BINARY, "", "''", kSize, "utf8_general_ci", nullptr, kNoBackslash},
      {SQL_C_BINARY, SQL_LONGVARBINARY, std::string("\0\xFF", 2), "_binary X'00FF'", kSize,
       "latin1_swedish_ci", "utf8_general_ci"},
      {SQL_C_BINARY, SQL_LONGVARBINARY, std::string("\0'", 2), "_binary'\\0\\''", kSize,
       "latin1_swedish_ci", "utf8_general_ci"},
      {SQL_C_BINARY, SQL_VARBINARY, "'", "_binary X'27'", kSize, "latin1_swedish_ci",
       "utf8_general_ci", kNoBackslash},
      {SQL_C_BINARY, SQL_VARCHAR, "it's", "'it\\'s'"},
      // dates and timestamps: quoted, or a well-formed ODBC escape as it is
      {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, raw(kStamp), "'2001-02-03 04:05:06.000000007'"},
      {SQL_C_TIMESTAMP, SQL_TIMESTAMP, raw(kStamp), "_binary'2001-02-03 04:05:06.000000007'",
       kSize, "latin1_swedish_ci", "utf8_general_ci"},
      {SQL_C_TYPE_TIMESTAMP, SQL_VARCHAR, raw(kWholeStamp), "'2001-02-03 04:05:06'"},
      {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, raw(SQL_TIMESTAMP_STRUCT{0, 1, 1, 4, 5, 6, 0}),
       "'0000-00-00 04:05:06'", kSize, "utf8_general_ci", nullptr, kMinDateToZero},
      {SQL_C_TYPE_DATE, SQL_TYPE_DATE, raw(SQL_DATE_STRUCT{2001, 2, 3}), "'2001-02-03'"},
      {SQL_C_DATE, SQL_DATE, raw(SQL_DATE_STRUCT{0, 1, 1}), "'0000-00-00'", kSize,
       "utf8_general_ci", nullptr, kMinDateToZero},
      {SQL_C_DATE, SQL_DATE, raw(SQL_DATE_STRUCT{0, 1, 1}), "'0000-01-01'"},
      {SQL_C_CHAR, SQL_TYPE_DATE, "{d '2001-02-03'}", "{d '2001-02-03'}"},
      {SQL_C_CHAR, SQL_TYPE_TIMESTAMP, "{ts '2001-02-03 04:05:06.5'}",
       "{ts '2001-02-03 04:05:06.5'}"},
      {SQL_C_CHAR, SQL_TIMESTAMP, "{ TS'2001-02-03 04:05:06' }", "{ TS'2001-02-03 04:05:06' }"},
      {SQL_C_CHAR, SQL_DATE, "{t '04:05:06'}", "{t '04:05:06'}"},
      {SQL_C_CHAR, SQL_TYPE_DATE, "{d '2001-02-03'} OR {d '2001-02-03'}",
       "'{d \\'2001-02-03\\'} OR {d \\'2001-02-03\\'}'"},
      {SQL_C_CHAR, SQL_TYPE_DATE, "{fn curdate()}", "'{fn curdate()}'"},
      {SQL_C_CHAR, SQL_TYPE_DATE, "{d '2001-2-3'}", "'{d \\'2001-2-3\\'}'"},
      {SQL_C_CHAR, SQL_TYPE_TIMESTAMP, "{ts '2001-02-03 04:05:06.1234567890'}",
       "'{ts \\'2001-02-03 04:05:06.1234567890\\'}'"},
      // times
      {SQL_C_TYPE_TIME, SQL_TYPE_TIME, raw(SQL_TIME_STRUCT{4, 5, 6}), "'04:05:06'"},
      {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIME, raw(kStamp), "'04:05:06'"},
      {SQL_C_CHAR, SQL_TIME, "12:34:56", "'12:34:56'"},
      {SQL_C_CHAR, SQL_TIME, "123456", "'12:34:56'"},
      {SQL_C_LONG, SQL_TYPE_TIME, raw(SQLINTEGER{123456}), "'12:34:56'"},
      {SQL_C_CHAR, SQL_TIME, "x'); DROP", "'00:00:00'"},
      {SQL_C_CHAR, SQL_TIME, "838:59:59", "'838:59:59'"},
      {SQL_C_CHAR, SQL_TIME, " -01:00:00", "'-01:00:00'"},
      // The fraction of a second goes in with as many digits as the
      // parameter's decimal digits ask for; none without them.
      {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIME, raw(kFractionStamp), "'04:05:06.789'", kSize,
       "utf8_general_ci", nullptr, 0, 0, 3},
      {SQL_C_TIMESTAMP, SQL_TYPE_TIME, raw(kStamp), "'04:05:06.000000007'", kSize,
       "utf8_general_ci", nullptr, 0, 0, 9},
      {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIME, raw(kFractionStamp), "'04:05:06'"},
      {SQL_C_CHAR, SQL_TYPE_TIME, "12:34:56.789", "'12:34:56.789'", kSize, "utf8_general_ci",
       nullptr, 0, 0, 3},
      {SQL_C_CHAR, SQL_TYPE_TIME, "12:34:56.789", "'12:34:56.78'", kSize, "utf8_general_ci",
       nullptr, 0, 0, 2},
      {SQL_C_CHAR, SQL_TYPE_TIME, "12:34:56.5", "'12:34:56.500000'", kSize, "utf8_general_ci",
       nullptr, 0, 0, 6},
      {SQL_C_CHAR, SQL_TYPE_TIME, "12:34:56.789", "'12:34:56'"},
      {SQL_C_CHAR, SQL_TYPE_TIME, " -838:59:59.5 ", "'-838:59:59.5'", kSize, "utf8_general_ci",
       nullptr, 0, 0, 1},
      {SQL_C_CHAR, SQL_TYPE_TIME, "12.34.56", "'12:34:56'", kSize, "utf8_general_ci", nullptr, 0,
       0, 3},
      {SQL_C_CHAR, SQL_TYPE_TIME, "12:34:56.7'); DROP", "'12:34:56'", kSize, "utf8_general_ci",
       nullptr, 0, 0, 3},
      {SQL_C_TYPE_TIME, SQL_TYPE_TIME, raw(SQL_TIME_STRUCT{4, 5, 6}), "'04:05:06'", kSize,
       "utf8_general_ci", nullptr, 0, 0, 3},
      {SQL_C_LONG, SQL_TIME, raw(SQLINTEGER{-123456}), "'-12:34:56'"},
      // a date or time is no number
      {SQL_C_TYPE_DATE, SQL_INTEGER, raw(SQL_DATE_STRUCT{2024, 1, 2}), "!07006"},
      {SQL_C_DATE, SQL_DECIMAL, raw(SQL_DATE_STRUCT{2024, 1, 2}), "!07006"},
      {SQL_C_TYPE_TIME, SQL_DOUBLE, raw(SQL_TIME_STRUCT{4, 5, 6}), "!07006"},
      {SQL_C_TYPE_TIMESTAMP, SQL_BIGINT, raw(kStamp), "!07006"},
      {SQL_C_TYPE_DATE, SQL_INTEGER, raw(SQL_DATE_STRUCT{2024, 1, 2}), "NULL", SQL_NULL_DATA},
      // date and time fields outside their ranges are refused; the zero
      // date is the server's own
      {SQL_C_TYPE_DATE, SQL_TYPE_DATE, raw(SQL_DATE_STRUCT{2024, 13, 1}), "!22007"},
      {SQL_C_DATE, SQL_VARCHAR, raw(SQL_DATE_STRUCT{2023, 2, 29}), "!22007"},
      {SQL_C_TYPE_DATE, SQL_TYPE_DATE, raw(SQL_DATE_STRUCT{2024, 4, 31}), "!22007"},
      {SQL_C_TYPE_DATE, SQL_TYPE_DATE, raw(SQL_DATE_STRUCT{2024, 1, 0}), "!22007"},
      {SQL_C_TYPE_DATE, SQL_TYPE_DATE, raw(SQL_DATE_STRUCT{-1, 1, 1}), "!22007"},
      {SQL_C_TYPE_DATE, SQL_TYPE_DATE, raw(SQL_DATE_STRUCT{2024, 2, 29}), "'2024-02-29'"},
      {SQL_C_TYPE_DATE, SQL_TYPE_DATE, raw(SQL_DATE_STRUCT{0, 0, 0}), "'0000-00-00'"},
      {SQL_C_TYPE_TIME, SQL_TYPE_TIME, raw(SQL_TIME_STRUCT{24, 0, 0}), "!22008"},
      {SQL_C_TIME, SQL_VARCHAR, raw(SQL_TIME_STRUCT{12, 60, 0}), "!22008"},
      {SQL_C_TYPE_TIME, SQL_TYPE_TIME, raw(SQL_TIME_STRUCT{23, 59, 59}), "'23:59:59'"},
      {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, raw(SQL_TIMESTAMP_STRUCT{2024, 1, 2, 25, 0, 0, 0}),
       "!22008"},
      {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
       raw(SQL_TIMESTAMP_STRUCT{2024, 1, 2, 3, 4, 5, 1000000000}), "!22008"},
      {SQL_C_TIMESTAMP, SQL_VARCHAR, raw(SQL_TIMESTAMP_STRUCT{2024, 2, 30, 0, 0, 0, 0}), "!22008"},
      {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, raw(SQL_TIMESTAMP_STRUCT{0, 0, 0, 1, 2, 3, 0}),
       "'0000-00-00 01:02:03'"},
      // sent as a TIME, a timestamp's date is not read
      {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIME, raw(SQL_TIMESTAMP_STRUCT{0, 0, 7, 3, 4, 5, 0}),
       "'03:04:05'"},
      {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIME, raw(SQL_TIMESTAMP_STRUCT{2024, 1, 2, 3, 60, 5, 0}),
       "!22008"},
      // floating SQL types: numbers unquoted, anything else refused
      {SQL_C_DOUBLE, SQL_DECIMAL, raw(0.5), "5.000000000000000e-01"},
      {SQL_C_DOUBLE, SQL_DOUBLE, raw(0.5), "5.00000000000000000e-01"},
      {SQL_C_FLOAT, SQL_REAL, raw(0.5f), "5.00000000000000000e-01"},
      {SQL_C_DOUBLE, SQL_FLOAT, raw(-1e300), "-1.00000000000000005e+300"},
      {SQL_C_DOUBLE, SQL_VARCHAR, raw(0.1), "'1.00000000000000006e-01'"},
      {SQL_C_DOUBLE, SQL_DOUBLE, raw(HUGE_VAL), "!22003"},
      {SQL_C_DOUBLE, SQL_DOUBLE, raw(std::nan("")), "!22003"},
      {SQL_C_CHAR, SQL_DOUBLE, "", "0"},
      {SQL_C_CHAR, SQL_DOUBLE, "-1.5e3", "-1.5e3"},
      {SQL_C_CHAR, SQL_FLOAT, std::string("2.5\0junk", 8), "2.5"},
      {SQL_C_CHAR, SQL_DOUBLE, big_number, big_number},
      {SQL_C_CHAR, SQL_DOUBLE, "1.234,5", "!22018"},
      {SQL_C_CHAR, SQL_DOUBLE, "1 OR 1=1", "!22018"},
      {SQL_C_CHAR, SQL_REAL, "1e", "!22018"},
      {SQL_C_CHAR, SQL_DOUBLE, " 2.5", "2.5"},
      {SQL_C_CHAR, SQL_DOUBLE, "2.5   ", "2.5"},
      {SQL_C_CHAR, SQL_FLOAT, std::string("  -1.5e3  \0", 11), "-1.5e3"},
      {SQL_C_CHAR, SQL_DOUBLE, "   ", "0"},
      {SQL_C_CHAR, SQL_DOUBLE, "2 5", "!22018"},
      {SQL_C_WCHAR, SQL_DOUBLE, wide(u"2.25"), "2.25"},
      // exact numbers
      {SQL_C_NUMERIC, SQL_NUMERIC, raw(numeric(12345)), "123.45", kSize, "utf8_general_ci",
       nullptr, 0, 10, 2},
      {SQL_C_NUMERIC, SQL_DECIMAL, raw(numeric(12345, 0, true)), "-123.45", kSize,
       "utf8_general_ci", nullptr, 0, 10, 2},
      {SQL_C_NUMERIC, SQL_NUMERIC, raw(numeric(12345)), "!22003", kSize, "utf8_general_ci",
       nullptr, 0, 4, 2},
      {SQL_C_NUMERIC, SQL_NUMERIC, raw(numeric(12345)), "!22003", kSize, "utf8_general_ci",
       nullptr, 0, 2, 2},
      {SQL_C_NUMERIC, SQL_NUMERIC, raw(numeric(12345)), "!22003", kSize, "utf8_general_ci",
       nullptr, 0, 4, 1},
      {SQL_C_NUMERIC, SQL_NUMERIC, raw(numeric(12345)), "1234.5", kSize, "utf8_general_ci",
       nullptr, 0, 5, 1},
      {SQL_C_NUMERIC, SQL_VARCHAR, raw(numeric(12345)), "'12345'"},
      {SQL_C_CHAR, SQL_NUMERIC, "1.5", "'1.5'"},
      // character data for an exact number must hold one
      {SQL_C_CHAR, SQL_INTEGER, " 42 ", "' 42 '"},
      {SQL_C_CHAR, SQL_DECIMAL, std::string("-1e3\0\0", 6), "'-1e3'"},
      {SQL_C_CHAR, SQL_INTEGER, std::string("1\0" "2", 3), "'1'"},
      {SQL_C_WCHAR, SQL_BIGINT, wide(u"-7"), "'-7'"},
      {SQL_C_CHAR, SQL_INTEGER, "abc", "!22018"},
      {SQL_C_CHAR, SQL_SMALLINT, "", "!22018"},
      {SQL_C_CHAR, SQL_DECIMAL, "12abc", "!22018"},
      {SQL_C_BINARY, SQL_TINYINT, "n/a", "!22018"},
      // integers: unquoted decimal
      {SQL_C_LONG, SQL_INTEGER, raw(SQLINTEGER{-5}), "-5"},
      {SQL_C_SLONG, SQL_INTEGER, raw(SQLINTEGER{INT32_MIN}), "-2147483648"},
      {SQL_C_ULONG, SQL_INTEGER, raw(SQLUINTEGER{UINT32_MAX}), "4294967295"},
      {SQL_C_SHORT, SQL_SMALLINT, raw(SQLSMALLINT{-2}), "-2"},
      {SQL_C_SSHORT, SQL_SMALLINT, raw(SQLSMALLINT{INT16_MIN}), "-32768"},
      {SQL_C_USHORT, SQL_SMALLINT, raw(SQLUSMALLINT{65535}), "65535"},
      {SQL_C_TINYINT, SQL_TINYINT, raw(SQLSCHAR{-1}), "-1"},
      {SQL_C_STINYINT, SQL_TINYINT, raw(SQLSCHAR{-128}), "-128"},
      {SQL_C_UTINYINT, SQL_TINYINT, raw(SQLCHAR{255}), "255"},
      {SQL_C_BIT, SQL_BIT, raw(SQLCHAR{1}), "1"},
      {SQL_C_SBIGINT, SQL_BIGINT, raw(SQLBIGINT{INT64_MIN}), "-9223372036854775808"},
      {SQL_C_UBIGINT, SQL_BIGINT, raw(SQLUBIGINT{UINT64_MAX}), "18446744073709551615"},
      {SQL_C_LONG, SQL_INTEGER, raw(SQLINTEGER{7}), "7", kNoCell},
      // an integer must fit the SQL type, signed or unsigned
      {SQL_C_SLONG, SQL_TINYINT, raw(SQLINTEGER{300}), "!22003"},
      {SQL_C_SLONG, SQL_TINYINT, raw(SQLINTEGER{-129}), "!22003"},
      {SQL_C_SLONG, SQL_TINYINT, raw(SQLINTEGER{255}), "255"},
      {SQL_C_ULONG, SQL_SMALLINT, raw(SQLUINTEGER{65536}), "!22003"},
      {SQL_C_SSHORT, SQL_SMALLINT, raw(SQLSMALLINT{INT16_MIN}), "-32768"},
      {SQL_C_SBIGINT, SQL_INTEGER, raw(SQLBIGINT{INT32_MIN}), "-2147483648"},
      {SQL_C_SBIGINT, SQL_INTEGER, raw(SQLBIGINT{INT32_MIN - 1LL}), "!22003"},
      {SQL_C_UBIGINT, SQL_INTEGER, raw(SQLUBIGINT{4294967296}), "!22003"},
      {SQL_C_SBIGINT, SQL_VARCHAR, raw(SQLBIGINT{INT64_MAX}), "'9223372036854775807'"},
      // character data for other SQL types is quoted, whatever its C type
      {SQL_C_CHAR, SQL_INTEGER, "5 OR 1=1", "!22018"},
      {SQL_C_INTERVAL_YEAR, SQL_GUID, "a'b", "'a\\'b'"},
      {SQL_C_CHAR, SQL_BIT, "a'b", "'a\\'b'"},
      // a GUID is its text, whatever the length cell says
      {SQL_C_GUID, SQL_VARCHAR, raw(kGuid), "'12345678-9abc-def0-0123-456789abcdef'", 0},
      {SQL_C_GUID, SQL_GUID, raw(kGuid), "'12345678-9abc-def0-0123-456789abcdef'", kNoCell},
      {SQL_C_GUID, SQL_INTEGER, raw(kGuid), "!22018"},
      // lengths
      {SQL_C_LONG, SQL_INTEGER, raw(SQLINTEGER{1}), "NULL", SQL_NULL_DATA},
      {SQL_C_CHAR, SQL_VARCHAR, "x", "DEFAULT", SQL_COLUMN_IGNORE},
      // a value asked for at execution that was never supplied has no
      // literal (NULL would pass for one)
      {SQL_C_CHAR, SQL_VARCHAR, "x", "!HY010", SQL_DATA_AT_EXEC},
      {SQL_C_CHAR, SQL_VARCHAR, "x", "!HY010", SQL_LEN_DATA_AT_EXEC(5)},
      {SQL_C_CHAR, SQL_VARCHAR, "x", "!HY090", -7},
  };
  // Each row is independent. A failing one is reported and the loop carries on to the rest.
  for (const Literal &c : cases) {
    // The value is shown in hex because many rows hold binary bytes, NULs or halves of UTF-16
    // units.
    SCOPED_TRACE(testing::Message() << "C type " << c.c_type << ", SQL type " << c.sql_type
                                    << ", value " << nvtest::hex(c.value));
    EXPECT_EQ(render_case(c), c.expected);
  }
}

TEST(Rendering, StatementTextAroundMarkers) {
  // Uses the fixture's default collation and connection settings.
  TestStatement t;
  // A question mark in a literal or a comment is no marker.
  ASSERT_EQ(t.prepare("INSERT INTO t VALUES (?, '?', ?, ?) -- ?"), SQL_SUCCESS);
  // Exactly three markers: the '?' inside quotes and the one after "--" are not counted.
  ASSERT_EQ(t.stmt()->marker_count, 3u);
  // With a null length pointer, the SQL_C_LONG value is read as its fixed four bytes.
  SQLINTEGER number = 42;
  char text[] = "it's";
  // Parameters 2 and 3 share the `text` buffer. Only their length cells differ, so parameter 3
  // renders as NULL whatever the buffer holds.
  SQLLEN nts = SQL_NTS, null_data = SQL_NULL_DATA;
  ASSERT_EQ(nv_SQLBindParameter(t.stmt(), 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0,
                                &number, 0, nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(nv_SQLBindParameter(t.stmt(), 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0,
                                text, 0, &nts),
            SQL_SUCCESS);
  EXPECT_EQ(t.render(), "!07001");  // the third is not bound
  ASSERT_EQ(nv_SQLBindParameter(t.stmt(), 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0,
                                text, 0, &null_data),
            SQL_SUCCESS);
  // The quoted '?' and the comment's '?' are copied through untouched, while each real marker is
  // replaced in order.
  EXPECT_EQ(t.render(), "INSERT INTO t VALUES (42, '?', 'it\\'s', NULL) -- ?");
  // SQL_RESET_PARAMS drops every binding, so the same prepared text fails again with 07001.
  nv_SQLFreeStmt(t.stmt(), SQL_RESET_PARAMS);
  EXPECT_EQ(t.render(), "!07001");
}

TEST(Rendering, RowsAppendAfterEarlierText) {
  TestStatement t;
  // "SELECT 1" is 8 bytes and "SELECT 2" another 8. These counts drive the lengths checked below.
  ASSERT_EQ(t.prepare("SELECT ?"), SQL_SUCCESS);
  // Column-wise binding: row 0 reads values[0] and row 1 reads values[1], four bytes apart.
  SQLINTEGER values[2] = {1, 2};
  ASSERT_EQ(nv_SQLBindParameter(t.stmt(), 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0,
                                values, 0, nullptr),
            SQL_SUCCESS);
  // `length` is both input and output. It says where the row's text starts in the scratch and,
  // afterwards, where the text written so far ends.
  SQLULEN length = 0;
  // insert_params works in the connection's network buffer, so the test holds the connection lock
  // around both calls, as the other direct callers here do.
  std::lock_guard<DbcMutex> lock(t.dbc()->lock);
  // Row 0 with no output pointer only writes into the scratch, leaving its 8 bytes there.
  ASSERT_EQ(insert_params(t.stmt(), 0, nullptr, &length), SQL_SUCCESS);
  EXPECT_EQ(length, 8u);
  char *text = nullptr;
  // Row 1 is appended after the 8 bytes left by row 0, and the whole 16-byte text is handed back
  // as a newly allocated string.
  ASSERT_EQ(insert_params(t.stmt(), 1, &text, &length), SQL_SUCCESS);
  EXPECT_STREQ(text, "SELECT 1SELECT 2");
  EXPECT_EQ(length, 16u);
  // Freed with the driver's own allocator, which produced it.
  nv_no_flags_free(text);
}

TEST(Rendering, CallParametersAndTheirSessionVariables) {
  TestStatement t;
  ASSERT_EQ(t.prepare("CALL p(?, ?, ?)"), SQL_SUCCESS);
  // An INPUT_OUTPUT buffer of 8 bytes, bound with SQL_NTS, so its current contents up to the NUL
  // are the value.
  char in_out[8] = "old";
  SQLINTEGER out = 0, in = 5;
  SQLLEN nts = SQL_NTS;
  ASSERT_EQ(nv_SQLBindParameter(t.stmt(), 1, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 8,
                                0, in_out, sizeof in_out, &nts),
            SQL_SUCCESS);
  ASSERT_EQ(nv_SQLBindParameter(t.stmt(), 2, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0,
                                &out, 0, nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(nv_SQLBindParameter(t.stmt(), 3, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &in,
                                0, nullptr),
            SQL_SUCCESS);
  // Each OUTPUT or INPUT_OUTPUT parameter is named after its bound buffer: "@_" followed by the
  // buffer's address in decimal.
  const std::string var1 = "@_" + std::to_string(reinterpret_cast<uintptr_t>(in_out));
  const std::string var2 = "@_" + std::to_string(reinterpret_cast<uintptr_t>(&out));
  // The output-capable parameters become session variables in the CALL, and the INPUT one stays a
  // literal.
  EXPECT_EQ(t.render(), "CALL p(" + var1 + ", " + var2 + ", 5)");

  // The value handed over is the one the buffer holds at execution,
  // escaped like any parameter.
  std::strcpy(in_out, "it's");
  char *assignment = nullptr;
  // Builds the "set @_N=…" statement for the first parameter from the buffer's current contents.
  ASSERT_EQ(render_inout_assignment(t.stmt(), 0, 0, &assignment), SQL_SUCCESS);
  EXPECT_EQ(std::string(assignment), "set " + var1 + "='it\\'s'");
  nv_no_flags_free(assignment);

  // Binary buffers are not read as text.
  unsigned char bytes[2] = {0x00, 0x27};
  SQLLEN two = 2;
  // Rebinding parameter 1 to a new buffer renames its variable after that buffer's address.
  ASSERT_EQ(nv_SQLBindParameter(t.stmt(), 1, SQL_PARAM_INPUT_OUTPUT, SQL_C_BINARY,
                                SQL_VARBINARY, 2, 0, bytes, 2, &two),
            SQL_SUCCESS);
  ASSERT_EQ(render_inout_assignment(t.stmt(), 0, 0, &assignment), SQL_SUCCESS);
  // The NUL and the quote byte are both backslash-escaped, as in any binary literal.
  EXPECT_EQ(std::string(assignment),
            "set @_" + std::to_string(reinterpret_cast<uintptr_t>(bytes)) + "='\\0\\''");
  nv_no_flags_free(assignment);

  // A NULL input value is the variable's, set to NULL: the server takes
  // no NULL for an INOUT or OUT argument, whose value would never come
  // back.  The same for an OUTPUT parameter whose indicator says NULL.
  two = SQL_NULL_DATA;
  // Same address as before: only the length cell changed, so the variable name is unchanged.
  const std::string var_bytes = "@_" + std::to_string(reinterpret_cast<uintptr_t>(bytes));
  ASSERT_EQ(render_inout_assignment(t.stmt(), 0, 0, &assignment), SQL_SUCCESS);
  EXPECT_EQ(std::string(assignment), "set " + var_bytes + "=NULL");
  nv_no_flags_free(assignment);
  // An OUTPUT parameter whose indicator is SQL_NULL_DATA still renders as its variable, never as
  // NULL.
  SQLLEN null_indicator = SQL_NULL_DATA;
  ASSERT_EQ(nv_SQLBindParameter(t.stmt(), 2, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0,
                                &out, 0, &null_indicator),
            SQL_SUCCESS);
  EXPECT_EQ(t.render(), "CALL p(" + var_bytes + ", " + var2 + ", 5)");
}

// A value is kept apart by a blank from a word before its marker (a
// letter, digit, "_", "$" or character beyond ASCII, a multibyte one
// whatever its last byte), from a quote or value before it and from a
// quote after it; nowhere else, and never after "--", where a blank would
// open a comment.
TEST(Rendering, ValuesAreKeptApartFromTheirNeighbours) {
  // Each case gives a collation (which decides where multibyte characters begin and end), a
  // statement, the value bound to every marker, and the expected text.
  const struct {
    const char *collation;
    const char *text;
    std::string value;
    std::string rendered;
  } cases[] = {
      {"utf8_general_ci", "SELECT 'a' LIKE?", "b", "SELECT 'a' LIKE 'b'"},
      {"utf8_general_ci", "SELECT x?", "\xFF", "SELECT x X'FF'"},
      {"utf8_general_ci", "SELECT $?, _?, 9?", "b", "SELECT $ 'b', _ 'b', 9 'b'"},
      {"utf8_general_ci", "SELECT \xC3\xA9?", "b", "SELECT \xC3\xA9 'b'"},
      {"utf8_general_ci", "SELECT ??", "b", "SELECT 'b' 'b'"},
      {"utf8_general_ci", "SELECT 'a'?, \"a\"?, `a`?", "b", "SELECT 'a' 'b', \"a\" 'b', `a` 'b'"},
      {"utf8_general_ci", "SELECT ?'a', ?\"a\", ?`a`", "b", "SELECT 'b' 'a', 'b' \"a\", 'b' `a`"},
      {"utf8_general_ci", "SELECT (?),?, a=?+1", "b", "SELECT ('b'),'b', a='b'+1"},
      {"utf8_general_ci", "UPDATE t SET n = 0--?", "b", "UPDATE t SET n = 0--'b'"},
      {"utf8_general_ci", "{?}", "b", " 'b' "},
      {"utf8_general_ci", "SELECT @?", "b", "SELECT @'b'"},
      // Characters whose last byte is ASCII: a word; that byte alone: not.
      {"gbk_chinese_ci", "SELECT \x81\x40?", "b", "SELECT \x81\x40 'b'"},
      {"gbk_chinese_ci", "SELECT \x81\x40@?", "b", "SELECT \x81\x40@'b'"},
      {"sjis_japanese_ci", "SELECT \x83\x5C?", "b", "SELECT \x83\x5C 'b'"},
      {"latin1_swedish_ci", "SELECT \x81@?", "b", "SELECT \x81@'b'"},
  };
  // Every case builds its own statement, because the collation is fixed when the statement is
  // made.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    TestStatement t(c.collation);
    ASSERT_EQ(t.prepare(c.text), SQL_SUCCESS);
    // A mutable copy, because the bind takes a non-const pointer.
    std::string value = c.value;
    SQLLEN length = static_cast<SQLLEN>(value.size());
    // All markers of a case share one buffer and one length cell, so each renders the same
    // literal.
    for (SQLUSMALLINT i = 1; i <= t.stmt()->marker_count; ++i)
      ASSERT_EQ(nv_SQLBindParameter(t.stmt(), i, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 0, 0,
                                    value.data(), length, &length),
                SQL_SUCCESS);
    EXPECT_EQ(t.render(), c.rendered);
  }
}

// A value written back into a BIT column longer than one bit (a positioned
// operation's), which reads as character data as the hexadecimal digits
// of its bytes, goes as those bytes, from 8-bit or wide text; other text,
// and binary data, as it is.
TEST(Rendering, DigitsOfALongerBitGoBackAsItsBytes) {
  // Describes the target column as a BIT 10 long. It is handed to insert_param as the field whose
  // value is being written back.
  NorvikField bit{};
  bit.type = NORVIK_TYPE_BIT;
  bit.length = 10;
  const struct {
    SQLSMALLINT c_type;
    std::string value;
    std::string rendered;
  } cases[] = {
      {SQL_C_CHAR, "0201", "X'0201'"},
      {SQL_C_WCHAR, wide(u"03ff"), "X'03ff'"},
      {SQL_C_CHAR, "020", "'020'"},
      {SQL_C_CHAR, "0x", "'0x'"},
      {SQL_C_BINARY, "01", "'01'"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.rendered);
    TestStatement t;
    ASSERT_EQ(t.prepare("SELECT ?"), SQL_SUCCESS);
    std::string value = c.value;
    SQLLEN length = static_cast<SQLLEN>(value.size());
    // The C type varies per case, while the SQL type is always SQL_BINARY.
    ASSERT_EQ(nv_SQLBindParameter(t.stmt(), 1, SQL_PARAM_INPUT, c.c_type, SQL_BINARY, 0, 0,
                                  value.data(), length, &length),
              SQL_SUCCESS);
    // insert_param writes into the connection's network buffer, so the lock is held while it runs.
    std::lock_guard<DbcMutex> lock(t.dbc()->lock);
    // Writing starts at the front of the scratch, and insert_param advances `pos` past what it
    // wrote.
    char *pos = reinterpret_cast<char *>(t.dbc()->handle.net.buff);
    // Renders parameter record 0 of the application and implementation descriptors for row 0, with
    // the BIT field above as the column.
    ASSERT_EQ(insert_param(t.stmt(), &pos, t.stmt()->apd, desc_get_rec(t.stmt()->apd, 0, false),
                           desc_get_rec(t.stmt()->ipd, 0, false), 0, &bit),
              SQL_SUCCESS);
    const char *start = reinterpret_cast<char *>(t.dbc()->handle.net.buff);
    // Only the span between the buffer start and the advanced `pos` is compared, so nothing after
    // the literal matters.
    EXPECT_EQ(std::string(start, static_cast<size_t>(pos - start)), c.rendered);
  }
}

// Whether a text is a CALL is decided when it is prepared: a statement
// prepared again renders its OUTPUT parameter by the text it holds now.
TEST(Rendering, CallKindFollowsTheTextPreparedLast) {
  // One statement for all cases, prepared again each time, so any CALL decision left over from the
  // previous text would show.
  TestStatement t;
  SQLINTEGER value = 7;
  // The variable name is fixed by the address of `value`, which every case binds.
  const std::string variable = "@_" + std::to_string(reinterpret_cast<uintptr_t>(&value));
  const struct {
    const char *text;
    std::string rendered;
  } cases[] = {
      {"CALL p(?)", "CALL p(" + variable + ")"},
      {"SELECT ?", "SELECT 7"},
      {"{call p(?)}", " call p(" + variable + ") "},
      {"/* CALL */ DO ?", "/* CALL */ DO 7"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(t.prepare(c.text), SQL_SUCCESS);
    // Rebound after every prepare, so each case starts from a single bound OUTPUT parameter.
    ASSERT_EQ(nv_SQLBindParameter(t.stmt(), 1, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0,
                                  &value, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(t.render(), c.rendered);
  }
}

TEST(Rendering, DataAtExecutionValue) {
  TestStatement t;
  ASSERT_EQ(t.prepare("SELECT ?"), SQL_SUCCESS);
  // A null buffer plus SQL_DATA_AT_EXEC: the value is only supplied later, as if by SQLPutData.
  SQLLEN length = SQL_DATA_AT_EXEC;
  ASSERT_EQ(nv_SQLBindParameter(t.stmt(), 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0,
                                nullptr, 0, &length),
            SQL_SUCCESS);
  // The fixture stores "ab'cd" as the collected value of parameter 1 and returns its descriptor
  // record, which the lines below edit directly.
  DescRec *rec = t.collect(1, "ab'cd");
  EXPECT_EQ(t.render(), "SELECT 'ab\\'cd'");
  // A fixed-size value must come whole.
  rec->concise_type = SQL_C_DOUBLE;
  // The five collected bytes are not the eight bytes of a double, so rendering fails with HY090.
  EXPECT_EQ(t.render(), "!HY090");
  // Supplied as SQL_NULL_DATA, the value is NULL; never asked for, it has
  // no literal.
  rec->concise_type = SQL_C_CHAR;
  // The collected buffer is freed with the driver's allocator, and the pointer and size are
  // cleared together, so the record holds no stale buffer.
  nv_no_flags_free(rec->par.value);
  rec->par.value = nullptr;
  rec->par.alloced = 0;
  rec->par.at_exec = 2;
  // With no value and at_exec set to 2, the parameter renders as NULL.
  EXPECT_EQ(t.render(), "SELECT NULL");
  rec->par.at_exec = 0;
  // With at_exec 0 and no value, there is no literal and rendering fails with HY010.
  EXPECT_EQ(t.render(), "!HY010");
}

TEST(Rendering, ParameterArraysRowWiseAndColumnWiseWithABindOffset) {
  TestStatement t;
  ASSERT_EQ(t.prepare("VALUES (?, ?)"), SQL_SUCCESS);
  Stmt *stmt = t.stmt();

  // Column-wise: an array of values and one of lengths per parameter.
  SQLINTEGER numbers[4] = {0, 10, 20, 30};
  // Column-wise text: row i starts at texts + 6*i, because sizeof texts[0] (6) is bound as the
  // buffer length.
  char texts[4][6] = {"", "a", "bb", "c'c"};
  // Row 0's length 0 gives '' and row 2's SQL_NTS reads "bb" up to its NUL. Row 3's 3 covers
  // "c'c", whose quote is then escaped.
  SQLLEN lengths[4] = {0, 1, SQL_NTS, 3};
  // No length array for the integers, so each row is simply four bytes further on.
  ASSERT_EQ(nv_SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, numbers,
                                0, nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(nv_SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 5, 0, texts,
                                sizeof texts[0], lengths),
            SQL_SUCCESS);
  const char *column_wise[] = {"VALUES (0, '')", "VALUES (10, 'a')", "VALUES (20, 'bb')",
                               "VALUES (30, 'c\\'c')"};
  // Each row index picks its own element of every bound array.
  for (SQLULEN row = 0; row < 4; ++row) EXPECT_EQ(t.render(row), column_wise[row]);

  // Row-wise: one record per row, the offset moving to the second.
  struct Row {
    SQLINTEGER number;
    SQLLEN number_length;
    char text[8];
    SQLLEN text_length;
  } rows[3] = {{1, 0, "one", SQL_NTS}, {2, 0, "two", 2}, {3, SQL_NULL_DATA, "three", SQL_NTS}};
  // One whole Row, so setting this offset shifts every bound address by exactly one record.
  SQLLEN offset = sizeof(Row);
  ASSERT_EQ(nv_SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0,
                                &rows[0].number, 0, &rows[0].number_length),
            SQL_SUCCESS);
  ASSERT_EQ(nv_SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0,
                                rows[0].text, sizeof rows[0].text, &rows[0].text_length),
            SQL_SUCCESS);
  // Row-wise binding: row r of every parameter is r * sizeof(Row) bytes past the bound address.
  stmt->apd->bind_type = sizeof(Row);
  EXPECT_EQ(t.render(0), "VALUES (1, 'one')");
  // Row 1's text_length 2 cuts "two" to 'tw'.
  EXPECT_EQ(t.render(1), "VALUES (2, 'tw')");
  // The offset is added to every address as well, so row 0 now reads rows[1] and row 1 reads
  // rows[2].
  stmt->apd->bind_offset_ptr = &offset;
  EXPECT_EQ(t.render(0), "VALUES (2, 'tw')");
  // rows[2].number_length is SQL_NULL_DATA, so the number renders as NULL while the text is still
  // read.
  EXPECT_EQ(t.render(1), "VALUES (NULL, 'three')");
}

TEST(Rendering, ScratchBufferGrowsWithTheValue) {
  TestStatement t;
  ASSERT_EQ(t.prepare("SELECT ?, ?"), SQL_SUCCESS);
  // 100000 quotes, each escaped to two bytes, so the literal is 200000 bytes plus its quotes.
  const std::string text(100000, '\'');
  // 30000 UTF-16 units of é, each two bytes of UTF-8, so 60000 bytes of text.
  const std::u16string wide_text(30000, u'\u00E9');
  SQLLEN nts = SQL_NTS;
  // Buffer length 0 with SQL_NTS: the values are read up to their terminators from c_str().
  ASSERT_EQ(nv_SQLBindParameter(t.stmt(), 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 0, 0,
                                const_cast<char *>(text.c_str()), 0, &nts),
            SQL_SUCCESS);
  ASSERT_EQ(nv_SQLBindParameter(t.stmt(), 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 0, 0,
                                const_cast<char16_t *>(wide_text.c_str()), 0, &nts),
            SQL_SUCCESS);
  std::string expected = "SELECT '";
  for (size_t i = 0; i < text.size(); ++i) expected += "\\'";
  expected += "', '";
  for (size_t i = 0; i < wide_text.size(); ++i) expected += "\xC3\xA9";
  expected += "'";
  EXPECT_EQ(t.render(), expected);
}

// A number's or a date's text longer than the scratch buffer had room for:
// the buffer grew (and moved) for it, and the quoted literal was then
// written at the position in the buffer it had left.
TEST(Rendering, QuotedNumberOrDateTextThatGrowsTheScratchGoesIntoTheGrownBuffer) {
  // Digits and a date padded with 20000 blanks, both longer than the initial scratch.
  const std::string number = "1" + std::string(20000, '0');
  const std::string date = "2001-02-03" + std::string(20000, ' ');
  const struct {
    SQLSMALLINT sql_type;
    // A reference is enough, because `number` and `date` outlive the loop.
    const std::string &text;
  } cases[] = {{SQL_INTEGER, number}, {SQL_DECIMAL, number}, {SQL_TYPE_DATE, date},
               {SQL_TIMESTAMP, date}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.sql_type);
    TestStatement t;
    ASSERT_EQ(t.prepare("SELECT ?"), SQL_SUCCESS);
    SQLLEN length = static_cast<SQLLEN>(c.text.size());
    ASSERT_EQ(nv_SQLBindParameter(t.stmt(), 1, SQL_PARAM_INPUT, SQL_C_CHAR, c.sql_type, 0, 0,
                                  const_cast<char *>(c.text.data()), length, &length),
              SQL_SUCCESS);
    // An SQL_INTEGER or DECIMAL value from character data is quoted, as in the " 42 " case of the
    // literal table.
    EXPECT_EQ(t.render(), "SELECT '" + c.text + "'");
  }
}

// The packet limit is process-wide: a case that sets it runs in a process
// of its own, where `run` says whether everything came out right.
template <class Run>
void expect_in_own_process(Run run) {
  // The "threadsafe" style runs the child as a re-executed test binary, not a bare fork. The limit
  // the child sets therefore never reaches this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The parent passes only if the child exits with code 0 and its stderr contains "result ok".
  EXPECT_EXIT(
      {
        bool ok = run();
        std::fprintf(stderr, "result %s\n", ok ? "ok" : "wrong");
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "result ok");
}

TEST(Rendering, ScratchBufferStopsBelowTheMaximumPacketSize) {
  auto run = [] {
    // A limit of 64 KiB (65536 bytes); a non-zero return counts as failure.
    if (norvik_set_max_allowed_packet(64 * 1024) != 0) return false;
    TestStatement t;
    if (t.prepare("SELECT ?") != SQL_SUCCESS) return false;
    // A value of more than half the limit fits when it needs no escape.
    std::vector<char> value(40001, 'a');
    // 40000 'a' followed by a terminator for SQL_NTS.
    value.back() = 0;
    SQLLEN nts = SQL_NTS;
    if (nv_SQLBindParameter(t.stmt(), 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 0, 0,
                            value.data(), 0, &nts) != SQL_SUCCESS)
      return false;
    // 8 bytes of "SELECT '", 40000 'a' and the closing quote: 40009.
    if (t.render().size() != 40009) return false;
    std::fill(value.begin(), value.end() - 1, '\\');  // 80000 bytes once escaped
    // The failure must carry native error 2020 and a message naming the packet limit, not merely
    // any HY000.
    if (t.render() != "!HY000" || t.diag().native != 2020 ||
        t.diag().message.find("packet limit") == std::string::npos)
      return false;
    // So does a statement text that is too long by itself.
    if (t.prepare("SELECT '" + std::string(70000, 'x') + "'") != SQL_SUCCESS) return false;
    return t.render() == "!HY000" && t.diag().native == 2020;
  };
  expect_in_own_process(run);
}

// A wide value converted in the scratch whose longest literal would pass
// the packet limit is written in the room it takes, over its own text.
TEST(Rendering, WideValueNearTheMaximumPacketSizeWrittenOverItsText) {
  auto run = [] {
    // The same 64 KiB limit as above, in this case's own child process.
    if (norvik_set_max_allowed_packet(64 * 1024) != 0) return false;
    TestStatement t;
    if (t.prepare("SELECT ?") != SQL_SUCCESS) return false;
    struct Case {
      std::u16string_view unit;
      size_t count;
      std::string literal;
    } cases[] = {{u"a", 40000, "a"}, {u"\u00E9'", 15000, "\xC3\xA9\\'"}};
    for (const Case &c : cases) {
      std::u16string value;
      for (size_t i = 0; i < c.count; ++i) value += c.unit;
      SQLLEN nts = SQL_NTS;
      // Rebinding parameter 1 to the new buffer for each case.
      if (nv_SQLBindParameter(t.stmt(), 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 0, 0,
                              value.data(), 0, &nts) != SQL_SUCCESS)
        return false;
      std::string expected = "SELECT '";
      for (size_t i = 0; i < c.count; ++i) expected += c.literal;
      if (t.render() != expected + "'") return false;
    }
    return true;
  };
  expect_in_own_process(run);
}

// extend_buffer and add_to_buffer take and return write positions in the connection's network
// buffer. On failure they return null, and a null position passed in gives null back.
TEST(Rendering, ExtendBufferKeepsContentAndPassesFailureOn) {
  TestStatement t;
  Net *net = &t.dbc()->handle.net;
  char *pos = reinterpret_cast<char *>(net->buff);
  // Returns the position just after the four copied bytes.
  pos = add_to_buffer(net, pos, "head", 4);
  ASSERT_NE(pos, nullptr);
  // Makes room for 50000 more bytes after `pos`. The buffer may move, so the returned position
  // replaces the old one.
  pos = extend_buffer(net, pos, 50000);
  ASSERT_NE(pos, nullptr);
  // At least the 4 bytes already written plus the 50000 requested.
  EXPECT_GE(net->max_packet, 50004u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(net->buff), 4), "head");
  // A null position passed in gives null back, so a chain of calls carries an earlier failure to
  // its end.
  EXPECT_EQ(extend_buffer(net, nullptr, 1), nullptr);
  EXPECT_EQ(add_to_buffer(net, nullptr, "x", 1), nullptr);
  // 4 bytes in use plus SIZE_MAX - 4 more would overflow, and the call fails with null instead.
  EXPECT_EQ(extend_buffer(net, pos, SIZE_MAX - 4), nullptr);
}

TEST(RenderingHelpers, BindLengthsAndRowAddresses) {
  struct Size {
    SQLSMALLINT c_type;
    SQLLEN size;
  } sizes[] = {{SQL_C_NUMERIC, 19},       {SQL_C_LONG, 4},         {SQL_C_FLOAT, 4},
               {SQL_C_ULONG, 4},          {SQL_C_SLONG, 4},        {SQL_C_SHORT, 2},
               {SQL_C_USHORT, 2},         {SQL_C_SSHORT, 2},       {SQL_C_DOUBLE, 8},
               {SQL_C_UBIGINT, 8},        {SQL_C_SBIGINT, 8},      {SQL_C_DATE, 6},
               {SQL_C_TIME, 6},           {SQL_C_TYPE_DATE, 6},    {SQL_C_TYPE_TIME, 6},
               {SQL_C_TIMESTAMP, 16},     {SQL_C_TYPE_TIMESTAMP, 16}, {SQL_C_UTINYINT, 1},
               {SQL_C_STINYINT, 1},       {SQL_C_BIT, 1},          {SQL_C_TINYINT, 1},
               {SQL_C_CHAR, 77},          {SQL_C_WCHAR, 77},       {SQL_C_BINARY, 77}};
  // The fixed-size C types give their struct sizes (NUMERIC's 19 is 3 bytes plus the 16-byte
  // magnitude). Character and binary types give back the buffer length passed in, 77 here.
  for (const Size &s : sizes) EXPECT_EQ(bind_length(s.c_type, 77), s.size) << s.c_type;

  char base[64];
  SQLLEN offset = 3;
  // A null base stays null whatever the offset.
  EXPECT_EQ(ptr_offset_adjust(nullptr, &offset, 0, 4, 2), nullptr);
  // No offset pointer and bind type 0: column-wise, row 2 of four-byte values is 2 * 4 = 8 bytes
  // in.
  EXPECT_EQ(ptr_offset_adjust(base, nullptr, 0, 4, 2), base + 8);
  // The offset 3 is added to the row's 8: 11.
  EXPECT_EQ(ptr_offset_adjust(base, &offset, 0, 4, 2), base + 11);
  // A row-wise bind type of 20 replaces the element size: 3 + 2 * 20 = 43.
  EXPECT_EQ(ptr_offset_adjust(base, &offset, 20, 4, 2), base + 43);
}

TEST(RenderingHelpers, TimeOfDayFromText) {
  struct Case {
    std::string text;
    uint64_t packed;
  } cases[] = {{"12:34:56", 123456},  {"123456", 123456},       {"1:2:3", 10203},
               {"", 0},               {"no digits", 0},        {"12:34", 12},
               {"20000:1:1", 20000},  {"10000-1-1", 100000101}, {"12:34:56:78", 123456},
               {"99999999999999999999999", UINT64_MAX}};
  // Each row pairs a text with the packed number the routine returns. Three colon-separated fields
  // give h*10000+m*100+s ("1:2:3" gives 10203), a digit run alone is taken as it is, a text with
  // no digits gives 0, and a run too long for 64 bits gives UINT64_MAX.
  for (const Case &c : cases)
    EXPECT_EQ(str_to_time_as_long(c.text.data(), c.text.size()), c.packed) << c.text;
}

TEST(NumericText, SqlNumericStructAsText) {
  struct Case {
    SQL_NUMERIC_STRUCT value;
    SQLCHAR precision;
    SQLSCHAR scale;
    std::string text;
    int truncated;
  } cases[] = {
      {numeric(12345), 10, 2, "123.45", 0},
      {numeric(12345, 0, true), 10, 2, "-123.45", 0},
      {numeric(5), 10, 3, "0.005", 0},
      {numeric(0), 10, 0, "0", 0},
      {numeric(0), 10, 2, "0.00", 0},
      {numeric(0, 0, true), 10, 0, "0", 0},
      {numeric(12), 10, -2, "1200", 0},
      {numeric(12), 3, -2, "1200", 2},
      // The whole part has the precision less the scale; digits of the
      // fraction are never dropped to make a value fit.
      {numeric(12345), 5, 2, "123.45", 0},
      {numeric(12345), 4, 2, "123.45", 2},
      {numeric(12345), 3, 2, "123.45", 2},
      {numeric(12345), 2, 2, "123.45", 2},
      {numeric(45), 2, 2, "0.45", 0},
      {numeric(12), 2, 4, "0.0012", 0},
      {numeric(12345), 0, 2, "123.45", 0},
      {numeric(~0ull, ~0ull), 0, 0, "340282366920938463463374607431768211455", 0},
      {numeric(~0ull, ~0ull), 38, 0, "340282366920938463463374607431768211455", 2},
      {numeric(~0ull, ~0ull), 39, 39, "0.340282366920938463463374607431768211455", 0},
      {numeric(1), 0, 127, "0." + std::string(126, '0') + "1", 0},
      {numeric(~0ull, ~0ull), 0, -128,
       "340282366920938463463374607431768211455" + std::string(128, '0'), 0},
  };
  // sqlnum_to_str is given the end of the buffer and writes the text back from there, returning
  // its start through `text`.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    SQL_NUMERIC_STRUCT value = c.value;
    // Must hold the longest case: 39 digits followed by 128 zeros for scale -128.
    SQLCHAR buffer[NVODBC_SQLNUM_TEXT_SIZE];
    SQLCHAR *text = nullptr;
    // Starts at -1, so the check below shows that the routine wrote the flag.
    int truncated = -1;
    // Precision and scale come as arguments, not from the struct. For example, 12345 with
    // precision 5 and scale 2 fits ("123.45", flag 0), while precision 4 flags 2 but still writes
    // every digit.
    sqlnum_to_str(&value, buffer + sizeof buffer, &text, c.precision, c.scale, &truncated);
    ASSERT_GE(text, buffer);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(text)), c.text);
    EXPECT_EQ(truncated, c.truncated);
    // The routine stores the scale it was given into the struct.
    EXPECT_EQ(value.scale, c.scale);
  }
}

TEST(NumericText, DoublesAsPrintfWritesThemInTheCLocale) {
  const double values[] = {0.5,     -0.0,    1e300,   -1e-300, 5e-324, DBL_MAX,
                           DBL_MIN, 0.1,     123456789.125, 1.0 / 3, -2.5e-17};
  for (double v : values) {
    for (int precision : {15, 17}) {
      char expected[64];
      // The expected text is printf's %.*e in the test process's locale, which is the C locale,
      // since nothing has called setlocale here.
      std::snprintf(expected, sizeof expected, "%.*e", precision, v);
      char got[NVODBC_DOUBLE_TEXT_SIZE];
      // The routine returns the length written, which must equal printf's.
      EXPECT_EQ(nvodbc_double_text(got, sizeof got, v, precision, "."), std::strlen(expected));
      EXPECT_STREQ(got, expected);
    }
  }
  char got[NVODBC_DOUBLE_TEXT_SIZE];
  // The decimal point is a parameter, not taken from the locale: "," gives "5,000…e-01".
  EXPECT_GT(nvodbc_double_text(got, sizeof got, 0.5, 17, ","), 0u);
  EXPECT_STREQ(got, "5,00000000000000000e-01");
  // Infinity, NaN and a buffer too small for the text each give 0 instead of a partial text.
  EXPECT_EQ(nvodbc_double_text(got, sizeof got, INFINITY, 17, "."), 0u);
  EXPECT_EQ(nvodbc_double_text(got, sizeof got, -NAN, 17, "."), 0u);
  EXPECT_EQ(nvodbc_double_text(got, 10, 0.5, 17, "."), 0u);
}

TEST(NumericText, ApplicationNumbersRewrittenAndChecked) {
  struct Case {
    std::string text;
    const char *point;
    const char *separator;
    std::string normal;
    bool number;
  } cases[] = {
      {"1.234,5", ",", ".", "1234.5", true},
      {"1 234,5", ",", " ", "1234.5", true},
      {"1234.5", ".", "", "1234.5", true},
      {"1,234.5", ".", ",", "1234.5", true},
      {"1.234.567", ",", ".", "1234567", true},
      {"1\xD9\xAB" "5", "\xD9\xAB", "", "1.5", true},
      {std::string("7\0.5", 4), ",", ".", "7", true},
      {"-.5e+10", ".", "", "-.5e+10", true},
      {"+5.", ".", "", "+5.", true},
      {"", ".", "", "", false},
      {".", ".", "", ".", false},
      {"1.2.3", ",", "", "1.2.3", false},
      {"1e", ".", "", "1e", false},
      {"0x10", ".", "", "0x10", false},
      {"inf", ".", "", "inf", false},
      {" 1", ".", "", " 1", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // The input's length is enough, because no case writes more than it reads. The '#' fill marks
    // bytes left unwritten.
    std::string out(c.text.size(), '#');
    size_t n = nvodbc_normalize_number(c.text.data(), c.text.size(), out.data(), c.point,
                                       c.separator);
    EXPECT_EQ(out.substr(0, n), c.normal);
    // The check accepts an optional sign, digits with at most one ".", at least one digit, and an
    // exponent with digits. "0x10", "inf", a lone "." and a leading blank are rejected.
    EXPECT_EQ(nvodbc_is_decimal_number(c.normal), c.number);
  }
}

// An application in a locale with "," as its decimal point: numbers it
// writes in its own conventions go in as C-form numbers, numbers the
// driver formats are in the C form with NO_LOCALE too (a "0,5" in the
// statement would be two values), and rendering on many threads at once
// never switches the process's numeric locale.
bool in_application_locale() {
  // True only while LC_NUMERIC names the private locale and printf really writes "0,5" under it.
  char text[8];
  std::snprintf(text, sizeof text, "%.1f", 0.5);
  return std::strcmp(setlocale(LC_NUMERIC, nullptr), nvtest::PrivateLocale::name()) == 0 &&
         std::strcmp(text, "0,5") == 0;
}

std::string render_numbers(bool no_locale) {
  TestStatement t;
  // NO_LOCALE set either way on the data source. The caller expects the same C-form text in both
  // cases.
  t.ds()->no_locale = no_locale;
  if (t.prepare("SELECT ?, ?, ?") != SQL_SUCCESS) return "prepare";
  // The application's own form, "." grouping and "," as the decimal point, which must arrive as
  // 1234.5.
  char text[] = "1.234,5";
  char empty[] = "";
  double number = 0.25;
  SQLLEN nts = SQL_NTS;
  // The binds are not checked. Any failure shows up as a rendered text that differs from the
  // expected one.
  nv_SQLBindParameter(t.stmt(), 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DOUBLE, 0, 0, text, 0, &nts);
  nv_SQLBindParameter(t.stmt(), 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DOUBLE, 0, 0, empty, 0, &nts);
  nv_SQLBindParameter(t.stmt(), 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &number, 0,
                      nullptr);
  std::string last;
  // Two hundred renders widen the window in which a concurrent locale switch would be caught by
  // the polling thread.
  for (int i = 0; i < 200; ++i) last = t.render();
  return last;
}

bool render_in_comma_locale() {
  // The empty name takes the locale from the environment, which the child sets to the private
  // locale before calling this.
  if (!setlocale(LC_NUMERIC, "") || !in_application_locale()) return false;
  const std::string no_locale = render_numbers(true);
  std::fprintf(stderr, "with NO_LOCALE: %s\n", no_locale.c_str());
  // 1234.5 from the application's text, 0 for the empty text, and 0.25 printed with %.17e and ".".
  const std::string c_form = "SELECT 1234.5, 0, 2.50000000000000000e-01";
  if (no_locale != c_form) return false;

  // Six threads render at once while this thread watches the process locale.
  constexpr int kThreads = 6;
  // Counts the threads still rendering, so the polling loop below knows when to stop.
  std::atomic<int> running{kThreads};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&] {
      if (render_numbers(false) != c_form) ++wrong;
      --running;
    });
  bool ok = true;
  while (running > 0) ok = ok && in_application_locale();
  for (auto &thread : threads) thread.join();
  // The locale must also be intact after every thread has joined.
  return ok && wrong == 0 && in_application_locale();
}

TEST(RenderingInALocale, CommaDecimalPoint) {
  nvtest::PrivateLocale locale;
  // Building the private locale needs localedef; where it is unavailable, the test is skipped
  // rather than failed.
  if (!locale.ok()) GTEST_SKIP() << "localedef cannot build " << locale.name() << " here";
  // In a process of its own, which ends without running exit handlers
  // (the C library keeps memory for the locale path).
  GTEST_FLAG_SET(death_test_style, "fast");
  // _exit ends the child at once. The parent checks its exit code 0 and the "all in C form" line
  // on stderr.
  EXPECT_EXIT(
      {
        const auto environment = locale.environment();
        const bool ok = render_in_comma_locale();
        std::fprintf(stderr, "%s\n", ok ? "all in C form" : "wrong");
        _exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "all in C form");
}

}  // namespace
