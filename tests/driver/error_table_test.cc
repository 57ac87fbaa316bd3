// The driver's error table in both forms, the setters that copy its rows
// into a record, and the mapping of server and client error numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/diag.h"
#include "tests/driver/driver_handles.h"

namespace {

struct RowCase {
  int row;
  const char *state3;
  const char *state2;
  const char *message;
};

// Every row: SQLSTATE in the ODBC 3 and ODBC 2 forms and the default text.
constexpr RowCase kRows[] = {
    {0, "01000", "01000", "General warning"},
    {1, "01004", "01004", "String data, right truncated"},
    {2, "01S02", "01S02", "Option value changed"},
    {3, "01S03", "01S03", "No rows updated/deleted"},
    {4, "01S04", "01S04", "More than one row updated/deleted"},
    {5, "01S06", "01S06", "Attempt to fetch before the result set returned the first rowset"},
    {6, "07001", "07001", "SQLBindParameter not used for all parameters"},
    {7, "07005", "24000", "Prepared statement not a cursor-specification"},
    {8, "07006", "07006", "Restricted data type attribute violation"},
    {9, "07009", "07009", "Invalid descriptor index"},
    {10, "08002", "08002", "Connection name in use"},
    {11, "08003", "08003", "Connection does not exist"},
    {12, "24000", "24000", "Invalid cursor state"},
    {13, "25000", "25000", "Invalid transaction state"},
    {14, "25S01", "25S01", "Transaction state unknown"},
    {15, "34000", "34000", "Invalid cursor name"},
    {16, "HYT00", "HYT00", "Timeout expired"},
    {17, "HY000", "S1000", "General driver defined error"},
    {18, "HY001", "S1001", "Memory allocation error"},
    {19, "HY002", "S1002", "Invalid column number"},
    {20, "HY003", "S1003", "Invalid application buffer type"},
    {21, "HY004", "S1004", "Invalid SQL data type"},
    {22, "HY007", "S1007", "Associated statement is not prepared"},
    {23, "HY009", "S1009", "Invalid use of null pointer"},
    {24, "HY010", "S1010", "Function sequence error"},
    {25, "HY011", "S1011", "Attribute can not be set now"},
    {26, "HY012", "S1012", "Invalid transaction operation code"},
    {27, "HY013", "S1013", "Memory management error"},
    {28, "HY015", "S1015", "No cursor name available"},
    {29, "HY016", "S1016", "Cannot modify an implementation row descriptor"},
    {30, "HY017", "S1017", "Invalid use of an automatically allocated descriptor handle"},
    {31, "HY024", "S1024", "Invalid attribute value"},
    {32, "HY090", "S1090", "Invalid string or buffer length"},
    {33, "HY091", "S1091", "Invalid descriptor field identifier"},
    {34, "HY092", "S1092", "Invalid attribute/option identifier"},
    {35, "HY093", "S1093", "Invalid parameter number"},
    {36, "HY095", "S1095", "Function type out of range"},
    {37, "HY106", "S1106", "Fetch type out of range"},
    {38, "HY107", "S1107", "Row value out of range"},
    {39, "HY109", "S1109", "Invalid cursor position"},
    {40, "HYC00", "S1C00", "Optional feature not implemented"},
    {41, "21S01", "21S01", "Column count does not match value count"},
    {42, "23000", "23000", "Integrity constraint violation"},
    {43, "42000", "37000", "Syntax error or access violation"},
    {44, "42S01", "S0001", "Base table or view already exists "},
    {45, "42S02", "S0002", "Base table or view not found"},
    {46, "42S12", "S0012", "Index not found"},
    {47, "42S21", "S0021", "Column already exists"},
    {48, "42S22", "S0022", "Column not found"},
    {49, "08S01", "08S01", "Communication link failure"},
};
static_assert(std::size(kRows) == NVODBC_ERROR_ROWS);

// Runs the body with the shared tables in one form, and restores the
// ODBC 3 form afterwards.
template <class F>
void in_form(bool odbc2, F &&body) {
  odbc2 ? nvodbc_sqlstate2_init() : nvodbc_sqlstate3_init();
  body();
  nvodbc_sqlstate3_init();
}

// Walks both forms over all 50 rows, 100 cases in all. Each case checks the shared table first,
// then what copy_error copies from it into a record.
TEST(ErrorTable, EveryRowInBothFormsThroughTheSetter) {
  for (bool odbc2 : {false, true}) {
    const auto &table = odbc2 ? nvodbc2_errors : nvodbc3_errors;
    for (const RowCase &c : kRows) {
      SCOPED_TRACE(testing::Message() << "row " << c.row << (odbc2 ? " ODBC 2" : " ODBC 3"));
      const char *state = odbc2 ? c.state2 : c.state3;
      EXPECT_STREQ(table[c.row].sqlstate, state);
      EXPECT_STREQ(table[c.row].message, c.message);
      // Rows 0 to 5 are the 01xxx warnings and answer SQL_SUCCESS_WITH_INFO; every later row
      // answers SQL_ERROR. For example, row 6, "07001", is an error.
      const SQLSMALLINT retcode = c.row <= 5 ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
      EXPECT_EQ(table[c.row].retcode, retcode);

      // A record takes the row in the form in force, the default text
      // behind the prefix and 500 + row as its native number.
      ErrorRecord record{};
      // A null message and a native number of 0 make copy_error fall back to the row's own text
      // and number. The prefix "[p]" goes before that text with no separator.
      in_form(odbc2, [&] { EXPECT_EQ(copy_error(&record, c.row, nullptr, 0, "[p]"), retcode); });
      EXPECT_STREQ(record.sqlstate, state);
      EXPECT_EQ(std::string(record.message), std::string("[p]") + c.message);
      // The native number is 500 plus the row index, so row 49, "08S01", gives 549.
      EXPECT_EQ(record.native, 500 + c.row);
      EXPECT_EQ(record.retcode, retcode);
    }
  }
}

// Covers the setters that take a row index or an explicit SQLSTATE, and how each combines the
// connection's prefix, the given text and the native number.
TEST(ErrorTable, SetterMessageNativeAndPrefixRules) {
  nvtest::DriverHandles h;
  // A given message and native number replace the row's.
  EXPECT_EQ(set_conn_error(h.d(), NVERR_HY000, "own text", 1234), SQL_ERROR);
  nvtest::Diag d = nvtest::diag_of(SQL_HANDLE_DBC, h.dbc);
  EXPECT_EQ(d.state, "HY000");
  // The expected text is the connection's default prefix followed directly by the given message.
  EXPECT_EQ(d.message, "[Norvik][ODBC 8.3 Driver]own text");
  EXPECT_EQ(d.native, 1234);

  // Statements take the connection's prefix, empty before a connect.
  EXPECT_EQ(set_error(h.s(), NVERR_01004, nullptr, 0), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(nvtest::diag_of(SQL_HANDLE_STMT, h.stmt).message, "String data, right truncated");
  // Writing the prefix straight into the connection shows that the statement setter reads the
  // connection's prefix at the time of the call.
  std::strcpy(h.d()->error_prefix, "[Norvik][ODBC 8.3 Driver][norvikd-8.3.0]");
  EXPECT_EQ(set_handle_error(SQL_HANDLE_STMT, h.stmt, NVERR_HYC00, nullptr, 0), SQL_ERROR);
  d = nvtest::diag_of(SQL_HANDLE_STMT, h.stmt);
  EXPECT_EQ(d.message, "[Norvik][ODBC 8.3 Driver][norvikd-8.3.0]Optional feature not implemented");
  // HYC00 is row 40, so its native number is 500 + 40.
  EXPECT_EQ(d.native, 540);

  // The explicit-SQLSTATE setters answer SQL_ERROR whatever the state and
  // leave the return code alone.
  h.s()->error.retcode = 77;
  // Even a warning state such as "01004" gets SQL_ERROR back from these setters.
  EXPECT_EQ(nvodbc_set_stmt_error(h.s(), "01004", "cut", 0), SQL_ERROR);
  EXPECT_EQ(h.s()->error.retcode, 77);
  EXPECT_EQ(set_dbc_error(h.d(), "01004", "cut", 0), SQL_ERROR);

  // Setters on other handle types record nothing.
  EXPECT_EQ(set_handle_error(9, h.stmt, NVERR_HY000, nullptr, 0), SQL_INVALID_HANDLE);

  // Messages are cut at 512 characters, prefix included.
  const std::string long_text(700, 'x');
  set_conn_error(h.d(), NVERR_HY000, long_text.c_str(), 0);
  // The prefix counts toward the limit, so 700 characters of text leave exactly NVODBC_MESSAGE_MAX
  // characters in all.
  EXPECT_EQ(std::strlen(h.d()->error.message), NVODBC_MESSAGE_MAX);
}

// Each number is stored on the connection's client handle, then handle_connection_error copies it
// onto the statement. 2006 and 2013 become 08S01 and 2008 becomes HY001. 1064, which
// translate_error maps to 42000, keeps the HY000 given here.
TEST(ErrorTable, ClientErrorsOfAStatement) {
  nvtest::DriverHandles h;
  struct {
    unsigned int number;
    const char *state;
  } cases[] = {{2006, "08S01"}, {2013, "08S01"}, {2008, "HY001"}, {1064, "HY000"}};
  for (const auto &c : cases) {
    set_norvik_error(&h.d()->handle, c.number, "HY000");
    EXPECT_EQ(handle_connection_error(h.s()), SQL_ERROR);
    EXPECT_EQ(nvtest::diag_of(SQL_HANDLE_STMT, h.stmt).state, c.state) << c.number;
    EXPECT_EQ(h.s()->error.native, static_cast<SQLINTEGER>(c.number));
  }
  // set_mem_error fills in its own text and the number 2008 without a given state, and the
  // statement then reports HY001.
  set_mem_error(&h.d()->handle);
  handle_connection_error(h.s());
  nvtest::Diag d = nvtest::diag_of(SQL_HANDLE_STMT, h.stmt);
  EXPECT_EQ(d.state, "HY001");
  EXPECT_EQ(d.message, "Memory allocation failed");
  EXPECT_EQ(d.native, 2008);
  // The memory error's number does not count as a lost connection, while 2006 does.
  EXPECT_TRUE(is_connection_lost(2006));
  EXPECT_FALSE(is_connection_lost(2008));
}

// Each server or client number maps to one state per form. The row passed in decides the state
// only for numbers the mapping does not list.
TEST(ErrorTable, TranslateErrorInBothForms) {
  struct Case {
    unsigned int number;
    int default_row;
    const char *state3;
    const char *state2;
  } cases[] = {
      {1016, NVERR_HY000, "42S02", "S0002"}, {1017, NVERR_HY000, "42S02", "S0002"},
      {1051, NVERR_HY000, "42S02", "S0002"}, {1146, NVERR_HY000, "42S02", "S0002"},
      {1022, NVERR_HY000, "23000", "23000"}, {1062, NVERR_HY000, "23000", "23000"},
      {1046, NVERR_HY000, "3D000", "3D000"}, {1050, NVERR_HY000, "42S01", "S0001"},
      {1054, NVERR_HY000, "42S22", "S0022"}, {1058, NVERR_HY000, "21S01", "21S01"},
      {1060, NVERR_HY000, "42S21", "S0021"}, {1064, NVERR_HY000, "42000", "37000"},
      {1305, NVERR_HY000, "42000", "37000"}, {1082, NVERR_HY000, "42S12", "S0012"},
      {1091, NVERR_HY000, "42S12", "S0012"}, {2002, NVERR_HY000, "08S01", "08S01"},
      {2006, NVERR_HY000, "08S01", "08S01"}, {2012, NVERR_HY000, "08S01", "08S01"},
      {2013, NVERR_HY000, "08S01", "08S01"},
      // An unlisted number keeps the default row, in the form in force,
      // and "HYT00" keeps its ODBC 3 form in both.
      {9999, NVERR_HY000, "HY000", "S1000"}, {1205, NVERR_HYT00, "HYT00", "HYT00"},
      {0, NVERR_HY001, "HY001", "S1001"},
  };
  for (bool odbc2 : {false, true}) {
    for (const Case &c : cases) {
      // Five '?' characters plus the NUL fill the 6-byte buffer, so a state that translate_error
      // leaves unwritten fails the comparison.
      char state[6] = "?????";
      in_form(odbc2, [&] { translate_error(state, c.default_row, c.number); });
      EXPECT_STREQ(state, odbc2 ? c.state2 : c.state3) << c.number << (odbc2 ? " ODBC 2" : "");
    }
  }
}

// The answer is made state by state, not by class: IM001 and IM012 are subclasses but IM009 is
// not, and HY095 is one while HY000 is not.
TEST(ErrorTable, Odbc3Subclasses) {
  for (const char *s : {"01S00", "08S01", "42S02", "HY095", "HYT00", "IM001", "IM012"})
    EXPECT_TRUE(is_odbc3_subclass(s)) << s;
  for (const char *s : {"HY000", "01004", "42000", "IM009", "S1000", ""})
    EXPECT_FALSE(is_odbc3_subclass(s)) << s;
}

}  // namespace
