// Values through unixODBC against the test server, each body in the 8-bit
// and the wide form: what a column's text reads as in each C type (the
// bytes, the length, the SQLSTATE, and that a second read finds nothing
// left), and what each C value bound as an SQL type becomes in the
// statement the server received.  Regressions of conversions that gave
// wrong data with SQL_SUCCESS: TIME durations read as a time of day, 1e20
// read as 1, NUMERIC parameters cut to their precision, a date sent as a
// number, numbers written with the decimal comma of the process locale,
// text that is no number or date read as 0 or NULL, 1e400 read as
// infinity, impossible dates and times, text that is no number and
// integers beyond their SQL type stored, GUIDs stored as bytes, a second
// piece of a fixed-size value taken, and display sizes without the sign.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "tests/common/test_server.h"
#include "tests/driver/private_locale.h"
#include "tests/driver_dm/dm_client.h"
#include "tests/driver_dm/pyodbc_runner.h"
#include "tests/driver_dm/server_suite.h"

namespace {

using nvtest::Form;

template <class T>
std::string raw(const T &value) {
  return std::string(reinterpret_cast<const char *>(&value), sizeof value);
}

std::string time_of(int h, int m, int s) {
  return raw(SQL_TIME_STRUCT{static_cast<SQLUSMALLINT>(h), static_cast<SQLUSMALLINT>(m),
                             static_cast<SQLUSMALLINT>(s)});
}

SQL_NUMERIC_STRUCT numeric(SQLCHAR precision, SQLSCHAR scale, bool negative, uint64_t value) {
  SQL_NUMERIC_STRUCT v{};
  v.precision = precision;
  v.scale = scale;
  v.sign = negative ? 0 : 1;
  for (int i = 0; i < 8; ++i) v.val[i] = static_cast<SQLCHAR>(value >> (8 * i));
  return v;
}

// The C type of character data in the test's form: SQL_C_CHAR in the
// 8-bit form, SQL_C_WCHAR in the wide one.
constexpr SQLSMALLINT kText = 32000;
// The length of the value itself (in bytes; wide text: its UTF-16 units
// times 2).
constexpr SQLLEN kSize = -32000;
constexpr SQLLEN kUntouched = -12345;

class Values : public nvtest::ServerSuite {
 protected:
  static void SetUpTestSuite() {
    start_server({{"nvvalues_plain", {}}, {"nvvalues_no_locale", {"NO_LOCALE=1"}}});
  }

  SQLSMALLINT c_type_of(SQLSMALLINT c_type) const {
    if (c_type != kText) return c_type;
    return form() == Form::ansi ? SQL_C_CHAR : SQL_C_WCHAR;
  }
  // Text in the form's C type: UTF-8 as it is, or UTF-16 units.
  std::string text_bytes(const std::string &utf8) const {
    if (form() == Form::ansi) return utf8;
    const auto wide = nvtest::to_wide(utf8);
    return std::string(reinterpret_cast<const char *>(wide.data()), wide.size() * sizeof(SQLWCHAR));
  }
  std::string state() const { return nvtest::diag(form(), SQL_HANDLE_STMT, stmt).state; }
  std::string table(const char *base) const {
    return std::string(base) + "_" + nvtest::form_name(form());
  }
  // Column 1 of the ARD as SQL_C_NUMERIC of the precision and scale, for
  // SQLGetData with SQL_ARD_TYPE.
  void numeric_ard(SQLLEN precision, SQLLEN scale) {
    SQLHDESC ard = nullptr;
    ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
    const auto field = [&](SQLSMALLINT id, SQLLEN value) {
      return SQLSetDescField(ard, 1, id, reinterpret_cast<SQLPOINTER>(value), 0);
    };
    ASSERT_EQ(field(SQL_DESC_TYPE, SQL_C_NUMERIC), SQL_SUCCESS);
    ASSERT_EQ(field(SQL_DESC_PRECISION, precision), SQL_SUCCESS);
    ASSERT_EQ(field(SQL_DESC_SCALE, scale), SQL_SUCCESS);
  }

  // Binds parameter 1 of the statement (its parameters reset first) to
  // the value, kept until the next binding.
  void bind_value(SQLSMALLINT c_type, std::string value, SQLLEN length, SQLSMALLINT sql_type,
                  SQLULEN size, SQLSMALLINT digits) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    const bool text = c_type == kText;
    if (text) value = text_bytes(value);
    value.append(4, '\0');  // room for any alignment and a terminator
    bound_cell = length == kSize ? static_cast<SQLLEN>(value.size() - 4) : length;
    if (text && length >= 0 && form() == Form::wide) bound_cell *= 2;
    bound = std::move(value);
    EXPECT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, c_type_of(c_type), sql_type, size, digits,
                               bound.data(), static_cast<SQLLEN>(bound.size()), &bound_cell),
              SQL_SUCCESS)
        << state();
  }
  std::string bound;
  SQLLEN bound_cell = 0;

  // The literal that one parameter became in "SELECT ?, 'tag'", from the
  // server's statement log; "!" and the SQLSTATE when the execution was
  // refused.
  std::string sent_literal(SQLSMALLINT c_type, std::string value, SQLLEN length,
                           SQLSMALLINT sql_type, SQLULEN size, SQLSMALLINT digits,
                           const std::string &tag) {
    bind_value(c_type, std::move(value), length, sql_type, size, digits);
    const std::string sql = "SELECT ?, '" + tag + "'";
    const SQLRETURN rc = exec(sql);
    if (!SQL_SUCCEEDED(rc)) return "!" + state();
    const std::string tail = ", '" + tag + "'";
    for (const auto &s : server->statements()) {
      const size_t end = s.text.find(tail);
      if (s.kind == "query" && s.text.rfind("SELECT ", 0) == 0 && end != std::string::npos)
        return s.text.substr(7, end - 7);
    }
    return "(not in the log)";
  }
};

