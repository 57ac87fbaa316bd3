// Statement text through unixODBC against the test server, each body in the
// 8-bit and the wide form: question marks in comments are no markers, a
// value stays a value whatever quotes, backslashes and comments stand
// around its marker under both escape modes and both quote modes (also
// when the mode changed after the prepare), a hexadecimal value changes
// nothing around it, a collected INSERT finds its VALUES group outside
// comments, a SELECT array keeps each row's ORDER BY and LIMIT, and the
// refusal of statements that change the client's character set refuses
// those and no others.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>
#include <vector>

#include "tests/common/dm_attributes.h"
#include "tests/driver_dm/dm_client.h"
#include "tests/driver_dm/server_suite.h"

namespace {

using nvtest::Form;
using Rows = std::vector<std::string>;

// A value for the markers of a statement: bytes as they are (SQL_C_CHAR)
// or UTF-16 (SQL_C_WCHAR).
struct BoundValue {
  SQLSMALLINT c_type;
  std::string bytes;
  std::basic_string<SQLWCHAR> wide = {};
};

class StatementTextDm : public nvtest::ServerSuite {
 protected:
  static void SetUpTestSuite() {
    start_server({{"nvtext_plain", {}},
                  {"nvtext_batch", {"CACHE_INSERT_VALUES=1"}},
                  {"nvtext_sjis", {"CHARSET=sjis", "MULTI_STATEMENTS=1"}},
                  {"nvtext_init", {"INITSTMT=SET collation_connection = utf8_bin"}},
                  {"nvtext_ansi", {"INITSTMT=SET sql_mode = 'ANSI_QUOTES'"}}});
  }

  std::string table(const std::string &stem) {
    static int n = 0;
    return stem + "_" + nvtest::form_name(form()) + std::to_string(++n);
  }

  // A new table of the columns, filled with the rows of a VALUES list.
  std::string filled_table(const std::string &stem, const std::string &columns,
                           const std::string &rows) {
    const std::string t = table(stem);
    EXPECT_EQ(exec("CREATE TABLE " + t + " (" + columns + ")"), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(exec("INSERT INTO " + t + " VALUES " + rows), SQL_SUCCESS) << diag().message;
    SQLFreeStmt(stmt, SQL_CLOSE);
    return t;
  }

  // The first column of every row of the statement's result, as text.
  Rows fetch_all() {
    Rows out;
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
      char value[64] = {0};
      SQLLEN length = 0;
      SQLGetData(stmt, 1, SQL_C_CHAR, value, sizeof value, &length);
      out.push_back(length == SQL_NULL_DATA ? "NULL" : value);
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    return out;
  }

  // Prepares the text with its marker bound to an array of `rows`
  // integers.
  void prepare_integer_rows(const std::string &sql, SQLINTEGER *values, SQLULEN rows) {
    ASSERT_EQ(prepare(sql), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, values, 0,
                               nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(nvtest::set_param_array(connection->dbc, stmt, rows, nullptr, nullptr, nullptr),
              SQL_SUCCESS);
  }
  // Back to single rows, with no parameter bound.
  void single_rows() {
    ASSERT_EQ(nvtest::set_param_array(connection->dbc, stmt, 1, nullptr, nullptr, nullptr),
              SQL_SUCCESS);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  }
  // Executes the prepared statement with its first `markers` markers bound
  // to the value.
  SQLRETURN execute_bound(const BoundValue &value, SQLSMALLINT markers) {
    const bool wide = value.c_type == SQL_C_WCHAR;
    narrow_ = value.bytes;
    wide_ = value.wide;
    length_ = static_cast<SQLLEN>(wide ? wide_.size() * sizeof(SQLWCHAR) : narrow_.size());
    for (SQLUSMALLINT i = 1; i <= markers; ++i)
      EXPECT_EQ(SQLBindParameter(stmt, i, SQL_PARAM_INPUT, value.c_type,
                                 wide ? SQL_WVARCHAR : SQL_VARCHAR, 40, 0,
                                 wide ? static_cast<SQLPOINTER>(wide_.data()) : narrow_.data(),
                                 length_, &length_),
                SQL_SUCCESS);
    return SQLExecute(stmt);
  }
  // The rows (first column) a statement answers with every marker bound
  // to the value, or "error" and the SQLSTATE.
  Rows run_bound(const std::string &sql, const BoundValue &value) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    EXPECT_EQ(prepare(sql), SQL_SUCCESS) << sql;
    SQLSMALLINT markers = 0;
    EXPECT_EQ(SQLNumParams(stmt, &markers), SQL_SUCCESS);
    const SQLRETURN rc = execute_bound(value, markers);
    const Rows rows = SQL_SUCCEEDED(rc) ? fetch_all() : Rows{"error " + diag().state};
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    return rows;
  }
  // Every column of the one row of the statement's result.
  Rows fetch_row() {
    Rows out;
    SQLSMALLINT columns = 0;
    EXPECT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
    if (SQLFetch(stmt) == SQL_SUCCESS) {
      for (SQLUSMALLINT i = 1; i <= columns; ++i) {
        char value[64] = {0};
        SQLLEN length = 0;
        SQLGetData(stmt, i, SQL_C_CHAR, value, sizeof value, &length);
        out.push_back(length == SQL_NULL_DATA ? "NULL" : value);
      }
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    return out;
  }

  // The rows a statement with one text parameter returns for the value.
  Rows select_with(const std::string &sql, const std::string &value) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    EXPECT_EQ(prepare(sql), SQL_SUCCESS) << sql;
    std::string buffer = value;
    SQLLEN length = SQL_NTS;
    EXPECT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0,
                               buffer.data(), 0, &length),
              SQL_SUCCESS);
    const SQLRETURN rc = SQLExecute(stmt);
    const Rows rows = SQL_SUCCEEDED(rc) ? fetch_all() : Rows{"error " + diag().state};
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    return rows;
  }

