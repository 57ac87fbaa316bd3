// Output parameters of CALL through unixODBC's driver manager against the
// test server, in the 8-bit and the wide form: INPUT_OUTPUT values sent
// before the call, OUTPUT and INPUT_OUTPUT values read back into the
// application's buffers once the call's last result is passed, each C type
// in its own layout and width (the bytes after every buffer are watched),
// NULL, and no read-back for a call without output parameters.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/driver_dsn.h"
#include "tests/common/session_servers.h"
#include "tests/driver_dm/dm_client.h"
#include "tests/driver_dm/server_suite.h"

namespace {

using nvtest::Form;
using Texts = std::vector<std::string>;

class ProcedureParams : public nvtest::ServerSuite {
 protected:
  void SetUp() override {
    open_string(nvtest::session_server(nvtest::ServerKind::standard), "",
                "SET @nvtest_procedures = 1");
  }

  // A procedure of the test's own, created fresh.
  std::string procedure(const std::string &stem, const std::string &rest) {
    const std::string name = stem + "_" + nvtest::form_name(form());
    exec("DROP PROCEDURE IF EXISTS " + name);
    EXPECT_EQ(exec("CREATE PROCEDURE " + name + rest), SQL_SUCCESS);
    sent();
    return name;
  }
  // Every result of the call passed; how many SQLMoreResults answered with
  // a result before SQL_NO_DATA.
  int finish_results() {
    int results = 0;
    SQLRETURN rc;
    while ((rc = SQLMoreResults(stmt)) != SQL_NO_DATA && results < 10) {
      EXPECT_TRUE(SQL_SUCCEEDED(rc)) << diag().message;
      ++results;
    }
    return results;
  }
  // What this connection sent since the last call: queries as they are,
  // prepared statements behind "prepare ".
  Texts sent() { return ServerSuite::sent(true); }
  static std::string var(const void *buffer) {
    return "@_" + std::to_string(reinterpret_cast<uintptr_t>(buffer));
  }
  void bind(SQLUSMALLINT number, SQLSMALLINT io, SQLSMALLINT c_type, SQLSMALLINT sql_type,
            SQLPOINTER buffer, SQLLEN length, SQLLEN *indicator) {
    ASSERT_EQ(SQLBindParameter(stmt, number, io, c_type, sql_type, 20, 0, buffer, length,
                               indicator),
              SQL_SUCCESS);
  }
};

TEST_P(ProcedureParams, OutputsArriveAfterTheLastResult) {
  const std::string name = procedure(
      "nvpp", "(IN a INT, OUT b INT, INOUT c VARCHAR(10), OUT d DOUBLE) BEGIN SELECT a + 1 AS n; "
              "SET b = a * 2; SET c = CONCAT(c, '!'); SET d = a * 0.5; END");
  SQLINTEGER a = 21, b = -1;
  char c[16] = "hi";
  double d = 0;
  SQLLEN b_length = 0, c_length = SQL_NTS, d_length = 0;
  bind(1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, &a, 0, nullptr);
  bind(2, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, &b, 0, &b_length);
  bind(3, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, c, sizeof c, &c_length);
  bind(4, SQL_PARAM_OUTPUT, SQL_C_DOUBLE, SQL_DOUBLE, &d, 0, &d_length);

  ASSERT_EQ(exec("{CALL " + name + "(?, ?, ?, ?)}"), SQL_SUCCESS);
  const Texts before = sent();
  ASSERT_EQ(before.size(), 2u);
  // The wide form names the character set of the value it sends.
  EXPECT_EQ(before[0].rfind("set " + var(c) + "=", 0), 0u) << before[0];
  EXPECT_EQ(before[0].substr(before[0].size() - 4), "'hi'") << before[0];
  EXPECT_EQ(before[1],
            " CALL " + name + "(21, " + var(&b) + ", " + var(c) + ", " + var(&d) + ") ");
  EXPECT_EQ(b, -1) << "nothing is read back while results remain";
  EXPECT_EQ(finish_results(), 1);  // the call's own answer after the SELECT
  EXPECT_EQ(sent(), (Texts{"prepare select " + var(&b), "prepare select " + var(c),
                           "prepare select " + var(&d)}));
  EXPECT_EQ(b, 42);
  EXPECT_STREQ(c, "hi!");
  EXPECT_EQ(c_length, 3);
  EXPECT_EQ(d, 10.5);
  EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
  EXPECT_TRUE(sent().empty()) << "the values are read once";
}

// A call that answers with no result set has its outputs when SQLExecute
// returns, for applications that call no SQLMoreResults (node's odbc
// package); output parameters whose indicator says NULL, as DBD::ODBC
// binds an undefined Perl value, go to the call as their variables.
TEST_P(ProcedureParams, OutputsOfACallWithoutResultsArriveAtOnce) {
  const std::string name = procedure(
      "nvpo", "(IN a INT, OUT b INT, INOUT c VARCHAR(10)) BEGIN SET b = a * 2; "
              "SET c = CONCAT(IFNULL(c, 'none'), '!'); END");
  SQLINTEGER a = 21, b = -1;
  char c[16] = "";
  SQLLEN b_length = SQL_NULL_DATA, c_length = SQL_NULL_DATA;
  bind(1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, &a, 0, nullptr);
  bind(2, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, &b, 0, &b_length);
  bind(3, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, c, sizeof c, &c_length);
  ASSERT_EQ(exec("{CALL " + name + "(?, ?, ?)}"), SQL_SUCCESS);
  EXPECT_EQ(b, 42);
  EXPECT_EQ(b_length, static_cast<SQLLEN>(sizeof b));
  EXPECT_STREQ(c, "none!");
  EXPECT_EQ(c_length, 5);
  const Texts texts = sent();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[1], " CALL " + name + "(21, " + var(&b) + ", " + var(c) + ") ");
  EXPECT_EQ(texts[2], "prepare select " + var(&b));
  EXPECT_EQ(texts[3], "prepare select " + var(c));
  EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
}