// One column value read with SQLGetData: the column's type and the value
// as it was stored, the C type and buffer asked for, and what comes out.
struct ReadCase {
  const char *column;  // the column's declared type
  const char *stored;  // the value's SQL literal
  SQLSMALLINT c_type;  // kText: character data in the test's form
  SQLLEN buffer;
  int ard_scale;       // >= 0: an ARD record of NUMERIC(10, ard_scale)
  std::string bytes;   // what the buffer holds (text: UTF-8, no terminator)
  SQLLEN length;       // kSize: the text's length in the form
  const char *state;   // "" for none
};

TEST_P(Values, ReadingEachCType) {
  const ReadCase cases[] = {
      // TIME columns hold durations: the text is kept as it is, and a
      // value beyond a day or below zero is no time of day.
      {"TIME", "'100:00:00'", kText, 32, -1, "100:00:00", kSize, ""},
      {"TIME", "'-01:00:00'", kText, 32, -1, "-01:00:00", kSize, ""},
      {"TIME", "'838:59:59'", kText, 32, -1, "838:59:59", kSize, ""},
      {"TIME", "'100:00:00'", SQL_C_BINARY, 32, -1, "100:00:00", 9, ""},
      {"TIME", "'12:34:56'", SQL_C_TYPE_TIME, 6, -1, time_of(12, 34, 56), 6, ""},
      {"TIME", "'100:00:00'", SQL_C_TYPE_TIME, 6, -1, "", kUntouched, "22008"},
      {"TIME", "'838:59:59'", SQL_C_TIME, 6, -1, "", kUntouched, "22008"},
      {"TIME", "'-01:00:00'", SQL_C_TYPE_TIME, 6, -1, "", kUntouched, "22008"},
      {"TIME", "'100:00:00'", SQL_C_TYPE_TIMESTAMP, 16, -1, "", kUntouched, "22008"},
      {"TIME", "'-01:00:00'", SQL_C_TIMESTAMP, 16, -1, "", kUntouched, "22008"},
      // SQL_C_NUMERIC says when it drops fraction digits.
      {"DECIMAL(10,4)", "1.2345", SQL_C_NUMERIC, 19, 2, raw(numeric(10, 2, false, 123)), 19,
       "01S07"},
      {"DECIMAL(10,4)", "1.2345", SQL_C_NUMERIC, 19, -1, raw(numeric(38, 0, false, 1)), 19,
       "01S07"},
      {"DECIMAL(10,4)", "-1.2500", SQL_C_NUMERIC, 19, 2, raw(numeric(10, 2, true, 125)), 19, ""},
      // Integers read the whole number.
      {"DOUBLE", "1e20", SQL_C_SLONG, 4, -1, "", kUntouched, "22003"},
      {"DOUBLE", "1e20", SQL_C_SBIGINT, 8, -1, "", kUntouched, "22003"},
      {"DOUBLE", "1500", SQL_C_SSHORT, 2, -1, raw(SQLSMALLINT{1500}), 2, ""},
      {"DECIMAL(10,1)", "2.9", SQL_C_SLONG, 4, -1, raw(SQLINTEGER{2}), 4, "01S07"},
      {"DECIMAL(10,1)", "-2.9", SQL_C_STINYINT, 1, -1, raw(SQLSCHAR{-2}), 1, "01S07"},
      {"DECIMAL(10,1)", "-2.9", SQL_C_ULONG, 4, -1, "", kUntouched, "22003"},
      {"INT", "42", SQL_C_SLONG, 4, -1, raw(SQLINTEGER{42}), 4, ""},
      {"DATE", "'2024-01-02'", SQL_C_TYPE_DATE, 6, -1, raw(SQL_DATE_STRUCT{2024, 1, 2}), 6, ""},
      // Text that is no number is no 0 (or 12, for "12abc"); blanks around
      // a number, an exponent and a fraction are read.
      {"VARCHAR(20)", "'abc'", SQL_C_SLONG, 4, -1, "", kUntouched, "22018"},
      {"VARCHAR(20)", "'n/a'", SQL_C_DOUBLE, 8, -1, "", kUntouched, "22018"},
      {"VARCHAR(20)", "''", SQL_C_NUMERIC, 19, -1, "", kUntouched, "22018"},
      {"VARCHAR(20)", "'12abc'", SQL_C_SLONG, 4, -1, "", kUntouched, "22018"},
      {"VARCHAR(20)", "'1e3x'", SQL_C_DOUBLE, 8, -1, "", kUntouched, "22018"},
      {"TIME", "'12:34:56'", SQL_C_SLONG, 4, -1, "", kUntouched, "22018"},
      {"VARCHAR(20)", "' 42 '", SQL_C_SLONG, 4, -1, raw(SQLINTEGER{42}), 4, ""},
      {"VARCHAR(20)", "'1e3'", SQL_C_SLONG, 4, -1, raw(SQLINTEGER{1000}), 4, ""},
      {"VARCHAR(20)", "'-0.5'", SQL_C_SLONG, 4, -1, raw(SQLINTEGER{0}), 4, "01S07"},
      {"VARCHAR(20)", "'-0.5'", SQL_C_DOUBLE, 8, -1, raw(-0.5), 8, ""},
      {"DATE", "'2024-01-02'", SQL_C_SLONG, 4, -1, raw(SQLINTEGER{20240102}), 4, ""},
      {"INT", "NULL", SQL_C_SLONG, 4, -1, "", SQL_NULL_DATA, ""},
      // A number beyond the C type is no infinity.
      {"VARCHAR(20)", "'1e400'", SQL_C_DOUBLE, 8, -1, "", kUntouched, "22003"},
      {"DOUBLE", "1e300", SQL_C_FLOAT, 4, -1, "", kUntouched, "22003"},
      // Text that is no date is no NULL or midnight; the server's zero
      // date is NULL.
      {"VARCHAR(20)", "'hello'", SQL_C_TYPE_DATE, 6, -1, "", kUntouched, "22018"},
      {"VARCHAR(20)", "'hello'", SQL_C_TYPE_TIMESTAMP, 16, -1, "", kUntouched, "22018"},
      {"VARCHAR(20)", "'hello'", SQL_C_TYPE_TIME, 6, -1, "", kUntouched, "22018"},
      {"VARCHAR(20)", "'2023-02-29'", SQL_C_TYPE_DATE, 6, -1, "", kUntouched, "22018"},
      {"DATE", "'0000-00-00'", SQL_C_TYPE_DATE, 6, -1, "", SQL_NULL_DATA, ""},
      // A DATETIME read as a date says that it drops a time of day.
      {"DATETIME", "'2024-01-02 03:04:05'", SQL_C_TYPE_DATE, 6, -1,
       raw(SQL_DATE_STRUCT{2024, 1, 2}), 6, "01S07"},
      {"DATETIME", "'2024-01-02 00:00:00'", SQL_C_TYPE_DATE, 6, -1,
       raw(SQL_DATE_STRUCT{2024, 1, 2}), 6, ""},
      // A BIT as character data is text with its terminator: a BIT(1) the
      // digit, a longer one (binary) its hexadecimal digits; as binary
      // data, its bytes.  It was the raw bytes, unterminated, and half a
      // wide unit.
      {"BIT(1)", "b'1'", kText, 32, -1, "1", kSize, ""},
      {"BIT(1)", "b'0'", kText, 32, -1, "0", kSize, ""},
      {"BIT(10)", "b'1000000001'", kText, 32, -1, "0201", kSize, ""},
      {"BIT(10)", "b'1000000001'", SQL_C_BINARY, 32, -1, "\x02\x01", 2, ""},
      // A date is read the same way into either C type, and a number or a
      // version is no date in either: '12.5' came as 2012-05-01 00:00:00
      // and as 0012-05-01.
      {"VARCHAR(20)", "'12.5'", SQL_C_TYPE_TIMESTAMP, 16, -1, "", kUntouched, "22018"},
      {"VARCHAR(20)", "'12.5'", SQL_C_TYPE_DATE, 6, -1, "", kUntouched, "22018"},
      {"VARCHAR(20)", "'1.2.3'", SQL_C_TYPE_TIMESTAMP, 16, -1, "", kUntouched, "22018"},
      {"VARCHAR(20)", "'1.2.3'", SQL_C_TYPE_DATE, 6, -1, "", kUntouched, "22018"},
      {"VARCHAR(20)", "'2024.02.29'", SQL_C_TYPE_TIMESTAMP, 16, -1,
       raw(SQL_TIMESTAMP_STRUCT{2024, 2, 29, 0, 0, 0, 0}), 16, ""},
      {"VARCHAR(20)", "'2024.02.29'", SQL_C_TYPE_DATE, 6, -1, raw(SQL_DATE_STRUCT{2024, 2, 29}), 6,
       ""},
      {"VARCHAR(20)", "'2024-02-29 10:11:12'", SQL_C_TYPE_TIMESTAMP, 16, -1,
       raw(SQL_TIMESTAMP_STRUCT{2024, 2, 29, 10, 11, 12, 0}), 16, ""},
      {"VARCHAR(20)", "'2024-02-29 10:11:12'", SQL_C_TYPE_DATE, 6, -1,
       raw(SQL_DATE_STRUCT{2024, 2, 29}), 6, "01S07"},
      {"VARCHAR(20)", "'24-02-29'", SQL_C_TYPE_TIMESTAMP, 16, -1,
       raw(SQL_TIMESTAMP_STRUCT{2024, 2, 29, 0, 0, 0, 0}), 16, ""},
      {"VARCHAR(20)", "'24-02-29'", SQL_C_TYPE_DATE, 6, -1, raw(SQL_DATE_STRUCT{2024, 2, 29}), 6,
       ""},
      // A float is rounded once, from the text: through a double the first
      // came as 1.0, and the second, which rounds to the largest float, as
      // out of range.
      {"VARCHAR(40)", "'1.000000059604644775390625000000001'", SQL_C_FLOAT, 4, -1,
       raw(std::nextafter(1.0f, 2.0f)), 4, ""},
      {"VARCHAR(40)", "'3.4028235677973366e38'", SQL_C_FLOAT, 4, -1, raw(FLT_MAX), 4, ""},
      {"VARCHAR(40)", "'-3.4028235677973366e38'", SQL_C_FLOAT, 4, -1, raw(-FLT_MAX), 4, ""},
      {"VARCHAR(40)", "'3.4028235677973367e38'", SQL_C_FLOAT, 4, -1, "", kUntouched, "22003"},
      {"VARCHAR(40)", "'1e-50'", SQL_C_FLOAT, 4, -1, raw(0.0f), 4, ""},
  };
  open("nvvalues_plain");
  const std::string t = table("readings");
  std::vector<std::string> setup = {"DROP TABLE IF EXISTS " + t};
  std::string columns = "k INT";
  for (size_t i = 0; i < std::size(cases); ++i)
    columns += ", c" + std::to_string(i) + " " + cases[i].column;
  setup.push_back("CREATE TABLE " + t + " (" + columns + ")");
  for (size_t i = 0; i < std::size(cases); ++i)
    setup.push_back("INSERT INTO " + t + " (k, c" + std::to_string(i) + ") VALUES (" +
                    std::to_string(i) + ", " + cases[i].stored + ")");
  for (const std::string &sql : setup) run({sql});

  for (size_t i = 0; i < std::size(cases); ++i) {
    const ReadCase &c = cases[i];
    SCOPED_TRACE(testing::Message() << c.column << " " << c.stored << " as C type " << c.c_type);
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
    const std::string column = "c" + std::to_string(i);
    ASSERT_EQ(exec("SELECT " + column + " FROM " + t + " WHERE k = " + std::to_string(i)),
              SQL_SUCCESS)
        << state();
    if (c.ard_scale >= 0) {
      ASSERT_NO_FATAL_FAILURE(numeric_ard(10, c.ard_scale));
    }
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << state();
    alignas(8) char buffer[64];
    std::memset(buffer, '~', sizeof buffer);
    SQLLEN length = kUntouched;
    const SQLSMALLINT c_type = c.ard_scale >= 0 ? SQL_ARD_TYPE : c_type_of(c.c_type);
    const SQLRETURN rc = SQLGetData(stmt, 1, c_type, buffer, c.buffer, &length);
    const std::string expected_state = c.state;
    const SQLRETURN expected_rc = expected_state.empty()       ? SQL_SUCCESS
                                  : expected_state[0] == '0' ? SQL_SUCCESS_WITH_INFO
                                                               : SQL_ERROR;
    EXPECT_EQ(rc, expected_rc);
    EXPECT_EQ(rc == SQL_SUCCESS ? std::string() : state(), expected_state);
    std::string bytes = c.bytes;
    SQLLEN expected_length = c.length;
    if (c.c_type == kText) {
      bytes = text_bytes(bytes);
      expected_length = static_cast<SQLLEN>(bytes.size());
      bytes.append(form() == Form::ansi ? 1 : 2, '\0');
    }
    EXPECT_EQ(length, expected_length);
    if (bytes.empty())
      EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '~'));
    else
      EXPECT_EQ(std::string(buffer, bytes.size()), bytes);
    // Whatever was delivered is not delivered again: a loop that reads
    // until SQL_NO_DATA ends (a NULL reads as NULL again).
    if (SQL_SUCCEEDED(rc) && length != SQL_NULL_DATA) {
      EXPECT_EQ(SQLGetData(stmt, 1, c_type, buffer, c.buffer, &length), SQL_NO_DATA);
    }
  }
}

