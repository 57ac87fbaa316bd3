// A suite of driver-manager tests whose bodies run in the 8-bit and the
// wide form against one test server, started once for the suite with the
// data sources it names.  The suite's tests connect to one of them and
// work on one statement, freed and disconnected after each test.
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
#include "tests/common/test_server.h"
#include "tests/driver_dm/dm_client.h"

namespace nvtest {

class ServerSuite : public testing::TestWithParam<Form> {
 protected:
  using Source = std::pair<const char *, std::vector<std::string>>;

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
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void TearDown() override {
    if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    if (connection) SQLDisconnect(connection->dbc);
  }

  Form form() const { return GetParam(); }

  // Connects to the data source and makes the test's statement.
  void open(const char *dsn) {
    connection = std::make_unique<DmConnection>();
    ASSERT_TRUE(SQL_SUCCEEDED(connect_dsn(form(), connection->dbc, dsn)));
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, connection->dbc, &stmt), SQL_SUCCESS);
  }

  // A statement text run directly in the test's form, on `on` or the
  // test's statement.
  SQLRETURN exec(const std::string &sql, SQLHSTMT on = nullptr) {
    on = on ? on : stmt;
    if (form() == Form::ansi) {
      std::string text = sql;
      return SQLExecDirect(on, reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS);
    }
    auto text = to_wide(sql);
    return SQLExecDirectW(on, text.data(), SQL_NTS);
  }

  static inline TestServer *server = nullptr;
  std::unique_ptr<DmConnection> connection;
  SQLHSTMT stmt = nullptr;
};

}  // namespace nvtest

#endif