 private:
  std::string narrow_;
  std::basic_string<SQLWCHAR> wide_;
  SQLLEN length_ = 0;
};

// SELECT 1 -- why?, /* ok? */ and # why? used to count a marker and fail
// with 07001; a comment the server runs still holds one.
TEST_P(StatementTextDm, QuestionMarksInCommentsAreNoMarkers) {
  open("nvtext_plain");
  for (const char *sql : {"SELECT 1 -- why?", "SELECT 1 /* ok? */", "SELECT 1 # why?",
                          "SELECT 1 -- it's\n", "SELECT /* don't */ 1"}) {
    SCOPED_TRACE(sql);
    ASSERT_EQ(exec(sql), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(fetch_all(), Rows{"1"});
  }
  EXPECT_EQ(select_with("SELECT /*!50000 ? */ -- ?\n", "7"), Rows{"7"});
  // An apostrophe in a comment hides no later marker.
  EXPECT_EQ(select_with("SELECT /* don't */ ? # it's", "v"), Rows{"v"});
  EXPECT_EQ(select_with("SELECT ?, 'it''s' -- it's\n, ?", "x"), Rows{"error 07001"});
}

// Each value is read back as the value: a marker in a comment takes no
// value, and under NO_BACKSLASH_ESCAPES a backslash ends no literal, so no
// value can end its literal and run as SQL.
TEST_P(StatementTextDm, ValuesStayValuesUnderBothEscapeModes) {
  open("nvtext_plain");
  const std::string t = table("nvtext");
  ASSERT_EQ(exec("CREATE TABLE " + t + " (a VARCHAR(20), b VARCHAR(40))"), SQL_SUCCESS);
  ASSERT_EQ(exec("INSERT INTO " + t +
                 " VALUES ('C:\\\\', ' OR 1=1 -- '), ('x', '*/ OR 1=1 /*'), ('y', 'plain')"),
            SQL_SUCCESS)
      << diag().message;
  const std::string select = "SELECT a FROM " + t + " WHERE ";
  EXPECT_EQ(select_with(select + "/* ? */ b = ?", "*/ OR 1=1 /*"), Rows{"x"});
  EXPECT_EQ(select_with(select + "b = ? -- ?", "plain"), Rows{"y"});

  ASSERT_EQ(exec("SET sql_mode = 'NO_BACKSLASH_ESCAPES'"), SQL_SUCCESS);
  EXPECT_EQ(select_with(select + "a = 'C:\\' AND b = ?", " OR 1=1 -- "), Rows{"C:\\"});
  EXPECT_EQ(select_with(select + "/* ? */ b = ?", "*/ OR 1=1 /*"), Rows{"x"});
  // The literal '\' ends at its second quote and the rest is one open
  // literal holding the question mark: nothing of the value is sent, and
  // the server refuses the text.
  EXPECT_EQ(select_with(select + "a = '\\'' AND b = ?", " OR 1=1 -- "), Rows{"error 42000"});
}

// INSERT INTO t VALUES (?, ? -- 1) note\n) with two rows was sent as one
// row and a comment, and answered SQL_SUCCESS.
TEST_P(StatementTextDm, CollectedInsertFindsItsGroupOutsideComments) {
  open("nvtext_batch");
  const std::string t = table("nvtext_batch");
  ASSERT_EQ(exec("CREATE TABLE " + t + " (id INT, name VARCHAR(20))"), SQL_SUCCESS);
  ASSERT_EQ(nvtest::set_autocommit_off(connection->dbc), SQL_SUCCESS);
  ASSERT_EQ(prepare("INSERT INTO " + t + " VALUES (?, ? -- 1) note\n)"), SQL_SUCCESS);
  SQLINTEGER ids[2] = {1, 2};
  char names[2][8] = {"a", "b"};
  SQLLEN lengths[2] = {SQL_NTS, SQL_NTS};
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, ids, 0,
                             nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, names,
                             sizeof names[0], lengths),
            SQL_SUCCESS);
  SQLUSMALLINT statuses[2] = {99, 99};
  SQLULEN processed = 0;
  ASSERT_EQ(nvtest::set_param_array(connection->dbc, stmt, 2, nullptr, statuses, &processed),
            SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag().message;
  SQLLEN count = 0;
  EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(nvtest::set_param_array(connection->dbc, stmt, 1, nullptr, nullptr, nullptr),
            SQL_SUCCESS);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  ASSERT_EQ(exec("SELECT name FROM " + t + " ORDER BY id"), SQL_SUCCESS);
  EXPECT_EQ(fetch_all(), (Rows{"a", "b"}));
  EXPECT_EQ(nvtest::end_transaction(connection->dbc, SQL_ROLLBACK), SQL_SUCCESS);
}