// A value and the bytes after it, which no read-back may touch.
template <class T>
struct Guarded {
  T value{};
  unsigned char guard[16];
  Guarded() { std::memset(guard, 0xA5, sizeof guard); }
  bool intact() const {
    for (unsigned char g : guard)
      if (g != 0xA5) return false;
    return true;
  }
};

TEST_P(ProcedureParams, EveryCTypeInItsOwnLayout) {
  const std::string name = procedure(
      "nvpk", "(OUT s INT, OUT t INT, OUT n INT, OUT dt VARCHAR(20), OUT ts VARCHAR(30), "
              "OUT w VARCHAR(10), OUT z INT, OUT big BIGINT, OUT cut VARCHAR(20)) BEGIN "
              "SET s = -300; SET t = 7; SET n = 125; SET dt = '2024-02-29'; "
              "SET ts = '2024-02-29 13:14:15'; SET w = '\xC3\xA9\xE2\x82\xAC'; SET z = NULL; "
              "SET big = 9000000000; SET cut = 'abcdefgh'; END");
  Guarded<SQLSMALLINT> s;
  Guarded<SQLCHAR> t;
  Guarded<SQL_NUMERIC_STRUCT> n;
  Guarded<SQL_DATE_STRUCT> dt;
  Guarded<SQL_TIMESTAMP_STRUCT> ts;
  Guarded<SQLWCHAR[3]> w;
  Guarded<SQLINTEGER> z;
  Guarded<SQLBIGINT> big;
  Guarded<char[4]> cut;
  z.value = 5;
  SQLLEN lengths[9];
  for (SQLLEN &l : lengths) l = 0;
  bind(1, SQL_PARAM_OUTPUT, SQL_C_SSHORT, SQL_SMALLINT, &s.value, 0, &lengths[0]);
  bind(2, SQL_PARAM_OUTPUT, SQL_C_UTINYINT, SQL_TINYINT, &t.value, 0, &lengths[1]);
  bind(3, SQL_PARAM_OUTPUT, SQL_C_NUMERIC, SQL_NUMERIC, &n.value, sizeof n.value, &lengths[2]);
  bind(4, SQL_PARAM_OUTPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, &dt.value, 0, &lengths[3]);
  bind(5, SQL_PARAM_OUTPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, &ts.value, 0, &lengths[4]);
  bind(6, SQL_PARAM_OUTPUT, SQL_C_WCHAR, SQL_WVARCHAR, w.value, sizeof w.value, &lengths[5]);
  bind(7, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, &z.value, 0, &lengths[6]);
  bind(8, SQL_PARAM_OUTPUT, SQL_C_SBIGINT, SQL_BIGINT, &big.value, 0, &lengths[7]);
  bind(9, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, cut.value, sizeof cut.value, &lengths[8]);

  // A call without a result set has its outputs when it returns; the cut
  // text is its warning.
  ASSERT_EQ(exec("CALL " + name + "(?, ?, ?, ?, ?, ?, ?, ?, ?)"), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(nvtest::diag(GetParam(), SQL_HANDLE_STMT, stmt).state, "01004");
  finish_results();

  EXPECT_EQ(s.value, -300);
  EXPECT_EQ(t.value, 7);
  EXPECT_EQ(n.value.val[0], 125);
  EXPECT_EQ(n.value.sign, 1);
  EXPECT_EQ(lengths[2], static_cast<SQLLEN>(sizeof(SQL_NUMERIC_STRUCT)));
  EXPECT_EQ(dt.value.year, 2024);
  EXPECT_EQ(dt.value.month, 2);
  EXPECT_EQ(dt.value.day, 29);
  EXPECT_EQ(lengths[3], static_cast<SQLLEN>(sizeof(SQL_DATE_STRUCT)));
  EXPECT_EQ(ts.value.hour, 13);
  EXPECT_EQ(ts.value.minute, 14);
  EXPECT_EQ(ts.value.second, 15);
  EXPECT_EQ(ts.value.day, 29);
  EXPECT_EQ(w.value[0], 0xE9);
  EXPECT_EQ(w.value[1], 0x20AC);
  EXPECT_EQ(w.value[2], 0);
  EXPECT_EQ(lengths[5], 4);
  EXPECT_EQ(z.value, 5) << "a NULL value leaves the buffer";
  EXPECT_EQ(lengths[6], SQL_NULL_DATA);
  EXPECT_EQ(big.value, 9000000000LL);
  EXPECT_STREQ(cut.value, "abc") << "cut text keeps its NUL";
  EXPECT_EQ(lengths[8], 8);
  EXPECT_TRUE(s.intact());
  EXPECT_TRUE(t.intact());
  EXPECT_TRUE(n.intact());
  EXPECT_TRUE(dt.intact());
  EXPECT_TRUE(ts.intact());
  EXPECT_TRUE(w.intact());
  EXPECT_TRUE(z.intact());
  EXPECT_TRUE(big.intact());
  EXPECT_TRUE(cut.intact());
  EXPECT_EQ(diag().rc, SQL_NO_DATA)
      << "the read-back reports nothing";
}

TEST_P(ProcedureParams, NoReadBackWithoutOutputParameters) {
  const std::string name = procedure("nvpi", "(IN a INT) SELECT a");
  SQLINTEGER a = 3;
  bind(1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, &a, 0, nullptr);
  ASSERT_EQ(exec("CALL " + name + "(?)"), SQL_SUCCESS);
  EXPECT_EQ(finish_results(), 1);
  EXPECT_EQ(sent(), (Texts{"CALL " + name + "(3)"}));
}

INSTANTIATE_TEST_SUITE_P(Forms, ProcedureParams, testing::Values(Form::ansi, Form::wide),
                         [](const auto &param_info) { return nvtest::form_name(param_info.param); });

}  // namespace
