// The driver through unixODBC's driver manager, registered in the test's
// private ODBC configuration: ODBC 3 and ODBC 2 applications, each call in
// its 8-bit and its wide form, and isql loading the driver from the same
// files.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "tests/common/driver_dsn.h"
#include "tests/common/test_server.h"
#include "tests/driver_dm/dm_client.h"

namespace {

using nvtest::Diag;
using nvtest::Form;

constexpr const char *kRefused = "[Norvik][ODBC 8.3 Driver]Can't connect to Norvik server on '127.0.0.1'";
constexpr const char *kServerDsn = "nvodbc_test";

// The record of a connect that found nothing listening.
void expect_connect_refused(const Diag &d, const char *state = "HY000") {
  EXPECT_EQ(d.rc, SQL_SUCCESS);
  EXPECT_EQ(d.state, state);
  // The driver manager puts its own tag in front of the driver's text.
  EXPECT_NE(d.message.find(kRefused), std::string::npos) << d.message;
  EXPECT_EQ(d.native, 2003);
}

class DriverManager : public testing::TestWithParam<Form> {
 protected:
  static void SetUpTestSuite() {
    nvtest::register_test_driver(NV_DRIVER_LIBRARY);
    // A data source the driver is loaded for; nothing listens on port 1.
    nvtest::write_data_source("nvodbc_nowhere", {"SERVER=127.0.0.1", "PORT=1"});
  }

  nvtest::DmConnection handles;
  const SQLHDBC dbc = handles.dbc;
};

TEST_P(DriverManager, ConnectsToATestServerDataSource) {
  nvtest::TestServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  // A name of its own per form: the installer library may keep a file it
  // read within the same second.
  const std::string dsn = std::string(kServerDsn) + "_" + nvtest::form_name(GetParam());
  nvtest::write_server_data_source(dsn, server);
  EXPECT_EQ(nvtest::connect_dsn(GetParam(), dbc, dsn), SQL_SUCCESS);
  EXPECT_EQ(nvtest::diag(GetParam(), SQL_HANDLE_DBC, dbc).rc, SQL_NO_DATA);
  EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
}

TEST_P(DriverManager, DriverConnectReportsTheDriversDiagnostic) {
  EXPECT_EQ(nvtest::driver_connect(GetParam(), dbc, "DSN=nvodbc_nowhere;UID=root",
                                   SQL_DRIVER_NOPROMPT)
                .rc,
            SQL_ERROR);
  expect_connect_refused(nvtest::diag(GetParam(), SQL_HANDLE_DBC, dbc));
  // The same through the driver's name instead of a data source.
  EXPECT_EQ(nvtest::driver_connect(GetParam(), dbc,
                                   std::string("DRIVER={") + nvtest::kNorvikDriver +
                                       "};SERVER=127.0.0.1;PORT=1",
                                   SQL_DRIVER_NOPROMPT)
                .rc,
            SQL_ERROR);
  expect_connect_refused(nvtest::diag(GetParam(), SQL_HANDLE_DBC, dbc));
}

INSTANTIATE_TEST_SUITE_P(Forms, DriverManager, testing::Values(Form::ansi, Form::wide),
                         [](const auto &param_info) { return nvtest::form_name(param_info.param); });

TEST(DriverManagerOdbc2, AnOdbc2ApplicationSeesOdbc2States) {
  nvtest::register_test_driver(NV_DRIVER_LIBRARY);
  nvtest::write_data_source("nvodbc_nowhere", {"SERVER=127.0.0.1", "PORT=1"});
  SQLHENV env;
  SQLHDBC dbc;
  ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
  SQLCHAR dsn[] = "nvodbc_nowhere";
  EXPECT_EQ(SQLConnect(dbc, dsn, SQL_NTS, nullptr, 0, nullptr, 0), SQL_ERROR);
  SQLCHAR state[6], message[512];
  SQLINTEGER native;
  SQLSMALLINT length;
  ASSERT_EQ(SQLError(env, dbc, SQL_NULL_HSTMT, state, &native, message, sizeof message, &length),
            SQL_SUCCESS);
  expect_connect_refused({SQL_SUCCESS, reinterpret_cast<char *>(state),
                          reinterpret_cast<char *>(message), native},
                         "S1000");
  EXPECT_EQ(SQLError(env, dbc, SQL_NULL_HSTMT, state, &native, message, sizeof message, &length),
            SQL_NO_DATA);
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
}

class DriverManagerTools : public testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "isql cannot load a library built with the address sanitizer";
#endif
    if (access("/usr/bin/isql", X_OK) != 0) GTEST_SKIP() << "isql is not installed";
    nvtest::register_test_driver(NV_DRIVER_LIBRARY);
  }
  struct Run {
    int status;
    std::string output;
  };
  // Runs the tool with the arguments and no input.
  static Run run(const char *tool, const std::string &arguments) {
    std::string command = std::string(tool) + " " + arguments + " </dev/null 2>&1";
    FILE *p = popen(command.c_str(), "r");
    if (!p) return {-1, "popen failed"};
    std::string out;
    std::array<char, 256> buf;
    while (fgets(buf.data(), buf.size(), p)) out += buf.data();
    return {pclose(p), out};
  }
  static constexpr const char *kTools[] = {"/usr/bin/isql", "/usr/bin/iusql"};
};

TEST_F(DriverManagerTools, IsqlLoadsTheDriverFromTheTestConfiguration) {
  nvtest::write_data_source("nvodbc_nowhere", {"SERVER=127.0.0.1", "PORT=1"});
  for (const char *tool : kTools) {
    Run r = run(tool, "-b -v nvodbc_nowhere root");
    EXPECT_NE(r.status, 0) << tool;
    EXPECT_NE(r.output.find(kRefused), std::string::npos) << tool << ": " << r.output;
  }
}

TEST_F(DriverManagerTools, IsqlConnectsToATestServer) {
  nvtest::TestServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  const std::string dsn = std::string(kServerDsn) + "_isql";
  nvtest::write_server_data_source(dsn, server);
  // Each connects, reads no statement and quits.
  for (const char *tool : kTools) {
    Run r = run(tool, "-b " + dsn);
    EXPECT_EQ(r.status, 0) << tool << ": " << r.output;
  }
  // Each session's set-up: one SET, then the read of its sql_mode.
  EXPECT_GE(server.statements().size(), 4u);
}

}  // namespace
