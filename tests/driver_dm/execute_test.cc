// Executing statements through unixODBC's driver manager against the test
// server, in the 8-bit and the wide form, read from the server's statement
// log: the edges of parameter arrays (a last row ignored or failing, every
// row failing or ignored, the texts of a collected INSERT; the three modes
// over the common kinds of rows are param_array_modes_test.cc's),
// statements without markers, data supplied at execution, cancelling a
// running statement, transactions, further results of a text of several
// statements and the row count.  What SELECTs return is read through
// fetching, elsewhere.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/dm_attributes.h"
#include "tests/common/driver_dsn.h"
#include "tests/common/odbc_config.h"
#include "tests/common/session_servers.h"
#include "tests/driver_dm/dm_client.h"
#include "tests/driver_dm/server_suite.h"

namespace {

using nvtest::Form;
using nvtest::ServerKind;
using Texts = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

SQLPOINTER as_pointer(SQLLEN value) { return reinterpret_cast<SQLPOINTER>(value); }

// The server of the scripted faults: a statement refused without an error
// number for nvfail_nonumber.  Stopped when the program ends, like the
// shared servers.
nvtest::TestServer &fault_server() {
  static const std::unique_ptr<nvtest::TestServer> server = [] {
    return std::make_unique<nvtest::TestServer>(nvtest::fault_script(
        "execute_faults.json",
        R"([{"fault": "error", "match": "nvfail_nonumber", "code": 0, "message": "it went wrong"}])"));
  }();
  return *server;
}

class Execution : public nvtest::ServerSuite {
 protected:
  void SetUp() override { connect(nvtest::session_server(ServerKind::standard)); }

  // Connects (again) to the server with extra connection-string keys and
  // makes the statement; the select limit is settled by a first statement,
  // whose log line names this connection.
  void connect(nvtest::TestServer &on, const std::string &keys = "") {
    open_string(on, keys, "SET @nvtest_session = 1");
  }

  // A table of its own for the test: id INT, name VARCHAR(20).
  std::string table(const std::string &stem) {
    static int n = 0;
    const std::string name = stem + "_" + nvtest::form_name(form()) + std::to_string(++n);
    EXPECT_EQ(exec("CREATE TABLE " + name + " (id INT, name VARCHAR(20))"), SQL_SUCCESS);
    sent();
    return name;
  }

  // Array size, operations, statuses and the processed count.
  void set_array(SQLULEN rows, SQLUSMALLINT *operations, SQLUSMALLINT *statuses,
                 SQLULEN *processed) {
    EXPECT_EQ(nvtest::set_param_array(dbc(), stmt, rows, operations, statuses, processed),
              SQL_SUCCESS);
  }

  // Binds parameter 1 to an array of texts (column-wise, 16 bytes each).
  void bind_texts(const std::vector<std::string> &values, SQLSMALLINT sql_type) {
    texts_.assign(values.size() * kTextWidth, 0);
    lengths_.assign(values.size(), SQL_NTS);
    for (size_t i = 0; i < values.size(); ++i)
      values[i].copy(texts_.data() + i * kTextWidth, kTextWidth - 1);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, sql_type, 20, 0, texts_.data(),
                               kTextWidth, lengths_.data()),
              SQL_SUCCESS);
  }

 private:
  static constexpr SQLLEN kTextWidth = 16;
  std::vector<char> texts_;
  std::vector<SQLLEN> lengths_;
};

