// Positioned operations through unixODBC against the test server, each
// body in the 8-bit and the wide form: SQLSetPos on a fetched rowset
// (position, refresh, update, delete) with the statements it builds,
// SQLBulkOperations adding rows, cursor names, and UPDATE and DELETE
// ... WHERE CURRENT OF a named cursor.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/driver_dsn.h"
#include "tests/common/test_server.h"
#include "tests/driver_dm/dm_client.h"
#include "tests/driver_dm/server_suite.h"

namespace {

using nvtest::Form;

SQLPOINTER as_pointer(SQLLEN value) { return reinterpret_cast<SQLPOINTER>(value); }

class SetPos : public nvtest::ServerSuite {
 protected:
  static void SetUpTestSuite() {
    start_server({{"nvsetpos_plain", {}},
                  {"nvsetpos_limit", {"UPDATE_DELETE_LIMIT=1"}},
                  {"nvsetpos_batch", {"BATCH_INSERT_SIZE=1"}},
                  {"nvsetpos_stream", {"NO_CACHE=1"}}});
  }
  void open(const char *dsn = "nvsetpos_plain") { ServerSuite::open(dsn); }
  // The rows of a query as text, a row a string with "|" between values
  // and "NULL" for NULL.
  std::vector<std::string> rows(const std::string &sql) {
    SQLHSTMT other = statement();
    EXPECT_TRUE(SQL_SUCCEEDED(exec(sql, other))) << sql;
    SQLSMALLINT columns = 0;
    SQLNumResultCols(other, &columns);
    std::vector<std::string> out;
    while (SQL_SUCCEEDED(SQLFetch(other))) {
      std::string row;
      for (SQLUSMALLINT c = 1; c <= columns; ++c) {
        char value[128] = {0};
        SQLLEN length = 0;
        SQLGetData(other, c, SQL_C_CHAR, value, sizeof value, &length);
        row += (c > 1 ? "|" : "") + (length == SQL_NULL_DATA ? std::string("NULL") : value);
      }
      out.push_back(row);
    }
    SQLFreeStmt(other, SQL_CLOSE);
    return out;
  }
  // The statements the server received since `from` that begin with
  // `head`.
  std::vector<std::string> sent(const std::string &head, size_t from = 0) const {
    std::vector<std::string> out;
    const auto all = server->statements();
    for (size_t i = from; i < all.size(); ++i)
      if (all[i].text.rfind(head, 0) == 0) out.push_back(all[i].text);
    return out;
  }
  size_t log_size() const { return server->statements().size(); }
  // The introducer of a bound SQL_C_CHAR text: an 8-bit buffer of a wide
  // connection is in the application's character set, latin1.
  std::string intro() const { return form() == Form::ansi ? "" : "_latin1"; }
  std::string table(const char *base) const {
    return std::string(base) + "_" + nvtest::form_name(form());
  }
  // A table (id INT PRIMARY KEY, a VARCHAR(10)) of the test's form made
  // afresh with the rows given; its name.
  std::string keyed_table(const char *base, const std::string &rows) {
    const std::string t = table(base);
    run({"DROP TABLE IF EXISTS " + t,
         "CREATE TABLE " + t + " (id INT PRIMARY KEY, a VARCHAR(10))",
         "INSERT INTO " + t + " VALUES " + rows});
    return t;
  }

  // A static cursor over `select` with rowsets of `rowset` rows, the
  // first rowset fetched, and every column bound as text.
  void fetch_rowset(const std::string &select, SQLULEN rowset, unsigned columns) {
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, as_pointer(SQL_CURSOR_STATIC), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, as_pointer(SQLLEN(rowset)), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(exec(select))) << diag().message;
    for (unsigned c = 0; c < columns; ++c)
      ASSERT_EQ(SQLBindCol(stmt, static_cast<SQLUSMALLINT>(c + 1), SQL_C_CHAR, values[c],
                           sizeof values[c][0], lengths[c]),
                SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0))) << diag().message;
  }
  // A keyed table made afresh with the rows given and a cursor of the
  // name over it with rowsets of `rowset` rows, the first fetched; the
  // table's name.
  std::string named_cursor(const char *base, const std::string &rows, const char *name,
                           SQLULEN rowset) {
    open();
    const std::string t = keyed_table(base, rows);
    EXPECT_EQ(set_cursor_name(stmt, name), SQL_SUCCESS);
    fetch_rowset("SELECT id, a FROM " + t + " ORDER BY id", rowset, 2);
    return t;
  }
  SQLRETURN set_cursor_name(SQLHSTMT on, const char *name) const {
    if (form() == Form::ansi)
      return SQLSetCursorName(on, reinterpret_cast<SQLCHAR *>(const_cast<char *>(name)), SQL_NTS);
    auto text = nvtest::to_wide(name);
    return SQLSetCursorNameW(on, text.data(), SQL_NTS);
  }
  // SQL_DIAG_ROW_NUMBER of the statement's first record.
  SQLLEN diag_row(SQLHSTMT on = nullptr) const {
    SQLLEN row = -99;
    on = on ? on : stmt;
    const SQLRETURN rc =
        form() == Form::ansi
            ? SQLGetDiagField(SQL_HANDLE_STMT, on, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr)
            : SQLGetDiagFieldW(SQL_HANDLE_STMT, on, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr);
    EXPECT_EQ(rc, SQL_SUCCESS);
    return row;
  }
  std::string value(unsigned column, unsigned row) const {
    return lengths[column][row] == SQL_NULL_DATA ? "NULL" : values[column][row];
  }
  void set_value(unsigned column, unsigned row, const char *text) {
    std::snprintf(values[column][row], sizeof values[column][row], "%s", text);
    lengths[column][row] = SQL_NTS;
  }

  // Bound buffers: three columns of rowsets of up to 8 rows.
  char values[3][8][32] = {};
  SQLLEN lengths[3][8] = {};
  SQLUSMALLINT status[8] = {};
  SQLULEN fetched = 0;
};

