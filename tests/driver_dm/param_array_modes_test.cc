// The three ways the rows of a parameter array reach the server, through
// the driver manager and each body in the 8-bit and the wide form: a
// statement per row, one SELECT of the rows joined by UNION ALL, and one
// INSERT whose VALUES list holds every row (the data source's
// CACHE_INSERT_VALUES with autocommit off).  Each meets the same rows:
// every row succeeding, one that cannot be written, one ignored, one the
// server refuses, every row refused, the connection lost before anything
// is sent and lost at a statement sent.  The table says for each what the
// execution returns, the status of every row, the rows processed, what
// went to the server and what the table or the result holds after it.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

#include "tests/common/dm_attributes.h"
#include "tests/driver_dm/dm_client.h"
#include "tests/driver_dm/server_suite.h"

namespace {

using nvtest::Form;
using Rows = std::vector<int>;
using Statuses = std::vector<SQLUSMALLINT>;

enum class Mode { rows, select_union, collected_insert };

// What the three rows of an array meet.
enum class Rows3 {
  succeed,       // 1, 2, 3
  one_fails,     // 1, x, 3: x cannot be written as a number, nothing is sent for it
  one_ignored,   // 1, 2, 3 with row 2 of operation SQL_PARAM_IGNORE
  one_refused,   // 1, 666, 3: the server refuses a statement that holds 666
  all_refused,   // 666, 666, 666
  lost_before,   // 1, 2, 3 after another statement lost the connection
  lost_at_send,  // 1, 777, 3: the server closes the connection at a statement that holds 777
};

struct Input {
  std::vector<std::string> values;
  Statuses operations;
  bool lose_first = false;
};

Input input_of(Rows3 rows) {
  constexpr SQLUSMALLINT P = SQL_PARAM_PROCEED, I = SQL_PARAM_IGNORE;
  switch (rows) {
    case Rows3::succeed: return {{"1", "2", "3"}, {P, P, P}};
    case Rows3::one_fails: return {{"1", "x", "3"}, {P, P, P}};
    case Rows3::one_ignored: return {{"1", "2", "3"}, {P, I, P}};
    case Rows3::one_refused: return {{"1", "666", "3"}, {P, P, P}};
    case Rows3::all_refused: return {{"666", "666", "666"}, {P, P, P}};
    case Rows3::lost_before: return {{"1", "2", "3"}, {P, P, P}, true};
    case Rows3::lost_at_send: return {{"1", "777", "3"}, {P, P, P}};
  }
  return {};
}

class ParamArrayModes : public nvtest::ServerSuite {
 protected:
  static void SetUpTestSuite() {
    start_server({{"nvmodes_plain", {}}, {"nvmodes_collect", {"CACHE_INSERT_VALUES=1"}}},
                 nvtest::fault_script("param_array_modes.json", R"([
        {"fault": "error", "match": "666", "code": 1062, "sqlstate": "23000",
         "message": "Duplicate entry '666' for key 'PRIMARY'"},
        {"fault": "close", "match": "777"},
        {"fault": "close", "match": "SELECT 'nvdrop'"}])"));
  }

  static const char *dsn_of(Mode mode) {
    return mode == Mode::collected_insert ? "nvmodes_collect" : "nvmodes_plain";
  }

  // A table of the test's own; a SELECT's table holds 1, 2 and 3.
  std::string make_table(Mode mode) {
    static int made = 0;
    const std::string t = std::string("pa_") + nvtest::form_name(form()) + "_" +
                          std::to_string(++made);
    run("CREATE TABLE " + t + " (id INT)");
    if (mode == Mode::select_union) run("INSERT INTO " + t + " VALUES (1), (2), (3)");
    return t;
  }