// A SUM over a DECIMAL column is a DECIMAL of the column's scale with its
// exact digits, as text and as SQL_C_NUMERIC: ten rows of 499.95 summed in
// floating point came as 4999.499999999999, described as a DOUBLE.
TEST_P(Values, ADecimalSumReadsExactly) {
  open("nvvalues_plain");
  const std::string t = table("amounts_sum");
  std::string rows;
  for (int i = 0; i < 10; ++i) rows += std::string(i ? "," : "") + "(499.95)";
  run({"DROP TABLE IF EXISTS " + t, "CREATE TABLE " + t + " (p DECIMAL(10,2))",
       "INSERT INTO " + t + " VALUES " + rows});
  ASSERT_EQ(exec("SELECT SUM(p) FROM " + t), SQL_SUCCESS) << state();
  SQLCHAR name[32];
  SQLSMALLINT name_length = 0, type = 0, digits = -1, nullable = 0;
  SQLULEN size = 0;
  ASSERT_EQ(SQLDescribeCol(stmt, 1, name, sizeof name, &name_length, &type, &size, &digits,
                           &nullable),
            SQL_SUCCESS);
  EXPECT_EQ(type, SQL_DECIMAL);
  EXPECT_EQ(size, 32u);  // the column's precision widened by the sum
  EXPECT_EQ(digits, 2);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << state();
  alignas(8) char buffer[64] = {0};
  SQLLEN length = kUntouched;
  ASSERT_EQ(SQLGetData(stmt, 1, c_type_of(kText), buffer, sizeof buffer, &length), SQL_SUCCESS);
  const std::string text = text_bytes("4999.50");
  EXPECT_EQ(std::string(buffer, text.size()), text);
  EXPECT_EQ(length, static_cast<SQLLEN>(text.size()));

  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_EQ(exec("SELECT SUM(p) FROM " + t), SQL_SUCCESS) << state();
  ASSERT_NO_FATAL_FAILURE(numeric_ard(32, 2));
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << state();
  SQL_NUMERIC_STRUCT value{};
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_ARD_TYPE, &value, sizeof value, &length), SQL_SUCCESS)
      << state();
  EXPECT_EQ(raw(value), raw(numeric(32, 2, false, 499950)));
}

