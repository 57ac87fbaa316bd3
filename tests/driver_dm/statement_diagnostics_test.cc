// What a statement's diagnostics say through unixODBC, in the 8-bit and
// the wide form, against the test server: the server's warnings about a
// statement (a value cut or clamped to fit its column, a division by
// zero), a record each, read only when the answer counted some (the
// statement log shows what was sent), for a row of a parameter array, for
// the last of several results, and not for a streamed result;
// SQL_DIAG_ROW_COUNT after each kind of statement; and a descriptor
// record whose type is no C type, refused when a buffer is bound to it.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/common/dm_attributes.h"
#include "tests/common/session_servers.h"
#include "tests/driver_dm/dm_client.h"
#include "tests/driver_dm/server_suite.h"

namespace {

using nvtest::Form;
using nvtest::ServerKind;
using Texts = std::vector<std::string>;

SQLPOINTER as_pointer(SQLLEN value) { return reinterpret_cast<SQLPOINTER>(value); }

struct Record {
  std::string state;
  SQLINTEGER native;
  std::string text;  // the server's, after the driver's prefix
  bool operator==(const Record &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Record &r) {
  return out << r.state << " " << r.native << " " << r.text;
}

const Record kCut{"01004", 1265, "Data truncated for column 's' at row 1"};
const Record kClamped{"01000", 1264, "Out of range value for column 't' at row 1"};

// A server whose UPDATEs of a diag_keyed table warn (the test server
// itself cuts no value an UPDATE sets), and on which the second SHOW
// WARNINGS of each connection fails.  Stopped when the program ends, like
// the shared servers.
nvtest::TestServer &warning_server() {
  static const std::unique_ptr<nvtest::TestServer> server = [] {
    return std::make_unique<nvtest::TestServer>(nvtest::fault_script(
        "diagnostics_faults.json",
        R"([{"fault": "warning", "match": "^UPDATE diag_keyed", "code": 1265,
             "message": "Data truncated for column 's' at row 1"},
            {"fault": "error", "match": "^SHOW WARNINGS", "count": 2, "code": 1317,
             "sqlstate": "70100", "message": "Query execution was interrupted"}])"));
  }();
  return *server;
}

class StatementDiagnostics : public nvtest::ServerSuite {
 protected:
  void SetUp() override { connect(); }

  // Connects (again), to the shared server or `on`, with extra
  // connection-string keys; the first statement settles the select limit
  // and names the connection in the statement log.
  void connect(const std::string &keys = "", nvtest::TestServer *on = nullptr) {
    open_string(on ? *on : nvtest::session_server(ServerKind::standard), keys,
                "SET @nvtest_session = 1");
  }

  // A table of its own: k INT, s VARCHAR(3), t TINYINT.
  std::string table() {
    static int n = 0;
    const std::string name = std::string("diag_") + nvtest::form_name(form()) +
                             std::to_string(++n);
    EXPECT_EQ(exec("CREATE TABLE " + name + " (k INT, s VARCHAR(3), t TINYINT)"), SQL_SUCCESS);
    sent();
    return name;
  }

