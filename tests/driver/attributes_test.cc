// Attributes and transactions from the driver's side, where the driver
// manager would answer or reshape the call itself: connection attributes
// before a connect, the statement attributes it keeps to itself
// (implementation descriptors, the row number, the LOAD counters), and
// ending the transactions of a whole environment, with the ODBC 2 form in
// a process of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/common/odbc_config.h"
#include "tests/driver/test_connection.h"

namespace {

using nvtest::ServerKind;

SQLPOINTER as_value(SQLULEN value) { return reinterpret_cast<SQLPOINTER>(value); }

bool ends_with(const std::string &text, const std::string &tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(ConnectionAttributes, BeforeAConnectAreWishesAndDefaults) {
  nvtest::DriverHandles h(SQL_OV_ODBC3, false);
  auto read = [&](SQLINTEGER attribute) {
    SQLUINTEGER value = 0xA5A5A5A5;
    EXPECT_EQ(SQLGetConnectAttr(h.dbc, attribute, &value, 0, nullptr), SQL_SUCCESS) << attribute;
    return value;
  };
  // Nothing set: the server's usual isolation, autocommit on; neither kept.
  EXPECT_EQ(read(SQL_ATTR_TXN_ISOLATION), static_cast<SQLUINTEGER>(SQL_TXN_REPEATABLE_READ));
  EXPECT_EQ(h.d()->txn_isolation, 0u);
  EXPECT_EQ(read(SQL_ATTR_AUTOCOMMIT), static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_ON));
  EXPECT_EQ(read(SQL_ATTR_ODBC_CURSORS), static_cast<SQLUINTEGER>(SQL_CUR_USE_IF_NEEDED));

  const struct {
    SQLINTEGER attribute;
    SQLULEN value;
  } wishes[] = {{SQL_ATTR_TXN_ISOLATION, SQL_TXN_READ_COMMITTED},
                {SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF},
                {SQL_ATTR_LOGIN_TIMEOUT, 9}};
  for (const auto &w : wishes) EXPECT_EQ(SQLSetConnectAttr(h.dbc, w.attribute, as_value(w.value), 0), SQL_SUCCESS);
  EXPECT_EQ(h.d()->txn_isolation, static_cast<uint32_t>(SQL_TXN_READ_COMMITTED));
  EXPECT_EQ(h.d()->autocommit_wish, 2u);
  EXPECT_EQ(read(SQL_ATTR_LOGIN_TIMEOUT), 9u);
  EXPECT_EQ(read(SQL_ATTR_TXN_ISOLATION), static_cast<SQLUINTEGER>(SQL_TXN_READ_COMMITTED));

  // The catalog is only kept; a counted name is taken as counted.
  char name[] = "shopXYZ";
  EXPECT_EQ(SQLSetConnectAttr(h.dbc, SQL_ATTR_CURRENT_CATALOG, name, 4), SQL_SUCCESS);
  SQLCHAR out[16] = {0};
  SQLINTEGER length = -1;
  EXPECT_EQ(SQLGetConnectAttr(h.dbc, SQL_ATTR_CURRENT_CATALOG, out, sizeof out, &length), SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char *>(out), "shop");
  EXPECT_EQ(length, 4);
  EXPECT_EQ(SQLSetConnectAttr(h.dbc, SQL_ATTR_CURRENT_CATALOG, name, -7), SQL_ERROR);
  EXPECT_EQ(nvtest::diag_of(SQL_HANDLE_DBC, h.dbc).state, "HY090");
  // ODBC 2's option functions take and give it NUL-terminated.
  char shop[] = "warehouse";
  EXPECT_EQ(SQLSetConnectOption(h.dbc, SQL_CURRENT_QUALIFIER, reinterpret_cast<SQLULEN>(shop)),
            SQL_SUCCESS);
  char option[SQL_MAX_OPTION_STRING_LENGTH];
  EXPECT_EQ(SQLGetConnectOption(h.dbc, SQL_CURRENT_QUALIFIER, option), SQL_SUCCESS);
  EXPECT_STREQ(option, "warehouse");

  // Without a data source its cursor options count as unset.
  EXPECT_EQ(SQLSetConnectAttr(h.dbc, SQL_ATTR_CURSOR_TYPE, as_value(SQL_CURSOR_KEYSET_DRIVEN), 0),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(h.d()->stmt_options.cursor_type, static_cast<uint32_t>(SQL_CURSOR_STATIC));
}

TEST(ConnectionAttributes, ForwardCursorDataSourceKeepsTheCursorLibrary) {
  nvtest::DriverHandles h(SQL_OV_ODBC3, false);
  h.d()->ds = ds_new();
  h.d()->ds->forward_cursor = 1;
  EXPECT_EQ(SQLSetConnectAttr(h.dbc, SQL_ATTR_ODBC_CURSORS, as_value(SQL_CUR_USE_IF_NEEDED), 0),
            SQL_SUCCESS_WITH_INFO);
  nvtest::Diag d = nvtest::diag_of(SQL_HANDLE_DBC, h.dbc);
  EXPECT_EQ(d.state, "01S02");
  EXPECT_TRUE(ends_with(d.message, "Forcing the Driver Manager to use ODBC cursor library")) << d.message;
  EXPECT_EQ(SQLSetConnectAttr(h.dbc, SQL_ATTR_ODBC_CURSORS, as_value(SQL_CUR_USE_ODBC), 0), SQL_SUCCESS);
  SQLUINTEGER value = 0;
  EXPECT_EQ(SQLGetConnectAttr(h.dbc, SQL_ATTR_ODBC_CURSORS, &value, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(value, static_cast<SQLUINTEGER>(SQL_CUR_USE_ODBC));
}

TEST(StatementAttributes, ThoseTheDriverManagerKeepsFromApplications) {
  nvtest::DriverHandles h;
  Stmt *stmt = h.s();
  // The implementation descriptors are read only, and the statement's own
  // IRD is no application descriptor.
  for (SQLINTEGER attribute : {SQL_ATTR_IMP_ROW_DESC, SQL_ATTR_IMP_PARAM_DESC}) {
    EXPECT_EQ(SQLSetStmtAttr(h.stmt, attribute, stmt->ird, 0), SQL_ERROR);
    nvtest::Diag d = nvtest::diag_of(SQL_HANDLE_STMT, h.stmt);
    EXPECT_EQ(d.state, "HY024");
    EXPECT_TRUE(ends_with(d.message, "Invalid attribute/option identifier")) << d.message;
  }
  EXPECT_EQ(SQLSetStmtAttr(h.stmt, SQL_ATTR_APP_ROW_DESC, stmt->ird, 0), SQL_ERROR);
  EXPECT_EQ(nvtest::diag_of(SQL_HANDLE_STMT, h.stmt).state, "HY017");

  const struct {
    SQLINTEGER attribute;
    Desc *desc;
  } descriptors[] = {{SQL_ATTR_APP_ROW_DESC, stmt->ard},
                     {SQL_ATTR_APP_PARAM_DESC, stmt->apd},
                     {SQL_ATTR_IMP_ROW_DESC, stmt->ird},
                     {SQL_ATTR_IMP_PARAM_DESC, stmt->ipd}};
  for (const auto &d : descriptors) {
    SQLHDESC handle = nullptr;
    SQLINTEGER length = 0;
    EXPECT_EQ(SQLGetStmtAttr(h.stmt, d.attribute, &handle, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(handle, d.desc);
    EXPECT_EQ(length, 8);
  }

  stmt->rowset.start = 41;
  stmt->rowset.current = 3;  // positioned on row 3 of the rowset
  stmt->load_task = 0x100000007;
  stmt->load_skipped = 3;
  const struct {
    SQLINTEGER attribute;
    SQLULEN value;
  } numbers[] = {{SQL_ATTR_ROW_NUMBER, 44},
                 {NVODBC_ATTR_LOAD_TASK, 0x100000007},
                 {NVODBC_ATTR_LOAD_SKIPPED, 3}};
  for (const auto &n : numbers) {
    SQLULEN value;
    std::memset(&value, 0xFF, sizeof value);
    EXPECT_EQ(SQLGetStmtAttr(h.stmt, n.attribute, &value, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(value, n.value) << n.attribute;
  }
  // An attribute the driver does not know is answered and not written.
  SQLULEN untouched = 77;
  EXPECT_EQ(SQLGetStmtAttr(h.stmt, 4321, &untouched, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(untouched, 77u);
  // ODBC 2 reads with a null value.
  EXPECT_EQ(SQLGetStmtOption(h.stmt, SQL_ROWSET_SIZE, nullptr), SQL_SUCCESS);
}

TEST(EndTransaction, AnotherHandleTypeIsRecordedOnTheHandleByItsKind) {
  nvtest::DriverHandles h;
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_STMT, h.stmt, SQL_COMMIT), SQL_ERROR);
  EXPECT_EQ(nvtest::diag_of(SQL_HANDLE_STMT, h.stmt).state, "HY092");
  EXPECT_EQ(SQLEndTran(7, h.dbc, SQL_COMMIT), SQL_ERROR);
  EXPECT_EQ(nvtest::diag_of(SQL_HANDLE_DBC, h.dbc).state, "HY092");
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, h.dbc, 5), SQL_ERROR);
  EXPECT_EQ(nvtest::diag_of(SQL_HANDLE_DBC, h.dbc).state, "HY012");
}

// Three connections of one environment, the second failing its COMMIT:
// each is committed, and the environment tells of the failure.
TEST(EndTransaction, OnAnEnvironmentEndsEveryConnectionAndReportsAFailure) {
  nvtest::TestServerOptions options;
  options.script_file = nvtest::TestServer::write_file(
      nvtest::odbc_test_config().root, "second_commit_fails.json",
      R"([{"fault": "error", "match": "^COMMIT", "connection": 2, "code": 1180,
           "message": "Got error 1 during COMMIT"}])");
  nvtest::TestServer server(options);
  ASSERT_TRUE(server.ok()) << server.error();
  nvtest::DriverHandles h(SQL_OV_ODBC3, false);
  std::vector<SQLHDBC> connections(4);
  for (size_t i = 0; i < connections.size(); ++i) {
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, h.env, &connections[i]), SQL_SUCCESS);
    if (i < 3) {
      ASSERT_EQ(nvtest::driver_connect(connections[i], nvtest::connection_keys(server)),
                SQL_SUCCESS);
    }
  }
  size_t mark = server.statements().size();
  // The fourth connection never connected and has nothing to end.
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, h.env, SQL_COMMIT), SQL_ERROR);
  nvtest::Diag d = nvtest::diag_of(SQL_HANDLE_ENV, h.env);
  EXPECT_EQ(d.state, "HY000");
  EXPECT_EQ(d.native, 1180);
  EXPECT_TRUE(ends_with(d.message, "Got error 1 during COMMIT")) << d.message;
  EXPECT_EQ(nvtest::statements_since(server, &mark),
            (std::vector<std::string>{"COMMIT", "COMMIT", "COMMIT"}));
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, h.env, SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(nvtest::diag_of(SQL_HANDLE_ENV, h.env).rc, SQL_NO_DATA);
  EXPECT_EQ(nvtest::statements_since(server, &mark),
            (std::vector<std::string>{"ROLLBACK", "ROLLBACK", "ROLLBACK"}));
  for (SQLHDBC dbc : connections) {
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  }
}