// Stands for today's local date (yyyy-mm-dd) in an expected literal.
const std::string kToday = "{today}";

std::string local_date() {
  const time_t now = time(nullptr);
  struct tm today;
  localtime_r(&now, &today);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &today);
  return text;
}

// One parameter value: its C type and bytes, the length cell, the SQL
// type with its size and digits, and the literal the server received, or
// "!" and the SQLSTATE.
struct SendCase {
  SQLSMALLINT c_type;  // kText: character data in the test's form
  std::string value;
  SQLLEN length;       // kSize: the value's own; text lengths count characters
  SQLSMALLINT sql_type;
  SQLULEN size;
  SQLSMALLINT digits;
  std::string expected;
};

TEST_P(Values, SendingEachCType) {
  const SendCase cases[] = {
      // SQL_C_NUMERIC: a whole part beyond the precision less the scale is
      // refused, never cut (123.45 is no 123.4).
      {SQL_C_NUMERIC, raw(numeric(5, 2, false, 12345)), kSize, SQL_NUMERIC, 10, 2, "123.45"},
      {SQL_C_NUMERIC, raw(numeric(5, 2, false, 12345)), kSize, SQL_DECIMAL, 5, 2, "123.45"},
      {SQL_C_NUMERIC, raw(numeric(5, 2, false, 12345)), kSize, SQL_DECIMAL, 4, 2, "!22003"},
      {SQL_C_NUMERIC, raw(numeric(5, 1, true, 12345)), kSize, SQL_NUMERIC, 4, 1, "!22003"},
      {SQL_C_NUMERIC, raw(numeric(4, 2, true, 9999)), kSize, SQL_NUMERIC, 4, 2, "-99.99"},
      // A date or time is no number.
      {SQL_C_TYPE_DATE, raw(SQL_DATE_STRUCT{2024, 1, 2}), kSize, SQL_INTEGER, 0, 0, "!07006"},
      {SQL_C_DATE, raw(SQL_DATE_STRUCT{2024, 1, 2}), kSize, SQL_DOUBLE, 0, 0, "!07006"},
      {SQL_C_TYPE_TIMESTAMP, raw(SQL_TIMESTAMP_STRUCT{2024, 1, 2, 3, 4, 5, 0}), kSize,
       SQL_DECIMAL, 10, 0, "!07006"},
      {SQL_C_TYPE_TIME, raw(SQL_TIME_STRUCT{3, 4, 5}), kSize, SQL_BIGINT, 0, 0, "!07006"},
      // Text for a floating-point type: the blanks around it are no part
      // of the number.
      {kText, " 2.5", kSize, SQL_DOUBLE, 0, 0, "2.5"},
      {kText, "2.5   ", 6, SQL_FLOAT, 0, 0, "2.5"},
      {kText, "  -1e3 ", SQL_NTS, SQL_REAL, 0, 0, "-1e3"},
      {kText, "2 5", kSize, SQL_DOUBLE, 0, 0, "!22018"},
      // A TIME text keeps its sign and its hours.
      {kText, "-01:00:00", kSize, SQL_TYPE_TIME, 0, 0, "'-01:00:00'"},
      {kText, "100:00:00", kSize, SQL_TYPE_TIME, 0, 0, "'100:00:00'"},
      {kText, "838:59:59", kSize, SQL_TIME, 0, 0, "'838:59:59'"},
      // and its fraction, when the decimal digits ask for one.
      {kText, "12:34:56.789", kSize, SQL_TYPE_TIME, 0, 3, "'12:34:56.789'"},
      {kText, "12:34:56.789", kSize, SQL_TIME, 0, 3, "'12:34:56.789'"},
      {kText, "12:34:56.789", kSize, SQL_TYPE_TIME, 0, 0, "'12:34:56'"},
      {SQL_C_TYPE_TIMESTAMP, raw(SQL_TIMESTAMP_STRUCT{2024, 1, 2, 3, 4, 5, 250000000}), kSize,
       SQL_TYPE_TIME, 0, 2, "'03:04:05.25'"},
      // Numbers the driver writes.
      {SQL_C_DOUBLE, raw(0.5), kSize, SQL_DOUBLE, 0, 0, "5.00000000000000000e-01"},
      {SQL_C_SLONG, raw(SQLINTEGER{-5}), kSize, SQL_INTEGER, 0, 0, "-5"},
      // A time of day sent as a timestamp is one of today: it went as the
      // time alone.
      {SQL_C_TYPE_TIME, raw(SQL_TIME_STRUCT{12, 34, 56}), kSize, SQL_TYPE_TIMESTAMP, 19, 0,
       "'" + kToday + " 12:34:56'"},
      {SQL_C_TIME, raw(SQL_TIME_STRUCT{1, 2, 3}), kSize, SQL_TIMESTAMP, 19, 0,
       "'" + kToday + " 01:02:03'"},
      // A number text goes as far as it was checked, to its first NUL: the
      // rest went with it.
      {kText, std::string("1\0" "2", 3), 3, SQL_INTEGER, 0, 0, "'1'"},
      {kText, std::string("2.5\0" "x", 5), 5, SQL_DECIMAL, 10, 1, "'2.5'"},
      // Text for a floating-point type may have the white space around it
      // that an exact type's may: a tab or a line feed was refused.
      {kText, "\t5", kSize, SQL_DOUBLE, 0, 0, "5"},
      {kText, "5\n", kSize, SQL_REAL, 0, 0, "5"},
      {kText, "\r\n-2.5e1\t", kSize, SQL_FLOAT, 0, 0, "-2.5e1"},
      // A BIT takes back the digit it reads as.
      {kText, "1", kSize, SQL_BIT, 1, 0, "1"},
  };
  open("nvvalues_plain");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const SendCase &c = cases[i];
    SCOPED_TRACE(testing::Message() << "case " << i << ": C type " << c.c_type << ", SQL type "
                                    << c.sql_type);
    const std::string tag = "send" + std::to_string(i) + nvtest::form_name(form());
    const std::string before = local_date();
    std::string sent =
        sent_literal(c.c_type, c.value, c.length, c.sql_type, c.size, c.digits, tag);
    const std::string after = local_date();
    /* Today, whichever side of midnight the statement was rendered on; in
       the wide form, whose application character set is not the
       connection's, a timestamp goes as _binary. */
    const size_t at = c.expected.find(kToday);
    if (at == std::string::npos) {
      EXPECT_EQ(sent, c.expected);
    } else {
      if (form() == Form::wide && sent.rfind("_binary", 0) == 0) sent.erase(0, 7);
      std::string on_before = c.expected, on_after = c.expected;
      on_before.replace(at, kToday.size(), before);
      on_after.replace(at, kToday.size(), after);
      EXPECT_TRUE(sent == on_before || sent == on_after) << sent << " for " << c.expected;
    }
  }
}

