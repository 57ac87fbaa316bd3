// A server whose version has a two-digit major number (10.0.1) through
// unixODBC, in both forms: versions compare as numbers, so the connect is
// accepted and text with four-byte characters reaches the server; and a
// 9.x server, which reads four-byte characters, on a data source with the
// default (three-byte utf8) connection set.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>

#include "tests/driver_dm/dm_client.h"
#include "tests/driver_dm/server_suite.h"

namespace {

using nvtest::Form;

class VersionSuite : public nvtest::ServerSuite {
 protected:
  // Makes `table` of one utf8mb4 column and inserts the wide text through a
  // parameter.
  void insert_wide(const std::string &table, SQLWCHAR *text) {
    ASSERT_TRUE(SQL_SUCCEEDED(exec("DROP TABLE IF EXISTS " + table)));
    ASSERT_TRUE(
        SQL_SUCCEEDED(exec("CREATE TABLE " + table + " (t VARCHAR(10) CHARACTER SET utf8mb4)")));
    SQLLEN text_length = SQL_NTS;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 10, 0, text,
                               0, &text_length),
              SQL_SUCCESS);
    ASSERT_EQ(exec("INSERT INTO " + table + " VALUES (?)"), SQL_SUCCESS) << diag().message;
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
};

class NewerServer : public VersionSuite {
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
  // "a", U+1F600 as a surrogate pair, "b".
  SQLWCHAR text[] = {'a', 0xD83D, 0xDE00, 'b', 0};
  insert_wide(table, text);
  if (HasFatalFailure()) return;

  ASSERT_EQ(exec("SELECT t FROM " + table), SQL_SUCCESS) << diag().message;
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  SQLWCHAR back[16] = {0};
  SQLLEN back_length = 0;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_WCHAR, back, sizeof back, &back_length), SQL_SUCCESS)
      << diag().message;
  EXPECT_EQ(back_length, static_cast<SQLLEN>(4 * sizeof(SQLWCHAR)));
  EXPECT_EQ(std::basic_string<SQLWCHAR>(back), std::basic_string<SQLWCHAR>(text));
}

class NinthServer : public VersionSuite {
 protected:
  static void SetUpTestSuite() {
    nvtest::TestServerOptions options;
    options.extra_args = {"--server-version", "9.0.4"};
    start_server({{"nvversion9", {}}}, std::move(options));
  }
};

INSTANTIATE_TEST_SUITE_P(Forms, NinthServer, testing::Values(Form::ansi, Form::wide),
                         [](const testing::TestParamInfo<Form> &param_info) {
                           return nvtest::form_name(param_info.param);
                         });

// A wide value with a character beyond utf8 went as _utf8 0x61F09F988062 and
// was refused (1300); it goes as utf8mb4 text and is stored.
TEST_P(NinthServer, AFourByteCharacterThroughAWideParameterOnADefaultSource) {
  open("nvversion9");
  const std::string table = std::string("nvemoji9_") + nvtest::form_name(form());
  SQLWCHAR text[] = {'a', 0xD83D, 0xDE00, '\'', 'b', 0};
  insert_wide(table, text);
  if (HasFatalFailure()) return;

  // Read back as its bytes: a utf8 connection cannot carry the character.
  ASSERT_EQ(exec("SELECT HEX(t) FROM " + table), SQL_SUCCESS) << diag().message;
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  SQLCHAR hex[32] = {0};
  SQLLEN hex_length = 0;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, hex, sizeof hex, &hex_length), SQL_SUCCESS)
      << diag().message;
  EXPECT_STREQ(reinterpret_cast<char *>(hex), "61F09F98802762");
}

}  // namespace
