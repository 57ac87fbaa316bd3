// Connections of the unit-test build to the shared test servers, made
// through the driver's own exports: the connection string, the connect in
// either form, running a statement text, and a connected statement that
// reads what the server received.
#ifndef NV_TESTS_DRIVER_TEST_CONNECTION_H
#define NV_TESTS_DRIVER_TEST_CONNECTION_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/session_servers.h"
#include "tests/driver/driver_handles.h"

namespace nvtest {

// The keys that reach the server as root in the database test, then
// `extra` (each key with its leading ";").
inline std::string connection_keys(const TestServer &server, const std::string &extra = {},
                                   Transport transport = Transport::tcp) {
  return server_keys(server, transport) + ";UID=root;DATABASE=test" + extra;
}

enum class Form { ansi, wide };

// SQLDriverConnect or SQLDriverConnectW without a prompt.
inline SQLRETURN driver_connect(SQLHDBC dbc, const std::string &keys, Form form = Form::ansi) {
  if (form == Form::ansi) {
    std::string in = keys;
    return SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR *>(in.data()), SQL_NTS,
                            nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  }
  std::basic_string<SQLWCHAR> in(keys.begin(), keys.end());
  return SQLDriverConnectW(dbc, nullptr, in.data(), SQL_NTS, nullptr, 0, nullptr,
                           SQL_DRIVER_NOPROMPT);
}

// SQLExecDirect of the text.
inline SQLRETURN exec_direct(SQLHSTMT stmt, const std::string &sql) {
  std::string text = sql;
  return SQLExecDirect(stmt, reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS);
}

// A connection to a shared server of the given kind (and greeting version)
// with one statement on it, disconnected at the end of the scope.
struct TestConnection {
  TestServer &server;
  DriverHandles h{SQL_OV_ODBC3, false};
  SQLHSTMT stmt = nullptr;
  SQLRETURN connected = SQL_ERROR;
  size_t mark = 0;  // the server's statements before those sent() returns next

  explicit TestConnection(const std::string &extra = {}, ServerKind kind = ServerKind::standard,
                          const std::string &version = {})
      : server(session_server(kind, version)) {
    connected = driver_connect(h.dbc, connection_keys(server, extra));
    EXPECT_EQ(connected, SQL_SUCCESS) << diag_of(SQL_HANDLE_DBC, h.dbc).message;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &stmt), SQL_SUCCESS);
    mark = server.statements().size();
  }
  ~TestConnection() {
    if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(h.dbc);
  }
  TestConnection(const TestConnection &) = delete;
  TestConnection &operator=(const TestConnection &) = delete;

  bool ok() const { return connected == SQL_SUCCESS && stmt != nullptr; }
  Dbc *d() const { return h.d(); }
  Stmt *s() const { return static_cast<Stmt *>(stmt); }
  Diag diag() const { return diag_of(SQL_HANDLE_STMT, stmt); }

  SQLRETURN exec(const std::string &sql) { return exec_direct(stmt, sql); }
  // Runs a statement of the set-up, which must succeed, and closes its
  // cursor.
  void run(const std::string &sql) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    EXPECT_TRUE(SQL_SUCCEEDED(exec(sql))) << sql << ": " << diag().message;
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
  // The texts of the statements of that kind ("" for all, pings
  // included) that the server received since the last call.
  std::vector<std::string> sent(const std::string &kind = "query") {
    return statements_since(server, &mark, kind);
  }
};

}  // namespace nvtest

#endif
