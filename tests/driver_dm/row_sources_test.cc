// A rowset of three over each place a result's rows can come from,
// through unixODBC in the 8-bit and the wide form: rows the driver built
// (the type information), a stored result, one stored in blocks of two
// (FETCH_SIZE), one streamed from the connection (NO_CACHE) and one
// streamed in blocks.  The blocks are sized before the rowset grows, so
// that both rowsets cross from one block into the next.  After each fetch
// SQLGetData reads the current row (the rowset's first), and after
// SQLSetPos(SQL_POSITION) on row 2 it reads row 2, which a streamed
// result, keeping no rows, refuses to position on.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>
#include <vector>

#include "tests/driver_dm/dm_client.h"
#include "tests/driver_dm/server_suite.h"

namespace {

using nvtest::Form;

SQLPOINTER as_pointer(SQLULEN value) { return reinterpret_cast<SQLPOINTER>(value); }

// One row as the test reads it: the text of column 1, the number of
// column 2.
struct Row {
  std::string text;
  SQLINTEGER number;
};

const std::vector<Row> kTable = {
    {"one", 1}, {"second", 2}, {"three", 3}, {"fourth row", 4}, {"fifth", 5}};

class RowSources : public nvtest::ServerSuite {
 protected:
  static void SetUpTestSuite() {
    start_server({{"nvrs_stored", {}},
                  {"nvrs_blocks", {"FETCH_SIZE=2"}},
                  {"nvrs_stream", {"NO_CACHE=1"}},
                  {"nvrs_stream_blocks", {"FETCH_SIZE=2", "NO_CACHE=1"}}});
    std::string insert = "INSERT INTO rs_rows VALUES ";
    for (const Row &r : kTable)
      insert += std::string(&r == &kTable[0] ? "" : ", ") + "(" + std::to_string(r.number) +
                ", '" + r.text + "')";
    prepare_server("nvrs_stored", {"DROP TABLE IF EXISTS rs_rows",
                                   "CREATE TABLE rs_rows (id INT PRIMARY KEY, name VARCHAR(20))",
                                   insert.c_str()});
  }

  // The type information, or the table's rows, on the test's statement.
  SQLRETURN run(bool built) {
    if (!built) return exec("SELECT name, id FROM rs_rows ORDER BY id");
    return form() == Form::ansi ? SQLGetTypeInfo(stmt, SQL_ALL_TYPES)
                                : SQLGetTypeInfoW(stmt, SQL_ALL_TYPES);
  }
  // Column 1 of the current row as text.
  std::string current_text() {
    char text[64] = {0};
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS)
        << diag().message;
    return text;
  }
  // Every row of the result read one by one: what the rowsets must show.
  std::vector<Row> every_row(bool built) {
    std::vector<Row> rows;
    EXPECT_TRUE(SQL_SUCCEEDED(run(built))) << diag().message;
    while (SQLFetch(stmt) == SQL_SUCCESS) {
      SQLINTEGER number = 0;
      EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_SLONG, &number, 0, nullptr), SQL_SUCCESS);
      rows.push_back({current_text(), number});
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    return rows;
  }
};

TEST_P(RowSources, ARowsetOfThreeReadsAndPositionsOnTheRightRows) {
  struct Case {
    const char *name;
    const char *dsn;
    bool built;     // the type information instead of the table
    bool streamed;  // SQLSetPos refuses to position
  };
  const Case cases[] = {
      {"rows the driver built", "nvrs_stored", true, false},
      {"stored", "nvrs_stored", false, false},
      {"stored in blocks", "nvrs_blocks", false, false},
      {"streamed", "nvrs_stream", false, true},
      {"streamed in blocks", "nvrs_stream_blocks", false, true},
  };
  constexpr SQLULEN kRowset = 3;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    open(c.dsn);
    const std::vector<Row> rows = c.built ? every_row(true) : kTable;
    ASSERT_GE(rows.size(), 5u);
    SQLUSMALLINT status[kRowset];
    SQLULEN fetched = 0;
    SQLINTEGER numbers[kRowset];
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(run(c.built))) << diag().message;
    // After the execution: the blocks hold two rows each.
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, as_pointer(kRowset), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_SLONG, numbers, 0, nullptr), SQL_SUCCESS);

    for (size_t first : {size_t{0}, size_t{3}}) {
      SCOPED_TRACE("rowset from row " + std::to_string(first + 1));
      std::fill(std::begin(status), std::end(status), SQLUSMALLINT{0xEEEE});
      ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diag().message;
      const size_t in_rowset = std::min<size_t>(kRowset, rows.size() - first);
      ASSERT_EQ(fetched, in_rowset);
      for (size_t i = 0; i < kRowset; ++i) {
        EXPECT_EQ(status[i], i < in_rowset ? SQL_ROW_SUCCESS : SQL_ROW_NOROW) << i;
        if (i < in_rowset) {
          EXPECT_EQ(numbers[i], rows[first + i].number) << i;
        }
      }
      EXPECT_EQ(current_text(), rows[first].text);

      // The current row stays where the refused positioning found it.
      const SQLRETURN rc = SQLSetPos(stmt, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE);
      const size_t current = c.streamed ? first : first + 1;
      if (c.streamed) {
        EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_EQ(diag().state, "HY010");
      } else {
        ASSERT_EQ(rc, SQL_SUCCESS) << diag().message;
        EXPECT_EQ(current_text(), rows[current].text);
      }
      SQLINTEGER number = 0;
      EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_SLONG, &number, 0, nullptr), SQL_SUCCESS);
      EXPECT_EQ(number, rows[current].number);
    }
    if (!c.built) {
      EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, RowSources, testing::Values(Form::ansi, Form::wide),
                         [](const auto &param_info) { return nvtest::form_name(param_info.param); });

}  // namespace
