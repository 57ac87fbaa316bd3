// A suite of driver-manager tests whose bodies run in the 8-bit and the
// wide form against a test server: one started once for the suite with
// the data sources it names, or one the test program shares
// (tests/common/session_servers.h) or the test starts.  The suite's tests
// connect to one of them and work on one statement (and the further ones
// they make), freed and disconnected after each test or when the test
// connects again.  What the connection sent is read back from the
// server's statement log.
#ifndef NV_TESTS_DRIVER_DM_SERVER_SUITE_H
#define NV_TESTS_DRIVER_DM_SERVER_SUITE_H

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/driver_dsn.h"
#include "tests/common/odbc_config.h"
#include "tests/common/session_servers.h"
#include "tests/common/test_server.h"
#include "tests/driver_dm/dm_client.h"

namespace nvtest {

// A connection string for the built driver that reaches `server` over
// TCP as root on the database test, followed by `keys` (";KEY=value...").
inline std::string server_connection_string(const TestServer &server,
                                            const std::string &keys = {}) {
  return std::string("DRIVER={") + kNorvikDriver + "};" + server_keys(server, Transport::tcp) +
         ";UID=root;DATABASE=test" + keys;
}

// Writes a data source of a new name (which the driver manager reads
// afresh) for `server` with the extra lines, and returns the name.
inline std::string fresh_server_data_source(const TestServer &server,
                                            const std::vector<std::string> &lines = {}) {
  static int made = 0;
  const std::string name = "nvsuite_" + std::to_string(++made);
  write_server_data_source(name, server, lines);
  return name;
}

// The options of a server that runs the fault script (JSON), written as
// `file` in the directory of the test's private configuration.
inline TestServerOptions fault_script(const std::string &file, const std::string &script) {
  TestServerOptions options;
  options.script_file = TestServer::write_file(odbc_test_config().root, file, script);
  return options;
}

class ServerSuite : public testing::TestWithParam<Form> {
 protected:
  using Source = std::pair<const char *, std::vector<std::string>>;
  using Texts = std::vector<std::string>;

  // A suite that starts no server of its own (it uses the program's or
  // its tests' own) only registers the built driver.
  static void SetUpTestSuite() { register_test_driver(NV_DRIVER_LIBRARY); }