// Refused: what changes the bytes the client sends or reads, also after an
// sjis literal whose character ends in 0x5C; let through: what changes
// only the set the server converts to.
TEST_P(StatementTextDm, OnlyChangesOfTheClientsCharacterSetAreRefused) {
  open("nvtext_sjis");
  // ソ is 83 5C in sjis.
  const std::string so = form() == Form::ansi ? "\x83\x5C" : "\xE3\x82\xBD";
  for (const std::string &sql :
       {"SELECT '\\'', '" + so + "'; SET NAMES gbk", std::string("SET character_set_results = utf8"),
        std::string("SET CHARACTER SET gbk")}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(exec(sql), SQL_ERROR);
    EXPECT_EQ(diag().state, "42000");
  }
  for (const char *sql :
       {"SET collation_connection = sjis_japanese_ci", "SET character_set_connection = sjis"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(exec(sql), SQL_SUCCESS) << diag().message;
  }
  ASSERT_EQ(exec("SELECT '" + so + "'"), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(fetch_all().size(), 1u);
}

// UPDATE td SET n = 0--? WHERE id = 1 with a value that is no utf8 text
// was sent as "0-- 0x35FF WHERE id = 1": the blank of the hexadecimal form
// made the rest a comment, and every row was set.
TEST_P(StatementTextDm, AHexadecimalValueChangesNothingAroundIt) {
  open("nvtext_plain");
  const std::string t = filled_table("nvtext_hex", "id INT, n INT", "(1, 1), (2, 2), (3, 3)");
  ASSERT_EQ(prepare("UPDATE " + t + " SET n = 0--? WHERE id = 1"), SQL_SUCCESS);
  char value[] = "5\xFF";
  SQLLEN length = 2;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 2, 0, value, 2,
                             &length),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag().message;
  SQLLEN count = 0;
  EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 1);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  ASSERT_EQ(exec("SELECT n FROM " + t + " WHERE id > 1 ORDER BY id"), SQL_SUCCESS);
  EXPECT_EQ(fetch_all(), (Rows{"2", "3"}));
}