// Three rows of one parameter: "x" cannot be written as a number, and a
// row of operation SQL_PARAM_IGNORE is left out; the last row, and every
// row.
TEST_P(Execution, ParameterArraysAndTheStatusOfEachRow) {
  const std::string t = table("arrays");
  const std::string select = "SELECT id FROM " + t + " WHERE id = ";
  const std::string insert = "INSERT INTO " + t + " (id) VALUES (";
  constexpr SQLUSMALLINT P = SQL_PARAM_PROCEED, I = SQL_PARAM_IGNORE;
  struct Case {
    const char *what;
    bool is_select;
    std::vector<std::string> values;
    std::vector<SQLUSMALLINT> operations;
    std::vector<int> sent_rows;  // a SELECT: the rows of its one statement
    std::vector<SQLUSMALLINT> statuses;
    SQLRETURN rc;
  } cases[] = {
      {"select, last ignored", true, {"1", "2", "3"}, {P, P, I}, {1, 2}, {0, 0, 7}, SQL_SUCCESS},
      {"select, last failing", true, {"1", "2", "x"}, {P, P, P}, {1, 2}, {0, 0, 5},
       SQL_SUCCESS_WITH_INFO},
      {"select, every row failing", true, {"x", "x", "x"}, {P, P, P}, {}, {1, 1, 5}, SQL_ERROR},
      {"insert, last failing", false, {"1", "2", "x"}, {P, P, P}, {1, 2}, {0, 0, 5},
       SQL_SUCCESS_WITH_INFO},
      {"insert, every row ignored", false, {"1", "2", "3"}, {I, I, I}, {}, {7, 7, 7}, SQL_ERROR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(prepare((c.is_select ? select : insert) + "?" + (c.is_select ? "" : ")")),
              SQL_SUCCESS);
    bind_texts(c.values, SQL_DOUBLE);  // written unquoted
    std::vector<SQLUSMALLINT> operations = c.operations, statuses(3, 99);
    SQLULEN processed = 99;
    set_array(3, operations.data(), statuses.data(), &processed);
    EXPECT_EQ(SQLExecute(stmt), c.rc) << diag().message;
    Texts expected;
    std::string joined;
    for (int row : c.sent_rows) {
      if (c.is_select) {
        joined += (joined.empty() ? "(" : " UNION ALL (") + select + std::to_string(row) + ")";
      } else {
        expected.push_back(insert + std::to_string(row) + ")");
      }
    }
    if (!joined.empty()) expected.push_back(joined);
    EXPECT_EQ(sent(), expected);
    EXPECT_EQ(statuses, c.statuses);
    EXPECT_EQ(processed, 3u);
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
}

// A statement without markers runs once per row, a SELECT once.
TEST_P(Execution, AStatementWithoutMarkersRunsOncePerRow) {
  const std::string t = table("plain");
  SQLULEN processed = 0;
  set_array(3, nullptr, nullptr, &processed);
  const std::string insert = "INSERT INTO " + t + " (id) VALUES (7)";
  EXPECT_EQ(exec(insert), SQL_SUCCESS);
  EXPECT_EQ(sent(), Texts(3, insert));
  SQLLEN rows = 0;
  EXPECT_EQ(SQLRowCount(stmt, &rows), SQL_SUCCESS);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(exec("SELECT id FROM " + t), SQL_SUCCESS);
  EXPECT_EQ(sent(), Texts{"SELECT id FROM " + t});
}

// Before a CALL runs, the session variable of an INPUT_OUTPUT parameter
// gets its value; the CALL names the variable.  The server has no
// procedures: the CALL itself is refused.
TEST_P(Execution, ACallSetsItsInputOutputParametersFirst) {
  ASSERT_EQ(prepare("CALL nvproc(?, ?)"), SQL_SUCCESS);
  SQLINTEGER in = 4, inout = 5;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &in, 0,
                             nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0,
                             &inout, 0, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
  EXPECT_EQ(diag().native, 1305);
  const std::string variable = "@_" + std::to_string(reinterpret_cast<uintptr_t>(&inout));
  EXPECT_EQ(sent(), (Texts{"set " + variable + "=5", "CALL nvproc(4, " + variable + ")"}));
}

// INSERT rows collected into one statement (CACHE_INSERT_VALUES with
// autocommit off) insert exactly what the rows one by one would.
TEST_P(Execution, CollectedInsertKeepsTheStatementsOwnText) {
  connect(nvtest::session_server(ServerKind::standard), ";CACHE_INSERT_VALUES=1");
  const std::string t = table("batch");
  EXPECT_EQ(nvtest::set_autocommit_off(dbc()), SQL_SUCCESS);
  sent();
  const std::string into = "INSERT INTO " + t;
  struct Case {
    std::string statement;
    Texts sent;
  } cases[] = {
      {into + " (id, name) VALUES (?, 'n')",
       {into + " (id, name) VALUES (1, 'n'),(2, 'n'),(3, 'n')"}},
      {into + " (id, name) VALUES (?, NOW())",
       {into + " (id, name) VALUES (1, NOW()),(2, NOW()),(3, NOW())"}},
      {into + " (name, id) VALUES ('x', ?) /* after */",
       {into + " (name, id) VALUES ('x', 1),('x', 2),('x', 3) /* after */"}},
      {into + " VALUES (1, ?)", {into + " VALUES (1, 1),(1, 2),(1, 3)"}},
      // A second group would be inserted once for every row: row by row.
      {into + " VALUES (?, 'a'), (9, 'b')",
       {into + " VALUES (1, 'a'), (9, 'b')", into + " VALUES (2, 'a'), (9, 'b')",
        into + " VALUES (3, 'a'), (9, 'b')"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.statement);
    ASSERT_EQ(prepare(c.statement), SQL_SUCCESS);
    bind_texts({"1", "2", "3"}, SQL_DOUBLE);
    std::vector<SQLUSMALLINT> statuses(3, 99);
    SQLULEN processed = 0;
    set_array(3, nullptr, statuses.data(), &processed);
    EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(sent(), c.sent);
    EXPECT_EQ(statuses, (std::vector<SQLUSMALLINT>{0, 0, 0}));
    SQLLEN rows = 0;
    EXPECT_EQ(SQLRowCount(stmt, &rows), SQL_SUCCESS);
    EXPECT_EQ(rows, c.sent.size() == 1 ? 3 : 6);
  }
  EXPECT_EQ(nvtest::end_transaction(dbc(), SQL_ROLLBACK), SQL_SUCCESS);
}

// The rows collected before a failing or ignored last row still go to the
// server.
TEST_P(Execution, CollectedInsertRowsBeforeALastRowThatDoesNotRunAreSent) {
  connect(nvtest::session_server(ServerKind::standard), ";CACHE_INSERT_VALUES=1");
  const std::string t = table("batch_rows");
  EXPECT_EQ(nvtest::set_autocommit_off(dbc()), SQL_SUCCESS);
  sent();
  const std::string insert = "INSERT INTO " + t + " (id) VALUES (";
  constexpr SQLUSMALLINT P = SQL_PARAM_PROCEED, I = SQL_PARAM_IGNORE;
  // "x" cannot be written as a number.
  struct Case {
    const char *what;
    std::vector<std::string> values;
    std::vector<SQLUSMALLINT> operations;
    std::string sent;
    std::vector<SQLUSMALLINT> statuses;
    SQLRETURN rc;
  } cases[] = {
      {"last ignored", {"1", "2", "3"}, {P, P, I}, "1),(2)", {0, 0, 7}, SQL_SUCCESS},
      {"last failing", {"1", "2", "x"}, {P, P, P}, "1),(2)", {0, 0, 5}, SQL_SUCCESS_WITH_INFO},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(prepare(insert + "?)"), SQL_SUCCESS);
    bind_texts(c.values, SQL_DOUBLE);
    std::vector<SQLUSMALLINT> operations = c.operations, statuses(3, 99);
    SQLULEN processed = 0;
    set_array(3, operations.data(), statuses.data(), &processed);
    EXPECT_EQ(SQLExecute(stmt), c.rc);
    EXPECT_EQ(sent(), Texts{insert + c.sent});
    EXPECT_EQ(statuses, c.statuses);
  }
  EXPECT_EQ(nvtest::end_transaction(dbc(), SQL_ROLLBACK), SQL_SUCCESS);
}

// An error without a number used to reach the application as native
// error 0 with an empty message.
TEST_P(Execution, AnErrorWithoutANumberIsAMalformedReply) {
  connect(fault_server());
  EXPECT_EQ(exec("SELECT 'nvfail_nonumber'"), SQL_ERROR);
  const nvtest::Diag d = diag();
  EXPECT_EQ(d.native, 2027);
  EXPECT_NE(d.message.find("without an error number (it went wrong)"), std::string::npos)
      << d.message;
}

// Values supplied piece by piece with SQLPutData.
TEST_P(Execution, DataAtExecution) {
  const std::string t = table("dae");
  const std::string insert = "INSERT INTO " + t + " (name) VALUES (?)";
  struct Piece {
    std::u16string wide;  // for SQL_C_WCHAR
    std::string text;     // for SQL_C_CHAR
    SQLLEN length;
  };
  struct Case {
    const char *what;
    SQLSMALLINT c_type;
    std::vector<Piece> pieces;
    std::string literal;
  } cases[] = {
      {"two pieces", SQL_C_CHAR, {{u"", "ab", 2}, {u"", "cd", 2}}, "'abcd'"},
      {"terminated pieces", SQL_C_CHAR, {{u"", "ab", SQL_NTS}, {u"", "cd", SQL_NTS}}, "'abcd'"},
      // Measured in 16-bit units up to the terminating one, not up to the
      // first zero byte.
      {"wide terminated pieces", SQL_C_WCHAR,
       {{u"\u00e9t", "", SQL_NTS}, {u"\u20ac", "", SQL_NTS}}, "'\xc3\xa9t\xe2\x82\xac'"},
      {"null", SQL_C_CHAR, {{u"", "", SQL_NULL_DATA}}, "NULL"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(prepare(insert), SQL_SUCCESS);
    SQLLEN at_exec = SQL_LEN_DATA_AT_EXEC(0);
    const SQLPOINTER token = as_pointer(42);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, c.c_type, SQL_VARCHAR, 20, 0, token, 0,
                               &at_exec),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
    SQLPOINTER asked = nullptr;
    ASSERT_EQ(SQLParamData(stmt, &asked), SQL_NEED_DATA);
    EXPECT_EQ(asked, token);
    for (const Piece &p : c.pieces) {
      const void *data = c.c_type == SQL_C_WCHAR ? static_cast<const void *>(p.wide.c_str())
                                                 : static_cast<const void *>(p.text.c_str());
      EXPECT_EQ(SQLPutData(stmt, const_cast<void *>(data), p.length), SQL_SUCCESS);
    }
    EXPECT_EQ(SQLParamData(stmt, &asked), SQL_SUCCESS) << diag().message;
    // A wide connection reads 8-bit text as latin1.
    const bool introduced =
        c.c_type == SQL_C_CHAR && c.literal != "NULL" && form() == Form::wide;
    EXPECT_EQ(sent(), Texts{"INSERT INTO " + t + " (name) VALUES (" +
                            (introduced ? "_latin1" : "") + c.literal + ")"});
  }

  // Nothing is pending now.
  SQLPOINTER asked = nullptr;
  EXPECT_EQ(SQLParamData(stmt, &asked), SQL_ERROR);
  EXPECT_EQ(diag().state, "HY010");
  EXPECT_EQ(SQLPutData(stmt, const_cast<char *>("ab"), 2), SQL_ERROR);
  EXPECT_EQ(diag().state, "HY010");

  // An array with a value at execution is refused before anything is sent.
  SQLLEN at_exec[2] = {SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC};
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, nullptr, 0,
                             at_exec),
            SQL_SUCCESS);
  set_array(2, nullptr, nullptr, nullptr);
  EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
  EXPECT_EQ(diag().state, "HYC00");
  EXPECT_EQ(sent(), Texts{});
}

// Runs a statement on another thread; `finished` is when it returned.
struct Background {
  std::atomic<SQLRETURN> rc{SQL_STILL_EXECUTING};
  Clock::time_point finished;
  std::thread thread;
  template <class Run>
  explicit Background(Run run) : thread([this, run] {
    rc = run();
    finished = Clock::now();
  }) {}
  ~Background() {
    if (thread.joinable()) thread.join();
  }
};

// Waits (bounded) until the server has received the text.
bool wait_for_statement(const nvtest::TestServer &server, const std::string &text) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    for (const nvtest::LoggedStatement &s : server.statements())
      if (s.text == text) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST_P(Execution, CancelOnAnIdleConnectionSendsNothing) {
  ASSERT_EQ(exec("SELECT 1"), SQL_SUCCESS);
  sent();
  EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
  const std::vector<nvtest::LoggedStatement> before = connected_server().statements();
  EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
  EXPECT_EQ(connected_server().statements().size(), before.size());
}

// A cancel inside a data-at-execution sequence ends it: nothing is sent,
// and the next execution asks for its values afresh, the pieces given
// before the cancel forgotten.
TEST_P(Execution, ACancelEndsADataAtExecutionSequence) {
  const std::string t = table("dae_cancel");
  ASSERT_EQ(prepare("INSERT INTO " + t + " (name) VALUES (?)"), SQL_SUCCESS);
  SQLLEN at_exec = SQL_DATA_AT_EXEC;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0,
                             as_pointer(1), 0, &at_exec),
            SQL_SUCCESS);
  SQLPOINTER asked = nullptr;
  ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
  ASSERT_EQ(SQLParamData(stmt, &asked), SQL_NEED_DATA);
  ASSERT_EQ(SQLPutData(stmt, const_cast<char *>("ab"), 2), SQL_SUCCESS);
  EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
  EXPECT_EQ(SQLParamData(stmt, &asked), SQL_ERROR);
  EXPECT_EQ(sent(), Texts{});
  ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA) << diag().message;
  ASSERT_EQ(SQLParamData(stmt, &asked), SQL_NEED_DATA);
  ASSERT_EQ(SQLPutData(stmt, const_cast<char *>("cd"), 2), SQL_SUCCESS);
  EXPECT_EQ(SQLParamData(stmt, &asked), SQL_SUCCESS) << diag().message;
  const std::string introducer = form() == Form::wide ? "_latin1" : "";
  EXPECT_EQ(sent(), Texts{"INSERT INTO " + t + " (name) VALUES (" + introducer + "'cd')"});
}