  // Registers the built driver, starts the server (with the options
  // given) and writes each data source: its name and the lines it adds to
  // the server's.
  static void start_server(std::initializer_list<Source> sources,
                           TestServerOptions options = {}) {
    register_test_driver(NV_DRIVER_LIBRARY);
    server = new TestServer(std::move(options));
    ASSERT_TRUE(server->ok()) << server->error();
    for (const Source &s : sources) write_server_data_source(s.first, *server, s.second);
  }
  // Runs statements that must succeed on a connection of the 8-bit form
  // to one of the suite's data sources: what the suite's tests read.
  static void prepare_server(const char *dsn, std::initializer_list<const char *> sqls) {
    DmConnection c;
    ASSERT_TRUE(SQL_SUCCEEDED(connect_dsn(Form::ansi, c.dbc, dsn)));
    SQLHSTMT s;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &s), SQL_SUCCESS);
    for (const char *sql : sqls) {
      std::string text = sql;
      EXPECT_TRUE(
          SQL_SUCCEEDED(SQLExecDirect(s, reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS)))
          << sql << ": " << nvtest::diag(Form::ansi, SQL_HANDLE_STMT, s).message;
      SQLFreeStmt(s, SQL_CLOSE);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    SQLDisconnect(c.dbc);
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void TearDown() override { close(); }

  Form form() const { return GetParam(); }

  // Connects to the data source and makes the test's statement; the
  // statement log is read from its end on (from the suite's server, or
  // from `log` when given).
  void open(const std::string &dsn, const TestServer *log = nullptr) {
    close();
    connection = std::make_unique<DmConnection>();
    ASSERT_TRUE(SQL_SUCCEEDED(connect_dsn(form(), connection->dbc, dsn)))
        << connection_diag().message;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, connection->dbc, &stmt), SQL_SUCCESS);
    log_ = log ? log : server;
    if (log_) mark_ = log_->statements().size();
  }
  // Connects to `on` through a data source of its own with the extra
  // lines; returns the data source's name.
  std::string open_source(const TestServer &on, const std::vector<std::string> &lines = {}) {
    const std::string dsn = fresh_server_data_source(on, lines);
    open(dsn, &on);
    return dsn;
  }
  // Connects to `on` with a connection string (server_connection_string
  // with the keys).  When `first` is given it runs first: its line in the
  // log names the connection, and sent() keeps that connection's only.
  void open_string(const TestServer &on, const std::string &keys = {},
                   const std::string &first = {}) {
    close();
    connection = std::make_unique<DmConnection>();
    ASSERT_TRUE(SQL_SUCCEEDED(driver_connect(form(), connection->dbc,
                                             server_connection_string(on, keys),
                                             SQL_DRIVER_NOPROMPT)
                                  .rc))
        << connection_diag().message;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, connection->dbc, &stmt), SQL_SUCCESS);
    log_ = &on;
    mark_ = on.statements().size();
    if (first.empty()) return;
    ASSERT_EQ(exec(first), SQL_SUCCESS) << diag().message;
    const std::vector<LoggedStatement> all = on.statements();
    ASSERT_FALSE(all.empty());
    log_connection_ = all.back().connection;
    mark_ = all.size();
  }
  // Frees the test's statements and disconnects.
  void close() {
    for (SQLHSTMT s : statements_) SQLFreeHandle(SQL_HANDLE_STMT, s);
    statements_.clear();
    if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    stmt = nullptr;
    if (connection) SQLDisconnect(connection->dbc);
    connection.reset();
    log_connection_ = 0;
  }

  SQLHDBC dbc() const { return connection->dbc; }
  // A further statement on the connection, freed with the test's.
  SQLHSTMT statement() {
    SQLHSTMT s = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, connection->dbc, &s), SQL_SUCCESS);
    statements_.push_back(s);
    return s;
  }

  // A statement text run directly, or prepared, in the test's form, on
  // `on` or the test's statement.
  SQLRETURN exec(const std::string &sql, SQLHSTMT on = nullptr) const {
    on = on ? on : stmt;
    if (form() == Form::ansi) {
      std::string text = sql;
      return SQLExecDirect(on, reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS);
    }
    auto text = to_wide(sql);
    return SQLExecDirectW(on, text.data(), SQL_NTS);
  }
  SQLRETURN prepare(const std::string &sql, SQLHSTMT on = nullptr) const {
    on = on ? on : stmt;
    if (form() == Form::ansi) {
      std::string text = sql;
      return SQLPrepare(on, reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS);
    }
    auto text = to_wide(sql);
    return SQLPrepareW(on, text.data(), SQL_NTS);
  }
  // A statement text that must succeed, run on the test's statement, its
  // result closed.
  void run(const std::string &sql) {
    ASSERT_TRUE(SQL_SUCCEEDED(exec(sql))) << sql << ": " << diag().message;
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
  // Runs statements that must succeed, on a statement of their own.
  void run(std::initializer_list<std::string> sqls) {
    SQLHSTMT other;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, connection->dbc, &other), SQL_SUCCESS);
    for (const std::string &sql : sqls) {
      EXPECT_TRUE(SQL_SUCCEEDED(exec(sql, other))) << sql << ": " << diag(other).message;
      SQLFreeStmt(other, SQL_CLOSE);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, other);
  }

  // Record 1 of `on` or the test's statement, and of the connection.
  Diag diag(SQLHSTMT on = nullptr) const {
    return nvtest::diag(form(), SQL_HANDLE_STMT, on ? on : stmt);
  }
  Diag connection_diag() const { return nvtest::diag(form(), SQL_HANDLE_DBC, connection->dbc); }

  // The queries sent since the connect or the last call (of this
  // connection only, when its first statement named it); with
  // `prepared`, the statements it prepared too, behind "prepare ".
  Texts sent(bool prepared = false) {
    const std::vector<LoggedStatement> all = log_->statements();
    Texts texts;
    for (size_t i = mark_; i < all.size(); ++i) {
      if (log_connection_ && all[i].connection != log_connection_) continue;
      if (all[i].kind == "query")
        texts.push_back(all[i].text);
      else if (prepared && all[i].kind == "prepare")
        texts.push_back("prepare " + all[i].text);
    }
    mark_ = all.size();
    return texts;
  }
  // The server connected to (whose log sent() reads), and its id of the
  // connection (0 when no first statement named it).
  const TestServer &connected_server() const { return *log_; }
  int log_connection() const { return log_connection_; }

  static inline TestServer *server = nullptr;
  std::unique_ptr<DmConnection> connection;
  SQLHSTMT stmt = nullptr;

 private:
  std::vector<SQLHSTMT> statements_;
  const TestServer *log_ = nullptr;
  int log_connection_ = 0;
  size_t mark_ = 0;
};

}  // namespace nvtest

#endif
