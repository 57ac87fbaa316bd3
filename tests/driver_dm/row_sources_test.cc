// Rowsets of one, two and three rows over each place a result's rows can
// come from, through unixODBC in the 8-bit and the wide form: rows the
// driver built (the type information), a stored result, one stored in
// blocks of two (FETCH_SIZE), one streamed from the connection (NO_CACHE)
// and one streamed in blocks.  The blocks are sized before the rowset
// grows, so that rowsets cross from one block into the next.  After each
// fetch SQLGetData reads the current row (the rowset's first), and after
// SQLSetPos(SQL_POSITION) on each row of the rowset it reads that row: a
// streamed result keeps the rows of its rowset for that (node's odbc
// package positions on each row after every fetch), and its next fetch
// goes on where the rowset ended.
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

TEST_P(RowSources, EachRowOfARowsetIsReadAndPositionedOn) {
  struct Case {
    const char *name;
    const char *dsn;
    bool built;     // the type information instead of the table
    bool streamed;  // SQLSetPos refuses to refresh
  };
  const Case cases[] = {
      {"rows the driver built", "nvrs_stored", true, false},
      {"stored", "nvrs_stored", false, false},
      {"stored in blocks", "nvrs_blocks", false, false},
      {"streamed", "nvrs_stream", false, true},
      {"streamed in blocks", "nvrs_stream_blocks", false, true},
  };
  constexpr SQLULEN kMaxRowset = 3;
  for (const Case &c : cases) {
    for (SQLULEN rowset = 1; rowset <= kMaxRowset; ++rowset) {
      SCOPED_TRACE(std::string(c.name) + ", rowset " + std::to_string(rowset));
      open(c.dsn);
      const std::vector<Row> rows = c.built ? every_row(true) : kTable;
      ASSERT_GE(rows.size(), 5u);
      SQLUSMALLINT status[kMaxRowset];
      SQLULEN fetched = 0;
      SQLINTEGER numbers[kMaxRowset];
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
      ASSERT_TRUE(SQL_SUCCEEDED(run(c.built))) << diag().message;
      // After the execution: the blocks hold two rows each.
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, as_pointer(rowset), 0),
                SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_SLONG, numbers, 0, nullptr), SQL_SUCCESS);

      // Every rowset of the table (the type information: its first five
      // rows), each row positioned on from the last to the first.
      const size_t end = c.built ? 5 : rows.size();
      for (size_t first = 0; first < end; first += rowset) {
        SCOPED_TRACE("rowset from row " + std::to_string(first + 1));
        std::fill(std::begin(status), std::end(status), SQLUSMALLINT{0xEEEE});
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diag().message;
        const size_t in_rowset = std::min<size_t>(rowset, rows.size() - first);
        ASSERT_EQ(fetched, in_rowset);
        for (size_t i = 0; i < rowset; ++i) {
          EXPECT_EQ(status[i], i < in_rowset ? SQL_ROW_SUCCESS : SQL_ROW_NOROW) << i;
          if (i < in_rowset) {
            EXPECT_EQ(numbers[i], rows[first + i].number) << i;
          }
        }
        EXPECT_EQ(current_text(), rows[first].text);
        for (size_t n = in_rowset; n >= 1; --n) {
          SCOPED_TRACE("row " + std::to_string(n));
          ASSERT_EQ(SQLSetPos(stmt, n, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
              << diag().message;
          EXPECT_EQ(current_text(), rows[first + n - 1].text);
          SQLINTEGER number = 0;
          EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_SLONG, &number, 0, nullptr), SQL_SUCCESS);
          EXPECT_EQ(number, rows[first + n - 1].number);
        }
        // A row past the rowset is none to position on; a stream's rows
        // are not read again.
        EXPECT_EQ(SQLSetPos(stmt, in_rowset + 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
        EXPECT_EQ(diag().state, "HY107");
        if (c.streamed) {
          EXPECT_EQ(SQLSetPos(stmt, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_ERROR);
          EXPECT_EQ(diag().state, "HY010");
        }
      }
      if (!c.built) {
        EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, RowSources, testing::Values(Form::ansi, Form::wide),
                         [](const auto &param_info) { return nvtest::form_name(param_info.param); });

}  // namespace