TEST_P(Execution, CancelEndsTheStatementAnotherThreadRuns) {
  const std::string sleep = "SELECT SLEEP(30) AS " + std::string(nvtest::form_name(form()));
  Background running([&] { return exec(sleep); });
  ASSERT_TRUE(wait_for_statement(connected_server(), sleep));
  const Clock::time_point cancelled = Clock::now();
  EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS) << diag().message;
  running.thread.join();
  // Well before the 30 seconds, however busy the machine.
  EXPECT_LT(running.finished - cancelled, std::chrono::seconds(20));
  const std::string kill = "KILL /*!50000 QUERY */ " + std::to_string(log_connection());
  EXPECT_TRUE(wait_for_statement(connected_server(), kill));
}

// A cancel of a statement that runs nothing, while another statement of
// the connection runs a long request, leaves that request alone (a KILL
// ended it before); the running statement's own cancel ends it.
TEST_P(Execution, ACancelOfAnIdleStatementLeavesAnotherStatementsRequest) {
  SQLHSTMT idle = statement();
  const std::string sleep = "SELECT SLEEP(30) AS other_" + std::string(nvtest::form_name(form()));
  const size_t mark = connected_server().statements().size();
  Background running([&] { return exec(sleep); });
  ASSERT_TRUE(wait_for_statement(connected_server(), sleep));
  EXPECT_EQ(SQLCancel(idle), SQL_SUCCESS);
  const std::vector<nvtest::LoggedStatement> after = connected_server().statements();
  for (size_t i = mark; i < after.size(); ++i)
    EXPECT_NE(after[i].text.rfind("KILL", 0), 0u) << after[i].text;
  EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS) << diag().message;
  running.thread.join();
  const std::string kill = "KILL /*!50000 QUERY */ " + std::to_string(log_connection());
  EXPECT_TRUE(wait_for_statement(connected_server(), kill));
}