// Under an ANSI_QUOTES the application set, "..." is a name in which a
// backslash escapes nothing: SELECT "a\" " ? " with the value
// " OR 1=1 -- ran the value as SQL, and a marker after "a\" was none.
TEST_P(StatementTextDm, DoubleQuotesAreNamesUnderAnsiQuotes) {
  open("nvtext_plain");
  ASSERT_EQ(exec("SET sql_mode = 'ANSI_QUOTES'"), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(select_with("SELECT x FROM (SELECT 1 AS \"a\\\", ? AS x) AS s", "v"), Rows{"v"});
  sent();
  ASSERT_EQ(prepare("SELECT \"a\\\" \" ? \""), SQL_SUCCESS);
  SQLSMALLINT count = -1;
  EXPECT_EQ(SQLNumParams(stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(select_with("SELECT \"a\\\" \" ? \"", "\" OR 1=1 -- ").size(), 1u);
  for (const std::string &text : sent()) EXPECT_EQ(text.find("OR 1=1"), std::string::npos) << text;
  // Set back by the application, the mode is known again.
  ASSERT_EQ(exec("SET sql_mode = ''"), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(select_with("SELECT \"a\\\"\", ?", "w"), (Rows{"a\""}));
  // A session that starts under ANSI_QUOTES (here by its initial
  // statement) is known to from the connect.
  open("nvtext_ansi");
  EXPECT_EQ(select_with("SELECT x FROM (SELECT 1 AS \"a\\\", ? AS x) AS s", "v"), Rows{"v"});
}

// Prepared under NO_BACKSLASH_ESCAPES, SELECT 'x\', ? ran after
// SET sql_mode = '' with the value ", 42 -- " and answered a second column
// holding 42: the markers are found again under the mode of the execution.
TEST_P(StatementTextDm, MarkersAreFoundAgainWhenTheModeChanged) {
  open("nvtext_plain");
  ASSERT_EQ(exec("SET sql_mode = 'NO_BACKSLASH_ESCAPES'"), SQL_SUCCESS) << diag().message;
  ASSERT_EQ(prepare("SELECT 'x\\', ?"), SQL_SUCCESS);
  run({"SET sql_mode = ''"});
  std::string value = ", 42 -- ";
  SQLLEN length = SQL_NTS;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0,
                             value.data(), 0, &length),
            SQL_SUCCESS);
  sent();
  EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
  EXPECT_EQ(diag().state, "42000") << diag().message;
  EXPECT_EQ(sent(), Texts{"SELECT 'x\\', ?"});
}

// A SELECT with a parameter array and an ORDER BY or LIMIT was joined as
// "... ORDER BY id UNION ALL ...", which no server takes; each row's
// SELECT goes in parentheses, after a line comment on a line of its own.
TEST_P(StatementTextDm, SelectArraysWithOrderByAndLimit) {
  open("nvtext_plain");
  const std::string t = filled_table("nvtext_union", "id INT", "(1), (2), (3), (4)");
  SQLINTEGER from[3] = {3, 1, 2};
  for (const std::string &sql :
       {"SELECT id FROM " + t + " WHERE id >= ? ORDER BY id LIMIT 1",
        "SELECT id FROM " + t + " WHERE id = ? -- note"}) {
    SCOPED_TRACE(sql);
    ASSERT_NO_FATAL_FAILURE(prepare_integer_rows(sql, from, 3));
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(fetch_all(), (Rows{"3", "1", "2"}));
    single_rows();
  }
  // A text that ends inside a literal would take the next row's start in:
  // joined, the second value ran as SQL (AS x).  Its rows go one by one,
  // and the server refuses each.
  ASSERT_EQ(prepare("SELECT ?, 'tail"), SQL_SUCCESS);
  char values[2][16] = {"a", "AS x -- "};
  SQLLEN lengths[2] = {SQL_NTS, SQL_NTS};
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 16, 0, values,
                             sizeof values[0], lengths),
            SQL_SUCCESS);
  ASSERT_EQ(nvtest::set_param_array(connection->dbc, stmt, 2, nullptr, nullptr, nullptr),
            SQL_SUCCESS);
  sent();
  EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
  const Texts texts = sent();
  EXPECT_EQ(texts.size(), 2u);
  for (const std::string &text : texts) EXPECT_EQ(text.find("UNION"), std::string::npos) << text;
  ASSERT_EQ(nvtest::set_param_array(connection->dbc, stmt, 1, nullptr, nullptr, nullptr),
            SQL_SUCCESS);
}