  // The ids of the statement's result, closed after.
  Rows fetch_ids(SQLHSTMT on) {
    Rows out;
    SQLINTEGER id = 0;
    EXPECT_EQ(SQLBindCol(on, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
    while (SQLFetch(on) == SQL_SUCCESS) out.push_back(id);
    SQLFreeStmt(on, SQL_CLOSE);
    SQLFreeStmt(on, SQL_UNBIND);
    return out;
  }
  Rows table_ids(const std::string &t) {
    SQLHSTMT other = statement();
    EXPECT_EQ(exec("SELECT id FROM " + t + " ORDER BY id", other), SQL_SUCCESS)
        << diag(other).message;
    return fetch_ids(other);
  }
};

// Every mode meets every kind of rows: 0 success, 1 no diagnostic of its
// own, 5 error, 7 not executed.
TEST_P(ParamArrayModes, EveryModeOverEveryKindOfRows) {
  struct Case {
    Mode mode;
    Rows3 rows;
    SQLRETURN rc;
    const char *state;     // record 1 after a warning or an error
    Statuses statuses;
    SQLULEN processed;
    Rows sent;             // the values of the rows that went to the server
    Rows holds;            // the table after an INSERT, the result of a SELECT
  } cases[] = {
      {Mode::rows, Rows3::succeed, SQL_SUCCESS, "", {0, 0, 0}, 3, {1, 2, 3}, {1, 2, 3}},
      {Mode::rows, Rows3::one_fails, SQL_SUCCESS_WITH_INFO, "22018", {0, 5, 0}, 3, {1, 3}, {1, 3}},
      {Mode::rows, Rows3::one_ignored, SQL_SUCCESS, "", {0, 7, 0}, 3, {1, 3}, {1, 3}},
      {Mode::rows, Rows3::one_refused, SQL_SUCCESS_WITH_INFO, "23000", {0, 5, 0}, 3,
       {1, 666, 3}, {1, 3}},
      {Mode::rows, Rows3::all_refused, SQL_ERROR, "23000", {1, 1, 5}, 3, {666, 666, 666}, {}},
      {Mode::rows, Rows3::lost_before, SQL_ERROR, "08S01", {5, 7, 7}, 1, {}, {}},
      {Mode::rows, Rows3::lost_at_send, SQL_ERROR, "08S01", {0, 5, 7}, 2, {1, 777}, {1}},

      {Mode::select_union, Rows3::succeed, SQL_SUCCESS, "", {0, 0, 0}, 3, {1, 2, 3}, {1, 2, 3}},
      {Mode::select_union, Rows3::one_fails, SQL_SUCCESS_WITH_INFO, "22018", {0, 5, 0}, 3,
       {1, 3}, {1, 3}},
      {Mode::select_union, Rows3::one_ignored, SQL_SUCCESS, "", {0, 7, 0}, 3, {1, 3}, {1, 3}},
      {Mode::select_union, Rows3::one_refused, SQL_ERROR, "23000", {1, 1, 5}, 3, {1, 666, 3},
       {}},
      {Mode::select_union, Rows3::all_refused, SQL_ERROR, "23000", {1, 1, 5}, 3,
       {666, 666, 666}, {}},
      {Mode::select_union, Rows3::lost_before, SQL_ERROR, "08S01", {5, 7, 7}, 1, {}, {}},
      {Mode::select_union, Rows3::lost_at_send, SQL_ERROR, "08S01", {1, 1, 5}, 3, {1, 777, 3},
       {}},

      {Mode::collected_insert, Rows3::succeed, SQL_SUCCESS, "", {0, 0, 0}, 3, {1, 2, 3},
       {1, 2, 3}},
      {Mode::collected_insert, Rows3::one_fails, SQL_SUCCESS_WITH_INFO, "22018", {0, 5, 0}, 3,
       {1, 3}, {1, 3}},
      {Mode::collected_insert, Rows3::one_ignored, SQL_SUCCESS, "", {0, 7, 0}, 3, {1, 3},
       {1, 3}},
      {Mode::collected_insert, Rows3::one_refused, SQL_ERROR, "23000", {1, 1, 5}, 3,
       {1, 666, 3}, {}},
      {Mode::collected_insert, Rows3::all_refused, SQL_ERROR, "23000", {1, 1, 5}, 3,
       {666, 666, 666}, {}},
      {Mode::collected_insert, Rows3::lost_before, SQL_ERROR, "08S01", {5, 7, 7}, 1, {}, {}},
      {Mode::collected_insert, Rows3::lost_at_send, SQL_ERROR, "08S01", {1, 1, 5}, 3,
       {1, 777, 3}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(c.mode) << ", rows "
                                    << static_cast<int>(c.rows));
    const Input in = input_of(c.rows);
    open(dsn_of(c.mode));
    const std::string t = make_table(c.mode);
    if (c.mode == Mode::collected_insert) {
      ASSERT_EQ(nvtest::set_autocommit_off(dbc()), SQL_SUCCESS);
    }
    if (in.lose_first) {
      SQLHSTMT other = statement();
      EXPECT_EQ(exec("SELECT 'nvdrop'", other), SQL_ERROR);
      EXPECT_EQ(diag(other).state, "08S01");
    }
    const std::string select = "SELECT id FROM " + t + " WHERE id = ";
    const std::string insert = "INSERT INTO " + t + " (id) VALUES (";
    ASSERT_EQ(prepare(c.mode == Mode::select_union ? select + "?" : insert + "?)"), SQL_SUCCESS);

    constexpr SQLLEN kWidth = 8;
    std::vector<char> texts(3 * kWidth, 0);
    std::vector<SQLLEN> lengths(3, SQL_NTS);
    for (size_t i = 0; i < 3; ++i) in.values[i].copy(texts.data() + i * kWidth, kWidth - 1);
    // SQL_DOUBLE: a number is written as itself, unquoted.
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DOUBLE, 20, 0,
                               texts.data(), kWidth, lengths.data()),
              SQL_SUCCESS);
    Statuses operations = in.operations, statuses(3, 99);
    SQLULEN processed = 99;
    ASSERT_EQ(nvtest::set_param_array(dbc(), stmt, 3, operations.data(), statuses.data(),
                                      &processed),
              SQL_SUCCESS);
    sent();

    const SQLRETURN rc = SQLExecute(stmt);
    EXPECT_EQ(rc, c.rc) << diag().message;
    if (rc != SQL_SUCCESS) {
      EXPECT_EQ(diag().state, c.state) << diag().message;
    }
    EXPECT_EQ(statuses, c.statuses);
    EXPECT_EQ(processed, c.processed);

    Texts expected;
    std::string joined;
    for (int v : c.sent) {
      const std::string value = std::to_string(v);
      switch (c.mode) {
        case Mode::rows: expected.push_back(insert + value + ")"); break;
        case Mode::select_union:
          joined += (joined.empty() ? "(" : " UNION ALL (") + select + value + ")";
          break;
        case Mode::collected_insert:
          joined += (joined.empty() ? insert : std::string(",(")) + value + ")";
          break;
      }
    }
    if (!joined.empty()) expected.push_back(joined);
    EXPECT_EQ(sent(), expected);

    if (c.mode == Mode::select_union) {
      EXPECT_EQ(SQL_SUCCEEDED(rc) ? fetch_ids(stmt) : Rows{}, c.holds);
      continue;
    }
    // A lost connection is read again on a new one, which sees what was
    // committed.
    if (std::string(c.state) == "08S01") open(dsn_of(c.mode));
    EXPECT_EQ(table_ids(t), c.holds);
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, ParamArrayModes, testing::Values(Form::ansi, Form::wide),
                         [](const auto &param_info) { return nvtest::form_name(param_info.param); });

}  // namespace
