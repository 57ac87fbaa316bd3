// SQLGetInfo through unixODBC's driver manager on a connection to the test
// server, in the 8-bit and the wide form: text answers cut at the exact
// boundaries of the caller's buffer, answers that follow the server's
// greeting, and the current database re-read from the server.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>

#include "tests/common/driver_dsn.h"
#include "tests/common/session_servers.h"
#include "tests/common/test_server.h"
#include "tests/driver_dm/server_suite.h"

namespace {

using nvtest::Form;
using nvtest::ServerKind;

// A connection of an ODBC 3 application to a test server, through a data
// source of its own (a new name each time, which the driver manager reads
// afresh).
class InfoThroughTheDriverManager : public nvtest::ServerSuite {
 protected:
  void connect(ServerKind kind = ServerKind::standard, const std::string &version = {}) {
    connect_to(nvtest::session_server(kind, version));
  }
  void connect_to(const nvtest::TestServer &on) { dsn_ = open_source(on); }

  // SQLGetInfo in the test's form; text comes back as 8-bit characters.
  struct Got {
    SQLRETURN rc;
    SQLSMALLINT length;
    std::string text;
  };
  Got text_info(SQLUSMALLINT type, SQLSMALLINT buffer_bytes = 512) {
    SQLWCHAR buffer[256];
    std::memset(buffer, 0x7F, sizeof buffer);
    SQLSMALLINT length = -1;
    Got got{};
    if (form() == Form::ansi) {
      got.rc = SQLGetInfo(dbc(), type, buffer, buffer_bytes, &length);
      const auto *p = reinterpret_cast<const char *>(buffer);
      if (SQL_SUCCEEDED(got.rc)) got.text.assign(p, strnlen(p, sizeof buffer));
    } else {
      got.rc = SQLGetInfoW(dbc(), type, buffer, buffer_bytes, &length);
      for (const SQLWCHAR *p = buffer; SQL_SUCCEEDED(got.rc) && p < buffer + 256 && *p; ++p)
        got.text += static_cast<char>(*p);
    }
    got.length = length;
    return got;
  }
  SQLUINTEGER number_info(SQLUSMALLINT type) {
    SQLUINTEGER value = 0;
    SQLRETURN rc = form() == Form::ansi ? SQLGetInfo(dbc(), type, &value, 0, nullptr)
                                            : SQLGetInfoW(dbc(), type, &value, 0, nullptr);
    EXPECT_EQ(rc, SQL_SUCCESS) << type;
    return value;
  }
  // The connection's record, read through the 8-bit function in both
  // forms.
  std::string state(std::string *message = nullptr) {
    const nvtest::Diag d = nvtest::diag(Form::ansi, SQL_HANDLE_DBC, dbc());
    if (message) *message = d.message;
    return d.state;
  }

  std::string dsn_;
};

// "libnvodbc8.so" is 13 bytes, 26 in UTF-16.
TEST_P(InfoThroughTheDriverManager, TextIsCutAtTheExactBoundaries) {
  connect();
  const bool wide = form() == Form::wide;
  struct Case {
    SQLSMALLINT buffer;
    SQLRETURN rc;
    const char *copied;
  } cases[] = {
      {static_cast<SQLSMALLINT>(wide ? 26 : 13), SQL_SUCCESS_WITH_INFO, "libnvodbc8.s"},
      {static_cast<SQLSMALLINT>(wide ? 28 : 14), SQL_SUCCESS, "libnvodbc8.so"},
      {1, SQL_SUCCESS_WITH_INFO, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.buffer);
    Got got = text_info(SQL_DRIVER_NAME, c.buffer);
    EXPECT_EQ(got.rc, c.rc);
    EXPECT_EQ(got.length, wide ? 26 : 13);
    if (c.copied) {
      EXPECT_EQ(got.text, c.copied);
    }
    if (c.rc == SQL_SUCCESS_WITH_INFO) {
      EXPECT_EQ(state(), "01004");
    }
  }
}

TEST_P(InfoThroughTheDriverManager, AnswersFollowTheServer) {
  connect(ServerKind::standard, "8.2.14-test");
  EXPECT_EQ(text_info(SQL_DBMS_NAME).text, "Dravon");
  EXPECT_EQ(text_info(SQL_DBMS_VER).text, "8.2.14-test");
  EXPECT_EQ(text_info(SQL_DATA_SOURCE_NAME).text, dsn_);
  EXPECT_EQ(text_info(SQL_USER_NAME).text, "root");
  EXPECT_EQ(text_info(SQL_DATABASE_NAME).text, "test");
  EXPECT_EQ(text_info(SQL_PROCEDURES).text, "Y");
  EXPECT_EQ(number_info(SQL_INFO_SCHEMA_VIEWS), 4425834u);
  EXPECT_EQ(number_info(SQL_TXN_ISOLATION_OPTION), 15u);
}

TEST_P(InfoThroughTheDriverManager, WithoutTransactionsOnTheServer) {
  connect(ServerKind::no_transactions);
  SQLUSMALLINT capable = 99;
  SQLSMALLINT length = 0;
  ASSERT_EQ(SQLGetInfo(dbc(), SQL_TXN_CAPABLE, &capable, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(capable, 0);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(number_info(SQL_TXN_ISOLATION_OPTION), 2u);
}

TEST_P(InfoThroughTheDriverManager, AFailedReReadOfTheCurrentDatabase) {
  nvtest::TestServer scripted(nvtest::fault_script(
      "no_database.json",
      R"js([{"fault": "error", "match": "^select database\\(\\)", "code": 1105,
             "sqlstate": "HY000", "message": "refused"}])js"));
  ASSERT_TRUE(scripted.ok()) << scripted.error();
  connect_to(scripted);
  EXPECT_EQ(text_info(SQL_DATABASE_NAME).rc, SQL_ERROR);
  std::string message;
  EXPECT_EQ(state(&message), "HY000");
  EXPECT_NE(message.find("SQLGetInfo() failed to return current catalog."), std::string::npos)
      << message;
  EXPECT_EQ(text_info(SQL_DRIVER_NAME).text, "libnvodbc8.so");
}

INSTANTIATE_TEST_SUITE_P(Forms, InfoThroughTheDriverManager,
                         testing::Values(Form::ansi, Form::wide),
                         [](const auto &param_info) { return nvtest::form_name(param_info.param); });

}  // namespace