// One parameter inserted into a column of the declared type: the
// SQLSTATE of the execution, and what the column holds afterwards as
// text (null: the row was never inserted).
struct StoreCase {
  const char *column;
  SQLSMALLINT c_type;  // kText: character data in the test's form
  std::string value;
  SQLLEN length;       // kSize: the value's own
  SQLSMALLINT sql_type;
  SQLULEN size;
  SQLSMALLINT digits;
  const char *state;   // "" for none
  const char *stored;
};

constexpr SQLGUID kGuid = {0x12345678, 0x9abc, 0xdef0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};

TEST_P(Values, StoringEachCType) {
  using TS = SQL_TIMESTAMP_STRUCT;
  const StoreCase cases[] = {
      // Date and time fields are checked before anything is sent; the
      // zero date is the server's own.
      {"DATE", SQL_C_TYPE_DATE, raw(SQL_DATE_STRUCT{2024, 13, 1}), kSize, SQL_TYPE_DATE, 0, 0,
       "22007", nullptr},
      {"DATE", SQL_C_TYPE_DATE, raw(SQL_DATE_STRUCT{2023, 2, 29}), kSize, SQL_TYPE_DATE, 0, 0,
       "22007", nullptr},
      {"DATE", SQL_C_TYPE_DATE, raw(SQL_DATE_STRUCT{2024, 2, 29}), kSize, SQL_TYPE_DATE, 0, 0, "",
       "2024-02-29"},
      {"DATE", SQL_C_TYPE_DATE, raw(SQL_DATE_STRUCT{0, 0, 0}), kSize, SQL_TYPE_DATE, 0, 0, "",
       "0000-00-00"},
      {"DATETIME", SQL_C_TYPE_TIMESTAMP, raw(TS{2024, 1, 2, 25, 0, 0, 0}), kSize,
       SQL_TYPE_TIMESTAMP, 19, 0, "22008", nullptr},
      {"DATETIME", SQL_C_TYPE_TIMESTAMP, raw(TS{2024, 1, 2, 3, 4, 5, 1000000000}), kSize,
       SQL_TYPE_TIMESTAMP, 19, 0, "22008", nullptr},
      {"DATETIME", SQL_C_TYPE_TIMESTAMP, raw(TS{2024, 1, 2, 3, 4, 5, 0}), kSize,
       SQL_TYPE_TIMESTAMP, 19, 0, "", "2024-01-02 03:04:05"},
      {"TIME", SQL_C_TYPE_TIME, raw(SQL_TIME_STRUCT{12, 60, 0}), kSize, SQL_TYPE_TIME, 0, 0,
       "22008", nullptr},
      {"TIME", SQL_C_TYPE_TIMESTAMP, raw(TS{0, 0, 0, 3, 4, 5, 0}), kSize, SQL_TYPE_TIME, 0, 0, "",
       "03:04:05"},
      // Text for an exact number holds one.
      {"INT", kText, "abc", kSize, SQL_INTEGER, 0, 0, "22018", nullptr},
      {"DECIMAL(10,2)", kText, "12abc", kSize, SQL_DECIMAL, 10, 2, "22018", nullptr},
      {"INT", kText, " 42 ", kSize, SQL_INTEGER, 0, 0, "", "42"},
      // An integer fits its SQL type, signed or unsigned.
      {"TINYINT", SQL_C_SLONG, raw(SQLINTEGER{300}), kSize, SQL_TINYINT, 0, 0, "22003", nullptr},
      {"TINYINT", SQL_C_SLONG, raw(SQLINTEGER{-128}), kSize, SQL_TINYINT, 0, 0, "", "-128"},
      {"TINYINT UNSIGNED", SQL_C_SLONG, raw(SQLINTEGER{255}), kSize, SQL_TINYINT, 0, 0, "", "255"},
      {"INT", SQL_C_SBIGINT, raw(SQLBIGINT{1LL << 32}), kSize, SQL_INTEGER, 0, 0, "22003", nullptr},
      {"INT UNSIGNED", SQL_C_ULONG, raw(SQLUINTEGER{4294967295u}), kSize, SQL_INTEGER, 0, 0, "",
       "4294967295"},
      // A GUID is its text, whatever the length cell says.
      {"CHAR(36)", SQL_C_GUID, raw(kGuid), 0, SQL_CHAR, 36, 0, "",
       "12345678-9abc-def0-0123-456789abcdef"},
      {"VARCHAR(40)", SQL_C_GUID, raw(kGuid), kSize, SQL_GUID, 36, 0, "",
       "12345678-9abc-def0-0123-456789abcdef"},
  };
  open("nvvalues_plain");
  const std::string t = table("stored");
  std::string columns = "k INT";
  for (size_t i = 0; i < std::size(cases); ++i)
    columns += ", c" + std::to_string(i) + " " + cases[i].column;
  run({"DROP TABLE IF EXISTS " + t, "CREATE TABLE " + t + " (" + columns + ")"});
  for (size_t i = 0; i < std::size(cases); ++i) {
    const StoreCase &c = cases[i];
    SCOPED_TRACE(testing::Message() << "case " << i << ": C type " << c.c_type << " into "
                                    << c.column);
    const std::string column = "c" + std::to_string(i), key = std::to_string(i);
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_EQ(prepare("INSERT INTO " + t + " (k, " + column + ") VALUES (" + key + ", ?)"),
              SQL_SUCCESS)
        << state();
    bind_value(c.c_type, c.value, c.length, c.sql_type, c.size, c.digits);
    const SQLRETURN rc = SQLExecute(stmt);
    EXPECT_EQ(SQL_SUCCEEDED(rc) ? std::string() : state(), c.state);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    ASSERT_EQ(exec("SELECT " + column + " FROM " + t + " WHERE k = " + key), SQL_SUCCESS) << state();
    if (!c.stored) {
      EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
      continue;
    }
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    char text[64] = {};
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
    EXPECT_EQ(std::string(text), c.stored);
  }
}

