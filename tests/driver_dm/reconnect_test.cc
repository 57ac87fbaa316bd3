// AUTO_RECONNECT through unixODBC against the test server, in both forms:
// the session is killed from a second connection (or the server drops
// it), and what the driver does next.  Inside a manual-commit transaction
// nothing reconnects until the application ends the transaction, which is
// reported lost; after a reconnect the new session is set up as a
// connect sets one up and has the old one's autocommit, isolation level,
// sql_mode and select limit; a statement with parameters reconnects
// before they are written.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/driver_dm/dm_client.h"
#include "tests/driver_dm/server_suite.h"

namespace {

using nvtest::Form;

class Reconnect : public nvtest::ServerSuite {
 protected:
  // The server drops the connection that sends SELECT 'drop me'.
  static void SetUpTestSuite() {
    start_server({{"nvreconnect", {"AUTO_RECONNECT=1"}},
                  {"nvreconnect_latin1", {"AUTO_RECONNECT=1", "CHARSET=latin1"}},
                  {"nvnoreconnect", {}}},
                 nvtest::fault_script("reconnect_faults.json",
                                      R"([{"fault": "close", "match": "SELECT 'drop me'"}])"));
  }

  // The first value of a one-value query, as text.
  std::string value_of(const std::string &sql) {
    EXPECT_TRUE(SQL_SUCCEEDED(exec(sql))) << sql << ": " << diag().message;
    std::string value;
    if (SQLFetch(stmt) == SQL_SUCCESS) {
      SQLCHAR buffer[64] = {0};
      SQLLEN length = 0;
      EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length)));
      value = reinterpret_cast<char *>(buffer);
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    return value;
  }
  // The first column of every row of the statement's result, as text;
  // the result is closed.
  std::vector<std::string> rows_of_result() {
    std::vector<std::string> rows;
    while (SQLFetch(stmt) == SQL_SUCCESS) {
      SQLCHAR buffer[64] = {0};
      SQLLEN length = 0;
      EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length)));
      rows.push_back(reinterpret_cast<char *>(buffer));
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    return rows;
  }
  int rows_of(const std::string &sql) {
    EXPECT_TRUE(SQL_SUCCEEDED(exec(sql))) << sql << ": " << diag().message;
    int rows = 0;
    while (SQLFetch(stmt) == SQL_SUCCESS) ++rows;
    SQLFreeStmt(stmt, SQL_CLOSE);
    return rows;
  }

  // Ends the test connection's session from another connection.
  void kill_session() {
    const std::string id = value_of("SELECT CONNECTION_ID()");
    ASSERT_FALSE(id.empty());
    nvtest::DmConnection killer;
    ASSERT_TRUE(SQL_SUCCEEDED(nvtest::connect_dsn(form(), killer.dbc, "nvreconnect")));
    SQLHSTMT s;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, killer.dbc, &s), SQL_SUCCESS);
    std::string sql = "KILL " + id;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(s, reinterpret_cast<SQLCHAR *>(sql.data()), SQL_NTS)));
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    SQLDisconnect(killer.dbc);
  }

  std::string table() const { return std::string("nvrc_") + nvtest::form_name(form()); }
};

INSTANTIATE_TEST_SUITE_P(Forms, Reconnect, testing::Values(Form::ansi, Form::wide),
                         [](const testing::TestParamInfo<Form> &param_info) {
                           return nvtest::form_name(param_info.param);
                         });

TEST_P(Reconnect, AManualCommitTransactionIsNotReplacedSilently) {
  open("nvreconnect");
  run("DROP TABLE IF EXISTS " + table());
  run("CREATE TABLE " + table() + " (n INT)");
  ASSERT_EQ(SQLSetConnectAttr(connection->dbc, SQL_ATTR_AUTOCOMMIT,
                              reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
            SQL_SUCCESS);
  run("INSERT INTO " + table() + " VALUES (1)");
  kill_session();

  // The statement that finds the session gone fails, and so does the
  // next one: neither runs on a new session outside the transaction.
  for (int n : {2, 3}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(exec("INSERT INTO " + table() + " VALUES (" + std::to_string(n) + ")"), SQL_ERROR);
    EXPECT_EQ(diag().state, "08S01") << diag().message;
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
  // Ending the transaction says it was lost.
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, connection->dbc, SQL_ROLLBACK), SQL_ERROR);
  EXPECT_EQ(connection_diag().state, "08S01") << connection_diag().message;

  // The next statement reconnects: nothing was committed, and the new
  // session is in manual-commit mode as the old one was.
  EXPECT_EQ(value_of("SELECT COUNT(*) FROM " + table()), "0");
  SQLULEN autocommit = SQL_AUTOCOMMIT_ON;
  EXPECT_EQ(SQLGetConnectAttr(connection->dbc, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(autocommit, SQLULEN{SQL_AUTOCOMMIT_OFF});
  run("INSERT INTO " + table() + " VALUES (4)");
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, connection->dbc, SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(value_of("SELECT COUNT(*) FROM " + table()), "0");
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, connection->dbc, SQL_COMMIT), SQL_SUCCESS);
}

