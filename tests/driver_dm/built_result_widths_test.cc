// Results the driver builds itself describe their text columns wide enough
// for the values they hold, in both forms: applications size their
// buffers from a column's display size and length (DBD::ODBC binds the
// larger of the two plus the terminator) and a longer value arrives cut
// short.  A column default of 100 characters in SQLColumns' COLUMN_DEF, on
// both catalog roads (the type-information result: tests/driver/
// type_info_sizes_test.cc).
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <string>

#include "tests/driver_dm/dm_client.h"
#include "tests/driver_dm/server_suite.h"

namespace {

using nvtest::Form;

class BuiltResultWidths : public nvtest::ServerSuite {
 protected:
  static void SetUpTestSuite() {
    start_server({{"nvwidths_is", {}}, {"nvwidths_show", {"NO_I_S=1"}}});
  }

  // Every value of column `column` of the statement's result, fetched to
  // its end: its length in characters against the column's display size
  // and length.
  void expect_values_fit(SQLUSMALLINT column, size_t longest_expected) {
    SQLLEN display = 0, length = 0;
    ASSERT_EQ(SQLColAttribute(stmt, column, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &display),
              SQL_SUCCESS);
    ASSERT_EQ(SQLColAttribute(stmt, column, SQL_DESC_LENGTH, nullptr, 0, nullptr, &length),
              SQL_SUCCESS);
    size_t longest = 0;
    SQLRETURN rc;
    std::string value(1000, '\0');
    while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) {
      SQLLEN n = 0;
      ASSERT_EQ(SQLGetData(stmt, column, SQL_C_CHAR, value.data(), value.size(), &n), SQL_SUCCESS);
      if (n == SQL_NULL_DATA) continue;
      EXPECT_LE(n, display) << value.c_str();  // ASCII: bytes are characters
      EXPECT_LE(n, length) << value.c_str();
      longest = std::max(longest, static_cast<size_t>(n));
    }
    EXPECT_EQ(rc, SQL_NO_DATA);
    EXPECT_EQ(longest, longest_expected);
  }
};

TEST_P(BuiltResultWidths, ColumnDefaultsFitTheirColumn) {
  for (const char *dsn : {"nvwidths_is", "nvwidths_show"}) {
    SCOPED_TRACE(dsn);
    if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    stmt = nullptr;
    if (connection) SQLDisconnect(connection->dbc);
    open(dsn);
    ASSERT_TRUE(SQL_SUCCEEDED(exec("CREATE TABLE IF NOT EXISTS long_default (v VARCHAR(300) "
                                   "DEFAULT '" + std::string(100, 'd') + "')")));
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLRETURN rc;
    if (form() == Form::ansi) {
      std::string table = "long_default";
      rc = SQLColumns(stmt, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR *>(table.data()),
                      SQL_NTS, nullptr, 0);
    } else {
      auto table = nvtest::to_wide("long_default");
      rc = SQLColumnsW(stmt, nullptr, 0, nullptr, 0, table.data(), SQL_NTS, nullptr, 0);
    }
    ASSERT_EQ(rc, SQL_SUCCESS);
    expect_values_fit(13, 102);  // COLUMN_DEF, quoted
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, BuiltResultWidths, testing::Values(Form::ansi, Form::wide),
                         [](const testing::TestParamInfo<Form> &param_info) {
                           return nvtest::form_name(param_info.param);
                         });

}  // namespace