// A fixed-size value sent at execution is one piece: a second is refused
// (which ends the execution: nothing is stored), and the statement runs
// again as it should.
TEST_P(Values, SecondPieceOfAFixedSizeValue) {
  open("nvvalues_plain");
  const std::string t = table("pieces");
  run({"DROP TABLE IF EXISTS " + t, "CREATE TABLE " + t + " (v INT)"});
  ASSERT_EQ(prepare("INSERT INTO " + t + " VALUES (?)"), SQL_SUCCESS) << state();
  SQLLEN at_exec = SQL_DATA_AT_EXEC;
  SQLINTEGER token = 0;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &token, 0,
                             &at_exec),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA) << state();
  SQLPOINTER asked = nullptr;
  ASSERT_EQ(SQLParamData(stmt, &asked), SQL_NEED_DATA);
  SQLINTEGER first = 7, second = 8;
  ASSERT_EQ(SQLPutData(stmt, &first, sizeof first), SQL_SUCCESS) << state();
  EXPECT_EQ(SQLPutData(stmt, &second, sizeof second), SQL_ERROR);
  EXPECT_EQ(state(), "HY019");
  EXPECT_NE(diag().message.find("Non-character and non-binary data sent in pieces"),
            std::string::npos)
      << diag().message;
  ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA) << state();
  ASSERT_EQ(SQLParamData(stmt, &asked), SQL_NEED_DATA);
  ASSERT_EQ(SQLPutData(stmt, &second, sizeof second), SQL_SUCCESS) << state();
  ASSERT_EQ(SQLParamData(stmt, &asked), SQL_SUCCESS) << state();
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_EQ(exec("SELECT v FROM " + t), SQL_SUCCESS) << state();
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  SQLINTEGER stored = 0;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &stored, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(stored, 8);
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
}

