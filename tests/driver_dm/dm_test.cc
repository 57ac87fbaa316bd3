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

namespace {

constexpr const char *kDriverText = "[Norvik][ODBC 8.3 Driver]Optional feature not implemented";
constexpr const char *kServerDsn = "nvodbc_test";

enum class Form { ansi, wide };

std::basic_string<SQLWCHAR> to_wide(const std::string &s) {
  return std::basic_string<SQLWCHAR>(s.begin(), s.end());
}
std::string to_narrow(const SQLWCHAR *s) {
  std::string out;
  for (; *s; ++s) out += static_cast<char>(*s);
  return out;
}

struct Diag {
  SQLRETURN rc;
  std::string state, message;
  SQLINTEGER native;
};

// Record 1 of a handle through the driver manager, in one form.
Diag diag(Form form, SQLSMALLINT type, SQLHANDLE handle) {
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  if (form == Form::ansi) {
    SQLCHAR state[6] = {0}, message[512] = {0};
    SQLRETURN rc = SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
    return {rc, reinterpret_cast<char *>(state), reinterpret_cast<char *>(message), native};
  }
  SQLWCHAR state[6] = {0}, message[512] = {0};
  SQLRETURN rc = SQLGetDiagRecW(type, handle, 1, state, &native, message, 512, &length);
  return {rc, to_narrow(state), to_narrow(message), native};
}

void expect_driver_diagnostic(const Diag &d, const char *state = "HYC00") {
  EXPECT_EQ(d.rc, SQL_SUCCESS);
  EXPECT_EQ(d.state, state);
  // The driver manager puts its own tag in front of the driver's text.
  EXPECT_NE(d.message.find(kDriverText), std::string::npos) << d.message;
  EXPECT_EQ(d.native, 540);
}

class DriverManager : public testing::TestWithParam<Form> {
 protected:
  static void SetUpTestSuite() {
    nvtest::register_test_driver(NV_DRIVER_LIBRARY);
    // A data source the driver is loaded for; nothing listens on port 1.
    nvtest::write_data_source("nvodbc_nowhere", {"SERVER=127.0.0.1", "PORT=1"});
  }
  void SetUp() override {
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION,
                            reinterpret_cast<SQLPOINTER>(SQLLEN{SQL_OV_ODBC3}), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  }
  void TearDown() override {
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  SQLRETURN connect(const std::string &dsn) {
    if (GetParam() == Form::ansi) {
      std::string text = dsn;
      return SQLConnect(dbc, reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS, nullptr, 0,
                        nullptr, 0);
    }
    auto text = to_wide(dsn);
    return SQLConnectW(dbc, text.data(), SQL_NTS, nullptr, 0, nullptr, 0);
  }
  SQLRETURN driver_connect(const std::string &string) {
    SQLSMALLINT length = 0;
    if (GetParam() == Form::ansi) {
      std::string in = string;
      SQLCHAR out[256];
      return SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR *>(in.data()), SQL_NTS, out,
                              sizeof out, &length, SQL_DRIVER_NOPROMPT);
    }
    auto in = to_wide(string);
    SQLWCHAR out[256];
    return SQLDriverConnectW(dbc, nullptr, in.data(), SQL_NTS, out, 256, &length,
                             SQL_DRIVER_NOPROMPT);
  }

  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
};

TEST_P(DriverManager, ConnectToATestServerDataSourceReportsTheDriversDiagnostic) {
  nvtest::TestServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  nvtest::write_server_data_source(kServerDsn, server);
  EXPECT_EQ(connect(kServerDsn), SQL_ERROR);
  expect_driver_diagnostic(diag(GetParam(), SQL_HANDLE_DBC, dbc));
}

TEST_P(DriverManager, DriverConnectReportsTheDriversDiagnostic) {
  EXPECT_EQ(driver_connect("DSN=nvodbc_nowhere;UID=root"), SQL_ERROR);
  expect_driver_diagnostic(diag(GetParam(), SQL_HANDLE_DBC, dbc));
  // The same through the driver's name instead of a data source.
  EXPECT_EQ(driver_connect(std::string("DRIVER={") + nvtest::kNorvikDriver + "};SERVER=127.0.0.1"),
            SQL_ERROR);
  expect_driver_diagnostic(diag(GetParam(), SQL_HANDLE_DBC, dbc));
}

INSTANTIATE_TEST_SUITE_P(Forms, DriverManager, testing::Values(Form::ansi, Form::wide),
                         [](const auto &param_info) {
                           return param_info.param == Form::ansi ? "Ansi" : "Wide";
                         });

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
  expect_driver_diagnostic({SQL_SUCCESS, reinterpret_cast<char *>(state),
                            reinterpret_cast<char *>(message), native},
                           "S1C00");
  EXPECT_EQ(SQLError(env, dbc, SQL_NULL_HSTMT, state, &native, message, sizeof message, &length),
            SQL_NO_DATA);
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
}

TEST(DriverManagerTools, IsqlLoadsTheDriverFromTheTestConfiguration) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "isql cannot load a library built with the address sanitizer";
#endif
  if (access("/usr/bin/isql", X_OK) != 0) GTEST_SKIP() << "isql is not installed";
  nvtest::register_test_driver(NV_DRIVER_LIBRARY);
  nvtest::write_data_source("nvodbc_nowhere", {"SERVER=127.0.0.1", "PORT=1"});
  for (const char *tool : {"/usr/bin/isql", "/usr/bin/iusql"}) {
    std::string command = std::string(tool) + " -b -v nvodbc_nowhere root </dev/null 2>&1";
    FILE *p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    std::array<char, 256> buf;
    while (fgets(buf.data(), buf.size(), p)) out += buf.data();
    int status = pclose(p);
    EXPECT_NE(status, 0) << tool;
    EXPECT_NE(out.find(kDriverText), std::string::npos) << tool << ": " << out;
  }
}

}  // namespace