// ODBC 2's SQLTransact on a connection and on its environment.
bool odbc2_transactions(const nvtest::TestServer &server) {
  SQLHENV env;
  SQLHDBC dbc;
  bool ok = SQLAllocEnv(&env) == SQL_SUCCESS && SQLAllocConnect(env, &dbc) == SQL_SUCCESS &&
            nvtest::driver_connect(dbc, nvtest::connection_keys(server)) == SQL_SUCCESS;
  size_t mark = server.statements().size();
  ok = ok && SQLTransact(env, dbc, SQL_COMMIT) == SQL_SUCCESS &&
       SQLTransact(env, SQL_NULL_HDBC, SQL_ROLLBACK) == SQL_SUCCESS &&
       SQLTransact(SQL_NULL_HENV, dbc, SQL_ROLLBACK) == SQL_SUCCESS;
  ok = ok && nvtest::statements_since(server, &mark) ==
                 std::vector<std::string>{"COMMIT", "ROLLBACK", "ROLLBACK"};
  SQLDisconnect(dbc);
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
  return ok;
}

// In a process of its own, since an ODBC 2 environment switches the
// process's forms.
TEST(EndTransactionDeathTest, Odbc2TransactOnAConnectionAndOnItsEnvironment) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  nvtest::TestServer &server = nvtest::session_server(ServerKind::standard);
  EXPECT_EXIT(std::exit(odbc2_transactions(server) ? 0 : 1), testing::ExitedWithCode(0), "");
}

}  // namespace