// The cancel's own connection is refused: the statement says why.
TEST_P(Execution, ACancelThatCannotConnectRecordsWhy) {
  nvtest::TestServer refusing(nvtest::fault_script(
      "cancel_refused.json", R"([{"fault": "refuse_login", "code": 1045, "connection": 2}])"));
  ASSERT_TRUE(refusing.ok()) << refusing.error();
  connect(refusing);
  const std::string sleep = "SELECT SLEEP(30)";
  Background running([&] { return exec(sleep); });
  ASSERT_TRUE(wait_for_statement(refusing, sleep));
  EXPECT_EQ(SQLCancel(stmt), SQL_ERROR);
  const nvtest::Diag d = diag();
  EXPECT_EQ(d.native, 1045);
  EXPECT_NE(d.message.find("Access denied"), std::string::npos) << d.message;
  // A second try gets through and ends the sleep.
  EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS) << diag().message;
}

// With autocommit off a rolled-back row is gone and a committed one stays.
TEST_P(Execution, TransactionsWithAutocommitOff) {
  const std::string t = table("txn");
  ASSERT_EQ(nvtest::set_autocommit_off(dbc()), SQL_SUCCESS);
  ASSERT_EQ(exec("INSERT INTO " + t + " (id) VALUES (1)"), SQL_SUCCESS);
  ASSERT_EQ(nvtest::end_transaction(dbc(), SQL_ROLLBACK), SQL_SUCCESS);
  ASSERT_EQ(exec("INSERT INTO " + t + " (id) VALUES (2)"), SQL_SUCCESS);
  ASSERT_EQ(nvtest::end_transaction(dbc(), SQL_COMMIT), SQL_SUCCESS);
  for (const auto &[id, rows] : {std::pair{1, 0}, std::pair{2, 1}}) {
    ASSERT_EQ(exec("DELETE FROM " + t + " WHERE id = " + std::to_string(id)), SQL_SUCCESS);
    SQLLEN count = -1;
    EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, rows) << "id " << id;
  }
  EXPECT_EQ(nvtest::end_transaction(dbc(), SQL_ROLLBACK), SQL_SUCCESS);
}