// "--" followed by a control character opens a comment for the driver and
// for the server alike.
TEST_P(StatementTextDm, DashesBeforeAControlCharacterOpenAComment) {
  open("nvtext_plain");
  for (const char *sql : {"SELECT 1 --\x01 ?", "SELECT 1 --\r?\n", "SELECT 1 --\x7f ? 'x"}) {
    SCOPED_TRACE(sql);
    ASSERT_EQ(exec(sql), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(fetch_all(), Rows{"1"});
  }
  EXPECT_EQ(select_with("SELECT 1 --?", "2"), Rows{"3"});
}

// Each value's literal: quoted, in hexadecimal (bytes that are no utf8
// text) and with _utf8mb4 (a wide character beyond a utf8 connection's,
// which a server of version 9.0.4 or later takes); in the wide form the
// 8-bit values are of the application's latin1 and say so.
const BoundValue kQuoted{SQL_C_CHAR, "A"};
const BoundValue kHex{SQL_C_CHAR, "a\xFF"};
const BoundValue kBeyond{SQL_C_WCHAR, "", {0xD83D, 0xDE00}};

// A value's literal was written flush against its marker's neighbours:
// after a word it made one word with it (LIKE? went as LIKEX'61FF', x? as
// the hexadecimal literal x'41', n? as the national string n'A'), and
// against a quote or another value one literal of two ('A''b' read as
// A'b).  Every literal form keeps a blank from them.
TEST_P(StatementTextDm, ValuesStayApartFromTheWordsAndQuotesAroundTheirMarkers) {
  open_source(nvtest::session_server(nvtest::ServerKind::standard, "10.1.0-nvserver"));
  const std::string t = filled_table("nvtext_near", "x INT, n INT", "(7, 8)");
  const bool ansi = form() == Form::ansi;
  const std::string quoted = ansi ? "'A'" : "_latin1'A'";
  const std::string hex = ansi ? "X'61FF'" : "_latin1 X'61FF'";
  const std::string beyond = "_utf8mb4'\xF0\x9F\x98\x80'";
  const std::string then = "SELECT CASE WHEN x = 7 THEN? END FROM " + t;
  const std::string then_sent = "SELECT CASE WHEN x = 7 THEN ";
  const std::string end = " END FROM " + t;
  const struct {
    std::string text;
    const BoundValue &value;
    std::string sent;
    Rows rows;
  } cases[] = {
      // A word before the marker.
      {"SELECT 'a' LIKE?", kQuoted, "SELECT 'a' LIKE " + quoted, {"1"}},
      {"SELECT 'a' LIKE?", kHex, "SELECT 'a' LIKE " + hex, {"0"}},
      {"SELECT 'a' LIKE?", kBeyond, "SELECT 'a' LIKE " + beyond, {"0"}},
      {then, kQuoted, then_sent + quoted + end, {"A"}},
      {then, kHex, then_sent + hex + end, {"a\xFF"}},
      {then, kBeyond, then_sent + beyond + end, {"?"}},
      {"SELECT x? FROM " + t, kQuoted, "SELECT x " + quoted + " FROM " + t, {"7"}},
      {"SELECT n? FROM " + t, kQuoted, "SELECT n " + quoted + " FROM " + t, {"8"}},
      // A quote after the marker, a quote or another value before it.
      {"SELECT ?'b'", kQuoted, "SELECT " + quoted + " 'b'", {"A"}},
      {"SELECT ?'b'", kHex, "SELECT " + hex + " 'b'", {"a\xFF"}},
      {"SELECT ?'b'", kBeyond, "SELECT " + beyond + " 'b'", {"?"}},
      {"SELECT 'a'?", kQuoted, "SELECT 'a' " + quoted, {"a"}},
      {"SELECT ??", kQuoted, "SELECT " + quoted + " " + quoted, {"A"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text + " with " + c.sent);
    sent();
    EXPECT_EQ(run_bound(c.text, c.value), c.rows);
    EXPECT_EQ(sent(), Texts{c.sent});
  }
}

// A number goes unquoted, so a word right after its marker ran on from
// it: SELECT ?AS n with 5 went as SELECT 5AS n, which a server reads as
// the name 5AS.
TEST_P(StatementTextDm, ANumberStaysApartFromTheWordAfterItsMarker) {
  open("nvtext_plain");
  SQLINTEGER five = 5;
  ASSERT_NO_FATAL_FAILURE(prepare_integer_rows("SELECT ?AS n", &five, 1));
  sent();
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(fetch_all(), Rows{"5"});
  SQLFreeStmt(stmt, SQL_CLOSE);
  single_rows();
  const Texts texts = sent();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "SELECT 5 AS n");
}

// The braces of {SELECT 'a\', '}', ?} were blanked when it was prepared,
// as the backslash read then: run after the session stopped reading
// backslash escapes, the literal '}' went as ' ', and the real closing
// brace as a stray "}".  The braces are found under the reading of the
// execution, either way round.
TEST_P(StatementTextDm, BracesAreThoseOfTheReadingAtExecution) {
  open("nvtext_plain");
  const std::string v = form() == Form::ansi ? "'v'" : "_latin1'v'";
  const struct {
    const char *prepared_under, *run_under;
    std::string text, sent_before;  // what is sent before the value
    Rows row;
  } cases[] = {
      {"", "NO_BACKSLASH_ESCAPES", "{SELECT 'a\\', '}', ?}", " SELECT 'a\\', '}', ",
       {"a\\", "}", "v"}},
      {"NO_BACKSLASH_ESCAPES", "", "{SELECT 'a\\'}', ?}", " SELECT 'a\\'}', ", {"a'}", "v"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text + " prepared under '" + c.prepared_under + "'");
    run({std::string("SET sql_mode = '") + c.prepared_under + "'"});
    ASSERT_EQ(prepare(c.text), SQL_SUCCESS) << diag().message;
    run({std::string("SET sql_mode = '") + c.run_under + "'"});
    sent();
    const SQLRETURN rc = execute_bound({SQL_C_CHAR, "v"}, 1);
    EXPECT_EQ(rc, SQL_SUCCESS) << diag().message;
    EXPECT_EQ(SQL_SUCCEEDED(rc) ? fetch_row() : Rows{}, c.row);
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    EXPECT_EQ(sent(), Texts{c.sent_before + v + " "});
  }
}

// The braces of an ODBC escape go as blanks on every road a text takes:
// without markers, as the rows of a SELECT array and of a collected
// INSERT.
TEST_P(StatementTextDm, BracesGoAsBlanksOnEveryRoad) {
  open("nvtext_batch");
  ASSERT_EQ(nvtest::set_autocommit_off(connection->dbc), SQL_SUCCESS);
  const std::string t = table("nvtext_braces");
  ASSERT_EQ(exec("CREATE TABLE " + t + " (id INT)"), SQL_SUCCESS) << diag().message;
  sent();
  ASSERT_EQ(exec("{SELECT 1}"), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(fetch_all(), Rows{"1"});
  EXPECT_EQ(sent(), Texts{" SELECT 1 "});

  SQLINTEGER ids[2] = {1, 2};
  for (const std::string &sql : {std::string("{SELECT ?}"), "{INSERT INTO " + t + " VALUES (?)}"}) {
    SCOPED_TRACE(sql);
    ASSERT_NO_FATAL_FAILURE(prepare_integer_rows(sql, ids, 2));
    sent();
    EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag().message;
    SQLFreeStmt(stmt, SQL_CLOSE);
    single_rows();
    EXPECT_EQ(sent(), Texts{sql[1] == 'I' ? " INSERT INTO " + t + " VALUES (1),(2) "
                                          : "( SELECT 1 ) UNION ALL ( SELECT 2 )"});
  }
  EXPECT_EQ(nvtest::end_transaction(connection->dbc, SQL_ROLLBACK), SQL_SUCCESS);
}

// Under ANSI_QUOTES, SET "sql_mode" = '' changed the mode without the
// driver reading it again: "a\", ? -- " went on reading as a name, a
// marker and a comment, and the value landed inside what the server read
// as one string.  Every spelling of the mode is read again after.
TEST_P(StatementTextDm, EverySpellingOfASetOfTheModeIsSeen) {
  open("nvtext_plain");
  for (const char *spelling : {"sql_mode", "`sql_mode`", "\"sql_mode\"", "@@sql_mode",
                               "@@session.sql_mode", "SESSION sql_mode"}) {
    SCOPED_TRACE(spelling);
    ASSERT_EQ(exec("SET sql_mode = 'ANSI_QUOTES'"), SQL_SUCCESS) << diag().message;
    ASSERT_EQ(exec(std::string("SET ") + spelling + " = ''"), SQL_SUCCESS) << diag().message;
    SQLFreeStmt(stmt, SQL_CLOSE);
    sent();
    EXPECT_EQ(run_bound("SELECT \"a\\\", ? -- \"", {SQL_C_CHAR, "v"}), Rows{"a\", ? -- "});
    EXPECT_EQ(sent(), Texts{"SELECT \"a\\\", ? -- \""});
  }
}

// A data source whose INITSTMT sets a collation connects, and its statement
// reaches the server.
TEST_P(StatementTextDm, InitialStatementSettingACollationConnects) {
  const size_t before = server->statements().size();
  open("nvtext_init");
  ASSERT_EQ(exec("SELECT 1"), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(fetch_all(), Rows{"1"});
  bool sent = false;
  const std::vector<nvtest::LoggedStatement> all = server->statements();
  for (size_t i = before; i < all.size(); ++i)
    sent = sent || all[i].text == "SET collation_connection = utf8_bin";
  EXPECT_TRUE(sent);
}

INSTANTIATE_TEST_SUITE_P(Forms, StatementTextDm, testing::Values(Form::ansi, Form::wide),
                         [](const testing::TestParamInfo<Form> &param_info) {
                           return nvtest::form_name(param_info.param);
                         });

}  // namespace