  // Every record of the handle by number, until SQL_NO_DATA, with its
  // SQLSTATE read again as a field; SQL_DIAG_NUMBER must count them.
  std::vector<Record> records(SQLSMALLINT type, SQLHANDLE handle) {
    std::vector<Record> all;
    for (SQLSMALLINT n = 1;; ++n) {
      SQLINTEGER native = 0;
      SQLSMALLINT length = 0;
      std::string state, message, field_state;
      SQLRETURN rc;
      if (form() == Form::ansi) {
        SQLCHAR s[6] = {0}, m[600] = {0}, f[12] = {0};
        rc = SQLGetDiagRec(type, handle, n, s, &native, m, sizeof m, &length);
        if (rc == SQL_SUCCESS) {
          EXPECT_EQ(SQLGetDiagField(type, handle, n, SQL_DIAG_SQLSTATE, f, sizeof f, &length),
                    SQL_SUCCESS);
        }
        state = reinterpret_cast<char *>(s);
        message = reinterpret_cast<char *>(m);
        field_state = reinterpret_cast<char *>(f);
      } else {
        SQLWCHAR s[6] = {0}, m[600] = {0}, f[12] = {0};
        rc = SQLGetDiagRecW(type, handle, n, s, &native, m, 600, &length);
        if (rc == SQL_SUCCESS) {
          EXPECT_EQ(SQLGetDiagFieldW(type, handle, n, SQL_DIAG_SQLSTATE, f, sizeof f, &length),
                    SQL_SUCCESS);
        }
        state = nvtest::to_narrow(s);
        message = nvtest::to_narrow(m);
        field_state = nvtest::to_narrow(f);
      }
      if (rc == SQL_NO_DATA) break;
      EXPECT_EQ(rc, SQL_SUCCESS) << "record " << n;
      if (rc != SQL_SUCCESS) break;
      EXPECT_EQ(field_state, state) << "record " << n;
      // The server's text behind the driver's prefix.
      const size_t end = message.rfind(']');
      EXPECT_EQ(message.rfind("[Norvik]", 0), 0u) << message;
      all.push_back({state, native, end == std::string::npos ? message : message.substr(end + 1)});
    }
    SQLINTEGER count = -1;
    EXPECT_EQ(SQLGetDiagField(type, handle, 0, SQL_DIAG_NUMBER, &count, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(count, static_cast<SQLINTEGER>(all.size()));
    return all;
  }
  std::vector<Record> records() { return records(SQL_HANDLE_STMT, stmt); }

  // The statement's records as ODBC 2's SQLError hands them out, one a
  // call, until SQL_NO_DATA.
  std::vector<Record> handed_out() {
    std::vector<Record> all;
    for (int guard = 0; guard < 10; ++guard) {
      SQLINTEGER native = 0;
      std::string state, message;
      SQLRETURN rc;
      if (form() == Form::ansi) {
        SQLCHAR s[6] = {0}, m[600] = {0};
        rc = SQLError(nullptr, nullptr, stmt, s, &native, m, sizeof m, nullptr);
        state = reinterpret_cast<char *>(s);
        message = reinterpret_cast<char *>(m);
      } else {
        SQLWCHAR s[6] = {0}, m[600] = {0};
        rc = SQLErrorW(nullptr, nullptr, stmt, s, &native, m, 600, nullptr);
        state = nvtest::to_narrow(s);
        message = nvtest::to_narrow(m);
      }
      if (rc != SQL_SUCCESS) {
        EXPECT_EQ(rc, SQL_NO_DATA);
        break;
      }
      all.push_back({state, native, message.substr(message.rfind(']') + 1)});
    }
    return all;
  }
};

TEST_P(StatementDiagnostics, TheServersWarningsAreTheStatementsRecords) {
  const std::string t = table();
  struct Case {
    std::string sql;
    std::vector<Record> want;
  } const cases[] = {
      {"INSERT INTO " + t + " VALUES (1, 'abcdef', 1)", {kCut}},
      {"INSERT INTO " + t + " VALUES (2, 'abc', 1000)", {kClamped}},
      {"INSERT INTO " + t + " VALUES (3, 'abcdef', 1000)", {kCut, kClamped}},
      {"SELECT CAST(1 AS DECIMAL(5,2)) / 0", {{"01000", 1365, "Division by 0"}}},
      // Nothing to warn about: plain success, and nothing more sent.
      {"INSERT INTO " + t + " VALUES (4, 'abc', 1)", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(exec(c.sql), c.want.empty() ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(records(), c.want);
    EXPECT_EQ(handed_out(), c.want);
    Texts expected = {c.sql};
    if (!c.want.empty()) expected.push_back("SHOW WARNINGS");
    EXPECT_EQ(sent(), expected);
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
  // What the server kept, cut and clamped.
  ASSERT_EQ(exec("SELECT s, t FROM " + t + " WHERE k = 3"), SQL_SUCCESS) << diag().message;
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  char s[8] = {0};
  SQLINTEGER clamped = 0;
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, s, sizeof s, nullptr), SQL_SUCCESS);
  EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_SLONG, &clamped, 0, nullptr), SQL_SUCCESS);
  EXPECT_STREQ(s, "abc");
  EXPECT_EQ(clamped, 127);
}

// Each row of an array is a statement of its own: the warnings of a row
// name it, and its status says so.
TEST_P(StatementDiagnostics, AWarningOfAParameterRowNamesTheRow) {
  const std::string t = table();
  ASSERT_EQ(prepare("INSERT INTO " + t + " (k, s) VALUES (?, ?)"), SQL_SUCCESS);
  SQLINTEGER keys[3] = {1, 2, 3};
  char texts[3][8] = {"ab", "abcdef", "c"};
  SQLLEN lengths[3] = {SQL_NTS, SQL_NTS, SQL_NTS};
  SQLUSMALLINT statuses[3] = {};
  SQLULEN processed = 0;
  ASSERT_EQ(nvtest::set_param_array(dbc(), stmt, 3, nullptr, statuses, &processed), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, keys, 0,
                             nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, texts, 8,
                             lengths),
            SQL_SUCCESS);
  sent();
  EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(processed, 3u);
  EXPECT_EQ(statuses[0], SQL_PARAM_SUCCESS);
  EXPECT_EQ(statuses[1], SQL_PARAM_SUCCESS_WITH_INFO);
  EXPECT_EQ(statuses[2], SQL_PARAM_SUCCESS);
  EXPECT_EQ(records(), std::vector<Record>{kCut});
  SQLLEN row = 0;
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(row, 2);
  const Texts texts_sent = sent();
  ASSERT_EQ(texts_sent.size(), 4u);
  EXPECT_EQ(texts_sent[2], "SHOW WARNINGS");
}

// The warnings of a text of several statements are read once no result
// is left to come: those of the last.
TEST_P(StatementDiagnostics, TheLastOfSeveralResultsReadsItsWarnings) {
  connect(";MULTI_STATEMENTS=1");
  const std::string t = table();
  const std::string text = "SELECT 1; INSERT INTO " + t + " VALUES (1, 'abcdef', 1)";
  ASSERT_EQ(exec(text), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(sent(), Texts{text});
  EXPECT_EQ(SQLMoreResults(stmt), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(records(), std::vector<Record>{kCut});
  EXPECT_EQ(sent(), Texts{"SHOW WARNINGS"});
  EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
}

// A WHERE CURRENT OF update runs as a statement of the driver's making:
// the server's warnings about it are the application's statement's.
TEST_P(StatementDiagnostics, APositionedUpdateGivesTheServersWarnings) {
  connect("", &warning_server());
  const std::string t = std::string("diag_keyed_") + nvtest::form_name(form());
  run({"DROP TABLE IF EXISTS " + t, "CREATE TABLE " + t + " (k INT PRIMARY KEY, s VARCHAR(10))",
       "INSERT INTO " + t + " VALUES (1, 'a'), (2, 'b')"});
  SQLHSTMT cursor = statement();
  std::string name = "diag_cursor";
  ASSERT_EQ(SQLSetCursorName(cursor, reinterpret_cast<SQLCHAR *>(name.data()), SQL_NTS),
            SQL_SUCCESS);
  ASSERT_EQ(exec("SELECT k, s FROM " + t + " ORDER BY k", cursor), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(cursor), SQL_SUCCESS);
  EXPECT_EQ(exec("UPDATE " + t + " SET s = 'z' WHERE CURRENT OF " + name), SQL_SUCCESS_WITH_INFO)
      << diag().message;
  EXPECT_EQ(records(), std::vector<Record>{kCut});
}

// Warnings that the server counted but could not give are one warning
// that says so, with the server's error: the statement itself ran.
TEST_P(StatementDiagnostics, WarningsThatCannotBeReadAreOneRecord) {
  connect("", &warning_server());
  const std::string t = table();
  const std::string insert = "INSERT INTO " + t + " VALUES (1, 'abcdef', 1)";
  ASSERT_EQ(exec(insert), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(records(), std::vector<Record>{kCut});
  ASSERT_EQ(exec(insert), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(records(),
            (std::vector<Record>{{"01000", 1317,
                                  "The server's warnings about the statement could not be read: "
                                  "Query execution was interrupted"}}));
  // The connection carries on.
  EXPECT_EQ(exec("SELECT COUNT(*) FROM " + t), SQL_SUCCESS) << diag().message;
}

// A streamed result's count of warnings comes with its last row, after
// the execution answered: nothing is asked for, and its rows are read as
// they come.
TEST_P(StatementDiagnostics, AStreamedResultIsReadWithoutItsWarnings) {
  connect(";NO_CACHE=1");
  const std::string t = table();
  ASSERT_EQ(exec("INSERT INTO " + t + " VALUES (1, 'a', 1), (2, 'b', 2)"), SQL_SUCCESS);
  const std::string select =
      "SELECT k, CAST(k AS DECIMAL(5,2)) / 0 FROM " + t + " ORDER BY k";
  ASSERT_EQ(exec(select), SQL_SUCCESS) << diag().message;
  for (SQLINTEGER want : {1, 2}) {
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diag().message;
    SQLINTEGER k = 0;
    SQLLEN quotient = 0;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &k, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(k, want);
    char text[8];
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, text, sizeof text, &quotient), SQL_SUCCESS);
    EXPECT_EQ(quotient, SQL_NULL_DATA);
  }
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
  Texts expected = sent();
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(expected.back(), select);
  // The connection carries the next statement.
  SQLFreeStmt(stmt, SQL_CLOSE);
  EXPECT_EQ(exec("INSERT INTO " + t + " VALUES (3, 'abcdef', 3)"), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(records(), std::vector<Record>{kCut});
}

// SQL_DIAG_ROW_COUNT is the count of rows the statement affected, as
// SQLRowCount gives it.
TEST_P(StatementDiagnostics, TheRowCountFieldIsTheRowsAffected) {
  const std::string t = table();
  struct Case {
    std::string sql;
    SQLLEN rows;
  } const cases[] = {
      {"INSERT INTO " + t + " VALUES (1, 'a', 1), (2, 'b', 2)", 2},
      {"INSERT INTO " + t + " VALUES (3, 'c', 3)", 1},
      {"UPDATE " + t + " SET s = 'x'", 3},
      {"DELETE FROM " + t + " WHERE k = 1", 1},
      {"DELETE FROM " + t + " WHERE k = 99", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_EQ(exec(c.sql), SQL_SUCCESS) << diag().message;
    SQLLEN field = -1, count = -1;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_ROW_COUNT, &field, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(field, c.rows);
    EXPECT_EQ(count, c.rows);
  }
}

// A buffer is bound to an application record only when its type is a C
// type, of the verbose type and interval code that go with it: otherwise
// SQL_DESC_DATA_PTR answers HY021 and the record stays unbound (the fetch
// reads on without it).
TEST_P(StatementDiagnostics, ABufferIsNotBoundToAnInconsistentRecord) {
  SQLHDESC ard = nullptr, apd = nullptr;
  ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr), SQL_SUCCESS);
  const auto set = [&](SQLHDESC desc, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER type) {
    return form() == Form::ansi ? SQLSetDescField(desc, 1, field, value, type)
                                : SQLSetDescFieldW(desc, 1, field, value, type);
  };
  struct Step {
    SQLSMALLINT field;
    SQLLEN value;
  };
  struct Case {
    const char *what;
    SQLHDESC desc;
    std::vector<Step> steps;
    bool consistent;
  } const cases[] = {
      {"an ARD type that is none", ard, {{SQL_DESC_TYPE, 4242}}, false},
      {"an APD concise type that is none", apd, {{SQL_DESC_CONCISE_TYPE, 4242}}, false},
      {"an interval code on a number", ard,
       {{SQL_DESC_CONCISE_TYPE, SQL_C_SLONG}, {SQL_DESC_DATETIME_INTERVAL_CODE, SQL_CODE_YEAR}},
       false},
      {"a date by its type and code", ard,
       {{SQL_DESC_TYPE, SQL_DATETIME}, {SQL_DESC_DATETIME_INTERVAL_CODE, SQL_CODE_DATE}}, true},
      {"a character type", apd, {{SQL_DESC_CONCISE_TYPE, SQL_C_CHAR}}, true},
  };
  char buffer[16];
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const Step &s : c.steps)
      ASSERT_EQ(set(c.desc, s.field, as_pointer(s.value), SQL_IS_SMALLINT), SQL_SUCCESS);
    const SQLRETURN rc = set(c.desc, SQL_DESC_DATA_PTR, buffer, SQL_IS_POINTER);
    EXPECT_EQ(rc, c.consistent ? SQL_SUCCESS : SQL_ERROR);
    if (!c.consistent) {
      EXPECT_EQ(nvtest::diag(form(), SQL_HANDLE_DESC, c.desc).state, "HY021");
    }
    SQLPOINTER bound = nullptr;
    EXPECT_EQ(SQLGetDescField(c.desc, 1, SQL_DESC_DATA_PTR, &bound, SQL_IS_POINTER, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(bound, c.consistent ? static_cast<SQLPOINTER>(buffer) : nullptr);
  }
  ASSERT_EQ(set(ard, SQL_DESC_TYPE, as_pointer(4242), SQL_IS_SMALLINT), SQL_SUCCESS);
  EXPECT_EQ(set(ard, SQL_DESC_DATA_PTR, buffer, SQL_IS_POINTER), SQL_ERROR);
  ASSERT_EQ(exec("SELECT 1"), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diag().message;
}

INSTANTIATE_TEST_SUITE_P(Forms, StatementDiagnostics, testing::Values(Form::ansi, Form::wide),
                         [](const auto &param_info) { return nvtest::form_name(param_info.param); });

}  // namespace