// Every integer type's display size holds its widest value, the sign of a
// signed one included: read into a buffer of the display size and a
// terminator, the value comes whole.
TEST_P(Values, IntegerDisplaySizesHoldTheExtremes) {
  struct Type {
    const char *name;
    SQLLEN display;
    const char *low, *high;
  };
  const Type types[] = {
      {"TINYINT", 4, "-128", "127"},
      {"TINYINT UNSIGNED", 3, "0", "255"},
      {"SMALLINT", 6, "-32768", "32767"},
      {"SMALLINT UNSIGNED", 5, "0", "65535"},
      {"MEDIUMINT", 9, "-8388608", "8388607"},
      {"MEDIUMINT UNSIGNED", 8, "0", "16777215"},
      {"INT", 11, "-2147483648", "2147483647"},
      {"INT UNSIGNED", 10, "0", "4294967295"},
      {"BIGINT", 20, "-9223372036854775808", "9223372036854775807"},
      // The test server keeps integers in 64 signed bits.
      {"BIGINT UNSIGNED", 20, "0", "9223372036854775807"},
  };
  open("nvvalues_plain");
  const std::string t = table("extremes");
  std::string columns, lows, highs;
  for (size_t i = 0; i < std::size(types); ++i) {
    const std::string sep = i ? ", " : "";
    columns += sep + "c" + std::to_string(i) + " " + types[i].name;
    lows += sep + types[i].low;
    highs += sep + types[i].high;
  }
  run({"DROP TABLE IF EXISTS " + t, "CREATE TABLE " + t + " (k INT, " + columns + ")",
       "INSERT INTO " + t + " VALUES (1, " + lows + "), (2, " + highs + ")"});
  ASSERT_EQ(exec("SELECT * FROM " + t + " ORDER BY k"), SQL_SUCCESS) << state();
  for (const char *const Type::*extreme : {&Type::low, &Type::high}) {
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << state();
    for (size_t i = 0; i < std::size(types); ++i) {
      const Type &type = types[i];
      SCOPED_TRACE(testing::Message() << type.name << " " << type.*extreme);
      const auto column = static_cast<SQLUSMALLINT>(i + 2);
      SQLLEN display = 0;
      ASSERT_EQ(SQLColAttribute(stmt, column, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &display),
                SQL_SUCCESS);
      EXPECT_EQ(display, type.display);
      const size_t units = static_cast<size_t>(display) + 1;
      SQLLEN length = 0;
      std::string text;
      SQLRETURN rc;
      if (form() == Form::ansi) {
        std::vector<char> buffer(units);
        rc = SQLGetData(stmt, column, SQL_C_CHAR, buffer.data(), static_cast<SQLLEN>(units),
                        &length);
        text = buffer.data();
      } else {
        std::vector<SQLWCHAR> buffer(units);
        rc = SQLGetData(stmt, column, SQL_C_WCHAR, buffer.data(),
                        static_cast<SQLLEN>(units * sizeof(SQLWCHAR)), &length);
        for (size_t u = 0; u < units && buffer[u]; ++u) text += static_cast<char>(buffer[u]);
      }
      EXPECT_EQ(rc, SQL_SUCCESS) << state();
      EXPECT_EQ(text, type.*extreme);
    }
  }
}

// A TIME parameter with decimal digits is stored with its fraction.
TEST_P(Values, TimeParameterKeepsItsFraction) {
  open("nvvalues_plain");
  const std::string t = table("times");
  run({"DROP TABLE IF EXISTS " + t, "CREATE TABLE " + t + " (k INT, v TIME(3))"});
  ASSERT_EQ(prepare("INSERT INTO " + t + " VALUES (1, ?)"), SQL_SUCCESS) << state();
  SQL_TIMESTAMP_STRUCT ts{2024, 1, 2, 12, 34, 56, 789000000};
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIME, 12, 3,
                             &ts, sizeof ts, nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << state();
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  ASSERT_EQ(exec("SELECT v FROM " + t + " WHERE k = 1"), SQL_SUCCESS) << state();
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  char text[32] = {};
  SQLLEN length = 0;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
  EXPECT_EQ(std::string(text), "12:34:56.789");
}

// NO_LOCALE once kept the process's numeric conventions for the numbers
// the driver writes: 0.5 went out as 5,00000000000000000e-01, which the
// server reads as two values.  Numbers in statement text always take ".".
TEST_P(Values, NumbersKeepTheirPointInACommaLocale) {
  nvtest::PrivateLocale locale;
  if (!locale.ok()) GTEST_SKIP() << "localedef cannot build " << locale.name() << " here";
  // In a process of its own, which ends without running exit handlers
  // (the C library keeps memory for the locale path).
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        nvtest::ScopedEnv path("LOCPATH", locale.dir().c_str());
        open("nvvalues_no_locale");
        bool ok = setlocale(LC_NUMERIC, locale.name()) != nullptr;
        char printed[8];
        std::snprintf(printed, sizeof printed, "%.1f", 0.5);
        ok = ok && std::string(printed) == "0,5";
        const std::string tag = std::string("comma") + nvtest::form_name(form());
        double half = 0.5;
        const std::string sent = sent_literal(SQL_C_DOUBLE, raw(half), kSize, SQL_DOUBLE, 0, 0, tag);
        const std::string text = sent_literal(kText, "0.25", kSize, SQL_DOUBLE, 0, 0, tag + "t");
        setlocale(LC_NUMERIC, "C");
        std::fprintf(stderr, "sent %s and %s\n", sent.c_str(), text.c_str());
        ok = ok && sent == "5.00000000000000000e-01" && text == "0.25";
        std::fprintf(stderr, "%s\n", ok ? "point kept" : "wrong");
        std::fflush(stderr);
        _exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "point kept");
}