TEST_P(SetPos, UpdateDeleteAndPositionOnARowsetOfAKeyedTable) {
  open();
  const std::string t = table("sp_keyed");
  run({"DROP TABLE IF EXISTS " + t,
       "CREATE TABLE " + t + " (id INT PRIMARY KEY, name VARCHAR(20), n INT)",
       "INSERT INTO " + t + " VALUES (1,'one',10),(2,'two',20),(3,'three',30),(4,'fo''ur',40)"});
  fetch_rowset("SELECT id, name, n FROM " + t + " ORDER BY id", 3, 3);
  ASSERT_EQ(fetched, 3u);

  // An update of row 2 sets every bound column and finds the row by its key.
  size_t from = log_size();
  set_value(1, 1, "it's two");
  ASSERT_EQ(SQLSetPos(stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(sent("UPDATE", from),
            std::vector<std::string>{"UPDATE `test`.`" + t +
                                     "` SET `id`='2',`name`=" + intro() +
                                     "'it\\'s two',`n`='20' WHERE `id`='2' "});
  EXPECT_EQ(status[1], SQL_ROW_UPDATED);
  SQLLEN count = -1;
  EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 1);

  // A column whose length says SQL_COLUMN_IGNORE is left out.
  from = log_size();
  set_value(2, 0, "11");
  lengths[1][0] = SQL_COLUMN_IGNORE;
  ASSERT_EQ(SQLSetPos(stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(sent("UPDATE", from), std::vector<std::string>{"UPDATE `test`.`" + t +
                                                           "` SET `id`='1',`n`='11' WHERE `id`='1' "});

  from = log_size();
  ASSERT_EQ(SQLSetPos(stmt, 3, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(sent("DELETE", from),
            std::vector<std::string>{"DELETE FROM `test`.`" + t + "` WHERE `id`='3' "});
  EXPECT_EQ(status[2], SQL_ROW_DELETED);
  EXPECT_EQ(rows("SELECT id, name, n FROM " + t + " ORDER BY id"),
            (std::vector<std::string>{"1|one|11", "2|it's two|20", "4|fo'ur|40"}));

  // Positioning makes a row of the rowset the one SQLGetData reads.
  ASSERT_EQ(SQLSetPos(stmt, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
  char name[32] = {0};
  SQLLEN length = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 2, SQL_C_CHAR, name, sizeof name, &length)));
  EXPECT_STREQ(name, "two");  // the rowset as it was fetched
  EXPECT_EQ(length, 3);

  // Refreshing row 1 reads it again where the rowset stands, and it alone.
  std::memset(values, 0, sizeof values);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLSetPos(stmt, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE))) << diag().message;
  EXPECT_EQ(value(1, 0), "one");
  EXPECT_EQ(value(1, 2), "");
}

TEST_P(SetPos, RowsetWideUpdateAndDeleteTakeEveryRow) {
  open("nvsetpos_limit");
  const std::string t = table("sp_all");
  run({"DROP TABLE IF EXISTS " + t, "CREATE TABLE " + t + " (id INT PRIMARY KEY, name VARCHAR(20))",
       "INSERT INTO " + t + " VALUES (1,'a'),(2,'b'),(3,'c')"});
  fetch_rowset("SELECT id, name FROM " + t + " ORDER BY id", 2, 2);
  size_t from = log_size();
  set_value(1, 0, "A");
  set_value(1, 1, "B");
  ASSERT_EQ(SQLSetPos(stmt, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(sent("UPDATE", from),
            (std::vector<std::string>{
                "UPDATE `test`.`" + t + "` SET `id`='1',`name`=" + intro() + "'A' WHERE `id`='1' LIMIT 1",
                "UPDATE `test`.`" + t + "` SET `id`='2',`name`=" + intro() + "'B' WHERE `id`='2' LIMIT 1"}));
  EXPECT_EQ(status[0], SQL_ROW_UPDATED);
  EXPECT_EQ(status[1], SQL_ROW_UPDATED);
  SQLLEN count = -1;
  SQLRowCount(stmt, &count);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(SQLSetPos(stmt, 0, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(rows("SELECT id, name FROM " + t), std::vector<std::string>{"3|c"});
}

// Without a usable key the row is found by every column of the table, in
// the table's order; a NULL compares with IS NULL, and an inexact number
// cannot identify a row.
TEST_P(SetPos, WithoutAKeyEveryColumnIdentifiesTheRow) {
  open();
  struct Case {
    const char *columns;
    const char *values;
    const char *select;  // the columns the result shows
    const char *where;   // the WHERE clause, or null when it cannot be built
  };
  const Case cases[] = {
      {"a VARCHAR(10), b INT", "('x',NULL),('y',2)", "b, a", "WHERE `a`='x' AND `b` IS NULL "},
      // A non-unique key does not identify a row.
      {"a INT, b VARCHAR(5), KEY (a)", "(1,'p'),(1,'q')", "a, b", "WHERE `a`='1' AND `b`='p' "},
      {"a INT, f FLOAT", "(1,1.5)", "a, f", nullptr},
      {"a INT, b INT", "(1,2)", "a", nullptr},  // a column of the table is not in the result
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.columns);
    const std::string t = table("sp_nokey") + std::to_string(n++);
    run({"DROP TABLE IF EXISTS " + t, "CREATE TABLE " + t + " (" + c.columns + ")",
         "INSERT INTO " + t + " VALUES " + c.values});
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
    fetch_rowset(std::string("SELECT ") + c.select + " FROM " + t, 1, 1);
    const size_t from = log_size();
    const SQLRETURN rc = SQLSetPos(stmt, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE);
    if (c.where) {
      EXPECT_EQ(rc, SQL_SUCCESS) << diag().message;
      EXPECT_EQ(sent("DELETE", from),
                std::vector<std::string>{"DELETE FROM `test`.`" + t + "` " + c.where});
    } else {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(diag().state, "HY000");
      EXPECT_NE(diag().message.find("Build WHERE -> insert_fields() failed."), std::string::npos)
          << diag().message;
      EXPECT_TRUE(sent("DELETE", from).empty());
    }
  }
}

TEST_P(SetPos, RefusedRequests) {
  open();
  const std::string t = table("sp_refused");
  const std::string u = table("sp_refused_other");
  run({"DROP TABLE IF EXISTS " + t, "DROP TABLE IF EXISTS " + u,
       "CREATE TABLE " + t + " (id INT PRIMARY KEY, k INT)", "CREATE TABLE " + u + " (k INT)",
       "INSERT INTO " + t + " VALUES (1,1),(2,2)", "INSERT INTO " + u + " VALUES (1),(2)"});
  EXPECT_EQ(SQLSetPos(stmt, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);  // no result
  fetch_rowset("SELECT id, k FROM " + t + " ORDER BY id", 2, 2);
  struct Case {
    SQLSETPOSIROW row;
    SQLUSMALLINT operation, lock;
    const char *state;
  };
  const Case cases[] = {
      {0, SQL_POSITION, SQL_LOCK_NO_CHANGE, "HY109"},
      {3, SQL_POSITION, SQL_LOCK_NO_CHANGE, "HY107"},
      {9, SQL_UPDATE, SQL_LOCK_NO_CHANGE, "HY107"},
      {1, SQL_UPDATE, SQL_LOCK_EXCLUSIVE, "HYC00"},
      {0, SQL_ADD, SQL_LOCK_EXCLUSIVE, "HYC00"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << " " << c.operation << " " << c.lock);
    EXPECT_EQ(SQLSetPos(stmt, c.row, c.operation, c.lock), SQL_ERROR);
    EXPECT_EQ(diag().state, c.state);
  }
  // A row where nothing is bound to set.
  SQLFreeStmt(stmt, SQL_UNBIND);
  EXPECT_EQ(SQLSetPos(stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(diag().state, "21S02");
  EXPECT_EQ(SQLBulkOperations(stmt, SQL_UPDATE_BY_BOOKMARK), SQL_ERROR);
  EXPECT_EQ(diag().state, "HYC00");

  // The rows of a join belong to no one table.
  SQLFreeStmt(stmt, SQL_CLOSE);
  fetch_rowset("SELECT " + t + ".id, " + u + ".k FROM " + t + ", " + u + " WHERE " + t + ".k = " +
                   u + ".k",
               1, 2);
  EXPECT_EQ(SQLSetPos(stmt, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(diag().message.find("Can't modify a row from a statement that uses more than one table") ==
                std::string::npos,
            false)
      << diag().message;

  // The rows a streamed result keeps cannot be changed.
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLDisconnect(connection->dbc);
  ASSERT_TRUE(SQL_SUCCEEDED(nvtest::connect_dsn(form(), connection->dbc, "nvsetpos_stream")));
  SQLHSTMT streamed = statement();
  ASSERT_TRUE(SQL_SUCCEEDED(exec("SELECT id FROM " + t, streamed)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(streamed)));
  EXPECT_EQ(SQLSetPos(streamed, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(diag(streamed).state, "HY010");
}

TEST_P(SetPos, BulkAddSendsInsertsOfTheBatchSize) {
  open("nvsetpos_batch");
  const std::string t = table("sp_add");
  run({"DROP TABLE IF EXISTS " + t, "CREATE TABLE " + t + " (id INT PRIMARY KEY, name VARCHAR(40))"});
  // The result gives the columns; its rows are not read.
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, as_pointer(SQL_CURSOR_STATIC), 0),
            SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(exec("SELECT id, name FROM " + t)));
  constexpr SQLULEN kRows = 100;
  std::vector<SQLINTEGER> ids(kRows);
  std::vector<std::array<char, 40>> names(kRows);
  std::vector<SQLLEN> name_lengths(kRows, SQL_NTS);
  std::vector<SQLUSMALLINT> statuses(kRows, 0);
  for (SQLULEN i = 0; i < kRows; ++i) {
    ids[i] = static_cast<SQLINTEGER>(i + 1);
    std::snprintf(names[i].data(), names[i].size(), "name number %03u", unsigned(i + 1));
  }
  name_lengths[7] = SQL_NULL_DATA;
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, as_pointer(SQLLEN(kRows)), 0),
            SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, statuses.data(), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, ids.data(), 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, names.data(), 40, name_lengths.data()), SQL_SUCCESS);
  const size_t from = log_size();
  ASSERT_EQ(SQLBulkOperations(stmt, SQL_ADD), SQL_SUCCESS) << diag().message;

  const std::vector<std::string> inserts = sent("INSERT", from);
  ASSERT_GT(inserts.size(), 2u);
  const std::string head = "INSERT INTO `test`.`" + t + "`(`id`,`name`) VALUES ";
  const std::string first = head + "(1," + intro() + "'name number 001'),(2,";
  EXPECT_EQ(inserts[0].substr(0, first.size()), first);
  for (const std::string &s : inserts) {
    EXPECT_EQ(s.rfind(head, 0), 0u) << s;
    EXPECT_LT(s.size(), 1024u + 40u) << "one statement holds at most a row past 1 KiB";
    EXPECT_EQ(s.back(), ')');
  }
  for (size_t i = 0; i + 1 < inserts.size(); ++i) EXPECT_GE(inserts[i].size(), 1024u);
  EXPECT_NE(inserts[0].find("(8,NULL)"), std::string::npos);
  EXPECT_EQ(rows("SELECT COUNT(*), MAX(id) FROM " + t), std::vector<std::string>{"100|100"});
  SQLLEN count = -1;
  SQLRowCount(stmt, &count);
  EXPECT_EQ(count, 100);
  EXPECT_EQ(statuses[0], SQL_ROW_ADDED);
  EXPECT_EQ(statuses[kRows - 1], SQL_ROW_ADDED);
}

TEST_P(SetPos, AddWithAValueSuppliedAtExecution) {
  open();
  const std::string t = table("sp_add_dae");
  run({"DROP TABLE IF EXISTS " + t, "CREATE TABLE " + t + " (id INT PRIMARY KEY, name VARCHAR(40))"});
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, as_pointer(SQL_CURSOR_STATIC), 0),
            SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(exec("SELECT id, name FROM " + t)));
  SQLINTEGER id = 7;
  char token[8] = "tok";
  SQLLEN at_exec = SQL_DATA_AT_EXEC;
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, token, sizeof token, &at_exec), SQL_SUCCESS);
  ASSERT_EQ(SQLBulkOperations(stmt, SQL_ADD), SQL_NEED_DATA) << diag().message;
  SQLPOINTER which = nullptr;
  ASSERT_EQ(SQLParamData(stmt, &which), SQL_NEED_DATA);
  EXPECT_EQ(which, static_cast<SQLPOINTER>(token));
  char part1[] = "in ", part2[] = "pieces";
  ASSERT_EQ(SQLPutData(stmt, part1, SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLPutData(stmt, part2, SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLParamData(stmt, &which), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(rows("SELECT id, name FROM " + t), std::vector<std::string>{"7|in pieces"});

  // An update of a fetched row takes its value at execution the same way.
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_TRUE(SQL_SUCCEEDED(exec("SELECT id, name FROM " + t)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt)));
  at_exec = SQL_DATA_AT_EXEC;
  ASSERT_EQ(SQLSetPos(stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA) << diag().message;
  ASSERT_EQ(SQLParamData(stmt, &which), SQL_NEED_DATA);
  char changed[] = "changed";
  ASSERT_EQ(SQLPutData(stmt, changed, SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLParamData(stmt, &which), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(rows("SELECT id, name FROM " + t), std::vector<std::string>{"7|changed"});
}

// A column whose length says SQL_COLUMN_IGNORE goes in as DEFAULT and the
// row takes the column's default; the INSERT names the table with its
// database, which the server once refused (1064) before a DEFAULT.
TEST_P(SetPos, AddWithAnIgnoredColumnStoresItsDefault) {
  open();
  const std::string t = table("sp_add_default");
  run({"DROP TABLE IF EXISTS " + t,
       "CREATE TABLE " + t + " (id INT PRIMARY KEY, name VARCHAR(20) DEFAULT 'nameless', n INT)"});
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, as_pointer(SQL_CURSOR_STATIC), 0),
            SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(exec("SELECT id, name, n FROM " + t)));
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, as_pointer(2), 0), SQL_SUCCESS);
  for (unsigned c = 0; c < 3; ++c)
    ASSERT_EQ(SQLBindCol(stmt, static_cast<SQLUSMALLINT>(c + 1), SQL_C_CHAR, values[c],
                         sizeof values[c][0], lengths[c]),
              SQL_SUCCESS);
  set_value(0, 0, "1");
  set_value(1, 0, "ignored");
  lengths[1][0] = SQL_COLUMN_IGNORE;
  set_value(2, 0, "10");
  set_value(0, 1, "2");
  set_value(1, 1, "given");
  set_value(2, 1, "20");
  const size_t from = log_size();
  ASSERT_EQ(SQLBulkOperations(stmt, SQL_ADD), SQL_SUCCESS) << diag().message;
  const std::vector<std::string> inserts = sent("INSERT", from);
  ASSERT_EQ(inserts.size(), 1u);
  EXPECT_EQ(inserts[0], "INSERT INTO `test`.`" + t +
                            "`(`id`,`name`,`n`) VALUES ('1',DEFAULT,'10'),('2'," + intro() +
                            "'given','20')");
  EXPECT_EQ(rows("SELECT id, name, n FROM " + t + " ORDER BY id"),
            (std::vector<std::string>{"1|nameless|10", "2|given|20"}));
}

// SetPos update of each row of a rowset of three, and of the whole rowset,
// with the name's length cell asking for data at execution in the rows
// being changed: each row's value is asked for through SQLParamData (with
// that row's buffer) and written; none is written as NULL.
TEST_P(SetPos, UpdateAsksForTheChangedRowsDataAtExecution) {
  open();
  const std::string t = table("sp_upd_dae");
  run({"DROP TABLE IF EXISTS " + t,
       "CREATE TABLE " + t + " (id INT PRIMARY KEY, name VARCHAR(40))",
       "INSERT INTO " + t + " VALUES (1, 'a'), (2, 'b'), (3, 'c')"});
  fetch_rowset("SELECT id, name FROM " + t + " ORDER BY id", 3, 2);
  ASSERT_EQ(fetched, 3u);
  const auto supply = [&](unsigned row, const std::string &text) {
    SQLPOINTER which = nullptr;
    ASSERT_EQ(SQLParamData(stmt, &which), SQL_NEED_DATA) << diag().message;
    EXPECT_EQ(which, static_cast<SQLPOINTER>(values[1][row])) << row;
    std::string value = text;
    ASSERT_EQ(SQLPutData(stmt, value.data(), SQL_NTS), SQL_SUCCESS);
  };
  for (unsigned row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    for (unsigned r = 0; r < 3; ++r) lengths[1][r] = SQL_NTS;
    lengths[1][row] = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLSetPos(stmt, static_cast<SQLSETPOSIROW>(row + 1), SQL_UPDATE, SQL_LOCK_NO_CHANGE),
              SQL_NEED_DATA)
        << diag().message;
    supply(row, "row" + std::to_string(row + 1));
    SQLPOINTER which = nullptr;
    ASSERT_EQ(SQLParamData(stmt, &which), SQL_SUCCESS) << diag().message;
  }
  EXPECT_EQ(rows("SELECT id, name FROM " + t + " ORDER BY id"),
            (std::vector<std::string>{"1|row1", "2|row2", "3|row3"}));

  // Row 0: every row of the rowset in turn, each with its own buffer.
  for (unsigned r = 0; r < 3; ++r) lengths[1][r] = SQL_DATA_AT_EXEC;
  ASSERT_EQ(SQLSetPos(stmt, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA) << diag().message;
  for (unsigned r = 0; r < 3; ++r) supply(r, "all" + std::to_string(r + 1));
  SQLPOINTER which = nullptr;
  ASSERT_EQ(SQLParamData(stmt, &which), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(rows("SELECT id, name FROM " + t + " ORDER BY id"),
            (std::vector<std::string>{"1|all1", "2|all2", "3|all3"}));
}

TEST_P(SetPos, CursorNames) {
  open();
  SQLHSTMT second = statement();
  // Output in either form into a buffer of `room` units.
  auto get = [&](SQLHSTMT on, SQLSMALLINT room, SQLRETURN *rc) {
    SQLSMALLINT length = -1;
    std::string out;
    if (form() == Form::ansi) {
      std::vector<SQLCHAR> buffer(static_cast<size_t>(room) + 1, 0);
      *rc = SQLGetCursorName(on, buffer.data(), room, &length);
      out = reinterpret_cast<char *>(buffer.data());
    } else {
      std::vector<SQLWCHAR> buffer(static_cast<size_t>(room) + 1, 0);
      *rc = SQLGetCursorNameW(on, buffer.data(), room, &length);
      out = nvtest::to_narrow(buffer.data());
    }
    EXPECT_EQ(length, 8) << "the full length of a generated name";
    return out;
  };
  auto set = [&](SQLHSTMT on, const std::string &name) {
    if (form() == Form::ansi) {
      std::string text = name;
      return SQLSetCursorName(on, reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS);
    }
    auto text = nvtest::to_wide(name);
    return SQLSetCursorNameW(on, text.data(), SQL_NTS);
  };
  SQLRETURN rc;
  EXPECT_EQ(get(stmt, 32, &rc), "SQL_CUR0");
  EXPECT_EQ(rc, SQL_SUCCESS);
  EXPECT_EQ(get(second, 5, &rc), "SQL_");  // cut to the buffer
  EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(diag(second).state, "01004");
  EXPECT_EQ(get(second, 32, &rc), "SQL_CUR1");  // kept once generated

  for (const char *refused : {"SQL_CURX", "sqlcur1", "abcdefghijklmnopqrs"}) {
    EXPECT_EQ(set(stmt, refused), SQL_ERROR) << refused;
    EXPECT_EQ(diag().state, "34000") << refused;
  }
  EXPECT_EQ(set(stmt, ""), SQL_ERROR);
  EXPECT_EQ(set(stmt, "abcdefghijklmnopqr"), SQL_SUCCESS);  // 18 characters
  SQLSMALLINT length = 0;
  if (form() == Form::ansi) {
    SQLCHAR buffer[32] = {0};
    EXPECT_EQ(SQLGetCursorName(stmt, buffer, sizeof buffer, &length), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(buffer), "abcdefghijklmnopqr");
  } else {
    SQLWCHAR buffer[32] = {0};
    EXPECT_EQ(SQLGetCursorNameW(stmt, buffer, 32, &length), SQL_SUCCESS);
    EXPECT_EQ(nvtest::to_narrow(buffer), "abcdefghijklmnopqr");
  }
  EXPECT_EQ(length, 18);
}

TEST_P(SetPos, WhereCurrentOfUpdatesAndDeletesTheCursorsRow) {
  open();
  const std::string t = keyed_table("sp_current", "(1,'x'),(2,'y'),(3,'z')");
  ASSERT_EQ(set_cursor_name(stmt, "c1"), SQL_SUCCESS);
  fetch_rowset("SELECT id, a FROM " + t + " ORDER BY id", 1, 2);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0)));  // row 2

  SQLHSTMT update = statement();
  ASSERT_EQ(prepare("UPDATE " + t + " SET a=? WHERE CURRENT OF C1", update), SQL_SUCCESS);
  char a[10] = "first";
  SQLLEN a_length = SQL_NTS;
  ASSERT_EQ(SQLBindParameter(update, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, a,
                             sizeof a, &a_length),
            SQL_SUCCESS);
  size_t from = log_size();
  ASSERT_EQ(SQLExecute(update), SQL_SUCCESS) << diag(update).message;
  EXPECT_EQ(sent("UPDATE", from),
            std::vector<std::string>{"UPDATE " + t + " SET a=" + intro() + "'first'  WHERE `id`='2' "});
  // The statement keeps its WHERE CURRENT OF: it runs again on the same row.
  std::strcpy(a, "second");
  ASSERT_EQ(SQLExecute(update), SQL_SUCCESS) << diag(update).message;
  SQLLEN count = -1;
  SQLRowCount(update, &count);
  EXPECT_EQ(count, 1);

  // A value supplied at execution: the built statement waits for it.
  a_length = SQL_DATA_AT_EXEC;
  ASSERT_EQ(SQLExecute(update), SQL_NEED_DATA) << diag(update).message;
  SQLPOINTER which = nullptr;
  ASSERT_EQ(SQLParamData(update, &which), SQL_NEED_DATA);
  char piece[] = "third";
  ASSERT_EQ(SQLPutData(update, piece, SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLParamData(update, &which), SQL_SUCCESS) << diag(update).message;
  EXPECT_EQ(rows("SELECT a FROM " + t + " WHERE id = 2"), std::vector<std::string>{"third"});
  a_length = SQL_NTS;
  std::strcpy(a, "fourth");
  ASSERT_EQ(SQLExecute(update), SQL_SUCCESS) << diag(update).message;
  EXPECT_EQ(rows("SELECT a FROM " + t + " WHERE id = 2"), std::vector<std::string>{"fourth"});

  SQLHSTMT other = statement();
  EXPECT_EQ(exec("DELETE FROM " + t + " WHERE CURRENT OF c1", other), SQL_SUCCESS)
      << diag(other).message;
  EXPECT_EQ(rows("SELECT id, a FROM " + t + " ORDER BY id"),
            (std::vector<std::string>{"1|x", "3|z"}));
  // Deleted already: no row changes ("01S03", which the driver manager
  // shows as ODBC 3's "01001").
  EXPECT_EQ(exec("DELETE FROM " + t + " WHERE CURRENT OF c1", other), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(diag(other).state, "01001");

  struct Refused {
    std::string sql;
    const char *message;
  };
  const Refused refused[] = {
      {"DELETE FROM " + t + " WHERE CURRENT OF nowhere", "ER_INVALID_CURSOR_NAME"},
      {"SELECT * FROM " + t + " WHERE CURRENT OF c1", "Specified SQL syntax is not supported"},
  };
  for (const Refused &r : refused) {
    EXPECT_EQ(exec(r.sql, other), SQL_ERROR) << r.sql;
    const nvtest::Diag d = diag(other);
    EXPECT_EQ(d.state, "HY000");
    EXPECT_NE(d.message.find(r.message), std::string::npos) << d.message;
  }
}

// WHERE CURRENT OF acts on the row the cursor positioned on: an update
// after SQLSetPos(2, SQL_POSITION) and a delete after positioning on row 3
// change rows 2 and 3, which once both went to row 1 of the rowset.
TEST_P(SetPos, WhereCurrentOfActsOnThePositionedRow) {
  const std::string t = named_cursor("sp_positioned", "(1,'x'),(2,'y'),(3,'z'),(4,'w')", "cpos", 3);
  SQLHSTMT other = statement();
  ASSERT_EQ(SQLSetPos(stmt, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(exec("UPDATE " + t + " SET a='two' WHERE CURRENT OF cpos", other), SQL_SUCCESS)
      << diag(other).message;
  EXPECT_EQ(status[1], SQL_ROW_UPDATED);
  ASSERT_EQ(SQLSetPos(stmt, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(exec("DELETE FROM " + t + " WHERE CURRENT OF cpos", other), SQL_SUCCESS)
      << diag(other).message;
  EXPECT_EQ(status[2], SQL_ROW_DELETED);
  EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
  EXPECT_EQ(rows("SELECT id, a FROM " + t + " ORDER BY id"),
            (std::vector<std::string>{"1|x", "2|two", "4|w"}));

  // A cursor on no row (before its first fetch) identifies none.
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_TRUE(SQL_SUCCEEDED(exec("SELECT id, a FROM " + t)));
  EXPECT_EQ(exec("DELETE FROM " + t + " WHERE CURRENT OF cpos", other), SQL_ERROR);
  EXPECT_EQ(diag(other).state, "24000");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM " + t), std::vector<std::string>{"3"});
}

// A BIT longer than one bit and a binary large object read as character
// data as the hexadecimal digits of their bytes, and a positioned update
// or insert writes such text back as those bytes: it went as the quoted
// text, so that updating a row without changing it stored another value
// (513, '0201', as another number; the bytes 02 01 as the text "0201").
TEST_P(SetPos, HexadecimalTextGoesBackAsTheBytesItsDigitsSpell) {
  open();
  for (const char *type : {"BIT(10)", "BLOB"}) {
    SCOPED_TRACE(type);
    const std::string t = table("sp_hex");
    run({"DROP TABLE IF EXISTS " + t,
         "CREATE TABLE " + t + " (id INT PRIMARY KEY, b " + type + ")",
         "INSERT INTO " + t + " VALUES (1, X'0201'), (2, X'0003')"});
    fetch_rowset("SELECT id, b FROM " + t + " ORDER BY id", 2, 2);
    ASSERT_EQ(value(1, 0), "0201");
    ASSERT_EQ(SQLSetPos(stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag().message;
    set_value(1, 1, "03ff");
    ASSERT_EQ(SQLSetPos(stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag().message;
    // Added as the rowset's rows: 3 and 4.
    set_value(0, 0, "3");
    set_value(1, 0, "0100");
    set_value(0, 1, "4");
    ASSERT_EQ(SQLBulkOperations(stmt, SQL_ADD), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(rows("SELECT id, b FROM " + t + " ORDER BY id"),
              (std::vector<std::string>{"1|0201", "2|03FF", "3|0100", "4|03FF"}));
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
  }
}

// The braces of an ODBC escape around a WHERE CURRENT OF statement go as
// blanks, as around any other: the DELETE built from the application's
// text went with its opening brace, which the server refused.
TEST_P(SetPos, WhereCurrentOfInBracesGoesWithoutThem) {
  const std::string t = named_cursor("sp_braced", "(1,'x'),(2,'y'),(3,'z')", "cbrace", 1);
  SQLHSTMT other = statement();
  const size_t from = log_size();
  EXPECT_EQ(exec("{UPDATE " + t + " SET a='u' WHERE CURRENT OF cbrace}", other), SQL_SUCCESS)
      << diag(other).message;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0))) << diag().message;
  EXPECT_EQ(exec("  {DELETE FROM " + t + " WHERE CURRENT OF cbrace}", other), SQL_SUCCESS)
      << diag(other).message;
  EXPECT_EQ(rows("SELECT id, a FROM " + t + " ORDER BY id"),
            (std::vector<std::string>{"1|u", "3|z"}));
  for (const std::string &text : sent("", from))
    EXPECT_EQ(text.find('{'), std::string::npos) << text;
}

// SQL_ATTR_ROW_NUMBER is the current row's number in the result: the
// rowset's first after a fetch, the row SQLSetPos positioned on after
// that.  A RELATIVE fetch back over the start from a rowset that begins
// within a rowset of it gives the first rowset and warns, as PRIOR does.
TEST_P(SetPos, RowNumberFollowsTheCurrentRow) {
  open();
  const std::string t = table("sp_number");
  run({"DROP TABLE IF EXISTS " + t, "CREATE TABLE " + t + " (id INT PRIMARY KEY)",
       "INSERT INTO " + t + " VALUES (1),(2),(3),(4),(5)"});
  const auto row_number = [&] {
    SQLULEN number = 99;
    EXPECT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_ROW_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
    return number;
  };
  const auto current_id = [&] {
    SQLINTEGER id = 0;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS) << diag().message;
    return id;
  };
  fetch_rowset("SELECT id FROM " + t + " ORDER BY id", 1, 1);
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);  // the second rowset, row 2
  EXPECT_EQ(row_number(), 2u);

  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, as_pointer(3), 0), SQL_SUCCESS);
  EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_RELATIVE, -2), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(diag().state, "01S06");
  ASSERT_EQ(fetched, 3u);
  EXPECT_EQ(value(0, 0), "1");
  EXPECT_EQ(row_number(), 1u);

  ASSERT_EQ(SQLSetPos(stmt, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(row_number(), 3u);
  EXPECT_EQ(current_id(), 3);
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetPos(stmt, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(row_number(), 5u);
  EXPECT_EQ(current_id(), 5);
}

// SQLSetPos(2, SQL_REFRESH) reads row 2 again into its buffers alone:
// the edits of rows 1 and 3 stay (a refresh of one row once read the
// whole rowset again), and the cursor is left on row 2; an update of row
// 3 leaves it on row 3.
TEST_P(SetPos, RefreshAndUpdateOfOneRowLeaveTheCursorOnIt) {
  open();
  const std::string t = keyed_table("sp_refresh", "(1,'x'),(2,'y'),(3,'z')");
  fetch_rowset("SELECT id, a FROM " + t + " ORDER BY id", 3, 2);
  const auto current_a = [&] {
    char a[16] = {0};
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, a, sizeof a, &length), SQL_SUCCESS)
        << diag().message;
    return std::string(a);
  };
  for (unsigned row = 0; row < 3; ++row) set_value(1, row, "edited");
  status[1] = 0xEEEE;
  ASSERT_EQ(SQLSetPos(stmt, 2, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(value(1, 0), "edited");
  EXPECT_EQ(value(1, 1), "y");
  EXPECT_EQ(value(1, 2), "edited");
  EXPECT_EQ(status[1], SQL_ROW_SUCCESS);
  EXPECT_EQ(current_a(), "y");

  set_value(1, 2, "new");
  ASSERT_EQ(SQLSetPos(stmt, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(current_a(), "z");  // the row as the rowset holds it
  EXPECT_EQ(rows("SELECT a FROM " + t + " ORDER BY id"),
            (std::vector<std::string>{"x", "y", "new"}));

  // Row 0 reads every row again and leaves the cursor on row 1.
  ASSERT_EQ(SQLSetPos(stmt, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(value(1, 0), "x");
  EXPECT_EQ(value(1, 2), "z");
  EXPECT_EQ(current_a(), "x");
}

// SQLSetPos on every row (row 0) leaves the rows that the row operation
// array marks SQL_ROW_IGNORE as they are, in the table, in their buffers
// and in their statuses: an update, a refresh and a delete of the rowset.
TEST_P(SetPos, RowZeroLeavesIgnoredRowsAlone) {
  open();
  const std::string t = keyed_table("sp_ignore", "(1,'x'),(2,'y'),(3,'z')");
  fetch_rowset("SELECT id, a FROM " + t + " ORDER BY id", 3, 2);
  SQLUSMALLINT operations[3] = {SQL_ROW_PROCEED, SQL_ROW_IGNORE, SQL_ROW_PROCEED};
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_OPERATION_PTR, operations, 0), SQL_SUCCESS);

  for (unsigned row = 0; row < 3; ++row) set_value(1, row, "new");
  status[1] = 0xEEEE;
  ASSERT_EQ(SQLSetPos(stmt, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(rows("SELECT a FROM " + t + " ORDER BY id"),
            (std::vector<std::string>{"new", "y", "new"}));
  EXPECT_EQ(status[0], SQL_ROW_UPDATED);
  EXPECT_EQ(status[1], 0xEEEE);
  EXPECT_EQ(status[2], SQL_ROW_UPDATED);

  for (unsigned row = 0; row < 3; ++row) set_value(1, row, "edited");
  ASSERT_EQ(SQLSetPos(stmt, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(value(1, 0), "x");  // the rowset as it was fetched
  EXPECT_EQ(value(1, 1), "edited");
  EXPECT_EQ(status[1], 0xEEEE);

  ASSERT_EQ(SQLSetPos(stmt, 0, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(rows("SELECT id FROM " + t), std::vector<std::string>{"2"});
  EXPECT_EQ(status[1], 0xEEEE);
  SQLSetStmtAttr(stmt, SQL_ATTR_ROW_OPERATION_PTR, nullptr, 0);
}

// An update of the rowset where some rows hit a duplicate key: every other
// row is changed and says so, each failing row says SQL_ROW_ERROR, the
// diagnostic names the first failing row, and the call warns unless every
// row failed.  The statement's next record is about no row.
TEST_P(SetPos, APartlyFailedRowsetUpdateReportsEachRow) {
  open();
  const std::string t = table("sp_partial");
  struct Case {
    std::vector<unsigned> failing;  // rows (from 1) whose update hits the key
    SQLRETURN rc;
  };
  const Case cases[] = {{{1}, SQL_SUCCESS_WITH_INFO},
                        {{2}, SQL_SUCCESS_WITH_INFO},
                        {{3}, SQL_SUCCESS_WITH_INFO},
                        {{1, 2, 3}, SQL_ERROR}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "first failing row " << c.failing[0] << " of "
                                    << c.failing.size());
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
    run({"DROP TABLE IF EXISTS " + t,
         "CREATE TABLE " + t + " (id INT PRIMARY KEY, u VARCHAR(10) UNIQUE)",
         "INSERT INTO " + t + " VALUES (1,'a'),(2,'b'),(3,'c'),(4,'taken')"});
    fetch_rowset("SELECT id, u FROM " + t + " ORDER BY id", 3, 2);
    for (unsigned row = 0; row < 3; ++row) set_value(1, row, ("v" + std::to_string(row)).c_str());
    for (unsigned row : c.failing) set_value(1, row - 1, "taken");
    EXPECT_EQ(SQLSetPos(stmt, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), c.rc);
    EXPECT_NE(diag().message.find("Duplicate entry"), std::string::npos) << diag().message;
    EXPECT_EQ(diag_row(), static_cast<SQLLEN>(c.failing[0]));
    std::vector<std::string> want;
    for (unsigned row = 1; row <= 3; ++row) {
      const bool fails = std::find(c.failing.begin(), c.failing.end(), row) != c.failing.end();
      EXPECT_EQ(status[row - 1], fails ? SQL_ROW_ERROR : SQL_ROW_UPDATED) << row;
      want.push_back(fails ? std::string(1, char('a' + row - 1)) : "v" + std::to_string(row - 1));
    }
    want.push_back("taken");
    EXPECT_EQ(rows("SELECT u FROM " + t + " ORDER BY id"), want);
  }
  EXPECT_EQ(SQLSetPos(stmt, 99, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(diag().state, "HY107");
  EXPECT_EQ(diag_row(), SQL_ROW_NUMBER_UNKNOWN);
}

// A row deleted through SQLSetPos is not deleted or updated again: HY109,
// and the rowset's other rows are still there to change.
TEST_P(SetPos, ARowDeletedBeforeIsAnInvalidPosition) {
  open();
  const std::string t = keyed_table("sp_deleted", "(1,'x'),(2,'y'),(3,'z')");
  fetch_rowset("SELECT id, a FROM " + t + " ORDER BY id", 3, 2);
  ASSERT_EQ(SQLSetPos(stmt, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(status[1], SQL_ROW_DELETED);
  for (const SQLUSMALLINT operation : {SQL_DELETE, SQL_UPDATE}) {
    SCOPED_TRACE(operation);
    const size_t from = log_size();
    EXPECT_EQ(SQLSetPos(stmt, 2, operation, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(diag().state, "HY109");
    EXPECT_TRUE(sent("UPDATE", from).empty() && sent("DELETE", from).empty());
  }
  EXPECT_EQ(status[1], SQL_ROW_DELETED);
  // Every row: the deleted one is left alone.
  ASSERT_EQ(SQLSetPos(stmt, 0, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(status[0], SQL_ROW_DELETED);
  EXPECT_EQ(status[2], SQL_ROW_DELETED);
  EXPECT_TRUE(rows("SELECT id FROM " + t).empty());
  // A new rowset has no deleted rows.
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
  EXPECT_EQ(SQLSetPos(stmt, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Forms, SetPos, testing::Values(Form::ansi, Form::wide),
                         [](const testing::TestParamInfo<Form> &param_info) {
                           return std::string(nvtest::form_name(param_info.param));
                         });

}  // namespace
