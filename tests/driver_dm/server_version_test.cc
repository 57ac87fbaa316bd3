// A server whose version has a two-digit major number (10.0.1) through
// unixODBC, in both forms: versions compare as numbers, so the connect is
// accepted and text with four-byte characters reaches the server.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>

#include "tests/driver_dm/dm_client.h"
#include "tests/driver_dm/server_suite.h"

namespace {

using nvtest::Form;

class NewerServer : public nvtest::ServerSuite {
 protected:
  static void SetUpTestSuite() {
    nvtest::TestServerOptions options;
    options.extra_args = {"--server-version", "10.0.1"};
    start_server({{"nvversion10", {"CHARSET=utf8mb4"}}}, std::move(options));
  }
};

INSTANTIATE_TEST_SUITE_P(Forms, NewerServer, testing::Values(Form::ansi, Form::wide),
                         [](const testing::TestParamInfo<Form> &param_info) {
                           return nvtest::form_name(param_info.param);
                         });

TEST_P(NewerServer, AcceptsTheConnectAndFourByteText) {
  open("nvversion10");
  SQLCHAR version[32] = {0};
  SQLSMALLINT length = 0;
  EXPECT_EQ(SQLGetInfo(connection->dbc, SQL_DBMS_VER, version, sizeof version, &length),
            SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char *>(version), "10.0.1");

  const std::string table = std::string("nvemoji_") + nvtest::form_name(form());
  ASSERT_TRUE(SQL_SUCCEEDED(exec("DROP TABLE IF EXISTS " + table)));
  ASSERT_TRUE(SQL_SUCCEEDED(exec("CREATE TABLE " + table + " (t VARCHAR(10) CHARACTER SET utf8mb4)")));
  // "a", U+1F600 as a surrogate pair, "b".
  SQLWCHAR text[] = {'a', 0xD83D, 0xDE00, 'b', 0};
  SQLLEN text_length = SQL_NTS;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 10, 0, text, 0,
                             &text_length),
            SQL_SUCCESS);
  ASSERT_EQ(exec("INSERT INTO " + table + " VALUES (?)"), SQL_SUCCESS) << diag().message;
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  SQLFreeStmt(stmt, SQL_CLOSE);

  ASSERT_EQ(exec("SELECT t FROM " + table), SQL_SUCCESS) << diag().message;
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  SQLWCHAR back[16] = {0};
  SQLLEN back_length = 0;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_WCHAR, back, sizeof back, &back_length), SQL_SUCCESS)
      << diag().message;
  EXPECT_EQ(back_length, static_cast<SQLLEN>(4 * sizeof(SQLWCHAR)));
  EXPECT_EQ(std::basic_string<SQLWCHAR>(back), std::basic_string<SQLWCHAR>(text));
}

}  // namespace