TEST_P(Values, DescribeParamOfAMissingMarker) {
  open("nvvalues_plain");
  ASSERT_EQ(prepare("SELECT ?, ?"), SQL_SUCCESS);
  SQLSMALLINT type = 0, digits = 0, nullable = 0;
  SQLULEN size = 0;
  EXPECT_EQ(SQLDescribeParam(stmt, 2, &type, &size, &digits, &nullable), SQL_SUCCESS);
  EXPECT_EQ(type, SQL_VARCHAR);
  type = 0;
  EXPECT_EQ(SQLDescribeParam(stmt, 3, &type, &size, &digits, &nullable), SQL_ERROR);
  EXPECT_EQ(state(), "07009");
  EXPECT_EQ(type, 0);
}

INSTANTIATE_TEST_SUITE_P(Forms, Values, testing::Values(Form::ansi, Form::wide),
                         [](const auto &param_info) { return nvtest::form_name(param_info.param); });

// pyodbc reads TIME columns as datetime.time, which has no 100 hours and
// no sign: such values come as an error, not as a wrong time; read with an
// output converter they are the server's text.
class PyodbcValues : public nvtest::PyodbcSuite {};

TEST_F(PyodbcValues, TimeBeyondADayIsAnErrorNotAWrongTime) {
  const nvtest::PyodbcRun run = script(
      "times", "nvpyodbc_values",
      "import decimal\n"
      "cur.execute('CREATE TABLE spans (k INT, t TIME)')\n"
      "cur.execute(\"INSERT INTO spans VALUES (1, '100:00:00'), (2, '-01:00:00'), "
      "(3, '12:34:56')\")\n"
      "for k in (1, 2, 3):\n"
      "    try:\n"
      "        cur.execute('SELECT t FROM spans WHERE k = ?', k)\n"
      "        print(k, repr(cur.fetchone()[0]))\n"
      "    except pyodbc.Error as e:\n"
      "        print(k, type(e).__name__, e.args[0])\n"
      "c.add_output_converter(pyodbc.SQL_TYPE_TIME, lambda b: b.decode())\n"
      "cur.execute('SELECT t FROM spans ORDER BY k')\n"
      "print([r[0] for r in cur.fetchall()])\n"
      "c.clear_output_converters()\n"
      "cur.execute('CREATE TABLE amounts (a DECIMAL(4,2))')\n"
      "cur.fast_executemany = True\n"
      "for value in ('12.34', '123.45'):\n"
      "    cur.setinputsizes([(pyodbc.SQL_DECIMAL, 4, 2)])\n"
      "    try:\n"
      "        cur.executemany('INSERT INTO amounts VALUES (?)', [(decimal.Decimal(value),)])\n"
      "        print(value, 'stored')\n"
      "    except pyodbc.Error as e:\n"
      "        print(value, type(e).__name__, e.args[0])\n"
      "cur.execute('SELECT a FROM amounts')\n"
      "print([r[0] for r in cur.fetchall()])\n"
      "c.close()\n"
      "print('done')\n");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output,
            "1 DataError 22008\n"
            "2 DataError 22008\n"
            "3 datetime.time(12, 34, 56)\n"
            "['100:00:00', '-01:00:00', '12:34:56']\n"
            "12.34 stored\n"
            "123.45 DataError 22003\n"
            "[Decimal('12.34')]\n"
            "done\n");
  std::vector<std::string> inserts;
  for (const nvtest::LoggedStatement &s : server().statements())
    if (s.text.rfind("INSERT INTO amounts", 0) == 0) inserts.push_back(s.text);
  EXPECT_EQ(inserts, std::vector<std::string>{"INSERT INTO amounts VALUES (12.34)"});
}

// pyodbc sizes a datetime parameter from the first SQL_TYPE_TIMESTAMP row
// of SQLGetTypeInfo: with its COLUMN_SIZE of 21 it kept one digit of the
// microseconds, 10:00:00.123456 went in as 10:00:00.1.  A DATETIME(6)
// column is described with its six digits, and reads back whole.
TEST_F(PyodbcValues, MicrosecondsOfADatetime6GoInAndComeBack) {
  const nvtest::PyodbcRun run = script(
      "stamps", "nvpyodbc_stamps",
      "import datetime\n"
      "cur.execute('CREATE TABLE stamps (k INT, d DATETIME(6), t TIME(3), p DATETIME)')\n"
      "cur.execute('INSERT INTO stamps VALUES (1, ?, NULL, NULL)',\n"
      "            datetime.datetime(2024, 1, 1, 10, 0, 0, 123456))\n"
      "cur.execute(\"INSERT INTO stamps VALUES (2, '2024-01-01 10:00:00.654321', NULL, NULL)\")\n"
      "cur.execute('SELECT d, t, p FROM stamps ORDER BY k')\n"
      "print([(d[0], d[3], d[5]) for d in cur.description])\n"
      "print([r[0] for r in cur.fetchall()])\n"
      "c.close()\n");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output,
            "[('d', 26, 6), ('t', 12, 3), ('p', 19, 0)]\n"
            "[datetime.datetime(2024, 1, 1, 10, 0, 0, 123456), "
            "datetime.datetime(2024, 1, 1, 10, 0, 0, 654321)]\n");
}

}  // namespace