TEST_P(Reconnect, TheNewSessionKeepsTheIsolationLevelAndTheSelectLimit) {
  open("nvreconnect");
  run("DROP TABLE IF EXISTS " + table());
  run("CREATE TABLE " + table() + " (n INT)");
  run("INSERT INTO " + table() + " VALUES (1), (2), (3), (4), (5)");
  ASSERT_EQ(SQLSetConnectAttr(connection->dbc, SQL_ATTR_TXN_ISOLATION,
                              reinterpret_cast<SQLPOINTER>(SQL_TXN_SERIALIZABLE), 0),
            SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(2), 0),
            SQL_SUCCESS);
  const std::string select = "SELECT n FROM " + table();
  EXPECT_EQ(rows_of(select), 2);
  const std::string before = value_of("SELECT CONNECTION_ID()");
  kill_session();

  // The statement that finds the session gone may fail; the one after it
  // runs on a new session with the limit.
  if (exec(select) == SQL_ERROR) {
    EXPECT_EQ(diag().state, "08S01") << diag().message;
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
  EXPECT_EQ(rows_of(select), 2);
  EXPECT_NE(value_of("SELECT CONNECTION_ID()"), before);
  EXPECT_EQ(value_of("SELECT @@tx_isolation"), "SERIALIZABLE");
  // A statement without the limit lifts it on the new session too.
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(0), 0),
            SQL_SUCCESS);
  EXPECT_EQ(rows_of(select), 5);
}

// The connect's set-up SET (results in each column's own character set,
// SQL_AUTO_IS_NULL off) was not made on the new session: the server sent a
// utf8 column converted to the connection's latin1, a character latin1
// lacks as "?", and SQL_AUTO_IS_NULL was back on.
TEST_P(Reconnect, TheNewSessionIsSetUpAsAConnectSetsItUp) {
  open("nvreconnect_latin1");
  run("DROP TABLE IF EXISTS " + table());
  run("CREATE TABLE " + table() + " (t VARCHAR(10) CHARACTER SET utf8)");
  run("INSERT INTO " + table() + " VALUES (_utf8 X'CEA9')");  // an omega
  // What the session gives: the results set, SQL_AUTO_IS_NULL, and the
  // column's value in UTF-16, as hexadecimal digits.
  const auto session = [&] {
    std::string value;
    if (SQL_SUCCEEDED(exec("SELECT t FROM " + table())) && SQLFetch(stmt) == SQL_SUCCESS) {
      SQLWCHAR buffer[16] = {0};
      SQLLEN length = 0;
      EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_WCHAR, buffer, sizeof buffer, &length)));
      char unit[8];
      for (const SQLWCHAR *c = buffer; *c; ++c) {
        std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(*c));
        value += unit;
      }
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    return std::vector<std::string>{value_of("SELECT @@character_set_results"),
                                    value_of("SELECT @@sql_auto_is_null"), value};
  };
  const std::vector<std::string> connected = session();
  EXPECT_EQ(connected, (std::vector<std::string>{"", "0", "03A9"}));  // "": NULL
  const std::string before = value_of("SELECT CONNECTION_ID()");
  kill_session();
  if (exec("SELECT 1") == SQL_ERROR) {
    EXPECT_EQ(diag().state, "08S01") << diag().message;
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
  EXPECT_NE(value_of("SELECT CONNECTION_ID()"), before);
  EXPECT_EQ(session(), connected);
}

// A statement written for a session under ANSI_QUOTES reconnects to a
// session that reads "..." as the old one did.
TEST_P(Reconnect, TheNewSessionReadsQuotesAsTheOldOne) {
  open("nvreconnect");
  run("SET sql_mode = 'ANSI_QUOTES'");
  kill_session();
  ASSERT_EQ(prepare("SELECT x FROM (SELECT 1 AS \"a\\\", ? AS x) AS s"), SQL_SUCCESS);
  char value[] = "v";
  SQLLEN length = SQL_NTS;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 4, 0, value, 0,
                             &length),
            SQL_SUCCESS);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const SQLRETURN rc = SQLExecute(stmt);
    if (rc == SQL_ERROR && attempt == 0) {
      EXPECT_EQ(diag().state, "08S01") << diag().message;
      continue;
    }
    ASSERT_EQ(rc, SQL_SUCCESS) << diag().message;
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    SQLCHAR buffer[8] = {0};
    SQLLEN got = 0;
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &got), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(buffer), "v");
    break;
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  EXPECT_EQ(value_of("SELECT @@sql_mode"), "ANSI_QUOTES");
}

// The parameters are written into the connection's network buffer, which
// goes with a lost connection: a statement with parameters after the loss
// makes the session again first with AUTO_RECONNECT, and is "08S01"
// without it (both were "HY001" "Memory allocation error" before, and
// nothing reconnected).
TEST_P(Reconnect, AStatementWithParametersAfterALostConnection) {
  for (const char *dsn : {"nvreconnect", "nvnoreconnect"}) {
    SCOPED_TRACE(dsn);
    const bool reconnects = std::string(dsn) == "nvreconnect";
    open(dsn);
    SQLHSTMT other = statement();
    const auto lose_the_connection = [&] {
      EXPECT_EQ(exec("SELECT 'drop me'", other), SQL_ERROR);
      EXPECT_EQ(diag(other).state, "08S01") << diag(other).message;
    };
    lose_the_connection();
    ASSERT_EQ(prepare("SELECT ? + 1"), SQL_SUCCESS);
    SQLINTEGER values[2] = {41, 99};
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, values,
                               0, nullptr),
              SQL_SUCCESS);
    const SQLRETURN rc = SQLExecute(stmt);
    if (!reconnects) {
      // An array after the loss: param_array_modes_test.cc.
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(diag().state, "08S01") << diag().message;
      continue;
    }
    ASSERT_EQ(rc, SQL_SUCCESS) << diag().state << " " << diag().message;
    EXPECT_EQ(rows_of_result(), std::vector<std::string>{"42"});
    // A SELECT parameter array, its rows joined into one statement.
    lose_the_connection();
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(2), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag().state << " " << diag().message;
    EXPECT_EQ(rows_of_result(), (std::vector<std::string>{"42", "100"}));
  }
}

}  // namespace