// The results of a text of several statements, one at a time; a failing
// statement inside reports the server's error number.
TEST_P(Execution, FurtherResultsOfSeveralStatements) {
  connect(nvtest::session_server(ServerKind::standard), ";MULTI_STATEMENTS=1");
  const std::string t = table("multi");
  ASSERT_EQ(exec("INSERT INTO " + t + " (id) VALUES (1), (2); UPDATE " + t +
                 " SET id = id + 1 WHERE id = 2; SELECT * FROM nosuch_table; INSERT INTO " + t +
                 " (id) VALUES (3)"),
            SQL_SUCCESS);
  auto row_count = [&] {
    SQLLEN count = -1;
    EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
    return count;
  };
  EXPECT_EQ(row_count(), 2);
  EXPECT_EQ(SQLMoreResults(stmt), SQL_SUCCESS);
  EXPECT_EQ(row_count(), 1);
  EXPECT_EQ(SQLMoreResults(stmt), SQL_ERROR);
  const nvtest::Diag d = diag();
  EXPECT_EQ(d.state, "HY000");
  EXPECT_EQ(d.native, 1146);
  EXPECT_NE(d.message.find("unhandled error from norvik_next_result()"), std::string::npos)
      << d.message;
  EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
}

// While further results of one statement waited on the connection,
// another statement's SQLMoreResults took them as its own, its close
// drained them, and its request was refused by the client's "Commands out
// of sync" instead of the driver.  Now they are the first statement's
// alone, and another statement's request is refused with the driver's
// own text until they are read.
TEST_P(Execution, FurtherResultsAreTheirStatementsAlone) {
  connect(nvtest::session_server(ServerKind::standard), ";MULTI_STATEMENTS=1");
  SQLHSTMT other = statement();
  ASSERT_EQ(exec("SELECT 1", other), SQL_SUCCESS) << diag(other).message;
  ASSERT_EQ(exec("SELECT 10; SELECT 20"), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(SQLMoreResults(other), SQL_NO_DATA) << diag(other).message;
  EXPECT_EQ(SQLFreeStmt(other, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(exec("SELECT 3", other), SQL_ERROR);
  const nvtest::Diag refused = diag(other);
  EXPECT_EQ(refused.state, "HY000");
  EXPECT_EQ(refused.native, 2014);
  EXPECT_NE(refused.message.find("Further results of another statement are still unread"),
            std::string::npos)
      << refused.message;
  // Each result of the statement, in turn.
  for (const SQLINTEGER expected : {10, 20}) {
    SQLINTEGER value = 0;
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS) << expected;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &value, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(value, expected);
    EXPECT_EQ(SQLMoreResults(stmt), expected == 10 ? SQL_SUCCESS : SQL_NO_DATA)
        << diag().message;
  }
  EXPECT_EQ(exec("SELECT 3", other), SQL_SUCCESS) << diag(other).message;
}

// The rows an execution changed, kept by the statement itself.
TEST_P(Execution, RowCountBelongsToTheStatement) {
  const std::string t = table("count");
  SQLLEN count = -1;
  EXPECT_EQ(SQLRowCount(stmt, nullptr), SQL_ERROR);
  EXPECT_EQ(diag().state, "HY009");
  ASSERT_EQ(exec("INSERT INTO " + t + " (id) VALUES (1), (2), (3)"), SQL_SUCCESS);
  SQLHSTMT other = statement();
  ASSERT_EQ(exec("UPDATE " + t + " SET name = 'x' WHERE id = 1", other), SQL_SUCCESS);
  EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(SQLRowCount(other, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 1);
  // A result's own rows, whatever the connection ran since.
  ASSERT_EQ(exec("SELECT id FROM " + t), SQL_SUCCESS);
  ASSERT_EQ(exec("UPDATE " + t + " SET name = 'y'", other), SQL_SUCCESS);
  EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 3);
}

// LOAD DATA LOCAL counts the rows it loaded; the client may send files
// only when an option file allows it.
TEST_P(Execution, RowCountOfALoad) {
  const nvtest::OdbcConfig &config = nvtest::odbc_test_config();
  // An option file in the directory named by DEFAULT_HOME_ENV, read at
  // every connect (the home directory is fixed when the driver first
  // starts, which another test of the program may have done before).
  const std::string defaults = config.root + "/";
  std::ofstream(defaults + "nv.cnf") << "[odbc]\nlocal-infile=1\n";
  setenv("DEFAULT_HOME_ENV", defaults.c_str(), 1);
  connect(nvtest::session_server(ServerKind::standard), ";USE_DVCNF=1");
  unsetenv("DEFAULT_HOME_ENV");
  std::remove((defaults + "nv.cnf").c_str());
  const std::string t = table("load");
  const std::string file = config.root + "/load_" + nvtest::form_name(form()) + ".txt";
  std::ofstream(file) << "1\tone\n2\ttwo\n3\tthree\n";
  ASSERT_EQ(exec("LOAD DATA LOCAL INFILE '" + file + "' INTO TABLE " + t), SQL_SUCCESS)
      << diag().message;
  SQLLEN count = -1;
  EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 3);
}

INSTANTIATE_TEST_SUITE_P(Forms, Execution, testing::Values(Form::ansi, Form::wide),
                         [](const auto &param_info) {
                           return nvtest::form_name(param_info.param);
                         });

}  // namespace
